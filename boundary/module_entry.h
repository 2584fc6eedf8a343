// A module's exports: an explicit table of functions, and the walk that the
// module's entry runs once per JavaScript environment to put them on
// `exports`.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace boundary {

struct ExportEntry {
  std::string_view name;           // the property name and the function's name (a literal)
  std::string_view internal_name;  // the operation's own name, used in the failure message
  napi_callback callback = nullptr;
};

// Creates each entry's function and stores it on `exports`, in table order.
// A failure is thrown into the environment and the walk goes on with the
// next entry, so that one failure leaves the others in place.
void export_functions(napi_env env, napi_value exports, std::span<const ExportEntry> table) noexcept;

}  // namespace boundary
