// The editor as a user runs it, on a real X display over the packs the build
// makes: "zvgame -edit" opens the empty scenario; by SDL mouse and key events
// the help of a button shows, Ctrl+Tab hides and shows the windows, a new
// adventure is made, its season stepped, saved under a typed name, played
// as a test game, the window's close brings the editor back; with a change
// the quit button asks, Escape cancels and the editor stays, No ends the
// program. Screenshots are kept in the build folder
// (editor_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/EditorWindows.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMiniMap.h"
#include "game/modes/GameStatusLine.h"
#include "game/services/GameRequests.h"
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

// Centres of the command bar's buttons (editorini/cmdbareditor.ini).
constexpr i32 BAR_Y = 40;
constexpr i32 NEW_ADVENTURE_X = 362;
constexpr i32 SAVE_AS_X = 522;
constexpr i32 TEST_X = 578;
constexpr i32 SEASON_X = 618;
constexpr i32 QUIT_X = 674;
// The question box's No button (editorini/yesnocancelmsgbox.ini, centred).
constexpr i32 BOX_NO_X = 512;
constexpr i32 BOX_NO_Y = 437;
// The save dialog's Save button (editorini/savedlg.ini).
constexpr i32 SAVE_BUTTON_X = 139;
constexpr i32 SAVE_BUTTON_Y = 364;
// Messages to let pass between two steps, so that each one's effect is drawn.
constexpr u32 SETTLE = 60;

// One step of the run: when its condition holds (after SETTLE messages since
// the step before), it acts once.
struct TEditorStep {
  const char* name;
  std::function<bool()> ready;
  std::function<void()> act;
};

struct TEditorWatch {
  std::vector<TEditorStep> steps;
  size_t next = 0;
  u32 wait = 0;
  std::vector<std::string> done;
  std::string helpText;
  u32 hiddenAfterToggle = 0;
  i32 season = 0;
  bool testGameSeen = false;
  bool backInEditor = false;
  bool stayedAfterCancel = false;
};
TEditorWatch* g_EditorWatch = nullptr;

u32 EditorWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

void Click(i32 x, i32 y) {
  const u32 id = EditorWindowId();
  PushMotion(id, x, y);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, false);
}

void Press(SDL_Keycode key, SDL_Scancode scancode, u16 mod) {
  const u32 id = EditorWindowId();
  PushKey(id, key, scancode, mod, true);
  PushKey(id, key, scancode, mod, false);
}

// Ctrl held down and a key pressed: the program reads the keys held when it
// takes the key's message, so Ctrl goes up only in a later step.
void PressWithCtrl(SDL_Keycode key, SDL_Scancode scancode) {
  const u32 id = EditorWindowId();
  PushKey(id, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
  Press(key, scancode, KMOD_LCTRL);
}
void ReleaseCtrl() { PushKey(EditorWindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false); }

bool Modal() { return g_Desktop && g_Desktop->GetModal(); }

bool EditorRuns() { return g_EditGame != nullptr && g_EditGame->GetMap() != nullptr; }

i32 WatchEditor(TMessage*, i32*) {
  TEditorWatch* watch = g_EditorWatch;
  if (!watch || watch->next >= watch->steps.size()) return 1;
  if (g_GameRequests.testPlay && !g_EditGame && g_Game) watch->testGameSeen = true;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  TEditorStep& step = watch->steps[watch->next];
  if (!step.ready()) return 1;
  step.act();
  watch->done.push_back(step.name);
  ++watch->next;
  watch->wait = SETTLE;
  return 1;
}

using EditorXvfbTest = ProgramXvfbTest;

TEST_F(EditorXvfbTest, AUserMakesSavesTestsAndQuitsAnAdventure) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // Saved games go to a folder of the test's own, not the build's.
  std::filesystem::remove("adventures");
  std::filesystem::create_directory("adventures");
  const CEditorRun editor;
  TEditorWatch watch;
  // Each step waits for the effect of the one before, then acts.
  watch.steps = {
      {"opened", EditorRuns,
       [] {
         KeepProgramPicture("editor_start.bmp");
         PushMotion(EditorWindowId(), QUIT_X, BAR_Y);
       }},
      {"help shown",
       [] { return EditorRuns() && g_StatusLine && std::string(g_StatusLine->GetText()) == "Quit the editor"; },
       [&] {
         watch.helpText = g_StatusLine->GetText();
         PressWithCtrl(SDLK_TAB, SDL_SCANCODE_TAB);
       }},
      {"hidden", [] { return (GetHiddenEditorWindows() & EDITOR_WND_MINIMAP) != 0; },
       [&] {
         watch.hiddenAfterToggle = GetHiddenEditorWindows();
         KeepProgramPicture("editor_hidden.bmp");
         ReleaseCtrl();
       }},
      {"ctrl up", EditorRuns, [] { PressWithCtrl(SDLK_TAB, SDL_SCANCODE_TAB); }},
      {"shown again", [] { return GetHiddenEditorWindows() == 0; }, [] { ReleaseCtrl(); }},
      {"ctrl up again", EditorRuns, [] { Click(NEW_ADVENTURE_X, BAR_Y); }},
      {"adventure open", [] { return EditorRuns() && g_EditGame->gameData.adventure != 0; },
       [] { Click(SEASON_X, BAR_Y); }},
      {"season stepped", [] { return EditorRuns() && g_EditGame->GetSeason() == 2; },
       [&] {
         watch.season = g_EditGame->GetSeason();
         KeepProgramPicture("editor_season.bmp");
         Click(SAVE_AS_X, BAR_Y);
       }},
      {"save dialog", EditorRuns,
       [] {
         KeepProgramPicture("editor_saveas.bmp");
         PushText(EditorWindowId(), "xvtest");
       }},
      {"name typed", EditorRuns,
       [] {
         KeepProgramPicture("editor_typed.bmp");
         Click(SAVE_BUTTON_X, SAVE_BUTTON_Y);
       }},
      {"saved", [] { return EditorRuns() && g_EditGame->GetPackName() == "adventures/xvtest"; },
       [] { Click(TEST_X, BAR_Y); }},
      {"test game", [] { return g_GameRequests.testPlay && !g_EditGame && g_Game && g_Game->GetMap(); }, [] {}},
      {"test game plays",
       [] { return g_GameRequests.testPlay && !g_EditGame && g_Game && g_Game->GetGameTimeNow() > 40; },
       [] {
         KeepProgramPicture("editor_testplay.bmp");
         PushWindowEvent(EditorWindowId(), SDL_WINDOWEVENT_CLOSE);
       }},
      {"back in the editor", [] { return EditorRuns() && !g_GameRequests.testPlay; },
       [&] {
         watch.backInEditor = true;
         KeepProgramPicture("editor_back.bmp");
         Click(SEASON_X, BAR_Y);
       }},
      {"changed", [] { return EditorRuns() && IsEditorModified(); }, [] { Click(QUIT_X, BAR_Y); }},
      {"quit asks", Modal, [] {}},
      {"question shown", Modal,
       [] {
         KeepProgramPicture("editor_quit_question.bmp");
         Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0);
       }},
      {"cancelled", [] { return !Modal() && EditorRuns(); },
       [&] {
         watch.stayedAfterCancel = true;
         Click(QUIT_X, BAR_Y);
       }},
      {"quit asks again", Modal, [] { Click(BOX_NO_X, BOX_NO_Y); }},
  };
  g_EditorWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchEditor, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-edit", "-nosplash", "-frames=6000", "-screenshot=editor_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_EditorWatch = nullptr;
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
  EXPECT_EQ(watch.helpText, "Quit the editor");
  EXPECT_NE(watch.hiddenAfterToggle & EDITOR_WND_MINIMAP, 0u);
  EXPECT_EQ(watch.season, 2);
  EXPECT_TRUE(watch.testGameSeen);
  EXPECT_TRUE(watch.backInEditor);
  EXPECT_TRUE(watch.stayedAfterCancel);
  EXPECT_TRUE(std::filesystem::exists("adventures/xvtest.bfzp"));
  std::ifstream settings("settings.ini");
  const std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("LastMap=adventures/xvtest"), std::string::npos) << text;
}

}  // namespace
