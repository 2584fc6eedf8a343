#include "encoding/detect/detector.h"

namespace whatwg::detect {
namespace {

// Whether the bytes are UTF-8 with nothing malformed; a sequence cut off at
// the end counts as valid, since detection often sees a prefix.
bool is_utf8(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    ++i;
    for (size_t k = 0; k < need; ++k, ++i) {
      if (i == n) return true;
      if (p[i] < lo || p[i] > hi) return false;
      lo = 0x80;
      hi = 0xBF;
    }
  }
  return true;
}

}  // namespace

size_t detect(const uint8_t* bytes, size_t length, const Options& options, Candidate* out,
              size_t capacity) noexcept {
  if (capacity == 0) return 0;
  size_t count = 0;
  if (options.allow_utf8 && is_utf8(bytes, length)) out[count++] = {EncodingId::Utf8, 1.0f};
  if (count < capacity) out[count++] = {EncodingId::Windows1252, count == 0 ? 0.5f : 0.1f};
  return count;
}

EncodingId detect_best(const uint8_t* bytes, size_t length, const Options& options) noexcept {
  Candidate best[kMaxCandidates];
  detect(bytes, length, options, best, kMaxCandidates);
  return best[0].encoding;
}

}  // namespace whatwg::detect
