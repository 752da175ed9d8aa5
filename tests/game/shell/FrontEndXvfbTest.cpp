// The program as a player starts it, on a real X display, over the packs the
// build makes: the main menu; by the menu path Adventures and Back, Credits
// and Back, Single game (the setup page) and Back; the path's last id quits
// (a game played from the setup page, Esc and the main menu after it are
// SetupXvfbTest's). Screenshots of each stage are kept in the build folder
// (frontend_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/CVXUIAdventureMenu.h"
#include "game/frontend/CVXUICreditsMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// What the run went through, seen by a message filter.
struct TFrontEndWatch {
  std::vector<std::string> stages;
  u32 gameMessages = 0;
  u32 leaveMessages = 0;
  bool escapeSent = false;
  TGameMenuQuit leave{"frontend_"};
  std::string Last() const { return stages.empty() ? "" : stages.back(); }
};
TFrontEndWatch* g_Watch = nullptr;

// Notes each new stage (a page shown, the game) with a picture of the one
// before it left, and presses Esc once the game has run a while.
i32 WatchFrontEnd(TMessage*, i32*) {
  TFrontEndWatch* watch = g_Watch;
  if (!watch) return 1;
  std::string stage;
  if (g_Game) {
    stage = "game";
  } else if (g_MenuFrame && ObjectCast<CVXUIAdventureMenu>(g_MenuFrame->GetCurrentMenu())) {
    stage = "adventures";
  } else if (g_MenuFrame && ObjectCast<CVXUICreditsMenu>(g_MenuFrame->GetCurrentMenu())) {
    stage = "credits";
  } else if (g_MenuFrame && ObjectCast<CVXUIMultiplayerGame>(g_MenuFrame->GetCurrentMenu())) {
    stage = "setup";
  } else if (g_MenuFrame && ObjectCast<CVXUIMainMenu>(g_MenuFrame->GetCurrentMenu())) {
    stage = "main menu";
  }
  if (!stage.empty() && stage != watch->Last()) {
    watch->stages.push_back(stage);
  }
  if (stage == "adventures") KeepProgramPicture("frontend_adventures.bmp");
  if (stage == "credits") KeepProgramPicture("frontend_credits.bmp");
  if (stage == "main menu" && watch->escapeSent) KeepProgramPicture("frontend_mainmenu_again.bmp");
  // The game is left through its menu: Esc, Quit, Yes, an input every few
  // messages.
  if (stage == "game" && watch->leave.escapeSent) KeepProgramMessagesComing();
  if (stage == "game" && (watch->leave.escapeSent || ++watch->gameMessages == 200) &&
      ++watch->leaveMessages % 4 == 1) {
    if (!watch->leave.escapeSent) KeepProgramPicture("frontend_game.bmp");
    (void)StepQuitGame(watch->leave);
    watch->escapeSent = true;
  }
  return 1;
}

class FrontEndXvfbTest : public ProgramXvfbTest {
 protected:
  void TearDown() override {
    g_Watch = nullptr;
    ProgramXvfbTest::TearDown();
  }
};

TEST_F(FrontEndXvfbTest, AdventuresCreditsSetupPageAndQuit) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TFrontEndWatch watch;
  g_Watch = &watch;
  // The filter goes on once the program's queue exists, just before the
  // front end starts.
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchFrontEnd, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-menupath=4105,4102,4102,4097,4098,36871,4103", "-frames=4000",
                                   "-screenshot=frontend_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_Watch = nullptr;
  EXPECT_EQ(watch.stages, (std::vector<std::string>{"main menu", "adventures", "main menu", "credits", "main menu",
                                                    "setup", "main menu"}));
  for (const char* picture : {"frontend_adventures.bmp", "frontend_credits.bmp", "frontend_end.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
  std::error_code ec;
  std::filesystem::copy_file("frontend_end.bmp", BinaryDir() + "/frontend_end.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
  // The frame saved the user's settings (the name as the disk spells it)
  // with the tip position of the four main menus.
  const std::string saved = dir.Read(std::filesystem::exists("Settings.ini") ? "Settings.ini" : "settings.ini");
  EXPECT_NE(saved.find("LastTip=3"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Resolution=1"), std::string::npos) << saved;
}

}  // namespace
