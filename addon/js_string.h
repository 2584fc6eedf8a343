// Reading a JavaScript string into native storage: a length query, then one
// fill into a buffer one unit longer than that length.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace addon {

// How a read went: the status of the failing call, and whether it was the
// fill (the second call) rather than the length query.
struct StringRead {
  napi_status status = napi_ok;
  bool during_fill = false;
};

// The string's UTF-8 form. The length, not a terminator, delimits the text,
// so NUL characters inside the string stay in it.
StringRead read_utf8(napi_env env, napi_value value, std::string& out);

// UTF-16 code units as the runtime holds them, without a round trip through
// UTF-8.
struct Utf16Text {
  std::unique_ptr<char16_t[]> units;
  size_t length = 0;

  std::u16string_view view() const noexcept { return {units.get(), length}; }
};

StringRead read_utf16(napi_env env, napi_value value, Utf16Text& out);

}  // namespace addon
