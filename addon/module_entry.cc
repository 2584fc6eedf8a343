#include "addon/module_entry.h"

#include <mutex>
#include <new>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "addon/failure.h"

namespace addon {
namespace {

// Keeps this shared object mapped until the process ends. The runtime unloads
// an addon when the last environment that loaded it (a worker thread, say)
// is torn down, but it calls the finalizers of external strings only later,
// when the engine disposes of that thread's heap: the finalizer would then be
// called at an address where nothing is mapped any more.
void pin_module() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pin_module), &self);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pin_module), &info) != 0 && info.dli_fname != nullptr) {
      // The handle is never closed: that reference, and the flag, keep the
      // object loaded.
      dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif
  });
}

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
