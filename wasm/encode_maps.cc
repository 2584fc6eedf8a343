// The byte maps of the East Asian encoders for the WebAssembly build, made
// from the decode tables when the module starts instead of shipped in it:
// they are more than a third of the module's compressed size, and every one
// of them follows from an index by the encoder's own rules. The maps are
// the same as the table generator writes for the native build (the same
// entries, laid out in pages of the same shape), so the converter reads
// them as it reads those.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "encoding/cjk_tables.h"

namespace whatwg::tables {
namespace {

// The map being made: the bytes of each code point of the BMP, two as
// (first << 8) | second, one as itself, 0 for none.
uint16_t scratch[0x10000];

constexpr uint16_t pair(unsigned first, unsigned second) { return static_cast<uint16_t>(first << 8 | second); }

// The first pointer of each code point of `index` (n pointers), pointers
// from `skip_first` to `skip_last` left out, as `bytes_of` gives its bytes.
// ASCII code points are left out: the encoders write them themselves.
template <class BytesOf>
void first_pointers(const char16_t* index, size_t n, size_t skip_first, size_t skip_last, BytesOf bytes_of) {
  std::memset(scratch, 0, sizeof scratch);
  for (size_t pointer = 0; pointer < n; ++pointer) {
    const char16_t cp = index[pointer];
    if (cp < 0x80 || (pointer >= skip_first && pointer <= skip_last)) continue;
    if (scratch[cp] == 0) scratch[cp] = bytes_of(pointer);
  }
}

// The scratch map laid out as Map's pages: each distinct page once, in the
// order of its first use, as the generator stores them.
template <class Map>
Map lay_out() {
  Map map{};
  constexpr size_t kPageSize = 0x10000 / std::extent_v<decltype(map.page)>;
  constexpr size_t kPageCount = std::extent_v<decltype(map.bytes), 0>;
  static_assert(kPageSize == std::extent_v<decltype(map.bytes), 1>);
  // Pages by a hash of their entries, to find a page stored already.
  constexpr size_t kSlots = 4096;
  static_assert(kSlots > 2 * kPageCount);
  static uint16_t slots[kSlots];
  std::memset(slots, 0xFF, sizeof slots);
  size_t count = 0;
  for (size_t hi = 0; hi < 0x10000 / kPageSize; ++hi) {
    const uint16_t* page = scratch + hi * kPageSize;
    uint32_t hash = 2166136261u;
    for (size_t k = 0; k < kPageSize; ++k) hash = (hash ^ page[k]) * 16777619u;
    size_t slot = hash % kSlots;
    while (slots[slot] != 0xFFFF && std::memcmp(map.bytes[slots[slot]], page, kPageSize * 2) != 0) {
      slot = (slot + 1) % kSlots;
    }
    if (slots[slot] == 0xFFFF) {
      // More pages than the generator found: the rules here differ from
      // its rules, which the tests compare.
      if (count == kPageCount) __builtin_trap();
      std::memcpy(map.bytes[count], page, kPageSize * 2);
      slots[slot] = static_cast<uint16_t>(count++);
    }
    map.page[hi] = static_cast<std::remove_reference_t<decltype(map.page[0])>>(slots[slot]);
  }
  return map;
}

template <class Declared>
using Map = std::remove_const_t<Declared>;

// EUC-JP: the index pointer in jis0208, and the code points the encoder
// writes before it looks into the index.
Map<decltype(euc_jp_encode)> make_euc_jp() {
  first_pointers(jis0208, std::size(jis0208), 1, 0, [](size_t p) { return pair(p / 94 + 0xA1, p % 94 + 0xA1); });
  scratch[0xA5] = 0x5C;
  scratch[0x203E] = 0x7E;
  for (unsigned cp = 0xFF61; cp <= 0xFF9F; ++cp) scratch[cp] = pair(0x8E, cp - 0xFF61 + 0xA1);
  scratch[0x2212] = scratch[0xFF0D];
  return lay_out<Map<decltype(euc_jp_encode)>>();
}

// Shift_JIS: the index Shift_JIS pointer (jis0208 without pointers 8272 to
// 8835), and the code points the encoder writes before it looks.
Map<decltype(shift_jis_encode)> make_shift_jis() {
  first_pointers(jis0208, std::size(jis0208), 8272, 8835, [](size_t p) {
    const unsigned lead = static_cast<unsigned>(p / 188);
    const unsigned trail = static_cast<unsigned>(p % 188);
    return pair(lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41));
  });
  scratch[0x80] = 0x80;
  scratch[0xA5] = 0x5C;
  scratch[0x203E] = 0x7E;
  for (unsigned cp = 0xFF61; cp <= 0xFF9F; ++cp) scratch[cp] = static_cast<uint16_t>(cp - 0xFF61 + 0xA1);
  scratch[0x2212] = scratch[0xFF0D];
  return lay_out<Map<decltype(shift_jis_encode)>>();
}

Map<decltype(euc_kr_encode)> make_euc_kr() {
  first_pointers(euc_kr, std::size(euc_kr), 1, 0, [](size_t p) { return pair(p / 190 + 0x81, p % 190 + 0x41); });
  return lay_out<Map<decltype(euc_kr_encode)>>();
}

// gb18030 (and GBK, whose U+20AC is the encoder's own): the index pointer,
// U+E5E5 left out, then the encoder's table of Private Use code points.
Map<decltype(gb18030_encode)> make_gb18030() {
  first_pointers(gb18030, std::size(gb18030), 1, 0, [](size_t p) {
    const unsigned trail = static_cast<unsigned>(p % 190);
    return pair(static_cast<unsigned>(p / 190 + 0x81), trail + (trail < 0x3F ? 0x40 : 0x41));
  });
  scratch[0xE5E5] = 0;
  static constexpr uint16_t kPrivateUse[][2] = {
      {0xE78D, 0xA6D9}, {0xE78E, 0xA6DA}, {0xE78F, 0xA6DB}, {0xE790, 0xA6DC}, {0xE791, 0xA6DD}, {0xE792, 0xA6DE},
      {0xE793, 0xA6DF}, {0xE794, 0xA6EC}, {0xE795, 0xA6ED}, {0xE796, 0xA6F3}, {0xE81E, 0xFE59}, {0xE826, 0xFE61},
      {0xE82B, 0xFE66}, {0xE82C, 0xFE67}, {0xE832, 0xFE6D}, {0xE843, 0xFE7E}, {0xE854, 0xFE90}, {0xE864, 0xFEA0},
  };
  for (const auto& [cp, bytes] : kPrivateUse) scratch[cp] = bytes;
  return lay_out<Map<decltype(gb18030_encode)>>();
}

// Big5: the index Big5 pointer (pointers from (0xA1 - 0x81) * 157 on; the
// last pointer for six code points). Entries of the decode table from
// 0xD800 on stand for two units (code points above the BMP, which have a
// list of their own), and are left out.
Map<decltype(big5_encode)> make_big5() {
  const auto bytes_of = [](size_t p) {
    const unsigned trail = static_cast<unsigned>(p % 157);
    return pair(static_cast<unsigned>(p / 157 + 0x81), trail + (trail < 0x3F ? 0x40 : 0x62));
  };
  std::memset(scratch, 0, sizeof scratch);
  for (size_t pointer = (0xA1 - 0x81) * 157; pointer < std::size(big5); ++pointer) {
    const char16_t cp = big5[pointer];
    if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    const bool last = cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 || cp == 0x5345;
    if (scratch[cp] == 0 || last) scratch[cp] = bytes_of(pointer);
  }
  return lay_out<Map<decltype(big5_encode)>>();
}

}  // namespace

// Defined with the types the generated header declares.
decltype(euc_jp_encode) euc_jp_encode = make_euc_jp();
decltype(shift_jis_encode) shift_jis_encode = make_shift_jis();
decltype(euc_kr_encode) euc_kr_encode = make_euc_kr();
decltype(gb18030_encode) gb18030_encode = make_gb18030();
decltype(big5_encode) big5_encode = make_big5();

}  // namespace whatwg::tables
