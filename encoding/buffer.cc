// The thread's spare blocks (see buffer.h).
#include "encoding/buffer.h"

#include <cstdlib>

namespace whatwg::block_cache {
namespace {

// Small blocks come from malloc's own free lists without fresh pages; only
// large ones are worth keeping, and a spare serves a block of at least a
// quarter of its size.
constexpr size_t kMinKeptCapacity = size_t{64} << 10;
constexpr size_t kMaxKeptCapacity = size_t{16} << 20;
constexpr int kKept = 2;

struct Spares {
  void* block[kKept] = {};
  size_t capacity[kKept] = {};

  ~Spares() {
    for (void* p : block) std::free(p);
  }
};

thread_local Spares spares;

}  // namespace

void* take(size_t size, size_t& capacity) noexcept {
  if (size < kMinKeptCapacity) return nullptr;
  // The smallest spare that fits.
  int best = -1;
  for (int k = 0; k < kKept; ++k) {
    if (spares.block[k] != nullptr && spares.capacity[k] >= size &&
        (best < 0 || spares.capacity[k] < spares.capacity[best])) {
      best = k;
    }
  }
  if (best < 0 || spares.capacity[best] / 4 > size) return nullptr;
  void* p = spares.block[best];
  capacity = spares.capacity[best];
  spares.block[best] = nullptr;
  spares.capacity[best] = 0;
  return p;
}

void give(void* p, size_t capacity) noexcept {
  if (capacity >= kMinKeptCapacity && capacity <= kMaxKeptCapacity) {
    // An empty place, else the place of a smaller spare.
    int place = -1;
    for (int k = 0; k < kKept; ++k) {
      if (spares.block[k] == nullptr) {
        place = k;
        break;
      }
      if (spares.capacity[k] < capacity && (place < 0 || spares.capacity[k] < spares.capacity[place])) place = k;
    }
    if (place >= 0) {
      std::swap(p, spares.block[place]);
      spares.capacity[place] = capacity;
    }
  }
  std::free(p);
}

}  // namespace whatwg::block_cache
