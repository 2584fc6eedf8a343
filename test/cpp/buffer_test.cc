// Blocks taken again from the thread's spares: what they report holding.
#include <gtest/gtest.h>

#include "encoding/buffer.h"

namespace {

// A spare block serves a smaller one, so the memory held is the spare's:
// whoever accounts for the block (the addon tells the garbage collector)
// must see that, not the size asked for.
TEST(Block, ASpareTakenAgainReportsAllItHolds) {
  constexpr size_t kSpare = size_t{16} << 20;
  {
    // Two of the largest spares kept fill both places.
    whatwg::Block a = whatwg::Block::allocate(kSpare);
    whatwg::Block b = whatwg::Block::allocate(kSpare);
  }
  const size_t smaller = kSpare / 4 + 4096;
  whatwg::Block c = whatwg::Block::allocate(smaller);
  EXPECT_EQ(c.size(), smaller);
  EXPECT_EQ(c.capacity(), kSpare);
  EXPECT_EQ(whatwg::Block::view(c.data(), 10).capacity(), 0u);
}

}  // namespace
