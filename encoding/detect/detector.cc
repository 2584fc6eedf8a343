// The detector: valid UTF-8 first; then every other candidate scored over
// the same bytes, in rounds of up to kRound bytes, with the candidates far behind
// the leader dropped after each round, so that a long input costs little
// more than its leading candidates' loops.
//
// Scores are log-likelihood ratios in 1/kScoreScale nats, against a flat
// background:
// - a single-byte encoding maps each byte to a letter class of its language
//   group's model, and scores each pair of neighbouring bytes that holds a
//   non-ASCII byte (pairs of ASCII bytes read the same in every candidate),
//   less a penalty for an upper-case letter right after a lower-case one
//   (text in a wrong encoding of the right script swaps cases);
// - a multi-byte encoding is decoded by the converter's own decoder, and
//   each non-ASCII character scored by its language's character model;
//   malformed sequences cost a penalty each;
// - UTF-16 without a byte order mark is decoded the same way, and gains
//   where one byte of most units is zero and the other is not.
// Each candidate also has a small prior, and the top-level domain or locale
// hint adds to the encodings of its country.
#include "encoding/detect/detector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <cmath>
#include <cstring>

#include "encoding/codecs.h"
#include "encoding/detect_model.h"
#include "encoding/codecs/single_byte.h"
#include "encoding/codecs/unicode.h"

namespace whatwg::detect {
namespace {

namespace m = model;

constexpr int32_t kNat = m::kScoreScale;
constexpr size_t kRound = 4096;
constexpr size_t kFirstRound = 256;
// A candidate this far behind the leader after a round is dropped.
constexpr int64_t kPruneMargin = 80 * kNat;
constexpr int32_t kCasePenalty = 4 * kNat;
constexpr int32_t kMalformedPenalty = 16 * kNat;
constexpr int32_t kControlPenalty = 8 * kNat;
// A non-ASCII character outside the CJK ranges, from a CJK decoder (box
// drawing, Cyrillic and Greek letters of the JIS and GB sets).
constexpr int32_t kOtherCharScore = -4 * kNat;
// Any other UTF-16 unit: units made of two bytes of legacy text fall
// mostly outside the ranges text uses.
constexpr int32_t kUtf16OtherScore = -8 * kNat;
// A letter of an alphabetic script in UTF-16 (other than CJK).
constexpr int32_t kUtf16LetterScore = 2 * kNat;
// What a unit with one zero byte is worth in the byte order that puts the
// zero in the high half.
constexpr int32_t kUtf16ZeroScore = 3 * kNat;
// A multi-byte character is worth two bytes' pairs of a single-byte reading.
constexpr int32_t kCjkWeight = 2;
constexpr int32_t kHintBonus = 4 * kNat;
// How far valid UTF-8 leads the best other candidate in a full ranking.
constexpr int64_t kUtf8Lead = 12 * kNat;
// Softmax temperature for the confidences.
constexpr double kTemperature = 3.0 * kNat;

enum class Kind : uint8_t { SingleByte, ShiftJis, EucJp, Iso2022Jp, Gbk, Big5, EucKr, Utf16Le, Utf16Be };

// Regions of the hint, each favouring some encodings.
enum class Region : uint8_t { None, Western, Central, Baltic, Turkish, Vietnamese, Cyrillic, Greek, Hebrew, Arabic, Thai, Japanese, SimplifiedChinese, TraditionalChinese, Korean };

struct Prior {
  EncodingId encoding;
  Region region;
  int8_t tenths_of_nats;  // the prior, in tenths of a nat
};
constexpr Prior kPriors[] = {
    {EncodingId::Windows1252, Region::Western, 0},      {EncodingId::Iso8859_15, Region::Western, -5},
    {EncodingId::Windows1250, Region::Central, 0},      {EncodingId::Iso8859_2, Region::Central, -5},
    {EncodingId::Iso8859_16, Region::Central, -20},     {EncodingId::Windows1257, Region::Baltic, 0},
    {EncodingId::Iso8859_13, Region::Baltic, -5},       {EncodingId::Iso8859_4, Region::Baltic, -15},
    {EncodingId::Windows1254, Region::Turkish, 0},      {EncodingId::Windows1258, Region::Vietnamese, 0},
    {EncodingId::Windows1251, Region::Cyrillic, 0},     {EncodingId::Koi8R, Region::Cyrillic, -2},
    {EncodingId::Koi8U, Region::Cyrillic, -4},          {EncodingId::Ibm866, Region::Cyrillic, -5},
    {EncodingId::Iso8859_5, Region::Cyrillic, -10},     {EncodingId::XMacCyrillic, Region::Cyrillic, -15},
    {EncodingId::Windows1253, Region::Greek, 0},        {EncodingId::Iso8859_7, Region::Greek, -5},
    {EncodingId::Windows1255, Region::Hebrew, 0},       {EncodingId::Iso8859_8, Region::Hebrew, -5},
    {EncodingId::Windows1256, Region::Arabic, 0},       {EncodingId::Iso8859_6, Region::Arabic, -5},
    {EncodingId::Windows874, Region::Thai, 0},          {EncodingId::ShiftJis, Region::Japanese, 0},
    {EncodingId::EucJp, Region::Japanese, -2},          {EncodingId::Iso2022Jp, Region::Japanese, 0},
    {EncodingId::Gbk, Region::SimplifiedChinese, 0},    {EncodingId::Big5, Region::TraditionalChinese, 0},
    {EncodingId::EucKr, Region::Korean, 0},             {EncodingId::Utf16Le, Region::None, -20},
    {EncodingId::Utf16Be, Region::None, -25},
};

// kPriors by encoding number (null for an encoding without one).
struct PriorIndex {
  const Prior* by_id[kEncodingCount] = {};
  constexpr PriorIndex() {
    for (const Prior& p : kPriors) by_id[static_cast<size_t>(p.encoding)] = &p;
  }
};
constexpr PriorIndex kPriorIndex;

const Prior* prior_of(EncodingId id) noexcept {
  return kPriorIndex.by_id[static_cast<size_t>(id)];
}

// Top-level domains and language or region codes, to regions. A bare code is
// read as a domain (so "be" is Belgium); a locale's region comes first.
struct HintEntry {
  char code[3];
  Region region;
};
constexpr HintEntry kHints[] = {
    {"jp", Region::Japanese}, {"ja", Region::Japanese}, {"cn", Region::SimplifiedChinese},
    {"sg", Region::SimplifiedChinese}, {"zh", Region::SimplifiedChinese}, {"tw", Region::TraditionalChinese},
    {"hk", Region::TraditionalChinese}, {"mo", Region::TraditionalChinese}, {"kr", Region::Korean},
    {"ko", Region::Korean}, {"ru", Region::Cyrillic}, {"su", Region::Cyrillic}, {"ua", Region::Cyrillic},
    {"by", Region::Cyrillic}, {"kz", Region::Cyrillic}, {"kg", Region::Cyrillic}, {"bg", Region::Cyrillic},
    {"rs", Region::Cyrillic}, {"sr", Region::Cyrillic}, {"mk", Region::Cyrillic}, {"gr", Region::Greek},
    {"el", Region::Greek}, {"cy", Region::Greek}, {"il", Region::Hebrew}, {"he", Region::Hebrew},
    {"iw", Region::Hebrew}, {"tr", Region::Turkish}, {"az", Region::Turkish}, {"th", Region::Thai},
    {"vn", Region::Vietnamese}, {"vi", Region::Vietnamese}, {"cz", Region::Central}, {"cs", Region::Central},
    {"sk", Region::Central}, {"pl", Region::Central}, {"hu", Region::Central}, {"hr", Region::Central},
    {"si", Region::Central}, {"sl", Region::Central}, {"ro", Region::Central}, {"ba", Region::Central},
    {"lt", Region::Baltic}, {"lv", Region::Baltic}, {"ee", Region::Baltic}, {"et", Region::Baltic},
    {"sa", Region::Arabic}, {"eg", Region::Arabic}, {"ae", Region::Arabic}, {"iq", Region::Arabic},
    {"ir", Region::Arabic}, {"fa", Region::Arabic}, {"jo", Region::Arabic}, {"kw", Region::Arabic},
    {"lb", Region::Arabic}, {"ly", Region::Arabic}, {"om", Region::Arabic}, {"pk", Region::Arabic},
    {"ur", Region::Arabic}, {"qa", Region::Arabic}, {"sy", Region::Arabic}, {"ye", Region::Arabic},
    {"sd", Region::Arabic}, {"dz", Region::Arabic}, {"tn", Region::Arabic}, {"bh", Region::Arabic},
};

char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

Region region_of_code(std::string_view code) noexcept {
  if (code.size() != 2) return Region::None;
  const char a = ascii_lower(code[0]);
  const char b = ascii_lower(code[1]);
  for (const HintEntry& h : kHints) {
    if (h.code[0] == a && h.code[1] == b) return h.region;
  }
  return Region::None;
}

// "jp", ".jp", "co.jp", "example.co.jp": the last label. "ja-JP", "zh_TW":
// the region, else the language.
Region region_of_hint(std::string_view hint) noexcept {
  if (hint.empty()) return Region::None;
  const size_t dot = hint.find_last_of('.');
  if (dot != std::string_view::npos) return region_of_code(hint.substr(dot + 1));
  const size_t dash = hint.find_first_of("-_");
  if (dash == std::string_view::npos) return region_of_code(hint);
  const std::string_view language = hint.substr(0, dash);
  std::string_view rest = hint.substr(dash + 1);
  // A script subtag first ("zh-Hant-TW", "zh-Hant").
  if (rest.size() == 4 || (rest.size() > 4 && (rest[4] == '-' || rest[4] == '_'))) {
    const std::string_view script = rest.substr(0, 4);
    const bool hant = (ascii_lower(script[0]) == 'h' && ascii_lower(script[1]) == 'a' &&
                       ascii_lower(script[2]) == 'n' && ascii_lower(script[3]) == 't');
    rest = rest.size() > 5 ? rest.substr(5) : std::string_view();
    if (hant && rest.empty()) return Region::TraditionalChinese;
  }
  const size_t end = rest.find_first_of("-_");
  const Region by_region = region_of_code(rest.substr(0, end));
  return by_region != Region::None ? by_region : region_of_code(language);
}

// The encoding ASCII text is given when UTF-8 is not allowed.
EncodingId default_of(Region region) noexcept {
  switch (region) {
    case Region::Central: return EncodingId::Windows1250;
    case Region::Baltic: return EncodingId::Windows1257;
    case Region::Turkish: return EncodingId::Windows1254;
    case Region::Vietnamese: return EncodingId::Windows1258;
    case Region::Cyrillic: return EncodingId::Windows1251;
    case Region::Greek: return EncodingId::Windows1253;
    case Region::Hebrew: return EncodingId::Windows1255;
    case Region::Arabic: return EncodingId::Windows1256;
    case Region::Thai: return EncodingId::Windows874;
    case Region::Japanese: return EncodingId::ShiftJis;
    case Region::SimplifiedChinese: return EncodingId::Gbk;
    case Region::TraditionalChinese: return EncodingId::Big5;
    case Region::Korean: return EncodingId::EucKr;
    default: return EncodingId::Windows1252;
  }
}

// The single-byte models by encoding number, resolved once.
struct SingleByteEntry {
  EncodingId encoding;
  const m::SingleByteModel* model;
  const int8_t* pairs;
  uint8_t classes;
  uint8_t languages;
  uint8_t stride;
};
struct Models {
  SingleByteEntry single_byte[m::kSingleByteModelCount];
};
const Models& models() noexcept {
  static const Models built = [] {
    Models out{};
    for (size_t i = 0; i < m::kSingleByteModelCount; ++i) {
      const m::SingleByteModel& sb = m::kSingleByteModels[i];
      const Encoding* e = get_encoding(sb.encoding);
      const m::Group& g = m::kGroups[sb.group];
      out.single_byte[i] = {e->id, &sb, m::kPairScores + g.pair_offset, g.classes, g.languages, g.stride};
    }
    return out;
  }();
  return built;
}

// The place of a code point in the CJK score tables, or -1.
inline int32_t cjk_index(char16_t u) noexcept {
  int32_t offset = 0;
  for (const m::CjkRange& r : m::kCjkRanges) {
    if (u < r.first) return -1;
    if (u <= r.last) return offset + (u - r.first);
    offset += r.last - r.first + 1;
  }
  return -1;
}

inline bool is_harmless_control(char16_t u) noexcept {
  return u == 0x09 || u == 0x0A || u == 0x0C || u == 0x0D || u == 0x1B;
}

// One candidate's state through the rounds. (No member initializers: the
// array of them is left as it is and each run set up by start() when used,
// which for short inputs is much of the call.)
struct Run {
  EncodingId encoding;
  Kind kind;
  bool alive;
  uint8_t cjk_languages;  // bit per CJK language whose sum counts
  uint32_t malformed;     // multi-byte: malformed sequences met
  size_t pos;             // bytes consumed
  int64_t behind;         // once dropped: how far it was behind the leader
  const SingleByteEntry* sb;
  int64_t score;                         // language-independent part
  int64_t cjk[m::kCjkLanguageCount];     // per CJK language
  int64_t language[m::kMaxStride];  // single-byte: per language of the group (and padding)
  const Codec* codec;  // multi-byte: the decoder it scores through
  uint8_t codec_state[kCodecDecoderStateSize];

  void start(EncodingId id, Kind k, const SingleByteEntry* entry, uint8_t languages) noexcept {
    encoding = id;
    kind = k;
    alive = true;
    cjk_languages = languages;
    malformed = 0;
    pos = 0;
    behind = 0;
    sb = entry;
    score = 0;
    for (int64_t& c : cjk) c = 0;
    // (`language` is the caller's to set, for a single-byte run.)
    codec = &codec_of(id);
    std::memset(codec_state, 0, sizeof codec_state);
  }

  int64_t total() const noexcept {
    if (sb != nullptr) {
      int64_t best = language[0];
      for (size_t l = 1; l < sb->languages; ++l) best = std::max(best, language[l]);
      return score + best;
    }
    if (cjk_languages == 0) return score;
    int64_t best = INT64_MIN;
    for (size_t l = 0; l < m::kCjkLanguageCount; ++l) {
      if (cjk_languages & (1u << l)) best = std::max(best, cjk[l]);
    }
    return score + best;
  }
};

constexpr size_t kMaxRuns = m::kSingleByteModelCount + 8;

// The first byte at or after i (below end) with its high bit set, or end.
inline size_t next_high(const uint8_t* p, size_t i, size_t end) noexcept {
  while (i + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    w &= 0x8080808080808080ull;
    if (w != 0) {
      // The lowest set byte in memory order.
      for (; (p[i] & 0x80) == 0; ++i) {
      }
      return i;
    }
    i += 8;
  }
  while (i < end && (p[i] & 0x80) == 0) ++i;
  return i;
}

inline bool is_lower_letter(uint8_t cls) noexcept {
  return (cls & m::kUpperFlag) == 0 && cls != m::kNeutralClass && cls != m::kImplausibleClass;
}

// Adds the scores of one pair to each language's sum.
template <size_t L>
inline void add_pair(int32_t* sums, const int8_t* pairs, size_t k, uint8_t a, uint8_t b) noexcept {
  const int8_t* cell = pairs + ((a & 0x7F) * k + (b & 0x7F)) * L;
  for (size_t l = 0; l < L; ++l) sums[l] += cell[l];
}

// The places in [start, end) of the pairs a single-byte candidate scores,
// as offsets from `start`: each non-ASCII byte (paired with the byte before
// it) and each ASCII byte right after one in the round (paired with that
// one). Pairs of ASCII bytes read the same in every candidate, and these
// places are the same for all of them: found once a round, they leave each
// candidate a loop without branches on the bytes. `at` has room for
// end - start offsets; returns how many it wrote.
size_t pair_places(const uint8_t* p, size_t start, size_t end, uint16_t* at) noexcept {
  size_t count = 0;
  size_t i = start;
  for (;;) {
    i = next_high(p, i, end);
    if (i == end) break;
    while (i < end && (p[i] & 0x80) != 0) at[count++] = static_cast<uint16_t>(i++ - start);
    if (i == end) break;
    at[count++] = static_cast<uint16_t>(i++ - start);
  }
  return count;
}

// Scores the pairs at `at` (from pair_places) of bytes [start, end) for a
// single-byte candidate whose group's scores come L a cell (its languages,
// padded).
template <size_t L>
void score_single_byte(Run& run, const uint8_t* p, size_t start, size_t end, const uint16_t* at,
                       size_t count) noexcept {
  const uint8_t* classes = run.sb->model->classes;
  const int8_t* pairs = run.sb->pairs;
  const size_t k = run.sb->classes;
  int32_t sums[L] = {};
  int32_t penalty = 0;
  for (size_t n = 0; n < count; ++n) {
    const size_t i = start + at[n];
    const uint8_t a = i == 0 ? m::kNeutralClass : classes[p[i - 1]];
    const uint8_t b = classes[p[i]];
    add_pair<L>(sums, pairs, k, a, b);
    if ((b & m::kUpperFlag) && is_lower_letter(a)) penalty += kCasePenalty;
  }
  run.pos = end;
  run.score -= penalty;
  for (size_t l = 0; l < L; ++l) run.language[l] += sums[l];
}

using ScoreSingleByte = void (*)(Run&, const uint8_t*, size_t, size_t, const uint16_t*, size_t) noexcept;
// The loop for a group's stride (1, 4, 8 or 16), chosen once a round.
ScoreSingleByte single_byte_scorer(size_t stride) noexcept {
  switch (stride) {
    case 1: return &score_single_byte<1>;
    case 4: return &score_single_byte<4>;
    case 8: return &score_single_byte<8>;
    default: return &score_single_byte<m::kMaxStride>;
  }
}

// Adds the scores of decoded units to a multi-byte candidate.
void score_units(Run& run, const char16_t* units, size_t n) noexcept {
  const bool utf16 = run.kind == Kind::Utf16Le || run.kind == Kind::Utf16Be;
  const size_t language = static_cast<size_t>(std::countr_zero(static_cast<unsigned>(run.cjk_languages | 0x10)));
  int64_t common = 0;
  int64_t sums[m::kCjkLanguageCount] = {};
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      if (u < 0x20 && !is_harmless_control(u)) common -= kControlPenalty;
      continue;
    }
    const int32_t index = cjk_index(u);
    if (index >= 0) {
      // Only the languages the candidate counts (one, but for UTF-16).
      if (utf16) {
        const int8_t* row = m::kCjkScores[index];
        for (size_t l = 0; l < m::kCjkLanguageCount; ++l) sums[l] += row[l] * kCjkWeight;
      } else {
        sums[language] += m::kCjkScores[index][language] * kCjkWeight;
      }
      continue;
    }
    if (utf16 && ((u >= 0xA0 && u < 0x250) || (u >= 0x370 && u < 0x700) || (u >= 0xE00 && u < 0xE80) ||
                  (u >= 0x1E00 && u < 0x2070))) {
      common += kUtf16LetterScore;
    } else {
      common += utf16 ? kUtf16OtherScore : kOtherCharScore;
    }
  }
  run.score += common;
  for (size_t l = 0; l < m::kCjkLanguageCount; ++l) run.cjk[l] += sums[l];
}

DecodeOut decode_step(Run& run, const uint8_t* in, size_t n, char16_t* out) noexcept {
  return run.codec->chunk_decoder<DecodeErrors::Fatal>()(*run.codec, in, n, out, false, run.codec_state);
}

// Decodes and scores bytes [run.pos, end) of a multi-byte candidate; a
// sequence that `end` cuts is left for the next round (or, at the end of the
// input, not scored: detection often sees a prefix).
void score_multi_byte(Run& run, const uint8_t* p, size_t end) noexcept {
  char16_t units[kRound];
  while (run.pos < end) {
    const size_t n = std::min(end - run.pos, kRound);
    const DecodeOut out = decode_step(run, p + run.pos, n, units);
    score_units(run, units, out.written);
    run.pos += out.read;
    if (out.malformed) {
      run.score -= kMalformedPenalty;
      ++run.malformed;
      // Past the byte that began the malformed sequence (a UTF-16 unit).
      run.pos += (run.kind == Kind::Utf16Le || run.kind == Kind::Utf16Be) ? 2 : 1;
      std::memset(run.codec_state, 0, sizeof run.codec_state);  // ISO-2022-JP starts over
    } else if (out.read == 0) {
      break;  // a sequence cut by `end`
    }
  }
  if (run.pos > end) run.pos = end;
}

// Whether the bytes are UTF-8 with nothing malformed (a sequence cut off at
// the end counts as valid), and whether any of them is non-ASCII.
struct Utf8Check {
  bool valid;
  bool non_ascii;
};
Utf8Check check_utf8(const uint8_t* p, size_t n) noexcept {
  char16_t units[kRound];
  Utf8Check check{true, false};
  size_t pos = 0;
  while (pos < n) {
    const size_t len = std::min(n - pos, kRound);
    const DecodeOut out = decode_utf8<DecodeErrors::Fatal>(p + pos, len, units, false);
    if (out.malformed) return {false, true};
    if (out.written != out.read) check.non_ascii = true;
    if (out.read == 0) {
      // A sequence cut by the chunk: at the end of the input it is a prefix
      // of text; inside, the next chunk starts with it.
      if (pos + len == n) {
        // Nothing but a cut sequence is no evidence of UTF-8.
        if (!check.non_ascii) return {false, true};
        break;
      }
      const DecodeOut more = decode_utf8<DecodeErrors::Fatal>(p + pos, std::min(n - pos, size_t{8}), units, false);
      if (more.malformed) return {false, true};
      if (more.read == 0) break;
      pos += more.read;
      check.non_ascii = true;
      continue;
    }
    pos += out.read;
  }
  return check;
}

// Zero bytes at even and odd offsets (UTF-16 text of ASCII-range
// characters has one zero a unit).
struct Zeros {
  size_t even = 0;
  size_t odd = 0;
};
Zeros count_zeros(const uint8_t* p, size_t n) noexcept {
  Zeros z;
  if (std::memchr(p, 0, n) == nullptr) return z;
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    z.even += p[i] == 0;
    z.odd += p[i + 1] == 0;
  }
  if (i < n) z.even += p[i] == 0;
  return z;
}

// The ASCII pairs of the first kAsciiWindow bytes, scored once per Latin
// group for each of its languages (the same for every encoding of a group).
constexpr size_t kAsciiWindow = 1024;
struct AsciiScores {
  int32_t sums[m::kGroupCount][m::kMaxGroupLanguages] = {};
};
inline uint8_t ascii_class(uint8_t b) noexcept {
  const uint8_t c = b | 0x20;
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a') : 26;
}
template <size_t L>
inline void sum_ascii_cells(const int8_t* table, const uint16_t* cells, size_t count, int32_t* out) noexcept {
  int32_t sums[L] = {};
  for (size_t i = 0; i < count; ++i) {
    const int8_t* cell = table + cells[i] * L;
    for (size_t l = 0; l < L; ++l) sums[l] += cell[l];
  }
  for (size_t l = 0; l < L; ++l) out[l] += sums[l];
}
void score_ascii(const uint8_t* p, size_t n, AsciiScores& out) noexcept {
  n = std::min(n, kAsciiWindow);
  // The pairs' cells once (the same in every group's table), then each
  // group's sums over them, kept in locals (the int8 tables may alias
  // anything, so sums kept in `out` would be stored back at every add).
  uint16_t cells[kAsciiWindow];
  size_t count = 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i - 1] | p[i]) & 0x80) continue;
    cells[count++] = static_cast<uint16_t>(ascii_class(p[i - 1]) * m::kAsciiClasses + ascii_class(p[i]));
  }
  if (count == 0) return;
  for (size_t g = 0; g < m::kGroupCount; ++g) {
    const m::Group& group = m::kGroups[g];
    if (group.ascii_offset < 0) continue;
    const int8_t* table = m::kAsciiScores + group.ascii_offset;
    int32_t* sums = out.sums[g];
    // The loop unrolled for the usual numbers of languages.
    switch (group.languages) {
      case 1: sum_ascii_cells<1>(table, cells, count, sums); break;
      case 3: sum_ascii_cells<3>(table, cells, count, sums); break;
      case 7: sum_ascii_cells<7>(table, cells, count, sums); break;
      case 13: sum_ascii_cells<13>(table, cells, count, sums); break;
      default: {
        const size_t languages = group.languages;
        for (size_t i = 0; i < count; ++i) {
          const int8_t* cell = table + cells[i] * languages;
          for (size_t l = 0; l < languages; ++l) sums[l] += cell[l];
        }
      }
    }
  }
}

// e^x for x <= 0, to about 1e-12 relative: exp() itself would bind the
// module to a newer C library than it otherwise needs.
double exp_nonpositive(double x) noexcept {
  // (Below e^-40 a candidate's weight is nothing beside the leader's 1.)
  if (x < -40) return 0;
  constexpr double kLn2 = 0.69314718055994530942;
  const int n = static_cast<int>(x / kLn2) - 1;
  const double r = x - n * kLn2;  // in [0, 2 ln 2)
  double term = 1, sum = 1;
  for (int i = 1; i < 16; ++i) {
    term *= r / i;
    sum += term;
  }
  return std::ldexp(sum, n);
}

// Whether ASCII bytes hold a control other than tab, line feed, form feed
// and carriage return.
bool has_controls(const uint8_t* p, size_t n) noexcept {
  bool found = false;
  for (size_t i = 0; i < n; ++i) found |= p[i] < 0x20 && !is_harmless_control(p[i]);
  return found;
}

struct Ranked {
  EncodingId encoding;
  int64_t score;
};

}  // namespace

size_t detect(const uint8_t* bytes, size_t length, const Options& options, Candidate* out,
              size_t capacity) noexcept {
  if (capacity == 0) return 0;
  static constexpr uint8_t kNothing = 0;
  if (bytes == nullptr) {
    bytes = &kNothing;
    length = 0;
  }
  const Region region = region_of_hint(options.tld);
  const Utf8Check utf8 = check_utf8(bytes, length);
  const Zeros zeros = count_zeros(bytes, length);
  const bool has_zeros = zeros.even + zeros.odd > 0;
  const bool has_escape = std::memchr(bytes, 0x1B, length) != nullptr;

  // ASCII with no zero bytes, escapes or other controls reads the same in
  // every candidate but UTF-16 (whose Cyrillic, say, is bytes below 0x80
  // with a control byte a unit).
  if (!has_zeros && utf8.valid && !utf8.non_ascii && !has_escape && !has_controls(bytes, length)) {
    size_t n = 0;
    if (options.allow_utf8) out[n++] = {EncodingId::Utf8, 1.0f};
    if (n < capacity) out[n++] = {default_of(region), 1.0f};
    return n;
  }
  // Valid UTF-8 with non-ASCII characters is UTF-8: legacy text is hardly
  // ever valid UTF-8 by chance. The other candidates are scored only for a
  // caller that wants them all.
  const bool utf8_wins = options.allow_utf8 && utf8.valid && utf8.non_ascii;
  if (utf8_wins && !has_zeros && capacity == 1) {
    out[0] = {EncodingId::Utf8, 1.0f};
    return 1;
  }

  Run runs[kMaxRuns];
  size_t count = 0;
  const Models& all = models();
  const bool has_high = utf8.non_ascii || !utf8.valid;
  if (has_high) {
    AsciiScores ascii;
    score_ascii(bytes, length, ascii);
    for (const SingleByteEntry& e : all.single_byte) {
      Run& r = runs[count++];
      r.start(e.encoding, Kind::SingleByte, &e, 0);
      for (size_t l = 0; l < m::kMaxStride; ++l) r.language[l] = l < e.languages ? ascii.sums[e.model->group][l] : 0;
    }
  }
  auto add = [&](EncodingId id, Kind kind, uint8_t languages) { runs[count++].start(id, kind, nullptr, languages); };
  if (has_high) {
    add(EncodingId::ShiftJis, Kind::ShiftJis, 1);
    add(EncodingId::EucJp, Kind::EucJp, 1);
    add(EncodingId::Gbk, Kind::Gbk, 2);
    add(EncodingId::Big5, Kind::Big5, 4);
    add(EncodingId::EucKr, Kind::EucKr, 8);
  }
  if (has_escape) add(EncodingId::Iso2022Jp, Kind::Iso2022Jp, 1);
  if (length >= 2) {
    add(EncodingId::Utf16Le, Kind::Utf16Le, 15);
    add(EncodingId::Utf16Be, Kind::Utf16Be, 15);
    // Units with a zero high byte (ASCII-range text) in each byte order.
    const size_t units = length / 2;
    for (size_t i = count - 2; i < count; ++i) {
      const bool le = runs[i].kind == Kind::Utf16Le;
      const size_t high = le ? zeros.odd : zeros.even;
      const size_t low = le ? zeros.even : zeros.odd;
      if (high * 8 >= units && low * 8 <= high) runs[i].score += static_cast<int64_t>(high) * kUtf16ZeroScore;
    }
  }

  for (size_t done = 0; done < length;) {
    // Rounds of 256 bytes at first, then twice the bytes done, up to
    // kRound: the hopeless candidates go early.
    const size_t end = std::min(length, done + std::min(kRound, std::max(kFirstRound, done)));
    int64_t best = INT64_MIN;
    // (Once every single-byte candidate is dropped, no round needs them.)
    bool single_byte_alive = false;
    for (size_t i = 0; i < count; ++i) single_byte_alive |= runs[i].alive && runs[i].kind == Kind::SingleByte;
    uint16_t places[kRound];
    const size_t place_count = single_byte_alive ? pair_places(bytes, done, end, places) : 0;
    for (size_t i = 0; i < count; ++i) {
      Run& r = runs[i];
      if (!r.alive) continue;
      if (r.kind == Kind::SingleByte) {
        single_byte_scorer(r.sb->stride)(r, bytes, done, end, places, place_count);
      } else {
        score_multi_byte(r, bytes, end);
      }
      best = std::max(best, r.total());
    }
    for (size_t i = 0; i < count; ++i) {
      const int64_t total = runs[i].total();
      if (runs[i].alive && total < best - kPruneMargin) {
        runs[i].alive = false;
        runs[i].behind = best - total;
      }
    }
    done = end;
  }

  Ranked ranked[kMaxRuns + 3];
  size_t n = 0;
  // A dropped candidate ranks as far behind the final leader as it was
  // behind the leader when it was dropped.
  int64_t leader = 0;
  bool any_alive = false;
  for (size_t i = 0; i < count; ++i) {
    if (runs[i].alive) {
      leader = any_alive ? std::max(leader, runs[i].total()) : runs[i].total();
      any_alive = true;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const Run& r = runs[i];
    int64_t s = r.alive ? r.total() : leader - r.behind;
    if (const Prior* p = prior_of(r.encoding)) {
      s += p->tenths_of_nats * kNat / 10;
      if (region != Region::None && p->region == region) s += kHintBonus;
    }
    ranked[n++] = {r.encoding, s};
  }
  // ASCII with escape bytes: ISO-2022-JP where all of it decodes as that
  // (with a character other than ASCII), else ASCII.
  if (utf8.valid && !utf8.non_ascii && !has_zeros) {
    int64_t ascii = 0;
    for (size_t i = 0; i < count; ++i) {
      const Run& r = runs[i];
      if (r.kind == Kind::Iso2022Jp && r.alive && r.malformed == 0 && r.cjk[0] != 0) ascii = r.total() - kUtf8Lead;
    }
    if (options.allow_utf8) ranked[n++] = {EncodingId::Utf8, ascii};
    ranked[n++] = {default_of(region), ascii};
  }
  if (utf8_wins) {
    int64_t top = INT64_MIN;
    for (size_t i = 0; i < n; ++i) top = std::max(top, ranked[i].score);
    if (n == 0) top = 0;
    // Ahead of the rest, unless zero bytes make UTF-16 likelier.
    ranked[n++] = {EncodingId::Utf8, has_zeros ? top - kNat : top + kUtf8Lead};
  }
  if (n == 0) {
    out[0] = {default_of(region), 1.0f};
    return 1;
  }
  if (capacity == 1) {
    // The best alone, with its confidence not asked for: the first of the
    // highest, as the stable sort below would put it.
    size_t best = 0;
    for (size_t i = 1; i < n; ++i) {
      if (ranked[i].score > ranked[best].score) best = i;
    }
    out[0] = {ranked[best].encoding, 1.0f};
    return 1;
  }
  // One entry per encoding (several models may read the same one): its best.
  // (An insertion sort: stable, few entries, and no allocation.)
  for (size_t i = 1; i < n; ++i) {
    const Ranked r = ranked[i];
    size_t j = i;
    for (; j > 0 && ranked[j - 1].score < r.score; --j) ranked[j] = ranked[j - 1];
    ranked[j] = r;
  }
  static_assert(kEncodingCount <= 64);
  uint64_t seen = 0;
  size_t unique = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t bit = uint64_t{1} << static_cast<unsigned>(ranked[i].encoding);
    if (seen & bit) continue;
    seen |= bit;
    ranked[unique++] = ranked[i];
  }
  const int64_t top = ranked[0].score;
  double sum = 0;
  double weights[kMaxRuns + 3];
  for (size_t i = 0; i < unique; ++i) {
    weights[i] = exp_nonpositive(static_cast<double>(ranked[i].score - top) / kTemperature);
    sum += weights[i];
  }
  const size_t written = std::min(unique, capacity);
  for (size_t i = 0; i < written; ++i) {
    out[i] = {ranked[i].encoding, static_cast<float>(weights[i] / sum)};
  }
  return written;
}

EncodingId detect_best(const uint8_t* bytes, size_t length, const Options& options) noexcept {
  Candidate best[1];
  detect(bytes, length, options, best, 1);
  return best[0].encoding;
}

}  // namespace whatwg::detect
