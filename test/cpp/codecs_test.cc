// The codec table's rows against the label data and against what their own
// loops do: a row whose name, output or flags disagree would send the
// converter down the wrong path without any codec test failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/codecs.h"
#include "encoding/converter.h"

namespace {

using whatwg::Codec;
using whatwg::DecodeErrors;
using whatwg::EncodeErrors;
using whatwg::EncodingId;

TEST(CodecTable, RowsMatchTheLabelData) {
  for (size_t k = 0; k < whatwg::kEncodingCount; ++k) {
    const auto id = static_cast<EncodingId>(k);
    const Codec& c = whatwg::codec_of(id);
    const whatwg::Encoding& e = whatwg::encoding_of(id);
    SCOPED_TRACE(std::string(e.name));
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.name, e.name);
    const whatwg::Encoding* by_name = whatwg::get_encoding(c.name);
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->id, id);
    EXPECT_EQ(c.output, whatwg::get_output_encoding(e).id);
    EXPECT_EQ(c.has(whatwg::kSingleByte), c.index != nullptr);
  }
}

// The flags say what the loops do: ASCII-compatible rows decode and encode
// every ASCII character as itself, and the others do not for some; the
// whole and the chunk forms of each row's loops agree.
TEST(CodecTable, FlagsAgreeWithTheLoops) {
  std::vector<uint8_t> ascii(128);
  for (size_t b = 0; b < ascii.size(); ++b) ascii[b] = static_cast<uint8_t>(b);
  for (size_t k = 0; k < whatwg::kEncodingCount; ++k) {
    const Codec& c = whatwg::kCodecs[k];
    SCOPED_TRACE(std::string(c.name));
    std::vector<char16_t> whole(c.max_decoded(ascii.size()));
    const whatwg::DecodeOut d = c.decoder<DecodeErrors::Replacement>()(c, ascii.data(), ascii.size(), whole.data());
    whole.resize(d.written);
    std::vector<char16_t> chunked(c.max_decoded(ascii.size()));
    uint8_t state[whatwg::kCodecDecoderStateSize] = {};
    const whatwg::DecodeOut dc =
        c.chunk_decoder<DecodeErrors::Replacement>()(c, ascii.data(), ascii.size(), chunked.data(), true, state);
    chunked.resize(dc.written);
    EXPECT_EQ(whole, chunked);
    const bool ascii_decodes_to_itself = whole == std::vector<char16_t>(ascii.begin(), ascii.end());
    EXPECT_EQ(c.has(whatwg::kAsciiCompatible), ascii_decodes_to_itself);

    ASSERT_EQ(c.has(whatwg::kHasEncoder), (c.encoder<EncodeErrors::Fatal, char16_t>() != nullptr));
    if (!c.has(whatwg::kHasEncoder)) continue;
    std::vector<uint8_t> out(c.max_encoded(ascii.size(), whatwg::TextForm::Latin1, EncodeErrors::Html) +
                             c.encode_spare);
    const whatwg::EncodeOut e = c.encoder<EncodeErrors::Html, uint8_t>()(c, ascii.data(), ascii.size(), out.data());
    out.resize(e.written);
    EXPECT_EQ(c.has(whatwg::kAsciiCompatible), out == ascii);
    const std::u16string units(ascii.begin(), ascii.end());
    std::vector<uint8_t> out_chunked(c.max_encoded(units.size(), whatwg::TextForm::Utf16, EncodeErrors::Html) +
                                     c.encode_spare);
    uint8_t encoder_state = 0;
    const whatwg::EncodeOut ec = c.chunk_encoder<EncodeErrors::Html, char16_t>()(
        c, units.data(), units.size(), out_chunked.data(), true, encoder_state);
    out_chunked.resize(ec.written);
    EXPECT_EQ(out, out_chunked);
  }
}

}  // namespace
