// Encodings and their labels.
// https://encoding.spec.whatwg.org/#names-and-labels
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/codecs.h"
#include "encoding/converter.h"
#include "encoding/target.h"

namespace whatwg {
namespace {

constexpr Encoding kEncodings[kEncodingCount] = {
    {EncodingId::Utf8, "UTF-8"},
    {EncodingId::Ibm866, "IBM866"},
    {EncodingId::Iso8859_2, "ISO-8859-2"},
    {EncodingId::Iso8859_3, "ISO-8859-3"},
    {EncodingId::Iso8859_4, "ISO-8859-4"},
    {EncodingId::Iso8859_5, "ISO-8859-5"},
    {EncodingId::Iso8859_6, "ISO-8859-6"},
    {EncodingId::Iso8859_7, "ISO-8859-7"},
    {EncodingId::Iso8859_8, "ISO-8859-8"},
    {EncodingId::Iso8859_8I, "ISO-8859-8-I"},
    {EncodingId::Iso8859_10, "ISO-8859-10"},
    {EncodingId::Iso8859_13, "ISO-8859-13"},
    {EncodingId::Iso8859_14, "ISO-8859-14"},
    {EncodingId::Iso8859_15, "ISO-8859-15"},
    {EncodingId::Iso8859_16, "ISO-8859-16"},
    {EncodingId::Koi8R, "KOI8-R"},
    {EncodingId::Koi8U, "KOI8-U"},
    {EncodingId::Macintosh, "macintosh"},
    {EncodingId::Windows874, "windows-874"},
    {EncodingId::Windows1250, "windows-1250"},
    {EncodingId::Windows1251, "windows-1251"},
    {EncodingId::Windows1252, "windows-1252"},
    {EncodingId::Windows1253, "windows-1253"},
    {EncodingId::Windows1254, "windows-1254"},
    {EncodingId::Windows1255, "windows-1255"},
    {EncodingId::Windows1256, "windows-1256"},
    {EncodingId::Windows1257, "windows-1257"},
    {EncodingId::Windows1258, "windows-1258"},
    {EncodingId::XMacCyrillic, "x-mac-cyrillic"},
    {EncodingId::Gbk, "GBK"},
    {EncodingId::Gb18030, "gb18030"},
    {EncodingId::Big5, "Big5"},
    {EncodingId::EucJp, "EUC-JP"},
    {EncodingId::Iso2022Jp, "ISO-2022-JP"},
    {EncodingId::ShiftJis, "Shift_JIS"},
    {EncodingId::EucKr, "EUC-KR"},
    {EncodingId::Replacement, "replacement"},
    {EncodingId::Utf16Be, "UTF-16BE"},
    {EncodingId::Utf16Le, "UTF-16LE"},
    {EncodingId::XUserDefined, "x-user-defined"},
};

using E = EncodingId;

// Every label of the standard, lower case and sorted.
constexpr Label kLabels[] = {
    {"866", E::Ibm866},
    {"ansi_x3.4-1968", E::Windows1252},
    {"arabic", E::Iso8859_6},
    {"ascii", E::Windows1252},
    {"asmo-708", E::Iso8859_6},
    {"big5", E::Big5},
    {"big5-hkscs", E::Big5},
    {"chinese", E::Gbk},
    {"cn-big5", E::Big5},
    {"cp1250", E::Windows1250},
    {"cp1251", E::Windows1251},
    {"cp1252", E::Windows1252},
    {"cp1253", E::Windows1253},
    {"cp1254", E::Windows1254},
    {"cp1255", E::Windows1255},
    {"cp1256", E::Windows1256},
    {"cp1257", E::Windows1257},
    {"cp1258", E::Windows1258},
    {"cp819", E::Windows1252},
    {"cp866", E::Ibm866},
    {"csbig5", E::Big5},
    {"cseuckr", E::EucKr},
    {"cseucpkdfmtjapanese", E::EucJp},
    {"csgb2312", E::Gbk},
    {"csibm866", E::Ibm866},
    {"csiso2022jp", E::Iso2022Jp},
    {"csiso2022kr", E::Replacement},
    {"csiso58gb231280", E::Gbk},
    {"csiso88596e", E::Iso8859_6},
    {"csiso88596i", E::Iso8859_6},
    {"csiso88598e", E::Iso8859_8},
    {"csiso88598i", E::Iso8859_8I},
    {"csisolatin1", E::Windows1252},
    {"csisolatin2", E::Iso8859_2},
    {"csisolatin3", E::Iso8859_3},
    {"csisolatin4", E::Iso8859_4},
    {"csisolatin5", E::Windows1254},
    {"csisolatin6", E::Iso8859_10},
    {"csisolatin9", E::Iso8859_15},
    {"csisolatinarabic", E::Iso8859_6},
    {"csisolatincyrillic", E::Iso8859_5},
    {"csisolatingreek", E::Iso8859_7},
    {"csisolatinhebrew", E::Iso8859_8},
    {"cskoi8r", E::Koi8R},
    {"csksc56011987", E::EucKr},
    {"csmacintosh", E::Macintosh},
    {"csshiftjis", E::ShiftJis},
    {"csunicode", E::Utf16Le},
    {"cyrillic", E::Iso8859_5},
    {"dos-874", E::Windows874},
    {"ecma-114", E::Iso8859_6},
    {"ecma-118", E::Iso8859_7},
    {"elot_928", E::Iso8859_7},
    {"euc-jp", E::EucJp},
    {"euc-kr", E::EucKr},
    {"gb18030", E::Gb18030},
    {"gb2312", E::Gbk},
    {"gb_2312", E::Gbk},
    {"gb_2312-80", E::Gbk},
    {"gbk", E::Gbk},
    {"greek", E::Iso8859_7},
    {"greek8", E::Iso8859_7},
    {"hebrew", E::Iso8859_8},
    {"hz-gb-2312", E::Replacement},
    {"ibm819", E::Windows1252},
    {"ibm866", E::Ibm866},
    {"iso-10646-ucs-2", E::Utf16Le},
    {"iso-2022-cn", E::Replacement},
    {"iso-2022-cn-ext", E::Replacement},
    {"iso-2022-jp", E::Iso2022Jp},
    {"iso-2022-kr", E::Replacement},
    {"iso-8859-1", E::Windows1252},
    {"iso-8859-10", E::Iso8859_10},
    {"iso-8859-11", E::Windows874},
    {"iso-8859-13", E::Iso8859_13},
    {"iso-8859-14", E::Iso8859_14},
    {"iso-8859-15", E::Iso8859_15},
    {"iso-8859-16", E::Iso8859_16},
    {"iso-8859-2", E::Iso8859_2},
    {"iso-8859-3", E::Iso8859_3},
    {"iso-8859-4", E::Iso8859_4},
    {"iso-8859-5", E::Iso8859_5},
    {"iso-8859-6", E::Iso8859_6},
    {"iso-8859-6-e", E::Iso8859_6},
    {"iso-8859-6-i", E::Iso8859_6},
    {"iso-8859-7", E::Iso8859_7},
    {"iso-8859-8", E::Iso8859_8},
    {"iso-8859-8-e", E::Iso8859_8},
    {"iso-8859-8-i", E::Iso8859_8I},
    {"iso-8859-9", E::Windows1254},
    {"iso-ir-100", E::Windows1252},
    {"iso-ir-101", E::Iso8859_2},
    {"iso-ir-109", E::Iso8859_3},
    {"iso-ir-110", E::Iso8859_4},
    {"iso-ir-126", E::Iso8859_7},
    {"iso-ir-127", E::Iso8859_6},
    {"iso-ir-138", E::Iso8859_8},
    {"iso-ir-144", E::Iso8859_5},
    {"iso-ir-148", E::Windows1254},
    {"iso-ir-149", E::EucKr},
    {"iso-ir-157", E::Iso8859_10},
    {"iso-ir-58", E::Gbk},
    {"iso8859-1", E::Windows1252},
    {"iso8859-10", E::Iso8859_10},
    {"iso8859-11", E::Windows874},
    {"iso8859-13", E::Iso8859_13},
    {"iso8859-14", E::Iso8859_14},
    {"iso8859-15", E::Iso8859_15},
    {"iso8859-2", E::Iso8859_2},
    {"iso8859-3", E::Iso8859_3},
    {"iso8859-4", E::Iso8859_4},
    {"iso8859-5", E::Iso8859_5},
    {"iso8859-6", E::Iso8859_6},
    {"iso8859-7", E::Iso8859_7},
    {"iso8859-8", E::Iso8859_8},
    {"iso8859-9", E::Windows1254},
    {"iso88591", E::Windows1252},
    {"iso885910", E::Iso8859_10},
    {"iso885911", E::Windows874},
    {"iso885913", E::Iso8859_13},
    {"iso885914", E::Iso8859_14},
    {"iso885915", E::Iso8859_15},
    {"iso88592", E::Iso8859_2},
    {"iso88593", E::Iso8859_3},
    {"iso88594", E::Iso8859_4},
    {"iso88595", E::Iso8859_5},
    {"iso88596", E::Iso8859_6},
    {"iso88597", E::Iso8859_7},
    {"iso88598", E::Iso8859_8},
    {"iso88599", E::Windows1254},
    {"iso_8859-1", E::Windows1252},
    {"iso_8859-15", E::Iso8859_15},
    {"iso_8859-1:1987", E::Windows1252},
    {"iso_8859-2", E::Iso8859_2},
    {"iso_8859-2:1987", E::Iso8859_2},
    {"iso_8859-3", E::Iso8859_3},
    {"iso_8859-3:1988", E::Iso8859_3},
    {"iso_8859-4", E::Iso8859_4},
    {"iso_8859-4:1988", E::Iso8859_4},
    {"iso_8859-5", E::Iso8859_5},
    {"iso_8859-5:1988", E::Iso8859_5},
    {"iso_8859-6", E::Iso8859_6},
    {"iso_8859-6:1987", E::Iso8859_6},
    {"iso_8859-7", E::Iso8859_7},
    {"iso_8859-7:1987", E::Iso8859_7},
    {"iso_8859-8", E::Iso8859_8},
    {"iso_8859-8:1988", E::Iso8859_8},
    {"iso_8859-9", E::Windows1254},
    {"iso_8859-9:1989", E::Windows1254},
    {"koi", E::Koi8R},
    {"koi8", E::Koi8R},
    {"koi8-r", E::Koi8R},
    {"koi8-ru", E::Koi8U},
    {"koi8-u", E::Koi8U},
    {"koi8_r", E::Koi8R},
    {"korean", E::EucKr},
    {"ks_c_5601-1987", E::EucKr},
    {"ks_c_5601-1989", E::EucKr},
    {"ksc5601", E::EucKr},
    {"ksc_5601", E::EucKr},
    {"l1", E::Windows1252},
    {"l2", E::Iso8859_2},
    {"l3", E::Iso8859_3},
    {"l4", E::Iso8859_4},
    {"l5", E::Windows1254},
    {"l6", E::Iso8859_10},
    {"l9", E::Iso8859_15},
    {"latin1", E::Windows1252},
    {"latin2", E::Iso8859_2},
    {"latin3", E::Iso8859_3},
    {"latin4", E::Iso8859_4},
    {"latin5", E::Windows1254},
    {"latin6", E::Iso8859_10},
    {"logical", E::Iso8859_8I},
    {"mac", E::Macintosh},
    {"macintosh", E::Macintosh},
    {"ms932", E::ShiftJis},
    {"ms_kanji", E::ShiftJis},
    {"replacement", E::Replacement},
    {"shift-jis", E::ShiftJis},
    {"shift_jis", E::ShiftJis},
    {"sjis", E::ShiftJis},
    {"sun_eu_greek", E::Iso8859_7},
    {"tis-620", E::Windows874},
    {"ucs-2", E::Utf16Le},
    {"unicode", E::Utf16Le},
    {"unicode-1-1-utf-8", E::Utf8},
    {"unicode11utf8", E::Utf8},
    {"unicode20utf8", E::Utf8},
    {"unicodefeff", E::Utf16Le},
    {"unicodefffe", E::Utf16Be},
    {"us-ascii", E::Windows1252},
    {"utf-16", E::Utf16Le},
    {"utf-16be", E::Utf16Be},
    {"utf-16le", E::Utf16Le},
    {"utf-8", E::Utf8},
    {"utf8", E::Utf8},
    {"visual", E::Iso8859_8},
    {"windows-1250", E::Windows1250},
    {"windows-1251", E::Windows1251},
    {"windows-1252", E::Windows1252},
    {"windows-1253", E::Windows1253},
    {"windows-1254", E::Windows1254},
    {"windows-1255", E::Windows1255},
    {"windows-1256", E::Windows1256},
    {"windows-1257", E::Windows1257},
    {"windows-1258", E::Windows1258},
    {"windows-31j", E::ShiftJis},
    {"windows-874", E::Windows874},
    {"windows-949", E::EucKr},
    {"x-cp1250", E::Windows1250},
    {"x-cp1251", E::Windows1251},
    {"x-cp1252", E::Windows1252},
    {"x-cp1253", E::Windows1253},
    {"x-cp1254", E::Windows1254},
    {"x-cp1255", E::Windows1255},
    {"x-cp1256", E::Windows1256},
    {"x-cp1257", E::Windows1257},
    {"x-cp1258", E::Windows1258},
    {"x-euc-jp", E::EucJp},
    {"x-gbk", E::Gbk},
    {"x-mac-cyrillic", E::XMacCyrillic},
    {"x-mac-roman", E::Macintosh},
    {"x-mac-ukrainian", E::XMacCyrillic},
    {"x-sjis", E::ShiftJis},
    {"x-unicode20utf8", E::Utf8},
    {"x-user-defined", E::XUserDefined},
    {"x-x-big5", E::Big5},
};

constexpr bool encodings_in_id_order() {
  for (size_t i = 0; i < kEncodingCount; ++i) {
    if (static_cast<size_t>(kEncodings[i].id) != i) return false;
  }
  return true;
}
static_assert(encodings_in_id_order());
static_assert(std::size(kLabels) == 228);
static_assert(std::is_sorted(std::begin(kLabels), std::end(kLabels),
                             [](const Label& a, const Label& b) { return a.label < b.label; }));

// The longest label, "cseucpkdfmtjapanese".
constexpr size_t kMaxLabelLength = 19;

// An open-addressing hash table over the labels, built at compile time:
// one hash of the folded label and, almost always, one comparison. A label
// is taken as three words (its bytes, then zeros, to 24 bytes, the first
// byte lowest), so that the hash is three multiplications and a comparison
// three word compares, however long the label.
constexpr size_t kKeyBytes = 24;
static_assert(kMaxLabelLength <= kKeyBytes);

struct Key {
  uint64_t word[3];
  size_t size;
};

constexpr char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The key of a label folded (A-Z to a-z, no other character changes): its
// bytes put together in registers, not stored and loaded again as words
// (such a load would wait for the byte stores before it).
constexpr Key key_of(std::string_view label) {
  Key k{{0, 0, 0}, label.size()};
  for (size_t w = 0; w < 3; ++w) {
    const size_t end = label.size() < 8 * w + 8 ? label.size() : 8 * w + 8;
    uint64_t x = 0;
    for (size_t i = 8 * w; i < end; ++i) x |= uint64_t{static_cast<uint8_t>(fold(label[i]))} << (8 * (i % 8));
    k.word[w] = x;
  }
  return k;
}

constexpr uint32_t label_hash(const Key& k) {
  const uint64_t h = (k.word[0] * 0x9E3779B97F4A7C15ull) ^ (k.word[1] * 0xC2B2AE3D27D4EB4Full) ^
                     (k.word[2] * 0x165667B19E3779F9ull) ^ k.size;
  return static_cast<uint32_t>(h >> 40);
}

constexpr size_t kSlots = 1024;  // a power of two, over four times the labels

constexpr auto kKeys = [] {
  std::array<Key, std::size(kLabels)> keys{};
  for (size_t i = 0; i < std::size(kLabels); ++i) keys[i] = key_of(kLabels[i].label);
  return keys;
}();

constexpr auto kSlotTable = [] {
  std::array<int16_t, kSlots> slots{};
  for (auto& slot : slots) slot = -1;
  for (size_t i = 0; i < std::size(kLabels); ++i) {
    size_t at = label_hash(kKeys[i]) & (kSlots - 1);
    while (slots[at] >= 0) at = (at + 1) & (kSlots - 1);
    slots[at] = static_cast<int16_t>(i);
  }
  return slots;
}();

// The bytes p[0, k) (k at most 8) as a little-endian word, zeros above
// them, read without touching a byte past them: two loads of four bytes
// that overlap, or the first, middle and last of up to three bytes.
inline uint64_t label_word(const char* p, size_t k) noexcept {
  if (k >= 4) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + k - 4, 4);
    if constexpr (target::kBigEndian) {
      low = target::byteswap32(low);
      high = target::byteswap32(high);
    }
    return low | (uint64_t{high} << (8 * (k - 4)));
  }
  if (k == 0) return 0;
  return uint64_t{static_cast<uint8_t>(p[0])} | (uint64_t{static_cast<uint8_t>(p[k / 2])} << (8 * (k / 2))) |
         (uint64_t{static_cast<uint8_t>(p[k - 1])} << (8 * (k - 1)));
}

// fold() on the eight bytes of a word at once: 0x20 added to each byte from
// 'A' to 'Z' (one whose low seven bits are at least 0x41 and not 0x5B or
// more, and whose high bit is clear; the sums of the low bits never carry
// into the next byte).
inline uint64_t fold_word(uint64_t w) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low = w & (0x7F * kOnes);
  const uint64_t upper = (low + 0x3F * kOnes) & ~(low + 0x25 * kOnes) & ~w & (0x80 * kOnes);
  return w | (upper >> 2);
}

// key_of() at run time: the same words, from loads of the label's bytes
// rather than a loop over them.
inline Key runtime_key_of(std::string_view label) noexcept {
  Key k{{0, 0, 0}, label.size()};
  for (size_t w = 0; 8 * w < label.size(); ++w) {
    const size_t left = label.size() - 8 * w;
    k.word[w] = fold_word(label_word(label.data() + 8 * w, left < 8 ? left : 8));
  }
  return k;
}

constexpr bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

const Encoding& encoding_of(EncodingId id) noexcept { return kEncodings[static_cast<size_t>(id)]; }

const Encoding* get_encoding(std::string_view label) noexcept {
  size_t begin = 0, end = label.size();
  while (begin < end && is_ascii_whitespace(label[begin])) ++begin;
  while (end > begin && is_ascii_whitespace(label[end - 1])) --end;
  size_t n = end - begin;
  if (n == 0 || n > kMaxLabelLength) return nullptr;

  const Key key = runtime_key_of(label.substr(begin, n));
  for (size_t at = label_hash(key) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
    int16_t slot = kSlotTable[at];
    if (slot < 0) return nullptr;
    const Key& candidate = kKeys[slot];
    if (candidate.size == n && ((candidate.word[0] ^ key.word[0]) | (candidate.word[1] ^ key.word[1]) |
                                (candidate.word[2] ^ key.word[2])) == 0) {
      return &encoding_of(kLabels[slot].encoding);
    }
  }
}

const Encoding& get_output_encoding(const Encoding& encoding) noexcept {
  return encoding_of(codec_of(encoding.id).output);
}

LabelTable all_labels() noexcept { return {kLabels, std::size(kLabels)}; }

}  // namespace whatwg
