#include "addon/js_string.h"

#include <algorithm>
#include <utility>

namespace addon {

StringRead read_utf8(napi_env env, napi_value value, std::string& out) {
  // A short string (every label) is read in one call: the runtime writes
  // whole characters only, so when at least four bytes of room are left over
  // (a character takes at most four), nothing was cut off.
  char small[64];
  size_t copied = 0;
  napi_status s = napi_get_value_string_utf8(env, value, small, sizeof small, &copied);
  if (s != napi_ok) return {s, false};
  if (copied + 4 < sizeof small) {
    out.assign(small, copied);
    return {};
  }

  size_t length = 0;
  s = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (s != napi_ok) return {s, false};

  std::string buffer(length + 1, '\0');
  size_t written = 0;
  s = napi_get_value_string_utf8(env, value, buffer.data(), length + 1, &written);
  if (s != napi_ok) return {s, true};
  buffer.resize(std::min(written, length + 1));
  out = std::move(buffer);
  return {};
}

StringRead read_utf16(napi_env env, napi_value value, Utf16Text& out) {
  size_t length = 0;
  napi_status s = napi_get_value_string_utf16(env, value, nullptr, 0, &length);
  if (s != napi_ok) return {s, false};
  // Every unit the text uses is written by the runtime; no need to clear.
  std::unique_ptr<char16_t[]> units = std::make_unique_for_overwrite<char16_t[]>(length + 1);
  size_t written = 0;
  s = napi_get_value_string_utf16(env, value, units.get(), length + 1, &written);
  if (s != napi_ok) return {s, true};
  out.units = std::move(units);
  out.length = std::min(written, length + 1);
  return {};
}

}  // namespace addon
