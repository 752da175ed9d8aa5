#pragma once

#include <deque>
#include <memory>
#include <string>

#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CVXUIMenu;
class TVXBasicGameSettings;

// Pages of the front end that other parts of the program make.
enum class EMenuPage : i32 { LOBBY, CREDITS };

// What the front end asks of the program it runs in. Without a registration
// (tests, tools) there is no single-game map, no update and no page of
// another part: their buttons stay disabled.
class IVXFrontEndHost {
 public:
  virtual ~IVXFrontEndHost() = default;
  // "SinglepalyerMap" and "DefaultPlayerName" of "Config.ini" section "system".
  virtual std::string SingleplayerMap() { return {}; }
  virtual std::string DefaultPlayerName() { return {}; }
  // The program's editor switch (g_EditorMode): the menus that start a game
  // clear it.
  virtual void SetEditorMode(u32 mode) {}
  // Whether a game of an editor settings record can be started (the main
  // menu's editor button is enabled).
  virtual bool CanStartEditor() { return false; }
  // The update notes: present, not yet read (menuSettings is the frame's
  // "Settings.ini"), marked read (true when the notes file opens).
  virtual bool IsUpdateAvailable() { return false; }
  virtual bool IsUpdateNew(const CHashIni* menuSettings) { return false; }
  virtual bool AcknowledgeUpdate(CHashIni* menuSettings) { return false; }
  // Opens the help browser at the topic (null: where it was left) with that
  // window template and help file (null: the browser's own).
  virtual void ShowHelp(const char* topic, const char* helpTemplate, const char* helpFile) {}
  // A new page of that kind (a child of g_MenuFrame), or null when the
  // program has none.
  virtual CVXUIMenu* MakePage(EMenuPage page) { return nullptr; }
  // Whether MakePage would make one (the button is enabled).
  virtual bool HasPage(EMenuPage page) { return false; }
  // The network start of the command line over the frame: hosting, or
  // joining the address (first dotted number highest). False when the
  // program has no lobby to run it.
  virtual bool StartNetworkGame(bool host, u32 address) { return false; }
  // One round of the network start's wait: -1 while it waits; 1 once the
  // game starts, its record in settings; 0 when it ended without a game.
  virtual i32 PollNetworkGame(std::unique_ptr<TVXBasicGameSettings>& settings) { return 0; }
  // The join screen closes (after the last poll, also when the application
  // closed while it waited).
  virtual void EndNetworkGame() {}
};
extern TService<IVXFrontEndHost> g_FrontEndHost;

// One run of the front end across its passes (a game between two passes).
struct TFrontEndRun {
  // Control ids pressed one per page as each page opens ("-menupath=").
  std::deque<u32> menuPath;
  // Pump rounds left for the whole run; 0: no limit. Once the rounds are
  // used up the front end ends as by Quit.
  u32 framesLeft = 0;
  bool frameLimit = false;
  // Rests between pump rounds (ms), as a player's run does.
  u32 restMs = 10;
  // Why the last game from the single game's setup page could not start
  // (its random map was not made): the next pass opens on that page, as
  // the profile kept it, and shows this.
  std::string setupFailure;
};

// The front-end loop: a frame with "menuini/menuback.ini" and a new main
// menu (the setup page after a failed start, see setupFailure), pumped until a page ends it. True with a game to start (the record
// is in *resultSlot), false for the program's quit (also when the
// application closes or the run's rounds are used up). A video mode change
// (g_FrontEndRestart) builds a new frame at once.
bool StartMainMenu(std::unique_ptr<TVXBasicGameSettings>* resultSlot, TFrontEndRun& run);

// The front-end loop's music step: starts "PregameUIMusic" of "GamePlay" in
// the constants (g_GameShell) on the music kind when no music plays; nothing
// without a sound manager or the key.
void KeepMenuMusic();

// What the command line asks of the network start.
struct TJoinStart {
  bool host = false;
  // The host to join (first dotted number highest).
  u32 address = 0;
  // The game's other machines, said hello to while the screen waits.
  const u32* pinged = nullptr;
  u32 pingedCount = 0;
};

// The command-line network start ("-host", or "-join" with the address) on
// a frame without the main menu, polled through g_FrontEndHost: true with a
// game to start. A peer pinger says hello to the start's addresses on port
// 40444 from before the wait until the screen closes.
bool StartJoinMenu(std::unique_ptr<TVXBasicGameSettings>* resultSlot, TFrontEndRun& run, const TJoinStart& start);

