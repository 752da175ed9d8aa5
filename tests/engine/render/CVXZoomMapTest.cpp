// The zoom map over a live world: keys, clicks, the exploration shading, the
// dots and their local marks, the supply arrows' geometry.

#include "engine/render/CVXZoomMap.h"

#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXExploration.h"
#include "tests/engine/render/ZoomMapFixture.h"
#include "tests/engine/world/WorldFakes.h"
#include "zovm/ui/VirtualKeys.h"

namespace zoommap_test {
namespace {

TEST_F(ZoomMapTest, ConstIniKeysAndTheirDefaults) {
  struct Case {
    const char* name;
    const char* section;
    u32 threshold;
    u16 empty;
  };
  const Case cases[] = {
      {"no Const.ini", nullptr, ZOOMMAP_DEFAULT_TOGGLE_MS, ZOOMMAP_DEFAULT_EMPTY_COLOUR},
      {"empty section", "", ZOOMMAP_DEFAULT_TOGGLE_MS, ZOOMMAP_DEFAULT_EMPTY_COLOUR},
      {"both keys", "ToggleTreshold=400\nMinimapEmptyColor=0x0421\n", 400, 0x0421},
      {"a negative threshold", "ToggleTreshold=-5\n", ZOOMMAP_DEFAULT_TOGGLE_MS, ZOOMMAP_DEFAULT_EMPTY_COLOUR},
      {"not a number", "ToggleTreshold=soon\nMinimapEmptyColor=grey\n", ZOOMMAP_DEFAULT_TOGGLE_MS,
       ZOOMMAP_DEFAULT_EMPTY_COLOUR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.section);
    EXPECT_EQ(zoom->GetToggleThreshold(), c.threshold);
    EXPECT_EQ(zoom->GetEmptyColour(), c.empty);
    EXPECT_FALSE(zoom->IsShown());
    EXPECT_FALSE(zoom->HasStyle(WS_VISIBLE));
  }
}

TEST_F(ZoomMapTest, AHeldKeyClosesOnReleaseATapLeavesItOpen) {
  Open();  // threshold 250 ms
  const TPoint start = manager->GetViewRect().GetCenter();
  // Held 400 ms: shown while held, closed at the release, the view back where it was.
  zoom->OnZoomKey(UIM_KEYDOWN, VKEY_SPACE);
  EXPECT_TRUE(zoom->IsShown());
  EXPECT_TRUE(zoom->HasStyle(WS_VISIBLE));
  zoom->OnZoomKey(UIM_KEYDOWN, VKEY_SPACE);  // auto-repeat changes nothing
  g_Now += 400;
  zoom->OnZoomKey(UIM_KEYUP, VKEY_SPACE);
  EXPECT_FALSE(zoom->IsShown());
  EXPECT_EQ(manager->GetViewRect().GetCenter(), start);

  // A tap of 100 ms leaves it open; the next press closes it. End works as well.
  zoom->OnZoomKey(UIM_KEYDOWN, ZOOMMAP_KEY_B);
  g_Now += 100;
  zoom->OnZoomKey(UIM_KEYUP, ZOOMMAP_KEY_B);
  EXPECT_TRUE(zoom->IsShown());
  zoom->OnZoomKey(UIM_KEYDOWN, VKEY_SPACE);
  EXPECT_FALSE(zoom->IsShown());
  zoom->OnZoomKey(UIM_KEYUP, VKEY_SPACE);
  EXPECT_FALSE(zoom->IsShown());

  // Alt switches the arrows at its release; other keys do nothing.
  zoom->OnZoomKey(UIM_KEYDOWN, VKEY_MENU);
  EXPECT_TRUE(zoom->GetShowArrows());
  zoom->OnZoomKey(UIM_KEYUP, VKEY_MENU);
  EXPECT_FALSE(zoom->GetShowArrows());
  zoom->OnZoomKey(UIM_KEYDOWN, 'A');
  EXPECT_FALSE(zoom->IsShown());

  // Locked, or in the editor, the keys are ignored.
  zoom->SetLocked(true);
  zoom->OnZoomKey(UIM_KEYDOWN, VKEY_SPACE);
  EXPECT_FALSE(zoom->IsShown());
  zoom->SetLocked(false);
  world_test::TWorldModeScope editor(g_WorldMode);
  editor.impl.editor = true;
  zoom->OnZoomKey(UIM_KEYDOWN, VKEY_SPACE);
  EXPECT_FALSE(zoom->IsShown());
}

TEST_F(ZoomMapTest, PicturePointsRoundTripAtTheEdges) {
  Open();
  // The scroll bounds' corners are the picture's corners.
  EXPECT_EQ(zoom->ScreenToImage({0, 0}), (TPoint{0, 0}));
  EXPECT_EQ(zoom->ScreenToImage({6143, (6143 * 181) >> 8}), (TPoint{255, 180}));
  const TPoint last = zoom->ImageToMap({255, 180});
  EXPECT_EQ(last.x, 6143);
  EXPECT_NEAR(last.y, 6143, 48);
}

TEST_F(ZoomMapTest, ExplorationShadesTheUnexploredLand) {
  Open("MinimapEmptyColor=0x0421\n");
  CVXExploration& e = map->GetExploration();
  // The left third explored, a circle in the middle partly, the rest not.
  for (i32 y = 512; y < 6144; y += 1024) e.ExploreCircleExact(512, y, 800, 1);
  e.ExploreCircle(3072, 3072, 600, 1);
  ASSERT_EQ(zoom->RebuildImage(), nullptr);
  EXPECT_EQ(Work(PictureOf({200, 3000})), BASE);
  EXPECT_EQ(Work(PictureOf({3072, 3072})), BASE);
  EXPECT_EQ(Work(PictureOf({3072, 3900})), 0x0421u);
  EXPECT_EQ(Work(PictureOf({5800, 5800})), 0x0421u);
  for (TPoint p : {TPoint{255, 0}, TPoint{255, 180}, TPoint{200, 180}}) EXPECT_EQ(Work(p), 0x0421u);

  // A player index above 7 sees the whole picture unshaded.
  struct TPlayerNine final : IVXLocalPlayer {
    i32 Index() override { return 9; }
  };
  const TServiceScope<IVXLocalPlayer, TPlayerNine> nine(g_LocalPlayer);
  ASSERT_EQ(zoom->RebuildImage(), nullptr);
  for (TPoint p : {TPoint{0, 0}, TPoint{128, 90}, TPoint{255, 180}}) EXPECT_EQ(Work(p), BASE);
}

TEST_F(ZoomMapTest, ScanExploredStepsToTheEndOfAStretch) {
  Open();
  CVXExploration& e = map->GetExploration();
  e.ExploreCircleExact(1536, 1536, 1500, 1);  // slot (1024..2047, 1024..2047) wholly explored
  i32 y = 0;
  EXPECT_FALSE(zoom->ScanExplored(1536, &y, 6143));
  EXPECT_LT(y, 1024);
  y = 1100;
  EXPECT_TRUE(zoom->ScanExplored(1536, &y, 6143));
  EXPECT_GE(y, 2047);
  EXPECT_LT(y, 3200);
  // The limit ends the walk; outside the grid nothing is explored.
  y = 1100;
  EXPECT_TRUE(zoom->ScanExplored(1536, &y, 1500));
  EXPECT_EQ(y, 1500);
  y = 10;
  EXPECT_FALSE(zoom->ScanExplored(7000, &y, 6143));
}

TEST_F(ZoomMapTest, DotsForOwnUnitsAndWhatTheySeeOnly) {
  Open();
  map->GetExploration().ExploreAll();
  zoomHost.impl.fogVisible = [] { return true; };
  CVXMapObj* own = Place("Unit", {1000, 1000}, MAPOBJ_UNIT | 0x1);
  Place("House", {1200, 1000}, MAPOBJ_BUILDING | 0x1);
  classes->FindClass("House")->sight = 900;
  CVXMapObj* near = Place("Unit", {1600, 1200}, MAPOBJ_UNIT | 0x2);
  CVXMapObj* far = Place("Unit", {5000, 5000}, MAPOBJ_UNIT | 0x2);
  CVXMapObj* secret = Place("Unit", {1500, 1000}, MAPOBJ_UNIT | MAPOBJ_RESTRICTED | 0x2);
  ASSERT_EQ(zoom->RebuildImage(), nullptr);
  auto dotted = [&](CVXMapObj* o) { return Work(PictureOf(o->Pos)) != BASE; };
  EXPECT_TRUE(dotted(own));
  EXPECT_TRUE(dotted(near));      // inside the house's sight
  EXPECT_FALSE(dotted(far));      // outside every sight
  EXPECT_FALSE(dotted(secret));   // restricted and not seen directly
  // The dot is 2 x 2 in the owner's colour, brightened.
  const TPoint p = PictureOf(own->Pos);
  const u32 c = Work(p);
  EXPECT_EQ(Work({p.x + 1, p.y}), c);
  EXPECT_EQ(Work({p.x, p.y + 1}), c);
  EXPECT_EQ(Work({p.x + 1, p.y + 1}), c);

  // A selected unit takes the selection colour.
  zoomHost.impl.isSelected = [](THandle) { return true; };
  zoomHost.impl.selectionColour = [] { return u16{0x2FEF}; };
  ASSERT_EQ(zoom->RebuildImage(), nullptr);
  EXPECT_EQ(Work(p), 0x2FEFu);
}

TEST_F(ZoomMapTest, LocalMarksNeverTouchFlagsOrSaves) {
  Open();
  map->GetExploration().ExploreAll();
  zoomHost.impl.fogVisible = [] { return true; };
  Place("Unit", {1000, 1000}, MAPOBJ_UNIT | 0x1);
  CVXMapObj* enemy = Place("Unit", {5000, 5000}, MAPOBJ_UNIT | 0x2);
  CVXMapObj* hall = Place("House", {5200, 5000}, MAPOBJ_BUILDING | 0x2);
  const u32 enemyFlags = enemy->dwFlags, hallFlags = hall->dwFlags;
  const u32 cellMask = enemy->Cell ? enemy->Cell->Flags : 0;
  auto save = [&] {
    return Save([&](CVXPersistStream& s) {
      enemy->Persist(s);
      hall->Persist(s);
    });
  };
  const auto before = save();
  ASSERT_EQ(zoom->RebuildImage(), nullptr);
  EXPECT_EQ(zoom->GetLocalMarks().count(enemy->handle), 1u);
  EXPECT_EQ(zoom->GetLocalMarks().count(hall->handle), 1u);
  EXPECT_EQ(enemy->dwFlags, enemyFlags);
  EXPECT_EQ(hall->dwFlags, hallFlags);
  EXPECT_EQ(enemy->Cell ? enemy->Cell->Flags : 0, cellMask);
  EXPECT_EQ(save(), before);
}

TEST_F(ZoomMapTest, DotsAtThePicturesEdgesStayInside) {
  Open();
  map->GetExploration().ExploreAll();
  AddClass("Catapult", 0);
  CVXMapObj* corner = Place("Unit", {6143, 6143}, MAPOBJ_UNIT | 0x1);
  CVXMapObj* catapult = Place("Catapult", {6143, 0}, MAPOBJ_BUILDING | 0x1);
  ASSERT_NE(corner->Cell, nullptr);
  ASSERT_NE(catapult->Cell, nullptr);
  ASSERT_EQ(zoom->RebuildImage(), nullptr);
  // The unit's dot moves in to size - 2; the catapult's diamond is clipped.
  EXPECT_NE(Work({254, 179}), BASE);
  EXPECT_NE(Work({255, 180}), BASE);
  EXPECT_NE(Work({255, 0}), BASE);
  EXPECT_NE(Work({250, 0}), BASE);
  EXPECT_EQ(Work({249, 0}), BASE);
  EXPECT_NE(Work({255, 5}), BASE);
  EXPECT_EQ(Work({255, 6}), BASE);
}

TEST_F(ZoomMapTest, ClicksCloseTheMapOrKeepItOpen) {
  Open();
  map->GetExploration().ExploreAll();
  TInput::clicks.clear();
  TInput::pending = EZoomPendingCmd::NONE;
  TInput::selected = false;
  TInput::cancels = 0;
  zoomHost.impl.mapClick = [](u32 kind, TPoint, THandle) {
    TInput::clicks.push_back(kind);
    TInput::selected = true;
  };
  zoomHost.impl.isSelected = [](THandle) { return TInput::selected; };
  zoomHost.impl.pendingCommand = [] { return TInput::pending; };
  zoomHost.impl.cancelCommand = [] { ++TInput::cancels; };
  CVXMapObj* enemy = Place("Unit", {3000, 3000}, MAPOBJ_UNIT | 0x2);

  // An enemy unit that becomes selected: the map stays open.
  zoom->Show();
  zoom->OnMapClick(UIM_LBUTTONDOWN, enemy->Pos, enemy->handle);
  EXPECT_TRUE(zoom->IsShown());
  // Empty land: closed, the view centred there.
  zoom->OnMapClick(UIM_LBUTTONDOWN, {4000, 2000}, HANDLE_NONE);
  EXPECT_FALSE(zoom->IsShown());
  const TPoint centre = manager->GetViewRect().GetCenter(), wanted = CVXVisibleManager::MapToScreen(4000, 2000);
  EXPECT_NEAR(centre.x, wanted.x, 1);
  EXPECT_NEAR(centre.y, wanted.y, 1);
  // A pending command takes the target; the map stays open. Right cancels it.
  zoom->Show();
  TInput::pending = EZoomPendingCmd::OTHER;
  zoom->OnMapClick(UIM_LBUTTONDOWN, {100, 100}, HANDLE_NONE);
  EXPECT_TRUE(zoom->IsShown());
  zoom->OnMapClick(UIM_RBUTTONDOWN, {100, 100}, HANDLE_NONE);
  EXPECT_EQ(TInput::cancels, 1);
  EXPECT_EQ(TInput::clicks, (std::vector<u32>{UIM_LBUTTONDOWN, UIM_LBUTTONDOWN, UIM_LBUTTONDOWN}));
  // Blocked input: nothing happens.
  zoomHost.impl.inputBlocked = [] { return true; };
  zoom->OnMapClick(UIM_LBUTTONDOWN, {100, 100}, HANDLE_NONE);
  EXPECT_TRUE(zoom->IsShown());
  EXPECT_EQ(TInput::clicks.size(), 3u);
}

TEST(ZoomMapGeometry, VectorsAndArrowFrames) {
  EXPECT_EQ(PointTowards({0, 0}, 7), (TPoint{0, 7}));
  EXPECT_EQ(PointTowards({30, 40}, 10), (TPoint{6, 8}));
  EXPECT_EQ(PointTowards({-30, 40}, 10), (TPoint{-6, 8}));
  EXPECT_EQ(VectorLength({3, 4}), 5);
  EXPECT_EQ(VectorLength({-20000, 20000}), 28284);
  struct Case {
    TPoint v;
    i32 frames;
    i32 want;
  };
  // Four frames point at 45, 135, 225 and 315 degrees: 0 down, 90 right.
  const Case cases[] = {
      {{1, 10}, 4, 0}, {{10, -1}, 4, 1}, {{-1, -10}, 4, 2}, {{-10, 1}, 4, 3},
      {{0, 10}, 16, 0}, {{10, 0}, 16, 4}, {{0, -10}, 16, 8}, {{0, 0}, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.y << " of " << c.frames);
    EXPECT_EQ(ArrowFrameFor(c.v, c.frames), c.want);
  }
}

}  // namespace
}  // namespace zoommap_test
