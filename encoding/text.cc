// The process's spare blocks (see text.h).
#include "encoding/text.h"

#include <cstdlib>
#include <mutex>

namespace whatwg::block_cache {
namespace {

// A build without threads (WebAssembly) has no std::mutex and needs no lock.
#if defined(__wasi__) && !defined(_REENTRANT)
struct Lock {
  void lock() noexcept {}
  void unlock() noexcept {}
};
#else
using Lock = std::mutex;
#endif

// Small blocks come from malloc's own free lists without fresh pages; only
// large ones are worth keeping, and a spare serves a block of at least a
// quarter of its size. A long decode writes its text into such a block,
// which comes back as soon as the runtime has copied the text into a
// string: blocks up to 128 MiB are kept (the text of a 64 MiB decode),
// since writing into fresh pages costs more than the decode itself. The
// spares are shared by every thread; what they hold together stays under a
// bound, so the process keeps at most that much after a run of large calls.
constexpr size_t kMinKeptCapacity = size_t{64} << 10;
constexpr size_t kMaxKeptCapacity = size_t{128} << 20;
constexpr size_t kMaxKeptTotal = size_t{128} << 20;
constexpr int kKept = 64;

struct Spares {
  Lock lock;
  void* block[kKept] = {};
  size_t capacity[kKept] = {};
  size_t total = 0;
  bool closed = false;  // after exit began: nothing is kept any more
};

Spares* spares() noexcept;

// Frees every spare; with `close`, nothing is kept from then on.
void free_all(bool close) noexcept {
  Spares* const s = spares();
  if (s == nullptr) return;
  std::lock_guard<Lock> hold(s->lock);
  for (int k = 0; k < kKept; ++k) {
    std::free(s->block[k]);
    s->block[k] = nullptr;
    s->capacity[k] = 0;
  }
  s->total = 0;
  if (close) s->closed = true;
}

// Frees the spares when the process exits, so that it ends with none of
// its blocks left; what is given back after that is freed at once.
struct FreeAtExit {
  ~FreeAtExit() { free_all(true); }
};

// The spares themselves are never destroyed: a finalizer may give a block
// back on another thread while the process exits.
Spares* spares() noexcept {
  static Spares* const s = new (std::nothrow) Spares();
  static const FreeAtExit free_at_exit;
  return s;
}

}  // namespace

void free_spares() noexcept { free_all(false); }

void* take(size_t size, size_t& capacity) noexcept {
  if (size < kMinKeptCapacity) return nullptr;
  Spares* const spare = spares();
  if (spare == nullptr) return nullptr;
  Spares& s = *spare;
  std::lock_guard<Lock> hold(s.lock);
  if (s.closed) return nullptr;
  // The smallest spare that fits.
  int best = -1;
  for (int k = 0; k < kKept; ++k) {
    if (s.block[k] != nullptr && s.capacity[k] >= size && (best < 0 || s.capacity[k] < s.capacity[best])) best = k;
  }
  if (best < 0 || s.capacity[best] / 4 > size) return nullptr;
  void* p = s.block[best];
  capacity = s.capacity[best];
  s.block[best] = nullptr;
  s.capacity[best] = 0;
  s.total -= capacity;
  return p;
}

void give(void* p, size_t capacity) noexcept {
  if (capacity >= kMinKeptCapacity && capacity <= kMaxKeptCapacity) {
    if (Spares* const spare = spares(); spare != nullptr) {
      Spares& s = *spare;
      std::lock_guard<Lock> hold(s.lock);
      // An empty place, else the place of the smallest spare if this block
      // is larger; either way only while the spares stay within their
      // bound.
      int place = -1;
      for (int k = 0; k < kKept; ++k) {
        if (s.block[k] == nullptr) {
          place = k;
          break;
        }
        if (s.capacity[k] < capacity && (place < 0 || s.capacity[k] < s.capacity[place])) place = k;
      }
      if (place >= 0 && !s.closed && s.total - s.capacity[place] + capacity <= kMaxKeptTotal) {
        s.total = s.total - s.capacity[place] + capacity;
        std::swap(p, s.block[place]);
        s.capacity[place] = capacity;
      }
    }
  }
  std::free(p);
}

}  // namespace whatwg::block_cache
