// What the stream module's functions and their JavaScript callers agree on:
// the flag bits each function takes, how an encoding's number and a call's
// flags share one argument, the sizes of the states a caller keeps between
// chunks and the shape of the HTML prescan's and the BOM sniffer's answers. The native module
// exports this table as `protocol` and the WebAssembly build as a JSON
// text, and the JavaScript side reads its numbers from there; the
// functions of both builds take their numbers from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/streaming.h"

namespace protocol {

// An encoding's number in the low bits of an argument, a call's flags above.
inline constexpr uint32_t kFlagsShift = 8;
inline constexpr uint32_t kEncodingMask = (1u << kFlagsShift) - 1;

// decodeWhole's flags.
namespace decode_whole {
inline constexpr uint32_t kFatal = 1;    // null instead of text for malformed input
inline constexpr uint32_t kDropBom = 2;  // the encoding's own byte order mark is dropped
}  // namespace decode_whole

// decodeChunk's flags.
namespace decode_chunk {
inline constexpr uint32_t kFatal = 1;  // the offset of malformed input instead of U+FFFD
inline constexpr uint32_t kLast = 2;   // the end of the stream
inline constexpr uint32_t kFresh = 4;  // a new stream: the state is made anew first
inline constexpr uint32_t kDropBom = 8;  // the encoding's own byte order mark at the start is dropped
}  // namespace decode_chunk

// encodeChunk's flags; encodeInto takes the first two.
namespace encode_chunk {
inline constexpr uint32_t kHtml = 1;  // numeric character references instead of a failure
inline constexpr uint32_t kBom = 2;   // a byte order mark at the start of a UTF-8 or UTF-16 stream
inline constexpr uint32_t kLast = 4;
inline constexpr uint32_t kFresh = 8;
}  // namespace encode_chunk

// transcodeChunk's flags.
namespace transcode_chunk {
inline constexpr uint32_t kFatal = 1;  // malformed input fails (else U+FFFD)
inline constexpr uint32_t kHtml = 2;   // numeric character references (else unmappable fails)
inline constexpr uint32_t kBom = 4;    // a byte order mark at the start of a UTF-16 target
inline constexpr uint32_t kLast = 8;
inline constexpr uint32_t kFresh = 16;
}  // namespace transcode_chunk

// detectEncoding's flags.
namespace detect_encoding {
inline constexpr uint32_t kAllowUtf8 = 1;
inline constexpr uint32_t kDetails = 2;  // every candidate with its confidence, not the best alone
}  // namespace detect_encoding

// htmlPrescan's answer: the encoding's number in the low bits (kNone for
// none), the source above them, and whether the answer is final.
namespace html_prescan {
inline constexpr uint32_t kNone = 255;
inline constexpr uint32_t kSourceShift = 8;
inline constexpr uint32_t kComplete = 1u << 10;
}  // namespace html_prescan

// sniffBom's answer, once the bytes decide it: the mark's encoding in the
// low bits (kNone for no mark) and the mark's length from kLengthShift up.
namespace sniff_bom {
inline constexpr uint32_t kNone = 255;
inline constexpr uint32_t kLengthShift = 8;
}  // namespace sniff_bom

// A decoder's state, an encoder's, and a transcoder's (a decoder's, then an
// encoder's at kEncoderStateOffset), each in a Uint8Array of the caller's.
inline constexpr uint32_t kDecoderStateSize = sizeof(whatwg::DecoderState);
inline constexpr uint32_t kEncoderStateSize = sizeof(whatwg::EncoderState);
inline constexpr uint32_t kEncoderStateOffset = kDecoderStateSize;
inline constexpr uint32_t kTranscoderStateSize = kEncoderStateOffset + kEncoderStateSize;

// The table as the JavaScript side reads it: `group.name`.
struct Entry {
  const char* group;
  const char* name;
  uint32_t value;
};
inline constexpr Entry kEntries[] = {
    {"call", "flagsShift", kFlagsShift},
    {"call", "encodingMask", kEncodingMask},
    {"decodeWhole", "fatal", decode_whole::kFatal},
    {"decodeWhole", "dropBom", decode_whole::kDropBom},
    {"decodeChunk", "fatal", decode_chunk::kFatal},
    {"decodeChunk", "last", decode_chunk::kLast},
    {"decodeChunk", "fresh", decode_chunk::kFresh},
    {"decodeChunk", "dropBom", decode_chunk::kDropBom},
    {"encodeChunk", "html", encode_chunk::kHtml},
    {"encodeChunk", "bom", encode_chunk::kBom},
    {"encodeChunk", "last", encode_chunk::kLast},
    {"encodeChunk", "fresh", encode_chunk::kFresh},
    {"transcodeChunk", "fatal", transcode_chunk::kFatal},
    {"transcodeChunk", "html", transcode_chunk::kHtml},
    {"transcodeChunk", "bom", transcode_chunk::kBom},
    {"transcodeChunk", "last", transcode_chunk::kLast},
    {"transcodeChunk", "fresh", transcode_chunk::kFresh},
    {"detectEncoding", "allowUtf8", detect_encoding::kAllowUtf8},
    {"detectEncoding", "details", detect_encoding::kDetails},
    {"htmlPrescan", "none", html_prescan::kNone},
    {"htmlPrescan", "sourceShift", html_prescan::kSourceShift},
    {"htmlPrescan", "complete", html_prescan::kComplete},
    {"sniffBom", "none", sniff_bom::kNone},
    {"sniffBom", "lengthShift", sniff_bom::kLengthShift},
    {"stateSize", "decoder", kDecoderStateSize},
    {"stateSize", "encoder", kEncoderStateSize},
    {"stateSize", "encoderOffset", kEncoderStateOffset},
    {"stateSize", "transcoder", kTranscoderStateSize},
};

// The table as a JSON object of groups ({"call":{"flagsShift":8,...},...});
// the entries of a group stand together.
inline std::string json() {
  std::string out = "{";
  const char* group = nullptr;
  for (const Entry& e : kEntries) {
    if (group == nullptr || std::string(group) != e.group) {
      if (group != nullptr) out += "},";
      out.append("\"").append(e.group).append("\":{");
      group = e.group;
    } else {
      out += ",";
    }
    out.append("\"").append(e.name).append("\":").append(std::to_string(e.value));
  }
  if (group != nullptr) out += "}";
  return out + "}";
}

}  // namespace protocol
