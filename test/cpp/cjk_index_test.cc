// The East Asian codecs against the Encoding Standard's own index files:
// every pointer of every index decodes as the file says through the byte
// sequence of each encoding that uses it, and every code point (all of
// Unicode) encodes to the bytes that each encoder's pointer rule picks from
// the file, or is unmappable.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cjk_codecs.h"
#include "test_support.h"

namespace {

using namespace cjk_test;

// ---------------------------------------------------------------------------
// The index files, by pointer, and the pointer rules of the encoders.

struct Oracle {
  std::vector<char32_t> jis0208, jis0212, euc_kr, gb18030, big5, katakana;
  std::vector<std::pair<uint32_t, char32_t>> ranges;
  // Code point -> pointer under each encoder's rule; -1 for none.
  std::vector<int32_t> jis0208_first, shift_jis, euc_kr_first, gb18030_first, big5_rule;
};

std::vector<char32_t> by_pointer(const std::string& dir, const std::string& name) {
  std::vector<char32_t> table;
  for (auto [pointer, cp] : testing_support::read_index(dir, name)) {
    if (pointer >= table.size()) table.resize(pointer + 1, 0);
    table[pointer] = cp;
  }
  return table;
}

// https://encoding.spec.whatwg.org/#index-pointer, over pointers that `keep`
// accepts; `last` for the code points whose last pointer counts instead.
template <class Keep>
std::vector<int32_t> pointer_rule(const std::vector<char32_t>& index, Keep keep,
                                  const std::vector<char32_t>& last = {}) {
  std::vector<int32_t> rule(0x110000, -1);
  for (size_t p = 0; p < index.size(); ++p) {
    char32_t cp = index[p];
    if (cp == 0 || !keep(p)) continue;
    bool take_last = std::find(last.begin(), last.end(), cp) != last.end();
    if (rule[cp] < 0 || take_last) rule[cp] = static_cast<int32_t>(p);
  }
  return rule;
}

const Oracle* load_oracle() {
  static std::unique_ptr<Oracle> cached;
  static bool tried = false;
  if (tried) return cached.get();
  tried = true;
  auto dir = testing_support::data_dir();
  if (!dir) return nullptr;
  auto o = std::make_unique<Oracle>();
  o->jis0208 = by_pointer(*dir, "jis0208");
  o->jis0212 = by_pointer(*dir, "jis0212");
  o->euc_kr = by_pointer(*dir, "euc-kr");
  o->gb18030 = by_pointer(*dir, "gb18030");
  o->big5 = by_pointer(*dir, "big5");
  o->katakana = by_pointer(*dir, "iso-2022-jp-katakana");
  o->ranges = testing_support::read_index(*dir, "gb18030-ranges");
  auto all = [](size_t) { return true; };
  o->jis0208_first = pointer_rule(o->jis0208, all);
  // https://encoding.spec.whatwg.org/#index-shift_jis-pointer
  o->shift_jis = pointer_rule(o->jis0208, [](size_t p) { return p < 8272 || p > 8835; });
  o->euc_kr_first = pointer_rule(o->euc_kr, all);
  o->gb18030_first = pointer_rule(o->gb18030, all);
  // https://encoding.spec.whatwg.org/#index-big5-pointer
  o->big5_rule = pointer_rule(o->big5, [](size_t p) { return p >= (0xA1 - 0x81) * 157; },
                              {0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345});
  if (o->jis0208.empty() || o->jis0212.empty() || o->euc_kr.empty() || o->gb18030.empty() ||
      o->big5.empty() || o->katakana.size() != 63 || o->ranges.size() != 207) {
    ADD_FAILURE() << "an index file under " << *dir << " is missing or short";
    return nullptr;
  }
  cached = std::move(o);
  return cached.get();
}

#define REQUIRE_ORACLE(var)                                                                     \
  const Oracle* var = load_oracle();                                                            \
  if (var == nullptr) GTEST_SKIP() << "Encoding Standard index files not found at " WHATWG_DATA_DIR \
                                      " (they sit beside the repository in development); skipped"

char32_t at(const std::vector<char32_t>& index, uint32_t pointer) {
  return pointer < index.size() ? index[pointer] : 0;
}

// ---------------------------------------------------------------------------
// Decoding: one sequence per call, compared with what the file says.

std::u16string units(std::initializer_list<char32_t> cps) {
  std::u32string s(cps);
  return testing_support::utf16(s);
}

// Counts mismatches and reports the first few.
class Mismatches {
 public:
  explicit Mismatches(std::string what) : what_(std::move(what)) {}
  ~Mismatches() { EXPECT_EQ(count_, 0u) << what_ << ": " << count_ << " mismatches"; }
  void check(bool ok, const std::string& detail) {
    if (ok) return;
    if (++count_ <= 5) ADD_FAILURE() << what_ << ": " << detail;
  }

 private:
  std::string what_;
  size_t count_ = 0;
};

// Decodes `in` (at most 16 bytes) with Replacement; checks the unit bound.
std::u16string decode_short(const Family& f, const std::vector<uint8_t>& in, bool* malformed) {
  char16_t out[16];
  DecodeOut r = f.decode_replacement(in.data(), in.size(), out);
  EXPECT_LE(r.written, in.size());
  *malformed = r.malformed;
  return std::u16string(out, r.written);
}

// What a two-byte sequence whose pointer has no code point decodes to: one
// U+FFFD, then the trail byte again if it is ASCII (it is restored).
std::u16string unmapped(uint8_t trail) {
  std::u16string s(1, u'\uFFFD');
  if (trail < 0x80) s += static_cast<char16_t>(trail);
  return s;
}

void check_pair_decoding(const Family& f, size_t pointers, const std::vector<uint8_t>& prefix,
                         std::array<uint8_t, 2> (*bytes_of)(uint32_t),
                         std::u16string (*expected_of)(const Oracle&, uint32_t, uint8_t trail, bool* malformed),
                         const Oracle& o, const std::string& what) {
  Mismatches bad(what);
  for (uint32_t p = 0; p < pointers; ++p) {
    std::array<uint8_t, 2> seq = bytes_of(p);
    std::vector<uint8_t> in = prefix;
    in.insert(in.end(), seq.begin(), seq.end());
    bool expect_malformed = false;
    std::u16string expected = expected_of(o, p, seq[1], &expect_malformed);
    bool malformed = false;
    std::u16string got = decode_short(f, in, &malformed);
    bad.check(got == expected && malformed == expect_malformed,
              "pointer " + std::to_string(p) + " (" + hex(in) + "): got " + show16(got) + ", expected " +
                  show16(expected));
  }
}

std::u16string from_index(const std::vector<char32_t>& index, uint32_t p, uint8_t trail, bool* malformed) {
  char32_t cp = at(index, p);
  if (cp == 0) {
    *malformed = true;
    return unmapped(trail);
  }
  return units({cp});
}

TEST(CjkIndexDecode, ShiftJisEveryJis0208PointerAndTheUserDefinedRange) {
  REQUIRE_ORACLE(o);
  // https://encoding.spec.whatwg.org/#shift_jis-encoder, steps 9 to 13.
  auto bytes = [](uint32_t p) -> std::array<uint8_t, 2> {
    uint32_t lead = p / 188, trail = p % 188;
    return {static_cast<uint8_t>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
            static_cast<uint8_t>(trail + (trail < 0x3F ? 0x40 : 0x41))};
  };
  auto expected = [](const Oracle& o, uint32_t p, uint8_t trail, bool* malformed) {
    if (p >= 8836 && p <= 10715) return units({0xE000 + (p - 8836)});
    return from_index(o.jis0208, p, trail, malformed);
  };
  check_pair_decoding(kShiftJis, 11280, {}, bytes, expected, *o, "Shift_JIS");
}

TEST(CjkIndexDecode, EucJpEveryJis0208AndJis0212Pointer) {
  REQUIRE_ORACLE(o);
  auto bytes = [](uint32_t p) -> std::array<uint8_t, 2> {
    return {static_cast<uint8_t>(p / 94 + 0xA1), static_cast<uint8_t>(p % 94 + 0xA1)};
  };
  check_pair_decoding(kEucJp, 94 * 94, {}, bytes,
                      [](const Oracle& o, uint32_t p, uint8_t t, bool* m) { return from_index(o.jis0208, p, t, m); },
                      *o, "EUC-JP jis0208");
  check_pair_decoding(kEucJp, 94 * 94, {0x8F}, bytes,
                      [](const Oracle& o, uint32_t p, uint8_t t, bool* m) { return from_index(o.jis0212, p, t, m); },
                      *o, "EUC-JP jis0212");
}

TEST(CjkIndexDecode, Iso2022JpEveryJis0208Pointer) {
  REQUIRE_ORACLE(o);
  Mismatches bad("ISO-2022-JP");
  for (uint32_t p = 0; p < 94 * 94; ++p) {
    std::vector<uint8_t> in = {0x1B, 0x24, 0x42, static_cast<uint8_t>(p / 94 + 0x21),
                               static_cast<uint8_t>(p % 94 + 0x21), 0x1B, 0x28, 0x42};
    bool malformed = false;
    std::u16string got = decode_short(kIso2022Jp, in, &malformed);
    char32_t cp = at(o->jis0208, p);
    std::u16string expected = cp ? units({cp}) : u"\uFFFD";
    bad.check(got == expected && malformed == (cp == 0),
              "pointer " + std::to_string(p) + ": got " + show16(got) + ", expected " + show16(expected));
  }
}

TEST(CjkIndexDecode, EucKrEveryPointer) {
  REQUIRE_ORACLE(o);
  auto bytes = [](uint32_t p) -> std::array<uint8_t, 2> {
    return {static_cast<uint8_t>(p / 190 + 0x81), static_cast<uint8_t>(p % 190 + 0x41)};
  };
  check_pair_decoding(kEucKr, 126 * 190, {}, bytes,
                      [](const Oracle& o, uint32_t p, uint8_t t, bool* m) { return from_index(o.euc_kr, p, t, m); },
                      *o, "EUC-KR");
}

TEST(CjkIndexDecode, Big5EveryPointerAndTheFourThatDecodeToTwoCodePoints) {
  REQUIRE_ORACLE(o);
  auto bytes = [](uint32_t p) -> std::array<uint8_t, 2> {
    uint32_t trail = p % 157;
    return {static_cast<uint8_t>(p / 157 + 0x81), static_cast<uint8_t>(trail + (trail < 0x3F ? 0x40 : 0x62))};
  };
  auto expected = [](const Oracle& o, uint32_t p, uint8_t trail, bool* malformed) {
    switch (p) {
      case 1133: return units({0x00CA, 0x0304});
      case 1135: return units({0x00CA, 0x030C});
      case 1164: return units({0x00EA, 0x0304});
      case 1166: return units({0x00EA, 0x030C});
      default: return from_index(o.big5, p, trail, malformed);
    }
  };
  check_pair_decoding(kBig5, 126 * 157, {}, bytes, expected, *o, "Big5");
}

TEST(CjkIndexDecode, Gb18030AndGbkEveryTwoBytePointer) {
  REQUIRE_ORACLE(o);
  auto bytes = [](uint32_t p) -> std::array<uint8_t, 2> {
    uint32_t trail = p % 190;
    return {static_cast<uint8_t>(p / 190 + 0x81), static_cast<uint8_t>(trail + (trail < 0x3F ? 0x40 : 0x41))};
  };
  check_pair_decoding(kGb18030, 126 * 190, {}, bytes,
                      [](const Oracle& o, uint32_t p, uint8_t t, bool* m) { return from_index(o.gb18030, p, t, m); },
                      *o, "gb18030 two-byte");
}

// https://encoding.spec.whatwg.org/#index-gb18030-ranges-code-point, from
// the ranges file. Pointers must come in ascending order (a cursor walks
// the ranges).
class RangesCodePoint {
 public:
  explicit RangesCodePoint(const std::vector<std::pair<uint32_t, char32_t>>& ranges) : ranges_(ranges) {}
  char32_t operator()(uint32_t pointer) {
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    if (pointer == 7457) return 0xE7C7;
    while (next_ < ranges_.size() && ranges_[next_].first <= pointer) ++next_;
    const auto& [offset, cp] = ranges_[next_ - 1];
    return cp + pointer - offset;
  }

 private:
  const std::vector<std::pair<uint32_t, char32_t>>& ranges_;
  size_t next_ = 0;
};

TEST(CjkIndexDecode, Gb18030EveryFourBytePointer) {
  REQUIRE_ORACLE(o);
  Mismatches bad("gb18030 four-byte");
  RangesCodePoint ranges(o->ranges);
  // Every pointer four bytes can form: 0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39.
  for (uint32_t p = 0; p < 126 * 10 * 126 * 10; ++p) {
    std::vector<uint8_t> in = {static_cast<uint8_t>(p / 12600 + 0x81), static_cast<uint8_t>(p / 1260 % 10 + 0x30),
                               static_cast<uint8_t>(p / 10 % 126 + 0x81), static_cast<uint8_t>(p % 10 + 0x30)};
    bool malformed = false;
    std::u16string got = decode_short(kGb18030, in, &malformed);
    char32_t cp = ranges(p);
    std::u16string expected = cp ? units({cp}) : u"\uFFFD";
    bad.check(got == expected && malformed == (cp == 0),
              "pointer " + std::to_string(p) + " (" + hex(in) + "): got " + show16(got) + ", expected " +
                  show16(expected));
  }
}

// ---------------------------------------------------------------------------
// Encoding: every code point, one per call, against the pointer rules.

struct Expected {
  std::vector<uint8_t> bytes;  // the bytes, or the reference under Html
  bool unmappable = false;
};

Expected bytes(std::initializer_list<unsigned> b) {
  Expected e;
  for (unsigned x : b) e.bytes.push_back(static_cast<uint8_t>(x));
  return e;
}

Expected reference(char32_t cp) {
  Expected e;
  std::string s = "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
  e.bytes.assign(s.begin(), s.end());
  e.unmappable = true;
  return e;
}

int32_t rule_at(const std::vector<int32_t>& rule, char32_t cp) { return cp < rule.size() ? rule[cp] : -1; }

// The same code points in one text, with a space after about one in eight
// of them, encoded in one call: the encoders' hot loops take blocks of
// several units, so every code point must also come out right in pure,
// mixed and ASCII blocks, not only alone. (Stateless encoders only: there
// the text's bytes are the code points' bytes one after another.)
template <class Unit>
void check_whole_text(const Family& f, EncodeOut (*encode)(const Unit*, size_t, uint8_t*), const std::vector<Unit>& text,
                      const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> out(f.max_encoded(text.size(), EncodeErrors::Html) + 1);
  EncodeOut r = encode(text.data(), text.size(), out.data());
  out.resize(std::min(out.size(), r.written));
  if (out == expected) return;
  size_t at = std::mismatch(out.begin(), out.end(), expected.begin(), expected.end()).first - out.begin();
  size_t from = at < 8 ? 0 : at - 8;
  auto around = [&](const std::vector<uint8_t>& v) {
    return testing_support::to_hex(v.data() + std::min(from, v.size()), std::min<size_t>(24, v.size() - std::min(from, v.size())));
  };
  ADD_FAILURE() << f.name << " (" << sizeof(Unit) * 8 << "-bit units), whole text: " << out.size() << " bytes, expected "
                << expected.size() << "; from byte " << from << " got " << around(out) << ", expected " << around(expected);
}

void check_every_code_point(const Family& f, Expected (*expected_of)(const Oracle&, char32_t),
                            const Oracle& o, bool stateless = true) {
  Mismatches bad(f.name);
  std::vector<char16_t> text;
  std::vector<uint8_t> text_bytes;
  std::vector<uint8_t> latin1;
  std::vector<uint8_t> latin1_bytes;
  uint32_t spacing = 12345;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;  // no surrogates in scalar values
    std::u16string in = units({cp});
    uint8_t out[32];
    size_t max = f.max_encoded(in.size(), EncodeErrors::Html);
    EncodeOut r = f.encode_html(in.data(), in.size(), out);
    Expected e = expected_of(o, cp);
    bool ok = r.written <= max && r.unmappable == e.unmappable && r.written == e.bytes.size() &&
              std::equal(e.bytes.begin(), e.bytes.end(), out);
    if (!ok) {
      char name[16];
      snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      bad.check(false, std::string(name) + ": got " + testing_support::to_hex(out, std::min<size_t>(r.written, 32)) +
                           (r.unmappable ? " (unmappable)" : "") + ", expected " + hex(e.bytes) +
                           (e.unmappable ? " (unmappable)" : ""));
    }
    if (!stateless) continue;
    spacing = spacing * 1103515245 + 12345;
    const bool space = (spacing >> 28) < 2;
    text.insert(text.end(), in.begin(), in.end());
    text_bytes.insert(text_bytes.end(), e.bytes.begin(), e.bytes.end());
    if (space) text.push_back(u' '), text_bytes.push_back(' ');
    if (cp <= 0xFF) {
      latin1.push_back(static_cast<uint8_t>(cp));
      latin1_bytes.insert(latin1_bytes.end(), e.bytes.begin(), e.bytes.end());
      if (space) latin1.push_back(' '), latin1_bytes.push_back(' ');
    }
  }
  if (!stateless) return;
  check_whole_text(f, f.encode_html, text, text_bytes);
  check_whole_text(f, f.encode_html_latin1, latin1, latin1_bytes);
}

TEST(CjkIndexEncode, ShiftJisEveryCodePoint) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kShiftJis, [](const Oracle& o, char32_t cp) {
    // https://encoding.spec.whatwg.org/#shift_jis-encoder
    if (cp < 0x80 || cp == 0x80) return bytes({cp});
    if (cp == 0xA5) return bytes({0x5C});
    if (cp == 0x203E) return bytes({0x7E});
    if (cp >= 0xFF61 && cp <= 0xFF9F) return bytes({cp - 0xFF61 + 0xA1});
    int32_t p = rule_at(o.shift_jis, cp == 0x2212 ? 0xFF0D : cp);
    if (p < 0) return reference(cp);
    unsigned lead = p / 188, trail = p % 188;
    return bytes({lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41)});
  }, *o);
}

TEST(CjkIndexEncode, EucJpEveryCodePoint) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kEucJp, [](const Oracle& o, char32_t cp) {
    // https://encoding.spec.whatwg.org/#euc-jp-encoder
    if (cp < 0x80) return bytes({cp});
    if (cp == 0xA5) return bytes({0x5C});
    if (cp == 0x203E) return bytes({0x7E});
    if (cp >= 0xFF61 && cp <= 0xFF9F) return bytes({0x8E, cp - 0xFF61 + 0xA1});
    int32_t p = rule_at(o.jis0208_first, cp == 0x2212 ? 0xFF0D : cp);
    if (p < 0) return reference(cp);
    return bytes({p / 94 + 0xA1u, p % 94 + 0xA1u});
  }, *o);
}

TEST(CjkIndexEncode, Iso2022JpEveryCodePointFromTheAsciiState) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kIso2022Jp, [](const Oracle& o, char32_t cp) {
    // https://encoding.spec.whatwg.org/#iso-2022-jp-encoder
    if (cp == 0x0E || cp == 0x0F || cp == 0x1B) return reference(0xFFFD);
    if (cp < 0x80) return bytes({cp});
    if (cp == 0xA5) return bytes({0x1B, 0x28, 0x4A, 0x5C, 0x1B, 0x28, 0x42});
    if (cp == 0x203E) return bytes({0x1B, 0x28, 0x4A, 0x7E, 0x1B, 0x28, 0x42});
    char32_t c = cp == 0x2212 ? 0xFF0D : cp;
    if (c >= 0xFF61 && c <= 0xFF9F) c = o.katakana[c - 0xFF61];
    int32_t p = rule_at(o.jis0208_first, c);
    if (p < 0) return reference(cp);
    return bytes({0x1B, 0x24, 0x42, p / 94 + 0x21u, p % 94 + 0x21u, 0x1B, 0x28, 0x42});
  }, *o, /*stateless=*/false);
}

TEST(CjkIndexEncode, EucKrEveryCodePoint) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kEucKr, [](const Oracle& o, char32_t cp) {
    if (cp < 0x80) return bytes({cp});
    int32_t p = rule_at(o.euc_kr_first, cp);
    if (p < 0) return reference(cp);
    return bytes({p / 190 + 0x81u, p % 190 + 0x41u});
  }, *o);
}

TEST(CjkIndexEncode, Big5EveryCodePoint) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kBig5, [](const Oracle& o, char32_t cp) {
    if (cp < 0x80) return bytes({cp});
    int32_t p = rule_at(o.big5_rule, cp);
    if (p < 0) return reference(cp);
    unsigned trail = p % 157;
    return bytes({p / 157 + 0x81u, trail + (trail < 0x3F ? 0x40 : 0x62)});
  }, *o);
}

// https://encoding.spec.whatwg.org/#gb18030-encoder, step 5.
const std::pair<char32_t, std::array<uint8_t, 2>> kGb18030EncoderTable[] = {
    {0xE78D, {0xA6, 0xD9}}, {0xE78E, {0xA6, 0xDA}}, {0xE78F, {0xA6, 0xDB}}, {0xE790, {0xA6, 0xDC}},
    {0xE791, {0xA6, 0xDD}}, {0xE792, {0xA6, 0xDE}}, {0xE793, {0xA6, 0xDF}}, {0xE794, {0xA6, 0xEC}},
    {0xE795, {0xA6, 0xED}}, {0xE796, {0xA6, 0xF3}}, {0xE81E, {0xFE, 0x59}}, {0xE826, {0xFE, 0x61}},
    {0xE82B, {0xFE, 0x66}}, {0xE82C, {0xFE, 0x67}}, {0xE832, {0xFE, 0x6D}}, {0xE843, {0xFE, 0x7E}},
    {0xE854, {0xFE, 0x90}}, {0xE864, {0xFE, 0xA0}},
};

// Steps 2 to 7, shared by GBK; nothing when the code point goes on to step 8.
std::optional<Expected> gb18030_two_byte(const Oracle& o, char32_t cp) {
  if (cp < 0x80) return bytes({cp});
  if (cp == 0xE5E5) return reference(cp);
  for (const auto& [c, b] : kGb18030EncoderTable) {
    if (c == cp) return bytes({b[0], b[1]});
  }
  int32_t p = rule_at(o.gb18030_first, cp);
  if (p < 0) return std::nullopt;
  unsigned trail = p % 190;
  return bytes({p / 190 + 0x81u, trail + (trail < 0x3F ? 0x40 : 0x41)});
}

TEST(CjkIndexEncode, Gb18030EveryCodePoint) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kGb18030, [](const Oracle& o, char32_t cp) {
    if (auto e = gb18030_two_byte(o, cp)) return *e;
    // https://encoding.spec.whatwg.org/#index-gb18030-ranges-pointer
    uint32_t pointer = 7457;
    if (cp != 0xE7C7) {
      auto it = std::upper_bound(o.ranges.begin(), o.ranges.end(), cp,
                                 [](char32_t c, const std::pair<uint32_t, char32_t>& r) { return c < r.second; });
      pointer = (it - 1)->first + (cp - (it - 1)->second);
    }
    return bytes({pointer / 12600 + 0x81, pointer / 1260 % 10 + 0x30, pointer / 10 % 126 + 0x81,
                  pointer % 10 + 0x30});
  }, *o);
}

TEST(CjkIndexEncode, GbkEveryCodePoint) {
  REQUIRE_ORACLE(o);
  check_every_code_point(kGbk, [](const Oracle& o, char32_t cp) {
    if (cp == 0x20AC) return bytes({0x80});
    if (auto e = gb18030_two_byte(o, cp)) return *e;
    return reference(cp);
  }, *o);
}

}  // namespace
