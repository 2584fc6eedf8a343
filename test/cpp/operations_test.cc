// The three operations without Node: their messages quote the caller's
// labels as passed, and their outputs own their storage or view the input
// only where the call frame copies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "test_support.h"
#include "encoding/encoding.h"
#include "encoding/single_byte.h"
#include "transcode/operations.h"

namespace {

using namespace testing_support;
using whatwg::EncodingId;

template <class T>
std::string reason_of(const transcode::Outcome<T>& outcome) {
  const auto* error = std::get_if<transcode::OperationError>(&outcome);
  return error ? error->reason : std::string("(no error)");
}

TEST(Operations, MessagesQuoteTheLabelsAsPassed) {
  std::vector<uint8_t> ff = hex("FF");
  transcode::ByteSpan bad{ff.data(), ff.size()};
  EXPECT_EQ(reason_of(transcode::encode(u"\u65E5", " Latin1 ")), "Encoding UTF-8 to  Latin1  had unmappable characters");
  EXPECT_EQ(reason_of(transcode::encode(u"a", "")), "Unsupported encoding label: ");
  EXPECT_EQ(reason_of(transcode::decode(bad, "UTF-8")), "Decoding from UTF-8 to UTF-8 had unmappable characters");
  EXPECT_EQ(reason_of(transcode::encode_with_buffer(bad, "nope", "nada")), "Unsupported encoding label: nope");
  EXPECT_EQ(reason_of(transcode::encode_with_buffer(bad, "utf-8", "nada")), "Unsupported encoding label: nada");
  EXPECT_EQ(reason_of(transcode::encode_with_buffer(bad, "utf-8", "latin1")),
            "Encoding from utf-8 to latin1 had unmappable characters");
}

TEST(Operations, SameEncodingIsTheInputUnchanged) {
  std::vector<uint8_t> in = hex("EF BB BF C3 28");
  auto out = transcode::encode_with_buffer({in.data(), in.size()}, "utf8", " UTF-8");
  const auto& bytes = std::get<whatwg::Bytes>(out);
  EXPECT_FALSE(bytes.owned());
  EXPECT_EQ(to_hex(bytes.data(), bytes.size()), "EF BB BF C3 28");
}

TEST(Operations, EncodeToUtf8AfterAnAsciiStartOfAnyLength) {
  // The ASCII start is written before the rest is measured: the rest must
  // land right behind it and fit, from each length of start on.
  const std::u16string tails[] = {u"", u"\u00e9", u"\u65e5\u672c", u"\U0001F600x", u"\xD800", u"a\xDC00" u"b"};
  const char* tail_bytes[] = {"", "C3 A9", "E6 97 A5 E6 9C AC", "F0 9F 98 80 78", "EF BF BD", "61 EF BF BD 62"};
  for (size_t start = 0; start < 40; ++start) {
    for (size_t t = 0; t < std::size(tails); ++t) {
      std::u16string text(start, u'a');
      text += tails[t];
      auto out = transcode::encode(text, "utf-8");
      const auto& bytes = std::get<whatwg::Bytes>(out);
      std::vector<std::string> parts(start, "61");
      if (*tail_bytes[t] != '\0') parts.emplace_back(tail_bytes[t]);
      std::string expected;
      for (const std::string& part : parts) expected.append(expected.empty() ? "" : " ").append(part);
      EXPECT_EQ(to_hex(bytes.data(), bytes.size()), expected) << start << " ASCII units, tail " << t;
    }
  }
}

TEST(Operations, SingleByteToUtf8InOnePassIsDecodeThenEncode) {
  // Every byte of every single-byte encoding, among ASCII runs long and
  // short, against decoding (malformed bytes as U+FFFD) then encoding.
  std::vector<uint8_t> in;
  uint32_t x = 12345;
  for (int k = 0; k < 4000; ++k) {
    x = x * 1103515245 + 12345;
    const size_t run = (x >> 16) % 40;
    for (size_t j = 0; j < run; ++j) in.push_back(static_cast<uint8_t>('a' + j % 26));
    in.push_back(static_cast<uint8_t>(k % 256));
  }
  size_t checked = 0;
  for (size_t id = 0; id < whatwg::kEncodingCount; ++id) {
    const whatwg::Encoding& encoding = whatwg::encoding_of(static_cast<EncodingId>(id));
    if (!whatwg::is_single_byte(encoding.id)) continue;
    const std::string label(encoding.name);  // every name is one of its labels
    auto out = transcode::encode_with_buffer({in.data(), in.size()}, label, "utf-8");
    const auto& bytes = std::get<whatwg::Bytes>(out);
    whatwg::Decoded text = whatwg::decode_without_bom(encoding, in.data(), in.size(), whatwg::DecodeErrors::Replacement);
    whatwg::Encoded expected = whatwg::encode(whatwg::encoding_of(EncodingId::Utf8), text.text.view(),
                                              whatwg::EncodeErrors::Fatal);
    ASSERT_EQ(bytes.size(), expected.bytes.size()) << label;
    EXPECT_TRUE(std::equal(bytes.data(), bytes.data() + bytes.size(), expected.bytes.data())) << label;
    ++checked;
  }
  EXPECT_GE(checked, 28u);
  // A byte order mark still decides: the bytes after it are UTF-8.
  std::vector<uint8_t> marked = hex("EF BB BF C3 A9 E9");
  auto out = transcode::encode_with_buffer({marked.data(), marked.size()}, "windows-1252", "utf-8");
  const auto& bytes = std::get<whatwg::Bytes>(out);
  EXPECT_EQ(to_hex(bytes.data(), bytes.size()), "C3 A9 EF BF BD");
  // ASCII comes back as it is.
  std::vector<uint8_t> ascii(100, 'a');
  auto same = transcode::encode_with_buffer({ascii.data(), ascii.size()}, "latin1", "utf-8");
  EXPECT_EQ(std::get<whatwg::Bytes>(same).data(), ascii.data());
}

TEST(Operations, EastAsianToUtf8InOnePassIsDecodeThenEncode) {
  // Long inputs of every kind of sequence, valid and not, among bytes below
  // 0x30 (after which the decoder holds nothing, so the direct pass hands
  // the stretch up to one to the decoder's own steps) that come often,
  // rarely (stretches longer than the stack buffer, with four-byte gb18030
  // sequences whose digits are just above 0x30) or at places of their own:
  // before a trail byte, after a lone leading byte, at the very end.
  uint32_t x = 4242;
  const auto next = [&x](uint32_t range) {
    x = x * 1103515245 + 12345;
    return (x >> 8) % range;
  };
  std::vector<std::vector<uint8_t>> inputs;
  for (uint32_t low_every : {6u, 400u, 30000u}) {
    std::vector<uint8_t> in;
    while (in.size() < 100000) {
      switch (next(6)) {
        case 0: in.push_back(static_cast<uint8_t>(0x30 + next(0x50))); break;
        case 1: in.push_back(static_cast<uint8_t>(0x80 + next(0x80))); break;
        case 2:  // a pair
          in.push_back(static_cast<uint8_t>(0x81 + next(0x7E)));
          in.push_back(static_cast<uint8_t>(0x40 + next(0xBF)));
          break;
        case 3:  // four bytes as gb18030 takes them
          in.push_back(static_cast<uint8_t>(0x81 + next(4)));
          in.push_back(static_cast<uint8_t>(0x30 + next(10)));
          in.push_back(static_cast<uint8_t>(0x81 + next(0x7E)));
          in.push_back(static_cast<uint8_t>(0x30 + next(10)));
          break;
        default:  // kana or hangul
          in.push_back(static_cast<uint8_t>(0xA4 + next(2)));
          in.push_back(static_cast<uint8_t>(0xA1 + next(0x50)));
          break;
      }
      if (next(low_every) == 0) in.push_back(static_cast<uint8_t>(next(0x30)));
    }
    inputs.push_back(in);
    in.push_back(0x82);  // a leading byte at the end
    inputs.push_back(std::move(in));
  }
  for (EncodingId id : {EncodingId::ShiftJis, EncodingId::EucJp, EncodingId::EucKr, EncodingId::Gbk,
                        EncodingId::Gb18030, EncodingId::Big5}) {
    const whatwg::Encoding& encoding = whatwg::encoding_of(id);
    const std::string label(encoding.name);
    for (const std::vector<uint8_t>& in : inputs) {
      auto out = transcode::encode_with_buffer({in.data(), in.size()}, label, "utf-8");
      const auto& bytes = std::get<whatwg::Bytes>(out);
      whatwg::Decoded text =
          whatwg::decode_without_bom(encoding, in.data(), in.size(), whatwg::DecodeErrors::Replacement);
      whatwg::Encoded expected = whatwg::encode(whatwg::encoding_of(EncodingId::Utf8), text.text.view(),
                                                whatwg::EncodeErrors::Fatal);
      ASSERT_EQ(bytes.size(), expected.bytes.size()) << label << " " << in.size();
      EXPECT_TRUE(std::equal(bytes.data(), bytes.data() + bytes.size(), expected.bytes.data()))
          << label << " " << in.size();
    }
  }
}

}  // namespace
