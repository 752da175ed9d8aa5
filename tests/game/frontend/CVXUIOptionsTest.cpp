// The player's options: the settings file's keys and their ranges, the
// resolution list, what applying does to the sound, the display and a
// running game, the dialog from the front end and from the game menu, and
// the settings writer over a failing disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIOptions.h"
#include "game/frontend/FrontEnd.h"
#include "game/modes/GameShell.h"
#include "game/sound/CVXSoundManager.h"
#include "tests/game/frontend/InGameMenuFixture.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CWin32App.h"

namespace {

namespace fs = std::filesystem;

// A display of a given mode that records the switches asked of it.
class CTestOptionsDisplay final : public IVXOptionsDisplay {
 public:
  // Answers from the mode fields, so after an accepted switch the code under test sees the new
  // size as the size in use.
  bool CurrentMode(i32& width, i32& height, i32& bits) override {
    width = modeWidth;
    height = modeHeight;
    bits = modeBits;
    return true;
  }
  // The request is recorded before it is accepted or refused, so a refused switch still shows in
  // the list. A refusal returns ahead of the mode fields and the window, which keep the old size.
  bool SwitchVideoMode(i32 width, i32 height) override {
    switches.push_back(std::to_string(width) + "x" + std::to_string(height));
    if (!accept) return false;
    modeWidth = width;
    modeHeight = height;
    // Only the test that runs the whole front end sets a window. The others need just the record
    // of requests and leave it null.
    if (window) {
      // As the shell's window: the new size, then the desktop told.
      window->osWindow.Resize(static_cast<i16>(width), static_cast<i16>(height));
      (void)window->Notify(0x900);
    }
    return true;
  }
  // Counted apart from the switches, so a test can tell that a refused switch is not followed by
  // this call.
  void DisplayChanged() override { ++changed; }

  i32 modeWidth = 1024;
  i32 modeHeight = 768;
  i32 modeBits = 16;
  bool accept = true;
  std::vector<std::string> switches;
  i32 changed = 0;
  THeadlessDesktop* window = nullptr;  // resized by a switch when set
};

// The game's constants with "Resolutions" for the shell's answer.
class CResolutionShell final : public IVXGameShell {
 public:
  // The pointer is borrowed. A test that points it at a CHashIni of its own has to put the
  // fixture's back before that object goes out of scope.
  const CHashIni* Constants() override { return constants; }
  CWin32App* OSApp() override { return app; }
  const CHashIni* constants = nullptr;
  CWin32App* app = nullptr;
};

// Acts once each time the front end's loop pumps, by the frame and page it
// finds: the test's steps between the loop's rounds.
class CLoopStepper final : public CWindow {
 public:
  // The step function returns true to be called again in a later round and false to stop for good.
  // It runs from a posted message, so it acts inside the loop under test without a second thread.
  CLoopStepper(CWindow* desktopWindow, const TWinRect* where, std::function<bool()> stepFunction)
      : CWindow(desktopWindow, where, 0), step(std::move(stepFunction)) {}
  // Starts the chain. After that OnMessage posts the next message itself, one for each step that
  // asks to go on, so at most one is waiting.
  void Next() { (void)PostMessage(this, STEP_MESSAGE, 0, 0, 0); }
  i32 OnMessage(TMessage* msg) override {
    if (msg->id != STEP_MESSAGE) return CWindow::OnMessage(msg);
    // Posting again only after the step has returned gives the loop a chance to do its own work
    // before the next step looks at the result.
    if (step()) Next();
    return 0;
  }

 private:
  static constexpr u32 STEP_MESSAGE = 0x7E570001u;
  std::function<bool()> step;
};

// Gives each test three known resolutions, a recording display and default options. List entries
// count from 0 while the keys count from 1: entry 0 is Res1, 800 x 600; entry 1 is Res2, 1024 x
// 768; entry 2 is Res3, 1280 x 1024.
class OptionsTest : public InGameMenuTest {
 public:
  void SetUp() override {
    InGameMenuTest::SetUp();
    for (i32 n = 1; n <= 3; ++n) {
      const i32 sizes[][2] = {{800, 600}, {1024, 768}, {1280, 1024}};
      // The keys are built from n, so n = 2 writes Res2_x = 1024 and Res2_y = 768 from sizes[1].
      ASSERT_EQ(resolutions.SetInt("Resolutions", ("Res" + std::to_string(n) + "_x").c_str(), sizes[n - 1][0]), nullptr);
      ASSERT_EQ(resolutions.SetInt("Resolutions", ("Res" + std::to_string(n) + "_y").c_str(), sizes[n - 1][1]), nullptr);
    }
    shell.constants = &resolutions;
    // Comes after the constants are set, so no list from an earlier test stands in for these three
    // entries. The options are global as well and go back to their defaults for the same reason.
    ResetResolutions();
    g_Options = TVXOptions{};
  }
  void TearDown() override {
    // A test that stopped early may leave the dialog or the menu open. Both go before the base
    // fixture takes down what they stand on; deleting a null dialog does nothing.
    delete g_OptionsDialog;
    CloseGameMenu();
    g_Options = TVXOptions{};
    ResetResolutions();
    InGameMenuTest::TearDown();
  }

  void Press(u32 id) { InGameMenuTest::Press(g_OptionsDialog, id); }
  // Null when no dialog is open or when the control of that id is not a scroll bar, so tests check
  // it before the first use.
  CUIScroll* Bar(u32 id) {
    return g_OptionsDialog ? ObjectCast<CUIScroll>(g_OptionsDialog->FindChild(id)) : nullptr;
  }

  // Members are destroyed in reverse order: each registration goes before the shell or display it
  // refers to, and the resolutions outlive the shell that points at them. Keep this order when
  // adding members.
  CHashIni resolutions{4, 16};
  CResolutionShell shell;
  TServiceRegistration<IVXGameShell> shellRegistration{g_GameShell, shell};
  CTestOptionsDisplay display;
  TServiceRegistration<IVXOptionsDisplay> displayRegistration{g_OptionsDisplay, display};
};

// The fixed points show the scale: option 14 lies 322 above the 700 of option 0 and option 100
// lies 2301 above it, about 23 for each option. As that is not a whole step, rounding in either
// direction could lose an option, which the loop over all 101 values would show.
TEST_F(OptionsTest, GameSpeedMapsBothWays) {
  struct Case {
    i32 option;
    i32 speed;
  };
  for (const Case& c : {Case{0, 700}, Case{14, 1022}, Case{100, 3001}}) {
    EXPECT_EQ(OptionToGameSpeed(c.option), c.speed) << c.option;
  }
  // Every option's speed reads back as that option (the dialog reads the
  // running game's speed each time it opens), and the top speed a game reads
  // back is the top option.
  for (i32 option = 0; option <= 100; ++option) {
    EXPECT_EQ(GameSpeedOption(OptionToGameSpeed(option)), option) << option;
  }
  // The top option asks for 3001, yet 3000 has to read back as 100 too, so both values are
  // checked.
  EXPECT_EQ(GameSpeedOption(3000), 100);
  EXPECT_EQ(GameSpeedOption(3001), 100);
  EXPECT_EQ(GameSpeedOption(700), 0);
}

TEST_F(OptionsTest, TheSettingsFileIsReadOnlyWithAResolutionAndHeldToRanges) {
  struct Case {
    const char* name;
    const char* text;
    TVXOptions want;
  };
  // Only the keys present in the file differ from the defaults here; the sound volume and the
  // scroll speed, for instance, are left as constructed.
  TVXOptions full;
  full.music = 0;
  full.gameSpeed = 40;
  full.musicVolume = 80;
  full.resolution = 2;
  // The values the third file is held to: 7 becomes 1, 500 becomes 100, a scroll speed of 0
  // becomes 1 and a volume of 101 becomes 100. Resolution 3 is one past the last entry, 2, and
  // becomes -1, none chosen, instead of the nearest entry.
  TVXOptions held;
  held.reverseSpeakers = 1;
  held.gameSpeed = 100;
  held.scrollSpeed = 1;
  held.soundVolume = 100;
  held.resolution = -1;
  const Case cases[] = {
      {"no Resolution key: nothing read", "[Options]\nMusic=0\nGameSpeed=40\n", TVXOptions{}},
      {"missing keys keep their values", "[Options]\nResolution=2\nMusic=0\nGameSpeed=40\nMusicVolume=80\n", full},
      {"out of range", "[Options]\nResolution=3\nReverseSpeakers=7\nGameSpeed=500\nScrollSpeed=0\nSoundVolume=101\n",
       held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("settings.ini", c.text);
    // A fresh record for each case, so a value the file does not set shows as the default and not
    // as a leftover from the case before.
    TVXOptions record;
    ReadOptionsIni(record);
    EXPECT_EQ(record, c.want);
  }
}

TEST_F(OptionsTest, TheResolutionListStopsAtTheFirstMissingWidth) {
  struct Case {
    const char* name;
    const char* ini;
    std::vector<std::pair<i16, i16>> want;
  };
  // In the gap case Res2_x is missing, so reading stops after entry 0 and Res3 is not taken
  // although both of its keys are there.
  const Case cases[] = {
      {"three", "[Resolutions]\nRes1_x=640\nRes1_y=480\nRes2_x=800\nRes2_y=600\nRes3_x=1024\nRes3_y=768\n",
       {{640, 480}, {800, 600}, {1024, 768}}},
      {"a gap", "[Resolutions]\nRes1_x=640\nRes1_y=480\nRes3_x=1024\nRes3_y=768\n", {{640, 480}}},
      {"empty section", "[Resolutions]\n", {}},
      {"no section", "[Other]\nRes1_x=640\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("const.ini", c.ini);
    CHashIni ini(4, 16);
    ASSERT_EQ(ini.Load("const.ini"), nullptr);
    // The ini lives only for this round of the loop, so the shell points back at the fixture's
    // constants at the end of it. The reset after the swap makes the load read this case's keys.
    shell.constants = &ini;
    ResetResolutions();
    // The result tells whether the list holds an entry, so an empty section and a missing section
    // both give false.
    EXPECT_EQ(LoadResolutions(), !c.want.empty());
    std::vector<std::pair<i16, i16>> got;
    for (const TVXResolution& r : GetResolutions()) got.emplace_back(r.width, r.height);
    EXPECT_EQ(got, c.want);
    g_Options.resolution = 0;
    i32 width = 0;
    // 7 is a marker: with no entry to look up, the width comes back as -1 and the height must be
    // left untouched.
    i32 height = 7;
    GetOptionsResolution(width, height);
    EXPECT_EQ(width, c.want.empty() ? -1 : c.want[0].first);
    EXPECT_EQ(height, c.want.empty() ? 7 : c.want[0].second);
    shell.constants = &resolutions;
  }
}

// Each case starts with the display at 1024 x 768, whatever entry the options name. In the first
// case the options say entry 0 and entry 1 is chosen: the display already has that size, so no
// switch is asked for, but the choice is still stored.
TEST_F(OptionsTest, ApplyingAResolutionSwitchesOnlyToANewSize) {
  struct Case {
    const char* name;
    i32 before;
    i32 chosen;
    bool accept;
    std::vector<std::string> wantSwitches;
    i32 wantResolution;
  };
  // The display shows 1024 x 768 in 16-bit colour (entry 1).
  const Case cases[] = {
      {"the size in use", 0, 1, true, {}, 1},
      {"a new size", 1, 2, true, {"1280x1024"}, 2},
      {"a refused switch keeps the old one", 1, 0, false, {"800x600"}, 1},
      {"none chosen keeps the old one", 1, -1, true, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the registration still refers to this same display while its mode and
    // its records start afresh.
    display = CTestOptionsDisplay{};
    display.accept = c.accept;
    g_Options = TVXOptions{};
    g_Options.resolution = c.before;
    TVXOptions record = g_Options;
    record.resolution = c.chosen;
    // True even when the display refuses: a refused switch costs only the resolution, which stays
    // at the entry from before.
    EXPECT_TRUE(ApplyOptions(record));
    EXPECT_EQ(display.switches, c.wantSwitches);
    // Reads as (no switch, or refused) ? 0 : 1. The 800 x 600 case is asked for and refused, so it
    // has one switch and no change.
    EXPECT_EQ(display.changed, c.wantSwitches.empty() || !c.accept ? 0 : 1);
    EXPECT_EQ(g_Options.resolution, c.wantResolution);
  }
}

TEST_F(OptionsTest, ApplyingInAGamePostsItsSpeedUnlessTheSettingsFixIt) {
  struct Case {
    const char* name;
    i32 fixedSpeed;  // -1: none
    i32 option;
    i32 wantSpeed;   // 0: no command
  };
  const Case cases[] = {
      {"14", -1, 14, 1022},
      {"100", -1, 100, 3001},
      {"fixed by the settings", 1500, 14, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->gamespeed = c.fixedSpeed;
    // Set before the game starts and cleared only after it has closed, so the game runs with these
    // settings for its whole life.
    g_GameSettings = std::move(settings);
    auto game = StartGame();
    g_Options = TVXOptions{};
    // 50 is none of the options chosen in the cases, so the stored option and the command can only
    // come from applying the record.
    g_Options.gameSpeed = 50;
    TVXOptions record = g_Options;
    record.gameSpeed = c.option;
    EXPECT_TRUE(ApplyOptions(record));
    i32 speed = 0;
    // The command is looked for in the local player's waiting list, since applying posts it and
    // does not set the speed directly. With no such command speed stays 0, which is what the fixed
    // case expects.
    for (const auto& command : game->cmdPump.local.lists[game->GetLocalPlayer()->ID]) {
      if (auto* set = ObjectCast<CVXCmdSetSpeed>(command.get())) speed = set->speed;
    }
    EXPECT_EQ(speed, c.wantSpeed);
    // The player's option is kept even when the settings fix the speed of this game.
    EXPECT_EQ(g_Options.gameSpeed, c.option);
    ASSERT_EQ(game->Close(), nullptr);
    g_GameSettings.reset();
  }
}

TEST_F(OptionsTest, AGameSpeedAbove3000ReadsBackAsThatOf3000) {
  auto game = StartGame();
  // Written straight into the game's time, past the 3001 that the top option gives. The file's
  // GameSpeed=3 must lose to the running game, so the option becomes 100.
  game->GetGameTime().speed = 3500;
  dir.Write("settings.ini", "[Options]\nResolution=-1\nGameSpeed=3\n");
  LoadOptions();
  EXPECT_EQ(g_Options.gameSpeed, GameSpeedOption(3000));
  ASSERT_EQ(game->Close(), nullptr);
}

TEST_F(OptionsTest, TheFrontEndsDialogHidesTheSpeedsAndKeepsTheirValues) {
  dir.Write("settings.ini", "[Options]\nResolution=1\nGameSpeed=33\nScrollSpeed=44\nMusicVolume=60\n");
  ASSERT_EQ(OpenOptions(1), nullptr);
  ASSERT_NE(g_OptionsDialog, nullptr);
  // These controls exist but are hidden. The hidden bars still hold the values read from the file,
  // which is how 33 and 44 come through Accept unchanged.
  for (u32 id : {u32{OPTIONS_GAME_SPEED}, u32{OPTIONS_SCROLL_SPEED}, u32{OPTIONS_ACCEPT}, u32{OPTIONS_CANCEL}}) {
    CWindow* control = g_OptionsDialog->FindChild(id);
    ASSERT_NE(control, nullptr) << id;
    EXPECT_FALSE(control->HasStyle(WS_VISIBLE)) << id;
  }
  auto* combo = ObjectCast<CUIComboBox>(g_OptionsDialog->FindChild(OPTIONS_RESOLUTION));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCurSel(), 1);
  ASSERT_NE(Bar(OPTIONS_MUSIC_VOLUME), nullptr);
  EXPECT_EQ(Bar(OPTIONS_MUSIC_VOLUME)->GetPos(), 60);
  Bar(OPTIONS_MUSIC_VOLUME)->SetPos(20, 0);
  Press(OPTIONS_ACCEPT2);
  EXPECT_EQ(g_OptionsDialog, nullptr);
  EXPECT_EQ(g_Options.musicVolume, 20);
  EXPECT_EQ(g_Options.gameSpeed, 33) << "the hidden bar keeps the value";
  EXPECT_EQ(g_Options.scrollSpeed, 44);
  // Read back from disk into a new object, so the check covers the file that Accept wrote as well
  // as the options in memory.
  CHashIni saved(4, 16);
  ASSERT_EQ(saved.Load("settings.ini"), nullptr);
  i32 volume = 0;
  ASSERT_EQ(saved.GetInt("Options", "MusicVolume", volume), nullptr);
  EXPECT_EQ(volume, 20);
}

TEST_F(OptionsTest, CancelRestoresTheMusicVolumeHeardWhileMoving) {
  // The null device needs no sound hardware, and the category volumes can still be read back.
  // Category 1 is the one that follows the music bar.
  CVXSoundManager sound(TAudioDrive::NULL_DEVICE);
  CSoundManagerScope soundScope(&sound);
  dir.Write("settings.ini", "[Options]\nResolution=-1\nMusicVolume=70\n");
  // As start-up does.
  LoadOptions();
  ApplySoundOptions(g_Options, &sound);
  ASSERT_EQ(OpenOptions(1), nullptr);
  EXPECT_EQ(sound.GetCategoryVolume(1), 70);
  ASSERT_NE(Bar(OPTIONS_MUSIC_VOLUME), nullptr);
  Bar(OPTIONS_MUSIC_VOLUME)->SetPos(15, 0);
  // Carries the bar's position to the sound manager without accepting it. Cancel therefore has to
  // put 70 back into the sound manager, while the stored option must still be 70 as well.
  g_OptionsDialog->ReadControls(false);
  EXPECT_EQ(sound.GetCategoryVolume(1), 15) << "heard at once";
  Press(OPTIONS_CANCEL2);
  EXPECT_EQ(g_OptionsDialog, nullptr);
  EXPECT_EQ(sound.GetCategoryVolume(1), 70);
  EXPECT_EQ(g_Options.musicVolume, 70);
}

TEST_F(OptionsTest, FromTheGameMenuTheGameResumesWhenTheLastDialogCloses) {
  auto game = StartGame();
  ASSERT_NE(OpenGameMenu(), nullptr);
  auto* options = ObjectCast<CUIButton>(g_GameMenu->FindChild(GAMEMENU_OPTIONS));
  ASSERT_NE(options, nullptr);
  options->Click();
  Pump();
  EXPECT_EQ(g_GameMenu, nullptr);
  ASSERT_NE(g_OptionsDialog, nullptr);
  EXPECT_EQ(g_OptionsDialog->FindChild(OPTIONS_ACCEPT2), nullptr) << "the front end's buttons go in a game";
  EXPECT_EQ(game->IsPaused(), 1);
  // One pause is held across both dialogs: the menu has closed and the options have opened, and
  // the depth is 1, neither 0 nor 2. Closing the options then releases it and the game runs on.
  EXPECT_EQ(g_MenuPauseDepth, 1);
  Press(OPTIONS_CANCEL);
  EXPECT_EQ(g_OptionsDialog, nullptr);
  EXPECT_EQ(game->IsPaused(), 0);
  ASSERT_EQ(game->Close(), nullptr);
}

TEST_F(OptionsTest, TheWriterKeepsTheOldFileWhenTheDiskFails) {
  fs::create_directories("out");
  // Covers the "out" folder only. The old file is written before the budget is set, so the setup
  // itself is not limited.
  CFailingFileService* failing = CFailingFileService::Register("out");
  ASSERT_NE(failing, nullptr);
  dir.Write("out/Settings.ini", "[Language]\nDefault=German\n[Options]\nResolution=0\nMusic=1\n");
  const std::string before = dir.Read("out/Settings.ini");
  TVXOptions record;
  record.music = 0;
  // Too small for the new file, so the write breaks off. The comparison of the whole text then
  // shows that the old file was neither cut short nor partly replaced.
  failing->SetBudget(10);
  EXPECT_NE(WriteOptionsIniAt("out/Settings.ini", record), nullptr);
  EXPECT_EQ(dir.Read("out/Settings.ini"), before);
  // The same record now goes through, which shows that the error above came from the disk and not
  // from the record or the path.
  failing->SetBudget(CFailingFileService::UNLIMITED);
  EXPECT_EQ(WriteOptionsIniAt("out/Settings.ini", record), nullptr);
  const std::string after = dir.Read("out/Settings.ini");
  EXPECT_NE(after.find("Default=German"), std::string::npos) << "other sections stay";
  EXPECT_NE(after.find("Music=0"), std::string::npos) << after;
}

TEST_F(OptionsTest, AnUnreadableSettingsFileIsNotWrittenOver) {
  // A settings file that is there but cannot be read as one (a folder of that
  // name, which even the superuser cannot read as a file).
  fs::create_directories("locked/Settings.ini");
  // The file inside shows that the folder was not removed and made again under the same name.
  dir.Write("locked/Settings.ini/keep.txt", "kept");
  TVXOptions record;
  EXPECT_NE(WriteOptionsIniAt("locked/Settings.ini", record), nullptr);
  EXPECT_TRUE(fs::is_directory("locked/Settings.ini"));
  EXPECT_EQ(dir.Read("locked/Settings.ini/keep.txt"), "kept");
}

// A resolution accepted in the front end builds the front end again: the
// loop makes a new frame and main menu over the desktop at its new size,
// so the main menu and its buttons stand where that size puts them.
TEST_F(OptionsTest, ANewResolutionInTheFrontEndLaysOutTheMainMenuForItsSize) {
  // The file names entry 0, the size the desktop shows at the start, so the only switch in this
  // test is the one the player accepts.
  dir.Write("settings.ini", "[Options]\nResolution=0\n");
  // The desktop shows 800 x 600, entry 0 of the list.
  display.modeWidth = DESKTOP_WIDTH;
  display.modeHeight = DESKTOP_HEIGHT;
  // With the window set, an accepted switch also resizes the test desktop, which is what the
  // second main menu is laid out on.
  display.window = desk.get();
  CWin32App app(&desk->heap);
  shell.app = &app;
  struct TPlaced {
    TWinRect desktop{};
    TWinRect page{};
    TWinRect options{};
  };
  std::vector<TPlaced> placed;
  // Notes the rectangles of the desktop, the page and its Options button at this moment. They are
  // copied because the first frame and its menu no longer exist when the results are compared.
  const auto place = [&] {
    TPlaced p;
    g_Desktop->GetRect(&p.desktop);
    g_MenuFrame->GetCurrentMenu()->GetRect(&p.page);
    if (CWindow* button = g_MenuFrame->GetCurrentMenu()->FindChild(MAINMENU_OPTIONS)) button->GetRect(&p.options);
    placed.push_back(p);
  };
  // The main menu's Options, 1024 x 768 accepted, then the new main menu
  // once the loop has built its new frame.
  enum { FIRST_MENU, OPTIONS_OPEN, SIZE_CHOSEN, CHANGE_ASKED, NEW_FRAME } phase = FIRST_MENU;
  const TWinRect nowhere{0, 0, 0, 0};
  // A child of the desktop and not of the menu frame, so it lives on while the loop replaces the
  // frame. It refers to the locals above, which are declared first and so outlive it.
  std::unique_ptr<CLoopStepper> stepper(MakeWindow<CLoopStepper>(g_Desktop, &nowhere, [&] {
    // Looked up anew in every step: the frame and its menu change between rounds, so a pointer
    // kept from an earlier step could be stale.
    CVXUIMainMenu* menu = g_MenuFrame ? ObjectCast<CVXUIMainMenu>(g_MenuFrame->GetCurrentMenu()) : nullptr;
    switch (phase) {
      case FIRST_MENU: {
        auto* options = menu ? ObjectCast<CUIButton>(menu->FindChild(MAINMENU_OPTIONS)) : nullptr;
        if (!options) return true;
        place();
        // The phase moves on before the click, so a step that ran during the click would already
        // find the next phase and not click twice.
        phase = OPTIONS_OPEN;
        options->Click();
        return true;
      }
      case OPTIONS_OPEN: {
        if (!g_OptionsDialog) return true;
        auto* combo = ObjectCast<CUIComboBox>(g_OptionsDialog->FindChild(OPTIONS_RESOLUTION));
        if (!combo) return false;
        // Entry 1 is 1024 x 768.
        combo->SetCurSel(1, 1);
        phase = SIZE_CHOSEN;
        return true;
      }
      case SIZE_CHOSEN: {
        auto* accept = g_OptionsDialog ? ObjectCast<CUIButton>(g_OptionsDialog->FindChild(OPTIONS_ACCEPT2)) : nullptr;
        // Returning false here ends the script without a quit. The frame limit then ends the loop,
        // and the count of placed menus fails the test.
        if (!accept) return false;
        phase = CHANGE_ASKED;
        accept->Click();
        return true;
      }
      case CHANGE_ASKED:
        // Waiting to see the request set keeps the old main menu from being taken for the new one
        // in the next phase.
        if (g_FrontEndRestart) phase = NEW_FRAME;
        return true;
      case NEW_FRAME:
        // The loop clears the request as it makes the new frame.
        if (g_FrontEndRestart || !menu) return true;
        place();
        g_MenuFrame->EndQuit();
        return false;
    }
    return false;
  }));
  stepper->Next();
  TFrontEndRun run;
  run.restMs = 0;
  run.frameLimit = true;
  // An upper bound, so a script that gets stuck ends as a failed test and does not hang. There is
  // no rest between frames, which keeps the run short.
  run.framesLeft = 2000;
  std::unique_ptr<TVXBasicGameSettings> result;
  // False because the player quits from the second menu and no game is started.
  EXPECT_FALSE(StartMainMenu(&result, run));
  EXPECT_EQ(g_MenuFrame, nullptr);
  EXPECT_EQ(display.switches, (std::vector<std::string>{"1024x768"}));
  EXPECT_EQ(g_Options.resolution, 1);
  ASSERT_EQ(placed.size(), 2u) << "a second main menu after the change";
  // Right and bottom are the last pixel inside, so 800 x 600 reads 0 to 799 and 0 to 599.
  EXPECT_EQ(placed[0].desktop, (TWinRect{0, 0, 799, 599}));
  EXPECT_EQ(placed[1].desktop, (TWinRect{0, 0, 1023, 767}));
  for (const TPlaced& p : placed) {
    // Centred on the desktop of its time, the button inside the page.
    EXPECT_EQ((p.page.left + p.page.right) / 2, (p.desktop.left + p.desktop.right) / 2);
    EXPECT_EQ((p.page.top + p.page.bottom) / 2, (p.desktop.top + p.desktop.bottom) / 2);
    EXPECT_GE(p.options.left, p.page.left);
    EXPECT_LE(p.options.right, p.page.right);
    EXPECT_GE(p.options.top, p.page.top);
    EXPECT_LE(p.options.bottom, p.page.bottom);
  }
  // A centred page of unchanged size moves by half of what the desktop gains: (1024 - 800) / 2 =
  // 112 to the right and (768 - 600) / 2 = 84 down. The button moves with its page.
  EXPECT_EQ(placed[1].options.left - placed[0].options.left, (1024 - 800) / 2);
  EXPECT_EQ(placed[1].options.top - placed[0].options.top, (768 - 600) / 2);
}

}  // namespace
