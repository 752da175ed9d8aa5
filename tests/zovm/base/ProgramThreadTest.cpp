#include "zovm/base/ProgramThread.h"

#include <csignal>

#include <gtest/gtest.h>

#include "zovm/os/OsCrash.h"

namespace {

// The body runs on an alternate stack of the crash handler's size (not
// whatever a runtime gave the thread), and the thread gives it back.
TEST(ProgramThread, TheBodyRunsWithTheCrashHandlersOwnStack) {
  stack_t during = {};
  bool ran = false;
  std::thread thread = StartProgramThread([&] {
    ran = true;
    (void)sigaltstack(nullptr, &during);
  });
  thread.join();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(during.ss_flags & SS_DISABLE);
  EXPECT_EQ(during.ss_size, OS_ALT_STACK_SIZE);
  EXPECT_NE(during.ss_sp, nullptr);
}

}  // namespace
