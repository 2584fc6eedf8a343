// Encodings and their labels: the label lookup over the generated table.
// https://encoding.spec.whatwg.org/#names-and-labels
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/codecs.h"
#include "encoding/converter.h"
#include "encoding/label_table.h"
#include "encoding/target.h"

namespace whatwg {
namespace {

// The descriptors and the sorted label table, generated from the label data
// (tools/tables/labels.mjs).
using label_table::kEncodings;
using label_table::kLabels;
using label_table::kMaxLabelLength;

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
static_assert(kMaxLabelLength == 19);  // "cseucpkdfmtjapanese"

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
