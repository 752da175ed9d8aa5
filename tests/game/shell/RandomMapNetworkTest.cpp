// Two machines of the program's network game, processes of their own on
// 127.0.0.2 and 127.0.0.3, start one generated map: each generates it from
// the same request and the same synchronised generator. Every object the
// generation places folds its position into the game's words, and the
// machines compare those words tick by tick from tick 2 on: two maps that
// differ in one placed object end the game with a desync report on both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/frontend/GameSetup.h"
#include "tests/game/shell/ThreeMachines.h"

namespace {

// The test settings of a network game on a generated map: the continent at
// its small size, players 1 and 2 on the two machines, each on a team of its
// own with a people drawn as the game starts. seed draws the map.
std::string RandomMapSettings(const char* seed) {
  return std::string("<test>\n"
                     "\t<game type=\"multi\"/>\n"
                     "\t<randommap template=\"") +
         DEFAULT_SETUP_TEMPLATE +
         "\" size=\"8192\"/>\n"
         "\t<settings decoranims=\"yes\" colorize=\"no\" syncseed=\"" +
         seed +
         "\" normseed=\"22\"/>\n"
         "\t<player id=\"1\" red=\"200\" green=\"40\" blue=\"32\" ip=\"127.0.0.2\" ai=\"\" difficulty=\"2\"/>\n"
         "\t<player id=\"2\" red=\"40\" green=\"72\" blue=\"208\" ip=\"127.0.0.3\" ai=\"\" difficulty=\"2\"/>\n"
         "\t<thisplayer id=\"1\"/>\n"
         "</test>\n";
}

// Ticks each machine plays: far past the first compared tick.
constexpr unsigned RANDOM_MAP_TICKS = 60;

// The tick a machine's console says its tick limit ended the game at, 0
// when the game ended otherwise.
unsigned TickLimitReached(const std::string& out) {
  const std::string line = "  tick limit: reached at tick ";
  const size_t at = out.find(line);
  return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(out.substr(at + line.size())));
}

// Both machines generated the map ("randommap" names the request's template
// on the console); with one seed they play to the tick limit without a
// report, with the second machine's seed changed each reports the other's
// words as differing at the first compared tick, well before the limit.
TEST(RandomMapNetworkTest, TwoMachinesAgreeOnOneGeneratedMapAndDisagreeOnTwo) {
  struct Case {
    const char* name;
    const char* secondSeed;
    bool agree;
  };
  const Case cases[] = {{"same", "4242", true}, {"other", "4243", false}};
  three_machines::CThreeMachines machines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    three_machines::TRun run;
    run.machines = 2;
    run.all = {"-ticks=" + std::to_string(RANDOM_MAP_TICKS)};
    run.settingsFile = RandomMapSettings("4242");
    run.lastSettingsFile = RandomMapSettings(c.secondSeed);
    std::vector<std::filesystem::path> folders;
    const TRecordedTicks played = machines.Play(run, std::string(c.name) + "-", &folders);
    ASSERT_EQ(played.failure, "");
    ASSERT_EQ(folders.size(), 2u);
    std::vector<three_machines::TDesyncReport> reports;
    for (size_t n = 0; n < folders.size(); ++n) {
      SCOPED_TRACE("machine " + std::to_string(n + 2));
      const std::string out = three_machines::MachineOutput(folders[n]);
      EXPECT_NE(out.find("randommap"), std::string::npos) << out;
      reports.push_back(three_machines::ReadDesyncReport(folders[n], "127.0.0." + std::to_string(n + 2)));
      if (c.agree) {
        EXPECT_EQ(reports.back().failure, "0 reports");
        EXPECT_GE(TickLimitReached(out), RANDOM_MAP_TICKS) << out;
      } else {
        ASSERT_EQ(reports.back().failure, "");
        EXPECT_EQ(TickLimitReached(out), 0u) << out;
        EXPECT_NE(reports.back().hash, reports.back().comparedTo);
        EXPECT_LT(reports.back().tick, 10u);
      }
    }
    if (!c.agree) {
      EXPECT_EQ(reports[0].hash, reports[1].comparedTo);
      EXPECT_EQ(reports[1].hash, reports[0].comparedTo);
    }
  }
}

}  // namespace
