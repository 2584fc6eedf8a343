// UTF-16BE and UTF-16LE decoders. (Their encoders are never used: the
// output encoding of both is UTF-8.)
#include "encoding/target.h"

#include "encoding/code_points.h"
#include "encoding/unicode.h"

namespace whatwg {
namespace {

// Copies the leading units that are not surrogates, in the machine's byte
// order (when `out` is null, only counts them); returns how many.
template <bool BigEndian>
size_t copy_units(const uint8_t* in, size_t units, char16_t* out) noexcept {
  size_t i = 0;
#if defined(WHATWG_SSE2)
  const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  for (; i + 8 <= units; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    if constexpr (BigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate);
    if (_mm_movemask_epi8(hit) != 0) break;
    if (out != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
#endif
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
// is one malformed sequence.
template <DecodeErrors E, bool BigEndian>
DecodeOut decode_utf16(const uint8_t* in, size_t n, char16_t* out) {
  DecodeOut r;
  auto fail = [&]() {
    r.malformed = true;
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
        fail();
        return r;
      }
    }
    fail();
    if constexpr (E == DecodeErrors::Fatal) return r;
  }
  if (i < n) fail();
  return r;
}

template DecodeOut decode_utf16<DecodeErrors::Fatal, false>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_utf16<DecodeErrors::Replacement, false>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_utf16<DecodeErrors::Fatal, true>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_utf16<DecodeErrors::Replacement, true>(const uint8_t*, size_t, char16_t*);

}  // namespace whatwg
