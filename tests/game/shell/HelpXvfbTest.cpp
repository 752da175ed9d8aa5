// The help browser as a player meets it, on a real X display over the packs
// the build makes, driven only by SDL clicks: the main menu's Next tip until a
// tip with a help link shows, its help button (the browser opens at the tip's
// topic, Units and Heroes), a line's link to Soldiers, Back, Forward, Close,
// Quit. Screenshots of each stage are kept in the build folder (help_*.bmp).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIList.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct THelpRun {
  TPlayerPace pace;
  i32 phase = 0;
  std::vector<std::string> topics;  // the topic of each help stage
  i32 soldiersLine = -1;
  bool quitClicked = false;
};
THelpRun* g_HelpRun = nullptr;

std::string ShownTopic() {
  if (!g_HelpDialog) return "";
  const TVXHelpTopic* topic = g_HelpDialog->Doc().Topic(g_HelpDialog->CurrentTopic());
  const char* id = topic ? g_HelpDialog->Doc().String(topic->id) : nullptr;
  return id ? id : "";
}

CWindow* ClickSoldiersLine() {
  const auto& lines = g_HelpDialog->Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].link && std::strcmp(lines[i].link, "/Units/Soldiers") == 0 && g_HelpRun) {
      g_HelpRun->soldiersLine = static_cast<i32>(i);
    }
  }
  if (g_HelpRun) (void)ClickProgramListItem(g_HelpDialog->List(), g_HelpRun->soldiersLine);
  return nullptr;
}
CWindow* ClickBack() { return g_HelpDialog->FindChild(HELP_BACK); }
CWindow* ClickForward() { return g_HelpDialog->FindChild(HELP_FORWARD); }
CWindow* ClickClose() { return g_HelpDialog->FindChild(HELP_CLOSE); }

// The help stages: the topic each shows, its name, its picture, its input.
struct THelpStage {
  const char* topic;
  const char* stage;
  const char* picture;
  CWindow* (*input)();
};
const THelpStage HELP_STAGES[] = {
    {"Heroes", "help opened", "help_opened.bmp", ClickSoldiersLine},
    {"Soldiers", "help link", "help_link.bmp", ClickBack},
    {"Heroes", "help back", "help_back.bmp", ClickForward},
    {"Soldiers", "help forward", "help_forward.bmp", ClickClose},
};
constexpr i32 HELP_STAGE_COUNT = 4;

// Plays one input a turn; a stage's input is given again after a while when
// nothing came of it, and the run moves on when the next stage's topic shows.
i32 PlayHelp(TMessage*, i32*) {
  THelpRun* run = g_HelpRun;
  if (!run || !g_OSWindow || !run->pace.Turn()) return 1;
  auto* mainMenu = g_MenuFrame ? ObjectCast<CVXUIMainMenu>(g_MenuFrame->GetCurrentMenu()) : nullptr;
  if (run->phase == 0) {
    if (g_HelpDialog && ShownTopic() == HELP_STAGES[0].topic) {
      run->phase = 1;
    } else if (mainMenu && !g_HelpDialog && run->pace.Note("main menu", "help_mainmenu.bmp") && run->pace.Act()) {
      // Tips go round in order: Next tip until one links to help.
      if (!ClickProgramControl(mainMenu->FindChild(MAINMENU_TIP_HELP))) {
        (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_NEXT_TIP));
      }
    }
    return 1;
  }
  if (run->phase <= HELP_STAGE_COUNT) {
    const THelpStage& stage = HELP_STAGES[run->phase - 1];
    const bool last = run->phase == HELP_STAGE_COUNT;
    if (!last && ShownTopic() == HELP_STAGES[run->phase].topic) {
      ++run->phase;
    } else if (last && !g_HelpDialog) {
      ++run->phase;
    } else if (ShownTopic() == stage.topic && ProgramPagePlaced(g_HelpDialog) &&
               run->pace.Note(stage.stage, stage.picture) && run->pace.Act()) {
      if (run->topics.size() < static_cast<size_t>(run->phase)) run->topics.push_back(ShownTopic());
      if (CWindow* target = stage.input()) (void)ClickProgramControl(target);
    }
    return 1;
  }
  if (!g_HelpDialog && mainMenu && run->pace.Note("main menu again", "help_closed.bmp")) {
    run->quitClicked = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || run->quitClicked;
  }
  return 1;
}

class HelpXvfbTest : public ProgramXvfbTest {
 protected:
  void TearDown() override {
    g_HelpRun = nullptr;
    ProgramXvfbTest::TearDown();
  }
};

TEST_F(HelpXvfbTest, TipHelpOpensTheBrowserLinksBackAndForward) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  ForgetHelpHistory();
  THelpRun run;
  g_HelpRun = &run;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayHelp, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=6000", "-screenshot=help_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_HelpRun = nullptr;
  EXPECT_EQ(run.pace.stages, (std::vector<std::string>{"main menu", "help opened", "help link", "help back",
                                                       "help forward", "main menu again"}));
  EXPECT_EQ(run.topics, (std::vector<std::string>{"Heroes", "Soldiers", "Heroes", "Soldiers"}));
  EXPECT_GE(run.soldiersLine, 0);
  EXPECT_TRUE(run.quitClicked);
  // The history outlives the browser: the tip's topic, then the link.
  ASSERT_EQ(HelpHistory().size(), 2u);
  EXPECT_EQ(HelpHistoryPos(), 1);
  for (const char* picture : {"help_opened.bmp", "help_link.bmp", "help_back.bmp", "help_forward.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
  ForgetHelpHistory();
}

}  // namespace
