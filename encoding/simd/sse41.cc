// The UTF-8 kernels of the SSE4.1 level (SSSE3 byte shuffles, SSE4.1 blends
// and widening, POPCNT): sixteen bytes or eight units a step, with no branch
// on the length of any sequence. The SSE2 baseline has no byte shuffle, so
// it gathers the code points of a block a lane at a time; here a shuffle
// gathers them, as the AVX2 level does with vectors twice as wide.
//
// This unit is compiled with -mssse3 -msse4.1 -msse4.2 -mpopcnt and must not
// share an inline function with any other unit (the linker keeps one copy
// of each, and a machine without SSE4.1 could then run this one): it
// includes only the declarations of utf8_vector.h and the constant tables
// of utf8_vector_tables.h, and everything of its own is in an unnamed
// namespace.
#include "encoding/simd/utf8_vector.h"
#include "encoding/simd/utf8_vector_tables.h"

#if defined(WHATWG_RUNTIME_LEVELS) && (defined(__SSE4_1__) || (defined(_MSC_VER) && !defined(__clang__)))
#include <nmmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>

namespace whatwg::sse41 {
namespace {

using namespace utf8_vector;

inline __m128i splat8(uint8_t k) noexcept { return _mm_set1_epi8(static_cast<char>(k)); }
inline __m128i splat16(uint16_t k) noexcept { return _mm_set1_epi16(static_cast<short>(k)); }
inline __m128i splat32(uint32_t k) noexcept { return _mm_set1_epi32(static_cast<int>(k)); }

inline __m128i load(const void* p) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i table16(const uint8_t (&t)[16]) noexcept { return load(t); }

// Bit k set where byte k of v is at least x (x above 0x80).
inline unsigned at_least(__m128i v, uint8_t x) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, splat8(x)), v)));
}

// Whether the sixteen bytes of v hold anything malformed, given the same
// bytes one, two and three places earlier: a sequence open before v must go
// on in v, but one cut off at the end of v is no error yet.
inline bool malformed(__m128i v, __m128i prev1, __m128i prev2, __m128i prev3) noexcept {
  const __m128i nibble = splat8(0x0F);
  const __m128i high_prev = _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble);
  const __m128i low_prev = _mm_and_si128(prev1, nibble);
  const __m128i high_now = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
  const __m128i errors =
      _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(table16(kEarlierHigh), high_prev),
                                  _mm_shuffle_epi8(table16(kEarlierLow), low_prev)),
                    _mm_shuffle_epi8(table16(kLaterHigh), high_now));
  // Two continuation bytes in a row are right exactly where the byte two
  // before is a lead of three or four, or the byte three before a lead of
  // four: the top bit of these saturated differences.
  const __m128i third = _mm_subs_epu8(prev2, splat8(0xE0 - 0x80));
  const __m128i fourth = _mm_subs_epu8(prev3, splat8(0xF0 - 0x80));
  const __m128i expected = _mm_and_si128(_mm_or_si128(third, fourth), splat8(0x80));
  const __m128i wrong = _mm_xor_si128(errors, expected);
  return !_mm_testz_si128(wrong, wrong);
}

// Stores the 16-bit lanes of u that `mask` selects (bit k for lane k) one
// after the other at o; returns the end. Eight units are written.
inline char16_t* store_selected(__m128i u, unsigned mask, char16_t* o) noexcept {
  store(o, _mm_shuffle_epi8(u, load(kGatherUnits.shuffle[mask])));
  return o + _mm_popcnt_u32(mask);
}

// Stores the units of the sequences that start among the sixteen bytes at
// p (`wanted` has a bit for each unit to keep), computed a byte at a time:
// the low and the high byte of every unit side by side, then interleaved.
// A sequence of four bytes gives its high surrogate at its lead and its low
// surrogate at the byte after; `Four` leaves that work out for blocks that
// hold none. Returns the end.
template <bool Four>
inline char16_t* store_units(const uint8_t* p, __m128i c0, unsigned wanted, char16_t* o) noexcept {
  const __m128i c1 = load(p + 1);
  const __m128i c2 = load(p + 2);
  const __m128i low6 = splat8(0x3F);
  const __m128i top2 = splat8(0xC0);
  // (The 16-bit shifts carry bits across bytes; the masks drop them.)
  // Two bytes, 110abcde 10fghijk: high 00000abc, low defghijk.
  const __m128i low_two = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c0, 6), top2), _mm_and_si128(c1, low6));
  const __m128i high_two = _mm_and_si128(_mm_srli_epi16(c0, 2), splat8(0x07));
  // Three bytes, 1110abcd 10efghij 10klmnop: high abcdefgh, low ijklmnop.
  // The last two bytes of four give the low surrogate's low byte the same
  // way.
  const __m128i low_three = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c1, 6), top2), _mm_and_si128(c2, low6));
  const __m128i high_three = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c0, 4), splat8(0xF0)),
                                          _mm_and_si128(_mm_srli_epi16(c1, 2), splat8(0x0F)));
  // Masks in the top bit of each byte, as blendv reads them: a byte that
  // has it (at least 0x80) and compares above BF or DF as a signed byte.
  const __m128i lead = _mm_and_si128(c0, _mm_cmpgt_epi8(c0, splat8(0xBF)));
  const __m128i lead3 = _mm_and_si128(c0, _mm_cmpgt_epi8(c0, splat8(0xDF)));
  __m128i low = _mm_blendv_epi8(_mm_blendv_epi8(c0, low_two, lead), low_three, lead3);
  __m128i high =
      _mm_blendv_epi8(_mm_and_si128(high_two, _mm_cmpgt_epi8(_mm_setzero_si128(), lead)), high_three, lead3);
  if constexpr (Four) {
    // Lead 11110abc, then 10defghi 10jklmno: the high surrogate is D800 plus
    // abcdefghijklmn less 0x40 (the code point less 0x10000, shifted down
    // by ten). Its low byte is defghijk less 0x40; the high byte borrows
    // one where that wraps.
    const __m128i bits = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c1, 2), splat8(0xFC)),
                                      _mm_and_si128(_mm_srli_epi16(c2, 4), splat8(0x03)));
    const __m128i borrow = _mm_cmpeq_epi8(_mm_and_si128(bits, top2), _mm_setzero_si128());
    const __m128i low_lead = _mm_sub_epi8(bits, splat8(0x40));
    const __m128i high_lead = _mm_or_si128(splat8(0xD8), _mm_add_epi8(_mm_and_si128(c0, splat8(0x07)), borrow));
    // After the lead, 10defghi 10jklmno 10pqrstu: the low surrogate is
    // DC00 plus hijklmnopqrstu's low ten bits.
    const __m128i high_trail = _mm_or_si128(splat8(0xDC), _mm_and_si128(_mm_srli_epi16(c1, 2), splat8(0x03)));
    const __m128i continuation = _mm_andnot_si128(lead, c0);
    const __m128i lead4 = _mm_and_si128(c0, _mm_cmpgt_epi8(c0, splat8(0xEF)));
    low = _mm_blendv_epi8(_mm_blendv_epi8(low, low_three, continuation), low_lead, lead4);
    high = _mm_blendv_epi8(_mm_blendv_epi8(high, high_trail, continuation), high_lead, lead4);
  }
  o = store_selected(_mm_unpacklo_epi8(low, high), wanted & 0xFF, o);
  return store_selected(_mm_unpackhi_epi8(low, high), (wanted >> 8) & 0xFF, o);
}

}  // namespace

// Blocks of sixteen bytes at a fixed stride: a block writes the units of the
// leads it holds and is checked against the block before it; at the end the
// sequence the last block ended inside is given back.
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept {
  size_t i = 0;
  char16_t* o = out;
  unsigned open = 0;     // the kOpenEnd index of the block before
  unsigned carried = 0;  // its last byte leads four: the low surrogate is here
  __m128i before = _mm_setzero_si128();  // nothing comes before the first block
  // A block reads two bytes past its sixteen (the continuation bytes of the
  // units at its last positions) and writes at most sixteen units, some of
  // them past its own (every byte has room for a unit).
  while (n - i >= 18) {
    const uint8_t* p = in + i;
    const __m128i v = load(p);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      if (open != 0) break;  // a sequence cut short
      // ASCII: the next sixteen bytes too where they are ASCII and there
      // is room to read them and the two after.
      store(o, _mm_cvtepu8_epi16(v));
      store(o + 8, _mm_unpackhi_epi8(v, _mm_setzero_si128()));
      if (n - i >= 34) {
        const __m128i w = load(p + 16);
        if (_mm_movemask_epi8(w) == 0) {
          store(o + 16, _mm_cvtepu8_epi16(w));
          store(o + 24, _mm_unpackhi_epi8(w, _mm_setzero_si128()));
          before = w;
          i += 32;
          o += 32;
          continue;
        }
      }
      before = v;
      i += 16;
      o += 16;
      continue;
    }
    if (malformed(v, _mm_alignr_epi8(v, before, 15), _mm_alignr_epi8(v, before, 14),
                  _mm_alignr_epi8(v, before, 13))) {
      break;
    }
    const unsigned leads2 = at_least(v, 0xC0);
    const unsigned leads3 = at_least(v, 0xE0);
    const unsigned leads4 = at_least(v, 0xF0);
    const unsigned continuations = high & ~leads2;
    // A unit at every sequence start, and a second (the low surrogate) at
    // the byte after a lead of four.
    const unsigned wanted = (~continuations | (leads4 << 1) | carried) & 0xFFFF;
    o = (leads4 | carried) != 0 ? store_units<true>(p, v, wanted, o) : store_units<false>(p, v, wanted, o);
    open = ((leads4 >> 13) & 1) | (((leads3 >> 14) & 1) << 1) | (((leads2 >> 15) & 1) << 2) |
           (((leads4 >> 14) & 1) << 3);
    carried = (leads4 >> 15) & 1;
    before = v;
    i += 16;
  }
  const OpenEnd end = kOpenEnd.at[open];
  return {i - end.bytes, static_cast<size_t>(o - out) - end.units};
}

namespace {

// The UTF-8 bytes of four units (one to three bytes in the low bytes of
// each 32-bit lane) given the units widened to 32 bits and the unit before
// each. A surrogate pair is split in two halves of two bytes, the high
// surrogate's lane holding the first two bytes of the four, the low
// surrogate's the last two; `Pairs` leaves that work out for units that
// hold none.
template <bool Pairs>
inline __m128i utf8_lanes(__m128i u, __m128i before) noexcept {
  const __m128i low6 = splat32(0x3F);
  const __m128i cont = splat32(0x80);
  const __m128i last = _mm_or_si128(cont, _mm_and_si128(u, low6));
  const __m128i middle = _mm_or_si128(cont, _mm_and_si128(_mm_srli_epi32(u, 6), low6));
  const __m128i two = _mm_or_si128(_mm_or_si128(splat32(0xC0), _mm_srli_epi32(u, 6)), _mm_slli_epi32(last, 8));
  const __m128i three = _mm_or_si128(_mm_or_si128(splat32(0xE0), _mm_srli_epi32(u, 12)),
                                     _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
  __m128i r = u;
  r = _mm_blendv_epi8(r, two, _mm_cmpgt_epi32(u, splat32(0x7F)));
  r = _mm_blendv_epi8(r, three, _mm_cmpgt_epi32(u, splat32(0x7FF)));
  if constexpr (Pairs) {
    // High surrogate: the code point's bits above the low twelve, less
    // 0x10000 and plus it again, are (u & 0x3FF) + 0x40 shifted up by ten.
    const __m128i plane = _mm_add_epi32(_mm_and_si128(u, splat32(0x3FF)), splat32(0x40));
    const __m128i lead = _mm_or_si128(
        _mm_or_si128(splat32(0xF0), _mm_srli_epi32(plane, 8)),
        _mm_slli_epi32(_mm_or_si128(cont, _mm_and_si128(_mm_srli_epi32(plane, 2), low6)), 8));
    // Low surrogate: two bits of the high one and ten of its own.
    const __m128i trail = _mm_or_si128(
        _mm_or_si128(cont, _mm_or_si128(_mm_slli_epi32(_mm_and_si128(before, splat32(3)), 4),
                                        _mm_and_si128(_mm_srli_epi32(u, 6), splat32(0x0F)))),
        _mm_slli_epi32(last, 8));
    const __m128i kind = _mm_and_si128(u, splat32(0xFC00));
    r = _mm_blendv_epi8(r, lead, _mm_cmpeq_epi32(kind, splat32(0xD800)));
    r = _mm_blendv_epi8(r, trail, _mm_cmpeq_epi32(kind, splat32(0xDC00)));
  }
  return r;
}

// Stores the bytes of four units' lanes packed, `index` giving their
// lengths; returns the end. Sixteen bytes are written.
inline uint8_t* store_packed(__m128i lanes, unsigned index, uint8_t* o) noexcept {
  store(o, _mm_shuffle_epi8(lanes, load(kPackBytes.shuffle[index])));
  return o + kPackBytes.length[index];
}

}  // namespace

VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  uint8_t* o = out;
  // Eight units a step. A pair cut at the end of a step is finished by the
  // next, which takes the high half from the step before; where the run
  // stops after a high half, that half is given back (two bytes written,
  // one unit read). The last store of a step writes sixteen bytes four
  // units before the end of the step; with sixteen units left there is
  // room for it (at least a byte a unit, plus four).
  unsigned carried = 0;  // whether the unit before this step is a high half
  __m128i before = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const char16_t* p = in + i;
    const __m128i v = load(p);
    if (_mm_testz_si128(v, splat16(0xFF80))) {
      if (carried != 0) break;
      // ASCII: thirty-two units at once where they all are (a byte each).
      if (n - i >= 32) {
        const __m128i w1 = load(p + 8), w2 = load(p + 16), w3 = load(p + 24);
        if (_mm_testz_si128(_mm_or_si128(w1, _mm_or_si128(w2, w3)), splat16(0xFF80))) {
          store(o, _mm_packus_epi16(v, w1));
          store(o + 16, _mm_packus_epi16(w2, w3));
          before = w3;
          i += 32;
          o += 32;
          continue;
        }
      }
      // ASCII: the next eight units too where they are ASCII (there are
      // sixteen left).
      const __m128i w = load(p + 8);
      if (_mm_testz_si128(w, splat16(0xFF80))) {
        store(o, _mm_packus_epi16(v, w));
        before = w;
        i += 16;
        o += 16;
        continue;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
      before = v;
      i += 8;
      o += 8;
      continue;
    }
    // Two mask bits a unit from here on: the length index wants them so.
    const __m128i kind = _mm_and_si128(v, splat16(0xFC00));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, splat16(0xD800))));
    const unsigned lows = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, splat16(0xDC00))));
    // Every low half preceded by a high one and every high one followed by
    // a low one, or by the end of the step.
    if (lows != (((highs << 2) | (carried != 0 ? 3u : 0u)) & 0xFFFF)) break;
    const __m128i flipped = _mm_xor_si128(v, splat16(0x8000));
    const unsigned ge80 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(flipped, splat16(0x7F ^ 0x8000))));
    const unsigned ge800 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(flipped, splat16(0x7FF ^ 0x8000))));
    // Length less one, two bits a unit: 0, 1 or 2, and 1 for either half
    // of a pair (which is at or above U+0800).
    const unsigned even = 0x5555u;
    const unsigned pairs = highs | lows;
    const unsigned lengths = (ge80 & even) + (ge800 & even) - (pairs & even);
    const __m128i first = _mm_cvtepu16_epi32(v);
    const __m128i second = _mm_unpackhi_epi16(v, zero);
    __m128i a, b;
    if (pairs != 0) {
      // Each unit's unit before, the first one's from the step before.
      const __m128i previous = _mm_alignr_epi8(v, before, 14);
      a = utf8_lanes<true>(first, _mm_cvtepu16_epi32(previous));
      b = utf8_lanes<true>(second, _mm_unpackhi_epi16(previous, zero));
    } else {
      a = utf8_lanes<false>(first, first);
      b = utf8_lanes<false>(second, second);
    }
    o = store_packed(a, lengths & 0xFF, o);
    o = store_packed(b, lengths >> 8, o);
    carried = highs >> 15;
    before = v;
    i += 8;
  }
  if (carried != 0) {
    i -= 1;
    o -= 2;
  }
  return {i, static_cast<size_t>(o - out)};
}

namespace {

// count_utf8's step over eight units: the bits of the two comparisons (two
// a unit) and of the low surrogates that end a pair, the unit before the
// step included through `high_before`.
inline void count_eight(__m128i units, size_t& bits, size_t& pair_bits, unsigned& high_before) noexcept {
  const __m128i v = _mm_xor_si128(units, splat16(0x8000));
  bits += _mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(v, splat16(0x7F ^ 0x8000)))));
  bits += _mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(v, splat16(0x7FF ^ 0x8000)))));
  const __m128i kind = _mm_and_si128(units, splat16(0xFC00));
  const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, splat16(0xD800))));
  const unsigned lows = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, splat16(0xDC00))));
  pair_bits += _mm_popcnt_u32(lows & ((highs << 2) | high_before));
  high_before = highs >> 14;
}

}  // namespace

VectorRun count_utf8(const char16_t* in, size_t n) noexcept {
  // Thirty-two units a step, tested for ASCII at once; any other step
  // counts eight at a time. A low surrogate whose unit before is a high one
  // ends a pair: four bytes for two units, two less than the two count on
  // their own.
  size_t i = 0, bits = 0, pair_bits = 0;
  unsigned high_before = 0;
  for (; n - i >= 32; i += 32) {
    const __m128i w0 = load(in + i), w1 = load(in + i + 8), w2 = load(in + i + 16), w3 = load(in + i + 24);
    if (_mm_testz_si128(_mm_or_si128(_mm_or_si128(w0, w1), _mm_or_si128(w2, w3)), splat16(0xFF80))) {
      high_before = 0;
      continue;
    }
    count_eight(w0, bits, pair_bits, high_before);
    count_eight(w1, bits, pair_bits, high_before);
    count_eight(w2, bits, pair_bits, high_before);
    count_eight(w3, bits, pair_bits, high_before);
  }
  // Two mask bits a pair, two bytes less each.
  return {i, bits / 2 - pair_bits};
}

}  // namespace whatwg::sse41
#endif
