#include "wasm/east_asian_simd.h"

#include <wasm_simd128.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "encoding/codecs.h"
#include "encoding/codecs/family.h"

namespace wasm_module {
namespace {

using whatwg::EncodingId;

// The bytes the encoder's hot loop writes for each code unit: two as
// (first << 8) | second, one as itself (ASCII included), 0 where the
// encoder's own steps decide (NUL, surrogates, GBK's U+20AC, code points
// with no bytes or with four). 128 KiB, made on the first long input of
// each encoding.
struct FlatMap {
  uint16_t at[0x10000];
};

// The flat map of the map `bytes_of` that an encoding's row names.
FlatMap* make_flat(unsigned (*bytes_of)(char32_t) noexcept) {
  auto* map = static_cast<FlatMap*>(std::malloc(sizeof(FlatMap)));
  if (map == nullptr) return nullptr;
  map->at[0] = 0;
  for (unsigned u = 1; u < 0x80; ++u) map->at[u] = static_cast<uint16_t>(u);
  for (unsigned u = 0x80; u < 0x10000; ++u) map->at[u] = static_cast<uint16_t>(bytes_of(u));
  return map;
}

// Made on first use, one for each encoding whose row has a map.
const FlatMap* flat_map(EncodingId id) {
  static const FlatMap* maps[whatwg::kEncodingCount];
  const auto index = static_cast<size_t>(id);
  if (maps[index] == nullptr) {
    const auto bytes_of = whatwg::codec_of(id).map_bytes;
    if (bytes_of == nullptr) return nullptr;
    maps[index] = make_flat(bytes_of);
  }
  return maps[index];
}

// Writes the bytes of one map entry (not 0) at out + w: two in order, or
// one (and a 0 after it, which the next character overwrites).
inline void put(uint8_t* out, size_t& w, unsigned bytes) {
  const unsigned two = (0xFFu - bytes) >> 31;
  const uint16_t stored = static_cast<uint16_t>(two ? (bytes >> 8 | bytes << 8) : bytes);
  std::memcpy(out + w, &stored, 2);
  w += 1 + two;
}

// For eight map entries with their bytes in output order (first, second;
// a one-byte entry has a 0 first), the bytes to keep, by the mask of the
// entries that have two: both of those, the second of the others.
struct Compaction {
  alignas(16) uint8_t at[256][16];
};
constexpr Compaction make_compaction() {
  Compaction c{};
  for (unsigned two = 0; two < 256; ++two) {
    unsigned o = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((two >> k) & 1) c.at[two][o++] = static_cast<uint8_t>(2 * k);
      c.at[two][o++] = static_cast<uint8_t>(2 * k + 1);
    }
    for (; o < 16; ++o) c.at[two][o] = 0x80;
  }
  return c;
}
constexpr Compaction kCompaction = make_compaction();

// Encodes from in[i] on while the map has the bytes; returns where it
// stopped (n at the end).
size_t run(const FlatMap& map, const char16_t* in, size_t i, size_t n, uint8_t* out, size_t& w) {
  const v128_t non_ascii = wasm_i16x8_const_splat(static_cast<int16_t>(0xFF80));
  while (n - i >= 8) {
    const v128_t v = wasm_v128_load(in + i);
    if (!wasm_v128_any_true(wasm_v128_and(v, non_ascii))) {
      wasm_v128_store64_lane(out + w, wasm_u8x16_narrow_i16x8(v, v), 0);
      w += 8;
      i += 8;
      continue;
    }
    alignas(16) uint16_t bytes[8];
    bool none_stops = true;
    for (int k = 0; k < 8; ++k) {
      bytes[k] = map.at[in[i + k]];
      none_stops &= bytes[k] != 0;
    }
    if (none_stops) {
      // Eight characters of one or two bytes each (Chinese or Japanese
      // between rare ASCII, Korean with a space every few syllables): the
      // pairs turned to output order, and the first byte of each one-byte
      // entry dropped, by one shuffle.
      const v128_t entries = wasm_v128_load(bytes);
      const v128_t ordered =
          wasm_i8x16_shuffle(entries, entries, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
      const unsigned two = wasm_i16x8_bitmask(wasm_u16x8_gt(entries, wasm_i16x8_const_splat(0xFF)));
      wasm_v128_store(out + w, wasm_i8x16_swizzle(ordered, wasm_v128_load(kCompaction.at[two])));
      w += 8 + static_cast<size_t>(std::popcount(two));
      i += 8;
      continue;
    }
    for (int k = 0; k < 8; ++k, ++i) {
      if (bytes[k] == 0) return i;
      put(out, w, bytes[k]);
    }
  }
  for (; i < n; ++i) {
    const unsigned bytes = map.at[in[i]];
    if (bytes == 0) return i;
    put(out, w, bytes);
  }
  return n;
}

}  // namespace

bool has_east_asian_simd(EncodingId id) { return whatwg::codec_of(id).map_bytes != nullptr; }

bool encode_east_asian_simd(EncodingId id, const char16_t* in, size_t n, whatwg::Bytes& bytes) {
  const FlatMap* map = flat_map(id);
  if (map == nullptr || n > whatwg::kMaxTextUnits) return false;
  const whatwg::Codec& codec = whatwg::codec_of(id);
  const auto encode = codec.encoder<whatwg::EncodeErrors::Fatal, char16_t>();
  // The converter's room for the whole text and what its encoder may store
  // past its last byte, and one byte for put's second.
  whatwg::Block block = whatwg::Block::allocate(
      codec.max_encoded(n, whatwg::TextForm::Utf16, whatwg::EncodeErrors::Fatal) + codec.encode_spare + 1);
  uint8_t* out = block.mutable_data();
  size_t w = 0;
  size_t i = 0;
  while ((i = run(*map, in, i, n, out, w)) < n) {
    // One code point (a surrogate pair is one) through the converter: these
    // encoders write each code point on its own.
    const bool pair = in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    const whatwg::EncodeOut r = encode(codec, in + i, units, out + w);
    if (r.unmappable) return false;
    w += r.written;
    i += units;
  }
  block.truncate(w);
  bytes = std::move(block);
  return true;
}

}  // namespace wasm_module
