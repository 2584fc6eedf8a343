// The UTF-8 kernels of the AVX-512 VBMI2 level, from the steps of
// avx512_steps.h with its compress instructions. Compiled with
// -mavx512f -mavx512bw -mavx512vbmi2 (and AVX2, BMI, POPCNT, LZCNT).
#include "encoding/simd/avx512_steps.h"

#if defined(WHATWG_RUNTIME_LEVELS) && defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VBMI2__)
namespace whatwg::avx512_vbmi2 {

VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept {
  return avx512_steps::decode_utf8<true>(in, n, out);
}

VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept {
  return avx512_steps::encode_utf8<true>(in, n, out);
}

VectorRun count_utf8(const char16_t* in, size_t n) noexcept { return avx512_steps::count_utf8(in, n); }

}  // namespace whatwg::avx512_vbmi2
#endif
