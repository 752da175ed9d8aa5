/*
 * Shows and removes the pause dialog, and counts the menus that hold a game paused. The dialog
 * changes nothing in the game itself: its button, its keys and Close only raise a flag, read
 * through ResumeAsked. OpenPauseMenu and ClosePauseMenuDialog share g_PauseMenu, so a second
 * opening answers the dialog already there. Every BeginMenuPause that returned true needs one
 * EndMenuPause, because the two counters decide whether the last dialog to close resumes the game
 * or brings the pause dialog back.
 */
#include "game/modes/CVXPauseMenu.h"

#include "game/modes/CVXBasicGame.h"
#include "game/modes/ControlTypes.h"
#include "game/modes/GameTransport.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CWindow.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

CVXPauseMenu* g_PauseMenu = nullptr;
i32 g_MenuPauseDepth = 0;
i32 g_GameDialogOpen = 0;

namespace {

constexpr u32 STYLE_VISIBLE = 0x2;

// Dialogs open that paused the game through BeginMenuPause.
i32 g_MenuPausers = 0;

}  // namespace

bool NetworkPlayersConnected() {
  return g_Game && g_Transport && g_Transport->ConnectedPeerMask() != 0;
}

bool BeginMenuPause() {
  if (!g_Game || NetworkPlayersConnected()) return false;
  g_Game->Pause(0);
  g_Game->ClosePauseMenu();
  ++g_MenuPauseDepth;
  ++g_MenuPausers;
  return true;
}

bool BeginDialogPause() {
  // The first pausing dialog finds out whether the player had paused, so the
  // last one to close leaves such a game paused.
  if (g_MenuPausers == 0) g_MenuPauseDepth = g_Game && g_Game->IsPaused() ? 1 : 0;
  return BeginMenuPause();
}

void EndMenuPause() {
  if (g_MenuPausers > 0) --g_MenuPausers;
  const i32 old = g_MenuPauseDepth;
  if (old > 0) --g_MenuPauseDepth;
  if (!g_Game) return;
  // Over a running game one dialog takes the depth from 0 to 1, so its end finds 1 and resumes. If
  // the player had paused, BeginDialogPause started at 1 and the depth reached 2, so the end finds
  // 2 and leaves 1.
  if (old == 1) {
    g_Game->Resume(0);
  } else if (g_MenuPausers == 0) {
    // Paused before the first menu opened: the pause dialog comes back.
    (void)g_Game->ShowPauseMenu();
  }
}

bool IsPauseKey(std::uintptr_t key) { return key == 'P' || key == VKEY_PAUSE; }

i32 CVXPauseMenu::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND && static_cast<u32>(msg->param1) == PAUSE_MENU_RESUME) {
    resumeAsked = true;
    return 0;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXPauseMenu::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if ((event & ~UI_PASSED_UP) == UIM_KEYDOWN && (IsPauseKey(key) || key == VKEY_ESCAPE || key == VKEY_RETURN)) {
    resumeAsked = true;
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

i32 CVXPauseMenu::Close(i32 result) {
  resumeAsked = true;
  return result;
}

CVXPauseMenu* OpenPauseMenu(CWindow& desktop) {
  if (g_PauseMenu) return g_PauseMenu;
  u32 windows = 0;
  for (CWindow* child = desktop.GetFirstChild(); child; child = child->GetNextSibling()) ++windows;
  // The count is taken before the menu is made, so it leaves the menu out; exactly six windows
  // still let it open.
  if (windows > PAUSE_MENU_MAX_WINDOWS) return nullptr;
  auto* menu = MakeWindow<CVXPauseMenu>(&desktop);
  if (TErrorId err = menu->LoadFromIni(PAUSE_MENU_FILE, nullptr, nullptr, GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Pause menu: %s", err);
  }
  CentreOnDesktop(desktop, *menu);
  menu->Open();
  g_PauseMenu = menu;
  return menu;
}

void ClosePauseMenuDialog() {
  CVXPauseMenu* menu = g_PauseMenu;
  if (!menu) return;
  // Cleared before the delete, so code reached while the window goes away finds no open dialog.
  g_PauseMenu = nullptr;
  HideAndDelete(menu);
}

void CentreOnDesktop(CWindow& desktop, CWindow& window) {
  TWinRect desk, own;
  desktop.GetRect(&desk);
  window.GetRect(&own);
  own.CenterOnRect(desk);
  // The controls move with it.
  window.SetRect(own, 0, 1);
}

void HideAndDelete(CWindow* window) {
  if (!window) return;
  window->ModifyStyle(0, STYLE_VISIBLE, 1);
  delete window;
}
