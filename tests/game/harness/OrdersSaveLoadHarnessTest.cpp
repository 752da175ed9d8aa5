// Orders and queries across a save in the real game over the sample map, on
// normal difficulty: the sample game's own script musters Himilco's guard
// from the map's templates (a group spawned, reduced and levelled) and walks
// it round with list orders, and sends both towns' fighters to the ford; a
// Gaulish watcher at the ford holds the guard's group, the Gauls' enemies,
// a union of the guard with everything near the ford, the Gauls' units and
// the guard's captain by name in its script's values, and, while enemies
// stand there, sends the three Gauls nearest the ford after them. Those
// orders go out in the middle of ticks, from the scripts' slices; a Gaulish
// runner also gets orders through the command pump at the start of ticks.
// A save at ticks drawn from a fixed seed, loaded into a fresh game, runs
// on to the words of the run that was never interrupted at every later tick
// (that run empties the computed queries' results at the save tick, as a
// load finds them); save, load, save gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace {

constexpr u32 ORDERSRUN_TICKS = 420;
constexpr u32 ORDERSRUN_SAVE_SEED = 4646;
constexpr u32 ORDERSRUN_SAVES = 2;
constexpr i32 ORDERSRUN_DIFFICULTY = 1;
constexpr const char* ORDERSRUN_GAME_SCRIPT = "valley_war";
constexpr const char* ORDERSRUN_GUARD = "HimilcoGuard";
// The point the watcher watches, the ford, and the runner's two ends.
constexpr TPoint ORDERSRUN_POST{5900, 5350};
constexpr TPoint ORDERSRUN_RUN_A{5600, 5800};
constexpr TPoint ORDERSRUN_RUN_B{6000, 6100};
// The runner turns every this many ticks.
constexpr u32 ORDERSRUN_RUN_EVERY = 30;

// One tick: the game's words and a word folded over every query (handle,
// references, refresh time, members) and the guard's group.
struct TOrdersTick {
  TVXGameHashes hashes;
  u64 queries = 0;
  bool operator==(const TOrdersTick&) const = default;
};

u64 FoldQuery(u64 word, CVXAQuery& query) {
  const ObjList& list = query.GetList();
  for (i64 value : {i64{query.handle}, i64{query.refcount}, i64(query.GetNextRefresh()), i64(list.handles.size())})
    word = HarnessFold(word, value);
  for (THandle member : list.handles) word = HarnessFold(word, member);
  return word;
}

class OrdersSaveLoadHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.AddClassFolder(FixtureDir() + "/orderssaveload/data/classes"); }

  TPoint Free(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 12); }

  // A new game with the game script and the watcher behind the town.
  void StartRun() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    harness.Game().difficulty = ORDERSRUN_DIFFICULTY;
    CVXSettlement* town = CVXSettlement::FromId(0);
    ASSERT_NE(town, nullptr);
    const TPoint home = town->GetCenterPos();
    CVXScriptObj* watcher = harness.Make("OrdersWatcher", 0, Free({home.x - 1600, home.y - 1600}));
    CVXScriptObj* runner = harness.Make("GaulSlinger", 0, Free(ORDERSRUN_RUN_A));
    ASSERT_TRUE(watcher && runner);
    runnerHandle = runner->handle;
    TVXCmdArgs at;
    at.x = ORDERSRUN_POST.x;
    at.y = ORDERSRUN_POST.y;
    CVXCmd* watch = CVXScriptObj::CreateCommand(watcher, "watch", CMDKIND_POINT, at);
    ASSERT_NE(watch, nullptr) << "the watcher's class has no watch";
    ASSERT_TRUE(watcher->ExecCommand(watch, true));
    const TErrorId scripts = g_CurrentMap->StartVictoryScripts(ORDERSRUN_GAME_SCRIPT, "");
    ASSERT_EQ(scripts, nullptr) << scripts;
  }

  // The runner's turn through the pump, then one tick of the game.
  void RunTick(u32 tick) {
    auto* runner = ObjectCast<CVXScriptObj>(HandleGet(runnerHandle));
    if (tick % ORDERSRUN_RUN_EVERY == 1 && runner && !runner->IsDead()) {
      const TPoint to = (tick / ORDERSRUN_RUN_EVERY) % 2 ? ORDERSRUN_RUN_B : ORDERSRUN_RUN_A;
      ASSERT_EQ(harness.Order(0, runner, "move", to), nullptr);
    }
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  TOrdersTick Observe() {
    TOrdersTick out;
    out.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    for (const TVXQueryListInfo& info : GetComputedQueryLists()) {
      for (CVXComplexQuery* query : *info.list) word = FoldQuery(word, *query);
    }
    if (CVXGroupQuery* guard = g_pGroupRegistry ? g_pGroupRegistry->Get(ORDERSRUN_GUARD) : nullptr) {
      word = FoldQuery(word, *guard);
    }
    out.queries = word;
    return out;
  }

  // A run from the start; at the save tick (when given) it saves and then
  // empties the computed results.
  void Run(std::vector<TOrdersTick>& out, u32 saveTick, THarnessSave* save) {
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    out.assign(1, TOrdersTick{});
    for (u32 tick = 1; tick <= ORDERSRUN_TICKS; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      out.push_back(Observe());
      if (save && tick == saveTick) {
        *save = harness.SaveSettled();
        ClearComputedQueryResults();
      }
    }
  }

  CGameHarness harness;
  THandle runnerHandle = HANDLE_NONE;
};

TEST_F(OrdersSaveLoadHarnessTest, ReloadsRunOnToTheUninterruptedRunsWords) {
  std::vector<TOrdersTick> first;
  Run(first, 0, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  // What happened: the guard mustered and walking, the watcher's queries
  // held, and orders given from the scripts in the middle of ticks.
  CVXGroupQuery* guard = g_pGroupRegistry->Get(ORDERSRUN_GUARD);
  ASSERT_NE(guard, nullptr);
  EXPECT_FALSE(guard->result.handles.empty()) << "the guard was not mustered";
  EXPECT_EQ(g_SetOpQueries.size(), 1u) << "the watcher's union";
  EXPECT_EQ(g_PlayerFlagsQueries.size(), 1u) << "the watcher's enemies";
  EXPECT_NE(g_pNamedObjRegistry->GetNamedObj("GuardCaptain"), nullptr);
  CVXGroupQuery* sent = g_pGroupRegistry->Get("WatchSent");
  ASSERT_NE(sent, nullptr) << "the watcher sent nobody";
  EXPECT_FALSE(sent->result.handles.empty());
  u32 changes = 0;
  for (u32 tick = 2; tick <= ORDERSRUN_TICKS; ++tick) changes += first[tick].queries != first[tick - 1].queries;
  EXPECT_GT(changes, 10u) << "the queries hardly moved";

  for (u32 saveTick : harness_run::SaveTicks(ORDERSRUN_SAVE_SEED, ORDERSRUN_TICKS, ORDERSRUN_SAVES)) {
    SCOPED_TRACE(saveTick);
    std::vector<TOrdersTick> emptied;
    THarnessSave save;
    Run(emptied, saveTick, &save);
    ASSERT_FALSE(HasFatalFailure());
    for (u32 tick = 1; tick <= saveTick; ++tick) ASSERT_EQ(emptied[tick], first[tick]) << "the runs part at " << tick;
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    harness_run::RunOnAndCompare(
        saveTick + 1, ORDERSRUN_TICKS, emptied, [&](u32 tick) { RunTick(tick); }, [&] { return Observe(); },
        [](const TOrdersTick& now, const TOrdersTick& want) {
          return ::testing::Message() << "queries " << (now.queries == want.queries) << ", slots " << now.hashes.slots
                                      << " vs " << want.hashes.slots;
        });
  }
}

}  // namespace
