// The shipped Roman wall set as the wall tool builds it, played: a ring of
// towers and walls with a gate in its south side is laid by the tool's mouse
// operations around an open spot of the sample map; a unit of the town's
// owner walks out through the gate, never across a wall, and an enemy's
// unit ordered out stays inside (the gate opens for the town's friends
// only); the ring comes back from a save.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/tools/CVXWallPlaceTool.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapMemberWalk.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/editor/WallSetTown.h"
#include "tests/harness/GameHarness.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The ring: three segments a side (each 144 long), its top left corner the
// first tower.
constexpr i32 RING_SEGMENT = 144;
constexpr i32 RING_SIDE = 3 * RING_SEGMENT;
// The free ground the ring and its town need around the corner.
constexpr i32 RING_MARGIN = 700;
constexpr u32 RING_WALK_TICKS = 1500;

bool GroundFree(CVXMap& map, TRect rect) {
  if (rect.left < 0 || rect.top < 0 || rect.right > map.GetBounds().right || rect.bottom > map.GetBounds().bottom) {
    return false;
  }
  for (i32 y = rect.top; y <= rect.bottom; y += 16) {
    for (i32 x = rect.left; x <= rect.right; x += 16) {
      if (map.IsPassBlocked(x, y)) return false;
    }
  }
  bool empty = true;
  WalkMapMembersInRect(map, rect, ~0u, [&](CVXMapObj*) {
    empty = false;
    return false;
  });
  return empty;
}

class WallChainHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    CVXMap& map = *harness.Map();
    // The first open square of the map, scanned from its middle outwards in rows.
    const TRect bounds = map.GetBounds();
    bool found = false;
    for (i32 y = bounds.top + RING_MARGIN; y + RING_SIDE + RING_MARGIN < bounds.bottom && !found; y += 256) {
      for (i32 x = bounds.left + RING_MARGIN; x + RING_SIDE + RING_MARGIN < bounds.right && !found; x += 256) {
        if (GroundFree(map, {x - 600, y - 600, x + RING_SIDE + 300, y + RING_SIDE + 300})) {
          corner = {x, y};
          found = true;
        }
      }
    }
    ASSERT_TRUE(found) << "no open ground on the sample map";
    // The town the ring belongs to, north of it.
    hall = ObjectCast<CVXBuilding>(harness.Make("RomanHall", 0, {corner.x + RING_SIDE / 2, corner.y - 420}));
    ASSERT_NE(hall, nullptr);
    town = FoundWallSetTown(map, *hall, 0);
    ASSERT_EQ(town->GetCentralBuilding(), hall);
  }

  // The tool's left button released at a map point (its screen point).
  void Click(CVXWallPlaceTool& tool, TPoint at) {
    const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
    tool.OnMouseMove(s.x, s.y);
    tool.OnLeftUp(s.x, s.y);
  }
  // The ring laid by the tool: east along the top, south, west along the
  // bottom with the gate in the middle (Ctrl held), north back onto the
  // first tower.
  void LayRing() {
    CVXWallPlaceTool tool("Roman wall");
    tool.Activate();
    // The harness runs a game, whose footprint test counts the preview tower
    // itself as standing in the way (the editor's counts units only): Shift
    // skips it; the settlement check still runs.
    CVXToolWnd::NoteModifierKey(UIM_KEYDOWN, VKEY_SHIFT);
    Click(tool, corner);
    CVXToolWnd::NoteModifierKey(UIM_KEYUP, VKEY_SHIFT);
    ASSERT_TRUE(tool.IsChainStarted()) << tool.GetFeedback().GetMessage();
    start = tool.GetAnchor();
    const TPoint steps[] = {{1, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, 1}, {-1, 0}, {-1, 0}, {-1, 0},
                            {0, -1}, {0, -1}, {0, -1}};
    for (size_t i = 0; i < std::size(steps); ++i) {
      const TPoint from = tool.GetAnchor();
      const bool gate = i == 7;
      if (gate) CVXToolWnd::NoteModifierKey(UIM_KEYDOWN, VKEY_CONTROL);
      Click(tool, {from.x + steps[i].x * RING_SEGMENT, from.y + steps[i].y * RING_SEGMENT});
      if (gate) CVXToolWnd::NoteModifierKey(UIM_KEYUP, VKEY_CONTROL);
      ASSERT_EQ(tool.GetAnchor(), (TPoint{from.x + steps[i].x * RING_SEGMENT, from.y + steps[i].y * RING_SEGMENT}))
          << "segment " << i;
    }
    EXPECT_EQ(tool.GetAnchor(), start);
    const TPoint s = CVXVisibleManager::MapToScreen(start.x, start.y);
    tool.OnRightUp(s.x, s.y);
    EXPECT_FALSE(tool.IsChainStarted());
  }
  std::vector<CVXBuilding*> RingBuildings(const char* kind) {
    std::vector<CVXBuilding*> out;
    for (CVXBuilding* b : town->GetBuildingObjects()) {
      if (b->GetScriptClass()->IsKindOfName(kind)) out.push_back(b);
    }
    return out;
  }
  bool Inside(TPoint p) const {
    return p.x > corner.x && p.x < corner.x + RING_SIDE && p.y > corner.y && p.y < corner.y + RING_SIDE;
  }
  // Whether a point lies on the footprint of one of the ring's walls.
  bool OnAWall(TPoint p) {
    for (CVXBuilding* wall : RingBuildings("Wall")) {
      const bool alongX = std::abs(wall->GetPos().y - corner.y) < 40 || std::abs(wall->GetPos().y - corner.y - RING_SIDE) < 40;
      const i32 halfX = alongX ? 72 : 24, halfY = alongX ? 24 : 72;
      if (std::abs(p.x - wall->GetPos().x) < halfX && std::abs(p.y - wall->GetPos().y) < halfY) return true;
    }
    return false;
  }

  CGameHarness harness;
  TPoint corner{0, 0};
  // Where the first tower stands (the corner as the screen gives it back).
  TPoint start{0, 0};
  CVXBuilding* hall = nullptr;
  CVXSettlement* town = nullptr;
};

TEST_F(WallChainHarnessTest, UnitsLeaveTheRingThroughItsGateAndNeverOverItsWalls) {
  ASSERT_NO_FATAL_FAILURE(LayRing());
  ASSERT_EQ(RingBuildings("Tower").size(), 12u);
  ASSERT_EQ(RingBuildings("Wall").size(), 11u);
  const std::vector<CVXBuilding*> gates = RingBuildings("Gate");
  ASSERT_EQ(gates.size(), 1u);
  auto* gate = ObjectCast<CVXGate>(gates[0]);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->GetPos(), (TPoint{start.x + RING_SIDE / 2, start.y + RING_SIDE}));
  // The walls block the ground they stand on.
  for (CVXBuilding* wall : RingBuildings("Wall")) EXPECT_TRUE(harness.Map()->IsPassBlocked(wall->GetPos().x, wall->GetPos().y));

  const TPoint middle{corner.x + RING_SIDE / 2, corner.y + RING_SIDE / 2};
  const TPoint outside{middle.x, corner.y + RING_SIDE + 300};
  // An enemy ordered out stays inside: the gate stays shut for it.
  CVXScriptObj* enemy = harness.Make("GaulAxeman", 1, middle);
  ASSERT_NE(enemy, nullptr);
  ASSERT_EQ(harness.Order(1, enemy, "move", outside), nullptr);
  for (u32 i = 0; i < 600; ++i) {
    ASSERT_TRUE(harness.Tick());
    ASSERT_TRUE(Inside(enemy->GetPos())) << "tick " << i << " at " << enemy->GetPos().x << ", " << enemy->GetPos().y;
  }
  EXPECT_FALSE(gate->IsPassable());
  EditorDeleteObject(enemy);

  // The town's own walks out through the gate.
  CVXScriptObj* friendly = harness.Make("RomanLegionary", 0, middle);
  ASSERT_NE(friendly, nullptr);
  ASSERT_EQ(harness.Order(0, friendly, "move", outside), nullptr);
  bool left = false;
  TPoint crossing = g_NoPoint;
  for (u32 i = 0; i < RING_WALK_TICKS && !left; ++i) {
    ASSERT_TRUE(harness.Tick());
    const TPoint at = friendly->GetPos();
    ASSERT_FALSE(OnAWall(at)) << "tick " << i << " at " << at.x << ", " << at.y;
    if (!Inside(at) && crossing == g_NoPoint) crossing = at;
    left = std::abs(at.x - outside.x) < 64 && std::abs(at.y - outside.y) < 64;
  }
  ASSERT_TRUE(left) << friendly->GetPos().x << ", " << friendly->GetPos().y;
  // It left the ring across the gate's span of the south side.
  EXPECT_LT(std::abs(crossing.x - gate->GetPos().x), 72) << crossing.x;
  EXPECT_GE(crossing.y, corner.y + RING_SIDE - 40) << crossing.y;

  // A save keeps the ring.
  const Bytes saved = harness.Save();
  ASSERT_EQ(harness.Load(saved), nullptr);
  i32 towers = 0, walls = 0, gatesAfter = 0;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const auto* cls = object->GetScriptClass();
    if (!cls || cls->wallSet != "Roman wall") continue;
    towers += cls->IsKindOfName("Tower") ? 1 : 0;
    walls += cls->IsKindOfName("Wall") ? 1 : 0;
    gatesAfter += cls->IsKindOfName("Gate") ? 1 : 0;
  }
  EXPECT_EQ(towers, 12);
  EXPECT_EQ(walls, 11);
  EXPECT_EQ(gatesAfter, 1);
}

}  // namespace
