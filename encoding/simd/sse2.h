// The SSE2 level, the x86-64 baseline: sixteen bytes or eight units a step.
// Inline, so that the codecs' loops take these steps with no call; compiled
// into every unit of an x86-64 build (every x86-64 processor has SSE2). The
// names and what they return are those of portable.h; each step leaves its
// tail to the portable one.
#pragma once

#include "encoding/simd/portable.h"
#include "encoding/target.h"

#if defined(WHATWG_SSE2)
#include <emmintrin.h>

#include "encoding/simd/utf8_blocks.h"

namespace whatwg::sse2 {

// ---------------------------------------------------------------------------
// ASCII runs.

inline size_t prefix(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  // Sixty-four bytes a step with one test: a test per sixteen bytes costs
  // three times as much on long runs. The step that holds a high byte is
  // searched again sixteen bytes at a time.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
  return i + portable::prefix(p + i, n - i);
}

inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  // Thirty-two bytes a step while the run lasts, then sixteen.
  for (; i + 32 <= n; i += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(v, w)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_unpacklo_epi8(w, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 24), _mm_unpackhi_epi8(w, zero));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  return i + portable::widen(in + i, n - i, out + i);
}

inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  size_t i = 0;
  // Thirty-two units a step while the run lasts, then sixteen.
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 24));
    const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_packus_epi16(c, d));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  return i + portable::narrow(in + i, n - i, out + i);
}

inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  // As in prefix: sixty-four bytes a step, each step stored once it is
  // known to be ASCII, so nothing past the run is written.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 48), d);
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
  return i + portable::narrow(in + i, n - i, out + i);
}

// ---------------------------------------------------------------------------
// Block masks.

inline unsigned high_bits16(const uint8_t* p) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline unsigned ascii_mask8(const char16_t* p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                        _mm_setzero_si128());
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, _mm_setzero_si128())));
}
inline unsigned ascii_mask8(const uint8_t* p) noexcept {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return ~static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFu;
}

// ---------------------------------------------------------------------------
// UTF-8.

inline constexpr bool kUtf8Blocks = true;

// Unsigned byte comparisons for SSE2, which compares signed bytes.
inline __m128i bytes_above(__m128i v, uint8_t x) noexcept {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  return _mm_cmpgt_epi8(_mm_xor_si128(v, flip), _mm_set1_epi8(static_cast<char>(x ^ 0x80)));
}
inline __m128i bytes_below(__m128i v, uint8_t x) noexcept {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  return _mm_cmplt_epi8(_mm_xor_si128(v, flip), _mm_set1_epi8(static_cast<char>(x ^ 0x80)));
}

// Each of the eighteen bytes is read once: the sixteen in one load, the two
// after them in another, and the bytes one and two places on (the second
// and third bytes of the sequence that would start at each byte) are
// shifted out of those, so that what is classified is what is decoded, even
// where another thread writes the input meanwhile.
inline size_t decode_utf8_block(const uint8_t* p, char16_t*& out) noexcept {
  uint8_t past[2];
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  target::copy_once(past, p + 16);
  const __m128i after = _mm_cvtsi32_si128(past[0] | past[1] << 8);
  const __m128i b1 = _mm_or_si128(_mm_srli_si128(b0, 1), _mm_slli_si128(after, 15));
  const __m128i b2 = _mm_or_si128(_mm_srli_si128(b0, 2), _mm_slli_si128(after, 14));
  const __m128i ascii = bytes_below(b0, 0x80);
  const __m128i continuation = _mm_andnot_si128(ascii, bytes_below(b0, 0xC0));
  const __m128i lead2 = _mm_and_si128(bytes_above(b0, 0xC1), bytes_below(b0, 0xE0));
  const __m128i lead3 = _mm_and_si128(bytes_above(b0, 0xDF), bytes_below(b0, 0xF0));
  const __m128i known = _mm_or_si128(_mm_or_si128(ascii, continuation), _mm_or_si128(lead2, lead3));
  // Where a continuation byte must be: right after a leading byte, and two
  // after a leading byte of three.
  const __m128i wanted = _mm_or_si128(_mm_slli_si128(_mm_or_si128(lead2, lead3), 1), _mm_slli_si128(lead3, 2));
  // E0 must be followed by A0 or more (no overlong form), ED by 9F or less
  // (no surrogate).
  const __m128i e0 = _mm_cmpeq_epi8(b0, _mm_set1_epi8(static_cast<char>(0xE0)));
  const __m128i ed = _mm_cmpeq_epi8(b0, _mm_set1_epi8(static_cast<char>(0xED)));
  const __m128i bounds = _mm_or_si128(_mm_and_si128(e0, bytes_below(b1, 0xA0)), _mm_and_si128(ed, bytes_above(b1, 0x9F)));
  const unsigned ok = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(continuation, wanted))) &
                      static_cast<unsigned>(_mm_movemask_epi8(known)) &
                      ~static_cast<unsigned>(_mm_movemask_epi8(bounds));
  const unsigned l2 = static_cast<unsigned>(_mm_movemask_epi8(lead2));
  const unsigned l3 = static_cast<unsigned>(_mm_movemask_epi8(lead3));
  const unsigned starts = ~static_cast<unsigned>(_mm_movemask_epi8(continuation)) & 0xFFFF;
  const size_t taken = utf8_blocks::block_taken(past, ok, l2, l3, starts);
  if (taken == 0) return 0;

  // The code point that would start at each byte, eight bytes a vector.
  alignas(16) uint16_t code_points[16];
  const __m128i zero = _mm_setzero_si128();
  const __m128i low6 = _mm_set1_epi16(0x3F);
  for (int half = 0; half < 2; ++half) {
    const __m128i c0 = half == 0 ? _mm_unpacklo_epi8(b0, zero) : _mm_unpackhi_epi8(b0, zero);
    const __m128i c1 = half == 0 ? _mm_unpacklo_epi8(b1, zero) : _mm_unpackhi_epi8(b1, zero);
    const __m128i c2 = half == 0 ? _mm_unpacklo_epi8(b2, zero) : _mm_unpackhi_epi8(b2, zero);
    const __m128i is2 = half == 0 ? _mm_unpacklo_epi8(lead2, lead2) : _mm_unpackhi_epi8(lead2, lead2);
    const __m128i is3 = half == 0 ? _mm_unpacklo_epi8(lead3, lead3) : _mm_unpackhi_epi8(lead3, lead3);
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(c0, _mm_set1_epi16(0x1F)), 6), _mm_and_si128(c1, low6));
    const __m128i three = _mm_or_si128(_mm_slli_epi16(c0, 12),
                                       _mm_or_si128(_mm_slli_epi16(_mm_and_si128(c1, low6), 6), _mm_and_si128(c2, low6)));
    const __m128i one_or_two = _mm_or_si128(_mm_andnot_si128(is2, c0), _mm_and_si128(is2, two));
    const __m128i cp = _mm_or_si128(_mm_andnot_si128(is3, one_or_two), _mm_and_si128(is3, three));
    _mm_store_si128(reinterpret_cast<__m128i*>(code_points + 8 * half), cp);
  }
  utf8_blocks::put_block(code_points, starts, l3, taken, out);
  return taken;
}

// The bytes of each unit (one to three) are computed side by side, four
// units a vector, and then stored one unit after the other, four bytes
// each: no branch depends on how long each unit is, so text that mixes
// scripts word by word costs no mispredictions.
inline size_t encode_utf8_eight(const char16_t* p, uint8_t* o) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                             _mm_set1_epi16(static_cast<short>(0xD800)));
  if (_mm_movemask_epi8(surrogates) != 0) return 0;
  alignas(16) uint32_t bytes[8];
  alignas(16) uint32_t lengths[8];
  const __m128i zero = _mm_setzero_si128();
  const __m128i low6 = _mm_set1_epi32(0x3F);
  for (int half = 0; half < 2; ++half) {
    const __m128i u = half == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpackhi_epi16(v, zero);
    const __m128i ge80 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
    const __m128i ge800 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
    const __m128i last = _mm_or_si128(_mm_set1_epi32(0x80), _mm_and_si128(u, low6));
    const __m128i middle = _mm_or_si128(_mm_set1_epi32(0x80), _mm_and_si128(_mm_srli_epi32(u, 6), low6));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xC0), _mm_srli_epi32(u, 6)), _mm_slli_epi32(last, 8));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xE0), _mm_srli_epi32(u, 12)),
                                       _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    const __m128i chosen =
        _mm_or_si128(_mm_andnot_si128(ge80, u),
                     _mm_or_si128(_mm_and_si128(_mm_andnot_si128(ge800, ge80), two), _mm_and_si128(ge800, three)));
    // 1, less -1 for each bound the unit reaches.
    const __m128i length = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(1), ge80), ge800);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 4 * half), chosen);
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths + 4 * half), length);
  }
  return utf8_blocks::put_eight(bytes, lengths, o);
}

// Eight units a step (sse2.cc).
VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept;

// ---------------------------------------------------------------------------
// UTF-16 and single-byte runs.

template <bool BigEndian>
inline size_t copy_utf16_units(const uint8_t* in, size_t units, char16_t* out) noexcept {
  const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  size_t i = 0;
  for (; i + 8 <= units; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    if constexpr (BigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate);
    if (_mm_movemask_epi8(hit) != 0) break;
    if (out != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
  return i;
}

// Sixteen bytes a step (sse2.cc).
size_t widen_latin1_upper(const char16_t* decode, const uint8_t* in, size_t n, char16_t* out) noexcept;

inline constexpr bool kLatin1Eight = true;
inline constexpr unsigned kLatin1MaskShift = 1;  // a movemask: two bits a unit
inline uint64_t pack_latin1_eight(const char16_t* p, uint8_t* packed) noexcept {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i above_ff = _mm_set1_epi16(static_cast<short>(0x00FF ^ 0x8000));
  const __m128i c1_low = _mm_set1_epi16(static_cast<short>(0x007F ^ 0x8000));
  const __m128i c1_high = _mm_set1_epi16(static_cast<short>(0x00A0 ^ 0x8000));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i f = _mm_xor_si128(v, flip);
  const __m128i other = _mm_or_si128(_mm_cmpgt_epi16(f, above_ff),
                                     _mm_and_si128(_mm_cmpgt_epi16(f, c1_low), _mm_cmplt_epi16(f, c1_high)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(v, v));
  return static_cast<unsigned>(_mm_movemask_epi8(other)) & 0x5555u;
}

struct ByteBlocks {
  static constexpr size_t kWidth = 32;
  static uint32_t high(const uint8_t* p) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return static_cast<uint32_t>(_mm_movemask_epi8(a)) | static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16;
  }
  static void copy(uint8_t* to, const uint8_t* from) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
  }
};

}  // namespace whatwg::sse2
#endif
