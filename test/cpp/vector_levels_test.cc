// The UTF-8 kernels of every vector level this machine runs, against the
// decoder's and encoder's steps: the part a kernel converts must be exactly
// what the steps write for it, a kernel must stop only at a
// boundary and for a reason, and on well-formed input it must take all but
// the short tail. A level the machine (or the build) lacks is skipped with
// a line saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "encoding/codecs/unicode.h"
#include "encoding/simd/utf8_vector.h"
#include "encoding/simd/vector_levels.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using whatwg::VectorLevel;
using whatwg::VectorRun;

struct Level {
  VectorLevel level;
  whatwg::Utf8Kernels kernels;
  // Each kernel leaves less than this at the end of well-formed input: the
  // bytes or units of a block and what a block reads past its end (and, for
  // decoding, the start of a sequence the last block ended inside).
  size_t decode_tail;
  size_t encode_tail;
  size_t count_tail;
};

std::vector<Level> levels_with_kernels() {
  std::vector<Level> out;
#if defined(WHATWG_RUNTIME_LEVELS)
  using namespace whatwg;
  out.push_back({VectorLevel::Sse41, {sse41::decode_utf8, sse41::encode_utf8, sse41::count_utf8}, 21, 17, 32});
  out.push_back({VectorLevel::Avx2, {avx2::decode_utf8, avx2::encode_utf8, avx2::count_utf8}, 37, 33, 16});
  out.push_back({VectorLevel::Avx512, {avx512::decode_utf8, avx512::encode_utf8, avx512::count_utf8}, 69, 65, 64});
  out.push_back({VectorLevel::Avx512Vbmi2,
                 {avx512_vbmi2::decode_utf8, avx512_vbmi2::encode_utf8, avx512_vbmi2::count_utf8}, 69, 81, 64});
#endif
  std::vector<Level> runnable;
  for (const Level& l : out) {
    if (whatwg::vector_level_available(l.level)) {
      runnable.push_back(l);
    } else {
      std::printf("[  SKIP    ] %s: not available on this machine\n", whatwg::vector_level_name(l.level));
    }
  }
  if (out.empty()) std::printf("[  SKIP    ] no vector level with kernels in this build\n");
  return runnable;
}

// Tokens of every length, well-formed and not, drawn mostly from the first
// `good` entries so that long well-formed stretches meet the errors at
// every position of a block.
const char* const kByteTokens[] = {
    "41", "20", "0A", "7F", "C3 A9", "D0 96", "C2 80", "DF BF", "E6 97 A5", "E0 A0 80", "ED 9F BF", "EF BF BF",
    "EE 80 80", "F0 9F 98 80", "F0 90 80 80", "F4 8F BF BF",
    // malformed
    "80", "BF", "C0 80", "C1 BF", "C2", "E0 80", "E0 9F BF", "ED A0 80", "E6 97", "F0 8F", "F0 80 80 80",
    "F4 90", "F5 80", "F8", "FF", "E6", "C3 C3"};
constexpr size_t kGoodByteTokens = 16;

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t tokens, unsigned error_one_in) {
  static const std::vector<std::vector<uint8_t>> alphabet = [] {
    std::vector<std::vector<uint8_t>> a;
    for (const char* t : kByteTokens) a.push_back(hex(t));
    return a;
  }();
  std::vector<uint8_t> in;
  // Runs of one token now and then: ASCII blocks, CJK blocks, emoji blocks.
  for (size_t k = 0; k < tokens; ++k) {
    const bool error = error_one_in != 0 && rng() % error_one_in == 0;
    const auto& t = alphabet[error ? rng() % std::size(kByteTokens) : rng() % kGoodByteTokens];
    const size_t repeat = rng() % 4 == 0 ? 1 + rng() % 20 : 1;
    for (size_t r = 0; r < repeat; ++r) in.insert(in.end(), t.begin(), t.end());
  }
  return in;
}

TEST(VectorLevels, TheBestLevelIsOneThisMachineRuns) {
  EXPECT_TRUE(whatwg::vector_level_available(whatwg::best_vector_level()));
  EXPECT_TRUE(whatwg::vector_level_available(VectorLevel::Portable));
  std::printf("best vector level here: %s\n", whatwg::vector_level_name(whatwg::best_vector_level()));
  // Under an emulated processor CTest names the level its features give.
  if (const char* expected = std::getenv("WHATWG_TEST_BEST_LEVEL")) {
    EXPECT_STREQ(whatwg::vector_level_name(whatwg::best_vector_level()), expected);
  }
}

// Runs a level's decode kernel on `in` and checks it: what it wrote is what
// the steps decode from the part it read, and that part ends at a sequence
// boundary (it and the rest decode on their own as they do together); on
// well-formed input it takes everything but a short tail. Empty when all
// holds, else what went wrong.
std::string check_decode_kernel(const Level& l, const std::vector<uint8_t>& in, bool well_formed) {
  // The kernel may read no byte past n: a copy of exactly n bytes lets the
  // sanitizers see it.
  const size_t n = in.size();
  const std::vector<uint8_t> exact(in);
  std::vector<char16_t> out(n + 1, u'\0');
  const VectorRun run = l.kernels.decode(exact.data(), n, out.data());
  bool ok = run.read <= n && run.written <= n;
  if (ok) {
    const std::vector<uint8_t> taken(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(run.read));
    const std::vector<uint8_t> rest(in.begin() + static_cast<std::ptrdiff_t>(run.read), in.end());
    const std::u32string got = code_points(whatwg::TextView::utf16(out.data(), run.written));
    ok = got == reference_utf8(taken) && got + reference_utf8(rest) == reference_utf8(in) &&
         got.find(U'\uFFFD') == std::u32string::npos;
  }
  if (ok && well_formed) ok = n - run.read < l.decode_tail;
  if (ok) return std::string();
  return to_hex(in.data(), n) + ": read " + std::to_string(run.read) + " of " + std::to_string(n) + ", wrote " +
         std::to_string(run.written) + " units";
}

TEST(VectorLevels, Utf8DecodeKernelsAgreeWithThePortableDecoder) {
  for (const Level& l : levels_with_kernels()) {
    SCOPED_TRACE(whatwg::vector_level_name(l.level));
    std::mt19937 rng(7);
    int failures = 0;
    for (int round = 0; round < 20000 && failures < 5; ++round) {
      const unsigned error_one_in = round % 3 == 0 ? 0 : 40;
      const std::vector<uint8_t> in = random_bytes(rng, rng() % 160, error_one_in);
      if (const std::string e = check_decode_kernel(l, in, error_one_in == 0); !e.empty()) {
        ++failures;
        ADD_FAILURE() << e;
      }
    }
  }
}

// The kernels take blocks at a fixed stride, so a sequence may begin in one
// block and end in the next, and the next block checks it. Every token, well
// formed or not, at every place around the first two block boundaries,
// among ASCII, two-byte and three-byte text.
TEST(VectorLevels, Utf8DecodeKernelsCheckSequencesAcrossBlocks) {
  const std::vector<std::vector<uint8_t>> fillers = {hex("61"), hex("C3 A9"), hex("E6 97 A5"), hex("F0 9F 98 80")};
  for (const Level& l : levels_with_kernels()) {
    SCOPED_TRACE(whatwg::vector_level_name(l.level));
    const size_t block = l.decode_tail < 40 ? 32 : 64;
    int failures = 0;
    for (size_t t = 0; t < std::size(kByteTokens) && failures < 5; ++t) {
      const std::vector<uint8_t> token = hex(kByteTokens[t]);
      for (const auto& before : fillers) {
        for (const auto& after : fillers) {
          for (size_t at = block - 5; at <= 2 * block + 1 && failures < 5; ++at) {
            // ASCII up to `at` less what a filler of `before` fits, then the
            // token, then `after` for three blocks more.
            std::vector<uint8_t> in;
            while (in.size() + before.size() <= at) in.insert(in.end(), before.begin(), before.end());
            while (in.size() < at) in.push_back(0x62);
            in.insert(in.end(), token.begin(), token.end());
            while (in.size() < at + 3 * block) in.insert(in.end(), after.begin(), after.end());
            if (const std::string e = check_decode_kernel(l, in, t < kGoodByteTokens); !e.empty()) {
              ++failures;
              ADD_FAILURE() << e;
            }
          }
        }
      }
    }
  }
}

// The whole decoder, kernel and portable loops together: where a kernel
// hands over at a malformed block and takes over again after it, the text
// is the steps' text, U+FFFD for U+FFFD.
TEST(VectorLevels, Utf8DecoderHandsOverAtMalformedBlocksAndBack) {
  std::mt19937 rng(3);
  int failures = 0;
  for (int round = 0; round < 5000 && failures < 5; ++round) {
    const std::vector<uint8_t> in = random_bytes(rng, rng() % 200, 25);
    const std::u32string expected = reference_utf8(in);
    const DecodeResult r = decode(whatwg::EncodingId::Utf8, in);
    if (r.text != expected) {
      ++failures;
      ADD_FAILURE() << to_hex(in.data(), in.size()) << ": got " << show(r.text) << ", expected " << show(expected);
    }
  }
}

std::u16string random_units(std::mt19937& rng, size_t count, unsigned lone_one_in) {
  std::u16string s;
  for (size_t k = 0; k < count; ++k) {
    const unsigned kind = rng() % 8;
    const size_t repeat = rng() % 4 == 0 ? 1 + rng() % 20 : 1;
    for (size_t r = 0; r < repeat; ++r) {
      if (lone_one_in != 0 && rng() % lone_one_in == 0) {
        s += static_cast<char16_t>(rng() % 2 ? 0xD800 + rng() % 0x400 : 0xDC00 + rng() % 0x400);
        continue;
      }
      switch (kind) {
        case 0: case 1: s += static_cast<char16_t>(rng() % 0x80); break;
        case 2: s += static_cast<char16_t>(0x80 + rng() % 0x780); break;
        case 3: case 4: s += static_cast<char16_t>(0x800 + rng() % (0xD800 - 0x800)); break;
        case 5: s += static_cast<char16_t>(0xE000 + rng() % 0x2000); break;
        default: {
          const char32_t c = 0x10000 + rng() % 0x100000;
          s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
      }
    }
  }
  return s;
}

// UTF-8 of UTF-16 units as the encoder's steps write it: a pair as one
// code point, a lone surrogate as U+FFFD.
std::vector<uint8_t> reference_encode(const std::u16string& s, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
      out.insert(out.end(), {static_cast<uint8_t>(0xC0 | c >> 6), static_cast<uint8_t>(0x80 | (c & 0x3F))});
    } else if (c < 0x10000) {
      out.insert(out.end(), {static_cast<uint8_t>(0xE0 | c >> 12), static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)),
                             static_cast<uint8_t>(0x80 | (c & 0x3F))});
    } else {
      out.insert(out.end(), {static_cast<uint8_t>(0xF0 | c >> 18), static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F)),
                             static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
    }
  }
  return out;
}

// What is wrong with the encode kernel's run over `s`, or nothing: the bytes
// must be the portable encoder's for the units it read, it takes no lone
// surrogate and never stops between the halves of a pair, and over text
// with no lone surrogate it leaves less than its tail.
std::string check_encode_kernel(const Level& l, const std::u16string& s, bool well_formed) {
  const size_t n = s.size();
  // Exactly the room the converter gives: utf8_capacity.
  std::vector<uint8_t> out(whatwg::utf8_capacity(s.data(), n));
  const VectorRun run = l.kernels.encode(s.data(), n, out.data());
  const std::vector<uint8_t> expected = reference_encode(s, run.read);
  bool ok = run.read <= n && run.written == expected.size() &&
            std::equal(expected.begin(), expected.end(), out.begin());
  for (size_t i = 0; ok && i < run.read; ++i) {
    const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF, low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
    if (high) ok = i + 1 < run.read && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF, ++i;
    else if (low) ok = false;
  }
  if (ok && run.read > 0 && run.read < n) ok = !(s[run.read - 1] >= 0xD800 && s[run.read - 1] <= 0xDBFF &&
                                                 s[run.read] >= 0xDC00 && s[run.read] <= 0xDFFF);
  if (ok && well_formed) ok = n - run.read < l.encode_tail;
  if (ok) return {};
  std::string units;
  for (char16_t u : s) units += std::to_string(static_cast<unsigned>(u)) + " ";
  return units + ": read " + std::to_string(run.read) + " of " + std::to_string(n) + ", wrote " +
         std::to_string(run.written) + ", portable " + std::to_string(expected.size());
}

TEST(VectorLevels, Utf8EncodeAndCountKernelsAgreeWithThePortableEncoder) {
  for (const Level& l : levels_with_kernels()) {
    SCOPED_TRACE(whatwg::vector_level_name(l.level));
    std::mt19937 rng(5);
    int failures = 0;
    for (int round = 0; round < 20000 && failures < 5; ++round) {
      const unsigned lone_one_in = round % 3 == 0 ? 0 : 60;
      const std::u16string s = random_units(rng, rng() % 120, lone_one_in);
      const size_t n = s.size();
      std::string e = check_encode_kernel(l, s, lone_one_in == 0);
      // The count of bytes beyond one a unit, for the units it counted (two
      // less for each low surrogate right after a high one among them), and
      // all but a short tail counted (a level without a count kernel
      // leaves the count to the baseline).
      if (l.kernels.count != nullptr) {
        const VectorRun counted = l.kernels.count(s.data(), n);
        size_t extra = 0;
        for (size_t i = 0; i < counted.read && i < n; ++i) {
          extra += (s[i] >= 0x80) + (s[i] >= 0x800);
          if (i > 0 && (s[i] & 0xFC00) == 0xDC00 && (s[i - 1] & 0xFC00) == 0xD800) extra -= 2;
        }
        if (e.empty() && !(counted.read <= n && n - counted.read < l.count_tail && counted.written == extra)) {
          e = "count: read " + std::to_string(counted.read) + " of " + std::to_string(n);
        }
      }
      if (!e.empty()) {
        ++failures;
        ADD_FAILURE() << e;
      }
    }
  }
}

// A pair, a lone half or a character of each length at every position
// around the ends of the first two steps (32 units), between fillers of
// each kind: a pair cut by a step's end must come out whole, a lone half
// must stop the kernel before it.
TEST(VectorLevels, Utf8EncodeKernelsCarryPairsAcrossSteps) {
  const std::u16string tokens[] = {u"\U0001F600", u"\U0010FFFF", std::u16string(1, u'\xD800'),
                                   std::u16string(1, u'\xDC00'), std::u16string(1, u'\xDBFF') + u"a", u"a",
                                   u"\u00E9", u"\u65E5"};
  const std::u16string fillers[] = {u"a", u"\u00E9", u"\u65E5", u"\U0001F600"};
  for (const Level& l : levels_with_kernels()) {
    SCOPED_TRACE(whatwg::vector_level_name(l.level));
    int failures = 0;
    for (const std::u16string& token : tokens) {
      const bool well_formed = token.size() == 2 ? token[1] >= 0xDC00 : token[0] < 0xD800 || token[0] > 0xDFFF;
      for (const std::u16string& before : fillers) {
        for (const std::u16string& after : fillers) {
          for (size_t at = 32 - 5; at <= 2 * 32 + 1 && failures < 5; ++at) {
            std::u16string s;
            while (s.size() + before.size() <= at) s += before;
            while (s.size() < at) s += u'b';
            s += token;
            while (s.size() < at + 4 * 32) s += after;
            if (const std::string e = check_encode_kernel(l, s, well_formed); !e.empty()) {
              ++failures;
              ADD_FAILURE() << e;
            }
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Long enough for the count kernels to flush their lane counters more than
// once: the room the encoder is given is exactly its output plus four.
TEST(VectorLevels, Utf8CapacityOfLongTextIsExact) {
  std::mt19937 rng(9);
  std::u16string s;
  size_t bytes = 0;
  for (size_t k = 0; k < 1200000; ++k) {
    const char16_t u = static_cast<char16_t>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % (0xD800 - 0x80));
    s += u;
    bytes += 1 + (u >= 0x80) + (u >= 0x800);
  }
  EXPECT_EQ(whatwg::utf8_capacity(s.data(), s.size()), bytes + 4);
}

}  // namespace

namespace {

// The whole encoder (the widest level, then SSE2 or NEON and the portable
// loop for what it leaves) into memory of exactly the length utf8_length
// gives: the bytes the steps write and not one past them, for text of every
// mix, lone surrogates and pairs split across steps included.
TEST(VectorLevels, Utf8LengthIsExactAndTheExactEncodeWritesNothingPastIt) {
  std::mt19937 rng(11);
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 5; ++round) {
    const unsigned lone_one_in = round % 3 == 0 ? 0 : 40;
    const size_t count = round % 50 == 0 ? 2000 + rng() % 3000 : rng() % 160;
    const std::u16string s = random_units(rng, count, lone_one_in);
    const std::vector<uint8_t> expected = reference_encode(s, s.size());
    const size_t length = whatwg::utf8_length(s.data(), s.size());
    std::vector<uint8_t> out(expected.size() + 64, 0xAA);
    const size_t written = whatwg::encode_utf8_exact(s.data(), s.size(), out.data());
    const bool ok = length == expected.size() && written == expected.size() &&
                    std::equal(expected.begin(), expected.end(), out.begin()) &&
                    std::all_of(out.begin() + expected.size(), out.end(), [](uint8_t b) { return b == 0xAA; });
    if (!ok) {
      ++failures;
      std::string units;
      for (char16_t u : s) units += std::to_string(static_cast<unsigned>(u)) + " ";
      ADD_FAILURE() << units << ": length " << length << ", wrote " << written << ", expected " << expected.size();
    }
  }
}

// Pairs and lone surrogates in text long enough for the count kernels to
// flush their lane counters: a pair straddling any two steps counts once.
TEST(VectorLevels, Utf8LengthOfLongTextWithSurrogatesIsExact) {
  std::mt19937 rng(13);
  for (const unsigned lone_one_in : {0u, 500u}) {
    const std::u16string s = random_units(rng, 600000, lone_one_in);
    EXPECT_EQ(whatwg::utf8_length(s.data(), s.size()), reference_encode(s, s.size()).size());
  }
}

}  // namespace

namespace {

// WHATWG_TRANSCODE_VECTOR picks the level the converter runs (CTest runs
// these tests once under each value): the named level where the machine
// has it, else the widest it has below that one (sse2 and neon both
// name the baseline); unset or unknown, the best.
TEST(VectorLevels, TheActiveLevelIsTheOneTheEnvironmentAsksFor) {
  const char* value = std::getenv("WHATWG_TRANSCODE_VECTOR");
  const std::string asked = value != nullptr ? value : "";
  const std::pair<const char*, VectorLevel> names[] = {{"portable", VectorLevel::Portable},
                                                       {"sse2", VectorLevel::Sse2},
                                                       {"neon", VectorLevel::Neon},
                                                       {"sse41", VectorLevel::Sse41},
                                                       {"avx2", VectorLevel::Avx2},
                                                       {"avx512", VectorLevel::Avx512},
                                                       {"vbmi2", VectorLevel::Avx512Vbmi2}};
  VectorLevel expected = whatwg::best_vector_level();
  for (const auto& [name, level] : names) {
    if (asked != name) continue;
    expected = level;
    // Either baseline name gives the baseline this build has.
    if (level == VectorLevel::Sse2 || level == VectorLevel::Neon) {
      if (whatwg::vector_level_available(VectorLevel::Sse2)) expected = VectorLevel::Sse2;
      if (whatwg::vector_level_available(VectorLevel::Neon)) expected = VectorLevel::Neon;
    }
    while (!whatwg::vector_level_available(expected)) expected = static_cast<VectorLevel>(static_cast<int>(expected) - 1);
  }
  EXPECT_EQ(whatwg::active_vector_level(), expected) << "WHATWG_TRANSCODE_VECTOR=" << asked;
  std::printf("active vector level: %s\n", whatwg::vector_level_name(whatwg::active_vector_level()));
}

// The whole encoder and decoder at the active level, over text of every
// length up to a few blocks with one token at every place: a pair cut by
// any block's or step's end, a lone half, a character of each length, in
// the tail the kernels leave to the loops as well as inside their blocks.
// The encode is checked into the room the converter gives (utf8_capacity)
// and into exactly the bytes (encode_utf8_exact), and the bytes decode
// back to the text (a lone half as U+FFFD).
TEST(VectorLevels, WholeUtf8PathsAgreeWithTheStepsAtEveryLengthAndPlace) {
  const std::u16string tokens[] = {u"\U0001F600", std::u16string(1, u'\xD83D'), std::u16string(1, u'\xDE00'),
                                   u"\u00E9", u"\u65E5"};
  const std::u16string fillers[] = {u"a", u"\u00E9", u"\u65E5", u"\U00010348"};
  int failures = 0;
  for (const std::u16string& token : tokens) {
    for (const std::u16string& filler : fillers) {
      for (size_t n = token.size(); n <= 200 && failures < 5; ++n) {
        for (size_t at = 0; at + token.size() <= n && failures < 5; ++at) {
          std::u16string s;
          while (s.size() + filler.size() <= at) s += filler;
          while (s.size() < at) s += u'b';
          s += token;
          while (s.size() + filler.size() <= n) s += filler;
          while (s.size() < n) s += u'c';
          const std::vector<uint8_t> expected = reference_encode(s, s.size());
          std::vector<uint8_t> roomy(whatwg::utf8_capacity(s.data(), s.size()), 0xAA);
          const whatwg::EncodeOut e = whatwg::encode_utf8(s.data(), s.size(), roomy.data());
          std::vector<uint8_t> exact(expected.size() + 16, 0xAA);
          const size_t written = whatwg::encode_utf8_exact(s.data(), s.size(), exact.data());
          roomy.resize(e.written);
          const bool encoded = roomy == expected && written == expected.size() &&
                               std::equal(expected.begin(), expected.end(), exact.begin()) &&
                               std::all_of(exact.begin() + static_cast<std::ptrdiff_t>(written), exact.end(),
                                           [](uint8_t b) { return b == 0xAA; });
          const bool decoded = decode(whatwg::EncodingId::Utf8, expected).text == reference_utf8(expected);
          if (!encoded || !decoded) {
            ++failures;
            std::string units;
            for (char16_t u : s) units += std::to_string(static_cast<unsigned>(u)) + " ";
            ADD_FAILURE() << (encoded ? "decode" : "encode") << " of " << units << "(token at " << at << ")";
          }
        }
      }
    }
  }
}

}  // namespace
