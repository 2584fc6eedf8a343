// ASCII runs: the fast paths that every ASCII-compatible decoder and encoder
// takes before its per-byte loop, and the block masks of the East Asian hot
// loops, at the baseline level (baseline.h). Each level's own versions are in
// portable.h, sse2.h and neon.h, which the tests compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/simd/baseline.h"

namespace whatwg::ascii {

inline constexpr uint64_t kHighBits = portable::kHighBits;
inline constexpr uint64_t kHighUnits = portable::kHighUnits;

// Number of leading bytes below 0x80.
inline size_t prefix(const uint8_t* p, size_t n) noexcept { return baseline::prefix(p, n); }

// Copies the leading units of `in` below 0x80 to `out`, a unit for a unit;
// returns how many. Writes nothing past the run.
inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept { return baseline::narrow(in, n, out); }
inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept { return baseline::widen(in, n, out); }
inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept { return baseline::narrow(in, n, out); }

// The high bits of the sixteen bytes at p, as a 16-bit mask (bit k for byte
// k).
inline unsigned high_bits16(const uint8_t* p) noexcept { return baseline::high_bits16(p); }

// Which of the eight units at p are ASCII, as an 8-bit mask (bit k for unit
// k).
inline unsigned ascii_mask8(const char16_t* p) noexcept { return baseline::ascii_mask8(p); }
inline unsigned ascii_mask8(const uint8_t* p) noexcept { return baseline::ascii_mask8(p); }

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
inline size_t narrow_long_run(const Unit* in, size_t n, uint8_t* out) noexcept {
  return eight_ascii(in, n) ? narrow(in, n, out) : 0;
}

}  // namespace whatwg::ascii
