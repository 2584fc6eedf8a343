// Guessing the encoding of unlabelled bytes. The detector scores each
// candidate encoding (the ones real legacy text uses, plus UTF-8 and BOM-less
// UTF-16) and returns them best first, with a confidence each. It knows no
// Node-API and allocates nothing: the caller lends the room for the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/converter.h"

namespace whatwg::detect {

struct Options {
  // A top-level domain ("jp", "co.jp", ".ru") or a locale ("ja-JP", "zh_TW"),
  // ASCII, any case; empty when there is none. It breaks near ties the way
  // the text of that country's pages would.
  std::string_view tld;
  // With false, UTF-8 is never the answer (a caller that knows the bytes are
  // legacy); valid UTF-8 is then scored like any other bytes.
  bool allow_utf8 = true;
};

struct Candidate {
  EncodingId encoding;
  float confidence;  // 0 to 1; the best candidate's is highest
};

// Every candidate the detector may answer; a result never holds more.
inline constexpr size_t kMaxCandidates = 32;

// Scores `bytes` and writes up to `capacity` candidates into `out`, best
// first; returns how many it wrote (at least one when capacity > 0).
size_t detect(const uint8_t* bytes, size_t length, const Options& options, Candidate* out,
              size_t capacity) noexcept;

// The best candidate only.
EncodingId detect_best(const uint8_t* bytes, size_t length, const Options& options) noexcept;

}  // namespace whatwg::detect
