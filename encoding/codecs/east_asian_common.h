// What the East Asian decoders and encoders share: reporting a malformed
// sequence or an unmappable code point under the caller's error mode, and the
// bounds their output sizes are computed from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <iterator>

#include "encoding/simd/ascii.h"
#include "encoding/text.h"
#include "encoding/codecs/family.h"
#include "encoding/codecs/code_points.h"
#include "encoding/codecs/unicode.h"

namespace whatwg::cjk {

// One malformed sequence, starting at byte `start`. Returns true when
// decoding stops there (Fatal, with `read` at its start); otherwise writes
// U+FFFD and the decoder goes on.
template <DecodeErrors E>
inline bool malformed(DecodeOut& r, char16_t* out, size_t start) noexcept {
  r.malformed = true;
  if constexpr (E == DecodeErrors::Fatal) {
    r.read = start;
    return true;
  } else {
    out[r.written++] = static_cast<char16_t>(kReplacement);
    return false;
  }
}

// The chunk ends inside the sequence that starts at `start`: when more input
// may come, the decoder stops before it; at the end of the stream it is
// malformed. Either way decoding ends here; returns the result.
template <DecodeErrors E>
inline DecodeOut cut_short(DecodeOut& r, char16_t* out, size_t start, size_t n, bool last) noexcept {
  if (!last) {
    r.read = start;
    return r;
  }
  r.read = n;
  malformed<E>(r, out, start);
  return r;
}

// One code point the encoder has no bytes for. Returns true when encoding
// stops there (Fatal); otherwise writes its numeric character reference.
template <EncodeErrors E>
inline bool unmappable(EncodeOut& r, uint8_t* out, char32_t cp) noexcept {
  r.unmappable = true;
  if constexpr (E == EncodeErrors::Fatal) {
    return true;
  } else {
    r.written += put_ncr(out + r.written, cp);
    return false;
  }
}

inline void put_byte(EncodeOut& r, uint8_t* out, unsigned b) noexcept {
  out[r.written++] = static_cast<uint8_t>(b);
}

inline void put_bytes(EncodeOut& r, uint8_t* out, unsigned b1, unsigned b2) noexcept {
  out[r.written] = static_cast<uint8_t>(b1);
  out[r.written + 1] = static_cast<uint8_t>(b2);
  r.written += 2;
}

// Writes what a byte map holds for a code point: two bytes, or one.
inline void put_mapped(EncodeOut& r, uint8_t* out, unsigned bytes) noexcept {
  if (bytes > 0xFF) {
    put_bytes(r, out, bytes >> 8, bytes & 0xFF);
  } else {
    put_byte(r, out, bytes);
  }
}

// ISO-2022-JP's hot loop in its JIS X 0208 state: writes the pair of bytes
// `pair_of` gives for each unit from p on, and stops at the first unit that
// is ASCII, a surrogate, or has no pair (pair_of returns less than 0x100),
// which the encoder's own steps then handle. Returns where it stopped.
template <class Unit, class PairOf>
inline const Unit* put_pairs(const Unit* p, const Unit* end, uint8_t* out, EncodeOut& r,
                             PairOf pair_of) noexcept {
  size_t w = r.written;
  while (p < end) {
    const char32_t u = *p;
    if (u < 0x80 || is_surrogate(u)) break;
    const unsigned bytes = pair_of(u);
    if (bytes < 0x100) break;
    out[w] = static_cast<uint8_t>(bytes >> 8);
    out[w + 1] = static_cast<uint8_t>(bytes);
    w += 2;
    ++p;
  }
  r.written = w;
  return p;
}

// One step of the encoders' hot loop: writes the unit at p, ASCII as itself
// and any other as the bytes `bytes_of` gives for it (two, or one), choosing
// by data and not by a branch, for the same reason as the decoders' loop.
// Two bytes are stored and the position moves by one or two, so out needs
// one byte to spare past the character. Returns false, writing nothing, for
// NUL and for a unit with no bytes (`bytes_of` returns 0).
// A map that holds ASCII code points as themselves (FlatBytesOf) needs no
// choice at all.
template <class Unit, class BytesOf>
inline bool encode_step(const Unit* p, uint8_t* out, size_t& w, BytesOf bytes_of) noexcept {
  const unsigned u = *p;
  unsigned bytes;
  if constexpr (requires { BytesOf::kWithAscii; }) {
    bytes = bytes_of(u);
  } else {
    unsigned ascii = (u - 0x80u) >> 31;
#if defined(__GNUC__)
    // Hides where `ascii` comes from, or the compiler turns the masks back
    // into the very branch they replace.
    __asm__("" : "+r"(ascii));
#endif
    const unsigned mapped = bytes_of(u);
    bytes = mapped ^ ((mapped ^ u) & (0u - ascii));
  }
  if (bytes == 0) return false;
  const unsigned two = (0xFFu - bytes) >> 31;
  const unsigned both = bytes << ((two ^ 1u) << 3);
  out[w] = static_cast<uint8_t>(both >> 8);
  out[w + 1] = static_cast<uint8_t>(both);
  w += 1 + two;
  return true;
}

// The encoders' hot loop, eight units at a time: a block of ASCII goes to
// the fast copy, a block with none (Chinese or Japanese text between its
// rare spaces) is written pair by pair with nothing to choose, and a mixed
// block (Korean, with a space every few syllables) step by step without a
// branch between ASCII and the rest. `bytes_of` gives the bytes of a code
// point of the BMP (two or one), or 0; ASCII code points and surrogates get
// 0. Stops at the first unit that is a surrogate, NUL, or has no bytes,
// which the encoder's own steps then handle, and returns where it stopped.
template <class Unit, class BytesOf>
inline const Unit* put_characters(const Unit* p, const Unit* end, uint8_t* out, EncodeOut& r,
                                  BytesOf bytes_of) noexcept {
  size_t w = r.written;
  while (end - p >= 8) {
    const unsigned ascii = ascii::ascii_mask8(p);
    if (ascii == 0xFF) {
      const size_t k = ascii::narrow(p, static_cast<size_t>(end - p), out + w);
      p += k;
      w += k;
      continue;
    }
    if (ascii == 0) {
      for (int k = 0; k < 8; ++k, ++p) {
        const unsigned bytes = bytes_of(static_cast<unsigned>(*p));
        if (bytes <= 0xFF) {
          r.written = w;
          return p;
        }
        out[w] = static_cast<uint8_t>(bytes >> 8);
        out[w + 1] = static_cast<uint8_t>(bytes);
        w += 2;
      }
      continue;
    }
    for (int k = 0; k < 8; ++k, ++p) {
      if (!encode_step(p, out, w, bytes_of)) {
        r.written = w;
        return p;
      }
    }
  }
  for (; p < end; ++p) {
    if (!encode_step(p, out, w, bytes_of)) break;
  }
  r.written = w;
  return p;
}

// The whole loop of an encoder whose bytes come from a map: ASCII and the
// code points of the BMP through `bmp_bytes_of` in the hot loop, and every
// other code point through `bytes_of` (one or two bytes, or 0 where it has
// none: unmappable). Shift_JIS, EUC-JP, EUC-KR and Big5 differ only in their
// maps. Both maps give 0 for surrogates, and `bytes_of` for ASCII code
// points (`bmp_bytes_of` gives them as themselves where it is a FlatBytesOf,
// 0 otherwise).
template <EncodeErrors E, class Unit, class BmpBytesOf, class BytesOf>
EncodeOut encode_mapped(const Unit* in, size_t n, uint8_t* out, BmpBytesOf bmp_bytes_of, BytesOf bytes_of) {
  EncodeOut r;
  const Unit* p = in;
  const Unit* const end = in + n;
  while (p < end) {
    p = put_characters(p, end, out, r, bmp_bytes_of);
    if (p == end) break;
    if (*p < 0x80) {
      // NUL.
      out[r.written++] = static_cast<uint8_t>(*p++);
      continue;
    }
    const char32_t code_point = next_code_point(p, end);
    const unsigned bytes = bytes_of(code_point);
    if (bytes == 0) {
      if (unmappable<E>(r, out, code_point)) return r;
      continue;
    }
    put_mapped(r, out, bytes);
  }
  return r;
}

// An encoder's map over the BMP in one level, for the encoders whose text
// touches much of it (Korean: Hangul syllables are a block of 11,172 code
// points): the bytes of each code unit (two as (first << 8) | second, one
// as itself, 0 for none and for surrogates), ASCII but NUL as itself, the
// rest as the encoder's map gives them. One load where the two-level map
// takes two, and no choice between ASCII and the rest. 128 KiB, filled
// once where it is constructed (a function-local static of the encoder).
struct FlatByteMap {
  uint16_t at[0x10000];

  template <class BytesOf>
  explicit FlatByteMap(BytesOf bytes_of) noexcept {
    for (char32_t u = 0; u < 0x10000; ++u) {
      at[u] = static_cast<uint16_t>(u < 0x80 ? u : is_surrogate(u) ? 0 : bytes_of(u));
    }
  }
};

// A FlatByteMap as the hot loops take a map: by value, and small.
struct FlatBytesOf {
  static constexpr bool kWithAscii = true;
  const FlatByteMap* map;
  // The bytes of a code unit (below 0x10000).
  unsigned operator()(char32_t u) const noexcept { return map->at[u & 0xFFFF]; }
};

// A two-byte decoder's characters by their bytes, for the fast path: an
// entry for every two bytes b0 b1 at b0 | b1 << 8, the index a little-endian
// load of the two bytes gives. Where b0 is 0x80 or more, the entry is the one
// code point of the plain pair b0 b1; where b0 is ASCII, it is b0 itself,
// whatever byte follows. So one load finds either kind of character, with no
// range checks and no choice between two indexes. An entry is 0 where the
// pair is anything else (invalid, two code points, a range the decoder's own
// steps handle), and for NUL. An entry is the code point's UTF-16 unit
// (PairTable, 128 KiB per decoder) or its UTF-8 form (Utf8PairTable, 256 KiB
// per decoder, built only for conversions into UTF-8); text touches only the
// entries of the two-byte combinations it holds.
template <class Entry>
struct PairTableOf {
  Entry at[0x10000];

  static constexpr unsigned index(unsigned b0, unsigned b1) noexcept { return b0 | b1 << 8; }

  // The entry for the character at p (two bytes readable there).
  Entry character(const uint8_t* p) const noexcept { return at[index(p[0], p[1])]; }
};

// The tables are filled where they are constructed (a function-local static
// of each decoder), never built as a temporary and copied: a temporary of
// 128 or 256 KiB would not fit on a small thread stack.
struct PairTable : PairTableOf<char16_t> {
  // Fills the table from the decoder's rule for a plain pair, which returns
  // the code point or 0. Done once, on the decoder's first use.
  template <class Rule>
  explicit PairTable(Rule rule) noexcept {
    for (unsigned b1 = 0; b1 <= 0xFF; ++b1) {
      at[index(0, b1)] = 0;
      for (unsigned b0 = 1; b0 < 0x80; ++b0) at[index(b0, b1)] = static_cast<char16_t>(b0);
      for (unsigned b0 = 0x80; b0 <= 0xFF; ++b0) at[index(b0, b1)] = rule(b0, b1);
    }
  }
};

// An entry holds the one to three bytes of the UTF-8 form in memory order
// and their number in its fourth byte: stored whole, it writes the form and
// one byte past it that the next store covers.
struct Utf8PairTable : PairTableOf<uint32_t> {
  explicit Utf8PairTable(const PairTable& units) noexcept {
    for (size_t k = 0; k < std::size(units.at); ++k) {
      const unsigned u = units.at[k];
      uint8_t form[4] = {};  // stays 0 where the pair has no entry
      if (u == 0) {
        // Nothing to write.
      } else if (u < 0x80) {
        form[0] = static_cast<uint8_t>(u);
        form[3] = 1;
      } else if (u < 0x800) {
        form[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
        form[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        form[3] = 2;
      } else {
        form[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
        form[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
        form[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        form[3] = 3;
      }
      std::memcpy(&at[k], form, 4);
    }
  }
};

// Writing one entry, and a run of ASCII bytes, into each kind of output.
inline void put_entry(char16_t* out, size_t& w, char16_t unit) noexcept { out[w++] = unit; }
inline void put_entry(uint8_t* out, size_t& w, uint32_t form) noexcept {
  std::memcpy(out + w, &form, 4);
  uint8_t bytes[4];
  std::memcpy(bytes, &form, 4);
  w += bytes[3];
}
inline size_t put_ascii(const uint8_t* in, size_t n, char16_t* out) noexcept { return ascii::widen(in, n, out); }
inline size_t put_ascii(const uint8_t* in, size_t n, uint8_t* out) noexcept { return ascii::narrow(in, n, out); }

// The decoders' hot loop, for ASCII mixed with two-byte characters. In text
// where the two alternate word by word (Korean, with a space every few
// syllables), a branch on "ASCII or pair" at every character would be
// mispredicted at every switch, and a loop whose next position waits for the
// byte at the current one is bound by that load. So the high bits of sixteen
// bytes are taken into a mask first: a byte below 0x80 is one character, any
// other starts a pair, and the next position follows from the mask alone;
// eight characters (eight to sixteen bytes) are decoded per block with no
// branch between them but the exit. Runs of ASCII go to the fast copy.
// Decodes from i on, stops at the first byte that is neither ASCII nor the
// start of a plain pair, or at the last byte, and returns where it stopped.
// Writes UTF-16 (from a PairTable) or UTF-8 (from a Utf8PairTable, with room
// for one byte past the last character).
template <class Entry, class Out>
inline size_t decode_pairs(const uint8_t* in, size_t i, size_t n, Out* out, size_t& written,
                           const PairTableOf<Entry>& pairs) noexcept {
  size_t w = written;
  while (i + 17 <= n) {
    // The block is read once, into a copy: the steps below take their bytes
    // from the same read as the mask, even where another thread is writing
    // the input, so no index can leave the table.
    uint8_t block[17];
    std::memcpy(block, in + i, sizeof block);
    const unsigned high = ascii::high_bits16(block);
    if (high == 0) {
      const size_t k = put_ascii(in + i, n - i, out + w);
      i += k;
      w += k;
      continue;
    }
    unsigned p = 0;
    if ((high & 0x5555u) == 0x5555u) {
      // Eight pairs: every second byte from the first is high, so each of
      // them leads a pair (Chinese or Japanese text between its rare
      // spaces, whatever its trail bytes). The positions are fixed: no step
      // waits for the one before it to find where it starts.
#pragma GCC unroll 8
      for (int step = 0; step < 8; ++step, p += 2) {
        const Entry entry = pairs.character(block + p);
        if (entry == 0) {
          written = w;
          return i + p;
        }
        put_entry(out, w, entry);
      }
      i += p;
      continue;
    }
#pragma GCC unroll 8
    for (int step = 0; step < 8; ++step) {
      const unsigned pair = (high >> p) & 1u;
      const Entry entry = pairs.character(block + p);
      if (entry == 0) {
        written = w;
        return i + p;
      }
      put_entry(out, w, entry);
      p += 1 + pair;
    }
    i += p;
  }
  while (i + 1 < n) {
    const uint8_t two[2] = {in[i], in[i + 1]};
    const unsigned pair = two[0] >> 7u;
    const Entry entry = pairs.character(two);
    if (entry == 0) break;
    put_entry(out, w, entry);
    i += 1 + pair;
  }
  written = w;
  return i;
}

// Decoding straight into UTF-8, for the decoders whose plain pairs a
// Utf8PairTable holds: Shift_JIS, EUC-JP, EUC-KR, gb18030 and Big5. None of
// them takes a byte below 0x30 as part of a longer sequence: such a byte is
// always a character of its own, after which the decoder holds nothing. So
// where the hot loop stops (at a character boundary), the stretch up to and
// including the next such byte decodes as a stream of its own, with the
// same result as within the whole input: `wide` (the decoder, with
// U+FFFD for malformed sequences) decodes it into UTF-16 and the UTF-8
// encoder writes that, then the hot loop goes on. `out` needs three bytes an
// input byte and three to spare. Returns the length of the UTF-8.
inline size_t decode_to_utf8(const uint8_t* in, size_t n, uint8_t* out, const Utf8PairTable& pairs,
                             DecodeOut (*wide)(const uint8_t*, size_t, char16_t*, bool)) {
  constexpr size_t kWideStretchOnStack = 4096;
  char16_t units[kWideStretchOnStack];
  Block longer;  // for longer stretches, kept for the next one that fits
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    i = decode_pairs(in, i, n, out, o, pairs);
    if (i == n) break;
    size_t j = i;
    while (j < n && in[j] >= 0x30) ++j;
    if (j < n) ++j;
    // At most a unit a byte.
    char16_t* stretch = units;
    if (j - i > kWideStretchOnStack) {
      if (longer.size() < (j - i) * sizeof(char16_t)) longer = Block::allocate((j - i) * sizeof(char16_t));
      stretch = reinterpret_cast<char16_t*>(longer.mutable_data());
    }
    const DecodeOut d = wide(in + i, j - i, stretch, true);
    o += encode_utf8(stretch, d.written, out + o).written;
    i = j;
  }
  return o;
}

// The instances of a family's decoder and encoder templates that the
// converter and the streaming layer call, for the family's own file to
// instantiate: decode_x with either error mode, and encode_x with either,
// from Latin-1 or UTF-16.
#define WHATWG_INSTANTIATE_DECODER(x)                                                     \
  template DecodeOut decode_##x<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool); \
  template DecodeOut decode_##x<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool)
#define WHATWG_INSTANTIATE_ENCODER(x)                                                          \
  template EncodeOut encode_##x<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);   \
  template EncodeOut encode_##x<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);    \
  template EncodeOut encode_##x<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*); \
  template EncodeOut encode_##x<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*)

// Defines the entries of a family whose encoder writes at most two bytes a
// code unit, once encode_x is defined: max_encoded_x, encode_x_from_utf8
// (the BMP's bytes from `bmp_encode`, the rest through encode_x), and the
// instances of encode_x. The file includes encoding/codecs/from_utf8.h.
#define WHATWG_DEFINE_TWO_BYTE_ENCODER(x, bmp_encode)                                                      \
  size_t max_encoded_##x(size_t units, EncodeErrors errors) { return cjk::max_encoded_pairs(units, errors); } \
  EncodeOut encode_##x##_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {                            \
    const auto bytes_of = [](char32_t u) -> unsigned { return bmp_encode(u); };                            \
    static const ThreeByteTable three_bytes(bytes_of);                                                     \
    return encode_from_utf8(in, n, out, bytes_of, encode_##x<EncodeErrors::Fatal, char16_t>, &three_bytes); \
  }                                                                                                        \
  WHATWG_INSTANTIATE_ENCODER(x)

// The same, with encode_x defined too, for a family whose bytes of every code
// point come from the one map `encode` (see encode_mapped).
#define WHATWG_DEFINE_MAPPED_ENCODER(x, encode)                                \
  template <EncodeErrors E, class Unit>                                        \
  EncodeOut encode_##x(const Unit* in, size_t n, uint8_t* out) {               \
    const auto bytes_of = [](char32_t u) -> unsigned { return encode(u); };    \
    return cjk::encode_mapped<E>(in, n, out, bytes_of, bytes_of);              \
  }                                                                            \
  WHATWG_DEFINE_TWO_BYTE_ENCODER(x, encode)

// The longest reference one UTF-16 unit can turn into: "&#65533;" (a code
// point above U+FFFF takes two units for its ten bytes).
inline constexpr size_t kMaxNcrPerUnit = 8;

// The most bytes an encoder that writes at most two bytes a code unit
// writes for `units` code units.
inline size_t max_encoded_pairs(size_t units, EncodeErrors errors) noexcept {
  return units * (errors == EncodeErrors::Html ? kMaxNcrPerUnit : 2);
}

}  // namespace whatwg::cjk
