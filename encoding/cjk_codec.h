// What the East Asian decoders and encoders share: reporting a malformed
// sequence or an unmappable code point under the caller's error mode, and the
// bounds their output sizes are computed from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/ascii.h"
#include "encoding/codec.h"
#include "encoding/code_points.h"

namespace whatwg::cjk {

// One malformed sequence. Returns true when decoding stops there (Fatal);
// otherwise writes U+FFFD and the decoder goes on.
template <DecodeErrors E>
inline bool malformed(DecodeOut& r, char16_t* out) noexcept {
  r.malformed = true;
  if constexpr (E == DecodeErrors::Fatal) {
    return true;
  } else {
    out[r.written++] = static_cast<char16_t>(kReplacement);
    return false;
  }
}

// One code point the encoder has no bytes for. Returns true when encoding
// stops there (Fatal); otherwise writes its numeric character reference.
template <EncodeErrors E>
inline bool unmappable(EncodeOut& r, uint8_t* out, char32_t cp) noexcept {
  r.unmappable = true;
  if constexpr (E == EncodeErrors::Fatal) {
    return true;
  } else {
    r.written += put_ncr(out + r.written, cp);
    return false;
  }
}

inline void put_byte(EncodeOut& r, uint8_t* out, unsigned b) noexcept {
  out[r.written++] = static_cast<uint8_t>(b);
}

inline void put_bytes(EncodeOut& r, uint8_t* out, unsigned b1, unsigned b2) noexcept {
  out[r.written] = static_cast<uint8_t>(b1);
  out[r.written + 1] = static_cast<uint8_t>(b2);
  r.written += 2;
}

// Writes what a byte map holds for a code point: two bytes, or one.
inline void put_mapped(EncodeOut& r, uint8_t* out, unsigned bytes) noexcept {
  if (bytes > 0xFF) {
    put_bytes(r, out, bytes >> 8, bytes & 0xFF);
  } else {
    put_byte(r, out, bytes);
  }
}

// The encoders' hot loop: writes the pair of bytes `pair_of` gives for each
// unit from p on, and stops at the first unit that is ASCII, a surrogate,
// or has no pair (pair_of returns less than 0x100), which the encoder's own
// steps then handle. Returns where it stopped.
template <class Unit, class PairOf>
inline const Unit* put_pairs(const Unit* p, const Unit* end, uint8_t* out, EncodeOut& r,
                             PairOf pair_of) noexcept {
  size_t w = r.written;
  while (p < end) {
    const char32_t u = *p;
    if (u < 0x80 || is_surrogate(u)) break;
    const unsigned bytes = pair_of(u);
    if (bytes < 0x100) break;
    out[w] = static_cast<uint8_t>(bytes >> 8);
    out[w + 1] = static_cast<uint8_t>(bytes);
    w += 2;
    ++p;
  }
  r.written = w;
  return p;
}

// The whole loop of an encoder whose bytes come from a map: ASCII runs as
// they are, runs of two-byte code points through `pair_of`, and every other
// code point through `bytes_of` (one or two bytes, or 0 where it has none:
// unmappable). Shift_JIS, EUC-JP, EUC-KR and Big5 differ only in their maps.
template <EncodeErrors E, class Unit, class PairOf, class BytesOf>
EncodeOut encode_mapped(const Unit* in, size_t n, uint8_t* out, PairOf pair_of, BytesOf bytes_of) {
  EncodeOut r;
  const Unit* p = in;
  const Unit* const end = in + n;
  while (p < end) {
    if (*p < 0x80) {
      size_t k = ascii::narrow_run(p, static_cast<size_t>(end - p), out + r.written);
      p += k;
      r.written += k;
      if (p == end) break;
    }
    p = put_pairs(p, end, out, r, pair_of);
    if (p == end) break;
    if (*p < 0x80) continue;
    const char32_t code_point = next_code_point(p, end);
    const unsigned bytes = bytes_of(code_point);
    if (bytes == 0) {
      if (unmappable<E>(r, out, code_point)) return r;
      continue;
    }
    put_mapped(r, out, bytes);
  }
  return r;
}

// The longest reference one UTF-16 unit can turn into: "&#65533;" (a code
// point above U+FFFF takes two units for its ten bytes).
inline constexpr size_t kMaxNcrPerUnit = 8;

}  // namespace whatwg::cjk
