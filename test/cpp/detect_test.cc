// The encoding detector: the UTF-8 check, the hint, the ranking it returns,
// and small samples of each family, encoded by the converter itself. A guess
// counts as right when it decodes the sample to the same text as the true
// encoding does (windows-1252 and ISO-8859-15 agree on most text, say).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/detect/detector.h"
#include "test_support.h"

namespace {

using whatwg::EncodingId;
using whatwg::detect::Candidate;
using whatwg::detect::Options;

const whatwg::Encoding& named(std::string_view label) {
  const whatwg::Encoding* e = whatwg::get_encoding(label);
  EXPECT_NE(e, nullptr) << label;
  return *e;
}

std::vector<uint8_t> bytes_of(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// `utf8` in the encoding, by the converter's encoder (UTF-16 by hand: it has
// no encoder of its own).
std::vector<uint8_t> encoded(std::string_view utf8, std::string_view label) {
  const whatwg::Encoding& utf8_encoding = whatwg::encoding_of(EncodingId::Utf8);
  whatwg::Decoded text = whatwg::decode_without_bom(utf8_encoding, reinterpret_cast<const uint8_t*>(utf8.data()),
                                                    utf8.size(), whatwg::DecodeErrors::Fatal);
  EXPECT_FALSE(text.malformed);
  const whatwg::Encoding& target = named(label);
  if (target.id == EncodingId::Utf16Le || target.id == EncodingId::Utf16Be) {
    std::vector<uint8_t> out;
    const whatwg::TextView v = text.text.view();
    for (size_t i = 0; i < v.length; ++i) {
      const char16_t u = v.form == whatwg::TextForm::Latin1 ? v.latin1_data()[i] : v.utf16_data()[i];
      const uint8_t lo = static_cast<uint8_t>(u & 0xFF), hi = static_cast<uint8_t>(u >> 8);
      if (target.id == EncodingId::Utf16Le) {
        out.push_back(lo);
        out.push_back(hi);
      } else {
        out.push_back(hi);
        out.push_back(lo);
      }
    }
    return out;
  }
  whatwg::Encoded e = whatwg::encode(target, text.text.view(), whatwg::EncodeErrors::Fatal);
  EXPECT_FALSE(e.unmappable) << label;
  return std::vector<uint8_t>(e.bytes.data(), e.bytes.data() + e.bytes.size());
}

std::u32string decoded(const whatwg::Encoding& e, const std::vector<uint8_t>& b) {
  whatwg::Decoded d = whatwg::decode_without_bom(e, b.data(), b.size(), whatwg::DecodeErrors::Replacement);
  return testing_support::code_points(d.text.view());
}

EncodingId best(const std::vector<uint8_t>& b, Options options = {}) {
  return whatwg::detect::detect_best(b.data(), b.size(), options);
}

std::string name_of(EncodingId id) {
  return std::string(whatwg::encoding_of(id).name);
}

TEST(Detect, ValidUtf8WithNonAsciiIsUtf8) {
  for (const char* s : {"caf\xC3\xA9", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xE6\x97\xA5\xE6\x9C\xAC",
                        "emoji \xF0\x9F\x98\x80 end"}) {
    EXPECT_EQ(best(bytes_of(s)), EncodingId::Utf8) << s;
  }
}

TEST(Detect, CutUtf8SequenceAtTheEndCountsOnlyAfterAWholeOne) {
  // A prefix of UTF-8 text may end inside a character...
  EXPECT_EQ(best(bytes_of("caf\xC3\xA9 cr\xC3")), EncodingId::Utf8);
  // ...but a lone lead byte at the end is no evidence of UTF-8 (this is
  // windows-1252 "d\xE9" cut short, or just "dé").
  EXPECT_NE(best(bytes_of("Il a d\xE9")), EncodingId::Utf8);
}

TEST(Detect, AsciiIsUtf8OrTheHintsDefault) {
  const std::vector<uint8_t> ascii = bytes_of("plain ASCII text, nothing else");
  EXPECT_EQ(best(ascii), EncodingId::Utf8);
  struct Case {
    const char* hint;
    EncodingId expected;
  };
  const Case cases[] = {
      {"", EncodingId::Windows1252},         {"jp", EncodingId::ShiftJis},      {".jp", EncodingId::ShiftJis},
      {"example.co.jp", EncodingId::ShiftJis}, {"JA-jp", EncodingId::ShiftJis},  {"zh-TW", EncodingId::Big5},
      {"zh_Hant", EncodingId::Big5},           {"zh-Hant-HK", EncodingId::Big5}, {"zh-CN", EncodingId::Gbk},
      {"ru", EncodingId::Windows1251},         {"be", EncodingId::Windows1252},  {"be-BY", EncodingId::Windows1251},
      {"kr", EncodingId::EucKr},               {"gr", EncodingId::Windows1253},  {"cz", EncodingId::Windows1250},
      {"nowhere", EncodingId::Windows1252},    {"x", EncodingId::Windows1252},
  };
  for (const Case& c : cases) {
    Options o;
    o.tld = c.hint;
    o.allow_utf8 = false;
    EXPECT_EQ(name_of(best(ascii, o)), name_of(c.expected)) << c.hint;
  }
}

TEST(Detect, NeverUtf8WhenNotAllowed) {
  Options o;
  o.allow_utf8 = false;
  const std::vector<uint8_t> b = bytes_of("na\xC3\xAFve caf\xC3\xA9");
  Candidate all[whatwg::detect::kMaxCandidates];
  const size_t n = whatwg::detect::detect(b.data(), b.size(), o, all, whatwg::detect::kMaxCandidates);
  ASSERT_GT(n, 0u);
  for (size_t i = 0; i < n; ++i) EXPECT_NE(all[i].encoding, EncodingId::Utf8);
}

TEST(Detect, RankingIsBestFirstWithoutRepeatsAndFitsTheRoom) {
  const std::vector<uint8_t> b = encoded("Съешь же ещё этих мягких французских булок", "koi8-r");
  Candidate all[whatwg::detect::kMaxCandidates];
  const size_t n = whatwg::detect::detect(b.data(), b.size(), {}, all, whatwg::detect::kMaxCandidates);
  ASSERT_GT(n, 5u);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += all[i].confidence;
    if (i) {
      EXPECT_GE(all[i - 1].confidence, all[i].confidence);
    }
    for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i].encoding, all[j].encoding);
  }
  EXPECT_NEAR(sum, 1.0, 1e-3);
  Candidate three[3];
  EXPECT_EQ(whatwg::detect::detect(b.data(), b.size(), {}, three, 3), 3u);
  EXPECT_EQ(three[0].encoding, all[0].encoding);
  EXPECT_EQ(whatwg::detect::detect(b.data(), b.size(), {}, three, 0), 0u);
  // Valid UTF-8 leads a full ranking too.
  const std::vector<uint8_t> u = bytes_of("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  EXPECT_GT(whatwg::detect::detect(u.data(), u.size(), {}, all, whatwg::detect::kMaxCandidates), 1u);
  EXPECT_EQ(all[0].encoding, EncodingId::Utf8);
}

TEST(Detect, EmptyAndNullInput) {
  EXPECT_EQ(whatwg::detect::detect_best(nullptr, 0, {}), EncodingId::Utf8);
  Options o;
  o.allow_utf8 = false;
  EXPECT_EQ(whatwg::detect::detect_best(nullptr, 0, o), EncodingId::Windows1252);
}

// One short sample per encoding: the detector's guess decodes it to the
// same text.
struct Sample {
  const char* label;
  const char* text;
};
const Sample kSamples[] = {
    {"windows-1252", "Die Würde des Menschen ist unantastbar. Ça va très bien."},
    {"iso-8859-15", "L'œuvre coûte 20 € à l'été."},
    {"windows-1250", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
    {"iso-8859-2", "Zażółć gęślą jaźń, powiedział król."},
    {"windows-1254", "Pijamalı hasta yağız şoföre çabucak güvendi."},
    {"windows-1257", "Įlinkdama fechtuotojo špaga sublykčiojusi pragręžė apvalų arbūzą."},
    {"windows-1251", "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!"},
    {"koi8-r", "Съешь же ещё этих мягких французских булок, да выпей чаю."},
    {"koi8-u", "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!"},
    {"ibm866", "Широкая электрификация южных губерний даст мощный толчок."},
    {"iso-8859-5", "Любя, съешь щипцы, - вздохнёт мэр, - кайф жгуч."},
    {"windows-1253", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία."},
    {"iso-8859-7", "Τάχιστη αλώπηξ βαφής ψημένη γη, δρασκελίζει υπέρ νωθρού κυνός."},
    {"windows-1255", "דג סקרן שט בים מאוכזב ולפתע מצא חברה."},
    {"windows-1256", "صِف خَلقَ خَودِ كَمِثلِ الشَمسِ إِذ بَزَغَت"},
    {"windows-874", "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า กว่าบรรดาฝูงสัตว์เดรัจฉาน"},
    {"shift_jis", "いろはにほへと ちりぬるを わかよたれそ つねならむ"},
    {"euc-jp", "日本語の文章を正しく判定できるかどうかを確かめる。"},
    {"iso-2022-jp", "東京都の天気は晴れのち曇りです。"},
    {"gbk", "我能吞下玻璃而不伤身体。中华人民共和国"},
    {"big5", "我能吞下玻璃而不傷身體。中華民國臺灣"},
    {"euc-kr", "다람쥐 헌 쳇바퀴에 타고파. 대한민국 서울특별시"},
    {"utf-16le", "Hello, world: plain text in sixteen-bit units."},
    {"utf-16be", "Hello, world: plain text in sixteen-bit units."},
    {"utf-16le", "日本語の文章を正しく判定できるかどうか"},
    {"utf-16be", "Съешь же ещё этих мягких французских булок"},
};

TEST(Detect, ShortSamplesOfEachFamily) {
  for (const Sample& s : kSamples) {
    const whatwg::Encoding& truth = named(s.label);
    const std::vector<uint8_t> b = encoded(s.text, s.label);
    const EncodingId guess = best(b);
    EXPECT_EQ(decoded(whatwg::encoding_of(guess), b), decoded(truth, b))
        << s.label << " guessed as " << name_of(guess) << ": " << s.text;
  }
}

TEST(Detect, HintBreaksNearTies) {
  // Three bytes that read as Cyrillic in windows-1251 and as Western letters
  // in windows-1252: the hint decides.
  Options ru;
  ru.tld = "ru";
  const std::vector<uint8_t> b = encoded("Да", "windows-1251");
  EXPECT_EQ(best(b, ru), EncodingId::Windows1251);
}

TEST(Detect, OneMalformedSequenceDoesNotRuleAnEncodingOut) {
  std::vector<uint8_t> b = encoded(
      "日本語の文章を正しく判定できるかどうかを確かめる。今日は良い天気ですね。明日も晴れるでしょう。", "shift_jis");
  b.insert(b.begin() + 20, 0xFF);  // no Shift_JIS sequence starts with it
  EXPECT_EQ(best(b), EncodingId::ShiftJis);
}

TEST(Detect, LongInputAcrossRoundsAndCutSequences) {
  // Far longer than a round, with two-byte characters across every
  // boundary (one ASCII byte shifts them by one).
  const std::vector<uint8_t> unit = encoded("我能吞下玻璃而不伤身体。", "gbk");
  std::vector<uint8_t> b = {'x'};
  while (b.size() < 70000) b.insert(b.end(), unit.begin(), unit.end());
  EXPECT_EQ(best(b), EncodingId::Gbk);
  Candidate top[2];
  whatwg::detect::detect(b.data(), b.size(), {}, top, 2);
  EXPECT_GT(top[0].confidence, 0.99f);
  const std::vector<uint8_t> cyr = encoded("Широкая электрификация южных губерний даст мощный толчок. ", "windows-1251");
  std::vector<uint8_t> c;
  while (c.size() < 70000) c.insert(c.end(), cyr.begin(), cyr.end());
  EXPECT_EQ(best(c), EncodingId::Windows1251);
}

TEST(Detect, Iso2022JpNeedsItsEscapes) {
  const std::vector<uint8_t> b = encoded("東京都の天気は晴れ", "iso-2022-jp");
  EXPECT_EQ(best(b), EncodingId::Iso2022Jp);
  // An escape byte alone is ASCII.
  EXPECT_EQ(best(bytes_of("\x1B[1mbold\x1B[0m")), EncodingId::Utf8);
}

}  // namespace

namespace {

// Arbitrary bytes: every length up to a few rounds' worth, with bytes drawn
// from ranges that reach every decoder's paths (ASCII, zeros, escapes, lead
// and trail bytes). The result is always a ranking of distinct candidates.
TEST(Detect, ArbitraryBytes) {
  uint32_t state = 12345;
  auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  const uint8_t specials[] = {0x00, 0x1B, 0x24, 0x28, 0x42, 0x0E, 0x80, 0x8E, 0x8F, 0xA1, 0xC2, 0xE3, 0xF0, 0xFE, 0xFF, 0xD8, 0xDC};
  Candidate all[whatwg::detect::kMaxCandidates];
  for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{31}, size_t{32}, size_t{33},
                        size_t{255}, size_t{4095}, size_t{4097}, size_t{9000}}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> b(length);
      for (uint8_t& x : b) x = (next() & 1) ? specials[next() % sizeof specials] : static_cast<uint8_t>(next());
      for (bool allow : {true, false}) {
        Options o;
        o.allow_utf8 = allow;
        const size_t n = whatwg::detect::detect(b.data(), b.size(), o, all, whatwg::detect::kMaxCandidates);
        ASSERT_GE(n, 1u);
        uint64_t seen = 0;
        for (size_t i = 0; i < n; ++i) {
          const uint64_t bit = uint64_t{1} << static_cast<unsigned>(all[i].encoding);
          EXPECT_EQ(seen & bit, 0u);
          seen |= bit;
          EXPECT_GE(all[i].confidence, 0.0f);
          EXPECT_LE(all[i].confidence, 1.0f);
          if (!allow) {
            EXPECT_NE(all[i].encoding, EncodingId::Utf8);
          }
        }
        EXPECT_EQ(whatwg::detect::detect_best(b.data(), b.size(), o), all[0].encoding);
      }
    }
  }
}

}  // namespace
