#pragma once

#include <string>

#include "game/frontend/CVXUIMenu.h"

class CGameServerBrowser;
class CUISList;

inline constexpr char SERVER_LIST_MENU_INI[] = "menuini/gs_browse.ini";

// Controls of the page's template.
enum TServerListMenuId : u32 {
  SERVER_LIST_GAMES = 4102,
  SERVER_LIST_DETAILS = 0x9000,
  SERVER_LIST_BACK = 36871,
};

// The page's own message: the list is filled again (param1 0).
inline constexpr u32 SERVER_LIST_MSG_REFILL = 0x8010101;
inline constexpr u32 SERVER_LIST_REFILL_MS = 100;

// The internet games: the servers the shared browser lists, one row each,
// "<host>  <players>/<maximum>", refilled while the update runs and once
// more when it ends; the selected game's details beside them. Making the
// page starts the process-wide reporter (it answers only while this machine
// hosts a game). Back returns to the main menu.
class CUIGameSpyServerList : public CVXUIMenu {
  ZV_CLASS(CUIGameSpyServerList, CVXUIMenu)

 public:
  CUIGameSpyServerList();
  ~CUIGameSpyServerList() override;

  [[nodiscard]] TErrorId LoadMenuIni() override { return LoadMenuFile(SERVER_LIST_MENU_INI); }
  void Open() override;
  i32 OnMessage(TMessage* msg) override;

  // Fills the list from the browser: every server it accepts, with its index
  // as the row's value; the selected server stays selected.
  void FillList();
  // The selected server's details into the text control (empty when none).
  void ShowDetails();

  CGameServerBrowser* GetBrowser() const { return browser; }
  CUISList* GetList();

 private:
  CGameServerBrowser* browser = nullptr;
};

// The details text of a server's settings.
struct TServerSettings;
std::string ServerDetailsText(const TServerSettings& settings);

// A new server-list page for the frame (the lobby's internet button); null
// without a frame.
CVXUIMenu* StartServerListMenu();
