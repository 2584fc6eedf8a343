#include "boundary/module_pin.h"

// Where the build marks the object never to be unloaded (-z nodelete, on
// ELF: see cmake/NodeApiModule.cmake) there is nothing left to do; elsewhere
// the object takes a reference to itself, once.
#if !defined(NODE_API_MODULE_NODELETE)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif

namespace boundary {

void pin_module() noexcept {
#if !defined(NODE_API_MODULE_NODELETE)
  static const bool pinned = [] {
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
    return true;
  }();
  static_cast<void>(pinned);
#endif
}

}  // namespace boundary
