#include "game/shell/ProgramMain.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/shell/ShellTrace.h"
#include "tests/support/TempDir.h"
#include "zovm/base/InstanceLock.h"

namespace {

// The program runs headless in a fresh folder (its own lock folder too).
class ProgramMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override { std::filesystem::current_path(old); }

  int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "./zvgame");
    return ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  TempDir dir;
  std::filesystem::path old;
};

TEST_F(ProgramMainTest, StartsAndEndsInOrder) {
  dir.Write("Config.ini", "[system]\nMainMenu=0\n[mount]\nCurrentLang/=Trans Local/English/\n");
  dir.Write("data/Const.ini", "[VXTIME]\nGameSpeed=1000\n");
  dir.Write("data/cursors.xml", "<cursors><cursor name=\"default\" image=\"nothing.bmp\"/></cursors>");
  CShellTraceScope trace;
  EXPECT_EQ(Run({"-frames=1"}), 0);
  std::vector<std::string> events;
  for (const std::string& event : trace.GetEvents()) {
    if (event.rfind("registrar ", 0) != 0) events.push_back(event);
  }
  const std::vector<std::string> want = {
      "single-instance lock", "create OS application", "mount disk", "create resource cache",
      "create drag manager", "network start-up", "clear logs", "open log", "create profiler",
      "mount packs", "mount config section", "load Const.ini", "create desktop", "create cursor set",
      "create sound manager", "add message filters", "create text shade cache", "load default font",
      "create class registry", "create script VM", "create script class registry", "create script registry",
      "create item readers", "create command registry", "open profile noname", "start-mode loop",
      "close profile", "destroy item readers", "destroy command registry", "destroy script registry",
      "destroy script class registry", "destroy class registry", "shut down script VM", "delete Const.ini",
      "release default font", "delete sound manager", "delete cursor set", "delete desktop",
      "delete text shade cache", "unmount config section", "root: disk", "write profile report",
      "network shut-down", "delete drag manager", "delete resource cache", "unmount disk",
      "delete OS application"};
  EXPECT_EQ(events, want);
}

TEST_F(ProgramMainTest, WithoutConfigTheFatalMessageEndsTheRun) {
  CShellTraceScope trace;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fatal Error"), std::string::npos) << err;
  EXPECT_NE(err.find("Error reading Config.ini file"), std::string::npos) << err;
  for (const std::string& event : trace.GetEvents()) {
    EXPECT_NE(event, "mount packs");
    EXPECT_NE(event, "create desktop");
  }
}

TEST_F(ProgramMainTest, SecondCopyEndsBeforeMakingAnything) {
  CSingleInstanceLock first;
  ASSERT_FALSE(first.OtherInstanceRuns("Kelvane"));
  CShellTraceScope trace;
  EXPECT_EQ(Run({"-frames=1"}), 0);
  EXPECT_TRUE(trace.GetEvents().empty());
}

TEST_F(ProgramMainTest, MemoryMapRunSkipsTheConfiguration) {
  CShellTraceScope trace;
  EXPECT_EQ(Run({"-MEMORYMAP", "whatever"}), 0);
  for (const std::string& event : trace.GetEvents()) EXPECT_NE(event, "mount packs");
  EXPECT_EQ(trace.GetEvents().back(), "delete OS application");
}

}  // namespace
