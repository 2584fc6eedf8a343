#include "stream_addon/args.h"

#include <string>

#include "stream_addon/protocol.h"

namespace stream_addon {

Result<uint32_t> uint32_from_value(napi_env env, napi_value value, const char* what) {
  uint32_t number = 0;
  napi_status s = napi_get_value_uint32(env, value, &number);
  if (s != napi_ok) return Failure::from_call(s, std::string("Expected a number for ") + what);
  return number;
}

namespace {

Failure no_encoding(uint32_t id) {
  return Failure(boundary::Status::InvalidArg, "No encoding has the number " + std::to_string(id));
}

}  // namespace

Result<EncodingAndFlags> encoding_and_flags(napi_env env, napi_value value) {
  Result<uint32_t> number = uint32_from_value(env, value, "the encoding and flags");
  if (!number.ok()) return number.take_failure();
  const uint32_t id = number.value() & protocol::kEncodingMask;
  if (id >= whatwg::kEncodingCount) return no_encoding(id);
  return EncodingAndFlags{&whatwg::encoding_of(static_cast<whatwg::EncodingId>(id)),
                          number.value() >> protocol::kFlagsShift};
}

Result<const whatwg::Encoding*> encoding_from_value(napi_env env, napi_value value) {
  Result<uint32_t> number = uint32_from_value(env, value, "the encoding");
  if (!number.ok()) return number.take_failure();
  if (number.value() >= whatwg::kEncodingCount) return no_encoding(number.value());
  return &whatwg::encoding_of(static_cast<whatwg::EncodingId>(number.value()));
}

}  // namespace stream_addon

namespace stream_addon {

Result<WritableBytes> writable_bytes(napi_env env, napi_value value, const char* what) {
  napi_typedarray_type type = napi_int8_array;
  size_t length = 0;
  void* data = nullptr;
  napi_status s = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
  if (s != napi_ok || type != napi_uint8_array) {
    return Failure(boundary::Status::InvalidArg, std::string("Expected a Uint8Array for ") + what);
  }
  // An empty array may have no storage: it gets a byte that nothing writes
  // to, so that the converter never sees a null pointer.
  static uint8_t nothing = 0;
  if (data == nullptr || length == 0) return WritableBytes{&nothing, 0};
  return WritableBytes{static_cast<uint8_t*>(data), length};
}

Result<WritableBytes> state_bytes(napi_env env, napi_value value, size_t size) {
  Result<WritableBytes> bytes = writable_bytes(env, value, "the state");
  if (bytes.ok() && bytes.value().size < size) {
    bytes = Result<WritableBytes>(Failure(boundary::Status::InvalidArg, "The state array is too short"));
  }
  return bytes;
}

Result<napi_value> bytes_result(napi_env env, whatwg::Bytes bytes, WritableBytes scratch) {
  if (bytes.size() <= scratch.size) {
    if (bytes.size() != 0) std::memcpy(scratch.data, bytes.data(), bytes.size());
    return number_value(env, static_cast<double>(bytes.size()));
  }
  return boundary::buffer_from_bytes(env, std::move(bytes));
}

napi_value number_value(napi_env env, double number) noexcept {
  napi_value value = nullptr;
  const napi_status s = napi_create_double(env, number, &value);
  if (s != napi_ok) return boundary::fail(env, Failure::from_call(s, "Failed to create a number"));
  return value;
}

napi_value null_value(napi_env env) noexcept {
  napi_value value = nullptr;
  const napi_status s = napi_get_null(env, &value);
  if (s != napi_ok) return boundary::fail(env, Failure::from_call(s, "Failed to get null"));
  return value;
}

napi_value array_value(napi_env env, std::span<const double> numbers) noexcept {
  napi_value array = nullptr;
  napi_status s = napi_create_array_with_length(env, numbers.size(), &array);
  uint32_t i = 0;
  for (double n : numbers) {
    if (s != napi_ok) break;
    napi_value number = number_value(env, n);
    if (number == nullptr) return nullptr;
    s = napi_set_element(env, array, i++, number);
  }
  if (s != napi_ok) return boundary::fail(env, Failure::from_call(s, "Failed to create an array"));
  return array;
}

}  // namespace stream_addon
