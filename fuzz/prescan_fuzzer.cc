// Fuzz target: the HTML prescan (encoding/detect/html_prescan.h).
//
// Input: the bytes of a document. The scan reads a copy of exactly those
// bytes, so that a read past them is a heap overflow. Properties:
// - a result names an encoding exactly when it has a source; a meta or an
//   XML declaration never gives UTF-16, and a meta never x-user-defined;
// - only the first 1024 bytes count: the answer is that of those bytes;
// - on every prefix, an answer reported complete is the whole input's (the
//   streams decide on it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/detect/html_prescan.h"
#include "fuzz/common.h"

namespace {

using whatwg::EncodingId;
using whatwg::detect::html_prescan;
using whatwg::detect::kPrescanLength;
using whatwg::detect::PrescanResult;
using whatwg::detect::PrescanSource;

PrescanResult scan(const uint8_t* data, size_t n, bool at_end) {
  std::vector<uint8_t> copy(data, data + n);
  return html_prescan(copy.data(), copy.size(), at_end);
}

std::string describe(const PrescanResult& r) {
  return std::string(r.encoding == nullptr ? "(none)" : r.encoding->name) + " source " +
         std::to_string(static_cast<int>(r.source)) + (r.complete ? " complete" : " incomplete");
}

bool same(const PrescanResult& a, const PrescanResult& b) { return a.encoding == b.encoding && a.source == b.source; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PrescanResult whole = scan(data, size, true);
  FUZZ_CHECK(whole.complete, describe(whole));
  FUZZ_CHECK((whole.encoding == nullptr) == (whole.source == PrescanSource::None), describe(whole));
  if (whole.encoding != nullptr && whole.source != PrescanSource::Utf16XmlPrefix) {
    const EncodingId id = whole.encoding->id;
    FUZZ_CHECK(id != EncodingId::Utf16Be && id != EncodingId::Utf16Le, describe(whole));
    FUZZ_CHECK(whole.source != PrescanSource::Meta || id != EncodingId::XUserDefined, describe(whole));
  }
  if (size > kPrescanLength) {
    const PrescanResult head = scan(data, kPrescanLength, true);
    FUZZ_CHECK(same(head, whole), describe(head) + " on the first 1024 bytes, " + describe(whole) + " on all");
  }
  // Prefixes at a stride that keeps a run short on long inputs.
  const size_t stride = size / 64 + 1;
  for (size_t cut = 0; cut <= size; cut += stride) {
    const PrescanResult part = scan(data, cut, false);
    if (part.complete) {
      FUZZ_CHECK(same(part, whole), describe(part) + " on " + std::to_string(cut) + " bytes, " + describe(whole) + " on all\n" + fuzz::hex(data, size));
    }
  }
  return 0;
}
