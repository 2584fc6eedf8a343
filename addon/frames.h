// The call frames of the three functions, one per file, gathered by
// module.cc into the module's table of exports.
#pragma once

#include <node_api.h>

namespace addon {

napi_value encode_frame(napi_env env, napi_callback_info info);
napi_value encode_with_buffer_frame(napi_env env, napi_callback_info info);
napi_value decode_frame(napi_env env, napi_callback_info info);

}  // namespace addon
