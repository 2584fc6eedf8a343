// The baseline level: the vector level every processor of the target has,
// chosen when the converter is compiled. SSE2 on x86-64, NEON on
// little-endian arm64 (GCC and clang), the portable level elsewhere and in
// builds with WHATWG_NO_SIMD. The codecs take their inline steps from
// `baseline::`, so that the steps cost no call; the wider levels, which a
// machine may lack, are chosen at run time (vector_levels.cc).
#pragma once

#include "encoding/simd/portable.h"
#include "encoding/simd/vector_levels.h"
#include "encoding/target.h"

#if defined(WHATWG_SSE2)
#include "encoding/simd/sse2.h"
namespace whatwg {
namespace baseline = sse2;
inline constexpr VectorLevel kBaselineLevel = VectorLevel::Sse2;
}  // namespace whatwg
#elif defined(WHATWG_NEON)
#include "encoding/simd/neon.h"
namespace whatwg {
namespace baseline = neon;
inline constexpr VectorLevel kBaselineLevel = VectorLevel::Neon;
}  // namespace whatwg
#else
namespace whatwg {
namespace baseline = portable;
inline constexpr VectorLevel kBaselineLevel = VectorLevel::Portable;
}  // namespace whatwg
#endif
