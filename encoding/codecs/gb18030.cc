// gb18030 and GBK: https://encoding.spec.whatwg.org/#legacy-multi-byte-chinese-(simplified)-encodings
#include <algorithm>

#include "encoding/simd/ascii.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/east_asian_common.h"
#include "encoding/cjk_tables.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/codecs/two_byte_decoder.h"

namespace whatwg {

namespace {

// The last of the ranges whose `key` is at most `value`, where the first
// range's is. A search with a fixed number of steps and a conditional move in
// each, instead of a branch the data decides: the pointers and code points of
// text are in no order a predictor could learn.
template <class Key>
const tables::Gb18030Range& last_range_at_most(uint32_t value, Key key) noexcept {
  const tables::Gb18030Range* base = tables::gb18030_ranges;
  size_t count = tables::kGb18030RangeCount;
  while (count > 1) {
    const size_t half = count / 2;
    base = key(base[half]) <= value ? base + half : base;
    count -= half;
  }
  return *base;
}

// https://encoding.spec.whatwg.org/#index-gb18030-ranges-code-point
// 0 stands for null.
char32_t index_gb18030_ranges_code_point(uint32_t pointer) noexcept {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The last range, from pointer 189000, covers every code point above the
  // BMP.
  if (pointer >= 189000) return 0x10000 + (pointer - 189000);
  const tables::Gb18030Range& range =
      last_range_at_most(pointer, [](const tables::Gb18030Range& e) { return e.pointer; });
  return range.code_point + pointer - range.pointer;
}

// https://encoding.spec.whatwg.org/#index-gb18030-ranges-pointer
uint32_t index_gb18030_ranges_pointer(char32_t code_point) noexcept {
  if (code_point == 0xE7C7) return 7457;
  if (code_point >= 0x10000) return 189000 + (code_point - 0x10000);
  // The first range starts at U+0080, and only code points above ASCII get
  // here.
  const tables::Gb18030Range& range =
      last_range_at_most(code_point, [](const tables::Gb18030Range& e) { return e.code_point; });
  return range.pointer + code_point - range.code_point;
}

bool in_range(unsigned byte, unsigned low, unsigned high) noexcept {
  return byte >= low && byte <= high;
}

// https://encoding.spec.whatwg.org/#gb18030-decoder
// A lead byte 0x81-0xFE is followed either by a trail byte (two bytes) or by
// a digit, a byte 0x81-0xFE and a digit (four bytes).
struct Gb18030 {
  static char16_t single(unsigned byte) noexcept { return byte == 0x80 ? 0x20AC : 0; }

  // 0xFF leads nothing.
  static bool leads(unsigned byte) noexcept { return byte != 0xFF; }

  static char16_t pair(unsigned lead, unsigned trail) noexcept {
    if (!(in_range(trail, 0x40, 0x7E) || in_range(trail, 0x80, 0xFE))) return 0;
    const unsigned offset = trail < 0x7F ? 0x40 : 0x41;
    return tables::gb18030[(lead - 0x81) * 190 + trail - offset];
  }

  static bool longer(unsigned, unsigned next) noexcept { return in_range(next, 0x30, 0x39); }

  // The four bytes. Where they are malformed, the bytes after the first are
  // read again; until the fourth byte is in, d.i stays at the second.
  template <DecodeErrors E>
  static bool decode_longer(cjk::Decoding<E>& d, size_t start) noexcept {
    const size_t i = d.i;
    if (i + 1 == d.n) return d.cut_short(start);
    const unsigned third = d.in[i + 1];
    if (!in_range(third, 0x81, 0xFE)) return d.malformed(start);
    if (i + 2 == d.n) return d.cut_short(start);
    const unsigned fourth = d.in[i + 2];
    if (!in_range(fourth, 0x30, 0x39)) return d.malformed(start);
    d.i = i + 3;
    const unsigned first = d.in[start];
    const unsigned second = d.in[i];
    const uint32_t pointer =
        (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + fourth - 0x30;
    const char32_t code_point = index_gb18030_ranges_code_point(pointer);
    if (code_point == 0) return d.malformed(start);
    d.r.written += put_utf16(d.out + d.r.written, code_point);
    return false;
  }
};

}  // namespace

WHATWG_DEFINE_TWO_BYTE_DECODER(gb18030, Gb18030);

size_t max_encoded_gb18030(size_t units, EncodeErrors errors) {
  // Four bytes for a BMP code point; a reference is longer still.
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 4);
}

size_t max_encoded_gbk(size_t units, EncodeErrors errors) { return cjk::max_encoded_pairs(units, errors); }

namespace {

// The encoders' map for the code points of the BMP: GBK writes U+20AC
// itself (step 4).
template <bool kIsGbk>
struct BmpBytes {
  unsigned operator()(char32_t u) const noexcept {
    if (kIsGbk && u == 0x20AC) return 0;
    return tables::gb18030_encode(u);
  }
};

// https://encoding.spec.whatwg.org/#gb18030-encoder
// tables::gb18030_encode holds the two bytes of steps 5 to 7: the table of
// step 5 over the index pointer in index gb18030, U+E5E5 left out (step 3).
template <bool kIsGbk, EncodeErrors E, class Unit>
EncodeOut encode_gb18030_or_gbk(const Unit* in, size_t n, uint8_t* out) {
  EncodeOut r;
  const Unit* p = in;
  const Unit* const end = in + n;
  while (p < end) {
    p = cjk::put_characters(p, end, out, r, BmpBytes<kIsGbk>());
    if (p == end) break;
    if (*p < 0x80) {
      // NUL.
      out[r.written++] = static_cast<uint8_t>(*p++);
      continue;
    }
    const char32_t code_point = next_code_point(p, end);
    // Step 4.
    if constexpr (kIsGbk) {
      if (code_point == 0x20AC) {
        cjk::put_byte(r, out, 0x80);
        continue;
      }
    }
    // Steps 5 to 7.
    const unsigned bytes = tables::gb18030_encode(code_point);
    if (bytes != 0) {
      cjk::put_mapped(r, out, bytes);
      continue;
    }
    // Steps 3 and 8.
    if (kIsGbk || code_point == 0xE5E5) {
      if (cjk::unmappable<E>(r, out, code_point)) return r;
      continue;
    }
    // Steps 9 to 17.
    uint32_t four = index_gb18030_ranges_pointer(code_point);
    const unsigned byte1 = four / (10 * 126 * 10);
    four %= 10 * 126 * 10;
    const unsigned byte2 = four / (10 * 126);
    four %= 10 * 126;
    const unsigned byte3 = four / 10;
    const unsigned byte4 = four % 10;
    out[r.written] = static_cast<uint8_t>(byte1 + 0x81);
    out[r.written + 1] = static_cast<uint8_t>(byte2 + 0x30);
    out[r.written + 2] = static_cast<uint8_t>(byte3 + 0x81);
    out[r.written + 3] = static_cast<uint8_t>(byte4 + 0x30);
    r.written += 4;
  }
  return r;
}

}  // namespace

template <EncodeErrors E, class Unit>
EncodeOut encode_gb18030(const Unit* in, size_t n, uint8_t* out) {
  return encode_gb18030_or_gbk<false, E>(in, n, out);
}

// https://encoding.spec.whatwg.org/#gbk-encoder
template <EncodeErrors E, class Unit>
EncodeOut encode_gbk(const Unit* in, size_t n, uint8_t* out) {
  return encode_gb18030_or_gbk<true, E>(in, n, out);
}

EncodeOut encode_gb18030_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const ThreeByteTable three_bytes(BmpBytes<false>{});
  return encode_from_utf8(in, n, out, BmpBytes<false>(), encode_gb18030<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

EncodeOut encode_gbk_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const ThreeByteTable three_bytes(BmpBytes<true>{});
  return encode_from_utf8(in, n, out, BmpBytes<true>(), encode_gbk<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

WHATWG_INSTANTIATE_ENCODER(gb18030);
WHATWG_INSTANTIATE_ENCODER(gbk);

}  // namespace whatwg
