// The sample game with its computer players switched on, as the program
// plays it (every AI service registered, so the map's own units are in the
// armies from the start): their main scripts rank the areas and run the
// shipped strategies (defend, attack, explore, besiege), which command their
// squads through the squad functions and the order queue. Two runs from the
// start give the same words at every tick; a save at ticks drawn from a fixed
// seed, loaded into a fresh game, runs on to the uninterrupted run's words.
// The Romans storm the Gauls' town; with the Gauls' field army away, their
// siege sets down catapults before the gate, builds them and breaks the gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIRunners.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXGate.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameAI.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 AISTRAT_TICKS = 900;
// The march from the Romans' town to the Gauls' gate takes some 700 ticks.
constexpr u32 AISTRAT_STORM_TICKS = 1500;
// Ticks for a siege of the town without its field army to break the gate.
constexpr u32 AISTRAT_SIEGE_TICKS = 2400;
constexpr u32 AISTRAT_SAVE_SEED = 1111;
constexpr u32 AISTRAT_SAVES = 2;
// The Romans' computer player (player index 1) and the Gauls (0), who play
// nothing.
constexpr i32 AISTRAT_ROMANS = 1;
constexpr i32 AISTRAT_GAULS = 0;

i32 AIStratConstant(const char* name) {
  const TScriptConstant* c = g_ScriptVM.GetTables().FindConstant(name);
  return c ? c->value : -1;
}

class AIStrategiesHarnessTest : public ::testing::Test {
 protected:

  void StartRun() {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      settings.playerdata[AISTRAT_ROMANS].control = ctrComputer;
      settings.playerdata[AISTRAT_ROMANS].aiscript = "default";
    });
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(GetPlayerAI(AISTRAT_ROMANS), nullptr) << "the Romans play without a computer player";
  }

  // The game's words and a word over every computer player's squads (state,
  // flags, order, areas, units) and strategies.
  harness_run::TTickWords Observe() {
    harness_run::TTickWords out;
    out.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) {
      const CVXArmy* army = GetPlayerArmy(p);
      if (!army) continue;
      for (const auto& squad : army->Squads) {
        for (i64 v : {i64{squad->State}, i64{squad->Flags}, i64{squad->Order}, i64{squad->DestGAIKA},
                      i64{squad->GAIKAIn}, i64(squad->Units.handles.size())})
          word = HarnessFold(word, v);
      }
      if (const CVXAI* ai = GetPlayerAI(p)) {
        for (const LAIKA& view : ai->LAIKAs) word = HarnessFold(word, i64{view.strat} << 16 | view.flags);
      }
    }
    out.watched = word;
    return out;
  }

  void Run(std::vector<harness_run::TTickWords>& out, u32 saveTick, THarnessSave* save, u32 ticks = AISTRAT_TICKS,
           bool fieldArmyAway = false) {
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    if (fieldArmyAway) SendTheGaulsFieldArmyAway();
    out.assign(1, {});
    for (u32 tick = 1; tick <= ticks; ++tick) {
      ASSERT_TRUE(harness.Tick()) << tick;
      out.push_back(Observe());
      NoteStorming();
      NoteSiege(tick);
      NoteScouts();
      if (save && tick == saveTick) *save = harness.SaveSettled();
    }
  }

  // Saves at two ticks drawn from a fixed seed, each loaded into a fresh
  // game: save, load, save keeps the bytes, and the game runs on to the
  // uninterrupted run's words.
  void SavesRunOn(const std::vector<harness_run::TTickWords>& first, u32 ticks, bool fieldArmyAway) {
    for (u32 saveTick : harness_run::SaveTicks(AISTRAT_SAVE_SEED, ticks, AISTRAT_SAVES)) {
      SCOPED_TRACE(saveTick);
      std::vector<harness_run::TTickWords> saved;
      THarnessSave save;
      Run(saved, saveTick, &save, saveTick, fieldArmyAway);
      ASSERT_FALSE(HasFatalFailure());
      const TErrorId loaded = harness.LoadSettled(save);
      ASSERT_EQ(loaded, nullptr) << loaded;
      EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
      harness_run::RunOnAndCompare(
          saveTick + 1, ticks, first, [&](u32 tick) { ASSERT_TRUE(harness.Tick()) << tick; },
          [&] { return Observe(); },
          [](const harness_run::TTickWords& now, const harness_run::TTickWords& want) {
            return ::testing::Message() << "squads " << (now.watched == want.watched) << ", slots "
                                        << now.hashes.slots << " vs " << want.hashes.slots;
          });
    }
  }

  // The longest a squad of the Romans has been sent as a scout without a
  // new order, in game time.
  void NoteScouts() {
    for (const auto& squad : GetPlayerArmy(AISTRAT_ROMANS)->Squads) {
      if (squad->IsEmpty() || squad->State != AIStratConstant("SS_EXPLORE")) continue;
      const i64 age = i64{squad->GetThreadManager()->CurrentTime} - squad->StateSetTime;
      longestScouting = std::max(longestScouting, age);
    }
  }

  // Every Gaulish unit standing outside a building leaves the map: the town
  // keeps its walls, gate, catapult crews and garrison.
  void SendTheGaulsFieldArmyAway() {
    std::vector<THandle> away;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const auto* unit = ObjectCast<CVXUnit>(object);
      if (unit && unit->GetPlayerIndex() == AISTRAT_GAULS && unit->holder == HANDLE_NONE) away.push_back(unit->handle);
    }
    ASSERT_FALSE(away.empty()) << "the Gauls have no field army";
    for (THandle handle : away) {
      if (auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle))) unit->Erase();
    }
  }

  // The first ticks at which a Roman catapult aimed at the Gauls' gate stood
  // built and at which that gate was broken.
  void NoteSiege(u32 tick) {
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const auto* gate = ObjectCast<CVXGate>(object);
      if (!gate || gate->GetPlayerIndex() != AISTRAT_GAULS) continue;
      gauls_gate = gate->handle;
      if (gateBrokenAt == 0 && gate->GetDamageState() == BUILDING_BROKEN) gateBrokenAt = tick;
    }
    if (catapultBuiltAt != 0) return;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const auto* catapult = ObjectCast<CVXCatapult>(object);
      if (catapult && catapult->GetPlayerIndex() == AISTRAT_ROMANS && catapult->buildframe < 0 &&
          aimedAtGate.count(catapult->handle) != 0) {
        catapultBuiltAt = tick;
      }
      // The siege aims a catapult when it sets it down; its crew may aim it
      // elsewhere later.
      if (catapult && catapult->GetPlayerIndex() == AISTRAT_ROMANS && catapult->target == gauls_gate &&
          gauls_gate != HANDLE_NONE) {
        aimedAtGate.insert(catapult->handle);
      }
    }
  }

  // Whether a squad of the Romans has attacked inside the Gauls' area.
  void NoteStorming() {
    if (stormed || !g_GlobalAI) return;
    const u16 gauls = g_GlobalAI->GetSettlementGAIKA(0);
    for (const auto& squad : GetPlayerArmy(AISTRAT_ROMANS)->Squads) {
      if (squad->GAIKAIn == gauls && squad->State == AIStratConstant("SS_ATTACK") && !squad->IsEmpty()) {
        stormed = true;
        return;
      }
    }
  }

  bool stormed = false;
  i64 longestScouting = 0;
  THandle gauls_gate = HANDLE_NONE;
  std::set<THandle> aimedAtGate;
  u32 catapultBuiltAt = 0;
  u32 gateBrokenAt = 0;

  THarnessAIOn aiOn;
  CGameHarness harness;
};

TEST_F(AIStrategiesHarnessTest, TheComputersCommandTheirSquadsAndStayInStepAcrossSaves) {
  std::vector<harness_run::TTickWords> first;
  Run(first, 0, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  // What the strategies did: the Romans defend their town and besiege the
  // Gauls', and their squads were commanded and sent.
  const CVXAI* romans = GetPlayerAI(AISTRAT_ROMANS);
  ASSERT_NE(romans, nullptr);
  bool defends = false, besieges = false;
  for (const LAIKA& view : romans->LAIKAs) {
    defends = defends || view.strat == AIStratConstant("GS_DEFEND");
    besieges = besieges || view.strat == AIStratConstant("GS_BESIEGE");
  }
  EXPECT_TRUE(defends);
  EXPECT_TRUE(besieges);
  u32 commanded = 0;
  for (const auto& squad : GetPlayerArmy(AISTRAT_ROMANS)->Squads) {
    commanded += squad->State != 0 || (squad->Flags & SF_LOCKED) ? 1 : 0;
  }
  EXPECT_GT(commanded, 0u) << "no squad of the Romans was given a state";

  u32 changes = 0;
  for (u32 tick = 2; tick <= AISTRAT_TICKS; ++tick) changes += first[tick].watched != first[tick - 1].watched;
  EXPECT_GT(changes, 3u) << "the squads hardly changed";

  // The same run again gives the same words.
  std::vector<harness_run::TTickWords> again;
  Run(again, 0, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  for (u32 tick = 1; tick <= AISTRAT_TICKS; ++tick) ASSERT_EQ(again[tick], first[tick]) << "the runs part at " << tick;

  SavesRunOn(first, AISTRAT_TICKS, false);
}

// With every unit of the map in the armies, the Romans march on the Gauls'
// town and storm it.
TEST_F(AIStrategiesHarnessTest, TheRomansStormTheGaulsTown) {
  std::vector<harness_run::TTickWords> words;
  Run(words, 0, nullptr, AISTRAT_STORM_TICKS);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(stormed) << "no squad of the Romans stormed the Gauls' town";
  // Their scout, which cannot reach the heart of an area in the north, gives
  // each such area up after "ExploreWait" (within a round of the exploring
  // strategy and of the main script) rather than standing there for good.
  const i32 exploreWait = GetAIVarValue(AISTRAT_ROMANS, FindAIConstValue("ExploreWait"));
  ASSERT_GT(exploreWait, 0);
  ASSERT_GT(i64{AISTRAT_STORM_TICKS} * SINGLE_TICK_MS, exploreWait + 60000) << "the run is too short to show it";
  EXPECT_LE(longestScouting, exploreWait + 7000) << "a scout kept one area beyond the wait";
}

// The besieging squads' fighters that cannot hurt a gate set down catapults
// before it and build them, and the gate breaks; the same again gives the
// same words at every tick, and so do loads of saves made during the siege.
TEST_F(AIStrategiesHarnessTest, TheRomansBreakTheGaulsGateWithCatapults) {
  std::vector<harness_run::TTickWords> first;
  Run(first, 0, nullptr, AISTRAT_SIEGE_TICKS, true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(catapultBuiltAt, 0u) << "no Roman catapult aimed at the gate was built";
  EXPECT_NE(gateBrokenAt, 0u) << "the Gauls' gate stands";
  EXPECT_LT(catapultBuiltAt, gateBrokenAt) << "the gate broke before a catapult was built";
  const u32 built = catapultBuiltAt, broken = gateBrokenAt;

  std::vector<harness_run::TTickWords> again;
  catapultBuiltAt = gateBrokenAt = 0;
  aimedAtGate.clear();
  Run(again, 0, nullptr, AISTRAT_SIEGE_TICKS, true);
  ASSERT_FALSE(HasFatalFailure());
  for (u32 tick = 1; tick <= AISTRAT_SIEGE_TICKS; ++tick) ASSERT_EQ(again[tick], first[tick]) << "the runs part at " << tick;
  EXPECT_EQ(catapultBuiltAt, built);
  EXPECT_EQ(gateBrokenAt, broken);

  // Saved at ticks drawn from a fixed seed (catapults set down, builders on
  // their way or crewing), loaded into a fresh game, it runs on to the same
  // words.
  SavesRunOn(first, AISTRAT_SIEGE_TICKS, true);
}

}  // namespace
