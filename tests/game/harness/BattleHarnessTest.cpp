// A battle of 200 units in the real game over the sample map: a hundred of
// each people (axemen and slingers against legionaries and javelineers)
// stand in two blocks facing each other south of the Roman town, whose
// forum shoots arrows at the Gauls in its reach. The front seven ranks of
// each are ordered through the pump to attack towards the other block; the
// rest fight what comes into their sight with their idle method. The battle runs until one people has no
// unit standing. A second run from the start agrees with the first hash by
// hash; saves taken in it at ticks drawn from a fixed seed, each loaded
// into a fresh game, run on to the first run's hash words and units' state
// at every later tick; save, load, save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "zovm/base/Random.h"

namespace {

// The longest the battle may take; it ends well before.
constexpr u32 BATTLE_TICK_LIMIT = 6000;
// The two blocks: ten ranks of ten, the fighters at close quarters in the
// front six ranks, the ranged ones behind them; the blocks' fronts start
// BATTLE_GAP apart, within the ranged fighters' sight.
constexpr i32 BATTLE_RANKS = 10;
constexpr i32 BATTLE_FILES = 10;
constexpr i32 BATTLE_MELEE_RANKS = 6;
constexpr i32 BATTLE_SPACING = 90;
constexpr i32 BATTLE_GAP = 500;
// The battle's middle lies this far south of the Roman forum: the forum's
// arrows reach the blocks' near flanks.
constexpr i32 BATTLE_SOUTH_OF_FORUM = 1100;
// The Roman town's own units within this reach of the forum go inside it.
constexpr i32 BATTLE_GARRISON_REACH = 800;
// The peoples: player index, class at close quarters, ranged class, and
// which way the block faces (+1 east, -1 west).
struct TBattleSide {
  i32 player;
  const char* melee;
  const char* ranged;
  i32 facing;
};
constexpr TBattleSide BATTLE_SIDES[] = {
    {0, "GaulAxeman", "GaulSlinger", +1},
    {1, "RomanLegionary", "RomanJavelineer", -1},
};
// Orders through the pump: on the first BATTLE_ORDERS ticks one unit a
// tick, the peoples in turn, front rank first, is ordered to attack towards
// the middle of the other block (the front seven ranks of each people: the
// blocks' fronts part by more than a sight once the first clash is over).
constexpr u32 BATTLE_ORDERS = 140;
// The seed of the save ticks and how many saves are reloaded.
constexpr u32 BATTLE_SAVE_SEED = 42;
constexpr u32 BATTLE_SAVES = 4;

using TBattleTick = harness_run::TTickWords;

// A run of the battle as far as it went: every tick's words, and the units
// standing of each people at its end.
struct TBattleRun {
  std::vector<TBattleTick> ticks{1};  // ticks[0] unused: ticks count from 1
  u32 standing[2] = {};
  u32 endTick = 0;
  i32 forumLastShot = 0;
};

class BattleHarnessTest : public ::testing::Test {
 public:
  // A new game with both blocks made; the units' handles by people, front
  // rank first.
  void StartBattle() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    for (auto& side : army) side.clear();
    forum = nullptr;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const CVXScriptClass* cls = object->GetScriptClass();
      if (cls && cls->name == "RomanHall") forum = ObjectCast<CVXBuilding>(object);
    }
    ASSERT_NE(forum, nullptr) << "the sample map's Roman forum";
    centre = {forum->GetPos().x, forum->GetPos().y + BATTLE_SOUTH_OF_FORUM};
    // The town's garrison goes inside: the people in the forum's holder man
    // its walls (without them it does not shoot).
    const CVXSettlement* town = forum->GetSettlement();
    ASSERT_NE(town, nullptr);
    ASSERT_NE(town->GetHolder(), nullptr);
    u32 manning = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* soldier = ObjectCast<CVXUnit>(object);
      if (!soldier || soldier->GetPlayerIndex() != 1 || forum->GetDistanceTo(*soldier) > BATTLE_GARRISON_REACH) continue;
      if (soldier->EnterHolder(town->GetHolder()->handle, true) != 0) ++manning;
    }
    ASSERT_GT(manning, 0u) << "nobody of the Roman town went inside";
    for (const TBattleSide& side : BATTLE_SIDES) {
      for (i32 rank = 0; rank < BATTLE_RANKS; ++rank) {
        for (i32 file = 0; file < BATTLE_FILES; ++file) {
          const char* cls = rank < BATTLE_MELEE_RANKS ? side.melee : side.ranged;
          const TPoint at = FreePlace({centre.x - side.facing * (BATTLE_GAP / 2 + rank * BATTLE_SPACING),
                                       centre.y + (file - BATTLE_FILES / 2) * BATTLE_SPACING});
          CVXScriptObj* made = harness.Make(cls, side.player, at);
          ASSERT_NE(made, nullptr) << cls;
          ASSERT_NE(ObjectCast<CVXUnit>(made), nullptr) << cls << " makes no unit";
          army[side.player].push_back(made->handle);
        }
      }
    }
  }

  // The passable point nearest the wanted one on a 16-unit spiral: the
  // blocks stand on open ground wherever the map's field has a stone.
  TPoint FreePlace(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 8); }

  CVXUnit* Unit(THandle handle) { return ObjectCast<CVXUnit>(HandleGet(handle)); }
  bool Standing(THandle handle) {
    const CVXUnit* unit = Unit(handle);
    return unit && !unit->IsDead();
  }
  u32 StandingOf(i32 player) {
    return static_cast<u32>(std::count_if(army[player].begin(), army[player].end(),
                                          [&](THandle handle) { return Standing(handle); }));
  }

  // The pump's orders of the tick: the unit of this tick's turn, when it
  // still stands, attacks towards the other block's middle.
  void Drive(u32 tick) {
    if (tick > BATTLE_ORDERS) return;
    const i32 player = static_cast<i32>((tick - 1) % 2);
    const THandle handle = army[player][(tick - 1) / 2];
    CVXUnit* unit = Unit(handle);
    if (!unit || unit->IsDead()) return;
    const TBattleSide& side = BATTLE_SIDES[player];
    const TPoint enemy{centre.x + side.facing * (BATTLE_GAP / 2 + BATTLE_RANKS * BATTLE_SPACING / 2),
                       centre.y};
    ASSERT_EQ(harness.Order(player, unit, "attack", enemy), nullptr);
  }

  // The hash words and every unit's handle, owner, position, health and
  // death, in the order of the blocks.
  TBattleTick Observe() {
    TBattleTick seen;
    seen.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    for (const auto& side : army) {
      for (THandle handle : side) {
        const CVXUnit* unit = Unit(handle);
        word = HarnessFold(word, handle);
        if (!unit) {
          word = HarnessFold(word, -1);
          continue;
        }
        for (i64 value : {i64{unit->GetPlayerIndex()}, i64{unit->GetPos().x}, i64{unit->GetPos().y},
                          i64{unit->health}, i64{unit->IsDead()}}) {
          word = HarnessFold(word, value);
        }
      }
    }
    seen.watched = word;
    return seen;
  }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  bool Over() { return StandingOf(0) == 0 || StandingOf(1) == 0; }

  // The battle from its start to its end (or the limit); saves at the ticks
  // given, settled; a want, when given, must agree at every tick.
  void Fight(TBattleRun& run, const std::vector<u32>& saveTicks, std::vector<std::pair<u32, THarnessSave>>* saves,
             const TBattleRun* want) {
    StartBattle();
    ASSERT_FALSE(HasFatalFailure());
    for (u32 tick = 1; tick <= BATTLE_TICK_LIMIT; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      run.ticks.push_back(Observe());
      if (want) {
        ASSERT_LT(tick, want->ticks.size()) << "the second run went on past the first one's end";
        ASSERT_EQ(run.ticks[tick], want->ticks[tick]) << "the runs part at tick " << tick;
      }
      if (saves && std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
        saves->push_back({tick, harness.SaveSettled()});
      }
      if (Over()) {
        run.endTick = tick;
        break;
      }
    }
    run.forumLastShot = forum->gt_lastfired;
    run.standing[0] = StandingOf(0);
    run.standing[1] = StandingOf(1);
  }

  CGameHarness harness;
  std::vector<THandle> army[2];
  CVXBuilding* forum = nullptr;
  TPoint centre{0, 0};
};

TEST_F(BattleHarnessTest, TwoHundredUnitsFightToTheEndAndRunsAndReloadsAgreeHashByHash) {
  TBattleRun first;
  Fight(first, {}, nullptr, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  // The battle ended: one people has nobody standing, the other somebody.
  ASSERT_NE(first.endTick, 0u) << "no end after " << BATTLE_TICK_LIMIT << " ticks; standing " << first.standing[0]
                               << " and " << first.standing[1];
  EXPECT_TRUE((first.standing[0] == 0) != (first.standing[1] == 0))
      << first.standing[0] << " and " << first.standing[1];
  // The forum shot at the Gauls.
  EXPECT_GT(first.forumLastShot, 0);
  // The blocks met: somebody was hit in the first third of the battle.
  EXPECT_NE(first.ticks[first.endTick / 3].watched, first.ticks[first.endTick / 3 + 1].watched);

  // One save tick in each quarter of the battle, drawn from a fixed seed.
  CLcgRandom pick;
  pick.Seed(BATTLE_SAVE_SEED);
  std::vector<u32> saveTicks;
  const u32 quarter = first.endTick / BATTLE_SAVES;
  ASSERT_GT(quarter, 2u);
  for (u32 q = 0; q < BATTLE_SAVES; ++q) {
    saveTicks.push_back(q * quarter + static_cast<u32>(pick.Range(1, static_cast<i32>(quarter) - 1)));
  }

  // The second run agrees with the first at every tick and ends with it.
  TBattleRun second;
  std::vector<std::pair<u32, THarnessSave>> saves;
  Fight(second, saveTicks, &saves, &first);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(second.endTick, first.endTick);
  ASSERT_EQ(saves.size(), BATTLE_SAVES);

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(saveTick);
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    for (u32 tick = saveTick + 1; tick <= first.endTick; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      const TBattleTick seen = Observe();
      const TBattleTick& want = first.ticks[tick];
      if (seen != want) {
        ADD_FAILURE() << "first difference at tick " << tick << ": units " << (seen.watched == want.watched)
                      << ", slots " << seen.hashes.slots << " vs " << want.hashes.slots << ", threads "
                      << seen.hashes.threads << " vs " << want.hashes.threads;
        break;
      }
    }
    EXPECT_TRUE(Over()) << "the reloaded battle did not end with the first";
  }
}

}  // namespace
