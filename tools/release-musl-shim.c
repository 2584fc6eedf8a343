// The few glibc functions and variables that Debian's libstdc++.so.6 and
// libgcc_s.so.1 use and musl does not have, defined in terms of what musl
// has. tools/release-musl-root.js builds it with Zig for musl and links it
// into copies of those two libraries, so that Bun's musl build (which needs a
// libstdc++, and finds none built for musl on the registries this project
// uses) runs on this glibc machine under musl's loader.
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <time.h>
#include <locale.h>
uint32_t arc4random(void) { uint32_t v = 0; while (getrandom(&v, sizeof v, 0) != sizeof v) {} return v; }
size_t __strftime_l(char* s, size_t n, const char* f, const struct tm* tm, locale_t l) { return strftime_l(s, n, f, tm, l); }
unsigned long __getauxval(unsigned long type) { return getauxval(type); }
// Never single-threaded: libstdc++ then always takes the atomic paths.
char __libc_single_threaded = 0;
// Not found: the unwinder falls back to dl_iterate_phdr, which musl has.
int _dl_find_object(void* address, void* result) { (void)address; (void)result; return -1; }
// No CPU features known: libgcc takes its portable paths.
int __cpu_indicator_init(void) { return 0; }
struct { unsigned vendor, type, subtype, features[1]; } __cpu_model;
// Destructors of thread_local objects, run when their thread ends.
struct dtor { void (*fn)(void*); void* obj; struct dtor* next; };
static pthread_key_t key;
static pthread_once_t once = PTHREAD_ONCE_INIT;
static void run(void* p) {
  for (struct dtor* d = p; d;) { struct dtor* next = d->next; d->fn(d->obj); free(d); d = next; }
}
static void make_key(void) { pthread_key_create(&key, run); }
int __cxa_thread_atexit_impl(void (*fn)(void*), void* obj, void* dso) {
  (void)dso;
  pthread_once(&once, make_key);
  struct dtor* d = malloc(sizeof *d);
  if (!d) return -1;
  d->fn = fn; d->obj = obj; d->next = pthread_getspecific(key);
  pthread_setspecific(key, d);
  return 0;
}
