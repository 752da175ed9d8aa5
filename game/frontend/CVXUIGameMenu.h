#pragma once

#include <cstdint>
#include <string>

#include "game/modes/CVXPauseMenu.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/VirtualKeys.h"

// The dialogs over a running game: the game menu (Esc), the end-of-game menu
// (once the game is decided) and the yes/no question both ask. None of them
// is a page of the front end's frame; all sit on the desktop, centred.

inline constexpr char CONFIRM_INI[] = "menuini/confirm.ini";
inline constexpr char GAME_MENU_INI[] = "menuini/gamemenu.ini";
inline constexpr char END_GAME_MENU_INI[] = "menuini/endgamemenu.ini";

// Controls: the title (or question) with its two title images.
inline constexpr u32 MENU_TITLE = 65663;
inline constexpr u32 MENU_TITLE_LEFT = 30190;
inline constexpr u32 MENU_TITLE_RIGHT = 30191;
// The question's answers.
inline constexpr u32 CONFIRM_YES = 4098;
inline constexpr u32 CONFIRM_NO = 4099;
// The buttons of both menus (statistics only in the end-of-game menu, where
// 4101 is not surrender).
inline constexpr u32 GAMEMENU_LOAD = 4097;
inline constexpr u32 GAMEMENU_SAVE = 4098;
inline constexpr u32 GAMEMENU_OPTIONS = 4099;
inline constexpr u32 GAMEMENU_RESTART = 4100;
inline constexpr u32 GAMEMENU_SURRENDER = 4101;
inline constexpr u32 ENDMENU_STATISTICS = 4101;
inline constexpr u32 GAMEMENU_QUIT = 4102;
inline constexpr u32 GAMEMENU_BACK = 4103;
// The end-of-game menu's result picture (check 0 won as people 1, 1 won as
// another people, 2 lost), the end text's frame and the end text.
inline constexpr u32 ENDMENU_PICTURE = 4104;
inline constexpr u32 ENDMENU_TEXT_FRAME = 4105;
inline constexpr u32 ENDMENU_TEXT = 4106;

// The text the script function "EndGame" left for the end-of-game menu.
extern std::string g_EndGameText;


// Asks the yes/no question with the translated text over the desktop for
// receiver; pending takes question until the answer arrives at receiver as
// UIM_DIALOG_CLOSING (the question also its tag).
void AskQuestion(CWindow& receiver, i32& pending, i32 question, const char* text);
// Deletes the open question asked for receiver (when it goes first).
void ForgetQuestionsTo(CWindow* receiver);

// The yes/no question: posts UIM_DIALOG_CLOSING to its receiver (param1 0
// yes, 1 no; param2 the tag) and destroys itself. Modal.
class CVXUIConfirm : public CUIIniDialog {
  ZV_CLASS(CVXUIConfirm, CUIIniDialog)

 public:
  explicit CVXUIConfirm(u32 tag);
  // The game view takes the keys back.
  ~CVXUIConfirm() override;

  i32 OnMessage(TMessage* msg) override;
  TErrorId LoadMenuIni();
  void Show(const char* text, CWindow* receiver);

  CWindow* Receiver() const { return receiver; }

 private:
  CWindow* receiver = nullptr;
  u32 tag = 0;
};

// The game menu: save, load, options, restart, surrender, quit, back. It
// pauses a local game while it lives.
class CVXUIGameMenu : public CUIIniDialog {
  ZV_CLASS(CVXUIGameMenu, CUIIniDialog)

 public:
  CVXUIGameMenu();
  ~CVXUIGameMenu() override;

  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  TErrorId LoadMenuIni();

 private:
  bool paused = false;
};

// The end-of-game menu: the result (won, lost or the replay's end), the end
// text, statistics, restart, quit and the pages. It does not pause.
class CVXUIEndGameMenu : public CUIIniDialog {
  ZV_CLASS(CVXUIEndGameMenu, CUIIniDialog)

 public:
  CVXUIEndGameMenu();
  ~CVXUIEndGameMenu() override;

  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  TErrorId LoadMenuIni();
};

// The open game menu or end-of-game menu; null when none.
extern CUIIniDialog* g_GameMenu;

// Opens the game menu over the running game, or the end-of-game menu once
// the game is decided (or a replay ended); the one open stays. Null without
// a game or desktop.
CUIIniDialog* OpenGameMenu();
// Hides the open menu and deletes it on its next message round (what its
// buttons and the game's end ask for).
void PostCloseGameMenu();
// Deletes the open menu (and a question it asked) at once.
void CloseGameMenu();
// A page opened from the game has closed: the game view takes the keys.
void ReturnFromMenu();

// The hot keys' pages: the game menu closes, then the load or save page of
// an adventure (kind 1) or a single or multiplayer game (kind 2) opens with
// the game menu as origin; nothing for another game.
void OpenLoadPageForGame();
void OpenSavePageForGame();

// The game view's page keys, on key down: F2 the save page (not with
// connected players, in a replay, a conversation or a decided game), F3 the
// load page (not with connected players). True when a page opened.
inline constexpr std::uintptr_t SAVE_PAGE_KEY = VKEY_F1 + 1;
inline constexpr std::uintptr_t LOAD_PAGE_KEY = VKEY_F1 + 2;
bool OpenPageByKey(std::uintptr_t key);

// The options dialog (origin 1 main menu, 2 game menu, 3 end-of-game menu);
// the one open stays.
TErrorId OpenOptions(i32 origin);
