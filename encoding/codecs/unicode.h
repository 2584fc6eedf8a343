// UTF-8 and UTF-16: decoders into converter text, and the UTF-8 encoder.
#pragma once

#include "encoding/codecs/family.h"

namespace whatwg {

// How far a decoder got writing Latin-1: it stops before the first sequence
// that is malformed or decodes to a code point above U+00FF.
struct NarrowOut {
  size_t read = 0;     // bytes
  size_t written = 0;  // Latin-1 code units
};

// Decoders of a chunk, as described in encoding/codecs/family.h; the forms without
// `last` decode one whole stream.
template <DecodeErrors E>
DecodeOut decode_utf8(const uint8_t* in, size_t n, char16_t* out, bool last);
template <DecodeErrors E>
inline DecodeOut decode_utf8(const uint8_t* in, size_t n, char16_t* out) {
  return decode_utf8<E>(in, n, out, true);
}
NarrowOut decode_utf8_latin1(const uint8_t* in, size_t n, uint8_t* out) noexcept;

size_t max_encoded_utf8(size_t units, TextForm form) noexcept;
// The length of the UTF-8 form of this UTF-16 text, lone surrogates as
// U+FFFD, and the room encode_utf8 needs for it (four bytes more: it writes
// four bytes at a time).
size_t utf8_length(const char16_t* in, size_t n) noexcept;
size_t utf8_capacity(const char16_t* in, size_t n) noexcept;
// UTF-8 represents every code point, so the result is never unmappable.
template <class Unit>
EncodeOut encode_utf8(const Unit* in, size_t n, uint8_t* out) noexcept;
// Writes the UTF-8 form of the text into `out`, utf8_length(in, n) bytes
// and nothing past them (so `out` may be memory of exactly that length);
// returns that length.
size_t encode_utf8_exact(const char16_t* in, size_t n, uint8_t* out) noexcept;

template <DecodeErrors E, bool BigEndian>
DecodeOut decode_utf16(const uint8_t* in, size_t n, char16_t* out, bool last);
template <DecodeErrors E, bool BigEndian>
inline DecodeOut decode_utf16(const uint8_t* in, size_t n, char16_t* out) {
  return decode_utf16<E, BigEndian>(in, n, out, true);
}
// UTF-16 code units in either byte order, for the stream encoders (the
// output encoding of UTF-16 is UTF-8 for encode()): lone surrogates as
// U+FFFD, two bytes a unit. A high surrogate at the end of a chunk is the
// caller's to hold back.
template <bool BigEndian, class Unit>
EncodeOut encode_utf16(const Unit* in, size_t n, uint8_t* out) noexcept;
// How many of the leading UTF-16LE units at `in` are not surrogates.
size_t utf16le_units_without_surrogates(const uint8_t* in, size_t units) noexcept;

}  // namespace whatwg
