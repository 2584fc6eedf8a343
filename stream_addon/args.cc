#include "stream_addon/args.h"

#include <string>

namespace stream_addon {

Result<uint32_t> uint32_from_value(napi_env env, napi_value value, const char* what) {
  uint32_t number = 0;
  napi_status s = napi_get_value_uint32(env, value, &number);
  if (s != napi_ok) return Failure::from_call(s, std::string("Expected a number for ") + what);
  return number;
}

Result<const whatwg::Encoding*> encoding_from_value(napi_env env, napi_value value) {
  Result<uint32_t> number = uint32_from_value(env, value, "the encoding");
  if (!number.ok()) return number.take_failure();
  if (number.value() >= whatwg::kEncodingCount) {
    return Failure(addon::Status::InvalidArg, "No encoding has the number " + std::to_string(number.value()));
  }
  return &whatwg::encoding_of(static_cast<whatwg::EncodingId>(number.value()));
}

}  // namespace stream_addon
