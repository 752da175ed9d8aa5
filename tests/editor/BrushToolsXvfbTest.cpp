// The editor's map tools as a user drives them, on a real X display over the
// packs the build makes: "zvgame -edit" opens the empty scenario; each tool is
// picked in the map tools dialog's tree and set up by its keys: raise/lower
// raises a hill by a mouse drag, the roads and the water paint a road and a
// lake, a decoration group is scattered, Ctrl+Z takes the scatter back and
// Ctrl+Y brings it again. Screenshots are kept in the build folder
// (editor_tools_*.bmp).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXDecorToolWnd.h"
#include "editor/tools/CVXHeightToolWnd.h"
#include "editor/tools/CVXTerrainToolWnd.h"
#include "editor/tools/EditorUndo.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "game/modes/GameFolder.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/MapToolsClicks.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The quit button of the command bar and the question's No button.
constexpr i32 BRUSH_QUIT_X = 674;
constexpr i32 BRUSH_BAR_Y = 40;
constexpr i32 BRUSH_NO_X = 512;
constexpr i32 BRUSH_NO_Y = 437;
constexpr u32 BRUSH_SETTLE = 60;

struct TBrushStep {
  const char* name;
  std::function<bool()> ready;
  std::function<void()> act;
};

struct TBrushWatch {
  std::vector<TBrushStep> steps;
  size_t next = 0;
  u32 wait = 0;
  std::vector<std::string> done;
  u64 heights = 0;
  u64 terrain = 0;
  u64 decorations = 0;
  u64 scattered = 0;
  bool undone = false;
  bool redone = false;
};
TBrushWatch* g_BrushWatch = nullptr;

u32 BrushWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

// A left-button drag through the points, the button down at the first.
void BrushDrag(const std::vector<std::pair<i32, i32>>& points) {
  const u32 id = BrushWindowId();
  PushMotion(id, points.front().first, points.front().second);
  PushButton(id, SDL_BUTTON_LEFT, 1, points.front().first, points.front().second, true);
  for (const auto& p : points) PushMotion(id, p.first, p.second);
  PushButton(id, SDL_BUTTON_LEFT, 1, points.back().first, points.back().second, false);
}

void BrushClick(i32 x, i32 y) { BrushDrag({{x, y}}); }

// The program reads Ctrl from SDL's modifier state, which pushed events do
// not change: it is set here until BrushCtrlUp.
void BrushCtrlKey(SDL_Keycode key, SDL_Scancode scancode) {
  const u32 id = BrushWindowId();
  SDL_SetModState(KMOD_LCTRL);
  PushKey(id, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
  PushKey(id, key, scancode, KMOD_LCTRL, true);
  PushKey(id, key, scancode, KMOD_LCTRL, false);
}
void BrushCtrlUp() {
  PushKey(BrushWindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false);
  SDL_SetModState(KMOD_NONE);
}

u64 BrushGridHash(const VXGridBase& grid) {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < grid.GetDataSize(); ++i) h = (h ^ grid.GetData()[i]) * 1099511628211ull;
  return h;
}

bool BrushEditorRuns() { return g_EditGame != nullptr && g_EditGame->GetMap() != nullptr; }
CVXMap& BrushMap() { return *g_EditGame->GetMap(); }
bool BrushModal() { return g_Desktop && g_Desktop->GetModal(); }

void BrushKeys(SDL_Keycode key, SDL_Scancode scancode, i32 times) {
  for (i32 i = 0; i < times; ++i) {
    PushKey(BrushWindowId(), key, scancode, 0, true);
    PushKey(BrushWindowId(), key, scancode, 0, false);
  }
}
// "+" a few times, with the mouse on the map so that the brush has the keys.
void BrushGrow(i32 times) {
  PushMotion(BrushWindowId(), 700, 300);
  BrushKeys(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, times);
}
bool BrushPicked(std::initializer_list<const char*> names) {
  return g_MapToolsBrowser && MapToolsItem(names) && g_MapToolsBrowser->GetCurrent() == MapToolsItem(names) &&
         g_CurrentToolWnd;
}
i32 BrushSizeStep() {
  auto* brush = dynamic_cast<CVXBrushToolWnd*>(g_CurrentToolWnd);
  return brush ? brush->GetSizeStep() : -1;
}
// The first decoration group the tree lists.
std::string BrushDecorGroup() {
  CMapToolBrowseable* decorations = MapToolsItem({"Decorations"});
  CUITreeBrowseable* group = decorations ? decorations->GetFirstChild() : nullptr;
  return group ? group->GetDisplayText() : "";
}

i32 WatchBrushes(TMessage*, i32*) {
  TBrushWatch* watch = g_BrushWatch;
  if (!watch || watch->next >= watch->steps.size()) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  TBrushStep& step = watch->steps[watch->next];
  if (!step.ready()) return 1;
  step.act();
  watch->done.push_back(step.name);
  ++watch->next;
  watch->wait = BRUSH_SETTLE;
  return 1;
}

using BrushToolsXvfbTest = ProgramXvfbTest;

TEST_F(BrushToolsXvfbTest, AUserRaisesPaintsScattersAndUndoes) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  const CEditorRun editor;
  TBrushWatch watch;
  watch.steps = {
      // The session's first frames make its dialogs and pick its first tool.
      {"opened", BrushEditorRuns, [] {}},
      {"settled", [] { return BrushEditorRuns() && MapToolsItemShown({"Height"}); },
       [&] {
         KeepProgramPicture("editor_tools_start.bmp");
         watch.heights = BrushGridHash(BrushMap().GetTerrain().heights);
         (void)ClickMapToolsItem(BrushWindowId(), {"Height"});
       }},
      {"heights listed", [] { return MapToolsItemShown({"Height", "Raise/lower"}); },
       [] { (void)ClickMapToolsItem(BrushWindowId(), {"Height", "Raise/lower"}); }},
      {"raise/lower picked", [] { return BrushPicked({"Height", "Raise/lower"}); },
       [] {
         BrushGrow(4);
         BrushKeys(SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 5);
       }},
      {"raise/lower set", [] { return g_HeightToolShared.level == 100 && BrushSizeStep() == 4; },
       [] { BrushDrag({{560, 420}, {600, 430}, {640, 440}, {680, 450}}); }},
      {"hill raised", [&] { return BrushGridHash(BrushMap().GetTerrain().heights) != watch.heights; },
       [&] {
         KeepProgramPicture("editor_tools_hill.bmp");
         watch.terrain = BrushGridHash(BrushMap().GetTerrain().terrain);
         // Closed again, so that the terrains fit the tree's view.
         (void)ClickMapToolsItem(BrushWindowId(), {"Height"});
       }},
      {"heights closed", [] { return !MapToolsItemShown({"Height", "Raise/lower"}) && MapToolsItemShown({"Terrains"}); },
       [] { (void)ClickMapToolsItem(BrushWindowId(), {"Terrains"}); }},
      {"terrains listed", [] { return MapToolsItemShown({"Terrains", "Roads"}); },
       [] { (void)ClickMapToolsItem(BrushWindowId(), {"Terrains", "Roads"}); }},
      {"roads picked", [] { return BrushPicked({"Terrains", "Roads"}); }, [] { BrushGrow(2); }},
      {"road brush grown", [] { return BrushSizeStep() == 2; },
       [] {
         // Right of the map tools dialog, below the minimap.
         BrushDrag({{360, 640}, {420, 640}, {480, 640}, {540, 640}, {600, 640}});
       }},
      {"road painted", [&] { return BrushGridHash(BrushMap().GetTerrain().terrain) != watch.terrain; },
       [&] {
         KeepProgramPicture("editor_tools_road.bmp");
         watch.terrain = BrushGridHash(BrushMap().GetTerrain().terrain);
         // The water category: deep water where water surrounds it.
         (void)ClickMapToolsItem(BrushWindowId(), {"Terrains", "Water"});
       }},
      {"water picked", [] { return BrushPicked({"Terrains", "Water"}); }, [] { BrushGrow(4); }},
      {"water brush grown", [] { return BrushSizeStep() == 4; },
       [] { BrushDrag({{380, 230}, {420, 250}, {460, 270}, {500, 290}}); }},
      {"lake painted", [&] { return BrushGridHash(BrushMap().GetTerrain().terrain) != watch.terrain; },
       [&] {
         KeepProgramPicture("editor_tools_lake.bmp");
         watch.decorations = BrushGridHash(BrushMap().GetDecorGrid());
         (void)ClickMapToolsItem(BrushWindowId(), {"Terrains"});
       }},
      {"terrains closed", [] { return !MapToolsItemShown({"Terrains", "Roads"}) && MapToolsItemShown({"Decorations"}); },
       [] { (void)ClickMapToolsItem(BrushWindowId(), {"Decorations"}); }},
      {"decorations listed", [] { return !BrushDecorGroup().empty() && MapToolsItemShown({"Decorations", BrushDecorGroup().c_str()}); },
       [] { (void)ClickMapToolsItem(BrushWindowId(), {"Decorations", BrushDecorGroup().c_str()}); }},
      {"group picked", [] { return BrushPicked({"Decorations", BrushDecorGroup().c_str()}); }, [] { BrushGrow(3); }},
      {"group brush grown", [] { return BrushSizeStep() == 3; },
       [] { BrushClick(760, 520); }},
      {"scattered", [&] { return BrushGridHash(BrushMap().GetDecorGrid()) != watch.decorations; },
       [&] {
         watch.scattered = BrushGridHash(BrushMap().GetDecorGrid());
         KeepProgramPicture("editor_tools_scattered.bmp");
         BrushCtrlKey(SDLK_z, SDL_SCANCODE_Z);
       }},
      {"undone", [&] { return BrushGridHash(BrushMap().GetDecorGrid()) == watch.decorations; },
       [&] {
         watch.undone = true;
         KeepProgramPicture("editor_tools_undone.bmp");
         BrushCtrlUp();
       }},
      {"ctrl up", BrushEditorRuns, [] { BrushCtrlKey(SDLK_y, SDL_SCANCODE_Y); }},
      {"redone", [&] { return BrushGridHash(BrushMap().GetDecorGrid()) == watch.scattered; },
       [&] {
         watch.redone = true;
         BrushCtrlUp();
       }},
      {"ctrl up again", BrushEditorRuns,
       [] {
         PushMotion(BrushWindowId(), BRUSH_QUIT_X, BRUSH_BAR_Y);
         BrushClick(BRUSH_QUIT_X, BRUSH_BAR_Y);
       }},
      {"quit asks", BrushModal, [] { BrushClick(BRUSH_NO_X, BRUSH_NO_Y); }},
  };
  g_BrushWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchBrushes, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-edit", "-nosplash", "-frames=4000",
                                   "-screenshot=editor_tools_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_BrushWatch = nullptr;
  g_HeightToolShared = {};
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
  EXPECT_TRUE(watch.undone);
  EXPECT_TRUE(watch.redone);
}

}  // namespace
