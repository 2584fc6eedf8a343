// Placeholder until the codec lands: every byte is malformed and every
// non-ASCII code point unmappable, so nothing pretends to convert.
#include "encoding/cjk.h"
#include "encoding/code_points.h"

namespace whatwg {

template <DecodeErrors E>
DecodeOut decode_gb18030(const uint8_t* in, size_t n, char16_t* out) {
  (void)in;
  DecodeOut r;
  for (size_t i = 0; i < n; ++i) {
    r.malformed = true;
    if constexpr (E == DecodeErrors::Fatal) return r;
    out[r.written++] = 0xFFFD;
  }
  return r;
}

size_t max_encoded_gb18030(size_t units, EncodeErrors) { return units * kMaxNcrLength; }

template <EncodeErrors E, class Unit>
EncodeOut encode_gb18030(const Unit* in, size_t n, uint8_t* out) {
  EncodeOut r;
  const Unit* end = in + n;
  while (in < end) {
    char32_t cp = next_code_point(in, end);
    if (cp < 0x80) { out[r.written++] = static_cast<uint8_t>(cp); continue; }
    r.unmappable = true;
    if constexpr (E == EncodeErrors::Fatal) return r;
    r.written += put_ncr(out + r.written, cp);
  }
  return r;
}

template DecodeOut decode_gb18030<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_gb18030<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*);
template EncodeOut encode_gb18030<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gb18030<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gb18030<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_gb18030<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg

namespace whatwg {
size_t max_encoded_gbk(size_t units, EncodeErrors e) { return max_encoded_gb18030(units, e); }
template <EncodeErrors E, class Unit>
EncodeOut encode_gbk(const Unit* in, size_t n, uint8_t* out) { return encode_gb18030<E, Unit>(in, n, out); }
template EncodeOut encode_gbk<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_gbk<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);
}  // namespace whatwg
