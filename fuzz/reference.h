// Slow reference codecs for the fuzzers to compare the converter with. Each
// decoder and encoder is written step by step from the algorithms of the
// WHATWG Encoding Standard (https://encoding.spec.whatwg.org/): a handler
// that sees one item at a time and an I/O queue that items can be restored
// to. Nothing here is shared with the converter except the EncodingId
// enumeration and the label table; the indexes come from
// fuzz/gen-reference-tables.mjs in a layout of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/converter.h"

namespace reference {

using whatwg::EncodingId;

struct Decoded {
  std::u32string text;  // code points
  bool malformed = false;
};

// Decodes the whole of `bytes` in `id` as one stream, without BOM handling,
// in replacement mode: each error writes U+FFFD and sets `malformed`. (In
// fatal mode a decoder reports an error exactly when `malformed` is set here.)
Decoded decode_without_bom(EncodingId id, const uint8_t* bytes, size_t length);

struct Bom {
  std::optional<EncodingId> encoding;
  size_t length = 0;
};
// https://encoding.spec.whatwg.org/#bom-sniff
Bom bom_sniff(const uint8_t* bytes, size_t length);

struct Encoded {
  std::vector<uint8_t> bytes;
  bool unmappable = false;
};

// https://encoding.spec.whatwg.org/#get-an-output-encoding
EncodingId output_encoding(EncodingId id);

// Encodes scalar values with the encoder of `output` (which must have one:
// not UTF-16BE/LE or replacement) in html mode: each error writes a numeric
// character reference and sets `unmappable`. (In fatal mode an encoder
// reports an error exactly when `unmappable` is set here.)
Encoded encode_html(EncodingId output, const std::u32string& scalar_values);

// The scalar values of UTF-16 text: lone surrogates become U+FFFD, as the
// conversion of a JavaScript string to a scalar value string makes them.
std::u32string scalar_values(const std::u16string& units);

// The gb18030 encoder's table of Private Use code points and the two bytes
// it writes for each (https://encoding.spec.whatwg.org/#gb18030-encoder).
// The index maps those bytes to other code points, so these 18 do not
// survive encoding and decoding.
inline constexpr uint32_t kGb18030EncoderTable[18][3] = {
    {0xE78D, 0xA6, 0xD9}, {0xE78E, 0xA6, 0xDA}, {0xE78F, 0xA6, 0xDB}, {0xE790, 0xA6, 0xDC},
    {0xE791, 0xA6, 0xDD}, {0xE792, 0xA6, 0xDE}, {0xE793, 0xA6, 0xDF}, {0xE794, 0xA6, 0xEC},
    {0xE795, 0xA6, 0xED}, {0xE796, 0xA6, 0xF3}, {0xE81E, 0xFE, 0x59}, {0xE826, 0xFE, 0x61},
    {0xE82B, 0xFE, 0x66}, {0xE82C, 0xFE, 0x67}, {0xE832, 0xFE, 0x6D}, {0xE843, 0xFE, 0x7E},
    {0xE854, 0xFE, 0x90}, {0xE864, 0xFE, 0xA0},
};

// The index ISO-2022-JP katakana code point of a halfwidth katakana
// U+FF61..U+FF9F (the fullwidth form the ISO-2022-JP encoder writes).
char32_t iso_2022_jp_katakana(char32_t halfwidth);

// https://encoding.spec.whatwg.org/#concept-encoding-get, looking the label
// up by a linear search of the label table.
std::optional<EncodingId> get_encoding(std::string_view label);

}  // namespace reference
