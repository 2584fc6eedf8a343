// UTF-8.
#include "encoding/ascii.h"
#include "encoding/code_points.h"
#include "encoding/unicode.h"

namespace whatwg {
namespace {

// The bounds of the first continuation byte after a lead byte, and how many
// continuation bytes the lead needs; 0 needed for a byte that cannot lead.
struct Lead {
  uint8_t needed;
  uint8_t lower;
  uint8_t upper;
  uint8_t bits;
};

inline Lead lead_of(uint8_t b) noexcept {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, static_cast<uint8_t>(b & 0x1F)};
  if (b >= 0xE0 && b <= 0xEF) {
    return {2, static_cast<uint8_t>(b == 0xE0 ? 0xA0 : 0x80), static_cast<uint8_t>(b == 0xED ? 0x9F : 0xBF),
            static_cast<uint8_t>(b & 0x0F)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {3, static_cast<uint8_t>(b == 0xF0 ? 0x90 : 0x80), static_cast<uint8_t>(b == 0xF4 ? 0x8F : 0xBF),
            static_cast<uint8_t>(b & 0x07)};
  }
  return {0, 0, 0, 0};
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// A malformed sequence is its maximal subpart: the lead and the continuation
// bytes that were in bounds. The byte that broke the sequence is decoded
// again as the start of the next one.
template <DecodeErrors E>
DecodeOut decode_utf8(const uint8_t* in, size_t n, char16_t* out) {
  DecodeOut r;
  size_t i = 0;
  while (i < n) {
    uint8_t b = in[i];
    if (b < 0x80) {
      size_t k = ascii::widen(in + i, n - i, out + r.written);
      i += k;
      r.written += k;
      continue;
    }
    Lead lead = lead_of(b);
    size_t j = i + 1;
    char32_t cp = lead.bits;
    uint8_t lower = lead.lower, upper = lead.upper;
    size_t seen = 0;
    for (; seen < lead.needed && j < n; ++seen, ++j) {
      uint8_t c = in[j];
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    i = lead.needed == 0 ? i + 1 : j;
    if (lead.needed == 0 || seen < lead.needed) {
      r.malformed = true;
      if constexpr (E == DecodeErrors::Fatal) return r;
      out[r.written++] = static_cast<char16_t>(kReplacement);
      continue;
    }
    r.written += put_utf16(out + r.written, cp);
  }
  return r;
}

NarrowOut decode_utf8_latin1(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  NarrowOut r;
  while (r.read < n) {
    uint8_t b = in[r.read];
    if (b < 0x80) {
      size_t k = ascii::narrow(in + r.read, n - r.read, out + r.written);
      r.read += k;
      r.written += k;
      continue;
    }
    // Only C2 xx and C3 xx decode below U+0100.
    if ((b != 0xC2 && b != 0xC3) || r.read + 1 >= n) break;
    uint8_t c = in[r.read + 1];
    if (c < 0x80 || c > 0xBF) break;
    out[r.written++] = static_cast<uint8_t>(((b & 0x1F) << 6) | (c & 0x3F));
    r.read += 2;
  }
  return r;
}

size_t max_encoded_utf8(size_t units, TextForm form) noexcept {
  // Latin-1: at most two bytes a character. UTF-16: at most three bytes a
  // unit (a surrogate pair is four bytes for two units).
  return units * (form == TextForm::Latin1 ? 2 : 3);
}

// https://encoding.spec.whatwg.org/#utf-8-encoder
template <class Unit>
EncodeOut encode_utf8(const Unit* in, size_t n, uint8_t* out) noexcept {
  EncodeOut r;
  const Unit* p = in;
  const Unit* end = in + n;
  while (p < end) {
    if (*p < 0x80) {
      size_t k = ascii::narrow(p, static_cast<size_t>(end - p), out + r.written);
      p += k;
      r.written += k;
      if (p == end) break;
    }
    char32_t cp = next_code_point(p, end);
    if (cp < 0x80) {
      out[r.written++] = static_cast<uint8_t>(cp);
    } else if (cp < 0x800) {
      out[r.written++] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      out[r.written++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[r.written++] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      out[r.written++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[r.written++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
      out[r.written++] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      out[r.written++] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      out[r.written++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[r.written++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
  }
  return r;
}

template DecodeOut decode_utf8<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_utf8<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*);
template EncodeOut encode_utf8<uint8_t>(const uint8_t*, size_t, uint8_t*) noexcept;
template EncodeOut encode_utf8<char16_t>(const char16_t*, size_t, uint8_t*) noexcept;

}  // namespace whatwg
