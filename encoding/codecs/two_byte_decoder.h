// The decoder of the two-byte families (Shift_JIS, EUC-JP, EUC-KR, gb18030
// and Big5), written once: the hot loop over ASCII and plain pairs, the
// steps for everything else, and where a chunk may end. A family gives only
// its rules, as the static members of a struct the decoder is instantiated
// with, so each family compiles to a loop of its own with its rules inlined
// and no call through a pointer per byte:
//
//   static bool leads(unsigned byte)
//       Whether a byte 0x80-0xFF starts a sequence; one that does not (and
//       is no character by itself) is malformed.
//   static char16_t pair(unsigned lead, unsigned trail)
//       What the two bytes decode to: one code unit, or 0 for nothing.
//
// and where the family has them:
//
//   static char16_t single(unsigned byte)
//       For a byte 0x80-0xFF: the code unit it decodes to by itself, or 0
//       where it is none (then `leads` decides).
//   static const char16_t* two_units(char16_t entry)
//       The two code units an entry that `pair` returned stands for (Big5's
//       pairs that decode to two code points or one above the BMP), or
//       nullptr where the entry is the code unit itself.
//   static bool longer(unsigned lead, unsigned next)
//       Whether the lead byte and the byte after it start a sequence longer
//       than two bytes (EUC-JP's JIS X 0212 after 0x8F, gb18030's four
//       bytes), decoded by
//   template <DecodeErrors E> static bool decode_longer(Decoding<E>& d, size_t start)
//       from d.i (the byte after the lead at `start`), moving d.i past what
//       it consumes; returns true where decoding stops there.
//
// The whole chunk is at hand, so a lead byte is decoded together with the
// bytes after it. A byte that the error handling would give back to the
// stream (an ASCII byte after a lead) is simply not consumed. Where the
// chunk ends inside a sequence and more input may come, the decoder stops
// before the sequence (`read` at its lead byte) and the caller carries those
// bytes over to the next chunk; at the end of the stream they are malformed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/codecs/east_asian_common.h"

namespace whatwg::cjk {

// One decoding under way: the chunk, the output, and the position.
template <DecodeErrors E>
struct Decoding {
  const uint8_t* in;
  size_t n;
  char16_t* out;
  bool last;
  size_t i = 0;
  DecodeOut r{};

  void put(char16_t unit) noexcept { out[r.written++] = unit; }

  // A malformed sequence from `start`; true where decoding stops there.
  bool malformed(size_t start) noexcept { return cjk::malformed<E>(r, out, start); }

  // The chunk ends inside the sequence from `start`: decoding stops either
  // way (see cut_short).
  bool cut_short(size_t start) noexcept {
    cjk::cut_short<E>(r, out, start, n, last);
    return true;
  }

  // The sequence from `start` stops being one at the byte `next` (at i):
  // that byte is consumed with it unless it is ASCII, which is read again
  // as itself. True where decoding stops there.
  bool broken_at(size_t start, unsigned next) noexcept {
    if (next >= 0x80) ++i;
    return malformed(start);
  }
};

template <class Rules>
char16_t single_of(unsigned byte) noexcept {
  if constexpr (requires { Rules::single(byte); }) {
    return Rules::single(byte);
  } else {
    return 0;
  }
}

template <class Rules>
bool starts_longer(unsigned lead, unsigned next) noexcept {
  if constexpr (requires { Rules::longer(lead, next); }) {
    return Rules::longer(lead, next);
  } else {
    return false;
  }
}

template <class Rules>
const char16_t* two_units_of(char16_t entry) noexcept {
  if constexpr (requires { Rules::two_units(entry); }) {
    return Rules::two_units(entry);
  } else {
    return nullptr;
  }
}

// The entry of the hot loop's table for two bytes: the code unit where they
// are a pair that decodes to one, 0 where they are anything else (a single
// byte and whatever follows it, the start of a longer sequence, a pair of
// two code units, no character).
template <class Rules>
char16_t plain_pair(unsigned lead, unsigned trail) noexcept {
  if (single_of<Rules>(lead) != 0 || !Rules::leads(lead) || starts_longer<Rules>(lead, trail)) return 0;
  const char16_t unit = Rules::pair(lead, trail);
  return two_units_of<Rules>(unit) == nullptr ? unit : 0;
}

// The hot loop's table of a family, built on its first use.
template <class Rules>
const PairTable& plain_pairs() {
  static const PairTable table(plain_pair<Rules>);
  return table;
}

template <class Rules, DecodeErrors E>
DecodeOut decode_two_byte(const uint8_t* in, size_t n, char16_t* out, bool last) {
  Decoding<E> d{in, n, out, last};
  const PairTable& pairs = plain_pairs<Rules>();
  while (d.i < n) {
    d.i = decode_pairs(in, d.i, n, out, d.r.written, pairs);
    if (d.i == n) break;
    const size_t start = d.i;
    const unsigned byte = in[d.i++];
    if (byte < 0x80) {
      d.put(static_cast<char16_t>(byte));
      continue;
    }
    if (const char16_t unit = single_of<Rules>(byte)) {
      d.put(unit);
      continue;
    }
    if (!Rules::leads(byte)) {
      if (d.malformed(start)) return d.r;
      continue;
    }
    if (d.i == n) {
      d.cut_short(start);
      return d.r;
    }
    const unsigned next = in[d.i];
    if constexpr (requires { Rules::longer(byte, next); }) {
      if (Rules::longer(byte, next)) {
        if (Rules::template decode_longer<E>(d, start)) return d.r;
        continue;
      }
    }
    const char16_t unit = Rules::pair(byte, next);
    if (const char16_t* two = two_units_of<Rules>(unit)) {
      ++d.i;
      d.put(two[0]);
      d.put(two[1]);
      continue;
    }
    if (unit != 0) {
      ++d.i;
      d.put(unit);
      continue;
    }
    if (d.broken_at(start, next)) return d.r;
  }
  d.r.read = n;
  return d.r;
}

// Decoding a whole input straight into UTF-8 (see decode_to_utf8), with the
// family's plain pairs in their UTF-8 form.
template <class Rules>
size_t decode_two_byte_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const Utf8PairTable pairs(plain_pairs<Rules>());
  return decode_to_utf8(in, n, out, pairs, decode_two_byte<Rules, DecodeErrors::Replacement>);
}

}  // namespace whatwg::cjk

// Defines a family's decoders over its rules: decode_x (into UTF-16, either
// error mode) and decode_x_to_utf8, in namespace whatwg.
#define WHATWG_DEFINE_TWO_BYTE_DECODER(x, Rules)                                \
  template <DecodeErrors E>                                                     \
  DecodeOut decode_##x(const uint8_t* in, size_t n, char16_t* out, bool last) { \
    return cjk::decode_two_byte<Rules, E>(in, n, out, last);                    \
  }                                                                             \
  size_t decode_##x##_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {      \
    return cjk::decode_two_byte_to_utf8<Rules>(in, n, out);                     \
  }                                                                             \
  WHATWG_INSTANTIATE_DECODER(x)
