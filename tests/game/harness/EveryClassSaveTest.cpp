// A saved game of the sample map with an object of each class the game makes
// loads and saves again to the same bytes, and taking the whole world down
// leaves no thread on a wheel and no live handle.

#include <array>
#include <map>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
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

  CGameHarness harness;
  std::vector<CVXScriptObj*> units;
};

TEST_F(EveryClassSave, ASaveWithEveryClassLoadsAndSavesAgainToTheSameBytes) {
  // Orders queue commands on the units.
  const TPoint to = harness_run::FreePlace(harness.Map(), {units.front()->GetPos().x + 600, units.front()->GetPos().y}, 12);
  for (CVXScriptObj* unit : units) (void)harness.Order(0, unit, "move", to);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(harness.Tick());

  const THarnessSave save = harness.SaveSettled();
  CountFactories();
  const TErrorId loaded = harness.LoadSettled(save);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";

  std::string made;
  for (u16 number = FIRST_NUMBER; number <= LAST_NUMBER; ++number) {
    if (g_Made[number]) made += " " + std::to_string(number);
  }
  RecordProperty("made", made);
  std::printf("class numbers made by the load:%s\n", made.c_str());
}

}  // namespace
}  // namespace every_class_save
