// The strength and holdings counts in the sample game with a computer
// player (the Romans, player 2 to the scripts) and two armies facing each
// other: the counts the game's script machine answers follow the armies
// the units fill, every player record stands on one side of another, the
// sample's towns count by the kind of their centre, and the strength around
// each army's centre holds its units' as its own side's.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/UnitEval.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 STRENGTH_AI_PLAYER = 1;
constexpr i32 STRENGTH_SIDE_UNITS = 16;
constexpr u32 STRENGTH_TICKS = 20;

class StrengthHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      TVXPlayerData& computer = settings.playerdata[STRENGTH_AI_PLAYER];
      computer.control = ctrComputer;
      computer.aiscript = "DEFAULT";
      computer.difficulty = AI_DIFFICULTY_NORMAL;
    });
    ASSERT_EQ(started, nullptr) << started;
    memory.bytes = reinterpret_cast<u8*>(stack.data());
    memory.size = static_cast<u32>(sizeof stack);
    HandleAllocAsync(&memory.handle, &memory);
  }
  void TearDown() override {
    HandleFree(memory.handle);
    harness.End();
  }

  // The native of that name and argument count, called as the interpreter
  // does; its int answer (0 for a void one).
  i32 Call(const char* name, const std::vector<i32>& ints, const char* text = nullptr, bool point = false) {
    const std::vector<u32>* found = g_ScriptVM.GetTables().FunctionsNamed(name);
    EXPECT_NE(found, nullptr) << name;
    if (!found) return 0;
    const TScriptFuncDesc& desc = g_ScriptVM.GetTables().functions[found->front()];
    TScriptStack s;
    s.base = s.sp = reinterpret_cast<u8*>(stack.data()) + 64;
    s.end = reinterpret_cast<u8*>(stack.data()) + sizeof stack;
    s.stackHandle = memory.handle;
    size_t next = 0;
    for (u16 i = 0; i < desc.argCount; ++i) {
      const u16 id = ScriptTypeId(desc.argTypes[i]);
      if (ScriptTypeIsRef(desc.argTypes[i])) {
        s.PushRef({memory.handle, 4 * static_cast<u32>(ints[next++])});
      } else if (id == SCRIPT_TYPE_STR) {
        s.PushStr(ScriptStrNew(text));
      } else if (id == SCRIPT_TYPE_POINT && point) {
        s.PushPoint({ints[next], ints[next + 1]});
        next += 2;
      } else {
        s.Push<i32>(ints[next++]);
      }
    }
    EXPECT_EQ(g_ScriptVM.GetHandler(desc.slot)(s, nullptr), SCRIPT_CONTINUE);
    return ScriptTypeId(desc.resultType) == SCRIPT_TYPE_VOID ? 0 : s.Pop<i32>();
  }

  THarnessAIOn ai;
  CGameHarness harness;
  CScriptMemory memory;
  // Script variables 0..2 at the start; the stack above them.
  std::array<i32, 256> stack{};
};

TEST_F(StrengthHarnessTest, TheSampleGamesCountsFollowItsArmiesAndTowns) {
  std::array<i64, 2> made{};
  for (i32 side = 0; side < 2; ++side) {
    std::vector<THandle> army;
    for (i32 n = 0; n < STRENGTH_SIDE_UNITS; ++n) {
      const TPoint wanted{grown_armies::ARMY_CENTRES[side].x + (n % 4 - 2) * grown_armies::ARMY_SPACING,
                          grown_armies::ARMY_CENTRES[side].y + (n / 4 - 2) * grown_armies::ARMY_SPACING};
      CVXScriptObj* unit = harness.Make(grown_armies::ARMY_CLASSES[side][n % 2], side,
                                        harness_run::FreePlace(harness.Map(), wanted, 16));
      if (!unit) continue;
      army.push_back(unit->handle);
      made[static_cast<size_t>(side)] += CalcUnitEval(*unit) & 0xFFFF;
    }
    ASSERT_EQ(army.size(), static_cast<size_t>(STRENGTH_SIDE_UNITS));
  }
  for (u32 t = 0; t < STRENGTH_TICKS; ++t) ASSERT_TRUE(harness.Tick());

  // The armies' own figures, through the game's script machine.
  i64 allUnits = 0;
  for (i32 id = 1; id <= AI_PLAYER_COUNT; ++id) {
    const CVXArmy* army = GetPlayerArmy(id - 1);
    ASSERT_NE(army, nullptr);
    EXPECT_EQ(Call("MilUnits", {id}), army->MilUnits) << id;
    EXPECT_EQ(Call("MilEval", {id}), army->GetSquadEvalSum()) << id;
    allUnits += army->MilUnits;
  }
  EXPECT_GE(Call("MilUnits", {1}), STRENGTH_SIDE_UNITS);
  EXPECT_GE(Call("MilUnits", {2}), STRENGTH_SIDE_UNITS);
  EXPECT_GT(Call("MilEval", {2}), 0);
  // Every record is the player's own, an ally's or an enemy's.
  for (const i32 id : {1, 2}) {
    EXPECT_EQ(Call("AllyMilUnits", {id}) + Call("EnemyMilUnits", {id}), allUnits) << id;
    EXPECT_EQ(Call("EnemyMilEval", {id}), Call("EnemyPlayersEval", {id, 0, 1, 2})) << id;
    EXPECT_LE(stack[0], stack[1]);
  }
  EXPECT_GE(Call("EnemyMilEval", {1}), Call("MilEval", {2}));

  // The towns by the kind of their centre.
  i32 strongholds = 0, villages = 0, outposts = 0;
  for (i32 id = 1; id <= AI_PLAYER_COUNT; ++id) {
    strongholds += Call("Strongholds", {id});
    villages += Call("Villages", {id});
    outposts += Call("Outposts", {id});
  }
  // Each side has its stronghold; the sample's outposts all have owners
  // among the player records.
  EXPECT_EQ(Call("Strongholds", {1}), 1);
  EXPECT_EQ(Call("Strongholds", {2}), 1);
  EXPECT_GE(strongholds, 2);
  EXPECT_GT(villages + outposts, 0);
  EXPECT_EQ(Call("Outposts", {0}), outposts);

  // Around each army's centre at least the strength of the units made there
  // counts as its own side's, and nothing of its own as an ally's.
  for (i32 side = 0; side < 2; ++side) {
    const TPoint at = grown_armies::ARMY_CENTRES[side];
    Call("Eval", {side + 1, at.x, at.y, 400, 0, 1, 2}, nullptr, true);
    EXPECT_GE(stack[0], made[static_cast<size_t>(side)]) << side;
    EXPECT_EQ(stack[1], 0) << side;
  }
}

}  // namespace
