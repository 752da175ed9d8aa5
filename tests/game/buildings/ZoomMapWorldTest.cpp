// What the zoom map learns of the running game through g_ZoomMapWorld once
// the buildings' services are up: player colours and relations from the
// player records, a unit's holder, the map's settlements by slot and their
// supply links; and a settlement's outline icon on a live zoom map.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/ZoomMapMarkers.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlementMarker.h"
#include "game/objects/CVXUnit.h"
#include "tests/engine/render/ZoomMapFixture.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/game/buildings/LiveZoomFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/ui/CDesktop.h"

namespace {

// Two towns of players 1 and 2 with their halls, an empty slot between
// them, and a third town of player 3 without a central building.
class ZoomWorldTest : public bldg_test::BldgTest {
 public:
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    hallA = MakeBuilding("Keep", 1, {600, 600});
    townA = MakeTown(1, 100, 100, 10, {hallA});
    townGap = MakeTown(1, 0, 0, 0, {});
    hallB = MakeBuilding("Keep", 2, {1400, 900});
    townB = MakeTown(2, 100, 100, 10, {hallB});
    townBare = MakeTown(3, 0, 0, 0, {});
    ASSERT_TRUE(townA && townGap && townB && townBare);
    gapSlot = static_cast<u32>(townGap->id);
    // The slot stays in the list, empty.
    g_CurrentMap->GetSettlements()[gapSlot].reset();
  }

  u32 Slot(const CVXSettlement* s) const { return static_cast<u32>(s->id); }

  CVXBuilding* hallA = nullptr;
  CVXBuilding* hallB = nullptr;
  CVXSettlement* townA = nullptr;
  CVXSettlement* townGap = nullptr;
  CVXSettlement* townB = nullptr;
  CVXSettlement* townBare = nullptr;
  u32 gapSlot = 0;
};

TEST_F(ZoomWorldTest, PlayersComeFromTheGamesRecords) {
  players->players[1].color = 0x03E0;
  players->players[2].color = 0x8000 | 0x7C00;  // only the low 15 bits are a colour
  players->players[1].SetDiplomacy(players->players[2], RELATION_CEASE_FIRE | RELATION_SHARE_CONTROL);
  IVXZoomMapWorld& world = *g_ZoomMapWorld;
  EXPECT_EQ(world.PlayerColour(1), std::optional<u16>(0x03E0));
  EXPECT_EQ(world.PlayerColour(2), std::optional<u16>(0x7C00));
  // No record: the zoom map's own colour table.
  EXPECT_EQ(world.PlayerColour(-1), std::nullopt);
  EXPECT_EQ(world.PlayerColour(16), std::nullopt);

  const struct {
    i32 from, to;
    u32 relation;
  } relations[] = {
      {1, 2, RELATION_CEASE_FIRE | RELATION_SHARE_CONTROL},
      {2, 1, 0},  // relations are directed
      {1, 1, RELATION_SELF},
      {-1, 0, 0},  // an owner outside the records: the defaults
      {-1, -1, 0x31},
      {1, 16, 0},
  };
  for (const auto& c : relations) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_EQ(world.Relation(c.from, c.to), c.relation);
  }
}

TEST_F(ZoomWorldTest, UnitsShowTheirHolderAndHeroAndClassesTheirVisibility) {
  auto* inside = ObjectCast<CVXUnit>(Make("Footman", 1, g_NoPoint));
  auto* outside = ObjectCast<CVXUnit>(Make("Footman", 1, {700, 700}));
  ASSERT_TRUE(inside && outside);
  ASSERT_TRUE(townA->GetHolder()->TakeIn(*inside, true));
  IVXZoomMapWorld& world = *g_ZoomMapWorld;
  EXPECT_EQ(world.Holder(*inside), townA->holder);
  EXPECT_EQ(world.Holder(*outside), HANDLE_NONE);
  EXPECT_EQ(world.Holder(*hallA), HANDLE_NONE);
  outside->hero = inside->handle;
  EXPECT_EQ(world.Hero(*outside), inside->handle);
  EXPECT_EQ(world.Hero(*inside), HANDLE_NONE);
  EXPECT_EQ(world.Hero(*hallA), HANDLE_NONE);

  CVXScriptClass* c = outside->GetScriptClass();
  const i32 saved = c->alwaysVisibleOnMinimap;
  const std::pair<i32, bool> rows[] = {{1, true}, {0, false}, {CLASS_INT_UNSET, false}};
  for (const auto& [value, visible] : rows) {
    c->alwaysVisibleOnMinimap = value;
    EXPECT_EQ(world.AlwaysVisibleOnMinimap(*outside), visible) << value;
  }
  c->alwaysVisibleOnMinimap = saved;
}

TEST_F(ZoomWorldTest, SettlementsAreTheMapsSlots) {
  IVXZoomMapWorld& world = *g_ZoomMapWorld;
  EXPECT_EQ(world.SettlementCount(), static_cast<u32>(g_CurrentMap->GetSettlements().size()));
  TVXZoomSettlement s;
  ASSERT_TRUE(world.GetSettlement(Slot(townA), &s));
  EXPECT_EQ(s.centre, hallA->Pos);
  EXPECT_EQ(s.owner, 1);
  EXPECT_EQ(s.centralBuilding, hallA->handle);
  EXPECT_FALSE(s.teleport);
  ASSERT_TRUE(world.GetSettlement(Slot(townB), &s));
  EXPECT_EQ(s.owner, 2);
  EXPECT_EQ(s.centralBuilding, hallB->handle);
  // A new owner shows at once.
  townB->SetPlayer(4);
  ASSERT_TRUE(world.GetSettlement(Slot(townB), &s));
  EXPECT_EQ(s.owner, 4);
  // Without a central building: no handle and no centre on the map.
  ASSERT_TRUE(world.GetSettlement(Slot(townBare), &s));
  EXPECT_EQ(s.owner, 3);
  EXPECT_EQ(s.centralBuilding, HANDLE_NONE);
  EXPECT_EQ(s.centre, townBare->GetCenterPos());
  // An empty slot, one past the list and one far outside it name nothing.
  for (u32 index : {gapSlot, world.SettlementCount(), 0xFFFFFFFFu}) EXPECT_FALSE(world.GetSettlement(index, &s));
}

TEST_F(ZoomWorldTest, SupplyLinksFollowTheWarehouses) {
  IVXZoomMapWorld& world = *g_ZoomMapWorld;
  CVXWarehouse& a = *townA->GetWarehouse();
  CVXWarehouse& b = *townB->GetWarehouse();
  CVXWarehouse& bare = *townBare->GetWarehouse();
  struct TZoomLinkCase {
    const char* name;
    THandle aTarget, bTarget, bareTarget;
    bool aLinked;
    u32 aTo;
    bool aOneWay;
    bool bLinked;
    u32 bTo;
    bool bOneWay;
  };
  const TZoomLinkCase cases[] = {
      {"no links", HANDLE_NONE, HANDLE_NONE, HANDLE_NONE, false, 0, false, false, 0, false},
      {"a to b", townB->warehouse, HANDLE_NONE, HANDLE_NONE, true, Slot(townB), true, false, 0, false},
      {"both ways", townB->warehouse, townA->warehouse, HANDLE_NONE, true, Slot(townB), false, true, Slot(townA), false},
      // b sends on to a third town: a's link to b is still one way.
      {"a to b to bare", townB->warehouse, townBare->warehouse, HANDLE_NONE, true, Slot(townB), true, true,
       Slot(townBare), true},
      // A handle of something that is no warehouse leads nowhere.
      {"a to a building", hallB->handle, HANDLE_NONE, HANDLE_NONE, false, 0, false, false, 0, false},
  };
  for (const TZoomLinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    a.supplyTarget.warehouse = c.aTarget;
    b.supplyTarget.warehouse = c.bTarget;
    bare.supplyTarget.warehouse = c.bareTarget;
    u32 to = 99;
    bool oneWay = false;
    ASSERT_EQ(world.SupplyLink(Slot(townA), &to, &oneWay), c.aLinked);
    if (c.aLinked) {
      EXPECT_EQ(to, c.aTo);
      EXPECT_EQ(oneWay, c.aOneWay);
    }
    ASSERT_EQ(world.SupplyLink(Slot(townB), &to, &oneWay), c.bLinked);
    if (c.bLinked) {
      EXPECT_EQ(to, c.bTo);
      EXPECT_EQ(oneWay, c.bOneWay);
    }
  }
  EXPECT_FALSE(world.SupplyLink(gapSlot, nullptr, nullptr));
  // The target warehouse gone: no link.
  a.supplyTarget.warehouse = townB->warehouse;
  const THandle gone = townB->warehouse;
  delete townB->GetWarehouse();
  ASSERT_EQ(HandleGet(gone), nullptr);
  u32 to = 0;
  bool oneWay = false;
  EXPECT_FALSE(world.SupplyLink(Slot(townA), &to, &oneWay));
  townB->warehouse = HANDLE_NONE;
}

// A live zoom map over the towns' world: a central building whose class
// draws outlines gets an outline icon, hidden until its place is explored.
class ZoomWorldOutlineTest : public ZoomWorldTest {
 public:
  void SetUp() override {
    ZoomWorldTest::SetUp();
    if (HasFatalFailure()) return;
    bldg_test::OpenLiveZoomMap(visibles, zoom);
    if (HasFatalFailure()) return;
    keepClass = hallA->GetScriptClass();
    savedIconType = keepClass->minimapIconType;
  }
  void TearDown() override {
    if (keepClass) keepClass->minimapIconType = savedIconType;
    zoom.reset();
    visibles.reset();
    ZoomWorldTest::TearDown();
  }

  CVXZoomMapOutlineIcon* IconOf(u32 slot) {
    for (CWindow* child = zoom->GetFirstChild(); child; child = child->GetNextSibling()) {
      auto* icon = ObjectCast<CVXZoomMapOutlineIcon>(child);
      if (icon && icon->GetSettlement() == slot) return icon;
    }
    return nullptr;
  }
  u32 IconCount() {
    u32 n = 0;
    for (CWindow* child = zoom->GetFirstChild(); child; child = child->GetNextSibling()) {
      n += ObjectCast<CVXZoomMapOutlineIcon>(child) ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<CVXVisibleManager> visibles;
  std::unique_ptr<CVXZoomMap> zoom;
  TServiceScope<IVXZoomMapHost, zoommap_test::TZoomMapTestHost> host{g_ZoomMapHost};
  CVXScriptClass* keepClass = nullptr;
  std::string savedIconType;
};

TEST_F(ZoomWorldOutlineTest, AnOutlinedTownShowsOnceExplored) {
  keepClass->minimapIconType = "color";
  townA->StartThreads();
  RunTo(5);
  CVXZoomMapOutlineIcon* icon = IconOf(Slot(townA));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(townA->GetMarker(), nullptr);
  // Placed at the hall, owned by the town's owner.
  const TPoint at = zoom->MapToDesktop(hallA->Pos);
  EXPECT_EQ(icon->GetPoint().x, at.x);
  EXPECT_EQ(icon->GetPoint().y, at.y);
  TVXZoomSettlement s;
  ASSERT_TRUE(icon->GetSettlementInfo(&s));
  EXPECT_EQ(s.owner, 1);

  ASSERT_EQ(zoom->Refresh(), nullptr);
  EXPECT_FALSE(icon->HasStyle(WS_VISIBLE));
  g_CurrentMap->GetExploration().ExploreCircleExact(hallA->Pos.x, hallA->Pos.y, 100, 1);
  ASSERT_EQ(zoom->Refresh(), nullptr);
  EXPECT_TRUE(icon->HasStyle(WS_VISIBLE));

  // Making the marks again (a load does) adds no second icon.
  g_SettlementView->MakeOutlineIcon(*townA);
  EXPECT_EQ(IconCount(), 1u);
  // A town without a central building has nothing to outline.
  g_SettlementView->MakeOutlineIcon(*townBare);
  EXPECT_EQ(IconOf(Slot(townBare)), nullptr);
  // Without a zoom map nothing is made.
  zoom.reset();
  g_SettlementView->MakeOutlineIcon(*townB);
}

}  // namespace
