// One record per encoding: the codec table the converter and the streaming
// layer dispatch through. A caller looks its row up once per call or chunk
// and calls the row's entry points, which are loops already instantiated for
// each error mode and unit type, so no call dispatches per byte.
//
// Entry points take their own row first (single-byte loops read their index
// from it) and come in two forms: the whole form decodes or encodes one
// complete stream; the chunk form decodes or encodes one chunk of a stream,
// keeping in `state` what the codec carries from one character to the next
// (ISO-2022-JP's decoder and encoder states, whether the replacement
// decoder's U+FFFD is out). Only codecs with a state have distinct whole
// forms; for the others both forms run the same loop. Everything else a
// stream carries (the bytes of a sequence a chunk ends inside, a held high
// surrogate) is the streaming layer's, the same for every codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/codecs/family.h"
#include "encoding/codecs/unicode.h"

namespace whatwg {

namespace tables {
struct SingleByteIndex;
}

struct Codec;

// The most bytes of `state` a chunk entry point keeps, for the decoder and
// for the encoder.
inline constexpr size_t kCodecDecoderStateSize = 3;
inline constexpr size_t kCodecEncoderStateSize = 1;

using DecodeWholeFn = DecodeOut (*)(const Codec&, const uint8_t* in, size_t n, char16_t* out);
using DecodeChunkFn = DecodeOut (*)(const Codec&, const uint8_t* in, size_t n, char16_t* out, bool last,
                                    uint8_t* state);
template <class Unit>
using EncodeWholeFn = EncodeOut (*)(const Codec&, const Unit* in, size_t n, uint8_t* out);
template <class Unit>
using EncodeChunkFn = EncodeOut (*)(const Codec&, const Unit* in, size_t n, uint8_t* out, bool last,
                                    uint8_t& state);

enum CodecFlags : uint8_t {
  // Every ASCII byte decodes to itself and every ASCII code point encodes
  // to itself (not ISO-2022-JP, whose ESC, SO and SI are special, nor
  // UTF-16 and replacement).
  kAsciiCompatible = 1 << 0,
  // One byte is one code point, through a 256-entry index (`index`).
  kSingleByte = 1 << 1,
  // UTF-8, UTF-16BE and UTF-16LE: every code point has bytes.
  kUnicode = 1 << 2,
  // There is an encoder into this encoding's own bytes (all but
  // replacement; UTF-16 has one for streams, though encode() writes UTF-8).
  kHasEncoder = 1 << 3,
  // The bytes are UTF-16LE code units, which on a little-endian machine may
  // be the text itself.
  kUtf16LeUnits = 1 << 4,
};

// A codec's whole and chunk forms of one loop, by error mode (index
// DecodeErrors or EncodeErrors).
struct Decoders {
  DecodeWholeFn whole[2];
  DecodeChunkFn chunk[2];
};
template <class Unit>
struct Encoders {
  EncodeWholeFn<Unit> whole[2];
  EncodeChunkFn<Unit> chunk[2];
};

struct Codec {
  EncodingId id;
  std::string_view name;  // the standard's name, e.g. "Shift_JIS"
  uint8_t flags;
  // What encode() writes text in: this encoding, or UTF-8 for UTF-16 and
  // replacement.
  EncodingId output;
  // How many bytes of the chunk state the decoder and the encoder keep.
  uint8_t decoder_state_size;
  uint8_t encoder_state_size;
  const tables::SingleByteIndex* index;  // single-byte encodings, else null

  // Decoding. `max_decoded` is the most UTF-16 units the decoder writes
  // for that many bytes (an incomplete end's U+FFFD included). The loops
  // are as encoding/codecs/family.h describes.
  size_t (*max_decoded)(size_t bytes) noexcept;
  Decoders decode;
  // Optional passes for whole inputs, null where a codec has none:
  // - decode_latin1 decodes into Latin-1 until the first sequence that is
  //   malformed or above U+00FF;
  // - starts_above_latin1 tells from a non-ASCII byte that the character
  //   it starts is above U+00FF or malformed, so that short text may skip
  //   the Latin-1 attempt;
  // - decode_to_utf8 decodes straight into UTF-8, malformed sequences as
  //   U+FFFD (out: three bytes an input byte, and three to spare).
  NarrowOut (*decode_latin1)(const Codec&, const uint8_t* in, size_t n, uint8_t* out) noexcept;
  bool (*starts_above_latin1)(uint8_t byte) noexcept;
  size_t (*decode_to_utf8)(const Codec&, const uint8_t* in, size_t n, uint8_t* out);

  // Encoding, of Latin-1 and of UTF-16 text; null without an encoder.
  // `max_encoded` is the most bytes the whole encoder writes for that many
  // units, the end of the stream included; the chunk encoder may store up
  // to `encode_spare` bytes past its last one besides.
  size_t (*max_encoded)(size_t units, TextForm form, EncodeErrors errors) noexcept;
  uint8_t encode_spare;
  Encoders<uint8_t> encode_latin1;
  Encoders<char16_t> encode_utf16;
  // Optional passes for whole inputs, null where a codec has none:
  // - encode_sized encodes UTF-16 text into `out` (empty), a block of its
  //   own sizing (where measuring the output beats allocating its worst
  //   case);
  // - encode_from_utf8 encodes UTF-8 straight into this encoding, as
  //   encoding/codecs/from_utf8.h describes.
  void (*encode_sized)(const char16_t* in, size_t n, Block& out);
  EncodeOut (*encode_from_utf8)(const Codec&, const uint8_t* in, size_t n, uint8_t* out);
  // For the encoders that take a BMP code point's bytes from a map (the
  // East Asian ones but ISO-2022-JP): the map's bytes for `u`, lead byte
  // above trail byte, or a single byte; 0 where the map holds none and the
  // encoder itself decides (U+0000, GBK's euro sign, gb18030's four-byte
  // sequences, what has no bytes). Null for every other encoding. Lets a
  // caller with a faster map of its own build it from the same data.
  unsigned (*map_bytes)(char32_t u) noexcept;

  constexpr bool has(CodecFlags flag) const noexcept { return (flags & flag) != 0; }

  template <DecodeErrors E>
  DecodeWholeFn decoder() const noexcept {
    return decode.whole[static_cast<int>(E)];
  }
  template <DecodeErrors E>
  DecodeChunkFn chunk_decoder() const noexcept {
    return decode.chunk[static_cast<int>(E)];
  }
  template <class Unit>
  constexpr const Encoders<Unit>& encoders() const noexcept {
    if constexpr (sizeof(Unit) == 1) {
      return encode_latin1;
    } else {
      return encode_utf16;
    }
  }
  template <EncodeErrors E, class Unit>
  EncodeWholeFn<Unit> encoder() const noexcept {
    return encoders<Unit>().whole[static_cast<int>(E)];
  }
  template <EncodeErrors E, class Unit>
  EncodeChunkFn<Unit> chunk_encoder() const noexcept {
    return encoders<Unit>().chunk[static_cast<int>(E)];
  }
};

// In EncodingId order.
extern const Codec kCodecs[kEncodingCount];

inline const Codec& codec_of(EncodingId id) noexcept { return kCodecs[static_cast<size_t>(id)]; }

}  // namespace whatwg
