// Reading the arguments of the stream module's functions. The JavaScript
// side passes exactly what these expect; anything else is reported as a
// plain Error naming the argument.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>

#include "addon/call_frame.h"
#include "encoding/encoding.h"

namespace stream_addon {

using addon::Failure;
using addon::Result;

// An encoding's number, as `encodingNames` lists them.
Result<const whatwg::Encoding*> encoding_from_value(napi_env env, napi_value value);

// A small non-negative integer (flags, offsets).
Result<uint32_t> uint32_from_value(napi_env env, napi_value value, const char* what);

}  // namespace stream_addon
