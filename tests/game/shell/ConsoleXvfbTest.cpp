// The developer console in the running sample game on a real X display,
// driven by SDL keys and text: F11, bound by the shipped data/scdebug.xml,
// released over the map view prints the game time on the message console;
// console lines typed into the chat and sent by Return run as statements:
// pr prints, clock (a bare name: a call) runs, pr(clock()) prints the time,
// ExploreAll uncovers every cell for the local player. Screenshots:
// "<build>/tests/screens/console_*.bmp".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/IngameChat.h"
#include "game/modes/TVXGameSettings.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXUIChatDialog.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/base/Timer.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 CONSOLE_PASS_LIMIT = 1600;
constexpr u32 CONSOLE_PASS_REST_MS = 10;

// Whether the game's message console holds a line that the test accepts.
template <class TAccept>
bool ConsoleHolds(TAccept&& accept) {
  // Before a game or its console exists the answer is false, so a step that polls this tries again
  // on its next pass.
  CVXConsole* console = g_Game ? g_Game->GetConsole() : nullptr;
  if (!console) return false;
  for (i32 i = 0; i < console->GetLineCount(); ++i) {
    const char* text = console->GetLine(i).GetText();
    // The scan ends at the first accepted line. A predicate that refuses a line still gets to see
    // the later ones, which the clock count below relies on.
    if (text && accept(std::string(text))) return true;
  }
  return false;
}

// "h:mm:ss".
bool IsClockText(const std::string& text) {
  // The size test comes first so that size() - 6 can't wrap below zero. "0:01:23" has 7
  // characters, with colons at 4 and 1. Only the shape is tested, so "0:99:99" passes too.
  return text.size() >= 7 && text[text.size() - 3] == ':' && text[text.size() - 6] == ':' &&
         text.find_first_not_of("0123456789:") == std::string::npos;
}


// The members outlive the test body, and so the cache, services and view that are local to it.
class ConsoleXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"console_"};
  const CProgramServices program;
};

TEST_F(ConsoleXvfbTest, ABoundKeyAndTypedLinesRunOnTheConsole) {
#if defined(__SANITIZE_ADDRESS__)
  // Declared first so that allocations this thread makes in the rest of the body are left out of
  // the leak report.
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  // The program's font, which the message console writes with.
  void* font = nullptr;
  ASSERT_EQ(g_ResourceCache->Load(RESOURCE_AAFONT, "fonts/Tahoma16b.apf", &font, RESOURCE_EXTRA_NONE), nullptr);
  g_DefaultFont = static_cast<CAAFont*>(font);
  struct TFontScope {
    // Runs on an early return from a failed ASSERT too. Being declared after the cache and before
    // the services and view, it releases the font once those two are gone but while the cache
    // still stands. The global is cleared before the release, so it never points at a released
    // font.
    ~TFontScope() {
      void* loaded = g_DefaultFont;
      g_DefaultFont = nullptr;
      if (loaded && g_ResourceCache) (void)g_ResourceCache->Release(RESOURCE_AAFONT, &loaded);
    }
  } fontScope;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  u32 window = 0;
  u32 wait = 0;
  // Types one line into the chat over some passes and sends it with Return.
  auto typeLine = [&](const std::string& line) {
    // Called once per pass and false until the line is sent: pass 1 opens the chat, pass 5 types,
    // and Return goes out on pass 10 at the earliest.
    if (++wait == 1) g_EmptyBarDialogs->OpenChat(false);
    if (wait == 5) {
      // Cut by bytes, which suits the ASCII lines used here: the 29 characters of the hello line
      // go as 16 and 13.
      for (size_t at = 0; at < line.size(); at += 16) PushText(window, line.substr(at, 16).c_str());
    }
    // Return is held back until the chat shows exactly the line, so a half-arrived text is never
    // sent.
    if (!ChatDialog() || ChatDialog()->Line() != line || wait < 10) return false;
    PushKey(window, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
    PushKey(window, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
    return true;
  };
  const std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts", 60,
       [&] {
         window = RunningGameWindow();
         if (!window || !g_Game->GetConsole()) return false;
         // Emptied so that the lines matched later were printed after this point.
         g_Game->GetConsole()->Clear();
         if (g_Desktop) g_Desktop->SetFocus(g_MapWnd);
         return true;
       }},
      {"F11 released over the map view prints the game time", 80,
       [&] {
         // Equality, not a minimum, so the key is pushed once and later passes only poll.
         if (++wait == 3) {
           PushKey(window, SDLK_F11, SDL_SCANCODE_F11, 0, true);
           PushKey(window, SDLK_F11, SDL_SCANCODE_F11, 0, false);
         }
         if (!ConsoleHolds(IsClockText) || wait < 10) return false;
         Screenshot("1_bound_key");
         return true;
       }},
      {"a typed pr line", 80, [&] { return typeLine("pr(\"hello from the console\");"); }},
      {"prints its text", 80,
       [&] {
         // The whole line must match, so an echo of the typed statement would not count. The wait
         // below starts only once the chat is gone and the text is there.
         if (ChatDialog() || !ConsoleHolds([](const std::string& t) { return t == "hello from the console"; })) {
           return false;
         }
         if (++wait < 10) return false;
         Screenshot("2_pr");
         return true;
       }},
      {"a bare clock runs as a call", 80, [&] { return typeLine("clock"); }},
      {"its chat closes", 80, [] { return !ChatDialog(); }},
      {"and pr(clock()) prints the time", 80, [&] { return typeLine("pr(clock());"); }},
      {"the time is on the console", 80,
       [&] {
         if (ChatDialog()) return false;
         // F11's line is already one match, so two are needed to show a newly printed time. The
         // first match sets clocks to 1 and is refused, the scan goes on, and the second ends it.
         // The count starts afresh each pass.
         i32 clocks = 0;
         (void)ConsoleHolds([&](const std::string& t) { return IsClockText(t) && ++clocks >= 2; });
         if (clocks < 2 || ++wait < 10) return false;
         Screenshot("3_clock");
         return true;
       }},
      {"ExploreAll typed", 80, [&] { return typeLine("ExploreAll"); }},
      {"uncovers the whole map", 80,
       [&] {
         if (ChatDialog() || !g_CurrentMap || !g_Game->GetLocalPlayer()) return false;
         const TRect bounds = g_CurrentMap->GetBounds();
         const u32 player = g_Game->GetLocalPlayer()->ID;
         // Two opposite corners are sampled, 10 units inside the bounds: for 0 to 1000 that is
         // (10, 10) and (990, 990). If either is still covered, the step polls again.
         for (const TPoint corner : {TPoint{bounds.left + 10, bounds.top + 10},
                                     TPoint{bounds.right - 10, bounds.bottom - 10}}) {
           if (!g_CurrentMap->GetExploration().IsExplored(corner, player)) return false;
         }
         if (++wait < 20) return false;
         Screenshot("4_explored");
         return true;
       }},
  };
  size_t reached = 0;
  // The steps share one wait counter, and their tests for passes 1, 3 and 5 need it to start from
  // zero, hence the reset callback.
  const TErrorId err = RunViewSteps(
      view, steps, CONSOLE_PASS_LIMIT, CONSOLE_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0); }, reached);
  // Reached also when the script stopped with the chat still open, so the chat is closed before
  // the game ends. The checks come after both calls.
  CloseIngameChat();
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  // A finished script leaves reached equal to the size, so the step's name is looked up only below
  // it.
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
