// The menus over a running game as a player uses them, on a real X display,
// driven only by SDL clicks, typed text and keys, in one run of the program:
// Single game and Start; Esc, the game menu's Save, "one" typed, Save; Esc,
// Load, "one", Load (the saved game runs again); Esc, Options, a box
// switched, Cancel (the option is back); Esc, Quit, Yes; the main menu's
// Saved games, "one", Load (the saved game runs); Esc, Surrender, Yes; the
// end-of-game menu shows the lost game, its Quit and Yes bring the main menu
// back, and Quit ends the program. Screenshots of each stage are kept in the
// build folder (gamemenus_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIOptions.h"
#include "game/frontend/SavedGamePages.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/SavedGames.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The parts of the run, in order.
enum class EMenusStep { Save, Load, Options, Quit, LoadFromMenu, Surrender, EndMenu, Done };

struct TGameMenusWatch {
  TPlayerPace pace;
  EMenusStep step = EMenusStep::Save;
  bool startClicked = false;
  // The game menu opened for the step, and its button clicked.
  bool escapeSent = false;
  bool buttonClicked = false;
  // The save.
  bool nameClicked = false;
  bool typed = false;
  std::string typedName;
  std::string savedPath;
  // The loads: the page's selected name, the game that loaded and its ticks
  // when first seen.
  std::vector<std::string> loadSelected;
  std::vector<std::string> loaded;
  const void* gameBeforeLoad = nullptr;
  u32 loadedTicks = 0;
  // The options: the record before, the edited one after the click, the
  // record after Cancel.
  TVXOptions optionsBefore;
  TVXOptions optionsEdited;
  TVXOptions optionsAfter;
  bool boxClicked = false;
  bool cancelClicked = false;
  // Where the options dialog stood and a sample of its pixels; after it has
  // closed, how many of them the screen still shows unchanged.
  TWinRect optionsRect{};
  std::vector<u32> optionsPixels;
  u32 closedTurns = 0;
  i32 stillShown = -1;
  TGameMenuQuit quit{"gamemenus_quit_"};
  TGameMenuQuit surrender{"gamemenus_surrender_", GAMEMENU_SURRENDER};
  TGameMenuQuit leave{"gamemenus_end_"};
  i32 localStatus = -1;
  std::string endTitle;
  bool mainMenuQuit = false;
};
TGameMenusWatch* g_GameMenusWatch = nullptr;

constexpr char SAVE_NAME[] = "one";

std::string OptionsText(const TVXOptions& o) {
  std::string text;
  for (i32 value : {o.reverseSpeakers, o.noObjectAnimations, o.noWaterAnimation, o.music, o.soundFX, o.natureSounds,
                    o.speech, o.conversations, o.gameSpeed, o.scrollSpeed, o.soundVolume, o.musicVolume,
                    o.speechVolume, o.resolution}) {
    text += std::to_string(value) + " ";
  }
  return text;
}

// Esc, then the game menu's button; true once the button was clicked.
bool OpenMenuAndClick(TGameMenusWatch& watch, u32 button, const char* picture) {
  TPlayerPace& pace = watch.pace;
  if (!watch.escapeSent) {
    const u32 id = ProgramSdlWindowId();
    PushKey(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
    PushKey(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, false);
    watch.escapeSent = true;
    return false;
  }
  auto* menu = ObjectCast<CVXUIGameMenu>(g_GameMenu);
  if (!menu || !menu->HasStyle(WS_VISIBLE) || !CentredOnDesktop(menu)) return watch.buttonClicked;
  if (!pace.Note("game menu", picture ? picture : "")) return watch.buttonClicked;
  if (pace.Act()) watch.buttonClicked = ClickProgramControl(menu->FindChild(button)) || watch.buttonClicked;
  return watch.buttonClicked;
}

void NextStep(TGameMenusWatch& watch, EMenusStep step) {
  watch.step = step;
  watch.escapeSent = false;
  watch.buttonClicked = false;
}

// A load page: "one" selected (by a click when it is not), then Load.
void PlayLoadPage(TGameMenusWatch& watch, CVXUILoadGamePage& page, const char* picture) {
  TPlayerPace& pace = watch.pace;
  if (!g_Desktop || g_Desktop->GetModal() != &page || !CentredOnDesktop(&page)) return;
  if (!pace.Note("load page", picture)) return;
  CUISList* list = page.List();
  if (page.SelectedName() != SAVE_NAME) {
    for (i32 i = 0; list && i < list->GetCount(); ++i) {
      TWinRect r;
      if (std::string(list->GetItem(i)->text).rfind(SAVE_NAME, 0) != 0 || list->GetItemRect(i, &r)) continue;
      if (pace.Act()) ClickProgramAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    return;
  }
  if (!pace.Act()) return;
  if (watch.loadSelected.size() < (watch.step == EMenusStep::Load ? 1u : 2u)) {
    watch.loadSelected.push_back(page.SelectedName());
  }
  watch.gameBeforeLoad = g_Game;
  (void)ClickProgramControl(page.FindChild(SAVEDPAGE_ACTION));
}

// The game of a load, once it runs: true when it has run for a while.
bool LoadedGameRuns(TGameMenusWatch& watch, const char* stage, const char* picture) {
  if (!g_Game || g_LoadGamePage || g_GameMenu) return false;
  if (watch.pace.stages.empty() || watch.pace.stages.back() != stage) watch.loadedTicks = g_Game->gameTime.tickCount;
  if (!watch.pace.Note(stage, picture)) return false;
  if (g_Game->IsPaused() || g_Game->gameTime.tickCount < watch.loadedTicks + 10) return false;
  watch.loaded.push_back(g_LastSavedGame);
  return true;
}

void PlaySaveStep(TGameMenusWatch& watch) {
  TPlayerPace& pace = watch.pace;
  CVXUISaveGamePage* page = g_SaveGamePage;
  if (!page) {
    if (!watch.typed) (void)OpenMenuAndClick(watch, GAMEMENU_SAVE, "gamemenus_gamemenu.bmp");
    else if (!watch.savedPath.empty() && std::filesystem::exists(watch.savedPath)) NextStep(watch, EMenusStep::Load);
    return;
  }
  if (!g_Desktop || g_Desktop->GetModal() != page || !CentredOnDesktop(page)) return;
  if (!watch.typed) {
    if (!pace.Note("save page", "gamemenus_savepage.bmp")) return;
    // The name field takes the keys when clicked.
    if (!watch.nameClicked) {
      watch.nameClicked = ClickProgramControl(page->FindChild(SAVEDPAGE_NAME));
      return;
    }
    PushText(ProgramSdlWindowId(), SAVE_NAME);
    watch.typed = true;
    return;
  }
  watch.typedName = ProgramTextOf(*page, SAVEDPAGE_NAME);
  if (watch.typedName != SAVE_NAME) return;
  if (!pace.Note("save page named", "gamemenus_savepage_named.bmp") || !pace.Act()) return;
  watch.savedPath = page->GetFolder() + SAVE_NAME + ".snr";
  (void)ClickProgramControl(page->FindChild(SAVEDPAGE_ACTION));
}

void PlayOptionsStep(TGameMenusWatch& watch) {
  TPlayerPace& pace = watch.pace;
  CVXUIOptions* dialog = g_OptionsDialog;
  if (!dialog) {
    if (!watch.buttonClicked) {
      (void)OpenMenuAndClick(watch, GAMEMENU_OPTIONS, nullptr);
    } else if (watch.cancelClicked && !g_GameMenu) {
      // The map under the closed dialog is drawn again within a few turns.
      if (++watch.closedTurns < 10) return;
      KeepProgramPicture("gamemenus_options_closed.bmp");
      const std::vector<u32> now = SampleProgramPicture(watch.optionsRect);
      watch.stillShown = 0;
      for (size_t i = 0; i < now.size() && i < watch.optionsPixels.size(); ++i) {
        if (now[i] == watch.optionsPixels[i]) ++watch.stillShown;
      }
      watch.optionsAfter = g_Options;
      NextStep(watch, EMenusStep::Quit);
    }
    return;
  }
  if (!dialog->HasStyle(WS_VISIBLE) || !CentredOnDesktop(dialog)) return;
  if (!watch.boxClicked) {
    if (!pace.Note("options", "gamemenus_options.bmp") || !pace.Act()) return;
    // The options as the dialog shows them (it reads the running game's
    // speed when it opens).
    watch.optionsBefore = g_Options;
    watch.boxClicked = ClickProgramControl(dialog->FindChild(OPTIONS_MUSIC));
    return;
  }
  if (dialog->Edited().music == watch.optionsBefore.music) return;
  if (!pace.Note("options changed", "gamemenus_options_changed.bmp") || !pace.Act()) return;
  watch.optionsEdited = dialog->Edited();
  dialog->GetRect(&watch.optionsRect);
  watch.optionsPixels = SampleProgramPicture(watch.optionsRect);
  watch.cancelClicked = ClickProgramControl(dialog->FindChild(OPTIONS_CANCEL)) || watch.cancelClicked;
}

void PlayGameMenus(TGameMenusWatch& watch) {
  TPlayerPace& pace = watch.pace;
  switch (watch.step) {
    case EMenusStep::Save:
      if (!watch.escapeSent) {
        // The game is seen while it still loads: it has settled once it runs.
        if (!pace.Note("game") || g_Game->gameTime.tickCount < 20) return;
        KeepProgramPicture("gamemenus_game.bmp");
      }
      PlaySaveStep(watch);
      return;
    case EMenusStep::Load:
      if (CVXUILoadGamePage* page = g_LoadGamePage) {
        PlayLoadPage(watch, *page, "gamemenus_loadpage.bmp");
      } else if (watch.loadSelected.empty()) {
        if (!watch.escapeSent && !pace.Note("saved game runs")) return;
        (void)OpenMenuAndClick(watch, GAMEMENU_LOAD, nullptr);
      } else if (LoadedGameRuns(watch, "loaded game", "gamemenus_loaded.bmp")) {
        NextStep(watch, EMenusStep::Options);
      }
      return;
    case EMenusStep::Options:
      PlayOptionsStep(watch);
      return;
    case EMenusStep::Quit:
      if (!watch.quit.escapeSent && !pace.Note("game")) return;
      (void)pace.Note(StepQuitGame(watch.quit));
      return;
    case EMenusStep::LoadFromMenu:
      if (LoadedGameRuns(watch, "loaded from the main menu", "gamemenus_loaded_again.bmp")) {
        NextStep(watch, EMenusStep::Surrender);
      }
      return;
    case EMenusStep::Surrender:
      if (auto* endMenu = ObjectCast<CVXUIEndGameMenu>(g_GameMenu)) {
        if (endMenu->HasStyle(WS_VISIBLE)) NextStep(watch, EMenusStep::EndMenu);
        return;
      }
      (void)pace.Note(StepQuitGame(watch.surrender));
      return;
    case EMenusStep::EndMenu:
      if (auto* endMenu = ObjectCast<CVXUIEndGameMenu>(g_GameMenu);
          endMenu && !watch.leave.quitClicked && CentredOnDesktop(endMenu)) {
        if (!pace.Note("end menu")) return;
        if (const CVXPlayer* local = g_Game->GetLocalPlayer()) watch.localStatus = local->status;
        watch.endTitle = ProgramTextOf(*endMenu, MENU_TITLE);
        // The end-of-game menu is open: the helper clicks its Quit.
        watch.leave.escapeSent = true;
      }
      if (watch.leave.escapeSent) (void)pace.Note(StepQuitGame(watch.leave));
      return;
    default:
      return;
  }
}

// Plays the player's part, one input a turn.
i32 PlayMenus(TMessage*, i32*) {
  TGameMenusWatch* watch = g_GameMenusWatch;
  if (!watch || !g_OSWindow) return 1;
  // A paused game under a menu or page posts nothing of its own.
  if (g_Game) KeepProgramMessagesComing();
  if (!watch->pace.Turn()) return 1;
  if (g_Game) {
    PlayGameMenus(*watch);
    return 1;
  }
  if (CVXUILoadGamePage* page = g_LoadGamePage) {
    PlayLoadPage(*watch, *page, "gamemenus_mainmenu_loadpage.bmp");
    return 1;
  }
  CVXUIMenu* menu = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  if (auto* mainMenu = ObjectCast<CVXUIMainMenu>(menu); mainMenu && CentredOnDesktop(mainMenu)) {
    if (watch->step == EMenusStep::Save) {
      if (watch->pace.Note("main menu", "gamemenus_mainmenu.bmp") && watch->pace.Act()) {
        (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_SINGLE));
      }
    } else if (watch->step == EMenusStep::Quit) {
      if (!watch->pace.Note("main menu again", "gamemenus_mainmenu_again.bmp") || !watch->pace.Act()) return 1;
      NextStep(*watch, EMenusStep::LoadFromMenu);
      (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_SAVED));
    } else if (watch->step == EMenusStep::LoadFromMenu) {
      // The Saved games click was lost: again (not after Load, while the
      // front end ends).
      if (watch->loadSelected.size() < 2 && watch->pace.Act()) {
        (void)ClickProgramControl(mainMenu->FindChild(MAINMENU_SAVED));
      }
    } else if (watch->step == EMenusStep::EndMenu) {
      // The menu under the closed load page before the game; after it, Quit
      // until the program ends.
      if (!watch->pace.Note("main menu at the end", "gamemenus_mainmenu_end.bmp")) return 1;
      watch->mainMenuQuit = ClickProgramControl(mainMenu->FindChild(MAINMENU_QUIT)) || watch->mainMenuQuit;
    }
  } else {
    (void)StepStartSetupGame(menu, watch->pace, "gamemenus_setup.bmp", watch->startClicked);
  }
  return 1;
}

class GameMenusXvfbTest : public ProgramXvfbTest {
 protected:
  void TearDown() override {
    g_GameMenusWatch = nullptr;
    ProgramXvfbTest::TearDown();
  }
};

TEST_F(GameMenusXvfbTest, SaveLoadOptionsQuitLoadAgainAndSurrender) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TGameMenusWatch watch;
  g_GameMenusWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayMenus, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-nosplash", "-frames=60000", "-screenshot=gamemenus_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_GameMenusWatch = nullptr;
  EXPECT_EQ(watch.pace.stages,
            (std::vector<std::string>{"main menu", "setup", "game", "game menu", "save page", "save page named",
                                      "saved game runs", "game menu", "load page", "loaded game", "game menu",
                                      "options", "options changed", "game", "game menu",
                                      "question", "main menu again", "load page", "loaded from the main menu", "game",
                                      "game menu", "question", "end menu", "question", "main menu at the end"}));
  EXPECT_EQ(watch.typedName, SAVE_NAME);
  ASSERT_FALSE(watch.savedPath.empty());
  EXPECT_TRUE(std::filesystem::exists(watch.savedPath)) << watch.savedPath;
  EXPECT_TRUE(std::filesystem::exists(watch.savedPath + ".bmp")) << "the save's preview";
  EXPECT_EQ(watch.loadSelected, (std::vector<std::string>{SAVE_NAME, SAVE_NAME}));
  EXPECT_EQ(watch.loaded, (std::vector<std::string>{watch.savedPath, watch.savedPath}));
  // The box changed the edited record; Cancel brought the options back.
  EXPECT_NE(watch.optionsEdited.music, watch.optionsBefore.music);
  // The closed dialog is no longer on the screen: at most a tenth of its
  // sampled pixels (where the map happens to match) are left.
  EXPECT_GE(watch.stillShown, 0);
  EXPECT_LT(watch.stillShown * 10, static_cast<i32>(watch.optionsPixels.size())) << "the closed options dialog stays drawn";
  EXPECT_TRUE(watch.optionsAfter == watch.optionsBefore) << OptionsText(watch.optionsBefore) << " became "
                                                         << OptionsText(watch.optionsAfter);
  // Nor did the settings file keep the cancelled change (the program's file
  // system is shut down by now: read the file as it is).
  std::ifstream in("settings.ini");
  const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(settings.find("Music=0"), std::string::npos) << settings;
  EXPECT_TRUE(watch.quit.yesClicked);
  EXPECT_TRUE(watch.surrender.pausedUnderMenu) << "the game menu pauses the game";
  EXPECT_EQ(watch.localStatus, PLAYER_STATUS_LOST);
  EXPECT_EQ(watch.endTitle, "You lose");
  EXPECT_TRUE(watch.leave.yesClicked);
  EXPECT_TRUE(watch.mainMenuQuit);
  for (const char* picture :
       {"gamemenus_mainmenu.bmp", "gamemenus_setup.bmp", "gamemenus_game.bmp", "gamemenus_gamemenu.bmp",
        "gamemenus_savepage.bmp", "gamemenus_savepage_named.bmp", "gamemenus_loadpage.bmp", "gamemenus_loaded.bmp",
        "gamemenus_options.bmp", "gamemenus_options_changed.bmp", "gamemenus_options_closed.bmp",
        "gamemenus_quit_gamemenu.bmp",
        "gamemenus_quit_question.bmp", "gamemenus_mainmenu_again.bmp", "gamemenus_mainmenu_loadpage.bmp",
        "gamemenus_loaded_again.bmp", "gamemenus_surrender_gamemenu.bmp", "gamemenus_surrender_question.bmp",
        "gamemenus_end_endmenu.bmp", "gamemenus_end_question.bmp", "gamemenus_mainmenu_end.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  }
}

}  // namespace
