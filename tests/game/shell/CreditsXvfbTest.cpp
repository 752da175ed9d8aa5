// The credits page as a player reaches it, on a real X display over the
// packs the build makes: the main menu's Credits button (by the menu path),
// the text scrolling, "owl" typed by SDL keys and Enter showing its picture,
// Escape back to a new main menu. Screenshots are kept in the build folder
// (credits_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/CVXUICreditsMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// What the run went through, seen by a message filter.
struct TCreditsWatch {
  std::vector<std::string> stages;
  u32 creditsMessages = 0;
  bool typed = false;
  bool escaped = false;
  bool pictureShown = false;
  u32 pictureMessages = 0;
  i32 scrolled = 0;  // pixels the text has risen
};
TCreditsWatch* g_CreditsWatch = nullptr;

u32 CreditsWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

void PressCreditsKey(u32 id, SDL_Keycode key, SDL_Scancode scancode) {
  PushKey(id, key, scancode, 0, true);
  PushKey(id, key, scancode, 0, false);
}

i32 WatchCredits(TMessage*, i32*) {
  TCreditsWatch* watch = g_CreditsWatch;
  if (!watch || !g_MenuFrame) return 1;
  CVXUIMenu* page = g_MenuFrame->GetCurrentMenu();
  std::string stage;
  if (ObjectCast<CVXUICreditsMenu>(page)) stage = "credits";
  if (ObjectCast<CVXUIMainMenu>(page)) stage = "main menu";
  if (!stage.empty() && (watch->stages.empty() || stage != watch->stages.back())) watch->stages.push_back(stage);
  auto* credits = ObjectCast<CVXUICreditsMenu>(page);
  if (!credits || watch->escaped) return 1;
  TWinRect text;
  credits->GetCreditsText()->GetRect(&text);
  ++watch->creditsMessages;
  // The text starts just below its window and rises from there.
  TWinRect clip;
  credits->GetClipWindow()->GetRect(&clip);
  watch->scrolled = clip.bottom - 1 - text.top;
  if (watch->creditsMessages == 300 && !watch->typed) {
    KeepProgramPicture("credits_scrolling.bmp");
    const u32 id = CreditsWindowId();
    PressCreditsKey(id, SDLK_o, SDL_SCANCODE_O);
    PushText(id, "o");
    PressCreditsKey(id, SDLK_w, SDL_SCANCODE_W);
    PushText(id, "w");
    PressCreditsKey(id, SDLK_l, SDL_SCANCODE_L);
    PushText(id, "l");
    PressCreditsKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN);
    watch->typed = true;
  }
  if (watch->typed && !watch->pictureShown && credits->GetPictureWindow()->GetPicture()) watch->pictureShown = true;
  if (watch->pictureShown && ++watch->pictureMessages == 40) {
    KeepProgramPicture("credits_owl.bmp");
    PressCreditsKey(CreditsWindowId(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    watch->escaped = true;
  }
  return 1;
}

using CreditsXvfbTest = ProgramXvfbTest;

TEST_F(CreditsXvfbTest, CreditsScrollATypedWordShowsItsPictureAndEscapeGoesBack) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TCreditsWatch watch;
  g_CreditsWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchCredits, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-menupath=4102", "-frames=3000",
                                   "-screenshot=credits_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_CreditsWatch = nullptr;
  EXPECT_EQ(watch.stages, (std::vector<std::string>{"main menu", "credits", "main menu"}));
  EXPECT_GT(watch.scrolled, 0);
  EXPECT_TRUE(watch.pictureShown);
  EXPECT_TRUE(watch.escaped);
  for (const char* picture : {"credits_scrolling.bmp", "credits_owl.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

}  // namespace
