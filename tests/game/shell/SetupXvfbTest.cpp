// A single game set up as a player does it, on a real X display over the
// packs and scenarios the build makes, driven only by SDL clicks and keys:
// the main menu's Single game, the setup page, its settings (Custom map, the
// second scenario of the list, OK), a computer player added, Start; the game
// runs, Esc opens the game menu (the game pauses), its Quit asks and Yes
// ends the game, the main menu comes back and Quit ends the program.
// Screenshots of each stage are kept in the build folder (setup_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/modes/CVXBasicGame.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// What the run went through and where the player stands.
struct TSetupWatch {
  std::vector<std::string> stages;
  std::string map;        // the setup's map when the game started
  i32 computerKind = -1;  // slot 1's kind when the game started
  u32 wait = 0;           // messages to let pass before the next input
  u32 gameMessages = 0;
  TGameMenuQuit leave{"setup_"};
  bool quitClicked = false;
  bool startClicked = false;
};
TSetupWatch* g_SetupWatch = nullptr;

u32 ProgramWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

void ClickAt(i32 x, i32 y) {
  const u32 id = ProgramWindowId();
  PushMotion(id, x, y);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, false);
}

// A left click in the middle of a visible control; false without one.
bool ClickControl(CWindow* control) {
  if (!control || !control->HasStyle(WS_VISIBLE)) return false;
  TWinRect r;
  control->GetRect(&r);
  ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

// Opens the combo box's list and clicks its item.
bool ClickComboItem(CUIComboBox* combo, i32 item, TSetupWatch& watch) {
  if (!combo || !combo->GetList()) return false;
  if (!combo->IsOpen()) {
    if (!ClickControl(combo->GetDropButton() ? static_cast<CWindow*>(combo->GetDropButton()) : combo)) return false;
    watch.wait = 4;
    return true;
  }
  TWinRect r;
  if (combo->GetList()->GetItemRect(item, &r)) return false;
  ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

void Note(TSetupWatch& watch, const std::string& stage, const char* picture) {
  if (!watch.stages.empty() && watch.stages.back() == stage) return;
  watch.stages.push_back(stage);
  if (picture) KeepProgramPicture(picture);
}

// Plays the player's part one input at a time, each after the screen had
// some messages to settle.
i32 PlaySetup(TMessage*, i32*) {
  TSetupWatch* watch = g_SetupWatch;
  if (!watch || !g_OSWindow) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    if (g_Game && watch->leave.escapeSent) KeepProgramMessagesComing();
    return 1;
  }
  watch->wait = 4;
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  if (g_Game) {
    if (!watch->leave.escapeSent) Note(*watch, "game", nullptr);
    if (watch->leave.escapeSent || ++watch->gameMessages == 10) {
      if (!watch->leave.escapeSent) KeepProgramPicture("setup_game.bmp");
      Note(*watch, StepQuitGame(watch->leave), nullptr);
    }
    return 1;
  }
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu)) {
    Note(*watch, "main menu", watch->leave.escapeSent ? "setup_mainmenu_again.bmp" : "setup_mainmenu.bmp");
    if (!watch->leave.escapeSent) {
      (void)ClickControl(mainMenu->FindChild(MAINMENU_SINGLE));
    } else {
      // Again until the program ends: a click the menu took before it was laid out is lost.
      watch->quitClicked = ClickControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch->quitClicked;
    }
    return 1;
  }
  CVXUIMultiplayerSettings* settings = g_MultiplayerSettings;
  if (settings && settings->IsReady()) {
    Note(*watch, "settings", "setup_settings.bmp");
    auto* type = static_cast<CUIComboBox*>(settings->GetControl(SETTINGS_GAME_TYPE, CUIComboBox::CLASS_ID));
    auto* list = static_cast<CUISList*>(settings->GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID));
    if (type && type->GetCurSel() != 1) {
      (void)ClickComboItem(type, 1, *watch);
    } else if (list && list->GetCount() > 1 && list->GetFirstSelected() != 1) {
      TWinRect r;
      if (!list->GetItemRect(1, &r)) ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    } else if (list && list->GetFirstSelected() == 1) {
      KeepProgramPicture("setup_scenario.bmp");
      (void)ClickControl(settings->FindChild(SETTINGS_ACCEPT));
    }
    return 1;
  }
  if (auto* page = ObjectCast<CVXUIMultiplayerGame>(menu); page && page->HasStyle(WS_VISIBLE)) {
    const TVXGameSetup& setup = page->GetActiveSetup();
    if (setup.randomMap) {
      Note(*watch, "setup", "setup_page.bmp");
      (void)ClickControl(page->FindChild(SETUP_SETTINGS));
      return 1;
    }
    Note(*watch, "setup with map", nullptr);
    TVXSetupSlot slot;
    if (!page->GetSlot(1, slot) || slot.kind != SLOT_COMPUTER) {
      (void)ClickControl(page->FindChild(SlotControl(1, SLOTCTL_STATE)));
      return 1;
    }
    if (!watch->startClicked) {
      watch->map = SetupText(setup.map, sizeof setup.map);
      watch->computerKind = slot.kind;
      KeepProgramPicture("setup_ready.bmp");
      watch->startClicked = ClickControl(page->FindChild(SETUP_START));
    }
  }
  return 1;
}

class SetupXvfbTest : public ProgramXvfbTest {
 protected:
  void SetUp() override {
    ProgramXvfbTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_symlink(BinaryDir() + "/run/Scenarios", "Scenarios");
  }
  void TearDown() override {
    g_SetupWatch = nullptr;
    ProgramXvfbTest::TearDown();
  }
};

TEST_F(SetupXvfbTest, SingleGameFromTheSetupPageWithAScenario) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TSetupWatch watch;
  g_SetupWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlaySetup, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=20000", "-screenshot=setup_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_SetupWatch = nullptr;
  EXPECT_EQ(watch.stages, (std::vector<std::string>{"main menu", "setup", "settings", "setup with map", "game",
                                                    "game menu", "question", "main menu"}));
  EXPECT_EQ(watch.map.rfind("scenarios/", 0), 0u) << watch.map;
  EXPECT_EQ(watch.computerKind, SLOT_COMPUTER);
  EXPECT_TRUE(watch.leave.escapeSent);
  EXPECT_TRUE(watch.leave.pausedUnderMenu) << "the game menu pauses the game";
  EXPECT_TRUE(watch.leave.quitClicked);
  EXPECT_TRUE(watch.leave.yesClicked);
  EXPECT_TRUE(watch.quitClicked);
  for (const char* picture : {"setup_mainmenu.bmp", "setup_page.bmp", "setup_settings.bmp", "setup_scenario.bmp",
                              "setup_ready.bmp", "setup_game.bmp", "setup_gamemenu.bmp", "setup_question.bmp",
                              "setup_mainmenu_again.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

}  // namespace
