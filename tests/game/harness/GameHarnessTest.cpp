// The script objects of both peoples in the real game over the sample map:
// 1,000 ticks of the game's wheels and command pump, with orders given
// through the pump, the eight hash words recorded at every tick. A save at
// any of a spread of ticks, loaded into a fresh game, runs on to the words
// of the run that was never interrupted at every later tick; save, load,
// save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CVXScriptable.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXSelection.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace {

constexpr u32 HARNESS_RUN_TICKS = 1000;
// A round of orders every this many ticks, one person's every that many
// (a player's order runs on the selection of the tick after it), the
// people's steps every 50 ticks.
constexpr u32 HARNESS_ORDER_EVERY = 40;
constexpr u32 HARNESS_ORDER_SPACING = 5;
constexpr u32 HARNESS_STEP_EVERY = 50;
// The behaviour scripts' thread slot (1 to 4 hold behaviours).
constexpr i32 HARNESS_BEHAVIOUR_SLOT = 1;

// The people of the run: the script objects of both peoples on the sample
// map, and two walkers (the sample ranged classes with a "move" method)
// beside them; player indices 0 (Gauls) and 1 (Romans), as the sample game
// and its map have them.
const THarnessPlacement HARNESS_WALKERS[] = {
    {"HarnessSlinger", 0, {6260, 5640}},
    {"HarnessJavelineer", 1, {6320, 5600}},
};
// The classes whose objects keep a behaviour, by people.
const char* const HARNESS_PEOPLES_CLASSES[][2] = {{"GaulUnit", "GaulBuilding"}, {"RomanUnit", "RomanBuilding"}};

class GameHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    harness.AddClassFolder(FixtureDir() + "/harness/data/classes");
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    u32 ofPlayer[2] = {};
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const i32 player = object->GetPlayerIndex();
      if (player == 0 || player == 1) ++ofPlayer[player];
    }
    ASSERT_GE(ofPlayer[0], 2u) << "the sample map's Gauls";
    ASSERT_GE(ofPlayer[1], 2u) << "the sample map's Romans";
    for (const THarnessPlacement& person : HARNESS_WALKERS) {
      CVXScriptObj* walker = harness.Make(person.className, person.player, person.pos);
      ASSERT_NE(walker, nullptr);
      walkers.push_back({walker->handle, person.player});
    }
    // The walkers come first: a round of orders reaches the first eight
    // people only, and the sample towns bring many more.
    people = walkers;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const i32 player = object->GetPlayerIndex();
      // The trade road's carts are emptied and gone at the end of a trip.
      if (object->GetScriptClass()->IsKindOfName("Wagon")) continue;
      if ((player == 0 || player == 1) && !IsWalker(object->handle)) people.push_back({object->handle, player});
    }
  }

  CVXScriptObj* Object(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }
  bool IsWalker(THandle handle) const {
    return std::any_of(walkers.begin(), walkers.end(), [&](const auto& walker) { return walker.first == handle; });
  }

  // What the players and the world do before a tick: every 40 ticks each
  // person's player orders it, one person every 5 ticks in turn, to walk to
  // a point near it through the pump (every other round behind what it
  // does); only the walkers have a walk. Every 50th tick the people step
  // aside, as walking will move them once units walk.
  void Drive(u32 tick) {
    const u32 phase = tick % HARNESS_ORDER_EVERY;
    if (phase % HARNESS_ORDER_SPACING == 1 && phase / HARNESS_ORDER_SPACING < people.size()) {
      const auto& [handle, player] = people[phase / HARNESS_ORDER_SPACING];
      CVXScriptObj* person = Object(handle);
      ASSERT_NE(person, nullptr);
      const TPoint at = person->GetPos();
      const bool replace = (tick / HARNESS_ORDER_EVERY) % 2 == 0;
      ASSERT_EQ(harness.Order(player, person, "move", {at.x + 120, at.y - 40}, replace), nullptr);
    }
    if (tick % HARNESS_STEP_EVERY == 0) {
      for (CVXScriptObj* object : harness.ScriptObjects()) {
        const TPoint at = object->GetPos();
        object->SetPosition({at.x + static_cast<i32>(tick % 7), at.y + 3}, false, false);
      }
    }
  }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  // The walkers are plain script objects, which the game's own answer never
  // selects: the plain answer (any object is a unit) stands in, before the
  // game starts and until it has gone.
  TServiceScope<IVXSelectables, IVXSelectables> anyObject{g_Selectables};
  CGameHarness harness;
  std::vector<std::pair<THandle, i32>> people;   // handle, player
  std::vector<std::pair<THandle, i32>> walkers;  // of the people
};

TEST_F(GameHarnessTest, SavesAtAnyTickRunOnToTheHashesOfTheUninterruptedRun) {
  // The first tick, every 97th tick plus 1, the last but one.
  std::vector<u32> saveTicks{1};
  for (u32 t = 98; t < HARNESS_RUN_TICKS; t += 97) saveTicks.push_back(t);
  saveTicks.push_back(HARNESS_RUN_TICKS - 1);

  std::vector<TVXGameHashes> straight(HARNESS_RUN_TICKS + 1);
  std::map<u32, THarnessSave> saves;
  u32 walkersOrdered = 0;
  for (u32 tick = 1; tick <= HARNESS_RUN_TICKS; ++tick) {
    RunTick(tick);
    ASSERT_FALSE(HasFatalFailure());
    straight[tick] = harness.Hashes();
    for (size_t index = 0; index < people.size(); ++index) {
      // The first order of a walker went through the pump to its queue.
      const auto& [handle, player] = people[index];
      if (tick != 2 + HARNESS_ORDER_SPACING * index || !IsWalker(handle)) continue;
      const CVXScriptObj* walker = Object(handle);
      ASSERT_FALSE(walker->GetCommands().empty());
      EXPECT_EQ(walker->GetCommands().front()->method, "move") << player;
      ++walkersOrdered;
    }
    if (std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
      saves[tick] = harness.SaveSettled();
    }
  }
  // The run did something worth checking: the pump folded the orders, the
  // threads and the positions moved late in the run, the people explored.
  EXPECT_EQ(walkersOrdered, walkers.size());
  const TVXGameHashes& last = straight[HARNESS_RUN_TICKS];
  const TVXGameHashes& middle = straight[HARNESS_RUN_TICKS / 2];
  EXPECT_NE(last.netcmds, middle.netcmds);
  EXPECT_NE(last.threads, middle.threads);
  EXPECT_NE(last.slots, middle.slots);
  EXPECT_NE(last.exploration, 0u);

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(saveTick);
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    for (u32 tick = saveTick + 1; tick <= HARNESS_RUN_TICKS; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      const TVXGameHashes words = harness.Hashes();
      if (words != straight[tick]) {
        ADD_FAILURE() << "first difference at tick " << tick << ": slots " << words.slots << " vs "
                      << straight[tick].slots << ", threads " << words.threads << " vs " << straight[tick].threads
                      << ", exploration " << words.exploration << " vs " << straight[tick].exploration
                      << ", netcmds " << words.netcmds << " vs " << straight[tick].netcmds;
        break;
      }
    }
  }
}

// The behaviours of both peoples run in the game's own script machine: the
// Roman roll call needs the list functions, which only the game registers.
TEST_F(GameHarnessTest, BothPeoplesBehavioursRunInTheGamesMachine) {
  for (u32 tick = 1; tick <= 30; ++tick) {
    ASSERT_TRUE(harness.Tick());
  }
  for (const auto& classes : HARNESS_PEOPLES_CLASSES) {
    SCOPED_TRACE(classes[0]);
    u32 seen = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const CVXScriptClass* scriptClass = object->GetScriptClass();
      if (!scriptClass->IsKindOfName(classes[0]) && !scriptClass->IsKindOfName(classes[1])) continue;
      ++seen;
      EXPECT_TRUE(object->IsThreadRunning(HARNESS_BEHAVIOUR_SLOT)) << scriptClass->name;
    }
    EXPECT_GE(seen, 2u);
  }
}

}  // namespace
