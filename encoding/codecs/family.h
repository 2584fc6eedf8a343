// The shape every codec family of the converter has. A family's loops reach
// the converter and the streaming layer only through the codec table
// (encoding/codecs.h): encoding/codecs.cc adapts each loop to the table's
// entry points and fills the family's rows with them, and the callers look
// the row up once per call or chunk. Error handling is a template
// parameter, and a row holds the loops instantiated for each error mode, so
// the loops carry no per-byte dispatch. To plug a family in, declare its
// loops in its header, instantiate them in its .cc, and give its
// encodings rows in encoding/codecs.cc.
//
// A family `x` provides, in encoding/codecs/x.h and encoding/codecs/x.cc
// (with explicit instantiations for every mode and unit type):
//
//   template <DecodeErrors E>
//   DecodeOut decode_x(const uint8_t* in, size_t n, char16_t* out, bool last);
//     Decodes the n bytes of a chunk into UTF-16 at out, which has room for
//     n units: no decoder writes more units than it reads bytes. With
//     DecodeErrors::Fatal it returns at the first malformed sequence with
//     malformed set and `read` at the start of that sequence; with
//     Replacement it writes one U+FFFD per malformed sequence, sets
//     malformed and goes on. When `last` is false and the chunk ends inside
//     a sequence, it stops before that sequence (`read` says where; the
//     caller feeds those bytes again in front of the next chunk); when
//     `last` is true, such a sequence is malformed. Every decoder but
//     ISO-2022-JP holds nothing between characters, so this is all of its
//     state. The form without `last` decodes one whole stream.
//
//   size_t max_encoded_x(size_t units, EncodeErrors E);
//     The most bytes encode_x can write for `units` code units of input,
//     end-of-stream output included. The caller checks for overflow by
//     keeping units below kMaxTextUnits.
//
//   template <EncodeErrors E, class Unit>   // Unit: uint8_t (Latin-1) or char16_t
//   EncodeOut encode_x(const Unit* in, size_t n, uint8_t* out);
//     Encodes all n units (lone surrogates as U+FFFD, see next_code_point)
//     and finishes the stream. With EncodeErrors::Fatal it returns at the
//     first unmappable code point with unmappable set; with Html it writes
//     "&#<decimal>;" for it, sets unmappable and goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/converter.h"

namespace whatwg {

// Both results are two words, which come back in registers: a third word
// would be returned through memory, and the loops that count into the
// result would pay for it (`read` shares a word with the flag; 56 bits
// count 64 PiB, more than any input a process holds). Encoders do not say where
// a Fatal error was: their loops run faster without keeping track, and the
// stream encoder finds the place on that rare path by itself.
struct DecodeOut {
  size_t written = 0;  // UTF-16 units
  bool malformed = false;
  // Bytes consumed: all of them, less a sequence the chunk ends inside
  // (when more input may come); with Fatal and malformed, where the first
  // malformed sequence starts.
  uint64_t read : 56 = 0;
};

struct EncodeOut {
  size_t written = 0;  // bytes
  bool unmappable = false;
};
// (The Microsoft layout, MSVC's and MinGW's by default, puts a bit-field of
// another type than the flag's in a word of its own: three words there.)
#if !defined(_WIN32) && SIZE_MAX == UINT64_MAX
static_assert(sizeof(DecodeOut) == 16 && sizeof(EncodeOut) == 16);
#endif

// Inputs longer than this (in code units) are refused before sizing, so that
// worst-case output sizes (at most 16 bytes a unit) cannot overflow.
inline constexpr size_t kMaxTextUnits = SIZE_MAX / 32;

}  // namespace whatwg
