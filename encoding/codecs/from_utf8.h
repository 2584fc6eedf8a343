// UTF-8 bytes encoded straight into an encoding whose encoder takes its
// bytes from a map (the East Asian encodings but ISO-2022-JP, and the
// single-byte ones), with no UTF-16 text in between: one loop, given each
// encoder's map and the encoder itself for what the map does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/simd/ascii.h"
#include "encoding/codecs/family.h"
#include "encoding/target.h"
#include "encoding/codecs/code_points.h"
#include "encoding/codecs/unicode.h"

namespace whatwg {

// What encoding malformed UTF-8 as U+FFFD may write for a byte: four bytes
// (gb18030's form of U+FFFD). Every other encoder this serves has no bytes
// for U+FFFD and stops there; none writes more bytes than the UTF-8 of a
// code point it can encode takes. Room for n bytes of input is
// kFromUtf8BytesPerByte * n plus kFromUtf8Spare.
inline constexpr size_t kFromUtf8BytesPerByte = 4;
inline constexpr size_t kFromUtf8Spare = 16;

namespace from_utf8 {

// Writes what a map gives for a code point, two bytes or one; false for 0.
// A branch on which (text in one script takes the same one nearly every
// time), so that where the next character goes never waits for the lookup:
// the lookups of the characters that follow start at once.
inline bool put_bytes(uint8_t* out, size_t& w, unsigned bytes) noexcept {
  if (bytes > 0xFF) {
    out[w] = static_cast<uint8_t>(bytes >> 8);
    out[w + 1] = static_cast<uint8_t>(bytes);
    w += 2;
    return true;
  }
  if (bytes == 0) return false;
  out[w++] = static_cast<uint8_t>(bytes);
  return true;
}

// The code points that take the encoder's own steps (outside the map, or
// above the BMP) and everything that is not well-formed UTF-8 (or too close
// to the end for the loop's loads) go through UTF-16, a few units at a time,
// by the decoder and the encoder themselves: `units` from the decoder,
// `encode` the encoder with EncodeErrors::Fatal.
template <class Encode>
inline bool put_units(const char16_t* units, size_t count, uint8_t* out, size_t& w, Encode& encode) {
  const EncodeOut e = encode(units, count, out + w);
  w += e.written;
  return !e.unmappable;
}

// The code point of a well-formed three-byte sequence b0 b1 b2; 0 when
// it is not one (another lead byte, a byte that is no continuation byte,
// an overlong form or a surrogate).
inline char32_t three_byte_code_point(unsigned b0, unsigned b1, unsigned b2) noexcept {
  const char32_t cp = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
  const bool well_formed = ((b0 & 0xF0) == 0xE0) & ((b1 & 0xC0) == 0x80) & ((b2 & 0xC0) == 0x80) &
                           (cp >= 0x800) & ((cp & 0xF800) != 0xD800);
  return well_formed ? cp : 0;
}

}  // namespace from_utf8

// An encoder's two-byte forms keyed by the bytes of three-byte sequences,
// for text in Chinese, Japanese or Korean, which is mostly such sequences
// between rare ASCII. `rows` is keyed by the sequence's first two bytes as
// a little-endian load of them gives (b0 | b1 << 8): the code point of b0
// b1 with the low six bits 0, where b0 b1 begin a well-formed three-byte
// sequence, and 0 for every other pair (ASCII, other lead bytes, overlong
// forms, surrogates), whose row holds nothing. `bytes` is keyed by the
// code point: its two bytes as (first << 8) | second where the map gives
// two, 0 for everything else (one byte, none, below U+0800, surrogates).
// So a character is two loads and a check of its third byte. 256 KiB,
// filled once where it is constructed (a function-local static of each
// encoder), of which text touches the rows and code points it holds.
struct ThreeByteTable {
  uint16_t rows[0x10000];
  uint16_t bytes[0x10000];

  template <class BmpBytesOf>
  explicit ThreeByteTable(BmpBytesOf bmp_bytes_of) noexcept {
    for (unsigned key = 0; key < 0x10000; ++key) {
      const unsigned b0 = key & 0xFF;
      const unsigned b1 = key >> 8;
      const char32_t cp = from_utf8::three_byte_code_point(b0, b1, 0x80);
      rows[key] = static_cast<uint16_t>(cp);
    }
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      const bool three = cp >= 0x800 && !is_surrogate(cp);
      const unsigned b = three ? bmp_bytes_of(cp) : 0;
      bytes[cp] = static_cast<uint16_t>(b > 0xFF ? b : 0);
    }
  }

  // The two bytes for the three-byte sequence at p (p[0], p[1], p[2]
  // readable), 0 when it is not one or has no two bytes.
  unsigned pair(const uint8_t* p) const noexcept {
    const unsigned b2 = p[2];
    const unsigned row = rows[p[0] | p[1] << 8];
    return (b2 & 0xC0) == 0x80 ? bytes[row | (b2 & 0x3F)] : 0;
  }
};

namespace from_utf8 {

// A tight loop over three-byte sequences with two bytes in `table`. Stops
// at the first character that is anything else, which the caller's steps
// then take, and returns where.
inline size_t put_three_byte_runs(const uint8_t* in, size_t i, size_t n, uint8_t* out, size_t& w,
                                  const ThreeByteTable& table) noexcept {
  if constexpr (target::kLittleEndian) {
    // Two characters from one load of eight bytes, their third bytes
    // checked together, their four bytes stored at once.
    while (n - i >= 8) {
      uint64_t v;
      std::memcpy(&v, in + i, 8);
      if ((v & 0xC00000C00000ull) != 0x800000800000ull) break;
      const unsigned first = table.bytes[table.rows[v & 0xFFFF] | ((v >> 16) & 0x3F)];
      const unsigned second = table.bytes[table.rows[(v >> 24) & 0xFFFF] | ((v >> 40) & 0x3F)];
      if (first == 0 || second == 0) break;
      const uint32_t both = target::byteswap32(first << 16 | second);
      std::memcpy(out + w, &both, 4);
      w += 4;
      i += 6;
    }
  }
  while (n - i >= 3) {
    const unsigned bytes = table.pair(in + i);
    if (bytes == 0) break;
    out[w] = static_cast<uint8_t>(bytes >> 8);
    out[w + 1] = static_cast<uint8_t>(bytes);
    w += 2;
    i += 3;
  }
  return i;
}

}  // namespace from_utf8

// Encodes the n bytes of UTF-8 at `in` (a whole stream, no byte order mark)
// into `out`, malformed sequences as U+FFFD, exactly as decoding them with
// DecodeErrors::Replacement and encoding the text with EncodeErrors::Fatal
// would: `unmappable` set (and the bytes incomplete) at the first code point
// the encoder has no bytes for. `bmp_bytes_of` is the encoder's map for
// code points from U+0080 to U+FFFF (two bytes as (first << 8) | second, one
// as itself, 0 where the encoder's own steps decide); `encode` encodes
// UTF-16 units (EncodeErrors::Fatal). Every encoder served writes ASCII as
// itself.
//
// Well-formed two- and three-byte sequences are read and looked up in the
// loop; anything else is a stretch of its own, from a byte that starts a
// character to the next byte that is not a continuation byte (or four bytes
// on, or the end): the UTF-8 decoder holds nothing before such a byte in the
// whole input (it ends any sequence still open there as malformed, as it
// does at the end of a stream) nor four bytes after a character starts (the
// longest sequence is four bytes, and a continuation byte after one is
// malformed on its own), so the stretch decodes alone exactly as it does in
// the whole input.
template <class BmpBytesOf, class Encode>
EncodeOut encode_from_utf8(const uint8_t* in, size_t n, uint8_t* out, BmpBytesOf bmp_bytes_of, Encode encode,
                           const ThreeByteTable* three_bytes) {
  EncodeOut r;
  size_t i = 0;
  size_t w = 0;
  while (i < n) {
    if (three_bytes != nullptr) {
      i = from_utf8::put_three_byte_runs(in, i, n, out, w, *three_bytes);
      if (i == n) break;
    }
    const unsigned b0 = in[i];
    if (b0 < 0x80) {
      if (const size_t k = ascii::narrow_long_run(in + i, n - i, out + w)) {
        i += k;
        w += k;
      } else {
        out[w++] = static_cast<uint8_t>(b0);
        ++i;
      }
      continue;
    }
    if (n - i >= 3) {
      const unsigned b1 = in[i + 1];
      const unsigned b2 = in[i + 2];
      // A well-formed three- or two-byte sequence: its code point through
      // the map, else through the encoder's own steps.
      char32_t cp = from_utf8::three_byte_code_point(b0, b1, b2);
      size_t length = 3;
      if (cp == 0 && (b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && (b1 & 0xC0) == 0x80) {
        cp = (b0 & 0x1F) << 6 | (b1 & 0x3F);
        length = 2;
      }
      if (cp != 0) {
        if (!from_utf8::put_bytes(out, w, bmp_bytes_of(cp))) {
          const char16_t unit = static_cast<char16_t>(cp);
          if (!from_utf8::put_units(&unit, 1, out, w, encode)) break;
        }
        i += length;
        continue;
      }
    }
    size_t j = i + 1;
    while (j < n && j - i < 4 && (in[j] & 0xC0) == 0x80) ++j;
    char16_t units[4];
    const DecodeOut d = decode_utf8<DecodeErrors::Replacement>(in + i, j - i, units, true);
    if (!from_utf8::put_units(units, d.written, out, w, encode)) break;
    i = j;
  }
  r.written = w;
  r.unmappable = i < n;
  return r;
}

}  // namespace whatwg
