#pragma once

// Leaving a running game as a player does, for the program's runs on a real
// X display: Esc (released) opens the game menu, which pauses the game; its
// Quit button asks, and Yes ends the game. One input per call, made from a
// message filter; a picture of the menu and of the question is kept.

#include <SDL.h>

#include <string>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/modes/CVXBasicGame.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"

struct TGameMenuQuit {
  std::string prefix;     // of the pictures' names
  bool escapeSent = false;
  bool pausedUnderMenu = false;
  bool quitClicked = false;
  bool yesClicked = false;
};

inline u32 ProgramSdlWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

// A left click at a point of the program's window.
inline void ClickProgramAt(i32 x, i32 y) {
  const u32 id = ProgramSdlWindowId();
  PushMotion(id, x, y);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, false);
}

// A left click in the middle of a visible, enabled control; false without one.
inline bool ClickProgramControl(CWindow* control) {
  if (!control || !control->HasStyle(WS_VISIBLE) || control->HasStyle(UIS_DISABLED)) return false;
  TWinRect r;
  control->GetRect(&r);
  ClickProgramAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

// A paused game under its menu posts nothing: a message of no meaning to the
// desktop, a few milliseconds on, keeps the messages (and the filter that
// plays) coming.
inline constexpr u32 UIM_TEST_KEEP_ALIVE = 0x7e570001;
inline void KeepProgramMessagesComing() {
  if (g_Desktop) (void)g_Desktop->PostMessage(g_Desktop, UIM_TEST_KEEP_ALIVE, 0, 0, 5);
}

// The next step of leaving the running game; the stage it saw ("game",
// "game menu", "question"), empty without a game.
inline std::string StepQuitGame(TGameMenuQuit& run) {
  if (!g_Game || !g_OSWindow) return "";
  if (!run.escapeSent) {
    const u32 id = ProgramSdlWindowId();
    PushKey(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
    PushKey(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, false);
    run.escapeSent = true;
    return "game";
  }
  for (CWindow* w = g_Desktop ? g_Desktop->GetFirstChild() : nullptr; w; w = w->GetNextSibling()) {
    if (auto* question = ObjectCast<CVXUIConfirm>(w); question && question->HasStyle(WS_VISIBLE)) {
      if (!run.yesClicked) KeepProgramPicture(run.prefix + "question.bmp");
      run.yesClicked = ClickProgramControl(question->FindChild(CONFIRM_YES)) || run.yesClicked;
      return "question";
    }
  }
  // Yes given: the game ends on its next rounds.
  if (run.yesClicked) return "question";
  if (auto* menu = ObjectCast<CVXUIGameMenu>(g_GameMenu); menu && menu->HasStyle(WS_VISIBLE)) {
    if (!run.quitClicked) {
      KeepProgramPicture(run.prefix + "gamemenu.bmp");
      run.pausedUnderMenu = g_Game->IsPaused() != 0;
    }
    run.quitClicked = ClickProgramControl(menu->FindChild(GAMEMENU_QUIT)) || run.quitClicked;
    return "game menu";
  }
  return "game";
}
