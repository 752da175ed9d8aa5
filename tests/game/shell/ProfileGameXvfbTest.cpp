// A new player's first game as a player plays it, on a real X display,
// driven only by SDL clicks, typed text and keys, in one run of the program:
// the main menu's Profile button, New, a name typed, Enter, Choose; Single
// game and Start on the setup page; the game runs, Esc opens the game menu,
// Surrender and Yes lose the game; the end-of-game menu's Statistics opens
// the statistics screen, whose four page buttons are pressed in turn and
// Close; Esc brings the end-of-game menu back, Quit and Yes end the game; the
// main menu shows the new profile with one lost single player game, and
// Quit ends the program. Screenshots of each stage are kept in the build
// folder (profilegame_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIProfile.h"
#include "game/frontend/CVXUIStatistics.h"
#include "game/modes/CVXBasicGame.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr char PLAYER_NAME[] = "Flavia Maior";

// What the run went through and where the player stands.
struct TFirstGameWatch {
  TPlayerPace pace;
  bool typed = false;
  bool enterSent = false;
  bool chosen = false;
  std::string menuName;                 // the main menu's name before the game
  bool startClicked = false;
  TGameMenuQuit surrender{"profilegame_", GAMEMENU_SURRENDER};
  i32 localStatus = -1;                 // the local player's status at the end menu
  bool statisticsClicked = false;
  std::vector<CVXUIStatistics::EPage> pagesShown;
  u32 pagesClicked = 0;
  bool closeClicked = false;
  TGameMenuQuit leave{"profilegame_again_"};
  std::string nameAfter;                // the main menu's name after the game
  std::vector<std::string> summaryAfter;
  bool quitClicked = false;
};
TFirstGameWatch* g_FirstGameWatch = nullptr;

const char* PageName(CVXUIStatistics::EPage page) {
  switch (page) {
    case CVXUIStatistics::EPage::Resources:
      return "resources";
    case CVXUIStatistics::EPage::GoldProduction:
      return "gold";
    case CVXUIStatistics::EPage::Units:
      return "units";
    case CVXUIStatistics::EPage::Scores:
      return "scores";
  }
  return "?";
}

// The page buttons in the order pressed: each page, the first shown last.
constexpr u32 PAGE_BUTTONS[] = {STATS_PAGE_GOLD, STATS_PAGE_UNITS, STATS_PAGE_SCORES, STATS_PAGE_RESOURCES};

void PlayProfilePage(TFirstGameWatch& watch, CVXUIProfile& page) {
  TPlayerPace& pace = watch.pace;
  auto* list = static_cast<CUISList*>(page.GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  if (!watch.typed && !page.IsEditing()) {
    if (pace.Note("profile page", "profilegame_profilepage.bmp") && pace.Act()) {
      (void)ClickProgramControl(page.FindChild(PROFILEPAGE_NEW));
    }
  } else if (!watch.typed) {
    if (!pace.Note("naming")) return;
    PushText(ProgramSdlWindowId(), PLAYER_NAME);
    watch.typed = true;
  } else if (page.IsEditing() && !watch.enterSent) {
    // Enter once the typed name stands in the field.
    if (ProgramTextOf(page, PROFILEPAGE_EDIT) != PLAYER_NAME) return;
    if (!pace.Note("named", "profilegame_typed.bmp")) return;
    const u32 id = ProgramSdlWindowId();
    PushKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
    PushKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
    watch.enterSent = true;
  } else if (!page.IsEditing()) {
    const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
    if (!item || std::string(item->text) != PLAYER_NAME) return;
    if (pace.Note("created", "profilegame_created.bmp") && pace.Act()) {
      watch.chosen = ClickProgramControl(page.FindChild(PROFILEPAGE_CHOOSE)) || watch.chosen;
    }
  }
}

void PlayMainMenu(TFirstGameWatch& watch, CVXUIMainMenu& menu) {
  TPlayerPace& pace = watch.pace;
  if (!watch.chosen) {
    if (pace.Note("main menu", "profilegame_mainmenu.bmp") && pace.Act()) {
      (void)ClickProgramControl(menu.FindChild(MAINMENU_PROFILE));
    }
  } else if (!watch.startClicked) {
    if (!pace.Note("main menu with profile", "profilegame_mainmenu_profile.bmp")) return;
    watch.menuName = ProgramTextOf(menu, MAINMENU_PROFILE_NAME);
    if (pace.Act()) (void)ClickProgramControl(menu.FindChild(MAINMENU_SINGLE));
  } else {
    // Back after the game: the summary holds the lost game.
    if (!pace.Note("main menu after the game", "profilegame_mainmenu_after.bmp")) return;
    watch.nameAfter = ProgramTextOf(menu, MAINMENU_PROFILE_NAME);
    watch.summaryAfter.clear();
    if (auto* list = static_cast<CUISList*>(menu.GetControl(MAINMENU_PROFILE_LIST, CUISList::CLASS_ID))) {
      for (i32 i = 0; i < list->GetCount(); ++i) watch.summaryAfter.emplace_back(list->GetItem(i)->text);
    }
    // Again until the program ends.
    watch.quitClicked = ClickProgramControl(menu.FindChild(MAINMENU_QUIT)) || watch.quitClicked;
  }
}

void PlayStatistics(TFirstGameWatch& watch, CVXUIStatistics& screen) {
  TPlayerPace& pace = watch.pace;
  const std::string page = PageName(screen.Page());
  const bool again = watch.pagesClicked == std::size(PAGE_BUTTONS);
  if (!CentredOnDesktop(&screen)) return;
  if (!pace.Note("statistics " + page, again ? "" : "profilegame_statistics_" + page + ".bmp")) return;
  if (watch.pagesShown.empty() || watch.pagesShown.back() != screen.Page()) watch.pagesShown.push_back(screen.Page());
  if (!pace.Act()) return;
  if (again) {
    watch.closeClicked = ClickProgramControl(screen.FindChild(STATS_CLOSE)) || watch.closeClicked;
    return;
  }
  if (ClickProgramControl(screen.FindChild(PAGE_BUTTONS[watch.pagesClicked]))) ++watch.pagesClicked;
}

void PlayGame(TFirstGameWatch& watch) {
  TPlayerPace& pace = watch.pace;
  if (CVXUIStatistics* screen = g_StatisticsScreen) {
    PlayStatistics(watch, *screen);
    return;
  }
  auto* endMenu = ObjectCast<CVXUIEndGameMenu>(g_GameMenu);
  if (endMenu && !watch.statisticsClicked && endMenu->HasStyle(WS_VISIBLE) && CentredOnDesktop(endMenu)) {
    if (!pace.Note("end menu", "profilegame_endmenu.bmp")) return;
    if (const CVXPlayer* local = g_Game->GetLocalPlayer()) watch.localStatus = local->status;
    if (pace.Act()) watch.statisticsClicked = ClickProgramControl(endMenu->FindChild(ENDMENU_STATISTICS));
    return;
  }
  if (watch.closeClicked) {
    (void)pace.Note(StepQuitGame(watch.leave));
    return;
  }
  if (watch.surrender.escapeSent) {
    // Until the end-of-game menu shows.
    if (!watch.statisticsClicked) (void)pace.Note(StepQuitGame(watch.surrender));
    return;
  }
  // The game is seen while it still loads: it has settled once it runs.
  if (!pace.Note("game") || g_Game->gameTime.tickCount < 20) return;
  KeepProgramPicture("profilegame_game.bmp");
  (void)pace.Note(StepQuitGame(watch.surrender));
}

// Plays the player's part, one input a turn.
i32 PlayFirstGame(TMessage*, i32*) {
  TFirstGameWatch* watch = g_FirstGameWatch;
  if (!watch || !g_OSWindow) return 1;
  // A paused game under its menu posts nothing of its own.
  if (g_Game && watch->surrender.escapeSent) KeepProgramMessagesComing();
  if (!watch->pace.Turn()) return 1;
  if (g_Game) {
    PlayGame(*watch);
    return 1;
  }
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu); mainMenu && CentredOnDesktop(mainMenu)) {
    PlayMainMenu(*watch, *mainMenu);
  } else if (auto* profilePage = ObjectCast<CVXUIProfile>(menu); profilePage && CentredOnDesktop(profilePage)) {
    PlayProfilePage(*watch, *profilePage);
  } else {
    (void)StepStartSetupGame(menu, watch->pace, "profilegame_setup.bmp", watch->startClicked);
  }
  return 1;
}

class ProfileGameXvfbTest : public ProgramXvfbTest {
 protected:
  void TearDown() override {
    g_FirstGameWatch = nullptr;
    ProgramXvfbTest::TearDown();
  }
};

TEST_F(ProfileGameXvfbTest, ANewProfilesLostGameShowsInItsStatisticsAndSummary) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TFirstGameWatch watch;
  g_FirstGameWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayFirstGame, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=40000", "-screenshot=profilegame_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_FirstGameWatch = nullptr;
  EXPECT_EQ(watch.pace.stages,
            (std::vector<std::string>{"main menu", "profile page", "naming", "named", "created",
                                      "main menu with profile", "setup", "game", "game menu", "question", "end menu",
                                      "statistics resources", "statistics gold", "statistics units",
                                      "statistics scores", "statistics resources", "game", "end menu", "question",
                                      "main menu after the game"}));
  EXPECT_EQ(watch.menuName, PLAYER_NAME);
  EXPECT_TRUE(watch.surrender.pausedUnderMenu) << "the game menu pauses the game";
  EXPECT_EQ(watch.localStatus, PLAYER_STATUS_LOST);
  using EPage = CVXUIStatistics::EPage;
  EXPECT_EQ(watch.pagesShown,
            (std::vector<EPage>{EPage::Resources, EPage::GoldProduction, EPage::Units, EPage::Scores, EPage::Resources}));
  EXPECT_TRUE(watch.closeClicked);
  EXPECT_TRUE(watch.leave.yesClicked);
  // The summary the main menu shows: the new profile, one single player
  // game, none of it won.
  EXPECT_EQ(watch.nameAfter, PLAYER_NAME);
  ASSERT_GE(watch.summaryAfter.size(), 3u);
  EXPECT_EQ(watch.summaryAfter[1], "Single player games: 1 (0% won)");
  EXPECT_EQ(watch.summaryAfter[2], "Multiplayer games: 0");
  EXPECT_TRUE(watch.quitClicked);
  // The profile's file holds the game (the program's file system is shut
  // down by now: read the file as it is).
  std::ifstream in(std::string("profiles/") + PLAYER_NAME + "/player.ini");
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("[game0]"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[game1]"), std::string::npos) << "the game entered once";
  std::ifstream list("profiles/profiles.ini");
  const std::string chosen((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_NE(chosen.find(std::string("default=profiles/") + PLAYER_NAME), std::string::npos) << chosen;
  for (const char* picture :
       {"profilegame_mainmenu.bmp", "profilegame_profilepage.bmp", "profilegame_typed.bmp", "profilegame_created.bmp",
        "profilegame_mainmenu_profile.bmp", "profilegame_setup.bmp", "profilegame_game.bmp", "profilegame_gamemenu.bmp",
        "profilegame_question.bmp", "profilegame_endmenu.bmp", "profilegame_statistics_resources.bmp",
        "profilegame_statistics_gold.bmp", "profilegame_statistics_units.bmp", "profilegame_statistics_scores.bmp",
        "profilegame_again_endmenu.bmp", "profilegame_again_question.bmp", "profilegame_mainmenu_after.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

}  // namespace
