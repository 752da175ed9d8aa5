#include "game/modes/CVXPauseMenu.h"

#include "game/modes/ControlTypes.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CWindow.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

CVXPauseMenu* g_PauseMenu = nullptr;

namespace {

constexpr u32 STYLE_VISIBLE = 0x2;

}  // namespace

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
