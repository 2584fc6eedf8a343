// Transcoding a stream chunk by chunk, from one encoding into another,
// inside the converter: the loop behind the stream module's transcodeChunk,
// with no JavaScript runtime in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/converter.h"
#include "encoding/streaming.h"
#include "transcode/operations.h"

namespace transcode {

enum class TranscodedKind : uint8_t { Ok, Malformed, Unmappable };

struct Transcoded {
  TranscodedKind kind;
  // Malformed or Unmappable (fatal modes only): where in the stream's bytes
  // the failing character starts, and for Unmappable its code point.
  uint64_t offset;
  char32_t code_point;
  whatwg::Bytes bytes;  // Ok: `mark`, then the chunk's bytes in `to`
};

// The next chunk of a stream decoded from `from` (with `decoder`) and
// encoded into `to` (with `encoder`), both states carried on; `last` ends
// the stream. Input is decoded slice by slice into a bounded block of
// UTF-16 and encoded from there; into UTF-8, through the converter's
// one-pass conversions where it has them. On a failure the states are left
// part way and are spent.
Transcoded transcode_chunk(whatwg::DecoderState& decoder, whatwg::EncoderState& encoder, const whatwg::Encoding& from,
                           const whatwg::Encoding& to, ByteSpan span, bool last, whatwg::DecodeErrors decode_errors,
                           whatwg::EncodeErrors encode_errors, const uint8_t* mark, size_t mark_length);

}  // namespace transcode
