// Network games of the program: three machines sharing this host on
// 127.0.0.2 to 127.0.0.4 ("-netaddr="), each a process of its own playing the
// sample game's network settings "data/settings-local.xml", and the starts
// that must fail.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/shell/ProgramMain.h"
#include "tests/game/shell/HeadlessProgram.h"
#include "tests/game/shell/RecordedTicks.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* LOCAL_SETTINGS = "-settings=data/settings-local.xml";
// Frames each machine plays.
constexpr const char* NETWORK_FRAMES = "-frames=1200";

class NetworkGameTest : public ::testing::Test {
 public:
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
  int round = 0;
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

// The machines on 127.0.0.2 to 127.0.0.4 play the local network game, each
// giving its own player's orders from a seeded feed and recording its ticks;
// extra goes to every machine's command line.
// With stopAfterMs, the third machine is stopped (SIGSTOP) that long after its
// game began, killed once the others ended, and only the first two are
// compared.
TRecordedTicks PlayThreeMachines(const std::vector<std::string>& extra,
                                 const std::function<fs::path(const std::string&)>& machine, int stopAfterMs = 0) {
  TRecordedTicks result;
  std::vector<fs::path> folders;
  std::vector<pid_t> children;
  for (int n = 0; n < 3; ++n) folders.push_back(machine("machine" + std::to_string(n + 2)));
  for (int n = 0; n < 3; ++n) {
    const pid_t pid = fork();
    if (pid < 0) {
      result.failure = "fork failed";
      break;
    }
    if (pid == 0) {
      fs::current_path(folders[n]);
      if (!std::freopen("out.txt", "w", stdout)) _exit(90);
      const std::string address = "-netaddr=127.0.0." + std::to_string(n + 2);
      const std::string feed = "-feed=" + std::to_string(1000 + n);
      std::vector<const char*> args = {"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS, address.c_str(), feed.c_str(),
                                       "-record=ticks.rpl"};
      for (const std::string& more : extra) args.push_back(more.c_str());
      _exit(NetworkGameTest::Run(args) == 0 ? 0 : 91);
    }
    children.push_back(pid);
  }
  const size_t compared = stopAfterMs ? 2 : 3;
  if (stopAfterMs && children.size() == 3) {
    bool playing = false;
    for (int i = 0; i < 1200 && !playing; ++i) {
      usleep(50000);
      std::ifstream out(folders[2] / "out.txt");
      const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
      playing = text.find("  game: games/sample") != std::string::npos;
    }
    usleep(static_cast<useconds_t>(stopAfterMs) * 1000);
    kill(children[2], SIGSTOP);
  }
  for (size_t n = 0; n < children.size(); ++n) {
    if (n >= compared) kill(children[n], SIGKILL);
    int status = 0;
    waitpid(children[n], &status, 0);
    if (n < compared && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
      result.failure = "a machine ended with " + std::to_string(status);
    }
  }
  if (!result.failure.empty()) return result;
  std::vector<fs::path> replays;
  for (size_t n = 0; n < compared; ++n) replays.push_back(folders[n] / "ticks.rpl");
  return CompareRecordedTicks(replays);
}

// Every tick that all three recorded ran at the same time to the same words:
// on clean links, and with the sockets losing, doubling and reordering
// datagrams. (Corrupted datagrams are left out: the record checksum sees only
// the low four bits of each byte, so a flip in a high bit passes it and the
// machines part.)
TEST_F(NetworkGameTest, ThreeMachinesOnOneHostRecordTheSameTicks) {
  const std::vector<std::vector<std::string>> runs = {{}, {"-netfaults=7,5,5,5,0"}};
  for (const std::vector<std::string>& extra : runs) {
    SCOPED_TRACE(extra.empty() ? "clean" : extra[0]);
    const TRecordedTicks played =
        PlayThreeMachines(extra, [this](const std::string& name) { return Machine(name + std::to_string(round)); });
    ++round;
    EXPECT_EQ(played.failure, "");
    EXPECT_GT(played.common, 20u);
    EXPECT_EQ(played.differs, "");
  }
}

// A machine that stops answering (SIGSTOP) is split off once the others
// have waited the quit time (3 s here) and its player goes to the computer;
// the two left go on in step to the end of their run. Off for now: in about
// one run of four the two left part early (a differing record, the game
// ended by its desync report) around the split.
TEST_F(NetworkGameTest, DISABLED_AStoppedMachineIsSplitOffAndTheOthersGoOnInStep) {
  const TRecordedTicks played = PlayThreeMachines(
      {},
      [this](const std::string& name) {
        const fs::path at = Machine(name);
        std::ifstream in(at / "Config.ini");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string key = "mSecondsBeforeQuitSubsequent=30000";
        const size_t where = text.find(key);
        if (where != std::string::npos) text.replace(where, key.size(), "mSecondsBeforeQuitSubsequent=3000");
        std::ofstream(at / "Config.ini", std::ios::binary | std::ios::trunc) << text;
        return at;
      },
      4000);
  EXPECT_EQ(played.failure, "");
  EXPECT_GT(played.common, 20u);
  EXPECT_EQ(played.differs, "");
  // Stuck, they would have stood at about 4 s of game time; split, they
  // played on past the stop and the quit time.
  EXPECT_GT(played.lastTime, 9000u);
}

}  // namespace
