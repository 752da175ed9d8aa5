// Saving and loading through the saved-game pages on a real X display: a
// first run plays the sample game, opens the save page over it as the game
// menu does, names the save "one" and clicks Save; a second run starts in the
// main menu, whose Saved games button opens the load page on the scenario
// saves with "one" selected; Load ends the front end, the program loads the
// save and the game runs on; Esc brings the main menu back and Quit ends the
// program. Screenshots of each stage are kept in the build folder
// (savedgames_*.bmp). A third run loads a damaged save from the main menu:
// the load page stands alone over the menu frame, and the failure's box
// shows over a clean screen until OK brings the main menu back
// (failedload_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/frontend/SavedGamePages.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/SavedGames.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/gfx/CBitmap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct TSavedGamesWatch {
  std::vector<std::string> stages;
  bool loadRun = false;   // the second run: load from the main menu
  u32 wait = 0;           // messages to let pass before the next input
  u32 gameMessages = 0;
  bool saveOpened = false;
  bool saveClicked = false;
  TGameMenuQuit leave{"savedgames_"};  // the game left through its menu
  bool quitClicked = false;
  bool loadClicked = false;
  std::string savedPath;  // the save the first run wrote
  std::string listed;     // the load page's selected item
  i32 loadKind = 0;
  std::string loaded;     // the save the second run's game came from
  u32 loadedTicks = 0;
  u32 firstTicks = 0;     // the loaded game's tick count when first seen
};
TSavedGamesWatch* g_SavedGamesWatch = nullptr;

void NoteStage(TSavedGamesWatch& watch, const std::string& stage, const char* picture) {
  if (!watch.stages.empty() && watch.stages.back() == stage) return;
  watch.stages.push_back(stage);
  if (picture) KeepProgramPicture(picture);
}

// The first run: the save page over the running game, "one", Save.
void PlaySave(TSavedGamesWatch& watch) {
  if (CVXUISaveGamePage* page = g_SaveGamePage) {
    // Messages pass while the page is being made; it is pressed once it is
    // open and modal.
    if (!g_Desktop || g_Desktop->GetModal() != page) return;
    if (watch.stages.empty() || watch.stages.back() != "save page") {
      // The page paints before it is pressed (messages pass slowly over the
      // paused game).
      NoteStage(watch, "save page", nullptr);
      watch.wait = 60;
      return;
    }
    if (!watch.saveClicked) {
      KeepProgramPicture("savedgames_savepage.bmp");
      auto* name = static_cast<CUITextW*>(page->GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
      if (name) (void)name->SetText("one", 1);
      watch.savedPath = page->GetFolder() + "one.snr";
      watch.saveClicked = ClickProgramControl(page->FindChild(SAVEDPAGE_ACTION));
    }
    return;
  }
  if (!g_Game) return;
  NoteStage(watch, watch.saveClicked ? "saved" : "game", nullptr);
  // The screen shows the game once its first ticks have run.
  if (!watch.saveOpened && g_Game->gameTime.tickCount > 20 && ++watch.gameMessages >= 10) {
    KeepProgramPicture("savedgames_first_game.bmp");
    watch.saveOpened = OpenSavePage(SAVED_KIND_SCENARIO, PAGE_ORIGIN_GAME_MENU) == nullptr && g_SaveGamePage;

  } else if (watch.saveClicked) {
    (void)StepQuitGame(watch.leave);
  }
}

// The second run: Saved games, Load, the loaded game, its menu's Quit, Quit.
void PlayLoad(TSavedGamesWatch& watch) {
  if (g_Game) {
    if (watch.stages.empty() || watch.stages.back() != "loaded game") watch.firstTicks = g_Game->gameTime.tickCount;
    NoteStage(watch, "loaded game", nullptr);
    if (watch.leave.escapeSent) {
      (void)StepQuitGame(watch.leave);
    } else if (g_Game->gameTime.tickCount > watch.firstTicks + 20 && ++watch.gameMessages >= 20) {
      KeepProgramPicture("savedgames_loaded_game.bmp");
      watch.loaded = g_LastSavedGame;
      watch.loadedTicks = g_Game->gameTime.tickCount;
      (void)StepQuitGame(watch.leave);
    }
    return;
  }
  if (CVXUILoadGamePage* page = g_LoadGamePage) {
    if (!g_Desktop || g_Desktop->GetModal() != page) return;
    if (watch.stages.empty() || watch.stages.back() != "load page") {
      NoteStage(watch, "load page", nullptr);
      watch.wait = 10;
      return;
    }
    KeepProgramPicture("savedgames_loadpage.bmp");
    watch.loadKind = page->GetKind();
    watch.listed = page->SelectedName();
    watch.loadClicked = ClickProgramControl(page->FindChild(SAVEDPAGE_ACTION)) || watch.loadClicked;
    return;
  }
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu)) {
    // The menu under the closed load page until the front end ends.
    if (watch.loadClicked && !watch.leave.escapeSent) return;
    NoteStage(watch, "main menu", watch.leave.escapeSent ? "savedgames_mainmenu_again.bmp" : "savedgames_mainmenu.bmp");
    if (!watch.leave.escapeSent) {
      (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_SAVED));
    } else {
      watch.quitClicked = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch.quitClicked;
    }
  }
}

i32 PlaySavedGames(TMessage*, i32*) {
  TSavedGamesWatch* watch = g_SavedGamesWatch;
  if (!watch || !g_OSWindow) return 1;
  // A paused game under its menu posts nothing of its own.
  if (g_Game && watch->leave.escapeSent) KeepProgramMessagesComing();
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  watch->wait = 4;
  if (watch->loadRun) {
    PlayLoad(*watch);
  } else {
    PlaySave(*watch);
  }
  return 1;
}

class SavedGamesXvfbTest : public ProgramXvfbTest {
 protected:
  void TearDown() override {
    g_SavedGamesWatch = nullptr;
    ProgramXvfbTest::TearDown();
  }
  // One run of the program with the watch's player.
  int Run(TSavedGamesWatch& watch, std::vector<const char*> args) {
    g_SavedGamesWatch = &watch;
    CShellTraceScope trace;
    trace.onEvent = [](const std::string& event) {
      if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlaySavedGames, 0);
    };
    const int result = ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data()));
    g_SavedGamesWatch = nullptr;
    return result;
  }
};

TEST_F(SavedGamesXvfbTest, ASaveFromTheSavePageLoadsFromTheMainMenu) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TSavedGamesWatch first;
  EXPECT_EQ(Run(first, {"./zvgame", "-nosplash", "-settings=data/settings.xml", "-frames=3000"}), 0);
  EXPECT_EQ(first.stages, (std::vector<std::string>{"game", "save page", "saved"}));
  ASSERT_FALSE(first.savedPath.empty());
  EXPECT_TRUE(std::filesystem::exists(first.savedPath)) << first.savedPath;
  // The picture beside it is the preview's size (read from its bytes: the
  // program's file system is gone with the run).
  std::ifstream in(first.savedPath + ".bmp", std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> preview = ReadBmp(&file, &err);
  ASSERT_NE(preview, nullptr) << err;
  EXPECT_EQ(preview->GetWidth(), SAVED_PREVIEW_WIDTH);
  EXPECT_EQ(preview->GetHeight(), SAVED_PREVIEW_HEIGHT);

  TSavedGamesWatch second;
  second.loadRun = true;
  EXPECT_EQ(Run(second, {"./zvgame", "-nosplash", "-frames=20000", "-screenshot=savedgames_end.bmp"}), 0);
  EXPECT_EQ(second.stages,
            (std::vector<std::string>{"main menu", "load page", "loaded game", "main menu"}));
  EXPECT_EQ(second.loadKind, SAVED_KIND_SCENARIO);
  EXPECT_EQ(second.listed, "one");
  EXPECT_EQ(second.loaded, first.savedPath);
  EXPECT_GT(second.loadedTicks, second.firstTicks);
  EXPECT_TRUE(second.leave.yesClicked);
  EXPECT_TRUE(second.quitClicked);
  for (const char* picture : {"savedgames_first_game.bmp", "savedgames_savepage.bmp", "savedgames_mainmenu.bmp",
                              "savedgames_loadpage.bmp", "savedgames_loaded_game.bmp",
                              "savedgames_mainmenu_again.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

// The third run: a damaged save in the profile's folder, Saved games, Load,
// the failure's box, OK, Quit. What the screen shows is sampled where the
// faults stood: the main menu around the load page, the box's area.
struct TFailedLoadWatch {
  TPlayerPace pace;
  u32 startedAt = 0;
  bool saveWritten = false;
  bool loadClicked = false;
  bool okClicked = false;
  bool quitClicked = false;
  bool timedOut = false;
  i32 boxMoves = 0;
  std::string boxText;
  TWinRect menuRect{};  // the main menu as it stood under the load page
  std::vector<u32> menuStrip;  // the main menu's band above the load page, as first shown
  i32 stripUnchanged = -1;     // of menuStrip, the pixels the load page's screen still shows
  i32 boxPixels = 0;           // sampled in the box's area
  i32 boxBlack = -1;           // of them, black
  std::vector<u32> menuPixels;  // the main menu as first shown
  i32 menuLeft = -1;            // of its pixels outside the box, those the box's screen still shows
  i32 menuOutside = 0;
};
TFailedLoadWatch* g_FailedLoadWatch = nullptr;

// How many pixels of before (SampleProgramPicture of r) the screen still shows,
// outside the rectangle ex; outside counts those compared.
i32 UnchangedOutside(const std::vector<u32>& before, const TWinRect& r, const TWinRect& ex, i32& outside) {
  CBitmap* surface = g_OSWindow ? g_OSWindow->GetSurface() : nullptr;
  i32 unchanged = 0;
  outside = 0;
  size_t i = 0;
  for (i32 y = r.top; y <= r.bottom; y += 4) {
    for (i32 x = r.left; x <= r.right; x += 4, ++i) {
      if (!surface || i >= before.size() || ex.Contains(x, y)) continue;
      ++outside;
      if (surface->GetPixel(x, y) == before[i]) ++unchanged;
    }
  }
  return unchanged;
}

// The band of the main menu above the load page (the page is centred on it).
TWinRect MenuBandAbovePage(const TWinRect& menu, const TWinRect& page) {
  TWinRect band = menu;
  band.bottom = static_cast<i16>(page.top - 1);
  return band;
}

void PlayFailedLoad(TFailedLoadWatch& watch) {
  TPlayerPace& pace = watch.pace;
  if (UIMessageBoxOpen()) {
    auto* box = ObjectCast<CUIIniDialog>(g_Desktop ? g_Desktop->GetModal() : nullptr);
    if (!box || !box->HasStyle(WS_VISIBLE) || !CentredOnDesktop(box)) return;
    TWinRect r;
    box->GetRect(&r);
    if (!pace.Note("box")) return;
    // The player's mouse crosses the box for a while before OK.
    if (watch.boxMoves < 20) {
      const i32 step = watch.boxMoves++;
      PushMotion(ProgramSdlWindowId(), r.left + (r.right - r.left) * step / 20, r.top + (r.bottom - r.top) * step / 20);
      return;
    }
    KeepProgramPicture("failedload_box.bmp");
    if (!pace.Act()) return;
    watch.boxText = ProgramTextOf(*box, 666);
    const std::vector<u32> pixels = SampleProgramPicture(r);
    watch.boxPixels = static_cast<i32>(pixels.size());
    watch.boxBlack = 0;
    for (u32 pixel : pixels) {
      if (pixel == 0) ++watch.boxBlack;
    }
    watch.menuLeft = UnchangedOutside(watch.menuPixels, watch.menuRect, r, watch.menuOutside);
    watch.okClicked = ClickProgramControl(box->FindChild(1)) || watch.okClicked;
    return;
  }
  if (CVXUILoadGamePage* page = g_LoadGamePage) {
    if (!g_Desktop || g_Desktop->GetModal() != page || !CentredOnDesktop(page)) return;
    if (!pace.Note("load page", "failedload_loadpage.bmp") || !pace.Act()) return;
    TWinRect r;
    page->GetRect(&r);
    i32 compared = 0;
    watch.stripUnchanged = UnchangedOutside(watch.menuStrip, MenuBandAbovePage(watch.menuRect, r), TWinRect{}, compared);
    watch.loadClicked = ClickProgramControl(page->FindChild(SAVEDPAGE_ACTION)) || watch.loadClicked;
    return;
  }
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu);
  if (!mainMenu || !ProgramPagePlaced(mainMenu)) return;
  if (!watch.okClicked) {
    if (!watch.saveWritten && g_CurrentProfile) {
      // Bytes no save begins with, where the load page looks.
      std::ofstream(g_CurrentProfile->folder + "/broken.snr", std::ios::binary) << std::string(4096, 'x');
      watch.saveWritten = true;
    }
    if (!pace.Note("main menu", "failedload_mainmenu.bmp") || !pace.Act()) return;
    mainMenu->GetRect(&watch.menuRect);
    // The load page is the saved-game template's size, centred as the menu.
    TWinRect page = watch.menuRect;
    page.top = static_cast<i16>((watch.menuRect.top + watch.menuRect.bottom) / 2 - 230);
    watch.menuStrip = SampleProgramPicture(MenuBandAbovePage(watch.menuRect, page));
    watch.menuPixels = SampleProgramPicture(watch.menuRect);
    (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_SAVED));
    return;
  }
  if (!pace.Note("main menu again", "failedload_mainmenu_again.bmp")) return;
  watch.quitClicked = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch.quitClicked;
}

i32 PlayFailedLoadFilter(TMessage*, i32*) {
  TFailedLoadWatch* watch = g_FailedLoadWatch;
  if (!watch || !g_OSWindow) return 1;
  KeepProgramMessagesComing();
  // The run shows its box, so nothing bounds it but this: a run that stands
  // still is ended as a window's close would end it.
  if (watch->startedAt == 0) watch->startedAt = TPlayerPace::Now();
  if (!watch->timedOut && TPlayerPace::Now() - watch->startedAt > 120000) {
    watch->timedOut = true;
    PushQuit();
  }
  if (!watch->pace.Turn()) return 1;
  PlayFailedLoad(*watch);
  return 1;
}

// A load from the main menu that fails: no run limit, so that the failure
// shows its box as it does to a player.
TEST_F(SavedGamesXvfbTest, AFailedLoadFromTheMainMenuShowsItsBoxOverACleanScreen) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TFailedLoadWatch watch;
  g_FailedLoadWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayFailedLoadFilter, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_FailedLoadWatch = nullptr;
  EXPECT_FALSE(watch.timedOut);
  EXPECT_EQ(watch.pace.stages, (std::vector<std::string>{"main menu", "load page", "box", "main menu again"}));
  EXPECT_TRUE(watch.loadClicked);
  EXPECT_FALSE(watch.boxText.empty());
  // The main menu does not show around the load page: at most a tenth of
  // its band above the page is unchanged.
  ASSERT_FALSE(watch.menuStrip.empty());
  EXPECT_GE(watch.stripUnchanged, 0);
  EXPECT_LT(watch.stripUnchanged * 10, static_cast<i32>(watch.menuStrip.size())) << "the main menu shows around the load page";
  // The front end has gone from the screen behind the box: at most a tenth
  // of the main menu's pixels around the box are unchanged.
  ASSERT_GT(watch.menuOutside, 0);
  EXPECT_LT(watch.menuLeft * 10, watch.menuOutside) << "the main menu stays drawn behind the failure's box";
  // The box is drawn whole: nothing paints black over it.
  ASSERT_GT(watch.boxPixels, 0);
  EXPECT_LT(watch.boxBlack * 10, watch.boxPixels) << watch.boxBlack << " of " << watch.boxPixels << " black";
  EXPECT_TRUE(watch.quitClicked);
  for (const char* picture : {"failedload_mainmenu.bmp", "failedload_loadpage.bmp", "failedload_box.bmp",
                              "failedload_mainmenu_again.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

}  // namespace
