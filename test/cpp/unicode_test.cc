// UTF-8, UTF-16, BOM sniffing and the replacement decoder, as tables of
// {input bytes, expected code points}. Every case also runs behind ASCII
// prefixes of many lengths so the word-at-a-time paths are crossed at every
// alignment, and in both error modes.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>

#include "encoding/simd/ascii.h"
#include "encoding/simd/baseline.h"
#include "encoding/converter.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using whatwg::EncodingId;

struct Case {
  const char* bytes;
  std::u32string expected;
};

// `unit` is how the prefix character x is written in the encoding.
void check_decoder(EncodingId id, const std::vector<Case>& cases, const std::vector<uint8_t>& unit = {'x'}) {
  for (const Case& c : cases) {
    std::vector<uint8_t> input = hex(c.bytes);
    bool malformed = c.expected.find(U'\uFFFD') != std::u32string::npos;
    for (size_t prefix = 0; prefix <= 17; ++prefix) {
      std::vector<uint8_t> in;
      for (size_t k = 0; k < prefix; ++k) in.insert(in.end(), unit.begin(), unit.end());
      in.insert(in.end(), input.begin(), input.end());
      std::u32string expected = std::u32string(prefix, U'x') + c.expected;
      DecodeResult r = decode(id, in);
      EXPECT_EQ(show(r.text), show(expected)) << c.bytes << " after " << prefix;
      EXPECT_EQ(r.malformed, malformed) << c.bytes;
      DecodeResult fatal = decode(id, in, whatwg::DecodeErrors::Fatal);
      EXPECT_EQ(fatal.malformed, malformed) << c.bytes;
      if (!malformed) {
        EXPECT_EQ(show(fatal.text), show(expected)) << c.bytes;
      }
    }
  }
}

TEST(Utf8, DecodesAndReplacesMaximalSubparts) {
  check_decoder(EncodingId::Utf8, {
      {"", U""},
      {"41 00 42", std::u32string(U"A\0B", 3)},
      {"C3 A9", U"\u00E9"},
      {"C2 80 C3 BF", U"\u0080\u00FF"},
      {"C4 80", U"\u0100"},
      {"E6 97 A5", U"\u65E5"},
      {"EF BB BF", U"\uFEFF"},  // no BOM handling at this level
      {"F0 9F 98 80", U"\U0001F600"},
      {"F4 8F BF BF", U"\U0010FFFF"},
      {"80", U"\uFFFD"},
      {"BF 41", U"\uFFFDA"},
      {"C0 80", U"\uFFFD\uFFFD"},   // overlong leads never start a sequence
      {"C1 BF", U"\uFFFD\uFFFD"},
      {"C3", U"\uFFFD"},            // truncated at the end
      {"C3 28", U"\uFFFD("},        // the breaking byte is decoded again
      {"E0 80 80", U"\uFFFD\uFFFD\uFFFD"},
      {"E0 A0", U"\uFFFD"},
      {"E0 A0 41", U"\uFFFDA"},
      {"ED A0 80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogates
      {"ED 9F BF", U"\uD7FF"},
      {"EF BB", U"\uFFFD"},
      {"F0 80 80 80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F0 9F 98", U"\uFFFD"},
      {"F0 9F 98 41", U"\uFFFDA"},
      {"F4 90 80 80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 80", U"\uFFFD\uFFFD"},
      {"FE FF", U"\uFFFD\uFFFD"},
      {"E6 97 A5 E6 97", U"\u65E5\uFFFD"},
  });
}

TEST(Utf8, DecodesLongMixedInputsAsTheStepsDo) {
  // Long runs of characters of every length with malformed pieces among
  // them, so that the decoder's sixteen-byte blocks meet each at every
  // position.
  const char* tokens[] = {"41", "20", "7F", "C3 A9", "D0 96", "DF BF", "E6 97 A5", "E0 A0 80", "ED 9F BF", "EF BF BF",
                          "F0 9F 98 80", "F4 8F BF BF", "80", "BF", "C0 80", "C1 BF", "C2", "E0 80", "E0 9F BF",
                          "ED A0 80", "E6 97", "F0 8F", "F4 90", "F5", "FF", "E6"};
  std::vector<std::vector<uint8_t>> alphabet;
  for (const char* t : tokens) alphabet.push_back(hex(t));
  std::mt19937 rng(11);
  int failures = 0;
  for (int n = 0; n < 20000 && failures < 5; ++n) {
    std::vector<uint8_t> in;
    const size_t count = rng() % 60;
    // Mostly well-formed text, errors now and then.
    for (size_t k = 0; k < count; ++k) {
      const auto& t = alphabet[rng() % 8 == 0 ? rng() % alphabet.size() : rng() % 12];
      in.insert(in.end(), t.begin(), t.end());
    }
    const std::u32string expected = reference_utf8(in);
    DecodeResult r = decode(EncodingId::Utf8, in);
    DecodeResult fatal = decode(EncodingId::Utf8, in, whatwg::DecodeErrors::Fatal);
    const bool malformed = expected.find(U'\uFFFD') != std::u32string::npos;
    if (r.text != expected || r.malformed != malformed || fatal.malformed != malformed ||
        (!malformed && fatal.text != expected)) {
      ++failures;
      ADD_FAILURE() << to_hex(in.data(), in.size()) << ": got " << show(r.text) << ", expected " << show(expected);
    }
  }
}

TEST(Utf16, DecodesBothByteOrders) {
  check_decoder(EncodingId::Utf16Le, {
      {"41 00", U"A"},
      {"41 00 42", U"A\uFFFD"},           // odd final byte
      {"E5 65", U"\u65E5"},
      {"3D D8 00 DE", U"\U0001F600"},
      {"3D D8", U"\uFFFD"},               // lead surrogate at the end
      {"3D D8 41", U"\uFFFD"},            // and with an odd byte after it: one sequence
      {"3D D8 41 00", U"\uFFFDA"},        // the unit after a lone lead is decoded again
      {"3D D8 3D D8 00 DE", U"\uFFFD\U0001F600"},
      {"00 DE 41 00", U"\uFFFDA"},        // lone trail
      {"FF FE", U"\uFEFF"},
  }, {'x', 0});
  check_decoder(EncodingId::Utf16Be, {
      {"00 41", U"A"},
      {"00", U"\uFFFD"},
      {"D8 3D DE 00", U"\U0001F600"},
      {"D8 3D 00 41", U"\uFFFDA"},
      {"DE 00", U"\uFFFD"},
  }, {0, 'x'});
}

TEST(Utf16, ShortLittleEndianTextWithoutSurrogatesIsAViewOfItsBytes) {
  // 40 units of text, with a pair, a lone surrogate or nothing special at
  // some unit, at an even and at an odd address: only text without
  // surrogates at an even address is a view, and both give the same text.
  struct Special {
    const char* bytes;
    std::u32string decoded;
  };
  for (const Special& special : std::vector<Special>{
           {"", U""}, {"3D D8 00 DE", U"\U0001F600"}, {"00 DE", U"\uFFFD"}, {"3D D8", U"\uFFFD"}}) {
    for (size_t at : {0u, 7u, 39u}) {
      std::vector<uint8_t> text;
      std::u32string expected;
      for (size_t k = 0; k < 40; ++k) {
        if (k == at) {
          const std::vector<uint8_t> s = hex(special.bytes);
          text.insert(text.end(), s.begin(), s.end());
          expected += special.decoded;
        }
        const uint8_t high = k % 3 == 0 ? 0x65 : 0x00;
        text.push_back(static_cast<uint8_t>(0x41 + k % 26));
        text.push_back(high);
        expected += static_cast<char32_t>((high << 8) | (0x41 + k % 26));
      }
      for (size_t offset : {0u, 1u}) {
        std::vector<uint8_t> buffer(offset + text.size());
        std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
        const uint8_t* in = buffer.data() + offset;
        whatwg::Decoded d = whatwg::decode_without_bom(whatwg::encoding_of(EncodingId::Utf16Le), in, text.size(),
                                                       whatwg::DecodeErrors::Replacement);
        EXPECT_EQ(show(code_points(d.text.view())), show(expected)) << special.bytes << " at " << at;
        const bool view = special.decoded.empty() && offset == 0;
        EXPECT_EQ(d.text.block.owned(), !view) << special.bytes << " offset " << offset;
        if (view) {
          EXPECT_EQ(d.text.block.data(), in);
        }
      }
    }
  }
}

TEST(Decode, BomSniffingOverridesTheEncoding) {
  struct BomCase {
    const char* bytes;
    EncodingId label;
    EncodingId used;
    std::u32string expected;
  };
  const BomCase cases[] = {
      {"EF BB BF 68 69", EncodingId::Windows1252, EncodingId::Utf8, U"hi"},
      {"EF BB BF 68 69", EncodingId::Utf16Le, EncodingId::Utf8, U"hi"},
      {"FF FE", EncodingId::Utf8, EncodingId::Utf16Le, U""},
      {"FE FF 00 41", EncodingId::Windows1252, EncodingId::Utf16Be, U"A"},
      {"FF FE 41 00", EncodingId::Utf16Be, EncodingId::Utf16Le, U"A"},
      {"EF BB BF EF BB BF 41", EncodingId::Utf8, EncodingId::Utf8, U"\uFEFFA"},
      {"EF BB BF 41", EncodingId::Replacement, EncodingId::Utf8, U"A"},
      {"EF BB", EncodingId::Utf8, EncodingId::Utf8, U"\uFFFD"},
      {"FE", EncodingId::Utf16Be, EncodingId::Utf16Be, U"\uFFFD"},
      {"EF BB BF FF", EncodingId::Windows1252, EncodingId::Utf8, U"\uFFFD"},
      {"41 42", EncodingId::Replacement, EncodingId::Replacement, U"\uFFFD"},
      {"", EncodingId::Replacement, EncodingId::Replacement, U""},
  };
  for (const BomCase& c : cases) {
    std::vector<uint8_t> in = hex(c.bytes);
    whatwg::DecodedWithBom d = whatwg::decode(whatwg::encoding_of(c.label), in.data(), in.size(),
                                              whatwg::DecodeErrors::Replacement);
    EXPECT_EQ(d.used->id, c.used) << c.bytes;
    EXPECT_EQ(show(code_points(d.decoded.text.view())), show(c.expected)) << c.bytes;
    EXPECT_EQ(d.decoded.malformed, c.expected.find(U'\uFFFD') != std::u32string::npos) << c.bytes;
  }
}

TEST(Decode, AsciiAndLatin1TextComesBackInOneByteForm) {
  std::vector<uint8_t> ascii = hex("68 69 21");
  whatwg::Decoded d = whatwg::decode_without_bom(whatwg::encoding_of(EncodingId::Utf8), ascii.data(), ascii.size(),
                                                 whatwg::DecodeErrors::Fatal);
  EXPECT_EQ(d.text.form, whatwg::TextForm::Latin1);
  EXPECT_EQ(d.text.block.data(), ascii.data());  // a view: nothing was converted
  EXPECT_FALSE(d.text.block.owned());

  std::vector<uint8_t> latin = hex("63 61 66 C3 A9");
  d = whatwg::decode_without_bom(whatwg::encoding_of(EncodingId::Utf8), latin.data(), latin.size(),
                                 whatwg::DecodeErrors::Fatal);
  EXPECT_EQ(d.text.form, whatwg::TextForm::Latin1);
  EXPECT_EQ(show(code_points(d.text.view())), show(U"caf\u00E9"));

  std::vector<uint8_t> wide = hex("63 C3 A9 E2 82 AC C3 A9");
  d = whatwg::decode_without_bom(whatwg::encoding_of(EncodingId::Utf8), wide.data(), wide.size(),
                                 whatwg::DecodeErrors::Fatal);
  EXPECT_EQ(d.text.form, whatwg::TextForm::Utf16);
  EXPECT_EQ(show(code_points(d.text.view())), show(U"c\u00E9\u20AC\u00E9"));

  std::vector<uint8_t> cp1252 = hex("E9 80 E9");
  d = whatwg::decode_without_bom(whatwg::encoding_of(EncodingId::Windows1252), cp1252.data(), cp1252.size(),
                                 whatwg::DecodeErrors::Fatal);
  EXPECT_EQ(d.text.form, whatwg::TextForm::Utf16);
  EXPECT_EQ(show(code_points(d.text.view())), show(U"\u00E9\u20AC\u00E9"));
}

// Long input takes another path: its ASCII start is copied as it is checked
// and the text is never a view. Inputs on both sides of that length, ASCII
// up to a tail that is not (a tail the narrow decoders keep in one-byte form,
// one that needs UTF-16, a malformed one), must decode as their tail alone
// does behind and before the same ASCII.
TEST(Decode, LongAsciiStartsDecodeAsShortOnes) {
  struct Tail {
    EncodingId id;
    const char* bytes;
  };
  const std::vector<Tail> tails = {
      {EncodingId::Utf8, ""},          {EncodingId::Utf8, "C3 A9"},  {EncodingId::Utf8, "E2 82 AC"},
      {EncodingId::Utf8, "F0 9F 98 80"}, {EncodingId::Utf8, "C3"},   {EncodingId::Windows1252, "E9"},
      {EncodingId::Windows1252, "80"}, {EncodingId::Windows1253, "AA"}, {EncodingId::ShiftJis, "82 A0"},
      {EncodingId::ShiftJis, "82"},    {EncodingId::Gbk, "C4 E3"},   {EncodingId::EucKr, "B0 A1"},
      {EncodingId::Big5, "A4 40"},     {EncodingId::EucJp, "A4 A2"},
  };
  const size_t k = whatwg::kOwnedTextMinLength;
  for (const Tail& t : tails) {
    const std::vector<uint8_t> tail = hex(t.bytes);
    const DecodeResult alone = decode(t.id, tail);
    for (size_t ascii : {k - 100, k - 1, k, k + 1, k + 63, k + 64, 3 * k + 17}) {
      std::vector<uint8_t> in(ascii);
      for (size_t i = 0; i < ascii; ++i) in[i] = static_cast<uint8_t>(0x20 + i % 95);
      // At the end, and (when it is whole) in the middle with ASCII after it.
      for (size_t at : {ascii, alone.malformed ? ascii : ascii / 2}) {
        std::vector<uint8_t> bytes(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        bytes.insert(bytes.end(), in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
        std::u32string expected(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
        expected += alone.text;
        expected.append(in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
        whatwg::Decoded d = whatwg::decode_without_bom(whatwg::encoding_of(t.id), bytes.data(), bytes.size(),
                                                       whatwg::DecodeErrors::Replacement);
        ASSERT_TRUE(code_points(d.text.view()) == expected) << t.bytes << " after " << at << " of " << ascii;
        ASSERT_EQ(d.malformed, alone.malformed) << t.bytes;
        // UTF-8 and the single-byte decoders keep text below U+0100 in one
        // byte a character; the others only ASCII.
        const bool narrow_decoder = t.id == EncodingId::Utf8 || t.id == EncodingId::Windows1252 ||
                                    t.id == EncodingId::Windows1253;
        const bool one_byte = std::all_of(expected.begin(), expected.end(), [](char32_t c) { return c < 0x100; });
        EXPECT_EQ(d.text.form == whatwg::TextForm::Latin1, narrow_decoder ? one_byte : tail.empty()) << t.bytes;
        EXPECT_EQ(d.text.block.owned(), bytes.size() >= k || !tail.empty()) << t.bytes << " " << bytes.size();
      }
    }
  }
}

// A stack text lent by the caller holds the text of short input and nothing
// else changes: every encoding decodes the same with and without one, in
// both modes, on lengths on each side of the stack text's bound and of the
// lengths where the UTF-8 decoder changes path, with malformed bytes at the
// start, in the middle or at the end. UTF-8 text that starts in one-byte
// form and then needs UTF-16 is widened inside the stack text.
TEST(Decode, TextInALentRoomIsTheTextWithoutOne) {
  const size_t max = whatwg::kStackTextMaxLength;
  const std::vector<std::vector<uint8_t>> utf8_tokens = {hex("C3 A9"), hex("D0 96"), hex("E6 97 A5"), hex("F0 9F 98 80"),
                                                          hex("41"),    hex("20")};
  std::mt19937 rng(7);
  auto fill = [&](EncodingId id, size_t n, size_t variant) {
    std::vector<uint8_t> in;
    if (id == EncodingId::Utf8) {
      // Latin-1 first (C3 A9), then a mix, so that both the one-byte start
      // and the change to UTF-16 happen inside the stack text.
      while (in.size() < n) {
        const auto& t = in.size() < n / 2 && variant != 0 ? utf8_tokens[0] : utf8_tokens[rng() % utf8_tokens.size()];
        in.insert(in.end(), t.begin(), t.end());
      }
      in.resize(n);
    } else {
      for (size_t i = 0; i < n; ++i) in.push_back(static_cast<uint8_t>(variant == 0 ? rng() : 0x20 + rng() % 0xE0));
    }
    return in;
  };
  whatwg::StackText stack_text;
  for (size_t e = 0; e < whatwg::kEncodingCount; ++e) {
    const auto id = static_cast<EncodingId>(e);
    const whatwg::Encoding& encoding = whatwg::encoding_of(id);
    for (size_t n : {size_t{1}, size_t{2}, size_t{5}, size_t{6}, size_t{15}, size_t{16}, size_t{17}, size_t{18},
                     size_t{63}, size_t{64}, size_t{65}, size_t{127}, size_t{128}, size_t{129}, max - 1, max, max + 1}) {
      for (size_t variant = 0; variant < 2; ++variant) {
        std::vector<uint8_t> clean = fill(id, n, variant);
        for (int error = -1; error < 3; ++error) {
          std::vector<uint8_t> in = clean;
          if (error >= 0) in[error == 0 ? 0 : error == 1 ? n / 2 : n - 1] = 0xFF;
          for (whatwg::DecodeErrors errors : {whatwg::DecodeErrors::Fatal, whatwg::DecodeErrors::Replacement}) {
            const whatwg::Decoded alone = whatwg::decode_without_bom(encoding, in.data(), n, errors);
            const whatwg::Decoded lent = whatwg::decode_without_bom(encoding, in.data(), n, errors, &stack_text);
            const auto* start = reinterpret_cast<const uint8_t*>(stack_text.units);
            const bool in_stack_text = lent.text.block.data() >= start && lent.text.block.data() < start + sizeof stack_text;
            ASSERT_EQ(lent.malformed, alone.malformed) << e << " " << n;
            ASSERT_EQ(lent.text.form, alone.text.form) << e << " " << n;
            ASSERT_TRUE(code_points(lent.text.view()) == code_points(alone.text.view()))
                << e << " " << n << " " << variant << " " << error << ": " << show(code_points(lent.text.view()))
                << " instead of " << show(code_points(alone.text.view()));
            // Text of its own (not a view of the input) is in the stack text exactly
            // when the input fits it.
            if (alone.text.block.owned() && lent.text.length() > 1) {
              EXPECT_EQ(in_stack_text, n <= max) << e << " " << n;
              EXPECT_NE(lent.text.block.owned(), in_stack_text) << e << " " << n;
            }
          }
        }
      }
    }
  }
}

TEST(Utf8, EncodesEveryCodePointAndReplacesLoneSurrogates) {
  // Round trip of every scalar value through UTF-16 and back.
  std::u32string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all += c;
  }
  EncodeResult e = encode(EncodingId::Utf8, all, whatwg::EncodeErrors::Fatal);
  EXPECT_FALSE(e.unmappable);
  DecodeResult d = decode(EncodingId::Utf8, e.bytes, whatwg::DecodeErrors::Fatal);
  EXPECT_FALSE(d.malformed);
  EXPECT_TRUE(d.text == all);

  // Then mixed: lengths of one to four bytes interleaved in pseudo-random
  // order, with lone surrogates among them, against a plain encoder (the
  // encoder takes blocks of units whose lengths it works out side by side).
  std::u16string mixed;
  std::vector<uint8_t> expected;
  uint32_t x = 2463534242u;
  for (int k = 0; k < 200000; ++k) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    const char32_t ranges[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}, {0xD800, 0xDFFF}};
    const auto& range = ranges[(x >> 8) % 5];
    char32_t c = range[0] + (x >> 12) % (range[1] - range[0] + 1);
    if (c >= 0xD800 && c <= 0xDFFF && range[0] != 0xD800) c = 0x41;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate: a trail one (no lead is ever left before it), or a
      // lead one followed by '-'.
      mixed += static_cast<char16_t>(c);
      expected.insert(expected.end(), {0xEF, 0xBF, 0xBD});
      if (c < 0xDC00) mixed += u'-', expected.push_back(0x2D);
      continue;
    }
    if (c < 0x80) {
      expected.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
      expected.insert(expected.end(), {static_cast<uint8_t>(0xC0 | c >> 6), static_cast<uint8_t>(0x80 | (c & 0x3F))});
    } else if (c < 0x10000) {
      expected.insert(expected.end(), {static_cast<uint8_t>(0xE0 | c >> 12), static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)),
                                       static_cast<uint8_t>(0x80 | (c & 0x3F))});
    } else {
      expected.insert(expected.end(), {static_cast<uint8_t>(0xF0 | c >> 18), static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F)),
                                       static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
    }
    if (c < 0x10000) {
      mixed += static_cast<char16_t>(c);
    } else {
      mixed += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      mixed += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  whatwg::Encoded m = whatwg::encode(whatwg::encoding_of(EncodingId::Utf8),
                                     whatwg::TextView::utf16(mixed.data(), mixed.size()), whatwg::EncodeErrors::Fatal);
  ASSERT_EQ(m.bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.bytes.data()));

  struct Lone {
    std::u16string units;
    const char* bytes;
  };
  const Lone cases[] = {
      {u"a\xD800" u"b", "61 EF BF BD 62"},
      {u"\xDC00\xD800", "EF BF BD EF BF BD"},
      {u"\xD83D\xDE00", "F0 9F 98 80"},
      {u"\xD83D", "EF BF BD"},
  };
  for (const Lone& c : cases) {
    whatwg::Encoded r = whatwg::encode(whatwg::encoding_of(EncodingId::Utf16Le),
                                       whatwg::TextView::utf16(c.units.data(), c.units.size()),
                                       whatwg::EncodeErrors::Fatal);
    EXPECT_EQ(r.output->id, EncodingId::Utf8);
    EXPECT_EQ(to_hex(r.bytes.data(), r.bytes.size()), c.bytes);
  }
}

TEST(Ascii, FastPathsAgreeWithScalarOnes) {
  namespace portable = whatwg::portable;
  using Prefix = size_t (*)(const uint8_t*, size_t);
  using Widen = size_t (*)(const uint8_t*, size_t, char16_t*);
  using Narrow = size_t (*)(const char16_t*, size_t, uint8_t*);
  using Copy = size_t (*)(const uint8_t*, size_t, uint8_t*);
  struct Impl {
    const char* name;
    Prefix prefix;
    Widen widen;
    Narrow narrow;
    Copy copy;
  };
  std::vector<Impl> impls = {
      {"portable", portable::prefix, portable::widen, portable::narrow, portable::narrow}};
#if defined(WHATWG_SSE2)
  impls.push_back({"sse2", whatwg::sse2::prefix, whatwg::sse2::widen, whatwg::sse2::narrow, whatwg::sse2::narrow});
#endif
#if defined(WHATWG_NEON)
  impls.push_back({"neon", whatwg::neon::prefix, whatwg::neon::widen, whatwg::neon::narrow, whatwg::neon::narrow});
#endif
  std::mt19937 rng(7);
  for (const Impl& impl : impls) {
    for (size_t n = 0; n < 144; ++n) {
      for (size_t high = 0; high <= n; ++high) {
        // One non-ASCII unit at every position, at an odd offset too.
        for (size_t offset : {0u, 1u}) {
          std::vector<uint8_t> buffer(n + offset);
          for (auto& b : buffer) b = static_cast<uint8_t>(rng() & 0x7F);
          uint8_t* bytes = buffer.data() + offset;
          if (high < n) bytes[high] = static_cast<uint8_t>(0x80 | rng());
          ASSERT_EQ(impl.prefix(bytes, n), portable::prefix_scalar(bytes, n)) << impl.name << " " << n;
          std::vector<char16_t> wide(n + 1, 0), wide_ref(n + 1, 0);
          ASSERT_EQ(impl.widen(bytes, n, wide.data()), portable::copy_ascii_scalar(bytes, n, wide_ref.data())) << impl.name;
          ASSERT_EQ(wide, wide_ref) << impl.name;
          // The copying check writes the run and nothing past it.
          std::vector<uint8_t> copy(n + 1, 0xEE), copy_ref(n + 1, 0xEE);
          ASSERT_EQ(impl.copy(bytes, n, copy.data()), portable::copy_ascii_scalar(bytes, n, copy_ref.data())) << impl.name;
          ASSERT_EQ(copy, copy_ref) << impl.name;
          std::vector<char16_t> units(bytes, bytes + n);
          if (high < n) units[high] = static_cast<char16_t>(0x80 + (rng() & 0x7FFF));
          std::vector<uint8_t> narrow(n + 1, 0), narrow_ref(n + 1, 0);
          ASSERT_EQ(impl.narrow(units.data(), n, narrow.data()), portable::copy_ascii_scalar(units.data(), n, narrow_ref.data()))
              << impl.name;
          ASSERT_EQ(narrow, narrow_ref) << impl.name;
        }
      }
    }
  }
}

// The masks the East Asian hot loops take their steps from, in the word form
// and at the baseline level, against their definitions: blocks drawn from
// the values at the edges of ASCII and of a unit's bytes, so that a carry
// from one byte or unit into the next would show.
TEST(Ascii, BlockMasksMatchTheirDefinitions) {
  namespace ascii = whatwg::ascii;
  const uint8_t byte_values[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  const char16_t unit_values[] = {0x0000, 0x007F, 0x0080, 0x00FF, 0x0100, 0x017F, 0x7F80, 0x7FFF,
                                  0x8000, 0x807F, 0xFF7F, 0xFF80, 0xFFFF};
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    uint8_t bytes[16];
    char16_t units[8];
    unsigned high = 0, ascii_bytes = 0, ascii_units = 0;
    for (unsigned k = 0; k < 16; ++k) {
      bytes[k] = byte_values[rng() % std::size(byte_values)];
      high |= static_cast<unsigned>(bytes[k] >= 0x80) << k;
      if (k < 8) ascii_bytes |= static_cast<unsigned>(bytes[k] < 0x80) << k;
    }
    for (unsigned k = 0; k < 8; ++k) {
      units[k] = unit_values[rng() % std::size(unit_values)];
      ascii_units |= static_cast<unsigned>(units[k] < 0x80) << k;
    }
    ASSERT_EQ(whatwg::portable::high_bits16(bytes), high);
    ASSERT_EQ(ascii::high_bits16(bytes), high);
    ASSERT_EQ(whatwg::portable::ascii_mask8(bytes), ascii_bytes);
    ASSERT_EQ(ascii::ascii_mask8(bytes), ascii_bytes);
    ASSERT_EQ(whatwg::portable::ascii_mask8(units), ascii_units);
    ASSERT_EQ(ascii::ascii_mask8(units), ascii_units);
  }
}

// The baseline level's UTF-8 length count against the portable one, over
// units drawn from every class (ASCII, two and three bytes, high and low
// surrogates) so that pairs, lone halves and a pair cut by the start of the
// range (the unit before it a high surrogate) fall at every place of a step.
TEST(Ascii, Utf8CountStepsAgreeWithThePortableCount) {
  const char16_t values[] = {u'a', 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  std::mt19937 rng(5);
  for (size_t n = 0; n < 80; ++n) {
    for (int round = 0; round < 40; ++round) {
      std::vector<char16_t> units(n);
      for (auto& u : units) u = values[rng() % std::size(values)];
      for (bool after_high : {false, true}) {
        const whatwg::VectorRun expected = whatwg::portable::count_utf8(units.data(), n, after_high);
        const whatwg::VectorRun steps = whatwg::baseline::count_utf8(units.data(), n, after_high);
        ASSERT_LE(steps.read, n);
        const bool high_before = steps.read > 0 ? (units[steps.read - 1] & 0xFC00) == 0xD800 : after_high;
        const whatwg::VectorRun rest =
            whatwg::portable::count_utf8(units.data() + steps.read, n - steps.read, high_before);
        ASSERT_EQ(steps.written + rest.written, expected.written)
            << "n " << n << " after_high " << after_high << " steps took " << steps.read;
      }
    }
  }
}

}  // namespace
