// The SSE2 level's out-of-line steps: loops that run once a call.
#include "encoding/simd/sse2.h"

#if defined(WHATWG_SSE2)
namespace whatwg::sse2 {

VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept {
  size_t i = 0;
  size_t extra = 0;
  // Eight units a step: each lane counts its units at or above U+0080 and
  // U+0800 (compared as signed after flipping the top bit); the pairs are
  // counted from masks of two bits a unit, the unit before the step
  // included.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i above_7f = _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000));
  const __m128i above_7ff = _mm_set1_epi16(static_cast<short>(0x7FF ^ 0x8000));
  const __m128i ten_bits = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i low = _mm_set1_epi16(static_cast<short>(0xDC00));
  unsigned high_before = after_high ? 3 : 0;
  size_t pair_bits = 0;
  while (i + 8 <= n) {
    __m128i counts = _mm_setzero_si128();
    // At most 2 a lane a step: flush well before a 16-bit lane could wrap.
    size_t stop = n - i > 8 * 8192 ? i + 8 * 8192 : n - (n - i) % 8;
    for (; i < stop; i += 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i v = _mm_xor_si128(units, flip);
      counts = _mm_sub_epi16(counts, _mm_cmpgt_epi16(v, above_7f));
      counts = _mm_sub_epi16(counts, _mm_cmpgt_epi16(v, above_7ff));
      const __m128i kind = _mm_and_si128(units, ten_bits);
      const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, high)));
      const unsigned lows = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, low)));
      pair_bits += static_cast<size_t>(std::popcount(lows & ((highs << 2) | high_before)));
      high_before = highs >> 14;
    }
    uint16_t lanes[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), counts);
    for (uint16_t c : lanes) extra += c;
  }
  // Two mask bits a pair, two bytes less each.
  return {i, extra - pair_bits};
}

size_t widen_latin1_upper(const char16_t* decode, const uint8_t* in, size_t n, char16_t* out) noexcept {
  // Every byte outside 0x80..0x9F is its own code point: widen sixteen at a
  // time and look up only the few in that range.
  const __m128i zero = _mm_setzero_si128();
  const __m128i top3 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i c1 = _mm_set1_epi8(static_cast<char>(0x80));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top3), c1)));
    while (mask != 0) {
      size_t k = i + static_cast<size_t>(std::countr_zero(mask));
      out[k] = decode[in[k]];
      mask &= mask - 1;
    }
  }
  return i;
}

}  // namespace whatwg::sse2
#endif
