// The chat and the inn travel window in the running program on a real X
// display, driven by SDL keys and clicks. The sample game: the empty bar's
// chat opens the chat, a line typed as text input and sent by Return runs as
// a script statement (outside network games the chat is the player's
// console) and travels as the local player's chat line; the empty bar's
// diplomacy opens the diplomacy dialog with the other players. The sample
// adventure: the inn's window opens over the adventure's overview map with
// the ford's inn current and the glade's inn placed on it, the pointer over
// the glade's inn tells its visit text, and a click changes the map to the
// glade, which closes the window; the game waits while it is open.
// Screenshots: "<build>/tests/screens/dialogs_*.bmp".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/GameFolder.h"
#include "game/modes/IngameChat.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXUIChatDialog.h"
#include "game/ui/CVXUIDiplomacyDialog.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/CVXUIInnTravel.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/harness/AdventureHarness.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Timer.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUITextW.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 DIALOGS_PASS_LIMIT = 2400;
constexpr u32 DIALOGS_PASS_REST_MS = 10;

class InGameDialogsXvfbTest : public SampleGameXvfbFixture {
 protected:
  void SetUp() override {
    SampleGameXvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::error_code ec;
    const std::string adventure = std::string(CGameHarness::ADVENTURE_PATH) + ".BFZP";
    ASSERT_TRUE(std::filesystem::copy_file(BinaryDir() + "/run/" + adventure, adventure, ec)) << ec.message();
  }
  void Screenshot(const std::string& name) const { screenshots.Take(name); }
  // The SDL id of the program's window, 0 until it has one.
  static u32 WindowId() {
    std::uintptr_t id = 0;
    if (g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &id) || !id) return 0;
    return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(id));
  }
  void Run(CGameView& view, const std::vector<TViewStep>& steps, u32& wait) {
    size_t reached = 0;
    const TErrorId err = RunViewSteps(
        view, steps, DIALOGS_PASS_LIMIT, DIALOGS_PASS_REST_MS, screenshots, [&] { wait = 0; },
        [] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0); }, reached);
    CloseIngameChat();
    CloseInnsDialog();
    EndMainLoopGame();
    EXPECT_EQ(err, nullptr) << err;
    EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                     << (reached < steps.size() ? steps[reached].what : "its end");
  }

  const TWindowScreenshots screenshots{"dialogs_"};
  const CProgramServices program;
};

TEST_F(InGameDialogsXvfbTest, AChatLineRunsAsAScriptAndIsSent) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  const std::string line = "EnvWriteInt(\"/chat/said\", 42);";
  u32 window = 0;
  u32 wait = 0;
  const std::vector<TViewStep> steps = {
      {"the game starts", 60,
       [&] {
         if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow() || !g_Environment) return false;
         window = WindowId();
         return window != 0;
       }},
      {"the empty bar's chat button opens the chat", 20,
       [&] {
         g_EmptyBarDialogs->OpenChat(false);
         return ChatDialog() != nullptr;
       }},
      {"the line is typed", 60,
       [&] {
         if (++wait == 5) {
           // Text input comes in pieces of at most 31 bytes.
           for (size_t at = 0; at < line.size(); at += 16) PushText(window, line.substr(at, 16).c_str());
         }
         auto* text = ChatDialog() ? ObjectCast<CUITextW>(ChatDialog()->FindChild(CHAT_LINE)) : nullptr;
         if (!text || ChatDialog()->Line() != line || wait < 15) return false;
         Screenshot("1_chat_typed");
         PushKey(window, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
         PushKey(window, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
         return true;
       }},
      {"Return ran the line and sent it", 120,
       [&] {
         if (ChatDialog()) return false;
         if (g_Environment->ReadIntS("/chat/said") != 42) return false;
         const std::vector<std::string>& said = g_IngameChat.messages;
         if (said.empty() || said.back().find(line) == std::string::npos || ++wait < 20) return false;
         Screenshot("2_chat_sent");
         g_EmptyBarDialogs->OpenDiplomacy();
         return true;
       }},
      {"the empty bar's diplomacy button opens the diplomacy dialog", 40,
       [&] {
         if (!g_DiplomacyDialog || ++wait < 10) return false;
         // The players the settings file names, as the game setup would
         // list them.
         EXPECT_EQ(g_DiplomacyDialog->Listed(), (std::vector<i32>{1, 2, 3}));
         Screenshot("3_diplomacy");
         CloseDiplomacyDialog();
         return true;
       }},
  };
  Run(view, steps, wait);
}

TEST_F(InGameDialogsXvfbTest, TheInnWindowTravelsToTheGlade) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  g_GameSettings = SampleAdventureSettings();
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  u32 window = 0;
  u32 wait = 0;
  u32 timeOpen = 0;
  std::string glade;
  TPoint gladeAt{};
  const std::vector<TViewStep> steps = {
      {"the adventure starts at the ford", 120,
       [&] {
         if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow() || !g_Environment) return false;
         window = WindowId();
         return window != 0 && g_Game->mapName == "sample";
       }},
      {"the inn's window opens over the overview map", 40,
       [&] {
         CVXGroupQuery* query = nullptr;
         if (!g_pNamedObjRegistry || g_pNamedObjRegistry->Find("FordInn", query) || !query) return false;
         const auto& handles = query->GetList().handles;
         auto* hall = handles.empty() ? nullptr : ObjectCast<CVXTownHall>(HandleGet(handles.front()));
         if (!hall || hall->GetInnPath().empty()) return false;
         // The adventure's first environment places both inns on the
         // overview map; the glade's is known before its first visit.
         CVXEnvironment& env = *g_Environment;
         glade = InnsFind(env, "glade", "GladeInn");
         EXPECT_FALSE(glade.empty());
         EXPECT_EQ(InnsGetPos(env, hall->GetInnPath()).x, 420);
         EXPECT_EQ(InnsGetPos(env, hall->GetInnPath()).y, 360);
         EXPECT_EQ(InnsGetPos(env, glade).x, 110);
         EXPECT_EQ(InnsGetPos(env, glade).y, 100);
         // What the inn's order does once it has run its script.
         g_InnTravelDialogHost->Open(*hall);
         timeOpen = g_Game->GetGameTimeNow();
         return g_InnsDialog != nullptr;
       }},
      {"the pointer over the glade's inn tells its visit text", 60,
       [&] {
         if (++wait == 10) {
           const TWinPoint o = g_InnsDialog->Origin();
           gladeAt = TPoint{o.x + 110, o.y + 100};
           PushMotion(window, gladeAt.x, gladeAt.y);
         }
         if (wait < 10 || g_InnsDialog->Selected() < 0) return false;
         auto* status = ObjectCast<CUITextW>(g_InnsDialog->FindChild(INNS_STATUS));
         char text[256] = {};
         EXPECT_TRUE(status && !status->GetText(text, sizeof text));
         EXPECT_STREQ(text, "Click to visit this inn (Glade Inn).");
         EXPECT_EQ(g_Game->GetGameTimeNow(), timeOpen) << "the game waits";
         if (wait < 25) return false;
         Screenshot("4_inns");
         PushButton(window, SDL_BUTTON_LEFT, 1, gladeAt.x, gladeAt.y, true);
         PushButton(window, SDL_BUTTON_LEFT, 1, gladeAt.x, gladeAt.y, false);
         return true;
       }},
      {"the map changes to the glade and the window is gone", 1200,
       [&] {
         if (g_InnsDialog || !g_Game || g_Game->mapName != "glade" || !g_MapWnd) return false;
         if (++wait < 40) return false;
         Screenshot("5_glade");
         return true;
       }},
  };
  Run(view, steps, wait);
}

}  // namespace
