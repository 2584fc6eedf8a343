// Runs one converter operation on the bytes of a file `repeats` times and
// prints a hash of its output, so that builds can be compared:
//
//   harness decode|encode|convert LABEL FILE REPEATS
//
// decode: the file's bytes in LABEL; encode: the file holds UTF-16LE text,
// encoded into LABEL (html mode); convert: the bytes in LABEL straight into
// UTF-8. The instructions of one call are the difference between two runs
// with different repeat counts, which leaves out loading the file, filling
// tables on first use and the hash (taken of the first call's output only).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/converter.h"

namespace {

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace whatwg;
  if (argc != 5) {
    std::fprintf(stderr, "usage: harness decode|encode|convert LABEL FILE REPEATS\n");
    return 2;
  }
  const std::string op = argv[1];
  const Encoding* encoding = get_encoding(argv[2]);
  std::FILE* f = std::fopen(argv[3], "rb");
  if (encoding == nullptr || f == nullptr) return 2;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t k; (k = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + k);
  std::fclose(f);
  std::vector<char16_t> units(bytes.size() / 2);
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  const int repeats = std::atoi(argv[4]);
  uint64_t hash = 0;
  for (int r = 0; r < repeats; ++r) {
    if (op == "decode") {
      Decoded d = decode_without_bom(*encoding, bytes.data(), bytes.size(), DecodeErrors::Replacement);
      if (r == 0) hash = fnv1a(d.text.block.data(), d.text.block.size()) ^ static_cast<uint64_t>(d.text.form);
    } else if (op == "encode") {
      Encoded e = encode(*encoding, TextView::utf16(units.data(), units.size()), EncodeErrors::Html);
      if (r == 0) hash = fnv1a(e.bytes.data(), e.bytes.size());
    } else if (op == "convert") {
      Bytes out;
      if (!convert_directly(*encoding, encoding_of(EncodingId::Utf8), bytes.data(), bytes.size(), out)) return 3;
      if (r == 0) hash = fnv1a(out.data(), out.size());
    } else {
      return 2;
    }
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(hash));
  return 0;
}
