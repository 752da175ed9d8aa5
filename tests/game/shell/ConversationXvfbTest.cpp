// The talk at the ford in the running sample game on a real X display, driven
// by SDL: once the map's watch is posted the guard waits to be talked to;
// the hero (set down near the ford: the walk from his town is long) is
// selected by a click and a right click on the guard sends him; the two
// meet and the conversation window opens: the guard greets the hero, voiced,
// and three replies are offered; a click on "Ask to cross" says it, Space
// gives the guard's answer, Space again ends the talk; then the ferryman's
// talk, which waited its turn, opens and Space ends it; the sequences read
// their answers and the windows are gone. The game runs on while they talk
// (no "ConversationPause" in the sample constants).
// Screenshots: "<build>/tests/screens/conversation_*.bmp".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellLanguage.h"
#include "game/shell/ShellServices.h"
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

// The sample map's hero, the Gauls' GaulHero.
CVXScriptObj* SampleHero() {
  TMapObjList units;
  if (!g_CurrentMap) return nullptr;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    if (object && object->GetPlayerIndex() == 0 && object->GetScriptClass() &&
        object->GetScriptClass()->name == "GaulHero") {
      return object;
    }
  }
  return nullptr;
}

// The ford's guard, the map's named object "FordGuard".
CVXScriptObj* FordGuard() {
  CVXGroupQuery* named = g_pNamedObjRegistry ? g_pNamedObjRegistry->Get("FordGuard") : nullptr;
  if (!named || named->GetList().handles.empty()) return nullptr;
  return ObjectCast<CVXScriptObj>(HandleGet(named->GetList().handles[0]));
}

std::string Said() {
  if (!g_RunningConv || g_RunningConv->Current() < 0) return "";
  return g_RunningConv->Conversation().phrases[static_cast<size_t>(g_RunningConv->Current())].label;
}

TEST_F(ConversationXvfbTest, AReplyChosenByClickAndTheTalkEndedBySpace) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  // The language as the program's start chooses it: the talk's translation
  // and voices come from its local folder.
  ASSERT_TRUE(g_Language.SetLanguage(ChooseStartLanguage(nullptr).c_str()));
  const CShellLanguageScope language;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  u32 window = 0;
  u32 wait = 0;
  CVXScriptObj* hero = nullptr;
  CVXScriptObj* guard = nullptr;
  auto click = [&window](TPoint at, u8 button) {
    PushMotion(window, at.x, at.y);
    PushButton(window, button, 1, at.x, at.y, true);
    PushButton(window, button, 1, at.x, at.y, false);
  };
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
      {"the guard waits to be talked to", 600,
       [&] {
         if (!g_TalkWaitList || g_TalkWaitList->Entries().empty()) return false;
         hero = SampleHero();
         guard = FordGuard();
         EXPECT_TRUE(hero && guard);
         if (!hero || !guard) return true;
         hero->SetPosition(TPoint{guard->GetPos().x - 260, guard->GetPos().y}, true, true);
         const TPoint between =
             CVXVisibleManager::MapToScreen(guard->GetPos().x - 130, guard->GetPos().y);
         g_VisibleManager->CenterView(between.x, between.y);
         return true;
       }},
      {"a click selects the hero", 60,
       [&] {
         if (!hero) return true;
         if (++wait == 10) click(MapViewWindowPoint(hero->GetPos()), SDL_BUTTON_LEFT);
         return view.UserInput()->GetSelection().GetHandles() == std::vector<THandle>{hero->handle};
       }},
      {"the guard shows as a talker and a right click sends the hero", 60,
       [&] {
         if (!hero || !guard) return true;
         if (++wait < 10) return false;
         screenshots.Take("0_talker");
         click(MapViewWindowPoint(guard->GetPos()), SDL_BUTTON_RIGHT);
         return true;
       }},
      {"the guard greets the hero and three replies are offered", 1500,
       [&] {
         if (!g_RunningConv || !g_RunningConv->HasStyle(WS_VISIBLE) || g_RunningConv->ShownTexts().size() != 4) {
           return false;
         }
         if (++wait < 20) return false;
         EXPECT_EQ(Said(), "greet");
         // The greeting's voice, spoken while the game was packed.
         EXPECT_EQ(g_RunningConv->Conversation().phrases[static_cast<size_t>(g_RunningConv->Current())].sound,
                   "LocalMapData/conversations/ford_guard_Phrase2.wav");
         EXPECT_TRUE(hero && g_RunningConv->IsActor(hero->handle) && guard && g_RunningConv->IsActor(guard->handle));
         EXPECT_EQ(g_ConvSpeaker, guard ? guard->handle : HANDLE_NONE);
         // The guard, who talks, is marked in the speaker's colour.
         const auto* marked = guard ? ObjectCast<CVXVisibleObj>(guard->Visible) : nullptr;
         EXPECT_EQ(marked ? marked->highlight : 0, UNIT_COLOUR_SPEAKER);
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
      {"the ferryman's talk opens after the guard's", 300,
       [&] {
         if (!g_RunningConv || g_RunningConv->Conversation().name != "FordFerryman" ||
             !g_RunningConv->HasStyle(WS_VISIBLE) || ++wait < 20) {
           return false;
         }
         const std::string passage = g_Environment ? g_Environment->ReadStringS("/Ford/Passage") : "";
         EXPECT_TRUE(passage == "granted" || passage == "open" || passage == "refused") << passage;
         // Asked for while the guard talked, before his answer.
         EXPECT_EQ(Said(), "ferry_first");
         screenshots.Take("4_ferryman");
         space();
         return true;
       }},
      {"both talks end and their windows go", 300,
       [&] {
         if (AnyConvDialogOpen() || g_RunningConv || ++wait < 20) return false;
         EXPECT_EQ(g_Environment ? g_Environment->ReadIntS(CVXConvDialog::FinishedKey("FordFerryman")) : 0, 1);
         screenshots.Take("5_end");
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
