#pragma once

#include <string>
#include <vector>

#include "game/ui/CVXInterfaceWnd.h"
#include "zovm/base/SeamServices.h"

// The empty bar's buttons (control ids of its templates).
inline constexpr u32 EMPTYBAR_GAME_MENU = 0x1001;
inline constexpr u32 EMPTYBAR_NOTES = 0x1002;
inline constexpr u32 EMPTYBAR_QUICK_SAVE = 0x1003;
inline constexpr u32 EMPTYBAR_QUICK_LOAD = 0x1004;
inline constexpr u32 EMPTYBAR_DIPLOMACY = 0x1005;
inline constexpr u32 EMPTYBAR_CHAT = 0x1006;
inline constexpr u32 EMPTYBAR_ZOOM_MAP = 0x1007;
inline constexpr u32 EMPTYBAR_HELP = 0x1008;
inline constexpr u32 EMPTYBAR_PARTY = 0x1009;

// The dialogs of the empty bar that the in-game interface does not hold yet:
// the diplomacy dialog and the chat (told whether Ctrl is held). Without an
// implementation the buttons open nothing.
class IVXEmptyBarDialogs {
 public:
  virtual ~IVXEmptyBarDialogs() = default;
  virtual void OpenDiplomacy() {}
  virtual void OpenChat(bool ctrlHeld) { (void)ctrlHeld; }
  // The chat dialog is open: the hot keys then leave the keys to it.
  virtual bool ChatOpen() { return false; }
};
extern TService<IVXEmptyBarDialogs> g_EmptyBarDialogs;

// The running game is played over the network: a multiplayer game whose
// settings name more than one peer.
bool IsNetworkGame();

// What the empty bar's rules ask of the running game.
struct TEmptyBarGame {
  bool replay = false;
  bool adventure = false;
  bool network = false;
  bool ended = false;
};
// The buttons greyed in such a game, in id order.
std::vector<u32> EmptyBarDisabledIds(const TEmptyBarGame& game);
TEmptyBarGame CurrentEmptyBarGame();
// The quick-save file of a profile folder (rules at GetQuickSavePath).
std::string QuickSavePath(const std::string& profileFolder, const std::string& quickSaveText,
                          const std::string& language, bool adventure, const std::string& adventureName);

// The bar over the command bar while nothing is selected: nine buttons for
// the game-wide actions (game menu, notes, quick save and load, diplomacy,
// chat, zoom map, help, the party), greyed where the game does not allow
// them (a replay, a network game, a game that is not an adventure, a game
// that has ended). Clicks do nothing while the input is blocked. A right
// click on a button after the pointer rested opens its help topic.
class CVXUIEmptySelectionMenu : public CVXInterfaceWnd {
 public:
  CVXUIEmptySelectionMenu(CWindow* parent, const char* templatePath);

  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The input's selection becomes the game's party (the members still there).
  static void SelectParty();
  static void QuickSave();
  static void QuickLoad();
  // The profile folder, "/", the translated "quicksave", then "-adv.adv"
  // (an adventure) or ".snr" in the East Asian languages, else "-", the
  // adventure's translated name and ".adv" (an adventure) or ".snr". The
  // file's name never leaves the profile folder: separators and control
  // characters in it become "_". Without a profile: the name alone.
  static std::string GetQuickSavePath();
  // The key's value in [GamePlay] of the constants; false (text empty) when
  // it is missing.
  static bool GetGamePlayText(const char* key, std::string& text);

 private:
  void RunAction(u32 id);
};
