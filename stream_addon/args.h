// Reading the arguments of the stream module's functions. The JavaScript
// side passes exactly what these expect; anything else is reported as a
// plain Error naming the argument.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

#include "boundary/call_frame.h"
#include "encoding/converter.h"

namespace stream_addon {

using boundary::Failure;
using boundary::Result;

// An encoding's number, as `encodingNames` lists them.
Result<const whatwg::Encoding*> encoding_from_value(napi_env env, napi_value value);

// An encoding's number and a call's flags in one number, as the functions
// take them: the number in the low 8 bits, the flags above (one argument
// fewer to read on the calls for short inputs).
struct EncodingAndFlags {
  const whatwg::Encoding* encoding;
  uint32_t flags;
};
Result<EncodingAndFlags> encoding_and_flags(napi_env env, napi_value value);

// A small non-negative integer (flags, offsets).
Result<uint32_t> uint32_from_value(napi_env env, napi_value value, const char* what);

}  // namespace stream_addon

namespace stream_addon {

// A Uint8Array's bytes, writable: a state the JavaScript object owns, the
// scratch block an output is written into, encodeInto's destination. The
// call's arguments keep the array alive until the call returns, and nothing
// in between runs JavaScript.
struct WritableBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
};
Result<WritableBytes> writable_bytes(napi_env env, napi_value value, const char* what);
// A stream's state: a Uint8Array of at least `size` bytes.
Result<WritableBytes> state_bytes(napi_env env, napi_value value, size_t size);

// A stream's state kept in a Uint8Array of the JavaScript object's, at
// `offset`: loaded into a local through memcpy (the array's bytes have no
// particular alignment) and stored back when the call is done.
template <class State>
State load_state(const WritableBytes& bytes, size_t offset) noexcept {
  State state;
  std::memcpy(&state, bytes.data + offset, sizeof state);
  return state;
}
template <class State>
void store_state(const WritableBytes& bytes, size_t offset, const State& state) noexcept {
  std::memcpy(bytes.data + offset, &state, sizeof state);
}

// What an encoding call hands back: the number of bytes written into the
// caller's scratch block when they fit there, else a Buffer of their own.
Result<napi_value> bytes_result(napi_env env, whatwg::Bytes bytes, WritableBytes scratch);

// A number, null, and an array of numbers (such as [first, second] or
// [first, second, third], the shape of a failure's position as the
// JavaScript side reads it): each null after throwing when the runtime
// cannot make it.
napi_value number_value(napi_env env, double number) noexcept;
napi_value null_value(napi_env env) noexcept;
napi_value array_value(napi_env env, std::span<const double> numbers) noexcept;
inline napi_value array_value(napi_env env, std::initializer_list<double> numbers) noexcept {
  return array_value(env, std::span<const double>(numbers.begin(), numbers.size()));
}

// The bytes of an input, never with a null pointer: an empty chunk (whose
// array may have no storage) is given as an empty range of a static byte,
// since the converter copies from the pointer even when nothing is copied.
inline transcode::ByteSpan non_null(transcode::ByteSpan span) noexcept {
  static constexpr uint8_t kNothing = 0;
  if (span.data == nullptr) span.data = &kNothing;
  return span;
}

}  // namespace stream_addon
