#include "game/frontend/CVXUIMenu.h"

#include "engine/core/FileReplacement.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/Assert.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"

CVXUIMenuFrame* g_MenuFrame = nullptr;
u32 g_FrontEndActive = 0;
u32 g_FrontEndRestart = 0;

namespace {

constexpr u32 MENU_SETTINGS_SECTIONS = 32;
constexpr u32 MENU_SETTINGS_KEYS = 128;

}  // namespace

CVXUIMenu::CVXUIMenu() : CUIIniDialog(g_MenuFrame) {
  ZV_ASSERT(g_MenuFrame);
  // The page starts from the frame's dialog state; its template overrides it.
  if (const CVXUIMenuFrame* frame = g_MenuFrame) {
    layoutRect = frame->layoutRect;
    initialFocusId = frame->initialFocusId;
    cancelId = frame->cancelId;
    defaultId = frame->defaultId;
    minWidth = frame->minWidth;
    minHeight = frame->minHeight;
    maxWidth = frame->maxWidth;
    maxHeight = frame->maxHeight;
    currentPage = frame->currentPage;
  }
}

TErrorId CVXUIMenu::LoadMenuFile(const char* path) { return LoadFromIni(path, nullptr, nullptr, GameControlTypes); }

CVXUIMenuFrame::CVXUIMenuFrame(std::unique_ptr<TVXBasicGameSettings>* slot)
    : CUIIniDialog(g_Desktop),
      resultSlot(slot),
      settings(std::make_unique<CHashIni>(MENU_SETTINGS_SECTIONS, MENU_SETTINGS_KEYS)) {
  // A missing file leaves the table empty; the save at the end creates it.
  (void)settings->Load(MENU_SETTINGS_INI);
}

CVXUIMenuFrame::~CVXUIMenuFrame() {
  // The pages go first: a main menu leaves its tip position in the settings
  // before they are saved.
  for (CWindow* child = GetFirstChild(); child;) {
    CWindow* next = child->GetNextSibling();
    if (ObjectCast<CVXUIMenu>(child)) delete child;
    child = next;
  }
  currentMenu = nullptr;
  if (TErrorId err = ReplaceWithIni(*settings, MENU_SETTINGS_INI)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("%s not saved: %s", MENU_SETTINGS_INI, err);
  }
  if (CDesktop* desk = GetDesktop()) {
    // The window that had the focus may be gone with the pages; only one
    // outside the frame takes it back.
    CWindow* focus = savedFocus;
    for (CWindow* w = focus; w; w = w->GetParent()) {
      if (w == this) focus = nullptr;
    }
    desk->SetFocus(focus);
  }
}

void CVXUIMenuFrame::Open() {
  CUIIniDialog::Open();
  if (CDesktop* desk = GetDesktop()) {
    TWinRect whole;
    desk->GetRect(&whole);
    SetRect(whole, 1, 1);
    savedFocus = desk->GetFocus();
  }
}

void CVXUIMenuFrame::ShowMenu(CVXUIMenu* menu) {
  if (!menu) {
    // A page that could not be made: the shown page stays.
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("menu frame: no page to show");
    return;
  }
  if (PostMessage(this, UIM_SHOW_MENU, WindowAddress(menu), 0, 0)) {
    // Nothing will show it: the frame still owns it as its child.
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("menu frame: page not queued");
  }
}

void CVXUIMenuFrame::EndWithResult(std::unique_ptr<TVXBasicGameSettings> record) {
  if (resultSlot) *resultSlot = std::move(record);
  endFlag = 1;
}

i32 CVXUIMenuFrame::OnMessage(TMessage* msg) {
  if (msg->id == UIM_SHOW_MENU && msg->param1) {
    auto* next = reinterpret_cast<CVXUIMenu*>(msg->param1);
    // Only a page still among the frame's children is shown (one deleted
    // with an earlier page's switch cannot come back).
    bool child = false;
    for (CWindow* w = GetFirstChild(); w; w = w->GetNextSibling()) {
      if (w == next) child = true;
    }
    if (child && next != currentMenu) {
      if (currentMenu) {
        // What the old page covered shows the frame again.
        TWinRect old;
        currentMenu->GetRect(&old);
        delete currentMenu;
        if (CDesktop* desk = GetDesktop()) desk->InvalidateRect(old, nullptr, 1);
      }
      currentMenu = next;
      (void)next->LoadMenuIni();
      // The studs beside a page's caption, as on the message boxes.
      (void)PlaceTitleImages(next, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT);
      next->Open();
      if (CDesktop* desk = GetDesktop()) {
        CentreOnDesktop(*desk, *next);
        next->ModifyStyle(WS_VISIBLE, 0, 1);
        next->Invalidate(nullptr, 1);
        CWindow* focus = desk->GetFocus();
        if (!focus || !ObjectCast<CUITextW>(focus)) desk->SetFocus(next);
      }
      if (menuPath && !menuPath->empty()) (void)PostMessage(this, UIM_MENU_PATH, WindowAddress(next), 0, 0);
    }
  } else if (msg->id == UIM_MENU_PATH && msg->param1 == WindowAddress(currentMenu)) {
    PressPathControl(currentMenu);
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIMenuFrame::PressPathControl(CVXUIMenu* page) {
  if (!page || !menuPath || menuPath->empty()) return;
  const u32 id = menuPath->front();
  menuPath->pop_front();
  CLog& log = GetLog();
  auto* button = static_cast<CUIButton*>(page->GetControl(id, CUIButton::CLASS_ID));
  if (!button || !button->HasStyle(WS_VISIBLE) || button->HasStyle(UIS_DISABLED)) {
    if (log.enabled) log.PrintLine("menu path: no button %u to press; the path ends", id);
    menuPath->clear();
    return;
  }
  if (log.enabled) log.PrintLine("menu path: pressing %u", id);
  // As the button's own release: the page hears its command.
  (void)button->SendMessage(page, UIM_COMMAND, id, static_cast<std::uintptr_t>(button->GetCheck()), 0);
}
