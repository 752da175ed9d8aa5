/*
 * Checks that heap blocks report exactly the size asked for, zero included, and keep their
 * contents when they grow.
 */
#include "zovm/os/Heap.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(Heap, BlockSizeIsTheAskedSize) {
  void* block = HeapAlloc(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapBlockSize(block), 0u);
  block = HeapRealloc(block, 13);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapBlockSize(block), 13u);
  // Callers get 16-byte alignment even for odd sizes such as 13.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  std::memcpy(block, "hello, world", 13);
  block = HeapRealloc(block, 100000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapBlockSize(block), 100000u);
  EXPECT_STREQ(static_cast<char*>(block), "hello, world");
  HeapFree(block);
}

TEST(Heap, NullAndImpossibleRequests) {
  HeapFree(nullptr);
  EXPECT_EQ(HeapBlockSize(nullptr), 0u);
  void* block = HeapRealloc(nullptr, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapBlockSize(block), 8u);
  // A size that cannot carry the header fails cleanly and keeps the old block.
  EXPECT_EQ(HeapAlloc(SIZE_MAX - 4), nullptr);
  // The failed call leaves ownership with the caller, so block is still valid and must be freed
  // below.
  EXPECT_EQ(HeapRealloc(block, SIZE_MAX - 4), nullptr);
  EXPECT_EQ(HeapBlockSize(block), 8u);
  HeapFree(block);
}

}  // namespace
