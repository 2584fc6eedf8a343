// The UTF-8 kernels of every vector level this machine runs, and the whole
// decoder and encoder around the best of them, in a loop over one UTF-8
// file: MB/s of UTF-8, best of many passes (the fastest pass is the one the
// machine's other work disturbed least).
//
//   cmake --build build --target utf8_kernels_bench
//   build/utf8_kernels_bench FILE [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoding/codecs/unicode.h"
#include "encoding/simd/utf8_vector.h"
#include "encoding/simd/vector_levels.h"

namespace {

// The fastest pass, or with WHATWG_BENCH_MEDIAN set the median one (which
// shows a kernel whose speed swings from pass to pass).
template <class F>
double best_seconds(int passes, F f) {
  std::vector<double> times;
  for (int k = 0; k < passes; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return std::getenv("WHATWG_BENCH_MEDIAN") != nullptr ? times[times.size() / 2] : times.front();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PASSES]\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> in((std::istreambuf_iterator<char>(file)), {});
  const int passes = argc > 2 ? std::atoi(argv[2]) : 500;
  std::vector<char16_t> units(in.size() + 64);
  const whatwg::DecodeOut d =
      whatwg::decode_utf8<whatwg::DecodeErrors::Replacement>(in.data(), in.size(), units.data());
  if (d.malformed) std::printf("(the file is not well-formed UTF-8: U+FFFD stands for its errors)\n");
  std::vector<uint8_t> out(whatwg::utf8_capacity(units.data(), d.written));
  const double mb = static_cast<double>(in.size()) / 1e6;
  std::printf("%zu bytes, %zu UTF-16 units; best vector level %s\n", in.size(), d.written,
              whatwg::vector_level_name(whatwg::best_vector_level()));

  struct Level {
    whatwg::VectorLevel level;
    whatwg::Utf8Kernels kernels;
  };
  std::vector<Level> levels;
#if defined(WHATWG_RUNTIME_LEVELS)
  levels.push_back({whatwg::VectorLevel::Sse41,
                    {whatwg::sse41::decode_utf8, whatwg::sse41::encode_utf8, whatwg::sse41::count_utf8}});
  levels.push_back(
      {whatwg::VectorLevel::Avx2, {whatwg::avx2::decode_utf8, whatwg::avx2::encode_utf8, whatwg::avx2::count_utf8}});
  levels.push_back({whatwg::VectorLevel::Avx512,
                    {whatwg::avx512::decode_utf8, whatwg::avx512::encode_utf8, whatwg::avx512::count_utf8}});
  levels.push_back({whatwg::VectorLevel::Avx512Vbmi2,
                    {whatwg::avx512_vbmi2::decode_utf8, whatwg::avx512_vbmi2::encode_utf8,
                     whatwg::avx512_vbmi2::count_utf8}});
#endif
  for (const Level& l : levels) {
    if (!whatwg::vector_level_available(l.level)) {
      std::printf("%-14s not available here\n", whatwg::vector_level_name(l.level));
      continue;
    }
    const double dec = best_seconds(passes, [&] { l.kernels.decode(in.data(), in.size(), units.data()); });
    const double enc = best_seconds(passes, [&] { l.kernels.encode(units.data(), d.written, out.data()); });
    volatile size_t counted = 0;
    const double cnt = best_seconds(passes, [&] { counted = l.kernels.count(units.data(), d.written).read; });
    std::printf("%-14s kernel: decode %6.0f MB/s, encode %6.0f MB/s, count %6.0f MB/s\n",
                whatwg::vector_level_name(l.level), mb / dec, mb / enc, mb / cnt);
  }
  const double dec = best_seconds(passes, [&] {
    whatwg::decode_utf8<whatwg::DecodeErrors::Fatal>(in.data(), in.size(), units.data());
  });
  const double enc = best_seconds(passes, [&] { whatwg::encode_utf8(units.data(), d.written, out.data()); });
  std::printf("%-14s decode %6.0f MB/s, encode %6.0f MB/s\n", "whole loops:", mb / dec, mb / enc);
  return 0;
}
