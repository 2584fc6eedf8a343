// Every byte of every single-byte index decodes, and every code point
// encodes, exactly as the standard's index files say; x-user-defined too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "encoding/converter.h"
#include "encoding/codecs/single_byte.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using whatwg::EncodingId;

// Gives the name under which read_index finds the encoding's index: the encoding's own name in
// lower case. Iso8859_8I is the exception, since it is checked against the index of iso-8859-8.
// The lambda takes unsigned char because tolower is undefined for negative char values.
std::string index_name(EncodingId id) {
  if (id == EncodingId::Iso8859_8I) return "iso-8859-8";
  std::string name(whatwg::encoding_of(id).name);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// Walks the enum's numeric values from Ibm866 to XMacCyrillic, both included, so it relies on the
// single-byte encodings standing together in EncodingId. An id added between those two is tested
// here without further change and needs an index file; one added outside them is left out.
std::vector<EncodingId> single_byte_encodings() {
  std::vector<EncodingId> ids;
  for (int i = static_cast<int>(EncodingId::Ibm866); i <= static_cast<int>(EncodingId::XMacCyrillic); ++i) {
    ids.push_back(static_cast<EncodingId>(i));
  }
  return ids;
}

TEST(SingleByte, EveryByteDecodesAsTheIndexSays) {
  REQUIRE_DATA_DIR(dir);
  for (EncodingId id : single_byte_encodings()) {
    auto index = read_index(dir, index_name(id));
    ASSERT_FALSE(index.empty()) << index_name(id);
    // Pointers count from byte 0x80, so byte 0xE9 is looked up as pointer 0x69.
    std::map<uint32_t, char32_t> by_pointer(index.begin(), index.end());
    for (int b = 0; b < 256; ++b) {
      // Alone, and behind an ASCII run long enough to cross the word loops.
      for (size_t prefix : {0u, 19u}) {
        std::vector<uint8_t> input(prefix, 'a');
        input.push_back(static_cast<uint8_t>(b));
        DecodeResult r = decode(id, input);
        std::u32string expected(prefix, U'a');
        bool malformed = false;
        if (b < 0x80) {
          expected += static_cast<char32_t>(b);
        } else if (auto it = by_pointer.find(b - 0x80); it != by_pointer.end()) {
          expected += it->second;
        } else {
          // A high byte without an index entry must give exactly one U+FFFD and set the malformed
          // flag; the ASCII before it must come through unchanged.
          expected += U'\uFFFD';
          malformed = true;
        }
        EXPECT_EQ(show(r.text), show(expected)) << index_name(id) << " byte " << b;
        EXPECT_EQ(r.malformed, malformed) << index_name(id) << " byte " << b;
      }
    }
  }
}

TEST(SingleByte, EveryCodePointEncodesToItsIndexPointer) {
  REQUIRE_DATA_DIR(dir);
  for (EncodingId id : single_byte_encodings()) {
    std::map<char32_t, uint32_t> first_pointer;
    // emplace leaves an existing entry alone, so a code point listed under several pointers keeps
    // the one read first, and the encoder is held to that one.
    for (auto [pointer, cp] : read_index(dir, index_name(id))) first_pointer.emplace(cp, pointer);
    std::u32string text;
    std::vector<uint8_t> expected;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      // Surrogates are not code points that text can hold on their own, so they have no place in
      // this round trip.
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      auto it = first_pointer.find(cp);
      bool mappable = cp < 0x80 || it != first_pointer.end();
      EncodeResult one = encode(id, std::u32string(1, cp), whatwg::EncodeErrors::Fatal);
      // An assertion that ends the test, because a broken table could otherwise report tens of
      // thousands of code points for each encoding.
      ASSERT_EQ(one.unmappable, !mappable) << index_name(id) << " U+" << std::hex << static_cast<unsigned>(cp);
      if (!mappable) continue;
      // The reverse of the lookup in the decoding test: pointer 0x69 becomes byte 0xE9. Past the
      // check above, a code point from 0x80 up has an entry, so `it` can be dereferenced.
      uint8_t byte = cp < 0x80 ? static_cast<uint8_t>(cp) : static_cast<uint8_t>(0x80 + it->second);
      ASSERT_EQ(one.bytes, std::vector<uint8_t>{byte}) << index_name(id) << " U+" << std::hex << static_cast<unsigned>(cp);
      text += cp;
      expected.push_back(byte);
    }
    // All of them in one text, through the loops as a whole.
    EncodeResult all = encode(id, text, whatwg::EncodeErrors::Fatal);
    EXPECT_FALSE(all.unmappable);
    EXPECT_EQ(all.bytes, expected) << index_name(id);
    // The way back is exact even where an index lists a code point twice: each code point is in
    // the text once, and its chosen byte decodes to it.
    DecodeResult back = decode(id, expected);
    EXPECT_TRUE(back.text == text) << index_name(id);
  }
}

TEST(SingleByte, HtmlModeWritesReferencesForUnmappableCodePoints) {
  // U+2713 is 10003 in decimal and U+1F600 is 128512, one reference for the whole surrogate pair.
  // U+00E9 has a byte in windows-1252 and stays a byte. The unmappable flag is set although the
  // output is complete.
  EncodeResult r = encode(EncodingId::Windows1252, U"a\u2713b\U0001F600\u00E9", whatwg::EncodeErrors::Html);
  EXPECT_TRUE(r.unmappable);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "a&#10003;b&#128512;\xE9");
}

TEST(XUserDefined, EveryByteAndBack) {
  std::vector<uint8_t> all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  DecodeResult r = decode(EncodingId::XUserDefined, all);
  EXPECT_FALSE(r.malformed);
  ASSERT_EQ(r.text.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    // Bytes from 0x80 up map in order into the private use area: 0x80 gives U+F780 and 0xFF gives
    // U+F7FF.
    EXPECT_EQ(r.text[b], b < 0x80 ? static_cast<char32_t>(b) : static_cast<char32_t>(0xF780 + b - 0x80));
  }
  EncodeResult back = encode(EncodingId::XUserDefined, r.text, whatwg::EncodeErrors::Fatal);
  EXPECT_FALSE(back.unmappable);
  EXPECT_EQ(back.bytes, all);
  EXPECT_TRUE(encode(EncodingId::XUserDefined, U"\u00E9", whatwg::EncodeErrors::Fatal).unmappable);
  // U+F800 is one past the last mapped code point, so this checks the upper bound of the range.
  EXPECT_TRUE(encode(EncodingId::XUserDefined, U"\uF800", whatwg::EncodeErrors::Fatal).unmappable);
}

}  // namespace

namespace {

// The wide loops take sixteen bytes or eight units a step: put every byte,
// and every kind of code point the encoder must stop at, at every position
// of a block.
TEST(SingleByte, BlockPathsAgreeWithTheIndexAtEveryPosition) {
  for (EncodingId id : {EncodingId::Windows1252, EncodingId::Windows1251, EncodingId::Iso8859_2}) {
    for (int b = 0x80; b < 0x100; ++b) {
      // The byte decoded alone serves as the reference, so bytes that have no mapping need no case
      // of their own.
      DecodeResult one = decode(id, {static_cast<uint8_t>(b)});
      for (size_t at = 0; at < 40; ++at) {
        std::vector<uint8_t> in(40, 'a');
        in[at] = static_cast<uint8_t>(b);
        // A second high byte at the mirrored place. With 40 bytes, `at` and 39 - at are never
        // equal, and at 19 and 20 the two are neighbours.
        in[39 - at] = 0xE9;
        DecodeResult r = decode(id, in);
        std::u32string expected = decode(id, {0xE9}).text;
        std::u32string want(40, U'a');
        want[39 - at] = expected[0];
        want[at] = one.text[0];
        ASSERT_EQ(show(r.text), show(want)) << index_name(id) << " byte " << b << " at " << at;
        // Holds only because 0xE9 is mapped in all three encodings; otherwise every input would be
        // malformed.
        ASSERT_EQ(r.malformed, one.malformed);
      }
    }
    const std::u16string stops[] = {u"\u20AC", u"\u0081", u"\u0410", u"\u0080", u"\u20AD", u"\xD800", u"\xDC00", u"\xD83D\xDE00", u"\u0100"};
    for (const std::u16string& stop : stops) {
      for (size_t at = 0; at < 40; ++at) {
        std::u16string text(40, u'a');
        text[39 - at] = u'\u00E9';
        // The surrogate pair replaces one unit with two, so that text has 41 units and what
        // follows moves up by one. The reference below is built from the finished text and needs
        // no positions.
        text.replace(at, 1, stop);
        whatwg::Encoded fatal = whatwg::encode(whatwg::encoding_of(id), whatwg::TextView::utf16(text.data(), text.size()),
                                               whatwg::EncodeErrors::Fatal);
        whatwg::Encoded html = whatwg::encode(whatwg::encoding_of(id), whatwg::TextView::utf16(text.data(), text.size()),
                                              whatwg::EncodeErrors::Html);
        // The reference: each unit encoded on its own (pairs together).
        std::string want;
        bool unmappable = false;
        for (size_t k = 0; k < text.size(); ++k) {
          // Two units for a high surrogate followed by a low one, otherwise one, so a lone
          // surrogate is encoded by itself.
          size_t len = (k + 1 < text.size() && text[k] >= 0xD800 && text[k] <= 0xDBFF && text[k + 1] >= 0xDC00 &&
                        text[k + 1] <= 0xDFFF) ? 2 : 1;
          whatwg::Encoded e = whatwg::encode(whatwg::encoding_of(id), whatwg::TextView::utf16(text.data() + k, len),
                                             whatwg::EncodeErrors::Html);
          want.append(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size());
          unmappable |= e.unmappable;
          k += len - 1;
        }
        // In fatal mode only the flag is compared; the bytes are compared in HTML mode, where the
        // output covers the whole text.
        ASSERT_EQ(fatal.unmappable, unmappable) << index_name(id) << " at " << at;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(html.bytes.data()), html.bytes.size()), want)
            << index_name(id) << " at " << at;
      }
    }
  }
}

}  // namespace

namespace {

// The UTF-8 that decoding then encoding gives, for the one-pass loops to
// match.
std::vector<uint8_t> utf8_of_decoded(EncodingId id, const std::vector<uint8_t>& in) {
  whatwg::Decoded d = whatwg::decode_without_bom(whatwg::encoding_of(id), in.data(), in.size(),
                                                 whatwg::DecodeErrors::Replacement);
  // Fatal mode cannot fail here: malformed bytes are already U+FFFD, which UTF-8 can encode like
  // any other code point.
  whatwg::Encoded e = whatwg::encode(whatwg::encoding_of(EncodingId::Utf8), d.text.view(), whatwg::EncodeErrors::Fatal);
  return std::vector<uint8_t>(e.bytes.data(), e.bytes.data() + e.bytes.size());
}

// Straight into UTF-8, vector blocks and portable blocks alike: high bytes
// at every position of the first blocks and the tail, none, all, and runs
// of every length between them.
TEST(SingleByte, ToUtf8BlocksAgreeWithDecodeThenEncode) {
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t length : {0u, 1u, 31u, 63u, 64u, 65u, 100u}) {
    inputs.emplace_back(length, 'a');
    inputs.emplace_back(length, 0x93);
  }
  for (size_t at = 0; at < 100; ++at) {
    for (int b : {0x80, 0x81, 0x93, 0xA0, 0xE9, 0xFF}) {
      std::vector<uint8_t> in(100, 'x');
      // The 0x9D is written second, but as 100 is even it never replaces the byte under test.
      in[at] = static_cast<uint8_t>(b);
      in[99 - at] = 0x9D;
      inputs.push_back(in);
    }
  }
  // A fixed seed gives the same input on each run: runs of 0 to 69 ASCII letters, each followed by
  // a high byte and sometimes by the low byte of k, which may be high too and so make two in a
  // row.
  uint32_t x = 99;
  std::vector<uint8_t> mixed;
  for (int k = 0; k < 3000; ++k) {
    x = x * 1103515245 + 12345;
    mixed.insert(mixed.end(), (x >> 16) % 70, 'e');
    mixed.push_back(static_cast<uint8_t>(0x80 + (x >> 8) % 128));
    if ((x >> 24) % 4 == 0) mixed.push_back(static_cast<uint8_t>(k));
  }
  inputs.push_back(mixed);
  for (EncodingId id : single_byte_encodings()) {
    const whatwg::tables::SingleByteIndex& index = whatwg::single_byte_index(id);
    for (const std::vector<uint8_t>& in : inputs) {
      const std::vector<uint8_t> want = utf8_of_decoded(id, in);
      for (bool portable : {false, true}) {
        // The loops are given no output size, so the buffer must hold the worst case. One input
        // byte gives at most three bytes: 0x93 in windows-1252 is U+201C, or E2 80 9C, so 100 of
        // them need 300.
        std::vector<uint8_t> out(in.size() * 3 + 3);
        const size_t n = portable ? whatwg::decode_single_byte_to_utf8_portable(index, in.data(), in.size(), out.data())
                                  : whatwg::decode_single_byte_to_utf8(index, in.data(), in.size(), out.data());
        out.resize(n);
        ASSERT_EQ(to_hex(out.data(), out.size()), to_hex(want.data(), want.size()))
            << index_name(id) << (portable ? " portable" : " vector") << " input " << to_hex(in.data(), in.size());
      }
    }
  }
}

}  // namespace
