/*
 * Runs the lobby page where network games are found, created and joined, and the two entries that
 * host or join straight from the command line. One locator searches by broadcast and one at a
 * typed host; both report to a static callback, which looks up the lobby as the frame's current
 * menu, copies the found games and refills the list. Creating or joining builds a setup page that
 * waits in pendingGame until its shell is settled and then goes to the frame. Searches are stopped
 * before a game is created or joined and start again after a failed join. List and combo items
 * point into string members, so items have to be removed before those strings change.
 */
#include "game/frontend/CVXUIMultiplayerLobby.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/frontend/CUIGameSpyServerList.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/GameServerList.h"
#include "game/frontend/CVXUINetGamePage.h"
#include "game/frontend/GameSetup.h"
#include "game/frontend/SetupServices.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSetup.h"
#include "zovm/base/LocalClock.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/file/CHashIni.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CSockShell.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"

// Handed to the locators when they are constructed and to each host shell, so it has to be set
// before a lobby page is made.
u32 g_LobbyLocalIP = 0;

namespace {

constexpr char LOBBY_CONTEXT[] = "lobby";

// Without a translation table the key itself is shown, which is why keys are written as readable
// English.
const char* LobbyText(const char* key, const char* context = nullptr) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, context) : key;
}

// The copy gets its own clone of the address, so it does not depend on the locator's entry, which
// may go when the search starts again. A game without an address gives a copy without one.
TFoundGame CopyFoundGame(const TFoundGame& game) {
  TFoundGame copy;
  std::memcpy(copy.description, game.description, sizeof copy.description);
  if (game.address) copy.address = NetAddrClone(*game.address);
  return copy;
}

}  // namespace

// Removing b from {a, b, c} leaves {a, c}, and the insert makes {b, a, c}. The argument must not
// refer to an element of hosts, since the erase moves the elements. The list is not shortened
// here; saving and filling the combo box stop at LOBBY_HOSTS_KEPT.
void RememberHost(std::vector<std::string>& hosts, const std::string& host) {
  if (host.empty()) return;
  hosts.erase(std::remove(hosts.begin(), hosts.end(), host), hosts.end());
  hosts.insert(hosts.begin(), host);
}

std::string FoundGameText(const TFoundGame& game) {
  if (IsGameOfThisVersion(game)) {
    // The counts are single bytes of the setup record, printed as numbers: 2 and 6 give "name
    // 2/6". They are read only after the version check, because the offsets have a meaning only in
    // a record of this layout.
    return std::string(game.Name()) + " " + std::to_string(game.description[LOBBY_HUMANS_OFFSET]) + "/" +
           std::to_string(game.description[LOBBY_FREE_OFFSET]);
  }
  return std::string(game.Name()) + " (" + LobbyText("different game version") + ")";
}

bool HasRoomToJoin(const TFoundGame& game) {
  return game.description[LOBBY_HUMANS_OFFSET] < game.description[LOBBY_FREE_OFFSET];
}

// Both locators share one callback, which does not tell them apart; an update gathers the games of
// both.
CVXUIMultiplayerLobby::CVXUIMultiplayerLobby()
    : lanLocator(std::make_unique<CTCPGameLocator>(&LobbyLocatorEvent, &GameShellEvent, g_LobbyLocalIP)),
      hostLocator(std::make_unique<CTCPGameLocator>(&LobbyLocatorEvent, &GameShellEvent, g_LobbyLocalIP)) {}

CVXUIMultiplayerLobby::~CVXUIMultiplayerLobby() {
  if (g_MenuFrame) {
    CHashIni& settings = g_MenuFrame->GetSettings();
    // The list is kept newest first, so the hosts that fall off beyond the limit are the ones used
    // longest ago.
    for (u32 i = 0; i < hostList.size() && i < LOBBY_HOSTS_KEPT; ++i) {
      (void)settings.SetString(LOBBY_HOSTS_SECTION, ("Host" + std::to_string(i)).c_str(), hostList[i].c_str());
    }
  }
  StopSearches();
  // A page handed to the frame has already been taken out of pendingGame, so this frees just a
  // page still waiting for its join.
  delete pendingGame;
  // The list items point into the texts, which go first.
  if (auto* list = static_cast<CUISList*>(GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID))) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
  }
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID))) {
    if (CUISList* hosts = combo->GetList()) (void)hosts->RemoveItems(0, hosts->GetCount(), 0);
  }
}

TErrorId CVXUIMultiplayerLobby::LoadMenuIni() { return LoadMenuFile(LOBBY_MENU_INI); }

void CVXUIMultiplayerLobby::Open() {
  if (g_FrontEndActive) {
    // ModifyStyle takes the bits to add first and the bits to remove second, so this hides the
    // button.
    if (CWindow* close = FindChild(LOBBYMENU_CLOSE)) close->ModifyStyle(0, WS_VISIBLE, 1);
  }
  if (g_MenuFrame) {
    const CHashIni& settings = g_MenuFrame->GetSettings();
    for (u32 i = 0; i < LOBBY_HOSTS_KEPT; ++i) {
      const char* host = settings.GetString(LOBBY_HOSTS_SECTION, ("Host" + std::to_string(i)).c_str());
      // The hosts are saved without gaps from "Host0" on, so the first missing entry ends the
      // list.
      if (!host) break;
      hostList.emplace_back(host);
    }
  }
  // Held in a member because the list item points at the text. This row has no game behind it:
  // games is still empty, and OnMessage undoes a selection of a row past its end.
  searchingText = LobbyText("Searching for games...", LOBBY_CONTEXT);
  if (auto* list = static_cast<CUISList*>(GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID))) {
    const TQuietFill quiet;
    (void)list->RemoveItems(0, list->GetCount(), 1);
    (void)list->AddItem(searchingText.c_str(), nullptr, 0, 0, 0, 1);
  }
  // The internet button lists hosted games when "Config.ini" names a server
  // list master and allows it.
  if (CWindow* internet = FindChild(LOBBYMENU_INTERNET)) {
    if (GetServerListConfig().Enabled()) {
      internet->ModifyStyle(0, UIS_DISABLED, 1);
    } else {
      internet->ModifyStyle(UIS_DISABLED, 0, 1);
    }
  }
  FillHostCombo();
  // On a new page hostText is still empty, so just the broadcast search begins. The remembered
  // host shown in the combo box is searched once the player asks for it.
  RestartSearches();
  CUIIniDialog::Open();
}

void CVXUIMultiplayerLobby::StopSearches() {
  lanLocator->StopSearch();
  hostLocator->StopSearch();
}

// Stopping first makes this callable at any time, also from the locators' own events. The host
// search stays idle while no host has been typed.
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
  // Assigned after the old items are gone, since they point into these strings. With 12 remembered
  // hosts the first 10 are shown.
  hostTexts.assign(hostList.begin(), hostList.begin() + std::min<size_t>(hostList.size(), LOBBY_HOSTS_KEPT));
  for (u32 i = 0; i < hostTexts.size(); ++i) (void)combo->AddItem(hostTexts[i].c_str(), i);
  if (!hostTexts.empty()) combo->SetCurSel(0, 0);
}

// Without the combo box the earlier host is searched again. An empty text is not remembered and
// leaves just the broadcast search running.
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
  // games already holds the new result here, while gameTexts still matches the rows on screen, so
  // gameTexts decides whether the selected row was a game. The "Searching for games..." row fails
  // this test because gameTexts is empty then.
  const bool hadGame = selected && list->GetFirstSelected() < static_cast<i32>(gameTexts.size());
  // The id is copied out now, because the selected item goes with the list's contents below.
  const u32 selectedId = hadGame ? selected->user1 : 0;
  i32 select = 0;
  {
    const TQuietFill quiet;
    (void)list->RemoveItems(0, list->GetCount(), 1);
    gameTexts.clear();
    // All texts are built before the first item is added: a push_back may move the strings, and
    // items already added would point to the old places.
    for (const TFoundGame& game : games) gameTexts.push_back(FoundGameText(game));
    for (u32 i = 0; i < games.size(); ++i) {
      (void)list->AddItem(gameTexts[i].c_str(), nullptr, games[i].GameId(), 0, list->GetCount(), 1);
      // Rows are matched by game id, as a game's position can change between searches. If the game
      // is gone, row 0 is selected.
      if (hadGame && games[i].GameId() == selectedId) select = static_cast<i32>(i);
    }
  }
  if (games.empty()) {
    ShowGameInfo(-1);
    return;
  }
  // The info text is not written here: the selection's UIM_LIST_SELECT message brings OnMessage to
  // ShowGameInfo. It therefore stands outside the quiet block above.
  list->SelectOnly(select, 1, 1);
}

// An index outside the list, such as -1, or a game of another version leaves the summary empty,
// which clears the text.
void CVXUIMultiplayerLobby::ShowGameInfo(i32 item) {
  auto* info = static_cast<CUITextW*>(GetControl(LOBBYMENU_INFO, CUITextW::CLASS_ID));
  if (!info) return;
  std::string summary;
  TVXGameSetup setup;
  if (item >= 0 && static_cast<u32>(item) < games.size() && IsGameOfThisVersion(games[static_cast<u32>(item)]) &&
      ReadGameSetup(games[static_cast<u32>(item)].description + LOBBY_SETUP_OFFSET, GAME_SETUP_SIZE, setup)) {
    summary = BuildSetupSummary(setup, true);
  }
  // A refresh of the same game keeps where the reader scrolled to.
  const i32 firstLine = info->GetFirstLine();
  TWinRect r;
  info->GetRect(&r);
  info->SetLayoutWidth(r.Width());
  (void)info->SetText(summary.c_str(), 1);
  if (!summary.empty() && firstLine > 0) info->ScrollToCaret(info->GetLineStart(std::min(firstLine, info->GetLineCount() - 1)), 1);
}

// The games are copied before the searches restart. Without the list, the shown games stay and the
// searches merely start again.
void CVXUIMultiplayerLobby::OnLocatorUpdate(bool withList) {
  if (withList) {
    games.clear();
    // Rows are added in this same order, so a row number in the list is also an index into games.
    for (CTCPGameLocator* locator : {lanLocator.get(), hostLocator.get()}) {
      for (u32 i = 0; i < locator->GetFoundCount(); ++i) games.push_back(CopyFoundGame(locator->GetFound(i)));
    }
    FillGameList();
  }
  RestartSearches();
}

int CVXUIMultiplayerLobby::LobbyLocatorEvent(CNGameLocator* locator, u32 code, std::uintptr_t first,
                                             std::uintptr_t second) {
  // The locators do not say which page they belong to, so the page is looked up at each event. An
  // event that comes while another page is current is ignored.
  auto* lobby = g_MenuFrame ? ObjectCast<CVXUIMultiplayerLobby>(g_MenuFrame->GetCurrentMenu()) : nullptr;
  if (!lobby) return 0;
  switch (code) {
    case 1: lobby->OnLocatorUpdate(false); break;
    case LOCATOR_SEARCH_DONE: lobby->OnLocatorUpdate(true); break;
    case LOCATOR_JOIN_FAILED: lobby->OnJoinFailed(); break;
    // The first argument carries the joined shell, and OnJoined takes ownership of it.
    case LOCATOR_JOINED: lobby->OnJoined(reinterpret_cast<CNGameShell*>(first)); break;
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
    // Rows without a game, such as the searching text, are deselected instead of shown.
    if (item >= 0 && static_cast<u32>(item) < games.size()) {
      ShowGameInfo(item);
    } else if (item >= 0) {
      (void)list->Select(item, 0, 0, 1);
    }
  } else if (fromList && msg->id == UIM_LIST_DBLCLICK) {
    const auto item = static_cast<i32>(msg->param1);
    if (item >= 0 && static_cast<u32>(item) < games.size() && HasRoomToJoin(games[static_cast<u32>(item)])) {
      JoinGame(static_cast<u32>(item));
    }
  } else if (msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_JOIN) {
    const i32 item = list ? list->GetFirstSelected() : -1;
    if (item >= 0 && static_cast<u32>(item) < games.size() && HasRoomToJoin(games[static_cast<u32>(item)])) {
      JoinGame(static_cast<u32>(item));
    }
  } else if (msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_CREATE) {
    CreateGame();
  } else if ((msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_SEARCH) || (fromCombo && msg->id == UIM_COMBO_ENTER)) {
    SearchHost();
  } else if (msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_INTERNET) {
    // Asked again here, so the command does nothing without a server list even if it arrives while
    // the button is disabled.
    if (g_MenuFrame && GetServerListConfig().Enabled()) g_MenuFrame->ShowMenu(StartServerListMenu());
  } else if (msg->id == UIM_COMMAND && msg->param1 == LOBBYMENU_BACK) {
    if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
  }
  // No branch above returns early, so the base dialog sees each message as well.
  return CUIIniDialog::OnMessage(msg);
}

namespace {

u32 LobbyAppTime() {
  CWin32App* app = g_GameShell->OSApp();
  return app ? app->GetTime() : 0;
}

void ShowLobbyMessage(const char* key) {
  if (CWin32App* app = g_GameShell->OSApp()) {
    (void)UIMessageBox(app, LOBBY_OK_BOX_INI, LobbyText(key), LOBBY_OK_BOX_TEXT, nullptr, GameControlTypes, nullptr);
  }
}

// The setup a new game starts from: the profile's last one, else the
// default, with a fresh seed and its key.
void PrepareHostSetup(TVXGameSetup& setup) {
  if (!SetupProfileLastSetup(setup)) MakeDefaultSetup(setup, LobbyAppTime());
  // The product wraps at 32 bits, so nearby times give widely spaced seeds. The key is computed
  // afterwards, from the setup with its new seed.
  setup.seed = static_cast<u32>(LobbyAppTime() * 0x87654321u);
  setup.key = ComputeSetupKey(setup);
}

// The host shell of a new game carrying setup; null when its ports cannot
// be opened.
std::unique_ptr<CNGameShell> MakeHostShell(const TVXGameSetup& setup) {
  u8 record[GAME_SETUP_SIZE];
  WriteGameSetup(setup, record);
  // The id only tells this host's game from the others on the network.
  u32 gameId = 0;
  // The application's time stands in when the system gives no random bytes.
  if (!SystemRandomBytes(&gameId, sizeof gameId)) gameId = LobbyAppTime();
  const std::string name = SetupProfileName();
  // The error is not passed on; callers go by the null shell.
  TErrorId error = nullptr;
  return CreateHostGameShell(&GameShellEvent, gameId, name.c_str(), name.c_str(), SETUP_PLAYER_EXTRA_SIZE,
                             static_cast<u8>(GAME_SETUP_SIZE), record, error, SETUP_SLOTS, nullptr, g_LobbyLocalIP);
}

}  // namespace

// The tests run from cheap to strict: the last byte of the base part must equal the record size
// before the record is read, and the fields are checked against this machine's limits after that.
// Nothing is stored, so each call reads the record anew.
bool IsGameOfThisVersion(const TFoundGame& game) {
  TVXGameSetup setup;
  return game.description[NET_LOBBY_GAME_BASE_SIZE - 1] == GAME_SETUP_SIZE &&
         ReadGameSetup(game.description + LOBBY_SETUP_OFFSET, GAME_SETUP_SIZE, setup) &&
         CheckGameSetup(setup, LocalSetupLimits()) == ESetupFault::OK;
}

void CVXUIMultiplayerLobby::CreateGame() {
  StopSearches();
  auto* page = MakeWindow<CVXUINetGamePage>(true);
  pendingGame = page;
  // The shell is made from the page's own setup, so that the page and the record announced on the
  // network agree.
  PrepareHostSetup(page->GetSetup());
  // Without a host shell the page is a single game's.
  page->TakeShell(MakeHostShell(page->GetSetup()));
  // Cleared before the page is shown. The destructor deletes pendingGame, so a lobby that closes
  // on the change of menus would otherwise take the new page with it.
  pendingGame = nullptr;
  if (g_MenuFrame) g_MenuFrame->ShowMenu(page);
}

void CVXUIMultiplayerLobby::JoinGame(u32 index) {
  // A second click while a join is under way waits for its answer.
  if (index >= games.size() || pendingGame) return;
  const TFoundGame& game = games[index];
  if (!IsGameOfThisVersion(game)) {
    ShowLobbyMessage("Cannot join game - different protocol version");
    return;
  }
  StopSearches();
  // The lan locator joins: the game is found in its list by id, or added.
  u32 at = lanLocator->GetFoundCount();
  for (u32 i = 0; i < lanLocator->GetFoundCount(); ++i) {
    // If the loop finds no match, at still equals the count. That is the case for a game seen by
    // the host search alone, and AddFound then gives its index.
    if (lanLocator->GetFound(i).GameId() == game.GameId()) at = i;
  }
  if (at == lanLocator->GetFoundCount()) at = lanLocator->AddFound(game);
  // Set before the join begins, so that the answer finds a page waiting.
  pendingGame = MakeWindow<CVXUINetGamePage>(false);
  // A join that cannot even start is cleaned up in the same way as one refused later.
  if (lanLocator->JoinGame(at, nullptr)) OnJoinFailed();
}

void CVXUIMultiplayerLobby::OnJoinFailed() {
  if (pendingGame) {
    // A page that never got a shell goes with the frame's other children.
    delete pendingGame;
    pendingGame = nullptr;
  }
  RestartSearches();
}

void CVXUIMultiplayerLobby::OnJoined(CNGameShell* joined) {
  // Owned from the first line on, so the shell is freed if no page is waiting for it any more.
  std::unique_ptr<CNGameShell> shell(joined);
  // The cast holds because CreateGame and JoinGame put nothing but a CVXUINetGamePage into
  // pendingGame.
  auto* page = static_cast<CVXUINetGamePage*>(pendingGame);
  pendingGame = nullptr;
  StopSearches();
  if (!page) return;
  page->TakeShell(std::move(shell));
  if (g_MenuFrame) g_MenuFrame->ShowMenu(page);
}

// JoinByAddress owns this page until it is shown; the event function just hands it the shell.
CVXUINetGamePage* g_JoinPage = nullptr;

namespace {

// The address join's events since its loop last looked.
struct TJoinFlags {
  bool searched = false;
  bool failed = false;
  bool joined = false;
};
TJoinFlags g_JoinFlags;

// Events are merely noted here and acted on in the loop of JoinByAddress, so no new search or join
// begins inside a callback. The shell is the exception: it is taken at once, or freed when there
// is no page.
int JoinByAddressEvent(CNGameLocator*, u32 code, std::uintptr_t first, std::uintptr_t) {
  switch (code) {
    case LOCATOR_SEARCH_DONE: g_JoinFlags.searched = true; break;
    case LOCATOR_JOIN_FAILED: g_JoinFlags.failed = true; break;
    case LOCATOR_JOINED: {
      std::unique_ptr<CNGameShell> shell(reinterpret_cast<CNGameShell*>(first));
      g_JoinFlags.joined = true;
      if (g_JoinPage) g_JoinPage->TakeShell(std::move(shell));
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

// Unlike CreateGame, this does not fall back to a single game: without a shell the page is
// deleted, as the frame has not got it yet.
TErrorId HostGame() {
  if (!g_MenuFrame) return ERR_UNKNOWN;
  auto* page = MakeWindow<CVXUINetGamePage>(true);
  PrepareHostSetup(page->GetSetup());
  std::unique_ptr<CNGameShell> shell = MakeHostShell(page->GetSetup());
  if (!shell) {
    delete page;
    return ERR_UNKNOWN;
  }
  page->TakeShell(std::move(shell));
  g_MenuFrame->ShowMenu(page);
  return nullptr;
}

TErrorId JoinByAddress(u32 address, u32 searches, u32 attempts, const std::function<bool()>& pump) {
  if (!g_MenuFrame) return nullptr;
  delete g_JoinPage;
  g_JoinPage = MakeWindow<CVXUINetGamePage>(false);
  CTCPGameLocator locator(&JoinByAddressEvent, &GameShellEvent, g_LobbyLocalIP);
  g_JoinFlags = TJoinFlags{};
  char host[32];
  // Four numbers of up to 255 with three dots take at most 15 characters, so the buffer has room
  // to spare.
  std::snprintf(host, sizeof host, "%u.%u.%u.%u", address >> 24 & 255, address >> 16 & 255, address >> 8 & 255,
                address & 255);
  bool searchDue = true;
  for (bool running = true; running && ((searches > 0 && attempts > 0) || searchDue);) {
    NetPoll();
    // The joined flag is set even if no page took the shell, so the page's shell is tested as
    // well.
    if (g_JoinFlags.joined && g_JoinPage && g_JoinPage->GetShell()) {
      g_MenuFrame->ShowMenu(g_JoinPage);
      // Cleared because the frame has the page now; the next call would otherwise delete a page in
      // use.
      g_JoinPage = nullptr;
      return nullptr;
    }
    if (searchDue) {
      searchDue = false;
      locator.StopSearch();
      // The count is unsigned, so it must not be lowered past zero.
      if (searches > 0) --searches;
      // A negative time ends the search at the first answer.
      (void)locator.StartSearch(host, -LOBBY_SEARCH_REPEAT_MS);
    } else if (g_JoinFlags.searched || g_JoinFlags.failed) {
      // Cleared before acting, since the join below may set failed again.
      g_JoinFlags.searched = false;
      g_JoinFlags.failed = false;
      if (locator.GetFoundCount() > 0) {
        // One game is looked at, the first found. A different version ends the whole join, as
        // searching again would find the same game.
        if (!IsGameOfThisVersion(locator.GetFound(0))) {
          ShowLobbyMessage("Cannot join game - different protocol version");
          break;
        }
        locator.StopSearch();
        --attempts;
        // An immediate refusal is treated like a failure event, so the next pass looks at the
        // found games again.
        if (locator.JoinGame(0, nullptr)) g_JoinFlags.failed = true;
      } else {
        searchDue = true;
      }
    }
    running = pump();
  }
  // Reached when no join succeeded. The result is null here as it is after a join, so the caller
  // cannot tell the two apart by it.
  delete g_JoinPage;
  g_JoinPage = nullptr;
  g_MenuFrame->EndQuit();
  return nullptr;
}
