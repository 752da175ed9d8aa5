// What the running game tells the lower layers of its objects: the
// renderer's marks (an item holder flashes as a building does when it is
// pointed at, a unit carrying an important item gets the framed end of its
// health bar: the people's seal is important, a healing draught is not) and
// the message of each new object.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/render/Blink.h"
#include "engine/render/HealthBars.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldMessages.h"
#include "game/buildings/CVXItem.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"

namespace {

TEST(RendererMarksHarness, HoldersFlashAsBuildingsAndImportantItemsMarkTheirCarriers) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  ASSERT_NE(g_BlinkManager, nullptr);
  // The headless harness has no view: the game makes it here as the
  // program's view step does.
  if (!g_HealthBars) {
    ASSERT_EQ(harness.Game().CreateGameView(), nullptr);
  }
  ASSERT_NE(g_HealthBars, nullptr);

  CVXScriptObj* chest = harness.Make("DefItemHolder", 0, {6200, 5800});
  CVXScriptObj* soldier = harness.Make("GaulAxeman", 0, {6300, 5800});
  CVXScriptObj* enemy = harness.Make("RomanLegionary", 1, {6400, 5800});
  ASSERT_TRUE(chest && soldier && enemy);
  ASSERT_NE(ObjectCast<CVXItemHolder>(chest), nullptr);
  // The local player's enemies flash red, its own people green, holders as buildings.
  g_BlinkManager->enemyMask = enemy->dwFlags & ~soldier->dwFlags & 0xFFFF;
  struct Case {
    const char* name;
    CVXScriptObj* object;
    i32 kind;
  };
  const Case cases[] = {{"holder", chest, BLINK_BUILDING}, {"own unit", soldier, BLINK_FRIEND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlinkMapObj(*c.object);
    i32 kind = BLINK_NONE;
    ASSERT_EQ(g_BlinkManager->Find(c.object->handle, &kind, nullptr), 1);
    EXPECT_EQ(kind, c.kind);
  }

  ASSERT_NE(g_HealthBars->carriesImportantItem, nullptr);
  EXPECT_FALSE(g_HealthBars->carriesImportantItem(*soldier));
  CVXItem* draught = CVXItem::CreateByName("HealingDraught");
  ASSERT_NE(draught, nullptr);
  ASSERT_TRUE(soldier->AddItem(draught));
  EXPECT_FALSE(g_HealthBars->carriesImportantItem(*soldier));
  CVXItem* seal = CVXItem::CreateByName("ChieftainSeal");
  ASSERT_NE(seal, nullptr);
  ASSERT_TRUE(soldier->AddItem(seal));
  EXPECT_TRUE(g_HealthBars->carriesImportantItem(*soldier));
  EXPECT_FALSE(g_HealthBars->carriesImportantItem(*enemy));
}

}  // namespace

namespace {

// Each new object of the running game is told once, standing on the map
// where it was put: made by the game's own placement, not when it moves on,
// and not for the objects a loaded game brings back. The fights of the ticks
// after a load make objects of their own: each is told once, as is one made
// there. Released handles are reused first in, first out, so no handle of
// the game comes back within these few ticks.
TEST(ObjectCreatedHarness, EachNewObjectIsToldOnceWhereItStands) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  std::vector<std::pair<THandle, TPoint>> heard;
  const TSubscription<CVXMapObj&> hearing(g_ObjectCreated, ObjectLifeOrder::GAME, [&](CVXMapObj& object) {
    EXPECT_NE(object.Cell, nullptr);
    heard.emplace_back(object.handle, object.Pos);
  });
  CVXScriptObj* soldier = harness.Make("GaulAxeman", 0, {6300, 5800});
  CVXScriptObj* chest = harness.Make("DefItemHolder", 0, {6200, 5800});
  ASSERT_TRUE(soldier && chest);
  EXPECT_EQ(heard, (std::vector<std::pair<THandle, TPoint>>{{soldier->handle, {6300, 5800}},
                                                            {chest->handle, {6200, 5800}}}));
  soldier->SetPosition({6350, 5850}, true, false);
  for (int i = 0; i < 20; ++i) harness.Tick();
  const Bytes saved = harness.Save();
  heard.clear();
  ASSERT_EQ(harness.Load(saved), nullptr);
  EXPECT_TRUE(heard.empty()) << heard.size() << " objects of the loaded game were told";

  TMapObjList loaded;
  CVXMap& map = *harness.Map();
  map.FindObjectsInRect(loaded, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  std::set<THandle> brought;
  for (const CVXMapObj* object : loaded) brought.insert(object->handle);
  ASSERT_FALSE(brought.empty());
  for (int i = 0; i < 5; ++i) harness.Tick();
  CVXScriptObj* recruit = harness.Make("GaulAxeman", 0, {6400, 5900});
  ASSERT_NE(recruit, nullptr);
  std::map<THandle, int> told;
  for (const auto& [handle, at] : heard) {
    EXPECT_EQ(brought.count(handle), 0u) << "object " << handle << " of the loaded game was told";
    ++told[handle];
  }
  for (const auto& [handle, times] : told) EXPECT_EQ(times, 1) << "object " << handle;
  EXPECT_EQ(told.count(recruit->handle), 1u);
  EXPECT_EQ(heard.back(), (std::pair<THandle, TPoint>{recruit->handle, {6400, 5900}}));
}

}  // namespace
