// The module entry of whatwg_transcode_stream: puts its functions, and the
// names of the encodings by number, on `exports`.
#include <node_api.h>

#include <cstddef>
#include <iterator>

#include "addon/failure.h"
#include "addon/module_pin.h"
#include "encoding/converter.h"
#include "stream_addon/exports.h"

namespace {

struct Function {
  const char* name;
  napi_callback callback;
};

constexpr Function kFunctions[] = {
    {"decodeWhole", stream_addon::decode_whole},
    {"decodeChunk", stream_addon::decode_chunk},
    {"encodeChunk", stream_addon::encode_chunk},
    {"encodeInto", stream_addon::encode_into},
    {"transcodeChunk", stream_addon::transcode_chunk},
    {"detectEncoding", stream_addon::detect_encoding},
    {"htmlPrescan", stream_addon::html_prescan},
    {"sniffBom", stream_addon::sniff_bom},
};

// `encodingNames`: the standard's name of each encoding, indexed by the
// number the functions take. The JavaScript side resolves labels to these
// numbers and checks its table against this list once.
napi_status export_names(napi_env env, napi_value exports) {
  napi_value names = nullptr;
  napi_status s = napi_create_array_with_length(env, whatwg::kEncodingCount, &names);
  for (size_t i = 0; s == napi_ok && i < whatwg::kEncodingCount; ++i) {
    const auto name = whatwg::encoding_of(static_cast<whatwg::EncodingId>(i)).name;
    napi_value value = nullptr;
    s = napi_create_string_latin1(env, name.data(), name.size(), &value);
    if (s == napi_ok) s = napi_set_element(env, names, static_cast<uint32_t>(i), value);
  }
  if (s == napi_ok) s = napi_set_named_property(env, exports, "encodingNames", names);
  return s;
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value NAPI_CDECL napi_register_module_v1(napi_env env,
                                                                            napi_value exports) {
  addon::pin_module();
  napi_status s = export_names(env, exports);
  for (const Function& f : kFunctions) {
    if (s != napi_ok) break;
    napi_value function = nullptr;
    s = napi_create_function(env, f.name, NAPI_AUTO_LENGTH, f.callback, nullptr, &function);
    if (s == napi_ok) s = napi_set_named_property(env, exports, f.name, function);
  }
  if (s != napi_ok) addon::throw_error(env, addon::Failure::from_call(s, "Failed to register the stream module's exports"));
  return exports;
}
