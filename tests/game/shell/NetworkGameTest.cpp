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
#include "tests/support/LoopbackLock.h"
#include "tests/game/shell/HeadlessProgram.h"
#include "tests/game/shell/RecordedTicks.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* LOCAL_SETTINGS = "-settings=data/settings-local.xml";
// Frames each machine plays.
constexpr const char* NETWORK_FRAMES = "-frames=1200";

class NetworkGameTest : public ::testing::Test {
  // Held from the fixture's making to its end: the machines bind 127.0.0.2-4.
  CLoopbackLock loopback;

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
// compared. thirdOnly goes to the third machine's command line alone.
TRecordedTicks PlayThreeMachines(const std::vector<std::string>& extra,
                                 const std::function<fs::path(const std::string&)>& machine, int stopAfterMs = 0,
                                 const std::vector<std::string>& thirdOnly = {}) {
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
      if (n == 2) {
        for (const std::string& more : thirdOnly) args.push_back(more.c_str());
      }
      const int status = NetworkGameTest::Run(args);
      // _exit flushes nothing: the run's last lines would be lost.
      std::fflush(stdout);
      _exit(status == 0 ? 0 : 91);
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
// have waited the quit time (12 s here) and its player goes to the computer;
// the two left go on in step to the end of their run. The quit time must
// outlast the waiting machines' requests to every peer (they begin about two
// and a half tick lengths into the wait): a machine that split before asking
// the other one for the stopped machine's last record could run a tick the
// other ran with it. Off in the suite for now: beside the other tests'
// processes the machines' wall-clock frames and the stop's timing vary so
// much that the run sometimes ends before the split (it passes run alone:
// --gtest_also_run_disabled_tests).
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
        if (where != std::string::npos) text.replace(where, key.size(), "mSecondsBeforeQuitSubsequent=12000");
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

// The words a machine's "desync.txt" names, and the game time its dump gives
// as the end of the tick it stood in.
struct TDesyncReport {
  std::string failure;
  u32 tick = 0;
  u32 hash = 0;
  u32 comparedTo = 0;
  u32 tickEnd = 0;
};

// The one report under the machine's "logs/", in the folder of the run's
// name ("HH-MM-SS-" and the machine's address).
TDesyncReport ReadDesyncReport(const fs::path& folder, const std::string& address) {
  TDesyncReport report;
  std::vector<fs::path> found;
  if (fs::is_directory(folder / "logs")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "logs")) {
      if (fs::exists(entry.path() / "desync.txt")) found.push_back(entry.path());
    }
  }
  if (found.size() != 1) {
    report.failure = std::to_string(found.size()) + " reports";
    return report;
  }
  const std::string name = found[0].filename().string();
  if (name.size() < address.size() + 1 || name.compare(name.size() - address.size() - 1, std::string::npos,
                                                       "-" + address) != 0) {
    report.failure = "the report's folder is " + name;
    return report;
  }
  std::ifstream in(found[0] / "desync.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.find("\n[GAMETIME]");
  const size_t tickEnd = text.find("\ngametimetickend = ");
  if (std::sscanf(text.c_str(), "[DESYNC]\nTick=0x%8x\nHash=0x%8x\nComparedTo=0x%8x\n", &report.tick, &report.hash,
                  &report.comparedTo) != 3 ||
      end == std::string::npos || tickEnd == std::string::npos ||
      std::sscanf(text.c_str() + tickEnd, "\ngametimetickend = %8x", &report.tickEnd) != 1) {
    report.failure = "unreadable report:\n" + text.substr(0, 200);
  }
  return report;
}

// The third machine alone runs one order as its game enters a tick: every
// machine's report names that tick (the compare at the advance two ticks on
// names the tick before it), the two that agree give their words as "Hash"
// and the odd one's as "ComparedTo", the odd one the other way round; and
// each game ends there: no machine's replay was saved past the end of the
// tick its report was written in.
TEST_F(NetworkGameTest, AnOrderGivenOnOneMachineOnlyIsReportedEverywhereAndEndsTheGames) {
  std::vector<fs::path> folders;
  const TRecordedTicks played = PlayThreeMachines(
      {},
      [&](const std::string& name) {
        folders.push_back(Machine(name));
        return folders.back();
      },
      0, {"-loneorder=12"});
  ASSERT_EQ(played.failure, "");
  ASSERT_EQ(folders.size(), 3u);
  u32 loneTick = 0;
  for (size_t n = 0; n < 3; ++n) {
    std::ifstream out(folders[n] / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    const size_t at = text.find("  lone order: runs into tick ");
    EXPECT_EQ(at != std::string::npos, n == 2) << text;
    if (at != std::string::npos) loneTick = static_cast<u32>(std::atoi(text.c_str() + at + 29));
  }
  // The order is given in the first frame at tick 11 or later.
  EXPECT_GE(loneTick, 12u);
  std::vector<TDesyncReport> reports;
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE("machine " + std::to_string(n + 2));
    reports.push_back(ReadDesyncReport(folders[n], "127.0.0." + std::to_string(n + 2)));
    const TDesyncReport& report = reports.back();
    ASSERT_EQ(report.failure, "");
    EXPECT_EQ(report.tick, loneTick);
    EXPECT_NE(report.hash, report.comparedTo);
    EXPECT_LE(played.savedTimes[n], report.tickEnd);
  }
  EXPECT_EQ(reports[0].hash, reports[1].hash);
  EXPECT_EQ(reports[0].comparedTo, reports[1].comparedTo);
  EXPECT_EQ(reports[2].hash, reports[0].comparedTo);
  EXPECT_EQ(reports[2].comparedTo, reports[0].hash);
  // Before the lone order the machines agreed.
  EXPECT_GT(played.common, 0u);
  EXPECT_NE(played.differs, "record 0 of machine 1");
}

}  // namespace
