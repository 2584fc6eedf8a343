// gb18030 and GBK: https://encoding.spec.whatwg.org/#legacy-multi-byte-chinese-(simplified)-encodings
#include <algorithm>
#include <array>

#include "encoding/ascii.h"
#include "encoding/cjk.h"
#include "encoding/cjk_codec.h"
#include "encoding/cjk_tables.h"
#include "encoding/from_utf8.h"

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

// For the decoder's fast path: byte - offset for each trail byte of a
// two-byte sequence (step 5.6).
constexpr uint8_t kNotTrail = 0xFF;
constexpr std::array<uint8_t, 256> kTrailOffset = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    bool trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
    t[b] = trail ? static_cast<uint8_t>(b - (b < 0x7F ? 0x40 : 0x41)) : kNotTrail;
  }
  return t;
}();

// The decoder's fast path: the pairs that decode to one code point straight
// from the index.
const cjk::PairTable& plain_pairs() {
  static const cjk::PairTable table([](unsigned leading, unsigned trail) -> char16_t {
    const unsigned row = leading - 0x81u;
    const unsigned cell = kTrailOffset[trail];
    if (row >= 126 || cell == kNotTrail) return 0;
    return tables::gb18030[row * 190 + cell];
  });
  return table;
}

}  // namespace

// https://encoding.spec.whatwg.org/#gb18030-decoder
// A sequence is decoded as a whole: a leading byte 0x81-0xFE is followed
// either by a trail byte (two bytes) or by a digit, a byte 0x81-0xFE and a
// digit (four bytes). Bytes that the handler would restore are not
// consumed: they are the ones right after the first byte.
template <DecodeErrors E>
DecodeOut decode_gb18030(const uint8_t* in, size_t n, char16_t* out, bool last) {
  DecodeOut r;
  size_t i = 0;
  while (i < n) {
    // ASCII and two-byte sequences with a code point;
    // everything else takes the steps below.
    i = cjk::decode_pairs(in, i, n, out, r.written, plain_pairs());
    if (i == n) break;
    const size_t start = i;
    const unsigned byte = in[i++];
    if (byte < 0x80) {
      out[r.written++] = static_cast<char16_t>(byte);
      continue;
    }
    // Step 7.
    if (byte == 0x80) {
      out[r.written++] = 0x20AC;
      continue;
    }
    // Step 9: 0xFF.
    if (byte == 0xFF) {
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    // Step 8 sets gb18030 first; step 2: the input ends with a sequence
    // pending (here and below).
    const unsigned first = byte;
    if (i == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    const unsigned next = in[i];
    if (!in_range(next, 0x30, 0x39)) {
      // Step 5: two bytes.
      const unsigned offset = next < 0x7F ? 0x40 : 0x41;
      if (in_range(next, 0x40, 0x7E) || in_range(next, 0x80, 0xFE)) {
        const char16_t code_point = tables::gb18030[(first - 0x81) * 190 + (next - offset)];
        if (code_point != 0) {
          ++i;
          out[r.written++] = code_point;
          continue;
        }
      }
      // An ASCII byte is restored: it is read again as itself.
      if (next >= 0x80) ++i;
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    // Step 5.1 sets gb18030 second (in[i]); step 4 wants a third byte. Until
    // the fourth byte is in, i stays at second, where restoring would go.
    if (i + 1 == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    const unsigned second = next;
    const unsigned third = in[i + 1];
    if (!in_range(third, 0x81, 0xFE)) {
      // Step 4.2: second and the byte are restored.
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    // Step 3 wants a fourth byte.
    if (i + 2 == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    const unsigned fourth = in[i + 2];
    if (!in_range(fourth, 0x30, 0x39)) {
      // Step 3.1: second, third and the byte are restored.
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    i += 3;
    // Steps 3.2 to 3.5.
    const uint32_t pointer = (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                             (third - 0x81) * 10 + fourth - 0x30;
    const char32_t code_point = index_gb18030_ranges_code_point(pointer);
    if (code_point == 0) {
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    r.written += put_utf16(out + r.written, code_point);
  }
  r.read = n;
  return r;
}

size_t max_encoded_gb18030(size_t units, EncodeErrors errors) {
  // Four bytes for a BMP code point; a reference is longer still.
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 4);
}

size_t max_encoded_gbk(size_t units, EncodeErrors errors) {
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 2);
}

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

size_t decode_gb18030_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const cjk::Utf8PairTable pairs(plain_pairs());
  return cjk::decode_to_utf8(in, n, out, pairs, decode_gb18030<DecodeErrors::Replacement>);
}

EncodeOut encode_gb18030_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const ThreeByteTable three_bytes(BmpBytes<false>{});
  return encode_from_utf8(in, n, out, BmpBytes<false>(), encode_gb18030<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

EncodeOut encode_gbk_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const ThreeByteTable three_bytes(BmpBytes<true>{});
  return encode_from_utf8(in, n, out, BmpBytes<true>(), encode_gbk<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

template DecodeOut decode_gb18030<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_gb18030<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_gb18030<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gb18030<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gb18030<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_gb18030<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg
