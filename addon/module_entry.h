// The module's exports: a process-wide list of functions, filled by static
// registrations while the shared object loads, and the entry that the runtime
// calls once per JavaScript environment to put those functions on `exports`.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string_view>

namespace addon {

// Where each function stands in the list, which is also the order in which
// the entry stores them on `exports`. Registrations carry their position, so
// the order does not depend on the order in which the linker places the
// static initialisers.
enum class ExportPosition : size_t { Encode, EncodeWithBuffer, Decode };
inline constexpr size_t kExportCount = 3;

struct ExportEntry {
  std::string_view name;           // the property name and the function's name
  std::string_view internal_name;  // the operation's own name, used in the failure message
  napi_callback callback = nullptr;
};

// A static registration: defining one at namespace scope puts `entry` into
// the list at `position` before the runtime can call the entry.
struct ExportRegistration {
  ExportRegistration(ExportPosition position, ExportEntry entry) noexcept;
};

}  // namespace addon
