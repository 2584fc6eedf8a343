// Whole-input decode and encode of the single-byte encodings with
// WebAssembly's 128-bit vectors, for the WebAssembly build's core calls
// (the converter's own vector paths are for x86 and Arm only). Each gives
// what the converter gives for the same input, or reports that it stopped,
// and the caller then lets the converter take the input (which words the
// failure).
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/single_byte_tables.h"
#include "encoding/text.h"

namespace wasm_module {

// The text of n bytes with no byte order mark, as Latin-1 where every code
// point is below U+0100, else as UTF-16. False, with `text` untouched,
// where a byte has no code point.
bool decode_single_byte_simd(const whatwg::tables::SingleByteIndex& index, const uint8_t* in, size_t n,
                             whatwg::Text& text);

// The bytes of n UTF-16 units. False, with `bytes` untouched, where a unit
// has no byte (a surrogate is one).
bool encode_single_byte_simd(const whatwg::tables::SingleByteIndex& index, const char16_t* in, size_t n,
                             whatwg::Bytes& bytes);

}  // namespace wasm_module
