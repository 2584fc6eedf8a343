// The module entry of whatwg_transcode: puts encode, encodeWithBuffer and
// decode on `exports`, in that order.
#include <node_api.h>

#include "addon/frames.h"
#include "boundary/module_entry.h"
#include "boundary/module_pin.h"

namespace {

constexpr boundary::ExportEntry kExports[] = {
    {"encode", "encode", addon::encode_frame},
    {"encodeWithBuffer", "encode_with_buffer", addon::encode_with_buffer_frame},
    {"decode", "decode", addon::decode_frame},
};

}  // namespace

// The Node-API module entry, the only symbol the shared object exports. It
// declares no Node-API version of its own, so the runtime treats the module
// as one of version 8. A failure is thrown into the environment and loading
// goes on with the next function; `exports` is returned in every case.
extern "C" NAPI_MODULE_EXPORT napi_value NAPI_CDECL napi_register_module_v1(napi_env env,
                                                                            napi_value exports) {
  boundary::pin_module();
  boundary::export_functions(env, exports, kExports);
  return exports;
}
