// Blocks taken again from the process's spares: what they report holding,
// how much is kept, and that any thread takes what another gave back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "encoding/buffer.h"

namespace {

constexpr size_t kSpare = size_t{16} << 20;  // the largest block kept

// A spare block serves a smaller one, so the memory held is the spare's:
// whoever accounts for the block (the addon tells the garbage collector)
// must see that, not the size asked for.
TEST(Block, ASpareTakenAgainReportsAllItHolds) {
  { whatwg::Block a = whatwg::Block::allocate(kSpare); }
  const size_t smaller = kSpare / 4 + 4096;
  whatwg::Block c = whatwg::Block::allocate(smaller);
  EXPECT_EQ(c.size(), smaller);
  EXPECT_EQ(c.capacity(), kSpare);
  EXPECT_EQ(whatwg::Block::view(c.data(), 10).capacity(), 0u);
}

// What comes back beyond 64 MiB is freed: of eight blocks of 16 MiB given
// back, the next eight take four again (a block from a spare reports the
// spare's 16 MiB, a fresh one the size asked for).
TEST(Block, SparesKeepNoMoreThanTheirBound) {
  {
    std::vector<whatwg::Block> given(8);
    for (auto& b : given) b = whatwg::Block::allocate(kSpare);
  }
  std::vector<whatwg::Block> taken(8);
  int from_spares = 0;
  for (auto& b : taken) {
    b = whatwg::Block::allocate(kSpare - 4096);
    from_spares += b.capacity() == kSpare;
  }
  EXPECT_EQ(from_spares, 4);
}

// The collector frees long strings on threads of its own: a block given
// back there serves the next call on the thread that decodes.
TEST(Block, ABlockGivenBackOnAnotherThreadIsTakenAgain) {
  whatwg::Block a = whatwg::Block::allocate(kSpare);
  const uint8_t* const spare = a.data();
  std::thread([&a] { whatwg::Block moved = std::move(a); }).join();
  whatwg::Block b = whatwg::Block::allocate(kSpare - 4096);
  EXPECT_EQ(b.data(), spare);
  EXPECT_EQ(b.capacity(), kSpare);
}

}  // namespace
