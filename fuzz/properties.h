// The properties the fuzz targets check of the converter's decoders and
// encoders, shared by the targets that feed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/converter.h"

namespace fuzz {

// Decodes `bytes` in `id` and checks the result: well-formed text, fatal and
// replacement modes agreeing with each other and with where U+FFFD appears,
// the reference decoder, independence from an ASCII prefix and from a split
// after an ASCII byte below 0x30 (`knob1`, `knob2` pick the prefix, the
// separator and where to split), BOM sniffing, and the round trip through
// the encoder. Then checks the encoder on the decoded text (check_encode).
void check_decode(whatwg::EncodingId id, const uint8_t* bytes, size_t length, uint8_t knob1, uint8_t knob2);

// The part of check_decode that needs no other decoding: the two modes
// agreeing with each other and with where U+FFFD appears, and the reference.
void check_decode_alone(whatwg::EncodingId id, const uint8_t* bytes, size_t length);

// Encodes `text` with the encoder of `id`'s output encoding and checks the
// result: fatal and html modes agreeing, both text forms giving the same
// bytes, the reference encoder, the bytes being those of each code point
// encoded alone, and decoding giving the text back (with the numeric
// character references in place of what was unmappable).
void check_encode(whatwg::EncodingId id, const whatwg::TextView& text);

// The code point that decoding gives back after `output`'s encoder wrote
// `cp` (which it can encode): cp itself, except where the Encoding Standard
// maps code points on encoding (U+00A5, U+203E and U+2212 in the Japanese
// encoders, halfwidth katakana in ISO-2022-JP, the gb18030 encoder's table
// of Private Use code points).
char32_t after_round_trip(whatwg::EncodingId output, char32_t cp);

}  // namespace fuzz
