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
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"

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

// ---------------------------------------------------------------------------
// Pages, lists, double clicks and typing, for the setup and lobby runs.

// Whether the frame has placed the page: centred on the desktop as the
// switch leaves it. Messages sent while the page opens reach the filters
// before that, and a click aimed then lands where the page no longer is.
inline bool ProgramPagePlaced(CWindow* page) {
  if (!page || !g_Desktop || !page->HasStyle(WS_VISIBLE)) return false;
  TWinRect desk;
  TWinRect r;
  g_Desktop->GetRect(&desk);
  page->GetRect(&r);
  return (desk.left + desk.right) / 2 == (r.left + r.right) / 2 && (desk.top + desk.bottom) / 2 == (r.top + r.bottom) / 2;
}

// Two left clicks at a point, the second counted as the double click.
inline void DoubleClickProgramAt(i32 x, i32 y) {
  const u32 id = ProgramSdlWindowId();
  PushMotion(id, x, y);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, false);
  PushButton(id, SDL_BUTTON_LEFT, 2, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 2, x, y, false);
}

// A click (or a double click) in the middle of a list's item; false when
// the item has no place.
inline bool ClickProgramListItem(CUISList* list, i32 item, bool twice = false) {
  TWinRect r;
  if (!list || list->GetItemRect(item, &r)) return false;
  const i32 x = (r.left + r.right) / 2;
  const i32 y = (r.top + r.bottom) / 2;
  if (twice) {
    DoubleClickProgramAt(x, y);
  } else {
    ClickProgramAt(x, y);
  }
  return true;
}

// One step toward a combo box's item: its drop button while the list is
// closed, else the item. False when neither could be clicked.
inline bool ClickProgramComboItem(CUIComboBox* combo, i32 item) {
  if (!combo || !combo->GetList()) return false;
  if (!combo->IsOpen()) {
    return ClickProgramControl(combo->GetDropButton() ? static_cast<CWindow*>(combo->GetDropButton()) : combo);
  }
  return ClickProgramListItem(combo->GetList(), item);
}

// A key pressed and released.
inline void PressProgramKey(SDL_Keycode key) {
  const u32 id = ProgramSdlWindowId();
  const SDL_Scancode code = SDL_GetScancodeFromKey(key);
  PushKey(id, key, code, 0, true);
  PushKey(id, key, code, 0, false);
}

// Types plain ASCII text as a keyboard does: each character's key goes
// down, its text arrives, the key comes up.
inline void TypeProgramText(const std::string& text) {
  const u32 id = ProgramSdlWindowId();
  for (const char c : text) {
    const SDL_Keycode key = static_cast<SDL_Keycode>(static_cast<unsigned char>(c));
    const SDL_Scancode code = SDL_GetScancodeFromKey(key);
    const char one[2] = {c, '\0'};
    PushKey(id, key, code, 0, true);
    PushText(id, one);
    PushKey(id, key, code, 0, false);
  }
}
