// The network game of three machines (tests/game/shell/ThreeMachines.h) over
// 10,000 ticks: every tick of every machine's record must have run at the
// same game time to the same words. The machines run to their tick count
// ("-ticks=") without pacing their unseen frames and with ticks as short as
// the machines allow ("MinTickSize" 1 ms): the lockstep still decides every
// tick, its length and delay, from the machines' records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/game/shell/ThreeMachines.h"

namespace {

constexpr unsigned TICKS = 10000;

struct TLongCase {
  const char* name;
  std::vector<std::string> faults;
};

class LongNetworkGameTest : public ::testing::TestWithParam<TLongCase> {
 protected:
  three_machines::CThreeMachines machines;
};

// The fault switch's loss, duplication, reordering and corruption (of record
// bytes where the record checksum looks) at 2 % each: a few hundred
// requests for missing records in a run.
TEST_P(LongNetworkGameTest, ThreeMachinesStayInStepFor10000Ticks) {
  three_machines::TRun run;
  run.all = {"-ticks=" + std::to_string(TICKS)};
  run.all.insert(run.all.end(), GetParam().faults.begin(), GetParam().faults.end());
  run.config = {{"MinTickSize", "1"}};
  std::vector<std::filesystem::path> folders;
  const TRecordedTicks played = machines.Play(run, "machine", &folders);
  // The machines' folders go with the test: on a failure, what each printed
  // and the end of its log (the transport's notes among them) tell why.
  const auto printed = [&] {
    const auto tail = [](const std::string& text) { return text.substr(text.size() > 6000 ? text.size() - 6000 : 0); };
    std::string all;
    for (const std::filesystem::path& folder : folders) {
      std::ifstream in(folder / "logs" / "vx.log", std::ios::binary);
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      all += "\n--- " + folder.filename().string() + " printed:\n" + tail(three_machines::MachineOutput(folder)) +
             "\n--- the end of its log:\n" + tail(log);
    }
    return all;
  };
  EXPECT_EQ(played.failure, "") << printed();
  EXPECT_EQ(played.differs, "") << printed();
  // A record per tick that ran a command: the feeds give orders in most.
  EXPECT_GT(played.common, TICKS / 2);
}

INSTANTIATE_TEST_SUITE_P(Links, LongNetworkGameTest,
                         ::testing::Values(TLongCase{"Clean", {}}, TLongCase{"Faulty", {"-netfaults=11,2,2,2,2"}}),
                         [](const ::testing::TestParamInfo<TLongCase>& item) { return std::string(item.param.name); });

}  // namespace
