// What stream_addon/encoder.cc takes from stream_addon/args.h, without the
// Node-API side: found before the real header in the WebAssembly build.
// The functions that hand a result to JavaScript are declared only so that
// ChunkOutput::deliver compiles; the build never calls it (wasm/stream.cc
// delivers its own output) and defines them to return nothing.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "encoding/converter.h"

namespace stream_addon {

template <class T>
using Result = T;

struct WritableBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
};

napi_value number_value(napi_env env, double number) noexcept;
Result<napi_value> bytes_result(napi_env env, whatwg::Bytes bytes, WritableBytes scratch);

}  // namespace stream_addon
