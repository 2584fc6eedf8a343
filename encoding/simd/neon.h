// The NEON level, the arm64 baseline: sixteen bytes or eight units a step,
// inline so that the codecs' loops take these steps with no call. The names
// and what they return are those of portable.h; each step leaves its tail
// to the portable one.
//
// NEON has no
// instruction that gathers the top bit of every byte into a mask, as SSE2's
// movemask does, so the paths here say "any byte set" with a reduction
// across the vector (umaxv), "where is the first" with a mask of four bits a
// byte (one narrowing shift), and build SSE2's 16-bit masks, where the code
// around them needs them bit by bit, by weighting each byte with its bit and
// adding neighbouring bytes.
#pragma once

#include <cstdint>

#include "encoding/simd/portable.h"
#include "encoding/target.h"

#if defined(WHATWG_NEON)
#include <arm_neon.h>

#include "encoding/simd/utf8_blocks.h"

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

// ---------------------------------------------------------------------------
// ASCII runs.

// Most runs in text that mixes ASCII with other
// letters end within their first sixteen units, so every run starts with a
// step of sixteen that finds where in it the run ends (a mask of four bits a
// unit, one narrowing shift) and copies exactly that far with two stores of
// eight; only a run that goes past it takes the long steps (32 or 64 units,
// one reduction across the registers for "is any unit high"). The per-step
// cost of a short run, not the speed of a long one, is what mixed text pays.

// The high units among the sixteen at p, four bits each.
inline uint64_t high_nibbles(const uint8_t* p) noexcept {
  return neon::nibbles(vcltzq_s8(vreinterpretq_s8_u8(neon::load(p))));
}

// Each pairing of units (bytes to UTF-16 units, units to bytes, bytes to
// bytes): sixteen units loaded once (`Sixteen`), where the high ones are in
// them, their copy, and the long step, which copies `kStep` units when they
// are all ASCII and tells whether it did. What is tested and what is copied
// come from the same load, so that a unit another thread writes meanwhile is
// never copied as ASCII without having been tested as such.
struct WidenSteps {
  static constexpr size_t kStep = 32;
  using Sixteen = uint8x16_t;
  static Sixteen load16(const uint8_t* in) noexcept { return neon::load(in); }
  static uint64_t high(Sixteen v) noexcept { return neon::nibbles(vcltzq_s8(vreinterpretq_s8_u8(v))); }
  static void keep(uint8_t* units, Sixteen v) noexcept { vst1q_u8(units, v); }
  static void put16(Sixteen v, char16_t* out) noexcept {
    neon::store_units(out, vmovl_u8(vget_low_u8(v)));
    neon::store_units(out + 8, vmovl_high_u8(v));
  }
  static void put8(const uint8_t* in, char16_t* out) noexcept { neon::store_units(out, vmovl_u8(vld1_u8(in))); }
  static bool put_step(const uint8_t* in, char16_t* out) noexcept {
    const uint8x16x2_t v = vld1q_u8_x2(in);
    if (neon::any_high(vorrq_u8(v.val[0], v.val[1]))) return false;
    uint8x16x4_t w;
    w.val[0] = vreinterpretq_u8_u16(vmovl_u8(vget_low_u8(v.val[0])));
    w.val[1] = vreinterpretq_u8_u16(vmovl_high_u8(v.val[0]));
    w.val[2] = vreinterpretq_u8_u16(vmovl_u8(vget_low_u8(v.val[1])));
    w.val[3] = vreinterpretq_u8_u16(vmovl_high_u8(v.val[1]));
    vst1q_u8_x4(reinterpret_cast<uint8_t*>(out), w);
    return true;
  }
  static size_t tail(const uint8_t* in, size_t n, char16_t* out) noexcept { return portable::widen(in, n, out); }
};

// The low bytes of the units are the even bytes of the input (uzp1).
struct NarrowSteps {
  static constexpr size_t kStep = 32;
  using Sixteen = uint16x8x2_t;
  static Sixteen load16(const char16_t* in) noexcept { return {{neon::load_units(in), neon::load_units(in + 8)}}; }
  static uint64_t high(Sixteen v) noexcept {
    const uint16x8_t ascii_max = vdupq_n_u16(0x7F);
    return neon::nibbles(vuzp1q_u8(vreinterpretq_u8_u16(vcgtq_u16(v.val[0], ascii_max)),
                                   vreinterpretq_u8_u16(vcgtq_u16(v.val[1], ascii_max))));
  }
  static void keep(char16_t* units, Sixteen v) noexcept {
    neon::store_units(units, v.val[0]);
    neon::store_units(units + 8, v.val[1]);
  }
  static void put16(Sixteen v, uint8_t* out) noexcept {
    neon::store(out, vuzp1q_u8(vreinterpretq_u8_u16(v.val[0]), vreinterpretq_u8_u16(v.val[1])));
  }
  static void put8(const char16_t* in, uint8_t* out) noexcept { vst1_u8(out, vmovn_u16(neon::load_units(in))); }
  static bool put_step(const char16_t* in, uint8_t* out) noexcept {
    const uint8x16x4_t v = vld1q_u8_x4(reinterpret_cast<const uint8_t*>(in));
    const uint8x16_t any = vorrq_u8(vorrq_u8(v.val[0], v.val[1]), vorrq_u8(v.val[2], v.val[3]));
    if (vmaxvq_u16(vreinterpretq_u16_u8(any)) >= 0x80) return false;
    const uint8x16x2_t w = {{vuzp1q_u8(v.val[0], v.val[1]), vuzp1q_u8(v.val[2], v.val[3])}};
    vst1q_u8_x2(out, w);
    return true;
  }
  static size_t tail(const char16_t* in, size_t n, uint8_t* out) noexcept { return portable::narrow(in, n, out); }
};

struct CopySteps {
  static constexpr size_t kStep = 64;
  using Sixteen = uint8x16_t;
  static Sixteen load16(const uint8_t* in) noexcept { return neon::load(in); }
  static uint64_t high(Sixteen v) noexcept { return neon::nibbles(vcltzq_s8(vreinterpretq_s8_u8(v))); }
  static void keep(uint8_t* units, Sixteen v) noexcept { vst1q_u8(units, v); }
  static void put16(Sixteen v, uint8_t* out) noexcept { neon::store(out, v); }
  static void put8(const uint8_t* in, uint8_t* out) noexcept { vst1_u8(out, vld1_u8(in)); }
  static bool put_step(const uint8_t* in, uint8_t* out) noexcept {
    const uint8x16x4_t v = vld1q_u8_x4(in);
    if (neon::any_high(vorrq_u8(vorrq_u8(v.val[0], v.val[1]), vorrq_u8(v.val[2], v.val[3])))) return false;
    vst1q_u8_x4(out, v);
    return true;
  }
  static size_t tail(const uint8_t* in, size_t n, uint8_t* out) noexcept { return portable::narrow(in, n, out); }
};

// The run copy of every pairing. Writes the run and nothing past it: where
// the run ends k units into a step of sixteen, the units of the step are
// copied from a local copy of its load, the units from k - 8 to k over a
// copy of the same units made before (or, for k < 8, one by one).
template <class Steps, class In, class Out>
inline size_t copy_run(const In* in, size_t n, Out* out) noexcept {
  size_t i = 0;
  while (i + 16 <= n) {
    const typename Steps::Sixteen sixteen = Steps::load16(in + i);
    if (const uint64_t high = Steps::high(sixteen)) {
      const size_t k = static_cast<size_t>(std::countr_zero(high)) >> 2;
      alignas(16) In units[16];
      Steps::keep(units, sixteen);
      if (k < 8) return i + portable::copy_ascii_scalar(units, k, out + i);
      Steps::put8(units, out + i);
      Steps::put8(units + k - 8, out + i + k - 8);
      return i + k;
    }
    Steps::put16(sixteen, out + i);
    i += 16;
    while (i + Steps::kStep <= n && Steps::put_step(in + i, out + i)) i += Steps::kStep;
  }
  return i + Steps::tail(in + i, n - i, out + i);
}

inline size_t prefix(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  while (i + 16 <= n) {
    if (const uint64_t high = high_nibbles(p + i)) return i + (static_cast<size_t>(std::countr_zero(high)) >> 2);
    i += 16;
    for (; i + 64 <= n; i += 64) {
      const uint8x16x4_t v = vld1q_u8_x4(p + i);
      if (neon::any_high(vorrq_u8(vorrq_u8(v.val[0], v.val[1]), vorrq_u8(v.val[2], v.val[3])))) break;
    }
  }
  return i + portable::prefix(p + i, n - i);
}

inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept {
  return copy_run<WidenSteps>(in, n, out);
}
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept {
  return copy_run<NarrowSteps>(in, n, out);
}
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  return copy_run<CopySteps>(in, n, out);
}

// ---------------------------------------------------------------------------
// Block masks.

inline unsigned high_bits16(const uint8_t* p) noexcept {
  return neon::mask16(vcltzq_s8(vreinterpretq_s8_u8(neon::load(p))));
}
inline unsigned ascii_mask8(const char16_t* p) noexcept {
  return neon::mask8(vmovn_u16(vcleq_u16(neon::load_units(p), vdupq_n_u16(0x7F))));
}
inline unsigned ascii_mask8(const uint8_t* p) noexcept { return neon::mask8(vcle_u8(vld1_u8(p), vdup_n_u8(0x7F))); }

// ---------------------------------------------------------------------------
// UTF-8.

inline constexpr bool kUtf8Blocks = true;

// Bytes from lo to lo + count - 1, as one unsigned comparison.
inline uint8x16_t bytes_within(uint8x16_t v, uint8_t lo, uint8_t count) noexcept {
  return vcltq_u8(vsubq_u8(v, vdupq_n_u8(lo)), vdupq_n_u8(count));
}

// Each of the eighteen bytes is read once: the sixteen in one load, the two
// after them copied once, and the bytes one and two places on taken from
// those, so that what is classified is what is decoded, even where another
// thread writes the input meanwhile.
inline size_t decode_utf8_block(const uint8_t* p, char16_t*& out) noexcept {
  uint8_t past[2];
  const uint8x16_t b0 = neon::load(p);
  target::copy_once(past, p + 16);
  const uint8x16_t after = vsetq_lane_u8(past[1], vsetq_lane_u8(past[0], vdupq_n_u8(0), 0), 1);
  const uint8x16_t b1 = vextq_u8(b0, after, 1);
  const uint8x16_t b2 = vextq_u8(b0, after, 2);
  const uint8x16_t ascii = vcltq_u8(b0, vdupq_n_u8(0x80));
  const uint8x16_t continuation = bytes_within(b0, 0x80, 0x40);
  const uint8x16_t lead2 = bytes_within(b0, 0xC2, 0x1E);
  const uint8x16_t lead3 = bytes_within(b0, 0xE0, 0x10);
  const uint8x16_t known = vorrq_u8(vorrq_u8(ascii, continuation), vorrq_u8(lead2, lead3));
  // Where a continuation byte must be: right after a leading byte, and two
  // after a leading byte of three.
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16_t wanted = vorrq_u8(vextq_u8(zero, vorrq_u8(lead2, lead3), 15), vextq_u8(zero, lead3, 14));
  // E0 must be followed by A0 or more (no overlong form), ED by 9F or less
  // (no surrogate).
  const uint8x16_t bounds = vorrq_u8(vandq_u8(vceqq_u8(b0, vdupq_n_u8(0xE0)), vcltq_u8(b1, vdupq_n_u8(0xA0))),
                                     vandq_u8(vceqq_u8(b0, vdupq_n_u8(0xED)), vcgtq_u8(b1, vdupq_n_u8(0x9F))));
  const uint8x16_t good = vbicq_u8(vandq_u8(vceqq_u8(continuation, wanted), known), bounds);
  const uint64_t masks = neon::masks16(good, lead2, lead3, vmvnq_u8(continuation));
  const unsigned l3 = static_cast<unsigned>(masks >> 32) & 0xFFFF;
  const unsigned starts = static_cast<unsigned>(masks >> 48);
  const size_t taken = utf8_blocks::block_taken(past, static_cast<unsigned>(masks) & 0xFFFF,
                                   static_cast<unsigned>(masks >> 16) & 0xFFFF, l3, starts);
  if (taken == 0) return 0;

  // The code point that would start at each byte, eight bytes a vector;
  // each shift-and-insert (sli) keeps the six low bits of the byte after.
  alignas(16) uint16_t code_points[16];
  for (int half = 0; half < 2; ++half) {
    const uint16x8_t c0 = half == 0 ? vmovl_u8(vget_low_u8(b0)) : vmovl_high_u8(b0);
    const uint16x8_t c1 = half == 0 ? vmovl_u8(vget_low_u8(b1)) : vmovl_high_u8(b1);
    const uint16x8_t c2 = half == 0 ? vmovl_u8(vget_low_u8(b2)) : vmovl_high_u8(b2);
    const int8x16_t l2s = vreinterpretq_s8_u8(lead2), l3s = vreinterpretq_s8_u8(lead3);
    const uint16x8_t is2 = vreinterpretq_u16_s16(half == 0 ? vmovl_s8(vget_low_s8(l2s)) : vmovl_high_s8(l2s));
    const uint16x8_t is3 = vreinterpretq_u16_s16(half == 0 ? vmovl_s8(vget_low_s8(l3s)) : vmovl_high_s8(l3s));
    const uint16x8_t two = vsliq_n_u16(c1, vandq_u16(c0, vdupq_n_u16(0x1F)), 6);
    const uint16x8_t three = vsliq_n_u16(c2, vsliq_n_u16(c1, c0, 6), 6);
    vst1q_u16(code_points + 8 * half, vbslq_u16(is3, three, vbslq_u16(is2, two, c0)));
  }
  utf8_blocks::put_block(code_points, starts, l3, taken, out);
  return taken;
}

inline size_t encode_utf8_eight(const char16_t* p, uint8_t* o) noexcept {
  const uint16x8_t v = neon::load_units(p);
  if (vmaxvq_u16(vceqq_u16(vandq_u16(v, vdupq_n_u16(0xF800)), vdupq_n_u16(0xD800))) != 0) return 0;
  alignas(16) uint32_t bytes[8];
  alignas(16) uint32_t lengths[8];
  const uint32x4_t low6 = vdupq_n_u32(0x3F);
  const uint32x4_t mark = vdupq_n_u32(0x80);
  for (int half = 0; half < 2; ++half) {
    const uint32x4_t u = half == 0 ? vmovl_u16(vget_low_u16(v)) : vmovl_high_u16(v);
    const uint32x4_t ge80 = vcgtq_u32(u, vdupq_n_u32(0x7F));
    const uint32x4_t ge800 = vcgtq_u32(u, vdupq_n_u32(0x7FF));
    const uint32x4_t last = vorrq_u32(mark, vandq_u32(u, low6));
    const uint32x4_t middle = vorrq_u32(mark, vandq_u32(vshrq_n_u32(u, 6), low6));
    const uint32x4_t two = vorrq_u32(vorrq_u32(vdupq_n_u32(0xC0), vshrq_n_u32(u, 6)), vshlq_n_u32(last, 8));
    const uint32x4_t three = vorrq_u32(vorrq_u32(vdupq_n_u32(0xE0), vshrq_n_u32(u, 12)),
                                       vorrq_u32(vshlq_n_u32(middle, 8), vshlq_n_u32(last, 16)));
    vst1q_u32(bytes + 4 * half, vbslq_u32(ge800, three, vbslq_u32(ge80, two, u)));
    // 1, less -1 for each bound the unit reaches.
    vst1q_u32(lengths + 4 * half, vsubq_u32(vsubq_u32(vdupq_n_u32(1), ge80), ge800));
  }
  return utf8_blocks::put_eight(bytes, lengths, o);
}

// Eight units a step (neon.cc).
VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept;

// ---------------------------------------------------------------------------
// UTF-16 and single-byte runs.

template <bool BigEndian>
inline size_t copy_utf16_units(const uint8_t* in, size_t units, char16_t* out) noexcept {
  size_t i = 0;
  // Sixteen units a step, then eight; a unit is a surrogate when its top
  // five bits are 11011.
  const uint16x8_t surrogate_bits = vdupq_n_u16(0xF800);
  const uint16x8_t surrogate = vdupq_n_u16(0xD800);
  auto units_at = [in](size_t k) {
    const uint8x16_t v = load(in + 2 * k);
    return vreinterpretq_u16_u8(BigEndian ? vrev16q_u8(v) : v);
  };
  for (; i + 16 <= units; i += 16) {
    const uint16x8_t a = units_at(i), b = units_at(i + 8);
    const uint16x8_t hit = vorrq_u16(vceqq_u16(vandq_u16(a, surrogate_bits), surrogate),
                                     vceqq_u16(vandq_u16(b, surrogate_bits), surrogate));
    if (vmaxvq_u16(hit) != 0) break;
    if (out != nullptr) {
      store_units(out + i, a);
      store_units(out + i + 8, b);
    }
  }
  for (; i + 8 <= units; i += 8) {
    const uint16x8_t v = units_at(i);
    if (vmaxvq_u16(vceqq_u16(vandq_u16(v, surrogate_bits), surrogate)) != 0) break;
    if (out != nullptr) store_units(out + i, v);
  }
  return i;
}

// Sixteen bytes a step (neon.cc).
size_t widen_latin1_upper(const char16_t* decode, const uint8_t* in, size_t n, char16_t* out) noexcept;

inline constexpr bool kLatin1Eight = true;
inline constexpr unsigned kLatin1MaskShift = 3;  // the high bit of a byte a unit
inline uint64_t pack_latin1_eight(const char16_t* p, uint8_t* packed) noexcept {
  const uint16x8_t v = load_units(p);
  const uint16x8_t other = vorrq_u16(vcgtq_u16(v, vdupq_n_u16(0xFF)),
                                     vcltq_u16(vsubq_u16(v, vdupq_n_u16(0x80)), vdupq_n_u16(0x20)));
  vst1_u8(packed, vmovn_u16(v));
  return vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(other)), 0) & portable::kHighBits;
}

// No wider blocks than the portable ones: NEON has no movemask to build the
// 32-bit masks cheaply.
using ByteBlocks = portable::ByteBlocks;

}  // namespace whatwg::neon
#endif
