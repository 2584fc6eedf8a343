#include "wasm/single_byte_simd.h"

#include <wasm_simd128.h>

#include <bit>
#include <cstring>

#include "encoding/codecs/family.h"

namespace wasm_module {
namespace {

using whatwg::tables::SingleByteIndex;

constexpr char16_t kNone = 0xFFFD;

// The code points of the bytes 0x80..0xFF, split into the low and the high
// byte of each, sixteen bytes to a vector: the lookup of a vector of bytes
// is then a swizzle of each vector of a plane, which gives 0 for the lanes
// whose index is outside it.
struct Planes {
  v128_t low[8];
  v128_t high[8];
  // The first vector of the upper half whose code points are not the bytes
  // themselves: 2 where the upper half is Latin-1 (only 0x80..0x9F differ).
  int identity_from;
  bool has_none;  // some byte has no code point
};

Planes planes_of(const SingleByteIndex& index) {
  Planes p;
  alignas(16) uint8_t low[128];
  alignas(16) uint8_t high[128];
  p.has_none = false;
  for (int k = 0; k < 128; ++k) {
    const char16_t cp = index.decode[0x80 + k];
    low[k] = static_cast<uint8_t>(cp);
    high[k] = static_cast<uint8_t>(cp >> 8);
    p.has_none |= cp == kNone;
  }
  for (int c = 0; c < 8; ++c) {
    p.low[c] = wasm_v128_load(low + 16 * c);
    p.high[c] = wasm_v128_load(high + 16 * c);
  }
  p.identity_from = index.upper_is_latin1 ? 2 : 8;
  return p;
}

// The code points of sixteen bytes as two planes. With kLatin1Upper only
// 0x80..0x9F are looked up: every other byte is its own code point.
template <bool kLatin1Upper>
inline void look_up(const Planes& p, v128_t v, v128_t& low, v128_t& high) {
  const v128_t at = wasm_i8x16_sub(v, wasm_i8x16_const_splat(static_cast<int8_t>(0x80)));
  constexpr int kVectors = kLatin1Upper ? 2 : 8;
  v128_t l = wasm_i8x16_swizzle(p.low[0], at);
  v128_t h = wasm_i8x16_swizzle(p.high[0], at);
  for (int c = 1; c < kVectors; ++c) {
    const v128_t k = wasm_i8x16_sub(at, wasm_i8x16_splat(static_cast<int8_t>(16 * c)));
    l = wasm_v128_or(l, wasm_i8x16_swizzle(p.low[c], k));
    h = wasm_v128_or(h, wasm_i8x16_swizzle(p.high[c], k));
  }
  // ASCII bytes (and, with a Latin-1 upper half, 0xA0..0xFF) are themselves.
  const v128_t looked_up = kLatin1Upper ? wasm_u8x16_lt(at, wasm_i8x16_const_splat(32))
                                        : wasm_i8x16_lt(v, wasm_i8x16_const_splat(0));
  low = wasm_v128_bitselect(l, v, looked_up);
  high = h;
}

// Whether a lane of the two planes is U+FFFD.
inline bool any_none(v128_t low, v128_t high) {
  return wasm_v128_any_true(wasm_v128_and(wasm_i8x16_eq(low, wasm_i8x16_const_splat(static_cast<int8_t>(0xFD))),
                                          wasm_i8x16_eq(high, wasm_i8x16_const_splat(static_cast<int8_t>(0xFF)))));
}

inline bool any_high_bit(v128_t v) { return wasm_i8x16_bitmask(v) != 0; }

template <bool kLatin1Upper>
bool decode(const SingleByteIndex& index, const Planes& p, const uint8_t* in, size_t n, whatwg::Text& text) {
  // Latin-1 for as long as every code point is below U+0100.
  whatwg::Block narrow = whatwg::Block::allocate(n);
  uint8_t* out = narrow.mutable_data();
  size_t i = 0;
  bool wide = false;
  for (; i + 16 <= n; i += 16) {
    const v128_t v = wasm_v128_load(in + i);
    // Where the lookup is short, a branch to skip it costs more than it
    // saves: text with a high byte every few words takes it half the time,
    // and misses half of its guesses.
    if (!kLatin1Upper && !any_high_bit(v)) {
      wasm_v128_store(out + i, v);
      continue;
    }
    v128_t low, high;
    look_up<kLatin1Upper>(p, v, low, high);
    if (p.has_none && any_none(low, high)) return false;
    if (wasm_v128_any_true(high)) {
      wide = true;
      break;
    }
    wasm_v128_store(out + i, low);
  }
  if (!wide) {
    for (; i < n; ++i) {
      const char16_t cp = index.decode[in[i]];
      if (cp == kNone) return false;
      if (cp > 0xFF) {
        wide = true;
        break;
      }
      out[i] = static_cast<uint8_t>(cp);
    }
    if (!wide) {
      text = whatwg::Text{whatwg::TextForm::Latin1, std::move(narrow)};
      return true;
    }
  }
  // From the first block with a code point above U+00FF on, UTF-16, after
  // the Latin-1 start widened.
  whatwg::Block units = whatwg::Block::allocate(n * sizeof(char16_t));
  uint8_t* o = units.mutable_data();
  size_t k = 0;
  for (; k + 16 <= i; k += 16) {
    const v128_t v = wasm_v128_load(out + k);
    wasm_v128_store(o + 2 * k, wasm_u16x8_extend_low_u8x16(v));
    wasm_v128_store(o + 2 * k + 16, wasm_u16x8_extend_high_u8x16(v));
  }
  for (; k < i; ++k) {
    const char16_t u = out[k];
    std::memcpy(o + 2 * k, &u, 2);
  }
  narrow = whatwg::Block();
  for (; i + 16 <= n; i += 16) {
    const v128_t v = wasm_v128_load(in + i);
    // (No branch around a short lookup, as above.)
    if (!kLatin1Upper && !any_high_bit(v)) {
      wasm_v128_store(o + 2 * i, wasm_u16x8_extend_low_u8x16(v));
      wasm_v128_store(o + 2 * i + 16, wasm_u16x8_extend_high_u8x16(v));
      continue;
    }
    v128_t low, high;
    look_up<kLatin1Upper>(p, v, low, high);
    if (p.has_none && any_none(low, high)) return false;
    wasm_v128_store(o + 2 * i, wasm_i8x16_shuffle(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    wasm_v128_store(o + 2 * i + 16,
                    wasm_i8x16_shuffle(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  }
  for (; i < n; ++i) {
    const char16_t cp = index.decode[in[i]];
    if (cp == kNone) return false;
    std::memcpy(o + 2 * i, &cp, 2);
  }
  text = whatwg::Text{whatwg::TextForm::Utf16, std::move(units)};
  return true;
}

// The byte of a unit that is not its own byte; 0 where it has none.
inline uint8_t byte_of(const SingleByteIndex& index, char16_t u) { return index.pages[index.page[u >> 8]][u & 0xFF]; }

template <bool kLatin1Upper>
bool encode(const SingleByteIndex& index, const char16_t* in, size_t n, whatwg::Bytes& bytes) {
  whatwg::Block block = whatwg::Block::allocate(n);
  uint8_t* out = block.mutable_data();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const v128_t a = wasm_v128_load(in + i);
    const v128_t b = wasm_v128_load(in + i + 8);
    const v128_t packed = wasm_u8x16_narrow_i16x8(a, b);
    // Units below U+0080 (and, with a Latin-1 upper half, U+00A0..U+00FF)
    // are their own bytes; the others are looked up one by one.
    v128_t other_a, other_b;
    if constexpr (kLatin1Upper) {
      const v128_t limit = wasm_i16x8_const_splat(0xFF);
      const v128_t c1 = wasm_i16x8_const_splat(0x20);
      other_a = wasm_v128_or(wasm_u16x8_gt(a, limit),
                             wasm_u16x8_lt(wasm_i16x8_sub(a, wasm_i16x8_const_splat(0x80)), c1));
      other_b = wasm_v128_or(wasm_u16x8_gt(b, limit),
                             wasm_u16x8_lt(wasm_i16x8_sub(b, wasm_i16x8_const_splat(0x80)), c1));
    } else {
      const v128_t limit = wasm_i16x8_const_splat(0x7F);
      other_a = wasm_u16x8_gt(a, limit);
      other_b = wasm_u16x8_gt(b, limit);
    }
    uint32_t others = wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(other_a, other_b));
    wasm_v128_store(out + i, packed);
    for (; others != 0; others &= others - 1) {
      const size_t k = i + static_cast<size_t>(std::countr_zero(others));
      const uint8_t byte = byte_of(index, in[k]);
      if (byte == 0) return false;
      out[k] = byte;
    }
  }
  for (; i < n; ++i) {
    const char16_t u = in[i];
    if (u < 0x80) {
      out[i] = static_cast<uint8_t>(u);
      continue;
    }
    const uint8_t byte = byte_of(index, u);
    if (byte == 0) return false;
    out[i] = byte;
  }
  bytes = std::move(block);
  return true;
}

}  // namespace

// Inputs longer than the converter takes are left to it (it refuses them
// before sizing their output, which could overflow here).
bool decode_single_byte_simd(const SingleByteIndex& index, const uint8_t* in, size_t n, whatwg::Text& text) {
  if (n > whatwg::kMaxTextUnits) return false;
  const Planes p = planes_of(index);
  return p.identity_from == 2 ? decode<true>(index, p, in, n, text) : decode<false>(index, p, in, n, text);
}

bool encode_single_byte_simd(const SingleByteIndex& index, const char16_t* in, size_t n, whatwg::Bytes& bytes) {
  if (n > whatwg::kMaxTextUnits) return false;
  return index.upper_is_latin1 ? encode<true>(index, in, n, bytes) : encode<false>(index, in, n, bytes);
}

}  // namespace wasm_module
