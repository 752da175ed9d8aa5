// The wall placing tool: a chain grown from a first tower by segments, gates
// with Ctrl, the inside flipped with Shift, snapping to standing towers and
// walls, the first tower's settlement check and the right button.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "editor/tools/CVXWallPlaceTool.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "tests/editor/tools/ObjectToolsFixture.h"

namespace object_tools_test {
namespace {

struct TWallTestClass {
  const char* id;
  const char* text;
  // Building points: up to four (x, y, kind).
  TVXEntityPoint points[4];
};

// One set, "TestWalls": two towers whose doors face north and south, an
// east-west wall and a gate each with their inside north ("In") and south
// ("Out"), a north-south wall; and a wall of another set.
const TWallTestClass WALL_TEST_CLASSES[] = {
    {"Wall", R"(<class id="Wall" parent="Building" cpp_class="CVXBuilding"/>)", {}},
    {"Gate", R"(<class id="Gate" parent="Building" cpp_class="CVXBuilding"/>)", {}},
    {"TwTowerN", R"(<class id="TwTowerN" parent="Tower" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{0, -30, 8}}},
    {"TwTowerS", R"(<class id="TwTowerS" parent="Tower" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{0, 30, 8}}},
    {"TwWallIn", R"(<class id="TwWallIn" parent="Wall" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{-72, 0, 7}, {0, -40, 8}, {72, 0, 7}}},
    {"TwWallOut", R"(<class id="TwWallOut" parent="Wall" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{-72, 0, 7}, {72, 0, 7}, {0, 40, 8}}},
    {"TwWallNS", R"(<class id="TwWallNS" parent="Wall" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{0, -72, 7}, {0, 72, 7}, {-40, 0, 8}}},
    {"TwGateIn", R"(<class id="TwGateIn" parent="Gate" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{-72, 0, 7}, {72, 0, 7}, {0, -40, 8}}},
    {"TwGateOut", R"(<class id="TwGateOut" parent="Gate" cpp_class="CVXBuilding"><properties wall_set="TestWalls"/></class>)",
     {{-72, 0, 7}, {72, 0, 7}, {0, 40, 8}}},
    {"OtherWall", R"(<class id="OtherWall" parent="Wall" cpp_class="CVXBuilding"><properties wall_set="OtherWalls"/></class>)",
     {{-50, 0, 7}, {50, 0, 7}}},
};

// The town's hall stands north of where the chains run.
constexpr TPoint HALL{1000, 1000};
constexpr TPoint FIRST{1000, 1536};  // on a screen row that maps back exactly

class WallToolTest : public ObjectToolsTest {
 public:
  void SetUp() override {
    ObjectToolsTest::SetUp();
    if (HasFatalFailure()) return;
    for (const TWallTestClass& c : WALL_TEST_CLASSES) {
      const std::string path = std::string("data/classes/") + c.id + ".sc.xml";
      std::ofstream(path, std::ios::binary) << c.text << "\n";
      ASSERT_EQ(classes->AddClassFile(path.c_str(), c.id), nullptr) << c.id << TakeLog();
    }
    for (const TWallTestClass& c : WALL_TEST_CLASSES) {
      CVXScriptClass* cls = classes->FindClass(c.id);
      ASSERT_NE(cls, nullptr) << c.id;
      auto entity = std::make_unique<TVXEntityDescFull>();
      entity->directions = 8;
      for (const TVXEntityPoint& p : c.points) {
        if (p.type != 0) entity->points[entity->pointCount++] = p;
      }
      cls->entity = entity.get();
      cls->entityResolved = 1;
      cls->radius = 20;
      entities.push_back(std::move(entity));
    }
    town = Town(HALL, 1, &hall);
    tool = std::make_unique<CVXWallPlaceTool>("TestWalls");
    tool->Activate();
  }
  void TearDown() override {
    tool.reset();
    ObjectToolsTest::TearDown();
  }

  void Move(TPoint at) {
    const TPoint s = Screen(at);
    tool->OnMouseMove(s.x, s.y);
  }
  void Click(TPoint at) {
    Move(at);
    const TPoint s = Screen(at);
    tool->OnLeftUp(s.x, s.y);
  }
  void Key(u32 event, u16 key) { tool->OnKey(event, key, 0); }
  static std::string ClassOf(const CVXMapObj* object) {
    return object && object->GetScriptClass() ? object->GetScriptClass()->name : "none";
  }
  // The placed objects of a class, not previews.
  std::vector<CVXMapObj*> Placed(const char* className) {
    std::vector<CVXMapObj*> out;
    map->VisitObjectsInArea(TRectArea(map->GetBounds()), ~0u, [&](CVXMapObj* object) {
      if (ClassOf(object) == className && !(tool && tool->GetFeedback().IsShown(*object))) out.push_back(object);
      return true;
    });
    return out;
  }
  void StartChain() {
    Click(FIRST);
    ASSERT_TRUE(tool->IsChainStarted()) << tool->GetFeedback().GetMessage();
  }

  CVXSettlement* town = nullptr;
  CVXBuilding* hall = nullptr;
  std::unique_ptr<CVXWallPlaceTool> tool;
};

TEST_F(WallToolTest, TheSetsClassesBecomeTowersWallsAndGatesWithTheirPoints) {
  ASSERT_EQ(tool->GetTowers().size(), 2u);
  ASSERT_EQ(tool->GetWalls().size(), 3u);
  ASSERT_EQ(tool->GetGates().size(), 2u);
  // Ends in the order met, the inside wherever it stands among them.
  // Classes of a set in name order.
  const TWallSegmentRecord& out = tool->GetWalls()[2];
  EXPECT_EQ(out.scriptClass->name, "TwWallOut");
  EXPECT_EQ(out.endA, (TPoint{-72, 0}));
  EXPECT_EQ(out.endB, (TPoint{72, 0}));
  EXPECT_EQ(out.inside, (TPoint{0, 40}));
  for (const TWallSegmentRecord& r : tool->GetWalls()) EXPECT_NE(r.scriptClass->name, "OtherWall");
  // The dialog's slot makes the tool of the item's set.
  g_MapToolFactories.placeWall = nullptr;
  RegisterWallToolFactory();
  std::unique_ptr<CVXToolWnd> otherTool(g_MapToolFactories.placeWall("OtherWalls"));
  auto* other = dynamic_cast<CVXWallPlaceTool*>(otherTool.get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetWalls().size(), 1u);
  EXPECT_TRUE(other->GetTowers().empty());
  g_MapToolFactories.placeWall = nullptr;
}

TEST_F(WallToolTest, AStraightRunGrowsClickAfterClickFromTheFirstTower) {
  Move(FIRST);
  CVXMapObj* first = tool->GetTowerPreview();
  ASSERT_NE(first, nullptr);
  // Auto: the tower whose door lies nearest the town's hall (north).
  EXPECT_EQ(ClassOf(first), "TwTowerN");
  EXPECT_EQ(first->Pos, FIRST);
  ASSERT_NO_FATAL_FAILURE(StartChain());
  EXPECT_EQ(tool->GetChainSettlement(), town);
  EXPECT_EQ(tool->GetAnchor(), FIRST);
  auto* firstBuilding = ObjectCast<CVXBuilding>(first);
  ASSERT_NE(firstBuilding, nullptr);
  EXPECT_EQ(firstBuilding->GetSettlement(), town);
  // The town's owner, taken from the feedback's settlement search.
  EXPECT_EQ(ObjectCast<CVXScriptObj>(first)->GetPlayerIndex(), 1);
  EXPECT_FALSE(tool->GetFeedback().IsShown(*first));
  // Eastwards, click after click: each wall's west end at the chain's end.
  for (i32 step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    Click({FIRST.x + 144 * step + 10, FIRST.y + 5});
    EXPECT_EQ(tool->GetAnchor(), (TPoint{FIRST.x + 144 * step, FIRST.y}));
  }
  const std::vector<CVXMapObj*> walls = Placed("TwWallIn");
  ASSERT_EQ(walls.size(), 4u);
  for (CVXMapObj* wall : walls) {
    EXPECT_EQ((wall->Pos.x - FIRST.x - 72) % 144, 0) << wall->Pos.x;
    EXPECT_EQ(wall->Pos.y, FIRST.y);
    EXPECT_EQ(ObjectCast<CVXBuilding>(wall)->GetSettlement(), town);
    EXPECT_EQ(ObjectCast<CVXScriptObj>(wall)->GetPlayerIndex(), 1);
  }
  EXPECT_EQ(Placed("TwTowerN").size(), 5u);
  // Turning south takes the north-south wall, its north end attached.
  Move({FIRST.x + 576, FIRST.y + 150});
  EXPECT_EQ(ClassOf(tool->GetSegmentPreview()), "TwWallNS");
  EXPECT_EQ(tool->GetChosenEnd(), 0);
  EXPECT_EQ(tool->GetSegmentPreview()->Pos, (TPoint{FIRST.x + 576, FIRST.y + 72}));
}

TEST_F(WallToolTest, CtrlTakesGatesAndShiftFlipsTheInsideAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartChain());
  struct TCase {
    bool ctrl, shift;
    const char* segment;
  };
  // The town lies north: unflipped, the inside faces it.
  const TCase cases[] = {
      {false, false, "TwWallIn"}, {true, false, "TwGateIn"}, {false, true, "TwWallOut"}, {true, true, "TwGateOut"},
      {false, false, "TwWallIn"},
  };
  Move({FIRST.x + 150, FIRST.y});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.segment);
    // Pressed and released by key messages only, the mouse at rest.
    if (c.ctrl) Key(UIM_KEYDOWN, VKEY_CONTROL);
    if (c.shift) Key(UIM_KEYDOWN, VKEY_SHIFT);
    EXPECT_EQ(ClassOf(tool->GetSegmentPreview()), c.segment);
    EXPECT_EQ(tool->UsesGates(), c.ctrl);
    EXPECT_EQ(tool->IsFlipped(), c.shift);
    if (c.ctrl) Key(UIM_KEYUP, VKEY_CONTROL);
    if (c.shift) Key(UIM_KEYUP, VKEY_SHIFT);
  }
  // A held Ctrl places the gate.
  Key(UIM_KEYDOWN, VKEY_CONTROL);
  Click({FIRST.x + 150, FIRST.y});
  Key(UIM_KEYUP, VKEY_CONTROL);
  EXPECT_EQ(Placed("TwGateIn").size(), 1u);
  EXPECT_TRUE(Placed("TwWallIn").empty());
  // Only one preview of each kind is ever shown.
  Move({FIRST.x + 300, FIRST.y});
  EXPECT_EQ(tool->GetFeedback().GetObjects().size(), 2u);
}

TEST_F(WallToolTest, ChainEndsSnapToStandingTowersAndSegmentsToStandingWalls) {
  struct TCase {
    const char* name;
    const char* standing;
    TPoint offset;  // from the proposed spot (the chain end, or the segment's position)
    bool snaps;
  };
  const TCase cases[] = {
      {"tower on the end", "TwTowerS", {0, 0}, true},
      {"tower 35 off", "TwTowerS", {35, 0}, true},
      {"tower 21, 28 off", "TwTowerS", {21, 28}, true},
      {"tower 36 off", "TwTowerS", {36, 0}, false},
      {"wall on the segment", "TwWallOut", {0, 0}, true},
      {"wall 35 off", "TwWallOut", {0, 35}, true},
      {"wall 36 off", "TwWallOut", {0, -36}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    tool.reset();
    tool = std::make_unique<CVXWallPlaceTool>("TestWalls");
    tool->Activate();
    ASSERT_NO_FATAL_FAILURE(StartChain());
    const bool tower = std::string(c.standing) == "TwTowerS";
    const TPoint spot = tower ? TPoint{FIRST.x + 144, FIRST.y} : TPoint{FIRST.x + 72, FIRST.y};
    CVXScriptObj* standing = Put(c.standing, {spot.x + c.offset.x, spot.y + c.offset.y}, 3);
    ASSERT_NE(standing, nullptr);
    const THandle standingHandle = standing->handle;
    Move({FIRST.x + 150, FIRST.y});
    if (tower) {
      EXPECT_EQ(tool->GetSnappedTower(), c.snaps ? standing : nullptr);
      EXPECT_EQ(tool->GetTowerPreview() == nullptr, c.snaps);
      EXPECT_NE(tool->GetSegmentPreview(), nullptr);
    } else {
      EXPECT_EQ(tool->GetSegmentPreview() == nullptr, c.snaps);
      // The tower at its end is still proposed.
      EXPECT_NE(tool->GetTowerPreview(), nullptr);
    }
    const size_t towersBefore = Placed("TwTowerN").size();
    Click({FIRST.x + 150, FIRST.y});
    EXPECT_EQ(tool->GetAnchor(), (TPoint{FIRST.x + 144, FIRST.y}));
    EXPECT_EQ(Placed("TwTowerN").size(), towersBefore + (tower && c.snaps ? 0 : 1));
    EXPECT_EQ(Placed("TwWallIn").size(), !tower && c.snaps ? 0u : 1u);
    // The standing object is kept, untinted, in the chain's town.
    ASSERT_TRUE(Alive(standing, standingHandle));
    EXPECT_FALSE(tool->GetFeedback().IsShown(*standing));
    if (tower && c.snaps) {
      EXPECT_EQ(ObjectCast<CVXBuilding>(standing)->GetSettlement(), town);
    }
    EditorDeleteObject(standing);
    for (const char* cls : {"TwTowerN", "TwTowerS", "TwWallIn"}) {
      for (CVXMapObj* placed : Placed(cls)) EditorDeleteObject(placed);
    }
  }
}

TEST_F(WallToolTest, AFarFirstTowerIsRefusedButTheChainGoesOnAnywhere) {
  const TPoint far{200, 1000};
  Move(far);
  ASSERT_NE(tool->GetTowerPreview(), nullptr);
  EXPECT_FALSE(tool->GetFeedback().AllPlaceable());
  EXPECT_STREQ(tool->GetFeedback().GetMessage(), "Building is too far away from any existing settlement");
  const TPoint s = Screen(far);
  tool->OnLeftUp(s.x, s.y);
  EXPECT_FALSE(tool->IsChainStarted());
  EXPECT_TRUE(Placed("TwTowerN").empty());
  ASSERT_NO_FATAL_FAILURE(StartChain());
  // Six segments east end 864 from the first tower, far beyond any town's
  // reach, and the last ends on blocked ground: all are placed.
  map->SetPassBlocked(FIRST.x + 864, FIRST.y, true);
  for (i32 step = 1; step <= 6; ++step) {
    Move({FIRST.x + 144 * step, FIRST.y});
    EXPECT_TRUE(tool->GetFeedback().AllPlaceable()) << step;
    Click({FIRST.x + 144 * step, FIRST.y});
  }
  EXPECT_EQ(Placed("TwWallIn").size(), 6u);
  EXPECT_EQ(tool->GetAnchor(), (TPoint{FIRST.x + 864, FIRST.y}));
}

TEST_F(WallToolTest, TheRightButtonStopsTheChainAndLeavingKeepsWhatStands) {
  ASSERT_NO_FATAL_FAILURE(StartChain());
  CVXScriptObj* standing = Put("TwTowerS", {FIRST.x + 144, FIRST.y}, 1);
  const THandle standingHandle = standing->handle;
  Move({FIRST.x + 150, FIRST.y});
  CVXMapObj* segment = tool->GetSegmentPreview();
  ASSERT_NE(segment, nullptr);
  const THandle segmentHandle = segment->handle;
  ASSERT_EQ(tool->GetSnappedTower(), standing);
  const TPoint s = Screen({FIRST.x + 150, FIRST.y});
  tool->OnRightUp(s.x, s.y);
  EXPECT_FALSE(tool->IsChainStarted());
  EXPECT_EQ(tool->GetChainSettlement(), nullptr);
  EXPECT_FALSE(Alive(segment, segmentHandle));
  EXPECT_EQ(tool->GetSnappedTower(), nullptr);
  EXPECT_FALSE(tool->GetFeedback().IsShown(*standing));
  // A new chain may start on the standing tower; leaving the tool then
  // deletes the previews but never the tower it snapped to.
  Move({FIRST.x + 150, FIRST.y});
  Move({FIRST.x + 144, FIRST.y});
  ASSERT_EQ(tool->GetSnappedTower(), standing);
  tool.reset();
  EXPECT_TRUE(Alive(standing, standingHandle));
  EXPECT_EQ(Placed("TwTowerN").size(), 1u);
}

TEST_F(WallToolTest, PreviewsLeaveTheMapForASaveAndComeBackAfter) {
  ASSERT_NO_FATAL_FAILURE(StartChain());
  CVXScriptObj* standing = Put("TwTowerS", {FIRST.x + 144, FIRST.y}, 1);
  const THandle standingHandle = standing->handle;
  Move({FIRST.x + 150, FIRST.y});
  ASSERT_NE(tool->GetSegmentPreview(), nullptr);
  ASSERT_EQ(tool->GetSnappedTower(), standing);
  const TPoint segmentAt = tool->GetSegmentPreview()->Pos;
  tool->StashPreviews();
  // What a save would write: the placed tower and the standing one only.
  EXPECT_TRUE(tool->GetFeedback().GetObjects().empty());
  EXPECT_TRUE(Placed("TwWallIn").empty());
  EXPECT_EQ(Placed("TwTowerN").size(), 1u);
  EXPECT_TRUE(Alive(standing, standingHandle));
  tool->RestorePreviews();
  ASSERT_NE(tool->GetSegmentPreview(), nullptr);
  EXPECT_EQ(tool->GetSegmentPreview()->Pos, segmentAt);
  EXPECT_EQ(tool->GetSnappedTower(), standing);
  EXPECT_TRUE(tool->IsChainStarted());
}

TEST_F(WallToolTest, AChosenTowerReplacesThePreviewWhereItStands) {
  Move(FIRST);
  ASSERT_EQ(ClassOf(tool->GetTowerPreview()), "TwTowerN");
  tool->ChooseTower(2);
  CVXMapObj* chosen = tool->GetTowerPreview();
  EXPECT_EQ(ClassOf(chosen), "TwTowerS");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Pos, FIRST);
  EXPECT_EQ(tool->GetFeedback().GetObjects().size(), 1u);
  tool->ChooseTower(0);
  Move({FIRST.x, FIRST.y + 20});
  EXPECT_EQ(ClassOf(tool->GetTowerPreview()), "TwTowerN");
}

}  // namespace
}  // namespace object_tools_test
