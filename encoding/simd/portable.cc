// The portable level's out-of-line steps.
#include "encoding/simd/portable.h"

namespace whatwg::portable {

VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept {
  // A pair (a low surrogate right after a high one) is four bytes for its
  // two units, two less than the two units count alone; a lone surrogate
  // counts as three, the length of U+FFFD. Each unit is compared with the
  // one before it as read from the input, not through a variable carried
  // from step to step, so that the compiler may vectorize the loop.
  const auto is_high = [](char16_t u) { return (u & 0xFC00) == 0xD800; };
  const auto is_low = [](char16_t u) { return (u & 0xFC00) == 0xDC00; };
  if (n == 0) return {0, 0};
  size_t extra = (in[0] >= 0x80) + (in[0] >= 0x800);
  if (after_high && is_low(in[0])) extra -= 2;
  for (size_t i = 1; i < n; ++i) {
    extra += (in[i] >= 0x80) + (in[i] >= 0x800);
    if (is_low(in[i]) && is_high(in[i - 1])) extra -= 2;
  }
  return {n, extra};
}

}  // namespace whatwg::portable
