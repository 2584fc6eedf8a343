// The UTF-8 kernels of the AVX2 level: thirty-two bytes or sixteen units a
// step, with no branch on the length of any sequence.
//
// This unit is compiled with -mavx2 (and BMI, POPCNT, LZCNT) and must not
// share an inline function with any other unit: the linker keeps one copy
// of each, and a machine without AVX2 could then run this one. So it
// includes no header of the converter that defines code, only the
// declarations of utf8_vector.h, the constant tables of
// utf8_vector_tables.h and the helpers of avx_shared.h (in an
// unnamed namespace), and everything of its own is in an unnamed
// namespace.
#include "encoding/simd/utf8_vector.h"
#include "encoding/simd/utf8_vector_tables.h"

#if defined(WHATWG_RUNTIME_LEVELS) && defined(__AVX2__)
#include <immintrin.h>

#include "encoding/simd/avx_shared.h"

namespace whatwg::avx2 {
namespace {

using namespace utf8_vector;

// Constants of every lane width (avx_shared.h).
using Lanes = avx_shared::Splats<32>;

inline __m256i table16(const uint8_t (&t)[16]) noexcept {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// The bytes of v moved up by K places, with the bytes before it coming in at
// the start (`low_half_up` holds them in its low half).
template <int K>
inline __m256i earlier(__m256i v, __m256i low_half_up) noexcept {
  return _mm256_alignr_epi8(v, low_half_up, 16 - K);
}

// Bit k set where byte k of v is at least X (X above 0x80).
template <uint8_t X>
inline uint32_t at_least(__m256i v) noexcept {
  const __m256i bound = Lanes::splat8<X>();
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, bound), v)));
}

// Whether the thirty-two bytes of v hold anything malformed, given the
// same bytes one, two and three places earlier: a sequence open before v
// must go on in v, but one cut off at the end of v is no error yet.
inline bool malformed(__m256i v, __m256i prev1, __m256i prev2, __m256i prev3) noexcept {
  const __m256i nibble = Lanes::splat8<0x0F>();
  const __m256i high_prev = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble);
  const __m256i low_prev = _mm256_and_si256(prev1, nibble);
  const __m256i high_now = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  const __m256i errors = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(table16(kEarlierHigh), high_prev),
                       _mm256_shuffle_epi8(table16(kEarlierLow), low_prev)),
      _mm256_shuffle_epi8(table16(kLaterHigh), high_now));
  // Two continuation bytes in a row are right exactly where the byte two
  // before is a lead of three or four, or the byte three before a lead of
  // four: the top bit of these saturated differences.
  const __m256i third = _mm256_subs_epu8(prev2, Lanes::splat8<0xE0 - 0x80>());
  const __m256i fourth = _mm256_subs_epu8(prev3, Lanes::splat8<0xF0 - 0x80>());
  const __m256i expected = _mm256_and_si256(_mm256_or_si256(third, fourth), Lanes::splat8<0x80>());
  return !_mm256_testz_si256(_mm256_xor_si256(errors, expected), _mm256_xor_si256(errors, expected)) ;
}

// The same, with the bytes before v taken from `before`, the thirty-two
// bytes before it.
inline bool malformed(__m256i v, __m256i before) noexcept {
  // The high half of `before`, then the low half of v.
  const __m256i up = _mm256_permute2x128_si256(v, before, 0x03);
  return malformed(v, earlier<1>(v, up), earlier<2>(v, up), earlier<3>(v, up));
}

// The same for the thirty-two bytes at p, with at least three bytes before
// them: loading those costs less than shifting them in.
inline bool malformed_at(const uint8_t* p, __m256i v) noexcept {
  const auto at = [p](int back) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - back)); };
  return malformed(v, at(1), at(2), at(3));
}

// Stores the lanes of u that `mask` selects (bit k for lane k) one after
// the other at o; returns the end. Each 128-bit half is stored whole, so up
// to eight units past the end are written.
inline char16_t* store_selected(__m256i u, uint32_t mask, char16_t* o) noexcept {
  const uint32_t lo = mask & 0xFF, hi = (mask >> 8) & 0xFF;
  const __m128i a = _mm_shuffle_epi8(_mm256_castsi256_si128(u),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(kGatherUnits.shuffle[lo])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
  o += _mm_popcnt_u32(lo);
  const __m128i b = _mm_shuffle_epi8(_mm256_extracti128_si256(u, 1),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(kGatherUnits.shuffle[hi])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
  return o + _mm_popcnt_u32(hi);
}

// Stores the units of the sequences that start among the thirty-two bytes
// at p (`wanted` has a bit for each unit to keep), computed a byte at a
// time: the low and the high byte of every unit side by side, then
// interleaved. A sequence of four bytes gives its high surrogate at its lead
// and its low surrogate at the byte after; `Four` leaves that work out for
// blocks that hold none. Returns the end.
template <bool Four>
inline char16_t* store_units(const uint8_t* p, __m256i c0, uint32_t wanted, char16_t* o) noexcept {
  const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  const __m256i low6 = Lanes::splat8<0x3F>();
  const __m256i top2 = Lanes::splat8<0xC0>();
  // (The 16-bit shifts carry bits across bytes; the masks drop them.)
  // Two bytes, 110abcde 10fghijk: high 00000abc, low defghijk.
  const __m256i low_two = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(c0, 6), top2), _mm256_and_si256(c1, low6));
  const __m256i high_two = _mm256_and_si256(_mm256_srli_epi16(c0, 2), Lanes::splat8<0x07>());
  // Three bytes, 1110abcd 10efghij 10klmnop: high abcdefgh, low ijklmnop.
  // The last two bytes of four give the low surrogate's low byte the same
  // way.
  const __m256i low_three = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(c1, 6), top2), _mm256_and_si256(c2, low6));
  const __m256i high_three =
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(c0, 4), Lanes::splat8<0xF0>()),
                      _mm256_and_si256(_mm256_srli_epi16(c1, 2), Lanes::splat8<0x0F>()));
  // Masks in the top bit of each byte, as blendv reads them: a byte that
  // has it (at least 0x80) and compares above BF or DF as a signed byte.
  const __m256i lead = _mm256_and_si256(c0, _mm256_cmpgt_epi8(c0, Lanes::splat8<0xBF>()));
  const __m256i lead3 = _mm256_and_si256(c0, _mm256_cmpgt_epi8(c0, Lanes::splat8<0xDF>()));
  __m256i low = _mm256_blendv_epi8(_mm256_blendv_epi8(c0, low_two, lead), low_three, lead3);
  __m256i high = _mm256_blendv_epi8(_mm256_and_si256(high_two, _mm256_cmpgt_epi8(_mm256_setzero_si256(), lead)),
                                    high_three, lead3);
  if constexpr (Four) {
    // Lead 11110abc, then 10defghi 10jklmno: the high surrogate is D800 plus
    // abcdefghijklmn less 0x40 (the code point less 0x10000, shifted down
    // by ten). Its low byte is defghijk less 0x40; the high byte borrows
    // one where that wraps.
    const __m256i bits = _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(c1, 2), Lanes::splat8<0xFC>()),
        _mm256_and_si256(_mm256_srli_epi16(c2, 4), Lanes::splat8<0x03>()));
    const __m256i borrow = _mm256_cmpeq_epi8(_mm256_and_si256(bits, top2), _mm256_setzero_si256());
    const __m256i low_lead = _mm256_sub_epi8(bits, Lanes::splat8<0x40>());
    const __m256i high_lead = _mm256_or_si256(
        Lanes::splat8<0xD8>(), _mm256_add_epi8(_mm256_and_si256(c0, Lanes::splat8<0x07>()), borrow));
    // After the lead, 10defghi 10jklmno 10pqrstu: the low surrogate is
    // DC00 plus hijklmnopqrstu's low ten bits.
    const __m256i high_trail = _mm256_or_si256(Lanes::splat8<0xDC>(),
                                               _mm256_and_si256(_mm256_srli_epi16(c1, 2), Lanes::splat8<0x03>()));
    const __m256i continuation = _mm256_andnot_si256(lead, c0);
    const __m256i lead4 = _mm256_and_si256(c0, _mm256_cmpgt_epi8(c0, Lanes::splat8<0xEF>()));
    low = _mm256_blendv_epi8(_mm256_blendv_epi8(low, low_three, continuation), low_lead, lead4);
    high = _mm256_blendv_epi8(_mm256_blendv_epi8(high, high_trail, continuation), high_lead, lead4);
  }
  // Units 0-7 and 16-23, then 8-15 and 24-31.
  const __m256i first = _mm256_unpacklo_epi8(low, high);
  const __m256i second = _mm256_unpackhi_epi8(low, high);
  o = store_selected(_mm256_permute2x128_si256(first, second, 0x20), wanted & 0xFFFF, o);
  return store_selected(_mm256_permute2x128_si256(first, second, 0x31), wanted >> 16, o);
}



}  // namespace

// Blocks of thirty-two bytes at a fixed stride, as the AVX-512 levels take
// theirs (see avx512_steps.h): a block writes the units of the leads it
// holds and is checked against the block before it; at the end the sequence
// the last block ended inside is given back.
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept {
  size_t i = 0;
  char16_t* o = out;
  unsigned open = 0;  // the kOpenEnd index of the block before
  uint32_t carried = 0;  // its last byte leads four: the low surrogate is here
  // A block reads two bytes past its thirty-two (the continuation bytes of
  // the units at its last positions) and writes at most thirty-two units,
  // some of them past its own (every byte has room for a unit).
  while (n - i >= 34) {
    const uint8_t* p = in + i;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if (high == 0) {
      if (open != 0) break;  // a sequence cut short
      const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
      const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16), hi);
      i += 32;
      o += 32;
      continue;
    }
    // Nothing comes before the first block.
    if (i == 0 ? malformed(v, _mm256_setzero_si256()) : malformed_at(p, v)) break;
    const uint32_t leads2 = at_least<0xC0>(v);
    const uint32_t leads3 = at_least<0xE0>(v);
    const uint32_t leads4 = at_least<0xF0>(v);
    const uint32_t continuations = high & ~leads2;
    // A unit at every sequence start, and a second (the low surrogate) at
    // the byte after a lead of four.
    const uint32_t wanted = ~continuations | (leads4 << 1) | carried;
    o = (leads4 | carried) != 0 ? store_units<true>(p, v, wanted, o) : store_units<false>(p, v, wanted, o);
    open = ((leads4 >> 29) & 1) | (((leads3 >> 30) & 1) << 1) | ((leads2 >> 31) << 2) | (((leads4 >> 30) & 1) << 3);
    carried = leads4 >> 31;
    i += 32;
  }
  const OpenEnd end = kOpenEnd.at[open];
  return {i - end.bytes, static_cast<size_t>(o - out) - end.units};
}

namespace {

// The UTF-8 bytes of eight units (one to three bytes in the low bytes of
// each 32-bit lane) given the units and the unit before each. A surrogate
// pair is split in two halves of two bytes, the high surrogate's lane
// holding the first two bytes of the four, the low surrogate's the last two;
// `Pairs` leaves that work out for units that hold none.
template <bool Pairs>
inline __m256i utf8_lanes(__m128i units, __m128i previous) noexcept {
  const __m256i u = _mm256_cvtepu16_epi32(units);
  const __m256i low6 = Lanes::splat32<0x3F>();
  const __m256i cont = Lanes::splat32<0x80>();
  const __m256i last = _mm256_or_si256(cont, _mm256_and_si256(u, low6));
  const __m256i middle = _mm256_or_si256(cont, _mm256_and_si256(_mm256_srli_epi32(u, 6), low6));
  const __m256i two = _mm256_or_si256(_mm256_or_si256(Lanes::splat32<0xC0>(), _mm256_srli_epi32(u, 6)),
                                      _mm256_slli_epi32(last, 8));
  const __m256i three = _mm256_or_si256(_mm256_or_si256(Lanes::splat32<0xE0>(), _mm256_srli_epi32(u, 12)),
                                        _mm256_or_si256(_mm256_slli_epi32(middle, 8), _mm256_slli_epi32(last, 16)));
  __m256i r = u;
  r = _mm256_blendv_epi8(r, two, _mm256_cmpgt_epi32(u, Lanes::splat32<0x7F>()));
  r = _mm256_blendv_epi8(r, three, _mm256_cmpgt_epi32(u, Lanes::splat32<0x7FF>()));
  if constexpr (Pairs) {
    const __m256i before = _mm256_cvtepu16_epi32(previous);
    // High surrogate: the code point's bits above the low twelve, less
    // 0x10000 and plus it again, are (u & 0x3FF) + 0x40 shifted up by ten.
    const __m256i plane = _mm256_add_epi32(_mm256_and_si256(u, Lanes::splat32<0x3FF>()), Lanes::splat32<0x40>());
    const __m256i lead = _mm256_or_si256(
        _mm256_or_si256(Lanes::splat32<0xF0>(), _mm256_srli_epi32(plane, 8)),
        _mm256_slli_epi32(_mm256_or_si256(cont, _mm256_and_si256(_mm256_srli_epi32(plane, 2), low6)), 8));
    // Low surrogate: two bits of the high one and ten of its own.
    const __m256i trail = _mm256_or_si256(
        _mm256_or_si256(cont, _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(before, Lanes::splat32<3>()), 4),
                                              _mm256_and_si256(_mm256_srli_epi32(u, 6), Lanes::splat32<0x0F>()))),
        _mm256_slli_epi32(last, 8));
    const __m256i kind = _mm256_and_si256(u, Lanes::splat32<0xFC00>());
    r = _mm256_blendv_epi8(r, lead, _mm256_cmpeq_epi32(kind, Lanes::splat32<0xD800>()));
    r = _mm256_blendv_epi8(r, trail, _mm256_cmpeq_epi32(kind, Lanes::splat32<0xDC00>()));
  }
  return r;
}

using avx_shared::store_packed;

}  // namespace

VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  uint8_t* o = out;
  // Every step takes sixteen units, so that where the next step reads never
  // waits on what this one found. A pair cut at the end of a step is
  // finished by the next, which takes the high half from the step before;
  // where the run stops after a high half, that half is given back (two
  // bytes written, one unit read). The last store of a step writes sixteen
  // bytes at most twelve units before the end of the step; with thirty-two
  // units left there is room for it (at least a byte a unit, plus four).
  uint32_t carried = 0;  // whether the unit before this step is a high half
  __m256i before = _mm256_setzero_si256();
  while (n - i >= 32) {
    const char16_t* p = in + i;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(v, Lanes::splat16<0xFF80>()),
                                             _mm256_setzero_si256());
    if (static_cast<uint32_t>(_mm256_movemask_epi8(ascii)) == 0xFFFFFFFFu) {
      if (carried != 0) break;
      // ASCII: the next sixteen units too where they are ASCII (there are
      // thirty-two units left), packed together: the pack interleaves the
      // 128-bit halves of the two.
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
      if (_mm256_testz_si256(w, Lanes::splat16<0xFF80>())) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute4x64_epi64(_mm256_packus_epi16(v, w), 0xD8));
        i += 32;
        o += 32;
        continue;
      }
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      i += 16;
      o += 16;
      continue;
    }
    // Two mask bits a unit from here on: the length index wants them so.
    const __m256i kind = _mm256_and_si256(v, Lanes::splat16<0xFC00>());
    const uint32_t highs = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(kind, Lanes::splat16<0xD800>())));
    const uint32_t lows = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(kind, Lanes::splat16<0xDC00>())));
    // Every low half preceded by a high one and every high one followed by
    // a low one, or by the end of the step.
    if (lows != ((highs << 2) | (carried != 0 ? 3u : 0u))) break;
    const __m256i flip = Lanes::splat16<0x8000>();
    const __m256i flipped = _mm256_xor_si256(v, flip);
    const uint32_t ge80 = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpgt_epi16(flipped, Lanes::splat16<0x7F ^ 0x8000>())));
    const uint32_t ge800 = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpgt_epi16(flipped, Lanes::splat16<0x7FF ^ 0x8000>())));
    // Length less one, two bits a unit: 0, 1 or 2, and 1 for either half
    // of a pair (which is at or above U+0800).
    const uint32_t even = 0x55555555u;
    const uint32_t pairs = highs | lows;
    const uint32_t lengths = (ge80 & even) + (ge800 & even) - (pairs & even);
    __m256i first, second;
    if (pairs != 0) {
      // Each unit's unit before, the first one's from the step before.
      const __m256i up = _mm256_permute2x128_si256(v, before, 0x03);
      const __m256i previous = _mm256_alignr_epi8(v, up, 14);
      first = utf8_lanes<true>(_mm256_castsi256_si128(v), _mm256_castsi256_si128(previous));
      second = utf8_lanes<true>(_mm256_extracti128_si256(v, 1), _mm256_extracti128_si256(previous, 1));
    } else {
      first = utf8_lanes<false>(_mm256_castsi256_si128(v), _mm256_castsi256_si128(v));
      second = utf8_lanes<false>(_mm256_extracti128_si256(v, 1), _mm256_extracti128_si256(v, 1));
    }
    o = store_packed(_mm256_castsi256_si128(first), lengths & 0xFF, o);
    o = store_packed(_mm256_extracti128_si256(first, 1), (lengths >> 8) & 0xFF, o);
    o = store_packed(_mm256_castsi256_si128(second), (lengths >> 16) & 0xFF, o);
    o = store_packed(_mm256_extracti128_si256(second, 1), lengths >> 24, o);
    carried = highs >> 31;
    before = v;
    i += 16;
  }
  if (carried != 0) {
    i -= 1;
    o -= 2;
  }
  return {i, static_cast<size_t>(o - out)};
}

VectorRun count_utf8(const char16_t* in, size_t n) noexcept {
  // Sixteen units a step; each comparison's mask has two bits a unit. A low
  // surrogate whose unit before is a high one (the last unit of the step
  // before, for the first) ends a pair: four bytes for two units, two less
  // than the two units count on their own.
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i above_7f = _mm256_set1_epi16(static_cast<short>(0x7F ^ 0x8000));
  const __m256i above_7ff = _mm256_set1_epi16(static_cast<short>(0x7FF ^ 0x8000));
  const __m256i ten_bits = _mm256_set1_epi16(static_cast<short>(0xFC00));
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xD800));
  const __m256i low = _mm256_set1_epi16(static_cast<short>(0xDC00));
  size_t i = 0, bits = 0, pair_bits = 0;
  uint32_t high_before = 0;
  for (; n - i >= 16; i += 16) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i v = _mm256_xor_si256(units, flip);
    bits += _mm_popcnt_u32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(v, above_7f))));
    bits += _mm_popcnt_u32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(v, above_7ff))));
    const __m256i kind = _mm256_and_si256(units, ten_bits);
    const uint32_t highs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(kind, high)));
    const uint32_t lows = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(kind, low)));
    pair_bits += _mm_popcnt_u32(lows & ((highs << 2) | high_before));
    high_before = highs >> 30;
  }
  // Two mask bits a pair, two bytes less each.
  return {i, bits / 2 - pair_bits};
}

}  // namespace whatwg::avx2
#endif
