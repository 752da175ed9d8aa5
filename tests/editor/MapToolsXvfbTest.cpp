// The map tools in the running editor, on a real X display: "zvgame -edit"
// shows the map tools dialog with its tree; the bar's button hides and shows
// it; the user opens "Height", picks "Raise/lower" (its page shows the brush
// sizes), "+" grows the brush, "*" raises the amount, a press on the map
// raises the ground in one undo stroke, Ctrl+Z takes it back and Ctrl+Y
// brings it again; then "Terrains" and its roads: the height tool's page goes
// and the painter takes the map. Screenshots are kept in the build folder
// (editor_maptools_*.bmp).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CBrowser.h"
#include "editor/tools/CUITreePage.h"
#include "editor/tools/CVXHeightToolWnd.h"
#include "editor/tools/CVXTerrainToolWnd.h"
#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/MapToolsClicks.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The command bar's map tools and quit buttons (editorini/cmdbareditor.ini).
constexpr i32 TOOLS_BAR_Y = 40;
constexpr i32 MAP_TOOLS_X = 106;
constexpr i32 TOOLS_QUIT_X = 674;
// The quit question's No button.
constexpr i32 TOOLS_NO_X = 512;
constexpr i32 TOOLS_NO_Y = 437;
// Where the brush works: open ground right of the dialog.
constexpr i32 MAP_X = 560;
constexpr i32 MAP_Y = 420;
constexpr u32 TOOLS_SETTLE = 60;

struct TToolsStep {
  const char* name;
  std::function<bool()> ready;
  std::function<void()> act;
};

struct TToolsWatch {
  std::vector<TToolsStep> steps;
  size_t next = 0;
  u32 wait = 0;
  std::vector<std::string> done;
  std::string state;
  TPoint pressed{-1, -1};
  u32 before = 0;
  u32 raised = 0;
  std::vector<std::string> sizesShown;
  CVXToolWnd* painter = nullptr;
  bool pageKept = false;
  bool painterKept = false;
};
TToolsWatch* g_ToolsWatch = nullptr;

u32 WindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

void ClickAt(i32 x, i32 y) {
  PushMotion(WindowId(), x, y);
  PushButton(WindowId(), SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(WindowId(), SDL_BUTTON_LEFT, 1, x, y, false);
}

void TypeKey(SDL_Keycode key, SDL_Scancode scancode) {
  PushKey(WindowId(), key, scancode, 0, true);
  PushKey(WindowId(), key, scancode, 0, false);
}

// The program reads Ctrl from SDL's modifier state, which pushed events do
// not change: it is set here until LetCtrlGo.
void CtrlKey(SDL_Keycode key, SDL_Scancode scancode) {
  SDL_SetModState(KMOD_LCTRL);
  PushKey(WindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
  PushKey(WindowId(), key, scancode, KMOD_LCTRL, true);
  PushKey(WindowId(), key, scancode, KMOD_LCTRL, false);
}
void LetCtrlGo() {
  PushKey(WindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false);
  SDL_SetModState(KMOD_NONE);
}

bool ToolsShown() { return g_EditGame && g_MapToolsDialog && g_MapToolsDialog->HasStyle(WS_VISIBLE); }
CVXHeightToolWnd* HeightTool() { return dynamic_cast<CVXHeightToolWnd*>(g_CurrentToolWnd); }
bool Current(std::initializer_list<const char*> names) {
  return g_MapToolsBrowser && MapToolsItem(names) && g_MapToolsBrowser->GetCurrent() == MapToolsItem(names);
}
u32 HeightAt(TPoint p) {
  if (!g_CurrentMap || p.x < 0) return 0;
  return g_CurrentMap->GetTerrain().GetHeight(static_cast<u32>(p.x) / 32, static_cast<u32>(p.y) / 32);
}
// The text the options page's size list shows.
std::string SizeListText() {
  auto* list = g_ToolOptionsPanel ? static_cast<CUIComboBox*>(g_ToolOptionsPanel->GetControl(
                                        TOOL_PAGE_SIZE_LIST, CUIComboBox::CLASS_ID))
                                  : nullptr;
  char text[32] = "";
  if (!list || !list->GetTextField() || list->GetTextField()->GetText(text, sizeof text)) return "none";
  return text;
}

// The category node of the type where the right drag ended.
CUITreeBrowseable* PickedCategory() {
  auto* painter = dynamic_cast<CVXTerrainToolWnd*>(g_CurrentToolWnd);
  if (!painter || !g_TerrainsItem || painter->GetPaintCategory() == 6) return nullptr;
  for (CUITreeBrowseable* c = g_TerrainsItem->GetFirstChild(); c; c = c->GetNextSibling()) {
    auto* node = dynamic_cast<CMapToolBrowseable*>(c);
    const auto& values = node ? node->GetValues() : std::vector<i32>{};
    if (std::find(values.begin(), values.end(), painter->GetPickedType()) != values.end()) return node;
  }
  return nullptr;
}

i32 WatchTools(TMessage*, i32*) {
  TToolsWatch* watch = g_ToolsWatch;
  if (!watch || watch->next >= watch->steps.size()) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  TToolsStep& step = watch->steps[watch->next];
  if (CVXHeightToolWnd* tool = HeightTool()) {
    watch->state = "size " + std::to_string(tool->GetSizeStep()) + " shown as \"" + SizeListText() + "\"" +
                   (g_Desktop->GetFocus() == tool ? ", focused" : ", not focused") + ", level " +
                   std::to_string(g_HeightToolShared.level) + ", height " + std::to_string(HeightAt(watch->pressed)) +
                   " (before " + std::to_string(watch->before) + "), records " +
                   std::to_string(g_UndoStack ? g_UndoStack->GetUndoCount() : 99) + ", undone " +
                   std::to_string(g_UndoStack ? g_UndoStack->GetUndoneCount() : 99);
  }
  if (!step.ready()) return 1;
  // A step's act may send messages, which come through here again: the
  // step counts as taken before it acts.
  ++watch->next;
  watch->wait = TOOLS_SETTLE;
  watch->done.push_back(step.name);
  step.act();
  return 1;
}

using MapToolsXvfbTest = ProgramXvfbTest;

TEST_F(MapToolsXvfbTest, ToolsPickedInTheTreeRaiseTheGroundUndoRedoAndGiveWayToThePainter) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  const CEditorRun editor;
  TToolsWatch watch;
  TToolsWatch& w = watch;
  watch.steps = {
      {"tools shown", [] { return ToolsShown() && g_EditObjectsItem && g_EditGame->GetMap(); }, [] {}},
      {"tools drawn", ToolsShown,
       [] {
         KeepProgramPicture("editor_maptools_start.bmp");
         ClickAt(MAP_TOOLS_X, TOOLS_BAR_Y);
       }},
      {"tools hidden", [] { return g_MapToolsDialog && !ToolsShown(); }, [] { ClickAt(MAP_TOOLS_X, TOOLS_BAR_Y); }},
      {"tools back", [] { return ToolsShown() && MapToolsItemShown({"Terrains"}); },
       [] { (void)ClickMapToolsItem(WindowId(), {"Terrains"}); }},
      {"terrains listed", [] { return MapToolsItemShown({"Terrains", "Roads"}) && MapToolsItemShown({"Height"}); },
       [] { (void)ClickMapToolsItem(WindowId(), {"Height"}); }},
      {"heights listed", [] { return MapToolsItemShown({"Height", "Raise/lower"}); },
       [] { (void)ClickMapToolsItem(WindowId(), {"Height", "Raise/lower"}); }},
      {"raise/lower picked",
       [] { return Current({"Height", "Raise/lower"}) && HeightTool() && g_ToolOptionsPanel; },
       [&w] {
         w.sizesShown.push_back(SizeListText());
         KeepProgramPicture("editor_maptools_page.bmp");
         PushMotion(WindowId(), MAP_X, MAP_Y);
         TypeKey(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
         for (i32 i = 0; i < 3; ++i) TypeKey(SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY);
       }},
      {"brush grown", [] { return HeightTool() && HeightTool()->GetSizeStep() == 1 && g_HeightToolShared.level == 60; },
       [&w] {
         w.sizesShown.push_back(SizeListText());
         KeepProgramPicture("editor_maptools_brush.bmp");
         w.pressed = CVXVisibleManager::ScreenToMap(MAP_X, MAP_Y);
         w.before = HeightAt(w.pressed);
         ClickAt(MAP_X, MAP_Y);
       }},
      {"raised", [&w] { return HeightAt(w.pressed) > w.before; },
       [&w] {
         w.raised = HeightAt(w.pressed);
         KeepProgramPicture("editor_maptools_raised.bmp");
         CtrlKey(SDLK_z, SDL_SCANCODE_Z);
       }},
      {"undone", [&w] { return HeightAt(w.pressed) == w.before; },
       [] {
         LetCtrlGo();
         KeepProgramPicture("editor_maptools_undone.bmp");
         CtrlKey(SDLK_y, SDL_SCANCODE_Y);
       }},
      {"redone", [&w] { return HeightAt(w.pressed) == w.raised; },
       [] {
         LetCtrlGo();
         KeepProgramPicture("editor_maptools_redone.bmp");
         // The height tool's page goes with its item; the painter comes next.
         (void)ClickMapToolsItem(WindowId(), {"Terrains", "Roads"});
       }},
      {"roads picked", [] { return Current({"Terrains", "Roads"}) && dynamic_cast<CVXTerrainToolWnd*>(g_CurrentToolWnd); },
       [] {}},
      {"painter shown", [] { return dynamic_cast<CVXTerrainToolWnd*>(g_CurrentToolWnd) != nullptr; },
       [&w] {
         KeepProgramPicture("editor_maptools_roads.bmp");
         w.painter = g_CurrentToolWnd;
         // A right drag picks the ground's type: its category's node becomes
         // the selection, with the page, and the painter stays.
         PushMotion(WindowId(), MAP_X, MAP_Y);
         PushButton(WindowId(), SDL_BUTTON_RIGHT, 1, MAP_X, MAP_Y, true);
       }},
      // One move a view frame: the drag and the release come later.
      {"right held", [] { return g_CurrentToolWnd != nullptr; },
       [] { PushMotion(WindowId(), MAP_X + 120, MAP_Y); }},
      {"right dragged", [] { return g_CurrentToolWnd != nullptr; },
       [] { PushButton(WindowId(), SDL_BUTTON_RIGHT, 1, MAP_X + 120, MAP_Y, false); }},
      {"ground picked", [&w] { return PickedCategory() && g_MapToolsBrowser->GetCurrent() == PickedCategory(); },
       [&w] {
         auto* picked = dynamic_cast<CUIPageBrowseable*>(g_MapToolsBrowser->GetCurrent());
         w.pageKept = picked && picked->GetPage() && picked->GetPage() == g_ToolOptionsPanel;
         w.painterKept = g_CurrentToolWnd == w.painter;
         KeepProgramPicture("editor_maptools_picked.bmp");
         ClickAt(TOOLS_QUIT_X, TOOLS_BAR_Y);
       }},
      {"quit asks", [] { return g_Desktop && g_Desktop->GetModal(); }, [] { ClickAt(TOOLS_NO_X, TOOLS_NO_Y); }},
  };
  g_ToolsWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchTools, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-edit", "-nosplash", "-frames=4000"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_ToolsWatch = nullptr;
  g_HeightToolShared = {};
  std::string done;
  for (const std::string& step : watch.done) done += step + "; ";
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << done << "tool: " << watch.state;
  // The page's list shows the brush size: at first and after "+".
  EXPECT_EQ(watch.sizesShown, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(watch.pageKept) << "the picked category shows the page the roads had";
  EXPECT_TRUE(watch.painterKept);
}

}  // namespace
