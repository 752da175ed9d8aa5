// The map tools in the running editor, on a real X display: "zvgame -edit"
// shows the map tools dialog with its tree; the bar's button hides and shows
// it; a brush tool chosen in the tree takes the map view's mouse and keys:
// "+" grows its brush, a press on the map raises the ground in one undo
// stroke, Ctrl+Z takes it back and Ctrl+Y brings it again. The brush is this
// test's own (the real painters register in the same factory slot).
// Screenshots are kept in the build folder (editor_maptools_*.bmp).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The command bar's map tools and quit buttons (editorini/cmdbareditor.ini).
constexpr i32 TOOLS_BAR_Y = 40;
constexpr i32 MAP_TOOLS_X = 106;
constexpr i32 TOOLS_QUIT_X = 674;
// Where the brush works: open ground right of the dialog.
constexpr i32 MAP_X = 560;
constexpr i32 MAP_Y = 420;
constexpr u32 TOOLS_SETTLE = 60;
constexpr u32 RAISED = 90;

// A brush that raises the 32-unit nodes within its radius to RAISED, one
// undo record a press.
class CRaiseBrush : public CVXBrushToolWnd {
 public:
  CRaiseBrush() { undoEnabled = 1; }
  i32 GetCellSize() override { return 32; }
  void OnLeftDown(i32 x, i32 y) override {
    if (!g_CurrentMap) return;
    const TPoint p = SnappedMapPoint(x, y);
    const i32 r = OutlineRadius(GetBrushSize());
    EditorUndoPushAround(p.x, p.y, r + 32, true, UNDO_HEIGHTS);
    CVXTerrainGrids& t = g_CurrentMap->GetTerrain();
    before = t.GetHeight(static_cast<u32>(p.x) / 32, static_cast<u32>(p.y) / 32);
    for (i32 dy = -r; dy <= r; dy += 32) {
      for (i32 dx = -r; dx <= r; dx += 32) {
        const i32 nx = (p.x + dx) / 32, ny = (p.y + dy) / 32;
        if (dx * dx + dy * dy <= r * r && nx > 0 && ny > 0) t.SetHeight(static_cast<u32>(nx), static_cast<u32>(ny), RAISED);
      }
    }
    ComputeLightRect(t, {p.x - r - 32, p.y - r - 32, p.x + r + 32, p.y + r + 32});
    pressed = p;
    OnRedone();
  }
  TPoint pressed{-1, -1};
  u32 before = 0;
};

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

void CtrlKey(SDL_Keycode key, SDL_Scancode scancode) {
  PushKey(WindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
  PushKey(WindowId(), key, scancode, KMOD_LCTRL, true);
  PushKey(WindowId(), key, scancode, KMOD_LCTRL, false);
}
void LetCtrlGo() { PushKey(WindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false); }

bool ToolsShown() { return g_EditGame && g_MapToolsDialog && g_MapToolsDialog->HasStyle(WS_VISIBLE); }
CRaiseBrush* Brush() { return dynamic_cast<CRaiseBrush*>(g_CurrentToolWnd); }
u32 HeightUnderBrush() {
  CRaiseBrush* brush = Brush();
  if (!brush || !g_CurrentMap || brush->pressed.x < 0) return 0;
  return g_CurrentMap->GetTerrain().GetHeight(static_cast<u32>(brush->pressed.x) / 32,
                                              static_cast<u32>(brush->pressed.y) / 32);
}

i32 WatchTools(TMessage*, i32*) {
  TToolsWatch* watch = g_ToolsWatch;
  if (!watch || watch->next >= watch->steps.size()) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  TToolsStep& step = watch->steps[watch->next];
  if (CRaiseBrush* brush = Brush()) {
    watch->state = "size " + std::to_string(brush->GetSizeStep()) +
                   (g_Desktop->GetFocus() == brush ? ", focused" : ", not focused") + ", height " +
                   std::to_string(HeightUnderBrush()) + " (before " + std::to_string(brush->before) + "), records " +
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

TEST_F(MapToolsXvfbTest, ABrushChosenInTheTreeRaisesTheGroundAndTheKeysUndoAndRedoIt) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  const CEditorRun editor;
  g_MapToolFactories.height = [](i32) { return new CRaiseBrush(); };
  std::string firstStatus;
  TToolsWatch watch;
  watch.steps = {
      {"tools shown", [] { return ToolsShown() && g_EditObjectsItem && g_EditGame->GetMap(); }, [] {}},
      {"tools drawn", ToolsShown,
       [] {
         KeepProgramPicture("editor_maptools_start.bmp");
         ClickAt(MAP_TOOLS_X, TOOLS_BAR_Y);
       }},
      {"tools hidden", [] { return g_MapToolsDialog && !ToolsShown(); }, [] { ClickAt(MAP_TOOLS_X, TOOLS_BAR_Y); }},
      {"tools back", ToolsShown,
       [] {
         // The tree's item as the mouse would pick it.
         auto* root = dynamic_cast<CMapToolBrowseable*>(g_MapToolsBrowser->GetRoot());
         CMapToolBrowseable* smooth = root ? root->FindChild("Height") : nullptr;
         smooth = smooth ? smooth->FindChild("Smooth") : nullptr;
         if (smooth) g_MapToolsBrowser->SetCurrent(smooth);
         PushMotion(WindowId(), MAP_X, MAP_Y);
       }},
      {"brush current", [] { return Brush() != nullptr; },
       [] {
         PushKey(WindowId(), SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
         PushKey(WindowId(), SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, false);
       }},
      {"brush grown", [] { return Brush() && Brush()->GetSizeStep() == 1; },
       [] {
         KeepProgramPicture("editor_maptools_brush.bmp");
         ClickAt(MAP_X, MAP_Y);
       }},
      {"raised", [] { return HeightUnderBrush() == RAISED; },
       [] {
         KeepProgramPicture("editor_maptools_raised.bmp");
         CtrlKey(SDLK_z, SDL_SCANCODE_Z);
       }},
      {"undone", [] { return Brush() && Brush()->before != RAISED && HeightUnderBrush() == Brush()->before; },
       [] {
         LetCtrlGo();
         KeepProgramPicture("editor_maptools_undone.bmp");
         CtrlKey(SDLK_y, SDL_SCANCODE_Y);
       }},
      {"redone", [] { return HeightUnderBrush() == RAISED; },
       [] {
         LetCtrlGo();
         KeepProgramPicture("editor_maptools_redone.bmp");
         ClickAt(TOOLS_QUIT_X, TOOLS_BAR_Y);
       }},
  };
  g_ToolsWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchTools, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-edit", "-nosplash", "-frames=4000"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_ToolsWatch = nullptr;
  g_MapToolFactories = {};
  std::string done;
  for (const std::string& step : watch.done) done += step + "; ";
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << done << "brush: " << watch.state;
}

}  // namespace
