/*
 * Sends mouse and key messages to the terrain, height and decoration tools on a headless view,
 * then checks the map's grids, the undo count and the tree's selection. A typical test reads all
 * grids, paints through Mouse, then uses CtrlKey to undo and redo and compares the grids whole.
 * The first fixture installs a tool by hand; the second adds the tools' tree, where selecting an
 * item makes the tool. Both work through global pointers, which TearDown clears before the objects
 * behind them go.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/tools/BrushToolFactories.h"
#include "editor/tools/CVXDecorToolWnd.h"
#include "editor/tools/CVXHeightToolWnd.h"
#include "editor/tools/CVXTerrainToolWnd.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/Passability.h"
#include "game/modes/ActionShortcuts.h"
#include "tests/editor/tools/MapViewFixture.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CBufFile.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

using map_tools_test::ReadGrids;

// The view's fixture with the terrain list's water types and a loaded
// map's passability.
class MapToolWindowsTest : public map_tools_test::MapViewTest {
 protected:
  // Types 12 and 13 get class 4 before the list is published, so a tool that looks for water finds
  // both. Passability is computed up front because the tests compare that grid too, and a stroke's
  // undo has to lead back to a computed state.
  void SetUp() override {
    MapViewTest::SetUp();
    terrainTypes[12].terrainClass = 4;
    terrainTypes[13].terrainClass = 4;
    terrainTypes[13].displayName = "Deep water";
    g_TerrainTypes = &terrainTypes;
    // A loaded map's passability, border included.
    RecalcPassabilityRect(*map, map->GetBounds());
  }
  // The tool goes first, while the view, the map and the terrain list it may still use exist. The
  // shared height settings are global and would otherwise carry into the next test.
  void TearDown() override {
    SetCurrentTool(nullptr, nullptr);
    g_TerrainTypes = nullptr;
    g_HeightToolShared = {};
    MapViewTest::TearDown();
  }

  template <class TTool>
  TTool& Install(TTool* tool) {
    // The current-tool slot takes the tool over, so the returned reference holds only until the
    // next Install or SetCurrentTool.
    SetCurrentTool(nullptr, tool);
    return *tool;
  }
  // A mouse message at the screen point of a map point, in a new view frame.
  void Mouse(CVXToolWnd& tool, u32 event, i32 mapX, i32 mapY) {
    (void)view->UpdateView();
    // Screen y is the map's y shortened by 181/256, about 0.707, while x is unchanged: map point
    // (500, 512) becomes (500, 362). This holds for flat ground at height 0; raised ground would
    // shift the point.
    const TWinPoint p{static_cast<i16>(mapX), static_cast<i16>((mapY * 181) >> 8)};
    tool.OnMouse(event, &p);
  }
  void CtrlKey(CVXToolWnd& tool, u16 key) {
    // Control is read from the application's key state, not from the message, so it is down just
    // for the one call. The last argument is the lower-case letter: 'Z' is 90 and 90 + 32 is 'z'.
    host.app.keysDown[VKEY_CONTROL] = true;
    tool.OnKey(UIM_KEYUP, key, key + 32);
    host.app.keysDown[VKEY_CONTROL] = false;
  }
  // Which grids differ, for a failure's message.
  static std::string Differing(const map_tools_test::TGridBytes& a, const map_tools_test::TGridBytes& b) {
    // Comparing names instead of bytes lets a failed EXPECT_EQ against "none" say which grids are
    // off.
    std::string out;
    if (a.terrain != b.terrain) out += " terrain";
    if (a.heights != b.heights) out += " heights";
    if (a.light != b.light) out += " light";
    if (a.decorations != b.decorations) out += " decorations";
    if (a.passability != b.passability) out += " passability";
    return out.empty() ? "none" : out;
  }
  u32 TypeAt(i32 x, i32 y) { return map->GetTerrain().GetTypeAt(x, y); }

  CVXTerrainTypeList terrainTypes;
};

// Follows one stroke from press to release: the snap of the press, the least drag distance, the
// records pushed and a single undo and redo over all of them.
TEST_F(MapToolWindowsTest, TerrainStrokeSkipsShortDragsAndUndoesWhole) {
  const auto before = ReadGrids(*map);
  const std::array<i32, 1> road{20};
  auto& tool = Install(new CVXTerrainToolWnd(road.data(), 1));
  Mouse(tool, UIM_LBUTTONDOWN, 500, 512);
  // The press at x 500 snaps to the nearest multiple of 64, 8 * 64 = 512.
  EXPECT_EQ(tool.GetLastPoint(), (TPoint{512, 512}));
  // This brush reaches two cells to each side, so x 640 is painted as well.
  EXPECT_EQ(TypeAt(512 + 2 * 64, 512), 20u);
  const auto pressed = ReadGrids(*map);
  // Under 33 units from the last step: nothing painted, nothing pushed.
  Mouse(tool, UIM_MOUSEMOVE, 540, 512);
  // The distance counts from the snapped point: 540 - 512 = 28 is too short, although the press
  // itself was 40 units away.
  EXPECT_EQ(Differing(ReadGrids(*map), pressed), "none");
  EXPECT_EQ(g_UndoStack->GetUndoCount(), 1u);
  // 620 - 512 = 108 is far enough for a step. It snaps to 640, so the brush now reaches the cell
  // at 640 + 128 = 768, which holds the point x 780 read below.
  Mouse(tool, UIM_MOUSEMOVE, 620, 512);
  Mouse(tool, UIM_LBUTTONUP, 620, 512);
  EXPECT_EQ(TypeAt(620 + 32 + 2 * 64, 512), 20u);
  EXPECT_EQ(g_UndoStack->GetUndoCount(), 2u);
  const auto painted = ReadGrids(*map);
  // Two records are on the stack, yet one Ctrl+Z must take back both: the second was pushed as a
  // continuation of the first.
  CtrlKey(tool, 'Z');
  EXPECT_EQ(Differing(ReadGrids(*map), before), "none");
  CtrlKey(tool, 'Y');
  EXPECT_EQ(Differing(ReadGrids(*map), painted), "none");
}

// With both water types given, the tool starts on 13 but lays 12 where the surroundings are land.
// It paints the picked type itself, which is what category 0 means.
TEST_F(MapToolWindowsTest, TheWaterCategoryPaintsDeepWaterOnlyInsideWater) {
  const std::array<i32, 2> water{12, 13};
  auto& tool = Install(new CVXTerrainToolWnd(water.data(), 2));
  EXPECT_EQ(tool.GetPaintCategory(), 0);
  EXPECT_EQ(tool.GetPickedType(), 13);
  const auto before = ReadGrids(*map);
  Mouse(tool, UIM_LBUTTONDOWN, 400, 400);
  Mouse(tool, UIM_LBUTTONUP, 400, 400);
  // Land all round: the brush's water stays shallow.
  EXPECT_EQ(TypeAt(400, 400), 12u);
  // The right button picks the type under the cursor.
  Mouse(tool, UIM_RBUTTONDOWN, 100, 100);
  Mouse(tool, UIM_RBUTTONUP, 100, 100);
  EXPECT_EQ(tool.GetPickedType(), 0);
  // One undo reaches the water stroke, so the right click in between has left no undo step of its
  // own.
  CtrlKey(tool, 'Z');
  EXPECT_EQ(Differing(ReadGrids(*map), before), "none");
}

TEST_F(MapToolWindowsTest, HeightDragIsOneUndoStep) {
  g_HeightToolShared.level = 100;
  const auto before = ReadGrids(*map);
  auto& tool = Install(new CVXHeightToolWnd(THeightMode::RAISE_LOWER, false));
  tool.SetSizeStep(2);
  Mouse(tool, UIM_LBUTTONDOWN, 100, 300);
  // Heights sit on nodes 32 units apart, so the press at (100, 300) is read at node (3, 9).
  EXPECT_EQ(map->GetTerrain().GetHeight(100 / 32, 300 / 32), 63u);
  // Five moves 110 units apart, ending at (580, 460) where the button is released. The point (300,
  // 366) checked afterwards lies between the moves at x 250 and 360, so it is raised only if the
  // tool fills the path between two messages.
  for (i32 x = 140; x <= 580; x += 110) Mouse(tool, UIM_MOUSEMOVE, x, 300 + (x - 100) / 3);
  Mouse(tool, UIM_LBUTTONUP, 580, 460);
  // The drag's fast steps leave no gap.
  EXPECT_EQ(map->GetTerrain().GetHeight(300 / 32, 366 / 32), 63u);
  const auto raised = ReadGrids(*map);
  CtrlKey(tool, 'Z');
  EXPECT_EQ(Differing(ReadGrids(*map), before), "none");
  CtrlKey(tool, 'Y');
  EXPECT_EQ(Differing(ReadGrids(*map), raised), "none");
  // Redone ground is what the next stroke builds on.
  EXPECT_EQ(tool.GetStroke().GetWork().Height(100 / 32, 300 / 32), 63);
}

// A right drag changes the shared level by half the sum of both distances, up and left counting as
// positive. From (300, 300) to (280, 290) that is (20 + 10) / 2 = 15, so 50 becomes 65. The third
// case would take off 100 from -90 and is held at -100.
TEST_F(MapToolWindowsTest, HeightLevelsFromTheGroundTheRightDragAndANewTool) {
  struct Case {
    const char* name;
    THeightMode mode;
    i32 startLevel;
    TPoint dragTo;
    i32 want;
  };
  const Case cases[] = {
      {"set height picks 50 from ground 128, up-left raises by 15", THeightMode::SET, 0, {280, 290}, 65},
      {"raise/lower keeps its level, down-right lowers by 15", THeightMode::RAISE_LOWER, 30, {320, 310}, 15},
      {"raise/lower stops at -100", THeightMode::RAISE_LOWER, -90, {400, 400}, -100},
  };
  // All 64 x 64 nodes are raised, so the ground under the cursor reads 128 wherever the screen
  // point lands on the map.
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) map->GetTerrain().SetHeight(x, y, 128);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_HeightToolShared.level = c.startLevel;
    auto& tool = Install(new CVXHeightToolWnd(c.mode, false));
    // Set a second time because making a tool resets a negative level to 0, which would spoil the
    // case that starts at -90.
    g_HeightToolShared.level = c.startLevel;
    // These are screen points handed to OnMouse directly, without the y scaling of Mouse, because
    // the drag is measured on the screen.
    const TWinPoint down{300, 300}, to{static_cast<i16>(c.dragTo.x), static_cast<i16>(c.dragTo.y)};
    tool.OnMouse(UIM_RBUTTONDOWN, &down);
    (void)view->UpdateView();
    tool.OnMouse(UIM_MOUSEMOVE, &to);
    tool.OnMouse(UIM_RBUTTONUP, &to);
    EXPECT_EQ(g_HeightToolShared.level, c.want);
  }
  // A negative amount does not carry into the next height tool.
  g_HeightToolShared.level = -40;
  Install(new CVXHeightToolWnd(THeightMode::SMOOTH, true));
  EXPECT_EQ(g_HeightToolShared.level, 0);
}

// Placing works once per 64-unit cell, however far the cursor moves inside it; Delete acts on the
// decoration under the cursor and pushes its own step.
TEST_F(MapToolWindowsTest, SingleDecorationPlacesOncePerCellAndDeleteIsOneUndoStep) {
  const std::array<u32, 1> rock{9};
  auto& tool = Install(new CVXDecorToolWnd(rock.data(), 1));
  ASSERT_TRUE(tool.IsSingleMode());
  Mouse(tool, UIM_LBUTTONDOWN, 256 + 8, 256 + 12);
  // The low byte is the type, and above it is the place inside the cell in steps of 4 units, x in
  // the low four bits and y in the high four: 8 / 4 = 2 and 12 / 4 = 3 give 2 + 16 * 3.
  EXPECT_EQ(map->GetDecorGrid().Get(256, 256), DecorValue(9, 2 + 16 * 3));
  // A drag inside the cell places nothing more.
  Mouse(tool, UIM_MOUSEMOVE, 256 + 40, 256 + 30);
  EXPECT_EQ(g_UndoStack->GetUndoCount(), 1u);
  // x 356 lies in the next cell, which starts at 320, so the same drag places a second decoration
  // and pushes a second record.
  Mouse(tool, UIM_MOUSEMOVE, 256 + 100, 256 + 12);
  Mouse(tool, UIM_LBUTTONUP, 256 + 100, 256 + 12);
  EXPECT_EQ(g_UndoStack->GetUndoCount(), 2u);
  EXPECT_EQ(map->GetDecorGrid().Get(320, 256) & 0xFF, 9u);
  const auto placed = ReadGrids(*map);
  // Delete takes the decoration under the cursor away, undone as one step.
  Mouse(tool, UIM_MOUSEMOVE, 256 + 8, 256 + 12);
  // No button is held, so the move before this only puts the cursor back over the first cell,
  // which tells Delete what to remove.
  tool.OnKey(UIM_KEYUP, VKEY_DELETE, 0);
  EXPECT_EQ(map->GetDecorGrid().Get(256, 256), 0u);
  EXPECT_EQ(map->GetDecorGrid().Get(320, 256) & 0xFF, 9u);
  // Undo returns to the grids with both decorations in place, so the deletion is not joined to the
  // placing stroke before it.
  CtrlKey(tool, 'Z');
  EXPECT_EQ(Differing(ReadGrids(*map), placed), "none");
}

TEST_F(MapToolWindowsTest, DeleteModeErasesTheBrush) {
  for (i32 x = 0; x <= 1024; x += 64) map->GetDecorGrid().Set(x, 320, DecorValue(9, 0));
  // An empty type list is what turns the decoration tool into the eraser.
  auto& tool = Install(new CVXDecorToolWnd(nullptr, 0));
  ASSERT_TRUE(tool.IsDeleteMode());
  tool.SetSizeStep(4);
  Mouse(tool, UIM_LBUTTONDOWN, 320, 320);
  Mouse(tool, UIM_LBUTTONUP, 320, 320);
  for (i32 x = 0; x <= 1024; x += 64) {
    // Size step 4 erases five cells to each side of 320, the edge included: 0 to 640 are cleared,
    // 704 to 1024 keep their decoration.
    EXPECT_EQ(map->GetDecorGrid().Get(x, 320), std::abs(x - 320) <= 5 * 64 ? 0u : DecorValue(9, 0)) << x;
  }
}

// The map tools' tree (without its dialog, so without pages) over a terrain
// list of its own, the brush tools registered as the session does.
class MapToolsTreeWindowsTest : public MapToolWindowsTest {
 protected:
  // A type's number is its layer's position in the XML that SetUp builds, so these must follow the
  // order of the layers table.
  static constexpr u32 VOID_TYPE = 0, MEADOW = 1, MOSS = 2, GRAVEL = 3;

  // The list is loaded and the factories are registered before the tree is built and an item can
  // be selected. Load returns null on success.
  void SetUp() override {
    MapToolWindowsTest::SetUp();
    // Layers 0 void, 1 meadow and 2 moss (grass), 3 gravel (roads), 12 and
    // 13 water; the rest never listed.
    std::string xml = "<layers>";
    for (u32 i = 0; i < 14; ++i) {
      const char* layers[][2] = {{"0", "Void"}, {"1", "Meadow"}, {"1", "Moss"}, {"6", "Gravel"}};
      const bool water = i == 12 || i == 13;
      // The table has four rows, so the check on i must come before the lookup.
      const char* category = i < 4 ? layers[i][0] : water ? "4" : "7";
      const std::string name = i < 4 ? layers[i][1] : water ? (i == 12 ? "Water" : "Deep water") : "Hidden";
      xml += "<layer type=\"" + std::string(category) + "\" display=\"" + name + "\"/>";
    }
    xml += "</layers>";
    CGrowFile file;
    file.bytes.assign(xml.begin(), xml.end());
    ASSERT_EQ(terrainTypes.Load(file), nullptr);
    RegisterBrushToolFactories();
    root = BuildMapToolsTree(browser, {&decor, &terrainTypes, nullptr, false});
  }
  // The tool is dropped while the tree still stands, then the globals that point into the tree are
  // cleared. The browser must go before DeleteAllBrowseables, since it still holds the items until
  // then.
  void TearDown() override {
    SetCurrentTool(nullptr, nullptr);
    g_MapToolFactories = {};
    g_DecorToolLeave = nullptr;
    g_DecorToolStatusPath = nullptr;
    CVXTerrainToolWnd::SetTree(nullptr);
    g_MapToolsBrowser = nullptr;
    g_EditObjectsItem = nullptr;
    g_TerrainsItem = nullptr;
    browserHolder.reset();
    DeleteAllBrowseables();
    MapToolWindowsTest::TearDown();
  }

  CMapToolBrowseable* Item(std::initializer_list<const char*> names) {
    CMapToolBrowseable* item = root;
    // A missing name turns item into null and the rest of the walk keeps it null; an empty list
    // gives the root.
    for (const char* name : names) item = item ? item->FindChild(name) : nullptr;
    return item;
  }
  std::string Current() { return browser.GetCurrent() ? browser.GetCurrent()->GetDisplayText() : "none"; }
  // Writes the cell straight into the grid without a tool, so nothing lands on the undo stack. Map
  // units are divided by 64: (640, 320) is cell (10, 5).
  void Paint(u32 type, i32 mapX, i32 mapY) { map->GetTerrain().SetType(mapX / 64, mapY / 64, type); }

  // Must be declared before the reference below, which is bound to it during construction. That
  // reference is dead once TearDown resets this holder.
  std::unique_ptr<CUITreeBrowser> browserHolder = std::make_unique<CUITreeBrowser>(nullptr, nullptr, 0, BROWSER_TREE_ID);
  CUITreeBrowser& browser = *browserHolder;
  TDecorTypes decor;
  CMapToolBrowseable* root = nullptr;
};

// Picking a type with the right button moves the tree's selection along, but the painter handling
// the message has to survive that move. With a leaf selected the tree goes to the picked type's
// leaf, with a category selected to the picked type's category.
TEST_F(MapToolsTreeWindowsTest, ThePaintersPicksMoveTheTreeAndKeepThePainter) {
  Paint(MOSS, 640, 320);
  Paint(GRAVEL, 320, 320);
  struct Case {
    const char* name;
    std::vector<const char*> selected;
    TPoint press;
    TPoint dragTo;  // (-1, -1): a click
    const char* current;
    bool categoryOpen;
    i32 picked;
    i32 category;  // what the painter paints after: 0 the picked type
  };
  const Case cases[] = {
      {"a leaf: the picked type's leaf, its category opened", {"Terrains", "Grass", "Meadow"}, {640, 320}, {-1, -1},
       "Moss", true, MOSS, 0},
      {"a category: dragged onto a road, the roads' node, closed", {"Terrains", "Grass"}, {640, 320}, {320, 320},
       "Roads", false, GRAVEL, 6},
      {"a type no node lists: the tree stays", {"Terrains", "Grass", "Moss"}, {100, 100}, {-1, -1}, "Moss", true,
       VOID_TYPE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMapToolBrowseable* selected = root;
    for (const char* name : c.selected) selected = selected->FindChild(name);
    ASSERT_NE(selected, nullptr);
    // Selecting the item makes a fresh painter through the registered factory, so each case starts
    // without the last one's pick.
    browser.SetCurrent(selected);
    auto* painter = dynamic_cast<CVXTerrainToolWnd*>(g_CurrentToolWnd);
    ASSERT_NE(painter, nullptr);
    Mouse(*painter, UIM_RBUTTONDOWN, c.press.x, c.press.y);
    const TPoint end = c.dragTo.x < 0 ? c.press : c.dragTo;
    if (c.dragTo.x >= 0) Mouse(*painter, UIM_MOUSEMOVE, end.x, end.y);
    Mouse(*painter, UIM_RBUTTONUP, end.x, end.y);
    // Moving the selection normally makes a new tool and deletes the old one, which here would be
    // the painter still in use.
    EXPECT_EQ(g_CurrentToolWnd, painter) << "no new tool";
    EXPECT_EQ(Current(), c.current);
    // A node with children is the category itself, such as Roads; a leaf such as Moss is asked for
    // its parent.
    CUITreeBrowseable* category = browser.GetCurrent()->GetFirstChild() ? browser.GetCurrent()
                                                                         : browser.GetCurrent()->GetParent();
    EXPECT_EQ((category->GetStateBits() & BROWSE_EXPANDED) != 0, c.categoryOpen);
    EXPECT_EQ(painter->GetPickedType(), c.picked);
    EXPECT_EQ(painter->GetPaintCategory(), c.category);
  }
}

TEST_F(MapToolsTreeWindowsTest, TheErasersRightClickGoesBackToEditObjectsAfterItsHandling) {
  // The switch is posted to the desktop's queue.
  struct TDesktopScope {
    CDesktop* saved;
    // The destructor puts the old desktop back on every way out, also when an ASSERT leaves the
    // test early.
    ~TDesktopScope() { g_Desktop = saved; }
  } desktopScope{std::exchange(g_Desktop, host.desktop)};
  browser.SetCurrent(Item({"Decorations", "Delete decorations"}));
  auto* eraser = dynamic_cast<CVXDecorToolWnd*>(g_CurrentToolWnd);
  ASSERT_NE(eraser, nullptr);
  Mouse(*eraser, UIM_RBUTTONDOWN, 500, 500);
  // Still the eraser while its press is handled: the switch deletes it.
  EXPECT_EQ(g_CurrentToolWnd, eraser);
  EXPECT_EQ(Current(), "Delete decorations");
  // Takes the time one tick past now, so the switch posted during the press counts as due and is
  // delivered here.
  host.heap.DispatchDue(OsClockTicks() + 1, 16);
  EXPECT_EQ(Current(), "Edit objects");
  EXPECT_EQ(g_CurrentToolWnd, nullptr) << "no default tool registered";
}

}  // namespace
