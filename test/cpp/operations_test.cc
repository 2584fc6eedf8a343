// The three operations without Node: their messages quote the caller's
// labels as passed, and their outputs own their storage or view the input
// only where the call frame copies it.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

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

TEST(Operations, EncodeFromUtf8TextKeepsItsBytesOnlyForUtf8Output) {
  const char* text = "h\xC3\xA9";
  for (const char* label : {"utf-8", "utf-16le", "replacement"}) {
    whatwg::Bytes in = whatwg::Bytes::allocate(3);
    std::memcpy(in.mutable_data(), text, 3);
    const uint8_t* storage = in.data();
    auto out = transcode::encode_utf8(transcode::encode_target(label), std::move(in), label);
    const auto& bytes = std::get<whatwg::Bytes>(out);
    EXPECT_EQ(bytes.data(), storage) << label;  // the text itself, no copy
    EXPECT_EQ(transcode::encode_target(label).form, transcode::TextForm::Utf8) << label;
  }
  whatwg::Bytes in = whatwg::Bytes::allocate(3);
  std::memcpy(in.mutable_data(), text, 3);
  auto out = transcode::encode_utf8(transcode::encode_target("latin1"), std::move(in), "latin1");
  const auto& bytes = std::get<whatwg::Bytes>(out);
  EXPECT_TRUE(bytes.owned());
  EXPECT_EQ(to_hex(bytes.data(), bytes.size()), "68 E9");
  // ASCII text is its own windows-1252 bytes: handed back, not copied.
  whatwg::Bytes ascii = whatwg::Bytes::allocate(3);
  std::memcpy(ascii.mutable_data(), "abc", 3);
  const uint8_t* storage = ascii.data();
  auto same = transcode::encode_utf8(transcode::encode_target("latin1"), std::move(ascii), "latin1");
  EXPECT_EQ(std::get<whatwg::Bytes>(same).data(), storage);
  EXPECT_EQ(transcode::encode_target("latin1").form, transcode::TextForm::Utf16);
  EXPECT_EQ(transcode::encode_target("nope").encoding, nullptr);
  EXPECT_EQ(transcode::encode_target("nope").form, transcode::TextForm::Utf16);
}

}  // namespace
