// Two ways for encode() to write the UTF-8 of a text into a new Buffer,
// over the converter as it is, timed by bench/floor.js (--paths): the text's
// UTF-8 length counted first and the text then encoded into a Buffer of
// exactly that length, as encode() does beyond 4 Ki units; or encoded once
// into a per-thread block and copied into the Buffer by
// napi_create_buffer_copy, with no count, as encode() does for text of 65
// to 4 Ki units. Neither reads a label; both read
// the text as encode() does.
//
// Benchmark only: never built with the package, never loaded by it.

#include <node_api.h>

#include <cstring>
#include <vector>

#include "encoding/codecs/unicode.h"
#include "encoding/converter.h"

namespace {

thread_local std::vector<char16_t> units;
thread_local std::vector<uint8_t> bytes;

napi_value fail(napi_env env, const char* what) {
  napi_throw_error(env, nullptr, what);
  return nullptr;
}

bool read_text(napi_env env, napi_callback_info info, size_t* length) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 1) return false;
  if (napi_get_value_string_utf16(env, argv[0], nullptr, 0, length) != napi_ok) return false;
  if (units.size() < *length + 1) units.resize(*length + 1);
  size_t written = 0;
  return napi_get_value_string_utf16(env, argv[0], units.data(), *length + 1, &written) == napi_ok &&
         written == *length;
}

// Short text (64 units) through a block on the stack, longer text counted,
// then encoded in place.
napi_value count_then_encode(napi_env env, napi_callback_info info) {
  size_t n = 0;
  if (!read_text(env, info, &n)) return fail(env, "expected a string");
  uint8_t block[whatwg::kShortUtf8Room];
  const bool short_text = n <= whatwg::kShortUtf8Units;
  const size_t length = short_text ? whatwg::encode_short_utf8(units.data(), n, block)
                                   : whatwg::utf8_length_of(units.data(), n);
  void* data = nullptr;
  napi_value result = nullptr;
  if (napi_create_buffer(env, length, &data, &result) != napi_ok) return fail(env, "buffer");
  if (short_text) {
    std::memcpy(data, block, length);
  } else if (length > 0) {
    whatwg::encode_utf8_into(units.data(), n, static_cast<uint8_t*>(data));
  }
  return result;
}

// One pass into a per-thread block (room for three bytes a unit and the
// four the encoder may write past its end), then one copy.
napi_value encode_then_copy(napi_env env, napi_callback_info info) {
  size_t n = 0;
  if (!read_text(env, info, &n)) return fail(env, "expected a string");
  const size_t room = 3 * n + 4;
  if (bytes.size() < room) bytes.resize(room);
  const size_t length = whatwg::encode_utf8(units.data(), n, bytes.data()).written;
  napi_value result = nullptr;
  if (napi_create_buffer_copy(env, length, bytes.data(), nullptr, &result) != napi_ok) return fail(env, "buffer");
  return result;
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const napi_property_descriptor functions[] = {
      {"countThenEncode", nullptr, count_then_encode, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"encodeThenCopy", nullptr, encode_then_copy, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
  return exports;
}
