// The steps of the UTF-8 kernels of the AVX-512 levels: sixty-four bytes or
// thirty-two units a step, the same steps as the AVX2 level's with masks in
// place of vectors of comparison results. `Compress` gathers the units or
// bytes to keep with the compress instructions of AVX-512 VBMI2, in place of
// a shuffle for every 128 bits, and takes the byte permutes of VBMI, which
// every processor with VBMI2 has.
//
// Included by the unit of each AVX-512 level only (avx512.cc, with
// -mavx512f -mavx512bw; vbmi2.cc, with -mavx512vbmi and
// -mavx512vbmi2 as well):
// everything here is in an unnamed namespace, so that each unit has its own
// copy, compiled with its own instruction set.
#pragma once

#include "encoding/simd/utf8_vector.h"
#include "encoding/simd/utf8_vector_tables.h"

#if defined(WHATWG_RUNTIME_LEVELS) && defined(__AVX512F__) && defined(__AVX512BW__)
// GCC 12 warns of uninitialized variables inside its own AVX-512 headers
// (the undefined vectors its intrinsics start from).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <utility>

#include "encoding/simd/avx_shared.h"

namespace whatwg {
namespace {
namespace avx512_steps {

using namespace utf8_vector;

// Constants of every lane width (avx_shared.h).
using Lanes = avx_shared::Splats<64>;

inline __m512i table16(const uint8_t (&t)[16]) noexcept {
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// Whether the sixty-four bytes of v hold anything malformed, given the same
// bytes one, two and three places earlier: a sequence open before v must go
// on in v, but one cut off at the end of v is no error yet. The error
// classes are those of utf8_vector_tables.h.
// `Vbmi`: the level has the byte permutes of AVX-512 VBMI.
template <bool Vbmi>
inline bool malformed(__m512i v, __m512i prev1, __m512i prev2, __m512i prev3) noexcept {
  // t at the low four bits of each byte of x. A byte permute reads six bits
  // and the table stands in each of the four places they can pick, so
  // whatever is above the low four needs no masking.
  const auto lookup = [](const uint8_t(&t)[16], __m512i x) {
    if constexpr (Vbmi) return _mm512_permutexvar_epi8(x, table16(t));
    return _mm512_shuffle_epi8(table16(t), _mm512_and_si512(x, Lanes::splat8<0x0F>()));
  };
  const __m512i errors = _mm512_ternarylogic_epi64(lookup(kEarlierHigh, _mm512_srli_epi16(prev1, 4)),
                                                   lookup(kEarlierLow, prev1),
                                                   lookup(kLaterHigh, _mm512_srli_epi16(v, 4)), 0x80);
  // Two continuation bytes in a row are right exactly where the byte two
  // before is a lead of three or four, or the byte three before a lead of
  // four.
  const __m512i third = _mm512_subs_epu8(prev2, Lanes::splat8<0xE0 - 0x80>());
  const __m512i fourth = _mm512_subs_epu8(prev3, Lanes::splat8<0xF0 - 0x80>());
  const __m512i expected = _mm512_ternarylogic_epi64(third, fourth, Lanes::splat8<0x80>(), 0xA8);  // (a | b) & c
  return _mm512_cmpneq_epi8_mask(errors, expected) != 0;
}

// The same, with the bytes before v taken from `before`, the sixty-four
// bytes before it.
template <bool Vbmi>
inline bool malformed(__m512i v, __m512i before) noexcept {
  // Each 128-bit lane of `up` is the lane before it (for the first, the
  // last lane of `before`), so that byte shifts within lanes bring in the
  // bytes before.
  const __m512i up = _mm512_alignr_epi64(v, before, 6);
  return malformed<Vbmi>(v, _mm512_alignr_epi8(v, up, 15), _mm512_alignr_epi8(v, up, 14),
                         _mm512_alignr_epi8(v, up, 13));
}

// The same for the sixty-four bytes at p, with at least three bytes before
// them: loading those costs less than shifting them in.
template <bool Vbmi>
inline bool malformed_at(const uint8_t* p, __m512i v) noexcept {
  return malformed<Vbmi>(v, _mm512_loadu_si512(p - 1), _mm512_loadu_si512(p - 2), _mm512_loadu_si512(p - 3));
}

// Stores the lanes of the 128-bit u that `mask` selects (bit k for 16-bit
// lane k) one after the other at o; returns the end. Eight units are
// written.
inline char16_t* store_selected(__m128i u, uint32_t mask, char16_t* o) noexcept {
  const __m128i a =
      _mm_shuffle_epi8(u, _mm_load_si128(reinterpret_cast<const __m128i*>(kGatherUnits.shuffle[mask & 0xFF])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
  return o + _mm_popcnt_u32(mask & 0xFF);
}

// The byte indexes that interleave the low bytes of sixty-four units (0 to
// 63) with their high bytes (64 to 127): units 0-31, then 32-63.
struct Interleave {
  alignas(64) uint8_t index[2][64];
};
constexpr Interleave kInterleave = [] {
  Interleave t{};
  for (int half = 0; half < 2; ++half) {
    for (int j = 0; j < 64; ++j) t.index[half][j] = static_cast<uint8_t>(32 * half + j / 2 + (j % 2) * 64);
  }
  return t;
}();

// The 16-bit indexes that put each of sixteen units (0 to 15) in the low
// half of a 32-bit lane and the unit before it (32 to 47) in the high half.
struct WithPrevious {
  alignas(64) uint16_t index[32];
};
constexpr WithPrevious kWithPrevious = [] {
  WithPrevious t{};
  for (int j = 0; j < 32; ++j) t.index[j] = static_cast<uint16_t>(j % 2 == 0 ? j / 2 : 32 + j / 2);
  return t;
}();

// The units of sixty-four bytes at p (c0), each at the position of its
// sequence's lead: the low and the high byte of the unit at every position,
// side by side, as store_units of the AVX2 level. `leads2` marks the bytes
// from C0 up, `leads3` from E0 up (leads of four too), `continuations` those
// from 80 to BF. With `Four`, a lead of four (`leads4`) gets the pair's high
// surrogate and the byte after it the low one; `trails` marks those bytes
// after (position 0 where the block before ended in a lead of four).
template <bool Four, bool Compress>
inline char16_t* store_units(const uint8_t* p, __m512i c0, uint64_t leads2, uint64_t leads3, uint64_t continuations,
                             uint64_t leads4, uint64_t trails, uint64_t wanted, char16_t* o) noexcept {
  const __m512i c1 = _mm512_loadu_si512(p + 1);
  const __m512i c2 = _mm512_loadu_si512(p + 2);
  const __m512i top2 = Lanes::splat8<0xC0>();
  // Each of these takes the bits `mask` has from a, the others from b.
  const auto select = [](__m512i a, __m512i mask, __m512i b) { return _mm512_ternarylogic_epi64(a, mask, b, 0xE2); };
  // Two bytes, 110abcde 10fghijk: high 00000abc, low defghijk.
  const __m512i low_two = select(_mm512_slli_epi16(c0, 6), top2, c1);
  const __m512i high_two = _mm512_and_si512(_mm512_srli_epi16(c0, 2), Lanes::splat8<0x07>());
  // Three bytes, 1110abcd 10efghij 10klmnop: high abcdefgh, low ijklmnop.
  // Continuation bytes take the same: after a lead of four, its low ten
  // bits are the low surrogate's.
  const __m512i low_three = select(_mm512_slli_epi16(c1, 6), top2, c2);
  const __m512i high_three = select(_mm512_slli_epi16(c0, 4), Lanes::splat8<0xF0>(), _mm512_srli_epi16(c1, 2));
  const __mmask64 three = leads3 | continuations;
  const __m512i low = _mm512_mask_blend_epi8(three, _mm512_mask_blend_epi8(leads2, c0, low_two), low_three);
  __m512i high = _mm512_mask_blend_epi8(three, _mm512_maskz_mov_epi8(leads2, high_two), high_three);
  if constexpr (Four) {
    // The low surrogate: DC | the two low bits of the high byte.
    high = _mm512_mask_blend_epi8(trails, high, _mm512_ternarylogic_epi64(high_three, Lanes::splat8<0x03>(), Lanes::splat8<0xDC>(), 0xEA));
  }
  // A lead of four, F0 to F4 then 10efghij 10klmnop, has as its three-byte
  // unit 0000 0abc efghij kl mnop, whose top twelve bits are the code
  // point's bits above the low ten: the high surrogate is D800 plus those
  // less 0x10000 >> 10, in 16-bit lanes.
  const auto high_surrogates = [](__m512i units, __mmask32 at) {
    return _mm512_mask_add_epi16(units, at, _mm512_srli_epi16(units, 4), Lanes::splat16<0xD7C0>());
  };
  if constexpr (Compress) {
    // Units 0-31 and 32-63 in order, each byte taken from `low` or `high`
    // by one permute, then each 32 compressed to the ones kept and stored
    // whole.
    __m512i units0 = _mm512_permutex2var_epi8(low, _mm512_load_si512(kInterleave.index[0]), high);
    __m512i units1 = _mm512_permutex2var_epi8(low, _mm512_load_si512(kInterleave.index[1]), high);
    if constexpr (Four) {
      units0 = high_surrogates(units0, static_cast<__mmask32>(leads4));
      units1 = high_surrogates(units1, static_cast<__mmask32>(leads4 >> 32));
    }
    const uint32_t kept0 = static_cast<uint32_t>(wanted), kept1 = static_cast<uint32_t>(wanted >> 32);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi16(kept0, units0));
    o += _mm_popcnt_u32(kept0);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi16(kept1, units1));
    return o + _mm_popcnt_u32(kept1);
  }
  // Lane k of `first` holds units 16k to 16k+7, of `second` 16k+8 to 16k+15.
  __m512i first = _mm512_unpacklo_epi8(low, high);
  __m512i second = _mm512_unpackhi_epi8(low, high);
  if constexpr (Four) {
    first = high_surrogates(first, static_cast<__mmask32>(_pext_u64(leads4, 0x00FF00FF00FF00FF)));
    second = high_surrogates(second, static_cast<__mmask32>(_pext_u64(leads4, 0xFF00FF00FF00FF00)));
  }
  o = store_selected(_mm512_castsi512_si128(first), static_cast<uint32_t>(wanted), o);
  o = store_selected(_mm512_castsi512_si128(second), static_cast<uint32_t>(wanted >> 8), o);
  o = store_selected(_mm512_extracti32x4_epi32(first, 1), static_cast<uint32_t>(wanted >> 16), o);
  o = store_selected(_mm512_extracti32x4_epi32(second, 1), static_cast<uint32_t>(wanted >> 24), o);
  o = store_selected(_mm512_extracti32x4_epi32(first, 2), static_cast<uint32_t>(wanted >> 32), o);
  o = store_selected(_mm512_extracti32x4_epi32(second, 2), static_cast<uint32_t>(wanted >> 40), o);
  o = store_selected(_mm512_extracti32x4_epi32(first, 3), static_cast<uint32_t>(wanted >> 48), o);
  return store_selected(_mm512_extracti32x4_epi32(second, 3), static_cast<uint32_t>(wanted >> 56), o);
}

// Blocks of sixty-four bytes at a fixed stride, so that the next block's
// load never waits on this block's work. A block writes the units of the
// sequences whose leads it holds, reading up to two bytes past its end for
// the last of them, and is checked against the block before it; a sequence
// it ends inside is checked by the next block. The kernel stops before a
// block that is malformed, or near the end, and then gives back the
// sequence the last block it took ended inside, which is not yet checked.
template <bool Compress>
VectorRun decode_utf8(const uint8_t* in, size_t n, char16_t* out) noexcept {
  size_t i = 0;
  char16_t* o = out;
  // The kOpenEnd index of the block before; and 1 where that block's last
  // byte leads four, whose low surrogate this block writes at its start.
  unsigned open = 0;
  uint64_t carried = 0;
  // A block reads two bytes past its sixty-four and writes at most
  // sixty-four units, some of them past its own (every byte has room for a
  // unit).
  while (n - i >= 66) {
    const uint8_t* p = in + i;
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t high = _mm512_movepi8_mask(v);
    if (high == 0) {
      if (open != 0) break;  // a sequence cut short
      _mm512_storeu_si512(o, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
      _mm512_storeu_si512(o + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)));
      i += 64;
      o += 64;
      continue;
    }
    // Nothing comes before the first block.
    if (i == 0 ? malformed<Compress>(v, _mm512_setzero_si512()) : malformed_at<Compress>(p, v)) break;
    const uint64_t leads2 = _mm512_cmpge_epu8_mask(v, Lanes::splat8<0xC0>());
    const uint64_t leads3 = _mm512_cmpge_epu8_mask(v, Lanes::splat8<0xE0>());
    const uint64_t leads4 = _mm512_cmpge_epu8_mask(v, Lanes::splat8<0xF0>());
    const uint64_t continuations = high & ~leads2;
    // A unit at every sequence start, and a second (the low surrogate) at
    // the byte after a lead of four.
    const uint64_t trails = (leads4 << 1) | carried;
    const uint64_t wanted = ~continuations | trails;
    o = (leads4 | carried) != 0
            ? store_units<true, Compress>(p, v, leads2, leads3, continuations, leads4, trails, wanted, o)
            : store_units<false, Compress>(p, v, leads2, leads3, continuations, leads4, trails, wanted, o);
    open = static_cast<unsigned>(((leads4 >> 61) & 1) | (((leads3 >> 62) & 1) << 1) | ((leads2 >> 63) << 2) |
                                 (((leads4 >> 62) & 1) << 3));
    carried = leads4 >> 63;
    i += 64;
  }
  const OpenEnd end = kOpenEnd.at[open];
  return {i - end.bytes, static_cast<size_t>(o - out) - end.units};
}

// As utf8_lanes of the AVX2 level, for sixteen units: the UTF-8 bytes of
// each in the low bytes of a 32-bit lane, a surrogate pair split in two
// halves of two bytes.
template <bool Pairs>
inline __m512i utf8_lanes(__m256i units, __m256i previous) noexcept {
  const __m512i u = _mm512_cvtepu16_epi32(units);
  const __m512i low6 = Lanes::splat32<0x3F>();
  const __m512i cont = Lanes::splat32<0x80>();
  const __m512i last = _mm512_ternarylogic_epi32(cont, u, low6, 0xF8);  // cont | (u & low6)
  const __m512i middle = _mm512_ternarylogic_epi32(cont, _mm512_srli_epi32(u, 6), low6, 0xF8);
  const __m512i two = _mm512_ternarylogic_epi32(Lanes::splat32<0xC0>(), _mm512_srli_epi32(u, 6),
                                                _mm512_slli_epi32(last, 8), 0xFE);
  const __m512i three = _mm512_ternarylogic_epi32(_mm512_or_si512(Lanes::splat32<0xE0>(), _mm512_srli_epi32(u, 12)),
                                                  _mm512_slli_epi32(middle, 8), _mm512_slli_epi32(last, 16), 0xFE);
  const __mmask16 ge80 = _mm512_cmpgt_epu32_mask(u, Lanes::splat32<0x7F>());
  const __mmask16 ge800 = _mm512_cmpgt_epu32_mask(u, Lanes::splat32<0x7FF>());
  __m512i r = _mm512_mask_blend_epi32(ge80, u, two);
  r = _mm512_mask_blend_epi32(ge800, r, three);
  if constexpr (Pairs) {
    const __m512i before = _mm512_cvtepu16_epi32(previous);
    const __m512i plane = _mm512_add_epi32(_mm512_and_si512(u, Lanes::splat32<0x3FF>()), Lanes::splat32<0x40>());
    const __m512i lead = _mm512_or_si512(
        _mm512_or_si512(Lanes::splat32<0xF0>(), _mm512_srli_epi32(plane, 8)),
        _mm512_slli_epi32(_mm512_ternarylogic_epi32(cont, _mm512_srli_epi32(plane, 2), low6, 0xF8), 8));
    const __m512i trail = _mm512_ternarylogic_epi32(
        cont,
        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(before, Lanes::splat32<3>()), 4),
                        _mm512_and_si512(_mm512_srli_epi32(u, 6), Lanes::splat32<0x0F>())),
        _mm512_slli_epi32(last, 8), 0xFE);
    const __m512i kind = _mm512_and_si512(u, Lanes::splat32<0xFC00>());
    const __mmask16 highs = _mm512_cmpeq_epi32_mask(kind, Lanes::splat32<0xD800>());
    const __mmask16 lows = _mm512_cmpeq_epi32_mask(kind, Lanes::splat32<0xDC00>());
    r = _mm512_mask_blend_epi32(highs, r, lead);
    r = _mm512_mask_blend_epi32(lows, r, trail);
  }
  return r;
}

using avx_shared::store_packed;

// Stores the UTF-8 of sixteen units (utf8_lanes) packed, `index` giving
// their lengths less one, two bits a unit; returns the end. Sixteen bytes
// are written for every four units.
inline uint8_t* store_packed_lanes(__m512i lanes, uint64_t index, uint8_t* o) noexcept {
  o = store_packed(_mm512_castsi512_si128(lanes), static_cast<uint32_t>(index & 0xFF), o);
  o = store_packed(_mm512_extracti32x4_epi32(lanes, 1), static_cast<uint32_t>((index >> 8) & 0xFF), o);
  o = store_packed(_mm512_extracti32x4_epi32(lanes, 2), static_cast<uint32_t>((index >> 16) & 0xFF), o);
  return store_packed(_mm512_extracti32x4_epi32(lanes, 3), static_cast<uint32_t>((index >> 24) & 0xFF), o);
}

// With Compress, the UTF-8 of sixteen units in one layout for every length:
// the lead byte of a three-byte form in byte 0 of a 32-bit lane, the middle
// byte in byte 1 and the last in byte 2, of which a two-byte form keeps
// bytes 1 and 2 and a one-byte form byte 2 alone. The kept bytes then
// follow from the masks of the lengths alone, four bits a lane, without a
// look back at the vector. A surrogate pair's four bytes are all in the
// lane of its low half, and the high half's lane keeps none. The masks are
// those of the sixteen units; `lows`, low halves after a high one.
template <bool Pairs>
inline __m512i utf8_lanes_fixed(__m256i units, __m256i previous, __mmask16 ge80, __mmask16 ge800,
                                __mmask16 lows) noexcept {
  // Each unit in the low half of its lane; with pairs, the unit before it
  // in the high half.
  __m512i u;
  if constexpr (Pairs) {
    u = _mm512_permutex2var_epi16(_mm512_castsi256_si512(units), _mm512_load_si512(kWithPrevious.index),
                                  _mm512_castsi256_si512(previous));
  } else {
    u = _mm512_cvtepu16_epi32(units);
  }
  // Bytes 0, 1 and 2 of each lane take the eight bits of u from bit 12, 6
  // and 0: u >> 12 (four bits of it), u >> 6 and u itself, the one-byte
  // form. A two- or three-byte form keeps six bits of bytes 1 and 2 (a
  // two-byte form's u >> 6 has five) and takes its marks.
  const __m512i fields = _mm512_multishift_epi64_epi8(Lanes::splat64<0x0020262C0000060C>(), u);
  const __m512i marks = _mm512_mask_blend_epi32(ge800, Lanes::splat32<0x80C000>(), Lanes::splat32<0x8080E0>());
  __m512i r = _mm512_mask_ternarylogic_epi32(fields, ge80, Lanes::splat32<0x3F3F0F>(), marks, 0xEA);  // (a & b) | c
  if constexpr (Pairs) {
    // The pair's code point from the ten low bits of each half (one
    // multiply-add: low + high * 1024, plus 0x10000), then its four bytes
    // from bits 18, 12, 6 and 0, as for the other forms.
    const __m512i ten_bits = _mm512_and_si512(u, Lanes::splat32<0x03FF03FF>());
    const __m512i code_point =
        _mm512_add_epi32(_mm512_madd_epi16(ten_bits, Lanes::splat32<0x04000001>()), Lanes::splat32<0x10000>());
    const __m512i four = _mm512_ternarylogic_epi32(
        _mm512_multishift_epi64_epi8(Lanes::splat64<0x20262C3200060C12>(), code_point),
        Lanes::splat32<0x3F3F3F07>(), Lanes::splat32<0x808080F0>(), 0xEA);  // (a & b) | c
    r = _mm512_mask_mov_epi32(r, lows, four);
  }
  return r;
}

// The kept bytes of utf8_lanes_fixed's lanes for sixteen units: byte 2
// always, byte 1 from two bytes on, byte 0 from three; all four for a pair's
// low half, none for its high half.
inline uint64_t kept_fixed(uint32_t ge80, uint32_t ge800, uint32_t highs, uint32_t lows) noexcept {
  const uint64_t kept = 0x4444444444444444ull | _pdep_u64(ge80, 0x2222222222222222ull) |
                        _pdep_u64(ge800 & ~highs, 0x1111111111111111ull) | _pdep_u64(lows, 0x8888888888888888ull);
  return kept & ~(_pdep_u64(highs, 0x1111111111111111ull) * 0xF);
}

inline uint8_t* store_fixed(__m512i lanes, uint64_t kept, uint8_t* o) noexcept {
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, lanes));
  return o + _mm_popcnt_u64(kept);
}

// Every step takes thirty-two units, so that where the next step reads never
// waits on what this one found. A pair cut at the end of a step is finished
// by the next, which takes the high half from the step before; where the run
// stops after a high half, that half is given back (one unit read, and the
// bytes it wrote).
template <bool Compress>
VectorRun encode_utf8(const char16_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  uint8_t* o = out;
  // The last store of a step writes sixteen bytes at most twenty-eight units
  // before the end of the step (64 bytes at most sixteen units before it,
  // with Compress); with sixty-four (eighty) units left there is room for
  // it (at least a byte a unit).
  constexpr size_t kLeft = Compress ? 80 : 64;
  uint32_t carried = 0;  // whether the unit before this step is a high half
  __m512i before = _mm512_setzero_si512();
  while (n - i >= kLeft) {
    const __m512i v = _mm512_loadu_si512(in + i);
    if (_mm512_test_epi16_mask(v, Lanes::splat16<0xFF80>()) == 0) {
      if (carried != 0) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm512_cvtepi16_epi8(v));
      i += 32;
      o += 32;
      continue;
    }
    const __m512i kind = _mm512_and_si512(v, Lanes::splat16<0xFC00>());
    const uint32_t highs = _mm512_cmpeq_epi16_mask(kind, Lanes::splat16<0xD800>());
    const uint32_t lows = _mm512_cmpeq_epi16_mask(kind, Lanes::splat16<0xDC00>());
    // Every low half preceded by a high one and every high one followed by
    // a low one, or by the end of the step.
    if (lows != ((highs << 1) | carried)) break;
    const uint32_t ge80 = _mm512_cmpgt_epu16_mask(v, Lanes::splat16<0x7F>());
    const uint32_t ge800 = _mm512_cmpgt_epu16_mask(v, Lanes::splat16<0x7FF>());
    const uint32_t pairs = highs | lows;
    // The two halves of v, loaded again: a load costs less than taking a
    // half out of v.
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16));
    // Each unit's unit before, the first one's from the step before.
    const auto previous = [&] {
      const __m512i p = _mm512_alignr_epi8(v, _mm512_alignr_epi64(v, before, 6), 14);
      return std::pair{_mm512_castsi512_si256(p), _mm512_extracti64x4_epi64(p, 1)};
    };
    if constexpr (Compress) {
      const auto m = [](uint32_t mask, int half) { return static_cast<__mmask16>(mask >> (16 * half)); };
      if (pairs != 0) {
        const auto [p0, p1] = previous();
        const __m512i first = utf8_lanes_fixed<true>(v0, p0, m(ge80, 0), m(ge800, 0), m(lows, 0));
        const __m512i second = utf8_lanes_fixed<true>(v1, p1, m(ge80, 1), m(ge800, 1), m(lows, 1));
        o = store_fixed(first, kept_fixed(ge80 & 0xFFFF, ge800 & 0xFFFF, highs & 0xFFFF, lows & 0xFFFF), o);
        o = store_fixed(second, kept_fixed(ge80 >> 16, ge800 >> 16, highs >> 16, lows >> 16), o);
      } else {
        const __m512i first = utf8_lanes_fixed<false>(v0, v0, m(ge80, 0), m(ge800, 0), 0);
        const __m512i second = utf8_lanes_fixed<false>(v1, v1, m(ge80, 1), m(ge800, 1), 0);
        o = store_fixed(first, kept_fixed(ge80 & 0xFFFF, ge800 & 0xFFFF, 0, 0), o);
        o = store_fixed(second, kept_fixed(ge80 >> 16, ge800 >> 16, 0, 0), o);
      }
    } else {
      // Length less one, two bits a unit: 0, 1 or 2, and 1 for either half
      // of a pair.
      const uint64_t even = 0x5555555555555555ull;
      const uint64_t lengths = _pdep_u64(ge80, even) + _pdep_u64(ge800, even) - _pdep_u64(pairs, even);
      __m512i first, second;
      if (pairs != 0) {
        const auto [p0, p1] = previous();
        first = utf8_lanes<true>(v0, p0);
        second = utf8_lanes<true>(v1, p1);
      } else {
        first = utf8_lanes<false>(v0, v0);
        second = utf8_lanes<false>(v1, v1);
      }
      o = store_packed_lanes(first, lengths, o);
      o = store_packed_lanes(second, lengths >> 32, o);
    }
    carried = highs >> 31;
    before = v;
    i += 32;
  }
  // A high half at the end is given back: with Compress it wrote nothing
  // (its pair's bytes are its low half's), else its two bytes.
  if (carried != 0) {
    i -= 1;
    if constexpr (!Compress) o -= 2;
  }
  return {i, static_cast<size_t>(o - out)};
}

inline VectorRun count_utf8(const char16_t* in, size_t n) noexcept {
  // Sixty-four units a step, counted in two sets of 16-bit lanes. A low
  // surrogate whose unit before is a high one ends a pair: four bytes for
  // two units, two less than the two units count on their own.
  const __m512i one = Lanes::splat16<1>();
  const __m512i above_7f = Lanes::splat16<0x7F>(), above_7ff = Lanes::splat16<0x7FF>();
  const __m512i ten_bits = Lanes::splat16<0xFC00>();
  const __m512i high = Lanes::splat16<0xD800>();
  const __m512i low = Lanes::splat16<0xDC00>();
  size_t i = 0, extra = 0, pairs = 0;
  uint32_t high_before = 0;
  while (n - i >= 64) {
    __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
    // At most four a lane a step: flush well before a lane could wrap.
    const size_t stop = n - i > 64 * 8192 ? i + 64 * 8192 : n - (n - i) % 64;
    for (; i < stop; i += 64) {
      const __m512i v = _mm512_loadu_si512(in + i);
      const __m512i w = _mm512_loadu_si512(in + i + 32);
      a = _mm512_mask_add_epi16(a, _mm512_cmpgt_epu16_mask(v, above_7f), a, one);
      b = _mm512_mask_add_epi16(b, _mm512_cmpgt_epu16_mask(w, above_7f), b, one);
      a = _mm512_mask_add_epi16(a, _mm512_cmpgt_epu16_mask(v, above_7ff), a, one);
      b = _mm512_mask_add_epi16(b, _mm512_cmpgt_epu16_mask(w, above_7ff), b, one);
      const __m512i kv = _mm512_and_si512(v, ten_bits), kw = _mm512_and_si512(w, ten_bits);
      const uint32_t highs_v = _mm512_cmpeq_epi16_mask(kv, high), lows_v = _mm512_cmpeq_epi16_mask(kv, low);
      const uint32_t highs_w = _mm512_cmpeq_epi16_mask(kw, high), lows_w = _mm512_cmpeq_epi16_mask(kw, low);
      pairs += _mm_popcnt_u32(lows_v & ((highs_v << 1) | high_before));
      pairs += _mm_popcnt_u32(lows_w & ((highs_w << 1) | (highs_v >> 31)));
      high_before = highs_w >> 31;
    }
    // Widened to 32-bit lanes and summed.
    const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(a, one), _mm512_madd_epi16(b, one));
    extra += static_cast<size_t>(_mm512_reduce_add_epi32(sum));
  }
  return {i, extra - 2 * pairs};
}

}  // namespace avx512_steps
}  // namespace
}  // namespace whatwg
#endif
