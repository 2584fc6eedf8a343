#include "boundary/runtime_function.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(__GLIBC__) && !defined(_WIN32)
// glibc 2.34 moved dlsym into libc under a new symbol version. Binding the
// first version of each architecture keeps the addon loadable on older
// systems (the function is the same).
#if defined(__x86_64__)
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver dlsym,dlsym@GLIBC_2.17");
#endif
#endif

namespace boundary {

void* runtime_function(const char* name) noexcept {
#if defined(_WIN32)
  // Node-API is exported by node.dll where the runtime is built as one (as
  // the delay-load hook of MSVC builds assumes too), else by the executable.
  HMODULE host = GetModuleHandleW(L"node.dll");
  if (host == nullptr) host = GetModuleHandleW(nullptr);
  return host == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(host, name));
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

}  // namespace boundary
