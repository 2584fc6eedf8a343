// https://encoding.spec.whatwg.org/#legacy-single-byte-encodings
// https://encoding.spec.whatwg.org/#x-user-defined
#include "encoding/codecs/single_byte.h"

#include <cstring>

#include "encoding/target.h"

#include "encoding/simd/ascii.h"
#include "encoding/codecs/code_points.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/simd/neon.h"

namespace whatwg {

bool is_single_byte(EncodingId id) noexcept {
  return id >= EncodingId::Ibm866 && id <= EncodingId::XMacCyrillic;
}

const tables::SingleByteIndex& single_byte_index(EncodingId id) noexcept {
  return tables::single_byte[static_cast<int>(id) - static_cast<int>(EncodingId::Ibm866)];
}

// https://encoding.spec.whatwg.org/#single-byte-decoder
// The decode table covers every byte, ASCII included, with U+FFFD where a
// byte has no code point.
template <DecodeErrors E>
DecodeOut decode_single_byte(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                             char16_t* out) {
  DecodeOut r;
  size_t i = 0;
#if defined(WHATWG_SSE2)
  if (index.upper_is_latin1) {
    // Every byte outside 0x80..0x9F is its own code point: widen sixteen at
    // a time and look up only the few in that range. All of them are
    // defined where the upper half is Latin-1, so nothing is malformed.
    const __m128i zero = _mm_setzero_si128();
    const __m128i top3 = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= n; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top3), c1)));
      while (mask != 0) {
        size_t k = i + static_cast<size_t>(std::countr_zero(mask));
        out[k] = index.decode[in[k]];
        mask &= mask - 1;
      }
    }
  }
#endif
#if defined(WHATWG_NEON)
  if (index.upper_is_latin1) {
    // As above: widen sixteen at a time and look up the bytes in 0x80..0x9F,
    // found in a mask of one bit in each four (bit 4k + 3 for byte k).
    for (; i + 16 <= n; i += 16) {
      const uint8x16_t v = neon::load(in + i);
      neon::store_units(out + i, vmovl_u8(vget_low_u8(v)));
      neon::store_units(out + i + 8, vmovl_high_u8(v));
      const uint8x16_t c1 = vcltq_u8(vsubq_u8(v, vdupq_n_u8(0x80)), vdupq_n_u8(0x20));
      for (uint64_t mask = neon::nibbles(c1) & 0x8888888888888888ull; mask != 0; mask &= mask - 1) {
        const size_t k = i + static_cast<size_t>(std::countr_zero(mask) >> 2);
        out[k] = index.decode[in[k]];
      }
    }
  }
#endif
  while (i < n) {
    if (size_t k = ascii::widen_long_run(in + i, n - i, out + i)) {
      i += k;
      continue;
    }
    size_t stop = i + 8 < n ? i + 8 : n;
    for (; i < stop; ++i) {
      char16_t cp = index.decode[in[i]];
      if (cp == kReplacement) {
        r.malformed = true;
        if constexpr (E == DecodeErrors::Fatal) {
          r.written = i;
          r.read = i;
          return r;
        }
      }
      out[i] = cp;
    }
  }
  r.written = n;
  r.read = n;
  return r;
}

namespace {

// Whether any byte of w lies in 0x80..0x9F.
inline bool has_c1_byte(uint64_t w) noexcept {
  uint64_t t = (w & 0xE0E0E0E0E0E0E0E0ull) ^ 0x8080808080808080ull;  // zero bytes mark 0x80..0x9F
  return ((t - 0x0101010101010101ull) & ~t & ascii::kHighBits) != 0;
}

// The encoders' block step where the upper half is Latin-1: `packed` holds
// the low bytes of eight units, and `mask` marks the units that are not
// their own byte (unit k at bit k << shift, one bit each). Looks their bytes
// up into `packed`; false when one has none (it may be a surrogate or
// unmappable, which the per-unit loop handles).
template <class Unit>
inline bool pack_others(const tables::SingleByteIndex& index, const Unit* p, uint64_t mask, unsigned shift,
                        uint8_t* packed) noexcept {
  for (; mask != 0; mask &= mask - 1) {
    const size_t k = static_cast<size_t>(std::countr_zero(mask)) >> shift;
    const char32_t u = p[k];
    const uint8_t b = index.pages[index.page[u >> 8]][u & 0xFF];
    if (b == 0) return false;
    packed[k] = b;
  }
  return true;
}

}  // namespace

NarrowOut decode_single_byte_latin1(const tables::SingleByteIndex& index, const uint8_t* in,
                                    size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  while (i < n) {
    // Where the upper half is Latin-1 already (windows-1252), words without
    // a byte in 0x80..0x9F are their own Latin-1 text.
    if (index.upper_is_latin1) {
      for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        if (has_c1_byte(w)) break;
        std::memcpy(out + i, &w, 8);
      }
    } else if (size_t k = ascii::narrow_long_run(in + i, n - i, out + i)) {
      i += k;
      continue;
    }
    size_t stop = i + 8 < n ? i + 8 : n;
    for (; i < stop; ++i) {
      char16_t cp = index.decode[in[i]];
      if (cp > 0xFF) return {i, i};
      out[i] = static_cast<uint8_t>(cp);
    }
  }
  return {n, n};
}

namespace {

// How a level reads a block of input for decode_single_byte_to_utf8: its
// width, the high bits of its bytes as a mask (bit k for byte k), and a copy
// of a block's width of bytes.
struct WordBlocks {
  static constexpr size_t kWidth = 16;
  static uint32_t high(const uint8_t* p) noexcept { return ascii::high_bits16_words(p); }
  static void copy(uint8_t* to, const uint8_t* from) noexcept { std::memcpy(to, from, 16); }
};

#if defined(WHATWG_SSE2)
struct Sse2Blocks {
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
#endif

// Text that is mostly ASCII with a high byte every few words (accented
// letters, curly quotes, dashes) has a high byte in nearly every block, so
// a block is never taken byte by byte: the mask of its high bytes says
// where each ASCII stretch ends, each stretch is copied a block's width at
// a time (the bytes copied past its end are overwritten by what follows),
// and each high byte stores its UTF-8 form from the table. Blocks are wide
// (two vectors) because the one branch the predictor misses is the end of
// a block's high bytes, whose number varies. The stretch after a block's
// last high byte is copied from the input past the block, so blocks stop
// two widths before the end; the tail goes byte by byte.
template <class Blocks>
size_t single_byte_to_utf8(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                           uint8_t* out) noexcept {
  constexpr size_t kWidth = Blocks::kWidth;
  size_t i = 0;
  size_t o = 0;
  while (n - i >= 2 * kWidth) {
    size_t from = i;
    for (uint32_t high = Blocks::high(in + i); high != 0; high &= high - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(high));
      Blocks::copy(out + o, in + from);
      o += at - from;
      const uint8_t* form = index.utf8[in[at]];
      std::memcpy(out + o, form, 4);
      o += form[3];
      from = at + 1;
    }
    Blocks::copy(out + o, in + from);
    o += i + kWidth - from;
    i += kWidth;
  }
  for (; i < n; ++i) {
    const uint8_t* form = index.utf8[in[i]];
    std::memcpy(out + o, form, 4);
    o += form[3];
  }
  return o;
}

}  // namespace

// Single-byte text decoded straight into UTF-8, bytes without a code point
// as U+FFFD (what decoding, then encoding as UTF-8 gives, in one pass).
size_t decode_single_byte_to_utf8(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                  uint8_t* out) noexcept {
#if defined(WHATWG_SSE2)
  return single_byte_to_utf8<Sse2Blocks>(index, in, n, out);
#else
  return single_byte_to_utf8<WordBlocks>(index, in, n, out);
#endif
}

size_t decode_single_byte_to_utf8_portable(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                           uint8_t* out) noexcept {
  return single_byte_to_utf8<WordBlocks>(index, in, n, out);
}

size_t max_encoded_single_byte(size_t units, EncodeErrors errors) noexcept {
  // A reference stands for at most two units (a surrogate pair).
  return errors == EncodeErrors::Html ? units * kMaxNcrLength : units;
}

// https://encoding.spec.whatwg.org/#single-byte-encoder
// Every code point below U+10000 is one lookup in the page table, ASCII
// included. No single-byte encoding has a code point above U+FFFF or U+FFFD,
// so a surrogate (paired or lone) is always unmappable.
template <EncodeErrors E, class Unit>
EncodeOut encode_single_byte(const tables::SingleByteIndex& index, const Unit* in, size_t n,
                             uint8_t* out) noexcept {
  EncodeOut r;
  const Unit* p = in;
  const Unit* end = in + n;
  uint8_t* o = out;
  // ASCII text (or its ASCII start) at the speed of a copy.
  const size_t ascii_start = ascii::narrow(p, n, o);
  p += ascii_start;
  o += ascii_start;
#if defined(WHATWG_SSE2)
  if constexpr (sizeof(Unit) == 2) {
    if (index.upper_is_latin1) {
      // Units below U+0080 and from U+00A0 to U+00FF are their own bytes:
      // pack eight at a time and look up only the others. A block holding a
      // surrogate or an unmappable unit goes to the loop below.
      const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
      const __m128i above_ff = _mm_set1_epi16(static_cast<short>(0x00FF ^ 0x8000));
      const __m128i c1_low = _mm_set1_epi16(static_cast<short>(0x007F ^ 0x8000));
      const __m128i c1_high = _mm_set1_epi16(static_cast<short>(0x00A0 ^ 0x8000));
      while (end - p >= 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i f = _mm_xor_si128(v, flip);
        __m128i other = _mm_or_si128(_mm_cmpgt_epi16(f, above_ff),
                                     _mm_and_si128(_mm_cmpgt_epi16(f, c1_low), _mm_cmplt_epi16(f, c1_high)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(other));
        uint8_t packed[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(v, v));
        if (!pack_others(index, p, mask & 0x5555, 1, packed)) break;
        std::memcpy(o, packed, 8);
        o += 8;
        p += 8;
      }
    }
  }
#endif
#if defined(WHATWG_NEON)
  if constexpr (sizeof(Unit) == 2) {
    if (index.upper_is_latin1) {
      // As above: units below U+0080 and from U+00A0 to U+00FF are their own
      // bytes; the others are found in a mask of one byte a unit.
      while (end - p >= 8) {
        const uint16x8_t v = neon::load_units(p);
        const uint16x8_t other = vorrq_u16(vcgtq_u16(v, vdupq_n_u16(0xFF)),
                                           vcltq_u16(vsubq_u16(v, vdupq_n_u16(0x80)), vdupq_n_u16(0x20)));
        uint8_t packed[8];
        vst1_u8(packed, vmovn_u16(v));
        const uint64_t mask = vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(other)), 0) & ascii::kHighBits;
        if (!pack_others(index, p, mask, 3, packed)) break;
        std::memcpy(o, packed, 8);
        o += 8;
        p += 8;
      }
    }
  }
#endif
  while (p < end) {
    if (size_t k = ascii::narrow_long_run(p, static_cast<size_t>(end - p), o)) {
      p += k;
      o += k;
      continue;
    }
    const Unit* stop = end - p > 8 ? p + 8 : end;
    while (p < stop) {
      char32_t u = *p;
      uint8_t b = index.pages[index.page[(u >> 8) & 0xFF]][u & 0xFF];
      if (b == 0 && u != 0) {
        char32_t cp = next_code_point(p, end);
        r.unmappable = true;
        if constexpr (E == EncodeErrors::Fatal) {
          r.written = static_cast<size_t>(o - out);
          return r;
        }
        o += put_ncr(o, cp);
        continue;
      }
      *o++ = b;
      ++p;
    }
  }
  r.written = static_cast<size_t>(o - out);
  return r;
}

EncodeOut encode_single_byte_from_utf8(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                       uint8_t* out) {
  return encode_from_utf8(
      in, n, out, [&index](char32_t u) -> unsigned { return index.pages[index.page[u >> 8]][u & 0xFF]; },
      [&index](const char16_t* units, size_t k, uint8_t* to) {
        return encode_single_byte<EncodeErrors::Fatal>(index, units, k, to);
      },
      nullptr);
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
  r.read = n;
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
