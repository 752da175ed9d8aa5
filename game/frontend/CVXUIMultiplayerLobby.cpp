#include "game/frontend/CVXUIMultiplayerLobby.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "zovm/file/CHashIni.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"

u32 g_LobbyLocalIP = 0;

namespace {

constexpr char LOBBY_CONTEXT[] = "lobby";

const char* LobbyText(const char* key, const char* context = nullptr) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, context) : key;
}

TFoundGame CopyFoundGame(const TFoundGame& game) {
  TFoundGame copy;
  std::memcpy(copy.description, game.description, sizeof copy.description);
  if (game.address) copy.address = NetAddrClone(*game.address);
  return copy;
}

}  // namespace

void RememberHost(std::vector<std::string>& hosts, const std::string& host) {
  if (host.empty()) return;
  hosts.erase(std::remove(hosts.begin(), hosts.end(), host), hosts.end());
  hosts.insert(hosts.begin(), host);
}

std::string FoundGameText(const TFoundGame& game) {
  if (IsGameOfThisVersion(game)) {
    return std::string(game.Name()) + " " + std::to_string(game.description[LOBBY_HUMANS_OFFSET]) + "/" +
           std::to_string(game.description[LOBBY_FREE_OFFSET]);
  }
  return std::string(game.Name()) + " (" + LobbyText("different game version") + ")";
}

bool IsGameOfThisVersion(const TFoundGame& game) {
  return game.description[NET_LOBBY_GAME_BASE_SIZE - 1] == LOBBY_SETUP_SIZE;
}

bool HasRoomToJoin(const TFoundGame& game) {
  return game.description[LOBBY_HUMANS_OFFSET] < game.description[LOBBY_FREE_OFFSET];
}

CVXUIMultiplayerLobby::CVXUIMultiplayerLobby()
    : lanLocator(std::make_unique<CTCPGameLocator>(&LobbyLocatorEvent, nullptr, g_LobbyLocalIP)),
      hostLocator(std::make_unique<CTCPGameLocator>(&LobbyLocatorEvent, nullptr, g_LobbyLocalIP)) {}

CVXUIMultiplayerLobby::~CVXUIMultiplayerLobby() {
  if (g_MenuFrame) {
    CHashIni& settings = g_MenuFrame->GetSettings();
    for (u32 i = 0; i < hostList.size() && i < LOBBY_HOSTS_KEPT; ++i) {
      (void)settings.SetString(LOBBY_HOSTS_SECTION, ("Host" + std::to_string(i)).c_str(), hostList[i].c_str());
    }
  }
  StopSearches();
  // The list items point into the texts, which go first.
  if (auto* list = static_cast<CUISList*>(GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID))) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
  }
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID))) {
    if (CUISList* hosts = combo->GetList()) (void)hosts->RemoveItems(0, hosts->GetCount(), 0);
  }
  // A setup page never shown is still a child of the frame, which deletes it.
}

TErrorId CVXUIMultiplayerLobby::LoadMenuIni() { return LoadMenuFile(LOBBY_MENU_INI); }

void CVXUIMultiplayerLobby::Open() {
  if (g_FrontEndActive) {
    if (CWindow* close = FindChild(LOBBYMENU_CLOSE)) close->ModifyStyle(0, WS_VISIBLE, 1);
  }
  if (g_MenuFrame) {
    const CHashIni& settings = g_MenuFrame->GetSettings();
    for (u32 i = 0; i < LOBBY_HOSTS_KEPT; ++i) {
      const char* host = settings.GetString(LOBBY_HOSTS_SECTION, ("Host" + std::to_string(i)).c_str());
      if (!host) break;
      hostList.emplace_back(host);
    }
  }
  searchingText = LobbyText("Searching for games...", LOBBY_CONTEXT);
  if (auto* list = static_cast<CUISList*>(GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID))) {
    const TQuietFill quiet;
    (void)list->RemoveItems(0, list->GetCount(), 1);
    (void)list->AddItem(searchingText.c_str(), nullptr, 0, 0, 0, 1);
  }
  // The internet button waits for the server list.
  if (CWindow* internet = FindChild(LOBBYMENU_INTERNET)) internet->ModifyStyle(UIS_DISABLED, 0, 1);
  FillHostCombo();
  RestartSearches();
  CUIIniDialog::Open();
}

void CVXUIMultiplayerLobby::StopSearches() {
  lanLocator->StopSearch();
  hostLocator->StopSearch();
}

void CVXUIMultiplayerLobby::RestartSearches() {
  StopSearches();
  (void)lanLocator->StartSearch(nullptr, LOBBY_SEARCH_REPEAT_MS);
  if (!hostText.empty()) (void)hostLocator->StartSearch(hostText.c_str(), LOBBY_SEARCH_REPEAT_MS);
}

void CVXUIMultiplayerLobby::FillHostCombo() {
  auto* combo = static_cast<CUIComboBox*>(GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID));
  if (!combo || !combo->GetList()) return;
  const TQuietFill quiet;
  CUISList* list = combo->GetList();
  (void)list->RemoveItems(0, list->GetCount(), 1);
  hostTexts.assign(hostList.begin(), hostList.begin() + std::min<size_t>(hostList.size(), LOBBY_HOSTS_KEPT));
  for (u32 i = 0; i < hostTexts.size(); ++i) (void)combo->AddItem(hostTexts[i].c_str(), i);
  if (!hostTexts.empty()) combo->SetCurSel(0, 0);
}

void CVXUIMultiplayerLobby::SearchHost() {
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID))) {
    char typed[LOBBY_HOST_TEXT_MAX + 1] = {};
    if (CUITextW* field = combo->GetTextField()) (void)field->GetText(typed, sizeof typed);
    hostText = typed;
  }
  RememberHost(hostList, hostText);
  FillHostCombo();
  RestartSearches();
}

void CVXUIMultiplayerLobby::FillGameList() {
  auto* list = static_cast<CUISList*>(GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
  if (!list) return;
  const TListItem* selected = list->GetItem(list->GetFirstSelected());
  const bool hadGame = selected && list->GetFirstSelected() < static_cast<i32>(gameTexts.size());
  const u32 selectedId = hadGame ? selected->user1 : 0;
  i32 select = 0;
  {
    const TQuietFill quiet;
    (void)list->RemoveItems(0, list->GetCount(), 1);
    gameTexts.clear();
    for (const TFoundGame& game : games) gameTexts.push_back(FoundGameText(game));
    for (u32 i = 0; i < games.size(); ++i) {
      (void)list->AddItem(gameTexts[i].c_str(), nullptr, games[i].GameId(), 0, list->GetCount(), 1);
      if (hadGame && games[i].GameId() == selectedId) select = static_cast<i32>(i);
    }
  }
  if (games.empty()) {
    ShowGameInfo(-1);
    return;
  }
  list->SelectOnly(select, 1, 1);
}

void CVXUIMultiplayerLobby::ShowGameInfo(i32 item) {
  auto* info = static_cast<CUITextW*>(GetControl(LOBBYMENU_INFO, CUITextW::CLASS_ID));
  if (!info) return;
  std::string summary;
  if (item >= 0 && static_cast<u32>(item) < games.size() && IsGameOfThisVersion(games[static_cast<u32>(item)])) {
    summary = FoundGameText(games[static_cast<u32>(item)]);
  }
  // A refresh of the same game keeps where the reader scrolled to.
  const i32 firstLine = info->GetFirstLine();
  TWinRect r;
  info->GetRect(&r);
  info->SetLayoutWidth(r.Width());
  (void)info->SetText(summary.c_str(), 1);
  if (!summary.empty() && firstLine > 0) info->ScrollToCaret(info->GetLineStart(std::min(firstLine, info->GetLineCount() - 1)), 1);
}

void CVXUIMultiplayerLobby::OnLocatorUpdate(bool withList) {
  if (withList) {
    games.clear();
    for (CTCPGameLocator* locator : {lanLocator.get(), hostLocator.get()}) {
      for (u32 i = 0; i < locator->GetFoundCount(); ++i) games.push_back(CopyFoundGame(locator->GetFound(i)));
    }
    FillGameList();
  }
  RestartSearches();
}

int CVXUIMultiplayerLobby::LobbyLocatorEvent(CNGameLocator* locator, u32 code, std::uintptr_t first,
                                             std::uintptr_t second) {
  auto* lobby = g_MenuFrame ? ObjectCast<CVXUIMultiplayerLobby>(g_MenuFrame->GetCurrentMenu()) : nullptr;
  if (!lobby) return 0;
  switch (code) {
    case 1: lobby->OnLocatorUpdate(false); break;
    case LOCATOR_SEARCH_DONE: lobby->OnLocatorUpdate(true); break;
    default: break;
  }
  return 0;
}

i32 CVXUIMultiplayerLobby::OnMessage(TMessage* msg) {
  auto* list = static_cast<CUISList*>(GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
  const bool fromList = list && msg->sender == WindowAddress(list);
  CWindow* combo = FindChild(LOBBYMENU_HOST);
  const bool fromCombo = combo && msg->sender == WindowAddress(combo);
  if (fromList && msg->id == UIM_LIST_SELECT) {
    const i32 item = list->GetFirstSelected();
    if (item >= 0 && static_cast<u32>(item) < games.size()) {
      ShowGameInfo(item);
    } else if (item >= 0) {
      (void)list->Select(item, 0, 0, 1);
    }
  } else if ((msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_SEARCH) || (fromCombo && msg->id == UIM_COMBO_ENTER)) {
    SearchHost();
  } else if (msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_BACK) {
    if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
  }
  return CUIIniDialog::OnMessage(msg);
}
