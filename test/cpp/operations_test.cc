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
#include "encoding/converter.h"
#include "encoding/codecs/single_byte.h"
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

// What encodeWithBuffer from UTF-8 gave before it had a pass of its own:
// the text decoded (malformed sequences as U+FFFD, after BOM sniffing), then
// encoded, failing at the first code point the target has no bytes for.
struct TwoStep {
  bool unmappable;
  std::string bytes;
};
TwoStep utf8_two_step(const std::vector<uint8_t>& in, EncodingId to) {
  whatwg::DecodedWithBom text = whatwg::decode(whatwg::encoding_of(EncodingId::Utf8), in.data(), in.size(),
                                               whatwg::DecodeErrors::Replacement);
  whatwg::Encoded e = whatwg::encode(whatwg::encoding_of(to), text.decoded.text.view(), whatwg::EncodeErrors::Fatal);
  return {e.unmappable, e.unmappable ? "" : to_hex(e.bytes.data(), e.bytes.size())};
}

// UTF-8 of text each target can encode: random bytes in the target's own
// encoding, decoded, without the U+FFFD of their malformed sequences.
std::vector<uint8_t> mappable_utf8(EncodingId id, uint32_t& x, size_t length) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < length) {
    x = x * 1103515245 + 12345;
    const uint32_t r = x >> 8;
    if (r % 5 == 0) {
      bytes.insert(bytes.end(), r % 23, static_cast<uint8_t>('a' + r % 26));
    } else {
      bytes.push_back(static_cast<uint8_t>(0x81 + r % 0x7E));
      bytes.push_back(static_cast<uint8_t>(0x40 + (r >> 8) % 0xBF));
    }
  }
  whatwg::Decoded d =
      whatwg::decode_without_bom(whatwg::encoding_of(id), bytes.data(), bytes.size(), whatwg::DecodeErrors::Replacement);
  std::u32string cps = code_points(d.text.view());
  std::erase(cps, U'\uFFFD');
  std::u16string units = utf16(cps);
  whatwg::Encoded e = whatwg::encode(whatwg::encoding_of(EncodingId::Utf8),
                                     whatwg::TextView::utf16(units.data(), units.size()), whatwg::EncodeErrors::Fatal);
  return std::vector<uint8_t>(e.bytes.data(), e.bytes.data() + e.bytes.size());
}

TEST(Operations, Utf8IntoOtherEncodingsInOnePassIsDecodeThenEncode) {
  // Pieces put into mappable text at every position of its start and end
  // (the three-byte loop, the ASCII runs and the end of the input): each
  // kind of malformed UTF-8, overlongs, surrogates, four-byte sequences,
  // truncated sequences, and code points each target lacks or writes by a
  // step of its own.
  const char* pieces[] = {
      "80",          "BF",          "C0 80",    "C1 BF",       "C2",          "E4 B8",    "E0 80 80",
      "E0 9F BF",    "ED A0 80",    "ED BF BF", "EF BF BD",    "F0 80 80 80", "F0 9F 98 80", "F4 90 80 80",
      "F5 80",       "FF",          "F0 9F 98", "E4 B8 41",    "C3 A9",       "E2 82 AC", "EE 97 A5",
      "EE 80 80",    "00",          "C2 80",    "EF BD A1",    "E2 88 92",    "C2 A5",    "F0 A0 80 80",
      "E4 B8 80 80", "80 80 80 80 80"};
  std::vector<EncodingId> targets = {EncodingId::Gbk,      EncodingId::Gb18030, EncodingId::Big5,
                                     EncodingId::EucJp,    EncodingId::ShiftJis, EncodingId::EucKr,
                                     EncodingId::Windows1252, EncodingId::Koi8R, EncodingId::Iso8859_7};
  uint32_t x = 2024;
  for (EncodingId id : targets) {
    const std::string label(whatwg::encoding_of(id).name);
    std::vector<std::vector<uint8_t>> inputs;
    const std::vector<uint8_t> text = mappable_utf8(id, x, 3000);
    inputs.push_back(text);
    for (const char* piece : pieces) {
      const std::vector<uint8_t> bytes = hex(piece);
      for (size_t at = 0; at < 50 && at <= text.size(); ++at) {
        for (size_t place : {at, text.size() - at}) {
          std::vector<uint8_t> in(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(place, size_t{400})));
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(std::min(place, in.size())), bytes.begin(), bytes.end());
          inputs.push_back(in);
        }
      }
    }
    // A byte order mark is skipped; a UTF-16 one decides the decoder.
    inputs.push_back(hex("EF BB BF E4 B8 AD 41"));
    inputs.push_back(hex("FF FE 41 00 2D 4E"));
    inputs.push_back(hex("EF BB BF"));
    for (const std::vector<uint8_t>& in : inputs) {
      const TwoStep want = utf8_two_step(in, id);
      auto out = transcode::encode_with_buffer({in.data(), in.size()}, "utf-8", label);
      SCOPED_TRACE(label + " input " + to_hex(in.data(), in.size()));
      if (want.unmappable) {
        EXPECT_EQ(reason_of(out), "Encoding from utf-8 to " + label + " had unmappable characters");
      } else {
        ASSERT_TRUE(std::holds_alternative<whatwg::Bytes>(out)) << reason_of(out);
        const auto& bytes = std::get<whatwg::Bytes>(out);
        EXPECT_EQ(to_hex(bytes.data(), bytes.size()), want.bytes);
      }
    }
  }
}

}  // namespace
