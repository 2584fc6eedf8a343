// The parts of the UTF-8 block steps that every vector level with such steps
// (SSE2, NEON) shares: what a block takes, given its masks, and how its code
// points or bytes are stored. Plain C++ over masks and small arrays; the
// vector code that finds them is in each level's header.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace whatwg::utf8_blocks {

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

}  // namespace whatwg::utf8_blocks
