// What the units of the AVX2 and AVX-512 levels share: vectors of one
// constant in every lane, and the store of packed UTF-8 bytes.
//
// The constants are broadcast from memory. GCC builds such constants from an
// immediate in a general register (mov, vmovd, vpbroadcast: three
// instructions) and, where vector registers run short, does so again inside
// a loop, every step; a broadcast from memory is one load, and the compiler
// may still keep the vector in a register, as the statement below is not
// volatile.
//
// Included by the units of those levels only, after <immintrin.h>, with
// their own instruction-set flags: everything here is in an unnamed
// namespace, so that each unit has its own copy, compiled with its own
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/simd/utf8_vector_tables.h"

namespace whatwg {
namespace {
namespace avx_shared {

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

// The vector of a width in bytes (the type is named through this, not as a
// template argument, which would drop its attributes).
template <size_t Bytes>
struct VectorOf;
#if defined(__AVX2__)
template <>
struct VectorOf<32> {
  using type = __m256i;
};
#endif
#if defined(__AVX512F__)
template <>
struct VectorOf<64> {
  using type = __m512i;
};
#endif

// The constants of one vector width, for lanes of each width:
// Splats<32>::splat8<0x3F>() is an __m256i with 0x3F in every byte.
template <size_t Bytes>
struct Splats {
  using V = typename VectorOf<Bytes>::type;
  template <uint8_t K>
  static V splat8() noexcept { return splat<V, uint8_t, K>(); }
  template <uint16_t K>
  static V splat16() noexcept { return splat<V, uint16_t, K>(); }
  template <uint32_t K>
  static V splat32() noexcept { return splat<V, uint32_t, K>(); }
  template <uint64_t K>
  static V splat64() noexcept { return splat<V, uint64_t, K>(); }
};

// Stores the bytes of four units (one 128-bit lane of the encoders' UTF-8
// lanes) packed, `index` giving their lengths; returns the end. Sixteen
// bytes are written.
inline uint8_t* store_packed(__m128i lanes, uint32_t index, uint8_t* o) noexcept {
  using utf8_vector::kPackBytes;
  const __m128i packed =
      _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(kPackBytes.shuffle[index])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
  return o + kPackBytes.length[index];
}

}  // namespace avx_shared
}  // namespace
}  // namespace whatwg
