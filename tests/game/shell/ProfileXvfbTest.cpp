// A new player profile made and chosen as a player does it, on a real X
// display, driven only by SDL clicks, typed text and keys: the main menu's
// Profile button, New on the profile page, a name typed, Enter, Choose; the
// main menu comes back with the new name and Quit ends the program.
// Screenshots of each stage are kept in the build folder (profile_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIProfile.h"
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

constexpr char NEW_NAME[] = "Livia Drusilla";

// What the run went through and where the player stands.
struct TProfileWatch {
  std::vector<std::string> stages;
  std::vector<std::string> listed;  // the page's names when it first showed
  std::string menuName;             // the main menu's name after the choice
  u32 wait = 0;                     // messages to let pass before the next input
  bool newClicked = false;
  bool typed = false;
  bool enterSent = false;
  bool chooseClicked = false;
  bool quitClicked = false;
  bool clicked = false;  // a click waits for its effect
  u32 sinceClick = 0;    // inputs since the last click
};
TProfileWatch* g_ProfileWatch = nullptr;

// A click is sent once, and again only when nothing came of it for a while
// (a click the page took before it was laid out is lost).
bool RetryProfileClick(TProfileWatch& watch) {
  if (watch.sinceClick < 40 && watch.clicked) return false;
  watch.clicked = true;
  watch.sinceClick = 0;
  return true;
}

void NoteProfileStage(TProfileWatch& watch, const std::string& stage, const char* picture) {
  if (!watch.stages.empty() && watch.stages.back() == stage) return;
  watch.stages.push_back(stage);
  watch.clicked = false;
  if (picture) KeepProgramPicture(picture);
}

// Plays the player's part one input at a time, each after the screen had
// some messages to settle.
i32 PlayProfile(TMessage*, i32*) {
  TProfileWatch* watch = g_ProfileWatch;
  if (!watch || !g_OSWindow) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  watch->wait = 4;
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  ++watch->sinceClick;
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu)) {
    if (!watch->chooseClicked) {
      NoteProfileStage(*watch, "main menu", "profile_mainmenu.bmp");
      if (RetryProfileClick(*watch)) (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_PROFILE));
    } else {
      NoteProfileStage(*watch, "main menu again", "profile_mainmenu_again.bmp");
      watch->menuName = ProgramTextOf(*mainMenu, MAINMENU_PROFILE_NAME);
      // Again until the program ends: a click the menu took before it was laid out is lost.
      watch->quitClicked = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch->quitClicked;
    }
    return 1;
  }
  auto* page = ObjectCast<CVXUIProfile>(menu);
  if (!page) return 1;
  auto* list = static_cast<CUISList*>(page->GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  if (!page->IsEditing() && !watch->typed) {
    if (watch->stages.back() != "profile page") {
      // The page settles (and is drawn) before the first click.
      NoteProfileStage(*watch, "profile page", nullptr);
      for (i32 i = 0; list && i < list->GetCount(); ++i) watch->listed.emplace_back(list->GetItem(i)->text);
      watch->wait = 20;
      return 1;
    }
    if (!watch->newClicked) KeepProgramPicture("profile_page.bmp");
    if (RetryProfileClick(*watch)) watch->newClicked = ClickProgramControl(page->FindChild(PROFILEPAGE_NEW)) || watch->newClicked;
  } else if (page->IsEditing() && !watch->typed) {
    NoteProfileStage(*watch, "naming", nullptr);
    PushText(ProgramSdlWindowId(), NEW_NAME);
    watch->typed = true;
  } else if (page->IsEditing() && !watch->enterSent) {
    // Enter once the typed name stands in the field.
    if (ProgramTextOf(*page, PROFILEPAGE_EDIT) != NEW_NAME) return 1;
    KeepProgramPicture("profile_typed.bmp");
    const u32 id = ProgramSdlWindowId();
    PushKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
    PushKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
    watch->enterSent = true;
  } else if (!page->IsEditing() && watch->enterSent && !watch->chooseClicked) {
    const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
    if (item && std::string(item->text) == NEW_NAME) {
      NoteProfileStage(*watch, "created", "profile_created.bmp");
      if (RetryProfileClick(*watch)) watch->chooseClicked = ClickProgramControl(page->FindChild(PROFILEPAGE_CHOOSE));
    }
  }
  return 1;
}

// Escape on the profile page: its press chooses the profile and brings the
// main menu back, whose own Escape (on release) is Quit. The release belongs
// to the page: the main menu stays until its Quit is clicked.
struct TEscapeWatch {
  std::vector<std::string> stages;
  u32 wait = 0;
  u32 turns = 0;  // on the first main menu
  bool escapeSent = false;
  bool escapeReleased = false;
  u32 menuTurns = 0;  // turns the main menu stood after the Escape
  bool quitClicked = false;
};
TEscapeWatch* g_EscapeWatch = nullptr;

i32 PlayProfileEscape(TMessage*, i32*) {
  TEscapeWatch* watch = g_EscapeWatch;
  if (!watch || !g_OSWindow) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  watch->wait = 4;
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  auto note = [watch](const std::string& stage, const char* picture) {
    if (!watch->stages.empty() && watch->stages.back() == stage) return;
    watch->stages.push_back(stage);
    if (picture) KeepProgramPicture(picture);
  };
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu)) {
    if (!watch->escapeSent) {
      note("main menu", nullptr);
      // Again now and then: a click the menu took before it was laid out is lost.
      if (watch->turns++ % 40 == 0) (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_PROFILE));
      return 1;
    }
    note("main menu again", nullptr);
    // The key comes up as a player's does, after the main menu is back.
    if (!watch->escapeReleased) {
      PushKey(ProgramSdlWindowId(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, false);
      watch->escapeReleased = true;
      return 1;
    }
    // Long enough for a stray release to have quit the program.
    if (++watch->menuTurns == 30) KeepProgramPicture("profile_escape_menu.bmp");
    if (watch->menuTurns >= 30) {
      watch->quitClicked = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch->quitClicked;
    }
    return 1;
  }
  if (ObjectCast<CVXUIProfile>(menu) && !watch->escapeSent) {
    if (watch->stages.back() != "profile page") {
      note("profile page", nullptr);
      watch->wait = 20;
      return 1;
    }
    KeepProgramPicture("profile_escape_page.bmp");
    PushKey(ProgramSdlWindowId(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
    watch->escapeSent = true;
  }
  return 1;
}

class ProfileXvfbTest : public ProgramXvfbTest {
 protected:
  void TearDown() override {
    g_ProfileWatch = nullptr;
    g_EscapeWatch = nullptr;
    ProgramXvfbTest::TearDown();
  }
};

TEST_F(ProfileXvfbTest, NewProfileNamedAndChosen) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TProfileWatch watch;
  g_ProfileWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayProfile, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=6000", "-screenshot=profile_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_ProfileWatch = nullptr;
  EXPECT_EQ(watch.stages,
            (std::vector<std::string>{"main menu", "profile page", "naming", "created", "main menu again"}));
  // The first start made the default profile, which the page listed.
  EXPECT_EQ(watch.listed, (std::vector<std::string>{"noname"}));
  EXPECT_EQ(watch.menuName, NEW_NAME);
  EXPECT_TRUE(watch.quitClicked);
  // The new profile's folder, and the page's close named it the last used.
  EXPECT_TRUE(std::filesystem::exists("profiles/Livia Drusilla/player.ini"));
  // (The program's file system is shut down by now: read the file as it is.)
  std::ifstream in("profiles/profiles.ini");
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("default=profiles/Livia Drusilla"), std::string::npos) << saved;
  for (const char* picture : {"profile_mainmenu.bmp", "profile_page.bmp", "profile_typed.bmp", "profile_created.bmp",
                              "profile_mainmenu_again.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

TEST_F(ProfileXvfbTest, EscapeOnTheProfilePageDoesNotQuitThroughTheMainMenu) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TEscapeWatch watch;
  g_EscapeWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayProfileEscape, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=6000", "-screenshot=profile_escape_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_EscapeWatch = nullptr;
  EXPECT_EQ(watch.stages, (std::vector<std::string>{"main menu", "profile page", "main menu again"}));
  EXPECT_GE(watch.menuTurns, 30u) << "the main menu took the page's Escape as its Quit";
  EXPECT_TRUE(watch.quitClicked);
}

}  // namespace
