// The East Asian decoders on malformed and edge-case input, and the encoders
// on the cases the index sweeps do not reach: escapes and state in
// ISO-2022-JP, references under the Html mode, lone surrogates. Every
// decoding case also runs behind ASCII runs of every length up to 17, so the
// word-at-a-time paths are entered and left at every alignment, both through
// the family's own function and through the converter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cjk_codecs.h"
#include "encoding/converter.h"
#include "test_support.h"

namespace {

using namespace cjk_test;
using whatwg::EncodingId;

struct DecodeCase {
  const char* hex;
  std::u16string expected;
  bool malformed;
};

void check_decoding(const Family& f, EncodingId id, const std::vector<DecodeCase>& cases) {
  static const std::string ascii = "The quick brown fox";
  for (const DecodeCase& c : cases) {
    for (size_t k = 0; k <= 17; ++k) {
      std::vector<uint8_t> in(ascii.begin(), ascii.begin() + k);
      std::vector<uint8_t> tail = testing_support::hex(c.hex);
      in.insert(in.end(), tail.begin(), tail.end());
      std::u16string expected(ascii.begin(), ascii.begin() + k);
      expected += c.expected;

      Decoded d = decode(f, in);
      EXPECT_EQ(show16(d.text), show16(expected)) << f.name << " " << c.hex << " behind " << k << " ASCII bytes";
      EXPECT_EQ(d.malformed, c.malformed) << f.name << " " << c.hex << " behind " << k << " ASCII bytes";

      testing_support::DecodeResult through = testing_support::decode(id, in);
      std::u16string through16 = testing_support::utf16(through.text);
      EXPECT_EQ(show16(through16), show16(expected)) << f.name << " " << c.hex << " through the converter";
      EXPECT_EQ(through.malformed, c.malformed) << f.name << " " << c.hex << " through the converter";
    }
  }
}

TEST(CjkMalformed, ShiftJis) {
  check_decoding(kShiftJis, EncodingId::ShiftJis, {
      {"93 FA", u"\u65E5", false},
      {"80 A1 DF", u"\u0080\uFF61\uFF9F", false},  // 0x80 and half-width katakana
      {"F0 40 F9 FC", u"\uE000\uE757", false},     // pointers 8836 and 10715: user-defined
      {"FA 40", u"\u2170", false},                 // beyond the user-defined range
      {"81", u"\uFFFD", true},                     // input ends after a leading byte
      {"FC", u"\uFFFD", true},
      {"81 20", u"\uFFFD ", true},                 // an ASCII trail byte is read again
      {"81 7F", u"\uFFFD\u007F", true},
      {"85 40", u"\uFFFD@", true},                 // pointer 752: no code point
      {"81 FD 41", u"\uFFFDA", true},              // a non-ASCII trail byte is consumed
      {"A0", u"\uFFFD", true},
      {"FD FE FF", u"\uFFFD\uFFFD\uFFFD", true},
      {"81 81 81", u"\uFF1D\uFFFD", true},
  });
}

TEST(CjkMalformed, EucJp) {
  check_decoding(kEucJp, EncodingId::EucJp, {
      {"C6 FC", u"\u65E5", false},
      {"8E A1 8E DF", u"\uFF61\uFF9F", false},   // half-width katakana
      {"8F B0 A1 8F A2 AF", u"\u4E02\u02D8", false},  // JIS X 0212
      {"8E", u"\uFFFD", true},
      {"8E E0", u"\uFFFD", true},                // E0 is no katakana byte, and not ASCII
      {"8E 41", u"\uFFFDA", true},
      {"8E 8E A1", u"\uFFFD\uFFFD", true},
      {"8F", u"\uFFFD", true},
      {"8F A1", u"\uFFFD", true},                // input ends inside the three-byte form
      {"8F A1 41", u"\uFFFDA", true},
      {"8F 41", u"\uFFFDA", true},
      {"8F A1 A1", u"\uFFFD", true},             // jis0212 pointer 0: no code point
      {"8F 8F A1 A1", u"\uFFFD\u3000", true},
      {"A1", u"\uFFFD", true},
      {"A1 41", u"\uFFFDA", true},
      {"A1 8E", u"\uFFFD", true},
      {"A2 AF", u"\uFFFD", true},                // jis0208 pointer 108: no code point
      {"80 A0 FF", u"\uFFFD\uFFFD\uFFFD", true},
  });
}

TEST(CjkMalformed, Iso2022Jp) {
  check_decoding(kIso2022Jp, EncodingId::Iso2022Jp, {
      {"1B 24 42 46 7C 1B 28 42", u"\u65E5", false},
      {"1B 24 40 46 7C 4B 5C", u"\u65E5\u672C", false},  // ESC $ @; ends in the leading-byte state
      {"1B 28 42", u"", false},
      {"1B 28 4A 5C 7E 41", u"\u00A5\u203EA", false},      // Roman
      {"1B 28 49 21 5F", u"\uFF61\uFF9F", false},          // katakana
      // Two escape sequences in a row: the second is an error.
      {"1B 28 42 1B 28 42", u"\uFFFD", true},
      {"1B 24 42 1B 28 42", u"\uFFFD", true},
      {"1B 28 4A 1B 28 42 41", u"\uFFFDA", true},
      // Output in between, or an error in between, clears the flag.
      {"1B 28 42 41 1B 28 42", u"A", false},
      {"1B 28 42 80 1B 28 42", u"\uFFFD", true},
      // Broken escape sequences: the bytes after ESC are read again.
      {"1B", u"\uFFFD", true},
      {"1B 41", u"\uFFFDA", true},
      {"1B 28", u"\uFFFD(", true},
      {"1B 28 41", u"\uFFFD(A", true},
      {"1B 24 41", u"\uFFFD$A", true},
      {"1B 28 42 1B 41", u"\uFFFDA", true},
      {"1B 28 42 1B 1B 28 42", u"\uFFFD", true},            // a broken escape clears the flag
      {"1B 28 49 1B 24 21", u"\uFFFD\uFF64\uFF61", true},  // read again in the katakana state
      // JIS X 0208 states.
      {"1B 24 42 46", u"\uFFFD", true},                    // input ends after a leading byte
      {"1B 24 42 46 1B 28 42 41", u"\uFFFDA", true},       // ESC after a leading byte
      {"1B 24 42 46 0A", u"\uFFFD", true},                 // the trail byte is consumed
      {"1B 24 42 0A 21 21", u"\uFFFD\u3000", true},
      {"1B 24 42 22 2F", u"\uFFFD", true},                 // pointer 108: no code point
      // Bytes no state accepts.
      {"0E 0F 80 FF", u"\uFFFD\uFFFD\uFFFD\uFFFD", true},
      {"1B 28 4A 0E", u"\uFFFD", true},
      {"1B 28 49 20 60", u"\uFFFD\uFFFD", true},
  });
}

TEST(CjkMalformed, EucKr) {
  check_decoding(kEucKr, EncodingId::EucKr, {
      {"81 41 A1 A1", u"\uAC02\u3000", false},
      {"81", u"\uFFFD", true},
      {"81 40", u"\uFFFD@", true},   // below the trail range
      {"81 FF", u"\uFFFD", true},
      {"C7 41", u"\uFFFDA", true},   // pointer 13300: no code point
      {"80 FF", u"\uFFFD\uFFFD", true},
  });
}

TEST(CjkMalformed, Big5) {
  check_decoding(kBig5, EncodingId::Big5, {
      {"A4 40", u"\u4E00", false},
      {"88 62 88 64 88 A3 88 A5", u"\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C", false},
      {"87 45", u"\U00027267", false},  // above the BMP
      {"81", u"\uFFFD", true},
      {"81 40", u"\uFFFD@", true},      // pointer 0: no code point
      {"A1 7F", u"\uFFFD\u007F", true},
      {"A1 A0", u"\uFFFD", true},
      {"80 FF", u"\uFFFD\uFFFD", true},
  });
}

const std::vector<DecodeCase> kGb18030Cases = {
    {"80", u"\u20AC", false},
    {"81 40 81 41", u"\u4E02\u4E04", false},
    {"A3 A0 A6 D9", u"\u3000\uFE10", false},
    {"81 30 81 30", u"\u0080", false},
    {"81 35 F4 37", u"\uE7C7", false},                 // pointer 7457
    {"84 31 A4 37 84 31 A4 39", u"\uFFFD\uFFFF", false},  // a real U+FFFD
    {"90 30 81 30 E3 32 9A 35", u"\U00010000\U0010FFFF", false},
    {"84 31 A5 30", u"\uFFFD", true},                  // pointer 39420
    {"E3 32 9A 36", u"\uFFFD", true},                  // pointer 1237576
    {"FE 39 FE 39", u"\uFFFD", true},
    {"FF", u"\uFFFD", true},
    // The input ends inside a sequence: one error.
    {"81", u"\uFFFD", true},
    {"81 30", u"\uFFFD", true},
    {"81 30 81", u"\uFFFD", true},
    // Restored bytes are read again.
    {"81 7F", u"\uFFFD\u007F", true},
    {"81 FF", u"\uFFFD", true},
    {"81 30 41", u"\uFFFD0A", true},
    {"81 30 FF", u"\uFFFD0\uFFFD", true},
    {"81 30 81 41", u"\uFFFD0\u4E04", true},
    {"81 30 81 FF", u"\uFFFD0\uFFFD", true},
};

TEST(CjkMalformed, Gb18030) { check_decoding(kGb18030, EncodingId::Gb18030, kGb18030Cases); }

// GBK's decoder is gb18030's: four-byte sequences decode too.
TEST(CjkMalformed, Gbk) { check_decoding(kGbk, EncodingId::Gbk, kGb18030Cases); }

// ---------------------------------------------------------------------------
// Encoders.

struct EncodeCase {
  std::u32string text;
  const char* hex;  // under Html, references included
  bool unmappable;
};

void check_encoding(const Family& f, EncodingId id, const std::vector<EncodeCase>& cases) {
  for (const EncodeCase& c : cases) {
    Encoded e = encode(f, c.text);
    std::vector<uint8_t> expected = testing_support::hex(c.hex);
    EXPECT_EQ(hex(e.bytes), hex(expected)) << f.name << " " << testing_support::show(c.text);
    EXPECT_EQ(e.unmappable, c.unmappable) << f.name << " " << testing_support::show(c.text);

    testing_support::EncodeResult through = testing_support::encode(id, c.text);
    EXPECT_EQ(hex(through.bytes), hex(expected)) << f.name << " " << testing_support::show(c.text)
                                                 << " through the converter";
    EXPECT_EQ(through.unmappable, c.unmappable) << f.name << " through the converter";
  }
}

TEST(CjkEncode, Iso2022JpStates) {
  check_encoding(kIso2022Jp, EncodingId::Iso2022Jp, {
      {U"", "", false},
      {U"A\u65E5\u672C", "41 1B 24 42 46 7C 4B 5C 1B 28 42", false},
      {U"\u65E5A", "1B 24 42 46 7C 1B 28 42 41", false},
      {U"\u00A5\u00A5\u203E", "1B 28 4A 5C 5C 7E 1B 28 42", false},
      {U"\u00A5A", "1B 28 4A 5C 41 1B 28 42", false},      // A stays in Roman
      {U"\u00A5\\~", "1B 28 4A 5C 1B 28 42 5C 7E", false},  // \ and ~ need ASCII
      {U"\u00A5\u65E5\u00A5", "1B 28 4A 5C 1B 24 42 46 7C 1B 28 4A 5C 1B 28 42", false},
      {U"\uFF71\uFF9E", "1B 24 42 25 22 21 2B 1B 28 42", false},  // through the katakana index
      {U"\u2212", "1B 24 42 21 5D 1B 28 42", false},              // as U+FF0D
      // ESC, SO and SI are unmappable, as U+FFFD.
      {U"a\x1B" "b", "61 26 23 36 35 35 33 33 3B 62", true},
      {U"\x0E\x0F", "26 23 36 35 35 33 33 3B 26 23 36 35 35 33 33 3B", true},
      {U"\u00A5\x1B", "1B 28 4A 5C 26 23 36 35 35 33 33 3B 1B 28 42", true},
      {U"\u65E5\x1B", "1B 24 42 46 7C 1B 28 42 26 23 36 35 35 33 33 3B", true},
      // Unmappable in JIS X 0208: back to ASCII before the reference.
      {U"\u65E5\u00E9\u65E5", "1B 24 42 46 7C 1B 28 42 26 23 32 33 33 3B 1B 24 42 46 7C 1B 28 42", true},
      // In Roman the reference is written as it is (its bytes read the same).
      {U"\u00A5\u00E9", "1B 28 4A 5C 26 23 32 33 33 3B 1B 28 42", true},
      {U"\U0001F600", "26 23 31 32 38 35 31 32 3B", true},
  });
}

TEST(CjkEncode, Japanese) {
  check_encoding(kShiftJis, EncodingId::ShiftJis, {
      {U"\u0080\u00A5\u203E\uFF61\uFF9F", "80 5C 7E A1 DF", false},
      {U"\u2212", "81 7C", false},
      {U"\u2170", "FA 40", false},  // not the excluded pointer 8634
      {U"\uE000", "26 23 35 37 33 34 34 3B", true},  // user-defined: decodes only
      {U"a\u00E9b", "61 26 23 32 33 33 3B 62", true},
  });
  check_encoding(kEucJp, EncodingId::EucJp, {
      {U"\u00A5\u203E\uFF61\uFF9F", "5C 7E 8E A1 8E DF", false},
      {U"\u2212\u2170", "A1 DD FC F1", false},
      {U"\u4E02", "26 23 31 39 39 37 30 3B", true},  // JIS X 0212 only: decodes only
      {U"\u0080", "26 23 31 32 38 3B", true},
  });
}

TEST(CjkEncode, ChineseAndKorean) {
  check_encoding(kBig5, EncodingId::Big5, {
      {U"\u4E00\u2550\u5341", "A4 40 F9 F9 A4 51", false},  // the last pointer for U+2550, U+5341
      {U"\U00027267", "26 23 31 36 30 33 35 39 3B", true},   // below (0xA1 - 0x81) * 157 only
      {U"\u00CA", "26 23 32 30 32 3B", true},               // 88 66 decodes, but is below too
  });
  check_encoding(kEucKr, EncodingId::EucKr, {
      {U"\uAC02\u3000", "81 41 A1 A1", false},
      {U"\u00E0", "26 23 32 32 34 3B", true},
  });
  check_encoding(kGb18030, EncodingId::Gb18030, {
      {U"\u20AC\u3000\uFE10\uE78D", "A2 E3 A1 A1 A6 D9 A6 D9", false},
      {U"\u0080\uE7C7\uFFFF", "81 30 81 30 81 35 F4 37 84 31 A4 39", false},
      {U"\U00010000\U0010FFFF", "90 30 81 30 E3 32 9A 35", false},
      {U"\uE5E5", "26 23 35 38 38 35 33 3B", true},
  });
  check_encoding(kGbk, EncodingId::Gbk, {
      {U"\u20AC\u3000\uE78D", "80 A1 A1 A6 D9", false},
      {U"\u0080", "26 23 31 32 38 3B", true},
      {U"\U00010000", "26 23 36 35 35 33 36 3B", true},
      {U"\uE5E5", "26 23 35 38 38 35 33 3B", true},
  });
}

// A lone surrogate in UTF-16 input is encoded as U+FFFD.
TEST(CjkEncode, LoneSurrogatesAsReplacementCharacter) {
  std::u32string lone = U"a";
  lone += static_cast<char32_t>(0xD800);
  lone += U"b";
  check_encoding(kGb18030, EncodingId::Gb18030, {{lone, "61 84 31 A4 37 62", false}});
  check_encoding(kShiftJis, EncodingId::ShiftJis, {{lone, "61 26 23 36 35 35 33 33 3B 62", true}});
}

// Long mixed text: the ASCII runs, the multi-byte loops and the table pages
// work together, and each encoder's output decodes back to the text.
TEST(CjkEncode, MixedTextRoundTrips) {
  std::u32string text;
  for (int i = 0; i < 300; ++i) text += U"Tokyo \u6771\u4EAC, \u65E5\u672C 123 \u3042\u3044\u3046 ";
  struct {
    const Family* f;
    EncodingId id;
  } families[] = {{&kShiftJis, EncodingId::ShiftJis}, {&kEucJp, EncodingId::EucJp},
                  {&kIso2022Jp, EncodingId::Iso2022Jp}, {&kGb18030, EncodingId::Gb18030},
                  {&kGbk, EncodingId::Gbk}, {&kBig5, EncodingId::Big5}, {&kEucKr, EncodingId::EucKr}};
  for (auto [f, id] : families) {
    Encoded e = encode(*f, text);
    EXPECT_FALSE(e.unmappable) << f->name;
    Decoded d = decode(*f, e.bytes);
    EXPECT_FALSE(d.malformed) << f->name;
    EXPECT_EQ(show16(d.text), show16(testing_support::utf16(text))) << f->name;
    EXPECT_EQ(testing_support::decode(id, e.bytes).text, text) << f->name << " through the converter";
  }
}

}  // namespace
