// MinGW builds import node.exe's Node-API through a delay-load import
// library: node.exe is looked up only at the first call, and this hook
// answers with the module that exports Node-API in this process (node.dll
// where the runtime is built as one, else the executable), so that the
// module loads in a renamed node.exe or another host too. (MSVC builds use
// cmake-js's hook, which does the same.)
#if defined(__MINGW32__)
#include <windows.h>

#include <delayimp.h>
#include <string.h>

namespace {

FARPROC WINAPI load_host(unsigned event, DelayLoadInfo* info) {
  if (event != dliNotePreLoadLibrary || _stricmp(info->szDll, "node.exe") != 0) return nullptr;
  HMODULE host = GetModuleHandleA("node.dll");
  if (host == nullptr) host = GetModuleHandleA(nullptr);
  return reinterpret_cast<FARPROC>(host);
}

}  // namespace

// Both hooks are defined here, so that the runtime library's defaults are
// not linked in beside them.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = load_host;
PfnDliHook __pfnDliFailureHook2 = nullptr;
}
#endif
