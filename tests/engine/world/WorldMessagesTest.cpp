#include "engine/world/WorldMessages.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A subscriber held by a global that outlives the messages at exit (the
// order of the globals' ends follows the link): the process still ends
// cleanly, since the messages are never destroyed.
TEST(WorldMessages, ASubscriberLeftAtExitEndsTheProcessCleanly) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never destroyed, as a global destroyed after the messages would be.
    (void)new TSubscription<CVXMap&>(g_MapDestroying, MapDestroyingOrder::GAME, [](CVXMap&) {});
    (void)new TSubscription<CVXMapObj&>(g_ObjectCreated, ObjectLifeOrder::GAME, [](CVXMapObj&) {});
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
