// The wall tool as a user drives it, on a real X display over the packs the
// build makes: "zvgame -edit" opens a copy of the empty scenario; a Roman
// hall with its town stands on it; the user opens "Structures", "Stronghold
// (Roman)" and picks "Roman wall" in the map tools tree, clicks the first
// tower, a wall, a gate with Ctrl held and another wall westwards, stops the
// chain, saves with the tool current, leaves it with the right button and
// quits. Opened again, the scenario holds the chain.
// Screenshots are kept in the build folder (editor_walls_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXWallPlaceTool.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "game/modes/GameFolder.h"
#include "tests/editor/MapToolsClicks.h"
#include "tests/editor/ToolXvfbWatch.h"
#include "tests/editor/WallSetTown.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The quit and save buttons of the command bar.
constexpr i32 WALLS_QUIT_X = 674;
constexpr i32 WALLS_BAR_Y = 40;
constexpr i32 WALLS_SAVE_X = 482;
constexpr char WALLS_PACK[] = "scenarios/walltest";
constexpr char WALLS_SET[] = "Roman wall";
// Where the hall and the first tower stand: window pixels of the map view
// right of the map tools dialog.
constexpr i32 WALLS_HALL_X = 900;
constexpr i32 WALLS_HALL_Y = 300;
constexpr i32 WALLS_TOWER_BELOW = 420;  // map units south of the hall
constexpr i32 WALLS_SEGMENT = 144;

// A click of a button at a map point queued: the move there, the press, the
// release; with Ctrl held from before the move until after the release.
void WallsClick(TPoint at, u8 button, bool ctrl) {
  std::vector<std::function<void()>>& events = g_ToolXvfbWatch->events;
  events.push_back([=] {
    if (ctrl) SDL_SetModState(KMOD_LCTRL);
    const TPoint p = ToolXvfbPixelOf(at);
    PushMotion(ToolXvfbWindowId(), p.x, p.y);
  });
  events.push_back([=] {
    const TPoint p = ToolXvfbPixelOf(at);
    PushButton(ToolXvfbWindowId(), button, 1, p.x, p.y, true);
  });
  events.push_back([=] {
    const TPoint p = ToolXvfbPixelOf(at);
    PushButton(ToolXvfbWindowId(), button, 1, p.x, p.y, false);
  });
  events.push_back([=] {
    if (ctrl) SDL_SetModState(KMOD_NONE);
  });
}

std::string WallsPackBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WallsEditorRuns() {
  return g_EditGame != nullptr && g_EditGame->GetMap() != nullptr && g_VisibleManager &&
         g_EditGame->GetPackName() == WALLS_PACK;
}
CVXWallPlaceTool* WallsTool() { return ObjectCast<CVXWallPlaceTool>(g_CurrentToolWnd); }

// The placed objects of the wall set on the map by kind (not the tool's
// previews).
struct TWallsCount {
  i32 towers = 0;
  i32 walls = 0;
  i32 gates = 0;
  bool wallsBlock = true;
};
TWallsCount CountWalls() {
  TWallsCount count;
  CVXMap& map = *g_EditGame->GetMap();
  WalkMapMembersInRect(map, map.GetBounds(), ~0u, [&](CVXMapObj* object) {
    const CVXScriptClass* cls = object->GetScriptClass();
    if (!cls || cls->wallSet != WALLS_SET) return true;
    if (WallsTool() && WallsTool()->GetFeedback().IsShown(*object)) return true;
    if (cls->IsKindOfName("Tower")) ++count.towers;
    if (cls->IsKindOfName("Wall")) {
      ++count.walls;
      count.wallsBlock = count.wallsBlock && map.IsPassBlocked(object->Pos.x, object->Pos.y);
    }
    if (cls->IsKindOfName("Gate")) ++count.gates;
    return true;
  });
  return count;
}

// When the last tree click was pushed: the next waits past the double click
// time, as a row scrolled under the pointer would otherwise take a second
// click there as a double click.
u32 g_LastWallsTreeClick = 0;
constexpr u32 WALLS_TREE_CLICK_GAP_MS = 800;

bool WallsTreeItemReady(std::initializer_list<const char*> names) {
  return MapToolsItem(names) != nullptr && SDL_GetTicks() - g_LastWallsTreeClick > WALLS_TREE_CLICK_GAP_MS;
}

// The item scrolled into the tree's view (as the user drags the tree's bar),
// then clicked once the tree has drawn its rows there.
void ClickWallsTreeItem(std::initializer_list<const char*> names) {
  const std::vector<const char*> path(names);
  CMapToolBrowseable* item = MapToolsItem(names);
  if (MapToolsItemPoint(item).x < 0) g_MapToolsBrowser->ScrollToItem(item, 0, 1);
  g_ToolXvfbWatch->events.push_back([path] {
    CMapToolBrowseable* again = MapToolsItem({});
    for (const char* name : path) again = again ? again->FindChild(name) : nullptr;
    const TWinPoint p = MapToolsItemPoint(again);
    EXPECT_GE(p.x, 0) << path.back();
    if (p.x >= 0) ToolXvfbClickNow(p.x, p.y);
    g_LastWallsTreeClick = SDL_GetTicks();
  });
}

void RunWallsEditor(TToolXvfbWatch& watch) { RunToolXvfb(watch, {"./zvgame", "-edit", "-nosplash", "-frames=5000"}); }

using WallToolXvfbTest = ProgramXvfbTest;

TEST_F(WallToolXvfbTest, AUserBuildsAWallChainWithAGateSavesAndReopensIt) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  std::filesystem::create_directory("scenarios");
  std::filesystem::copy_file(std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", "scenarios/walltest.bfzp");
  dir.Write("settings.ini", "[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=scenarios/walltest\n");
  const std::string before = WallsPackBytes("scenarios/walltest.bfzp");
  const CEditorRun editor;
  const std::vector<const char*> path = {"Structures", "Stronghold (Roman)", WALLS_SET};
  TPoint first = g_NoPoint;
  TWallsCount built;
  bool savedWithPreview = false;
  TToolXvfbWatch watch;
  watch.steps = {
      {"opened", [] { return WallsEditorRuns() && ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd); },
       [&] {
         CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass("RomanHall") : nullptr;
         ASSERT_NE(cls, nullptr);
         auto* hall = ObjectCast<CVXBuilding>(EditorCreateObject(ToolXvfbMapAt(WALLS_HALL_X, WALLS_HALL_Y), *cls, 0));
         ASSERT_NE(hall, nullptr);
         ASSERT_NE(FoundWallSetTown(*g_EditGame->GetMap(), *hall, 0), nullptr);
         first = {hall->Pos.x, hall->Pos.y + WALLS_TOWER_BELOW};
         ASSERT_TRUE(ClickMapToolsItem(ToolXvfbWindowId(), {path[0]}));
       }},
      {"structures open", [&] { return WallsTreeItemReady({path[0], path[1]}); },
       [&] { ClickWallsTreeItem({path[0], path[1]}); }},
      {"stronghold open", [&] { return WallsTreeItemReady({path[0], path[1], path[2]}); },
       [&] { ClickWallsTreeItem({path[0], path[1], path[2]}); }},
      {"wall tool", [] { return WallsTool() != nullptr; },
       [&] { WallsClick(first, SDL_BUTTON_LEFT, false); }},
      {"first tower", [] { return WallsTool() && WallsTool()->IsChainStarted(); },
       [&] {
         KeepProgramPicture("editor_walls_tool.bmp");
         first = WallsTool()->GetAnchor();
         WallsClick({first.x - WALLS_SEGMENT, first.y}, SDL_BUTTON_LEFT, false);
       }},
      {"wall", [&] { return WallsTool()->GetAnchor() == TPoint{first.x - WALLS_SEGMENT, first.y}; },
       [&] { WallsClick({first.x - 2 * WALLS_SEGMENT, first.y}, SDL_BUTTON_LEFT, true); }},
      {"gate", [&] { return WallsTool()->GetAnchor() == TPoint{first.x - 2 * WALLS_SEGMENT, first.y}; },
       [&] { WallsClick({first.x - 3 * WALLS_SEGMENT - 20, first.y + 10}, SDL_BUTTON_LEFT, false); }},
      {"second wall", [&] { return WallsTool()->GetAnchor() == TPoint{first.x - 3 * WALLS_SEGMENT, first.y}; },
       [&] {
         // The preview of the next segment shows: stop there.
         WallsClick({first.x - 4 * WALLS_SEGMENT, first.y}, SDL_BUTTON_RIGHT, false);
       }},
      {"chain stopped",
       [] { return WallsTool() && !WallsTool()->IsChainStarted() && !WallsTool()->GetSegmentPreview(); },
       [&] {
         KeepProgramPicture("editor_walls_chain.bmp");
         built = CountWalls();
         // Saved with the tool current: its previews leave the map for the
         // save and come back.
         ASSERT_NE(WallsTool()->GetTowerPreview(), nullptr);
         ToolXvfbClickNow(WALLS_SAVE_X, WALLS_BAR_Y);
       }},
      {"saved", [] { return WallsEditorRuns() && !IsEditorModified(); },
       [&] {
         savedWithPreview = WallsTool() && WallsTool()->GetTowerPreview();
         WallsClick({first.x - 4 * WALLS_SEGMENT, first.y - 250}, SDL_BUTTON_RIGHT, false);
       }},
      {"back to edit objects", [] { return ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd) != nullptr; },
       [] {
         KeepProgramPicture("editor_walls_left.bmp");
         ToolXvfbClickNow(WALLS_QUIT_X, WALLS_BAR_Y);
       }},
  };
  RunWallsEditor(watch);
  // The chain as the user left it: the first tower and one a segment, two
  // walls and the gate.
  EXPECT_EQ(built.towers, 4);
  EXPECT_EQ(built.walls, 2);
  EXPECT_EQ(built.gates, 1);
  EXPECT_TRUE(built.wallsBlock);
  // The preview came back after the save.
  EXPECT_TRUE(savedWithPreview);
  EXPECT_TRUE(WallsPackBytes("scenarios/walltest.bfzp") != before) << "the pack was not saved";

  // Opened again.
  TWallsCount reopened;
  TToolXvfbWatch again;
  again.steps = {
      {"reopened", [] { return WallsEditorRuns() && ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd); }, [] {}},
      // A round later the view has been drawn.
      {"reopened shown", [] { return WallsEditorRuns(); },
       [&] {
         reopened = CountWalls();
         KeepProgramPicture("editor_walls_reopened.bmp");
         ToolXvfbClickNow(WALLS_QUIT_X, WALLS_BAR_Y);
       }},
  };
  RunWallsEditor(again);
  EXPECT_EQ(reopened.towers, 4);
  EXPECT_EQ(reopened.walls, 2);
  EXPECT_EQ(reopened.gates, 1);
  EXPECT_TRUE(reopened.wallsBlock);
}

}  // namespace
