// A saved game of the sample map with an object of each class the game makes
// loads and saves again to the same bytes, and taking the whole world down
// leaves no thread on a wheel and no live handle.

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
#include "game/queries/CVXQueryKinds.h"
#include "zovm/base/SeamServices.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace every_class_save {
namespace {

constexpr u16 FIRST_NUMBER = 11;
constexpr u16 LAST_NUMBER = 90;

// The objects each class number's factory made since the counting started.
std::array<u32, LAST_NUMBER + 1> g_Made{};
std::array<TClassFactory, LAST_NUMBER + 1> g_Real{};

template <u16 N>
CVXPersistent* CountingFactory() {
  ++g_Made[N];
  return g_Real[N]();
}

template <u16... N>
void CountEvery(std::integer_sequence<u16, N...>) {
  (
      [] {
        constexpr u16 number = FIRST_NUMBER + N;
        TClassId word = nullptr;
        TClassFactory factory = nullptr;
        if (!g_ClassRegistry->GetEntry(number, word, factory)) return;
        g_Real[number] = factory;
        g_ClassRegistry->Register(number, word, &CountingFactory<number>);
      }(),
      ...);
}

// Every registered factory counts the objects it makes.
void CountFactories() {
  g_Made.fill(0);
  CountEvery(std::make_integer_sequence<u16, LAST_NUMBER - FIRST_NUMBER + 1>{});
}

// The objects of the sample game's classes, one of each kind of object the
// game knows, placed around a free spot of the map.
const char* const PLACED_CLASSES[] = {
    "GaulAxeman", "GaulHero",   "Druid",        "Ghost",        "Crow",   "OxCart",  "ShipL",
    "Building",   "GaulHall",   "GaulBarracks", "Outpost",      "Tavern", "Gate",    "Teleport",
    "Catapult",   "SacredCircle", "DefItemHolder", "Area",      "AdvArea", "CatapultBlast",
    "Arrow",
};

class EveryClassSave : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    const TRect& bounds = harness.Map()->GetBounds();
    const TPoint middle{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    i32 step = 0;
    for (const char* name : PLACED_CLASSES) {
      const TPoint wanted{middle.x - 1200 + (step % 6) * 400, middle.y - 800 + (step / 6) * 400};
      ++step;
      CVXMapObj* made = nullptr;
      ASSERT_EQ(g_SCRegistry->Instantiate(name, &made), nullptr) << name;
      if (auto* object = ObjectCast<CVXScriptObj>(made)) object->SetPlayer(0);
      made->SetPosition(harness_run::FreePlace(harness.Map(), wanted, 12), false, false);
      if (ObjectCast<CVXUnit>(made)) units.push_back(ObjectCast<CVXScriptObj>(made));
    }
  }

  // One query of every kind the game lists, each held by a reference as a
  // script's would be.
  void MakeQueries() {
    CVXScriptObj* unit = units.front();
    CVXScriptObj* hero = nullptr;
    for (CVXScriptObj* candidate : units) {
      if (ObjectCast<CVXHero>(candidate)) hero = candidate;
    }
    ASSERT_NE(hero, nullptr);
    const TPoint at = unit->GetPos();
    std::string settlement;
    for (const auto& slot : harness.Map()->GetSettlements()) {
      if (auto* town = ObjectCast<CVXSettlement>(slot.get())) settlement = town->name;
      if (!settlement.empty()) break;
    }
    ASSERT_FALSE(settlement.empty());
    const TRect around{at.x - 800, at.y - 800, at.x + 800, at.y + 800};
    CVXRectAreaQuery* rect = CVXRectAreaQuery::FindOrCreate(TRectArea(around), "Unit");
    CVXCircleAreaQuery* circle = CVXCircleAreaQuery::FindOrCreate(TCircleArea(at.x, at.y, 900), "Unit");
    CVXAQuery* queries[] = {
        CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE),
        rect,
        circle,
        CVXSetOpQuery::FindOrCreate(SETOP_UNION, rect, circle),
        CVXBuildingsInSettlementQuery::FindOrCreate(settlement, "Building"),
        CVXUnitsInSettlementQuery::FindOrCreate(settlement, "Unit", 0),
        CVXPlayerFlagsQuery::FindOrCreate(1, RELATION_FRIENDLY, "Unit"),
        CVXObjsInSightQuery::FindOrCreate(unit, "Unit", 1000, 0),
        CVXAttachedUnitsQuery::FindOrCreate(hero, "Unit"),
        CVXPartyQuery::Get(),
        CVXObjQuery::FindOrCreate(unit->handle),
    };
    for (CVXAQuery* query : queries) {
      ASSERT_NE(query, nullptr);
      query->AddRef();
    }
  }

  CGameHarness harness;
  std::vector<CVXScriptObj*> units;
};

TEST_F(EveryClassSave, ASaveWithEveryClassLoadsAndSavesAgainToTheSameBytes) {
  MakeQueries();
  // Orders queue commands on the units.
  const TPoint from = units.front()->GetPos();
  const TPoint to = harness_run::FreePlace(harness.Map(), {from.x + 600, from.y}, 12);
  for (CVXScriptObj* unit : units) (void)harness.Order(0, unit, "move", to);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(harness.Tick());

  const THarnessSave save = harness.SaveSettled();
  CountFactories();
  const TErrorId loaded = harness.LoadSettled(save);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";

  // The classes this game's save carries as objects of their own: every
  // placed kind with its paths, commands, settlement parts and items, the
  // queries, the tile pathfinder and the game's settings record.
  const u16 expected[] = {12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                          30, 32, 33, 34, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
                          50, 51, 52, 53, 56, 57, 58, 59, 60, 68, 73, 77, 78, 82, 85};
  for (u16 number : expected) EXPECT_NE(g_Made[number], 0u) << "no object of class number " << number << " loaded";
  std::string made;
  for (u16 number = FIRST_NUMBER; number <= LAST_NUMBER; ++number) {
    if (g_Made[number]) made += " " + std::to_string(number);
  }
  RecordProperty("made", made);
}

// Looks at the wheels and the handle table where the game's teardown is about
// to clear the wheels: once the world is gone, and once the game's services
// are gone too. Claims the steps the harness claims (view and panels).
class CTeardownWatch final : public IVXGameSteps {
 public:
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    claimed = step == EVXGameStep::DestroyGameView || step == EVXGameStep::DestroyGameUI;
    if ((step == EVXGameStep::ClearWheels || step == EVXGameStep::DeleteWheels) && g_GameTimers) {
      TLook& look = step == EVXGameStep::ClearWheels ? afterWorld : afterServices;
      look.seen = true;
      for (const ThreadManager* wheel :
           {&g_GameTimers->syncManager, &g_GameTimers->asyncManager, &g_GameTimers->realTimeManager}) {
        look.recordBytes += wheel->GetPool().GetBytesInUse();
      }
      for (u32 h = 0; h < HANDLE_COUNT; ++h) {
        if (const CHandleObject* object = HandleGet(static_cast<THandle>(h))) {
          look.liveHandles += std::string(" ") + std::to_string(h) + ":" + object->GetClassId();
        }
      }
    }
    return nullptr;
  }

  struct TLook {
    bool seen = false;
    u32 recordBytes = 0;
    std::string liveHandles;
  };
  TLook afterWorld;
  TLook afterServices;
};

// The whole world of the sample game, with an object of every placed class
// running for a while, goes down without a thread left on a wheel or a
// handle left in the table (and, under the sanitizers, without a fault).
TEST_F(EveryClassSave, DestroyingTheWholeWorldLeavesNoThreadAndNoHandle) {
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(harness.Tick());
  CTeardownWatch watch;
  {
    TServiceRegistration<IVXGameSteps> registration{g_GameSteps, watch};
    harness.End();
  }
  ASSERT_TRUE(watch.afterWorld.seen);
  EXPECT_EQ(watch.afterWorld.recordBytes, 0u);
  ASSERT_TRUE(watch.afterServices.seen);
  EXPECT_EQ(watch.afterServices.recordBytes, 0u);
  EXPECT_EQ(watch.afterServices.liveHandles, "");
}

}  // namespace
}  // namespace every_class_save
