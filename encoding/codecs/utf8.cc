// UTF-8.
#include <array>
#include <bit>
#include <cstring>

#include "encoding/target.h"

#include "encoding/simd/ascii.h"
#include "encoding/codecs/code_points.h"
#include "encoding/converter.h"
#include "encoding/simd/neon.h"
#include "encoding/codecs/unicode.h"
#include "encoding/simd/utf8_vector.h"

namespace whatwg {
namespace {

// The bounds of the first continuation byte after a lead byte, and how many
// continuation bytes the lead needs; 0 needed for a byte that cannot lead.
struct Lead {
  uint8_t needed;
  uint8_t lower;
  uint8_t upper;
  uint8_t bits;
};

inline Lead lead_of(uint8_t b) noexcept {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, static_cast<uint8_t>(b & 0x1F)};
  if (b >= 0xE0 && b <= 0xEF) {
    return {2, static_cast<uint8_t>(b == 0xE0 ? 0xA0 : 0x80), static_cast<uint8_t>(b == 0xED ? 0x9F : 0xBF),
            static_cast<uint8_t>(b & 0x0F)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {3, static_cast<uint8_t>(b == 0xF0 ? 0x90 : 0x80), static_cast<uint8_t>(b == 0xF4 ? 0x8F : 0xBF),
            static_cast<uint8_t>(b & 0x07)};
  }
  return {0, 0, 0, 0};
}

// How a lead byte shapes a well-formed sequence, for the branch-free path:
// the bits it contributes, the continuation-byte pattern of the following
// bytes (read as a little-endian word with the lead in the low byte), where
// the code point lands and its least value. A byte that cannot lead has a
// pattern no word matches.
struct Shape {
  uint8_t length;
  uint8_t lead_bits;
  uint8_t shift;
  uint32_t continuation_mask;
  uint32_t continuation_bits;
  uint32_t min;
};

constexpr Shape shape_of(int b) {
  if (b < 0x80) return {1, 0x7F, 18, 0, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x1F, 12, 0xC000, 0x8000, 0x80};
  if (b >= 0xE0 && b <= 0xEF) return {3, 0x0F, 6, 0xC0C000, 0x808000, 0x800};
  if (b >= 0xF0 && b <= 0xF4) return {4, 0x07, 0, 0xC0C0C000, 0x80808000, 0x10000};
  return {1, 0, 0, 0xFF, 0x100, 0};
}

constexpr auto kShapes = [] {
  std::array<Shape, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = shape_of(b);
  return t;
}();

#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
// The UTF-8 block decoder: decodes the sequences that start among the
// sixteen bytes at p, as long as they are ASCII or well-formed sequences of
// two or three bytes; returns the bytes taken: 16 to 18 when all of them are
// (the last one may end past the sixteen), fewer when one is not (a
// four-byte sequence, a malformed one), which the caller then decodes its
// own way, and 0 when the first is not. p[0] must start a sequence and p[16]
// and p[17] must be readable. Each byte is classified side by side (ASCII,
// continuation, leading byte of two or of three), a byte must be a
// continuation exactly where a leading byte before it asks for one, the code
// point that would start at each byte is computed side by side, and the ones
// at the starts of sequences are stored one after the other: no branch
// depends on the length of a sequence, so text that changes script every few
// characters costs no mispredictions. The vector code (SSE2 or NEON) finds
// the masks and the code points; the two steps below are common to both.

// The bytes the block takes, from its masks (bit k for byte k): `ok` where a
// byte keeps the rules, `l2` and `l3` where a byte leads a sequence of two or
// of three, `starts` where a sequence starts; `past` holds the two bytes
// after the sixteen.
inline size_t block_taken(const uint8_t* past, unsigned ok, unsigned l2, unsigned l3, unsigned starts) noexcept {
  if (ok == 0xFFFF) {
    // The sequence that starts last may end past the sixteen bytes.
    const unsigned last = 31 - static_cast<unsigned>(std::countl_zero(starts));
    size_t taken = last + 1 + ((l2 >> last) & 1) + 2 * ((l3 >> last) & 1);
    for (size_t k = 16; k < taken; ++k) {
      if ((past[k - 16] & 0xC0) != 0x80) return last;
    }
    return taken;
  }
  // Up to the first byte that breaks the rules, less a sequence cut off
  // there.
  const unsigned bad = static_cast<unsigned>(std::countr_zero(~ok));
  const unsigned before = starts & ((1u << bad) - 1);
  if (before == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(std::countl_zero(before));
  const unsigned end = last + 1 + ((l2 >> last) & 1) + 2 * ((l3 >> last) & 1);
  return end <= bad ? bad : last;
}

// Stores the code points of the sequences that start among the first
// `taken` bytes, given the code point that would start at each byte.
inline void put_block(const uint16_t* code_points, unsigned starts, unsigned l3, size_t taken,
                      char16_t*& out) noexcept {
  // Sixteen stores, each moving past its unit only where a sequence starts:
  // a loop over the starts would end after a different count in nearly
  // every block, a misprediction each time. The stores past the last unit
  // stay below out + 16, within the room the caller has (a unit a byte,
  // and the block starts at least eighteen bytes before the end).
  const unsigned kept = taken >= 16 ? starts : starts & ((1u << taken) - 1);
  char16_t* o = out;
  if ((kept | 0x8000u) == 0x9249u && (l3 & 0x1249u) == 0x1249u) {
    // Five or six sequences of three bytes, one every three bytes (Chinese
    // or Japanese text): six fixed stores.
#pragma GCC unroll 6
    for (unsigned k = 0; k < 6; ++k) o[k] = static_cast<char16_t>(code_points[3 * k]);
    out = o + 5 + (kept >> 15);
    return;
  }
#pragma GCC unroll 16
  for (unsigned k = 0; k < 16; ++k) {
    *o = static_cast<char16_t>(code_points[k]);
    o += (kept >> k) & 1u;
  }
  out = o;
}
#endif

#if defined(WHATWG_SSE2)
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
  const size_t taken = block_taken(past, ok, l2, l3, starts);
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
  put_block(code_points, starts, l3, taken, out);
  return taken;
}
#endif

#if defined(WHATWG_NEON)
// Bytes from lo to lo + count - 1, as one unsigned comparison.
inline uint8x16_t bytes_within(uint8x16_t v, uint8_t lo, uint8_t count) noexcept {
  return vcltq_u8(vsubq_u8(v, vdupq_n_u8(lo)), vdupq_n_u8(count));
}

// Each byte is read once, as in the SSE2 version.
inline size_t decode_utf8_block(const uint8_t* p, char16_t*& out) noexcept {
  uint8_t past[2];
  const uint8x16_t b0 = neon::load(p);
  target::copy_once(past, p + 16);
  const uint8x16_t after = vsetq_lane_u8(past[1], vsetq_lane_u8(past[0], vdupq_n_u8(0), 0), 1);
  const uint8x16_t b1 = vextq_u8(b0, after, 1);
  const uint8x16_t b2 = vextq_u8(b0, after, 2);
  const uint8x16_t ascii = vcltq_u8(b0, vdupq_n_u8(0x80));
  const uint8x16_t continuation = bytes_within(b0, 0x80, 0x40);
  const uint8x16_t lead2 = bytes_within(b0, 0xC2, 0x1E);
  const uint8x16_t lead3 = bytes_within(b0, 0xE0, 0x10);
  const uint8x16_t known = vorrq_u8(vorrq_u8(ascii, continuation), vorrq_u8(lead2, lead3));
  // Where a continuation byte must be: right after a leading byte, and two
  // after a leading byte of three.
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16_t wanted = vorrq_u8(vextq_u8(zero, vorrq_u8(lead2, lead3), 15), vextq_u8(zero, lead3, 14));
  // E0 must be followed by A0 or more (no overlong form), ED by 9F or less
  // (no surrogate).
  const uint8x16_t bounds = vorrq_u8(vandq_u8(vceqq_u8(b0, vdupq_n_u8(0xE0)), vcltq_u8(b1, vdupq_n_u8(0xA0))),
                                     vandq_u8(vceqq_u8(b0, vdupq_n_u8(0xED)), vcgtq_u8(b1, vdupq_n_u8(0x9F))));
  const uint8x16_t good = vbicq_u8(vandq_u8(vceqq_u8(continuation, wanted), known), bounds);
  const uint64_t masks = neon::masks16(good, lead2, lead3, vmvnq_u8(continuation));
  const unsigned l3 = static_cast<unsigned>(masks >> 32) & 0xFFFF;
  const unsigned starts = static_cast<unsigned>(masks >> 48);
  const size_t taken = block_taken(past, static_cast<unsigned>(masks) & 0xFFFF,
                                   static_cast<unsigned>(masks >> 16) & 0xFFFF, l3, starts);
  if (taken == 0) return 0;

  // The code point that would start at each byte, eight bytes a vector;
  // each shift-and-insert (sli) keeps the six low bits of the byte after.
  alignas(16) uint16_t code_points[16];
  for (int half = 0; half < 2; ++half) {
    const uint16x8_t c0 = half == 0 ? vmovl_u8(vget_low_u8(b0)) : vmovl_high_u8(b0);
    const uint16x8_t c1 = half == 0 ? vmovl_u8(vget_low_u8(b1)) : vmovl_high_u8(b1);
    const uint16x8_t c2 = half == 0 ? vmovl_u8(vget_low_u8(b2)) : vmovl_high_u8(b2);
    const int8x16_t l2s = vreinterpretq_s8_u8(lead2), l3s = vreinterpretq_s8_u8(lead3);
    const uint16x8_t is2 = vreinterpretq_u16_s16(half == 0 ? vmovl_s8(vget_low_s8(l2s)) : vmovl_high_s8(l2s));
    const uint16x8_t is3 = vreinterpretq_u16_s16(half == 0 ? vmovl_s8(vget_low_s8(l3s)) : vmovl_high_s8(l3s));
    const uint16x8_t two = vsliq_n_u16(c1, vandq_u16(c0, vdupq_n_u16(0x1F)), 6);
    const uint16x8_t three = vsliq_n_u16(c2, vsliq_n_u16(c1, c0, 6), 6);
    vst1q_u16(code_points + 8 * half, vbslq_u16(is3, three, vbslq_u16(is2, two, c0)));
  }
  put_block(code_points, starts, l3, taken, out);
  return taken;
}
#endif

// What a decoder run over a zero-padded copy of the m bytes at the end of the
// input gave: the units it wrote for those bytes are copied out, and the
// padding it went on into (a unit a byte) is dropped. Returns the input
// bytes taken.
inline size_t keep_unpadded(const char16_t* units, size_t taken, size_t written, size_t m, char16_t*& out) noexcept {
  if (taken > m) {
    written -= taken - m;
    taken = m;
  }
  std::memcpy(out, units, written * sizeof(char16_t));
  out += written;
  return taken;
}

#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
// Below this many bytes a tail costs less a character at a time.
constexpr size_t kTailBlockMinBytes = 6;

// The block decoder over the last m (< 18) bytes of the input, which it
// cannot read in place: over a copy followed by zero bytes, into units of
// its own, so that it neither reads past the input nor stores past the room
// the caller has for m bytes. Zero bytes are ASCII, so a sequence the input
// ends inside stops the block before it just as the end would, and what the
// block takes past the m bytes is padding alone, a unit a byte, which is
// dropped. Returns the input bytes taken, as decode_utf8_block does.
inline size_t decode_utf8_tail_block(const uint8_t* p, size_t m, char16_t*& out) noexcept {
  uint8_t padded[32] = {};
  std::memcpy(padded, p, m);
  char16_t units[16];
  char16_t* u = units;
  const size_t taken = decode_utf8_block(padded, u);
  return keep_unpadded(units, taken, static_cast<size_t>(u - units), m, out);
}
#endif

// From this many bytes left on, the vector kernel reads the input in place;
// below it, down to kPaddedKernelMinBytes, it reads a copy padded to whole
// blocks of the widest kernel (sixty-four bytes, and two read past them).
constexpr size_t kPaddedKernelMaxBytes = 128;
// Short input reaches the kernel only through a padded copy: a decode of up
// to kReadOnceMaxLength bytes reads each of them once.
static_assert(kReadOnceMaxLength < kPaddedKernelMaxBytes);
constexpr size_t kPaddedKernelMinBytes = 16;
constexpr size_t kKernelBlockBytes = 64;
constexpr size_t kKernelPadding = kKernelBlockBytes + 2;

// The kernel over the m (< kPaddedKernelMaxBytes) bytes at p, as if they
// were followed by zero bytes, into units of its own that are then copied
// out: so it neither reads past the input nor writes past the caller's room
// (a unit a byte). Zero bytes are ASCII, a sequence of their own each: a
// sequence the input ends inside is malformed there, and the kernel stops
// before it just as at the end of the input; anything it takes past the m
// bytes is padding, a unit a byte, and is dropped. Returns the bytes taken.
size_t decode_utf8_padded(DecodeUtf8Kernel kernel, const uint8_t* p, size_t m, char16_t*& out) noexcept {
  alignas(64) uint8_t padded[kPaddedKernelMaxBytes + kKernelPadding];
  alignas(64) char16_t units[kPaddedKernelMaxBytes + kKernelPadding];
  // Whole blocks and the two bytes past them: a block of padding alone
  // would be decoded only to be dropped.
  const size_t length = (m + kKernelBlockBytes - 1) / kKernelBlockBytes * kKernelBlockBytes + 2;
  std::memcpy(padded, p, m);
  std::memset(padded + m, 0, length - m);
  const VectorRun run = kernel(padded, length, units);
  return keep_unpadded(units, run.read, run.written, m, out);
}

// How many bytes at the end of in[0, n) are a sequence cut short: a leading
// byte and the continuation bytes after it, each in its bounds, fewer than
// it needs.
size_t incomplete_end(const uint8_t* in, size_t n) noexcept {
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    const uint8_t b = in[n - k];
    if ((b & 0xC0) == 0x80) continue;
    const Lead lead = lead_of(b);
    if (lead.needed < k) return 0;  // ASCII, no leading byte, or complete
    for (size_t j = n - k + 1; j < n; ++j) {
      const uint8_t c = in[j];
      if (c < (j == n - k + 1 ? lead.lower : 0x80) || c > (j == n - k + 1 ? lead.upper : 0xBF)) return 0;
    }
    return k;
  }
  return 0;
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// A malformed sequence is its maximal subpart: the lead and the continuation
// bytes that were in bounds. The byte that broke the sequence is decoded
// again as the start of the next one. A sequence the chunk ends inside,
// in bounds so far, is left unread when more input may come: it is found
// before the loop, which then decodes the rest as a whole stream (what comes
// before such a sequence decodes the same without it, since a leading byte
// never continues an earlier sequence), and so the loop carries no flag.
template <DecodeErrors E>
DecodeOut decode_utf8(const uint8_t* in, size_t n, char16_t* out, bool last) {
  if (!last) n -= incomplete_end(in, n);
  DecodeOut r;
  size_t i = 0;
  char16_t* o = out;
#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
  // After a block that did not fit, the next bytes of its length go the
  // other way.
  size_t next_block = 0;
#endif
  size_t next_run = 0;
  const DecodeUtf8Kernel kernel = utf8_kernels().decode;
#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
  if (!utf8_kernels().blocks) next_block = n;
#endif
  while (i < n) {
    if (kernel != nullptr && i >= next_run && n - i < kPaddedKernelMaxBytes && n - i >= kPaddedKernelMinBytes &&
        (in[i] & 0xC0) != 0x80) {
      // What is left (all of a short input) is too short for the kernel's
      // blocks: it runs once over a padded copy.
      i += decode_utf8_padded(kernel, in + i, n - i, o);
      next_run = n;
      if (i == n) break;
    }
    if (kernel != nullptr && i >= next_run && n - i >= kDecodeKernelMinBytes && (in[i] & 0xC0) != 0x80) {
      // The widest level takes what it can in blocks of its own. It stops
      // at a block that holds a malformed sequence, or near the end: the
      // paths below take the next thirty-two bytes at least.
      const VectorRun run = kernel(in + i, n - i, o);
      i += run.read;
      o += run.written;
      if (i == n) break;
      // Stopped near the end, not at a malformed block: the rest takes one
      // more run over a padded copy, which costs less than the loops below
      // (about a third of a 256-byte input).
      if (run.read != 0 && n - i < kPaddedKernelMaxBytes && n - i >= kPaddedKernelMinBytes &&
          (in[i] & 0xC0) != 0x80) {
        continue;
      }
      next_run = i + 32;
    }
    // Eight ASCII bytes and what follows them go a word at a time.
    if (size_t k = ascii::widen_long_run(in + i, n - i, o)) {
      i += k;
      o += k;
      continue;
    }
#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
    if (i >= next_block && (in[i] & 0xC0) != 0x80) {
      if (i + 18 > n) {
        // The last bytes: a short input's tail, or all of a short input,
        // is one more block rather than a loop a character at a time.
        const size_t k = n - i >= kTailBlockMinBytes ? decode_utf8_tail_block(in + i, n - i, o) : 0;
        i += k;
        if (i == n) break;
        next_block = n;
        continue;
      }
      const size_t k = decode_utf8_block(in + i, o);
      i += k;
      if (k >= 16) continue;
      // The sequence at i broke the block: it goes the other way, and when it
      // was the first, so do the next sixteen bytes (a run of characters
      // above the BMP, say).
      if (k == 0) next_block = i + 16;
    }
#endif
    uint8_t b = in[i];
    // A well-formed sequence of up to four bytes, decoded and checked
    // without branching on its length.
    if (i + 4 <= n) {
      uint32_t w;
      std::memcpy(&w, in + i, 4);
      if constexpr (target::kBigEndian) w = target::byteswap32(w);
      const Shape& s = kShapes[b];
      uint32_t cp = ((static_cast<uint32_t>(b & s.lead_bits) << 18) | ((w & 0x3F00) << 4) |
                     ((w >> 10) & 0xFC0) | ((w >> 24) & 0x3F)) >> s.shift;
      if ((w & s.continuation_mask) == s.continuation_bits && cp >= s.min && cp <= 0x10FFFF &&
          !is_surrogate(cp)) {
        if (cp < 0x10000) {
          *o++ = static_cast<char16_t>(cp);
        } else {
          o += put_utf16(o, cp);
        }
        i += s.length;
        continue;
      }
    }
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    // Anything else goes through the byte-by-byte algorithm, which finds the
    // maximal subpart of a malformed sequence.
    Lead lead = lead_of(b);
    size_t j = i + 1;
    char32_t cp = lead.bits;
    uint8_t lower = lead.lower, upper = lead.upper;
    size_t seen = 0;
    for (; seen < lead.needed && j < n; ++seen, ++j) {
      uint8_t c = in[j];
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    const size_t start = i;
    i = lead.needed == 0 ? i + 1 : j;
    if (lead.needed == 0 || seen < lead.needed) {
      r.malformed = true;
      if constexpr (E == DecodeErrors::Fatal) {
        r.written = static_cast<size_t>(o - out);
        r.read = start;
        return r;
      }
      *o++ = static_cast<char16_t>(kReplacement);
      continue;
    }
    o += put_utf16(o, cp);
  }
  r.written = static_cast<size_t>(o - out);
  r.read = i;
  return r;
}

NarrowOut decode_utf8_latin1(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  NarrowOut r;
  while (r.read < n) {
    uint8_t b = in[r.read];
    if (b < 0x80) {
      size_t k = ascii::narrow(in + r.read, n - r.read, out + r.written);
      r.read += k;
      r.written += k;
      continue;
    }
    // Only C2 xx and C3 xx decode below U+0100.
    if ((b != 0xC2 && b != 0xC3) || r.read + 1 >= n) break;
    uint8_t c = in[r.read + 1];
    if (c < 0x80 || c > 0xBF) break;
    out[r.written++] = static_cast<uint8_t>(((b & 0x1F) << 6) | (c & 0x3F));
    r.read += 2;
  }
  return r;
}

size_t max_encoded_utf8(size_t units, TextForm form) noexcept {
  // Latin-1: at most two bytes a character. UTF-16: at most three bytes a
  // unit (a surrogate pair is four bytes for two units). The encoder writes
  // four bytes at a time, so it needs room for one more.
  return units * (form == TextForm::Latin1 ? 2 : 3) + 4;
}

namespace {
inline bool is_high_surrogate(char16_t u) noexcept { return (u & 0xFC00) == 0xD800; }
inline bool is_low_surrogate(char16_t u) noexcept { return (u & 0xFC00) == 0xDC00; }
}  // namespace

size_t utf8_length(const char16_t* in, size_t n) noexcept {
  // One byte a unit, one more for each unit at or above U+0080 and another
  // for each at or above U+0800; a pair (a low surrogate right after a high
  // one) is four bytes for its two units, two less than that. A lone
  // surrogate counts as three, the length of U+FFFD.
  size_t bytes = n;
  size_t i = 0;
  if (const CountUtf8Kernel kernel = utf8_kernels().count; kernel != nullptr) {
    const VectorRun run = kernel(in, n);
    i = run.read;
    bytes += run.written;
  }
  // The portable level counts everything in the loop at the end.
  const size_t block_end = utf8_kernels().blocks ? n : 0;
#if defined(WHATWG_SSE2)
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
  unsigned high_before = i > 0 && is_high_surrogate(in[i - 1]) ? 3 : 0;
  size_t pair_bits = 0;
  while (i + 8 <= block_end) {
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
    for (uint16_t c : lanes) bytes += c;
  }
  // Two mask bits a pair, two bytes less each.
  bytes -= pair_bits;
#endif
#if defined(WHATWG_NEON)
  // As with SSE2: each lane counts its units above U+007F and U+07FF, and
  // the low surrogates whose unit before is a high one.
  uint16x8_t high_before = vdupq_n_u16(i > 0 && is_high_surrogate(in[i - 1]) ? 0xFFFF : 0);
  while (i + 8 <= block_end) {
    uint16x8_t counts = vdupq_n_u16(0);
    uint16x8_t pairs = vdupq_n_u16(0);
    size_t stop = n - i > 8 * 8192 ? i + 8 * 8192 : n - (n - i) % 8;
    for (; i < stop; i += 8) {
      const uint16x8_t v = neon::load_units(in + i);
      counts = vsubq_u16(counts, vcgtq_u16(v, vdupq_n_u16(0x7F)));
      counts = vsubq_u16(counts, vcgtq_u16(v, vdupq_n_u16(0x7FF)));
      const uint16x8_t kind = vandq_u16(v, vdupq_n_u16(0xFC00));
      const uint16x8_t highs = vceqq_u16(kind, vdupq_n_u16(0xD800));
      const uint16x8_t lows = vceqq_u16(kind, vdupq_n_u16(0xDC00));
      // Each unit's unit before: the last of the step before, then these.
      pairs = vsubq_u16(pairs, vandq_u16(lows, vextq_u16(high_before, highs, 7)));
      high_before = highs;
    }
    bytes += vaddlvq_u16(counts);
    bytes -= 2 * static_cast<size_t>(vaddlvq_u16(pairs));
  }
#endif
  for (; i < n; ++i) {
    bytes += (in[i] >= 0x80) + (in[i] >= 0x800);
    if (i > 0 && is_low_surrogate(in[i]) && is_high_surrogate(in[i - 1])) bytes -= 2;
  }
  return bytes;
}

size_t utf8_capacity(const char16_t* in, size_t n) noexcept { return utf8_length(in, n) + 4; }

namespace {

#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
// Stores the UTF-8 forms of eight units, four bytes each, one after the
// other; returns the bytes written.
inline size_t put_eight(const uint32_t* bytes, const uint32_t* lengths, uint8_t* o) noexcept {
  size_t written = 0;
  for (int k = 0; k < 8; ++k) {
    std::memcpy(o + written, &bytes[k], 4);
    written += lengths[k];
  }
  return written;
}
#endif

#if defined(WHATWG_SSE2)
// Writes eight UTF-16 units, none a surrogate, as UTF-8; returns the bytes
// written, or 0 (writing nothing) when a surrogate is among them. The bytes
// of each unit (one to three, as the loop below chooses them) are computed
// side by side, four units a vector, and then stored one unit after the
// other, four bytes each (the output has room for the overshoot): no branch
// depends on how long each unit is, so text that mixes scripts word by word
// costs no mispredictions.
inline size_t encode_eight_sse2(const char16_t* p, uint8_t* o) noexcept {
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
  return put_eight(bytes, lengths, o);
}
inline size_t encode_eight(const char16_t* p, uint8_t* o) noexcept { return encode_eight_sse2(p, o); }
#endif

#if defined(WHATWG_NEON)
// The same with NEON.
inline size_t encode_eight_neon(const char16_t* p, uint8_t* o) noexcept {
  const uint16x8_t v = neon::load_units(p);
  if (vmaxvq_u16(vceqq_u16(vandq_u16(v, vdupq_n_u16(0xF800)), vdupq_n_u16(0xD800))) != 0) return 0;
  alignas(16) uint32_t bytes[8];
  alignas(16) uint32_t lengths[8];
  const uint32x4_t low6 = vdupq_n_u32(0x3F);
  const uint32x4_t mark = vdupq_n_u32(0x80);
  for (int half = 0; half < 2; ++half) {
    const uint32x4_t u = half == 0 ? vmovl_u16(vget_low_u16(v)) : vmovl_high_u16(v);
    const uint32x4_t ge80 = vcgtq_u32(u, vdupq_n_u32(0x7F));
    const uint32x4_t ge800 = vcgtq_u32(u, vdupq_n_u32(0x7FF));
    const uint32x4_t last = vorrq_u32(mark, vandq_u32(u, low6));
    const uint32x4_t middle = vorrq_u32(mark, vandq_u32(vshrq_n_u32(u, 6), low6));
    const uint32x4_t two = vorrq_u32(vorrq_u32(vdupq_n_u32(0xC0), vshrq_n_u32(u, 6)), vshlq_n_u32(last, 8));
    const uint32x4_t three = vorrq_u32(vorrq_u32(vdupq_n_u32(0xE0), vshrq_n_u32(u, 12)),
                                       vorrq_u32(vshlq_n_u32(middle, 8), vshlq_n_u32(last, 16)));
    vst1q_u32(bytes + 4 * half, vbslq_u32(ge800, three, vbslq_u32(ge80, two, u)));
    // 1, less -1 for each bound the unit reaches.
    vst1q_u32(lengths + 4 * half, vsubq_u32(vsubq_u32(vdupq_n_u32(1), ge80), ge800));
  }
  return put_eight(bytes, lengths, o);
}
inline size_t encode_eight(const char16_t* p, uint8_t* o) noexcept { return encode_eight_neon(p, o); }
#endif

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-encoder
// Units below U+D800 or above U+DFFF are written as one to three bytes
// chosen without branching, four bytes at a time (the buffer has room for
// the overshoot); surrogates take the careful path.
template <class Unit>
EncodeOut encode_utf8(const Unit* in, size_t n, uint8_t* out) noexcept {
  const Unit* p = in;
  const Unit* end = in + n;
  uint8_t* o = out;
  EncodeUtf8Kernel kernel = nullptr;
  if constexpr (sizeof(Unit) == 2) kernel = utf8_kernels().encode;
  [[maybe_unused]] const bool blocks = utf8_kernels().blocks;
  while (p < end) {
    if constexpr (sizeof(Unit) == 2) {
      // The widest level takes what it can in steps of its own; it stops at
      // a step that holds a lone surrogate (or near the end), which the
      // loop below takes eight units at a time.
      if (kernel != nullptr && static_cast<size_t>(end - p) >= kEncodeKernelMinUnits) {
        const VectorRun run = kernel(p, static_cast<size_t>(end - p), o);
        p += run.read;
        o += run.written;
      }
    }
    if (size_t k = ascii::narrow_long_run(p, static_cast<size_t>(end - p), o)) {
      p += k;
      o += k;
      continue;
    }
#if defined(WHATWG_SSE2) || defined(WHATWG_NEON)
    if constexpr (sizeof(Unit) == 2) {
      // Blocks of eight units side by side, as long as no surrogate comes.
      bool surrogate = false;
      while (blocks && end - p >= 8) {
        const size_t written = encode_eight(p, o);
        if (written == 0) {
          surrogate = true;
          break;
        }
        p += 8;
        o += written;
        if (written == 8) break;  // ASCII: the fast copy may take a run
      }
      if (blocks && !surrogate && end - p >= 8) continue;
    }
#endif
    const Unit* stop = end - p > 8 ? p + 8 : end;
    while (p < stop) {
      uint32_t u = *p;
      if (is_surrogate(u)) break;
      ++p;
      uint32_t one = u;
      uint32_t two = (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8);
      uint32_t three = (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16);
      uint32_t ge80 = 0u - static_cast<uint32_t>(u >= 0x80);
      uint32_t ge800 = 0u - static_cast<uint32_t>(u >= 0x800);
      uint32_t bytes = (one & ~ge80) | (two & ge80 & ~ge800) | (three & ge800);
      size_t length = 1 + (ge80 & 1) + (ge800 & 1);
      if constexpr (target::kBigEndian) bytes = target::byteswap32(bytes);
      std::memcpy(o, &bytes, 4);
      o += length;
    }
    if (p < stop) {
      // A surrogate: a pair is one four-byte sequence, a lone one U+FFFD.
      char32_t cp = next_code_point(p, end);
      if (cp >= 0x10000) {
        *o++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      } else {
        *o++ = 0xEF;
        *o++ = 0xBF;
        *o++ = 0xBD;
      }
    }
  }
  return {static_cast<size_t>(o - out), false};
}

size_t encode_utf8_exact(const char16_t* in, size_t n, uint8_t* out) noexcept {
  // encode_utf8 writes no further than three bytes past the UTF-8 of the
  // units it is given (every store beyond what it keeps is covered by the
  // bytes of the units still to come, at least one a unit, or overshoots
  // by at most three). So all but the last eight units go straight into
  // `out`, whose last bytes they may scribble on, and the last eight (nine
  // where a pair would be split) through a block of their own, copied over
  // that. Short text goes through that block whole, in one call.
  constexpr size_t kTail = 8;
  constexpr size_t kShort = 64;
  size_t head = n > kShort ? n - kTail : 0;
  if (head > 0 && is_high_surrogate(in[head - 1])) --head;
  const size_t written = head > 0 ? encode_utf8(in, head, out).written : 0;
  uint8_t tail[kShort * 3 + 4];
  const size_t rest = encode_utf8(in + head, n - head, tail).written;
  std::memcpy(out + written, tail, rest);
  return written + rest;
}

template DecodeOut decode_utf8<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_utf8<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_utf8<uint8_t>(const uint8_t*, size_t, uint8_t*) noexcept;
template EncodeOut encode_utf8<char16_t>(const char16_t*, size_t, uint8_t*) noexcept;

}  // namespace whatwg
