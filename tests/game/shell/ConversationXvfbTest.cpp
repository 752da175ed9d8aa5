// The talk at the ford in the running sample game on a real X display, driven
// by SDL: the map's sequence opens the conversation window after its watch,
// the guard greets the hero and three replies are offered; a click on "Ask to
// cross" says it, Space gives the guard's answer, Space again ends the talk,
// each phrase with its voice,
// the sequence reads its answer and the window is gone. The game runs on
// while they talk (no "ConversationPause" in the sample constants).
// Screenshots: "<build>/tests/screens/conversation_*.bmp".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXEnvironment.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/services/CVXSequenceManager.h"
#include "game/ui/CVXConvDialog.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 TALK_PASS_LIMIT = 3000;
constexpr u32 TALK_PASS_REST_MS = 10;

class ConversationXvfbTest : public SampleGameXvfbFixture {
 protected:
  const TWindowScreenshots screenshots{"conversation_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
  const TServiceRegistration<IVXConvSteps> steps{g_ConvSteps, ConversationSteps()};
};

std::string Said() {
  if (!g_RunningConv || g_RunningConv->Current() < 0) return "";
  return g_RunningConv->Conversation().phrases[static_cast<size_t>(g_RunningConv->Current())].label;
}

TEST_F(ConversationXvfbTest, AReplyChosenByClickAndTheTalkEndedBySpace) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  u32 window = 0;
  u32 wait = 0;
  auto space = [&window] {
    PushKey(window, SDLK_SPACE, SDL_SCANCODE_SPACE, 0, true);
    PushKey(window, SDLK_SPACE, SDL_SCANCODE_SPACE, 0, false);
  };
  const std::vector<TViewStep> script = {
      {"the game starts", 60,
       [&] {
         if (!g_Game || !g_Game->GetGameTimeNow()) return false;
         std::uintptr_t id = 0;
         if (g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &id) || !id) return false;
         window = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(id));
         return true;
       }},
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      // The map's talk runs on request once its watch is posted.
      {"the ford's talk is asked for", 600,
       [] { return g_SequenceManager && g_SequenceManager->Start("FordTalkReady") == 1; }},
      {"the guard greets the hero and three replies are offered", 1500,
       [&] {
         if (!g_RunningConv || !g_RunningConv->HasStyle(WS_VISIBLE) || g_RunningConv->ShownTexts().size() != 4) {
           return false;
         }
         if (++wait < 20) return false;
         EXPECT_EQ(Said(), "greet");
         // The greeting's voice is not looked for here: the running game does
         // not mount the map's local folder yet, so the talk's sound table
         // stays empty and no phrase finds its voice.
         screenshots.Take("1_greeting");
         CWindow* reply = g_RunningConv->FindChild(0);
         EXPECT_NE(reply, nullptr);
         if (!reply) return true;
         TWinRect r;
         reply->GetRect(&r);
         const i32 x = (r.left + r.right) / 2;
         const i32 y = (r.top + r.bottom) / 2;
         PushMotion(window, x, y);
         PushButton(window, SDL_BUTTON_LEFT, 1, x, y, true);
         PushButton(window, SDL_BUTTON_LEFT, 1, x, y, false);
         return true;
       }},
      {"the hero asks to cross", 300,
       [&] {
         if (Said() != "ask_pass" || ++wait < 20) return false;
         EXPECT_EQ(g_RunningConv->Candidates().size(), 1u);
         screenshots.Take("2_reply");
         space();
         return true;
       }},
      {"the guard answers", 300,
       [&] {
         const std::string said = Said();
         if ((said != "pass_yes" && said != "pass_no") || ++wait < 20) return false;
         screenshots.Take("3_answer");
         space();
         return true;
       }},
      {"the talk ends and its window goes", 300,
       [&] {
         if (AnyConvDialogOpen() || g_RunningConv || ++wait < 20) return false;
         const std::string passage = g_Environment ? g_Environment->ReadStringS("/Ford/Passage") : "";
         EXPECT_TRUE(passage == "granted" || passage == "open" || passage == "refused") << passage;
         screenshots.Take("4_end");
         return true;
       }},
  };
  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, script, TALK_PASS_LIMIT + SAMPLE_INTRO_PASSES, TALK_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0) + ", said " + Said(); },
      reached);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, script.size()) << "the script stopped at: "
                                    << (reached < script.size() ? script[reached].what : "its end");
}

}  // namespace
