// Whole-input encode of the East Asian encodings whose encoder writes each
// code point on its own (all but ISO-2022-JP), for the WebAssembly build's
// core calls: runs of code points of the BMP through a flat map of the
// encoder's bytes (one load a unit), ASCII eight units at a time, and every
// other code point (above the BMP, one the encoder decides by its own
// steps) through the converter's encoder. Gives what the converter gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/converter.h"
#include "encoding/text.h"

namespace wasm_module {

// Whether `id` is one of the encodings encode_east_asian_simd takes.
bool has_east_asian_simd(whatwg::EncodingId id);

// The bytes of n UTF-16 units in the output encoding `id`. False, with
// `bytes` untouched, where a code point has no bytes.
bool encode_east_asian_simd(whatwg::EncodingId id, const char16_t* in, size_t n, whatwg::Bytes& bytes);

}  // namespace wasm_module
