/*
 * Checks that one thread can enter a section it already holds, with depth counting the entries
 * that still need a matching leave.
 */
#include "zovm/os/CriticalSection.h"

#include <gtest/gtest.h>

namespace {

TEST(CriticalSection, ReentrantWithDepth) {
  TCriticalSection lock;
  CriticalSectionInit(lock);
  EXPECT_EQ(lock.depth, 0);
  CriticalSectionEnter(lock);
  CriticalSectionEnter(lock);
  EXPECT_EQ(lock.depth, 2);
  EXPECT_EQ(CriticalSectionLeave(lock), 0);
  EXPECT_EQ(lock.depth, 1);
  {
    // Leaves at the closing brace, returning depth to 1.
    CCriticalSectionLock scoped(lock);
    EXPECT_EQ(lock.depth, 2);
  }
  EXPECT_EQ(CriticalSectionLeave(lock), 0);
  EXPECT_EQ(lock.depth, 0);
  CriticalSectionDelete(lock);
}

}  // namespace
