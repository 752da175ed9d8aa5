// Two machines of the program's network game, processes of their own on
// 127.0.0.2 and 127.0.0.3, start one generated map: each generates it from
// the same request and the same synchronised generator, so every tick both
// recorded ran to the same words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/frontend/GameSetup.h"
#include "tests/game/shell/ThreeMachines.h"

namespace {

// The test settings of a network game on a generated map: the continent at
// its small size, players 1 and 2 on the two machines, each on a team of its
// own with a people drawn as the game starts.
std::string RandomMapSettings() {
  return std::string("<test>\n"
                     "\t<game type=\"multi\"/>\n"
                     "\t<randommap template=\"") +
         DEFAULT_SETUP_TEMPLATE +
         "\" size=\"8192\"/>\n"
         "\t<settings decoranims=\"yes\" colorize=\"no\" syncseed=\"4242\" normseed=\"22\"/>\n"
         "\t<player id=\"1\" red=\"200\" green=\"40\" blue=\"32\" ip=\"127.0.0.2\" ai=\"\" difficulty=\"2\"/>\n"
         "\t<player id=\"2\" red=\"40\" green=\"72\" blue=\"208\" ip=\"127.0.0.3\" ai=\"\" difficulty=\"2\"/>\n"
         "\t<thisplayer id=\"1\"/>\n"
         "</test>\n";
}

// Off in the suite: both machines generate the map, open its view and play,
// but a generated map gives the players buildings and no units, so the
// feed ("-feed=") finds nothing to order and the replays, which keep the
// ticks that ran orders, hold no tick to compare. The same two machines on
// the sample game record theirs in step.
TEST(RandomMapNetworkTest, DISABLED_TwoMachinesStartOneGeneratedMapInStep) {
  three_machines::CThreeMachines machines;
  three_machines::TRun run;
  run.machines = 2;
  run.all = {"-ticks=100"};
  run.settingsFile = RandomMapSettings();
  std::vector<std::filesystem::path> folders;
  const TRecordedTicks played = machines.Play(run, "random", &folders);
  ASSERT_EQ(played.failure, "");
  EXPECT_GT(played.common, 20u) << three_machines::MachineOutput(folders[0]);
  EXPECT_EQ(played.differs, "");
  for (const std::filesystem::path& folder : folders) {
    const std::string out = three_machines::MachineOutput(folder);
    EXPECT_NE(out.find("randommap"), std::string::npos) << out;
  }
}

}  // namespace
