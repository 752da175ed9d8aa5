// The object placing tool: unit blocks in every direction with their
// spacing held sane, units that may not stand dropped at the release, town
// halls founding settlements and houses joining them (the owner following
// the settlement), caves taking two clicks and a pending side kept over a
// switch to another cave class, shipyards kept from the map's edge, item
// holders listed in the explorer, previews kept out of a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "editor/tools/CVXObjPlaceTool.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "tests/editor/tools/ObjectToolsFixture.h"

namespace object_tools_test {
namespace {

// Tests run with a placing tool as the current tool. The placing settings in g_PlaceToolShared are
// global, so they are saved before each test and put back after it.
class PlaceToolTest : public ObjectToolsTest {
 public:
  void SetUp() override {
    ObjectToolsTest::SetUp();
    savedShared = g_PlaceToolShared;
  }
  void TearDown() override {
    // The tool goes first, while the map its previews stand on still exists. The shared settings
    // follow once no tool can change them.
    SetCurrentTool(nullptr, nullptr);
    g_PlaceToolShared = savedShared;
    ObjectToolsTest::TearDown();
  }

  // A placing tool of the class made current.
  CVXObjPlaceTool* Use(const char* className) {
    CVXScriptClass* cls = classes->FindClass(className);
    EXPECT_NE(cls, nullptr) << className;
    // EXPECT_NE does not leave the function, so an unknown class must return here before it is
    // dereferenced.
    if (!cls) return nullptr;
    auto* tool = new CVXObjPlaceTool(*cls);
    // Hands the tool over: tests do not delete it, and a second call to Use replaces it. That
    // replacement is how a switch from one class to another is tested.
    SetCurrentTool(nullptr, tool);
    return tool;
  }
  // A move to the map point and a click there.
  static void ClickAt(CVXObjPlaceTool& tool, TPoint at) {
    const TPoint s = Screen(at);
    tool.OnMouseMove(s.x, s.y);
    tool.OnLeftDown(s.x, s.y);
    tool.OnLeftUp(s.x, s.y);
  }
  // Ends with the button still down, so the block is laid out but not yet placed. A test that
  // wants it on the map calls OnLeftUp itself.
  static void DragTo(CVXObjPlaceTool& tool, TPoint from, TPoint to) {
    const TPoint a = Screen(from), b = Screen(to);
    tool.OnMouseMove(a.x, a.y);
    tool.OnLeftDown(a.x, a.y);
    tool.OnLeftDrag((a.x + b.x) / 2, (a.y + b.y) / 2);
    tool.OnLeftDrag(b.x, b.y);
  }
  // The objects of the class standing on the map, previews left out.
  std::vector<CVXMapObj*> OnMap(const char* className) const {
    std::vector<CVXMapObj*> out;
    WalkMapMembersInRect(*map, map->GetBounds(), ~0u, [&](CVXMapObj* object) {
      // Null when no tool is current. Nothing is then left out, which lets a test check that no
      // preview outlived its tool.
      auto* tool = ObjectCast<CVXObjPlaceTool>(g_CurrentToolWnd);
      if (tool && tool->GetFeedback().IsShown(*object)) return true;
      // Compares the exact class name, so objects of derived classes are not counted. Returning
      // true keeps the walk going.
      if (object->GetScriptClass() && object->GetScriptClass()->name == className) out.push_back(object);
      return true;
    });
    return out;
  }
  // A set drops repeated points, so a result smaller than the list of objects means that two of
  // them share a point.
  static std::set<std::pair<i32, i32>> Points(const std::vector<CVXMapObj*>& objects) {
    std::set<std::pair<i32, i32>> out;
    for (CVXMapObj* object : objects) out.emplace(object->Pos.x, object->Pos.y);
    return out;
  }
  i32 SettlementCount() const {
    i32 n = 0;
    // Slots may be empty, so only those that really hold a settlement add one.
    for (const auto& slot : map->GetSettlements()) n += ObjectCast<CVXSettlement>(slot.get()) != nullptr;
    return n;
  }

  TPlaceToolShared savedShared;
};

struct TBlockCase {
  const char* name;
  TPoint press;
  TPoint to;
  i32 spacing;
  size_t units;
  TPoint far;  // the unit at the far corner of the block
};

// The block has one unit at the press point plus one for each whole step dragged, along both axes.
// With spacing 10 the step is 50, so a drag of 110 by 60 gives 3 columns and 2 rows, with the far
// unit at (700, 650). With spacing -40 or less the step is held at 1, so a drag of 10 gives 11
// units. In the capped row the unit expected at (499, 100) is 399 such steps along the first row.
TEST_F(PlaceToolTest, ADragLaysOutABlockEveryWayWithTheSpacingHeldSane) {
  // "EdStatue" has radius 20: a step is 40 + spacing.
  const TBlockCase cases[] = {
      {"right and down", {600, 600}, {710, 660}, 10, 6, {700, 650}},
      {"left and up", {800, 800}, {690, 740}, 10, 6, {700, 750}},
      {"left and down", {800, 600}, {690, 710}, 10, 9, {700, 700}},
      {"under one step", {600, 600}, {640, 630}, 10, 1, {600, 600}},
      {"spacing -2r: one unit apart", {600, 600}, {610, 600}, -40, 11, {610, 600}},
      {"spacing far below -2r", {600, 600}, {605, 600}, -100000, 6, {605, 600}},
      {"count capped", {100, 100}, {1900, 1900}, -40, static_cast<size_t>(PLACE_BLOCK_MAX_UNITS), {499, 100}},
  };
  const i32 settlements = SettlementCount();
  for (const TBlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the tool is made, since the spacing comes from the shared settings and not from
    // the drag.
    g_PlaceToolShared.spacingX = g_PlaceToolShared.spacingY = c.spacing;
    CVXObjPlaceTool* tool = Use("EdStatue");
    ASSERT_NE(tool, nullptr);
    DragTo(*tool, c.press, c.to);
    const std::vector<CVXMapObj*> block = tool->GetBlock();
    EXPECT_EQ(block.size(), c.units);
    // Every unit stands apart, the press point and the far corner among them.
    const std::set<std::pair<i32, i32>> points = Points(block);
    EXPECT_EQ(points.size(), block.size());
    EXPECT_TRUE(points.count({c.press.x, c.press.y}));
    EXPECT_TRUE(points.count({c.far.x, c.far.y}));
    // The preview gave way to the block.
    ASSERT_NE(tool->GetPreview(), nullptr);
    // During a drag the single preview is parked at g_NoPoint and not deleted, so it must not be
    // looked for on the map.
    EXPECT_EQ(tool->GetPreview()->Pos, g_NoPoint);
    // The button was never released, so the units are still previews and none may stay behind.
    SetCurrentTool(nullptr, nullptr);
    EXPECT_TRUE(OnMap("EdStatue").empty()) << "the block went with the tool";
    EXPECT_EQ(SettlementCount(), settlements);
  }
}

TEST_F(PlaceToolTest, UnitsOfABlockThatMayNotStandAreDroppedAtTheRelease) {
  // The middle column of a 3 x 2 block (a step of 100) stands on deep water.
  SetTerrain({700, 600}, 13);
  // The two writes hit different cells, rows 9 and 10 of column 10. That column ends at x = 703,
  // so the units at 600 and 800 keep their land.
  SetTerrain({700, 700}, 13);
  g_PlaceToolShared.spacingX = g_PlaceToolShared.spacingY = 60;
  CVXObjPlaceTool* tool = Use("EdStatue");
  // With a step of 40 + 60 = 100, a drag of 210 by 110 gives columns at 600, 700 and 800 and rows
  // at 600 and 700.
  DragTo(*tool, {600, 600}, {810, 710});
  ASSERT_EQ(tool->GetBlock().size(), 6u);
  const TPoint s = Screen({810, 710});
  tool->OnLeftUp(s.x, s.y);
  EXPECT_TRUE(tool->GetBlock().empty());
  const std::vector<CVXMapObj*> placed = OnMap("EdStatue");
  EXPECT_EQ(Points(placed), (std::set<std::pair<i32, i32>>{{600, 600}, {600, 700}, {800, 600}, {800, 700}}));
  // Placed units have left the feedback's list. This matters because a feedback deletes what it
  // still shows when it goes.
  for (CVXMapObj* unit : placed) EXPECT_FALSE(tool->GetFeedback().IsShown(*unit));
  // They stay when the tool goes.
  SetCurrentTool(nullptr, nullptr);
  EXPECT_EQ(OnMap("EdStatue").size(), 4u);
}

TEST_F(PlaceToolTest, ATownHallFoundsASettlementAndHousesJoinItWithTheOwnerFollowing) {
  const i32 settlements = SettlementCount();
  g_EditorPlayer = 3;
  CVXObjPlaceTool* halls = Use("EdHall");
  ClickAt(*halls, {1000, 1000});
  ASSERT_EQ(OnMap("EdHall").size(), 1u);
  auto* hall = ObjectCast<CVXBuilding>(OnMap("EdHall").front());
  CVXSettlement* town = hall->GetSettlement();
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(town->GetCentralBuilding(), hall);
  EXPECT_EQ(town->GetPlayerIndex(), 3);
  // Read before any house stands, so the growth can be checked later: each house adds the 5 of its
  // class's house_pop_bonus.
  const i32 limit = town->maxPopulation;
  // A fresh preview follows the cursor; a second hall beside the first is
  // refused and its preview dropped.
  ASSERT_NE(halls->GetPreview(), nullptr);
  // The edge gap is 200 - 40 = 160, well inside the 500 a hall must keep from an existing
  // settlement.
  ClickAt(*halls, {1200, 1000});
  EXPECT_EQ(OnMap("EdHall").size(), 1u);

  struct THouseCase {
    const char* name;
    TPoint at;
    i32 editorPlayer;
    bool placed;
    i32 editorPlayerAfter;
  };
  // The first two houses have an edge gap of 300 - 40 = 260 to the hall. The last is 860 from the
  // hall and still 600 - 40 = 560 from the house at (1000, 1300), so it is out of reach of both.
  const THouseCase cases[] = {
      {"inside its own player's reach", {1300, 1000}, 3, true, 3},
      {"inside another player's reach: the owner follows", {1000, 1300}, 1, true, 3},
      {"outside every reach", {1000, 1900}, 1, false, 1},
  };
  i32 houses = 0;
  for (const THouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew in every row, because placing a house may itself change the editor's player to the
    // settlement's owner, as the second row shows.
    g_EditorPlayer = c.editorPlayer;
    CVXObjPlaceTool* tool = Use("EdHouse");
    ClickAt(*tool, c.at);
    houses += c.placed;
    EXPECT_EQ(OnMap("EdHouse").size(), static_cast<size_t>(houses));
    EXPECT_EQ(g_EditorPlayer, c.editorPlayerAfter);
    if (!c.placed) continue;
    const std::vector<CVXMapObj*> all = OnMap("EdHouse");
    // Looked up by position, since the order in which the map walk returns the houses says nothing
    // about which came last.
    const auto at = std::find_if(all.begin(), all.end(), [&](CVXMapObj* o) { return o->Pos == c.at; });
    ASSERT_NE(at, all.end());
    auto* house = ObjectCast<CVXBuilding>(*at);
    EXPECT_EQ(house->GetSettlement(), town);
    EXPECT_EQ(house->GetPlayerIndex(), 3);
    EXPECT_EQ(town->maxPopulation, limit + 5 * houses);
  }
  // The one added settlement is the hall's; neither the houses nor the refused hall founded
  // another.
  EXPECT_EQ(SettlementCount(), settlements + 1);
}

TEST_F(PlaceToolTest, ACaveTakesTwoClicksAndEndsLinkedWithTwoSettlements) {
  const i32 settlements = SettlementCount();
  g_EditorPlayer = 2;
  CVXObjPlaceTool* tool = Use("EdCave");
  // The first click places only one side. It stands on the map without a settlement and waits as
  // the pending cave until the second click.
  ClickAt(*tool, {500, 500});
  CVXTeleport* first = tool->GetPendingCave();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSettlement(), nullptr);
  EXPECT_EQ(SettlementCount(), settlements);
  // The teleports see the pending side as the tool's selected object.
  CVXPlaceToolSession session(nullptr);
  EXPECT_EQ(g_EditorPlaceTool->SelectedPlacingObject(), first);

  ClickAt(*tool, {1500, 1500});
  EXPECT_EQ(tool->GetPendingCave(), nullptr);
  EXPECT_EQ(g_EditorPlaceTool->SelectedPlacingObject(), nullptr);
  const std::vector<CVXMapObj*> caves = OnMap("EdCave");
  ASSERT_EQ(caves.size(), 2u);
  auto* a = ObjectCast<CVXTeleport>(caves[0]);
  auto* b = ObjectCast<CVXTeleport>(caves[1]);
  // The link is checked from both sides, so it does not matter which cave the walk returned first.
  EXPECT_EQ(a->GetDestinationTeleport(), b);
  EXPECT_EQ(b->GetDestinationTeleport(), a);
  ASSERT_NE(a->GetSettlement(), nullptr);
  ASSERT_NE(b->GetSettlement(), nullptr);
  EXPECT_NE(a->GetSettlement(), b->GetSettlement());
  EXPECT_EQ(a->GetSettlement()->GetPlayerIndex(), 2);
  // Two more than at the start: the settlements are founded when the pair is complete, one for
  // each side.
  EXPECT_EQ(SettlementCount(), settlements + 2);
}

TEST_F(PlaceToolTest, APendingCaveSideIsKeptOnlyForAnotherCaveClass) {
  struct TSwitchCase {
    const char* next;
    bool kept;
  };
  // The "EdCave" row switches to a new tool of the same class, which must take over the pending
  // side just as a tool for another cave class does.
  for (const TSwitchCase& c : {TSwitchCase{"EdGrotto", true}, TSwitchCase{"EdCave", true},
                               TSwitchCase{"EdHall", false}, TSwitchCase{"EdStatue", false}}) {
    SCOPED_TRACE(c.next);
    CVXObjPlaceTool* tool = Use("EdCave");
    // The click moves down by 100 for each cave still standing, so it never lands on one. With
    // none left over it falls on (500, 500).
    ClickAt(*tool, {500, 500 + 100 * static_cast<i32>(OnMap("EdCave").size())});
    CVXTeleport* pending = tool->GetPendingCave();
    ASSERT_NE(pending, nullptr);
    // Taken before the switch, because the next tool may cause the pending side to be deleted and
    // the pointer must not be followed after that.
    const THandle h = pending->handle;
    CVXObjPlaceTool* next = Use(c.next);
    EXPECT_EQ(Alive(pending, h), c.kept);
    EXPECT_EQ(next->GetPendingCave(), c.kept ? pending : nullptr);
    if (!c.kept) continue;
    // The other class's side completes the pair.
    ClickAt(*next, {1500, 1500});
    EXPECT_EQ(next->GetPendingCave(), nullptr);
    ASSERT_TRUE(Alive(pending, h));
    ASSERT_NE(pending->GetDestinationTeleport(), nullptr);
    EXPECT_EQ(pending->GetDestinationTeleport()->GetScriptClass()->name, c.next);
    // Both sides of the pair are removed, so the next row starts without caves. When both are of
    // class "EdCave", the loop below finds nothing.
    for (CVXMapObj* cave : OnMap("EdCave")) EditorDeleteObject(cave);
    for (CVXMapObj* cave : OnMap("EdGrotto")) EditorDeleteObject(cave);
  }
}

TEST_F(PlaceToolTest, AClassWhoseLayoutThePackLacksIsPlacedAsItIs) {
  // An empty set of layouts is handed to the session. The class names "No such layout" in its
  // importsettlement, so the lookup finds nothing and the building must be placed on its own with
  // a settlement of its own.
  CVXPlaceToolSession session(std::make_unique<CVXSettlementLayouts>());
  ASSERT_NE(g_EditorSettlementLayouts, nullptr);
  g_EditorPlayer = 4;
  CVXObjPlaceTool* tool = Use("EdHarbour");
  ClickAt(*tool, {1000, 1000});
  const std::vector<CVXMapObj*> placed = OnMap("EdHarbour");
  ASSERT_EQ(placed.size(), 1u);
  CVXSettlement* settlement = ObjectCast<CVXBuilding>(placed.front())->GetSettlement();
  ASSERT_NE(settlement, nullptr);
  EXPECT_EQ(settlement->GetPlayerIndex(), 4);
  // The object that was placed must not go on serving as the preview, or the next mouse move would
  // drag it along.
  EXPECT_NE(tool->GetPreview(), placed.front()) << "a fresh preview follows";
  SetCurrentTool(nullptr, nullptr);
  EXPECT_EQ(OnMap("EdHarbour").size(), 1u);
}

TEST_F(PlaceToolTest, AShipyardKeepsItsDistanceFromEveryMapEdge) {
  const TRect b = map->GetBounds();
  const i32 m = SHIPYARD_EDGE_MARGIN;
  // The other coordinate is kept at the middle, so each refused row can fail at one edge only.
  const TPoint middle{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  struct TYardCase {
    const char* name;
    TPoint at;
    bool placed;
  };
  // The first row works out its expected result: on a map narrower than two margins, a point one
  // margin from the left is already too close to the right edge. The other rows are one unit short
  // of the margin, which fixes the limit as inclusive.
  const TYardCase cases[] = {
      {"exactly the margin from the left and top", {b.left + m, b.top + m}, b.right - m >= b.left + m},
      {"one short from the left", {b.left + m - 1, middle.y}, false},
      {"one short from the top", {middle.x, b.top + m - 1}, false},
      {"one short from the right", {b.right - m + 1, middle.y}, false},
      {"one short from the bottom", {middle.x, b.bottom - m + 1}, false},
  };
  for (const TYardCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVXObjPlaceTool* tool = Use("EdShipyard");
    ClickAt(*tool, c.at);
    EXPECT_EQ(OnMap("EdShipyard").size(), c.placed ? 1u : 0u);
    for (CVXMapObj* yard : OnMap("EdShipyard")) {
      auto* building = ObjectCast<CVXBuilding>(yard);
      // A yard is a central building and may have founded a settlement. Both go together, so that
      // the next row is not refused for being near what this one left.
      if (CVXSettlement* s = building->GetSettlement()) {
        DeleteSettlementAndBuildings(*s);
      } else {
        EditorDeleteObject(yard);
      }
    }
  }
}

TEST_F(PlaceToolTest, EveryPlacedItemHolderGetsItsExplorerItemAndNoPreviewDoes) {
  std::vector<THandle> listed;
  g_DefaultToolHooks.itemHolderCreated = [&](CVXMapObj& holder) { listed.push_back(holder.handle); };
  // A feedback made after the tool (the selection tool's, say) must not
  // change which holders are listed.
  CVXObjPlaceTool* tool = Use("EdChest");
  auto other = std::make_unique<CVXObjectFeedback>();
  other.reset();
  const TPoint s = Screen({700, 700});
  tool->OnMouseMove(s.x, s.y);
  EXPECT_TRUE(listed.empty()) << "a preview is no holder of the map";
  ClickAt(*tool, {700, 700});
  // x = 3000 lies beyond the 2048 units of the map, so this click is refused. Three clicks
  // therefore leave two chests and two listed handles.
  ClickAt(*tool, {3000, 700});
  ClickAt(*tool, {900, 700});
  const std::vector<CVXMapObj*> chests = OnMap("EdChest");
  ASSERT_EQ(chests.size(), 2u);
  std::vector<THandle> placed;
  for (CVXMapObj* chest : chests) {
    if (chest != tool->GetPreview()) placed.push_back(chest->handle);
  }
  // The walk returns objects in map order and the hook in order of creation, so both lists are
  // sorted before they are compared.
  std::sort(placed.begin(), placed.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, placed);
}

TEST_F(PlaceToolTest, PreviewsLeaveTheMapAroundASaveAndComeBack) {
  CVXObjPlaceTool* tool = Use("EdStatue");
  const TPoint s = Screen({800, 800});
  tool->OnMouseMove(s.x, s.y);
  DragTo(*tool, {600, 600}, {700, 600});
  // Three units over a drag of 100 need a step of at most 50. This test does not set the spacing
  // and so relies on the value the shared settings start with.
  ASSERT_EQ(tool->GetBlock().size(), 3u);
  const std::set<std::pair<i32, i32>> before = Points(tool->GetBlock());
  // Stashing takes the previews off the map but does not delete them. The tool must put the same
  // block back at the same points, or a save would either contain previews or end the drag.
  tool->StashPreviews();
  EXPECT_TRUE(OnMap("EdStatue").empty());
  tool->RestorePreviews();
  EXPECT_EQ(Points(tool->GetBlock()), before);
  // The preview gave way to the block at (-1, -1): it comes back there and
  // the tool still places.
  ASSERT_NE(tool->GetPreview(), nullptr);
  EXPECT_EQ(tool->GetPreview()->Pos, g_NoPoint);
  // The release comes at (800, 800), not where the drag ended. Still just three units are placed,
  // so it uses the block of the last drag step and does not lay out a new one.
  tool->OnLeftUp(s.x, s.y);
  EXPECT_EQ(OnMap("EdStatue").size(), 3u);
  ClickAt(*tool, {1200, 1200});
  EXPECT_EQ(OnMap("EdStatue").size(), 4u);
}

TEST_F(PlaceToolTest, TheToolsDialogMakesAPlacingToolForAClassItem) {
  // Fills the placeObject entry called on the next line, which is how the tools dialog makes a
  // placing tool without naming its type.
  RegisterPlaceObjectToolFactory();
  CVXToolWnd* made = g_MapToolFactories.placeObject(*classes->FindClass("EdHall"));
  auto* tool = ObjectCast<CVXObjPlaceTool>(made);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetClass().name, "EdHall");
  // This tool was never made current, so the test still owns it. The factory entry is global and
  // is emptied afterwards to keep it from reaching other tests.
  delete made;
  g_MapToolFactories.placeObject = nullptr;
}

}  // namespace
}  // namespace object_tools_test
