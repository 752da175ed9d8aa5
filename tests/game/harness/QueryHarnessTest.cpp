// Every kind of computed query over the sample map while a Gaul hero leads
// its army out of the Gauls' town and back and some of its soldiers fall:
// the buildings and the guards of the town, the hero's sight and army, the
// party, one soldier, the Gauls' units, the Gauls' enemies, a rectangle and
// a circle around the town and a union of two of them, each held as a
// script value holds it and read every tick.
// Results change only when a query refreshes or its dead-member thread
// runs (which leaves no dead member); two runs agree word by word. Saves at
// ticks drawn from a fixed seed, loaded into a fresh game, agree at every
// later tick with a run whose computed results were emptied at the save
// tick, since a save keeps the queries with their refresh times but not
// their results.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 QUERYRUN_TICKS = 360;
constexpr u32 QUERYRUN_SAVE_SEED = 4545;
constexpr u32 QUERYRUN_SAVES = 3;
constexpr i32 QUERYRUN_SOLDIERS = 6;
// The hero marches out at the first tick and back at QUERYRUN_RETURN_TICK;
// a soldier falls at each of the kill ticks.
constexpr u32 QUERYRUN_RETURN_TICK = 150;
constexpr u32 QUERYRUN_KILL_TICKS[] = {40, 95, 210};
constexpr i32 QUERYRUN_MARCH = 1800;

// One tick as the test sees it: the game's words and a word folded over
// every computed query (handle, count, refresh time, members).
struct TQueryRunTick {
  TVXGameHashes hashes;
  u64 queries = 0;
  bool operator==(const TQueryRunTick&) const = default;
};

// What a query looked like at the previous tick.
struct TQueryRunSeen {
  THandle handle = HANDLE_NONE;
  std::vector<THandle> members;
  u32 nextRefresh = 0;
  u32 sweep = 0;
};

// Every computed query in saving order, the party query in its place.
std::vector<CVXComplexQuery*> QueryRunAll() {
  std::vector<CVXComplexQuery*> all;
  const auto lists = GetComputedQueryLists();
  for (u32 n = 0; n < COMPUTED_QUERY_LIST_COUNT; ++n) {
    if (n == PARTY_QUERY_BEFORE_LIST && g_PartyQuery) all.push_back(g_PartyQuery);
    all.insert(all.end(), lists[n].list->begin(), lists[n].list->end());
  }
  return all;
}

u32 QueryRunSweepTime(CVXComplexQuery& query) {
  const TVXThread* thread = query.FindThread(QUERY_REFRESH_THREAD);
  return thread ? thread->time : 0;
}

std::vector<THandle> QueryRunHandles(CVXComplexQuery& query) {
  const ObjList& list = query.GetList();
  return {list.handles.begin(), list.handles.end()};
}

// The class at the root of a class's tree.
std::string QueryRunRootClass(const CVXScriptClass* scriptClass) {
  while (scriptClass && scriptClass->parent) scriptClass = scriptClass->parent;
  return scriptClass ? scriptClass->name : std::string();
}

class QueryHarnessTest : public ::testing::Test {
 protected:
  // The town, the hero and its army beside the town's hall, and the queries.
  void StartRun() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    CVXSettlement* town = CVXSettlement::FromId(0);
    ASSERT_NE(town, nullptr);
    const CVXBuilding* hall = town->GetCentralBuilding();
    ASSERT_NE(hall, nullptr);
    home = town->GetCenterPos();
    auto* hero =
        ObjectCast<CVXHero>(harness.Make("GaulHero", town->GetPlayerIndex(), Free({home.x + 300, home.y + 300})));
    ASSERT_NE(hero, nullptr);
    heroHandle = hero->handle;
    soldiers.clear();
    for (i32 n = 0; n < QUERYRUN_SOLDIERS; ++n) {
      const char* cls = n % 2 ? "GaulSlinger" : "GaulAxeman";
      auto* soldier = ObjectCast<CVXUnit>(
          harness.Make(cls, town->GetPlayerIndex(), Free({home.x + 200 + 80 * (n % 3), home.y + 450 + 80 * (n / 3)})));
      ASSERT_NE(soldier, nullptr) << cls;
      ASSERT_TRUE(soldier->AttachHero(hero)) << cls;
      soldiers.push_back(soldier->handle);
    }
    const std::string unitRoot = QueryRunRootClass(hero->GetScriptClass());
    const std::string buildingRoot = QueryRunRootClass(hall->GetScriptClass());
    ASSERT_FALSE(unitRoot.empty());
    const i32 gauls = town->GetPlayerIndex();
    std::vector<CVXComplexQuery*> held = {
        CVXBuildingsInSettlementQuery::FindOrCreate(town->name, buildingRoot),
        CVXUnitsInSettlementQuery::FindOrCreate(town->name, unitRoot, UNITS_GUARDING),
        CVXObjsInSightQuery::FindOrCreate(hero, unitRoot, -1, 0),
        CVXAttachedUnitsQuery::FindOrCreate(hero, "GaulAxeman"),
        CVXPartyQuery::Get(),
        CVXObjQuery::FindOrCreate(soldiers[0]),
        CVXClassPlayerAreaQuery::FindOrCreate(gauls, unitRoot, HANDLE_NONE),
        CVXPlayerFlagsQuery::FindOrCreate(gauls, RELATION_ENEMY, "Object"),
        CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{home.x - 800, home.y - 800, home.x + 800, home.y + 800}),
                                       unitRoot),
        CVXCircleAreaQuery::FindOrCreate(TCircleArea(home.x, home.y, 900), unitRoot + "," + buildingRoot),
    };
    held.push_back(CVXSetOpQuery::FindOrCreate(SETOP_UNION, held[2], held[3]));
    for (CVXComplexQuery* query : held) query->AddRef();
    own.clear();
    for (CVXComplexQuery* query : held) own.push_back(query->handle);
    // The running game answers settlements and armies: the town's building
    // list in its order, the hero's army in joining order.
    const auto& buildings = town->GetBuildings().handles;
    EXPECT_EQ(QueryRunHandles(*held[0]), std::vector<THandle>(buildings.begin(), buildings.end()));
    EXPECT_EQ(QueryRunHandles(*held[3]), std::vector<THandle>(hero->army.handles.begin(), hero->army.handles.end()));
    EXPECT_EQ(hero->army.handles.size(), soldiers.size());
    seen.clear();
    sweptDead = 0;
  }

  TPoint Free(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 12); }

  // How many of the run's own queries the game holds (the sample content's
  // queries, the quay's watch and the crows' flock sight, run beside them).
  size_t OwnQueriesHeld() const {
    size_t count = 0;
    for (const CVXComplexQuery* query : QueryRunAll()) {
      count += std::find(own.begin(), own.end(), query->handle) != own.end();
    }
    return count;
  }

  // The march, the return and the falls, then one tick of the game.
  void RunTick(u32 tick) {
    auto* hero = ObjectCast<CVXHero>(HandleGet(heroHandle));
    if (hero && !hero->IsDead()) {
      const TPoint out{home.x + QUERYRUN_MARCH, home.y};
      if (tick == 1) {
        ASSERT_EQ(harness.Order(hero->GetPlayerIndex(), hero, "move", out), nullptr);
      }
      if (tick == QUERYRUN_RETURN_TICK) {
        ASSERT_EQ(harness.Order(hero->GetPlayerIndex(), hero, "move", home), nullptr);
      }
    }
    for (size_t n = 0; n < std::size(QUERYRUN_KILL_TICKS); ++n) {
      if (tick != QUERYRUN_KILL_TICKS[n]) continue;
      auto* soldier = ObjectCast<CVXUnit>(HandleGet(soldiers[n]));
      if (soldier && !soldier->IsDead()) soldier->Die();
    }
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  // Reads every query as a script would and checks when its result moved.
  TQueryRunTick Observe(u32 tick) {
    TQueryRunTick out;
    out.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    const std::vector<CVXComplexQuery*> all = QueryRunAll();
    std::vector<TQueryRunSeen> now;
    for (CVXComplexQuery* query : all) {
      const ObjList& list = query->GetList();
      TQueryRunSeen entry{query->handle,
                          {list.handles.begin(), list.handles.end()},
                          query->GetNextRefresh(),
                          QueryRunSweepTime(*query)};
      for (i64 value : {i64{query->handle}, i64{query->refcount}, i64{entry.nextRefresh}, i64(entry.members.size())}) {
        word = HarnessFold(word, value);
      }
      for (THandle member : entry.members) word = HarnessFold(word, member);
      now.push_back(std::move(entry));
    }
    if (seen.size() == now.size()) {
      for (size_t n = 0; n < now.size(); ++n) CheckChange(tick, seen[n], now[n]);
    }
    seen = std::move(now);
    out.queries = word;
    return out;
  }

  // A result moves only when its query refreshed, or when its dead-member
  // thread ran and dropped exactly the dead; after that run none is dead.
  void CheckChange(u32 tick, const TQueryRunSeen& before, const TQueryRunSeen& after) {
    if (before.handle != after.handle) return;
    const bool refreshed = after.nextRefresh != before.nextRefresh;
    const bool swept = after.sweep != before.sweep;
    if (refreshed) return;
    auto dead = [](THandle member) { return QueryIsDeadOrNull(HandleGet(member)); };
    if (swept) {
      std::vector<THandle> kept = before.members;
      sweptDead += std::erase_if(kept, dead) != 0;
      EXPECT_EQ(after.members, kept) << "query " << after.handle << " at tick " << tick;
      return;
    }
    EXPECT_EQ(after.members, before.members) << "query " << after.handle << " moved between refreshes at tick " << tick;
  }

  // A run from the start; at the save ticks it saves and then empties the
  // computed results, as a load would find them.
  void Run(std::vector<TQueryRunTick>& out, const std::vector<u32>& saveTicks,
           std::vector<std::pair<u32, THarnessSave>>* saves) {
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    out.assign(1, TQueryRunTick{});
    for (u32 tick = 1; tick <= QUERYRUN_TICKS; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      out.push_back(Observe(tick));
      if (saves && std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
        saves->push_back({tick, harness.SaveSettled()});
        ClearComputedQueryResults();
        seen.clear();
      }
    }
  }

  CGameHarness harness;
  TPoint home{0, 0};
  THandle heroHandle = HANDLE_NONE;
  std::vector<THandle> soldiers;
  std::vector<THandle> own;  // the run's queries
  std::vector<TQueryRunSeen> seen;
  // How often a dead-member run dropped somebody from a result.
  u32 sweptDead = 0;
};

TEST_F(QueryHarnessTest, QueriesMoveOnlyAtTheirTimesAndRunsAndReloadsAgree) {
  std::vector<TQueryRunTick> first;
  Run(first, {}, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(OwnQueriesHeld(), 11u) << "a query of each kind";
  // The queries saw something happen: members came and went.
  u32 changes = 0;
  for (u32 tick = 2; tick <= QUERYRUN_TICKS; ++tick) changes += first[tick].queries != first[tick - 1].queries;
  EXPECT_GT(changes, 10u);
  EXPECT_GT(sweptDead, 0u) << "no dead member waited for its query's dead-member run";
  // The one soldier fell at the first kill: its query forgot it.
  auto* one = ObjectCast<CVXObjQuery>(g_ObjQueries.at(0));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->object, HANDLE_NONE);

  // For each save tick a second run, which saves there and then empties
  // the computed results, as a load finds them: up to the save it agrees
  // with the first in every word, and the game's words agree all along
  // (nothing in the game reads the results). The save, loaded into a fresh
  // game, agrees with that run at every later tick.
  for (u32 saveTick : harness_run::SaveTicks(QUERYRUN_SAVE_SEED, QUERYRUN_TICKS, QUERYRUN_SAVES)) {
    SCOPED_TRACE(saveTick);
    std::vector<TQueryRunTick> emptied;
    std::vector<std::pair<u32, THarnessSave>> saves;
    Run(emptied, {saveTick}, &saves);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(saves.size(), 1u);
    for (u32 tick = 1; tick <= QUERYRUN_TICKS; ++tick) {
      if (tick <= saveTick) {
        ASSERT_EQ(emptied[tick], first[tick]) << "the runs part at tick " << tick;
      } else {
        ASSERT_EQ(emptied[tick].hashes, first[tick].hashes) << "the games part at tick " << tick;
      }
    }
    const TErrorId loaded = harness.LoadSettled(saves[0].second);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), saves[0].second.bytes) << "save, load, save changed the bytes";
    ASSERT_EQ(OwnQueriesHeld(), 11u);
    seen.clear();
    harness_run::RunOnAndCompare(
        saveTick + 1, QUERYRUN_TICKS, emptied, [&](u32 tick) { RunTick(tick); }, [&] { return Observe(0); },
        [](const TQueryRunTick& now, const TQueryRunTick& want) {
          return ::testing::Message() << "queries " << (now.queries == want.queries) << ", slots " << now.hashes.slots
                                      << " vs " << want.hashes.slots;
        });
  }
}

}  // namespace
