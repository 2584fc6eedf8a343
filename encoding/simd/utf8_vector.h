// The UTF-8 kernels of the vector levels chosen at run time. Each converts
// the longest stretch of well-formed input it can take in whole blocks and
// stops where a block holds something it does not handle (a malformed
// sequence, a lone surrogate) or where too little input is left for a
// block; the UTF-8 codec's loops go on from there and do all error
// handling. Only declarations here: every level's code lives in units of
// its own, compiled with that level's instruction-set flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace whatwg {

// How far a kernel got: input units read, output units written.
struct VectorRun {
  size_t read = 0;
  size_t written = 0;
};

// UTF-8 bytes into UTF-16. in[0] must not be a continuation byte; `out` has
// room for n units (a unit per byte). Stops at a sequence boundary.
using DecodeUtf8Kernel = VectorRun (*)(const uint8_t* in, size_t n, char16_t* out) noexcept;
// UTF-16 units into UTF-8. `out` has room for the UTF-8 form of all n units
// plus four bytes (utf8_capacity). in[0] must not be a low surrogate that
// ends a pair begun before it. Stops at a code point boundary.
using EncodeUtf8Kernel = VectorRun (*)(const char16_t* in, size_t n, uint8_t* out) noexcept;

// No kernel converts anything with less input than this left: the shortest
// block (AVX2's) and what it reads past its end. Callers skip the call.
inline constexpr size_t kDecodeKernelMinBytes = 34;
inline constexpr size_t kEncodeKernelMinUnits = 32;

// Counts the bytes the UTF-8 of UTF-16 units takes beyond one a unit (one
// more for each unit at or above U+0080, another for each at or above
// U+0800): `written` is that count for the first `read` units, a whole
// number of steps.
using CountUtf8Kernel = VectorRun (*)(const char16_t* in, size_t n) noexcept;

struct Utf8Kernels {
  DecodeUtf8Kernel decode = nullptr;
  EncodeUtf8Kernel encode = nullptr;
  CountUtf8Kernel count = nullptr;
  // Whether the UTF-8 codec takes the baseline level's block steps (SSE2 or
  // NEON, baseline.h); false only where the portable level is asked for.
  bool blocks = true;
};

// The kernels of the level the converter runs (active_vector_level: the
// widest this machine has, unless the environment asks for another); null
// members where none applies (the baseline level's steps and the portable
// loops then do everything). Chosen once per process.
const Utf8Kernels& utf8_kernels() noexcept;

#if defined(WHATWG_RUNTIME_LEVELS)
namespace sse41 {
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept;
VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept;
VectorRun count_utf8(const char16_t* in, size_t n) noexcept;
}  // namespace sse41
namespace avx2 {
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept;
VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept;
VectorRun count_utf8(const char16_t* in, size_t n) noexcept;
}  // namespace avx2
namespace avx512 {
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept;
VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept;
VectorRun count_utf8(const char16_t* in, size_t n) noexcept;
}  // namespace avx512
namespace avx512_vbmi2 {
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept;
VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept;
VectorRun count_utf8(const char16_t* in, size_t n) noexcept;
}  // namespace avx512_vbmi2
#endif

}  // namespace whatwg
