#include "addon/module_entry.h"

#include <new>
#include <string>

#include "addon/failure.h"
#include "addon/module_pin.h"

namespace addon {
namespace {

// Constant-initialised (all empty) before any static initialiser runs, filled
// while the shared object loads, and only read afterwards.
ExportEntry export_list[kExportCount];

// Creates the JavaScript function of one entry.
Result<napi_value> register_function(napi_env env, const ExportEntry& entry) {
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
  Result<napi_value> function = register_function(env, entry);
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

ExportRegistration::ExportRegistration(ExportPosition position, ExportEntry entry) noexcept {
  export_list[static_cast<size_t>(position)] = entry;
}

}  // namespace addon

// The Node-API module entry, the only symbol the shared object exports. It
// declares no Node-API version of its own, so the runtime treats the module
// as one of version 8. A failure is thrown into the environment and loading
// goes on with the next function; `exports` is returned in every case.
extern "C" NAPI_MODULE_EXPORT napi_value NAPI_CDECL napi_register_module_v1(napi_env env,
                                                                            napi_value exports) {
  addon::pin_module();
  for (const addon::ExportEntry& entry : addon::export_list) {
    if (entry.callback == nullptr) continue;
    try {
      addon::export_function(env, exports, entry);
    } catch (const std::bad_alloc&) {
      addon::throw_error(env, addon::Failure(addon::Status::GenericFailure, "Out of memory"));
    }
  }
  return exports;
}
