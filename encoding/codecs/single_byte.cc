// https://encoding.spec.whatwg.org/#legacy-single-byte-encodings
// https://encoding.spec.whatwg.org/#x-user-defined
#include "encoding/codecs/single_byte.h"

#include <cstring>

#include "encoding/codecs/code_points.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/simd/ascii.h"
#include "encoding/simd/baseline.h"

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
  // Where every byte outside 0x80..0x9F is its own code point, the baseline
  // level widens blocks and looks up only the few in that range. All of
  // them are defined where the upper half is Latin-1, so nothing is
  // malformed.
  if (index.upper_is_latin1) i = baseline::widen_latin1_upper(index.decode, in, n, out);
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
  return single_byte_to_utf8<baseline::ByteBlocks>(index, in, n, out);
}

size_t decode_single_byte_to_utf8_portable(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                           uint8_t* out) noexcept {
  return single_byte_to_utf8<portable::ByteBlocks>(index, in, n, out);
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
  if constexpr (sizeof(Unit) == 2 && baseline::kLatin1Eight) {
    if (index.upper_is_latin1) {
      // Units below U+0080 and from U+00A0 to U+00FF are their own bytes:
      // the baseline level packs eight at a time, and only the others are
      // looked up. A block holding a surrogate or an unmappable unit goes to
      // the loop below.
      while (end - p >= 8) {
        uint8_t packed[16];
        const uint64_t others = baseline::pack_latin1_eight(p, packed);
        if (!pack_others(index, p, others, baseline::kLatin1MaskShift, packed)) break;
        std::memcpy(o, packed, 8);
        o += 8;
        p += 8;
      }
    }
  }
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
