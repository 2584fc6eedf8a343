// The functions of the stateful module, one per file, gathered by module.cc
// onto the module's exports. The JavaScript classes in lib/ are their only
// callers: they check and convert the arguments (labels are resolved there to
// an encoding's number, bytes arrive as a Uint8Array that is not shared), so
// a wrong argument here is a fault of the package, reported as a plain Error.
#pragma once

#include <node_api.h>

namespace stream_addon {

// decodeWhole(encoding | flags << 8, bytes) → string | null
napi_value decode_whole(napi_env env, napi_callback_info info);
// decodeChunk(state, encoding | flags << 8, bytes) → string | number
napi_value decode_chunk(napi_env env, napi_callback_info info);
// encodeChunk(state, encoding | flags << 8, text, scratch) → number | Buffer | [index, codePoint]
napi_value encode_chunk(napi_env env, napi_callback_info info);
// encodeInto(encoding | flags << 8, text, destination, result) → undefined (result: [read, written, codePoint or -1])
napi_value encode_into(napi_env env, napi_callback_info info);
// transcodeChunk(state, from, to, bytes, flags, scratch) → number | Buffer | [kind, byteOffset, codePoint?]
napi_value transcode_chunk(napi_env env, napi_callback_info info);
// detectEncoding(bytes, flags, hint) → number | [encoding, confidence, ...]
napi_value detect_encoding(napi_env env, napi_callback_info info);
// htmlPrescan(bytes, atEnd) → number (encoding | source << 8 | complete << 10)
napi_value html_prescan(napi_env env, napi_callback_info info);
// sniffBom(bytes, last) → number (-1 undecided, else encoding | length << 8)
napi_value sniff_bom(napi_env env, napi_callback_info info);

}  // namespace stream_addon
