// The vector instruction sets the converter can use, from the portable code
// (the reference every level is tested against) up to AVX-512 with VBMI2,
// and which of them this machine runs. Each level's code is in a unit of its
// own beside this file (portable, sse2, neon, sse41, avx2, avx512, vbmi2). The
// baseline level (SSE2 on x86-64, NEON on arm64) is there on every machine
// of the target and compiled into the codecs' loops (baseline.h); the wider
// levels are compiled only by GCC, clang and MSVC on x86-64
// (WHATWG_RUNTIME_LEVELS) and chosen at run time, here and nowhere else.
#pragma once

namespace whatwg {

// Sse41: SSSE3, SSE4.1, SSE4.2 and POPCNT. Avx512: AVX-512 F and BW; Avx512Vbmi2: those, VBMI2 (compress) and VBMI
// (byte permutes). Sse2 and Neon are the baselines of x86-64 and arm64: a
// machine has one of them at most, and a level asked for falls back to the
// widest one below it that the machine has.
enum class VectorLevel { Portable, Sse2, Neon, Sse41, Avx2, Avx512, Avx512Vbmi2 };

const char* vector_level_name(VectorLevel level) noexcept;

// Whether this build has code for `level` and this machine (CPU and
// operating system) can run it.
bool vector_level_available(VectorLevel level) noexcept;

// The widest available level, found once per process.
VectorLevel best_vector_level() noexcept;

// The level the converter runs: the best one, unless the environment
// variable WHATWG_TRANSCODE_VECTOR names another (portable, sse2, neon,
// sse41, avx2, avx512, vbmi2), in which case the widest available level at or below
// that one; sse2 and neon both name the baseline level of the target. An
// unknown value is ignored. Read once, at the first call.
VectorLevel active_vector_level() noexcept;

}  // namespace whatwg
