// The functions of the stateful module, one per file, gathered by module.cc
// onto the module's exports. The JavaScript classes in lib/ are their only
// callers: they check and convert the arguments (labels are resolved there to
// an encoding's number, bytes arrive as a Uint8Array that is not shared), so
// a wrong argument here is a fault of the package, reported as a plain Error.
#pragma once

#include <node_api.h>

namespace stream_addon {

// decodeWhole(encoding, bytes, flags) → string | null
napi_value decode_whole(napi_env env, napi_callback_info info);

}  // namespace stream_addon
