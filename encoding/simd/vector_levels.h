// The vector instruction sets the converter can use, from the portable code
// (the reference every level is tested against) up to AVX-512 (F and BW),
// and which of
// them this machine runs. x86-64 always has SSE2; the wider levels are
// compiled only by GCC and clang on x86 (WHATWG_RUNTIME_LEVELS) and chosen
// at run time.
#pragma once

namespace whatwg {

// Avx512: AVX-512 F and BW; Avx512Vbmi2: those, VBMI2 (compress) and VBMI
// (byte permutes).
enum class VectorLevel { Portable, Sse2, Avx2, Avx512, Avx512Vbmi2 };

const char* vector_level_name(VectorLevel level) noexcept;

// Whether this build has code for `level` and this machine (CPU and
// operating system) can run it.
bool vector_level_available(VectorLevel level) noexcept;

// The widest available level, found once per process.
VectorLevel best_vector_level() noexcept;

// The level the converter runs: the best one, unless the environment
// variable WHATWG_TRANSCODE_VECTOR names another (portable, sse2, avx2,
// avx512, vbmi2), in which case the widest available level at or below
// that one. An unknown value is ignored. Read once, at the first call.
VectorLevel active_vector_level() noexcept;

}  // namespace whatwg
