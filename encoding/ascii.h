// ASCII runs: the fast paths that every ASCII-compatible decoder and encoder
// takes before its per-byte loop. Each comes in three versions that the
// tests compare: a plain per-unit loop (`_scalar`), a portable one that loads
// words with memcpy, eight bytes or four UTF-16 units at a time (`_words`),
// and on x86-64 one with SSE2 (`_sse2`). The unsuffixed name is the fastest
// the target has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
template <class In, class Out>
inline size_t copy_ascii_scalar(const In* in, size_t n, Out* out) noexcept {
  size_t i = 0;
  while (i < n && in[i] < 0x80) {
    out[i] = static_cast<Out>(in[i]);
    ++i;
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
      for (size_t k = 0; k < 8; ++k) out[i + k] = in[i + k];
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
      for (size_t k = 0; k < 4; ++k) out[i + k] = static_cast<uint8_t>(in[i + k]);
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

inline size_t prefix(const uint8_t* p, size_t n) noexcept { return prefix_sse2(p, n); }
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept { return narrow_sse2(in, n, out); }
inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept { return widen_sse2(in, n, out); }
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept { return narrow_sse2(in, n, out); }
#else
inline size_t prefix(const uint8_t* p, size_t n) noexcept { return prefix_words(p, n); }
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept { return narrow_words(in, n, out); }
inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept { return widen_words(in, n, out); }
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept { return narrow_words(in, n, out); }
#endif

// The high bits of the sixteen bytes at p, as a 16-bit mask (bit k for
// byte k).
#if defined(WHATWG_SSE2)
inline unsigned high_bits16(const uint8_t* p) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
#else
inline unsigned high_bits16(const uint8_t* p) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] >> 7) << k;
  return mask;
}
#endif

// Which of the eight units at p are ASCII, as an 8-bit mask (bit k for unit
// k).
#if defined(WHATWG_SSE2)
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
#else
template <class Unit>
inline unsigned ascii_mask8(const Unit* p) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 8; ++k) mask |= static_cast<unsigned>(p[k] < 0x80) << k;
  return mask;
}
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
