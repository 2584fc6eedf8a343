// The single-byte encodings (windows-125x, ISO-8859-x, KOI8, IBM866,
// macintosh, x-mac-cyrillic) and x-user-defined.
#pragma once

#include "encoding/codecs/family.h"
#include "encoding/single_byte_tables.h"
#include "encoding/codecs/unicode.h"

namespace whatwg {

// The index of a single-byte encoding (Ibm866 to XMacCyrillic).
const tables::SingleByteIndex& single_byte_index(EncodingId id) noexcept;
bool is_single_byte(EncodingId id) noexcept;

template <DecodeErrors E>
DecodeOut decode_single_byte(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                             char16_t* out);
NarrowOut decode_single_byte_latin1(const tables::SingleByteIndex& index, const uint8_t* in,
                                    size_t n, uint8_t* out) noexcept;
size_t max_encoded_single_byte(size_t units, EncodeErrors errors) noexcept;
// Straight into UTF-8, bytes without a code point as U+FFFD; out needs
// 3 * n + 3 bytes. Returns the bytes written. The _portable form is the
// loop without vector instructions, which the tests compare with the other.
size_t decode_single_byte_to_utf8(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                  uint8_t* out) noexcept;
size_t decode_single_byte_to_utf8_portable(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                           uint8_t* out) noexcept;
template <EncodeErrors E, class Unit>
EncodeOut encode_single_byte(const tables::SingleByteIndex& index, const Unit* in, size_t n,
                             uint8_t* out) noexcept;
// UTF-8 straight into the encoding (see encoding/codecs/from_utf8.h): out needs
// kFromUtf8BytesPerByte * n + kFromUtf8Spare bytes.
EncodeOut encode_single_byte_from_utf8(const tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                                       uint8_t* out);

// x-user-defined never has malformed input.
DecodeOut decode_x_user_defined(const uint8_t* in, size_t n, char16_t* out) noexcept;
template <EncodeErrors E, class Unit>
EncodeOut encode_x_user_defined(const Unit* in, size_t n, uint8_t* out) noexcept;

}  // namespace whatwg
