// Blocks taken again from the process's spares: what they report holding,
// how much is kept, and that any thread takes what another gave back.
#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

#include "encoding/text.h"

namespace {

constexpr size_t kLargest = size_t{128} << 20;  // the largest block kept
constexpr size_t kTotal = size_t{128} << 20;    // what the spares keep in all

// Each test starts with no spares, whatever the tests before it gave back.
class SpareBlocks : public ::testing::Test {
 protected:
  void SetUp() override { whatwg::block_cache::free_spares(); }
  void TearDown() override { whatwg::block_cache::free_spares(); }
};

// A spare block serves a smaller one, so the memory held is the spare's.
TEST_F(SpareBlocks, ASpareTakenAgainReportsAllItHolds) {
  { whatwg::Block a = whatwg::Block::allocate(kLargest); }
  const size_t smaller = kLargest / 4 + 4096;
  whatwg::Block c = whatwg::Block::allocate(smaller);
  EXPECT_EQ(c.size(), smaller);
  EXPECT_EQ(c.capacity(), kLargest);
  EXPECT_EQ(whatwg::Block::view(c.data(), 10).capacity(), 0u);
}

// What comes back beyond the bound is freed: of eight blocks of a quarter of
// it given back, the next eight take four again (a block from a spare
// reports the spare's size, a fresh one the size asked for).
TEST_F(SpareBlocks, SparesKeepNoMoreThanTheirBound) {
  constexpr size_t kSpare = kTotal / 4;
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

// The spares are the process's: a block given back on one thread (a worker)
// serves the next call on another.
TEST_F(SpareBlocks, ABlockGivenBackOnAnotherThreadIsTakenAgain) {
  whatwg::Block a = whatwg::Block::allocate(kLargest);
  const uint8_t* const spare = a.data();
  std::thread([&a] { whatwg::Block moved = std::move(a); }).join();
  whatwg::Block b = whatwg::Block::allocate(kLargest - 4096);
  EXPECT_EQ(b.data(), spare);
  EXPECT_EQ(b.capacity(), kLargest);
}

// Emptying the spares frees what they held: the next block is fresh, of the
// size asked for, and what comes back afterwards is kept again.
TEST_F(SpareBlocks, FreedSparesServeNoMore) {
  { whatwg::Block a = whatwg::Block::allocate(kLargest); }
  whatwg::block_cache::free_spares();
  {
    whatwg::Block b = whatwg::Block::allocate(kLargest / 2);
    EXPECT_EQ(b.capacity(), kLargest / 2);
  }
  whatwg::Block c = whatwg::Block::allocate(kLargest / 2 - 4096);
  EXPECT_EQ(c.capacity(), kLargest / 2);
}

// Running out of memory is reported as std::bad_alloc, which the module's
// boundary turns into a thrown JavaScript error.
TEST(Block, OutOfMemoryThrowsBadAlloc) {
  EXPECT_THROW(whatwg::fail_allocation(), std::bad_alloc);
}

}  // namespace
