// The three operations without Node: their messages quote the caller's
// labels as passed, and their outputs own their storage or view the input
// only where the call frame copies it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "test_support.h"
#include "transcode/operations.h"

namespace {

using namespace testing_support;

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

}  // namespace
