// Network games of the program: three machines sharing this host on
// 127.0.0.2 to 127.0.0.4 ("-netaddr="), each a process of its own playing the
// sample game's network settings "data/settings-local.xml", and the starts
// that must fail.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/shell/ProgramMain.h"
#include "tests/game/shell/HeadlessProgram.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* LOCAL_SETTINGS = "-settings=data/settings-local.xml";
// Frames each machine plays.
constexpr const char* NETWORK_FRAMES = "-frames=1200";

class NetworkGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHeadlessProgramEnvironment(dir.Path());
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    old = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old);
    unsetenv("XDG_CONFIG_HOME");
  }
  // A machine's folder: the build's packs (read only), its own copy of the
  // game folder and the configuration.
  fs::path Machine(const std::string& name) {
    const fs::path at = fs::path(dir.Path()) / name;
    fs::create_directories(at);
    CopyRunFolder(at);
    return at;
  }
  static int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "./zvgame");
    return ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  TempDir dir;
  fs::path old;
};

// A machine whose address is not in the table, or that finds no
// configuration, ends at once with the reason's word and a failed status.
TEST_F(NetworkGameTest, AMachineWithoutItsOwnEntryDoesNotStart) {
  fs::current_path(Machine("stranger"));
  struct Case {
    std::vector<const char*> args;
    const char* word;
  };
  const Case cases[] = {
      {{"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS, "-netaddr=127.0.0.9"}, "TRANSPORTNOSELF"},
      // Without a name the host's own addresses count: 127.0.0.1 is not in the table.
      {{"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS}, "TRANSPORTNOSELF"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.word), std::string::npos) << err;
  }
}

// The tick records of a replay, or the reason they cannot be read.
TErrorId ReadTicks(const fs::path& path, TVXTickLog& log) {
  try {
    CVXPersistStreamLoad stream;
    stream.Open(path.c_str());
    const std::unique_ptr<TVXBasicGameSettings> played = ReadReplay(stream, log);
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

// Three machines play the same game, each giving its own player's orders
// from a seeded feed: every tick that all of them recorded ran at the same
// time to the same state. Waits for the program's transport over sockets:
// until it is linked in, each machine plays alone and only its own orders
// run, so the records part at the first order.
TEST_F(NetworkGameTest, ThreeMachinesOnOneHostRecordTheSameTicks) {
  const char* addresses[] = {"-netaddr=127.0.0.2", "-netaddr=127.0.0.3", "-netaddr=127.0.0.4"};
  std::vector<fs::path> folders;
  std::vector<pid_t> children;
  for (int n = 0; n < 3; ++n) folders.push_back(Machine("machine" + std::to_string(n + 2)));
  for (int n = 0; n < 3; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      fs::current_path(folders[n]);
      if (!std::freopen("out.txt", "w", stdout)) _exit(90);
      const std::string feed = "-feed=" + std::to_string(1000 + n);
      _exit(Run({"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS, addresses[n], feed.c_str(), "-record=ticks.rpl"}) == 0 ? 0
                                                                                                                     : 91);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  InstallCompressedFileHook();
  const TClassRegistrar settingsClasses[] = {&RegisterSettingsClasses};
  CreateClassRegistry(settingsClasses);
  // The feed's orders as the replays keep them: the command classes and the
  // description of "move" (no script machine here).
  const u8 logged = GetLog().enabled;
  GetLog().enabled = 0;
  CCmdRegistry registry;
  (void)registry.RegisterCmds("no-such-folder/");
  auto move = std::make_unique<TVXCmdInfo>();
  move->name = move->method = "move";
  registry.AddDescription(std::move(move));
  g_CmdRegistry = &registry;
  std::vector<TVXTickLog> logs(3);
  for (int n = 0; n < 3; ++n) {
    const TErrorId err = ReadTicks(folders[n] / "ticks.rpl", logs[n]);
    EXPECT_EQ(err, nullptr) << n << " " << err;
  }
  size_t common = logs[0].records.size();
  for (const TVXTickLog& log : logs) common = std::min(common, log.records.size());
  EXPECT_GT(common, 20u);
  // The first tick where a machine differs from the first one.
  std::string differs;
  for (size_t t = 0; t < common && differs.empty(); ++t) {
    for (int n = 1; n < 3 && differs.empty(); ++n) {
      const TVXTickRecord& mine = logs[n].records[t];
      const TVXTickRecord& first = logs[0].records[t];
      if (mine.tickExecTime != first.tickExecTime || !(mine.tick.hashes == first.tick.hashes)) {
        differs = "record " + std::to_string(t) + " of machine " + std::to_string(n);
      }
    }
  }
  EXPECT_EQ(differs, "");
  for (TVXTickLog& log : logs) log.records.clear();
  g_CmdRegistry = nullptr;
  GetLog().enabled = logged;
  DestroyClassRegistry();
  RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

}  // namespace
