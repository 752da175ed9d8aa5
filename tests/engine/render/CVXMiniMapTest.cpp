/*
 * Checks the minimap in two stages. The first builds pictures from small hand-made maps and reads
 * back single pixels, whose places follow from map size divided by picture size; terrain, light,
 * decorations, object marks and the local side's view are covered this way. The second opens the
 * dialog on a headless desktop, by script or directly, and follows its rectangle, its bitmap and
 * the view that clicks and drags move. Both replace global services or pointers with test ones for
 * the length of a test, and the dialog has to go before the desktop it stands on.
 */
#include "engine/render/CVXMiniMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/render/CVXVisibleManager.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/render/MiniMapServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXExploration.h"
#include "tests/engine/render/MiniMapFixture.h"
#include "tests/engine/render/ZoomMapFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "tests/engine/world/WorldFakes.h"
#include "zovm/gfx/CBitmap.h"

namespace {

using minimap_test::Channels;
using minimap_test::MiniMapTest;

// These are 15-bit pixels with five bits a channel: grey has 16 in each, green and red a full 31
// in their own.
constexpr u16 GREY = 0x4210;
constexpr u16 GREEN = 0x03E0;
constexpr u16 RED = 0x7C00;

class MiniMapPictureTest : public MiniMapTest {
 protected:
  void SetUp() override {
    MiniMapTest::SetUp();
    // A terrain cell's type number indexes types, so untouched land, type 0, draws grey and cells
    // set to type 1 draw green.
    types[0].minimapColour = GREY;
    types[1].minimapColour = GREEN;
  }
  // Every owner is red; one object may be dead, and then also no script
  // object once deadIsPlain is set.
  struct TRedOwnersOneDead final : IVXMapObjectQueries {
    bool IsScriptObj(CVXMapObj& o) override {
      return deadIsPlain ? &o != dead : IVXMapObjectQueries::IsScriptObj(o);
    }
    bool IsDead(CVXMapObj& o) override { return &o == dead; }
    std::optional<u16> OwnerColour(CVXMapObj&) override { return RED; }
    CVXMapObj* dead = nullptr;
    bool deadIsPlain = false;
  };
  TServiceScope<IVXMapObjectQueries, TRedOwnersOneDead> objects{g_MapObjectQueries};
  CBitmap& Build(i32 size = 256) {
    // The check is non-fatal because the fatal gtest macros need a function returning void. Each
    // call draws into the same picture, so a test can change the map and build again.
    EXPECT_EQ(BuildMiniMapPicture(picture, size, size, *map, types), nullptr);
    return picture;
  }
  CVXMapObj* Place(const char* className, TPoint at, u32 flags = 1) {
    CVXMapObj* o = NewObject(className, flags);
    o->SetPosition(at, false, false);
    return o;
  }
  CBitmap picture;
};

// A 2048 map on 256 pixels: 8 map units a pixel.
TEST_F(MiniMapPictureTest, TerrainLightAndDecorations) {
  MakeFlatMap(2048);
  map->GetTerrain().SetType(10, 10, 1);  // map 640-703: pixels 80-87
  for (u32 y = 0; y < 4; ++y) {
    // A type cell covers 64 map units and a light cell 32, so light cell 40 starts at 1280 and
    // four of them span 128 units, 16 pixels.
    for (u32 x = 0; x < 4; ++x) map->GetTerrain().SetLight(40 + x, 40 + y, 31);  // map 1280-1407: pixels 160-175
  }
  map->GetDecorGrid().Set(20 * 64, 30 * 64, 0x0001);  // anchor (1280, 1920): pixel (160, 240)
  map->GetDecorGrid().Set(5 * 64, 5 * 64, 0x3401);    // offset (16, 12): anchor (336, 332): pixel (42, 41)
  Build();
  EXPECT_EQ(picture.GetPixel(82, 82), GREEN);
  EXPECT_EQ(picture.GetPixel(88, 82), GREY);
  EXPECT_TRUE(Channels(picture.GetPixel(165, 165)).Near(28, 28, 28));
  constexpr u32 DARKENED = 0x318C;  // three quarters of grey
  // A decoration darkens its anchor pixel and the one below it: grey's 16 becomes 12 in each
  // channel. The second anchor lies at 332 / 8 = 41.5, cut to row 41.
  EXPECT_EQ(picture.GetPixel(160, 240), DARKENED);
  EXPECT_EQ(picture.GetPixel(160, 241), DARKENED);
  EXPECT_EQ(picture.GetPixel(160, 242), GREY);
  EXPECT_EQ(picture.GetPixel(42, 41), DARKENED);
  EXPECT_EQ(picture.GetPixel(42, 42), DARKENED);
}

TEST_F(MiniMapPictureTest, ObjectMarks) {
  MakeFlatMap(2048);
  AddClass("Hut", 0).radius = 80;  // diamond of 80 / 8 - 1 = 9
  AddClass("Stone", 0);           // no radius: no mark
  // Map unit 2047 is pixel 2047 / 8 = 255, and a unit's mark is two pixels wide and high, so it
  // has to start at 254 to fit.
  Place("Unit", {2047, 2047}, 1 | MAPOBJ_UNIT);
  Place("Hut", {1024, 1024});
  // The centre falls on pixel (255, 50), so half of the diamond lies beyond the edge. In a picture
  // stored row after row, writing that half unclipped would colour the start of the next row,
  // which pixel (0, 51) would show.
  Place("Hut", {2040, 400});
  Place("Stone", {400, 1600});
  Build();
  // The unit at the corner is kept whole inside the picture.
  for (auto [x, y] : {std::pair{254, 254}, {255, 254}, {254, 255}, {255, 255}}) EXPECT_EQ(picture.GetPixel(x, y), RED);
  EXPECT_EQ(picture.GetPixel(253, 253), GREY);
  // The diamond around (128, 128): |dx| + |dy| <= 9.
  EXPECT_EQ(picture.GetPixel(128 + 9, 128), RED);
  EXPECT_EQ(picture.GetPixel(128 + 5, 128 + 4), RED);
  EXPECT_EQ(picture.GetPixel(128 + 5, 128 + 5), GREY);
  EXPECT_EQ(picture.GetPixel(128 + 10, 128), GREY);
  // At the right edge the diamond is cut, not wrapped.
  EXPECT_EQ(picture.GetPixel(255, 50), RED);
  EXPECT_EQ(picture.GetPixel(0, 51), GREY);
  EXPECT_EQ(picture.GetPixel(50, 200), GREY);
}

TEST_F(MiniMapPictureTest, DeadHiddenAndPlainObjects) {
  MakeFlatMap(2048);
  AddClass("Hut", 0).radius = 80;
  CVXMapObj* dead = Place("Hut", {400, 400});
  Place("Hut", {1600, 400}, 1 | MAPOBJ_HIDDEN);
  objects.impl.dead = dead;
  Build();
  EXPECT_EQ(picture.GetPixel(50, 50), GREY);
  EXPECT_EQ(picture.GetPixel(200, 50), GREY);
  // The editor shows hidden objects; a map object that is not a script
  // object is black.
  world_test::TWorldModeScope editor(g_WorldMode);
  editor.impl.editor = true;
  // The stub still reports the object dead and its owner red, yet it now draws black, so neither
  // answer shows for an object that is no script object.
  objects.impl.deadIsPlain = true;
  Build();
  EXPECT_EQ(picture.GetPixel(200, 50), RED);
  EXPECT_EQ(picture.GetPixel(50, 50), 0u);
}

TEST_F(MiniMapPictureTest, WallsAreLinesBetweenTheirEnds) {
  MakeFlatMap(2048);
  std::filesystem::create_directories("Buildings");
  std::ofstream("Buildings/Wall.ent.xml") << "<?xml version=\"1.0\"?>\n<entity name=\"w\" type=\"building\">\n<points>\n"
                                             "<point idx=\"1\" type=\"7\" x=\"-160\" y=\"0\"/>\n"
                                             "<point idx=\"2\" type=\"7\" x=\"160\" y=\"0\"/>\n</points>\n</entity>\n";
  TVXEntityDescFull* entity = nullptr;
  ASSERT_EQ(GetEntityDesc("Buildings/Wall.ent.xml", &entity), nullptr);
  CVXScriptClass& wall = AddClass("Wall", 0);
  wall.entity = entity;
  // A diamond of this radius would reach 400 / 8 - 1 = 49 pixels and cover both pixels expected
  // grey below, so they prove that the line replaces it.
  wall.radius = 400;
  CVXScriptClass& stone = AddClass("StoneWall", 0);
  // The wall reference is still used after a second AddClass, so adding a class must not move
  // those already there.
  stone.parent = &wall;
  stone.entity = entity;
  // The points lie 160 units to either side: 1024 - 160 = 864 is pixel 108, 1024 + 160 = 1184 is
  // pixel 148, and 800 / 8 is row 100.
  Place("StoneWall", {1024, 800});
  Build();
  // From pixel (108, 100) to (148, 100), no diamond of the radius.
  for (i32 x : {108, 128, 148}) EXPECT_EQ(picture.GetPixel(x, 100), RED);
  EXPECT_EQ(picture.GetPixel(107, 100), GREY);
  EXPECT_EQ(picture.GetPixel(128, 101), GREY);
}

TEST_F(MiniMapPictureTest, MapSizeNotAPowerOfTwo) {
  MakeFlatMap(6144);
  map->GetTerrain().SetType(95, 95, 1);
  Place("Unit", {6143, 100}, 1 | MAPOBJ_UNIT);
  // 512 pixels over 6144 units: pixel i reads map x = 12 * i, the last one 6132.
  Build(512);
  // Type cell 95 covers units 6080 to 6143. Pixel 511 reads 6132 and falls inside, pixel 505 reads
  // 6060 and falls short. At 256 pixels the step is 24, and pixel 255 reads 6120, inside again.
  EXPECT_EQ(picture.GetPixel(511, 511), GREEN);
  EXPECT_EQ(picture.GetPixel(505, 505), GREY);
  EXPECT_EQ(picture.GetPixel(511, 8), RED);
  EXPECT_EQ(picture.GetPixel(510, 8), RED);
  Build(256);
  EXPECT_EQ(picture.GetPixel(255, 255), GREEN);
}

// The game's panel shows the local side's view: player 0 sees what it owns,
// the fog is shown, the land around (400, 400) explored.
TEST_F(MiniMapPictureTest, TheLocalSideSeesItsExploredLandAndWhatItsUnitsSee) {
  constexpr u16 EMPTY = 0x0421;
  struct TAlwaysVisibleHeralds final : IVXZoomMapWorld {
    bool AlwaysVisibleOnMinimap(CVXMapObj& o) override { return o.GetScriptClass()->name == "Herald"; }
  };
  TServiceScope<IVXWorldPlayers, zoommap_test::TOwnSightPlayers> players{g_WorldPlayers};
  TServiceScope<IVXZoomMapHost, zoommap_test::TZoomMapTestHost> host{g_ZoomMapHost};
  TServiceScope<IVXZoomMapWorld, TAlwaysVisibleHeralds> world{g_ZoomMapWorld};
  host.impl.fogVisible = [] { return true; };
  MakeFlatMap(2048);
  // With radius 600, the far enemy and the herald at 500 units and the tower at about 412 stand on
  // explored land; the hut and the hidden enemy are more than 1200 away.
  map->GetExploration().ExploreCircleExact(400, 400, 600, 1);
  AddClass("Hut", 0).radius = 80;
  AddClass("Tower", 0).radius = 80;
  // The scout's sight covers the near enemy at 200 units but not the far one at 500, which
  // separates land seen now from land merely explored.
  AddClass("Scout", 0).sight = 300;
  AddClass("Herald", 0);
  Place("Scout", {400, 400}, 0x1 | MAPOBJ_UNIT);
  CVXMapObj* nearEnemy = Place("Unit", {600, 400}, 0x2 | MAPOBJ_UNIT);     // inside the scout's sight
  CVXMapObj* farEnemy = Place("Unit", {800, 700}, 0x2 | MAPOBJ_UNIT);      // explored land, out of sight
  CVXMapObj* hiddenEnemy = Place("Unit", {1800, 1800}, 0x2 | MAPOBJ_UNIT); // unexplored land
  CVXMapObj* hut = Place("Hut", {1600, 300}, 0x2);                         // unexplored land
  CVXMapObj* tower = Place("Tower", {300, 800}, 0x2);                      // explored land
  CVXMapObj* herald = Place("Herald", {900, 400}, 0x2 | MAPOBJ_UNIT);      // explored, out of sight
  auto pixel = [&](CVXMapObj* o) { return picture.GetPixel(o->Pos.x / 8, o->Pos.y / 8); };
  auto build = [&](EVXMiniMapSight sight) {
    EXPECT_EQ(BuildMiniMapPicture(picture, 256, 256, *map, types, sight, EMPTY), nullptr);
  };

  build(EVXMiniMapSight::LOCAL_SIDE);
  EXPECT_EQ(picture.GetPixel(50, 50), RED);  // the scout
  EXPECT_EQ(picture.GetPixel(70, 70), GREY);
  EXPECT_EQ(picture.GetPixel(200, 200), EMPTY);
  EXPECT_EQ(picture.GetPixel(0, 255), EMPTY);
  EXPECT_EQ(pixel(nearEnemy), RED);
  EXPECT_EQ(pixel(farEnemy), GREY);
  EXPECT_EQ(pixel(hiddenEnemy), EMPTY);
  EXPECT_EQ(pixel(hut), EMPTY);
  // The tower shows although it is out of sight: a building needs explored land only, whereas a
  // unit such as farEnemy must also be seen.
  EXPECT_EQ(pixel(tower), RED);
  EXPECT_EQ(pixel(herald), RED);  // "always_visible_on_minimap" on explored land
  // The minimap that shows everything (the script function's, the editor's).
  build(EVXMiniMapSight::EVERYTHING);
  EXPECT_EQ(picture.GetPixel(200, 200), GREY);
  EXPECT_EQ(pixel(farEnemy), RED);
  EXPECT_EQ(pixel(hiddenEnemy), RED);

  // Once explored, the land and the buildings on it show; the units there
  // only while someone of the local side sees them.
  map->GetExploration().ExploreAll();
  build(EVXMiniMapSight::LOCAL_SIDE);
  EXPECT_EQ(picture.GetPixel(200, 200), GREY);
  EXPECT_EQ(pixel(hut), RED);
  EXPECT_EQ(pixel(hiddenEnemy), GREY);

  // A spectator sees every unit.
  struct TSpectator final : IVXLocalPlayer {
    // Nothing else changes before the next build, so the two enemies appear because of the local
    // player's index alone.
    i32 Index() override { return 8; }
  };
  TServiceScope<IVXLocalPlayer, TSpectator> spectator{g_LocalPlayer};
  build(EVXMiniMapSight::LOCAL_SIDE);
  EXPECT_EQ(pixel(farEnemy), RED);
  EXPECT_EQ(pixel(hiddenEnemy), RED);
}

TEST_F(MiniMapPictureTest, RefusesAnEmptySize) {
  MakeFlatMap(2048);
  EXPECT_EQ(BuildMiniMapPicture(picture, 0, 256, *map, types), ERR_BADPARAMS);
}

// ---- The dialog ----

constexpr const char* TEST_TEMPLATE =
    "[MiniMap]\nType = Dialog\nRectWH = 0, 0, 273, 292\n\n"
    "[MiniMap Objects]\nMoveBand\nSizeButton\nPicture\n\n"
    "[MoveBand]\nType = Control\nId = 0x10015\nStyle = TRANSPARENT\nRectWH = 0, 0, 240, 26\nHAlign = 0, 1, 0\n\n"
    "[SizeButton]\nType = Control\nId = 0x5000\nRectWH = 244, 4, 20, 18\nHAlign = 1, 0, 0\n\n"
    "[Picture]\nType = Control\nId = 0x4001\nStyle = TRANSPARENT, INACTIVE\nRectWH = 8, 27, 256, 256\n"
    "HAlign = 0, 1, 0\nVAlign = 0, 1, 0\n";

class MiniMapDialogTest : public MiniMapTest {
 protected:
  void SetUp() override {
    MiniMapTest::SetUp();
    types[0].minimapColour = GREY;
    g_TerrainTypes = &types;
    MakeFlatMap(2048);
    std::filesystem::create_directories("commonini");
    std::ofstream("commonini/MiniMap.ini") << TEST_TEMPLATE;
    desk = std::make_unique<THeadlessDesktop>(1024, 768);
    desk->desktop->SetRect(TWinRect{0, 0, 1023, 767}, 0, 0);
    savedDesktop = g_Desktop;
    g_Desktop = desk->desktop;
    // The right edge 1024 is one past the desktop's last column, but the dialog takes only left
    // and top from here: its own size gives 751 + 272 = 1023 and 80 + 291 = 371.
    g_MiniMapRect = TWinRect{751, 80, 1024, 372};
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetViewRect(TRect{0, 0, 639, 479});
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterMiniMapNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
  }
  // The order matters: the script VM stops first, the dialog is deleted while its desktop still
  // exists, and the desktop goes only after the global points back to the saved one. Deleting a
  // null pointer does nothing, so a test may end with the dialog closed.
  void TearDown() override {
    g_ScriptVM.Shutdown();
    delete g_MiniMap;
    manager.reset();
    g_Desktop = savedDesktop;
    desk.reset();
    g_TerrainTypes = nullptr;
    MiniMapTest::TearDown();
  }
  // Runs a script statement; rect: the script's parameter "r".
  static void Run(const char* text, TScriptRect r = {}) {
    i32 size = 0;
    // The second argument declares the parameter r, so a statement can use the rectangle or ignore
    // it. The compiled block belongs to the caller, who must free it after the run.
    TScriptBlock* block = ScriptCompile(text, "void, rect r", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ScriptRunBlock(block, {TScriptArg::Rect(r)}), nullptr);
    ScriptBlockFree(block);
  }
  static TWinRect RectOf(CWindow* w) {
    TWinRect r;
    w->GetRect(&r);
    return r;
  }

  std::unique_ptr<THeadlessDesktop> desk;
  std::unique_ptr<CVXVisibleManager> manager;
  CDesktop* savedDesktop = nullptr;
};

TEST_F(MiniMapDialogTest, SecondCallClosesAndOnlyTheFirstPostsTheNotice) {
  struct TNoticeCounter final : IVXMiniMapHost {
    void PostNotice(const char* text) override {
      EXPECT_STREQ(text, "I'm a cheater. Just used the MiniMap.");
      ++notices;
    }
    i32 notices = 0;
  };
  TServiceScope<IVXMiniMapHost, TNoticeCounter> host(g_MiniMapHost);
  Run("MiniMap();");
  ASSERT_TRUE(g_MiniMap);
  // Placed at the kept left and top, moved inside the desktop; right and
  // bottom 16 and 35 beyond the picture's 256.
  EXPECT_EQ(RectOf(g_MiniMap), (TWinRect{751, 80, 1023, 371}));
  ASSERT_TRUE(g_MiniMap->GetBitmap());
  EXPECT_EQ(g_MiniMap->GetBitmap()->GetWidth(), 256);
  // The template puts the picture 8 right and 27 down: 751 + 8 = 759 and 80 + 27 = 107. Its 256
  // pixels end at 1014 and 362, edges included.
  EXPECT_EQ(g_MiniMap->ReadMapArea(), (TRect{759, 107, 1014, 362}));
  Run("MiniMap();");
  EXPECT_FALSE(g_MiniMap);
  EXPECT_EQ(host.impl.notices, 1);
  // The window's place is kept for the next one.
  EXPECT_EQ(g_MiniMapRect.left, 751);
}

TEST_F(MiniMapDialogTest, SizeButtonSwitchesBetweenTheTwoSizes) {
  ToggleMiniMap(nullptr, false);
  ASSERT_TRUE(g_MiniMap);
  g_MiniMapRect = TWinRect{};
  SetMiniMapRect(100, 100, 300, 300);
  (void)g_MiniMap->SendMessage(g_MiniMap, UIM_COMMAND, MINIMAP_SIZE_BUTTON_ID, 0, 0);
  // Only the left and top set above count; the size follows the picture: 100 + 512 + 16 = 628 and
  // 100 + 512 + 35 = 647. The second press gives 372 and 391 from 256.
  EXPECT_EQ(RectOf(g_MiniMap), (TWinRect{100, 100, 628, 647}));
  ASSERT_TRUE(g_MiniMap->GetBitmap());
  EXPECT_EQ(g_MiniMap->GetBitmap()->GetWidth(), 512);
  EXPECT_EQ(g_MiniMap->ReadMapArea(), (TRect{108, 127, 619, 638}));
  (void)g_MiniMap->SendMessage(g_MiniMap, UIM_COMMAND, MINIMAP_SIZE_BUTTON_ID, 0, 0);
  EXPECT_EQ(RectOf(g_MiniMap), (TWinRect{100, 100, 372, 391}));
  EXPECT_EQ(g_MiniMap->GetBitmap()->GetWidth(), 256);
}

TEST_F(MiniMapDialogTest, SetMiniMapRectKeepsItInsideTheDesktop) {
  struct Case {
    TWinRect given;
    TWinRect kept;
  };
  const Case cases[] = {
      {{900, 700, 1200, 900}, {723, 567, 1023, 767}},
      {{-50, -20, 100, 100}, {0, 0, 150, 120}},
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    // The rectangle is moved, not shrunk: 1200 is 177 past 1023, so left 900 becomes 723, and 900
    // is 133 past 767, so top 700 becomes 567. Negative corners shift the other way, -50 to 0 and
    // 100 to 150.
    Run("SetMiniMapRect(r);", {c.given.left, c.given.top, c.given.right, c.given.bottom});
    EXPECT_EQ(g_MiniMapRect, c.kept);
  }
  // Without a minimap only the place of the next one changes; with one it moves.
  EXPECT_FALSE(g_MiniMap);
  ToggleMiniMap(nullptr, false);
  EXPECT_EQ(RectOf(g_MiniMap), (TWinRect{10, 20, 282, 311}));
  SetMiniMapRect(900, 700, 1000, 760);
  EXPECT_EQ(RectOf(g_MiniMap), (TWinRect{751, 476, 1023, 767}));
}

TEST_F(MiniMapDialogTest, ClickAndDragMoveTheView) {
  SetMiniMapRect(0, 0, 0, 0);
  ToggleMiniMap(nullptr, false);
  ASSERT_TRUE(g_MiniMap);
  const TRect area = g_MiniMap->ReadMapArea();  // (8, 27, 263, 282)
  // The picture's last column and row reach the map's last unit.
  EXPECT_EQ(g_MiniMap->PictureToMap({area.right, area.bottom}), (TPoint{2047, 2047}));
  EXPECT_EQ(g_MiniMap->PictureToMap({area.left - 5, area.top}), (TPoint{0, 0}));

  desk->Mouse(UIM_MOUSEMOVE, static_cast<i16>(area.left + 128), static_cast<i16>(area.top + 64));
  desk->Mouse(UIM_LBUTTONDOWN, static_cast<i16>(area.left + 128), static_cast<i16>(area.top + 64));
  EXPECT_TRUE(g_MiniMap->IsDragging());
  // Pressing the button only starts the drag; the view moves with the next mouse move, even one to
  // the same spot.
  EXPECT_EQ(manager->GetViewRect(), (TRect{0, 0, 639, 479}));
  desk->Mouse(UIM_MOUSEMOVE, static_cast<i16>(area.left + 128), static_cast<i16>(area.top + 64));
  const TPoint first = manager->GetViewRect().GetCenter();
  // The picture's 255 steps span 2047 units, so 128 * 2047 / 255 gives 1027 and 64 * 2047 / 255
  // gives 513. A plain factor of 8 would give 1024 and 512.
  const TPoint want = CVXVisibleManager::MapToScreen(1027, 513);
  EXPECT_NEAR(first.x, want.x, 4);
  EXPECT_NEAR(first.y, want.y, 1);
  desk->Mouse(UIM_MOUSEMOVE, static_cast<i16>(area.left + 100), static_cast<i16>(area.top + 100));
  const TPoint second = manager->GetViewRect().GetCenter();
  EXPECT_LT(second.x, first.x);
  EXPECT_GT(second.y, first.y);
  desk->Mouse(UIM_LBUTTONUP, static_cast<i16>(area.left + 100), static_cast<i16>(area.top + 100));
  EXPECT_FALSE(desk->desktop->GetCapture());
  EXPECT_FALSE(g_MiniMap->IsDragging());
  // Moves without the button leave the view alone.
  desk->Mouse(UIM_MOUSEMOVE, static_cast<i16>(area.left + 10), static_cast<i16>(area.top + 10));
  EXPECT_EQ(manager->GetViewRect().GetCenter(), second);
}

TEST_F(MiniMapDialogTest, ViewFrameFollowsTheViewCentre) {
  SetMiniMapRect(0, 0, 0, 0);
  ToggleMiniMap(nullptr, false);
  const TRect area = g_MiniMap->ReadMapArea();
  // The view's centre (319, 239) is map (319, 330); 1024 units are 127 pixels.
  const TRect frame = g_MiniMap->ViewFrame();
  EXPECT_EQ(frame.right - frame.left, 127);
  const TPoint c = frame.GetCenter();
  // On the same scale 319 * 255 / 2047 is 39 and 330 * 255 / 2047 is 41, with one pixel allowed
  // for rounding.
  EXPECT_NEAR(c.x, area.left + 39, 1);
  EXPECT_NEAR(c.y, area.top + 41, 1);
}

TEST_F(MiniMapDialogTest, WithoutItsTemplateThePictureSitsInThePlainFrame) {
  std::filesystem::remove("commonini/MiniMap.ini");
  SetMiniMapRect(40, 50, 0, 0);
  ToggleMiniMap(nullptr, false);
  ASSERT_TRUE(g_MiniMap);
  EXPECT_FALSE(g_MiniMap->GetLoadErrors().empty());
  EXPECT_EQ(RectOf(g_MiniMap), (TWinRect{40, 50, 312, 341}));
  // The plain frame keeps the template's offsets, 40 + 8 = 48 and 50 + 27 = 77, so the click at
  // (60, 90) below lies in the picture.
  EXPECT_EQ(g_MiniMap->ReadMapArea(), (TRect{48, 77, 303, 332}));
  ASSERT_TRUE(g_MiniMap->GetBitmap());
  // A click inside still moves the view.
  desk->Mouse(UIM_MOUSEMOVE, 60, 90);
  desk->Mouse(UIM_LBUTTONDOWN, 60, 90);
  EXPECT_TRUE(g_MiniMap->IsDragging());
  desk->Mouse(UIM_LBUTTONUP, 60, 90);
}

TEST_F(MiniMapDialogTest, RefreshRebuildsThePictureEverySecond) {
  ToggleMiniMap(nullptr, false);
  ASSERT_TRUE(g_MiniMap);
  const CBitmap* before = g_MiniMap->GetBitmap();
  AddClass("Hut", 0).radius = 80;
  NewObject("Hut", 1)->SetPosition({1024, 1024}, false, false);
  desk->clock.Advance(999);
  desk->heap.DispatchDue(desk->clock.Ticks(), 100);
  EXPECT_EQ(g_MiniMap->GetBitmap(), before);
  desk->clock.Advance(1);
  desk->heap.DispatchDue(desk->clock.Ticks(), 100);
  ASSERT_TRUE(g_MiniMap->GetBitmap());
  // The pixel is checked and not the pointer, because a new bitmap may land at the old address.
  // The hut's centre, 1024 / 8 = 128, is the spot that has to change.
  EXPECT_NE(g_MiniMap->GetBitmap()->GetPixel(128, 128), GREY);
}

}  // namespace
