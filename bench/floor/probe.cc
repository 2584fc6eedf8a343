// The least a Node-API module can do for a decode or an encode result, timed
// beside the real calls by bench/floor.js. Each function does only the
// runtime's part of the work: the text and its bytes are converted once, in
// advance, by hold(), and kept here, so that what a call costs is crossing
// into native code, reading its input and making its result.
//
// Benchmark only: never built with the package, never loaded by it.

#include <node_api.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<char16_t> held_units;  // the decoded text as UTF-16
std::vector<char> held_latin1;     // the same text as Latin-1, when it is
bool held_is_latin1 = false;
std::vector<char> held_bytes;      // the text's encoded bytes
thread_local std::vector<char16_t> scratch_units;
thread_local std::vector<char> scratch_bytes;

napi_value undefined(napi_env env) {
  napi_value u = nullptr;
  napi_get_undefined(env, &u);
  return u;
}

napi_value fail(napi_env env, const char* what) {
  napi_throw_error(env, nullptr, what);
  return nullptr;
}

// Fetches up to two arguments, as decode(bytes, label) and encode(text,
// label) receive them.
napi_value first_argument(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 1) return nullptr;
  return argv[0];
}

// Reads a string's UTF-16 into the per-thread scratch block: the first step
// of every encode that converts the text itself.
bool read_units(napi_env env, napi_value text, size_t* length) {
  if (napi_get_value_string_utf16(env, text, nullptr, 0, length) != napi_ok) return false;
  if (scratch_units.size() < *length + 1) scratch_units.resize(*length + 1);
  size_t written = 0;
  return napi_get_value_string_utf16(env, text, scratch_units.data(), *length + 1, &written) == napi_ok &&
         written == *length;
}

// The UTF-16 read of a call's first argument, which every encode floor makes.
bool read_first_text(napi_env env, napi_callback_info info) {
  napi_value text = first_argument(env, info);
  size_t length = 0;
  return text != nullptr && read_units(env, text, &length);
}

// hold(text, bytes): keeps the text (UTF-16, and Latin-1 where it is) and its
// encoded bytes for the calls below.
napi_value hold(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 2) {
    return fail(env, "hold(text, bytes)");
  }
  size_t length = 0;
  if (napi_get_value_string_utf16(env, argv[0], nullptr, 0, &length) != napi_ok) return fail(env, "text");
  held_units.assign(length + 1, 0);
  napi_get_value_string_utf16(env, argv[0], held_units.data(), length + 1, &length);
  held_units.resize(length);
  held_is_latin1 = true;
  for (char16_t u : held_units) held_is_latin1 = held_is_latin1 && u < 0x100;
  held_latin1.assign(held_units.begin(), held_units.end());
  void* data = nullptr;
  size_t size = 0;
  napi_typedarray_type type;
  if (napi_get_typedarray_info(env, argv[1], &type, &size, &data, nullptr, nullptr) != napi_ok) {
    return fail(env, "bytes");
  }
  held_bytes.assign(static_cast<char*>(data), static_cast<char*>(data) + size);
  return undefined(env);
}

// decode floor: the input's bytes taken, the held text made a string on the
// heap, one byte a character where it is Latin-1 (what a decode returns).
napi_value string_from_bytes(napi_env env, napi_callback_info info) {
  napi_value input = first_argument(env, info);
  napi_typedarray_type type;
  size_t length = 0;
  void* data = nullptr;
  if (input == nullptr || napi_get_typedarray_info(env, input, &type, &length, &data, nullptr, nullptr) != napi_ok) {
    return fail(env, "expected a Uint8Array");
  }
  napi_value result = nullptr;
  napi_status s = held_is_latin1
                      ? napi_create_string_latin1(env, held_latin1.data(), held_latin1.size(), &result)
                      : napi_create_string_utf16(env, held_units.data(), held_units.size(), &result);
  return s == napi_ok ? result : fail(env, "string");
}

// The same as an external string over a fresh copy of the text, freed by the
// collector: the other way a string can be made.
void free_block(napi_env, void* data, void*) { std::free(data); }

napi_value external_string_from_bytes(napi_env env, napi_callback_info info) {
  napi_value input = first_argument(env, info);
  napi_typedarray_type type;
  size_t length = 0;
  void* data = nullptr;
  if (input == nullptr || napi_get_typedarray_info(env, input, &type, &length, &data, nullptr, nullptr) != napi_ok) {
    return fail(env, "expected a Uint8Array");
  }
  const size_t size = held_units.size() * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(std::malloc(size ? size : 1));
  std::memcpy(copy, held_units.data(), size);
  napi_value result = nullptr;
  bool copied = false;
  if (node_api_create_external_string_utf16(env, copy, held_units.size(), free_block, nullptr, &result, &copied) !=
      napi_ok) {
    std::free(copy);
    return fail(env, "external string");
  }
  return result;
}

// encode floors. Each reads the text and returns a Buffer that owns the held
// bytes, in one of the ways Node-API offers.

// UTF-16 read, napi_create_buffer, the bytes written into it (the way
// encode() goes).
napi_value units_then_buffer(napi_env env, napi_callback_info info) {
  if (!read_first_text(env, info)) return fail(env, "expected a string");
  void* data = nullptr;
  napi_value result = nullptr;
  if (napi_create_buffer(env, held_bytes.size(), &data, &result) != napi_ok) return fail(env, "buffer");
  std::memcpy(data, held_bytes.data(), held_bytes.size());
  return result;
}

// UTF-16 read, then napi_create_buffer_copy of the bytes.
napi_value units_then_buffer_copy(napi_env env, napi_callback_info info) {
  if (!read_first_text(env, info)) return fail(env, "expected a string");
  napi_value result = nullptr;
  if (napi_create_buffer_copy(env, held_bytes.size(), held_bytes.data(), nullptr, &result) != napi_ok) {
    return fail(env, "buffer");
  }
  return result;
}

// UTF-16 read, the bytes in a block of our own handed over as an external
// Buffer, freed by the collector.
napi_value units_then_external_buffer(napi_env env, napi_callback_info info) {
  if (!read_first_text(env, info)) return fail(env, "expected a string");
  const size_t size = held_bytes.size();
  void* block = std::malloc(size ? size : 1);
  std::memcpy(block, held_bytes.data(), size);
  napi_value result = nullptr;
  if (napi_create_external_buffer(env, size, block, free_block, nullptr, &result) != napi_ok) {
    std::free(block);
    return fail(env, "buffer");
  }
  return result;
}

// UTF-16 read, an ArrayBuffer, and a Buffer made over it.
napi_value units_then_arraybuffer(napi_env env, napi_callback_info info) {
  if (!read_first_text(env, info)) return fail(env, "expected a string");
  void* data = nullptr;
  napi_value array_buffer = nullptr;
  napi_value result = nullptr;
  if (napi_create_arraybuffer(env, held_bytes.size(), &data, &array_buffer) != napi_ok) return fail(env, "array buffer");
  std::memcpy(data, held_bytes.data(), held_bytes.size());
  if (node_api_create_buffer_from_arraybuffer(env, array_buffer, 0, held_bytes.size(), &result) != napi_ok) {
    return fail(env, "buffer");
  }
  return result;
}

// The runtime's own UTF-8 read into a block, then napi_create_buffer_copy:
// a real encoder in two Node-API calls and one copy.
napi_value utf8_then_buffer_copy(napi_env env, napi_callback_info info) {
  napi_value text = first_argument(env, info);
  size_t length = 0;
  if (text == nullptr || napi_get_value_string_utf16(env, text, nullptr, 0, &length) != napi_ok) {
    return fail(env, "expected a string");
  }
  const size_t room = 3 * length + 1;
  if (scratch_bytes.size() < room) scratch_bytes.resize(room);
  size_t written = 0;
  if (napi_get_value_string_utf8(env, text, scratch_bytes.data(), room, &written) != napi_ok) return fail(env, "read");
  napi_value result = nullptr;
  if (napi_create_buffer_copy(env, written, scratch_bytes.data(), nullptr, &result) != napi_ok) {
    return fail(env, "buffer");
  }
  return result;
}

// The parts alone: the UTF-16 read with no result, and a Buffer of the
// bytes' length with nothing read or written.
napi_value units_only(napi_env env, napi_callback_info info) {
  if (!read_first_text(env, info)) return fail(env, "expected a string");
  return undefined(env);
}

napi_value buffer_only(napi_env env, napi_callback_info info) {
  first_argument(env, info);
  void* data = nullptr;
  napi_value result = nullptr;
  if (napi_create_buffer(env, held_bytes.size(), &data, &result) != napi_ok) return fail(env, "buffer");
  return result;
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const napi_property_descriptor functions[] = {
      {"hold", nullptr, hold, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"stringFromBytes", nullptr, string_from_bytes, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"externalStringFromBytes", nullptr, external_string_from_bytes, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"unitsThenBuffer", nullptr, units_then_buffer, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"unitsThenBufferCopy", nullptr, units_then_buffer_copy, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"unitsThenExternalBuffer", nullptr, units_then_external_buffer, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"unitsThenArrayBuffer", nullptr, units_then_arraybuffer, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"utf8ThenBufferCopy", nullptr, utf8_then_buffer_copy, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"unitsOnly", nullptr, units_only, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bufferOnly", nullptr, buffer_only, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
  return exports;
}
