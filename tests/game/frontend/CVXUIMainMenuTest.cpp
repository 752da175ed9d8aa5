/*
 * Checks the tip order, the tips file reader and the version text on their own, then the main menu
 * page inside a real front end frame. The page tests share a fixture that links the menu's
 * content, writes a small tips file and registers a host whose answers each test can set. A test
 * makes a frame, shows the menu, sends it button commands and reads the outcome from control
 * texts, the frame's end flag, the result record or the saved settings. The frame reads
 * "settings.ini" when it is made and saves it when it goes, so a test writes that file before
 * MakeFrame() and reads it back after EndFrame().
 */
#include "game/frontend/CVXUIMainMenu.h"

#include <climits>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/FrontEnd.h"
#include "game/frontend/ProgramVersion.h"
#include "game/modes/GameFolder.h"
#include "tests/game/modes/GamePack.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"

namespace {

// The first five calls must give 0 to 4 whatever is drawn; the draw counts only from the sixth
// call on. That call draws 4 right after tip 4, so taking the draw as it is would repeat the tip.
TEST(TipRotation, FileOrderFirstThenNeverTheSameTipTwiceRunning) {
  TTipRotation rotation;
  std::vector<i32> shown;
  // Draws that would repeat the tip shown: 4 after tip 4, then each tip's own.
  const u32 draws[] = {4, 4, 4, 4, 4, 4, 5, 2, 7, 7, 0, 10, 3, 3, 9, 1};
  for (u32 draw : draws) {
    rotation.Next(5, draw);
    shown.push_back(rotation.lastTip);
  }
  EXPECT_EQ(std::vector<i32>(shown.begin(), shown.begin() + 5), (std::vector<i32>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(rotation.allTipsShown);
  for (std::size_t i = 5; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(shown[i], 0);
    EXPECT_LT(shown[i], 5);
    EXPECT_NE(shown[i], shown[i - 1]);
  }
}

// Stored positions as "settings.ini" may hold them.
TEST(TipRotation, StoredPositionsOutsideTheListAreMended) {
  struct Case {
    const char* name;
    i32 stored;
    bool allShown;
    i32 count;
    u32 draw;
    i32 want;
    bool wantAllShown;
  };
  // Once the run has ended, the wanted values fit the draw modulo the count, moved on by one if
  // that repeats the last tip. Draw 7 of 5 tips gives 2; draw 5 of 6 after tip 5 would repeat it
  // and gives 0. With one tip there is no other to move to, and with none the stored position must
  // stay.
  const Case cases[] = {
      {"-5 counts as none shown", -5, false, 6, 0, 0, false},
      {"-1 starts the list", -1, false, 6, 3, 0, false},
      {"the middle goes on in order", 2, false, 6, 0, 3, false},
      {"a shrunk list ends the run at once", 9, false, 5, 7, 2, true},
      {"the largest index ends the run too", INT_MAX, false, 5, 1, 1, true},
      {"the last tip of the list ends the run", 5, false, 6, 5, 0, true},
      {"all shown: random", 1, true, 6, 4, 4, true},
      {"no tips: nothing changes", 3, false, 0, 0, 3, false},
      {"one tip repeats", 0, true, 1, 8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTipRotation rotation{c.stored, c.allShown};
    rotation.Next(c.count, c.draw);
    EXPECT_EQ(rotation.lastTip, c.want);
    EXPECT_EQ(rotation.allTipsShown, c.wantAllShown);
  }
}

// A link belongs to the tip around the text, so a text in another element is still a tip but has
// no link. Names match in any case, and of two link attributes the later one counts.
TEST(TipsReader, EveryTextIsATipWithTheLinkOfItsTip) {
  struct Case {
    const char* name;
    const char* xml;
    std::vector<std::pair<std::string, std::string>> want;
    bool error;
  };
  // The C++ literal "\\a" puts a backslash and an "a" in the file, which the reader turns into "&"
  // in the link. In the broken file the first tip is complete, yet it must not be left in the
  // list.
  const Case cases[] = {
      {"two tips, one link", "<tips><tip link=\"Help\\aUnits\"><text>A</text></tip><tip><text>B</text></tip></tips>",
       {{"A", "Help&Units"}, {"B", ""}}, false},
      {"names in any case", "<TIPS><Tip LINK=\"x\" link=\"y\"><TEXT>C</TEXT></Tip></TIPS>", {{"C", "y"}}, false},
      {"a text outside a tip", "<tips><text>D</text><group link=\"z\"><text>E</text></group></tips>",
       {{"D", ""}, {"E", ""}}, false},
      {"empty text", "<tips><tip><text/></tip></tips>", {{"", ""}}, false},
      {"broken file leaves none", "<tips><tip><text>F</text></tip><tip>", {}, true},
      {"not XML", "tips", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CBufFile takes a pointer to writable bytes, so the literal is copied into a string, declared
    // first so that it outlives the file.
    std::string bytes = c.xml;
    CBufFile file(reinterpret_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
    CVXTipsReader reader;
    // Load() returns null on success and an error otherwise.
    EXPECT_EQ(reader.Load(file) != nullptr, c.error);
    std::vector<std::pair<std::string, std::string>> got;
    for (const TTip& tip : reader.GetTips()) got.emplace_back(tip.text, tip.link);
    EXPECT_EQ(got, c.want);
  }
}

// The upper 16 bits are the first part, the next byte the second and the lowest byte the build,
// which is left out when zero. The later parts have at least two digits: 0x00010203 gives
// "1.02.03" and 0x000C0A00 gives "12.10".
TEST(ProgramVersion, TwoPartsWithoutBuildThreeWithIt) {
  EXPECT_EQ(FormatVersion(PROGRAM_VERSION), "1.02");
  EXPECT_EQ(FormatVersion(0x00010203), "1.02.03");
  EXPECT_EQ(FormatVersion(0x000C0A00), "12.10");
  EXPECT_EQ(FormatVersion(0xFFFFFFFF), "65535.255.255");
}

// The front end's answers of a test: a map for the single game and a
// lobby page.
class CTestHost final : public IVXFrontEndHost {
 public:
  std::string SingleplayerMap() override { return map; }
  std::string DefaultPlayerName() override { return "noname"; }
  bool HasPage(EMenuPage page) override { return page == EMenuPage::LOBBY; }
  // Keeps the mode so that a test can tell whether a press got as far as the host; 0 means it did
  // not.
  void SetEditorMode(u32 mode) override { editorMode = mode; }
  bool CanStartEditor() override { return editor; }
  std::string map;
  bool editor = false;
  u32 editorMode = 0;
};

// A game folder's pack whose game is named name.
void MakeNamedGame(const std::string& pack, const std::string& name) {
  // The pack holds no map "m", only game.xml, so the tests can rely on no more than the game's
  // properties being read.
  MakeGamePack(pack, {{"game.xml", "<game><properties name=\"" + name + "\" start_map=\"m\"/></game>"}});
}

// Fixture for the page tests. Relative paths and dir must mean the same folder, since files are
// written through one and read through the other.
class MainMenuTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    LinkMenuContent(dir.Path());
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
    std::filesystem::create_directories("CurrentLang");
    // The linked tips, "one" and "four", have links equal to their texts, so a test can tell from
    // the text shown whether the help button should be enabled.
    dir.Write("CurrentLang/tips.xml",
              "<tips><tip><text>zero</text></tip><tip link=\"one\"><text>one</text></tip><tip><text>two</text></tip>"
              "<tip><text>three</text></tip><tip link=\"four\"><text>four</text></tip></tips>");
  }
  void TearDown() override {
    // The frame goes first, while the caches its windows may use still exist; the caches then go
    // in the reverse order of SetUp().
    EndFrame();
    cache.reset();
    DestroyTextShadeCache();
    FrontEndTest::TearDown();
  }
  CVXUIMainMenu* ShowMainMenu() {
    auto* menu = MakeWindow<CVXUIMainMenu>();
    // ShowMenu() only posts the page; the switch happens when Run() serves the queue. Null is
    // returned if the page did not become the current one.
    frame->ShowMenu(menu);
    Run();
    return frame->GetCurrentMenu() == menu ? menu : nullptr;
  }
  std::string TipText(CVXUIMainMenu& menu) { return ControlText(menu, MAINMENU_TIP); }
  bool Enabled(CVXUIMainMenu& menu, u32 id) {
    // A missing control counts as not enabled, so only a true answer also proves that the control
    // exists.
    CWindow* control = menu.FindChild(id);
    return control && !control->HasStyle(UIS_DISABLED);
  }

  // Held by pointer so that SetUp() and TearDown() decide its lifetime within that of the text
  // shade cache.
  std::unique_ptr<TResourceCacheScope> cache;
  CTestHost host;
  // Declared after host, so it registers a finished object and is gone before host is destroyed.
  const TServiceRegistration<IVXFrontEndHost> hostRegistration{g_FrontEndHost, host};
};

// Five visits show the tips in file order, across main menus and frames
// (through "settings.ini"); the sixth shows another tip than the fifth. The
// frame's own save of the same file keeps the position.
TEST_F(MainMenuTest, TipsFollowTheFileOrderAcrossVisitsThenNeverRepeat) {
  MakeFrame();
  std::vector<std::string> shown;
  for (int visit = 0; visit < 6; ++visit) {
    if (visit == 3) {
      // A new pass of the front end in between.
      EndFrame();
      MakeFrame();
    }
    CVXUIMainMenu* menu = ShowMainMenu();
    ASSERT_NE(menu, nullptr);
    shown.push_back(TipText(*menu));
    // The help button follows the tip's link.
    EXPECT_EQ(Enabled(*menu, MAINMENU_TIP_HELP), shown.back() == "one" || shown.back() == "four") << shown.back();
  }
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
            (std::vector<std::string>{"zero", "one", "two", "three", "four"}));
  EXPECT_NE(shown[5], "four");
  // The position reaches the file only when the frame goes, so it must end before the file is
  // loaded.
  EndFrame();
  CHashIni saved(4, 16);
  ASSERT_EQ(saved.Load("settings.ini"), nullptr);
  i32 allShown = 0;
  ASSERT_EQ(saved.GetInt("Tips", "AllShown", allShown), nullptr);
  EXPECT_EQ(allShown, 1);
}

TEST_F(MainMenuTest, NextTipButtonStepsAndAStoredNegativePositionStartsTheList) {
  dir.Write("settings.ini", "[Tips]\nAllShown=0\nLastTip=-5\n");
  MakeFrame();
  CVXUIMainMenu* menu = ShowMainMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(TipText(*menu), "zero");
  EXPECT_FALSE(Enabled(*menu, MAINMENU_TIP_HELP));
  // The command is handled within SendMessage(), so the new tip can be checked without another
  // Run().
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_NEXT_TIP, 0, 0);
  EXPECT_EQ(TipText(*menu), "one");
  EXPECT_TRUE(Enabled(*menu, MAINMENU_TIP_HELP));
}

TEST_F(MainMenuTest, ShowsVersionAndNoticeAndDisablesPagesTheProgramLacks) {
  MakeFrame();
  CVXUIMainMenu* menu = ShowMainMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(ControlText(*menu, MAINMENU_VERSION), "1.02");
  EXPECT_NE(ControlText(*menu, MAINMENU_NOTICE).find("Made by"), std::string::npos);
  // The host has only the lobby page, yet the profile, saved games and options buttons must be
  // enabled too: they do not depend on its HasPage() answer. The editor button below is off
  // because CanStartEditor() is false by default.
  for (u32 id : {MAINMENU_SINGLE, MAINMENU_ADVENTURES, MAINMENU_QUIT, MAINMENU_LOBBY, MAINMENU_NEXT_TIP,
                 MAINMENU_PROFILE, MAINMENU_SAVED, MAINMENU_OPTIONS}) {
    EXPECT_TRUE(Enabled(*menu, id)) << id;
  }
  for (u32 id : {MAINMENU_EDITOR, MAINMENU_SETUP, MAINMENU_CREDITS, MAINMENU_UPDATE}) {
    EXPECT_FALSE(Enabled(*menu, id)) << id;
  }
  // Quit ends the front end; a single game without a map does nothing.
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_SINGLE, 0, 0);
  // -1 means that the front end goes on, 0 that it was quit; 1 stands for an end with a result
  // record.
  EXPECT_EQ(frame->GetEndFlag(), -1);
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_QUIT, 0, 0);
  EXPECT_EQ(frame->GetEndFlag(), 0);
}

// The menu path presses one control on each page as it opens; a control
// that cannot be pressed ends it.
TEST_F(MainMenuTest, MenuPathPressesOnePerPage) {
  struct Case {
    const char* name;
    std::deque<u32> path;
    i32 endFlag;
    std::size_t left;
  };
  // In the last two cases the quit button still waits behind the failing control. The path must be
  // emptied without pressing it, hence no entries left and an end flag of -1.
  const Case cases[] = {
      {"quit", {MAINMENU_QUIT}, 0, 0},
      {"a disabled button ends the path", {MAINMENU_UPDATE, MAINMENU_QUIT}, -1, 0},
      {"an unknown id ends the path", {1, MAINMENU_QUIT}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame works on the caller's queue through a pointer and takes entries out, so each case
    // gets a copy that lives until EndFrame().
    std::deque<u32> path = c.path;
    MakeFrame();
    frame->SetMenuPath(&path);
    frame->ShowMenu(MakeWindow<CVXUIMainMenu>());
    // More passes than the path needs, so that a wrongly kept quit entry would get its turn and
    // show in the end flag.
    for (int i = 0; i < 4; ++i) Run();
    EXPECT_EQ(frame->GetEndFlag(), c.endFlag);
    EXPECT_EQ(path.size(), c.left);
    EndFrame();
  }
}

// The editor starts on the folder edited last, else on the empty scenario;
// a last folder that cannot be read is forgotten, in the file too.
TEST_F(MainMenuTest, EditorStartsOnTheLastMapElseTheEmptyScenario) {
  struct Case {
    const char* name;
    std::string settings;      // the frame's "settings.ini"
    bool emptyScenario;        // "packs/emptyscn" exists
    const char* startsOn;      // null: no record, the page stays
    const char* lastMapAfter;  // null: no key
  };
  // A last map that fails to load is cleared to an empty value, while a name refused for its
  // folder stays in the file as it was. Without the key, none is added.
  const Case cases[] = {
      {"last map", "[Editor]\nLastMap=scenarios/hill\n", true, "scenarios/hill", "scenarios/hill"},
      {"last adventure, any case", "[Editor]\nLastMap=Adventures/hill\n", true, "Adventures/hill", "Adventures/hill"},
      {"no key", "", true, EDITOR_EMPTY_MAP, nullptr},
      {"empty last map", "[Editor]\nLastMap=\n", true, EDITOR_EMPTY_MAP, ""},
      {"last map failing is cleared", "[Editor]\nLastMap=scenarios/gone\n", true, EDITOR_EMPTY_MAP, ""},
      {"a name over 511 characters", "[Editor]\nLastMap=scenarios/" + std::string(900, 'a') + "\n", true,
       EDITOR_EMPTY_MAP, ""},
      // The file is the user's: only a game of the editor's two folders opens.
      {"another folder", "[Editor]\nLastMap=maps/hill\n", true, EDITOR_EMPTY_MAP, "maps/hill"},
      {"out of its folder", "[Editor]\nLastMap=scenarios/../maps/hill\n", true, EDITOR_EMPTY_MAP,
       "scenarios/../maps/hill"},
      {"a folder below", "[Editor]\nLastMap=scenarios/sub/hill\n", true, EDITOR_EMPTY_MAP, "scenarios/sub/hill"},
      {"both failing", "[Editor]\nLastMap=scenarios/gone\n", false, nullptr, ""},
      {"no empty scenario, last map read", "[Editor]\nLastMap=scenarios/hill\n", false, "scenarios/hill",
       "scenarios/hill"},
  };
  host.editor = true;
  MakeNamedGame("scenarios/hill.BFZP", "Hill");
  MakeNamedGame("adventures/hill.BFZP", "Hill");
  // This pack and the next can be read, so the cases naming them show a refusal by folder and not
  // a failed load.
  MakeNamedGame("maps/hill.BFZP", "Hill");
  MakeNamedGame("scenarios/sub/hill.BFZP", "Hill");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("packs");
    if (c.emptyScenario) MakeNamedGame("packs/emptyscn.BFZP", "Empty");
    dir.Write("settings.ini", c.settings);
    // The record outlives its frame, so one from the case before would hide that this case made
    // none.
    result.reset();
    host.editorMode = 0;
    MakeFrame();
    CVXUIMainMenu* menu = ShowMainMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(Enabled(*menu, MAINMENU_EDITOR));
    frame->SendMessage(menu, UIM_COMMAND, MAINMENU_EDITOR, 0, 0);
    // The mode is set even when no map can be opened and the page stays.
    EXPECT_EQ(host.editorMode, 1u);
    if (!c.startsOn) {
      EXPECT_EQ(frame->GetEndFlag(), -1);
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(frame->GetEndFlag(), 1);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->GetClassId(), TVXEditSettings::CLASS_ID);
      EXPECT_EQ(result->gamepath, c.startsOn);
      // Comparing with a std::string compares the texts, not the pointers. The Hill packs share
      // one name, so the path checked above tells them apart.
      EXPECT_EQ(result->gamedata.name, c.startsOn == std::string(EDITOR_EMPTY_MAP) ? "Empty" : "Hill");
    }
    // The frame saves the name as it stands when it goes.
    EndFrame();
    CHashIni saved(4, 16);
    ASSERT_EQ(saved.Load("settings.ini"), nullptr);
    const char* lastMap = saved.GetString(EDITOR_SECTION, EDITOR_LAST_MAP);
    if (c.lastMapAfter) {
      ASSERT_NE(lastMap, nullptr);
      EXPECT_STREQ(lastMap, c.lastMapAfter);
    } else {
      EXPECT_EQ(lastMap, nullptr);
    }
  }
}

// While the program cannot start the editor its button is disabled and a
// press does nothing.
TEST_F(MainMenuTest, EditorButtonWaitsForTheEditor) {
  // The empty scenario is there to open, so only the host's answer can hold the editor back.
  MakeNamedGame("packs/emptyscn.BFZP", "Empty");
  MakeFrame();
  CVXUIMainMenu* menu = ShowMainMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Enabled(*menu, MAINMENU_EDITOR));
  // The command goes straight to the menu, past the disabled button, so the menu's own handling
  // has to ignore it.
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_EDITOR, 0, 0);
  EXPECT_EQ(frame->GetEndFlag(), -1);
  EXPECT_EQ(host.editorMode, 0u);
}

}  // namespace
