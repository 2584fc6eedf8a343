// NEON, the arm64 floor of the vector paths: what they share. NEON has no
// instruction that gathers the top bit of every byte into a mask, as SSE2's
// movemask does, so the paths here say "any byte set" with a reduction
// across the vector (umaxv), "where is the first" with a mask of four bits a
// byte (one narrowing shift), and build SSE2's 16-bit masks, where the code
// around them needs them bit by bit, by weighting each byte with its bit and
// adding neighbouring bytes.
#pragma once

#include <cstdint>

#include "encoding/target.h"

#if defined(WHATWG_NEON)
namespace whatwg::neon {

// The sixteen bytes at p, and stored at p; through uint8_t pointers, which
// may alias the char16_t text around them.
inline uint8x16_t load(const void* p) noexcept { return vld1q_u8(static_cast<const uint8_t*>(p)); }
inline void store(void* p, uint8x16_t v) noexcept { vst1q_u8(static_cast<uint8_t*>(p), v); }
inline uint16x8_t load_units(const void* p) noexcept { return vreinterpretq_u16_u8(load(p)); }
inline void store_units(void* p, uint16x8_t v) noexcept { store(p, vreinterpretq_u8_u16(v)); }

// Whether any byte of v has its top bit set.
inline bool any_high(uint8x16_t v) noexcept { return vmaxvq_u8(v) >= 0x80; }

// Four bits for every byte of a vector of 0x00 and 0xFF bytes, byte k at
// bits 4k to 4k+3: the first set byte is the count of trailing zeros over 4.
inline uint64_t nibbles(uint8x16_t v) noexcept {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
}

// Bit k set where byte k of a vector of 0x00 and 0xFF bytes is set, for
// four vectors at once: a's mask in bits 0 to 15, b's in 16 to 31, c's in 32
// to 47, d's in 48 to 63.
inline uint64_t masks16(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) noexcept {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

// The same for one vector: SSE2's movemask of it.
inline unsigned mask16(uint8x16_t v) noexcept {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t t = vandq_u8(v, weights);
  t = vpaddq_u8(t, t);
  t = vpaddq_u8(t, t);
  t = vpaddq_u8(t, t);
  return vgetq_lane_u16(vreinterpretq_u16_u8(t), 0);
}

// Bit k set where byte k of a vector of eight 0x00 and 0xFF bytes is set.
inline unsigned mask8(uint8x8_t v) noexcept {
  const uint8x8_t weights = {1, 2, 4, 8, 16, 32, 64, 128};
  return vaddv_u8(vand_u8(v, weights));
}

}  // namespace whatwg::neon
#endif
