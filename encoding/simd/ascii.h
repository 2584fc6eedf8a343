// ASCII runs: the fast paths that every ASCII-compatible decoder and encoder
// takes before its per-byte loop. Each comes in three versions that the
// tests compare: a plain per-unit loop (`_scalar`), a portable one that loads
// words with memcpy, eight bytes or four UTF-16 units at a time (`_words`),
// on x86-64 one with SSE2 (`_sse2`) and on arm64 one with NEON (`_neon`).
// The unsuffixed name is the fastest the target has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/simd/neon.h"
#include "encoding/target.h"

namespace whatwg::ascii {

inline constexpr uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr uint64_t kHighUnits = 0xFF80FF80FF80FF80ull;

// Number of leading bytes below 0x80.
inline size_t prefix_scalar(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

inline size_t prefix_words(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    std::memcpy(&c, p + i + 16, 8);
    std::memcpy(&d, p + i + 24, 8);
    if (((a | b | c | d) & kHighBits) != 0) break;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighBits) != 0) {
      return i + static_cast<size_t>(std::countr_zero(w & kHighBits) >> 3);
    }
  }
  return i + prefix_scalar(p + i, n - i);
}

// Copies the leading units of `in` below 0x80 to `out`, a unit for a unit
// (bytes into UTF-16 units, UTF-16 units into bytes, or bytes into bytes,
// checking and copying in one pass); returns how many. The portable end of
// every run below.
// Each unit is loaded once, then tested and copied from that load.
template <class In, class Out>
inline size_t copy_ascii_scalar(const In* in, size_t n, Out* out) noexcept {
  size_t i = 0;
  for (; i < n; ++i) {
    const In unit = in[i];
    if (unit >= 0x80) break;
    out[i] = static_cast<Out>(unit);
  }
  return i;
}

inline size_t widen_words(const uint8_t* in, size_t n, char16_t* out) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if ((w & kHighBits) != 0) break;
    // Spread each byte into a 16-bit unit, four at a time.
    uint64_t lo = w & 0xFFFFFFFFu, hi = w >> 32;
    lo = (lo | (lo << 16)) & 0x0000FFFF0000FFFFull;
    lo = (lo | (lo << 8)) & 0x00FF00FF00FF00FFull;
    hi = (hi | (hi << 16)) & 0x0000FFFF0000FFFFull;
    hi = (hi | (hi << 8)) & 0x00FF00FF00FF00FFull;
    if constexpr (target::kLittleEndian) {
      std::memcpy(out + i, &lo, 8);
      std::memcpy(out + i + 4, &hi, 8);
    } else {
      for (size_t k = 0; k < 8; ++k) out[i + k] = static_cast<char16_t>((w >> (56 - 8 * k)) & 0xFF);
    }
  }
  return i + copy_ascii_scalar(in + i, n - i, out + i);
}

inline size_t narrow_words(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if ((w & kHighBits) != 0) break;
    std::memcpy(out + i, &w, 8);
  }
  return i + copy_ascii_scalar(in + i, n - i, out + i);
}

inline size_t narrow_words(const char16_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if ((w & kHighUnits) != 0) break;
    if constexpr (target::kLittleEndian) {
      w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
      w = (w | (w >> 16)) & 0x00000000FFFFFFFFull;
      uint32_t v = static_cast<uint32_t>(w);
      std::memcpy(out + i, &v, 4);
    } else {
      for (size_t k = 0; k < 4; ++k) out[i + k] = static_cast<uint8_t>(w >> (48 - 16 * k));
    }
  }
  return i + copy_ascii_scalar(in + i, n - i, out + i);
}

#if defined(WHATWG_SSE2)
// SSE2, the x86-64 baseline: sixteen bytes or eight units a step, then the
// word versions for the tail.

inline size_t prefix_sse2(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  // Sixty-four bytes a step with one test: a test per sixteen bytes costs
  // three times as much on long runs. The step that holds a high byte is
  // searched again sixteen bytes at a time.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
  return i + prefix_words(p + i, n - i);
}

inline size_t widen_sse2(const uint8_t* in, size_t n, char16_t* out) noexcept {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  // Thirty-two bytes a step while the run lasts, then sixteen.
  for (; i + 32 <= n; i += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(v, w)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_unpacklo_epi8(w, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 24), _mm_unpackhi_epi8(w, zero));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  return i + widen_words(in + i, n - i, out + i);
}

inline size_t narrow_sse2(const char16_t* in, size_t n, uint8_t* out) noexcept {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  size_t i = 0;
  // Thirty-two units a step while the run lasts, then sixteen.
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 24));
    const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_packus_epi16(c, d));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  return i + narrow_words(in + i, n - i, out + i);
}

inline size_t narrow_sse2(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  // As in prefix_sse2: sixty-four bytes a step, each step stored once it is
  // known to be ASCII, so nothing past the run is written.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 48), d);
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
  return i + narrow_words(in + i, n - i, out + i);
}

#endif

#if defined(WHATWG_NEON)
// NEON, the arm64 baseline. Most runs in text that mixes ASCII with other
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
  static size_t tail(const uint8_t* in, size_t n, char16_t* out) noexcept { return widen_words(in, n, out); }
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
  static size_t tail(const char16_t* in, size_t n, uint8_t* out) noexcept { return narrow_words(in, n, out); }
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
  static size_t tail(const uint8_t* in, size_t n, uint8_t* out) noexcept { return narrow_words(in, n, out); }
};

// The run copy of every pairing. Writes the run and nothing past it: where
// the run ends k units into a step of sixteen, the units of the step are
// copied from a local copy of its load, the units from k - 8 to k over a
// copy of the same units made before (or, for k < 8, one by one).
template <class Steps, class In, class Out>
inline size_t copy_run_neon(const In* in, size_t n, Out* out) noexcept {
  size_t i = 0;
  while (i + 16 <= n) {
    const typename Steps::Sixteen sixteen = Steps::load16(in + i);
    if (const uint64_t high = Steps::high(sixteen)) {
      const size_t k = static_cast<size_t>(std::countr_zero(high)) >> 2;
      alignas(16) In units[16];
      Steps::keep(units, sixteen);
      if (k < 8) return i + copy_ascii_scalar(units, k, out + i);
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

inline size_t prefix_neon(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  while (i + 16 <= n) {
    if (const uint64_t high = high_nibbles(p + i)) return i + (static_cast<size_t>(std::countr_zero(high)) >> 2);
    i += 16;
    for (; i + 64 <= n; i += 64) {
      const uint8x16x4_t v = vld1q_u8_x4(p + i);
      if (neon::any_high(vorrq_u8(vorrq_u8(v.val[0], v.val[1]), vorrq_u8(v.val[2], v.val[3])))) break;
    }
  }
  return i + prefix_words(p + i, n - i);
}

inline size_t widen_neon(const uint8_t* in, size_t n, char16_t* out) noexcept {
  return copy_run_neon<WidenSteps>(in, n, out);
}
inline size_t narrow_neon(const char16_t* in, size_t n, uint8_t* out) noexcept {
  return copy_run_neon<NarrowSteps>(in, n, out);
}
inline size_t narrow_neon(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  return copy_run_neon<CopySteps>(in, n, out);
}
#endif

#if defined(WHATWG_SSE2)
inline size_t prefix(const uint8_t* p, size_t n) noexcept { return prefix_sse2(p, n); }
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept { return narrow_sse2(in, n, out); }
inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept { return widen_sse2(in, n, out); }
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept { return narrow_sse2(in, n, out); }
#elif defined(WHATWG_NEON)
inline size_t prefix(const uint8_t* p, size_t n) noexcept { return prefix_neon(p, n); }
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept { return narrow_neon(in, n, out); }
inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept { return widen_neon(in, n, out); }
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept { return narrow_neon(in, n, out); }
#else
inline size_t prefix(const uint8_t* p, size_t n) noexcept { return prefix_words(p, n); }
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept { return narrow_words(in, n, out); }
inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept { return widen_words(in, n, out); }
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept { return narrow_words(in, n, out); }
#endif

// The high bits of the eight bytes at p, as an 8-bit mask (bit k for byte
// k), from one word: the high bits moved to the bottom of each byte, then a
// multiplication that adds byte k's bit into bit 56 + k (the other partial
// products land below bit 56 and never carry into it).
inline unsigned high_bits8_words(const uint8_t* p) noexcept {
  if constexpr (target::kLittleEndian) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return static_cast<unsigned>((((w & kHighBits) >> 7) * 0x0102040810204080ull) >> 56);
  } else {
    unsigned mask = 0;
    for (unsigned k = 0; k < 8; ++k) mask |= static_cast<unsigned>(p[k] >> 7) << k;
    return mask;
  }
}

// Which of the four units in the word w (in memory order) are 0x80 or
// more, as a 4-bit mask: bit 15 of each unit is set when any of bits 7 to
// 15 is (bits 7 to 14 carry into it when 0x7F80 is added to the unit's low
// fifteen bits, which cannot carry out of the unit), then a multiplication
// gathers the four bits as above.
inline unsigned non_ascii4_word(uint64_t w) noexcept {
  const uint64_t above = (((w & 0x7FFF7FFF7FFF7FFFull) + 0x7F807F807F807F80ull) | w) & 0x8000800080008000ull;
  return static_cast<unsigned>((((above >> 15) * 0x0000200040008001ull) >> 45) & 0xF);
}

// The high bits of the sixteen bytes at p, as a 16-bit mask (bit k for byte
// k).
inline unsigned high_bits16_words(const uint8_t* p) noexcept {
  return high_bits8_words(p) | high_bits8_words(p + 8) << 8;
}

// Which of the eight units at p are ASCII, as an 8-bit mask (bit k for unit
// k).
inline unsigned ascii_mask8_words(const uint8_t* p) noexcept { return ~high_bits8_words(p) & 0xFFu; }
inline unsigned ascii_mask8_words(const char16_t* p) noexcept {
  if constexpr (target::kLittleEndian) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 4, 8);
    return ~(non_ascii4_word(a) | non_ascii4_word(b) << 4) & 0xFFu;
  } else {
    unsigned mask = 0;
    for (unsigned k = 0; k < 8; ++k) mask |= static_cast<unsigned>(p[k] < 0x80) << k;
    return mask;
  }
}

#if defined(WHATWG_SSE2)
inline unsigned high_bits16(const uint8_t* p) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline unsigned ascii_mask8(const char16_t* p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                        _mm_setzero_si128());
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, _mm_setzero_si128())));
}
inline unsigned ascii_mask8(const uint8_t* p) noexcept {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return ~static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFu;
}
#elif defined(WHATWG_NEON)
inline unsigned high_bits16(const uint8_t* p) noexcept {
  return neon::mask16(vcltzq_s8(vreinterpretq_s8_u8(neon::load(p))));
}
inline unsigned ascii_mask8(const char16_t* p) noexcept {
  return neon::mask8(vmovn_u16(vcleq_u16(neon::load_units(p), vdupq_n_u16(0x7F))));
}
inline unsigned ascii_mask8(const uint8_t* p) noexcept { return neon::mask8(vcle_u8(vld1_u8(p), vdup_n_u8(0x7F))); }
#else
inline unsigned high_bits16(const uint8_t* p) noexcept { return high_bits16_words(p); }
inline unsigned ascii_mask8(const char16_t* p) noexcept { return ascii_mask8_words(p); }
inline unsigned ascii_mask8(const uint8_t* p) noexcept { return ascii_mask8_words(p); }
#endif

// Whether the first eight units at p, of n, are all ASCII.
inline bool eight_ascii(const uint8_t* p, size_t n) noexcept {
  if (n < 8) return false;
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & kHighBits) == 0;
}

inline bool eight_ascii(const char16_t* p, size_t n) noexcept {
  if (n < 8) return false;
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 4, 8);
  return ((a | b) & kHighUnits) == 0;
}

// For loops that handle every unit themselves but hand long ASCII runs to the
// fast copies: a run of at least eight ASCII units at the start of `in`,
// copied whole; 0 when the first eight are not all ASCII.
inline size_t widen_long_run(const uint8_t* in, size_t n, char16_t* out) noexcept {
  return eight_ascii(in, n) ? widen(in, n, out) : 0;
}

template <class Unit>
inline size_t narrow_long_run(const Unit* in, size_t n, uint8_t* out) noexcept;


template <class Unit>
inline size_t narrow_long_run(const Unit* in, size_t n, uint8_t* out) noexcept {
  return eight_ascii(in, n) ? narrow(in, n, out) : 0;
}

}  // namespace whatwg::ascii
