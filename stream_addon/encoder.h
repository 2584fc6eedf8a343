// The output side of the encoding functions: where a chunk's bytes go (the
// caller's scratch block when the most they can take fits there, a block of
// their own otherwise), and encodeInto's search for the longest start of a
// text that fits into the caller's destination.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/streaming.h"
#include "stream_addon/args.h"

namespace stream_addon {

// The byte order mark of a UTF-8 or UTF-16 state's encoding, or nothing
// (length 0).
struct Mark {
  uint8_t bytes[3];
  size_t length;
};
Mark mark_of(const whatwg::EncoderState& state) noexcept;

class ChunkOutput {
 public:
  // Space for one chunk of `units` units in this state, after a byte order
  // mark when `bom` asks for one and the encoding has one.
  ChunkOutput(const whatwg::EncoderState& state, size_t units, whatwg::EncodeErrors errors, bool bom,
              WritableBytes scratch);

  whatwg::ChunkEncoded encode(whatwg::EncoderState& state, whatwg::TextView text, bool last,
                              whatwg::EncodeErrors errors);

  // The number of bytes in the scratch block, or a Buffer of them.
  Result<napi_value> deliver(napi_env env);

 private:
  WritableBytes scratch_;
  whatwg::Bytes block_;
  uint8_t* out_ = nullptr;
  Mark mark_{};
  size_t written_ = 0;
};

struct IntoResult {
  size_t read = 0;      // units; with unmappable, the index of that character
  size_t written = 0;   // bytes
  bool unmappable = false;
  char32_t code_point = 0;
};

// The longest start of `units` (never half of a surrogate pair) whose bytes,
// as one whole stream (ISO-2022-JP's return to ASCII included) and after a
// byte order mark when `bom` asks for one, fit into `destination`, written
// there. In fatal mode, a character the encoding cannot represent that
// would be reached within the destination is reported instead.
IntoResult encode_what_fits(const whatwg::Encoding& encoding, std::u16string_view units, whatwg::EncodeErrors errors,
                            bool bom, WritableBytes destination);

}  // namespace stream_addon
