// The NEON level's out-of-line steps: loops that run once a call.
#include "encoding/simd/neon.h"

#if defined(WHATWG_NEON)
namespace whatwg::neon {

VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept {
  size_t i = 0;
  size_t extra = 0;
  // Eight units a step: each lane counts its units above U+007F and
  // U+07FF, and the low surrogates whose unit before is a high one.
  uint16x8_t high_before = vdupq_n_u16(after_high ? 0xFFFF : 0);
  while (i + 8 <= n) {
    uint16x8_t counts = vdupq_n_u16(0);
    uint16x8_t pairs = vdupq_n_u16(0);
    size_t stop = n - i > 8 * 8192 ? i + 8 * 8192 : n - (n - i) % 8;
    for (; i < stop; i += 8) {
      const uint16x8_t v = load_units(in + i);
      counts = vsubq_u16(counts, vcgtq_u16(v, vdupq_n_u16(0x7F)));
      counts = vsubq_u16(counts, vcgtq_u16(v, vdupq_n_u16(0x7FF)));
      const uint16x8_t kind = vandq_u16(v, vdupq_n_u16(0xFC00));
      const uint16x8_t highs = vceqq_u16(kind, vdupq_n_u16(0xD800));
      const uint16x8_t lows = vceqq_u16(kind, vdupq_n_u16(0xDC00));
      // Each unit's unit before: the last of the step before, then these.
      pairs = vsubq_u16(pairs, vandq_u16(lows, vextq_u16(high_before, highs, 7)));
      high_before = highs;
    }
    extra += vaddlvq_u16(counts);
    extra -= 2 * static_cast<size_t>(vaddlvq_u16(pairs));
  }
  return {i, extra};
}

size_t widen_latin1_upper(const char16_t* decode, const uint8_t* in, size_t n, char16_t* out) noexcept {
  // Every byte outside 0x80..0x9F is its own code point: widen sixteen at a
  // time and look up the bytes in 0x80..0x9F, found in a mask of one bit in
  // each four (bit 4k + 3 for byte k).
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t v = load(in + i);
    store_units(out + i, vmovl_u8(vget_low_u8(v)));
    store_units(out + i + 8, vmovl_high_u8(v));
    const uint8x16_t c1 = vcltq_u8(vsubq_u8(v, vdupq_n_u8(0x80)), vdupq_n_u8(0x20));
    for (uint64_t mask = nibbles(c1) & 0x8888888888888888ull; mask != 0; mask &= mask - 1) {
      const size_t k = i + static_cast<size_t>(std::countr_zero(mask) >> 2);
      out[k] = decode[in[k]];
    }
  }
  return i;
}

}  // namespace whatwg::neon
#endif
