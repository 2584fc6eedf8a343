// https://encoding.spec.whatwg.org/#legacy-single-byte-encodings
// https://encoding.spec.whatwg.org/#x-user-defined
#include "encoding/single_byte.h"

#include "encoding/ascii.h"
#include "encoding/code_points.h"

namespace whatwg {

bool is_single_byte(EncodingId id) noexcept {
  return id >= EncodingId::Ibm866 && id <= EncodingId::XMacCyrillic;
}

const tables::SingleByteIndex& single_byte_index(EncodingId id) noexcept {
  return tables::single_byte[static_cast<int>(id) - static_cast<int>(EncodingId::Ibm866)];
}

// https://encoding.spec.whatwg.org/#single-byte-decoder
template <DecodeErrors E>
DecodeOut decode_single_byte(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                             char16_t* out) {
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
    ++i;
    char16_t cp = index.decode[b - 0x80];
    if (cp == 0) {
      r.malformed = true;
      if constexpr (E == DecodeErrors::Fatal) return r;
      cp = static_cast<char16_t>(kReplacement);
    }
    out[r.written++] = cp;
  }
  return r;
}

NarrowOut decode_single_byte_latin1(const tables::SingleByteIndex& index, const uint8_t* in,
                                    size_t n, uint8_t* out) noexcept {
  NarrowOut r;
  while (r.read < n) {
    uint8_t b = in[r.read];
    if (b < 0x80) {
      size_t k = ascii::narrow(in + r.read, n - r.read, out + r.written);
      r.read += k;
      r.written += k;
      continue;
    }
    char16_t cp = index.decode[b - 0x80];
    if (cp == 0 || cp > 0xFF) break;
    out[r.written++] = static_cast<uint8_t>(cp);
    ++r.read;
  }
  return r;
}

size_t max_encoded_single_byte(size_t units, EncodeErrors errors) noexcept {
  // A reference stands for at most two units (a surrogate pair).
  return errors == EncodeErrors::Html ? units * kMaxNcrLength : units;
}

// https://encoding.spec.whatwg.org/#single-byte-encoder
template <EncodeErrors E, class Unit>
EncodeOut encode_single_byte(const tables::SingleByteIndex& index, const Unit* in, size_t n,
                             uint8_t* out) noexcept {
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
    uint8_t b = 0;
    if (cp < 0x80) {
      b = static_cast<uint8_t>(cp);
    } else if (cp < 0x10000) {
      b = index.pages[index.page[cp >> 8]][cp & 0xFF];
    }
    if (b == 0 && cp != 0) {
      r.unmappable = true;
      if constexpr (E == EncodeErrors::Fatal) return r;
      r.written += put_ncr(out + r.written, cp);
      continue;
    }
    out[r.written++] = b;
  }
  return r;
}

// https://encoding.spec.whatwg.org/#x-user-defined-decoder
DecodeOut decode_x_user_defined(const uint8_t* in, size_t n, char16_t* out) noexcept {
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
    out[r.written++] = static_cast<char16_t>(0xF780 + b - 0x80);
    ++i;
  }
  return r;
}

// https://encoding.spec.whatwg.org/#x-user-defined-encoder
template <EncodeErrors E, class Unit>
EncodeOut encode_x_user_defined(const Unit* in, size_t n, uint8_t* out) noexcept {
  EncodeOut r;
  const Unit* p = in;
  const Unit* end = in + n;
  while (p < end) {
    char32_t cp = next_code_point(p, end);
    if (cp < 0x80) {
      out[r.written++] = static_cast<uint8_t>(cp);
    } else if (cp >= 0xF780 && cp <= 0xF7FF) {
      out[r.written++] = static_cast<uint8_t>(cp - 0xF780 + 0x80);
    } else {
      r.unmappable = true;
      if constexpr (E == EncodeErrors::Fatal) return r;
      r.written += put_ncr(out + r.written, cp);
    }
  }
  return r;
}

template DecodeOut decode_single_byte<DecodeErrors::Fatal>(const tables::SingleByteIndex&, const uint8_t*,
                                                           size_t, char16_t*);
template DecodeOut decode_single_byte<DecodeErrors::Replacement>(const tables::SingleByteIndex&,
                                                                 const uint8_t*, size_t, char16_t*);
#define WHATWG_INSTANTIATE(E, Unit)                                                                  \
  template EncodeOut encode_single_byte<E, Unit>(const tables::SingleByteIndex&, const Unit*, size_t, \
                                                 uint8_t*) noexcept;                                 \
  template EncodeOut encode_x_user_defined<E, Unit>(const Unit*, size_t, uint8_t*) noexcept;
WHATWG_INSTANTIATE(EncodeErrors::Fatal, uint8_t)
WHATWG_INSTANTIATE(EncodeErrors::Html, uint8_t)
WHATWG_INSTANTIATE(EncodeErrors::Fatal, char16_t)
WHATWG_INSTANTIATE(EncodeErrors::Html, char16_t)
#undef WHATWG_INSTANTIATE

}  // namespace whatwg
