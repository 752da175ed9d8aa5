// The menus over a running game on a headless desktop with the shipped
// templates: pausing and its nesting, what a network game or a replay
// forbids, the questions and their answers, and the end-of-game menu.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/modes/CVXEndMultiplayerDialog.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameTransport.h"
#include "game/services/GameRequests.h"
#include "tests/game/frontend/InGameMenuFixture.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"

namespace {

// A multiplayer transport whose other machines are connected or not.
class CMenuTestTransport final : public IVXTransport {
 public:
  void TransportPoll() override {}
  void ProcessPacket(i32, i32, i32, i32) override {}
  void AdvanceTick() override {}
  void SetPauseRequest(i32) override {}
  i32 PauseRequested() const override { return 0; }
  i32 RequestedPauseValue() const override { return 0; }
  void TransportClose() override {}
  // Peers and lobby players follow the field, while the active mask stays at 3, its two lowest
  // bits. With peers at 0 this is a network game in which no other machine is connected.
  u8 ConnectedPeerMask() const override { return peers; }
  u8 ActivePlayerMask() const override { return 3; }
  void ClearActivePlayer(i32) override {}
  u8 LobbyPlayerMask() const override { return peers; }
  void TransportPlayerDropped() override {}
  const char* LogStemPart() const override { return ""; }

  u8 peers = 0;
};

class GameMenuTest : public InGameMenuTest {
 public:
  // Also cleans up after a test that stopped at an ASSERT. g_Transport points at a member of this
  // fixture, so it has to be cleared before the fixture is destroyed.
  void TearDown() override {
    CloseEndMultiplayerDialog();
    g_Transport = nullptr;
    InGameMenuTest::TearDown();
  }

  // A missing dialog or control counts as not enabled, so a true result also proves that the
  // control exists.
  static bool Enabled(CWindow* dialog, u32 id) {
    CWindow* control = dialog ? dialog->FindChild(id) : nullptr;
    return control && !control->HasStyle(UIS_DISABLED);
  }
  // Looks at the desktop's direct children and returns the first question found. Null means that
  // no question is open, which the tests use to see that an answered one is gone.
  static CVXUIConfirm* OpenQuestion() {
    for (CWindow* w = g_Desktop->GetFirstChild(); w; w = w->GetNextSibling()) {
      if (auto* confirm = ObjectCast<CVXUIConfirm>(w)) return confirm;
    }
    return nullptr;
  }

  CMenuTestTransport transport;
};

// A dialog that shows what its template reported.
class CLoadProbe : public CUIIniDialog {
 public:
  using CUIIniDialog::CUIIniDialog;
  using CUIIniDialog::loadErrors;
};

TEST_F(GameMenuTest, TheShippedTemplatesLoadWithoutAComplaint) {
  for (const char* path : {CONFIRM_INI, GAME_MENU_INI, END_GAME_MENU_INI}) {
    SCOPED_TRACE(path);
    auto* probe = MakeWindow<CLoadProbe>(g_Desktop);
    // A null return does not rule out complaints about single entries, which are gathered in
    // loadErrors; both are checked, and the loop reports each complaint instead of stopping at the
    // first.
    EXPECT_EQ(probe->LoadFromIni(path, nullptr, nullptr, GameControlTypes), nullptr);
    for (const TUIIniLoadError& error : probe->loadErrors) ADD_FAILURE() << error.Text();
    EXPECT_NE(probe->FindChild(MENU_TITLE), nullptr);
    // Every control lies inside the dialog, where a click can reach it.
    TWinRect own;
    probe->GetRect(&own);
    for (CWindow* control = probe->GetFirstChild(); control; control = control->GetNextSibling()) {
      TWinRect r;
      control->GetRect(&r);
      // The two side pieces of the title are exempt, so a template may let them reach past the
      // dialog's edge.
      if (control->GetId() == MENU_TITLE_LEFT || control->GetId() == MENU_TITLE_RIGHT) continue;
      EXPECT_TRUE(r.left >= own.left && r.right <= own.right && r.top >= own.top && r.bottom <= own.bottom)
          << control->GetId() << " at " << r.left << "," << r.top << " outside the dialog";
    }
    // The probe is deleted here by hand, so the checks above use EXPECT, which does not leave the
    // loop early.
    delete probe;
  }
}

TEST_F(GameMenuTest, TheMenuPausesALocalGameAndUndoesOnlyItsOwnPause) {
  struct Case {
    const char* name;
    bool pausedBefore;
    bool pauseMenuBefore;
    u8 peers;  // other machines connected
    i32 wantPausedOpen;
    i32 wantDepthOpen;
    i32 wantPausedAfter;
    bool wantPauseMenuAfter;
  };
  // The depth counts the pauses laid over each other. With the pause menu already up, the game
  // menu makes it 2, and Back takes away only the menu's share, so the game stays paused and its
  // pause dialog returns. A connected player rules out pausing: the depth stays 0 and the game
  // runs on behind the menu. With no other machine connected the menu pauses as in a local game.
  const Case cases[] = {
      {"running", false, false, 0, 1, 1, 0, false},
      {"paused with its pause menu", true, true, 0, 1, 2, 1, true},
      {"network game with players", false, false, 1, 0, 0, 0, false},
      {"network game alone", false, false, 0, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = StartGame(c.pausedBefore);
    if (c.pauseMenuBefore) {
      ASSERT_TRUE(game->ShowPauseMenu());
    }
    transport.peers = c.peers;
    g_Transport = &transport;
    CUIIniDialog* menu = OpenGameMenu();
    ASSERT_NE(ObjectCast<CVXUIGameMenu>(menu), nullptr);
    EXPECT_EQ(game->IsPaused(), c.wantPausedOpen);
    EXPECT_EQ(g_MenuPauseDepth, c.wantDepthOpen);
    EXPECT_EQ(g_PauseMenu, nullptr) << "the pause dialog makes way for the menu";
    EXPECT_EQ(OpenGameMenu(), menu) << "a second open keeps the one menu";
    EXPECT_EQ(g_MenuPauseDepth, c.wantDepthOpen) << "and pauses no deeper";
    Press(menu, GAMEMENU_BACK);
    EXPECT_EQ(g_GameMenu, nullptr);
    EXPECT_EQ(game->IsPaused(), c.wantPausedAfter);
    EXPECT_EQ(g_PauseMenu != nullptr, c.wantPauseMenuAfter);
    // The transport is detached and a pause dialog that came back is closed before the game ends,
    // so the next case starts without either.
    g_Transport = nullptr;
    ClosePauseMenuDialog();
    ASSERT_EQ(game->Close(), nullptr);
  }
}

TEST_F(GameMenuTest, WithAnotherPausingDialogTheGameResumesWhenTheLastCloses) {
  // Both orders of closing are tried, because the game may resume only when the depth is back at
  // 0, whichever holder leaves last.
  for (bool menuClosesFirst : {true, false}) {
    SCOPED_TRACE(menuClosesFirst ? "menu first" : "other first");
    auto game = StartGame();
    ASSERT_NE(OpenGameMenu(), nullptr);
    // The options dialog (or a saved-game page) pauses the same way.
    ASSERT_TRUE(BeginMenuPause());
    EXPECT_EQ(g_MenuPauseDepth, 2);
    if (menuClosesFirst) {
      // Closing is only posted here, so Pump has to deliver it before the state is checked.
      // EndMenuPause takes effect at once and needs no Pump.
      PostCloseGameMenu();
      Pump();
      EXPECT_EQ(game->IsPaused(), 1);
      EXPECT_EQ(g_PauseMenu, nullptr) << "no pause dialog beside an open menu";
      EndMenuPause();
    } else {
      EndMenuPause();
      EXPECT_EQ(game->IsPaused(), 1);
      PostCloseGameMenu();
      Pump();
    }
    EXPECT_EQ(game->IsPaused(), 0);
    EXPECT_EQ(g_MenuPauseDepth, 0);
    ASSERT_EQ(game->Close(), nullptr);
  }
}

TEST_F(GameMenuTest, ANetworkGameOrAReplayLocksTheButtons) {
  struct Case {
    const char* name;
    u8 peers;
    i32 playdemo;
    bool save, load, restart, surrender;
  };
  // Connected players lock saving, loading and restarting, but surrender stays open. A replay
  // locks only saving. Quitting is expected to be possible in each case and so has no column.
  const Case cases[] = {
      {"single game", 0, 0, true, true, true, true},
      {"network game with players", 1, 0, false, false, false, true},
      {"replay", 0, 1, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->playdemo = c.playdemo;
    // The settings are in place before the menu opens, because the state of its buttons depends on
    // playdemo. The global takes ownership and is reset at the end of the pass.
    g_GameSettings = std::move(settings);
    auto game = StartGame();
    transport.peers = c.peers;
    g_Transport = &transport;
    CUIIniDialog* menu = OpenGameMenu();
    EXPECT_EQ(Enabled(menu, GAMEMENU_SAVE), c.save);
    EXPECT_EQ(Enabled(menu, GAMEMENU_LOAD), c.load);
    EXPECT_EQ(Enabled(menu, GAMEMENU_RESTART), c.restart);
    EXPECT_EQ(Enabled(menu, GAMEMENU_SURRENDER), c.surrender);
    EXPECT_TRUE(Enabled(menu, GAMEMENU_QUIT));
    // Centred on the desktop.
    TWinRect r;
    menu->GetRect(&r);
    // Corners are inclusive, so the desktop's last column is DESKTOP_WIDTH - 1. Both sums are
    // halved as integers, which lets a half-pixel remainder pass.
    EXPECT_EQ((r.left + r.right) / 2, (DESKTOP_WIDTH - 1) / 2);
    EXPECT_EQ((r.top + r.bottom) / 2, (DESKTOP_HEIGHT - 1) / 2);
    CloseGameMenu();
    g_Transport = nullptr;
    ASSERT_EQ(game->Close(), nullptr);
    g_GameSettings.reset();
  }
}

TEST_F(GameMenuTest, QuestionsAnsweredNoShowTheMenuAgainAndYesActs) {
  enum Outcome { NOTHING, RESTART, SURRENDER, END_DIALOG, EDITOR };
  struct Case {
    const char* name;
    u32 button;
    bool yes;
    u8 peers;
    bool testPlay;
    Outcome want;
  };
  // Quitting has several outcomes: with players still connected it leads to the multiplayer end
  // dialog, and in a test game started from the editor it asks for the switch back to the editor.
  const Case cases[] = {
      {"restart, no", GAMEMENU_RESTART, false, 0, false, NOTHING},
      {"surrender, no", GAMEMENU_SURRENDER, false, 0, false, NOTHING},
      {"quit, no", GAMEMENU_QUIT, false, 0, false, NOTHING},
      {"restart, yes", GAMEMENU_RESTART, true, 0, false, RESTART},
      {"surrender, yes", GAMEMENU_SURRENDER, true, 0, false, SURRENDER},
      {"quit with connected players", GAMEMENU_QUIT, true, 1, false, END_DIALOG},
      {"quit the editor's test game", GAMEMENU_QUIT, true, 0, true, EDITOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = StartGame();
    transport.peers = c.peers;
    g_Transport = &transport;
    // Set before the menu opens and set again in each pass, since the requests are global and
    // would carry over.
    g_GameRequests.testPlay = c.testPlay ? 1 : 0;
    CUIIniDialog* menu = OpenGameMenu();
    Press(menu, c.button);
    CVXUIConfirm* question = OpenQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->HasStyle(DLG_MODAL));
    const std::string asked = ControlText(*question, MENU_TITLE);
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the text.
    EXPECT_EQ(asked.rfind("Do you really want to ", 0), 0u) << asked;
    Press(question, c.yes ? CONFIRM_YES : CONFIRM_NO);
    EXPECT_EQ(OpenQuestion(), nullptr) << "the question destroys itself";
    const CVXPlayer* local = game->GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    bool surrendered = false;
    // Surrender does not change the player at once. It is queued as a command in the local
    // player's list, so the test looks there for a command of that type.
    for (const auto& command : game->cmdPump.local.lists[local->ID]) {
      surrendered = surrendered || ObjectCast<CVXCmdPlayerSurrender>(command.get()) != nullptr;
    }
    // The four possible effects are checked in each case, so an answer that sets off a second
    // action fails as well as one that does nothing.
    EXPECT_EQ(g_GameRequests.restartRequest != 0, c.want == RESTART);
    EXPECT_EQ(surrendered, c.want == SURRENDER);
    EXPECT_EQ(g_EndMultiplayerDialog != nullptr, c.want == END_DIALOG);
    EXPECT_EQ(g_GameRequests.editorSwitchRequest != 0, c.want == EDITOR);
    if (c.want == NOTHING) {
      // After a "no" it is the same menu object as before, visible again and still holding its
      // pause.
      ASSERT_EQ(g_GameMenu, menu);
      EXPECT_TRUE(menu->HasStyle(WS_VISIBLE));
      EXPECT_EQ(g_Desktop->GetFocus(), menu) << "the menu takes the keys back";
      EXPECT_EQ(game->IsPaused(), 1);
    } else {
      EXPECT_EQ(g_GameMenu, nullptr);
    }
    // The cases leave different things behind, a menu, an end dialog or a pending request, so each
    // of them is cleared before the game closes.
    CloseGameMenu();
    CloseEndMultiplayerDialog();
    g_Transport = nullptr;
    ResetGameRequests();
    ASSERT_EQ(game->Close(), nullptr);
  }
}

TEST_F(GameMenuTest, TheEndMenuShowsTheResultAndTheEndText) {
  struct Case {
    const char* name;
    i32 playdemo;
    i32 status;
    i32 race;
    const char* title;
    i16 picture;
    bool save, restart;
    const char* endText;  // the script's; the menu shows shown, or the script's when null
    const char* shown;
  };
  const char* scripted = "The keep has fallen.\nThe valley is yours.";
  // As the titles show, status 3 is a win and 2 a defeat. The picture is 0 for a win with race 1,
  // 1 for a win with another race and 2 for a defeat. A replay is titled "Replay" although its
  // status says won, and it locks saving and restarting.
  const Case cases[] = {
      {"won as the first people", 0, 3, 1, "You win", 0, true, true, scripted, nullptr},
      {"won as another people", 0, 3, 2, "You win", 1, true, true, scripted, nullptr},
      {"lost", 0, 2, 1, "You lose", 2, true, true, scripted, nullptr},
      {"replay ended", 1, 3, 1, "Replay", 0, false, false, scripted, nullptr},
      // A victory script without a text (the random maps') leaves a line about the result.
      {"won without a text", 0, 3, 1, "You win", 0, true, true, "", "Your enemies are beaten: this land is yours."},
      {"lost without a text", 0, 2, 1, "You lose", 2, true, true, "", "Your people have lost this land."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->playdemo = c.playdemo;
    g_GameSettings = std::move(settings);
    auto game = StartGame();
    CVXPlayer* local = game->GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    local->status = c.status;
    local->race = c.race;
    // This flag makes OpenGameMenu build the end menu instead of the pausing game menu.
    game->gameOver = 1;
    g_EndGameText = c.endText;
    CUIIniDialog* menu = OpenGameMenu();
    ASSERT_NE(ObjectCast<CVXUIEndGameMenu>(menu), nullptr);
    EXPECT_EQ(game->IsPaused(), 0) << "the end menu does not pause";
    EXPECT_EQ(ControlText(*menu, MENU_TITLE), c.title);
    EXPECT_EQ(Enabled(menu, GAMEMENU_SAVE), c.save);
    // Options has no column of its own: it is expected to be enabled exactly where saving is.
    EXPECT_EQ(Enabled(menu, GAMEMENU_OPTIONS), c.save);
    EXPECT_EQ(Enabled(menu, GAMEMENU_RESTART), c.restart);
    auto* picture = ObjectCast<CUIButton>(menu->FindChild(ENDMENU_PICTURE));
    ASSERT_NE(picture, nullptr);
    // For a replay the picture is not checked, so the 0 in its row is only a filler.
    if (!c.playdemo) {
      EXPECT_EQ(picture->GetCheck(), c.picture);
    }
    auto* text = ObjectCast<CUITextW>(menu->FindChild(ENDMENU_TEXT));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ControlText(*menu, ENDMENU_TEXT), c.shown ? c.shown : g_EndGameText);
    TWinRect box;
    TWinRect r;
    menu->FindChild(ENDMENU_TEXT_FRAME)->GetRect(&box);
    text->GetRect(&r);
    // The text is fixed at its bottom edge, 5 pixels above that of its frame, and its height
    // follows the number of lines.
    EXPECT_EQ(r.bottom, box.bottom - 5);
    // The scripted text has one line break and so takes 2 lines. The built-in sentences may wrap,
    // so their line count is taken from the control itself.
    EXPECT_EQ(r.bottom - r.top, (c.shown ? text->GetLineCount() : 2) * text->GetLineHeight());

    // A "no" to quitting shows the menu again; "yes" to a restart asks the
    // main loop for it.
    Press(menu, GAMEMENU_QUIT);
    ASSERT_NE(OpenQuestion(), nullptr);
    Press(OpenQuestion(), CONFIRM_NO);
    EXPECT_EQ(g_GameMenu, menu);
    // Skipped for the replay, whose restart button is disabled and would open no question.
    if (c.restart) {
      Press(menu, GAMEMENU_RESTART);
      Press(OpenQuestion(), CONFIRM_YES);
      EXPECT_EQ(g_GameRequests.restartRequest, 1);
    }
    CloseGameMenu();
    ResetGameRequests();
    // The flag and the settings are put back so that the next case sets up its own result from the
    // start.
    game->gameOver = 0;
    ASSERT_EQ(game->Close(), nullptr);
    g_GameSettings.reset();
  }
}

}  // namespace
