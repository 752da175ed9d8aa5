// Network games of the program: three machines sharing this host on
// 127.0.0.2 to 127.0.0.4 ("-netaddr="), each a process of its own playing the
// sample game's network settings "data/settings-local.xml", and the starts
// that must fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/game/shell/ThreeMachines.h"

namespace {

namespace fs = std::filesystem;
using three_machines::LOCAL_SETTINGS;
using three_machines::MachineOutput;
using three_machines::ReadDesyncReport;
using three_machines::TDesyncReport;

// Frames each machine plays.
constexpr const char* NETWORK_FRAMES = "-frames=1200";

class NetworkGameTest : public ::testing::Test {
 protected:
  three_machines::CThreeMachines machines;
};

// A machine whose address is not in the table, or that finds no
// configuration, ends at once with the reason's word and a failed status.
TEST_F(NetworkGameTest, AMachineWithoutItsOwnEntryDoesNotStart) {
  fs::current_path(machines.Machine("stranger"));
  struct Case {
    std::vector<const char*> args;
    const char* word;
  };
  const Case cases[] = {
      {{"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS, "-netaddr=127.0.0.9"}, "TRANSPORTNOSELF"},
      // Without a name the host's own addresses count: 127.0.0.1 is not in the table.
      {{"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS}, "TRANSPORTNOSELF"},
      // Its own entry, but no password to stretch the game's key from.
      {{"-nosplash", NETWORK_FRAMES, LOCAL_SETTINGS, "-netaddr=127.0.0.2"}, "TRANSPORTNOSESSION"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(three_machines::CThreeMachines::Run(c.args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.word), std::string::npos) << err;
  }
}

// Every tick that all three recorded ran at the same time to the same words:
// on clean links, and with the sockets losing, doubling, reordering and
// corrupting datagrams (a corrupted datagram fails its seal and counts as
// lost).
TEST_F(NetworkGameTest, ThreeMachinesOnOneHostRecordTheSameTicks) {
  const std::vector<std::vector<std::string>> runs = {{NETWORK_FRAMES}, {NETWORK_FRAMES, "-netfaults=7,5,5,5,5"}};
  int round = 0;
  for (const std::vector<std::string>& all : runs) {
    SCOPED_TRACE(all.back());
    three_machines::TRun run;
    run.all = all;
    const TRecordedTicks played = machines.Play(run, "round" + std::to_string(round++) + "-");
    EXPECT_EQ(played.failure, "");
    EXPECT_GT(played.common, 20u);
    EXPECT_EQ(played.differs, "");
  }
}

// The third machine hangs (it stops itself with SIGSTOP as its game enters
// tick 40); the other two wait the quit time (12 s here), split it off, give
// its player to the computer and go on in step to tick 150, which they can
// reach only after the split: the run cannot end before it, however slowly
// the machines play beside other tests. During the wait their feeds queue far
// more orders than one record holds; those wait for later records. The quit time must outlast the waiting
// machines' requests to every peer (they begin about two and a half tick
// lengths into the wait): a machine that split before asking the other one
// for the stopped machine's last record could run a tick the other ran with
// it.
TEST_F(NetworkGameTest, AStoppedMachineIsSplitOffAndTheOthersGoOnInStep) {
  std::vector<fs::path> folders;
  three_machines::TRun run;
  run.all = {"-ticks=150"};
  run.third = {"-freezeat=40"};
  run.thirdFreezes = true;
  run.config = {{"mSecondsBeforeQuitSubsequent", "12000"}, {"MinTickSize", "20"}};
  const TRecordedTicks played = machines.Play(run, "machine", &folders);
  EXPECT_EQ(played.failure, "");
  EXPECT_EQ(played.differs, "");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_NE(MachineOutput(folders[2]).find("  frozen: at tick 40"), std::string::npos);
  // Both ended at their tick limit (status 0), far past the stop, and the
  // split that forgot the third player (slot 2) is among the ticks both ran.
  EXPECT_GT(played.common, 100u);
  EXPECT_EQ(played.splitMasks, std::vector<u32>{1u << 2});
}

// The third machine's player hands its side to the computer ("-assistat=",
// the player's own order, as the script function "AIAssist" posts it): every
// machine records the request in the same record and hands over the same
// side there, and all three go on in step to the end, the third player's
// orders still coming from its feed beside the computer's.
TEST_F(NetworkGameTest, ASideHandedToTheComputerKeepsTheThreeMachinesInStep) {
  std::vector<fs::path> folders;
  three_machines::TRun run;
  run.all = {"-ticks=90"};
  run.third = {"-assistat=30"};
  const TRecordedTicks played = machines.Play(run, "machine", &folders);
  ASSERT_EQ(played.failure, "");
  EXPECT_EQ(played.differs, "");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_NE(MachineOutput(folders[2]).find("  assist: posted at tick "), std::string::npos);
  ASSERT_EQ(played.assists.size(), 3u);
  ASSERT_EQ(played.assists[0].size(), 1u);
  EXPECT_EQ(played.assists[0][0].second, 2) << "the third machine's player (slot 2)";
  EXPECT_LT(played.assists[0][0].first + 10, played.common) << "the machines ran well past it";
  for (size_t n = 1; n < 3; ++n) EXPECT_EQ(played.assists[n], played.assists[0]) << "machine " << n;
}

// The third machine alone runs one order as its game enters a tick: every
// machine's report names that tick (the compare at the advance two ticks on
// names the tick before it), the two that agree give their words as "Hash"
// and the odd one's as "ComparedTo", the odd one the other way round; and
// each game ends there: no machine's replay was saved past the end of the
// tick its report was written in.
TEST_F(NetworkGameTest, AnOrderGivenOnOneMachineOnlyIsReportedEverywhereAndEndsTheGames) {
  std::vector<fs::path> folders;
  three_machines::TRun run;
  run.all = {NETWORK_FRAMES};
  run.third = {"-loneorder=12"};
  const TRecordedTicks played = machines.Play(run, "machine", &folders);
  ASSERT_EQ(played.failure, "");
  ASSERT_EQ(folders.size(), 3u);
  u32 loneTick = 0;
  for (size_t n = 0; n < 3; ++n) {
    const std::string text = MachineOutput(folders[n]);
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
