#pragma once

#include <string>
#include <vector>

#include <memory>

#include "game/frontend/CVXTipsReader.h"
#include "game/frontend/CVXUIMenu.h"

// Posted by the main menu to itself: every 15 s the update button follows
// the updater's state.
inline constexpr u32 UIM_MAINMENU_TIMER = 0x1934f937;
inline constexpr u32 MAINMENU_TIMER_MS = 15000;

inline constexpr char MAIN_MENU_INI[] = "menuini/mainmenu.ini";
inline constexpr char TIPS_FILE[] = "CurrentLang/tips.xml";
// The main menu's own copy of the user settings (the tip position).
// The editor's start: the folder edited last ("LastMap" of "Editor" in the
// frame's settings, at most 511 characters), else the empty scenario.
inline constexpr char EDITOR_SECTION[] = "Editor";
inline constexpr char EDITOR_LAST_MAP[] = "LastMap";
inline constexpr char EDITOR_EMPTY_MAP[] = "packs/emptyscn";
inline constexpr u32 EDITOR_LAST_MAP_SIZE = 512;

// Controls of the main menu's template.
enum TMainMenuId : u32 {
  MAINMENU_SINGLE = 4098,
  MAINMENU_LOBBY = 4099,
  MAINMENU_SAVED = 4100,
  MAINMENU_OPTIONS = 4101,
  MAINMENU_CREDITS = 4102,
  MAINMENU_QUIT = 4103,
  MAINMENU_EDITOR = 4104,
  MAINMENU_ADVENTURES = 4105,
  MAINMENU_SETUP = 4112,
  MAINMENU_PROFILE = 4113,
  MAINMENU_NOTICE = 4128,
  MAINMENU_NOTICE2 = 4129,
  MAINMENU_VERSION = 4144,
  MAINMENU_VERSION2 = 4145,
  MAINMENU_UPDATE = 4161,
  MAINMENU_TIP = 4179,
  MAINMENU_NEXT_TIP = 4180,
  MAINMENU_TIP_HELP = 4181,
  MAINMENU_PROFILE_NAME = 8209,
  MAINMENU_PROFILE_LIST = 8215,
};

class CHashIni;
class TVXBasicGameSettings;

// Whether a "LastMap" may be opened: one game directly under "adventures/"
// or "scenarios/" (any case), a path that stays inside them.
bool IsEditorLastMap(const std::string& path);
// The editor's settings record (kind GAME_KIND_EDIT) into out: for the
// folder named by "LastMap" of "Editor" in menuSettings when that is set, is
// an editor's game (IsEditorLastMap) and can be read, else for
// EDITOR_EMPTY_MAP. A "LastMap" that cannot be read is cleared in
// menuSettings (the frame saves it later). The empty scenario's error when
// neither makes a record (out then stays empty).
[[nodiscard]] TErrorId MakeEditorSettings(CHashIni& menuSettings, std::unique_ptr<TVXBasicGameSettings>& out);

// Where the tip rotation stands: tips show in file order across visits and
// runs until all were shown, then at random, never one twice running.
struct TTipRotation {
  i32 lastTip = -1;  // the tip shown, -1 none
  bool allTipsShown = false;

  // Steps to the next tip of count (none for 0); draw is a random number
  // (used only once all were shown). A stored index below -1 counts as -1;
  // one past a shrunk list ends the in-order run.
  void Next(i32 count, u32 draw);
};

// The first page of the front end and the page every back button returns
// to: a game tip, the notice, the version, the profile and the buttons to
// every other part of the front end. A new one is made every time.
class CVXUIMainMenu : public CVXUIMenu {
  ZV_CLASS(CVXUIMainMenu, CVXUIMenu)

 public:
  CVXUIMainMenu() = default;
  // Stores the tip position in "settings.ini" ("Tips": "AllShown",
  // "LastTip").
  ~CVXUIMainMenu() override;

  [[nodiscard]] TErrorId LoadMenuIni() override;
  void Open() override;
  i32 OnMessage(TMessage* msg) override;

  // Shows the next tip (reads the stored position first when none is
  // shown yet).
  void NextTip();

  const TTipRotation& GetTipRotation() const { return rotation; }
  const CVXTipsReader* GetTips() const { return tips.get(); }
  // While set (the load page is open over it) the buttons do nothing and the
  // menu is hidden: the page, smaller than the menu, would leave its edges
  // showing around itself.
  void SetBusy(i32 value);

 private:
  void UpdateTipHelp();
  void Command(u32 id);
  // The buttons of pages the program does not have are disabled.
  void DisableMissingPages();

  i32 busy{0};
  std::unique_ptr<CVXTipsReader> tips;
  TTipRotation rotation;
  // The current profile's summary lines, which the list 8215 shows.
  std::vector<std::string> summaryLines;
};
