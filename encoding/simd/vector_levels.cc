// Which vector level this machine runs, asked of the CPU once (cpuid) and of
// the operating system (xgetbv: a CPU that has AVX registers is of no use
// when the system does not save them across context switches).
#include "encoding/simd/vector_levels.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/simd/baseline.h"
#include "encoding/simd/utf8_vector.h"

#if defined(WHATWG_RUNTIME_LEVELS)
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace whatwg {
namespace {

#if defined(WHATWG_RUNTIME_LEVELS)
struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) noexcept {
  CpuidRegisters r;
#if defined(_MSC_VER) && !defined(__clang__)
  int regs[4];
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  r.eax = static_cast<uint32_t>(regs[0]);
  r.ebx = static_cast<uint32_t>(regs[1]);
  r.ecx = static_cast<uint32_t>(regs[2]);
  r.edx = static_cast<uint32_t>(regs[3]);
#else
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
  return r;
}

// The state components the operating system saves (XCR0).
uint64_t enabled_state() noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
  return _xgetbv(0);
#else
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
#endif
}

// SSSE3 (byte shuffles), SSE4.1 (blends, widening), SSE4.2 and POPCNT:
// what the SSE4.1 unit is compiled with. Its registers are the SSE ones,
// which every x86-64 system saves.
bool machine_has_sse41() noexcept {
  const uint32_t ecx = cpuid(1, 0).ecx;
  const bool ssse3 = (ecx >> 9) & 1;
  const bool sse41 = (ecx >> 19) & 1;
  const bool sse42 = (ecx >> 20) & 1;
  const bool popcnt = (ecx >> 23) & 1;
  return ssse3 && sse41 && sse42 && popcnt;
}

// AVX2 with the scalar extensions that its unit is compiled with (BMI1,
// BMI2, POPCNT, LZCNT), and YMM state saved by the system.
bool machine_has_avx2() noexcept {
  const CpuidRegisters basic = cpuid(0, 0);
  if (basic.eax < 7) return false;
  const CpuidRegisters features = cpuid(1, 0);
  const bool osxsave = (features.ecx >> 27) & 1;
  const bool avx = (features.ecx >> 28) & 1;
  const bool popcnt = (features.ecx >> 23) & 1;
  if (!osxsave || !avx || !popcnt) return false;
  if ((enabled_state() & 0x6) != 0x6) return false;  // XMM and YMM state
  const CpuidRegisters extended = cpuid(7, 0);
  const bool bmi1 = (extended.ebx >> 3) & 1;
  const bool avx2 = (extended.ebx >> 5) & 1;
  const bool bmi2 = (extended.ebx >> 8) & 1;
  const CpuidRegisters ext_basic = cpuid(0x80000000u, 0);
  const bool lzcnt = ext_basic.eax >= 0x80000001u && ((cpuid(0x80000001u, 0).ecx >> 5) & 1);
  return bmi1 && avx2 && bmi2 && lzcnt;
}

// AVX-512 F and BW on top of the above, and the opmask and ZMM state saved
// by the system.
bool machine_has_avx512() noexcept {
  if (!machine_has_avx2()) return false;
  if ((enabled_state() & 0xE6) != 0xE6) return false;
  const CpuidRegisters extended = cpuid(7, 0);
  const bool f = (extended.ebx >> 16) & 1;
  const bool bw = (extended.ebx >> 30) & 1;
  return f && bw;
}

// VBMI2 for compress, VBMI for the byte permutes the decoder takes with it.
bool machine_has_avx512_vbmi2() noexcept {
  const uint32_t ecx = cpuid(7, 0).ecx;
  return machine_has_avx512() && ((ecx >> 6) & 1) && ((ecx >> 1) & 1);
}
#endif

VectorLevel find_best_level() noexcept {
  if (vector_level_available(VectorLevel::Avx512Vbmi2)) return VectorLevel::Avx512Vbmi2;
  if (vector_level_available(VectorLevel::Avx512)) return VectorLevel::Avx512;
  if (vector_level_available(VectorLevel::Avx2)) return VectorLevel::Avx2;
  if (vector_level_available(VectorLevel::Sse41)) return VectorLevel::Sse41;
  return kBaselineLevel;
}

// The level WHATWG_TRANSCODE_VECTOR asks for (portable, sse2, neon, sse41,
// avx2, avx512 or vbmi2), so that every level can be measured and tested on
// one machine; the best level for an unset or unknown value.
VectorLevel requested_level() noexcept {
  const char* value = std::getenv("WHATWG_TRANSCODE_VECTOR");
  if (value == nullptr) return best_vector_level();
  static constexpr struct {
    const char* name;
    VectorLevel level;
  } kNames[] = {{"portable", VectorLevel::Portable},
                {"sse2", VectorLevel::Sse2},
                {"neon", VectorLevel::Neon},
                {"sse41", VectorLevel::Sse41},
                {"avx2", VectorLevel::Avx2},
                {"avx512", VectorLevel::Avx512},
                {"vbmi2", VectorLevel::Avx512Vbmi2}};
  for (const auto& n : kNames) {
    if (std::strcmp(value, n.name) != 0) continue;
    // "sse2" and "neon" both name the baseline: the block steps, no wider
    // kernel, on either architecture.
    const bool baseline = n.level == VectorLevel::Sse2 || n.level == VectorLevel::Neon;
    return baseline && kBaselineLevel != VectorLevel::Portable ? kBaselineLevel : n.level;
  }
  return best_vector_level();
}

// The widest level at or below `wanted` that this machine runs: a level it
// lacks falls back to the next one down (portable at the least).
VectorLevel at_most(VectorLevel wanted) noexcept {
  for (int k = static_cast<int>(wanted); k > 0; --k) {
    if (vector_level_available(static_cast<VectorLevel>(k))) return static_cast<VectorLevel>(k);
  }
  return VectorLevel::Portable;
}

Utf8Kernels kernels_for(VectorLevel level) noexcept {
  Utf8Kernels k;
  k.blocks = level != VectorLevel::Portable;
#if defined(WHATWG_RUNTIME_LEVELS)
  if (level == VectorLevel::Sse41) {
    k.decode = sse41::decode_utf8;
    k.encode = sse41::encode_utf8;
    k.count = sse41::count_utf8;
  } else if (level == VectorLevel::Avx2) {
    k.decode = avx2::decode_utf8;
    k.encode = avx2::encode_utf8;
    k.count = avx2::count_utf8;
  } else if (level == VectorLevel::Avx512) {
    k.decode = avx512::decode_utf8;
    k.encode = avx512::encode_utf8;
    k.count = avx512::count_utf8;
  } else if (level == VectorLevel::Avx512Vbmi2) {
    k.decode = avx512_vbmi2::decode_utf8;
    k.encode = avx512_vbmi2::encode_utf8;
    k.count = avx512_vbmi2::count_utf8;
  }
#else
  (void)level;
#endif
  return k;
}

}  // namespace

const char* vector_level_name(VectorLevel level) noexcept {
  switch (level) {
    case VectorLevel::Portable: return "portable";
    case VectorLevel::Sse2: return "SSE2";
    case VectorLevel::Neon: return "NEON";
    case VectorLevel::Sse41: return "SSE4.1";
    case VectorLevel::Avx2: return "AVX2";
    case VectorLevel::Avx512: return "AVX-512";
    case VectorLevel::Avx512Vbmi2: return "AVX-512 VBMI2";
  }
  return "?";
}

bool vector_level_available(VectorLevel level) noexcept {
  switch (level) {
    case VectorLevel::Portable: return true;
    case VectorLevel::Sse2:
    case VectorLevel::Neon:
      return level == kBaselineLevel;
    default:
      break;
  }
#if defined(WHATWG_RUNTIME_LEVELS)
  // The wider levels, asked of the machine once, all at the first call.
  static const struct {
    bool sse41, avx2, avx512, avx512_vbmi2;
  } has = {machine_has_sse41(), machine_has_avx2(), machine_has_avx512(), machine_has_avx512_vbmi2()};
  switch (level) {
    case VectorLevel::Sse41: return has.sse41;
    case VectorLevel::Avx2: return has.avx2;
    case VectorLevel::Avx512: return has.avx512;
    case VectorLevel::Avx512Vbmi2: return has.avx512_vbmi2;
    default: break;
  }
#endif
  return false;
}

VectorLevel best_vector_level() noexcept {
  static const VectorLevel best = find_best_level();
  return best;
}

VectorLevel active_vector_level() noexcept {
  static const VectorLevel active = at_most(requested_level());
  return active;
}

const Utf8Kernels& utf8_kernels() noexcept {
  static const Utf8Kernels kernels = kernels_for(active_vector_level());
  return kernels;
}

}  // namespace whatwg
