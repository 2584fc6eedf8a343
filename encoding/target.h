// What the target machine offers the converter's fast paths, decided in one
// place so that every compiler reaches the same choice.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// WHATWG_SSE2 is defined where the SSE2 paths are compiled: GCC and clang
// say SSE2 is there with __SSE2__, MSVC with _M_X64 (always on x86-64) or
// _M_IX86_FP >= 2 (/arch:SSE2 on 32-bit x86). A build with WHATWG_NO_SIMD
// (CMake: -DWHATWG_SIMD=OFF) takes the portable paths everywhere, so that
// they run, and are tested, on machines that have vectors as well.
#if !defined(WHATWG_NO_SIMD) && !defined(_M_ARM64EC) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define WHATWG_SSE2 1
#include <emmintrin.h>
#endif

// WHATWG_NEON is defined where the NEON paths are compiled: on little-endian
// arm64 with GCC or clang, unless WHATWG_NO_SIMD. (MSVC's NEON types are
// unions that vector initializers do not fill lane by lane, so an MSVC build
// for arm64 takes the portable paths.)
#if !defined(WHATWG_NO_SIMD) && defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN)
#define WHATWG_NEON 1
#include <arm_neon.h>
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace whatwg::target {

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;
inline constexpr bool kBigEndian = std::endian::native == std::endian::big;

// The four bytes of x in the opposite order (compilers turn this into one
// instruction).
constexpr uint32_t byteswap32(uint32_t x) noexcept {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

// Copies input into a local block that the caller then tests and uses, so
// that both see the same bytes even where another thread writes the input
// meanwhile. The empty statement after the copy, which the compiler must
// take to change the block, keeps it from reading the input again in place
// of the block (which it may otherwise do, the two being equal for all it
// knows); nothing else has to be read again.
template <size_t N>
inline void copy_once(uint8_t (&block)[N], const uint8_t* input) noexcept {
  std::memcpy(block, input, N);
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+m"(block));
#elif defined(_MSC_VER)
  _ReadWriteBarrier();
#endif
}

}  // namespace whatwg::target
