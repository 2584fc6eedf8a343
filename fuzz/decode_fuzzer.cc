// Fuzz target: every decoder over arbitrary bytes.
//
// Input: one byte that picks the encoding (see fuzz/common.h), two bytes of
// knobs for the prefix and split properties, then the bytes to decode. The
// bytes are also decoded in a second encoding that the knobs pick, with the
// checks that need no other decoding, so that input grown for one decoder
// also reaches the others.
#include <cstddef>
#include <cstdint>

#include "fuzz/common.h"
#include "fuzz/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  whatwg::EncodingId id = fuzz::pick_encoding(in.byte());
  uint8_t knob1 = in.byte();
  uint8_t knob2 = in.byte();
  fuzz::check_decode(id, in.rest(), in.rest_size(), knob1, knob2);
  whatwg::EncodingId other = fuzz::pick_encoding(static_cast<uint8_t>(knob1 * 7 + knob2));
  if (other != id) fuzz::check_decode_alone(other, in.rest(), in.rest_size());
  return 0;
}
