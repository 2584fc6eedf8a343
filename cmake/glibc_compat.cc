// Linked into every Node-API module built for glibc with the C++ runtime
// inside (see NodeApiModule.cmake), so that a module built on a new system
// loads on every system Node.js itself supports (glibc 2.28 on x86-64, 2.17
// on arm64).
//
// The static libstdc++ and libgcc_eh of a new toolchain call a few glibc
// functions that older glibc lacks, or that moved into libc under a newer
// symbol version. Each is defined here, inside the module (the exports map
// keeps it out of sight of everything else), in terms of what older glibc
// has: the runtime's references bind to these definitions and never to the
// newer symbols.
#if __has_include(<features.h>)
#include <features.h>  // says whether this is glibc
#endif
#if defined(__GLIBC__)

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <sys/random.h>

#include <cstddef>
#include <cstdint>

#if defined(DLFO_STRUCT_HAS_EH_DBASE)
// The unwinder finds the unwind tables of the object holding an address
// with _dl_find_object (2.35); dl_iterate_phdr finds the same: the object
// whose loaded segments hold the address, and its PT_GNU_EH_FRAME segment.
namespace {
struct FindObject {
  uintptr_t address;
  dl_find_object* result;
  bool found;
};

int find_object(dl_phdr_info* info, size_t, void* data) {
  FindObject& find = *static_cast<FindObject*>(data);
  uintptr_t start = UINTPTR_MAX, end = 0;
  void* eh_frame = nullptr;
  bool holds = false;
  for (size_t k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[k];
    const uintptr_t low = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      const uintptr_t high = low + segment.p_memsz;
      holds = holds || (find.address >= low && find.address < high);
      if (low < start) start = low;
      if (high > end) end = high;
    } else if (segment.p_type == DLFO_EH_SEGMENT_TYPE) {
      eh_frame = reinterpret_cast<void*>(low);
    }
  }
  if (!holds) return 0;
  *find.result = dl_find_object{};
  find.result->dlfo_map_start = reinterpret_cast<void*>(start);
  find.result->dlfo_map_end = reinterpret_cast<void*>(end);
  find.result->dlfo_eh_frame = eh_frame;
  find.found = true;
  return 1;
}
}  // namespace
#endif

extern "C" {

// libstdc++ skips atomic reference counts where glibc (2.32 and later) says
// the process has a single thread. A module is loaded by a runtime that runs
// several; saying "not single-threaded" keeps the atomic operations.
char __libc_single_threaded = 0;

// std::random_device's default source where glibc has arc4random (2.36):
// the same kernel randomness, read with getrandom (2.25).
uint32_t arc4random(void) noexcept {
  uint32_t value = 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(&value);
  size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(p + got, sizeof value - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  return value;
}

#if defined(DLFO_STRUCT_HAS_EH_DBASE)
int _dl_find_object(void* address, dl_find_object* result) noexcept {
  FindObject find{reinterpret_cast<uintptr_t>(address), result, false};
  dl_iterate_phdr(find_object, &find);
  return find.found ? 0 : -1;
}
#endif

// The unwinder's thread support calls pthread_once and __pthread_key_create,
// which moved into libc in 2.34 under a new version. Bound here to the first
// version of the architecture, which every glibc has.
#if __GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)
#if defined(__x86_64__)
#define WHATWG_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define WHATWG_GLIBC_BASE "GLIBC_2.17"
#endif
#if defined(WHATWG_GLIBC_BASE)
int first_pthread_once(pthread_once_t* once, void (*init)(void));
int first_pthread_key_create(pthread_key_t* key, void (*destroy)(void*));
__asm__(".symver first_pthread_once, pthread_once@" WHATWG_GLIBC_BASE);
__asm__(".symver first_pthread_key_create, __pthread_key_create@" WHATWG_GLIBC_BASE);

int pthread_once(pthread_once_t* once, void (*init)(void)) {
  return first_pthread_once(once, init);
}
int __pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
  return first_pthread_key_create(key, destroy);
}
#endif
#endif

}  // extern "C"

#endif  // __GLIBC__
