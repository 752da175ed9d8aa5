/*
 * Checks the lock that tells a program whether another copy of it already runs. OtherInstanceRuns
 * both asks and claims: false means that the caller now holds the lock for that name, until
 * Release, its destructor or the end of its process. The fixture points XDG_RUNTIME_DIR at a
 * temporary folder and puts the old value back afterwards, since the environment belongs to the
 * whole test process.
 */
#include "zovm/base/InstanceLock.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace {

// The lock folder of the test, so a running game is not disturbed.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable and an
    // empty one both give "" here, so hadOld tells them apart.
    saved = old ? old : "";
    hadOld = old != nullptr;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld) {
      setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  TempDir dir;
  std::string saved;
  bool hadOld = false;
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
  CSingleInstanceLock first;
  EXPECT_FALSE(first.OtherInstanceRuns("zvtest"));
  {
    CSingleInstanceLock second;
    EXPECT_TRUE(second.OtherInstanceRuns("zvtest"));
    // Locks are kept per name, so an object refused for one name can still take another.
    EXPECT_FALSE(second.OtherInstanceRuns("othername"));
  }
  first.Release();
  CSingleInstanceLock third;
  EXPECT_FALSE(third.OtherInstanceRuns("zvtest"));
}

// Without a runtime folder the lock lies in the temporary folder, which every
// user shares: it carries the user's id, and a link put there in its place
// is not followed.
TEST_F(InstanceLockTest, WithoutARuntimeFolderTheLockIsTheUsersOwnInTheTemporaryFolder) {
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string savedTemp = oldTemp ? oldTemp : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.Path().c_str(), 1);
  const std::string own = dir.Path() + "/zvtemp-" + std::to_string(getuid()) + ".lock";
  EXPECT_EQ(InstanceLockPath("zvtemp"), own);
  {
    CSingleInstanceLock first;
    EXPECT_FALSE(first.OtherInstanceRuns("zvtemp"));
    CSingleInstanceLock second;
    EXPECT_TRUE(second.OtherInstanceRuns("zvtemp"));
  }
  // The file stays behind when its holders are gone, so its mere existence does not mean that an
  // instance runs.
  EXPECT_TRUE(std::filesystem::exists(own));
  const std::string target = dir.Path() + "/made-through-the-link";
  std::filesystem::remove(own);
  // The link points to a file that does not exist; opening it with creation would make that file,
  // which the check below would find.
  std::filesystem::create_symlink(target, own);
  CSingleInstanceLock linked;
  EXPECT_FALSE(linked.OtherInstanceRuns("zvtemp"));
  EXPECT_FALSE(std::filesystem::exists(target));
  unsetenv("TMPDIR");
  EXPECT_EQ(InstanceLockPath("zvtemp"), "/tmp/zvtemp-" + std::to_string(getuid()) + ".lock");
  if (oldTemp) setenv("TMPDIR", savedTemp.c_str(), 1);
}

TEST_F(InstanceLockTest, LockGoesWithACrashedHolder) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child takes the lock, reports 'y' through the pipe and then sleeps while holding it.
  if (child == 0) {
    CSingleInstanceLock held;
    const char answer = held.OtherInstanceRuns("zvcrash") ? 'n' : 'y';
    (void)!write(ready[1], &answer, 1);
    pause();  // killed below, as a crash ends it: no clean-up runs
    _exit(0);
  }
  char answer = 0;
  // Blocks until the child has reported, so the lock is surely taken before the next object asks
  // for it.
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  {
    CSingleInstanceLock meanwhile;
    EXPECT_TRUE(meanwhile.OtherInstanceRuns("zvcrash"));
  }
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone; asking sooner could still find its lock held.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  CSingleInstanceLock after;
  EXPECT_FALSE(after.OtherInstanceRuns("zvcrash"));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
