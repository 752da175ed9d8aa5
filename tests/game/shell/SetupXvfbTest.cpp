// A single game set up as a player does it, on a real X display over the
// packs and scenarios the build makes, driven only by SDL clicks and keys:
// the main menu's Single game, the setup page, its settings (Custom map, the
// second scenario of the list, OK), a computer player added, Start; the game
// runs, Esc opens the game menu (the game pauses), its Quit asks and Yes
// ends the game, the main menu comes back and Quit ends the program.
// A second run starts the setup page's own random map; a third starts one
// whose map cannot be made: the setup page comes back with the failure in
// its message box. Screenshots of each
// stage, taken once the stage had messages to paint itself, are kept in the
// build folder (setup_*.bmp, setup_random_*.bmp, setup_failed_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// What the run went through and where the player stands.
struct TSetupWatch {
  bool randomMap = false;  // start the page's random map as it stands
  std::vector<std::string> stages;
  std::string picture;  // kept once the stage has settled
  u32 seenAt = 0;       // application time the stage was first seen
  std::string map;        // the setup's map when the game started
  std::string gamePath;   // the game's folder, as it played
  bool generated = false;  // the game's map was generated
  i32 computerKind = -1;  // slot 1's kind when the game started
  u32 wait = 0;           // turns to let pass before the next input
  u32 lastTurn = 0;       // application time of the last turn
  TGameMenuQuit leave{"setup_"};
  bool quitClicked = false;
  bool startClicked = false;
  bool countdownSeen = false;  // Start was seen disabled: the countdown ran
  // OK of the settings dialog stands where the page's Start does: a second
  // click, taken after the first had closed the dialog, would start the game.
  bool acceptClicked = false;
  // The random map's start fails: the message box's text, whether the
  // setup page stood under it, its OK and the page's Back clicked.
  bool failingMap = false;
  std::string notice;
  bool noticeOverPage = false;
  bool okClicked = false;
  bool backClicked = false;
};
TSetupWatch* g_SetupWatch = nullptr;

// The screen shows a new stage once the program has painted it: a stage
// counts as settled this long after it was first seen.
constexpr u32 SETTLE_MS = 500;
constexpr u32 TURN_MS = 100;

// Records a stage on its first sight; false until it has settled, then its
// picture is kept (once) and the caller acts.
bool Note(TSetupWatch& watch, const std::string& stage, const char* picture) {
  const u32 now = g_OSApp ? g_OSApp->GetTime() : 0;
  if (watch.stages.empty() || watch.stages.back() != stage) {
    watch.stages.push_back(stage);
    watch.picture = picture ? picture : "";
    watch.seenAt = now;
    return false;
  }
  if (now - watch.seenAt < SETTLE_MS) return false;
  if (!watch.picture.empty()) KeepProgramPicture(watch.picture);
  watch.picture.clear();
  return true;
}

std::string Picture(const TSetupWatch& watch, const char* name) {
  return std::string(watch.failingMap ? "setup_failed_" : watch.randomMap ? "setup_random_" : "setup_") + name + ".bmp";
}

// The message box open over the desktop, if any.
CUIMessageBoxDlg* OpenMessageBox() {
  for (CWindow* w = g_Desktop ? g_Desktop->GetFirstChild() : nullptr; w; w = w->GetNextSibling()) {
    auto* box = dynamic_cast<CUIMessageBoxDlg*>(w);
    if (box && box->HasStyle(WS_VISIBLE) && box->GetResult() == -1) return box;
  }
  return nullptr;
}

// Plays the player's part one input at a time, a turn at most every
// TURN_MS, so that each picture shows what the input before it did.
i32 PlaySetup(TMessage*, i32*) {
  TSetupWatch* watch = g_SetupWatch;
  if (!watch || !g_OSWindow) return 1;
  // A paused game under its menu posts nothing of its own.
  if (g_Game && watch->leave.escapeSent) KeepProgramMessagesComing();
  const u32 now = g_OSApp->GetTime();
  if (now - watch->lastTurn < TURN_MS) return 1;
  watch->lastTurn = now;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  if (CUIMessageBoxDlg* box = OpenMessageBox()) {
    // The box waits for its OK and posts nothing meanwhile.
    KeepProgramMessagesComing();
    if (!Note(*watch, "message", Picture(*watch, "message").c_str())) return 1;
    if (auto* text = static_cast<CUITextW*>(box->GetControl(OK_MESSAGE_BOX_TEXT, CUITextW::CLASS_ID))) {
      char buffer[512] = {};
      if (!text->GetText(buffer, sizeof buffer)) watch->notice = buffer;
    }
    auto* page = ObjectCast<CVXUIMultiplayerGame>(menu);
    watch->noticeOverPage = page && page->HasStyle(WS_VISIBLE) && ProgramPagePlaced(page);
    // Once: a second click, taken after the box had closed, would land on the page.
    if (!watch->okClicked) watch->okClicked = ClickProgramControl(box->FindChild(4098));
    return 1;
  }
  if (g_Game) {
    if (watch->leave.escapeSent) {
      (void)Note(*watch, StepQuitGame(watch->leave), nullptr);
      return 1;
    }
    // The game is seen once it runs (a start that fails never ticks, though
    // its bars may post their messages): it has settled after 20 ticks.
    if (g_Game->gameTime.tickCount == 0) return 1;
    if (!Note(*watch, "game", nullptr) || g_Game->gameTime.tickCount < 20) return 1;
    KeepProgramPicture(Picture(*watch, "game"));
    if (g_GameSettings) {
      watch->gamePath = g_GameSettings->gamepath;
      watch->generated = g_GameSettings->random != 0;
    }
    (void)Note(*watch, StepQuitGame(watch->leave), nullptr);
    return 1;
  }
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu); mainMenu && ProgramPagePlaced(mainMenu)) {
    const bool again = watch->leave.escapeSent || watch->backClicked;
    if (!Note(*watch, "main menu", Picture(*watch, again ? "mainmenu_again" : "mainmenu").c_str())) {
      return 1;
    }
    if (!watch->leave.escapeSent && !watch->backClicked) {
      (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_SINGLE));
    } else {
      // Again until the program ends: a click the menu took before it was laid out is lost.
      watch->quitClicked = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch->quitClicked;
    }
    return 1;
  }
  CVXUIMultiplayerSettings* settings = g_MultiplayerSettings;
  if (settings && settings->IsReady()) {
    if (!Note(*watch, "settings", "setup_settings.bmp")) return 1;
    auto* type = static_cast<CUIComboBox*>(settings->GetControl(SETTINGS_GAME_TYPE, CUIComboBox::CLASS_ID));
    auto* list = static_cast<CUISList*>(settings->GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID));
    if (type && type->GetCurSel() != 1) {
      // The list opens first; its item a turn later.
      if (!type->IsOpen()) watch->wait = 1;
      (void)ClickProgramComboItem(type, 1);
    } else if (list && list->GetCount() > 1 && list->GetFirstSelected() != 1) {
      (void)ClickProgramListItem(list, 1);
    } else if (list && list->GetFirstSelected() == 1 && !watch->acceptClicked) {
      KeepProgramPicture("setup_scenario.bmp");
      watch->acceptClicked = ClickProgramControl(settings->FindChild(SETTINGS_ACCEPT));
    }
    return 1;
  }
  if (auto* page = ObjectCast<CVXUIMultiplayerGame>(menu); page && page->HasStyle(WS_VISIBLE) && ProgramPagePlaced(page)) {
    const TVXGameSetup& setup = page->GetActiveSetup();
    if (watch->okClicked) {
      // Back on the page after the failure: it keeps the random map.
      if (!Note(*watch, "setup again", Picture(*watch, "page_again").c_str())) return 1;
      watch->map = SetupText(setup.map, sizeof setup.map);
      watch->backClicked = ClickProgramControl(page->FindChild(SETUP_BACK)) || watch->backClicked;
      return 1;
    }
    if (setup.randomMap && watch->randomMap) {
      if (!Note(*watch, "setup", Picture(*watch, "page").c_str())) return 1;
      watch->map = SetupText(setup.map, sizeof setup.map);
      CWindow* start = page->FindChild(SETUP_START);
      // Again until the countdown runs (Start is disabled then), never after
      // it: a failed start gives Start back.
      if (start && start->HasStyle(UIS_DISABLED)) watch->countdownSeen = true;
      if (start && !watch->countdownSeen) watch->startClicked = ClickProgramControl(start) || watch->startClicked;
      return 1;
    }
    if (setup.randomMap) {
      if (!Note(*watch, "setup", "setup_page.bmp")) return 1;
      (void)ClickProgramControl(page->FindChild(SETUP_SETTINGS));
      return 1;
    }
    if (!Note(*watch, "setup with map", nullptr)) return 1;
    TVXSetupSlot slot;
    if (!page->GetSlot(1, slot) || slot.kind != SLOT_COMPUTER) {
      (void)ClickProgramControl(page->FindChild(SlotControl(1, SLOTCTL_STATE)));
      return 1;
    }
    if (!watch->startClicked) {
      watch->map = SetupText(setup.map, sizeof setup.map);
      watch->computerKind = slot.kind;
      KeepProgramPicture("setup_ready.bmp");
      watch->startClicked = ClickProgramControl(page->FindChild(SETUP_START));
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

// The setup page opens on a random map (the profile's last setup or the
// default): Start makes the map from its template as the game starts.
TEST_F(SetupXvfbTest, SingleGameOnTheSetupPagesRandomMap) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TSetupWatch watch;
  watch.randomMap = true;
  watch.leave.prefix = "setup_random_";
  g_SetupWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlaySetup, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=20000", "-screenshot=setup_random_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_SetupWatch = nullptr;
  EXPECT_EQ(watch.stages,
            (std::vector<std::string>{"main menu", "setup", "game", "game menu", "question", "main menu"}));
  EXPECT_EQ(watch.map, DEFAULT_SETUP_TEMPLATE);
  EXPECT_TRUE(watch.generated);
  EXPECT_TRUE(watch.leave.escapeSent);
  EXPECT_TRUE(watch.leave.pausedUnderMenu) << "the game menu pauses the game";
  EXPECT_TRUE(watch.leave.quitClicked);
  EXPECT_TRUE(watch.leave.yesClicked);
  EXPECT_TRUE(watch.quitClicked);
  for (const char* picture : {"setup_random_mainmenu.bmp", "setup_random_page.bmp", "setup_random_game.bmp",
                              "setup_random_gamemenu.bmp", "setup_random_question.bmp",
                              "setup_random_mainmenu_again.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

// The setup page's random map names a bitmap that is gone: the template
// reads, so Start ends the front end, but the game cannot make its map. The
// front end comes back on the setup page, which says why in its message
// box; OK, Back and Quit end the program.
TEST_F(SetupXvfbTest, ARandomMapThatCannotBeMadeBringsTheSetupPageBack) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // The disk comes before the packs: this continent replaces the build's.
  std::filesystem::create_directories("data/RandomMap");
  std::ofstream("data/RandomMap/continent.rm.xml")
      << "<?xml version=\"1.0\"?>\n<map-template name=\"Continent\">\n"
         "  <limit map-size=\"small\" max-players=\"4\"/>\n  <limit map-size=\"medium\" max-players=\"6\"/>\n"
         "  <bitmap file=\"data/randommap/gone.bmp\"/>\n</map-template>\n";
  TSetupWatch watch;
  watch.randomMap = true;
  watch.failingMap = true;
  g_SetupWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlaySetup, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=20000", "-screenshot=setup_failed_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_SetupWatch = nullptr;
  EXPECT_EQ(watch.stages,
            (std::vector<std::string>{"main menu", "setup", "message", "setup again", "main menu"}));
  EXPECT_TRUE(watch.startClicked);
  EXPECT_EQ(watch.notice.rfind("The random map cannot be made: ", 0), 0u) << watch.notice;
  EXPECT_NE(watch.notice.find("data/randommap/gone.bmp"), std::string::npos) << watch.notice;
  EXPECT_TRUE(watch.noticeOverPage) << "the box stands over the placed setup page";
  EXPECT_EQ(watch.map, DEFAULT_SETUP_TEMPLATE);
  EXPECT_FALSE(watch.generated);
  EXPECT_TRUE(watch.backClicked);
  EXPECT_TRUE(watch.quitClicked);
  for (const char* picture : {"setup_failed_page.bmp", "setup_failed_message.bmp", "setup_failed_page_again.bmp",
                              "setup_failed_mainmenu_again.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

}  // namespace
