// Fuzz target: every encoder over arbitrary text.
//
// Input: one byte that picks the encoding (see fuzz/common.h), one byte that
// picks how the rest becomes text, then the text:
//   0  Latin-1: each byte is a code point below U+0100;
//   1  UTF-16: each two bytes (little-endian) are a code unit, so lone
//      surrogates and unpaired halves occur;
//   2  mostly mappable: each two bytes pick a code point the encoding can
//      represent, or one of the code points its encoder singles out;
//   3  code points: each three bytes are a code point (modulo 0x110000),
//      surrogate code points written as lone units.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "fuzz/common.h"
#include "fuzz/properties.h"
#include "fuzz/reference.h"
#include "fuzz/reference_tables.h"

namespace {

using whatwg::EncodingId;

// Code points that some encoder or the handling of UTF-16 singles out.
constexpr char16_t kEdgeCases[][2] = {
    {0xD800, 0}, {0xDBFF, 0}, {0xDC00, 0}, {0xDFFF, 0}, {0xD83D, 0xDE00}, {0xDBFF, 0xDFFF},
    {0xD800, 0xDC00}, {0xD840, 0xDC0B}, {0xFFFD, 0}, {0x0E, 0}, {0x0F, 0}, {0x1B, 0},
    {0x5C, 0}, {0x7E, 0}, {0x80, 0}, {0xA5, 0}, {0x203E, 0}, {0x2212, 0}, {0xFF0D, 0},
    {0xFF61, 0}, {0xFF9F, 0}, {0xE5E5, 0}, {0x20AC, 0}, {0xE7C7, 0}, {0xE78D, 0}, {0xE864, 0},
    {0x2550, 0}, {0x5341, 0}, {0xF780, 0}, {0xF7FF, 0}, {0xFFFF, 0}, {0x26, 0}, {0x00, 0},
    {0x7F, 0}, {0xFF, 0}, {0x100, 0},
};

// The code points from U+0080 up that the output encoding can represent,
// computed on first use: for UTF-8 and gb18030 every one of the BMP and a
// sample above it, for the others those of its index (and of its encoder's
// own rules) that the reference encoder takes.
const std::vector<char32_t>& mappable(EncodingId output) {
  namespace tables = reference::tables;
  static std::map<EncodingId, std::vector<char32_t>> cache;
  auto it = cache.find(output);
  if (it != cache.end()) return it->second;
  std::vector<char32_t> cps;
  if (output == EncodingId::Utf8 || output == EncodingId::Gb18030) {
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (c < 0xD800 || c > 0xDFFF) cps.push_back(c);
    }
    for (char32_t c = 0x10000; c < 0x110000; c += 0x3F1) cps.push_back(c);
    return cache.emplace(output, std::move(cps)).first->second;
  }
  std::vector<char32_t> candidates;
  auto add_index = [&](const tables::Index& index) {
    for (size_t p = 0; p < index.size; ++p) {
      if (index.code_points[p] != 0) candidates.push_back(index.code_points[p]);
    }
  };
  if (fuzz::is_single_byte(output)) {
    const uint32_t* index = tables::single_byte[static_cast<int>(output) - static_cast<int>(EncodingId::Ibm866)];
    candidates.assign(index, index + 128);
  }
  switch (output) {
    case EncodingId::ShiftJis:
    case EncodingId::EucJp:
    case EncodingId::Iso2022Jp:
      add_index(tables::jis0208);
      for (char32_t c = 0xFF61; c <= 0xFF9F; ++c) candidates.push_back(c);
      candidates.insert(candidates.end(), {0x80, 0xA5, 0x203E, 0x2212});
      break;
    case EncodingId::EucKr: add_index(tables::euc_kr); break;
    case EncodingId::Gbk:
      add_index(tables::gb18030);
      candidates.push_back(0x20AC);
      for (const auto& row : reference::kGb18030EncoderTable) candidates.push_back(row[0]);
      break;
    case EncodingId::Big5: add_index(tables::big5); break;
    case EncodingId::XUserDefined:
      for (char32_t c = 0xF780; c <= 0xF7FF; ++c) candidates.push_back(c);
      break;
    default: break;
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (char32_t c : candidates) {
    if (c >= 0x80 && !reference::encode_html(output, std::u32string(1, c)).unmappable) cps.push_back(c);
  }
  return cache.emplace(output, std::move(cps)).first->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  EncodingId id = fuzz::pick_encoding(in.byte());
  uint8_t mode = in.byte() & 3;
  if (mode == 0) {
    fuzz::check_encode(id, whatwg::TextView::latin1(in.rest(), in.rest_size()));
    return 0;
  }
  std::u16string units;
  if (mode == 1) {
    while (in.rest_size() >= 2) units += static_cast<char16_t>(in.u16());
  } else if (mode == 2) {
    const std::vector<char32_t>& alphabet = mappable(reference::output_encoding(id));
    while (in.rest_size() >= 2) {
      uint16_t v = in.u16();
      if (v >= 0xF000 || alphabet.empty()) {
        const char16_t* s = kEdgeCases[(v & 0xFFF) % std::size(kEdgeCases)];
        units += s[0];
        if (s[1] != 0) units += s[1];
      } else if (v >= 0xE000) {
        units += static_cast<char16_t>(v & 0x7F);  // ASCII
      } else {
        units += fuzz::to_utf16(std::u32string(1, alphabet[static_cast<size_t>(v) * alphabet.size() / 0xE000]));
      }
    }
  } else {
    while (in.rest_size() >= 3) {
      uint32_t v = in.u24() % 0x110000;
      if (v >= 0xD800 && v <= 0xDFFF) {
        units += static_cast<char16_t>(v);
      } else {
        units += fuzz::to_utf16(std::u32string(1, static_cast<char32_t>(v)));
      }
    }
  }
  fuzz::check_encode(id, whatwg::TextView::utf16(units.data(), units.size()));
  return 0;
}
