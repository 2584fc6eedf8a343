// The module entry of whatwg_transcode_stream: puts the names of the
// encodings by number, the protocol's numbers and the functions on
// `exports`.
#include <node_api.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "boundary/failure.h"
#include "boundary/module_entry.h"
#include "boundary/module_pin.h"
#include "encoding/converter.h"
#include "stream_addon/exports.h"
#include "stream_addon/protocol.h"

namespace {

// Each entry ties the name JavaScript sees to its function; a new function has to be declared in
// exports.h and listed here to be reachable.
constexpr boundary::ExportEntry kExports[] = {
    {"decodeWhole", "decode_whole", stream_addon::decode_whole},
    {"decodeChunk", "decode_chunk", stream_addon::decode_chunk},
    {"encodeChunk", "encode_chunk", stream_addon::encode_chunk},
    {"encodeInto", "encode_into", stream_addon::encode_into},
    {"transcodeChunk", "transcode_chunk", stream_addon::transcode_chunk},
    {"detectEncoding", "detect_encoding", stream_addon::detect_encoding},
    {"htmlPrescan", "html_prescan", stream_addon::html_prescan},
    {"sniffBom", "sniff_bom", stream_addon::sniff_bom},
};

// `encodingNames`: the standard's name of each encoding, indexed by the
// number the functions take. The JavaScript side numbers its encodings the
// same way, and a test holds the two lists equal.
napi_status export_names(napi_env env, napi_value exports) {
  napi_value names = nullptr;
  napi_status s = napi_create_array_with_length(env, whatwg::kEncodingCount, &names);
  // The index is cast straight to an EncodingId, so the ids have to run from 0 without gaps. The
  // first failing call ends the loop, and its status skips the export and is returned.
  for (size_t i = 0; s == napi_ok && i < whatwg::kEncodingCount; ++i) {
    const auto name = whatwg::encoding_of(static_cast<whatwg::EncodingId>(i)).name;
    napi_value value = nullptr;
    s = napi_create_string_latin1(env, name.data(), name.size(), &value);
    if (s == napi_ok) s = napi_set_element(env, names, static_cast<uint32_t>(i), value);
  }
  if (s == napi_ok) s = napi_set_named_property(env, exports, "encodingNames", names);
  return s;
}

// `protocol`: the numbers of stream_addon/protocol.h, an object per group.
napi_status export_protocol(napi_env env, napi_value exports) {
  napi_value protocol = nullptr;
  napi_status s = napi_create_object(env, &protocol);
  napi_value group = nullptr;
  const char* group_name = nullptr;
  for (const protocol::Entry& e : protocol::kEntries) {
    if (s != napi_ok) break;
    // A change of name from the entry before opens a new object, so the entries of a group must
    // stand together: a group resumed later would replace its first object and lose those values.
    // The two "call" entries share one object, then "decodeWhole" starts the next. The text is
    // compared because equal literals need not share an address.
    if (group_name == nullptr || std::strcmp(group_name, e.group) != 0) {
      group_name = e.group;
      s = napi_create_object(env, &group);
      // The group is attached while still empty; the values set on it afterwards show through the
      // same object.
      if (s == napi_ok) s = napi_set_named_property(env, protocol, e.group, group);
    }
    napi_value value = nullptr;
    if (s == napi_ok) s = napi_create_uint32(env, e.value, &value);
    if (s == napi_ok) s = napi_set_named_property(env, group, e.name, value);
  }
  if (s == napi_ok) s = napi_set_named_property(env, exports, "protocol", protocol);
  return s;
}

// Runs one export step and turns a failed status into a JavaScript error that names the export.
void export_value(napi_env env, napi_value exports, const char* name, napi_status (*make)(napi_env, napi_value)) {
  const napi_status s = make(env, exports);
  if (s == napi_ok) return;
  // Building the message allocates and can itself throw; the catch keeps that exception from
  // leaving through the C entry point and reports a fixed text instead.
  try {
    boundary::throw_error(env, boundary::Failure::from_call(s, std::string("Failed to register export `") + name + "`"));
  } catch (const std::bad_alloc&) {
    boundary::throw_error(env, boundary::Failure(boundary::Status::GenericFailure, "Out of memory"));
  }
}

}  // namespace

// Node finds the module by this exact symbol name, hence the C linkage, and takes the returned
// object as the module's exports.
extern "C" NAPI_MODULE_EXPORT napi_value NAPI_CDECL napi_register_module_v1(napi_env env,
                                                                            napi_value exports) {
  boundary::pin_module();
  export_value(env, exports, "encodingNames", export_names);
  export_value(env, exports, "protocol", export_protocol);
  boundary::export_functions(env, exports, kExports);
  return exports;
}
