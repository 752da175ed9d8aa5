/*
 * Puts up the menu over a running or decided game, asks its yes/no questions and carries out the
 * chosen buttons. OpenGameMenu picks one of two dialogs by the game's gameOver flag and keeps it
 * in g_GameMenu. A button either acts at once or goes through AskQuestion, whose dialog posts its
 * answer back to the menu as UIM_DIALOG_CLOSING. The number of the open question waits in a file
 * variable until then. Closing normally takes two steps: PostCloseGameMenu hides the menu and
 * moves it to g_ClosingGameMenu, and a posted message deletes it later, so a button handler can
 * close its own menu.
 */
#include "game/frontend/CVXUIGameMenu.h"

#include <memory>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXMapWnd.h"
#include "game/commands/CVXCmdBase.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/frontend/SavedGamePages.h"
#include "game/modes/CVXEndMultiplayerDialog.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/GameTransport.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/IngameChat.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/GameRequests.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"

std::string g_EndGameText;
// Becomes null as soon as closing starts, while the hidden menu may still exist in
// g_ClosingGameMenu. Tests of this pointer therefore mean "a menu is open", not "no menu object is
// left".
CUIIniDialog* g_GameMenu = nullptr;

namespace {

// The question a menu asked and waits for (1 restart, 2 surrender or quit,
// 3 quit), one for each menu.
i32 g_GameMenuQuestion = 0;
i32 g_EndMenuQuestion = 0;
// A menu hidden by PostCloseGameMenu until its message deletes it.
CUIIniDialog* g_ClosingGameMenu = nullptr;
// The open question (at most one: it is modal).
CVXUIConfirm* g_OpenConfirm = nullptr;

// The menu's own message: delete yourself (after PostCloseGameMenu).
constexpr u32 UIM_CLOSE_GAME_MENU = 0x17050018;
// The end text's bottom stands this far above its frame's.
constexpr i32 END_TEXT_MARGIN = 5;
// The origin of the pages opened from the menus.
constexpr i32 ORIGIN_GAME_MENU = 2;
constexpr i32 ORIGIN_END_MENU = 3;
// The local player's status once it lost.
constexpr i32 MENU_STATUS_LOST = 2;

// Without a translation table the key itself is shown, so keys are written as readable English
// sentences.
std::string MenuText(const char* key) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, nullptr) : key;
}

// ModifyStyle takes the bits to add, then the bits to remove: enabling adds 0 and removes
// UIS_DISABLED, disabling does the reverse. A control absent from the dialog is skipped.
void EnableMenuControl(CWindow& dialog, u32 id, bool on) {
  if (CWindow* w = dialog.FindChild(id)) w->ModifyStyle(on ? 0 : UIS_DISABLED, on ? UIS_DISABLED : 0, 1);
}

void CentreMenuOnDesktop(CUIDialog& dialog) {
  CDesktop* desktop = dialog.GetDesktop() ? dialog.GetDesktop() : g_Desktop;
  if (desktop) CentreOnDesktop(*desktop, dialog);
}

// Logs a failed load when the log is enabled and still returns the error; the callers in this file
// that open dialogs discard it and go on.
TErrorId LoadGameMenuFile(CUIIniDialog& dialog, const char* path) {
  const TErrorId err = dialog.LoadFromIni(path, nullptr, nullptr, GameControlTypes);
  if (err) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n %s: %s", path, err);
  }
  return err;
}

// With no game the cast of a null pointer gives null, so the answer is false.
bool IsAdventureGame() { return dynamic_cast<CVXGameAdv*>(g_Game) != nullptr; }

// The save kind of the running game's pages: adventure 1, a single or
// multiplayer game 2, 0 for another game.
i32 GameSaveKind() {
  if (!g_Game) return 0;
  if (IsAdventureGame()) return SAVED_KIND_ADVENTURE;
  if (dynamic_cast<CVXGameSingle*>(g_Game) || dynamic_cast<CVXGameMultiplayer*>(g_Game)) return SAVED_KIND_SCENARIO;
  return 0;
}


// The game's end as quitting asks for it: the editor's test game goes back
// to the editor, a network game with players tells them first.
void QuitRunningGame() {
  // The order of the tests matters: a test game goes to the editor even with players connected,
  // and with players connected Quit is not called here, as the dialog comes first.
  if (g_GameRequests.testPlay) {
    RequestEditorSwitch();
  } else if (NetworkPlayersConnected()) {
    if (g_Desktop) (void)OpenEndMultiplayerDialog(*g_Desktop);
  } else if (g_Game) {
    g_Game->Quit();
  }
}


// The in-game chat goes when the game's end shows its menu.
void CloseMenuChat() {
  CUIDialog* chat = g_IngameChat.dialog;
  // The global is cleared before the delete, so nothing that runs during the destruction finds the
  // dying dialog through it.
  g_IngameChat.dialog = nullptr;
  delete chat;
}

// Shows the menu again after a "no"; it takes the keys back.
void ShowMenuAgain(CWindow& menu) {
  menu.ModifyStyle(WS_VISIBLE, 0, 1);
  if (CDesktop* desk = menu.GetDesktop()) desk->SetFocus(&menu);
}

}  // namespace

void AskQuestion(CWindow& receiver, i32& pending, i32 question, const char* text) {
  // The number is stored twice: in the menu's pending variable, which the menu reads when the
  // answer comes, and as the dialog's tag, which travels with the answer as param2.
  pending = question;
  // No pointer is kept here: the constructor registers the dialog in g_OpenConfirm and the dialog
  // deletes itself once answered.
  auto* confirm = MakeWindow<CVXUIConfirm>(static_cast<u32>(question));
  (void)confirm->LoadMenuIni();
  confirm->Show(MenuText(text).c_str(), &receiver);
}

// The menu destructors call this so that a question cannot outlive its receiver and post an answer
// to a deleted window. A question asked for another window stays open.
void ForgetQuestionsTo(CWindow* receiver) {
  if (g_OpenConfirm && g_OpenConfirm->Receiver() == receiver) {
    CVXUIConfirm* confirm = g_OpenConfirm;
    g_OpenConfirm = nullptr;
    delete confirm;
  }
}

// --- The question ------------------------------------------------------------

CVXUIConfirm::CVXUIConfirm(u32 questionTag) : CUIIniDialog(g_Desktop), tag(questionTag) {
  // A question still open is replaced without posting an answer to its receiver.
  if (g_OpenConfirm) delete g_OpenConfirm;
  g_OpenConfirm = this;
}

CVXUIConfirm::~CVXUIConfirm() {
  if (g_OpenConfirm == this) g_OpenConfirm = nullptr;
  // The focus goes to the map only when no menu is open. After an answer to a menu's question,
  // g_GameMenu is normally still set here, because the answer is only posted; the menu then
  // settles the focus itself, by closing or by ShowMenuAgain.
  if (g_Desktop && g_MapWnd && !g_GameMenu) g_Desktop->SetFocus(g_MapWnd);
}

TErrorId CVXUIConfirm::LoadMenuIni() {
  const TErrorId err = LoadGameMenuFile(*this, CONFIRM_INI);
  // Enter answers yes, Esc no.
  SetIds(CONFIRM_NO, CONFIRM_NO, CONFIRM_YES);
  return err;
}

void CVXUIConfirm::Show(const char* text, CWindow* answerTo) {
  ModifyStyle(DLG_MODAL, 0, 0);
  if (auto* title = static_cast<CUITextW*>(GetControl(MENU_TITLE, CUITextW::CLASS_ID))) (void)title->SetText(text, 0);
  (void)PlaceTitleImages(this, MENU_TITLE, MENU_TITLE_LEFT, MENU_TITLE_RIGHT);
  CUIIniDialog::Open();
  if (desktop) desktop->SetFocus(this);
  CentreMenuOnDesktop(*this);
  // The receiver is set last; until then OnMessage would delete the dialog without posting an
  // answer.
  receiver = answerTo;
}

i32 CVXUIConfirm::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND && (msg->param1 == CONFIRM_YES || msg->param1 == CONFIRM_NO)) {
    // Yes becomes 0 and no becomes 1, so CONFIRM_NO (4099) arrives as param1 = 1 and the menus
    // test for "not 0" to find a refusal.
    const std::uintptr_t answer = msg->param1 == CONFIRM_YES ? 0 : 1;
    // Posted, not called, so the receiver handles the answer after this dialog is gone and may
    // delete itself or open another dialog.
    if (receiver) (void)PostMessage(receiver, UIM_DIALOG_CLOSING, answer, tag, 0);
    Invalidate(nullptr, 1);
    delete this;
    return 0;
  }
  return CUIIniDialog::OnMessage(msg);
}

// --- The game menu -------------------------------------------------------------

CVXUIGameMenu::CVXUIGameMenu() : CUIIniDialog(g_Desktop) {
  // Remembers whether a pause was really begun, so the destructor ends just the pause this menu
  // took.
  paused = BeginDialogPause();
}

CVXUIGameMenu::~CVXUIGameMenu() {
  // g_GameMenu is cleared before the question is dropped: the question's destructor then sees no
  // open menu and can give the focus to the map.
  if (g_GameMenu == this) g_GameMenu = nullptr;
  if (g_ClosingGameMenu == this) g_ClosingGameMenu = nullptr;
  ForgetQuestionsTo(this);
  if (paused) EndMenuPause();
}

TErrorId CVXUIGameMenu::LoadMenuIni() {
  const TErrorId err = LoadGameMenuFile(*this, GAME_MENU_INI);
  // Esc acts as the back button; the third id, where the question has its Enter answer, stays 0.
  SetIds(GAMEMENU_BACK, GAMEMENU_BACK, 0);
  return err;
}

void CVXUIGameMenu::Open() {
  (void)PlaceTitleImages(this, MENU_TITLE, MENU_TITLE_LEFT, MENU_TITLE_RIGHT);
  CUIIniDialog::Open();
  EnableMenuControl(*this, GAMEMENU_SURRENDER, !IsAdventureGame());
  EnableMenuControl(*this, GAMEMENU_SAVE, !g_GameParts->ConversationOpen() && !IsReplayPlayback());
  // Any connected peer takes away save, load and restart. This runs after the save test above, so
  // it overrides a save button just enabled there.
  const bool others = g_Transport && g_Transport->ConnectedPeerMask() != 0;
  if (others) {
    EnableMenuControl(*this, GAMEMENU_SAVE, false);
    EnableMenuControl(*this, GAMEMENU_LOAD, false);
  }
  EnableMenuControl(*this, GAMEMENU_RESTART, !others);
  CentreMenuOnDesktop(*this);
}

// After PostCloseGameMenu the cases must not touch members: that call deletes the menu at once if
// its message cannot be posted. They use globals and free functions from there on.
i32 CVXUIGameMenu::OnMessage(TMessage* msg) {
  if (msg->id == UIM_CLOSE_GAME_MENU) {
    delete this;
    return 0;
  }
  if (msg->id == UIM_COMMAND) {
    switch (msg->param1) {
      case GAMEMENU_LOAD:
        OpenLoadPageForGame();
        return 0;
      case GAMEMENU_SAVE:
        OpenSavePageForGame();
        return 0;
      case GAMEMENU_OPTIONS:
        PostCloseGameMenu();
        (void)OpenOptions(ORIGIN_GAME_MENU);
        return 0;
      case GAMEMENU_RESTART:
        AskQuestion(*this, g_GameMenuQuestion, 1, "Do you really want to restart?");
        return 0;
      case GAMEMENU_SURRENDER:
        AskQuestion(*this, g_GameMenuQuestion, 2, "Do you really want to surrender?");
        return 0;
      case GAMEMENU_QUIT:
        AskQuestion(*this, g_GameMenuQuestion, 3, "Do you really want to quit?");
        return 0;
      case GAMEMENU_BACK:
        PostCloseGameMenu();
        return 0;
      default:
        break;
    }
  }
  if (msg->id == UIM_DIALOG_CLOSING) {
    const i32 question = g_GameMenuQuestion;
    // Cleared before acting, so a second closing message finds question 0 and does nothing on a
    // yes.
    g_GameMenuQuestion = 0;
    if (msg->param1 != 0) {
      ShowMenuAgain(*this);
      return 0;
    }
    switch (question) {
      case 1:
        PostCloseGameMenu();
        RequestRestart();
        return 0;
      case 2:
        PostCloseGameMenu();
        if (g_Game && g_Game->GetLocalPlayer()) {
          // Surrender is sent as a command carrying the local player's ID, and the game takes
          // ownership of it; nothing is changed directly here. Without a local player the menu
          // just closes.
          auto surrender = std::make_unique<CVXCmdPlayerSurrender>();
          surrender->Init(g_Game->GetLocalPlayer()->ID);
          (void)g_Game->PostCommand(std::move(surrender));
        }
        return 0;
      case 3:
        PostCloseGameMenu();
        QuitRunningGame();
        return 0;
      default:
        return 0;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

// --- The end-of-game menu -------------------------------------------------------

CVXUIEndGameMenu::CVXUIEndGameMenu() : CUIIniDialog(g_Desktop) {}

CVXUIEndGameMenu::~CVXUIEndGameMenu() {
  if (g_GameMenu == this) g_GameMenu = nullptr;
  if (g_ClosingGameMenu == this) g_ClosingGameMenu = nullptr;
  ForgetQuestionsTo(this);
}

TErrorId CVXUIEndGameMenu::LoadMenuIni() {
  const TErrorId err = LoadGameMenuFile(*this, END_GAME_MENU_INI);
  SetIds(GAMEMENU_BACK, GAMEMENU_BACK, 0);
  return err;
}

void CVXUIEndGameMenu::Open() {
  CloseMenuChat();
  auto* title = static_cast<CUITextW*>(GetControl(MENU_TITLE, CUITextW::CLASS_ID));
  auto* picture = static_cast<CUIButton*>(GetControl(ENDMENU_PICTURE, CUIButton::CLASS_ID));
  // A victory script that names no text (the random maps' own) still leaves
  // the player a line about the result.
  std::string endText = g_EndGameText;
  if (IsReplayPlayback()) {
    if (title) (void)title->SetText(MenuText("Replay").c_str(), 0);
    // A replay has no result to show, so the picture and text frame are disabled together with
    // save, options and restart.
    for (u32 id : {GAMEMENU_SAVE, GAMEMENU_OPTIONS, GAMEMENU_RESTART, ENDMENU_PICTURE, ENDMENU_TEXT_FRAME}) {
      EnableMenuControl(*this, id, false);
    }
  } else {
    if (IsAdventureGame()) {
      EnableMenuControl(*this, GAMEMENU_SAVE, false);
      EnableMenuControl(*this, ENDMENU_STATISTICS, false);
    } else if (g_GameRequests.testPlay) {
      EnableMenuControl(*this, ENDMENU_STATISTICS, false);
    }
    const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    // Without a game or local player this is false, so the title reads "You win".
    const bool lost = local && local->status == MENU_STATUS_LOST;
    if (title) (void)title->SetText(MenuText(lost ? "You lose" : "You win").c_str(), 0);
    if (endText.empty()) {
      endText = MenuText(lost ? "Your people have lost this land." : "Your enemies are beaten: this land is yours.");
    }
    // A loser gets check 2 whatever the race; a winner gets 0 for race 1 and 1 for another race,
    // or when there is no local player.
    if (picture) picture->SetCheck(static_cast<i16>(lost ? 2 : (local && local->race == 1 ? 0 : 1)), 1);
    EnableMenuControl(*this, GAMEMENU_RESTART, dynamic_cast<CVXGameMultiplayer*>(g_Game) == nullptr);
  }
  (void)PlaceTitleImages(this, MENU_TITLE, MENU_TITLE_LEFT, MENU_TITLE_RIGHT);
  auto* text = static_cast<CUITextW*>(GetControl(ENDMENU_TEXT, CUITextW::CLASS_ID));
  CWindow* frame = FindChild(ENDMENU_TEXT_FRAME);
  if (text && frame) {
    (void)text->SetText(endText.c_str(), 0);
    TWinRect box;
    frame->GetRect(&box);
    TWinRect r;
    text->GetRect(&r);
    // The text is anchored at the bottom and grows upwards, so it must be set before its lines are
    // counted. With a frame from 100 to 300 and 4 lines of 20, bottom is 295 and top 215; 12 lines
    // would give top 55, which is held to the frame's 100.
    r.bottom = static_cast<i16>(box.bottom - END_TEXT_MARGIN);
    r.top = static_cast<i16>(r.bottom - text->GetLineCount() * text->GetLineHeight());
    if (r.top < box.top) r.top = box.top;
    text->SetRect(r, 1, 1);
  }
  CUIIniDialog::Open();
  CentreMenuOnDesktop(*this);
}

i32 CVXUIEndGameMenu::OnMessage(TMessage* msg) {
  if (msg->id == UIM_CLOSE_GAME_MENU) {
    delete this;
    return 0;
  }
  if (msg->id == UIM_COMMAND) {
    switch (msg->param1) {
      case GAMEMENU_LOAD:
        // In a multiplayer game or one of unknown kind the button does nothing and the menu stays
        // open.
        if (const i32 kind = GameSaveKind(); kind && dynamic_cast<CVXGameMultiplayer*>(g_Game) == nullptr) {
          PostCloseGameMenu();
          (void)OpenLoadPage(kind, ORIGIN_END_MENU);
        }
        return 0;
      case GAMEMENU_SAVE:
        // Save here stores the finished game as a replay, whatever kind of game it was.
        PostCloseGameMenu();
        (void)OpenSavePage(SAVED_KIND_REPLAY, ORIGIN_END_MENU);
        return 0;
      case GAMEMENU_OPTIONS:
        PostCloseGameMenu();
        (void)OpenOptions(ORIGIN_END_MENU);
        return 0;
      case GAMEMENU_RESTART:
        AskQuestion(*this, g_EndMenuQuestion, 1, "Do you really want to restart?");
        return 0;
      case GAMEMENU_QUIT:
        AskQuestion(*this, g_EndMenuQuestion, 2, "Do you really want to quit?");
        return 0;
      case ENDMENU_STATISTICS:
        PostCloseGameMenu();
        ShowStatisticsScreen();
        return 0;
      case GAMEMENU_BACK:
        PostCloseGameMenu();
        return 0;
      default:
        break;
    }
  }
  if (msg->id == UIM_DIALOG_CLOSING) {
    const i32 question = g_EndMenuQuestion;
    g_EndMenuQuestion = 0;
    if (msg->param1 != 0) {
      ShowMenuAgain(*this);
      return 0;
    }
    // The numbers differ from the game menu's: 2 means quit here and surrender there. A yes does
    // not call PostCloseGameMenu here, unlike in the game menu.
    if (question == 1) RequestRestart();
    if (question == 2) QuitRunningGame();
    return 0;
  }
  return CUIIniDialog::OnMessage(msg);
}

// --- Opening and closing ----------------------------------------------------------

CUIIniDialog* OpenGameMenu() {
  // A second call returns the open menu untouched, without taking a new picture of the game view.
  if (g_GameMenu) return g_GameMenu;
  if (!g_Game || !g_Desktop) return nullptr;
  // The screen still shows the game: a save made from the menu shows it.
  KeepGameViewPicture();
  if (g_Game->gameOver) {
    auto* menu = MakeWindow<CVXUIEndGameMenu>();
    g_GameMenu = menu;
    (void)menu->LoadMenuIni();
    menu->Open();
  } else {
    auto* menu = MakeWindow<CVXUIGameMenu>();
    g_GameMenu = menu;
    (void)menu->LoadMenuIni();
    menu->Open();
  }
  return g_GameMenu;
}

void PostCloseGameMenu() {
  CUIIniDialog* menu = g_GameMenu;
  if (!menu) return;
  g_GameMenu = nullptr;
  // At most one menu waits for deletion. An earlier one still waiting is deleted now; its
  // destructor clears the slot before the new menu takes it.
  delete g_ClosingGameMenu;
  g_ClosingGameMenu = menu;
  menu->ModifyStyle(0, WS_VISIBLE, 1);
  // The hidden menu gives up the keys at once: nobody may keep it as the
  // window to give them back to.
  if (CDesktop* desk = menu->GetDesktop()) {
    // The focus may be on a button inside the menu, so the walk goes from the focused window up
    // through its parents. If the menu is found, the map takes the focus when it is on the same
    // desktop, otherwise no window does.
    for (CWindow* w = desk->GetFocus(); w; w = w->GetParent()) {
      if (w != menu) continue;
      desk->SetFocus(g_MapWnd && g_MapWnd->GetDesktop() == desk ? g_MapWnd : nullptr);
      break;
    }
  }
  // A non-zero result means the message was not posted and would never come, so the menu is
  // deleted here instead.
  if (menu->PostMessage(menu, UIM_CLOSE_GAME_MENU, 0, 0, 0)) delete menu;
}

// Does not wait for a message, so it must not be called from a menu's own handler that still uses
// its members. It also removes a hidden menu still waiting; the destructors clear the pointers and
// drop a question asked.
void CloseGameMenu() {
  CUIIniDialog* menu = g_GameMenu;
  g_GameMenu = nullptr;
  delete menu;
  delete g_ClosingGameMenu;
}

void ReturnFromMenu() {
  // Lets go of the picture that KeepGameViewPicture took before the menu or page covered the game.
  DropGameViewPicture();
  if (g_Desktop && g_MapWnd && !g_GameMenu) g_Desktop->SetFocus(g_MapWnd);
}

void OpenLoadPageForGame() {
  // The kind is checked before closing, so for a game without a save kind an open menu stays.
  const i32 kind = GameSaveKind();
  if (!kind) return;
  PostCloseGameMenu();
  (void)OpenLoadPage(kind, ORIGIN_GAME_MENU);
}

void OpenSavePageForGame() {
  const i32 kind = GameSaveKind();
  if (!kind) return;
  PostCloseGameMenu();
  (void)OpenSavePage(kind, ORIGIN_GAME_MENU);
}

// F3 works in a replay or a decided game, while F2 is refused there. The result comes from the
// page pointer, so it is true whenever that page exists afterwards.
bool OpenPageByKey(std::uintptr_t key) {
  if ((key != SAVE_PAGE_KEY && key != LOAD_PAGE_KEY) || !g_Game || NetworkPlayersConnected()) return false;
  if (key == SAVE_PAGE_KEY) {
    if (IsReplayPlayback() || g_Game->gameOver || g_GameParts->ConversationOpen()) return false;
    // Without the menu open the screen is the game itself.
    if (!g_GameMenu) KeepGameViewPicture();
    OpenSavePageForGame();
    return g_SaveGamePage != nullptr;
  }
  OpenLoadPageForGame();
  return g_LoadGamePage != nullptr;
}
