// Vectors of one constant in every lane for the kernels of the AVX2 and
// AVX-512 levels, broadcast from memory. GCC builds such constants from an
// immediate in a general register (mov, vmovd, vpbroadcast: three
// instructions) and, where vector registers run short, does so again inside
// a loop, every step; a broadcast from memory is one load, and the compiler
// may still keep the vector in a register, as the statement below is not
// volatile.
//
// Included by the units of those levels only, after <immintrin.h>, with
// their own instruction-set flags: everything here is in an unnamed
// namespace, so that each unit has its own copy.
#pragma once

#include <cstdint>

namespace whatwg {
namespace {
namespace utf8_vector_splat {

// V is __m256i or __m512i; T the lane type, K its value.
template <class V, class T, T K>
inline V splat() noexcept {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
#if defined(__GNUC__)
  static constexpr T value = K;
  V r;
  if constexpr (sizeof(T) == 1) {
    __asm__("vpbroadcastb %1, %0" : "=v"(r) : "m"(value));
  } else if constexpr (sizeof(T) == 2) {
    __asm__("vpbroadcastw %1, %0" : "=v"(r) : "m"(value));
  } else if constexpr (sizeof(T) == 4) {
    __asm__("vpbroadcastd %1, %0" : "=v"(r) : "m"(value));
  } else {
    __asm__("vpbroadcastq %1, %0" : "=v"(r) : "m"(value));
  }
  return r;
#else
  constexpr bool wide = sizeof(V) == 64;
  if constexpr (sizeof(T) == 1) {
    if constexpr (wide) return _mm512_set1_epi8(static_cast<char>(K)); else return _mm256_set1_epi8(static_cast<char>(K));
  } else if constexpr (sizeof(T) == 2) {
    if constexpr (wide) return _mm512_set1_epi16(static_cast<short>(K)); else return _mm256_set1_epi16(static_cast<short>(K));
  } else if constexpr (sizeof(T) == 4) {
    if constexpr (wide) return _mm512_set1_epi32(static_cast<int>(K)); else return _mm256_set1_epi32(static_cast<int>(K));
  } else {
    if constexpr (wide) return _mm512_set1_epi64(static_cast<long long>(K)); else return _mm256_set1_epi64x(static_cast<long long>(K));
  }
#endif
}

}  // namespace utf8_vector_splat
}  // namespace
}  // namespace whatwg
