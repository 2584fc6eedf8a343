// The two Node-API handle types that stream_addon/encoder.h names, so that
// the WebAssembly build compiles the Node-API-free parts of
// stream_addon/encoder.cc (byte order marks, encodeInto's search) from the
// same source. Nothing in that build calls into a JavaScript runtime.
#pragma once

typedef struct napi_env__* napi_env;
typedef struct napi_value__* napi_value;
