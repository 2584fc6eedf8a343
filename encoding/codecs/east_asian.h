// The East Asian multi-byte families: Shift_JIS, EUC-JP, ISO-2022-JP,
// EUC-KR, GBK and gb18030 (one decoder, two encoders), and Big5. Each
// follows the shape described in encoding/codecs/family.h.
#pragma once

#include "encoding/codecs/family.h"

namespace whatwg {

#define WHATWG_DECLARE_FAMILY(x)                                                \
  template <DecodeErrors E>                                                     \
  DecodeOut decode_##x(const uint8_t* in, size_t n, char16_t* out, bool last);  \
  template <DecodeErrors E>                                                     \
  inline DecodeOut decode_##x(const uint8_t* in, size_t n, char16_t* out) {     \
    return decode_##x<E>(in, n, out, true);                                     \
  }                                                                             \
  size_t max_encoded_##x(size_t units, EncodeErrors errors);        \
  template <EncodeErrors E, class Unit>                             \
  EncodeOut encode_##x(const Unit* in, size_t n, uint8_t* out);

WHATWG_DECLARE_FAMILY(shift_jis)
WHATWG_DECLARE_FAMILY(euc_jp)
WHATWG_DECLARE_FAMILY(euc_kr)
WHATWG_DECLARE_FAMILY(big5)
// GBK decodes with the gb18030 decoder; its encoder is gb18030's with the
// GBK flag set (U+20AC as 0x80, no four-byte sequences).
WHATWG_DECLARE_FAMILY(gb18030)
size_t max_encoded_gbk(size_t units, EncodeErrors errors);
template <EncodeErrors E, class Unit>
EncodeOut encode_gbk(const Unit* in, size_t n, uint8_t* out);

// Decoding straight into UTF-8, malformed sequences as U+FFFD (ISO-2022-JP
// has none: its state goes from one escape sequence to the next). `out`
// needs three bytes an input byte and three to spare; returns the length of
// the UTF-8.
size_t decode_shift_jis_to_utf8(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_euc_jp_to_utf8(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_euc_kr_to_utf8(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_big5_to_utf8(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_gb18030_to_utf8(const uint8_t* in, size_t n, uint8_t* out);

// Encoding UTF-8 straight into each (see encoding/codecs/from_utf8.h): out needs
// kFromUtf8BytesPerByte * n + kFromUtf8Spare bytes.
EncodeOut encode_shift_jis_from_utf8(const uint8_t* in, size_t n, uint8_t* out);
EncodeOut encode_euc_jp_from_utf8(const uint8_t* in, size_t n, uint8_t* out);
EncodeOut encode_euc_kr_from_utf8(const uint8_t* in, size_t n, uint8_t* out);
EncodeOut encode_big5_from_utf8(const uint8_t* in, size_t n, uint8_t* out);
EncodeOut encode_gb18030_from_utf8(const uint8_t* in, size_t n, uint8_t* out);
EncodeOut encode_gbk_from_utf8(const uint8_t* in, size_t n, uint8_t* out);

#undef WHATWG_DECLARE_FAMILY

// ISO-2022-JP keeps state from one character to the next: the decoder's
// state, its output state and output flag, and the encoder's state.
struct Iso2022JpDecoderState {
  uint8_t state = 0;         // the decoder state (ASCII, Roman, Katakana, lead byte)
  uint8_t output_state = 0;  // the state an escape sequence last chose
  bool output = false;       // the output flag
};
// Like the other decoders (encoding/codecs/family.h), carrying `state` from chunk
// to chunk: where a chunk ends inside an escape sequence or a pair and more
// input may come, it stops before them with `state` as it was there.
template <DecodeErrors E>
DecodeOut decode_iso_2022_jp(const uint8_t* in, size_t n, char16_t* out, bool last,
                             Iso2022JpDecoderState& state);
template <DecodeErrors E>
DecodeOut decode_iso_2022_jp(const uint8_t* in, size_t n, char16_t* out);
size_t max_encoded_iso_2022_jp(size_t units, EncodeErrors errors);
// Encodes a chunk from `state` (0 ASCII, 1 Roman, 2 JIS X 0208) and leaves
// the state where the chunk ended; when `last` is true it returns to ASCII
// at the end. A high surrogate at the end of a chunk is the caller's to
// hold back.
template <EncodeErrors E, class Unit>
EncodeOut encode_iso_2022_jp(const Unit* in, size_t n, uint8_t* out, bool last, uint8_t& state);
template <EncodeErrors E, class Unit>
EncodeOut encode_iso_2022_jp(const Unit* in, size_t n, uint8_t* out);

}  // namespace whatwg
