// Constant tables of the UTF-8 kernels, shared by every vector level's unit.
// Data only, evaluated at compile time, in an unnamed namespace: nothing here
// becomes code that units compiled with different instruction sets could
// share.
#pragma once

#include <cstdint>

namespace whatwg::utf8_vector {
namespace {

// Shuffles that gather the 16-bit lanes a mask selects to the front of a
// 128-bit vector, one for each 8-bit mask.
struct GatherUnits {
  alignas(16) uint8_t shuffle[256][16];
};

constexpr GatherUnits make_gather_units() {
  GatherUnits t{};
  for (int mask = 0; mask < 256; ++mask) {
    int at = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane) & 1) {
        t.shuffle[mask][at++] = static_cast<uint8_t>(2 * lane);
        t.shuffle[mask][at++] = static_cast<uint8_t>(2 * lane + 1);
      }
    }
    while (at < 16) t.shuffle[mask][at++] = 0x80;
  }
  return t;
}

constexpr GatherUnits kGatherUnits = make_gather_units();

// Shuffles that pack the UTF-8 bytes of four units, each held in the low
// bytes of a 32-bit lane, one after the other. The index has two bits a
// unit: its length in bytes, less one (one to three).
struct PackBytes {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t length[256];
};

constexpr PackBytes make_pack_bytes() {
  PackBytes t{};
  for (int index = 0; index < 256; ++index) {
    int at = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const int length = ((index >> (2 * lane)) & 3) + 1;
      for (int k = 0; k < length && at < 16; ++k) t.shuffle[index][at++] = static_cast<uint8_t>(4 * lane + k);
    }
    t.length[index] = static_cast<uint8_t>(at);
    while (at < 16) t.shuffle[index][at++] = 0x80;
  }
  return t;
}

constexpr PackBytes kPackBytes = make_pack_bytes();

// Error classes of a byte and the one before it. Each is a condition on the
// high nibble of the earlier byte, its low nibble and the high nibble of
// the later byte, so that three table lookups and two ANDs find them all.
constexpr uint8_t kTooShort = 1 << 0;     // lead byte, then no continuation byte
constexpr uint8_t kTooLong = 1 << 1;      // ASCII, then a continuation byte
constexpr uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
constexpr uint8_t kSurrogate = 1 << 3;    // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 4;    // C0 or C1, then a continuation byte
constexpr uint8_t kTooLarge = 1 << 5;     // F4 90..BF, F5..FF 90..BF
constexpr uint8_t kFourByte80 = 1 << 6;   // F0 80..8F (overlong), F5..FF 80..8F
constexpr uint8_t kTwoContinuations = 1 << 7;  // expected only inside a sequence of three or four

constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

// By the high nibble of the earlier byte.
constexpr uint8_t kEarlierHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kFourByte80,
};

// By the low nibble of the earlier byte.
constexpr uint8_t kEarlierLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kFourByte80,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80 | kSurrogate,
    kCarry | kTooLarge | kFourByte80,
    kCarry | kTooLarge | kFourByte80,
};

// By the high nibble of the later byte.
constexpr uint8_t kLaterHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kFourByte80,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};

// The sequence a well-formed block ends inside, if any: how many of its
// bytes the block holds, and how many units the block wrote for it (the
// lead's unit; for a lead of four, the low surrogate too unless the lead is
// the block's last byte, in which case the next block writes it). Indexed
// by four bits: the third byte from the end is a lead of four, the second
// from the end a lead of three or four, the last byte any lead, the second
// from the end a lead of four.
struct OpenEnd {
  uint8_t bytes;
  uint8_t units;
};

constexpr OpenEnd open_end(unsigned index) {
  if (index & 1) return {3, 2};
  if (index & 2) return {2, static_cast<uint8_t>(index & 8 ? 2 : 1)};
  if (index & 4) return {1, 1};
  return {0, 0};
}

constexpr auto kOpenEnd = [] {
  struct {
    OpenEnd at[16];
  } t{};
  for (unsigned k = 0; k < 16; ++k) t.at[k] = open_end(k);
  return t;
}();

}  // namespace
}  // namespace whatwg::utf8_vector
