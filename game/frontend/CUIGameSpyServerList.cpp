/*
 * Lists internet game servers in a menu page and shows the selected one's details. Opening the
 * page starts a browser update and a delayed message to the page itself; each such message
 * rebuilds the rows and posts the next while the update runs. A row's user value is the server's
 * index in the shared browser, and the kept selection and the details both work through that
 * index. The browser is acquired in the constructor and released in the destructor.
 */
#include "game/frontend/CUIGameSpyServerList.h"

#include <cstdio>
#include <memory>
#include <string>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/GameServerList.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char SEARCHING_TEXT[] = "Searching for games...";

// The translated text serves as the printf format, so a translation has to keep the one %s of its
// key. Results longer than 255 characters are cut.
std::string Translated(const char* format, const char* value) {
  char text[256];
  std::snprintf(text, sizeof(text), TranslateText(format, nullptr), value);
  return text;
}

}  // namespace

std::string ServerDetailsText(const TServerSettings& settings) {
  const auto yesNo = [](u8 flag) { return TranslateText(flag ? "Yes" : "No", nullptr); };
  return Translated("Exploration: %s", yesNo(settings.exploration)) +
         Translated("Fog of war: %s", yesNo(settings.fog)) +
         Translated("Shared control: %s", yesNo(settings.sharedControl)) +
         Translated("Shared support: %s", yesNo(settings.sharedSupport));
}

CUIGameSpyServerList::CUIGameSpyServerList() {
  browser = AcquireServerBrowser();
  (void)StartServerReporting();
}

CUIGameSpyServerList::~CUIGameSpyServerList() { ReleaseServerBrowser(); }

CVXUIMenu* StartServerListMenu() { return g_MenuFrame ? MakeWindow<CUIGameSpyServerList>() : nullptr; }

CUISList* CUIGameSpyServerList::GetList() {
  return static_cast<CUISList*>(GetControl(SERVER_LIST_GAMES, CUISList::CLASS_ID));
}

void CUIGameSpyServerList::Open() {
  CUIIniDialog::Open();
  if (CUISList* list = GetList()) {
    (void)list->RemoveItems(0, list->GetCount(), 1);
    (void)list->AddItem(TranslateText(SEARCHING_TEXT, nullptr), nullptr, 0xFFFFFFFFu, 0, 0, 1);
  }
  // A started update sets off the timed refills; otherwise the list is filled once from what the
  // browser already holds. Without a browser FillList returns at once and the searching row stays.
  if (browser && browser->StartUpdate()) {
    (void)PostMessage(this, SERVER_LIST_MSG_REFILL, 0, 0, SERVER_LIST_REFILL_MS);
  } else {
    FillList();
  }
}

void CUIGameSpyServerList::FillList() {
  CUISList* list = GetList();
  if (!list || !browser) return;
  const TListItem* selected = list->GetItem(list->GetFirstSelected());
  // The index is copied out before the rows are removed, and the item with them. 0xFFFFFFFF stands
  // for no selection and can't equal i, which stays below Count().
  const u32 selectedIndex = selected ? selected->user1 : 0xFFFFFFFFu;
  (void)list->RemoveItems(0, list->GetCount(), 1);
  i32 reselect = -1;
  for (u32 i = 0; i < browser->Count(); ++i) {
    TServerSettings settings;
    std::unique_ptr<CTCPAddr> address;
    if (!browser->GetServer(i, settings, address)) continue;
    char row[128];
    std::snprintf(row, sizeof(row), "%s  %d/%d", settings.hostName, settings.currentPlayers, settings.maxPlayers);
    // The row number can differ from i because refused servers get no row: if server 1 is refused,
    // server 2 lands in row 1. The count before adding is the new row's number.
    if (i == selectedIndex) reselect = list->GetCount();
    (void)list->AddItem(row, nullptr, i, 0, list->GetCount(), 1);
  }
  if (list->GetCount() == 0 && browser->IsUpdating()) {
    (void)list->AddItem(TranslateText(SEARCHING_TEXT, nullptr), nullptr, 0xFFFFFFFFu, 0, 0, 1);
  }
  if (reselect >= 0) list->SelectOnly(reselect, 0, 1);
  list->Invalidate(nullptr, 1);
}

void CUIGameSpyServerList::ShowDetails() {
  auto* text = static_cast<CUITextW*>(GetControl(SERVER_LIST_DETAILS, CUITextW::CLASS_ID));
  if (!text) return;
  (void)text->SetText("", 1);
  CUISList* list = GetList();
  const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
  TServerSettings settings;
  std::unique_ptr<CTCPAddr> address;
  if (!item || !browser || !browser->GetServer(item->user1, settings, address)) return;
  (void)text->SetText(ServerDetailsText(settings).c_str(), 1);
}

i32 CUIGameSpyServerList::OnMessage(TMessage* msg) {
  CWindow* list = FindChild(SERVER_LIST_GAMES);
  if (msg->id == SERVER_LIST_MSG_REFILL && msg->receiver == WindowAddress(this)) {
    FillList();
    // A message posted during the update still arrives after its end, so it makes one last fill
    // and then isn't posted again.
    if (browser && browser->IsUpdating()) (void)PostMessage(this, SERVER_LIST_MSG_REFILL, 0, 0, SERVER_LIST_REFILL_MS);
    return 1;
  }
  if (list && msg->sender == WindowAddress(list) && msg->id == UIM_LIST_SELECT) {
    ShowDetails();
  } else if (msg->id == UIM_COMMAND && msg->param1 == SERVER_LIST_BACK) {
    if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
  }
  return CUIIniDialog::OnMessage(msg);
}
