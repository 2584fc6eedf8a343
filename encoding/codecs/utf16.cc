// UTF-16BE and UTF-16LE: the decoders, and the encoders of the stream API
// (encode() never uses them: the output encoding of both is UTF-8).
#include "encoding/codecs/code_points.h"
#include "encoding/codecs/unicode.h"
#include "encoding/simd/baseline.h"

namespace whatwg {
namespace {

// Copies the leading units that are not surrogates, in the machine's byte
// order (when `out` is null, only counts them); returns how many.
template <bool BigEndian>
size_t copy_units(const uint8_t* in, size_t units, char16_t* out) noexcept {
  // The baseline level's steps, then a unit at a time.
  size_t i = baseline::copy_utf16_units<BigEndian>(in, units, out);
  for (; i < units; ++i) {
    char16_t u = BigEndian ? static_cast<char16_t>((in[2 * i] << 8) | in[2 * i + 1])
                           : static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    if (is_surrogate(u)) break;
    if (out != nullptr) out[i] = u;
  }
  return i;
}

}  // namespace

size_t utf16le_units_without_surrogates(const uint8_t* in, size_t units) noexcept {
  return copy_units<false>(in, units, nullptr);
}

// https://encoding.spec.whatwg.org/#shared-utf-16-decoder
// A lead surrogate that is not followed by a trail surrogate is malformed
// and the unit after it is decoded again; a lone trail surrogate is
// malformed; an odd final byte or a lead surrogate at the end of the input
// is one malformed sequence. When more input may come, such an end is left
// unread.
template <DecodeErrors E, bool BigEndian>
DecodeOut decode_utf16(const uint8_t* in, size_t n, char16_t* out, bool last) {
  DecodeOut r;
  auto fail = [&](size_t start) {
    r.malformed = true;
    r.read = start;
    if constexpr (E == DecodeErrors::Replacement) out[r.written++] = static_cast<char16_t>(kReplacement);
  };
  auto unit_at = [in](size_t i) -> char16_t {
    return BigEndian ? static_cast<char16_t>((in[i] << 8) | in[i + 1])
                     : static_cast<char16_t>(in[i] | (in[i + 1] << 8));
  };
  size_t i = 0;
  while (i + 2 <= n) {
    // Runs without surrogates go eight units at a time.
    size_t k = copy_units<BigEndian>(in + i, (n - i) / 2, out + r.written);
    i += 2 * k;
    r.written += k;
    if (i + 2 > n) break;
    char16_t u = unit_at(i);
    i += 2;
    if (!is_surrogate(u)) {
      out[r.written++] = u;
      continue;
    }
    if (is_lead_surrogate(u)) {
      if (i + 2 <= n) {
        char16_t t = unit_at(i);
        if (is_trail_surrogate(t)) {
          out[r.written++] = u;
          out[r.written++] = t;
          i += 2;
          continue;
        }
        // The unit after the lone lead is decoded again.
      } else {
        // A lead surrogate at the end, with or without an odd byte after it,
        // is one malformed sequence.
        if (!last) {
          r.read = i - 2;
          return r;
        }
        fail(i - 2);
        if constexpr (E != DecodeErrors::Fatal) r.read = n;
        return r;
      }
    }
    fail(i - 2);
    if constexpr (E == DecodeErrors::Fatal) return r;
  }
  if (i < n && !last) {
    r.read = i;
    return r;
  }
  if (i < n) fail(i);
  if (E != DecodeErrors::Fatal || !r.malformed) r.read = n;
  return r;
}

template <bool BigEndian, class Unit>
EncodeOut encode_utf16(const Unit* in, size_t n, uint8_t* out) noexcept {
  const Unit* p = in;
  const Unit* const end = in + n;
  size_t w = 0;
  auto put = [&](char16_t u) {
    out[w + (BigEndian ? 1 : 0)] = static_cast<uint8_t>(u);
    out[w + (BigEndian ? 0 : 1)] = static_cast<uint8_t>(u >> 8);
    w += 2;
  };
  while (p < end) {
    const char16_t u = *p;
    if (!is_surrogate(u)) {
      put(u);
      ++p;
      continue;
    }
    const char32_t cp = next_code_point(p, end);
    if (cp >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return {w, false};
}

template DecodeOut decode_utf16<DecodeErrors::Fatal, false>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_utf16<DecodeErrors::Replacement, false>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_utf16<DecodeErrors::Fatal, true>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_utf16<DecodeErrors::Replacement, true>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_utf16<false, uint8_t>(const uint8_t*, size_t, uint8_t*) noexcept;
template EncodeOut encode_utf16<true, uint8_t>(const uint8_t*, size_t, uint8_t*) noexcept;
template EncodeOut encode_utf16<false, char16_t>(const char16_t*, size_t, uint8_t*) noexcept;
template EncodeOut encode_utf16<true, char16_t>(const char16_t*, size_t, uint8_t*) noexcept;

}  // namespace whatwg
