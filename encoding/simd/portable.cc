// The portable level's out-of-line steps.
#include "encoding/simd/portable.h"

namespace whatwg::portable {

VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept {
  // A pair (a low surrogate right after a high one) is four bytes for its
  // two units, two less than the two units count alone; a lone surrogate
  // counts as three, the length of U+FFFD.
  size_t extra = 0;
  bool high_before = after_high;
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = in[i];
    extra += (u >= 0x80) + (u >= 0x800);
    if ((u & 0xFC00) == 0xDC00 && high_before) extra -= 2;
    high_before = (u & 0xFC00) == 0xD800;
  }
  return {n, extra};
}

}  // namespace whatwg::portable
