// Decoding and encoding a stream chunk by chunk, with the same codecs as the
// whole-input calls of encoding/converter.h: feeding the pieces of an input,
// cut anywhere, gives exactly what the whole input gives at once.
//
// A stream's state is a small trivially copyable struct that the caller
// owns (it may live in a typed array or in a native object). Make it fresh
// for an encoding, pass it to every chunk of that stream, and make it fresh
// again to start another stream. After a Fatal error the state is spent:
// make it fresh before using it again.
//
// No byte order mark handling here: a mark is decoded like any other
// character (U+FEFF), and whoever applies a rule about marks looks at the
// first units decoded. decode() of encoding/converter.h sniffs marks as
// before.
//
// Bytes to bytes: the caller decodes a chunk into a bounded UTF-16 buffer
// (decode_chunk_capacity units) and encodes that buffer with `last` passed
// on; no JavaScript string is needed in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "encoding/converter.h"

namespace whatwg {

// Where a decoder stands between two chunks: up to three bytes of a
// sequence the last chunk ended inside (decoded again in front of the next
// chunk), the state ISO-2022-JP keeps between characters, and how many
// bytes of the stream came before the pending ones.
struct DecoderState {
  uint64_t offset;  // stream bytes before `pending`
  EncodingId encoding;
  uint8_t pending_length;
  uint8_t pending[3];
  // ISO-2022-JP: its decoder state, output state and output flag. The
  // replacement decoder: codec[0] is 1 once its U+FFFD is out.
  uint8_t codec[3];
};
static_assert(std::is_trivially_copyable_v<DecoderState> && sizeof(DecoderState) == 16);

DecoderState make_decoder_state(const Encoding& encoding) noexcept;

struct ChunkDecoded {
  size_t written = 0;  // UTF-16 units
  bool malformed = false;
  // With Fatal and malformed: where in the stream (a byte offset from its
  // first byte) the first malformed sequence starts. The units written are
  // then incomplete.
  uint64_t error_offset = 0;
};

// The most units decode_chunk writes for a chunk of n bytes in this state
// (pending bytes included, and the U+FFFD of an incomplete end).
size_t decode_chunk_capacity(const DecoderState& state, size_t n) noexcept;

// Decodes the n bytes of a chunk (after what the state holds) into UTF-16 at
// out, which has room for decode_chunk_capacity(state, n) units, and
// updates the state. Every byte is taken: a sequence the chunk ends inside
// goes into the state, unless `last` is true (the end of the stream), where
// it is malformed. With Replacement, one U+FFFD per malformed sequence, as
// the standard's decoders write them; with Fatal, decoding stops at the
// first one.
ChunkDecoded decode_chunk(DecoderState& state, const uint8_t* bytes, size_t n, bool last, DecodeErrors errors,
                          char16_t* out);

// The state an encoder carries between chunks: a high surrogate the last
// chunk ended with (the next chunk may start with its low surrogate),
// ISO-2022-JP's state, and how many units of the stream came before.
struct EncoderState {
  uint64_t offset;  // stream units before the held surrogate
  // The encoding the bytes are in: the output encoding of the encoding the
  // state was made for, except that UTF-16LE and UTF-16BE stay themselves.
  EncodingId encoding;
  uint8_t iso_2022_jp;      // 0 ASCII, 1 Roman, 2 JIS X 0208
  char16_t pending_high;    // 0 when none is held
  uint8_t reserved[4];
};
static_assert(std::is_trivially_copyable_v<EncoderState> && sizeof(EncoderState) == 16);

// A state for encoding into `encoding`. Unlike encode(), UTF-16LE and
// UTF-16BE write UTF-16: code units in that byte order, lone surrogates as
// U+FFFD, and no byte order mark. Every other encoding writes its output
// encoding (the replacement encoding's is UTF-8; callers that refuse it as
// a target do so before making a state).
EncoderState make_encoder_state(const Encoding& encoding) noexcept;

struct ChunkEncoded {
  size_t written = 0;  // bytes
  bool unmappable = false;
  // With Fatal and unmappable: the code point (U+FFFD for a lone
  // surrogate, and for ESC, SO and SI in ISO-2022-JP) and the index in the
  // stream, in code units, of its first unit. The bytes written are then
  // incomplete.
  char32_t code_point = 0;
  uint64_t error_index = 0;
};

// The most bytes encode_chunk writes for `units` code units in this state
// (a held surrogate and the return to ASCII at the end included). The
// caller keeps units below kMaxChunkUnits.
inline constexpr size_t kMaxChunkUnits = SIZE_MAX / 64;
size_t encode_chunk_capacity(const EncoderState& state, size_t units, EncodeErrors errors) noexcept;

// Encodes a chunk of text (Latin-1 or UTF-16, after what the state holds)
// into out, which has room for encode_chunk_capacity(state, text.length,
// errors) bytes, and updates the state. Every unit is taken: a high
// surrogate at the end of a chunk is held for the next one, unless `last`
// is true (the end of the stream), where it is U+FFFD. ISO-2022-JP keeps
// its state from chunk to chunk and returns to ASCII only when `last` is
// true. With Html, an unmappable code point is written as a numeric
// character reference; with Fatal, encoding stops at the first one.
ChunkEncoded encode_chunk(EncoderState& state, TextView text, bool last, EncodeErrors errors, uint8_t* out);

}  // namespace whatwg
