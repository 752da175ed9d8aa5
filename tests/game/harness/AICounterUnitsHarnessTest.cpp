// The sample game with the Romans played by the computer: its economy script
// asks the counter-unit table ("GetCounterUnits") what to train against the
// Gauls' fighters and orders it through the order queue, whose script gives
// the hall the training by the unit's name. With the shipped table the
// Romans train what it wants most; with a damaged one the fault is reported
// with its file and line, the computer trains its people's units in turn,
// and the game goes on. A loaded game reads the table too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CounterUnits.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 COUNTERS_ROMANS = 1;
// Ticks of 150 ms: some four minutes of play, a dozen trainings at most.
constexpr u32 COUNTERS_TICKS = 1600;

class AICounterUnitsHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCounterUnits();
    ClearAIFaults();
  }
  void TearDown() override { ResetCounterUnits(); }

  void StartRun() {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      settings.playerdata[COUNTERS_ROMANS].control = ctrComputer;
      settings.playerdata[COUNTERS_ROMANS].aiscript = "default";
    });
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(GetPlayerAI(COUNTERS_ROMANS), nullptr);
  }

  // The Romans' town.
  const CVXSettlement* RomanTown() {
    for (const auto& slot : harness.Map()->GetSettlements()) {
      const auto* settlement = dynamic_cast<const CVXSettlement*>(slot.get());
      if (settlement && settlement->GetPlayerIndex() == COUNTERS_ROMANS && settlement->GetCentralBuilding()) {
        return settlement;
      }
    }
    return nullptr;
  }

  // Runs the game, noting the Romans' fighters of the trained classes in
  // the order they appear.
  void Run(std::vector<std::string>& trained) {
    std::vector<THandle> seen;
    for (u32 tick = 1; tick <= COUNTERS_TICKS; ++tick) {
      ASSERT_TRUE(harness.Tick()) << tick;
      for (CVXScriptObj* object : harness.ScriptObjects()) {
        const auto* unit = ObjectCast<CVXUnit>(object);
        if (!unit || unit->GetPlayerIndex() != COUNTERS_ROMANS || !unit->GetScriptClass()) continue;
        const std::string& name = unit->GetScriptClass()->name;
        if (name != "RHastatus" && name != "RArcher") continue;
        if (std::find(seen.begin(), seen.end(), unit->handle) != seen.end()) continue;
        seen.push_back(unit->handle);
        trained.push_back(name);
      }
    }
  }

  THarnessAIOn aiOn;
  CGameHarness harness;
};

TEST_F(AICounterUnitsHarnessTest, TheRomansTrainWhatTheTableWantsAgainstTheGauls) {
  StartRun();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(GetCounterTable().loaded);
  EXPECT_TRUE(GetAIFaults().empty());
  const CVXSettlement* town = RomanTown();
  ASSERT_NE(town, nullptr);
  // Armies of equal worth call for nothing.
  EXPECT_EQ(CalcCounterUnits(*town), (std::array<i64, COUNTER_SLOTS>{}));
  // Without their javelineers the Romans have nothing against the Gauls'
  // axemen: throwers first, legionaries beside them.
  std::vector<THandle> throwers;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const auto* unit = ObjectCast<CVXUnit>(object);
    if (unit && unit->GetScriptClass() && unit->GetScriptClass()->name == "RomanJavelineer") {
      throwers.push_back(unit->handle);
    }
  }
  ASSERT_FALSE(throwers.empty());
  for (THandle handle : throwers) {
    if (auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle))) unit->Erase();
  }
  const std::array<i64, COUNTER_SLOTS> wanted = CalcCounterUnits(*town);
  EXPECT_GT(wanted[1], wanted[0]);
  EXPECT_GT(wanted[0], 0);
  std::vector<std::string> trained;
  Run(trained);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(trained.size(), 2u);
  // Trained in turn the legionary would come first.
  EXPECT_EQ(trained[0], "RArcher");
  // A game loaded reads the table as a new one does.
  const THarnessSave save = harness.SaveSettled();
  ResetCounterUnits();
  const TErrorId loaded = harness.LoadSettled(save);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_TRUE(GetCounterTable().loaded);
}

TEST_F(AICounterUnitsHarnessTest, ADamagedTableIsReportedAndTheComputerTrainsItsUnitsInTurn) {
  {
    std::ofstream file("data/CounterUnits.xml", std::ios::binary | std::ios::trunc);
    file << "<counterunits>\n<unit class=\"RHastatus\" gold=\"256\"/>\n<unit class=\"RomanLegionaries\"/>\n"
            "</counterunits>\n";
  }
  StartRun();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(GetCounterTable().loaded);
  bool reported = false;
  for (const TAIFault& f : GetAIFaults()) {
    reported |= f.file == COUNTER_UNITS_PATH && f.line == 3 && f.message.find("RomanLegionaries") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  std::vector<std::string> trained;
  Run(trained);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(trained.size(), 2u);
  EXPECT_EQ(trained[0], "RHastatus");
  EXPECT_EQ(trained[1], "RArcher");
}

}  // namespace
