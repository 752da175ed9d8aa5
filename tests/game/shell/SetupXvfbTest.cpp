// A single game set up as a player does it, on a real X display over the
// packs and scenarios the build makes, driven only by SDL clicks and keys:
// the main menu's Single game, the setup page, its settings (Custom map, the
// second scenario of the list, OK), a computer player added, Start; the game
// runs, Esc opens the game menu (the game pauses), its Quit asks and Yes
// ends the game, the main menu comes back and Quit ends the program.
// A second run starts the setup page's own random map. Screenshots of each
// stage, taken once the stage had messages to paint itself, are kept in the
// build folder (setup_*.bmp, setup_random_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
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
#include "zovm/ui/CUIList.h"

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
};
TSetupWatch* g_SetupWatch = nullptr;

// Whether the frame has placed the page: centred on the desktop as the
// switch leaves it. Messages sent while the page opens reach the filter
// before that, and a click aimed then lands where the page no longer is.
bool Placed(CWindow* page) {
  if (!page || !g_Desktop) return false;
  TWinRect desk;
  TWinRect r;
  g_Desktop->GetRect(&desk);
  page->GetRect(&r);
  return (desk.left + desk.right) / 2 == (r.left + r.right) / 2 && (desk.top + desk.bottom) / 2 == (r.top + r.bottom) / 2;
}

// Opens the combo box's list and clicks its item.
bool ClickComboItem(CUIComboBox* combo, i32 item, TSetupWatch& watch) {
  if (!combo || !combo->GetList()) return false;
  if (!combo->IsOpen()) {
    if (!ClickProgramControl(combo->GetDropButton() ? static_cast<CWindow*>(combo->GetDropButton()) : combo)) return false;
    watch.wait = 1;
    return true;
  }
  TWinRect r;
  if (combo->GetList()->GetItemRect(item, &r)) return false;
  ClickProgramAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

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
  return std::string(watch.randomMap ? "setup_random_" : "setup_") + name + ".bmp";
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
  if (g_Game) {
    if (watch->leave.escapeSent) {
      (void)Note(*watch, StepQuitGame(watch->leave), nullptr);
      return 1;
    }
    // The game is seen while it still loads: it has settled once it runs.
    if (!Note(*watch, "game", nullptr) || g_Game->gameTime.tickCount < 20) return 1;
    KeepProgramPicture(Picture(*watch, "game"));
    if (g_GameSettings) {
      watch->gamePath = g_GameSettings->gamepath;
      watch->generated = g_GameSettings->random != 0;
    }
    (void)Note(*watch, StepQuitGame(watch->leave), nullptr);
    return 1;
  }
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu); mainMenu && Placed(mainMenu)) {
    if (!Note(*watch, "main menu", Picture(*watch, watch->leave.escapeSent ? "mainmenu_again" : "mainmenu").c_str())) {
      return 1;
    }
    if (!watch->leave.escapeSent) {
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
      (void)ClickComboItem(type, 1, *watch);
    } else if (list && list->GetCount() > 1 && list->GetFirstSelected() != 1) {
      TWinRect r;
      if (!list->GetItemRect(1, &r)) ClickProgramAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    } else if (list && list->GetFirstSelected() == 1) {
      KeepProgramPicture("setup_scenario.bmp");
      (void)ClickProgramControl(settings->FindChild(SETTINGS_ACCEPT));
    }
    return 1;
  }
  if (auto* page = ObjectCast<CVXUIMultiplayerGame>(menu); page && page->HasStyle(WS_VISIBLE) && Placed(page)) {
    const TVXGameSetup& setup = page->GetActiveSetup();
    if (setup.randomMap && watch->randomMap) {
      if (!Note(*watch, "setup", Picture(*watch, "page").c_str())) return 1;
      watch->map = SetupText(setup.map, sizeof setup.map);
      CWindow* start = page->FindChild(SETUP_START);
      // Again until the countdown runs (Start is disabled then).
      if (start && !start->HasStyle(UIS_DISABLED)) watch->startClicked = ClickProgramControl(start) || watch->startClicked;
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

}  // namespace
