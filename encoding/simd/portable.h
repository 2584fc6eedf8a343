// The portable level: plain C++ for every target, and the reference that the
// vector levels are tested against. Words are loaded with memcpy, eight
// bytes or four UTF-16 units at a time; the `_scalar` functions go a unit at
// a time and are the plainest statement of what each run returns.
//
// Every level (portable, sse2, neon) offers the same names, so that the
// codecs call `baseline::name` (baseline.h) and never ask which level they
// were compiled for. Where this level has no step of its own (the UTF-8
// blocks, the UTF-16 and Latin-1 runs), it says so with a constant the
// codecs test, and the function that stands for the step takes nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/simd/utf8_vector.h"
#include "encoding/target.h"

namespace whatwg::portable {

inline constexpr uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr uint64_t kHighUnits = 0xFF80FF80FF80FF80ull;

// Number of leading bytes below 0x80.
inline size_t prefix_scalar(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Copies the leading units of `in` below 0x80 to `out`, a unit for a unit
// (bytes into UTF-16 units, UTF-16 units into bytes, or bytes into bytes,
// checking and copying in one pass); returns how many. The end of every run
// of every level.
// Each unit is loaded once, then tested and copied from that load.
template <class In, class Out>
inline size_t copy_ascii_scalar(const In* in, size_t n, Out* out) noexcept {
  size_t i = 0;
  for (; i < n; ++i) {
    const In unit = in[i];
    if (unit >= 0x80) break;
    out[i] = static_cast<Out>(unit);
  }
  return i;
}

// ---------------------------------------------------------------------------
// ASCII runs.

inline size_t prefix(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    std::memcpy(&c, p + i + 16, 8);
    std::memcpy(&d, p + i + 24, 8);
    if (((a | b | c | d) & kHighBits) != 0) break;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighBits) != 0) {
      return i + static_cast<size_t>(std::countr_zero(w & kHighBits) >> 3);
    }
  }
  return i + prefix_scalar(p + i, n - i);
}

inline size_t widen(const uint8_t* in, size_t n, char16_t* out) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if ((w & kHighBits) != 0) break;
    // Spread each byte into a 16-bit unit, four at a time.
    uint64_t lo = w & 0xFFFFFFFFu, hi = w >> 32;
    lo = (lo | (lo << 16)) & 0x0000FFFF0000FFFFull;
    lo = (lo | (lo << 8)) & 0x00FF00FF00FF00FFull;
    hi = (hi | (hi << 16)) & 0x0000FFFF0000FFFFull;
    hi = (hi | (hi << 8)) & 0x00FF00FF00FF00FFull;
    if constexpr (target::kLittleEndian) {
      std::memcpy(out + i, &lo, 8);
      std::memcpy(out + i + 4, &hi, 8);
    } else {
      for (size_t k = 0; k < 8; ++k) out[i + k] = static_cast<char16_t>((w >> (56 - 8 * k)) & 0xFF);
    }
  }
  return i + copy_ascii_scalar(in + i, n - i, out + i);
}

inline size_t narrow(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if ((w & kHighBits) != 0) break;
    std::memcpy(out + i, &w, 8);
  }
  return i + copy_ascii_scalar(in + i, n - i, out + i);
}

inline size_t narrow(const char16_t* in, size_t n, uint8_t* out) noexcept {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if ((w & kHighUnits) != 0) break;
    if constexpr (target::kLittleEndian) {
      w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
      w = (w | (w >> 16)) & 0x00000000FFFFFFFFull;
      uint32_t v = static_cast<uint32_t>(w);
      std::memcpy(out + i, &v, 4);
    } else {
      for (size_t k = 0; k < 4; ++k) out[i + k] = static_cast<uint8_t>(w >> (48 - 16 * k));
    }
  }
  return i + copy_ascii_scalar(in + i, n - i, out + i);
}

// ---------------------------------------------------------------------------
// Block masks, for the East Asian hot loops.

// The high bits of the eight bytes at p, as an 8-bit mask (bit k for byte
// k), from one word: the high bits moved to the bottom of each byte, then a
// multiplication that adds byte k's bit into bit 56 + k (the other partial
// products land below bit 56 and never carry into it).
inline unsigned high_bits8(const uint8_t* p) noexcept {
  if constexpr (target::kLittleEndian) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return static_cast<unsigned>((((w & kHighBits) >> 7) * 0x0102040810204080ull) >> 56);
  } else {
    unsigned mask = 0;
    for (unsigned k = 0; k < 8; ++k) mask |= static_cast<unsigned>(p[k] >> 7) << k;
    return mask;
  }
}

// Which of the four units in the word w (in memory order) are 0x80 or
// more, as a 4-bit mask: bit 15 of each unit is set when any of bits 7 to
// 15 is (bits 7 to 14 carry into it when 0x7F80 is added to the unit's low
// fifteen bits, which cannot carry out of the unit), then a multiplication
// gathers the four bits as above.
inline unsigned non_ascii4_word(uint64_t w) noexcept {
  const uint64_t above = (((w & 0x7FFF7FFF7FFF7FFFull) + 0x7F807F807F807F80ull) | w) & 0x8000800080008000ull;
  return static_cast<unsigned>((((above >> 15) * 0x0000200040008001ull) >> 45) & 0xF);
}

// The high bits of the sixteen bytes at p, as a 16-bit mask (bit k for byte
// k).
inline unsigned high_bits16(const uint8_t* p) noexcept { return high_bits8(p) | high_bits8(p + 8) << 8; }

// Which of the eight units at p are ASCII, as an 8-bit mask (bit k for unit
// k).
inline unsigned ascii_mask8(const uint8_t* p) noexcept { return ~high_bits8(p) & 0xFFu; }
inline unsigned ascii_mask8(const char16_t* p) noexcept {
  if constexpr (target::kLittleEndian) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 4, 8);
    return ~(non_ascii4_word(a) | non_ascii4_word(b) << 4) & 0xFFu;
  } else {
    unsigned mask = 0;
    for (unsigned k = 0; k < 8; ++k) mask |= static_cast<unsigned>(p[k] < 0x80) << k;
    return mask;
  }
}

// ---------------------------------------------------------------------------
// UTF-8.

// The block steps of the levels that have them (kUtf8Blocks).
// decode_utf8_block decodes the sequences that start among the sixteen
// bytes at p, as long as they are ASCII or well-formed sequences of two or
// three bytes, and moves `out` past their units; it returns the bytes
// taken: 16 to 18 when all of them are (the last one may end past the
// sixteen), fewer when one is not (a four-byte sequence, a malformed one),
// which the caller then decodes its own way, and 0 when the first is not.
// p[0] must start a sequence and p[16] and p[17] must be readable; `out`
// must have room for sixteen units. Each byte is classified side by side
// (ASCII, continuation, leading byte of two or of three), a byte must be a
// continuation exactly where a leading byte before it asks for one, the
// code point that would start at each byte is computed side by side, and
// the ones at the starts of sequences are stored one after the other: no
// branch depends on the length of a sequence, so text that changes script
// every few characters costs no mispredictions.
// encode_utf8_eight writes eight UTF-16 units, none a surrogate, as UTF-8
// and returns the bytes written, or 0 (writing nothing) when a surrogate is
// among them; it stores four bytes a unit, and the output must have room
// for the overshoot.
// This level has no block steps: the decoder and the encoder go a sequence
// at a time, and the two functions take nothing.
inline constexpr bool kUtf8Blocks = false;
inline size_t decode_utf8_block(const uint8_t*, char16_t*&) noexcept { return 0; }
inline size_t encode_utf8_eight(const char16_t*, uint8_t*) noexcept { return 0; }

// The bytes the UTF-8 of the n units at `in` takes beyond one a unit (one
// more for each unit at or above U+0080, another for each at or above
// U+0800, two less for each pair), all n units read; `after_high` says that
// the unit before in[0] is a high surrogate. Each level's count_utf8 has
// this form and takes what it can in whole steps; this one takes the rest.
VectorRun count_utf8(const char16_t* in, size_t n, bool after_high) noexcept;

// ---------------------------------------------------------------------------
// UTF-16 and single-byte runs: none at this level.

// How many of the leading UTF-16 units at `in` (BigEndian or little-endian
// bytes) are not surrogates, copied to `out` in the machine's order (only
// counted when `out` is null), in whole steps; the codec's loop goes on from
// there.
template <bool BigEndian>
inline size_t copy_utf16_units(const uint8_t*, size_t, char16_t*) noexcept {
  return 0;
}

// Single-byte decoding where bytes outside 0x80..0x9F are their own code
// points: every byte widened, those in 0x80..0x9F looked up in `decode`.
// Returns the bytes taken, in whole steps.
inline size_t widen_latin1_upper(const char16_t*, const uint8_t*, size_t, char16_t*) noexcept { return 0; }

// Single-byte encoding where units below U+0080 and from U+00A0 to U+00FF
// are their own bytes: the low bytes of the eight units at p into `packed`,
// and the mask of the others (unit k at bit k << kLatin1MaskShift).
inline constexpr bool kLatin1Eight = false;
inline constexpr unsigned kLatin1MaskShift = 0;
inline uint64_t pack_latin1_eight(const char16_t*, uint8_t*) noexcept { return 0; }

// How single_byte_to_utf8 reads a block of bytes: its width, the high bits
// of its bytes as a mask (bit k for byte k), and a copy of a block's width of
// bytes.
struct ByteBlocks {
  static constexpr size_t kWidth = 16;
  static uint32_t high(const uint8_t* p) noexcept { return high_bits16(p); }
  static void copy(uint8_t* to, const uint8_t* from) noexcept { std::memcpy(to, from, 16); }
};

}  // namespace whatwg::portable
