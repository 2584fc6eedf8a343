/*
 * Registers a table of native callbacks as properties of a module's exports object. Each entry is
 * made into a function and then stored under its name; a failure at either step is thrown and ends
 * the work on that entry.
 */
#include "boundary/module_entry.h"

#include <new>
#include <string>

#include "boundary/failure.h"

namespace boundary {
namespace {

// Creates the JavaScript function of one entry.
Result<napi_value> create_function(napi_env env, const ExportEntry& entry) {
  napi_value function = nullptr;
  napi_status s = napi_create_function(env, entry.name.data(), entry.name.size(), entry.callback,
                                       nullptr, &function);
  if (s != napi_ok) {
    std::string reason = "Failed to register function `";
    reason.append(entry.internal_name).append("`");
    return Failure::from_call(s, std::move(reason));
  }
  return function;
}

void export_function(napi_env env, napi_value exports, const ExportEntry& entry) {
  // Test ok() first: value() and take_failure() each dereference a null pointer when the result
  // holds the other kind.
  Result<napi_value> function = create_function(env, entry);
  if (!function.ok()) {
    throw_error(env, function.take_failure());
    return;
  }
  // The names are literals, so they are NUL-terminated.
  napi_status s = napi_set_named_property(env, exports, entry.name.data(), function.value());
  if (s != napi_ok) {
    std::string reason = "Failed to register export `";
    reason.append(entry.name).append("`");
    throw_error(env, Failure::from_call(s, std::move(reason)));
  }
}

}  // namespace

void export_functions(napi_env env, napi_value exports, std::span<const ExportEntry> table) noexcept {
  for (const ExportEntry& entry : table) {
    // Caught inside the loop so that the walk goes on; an exception leaving this noexcept function
    // would end the process.
    try {
      export_function(env, exports, entry);
    } catch (const std::bad_alloc&) {
      throw_error(env, Failure(Status::GenericFailure, "Out of memory"));
    }
  }
}

}  // namespace boundary
