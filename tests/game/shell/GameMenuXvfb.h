#pragma once

// Leaving a running game as a player does, for the program's runs on a real
// X display: Esc (released) opens the game menu, which pauses the game (the
// end-of-game menu once the game is decided); its Quit (or another) button
// asks, and Yes ends the game. One input per call, made from a message
// filter; a picture of the menu and of the question is kept. The pace of a
// run's inputs (TPlayerPace) is shared by the runs as well.

#include <SDL.h>

#include <string>
#include <vector>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/modes/CVXBasicGame.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"

struct TGameMenuQuit {
  std::string prefix;     // of the pictures' names
  u32 button = GAMEMENU_QUIT;  // the menu's button that asks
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
// plays) coming. Called on every message, it posts at most one every
// KEEP_ALIVE_GAP_MS, so that the chains other messages start stay few.
inline constexpr u32 UIM_TEST_KEEP_ALIVE = 0x7e570001;
inline constexpr u32 KEEP_ALIVE_DELAY_MS = 5;
inline constexpr u32 KEEP_ALIVE_GAP_MS = 2;
inline void KeepProgramMessagesComing() {
  static u32 lastPost = 0;
  const u32 now = g_OSApp ? g_OSApp->GetTime() : 0;
  if (!g_Desktop || now - lastPost < KEEP_ALIVE_GAP_MS) return;
  lastPost = now;
  (void)g_Desktop->PostMessage(g_Desktop, UIM_TEST_KEEP_ALIVE, 0, 0, KEEP_ALIVE_DELAY_MS);
}

// The next step of leaving the running game; the stage it saw ("game",
// "game menu", "end menu", "question"), empty without a game.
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
  const bool endMenu = ObjectCast<CVXUIEndGameMenu>(g_GameMenu) != nullptr;
  if (CUIIniDialog* menu = g_GameMenu; menu && menu->HasStyle(WS_VISIBLE)) {
    if (!run.quitClicked) {
      KeepProgramPicture(run.prefix + (endMenu ? "endmenu.bmp" : "gamemenu.bmp"));
      run.pausedUnderMenu = g_Game->IsPaused() != 0;
    }
    run.quitClicked = ClickProgramControl(menu->FindChild(run.button)) || run.quitClicked;
    return endMenu ? "end menu" : "game menu";
  }
  return "game";
}

// Whether the window stands centred on the desktop, as the menu frame and
// the dialogs over a game place their pages. Messages sent while a page
// opens reach a filter before that, and a click aimed then lands where the
// page no longer is.
inline bool CentredOnDesktop(CWindow* page) {
  if (!page || !g_Desktop) return false;
  TWinRect desk;
  TWinRect r;
  g_Desktop->GetRect(&desk);
  page->GetRect(&r);
  return (desk.left + desk.right) / 2 == (r.left + r.right) / 2 && (desk.top + desk.bottom) / 2 == (r.top + r.bottom) / 2;
}

// Whether the frame has placed the page: shown and centred on the desktop as
// the switch leaves it.
inline bool ProgramPagePlaced(CWindow* page) { return page && page->HasStyle(WS_VISIBLE) && CentredOnDesktop(page); }

// The pace of a run's player: one input a turn at most, a stage counts as
// settled (painted) a while after it was first seen, and an input that
// changed nothing is given again only after a longer while (one the page
// took before it was laid out is lost; one given twice may act twice).
struct TPlayerPace {
  static constexpr u32 TURN_MS = 100;
  static constexpr u32 SETTLE_MS = 500;
  static constexpr u32 RETRY_MS = 2000;

  std::vector<std::string> stages;
  std::string picture;  // kept once the stage has settled
  u32 seenAt = 0;
  u32 lastTurn = 0;
  u32 actedAt = 0;
  bool acted = false;

  static u32 Now() { return g_OSApp ? g_OSApp->GetTime() : 0; }
  // Whether this call is a turn.
  bool Turn() {
    const u32 now = Now();
    if (now - lastTurn < TURN_MS) return false;
    lastTurn = now;
    return true;
  }
  // Records a stage on its first sight; false until it has settled, then
  // its picture is kept (once) and the caller may act.
  bool Note(const std::string& stage, const std::string& pictureName = "") {
    const u32 now = Now();
    if (stages.empty() || stages.back() != stage) {
      stages.push_back(stage);
      picture = pictureName;
      seenAt = now;
      acted = false;
      return false;
    }
    if (now - seenAt < SETTLE_MS) return false;
    if (!picture.empty()) KeepProgramPicture(picture);
    picture.clear();
    return true;
  }
  // Whether the settled stage takes an input now: the first, or another
  // after RETRY_MS without a new stage. The caller gives the input.
  bool Act() {
    const u32 now = Now();
    if (acted && now - actedAt < RETRY_MS) return false;
    acted = true;
    actedAt = now;
    return true;
  }
};

// The text of a dialog's text control; "(none)" without one.
inline std::string ProgramTextOf(CUIDialog& dialog, u32 id) {
  auto* text = static_cast<CUITextW*>(dialog.GetControl(id, CUITextW::CLASS_ID));
  char buffer[512] = {};
  if (!text || text->GetText(buffer, sizeof buffer)) return "(none)";
  return buffer;
}

// The setup page of a single game as it opens (on its random map), once
// settled: Start, again until the countdown runs (Start is disabled then).
// False when the frame's page is not the placed setup page.
inline bool StepStartSetupGame(CVXUIMenu* menu, TPlayerPace& pace, const std::string& picture, bool& startClicked) {
  auto* setup = ObjectCast<CVXUIMultiplayerGame>(menu);
  if (!setup || !setup->HasStyle(WS_VISIBLE) || !CentredOnDesktop(setup)) return false;
  if (!pace.Note("setup", picture)) return true;
  CWindow* start = setup->FindChild(SETUP_START);
  if (start && !start->HasStyle(UIS_DISABLED)) startClicked = ClickProgramControl(start) || startClicked;
  return true;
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
