#include "game/frontend/CVXUIMultiplayerGame.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ai/AIProfiles.h"
#include "game/frontend/CVXUIMPChat.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/frontend/GameSetupLists.h"
#include "game/modes/PlayerProfile.h"
#include "tests/game/modes/GamePack.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"

namespace {

std::array<bool, SETUP_COLOURS> Taken(std::initializer_list<i32> colours) {
  std::array<bool, SETUP_COLOURS> taken{};
  for (i32 c : colours) taken[static_cast<size_t>(c)] = true;
  return taken;
}

// Stepping passes the colours of the other players in both directions and
// wraps at both ends.
TEST(SlotColours, StepsPassTakenColoursAndWrap) {
  struct Case {
    const char* name;
    i32 colour;
    i32 step;
    std::initializer_list<i32> taken;
    i32 want;
  };
  const Case cases[] = {
      {"up, free", 3, 1, {}, 4},
      {"up past two taken", 3, 1, {4, 5}, 6},
      {"down past a taken", 3, -1, {2}, 1},
      {"11 wraps to 0", 11, 1, {}, 0},
      {"0 wraps to 11", 0, -1, {}, 11},
      {"11 wraps past taken 0 and 1", 11, 1, {0, 1}, 2},
      {"0 wraps down past taken 11", 0, -1, {11, 10}, 9},
      {"none chosen steps up to 0", -1, 1, {}, 0},
      {"none chosen steps down to 11", -1, -1, {}, 11},
      {"all others taken: back to itself", 5, 1, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepSlotColour(c.colour, c.step, Taken(c.taken)), c.want);
  }
  EXPECT_EQ(LowestFreeColour(Taken({})), 0);
  EXPECT_EQ(LowestFreeColour(Taken({0, 1, 3})), 2);
  EXPECT_EQ(LowestFreeColour(Taken({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), 0);
}

// A scenario of six players (the map gives players 1 and 4 to the computer):
// the usable places are map players 0, 2, 3 and 5.
void MakeSetupPageScenario(const std::string& name, const std::string& description, i32 size) {
  std::map<std::string, std::string> files = {
      {"game.xml", "<game><properties name=\"" + name + " Game\" author=\"Us\" description=\"" + description +
                       "\" start_map=\"m\" start_player=\"0\" season=\"spring\" adventure=\"0\"/></game>"},
      {"Maps/m/map.xml", "<map name=\"m\" displayname=\"M\" descr=\"\"><size x=\"" + std::to_string(size) + "\" y=\"" +
                             std::to_string(size) + "\"/></map>"},
  };
  const char* controls[8] = {"Both", "Computer", "Both", "Human", "Computer", "Both", "Disabled", "Disabled"};
  const char* races[8] = {"Mutable", "Mutable", "Roman", "Gaul", "Iberian", "Mutable", "Random", "Random"};
  for (i32 k = 0; k < 8; ++k) {
    files["player" + std::to_string(k) + ".xml"] = "<playerdata id=\"" + std::to_string(k) + "\" name=\"Map" +
                                                   std::to_string(k) + "\" race=\"" + races[k] + "\" control=\"" +
                                                   controls[k] + "\" AI=\"mapai\" color=\"31\" bonus=\"-1\" relations=\"" +
                                                   std::string(128, '0') + "\"/>";
  }
  MakeGamePack("Scenarios/" + name + ".bfzp", files);
}

class SetupPageTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    LinkMenuContent(dir.Path());
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
    for (const char* folder : {"data/ai/Raider", "data/ai/_", "data/ai/default", "data/ai/Turtle"}) {
      std::filesystem::create_directories(folder);
    }
    ScanAIProfiles();
    // The default setup's template: 3 players on small maps, 8 on the others.
    dir.Write("data/RandomMap/Continent.rm.xml",
              "<map-template name=\"Continent\"><limit map-size=\"small\" max-players=\"3\"/>"
              "<limit map-size=\"medium\" max-players=\"8\"/><limit map-size=\"large\" max-players=\"8\"/>"
              "</map-template>");
    ResetTemplateList();
  }
  void TearDown() override {
    EndFrame();
    g_AIProfiles.clear();
    ResetTemplateList();
    cache.reset();
    DestroyTextShadeCache();
    FrontEndTest::TearDown();
  }
  CVXUIMultiplayerGame* ShowSingleGame() {
    MakeFrame();
    auto* page = MakeSingleGamePage();
    frame->ShowMenu(page);
    RunAll();
    return frame->GetCurrentMenu() == page ? page : nullptr;
  }
  // The page's fills post many notices: every due message is delivered.
  void RunAll(u32 ms = 0) {
    Run(ms);
    for (int i = 0; i < 50; ++i) Run();
  }
  static i32 Kind(CVXUIMultiplayerGame& page, u32 slot) {
    i32 kind = -1;
    EXPECT_TRUE(page.GetSlot(slot, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr));
    return kind;
  }
  static bool Visible(CVXUIMultiplayerGame& page, u32 id) {
    CWindow* c = page.FindChild(id);
    return c && c->HasStyle(WS_VISIBLE);
  }

  std::unique_ptr<TResourceCacheScope> cache;
};

TEST_F(SetupPageTest, SingleGameSeatsThePlayerInSlotZeroAndHidesTheNetworkControls) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetLoadErrors().empty()) << page->GetLoadErrors()[0].Text();
  EXPECT_EQ(Kind(*page, 0), SLOT_HUMAN);
  for (u32 s = 1; s < SETUP_SLOTS; ++s) EXPECT_EQ(Kind(*page, s), SLOT_OPEN) << s;
  EXPECT_EQ(page->GetSetup().humans, 1);
  for (u32 id : {u32{SETUP_ADDRESS}, u32{SETUP_READY}, SlotControl(0, SLOTCTL_READY)}) {
    EXPECT_FALSE(Visible(*page, id)) << id;
  }
  CWindow* start = page->FindChild(SETUP_START);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->HasStyle(WS_VISIBLE));
  EXPECT_FALSE(start->HasStyle(UIS_DISABLED));
  // The local slot's state button is locked; an open slot's is not.
  EXPECT_TRUE(page->FindChild(SlotControl(0, SLOTCTL_STATE))->HasStyle(UIS_DISABLED));
  EXPECT_FALSE(page->FindChild(SlotControl(1, SLOTCTL_STATE))->HasStyle(UIS_DISABLED));
  // Back returns to the main menu.
  frame->SendMessage(page, UIM_COMMAND, SETUP_BACK, 0, 0);
  RunAll();
  EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
}

// The summary holds more lines than its field shows: its scroll bar reaches
// the last one.
TEST_F(SetupPageTest, TheSummaryScrollsToItsLastLine) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  auto* summary = ObjectCast<CUITextW>(page->FindChild(SETUP_SUMMARY));
  auto* bar = ObjectCast<CUIScroll>(page->FindChild(36880));
  ASSERT_NE(summary, nullptr);
  ASSERT_NE(bar, nullptr) << "the summary has no scroll bar";
  const i32 lines = summary->GetLineCount();
  TWinRect r;
  summary->GetRect(&r);
  const i32 shown = r.Height() / summary->GetLineHeight();
  ASSERT_GT(lines, shown) << "the sample setup's summary fits its field";
  EXPECT_TRUE(bar->HasStyle(WS_VISIBLE));
  EXPECT_FALSE(bar->HasStyle(UIS_DISABLED));
  EXPECT_GE(bar->GetMax() + shown, lines);
  bar->SendMessage(summary, UIM_SCROLL_DRAG, static_cast<std::uintptr_t>(bar->GetMax()), 0, 0);
  EXPECT_GE(summary->GetFirstLine() + shown, lines);
}

TEST_F(SetupPageTest, TheMainMenusSingleGameButtonOpensThePage) {
  MakeFrame();
  auto* menu = MakeWindow<CVXUIMainMenu>();
  frame->ShowMenu(menu);
  Run();
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_SINGLE, 0, 0);
  RunAll();
  EXPECT_NE(ObjectCast<CVXUIMultiplayerGame>(frame->GetCurrentMenu()), nullptr);
  EXPECT_EQ(frame->GetEndFlag(), -1);
}

// The state button of every kind, as the host of a single game presses it.
TEST_F(SetupPageTest, StateButtonCyclesOpenComputerAndClosed) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  TVXGameSetup& setup = page->GetActiveSetup();
  ASSERT_GE(setup.players, 4);
  // Slot 2 is given colour 0 first: the computer takes the lowest free one.
  const i32 taken = 0;
  const i32 human = SLOT_HUMAN;
  page->SetSlot(0, nullptr, nullptr, &taken, nullptr, nullptr, nullptr, nullptr);
  const i32 three = 1;
  page->SetSlot(3, "Guest", &human, &three, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(setup.humans, 2);

  page->PressSlotState(1);
  EXPECT_EQ(Kind(*page, 1), SLOT_COMPUTER);
  TVXSetupSlot computer;
  ASSERT_TRUE(page->GetSlot(1, computer));
  EXPECT_EQ(computer.colour, 2) << "0 and 1 are taken";
  EXPECT_EQ(computer.ready, 1);
  EXPECT_EQ(setup.aiDifficulty[1], 1) << "medium";
  const std::string profile = g_AIProfiles[setup.aiProfile[1]];
  EXPECT_TRUE(profile == "RAIDER" || profile == "TURTLE") << profile;
  EXPECT_EQ(setup.free, setup.players - 1);
  EXPECT_EQ(setup.key, ComputeSetupKey(setup));
  // Its player combo offers three strengths of each usable profile.
  auto* combo = static_cast<CUIComboBox*>(page->GetControl(SlotControl(1, SLOTCTL_PLAYER), CUIComboBox::CLASS_ID));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetList()->GetCount(), 6);
  EXPECT_EQ(combo->GetCurSel() % 3, 1);
  page->SelectAIProfileItem(1, 5);
  EXPECT_EQ(setup.aiDifficulty[1], 2);
  EXPECT_EQ(g_AIProfiles[setup.aiProfile[1]], "TURTLE");

  page->PressSlotState(1);
  EXPECT_EQ(Kind(*page, 1), SLOT_OPEN) << "a single game's computer leaves an open place";
  page->PressSlotState(3);
  EXPECT_EQ(Kind(*page, 3), SLOT_CLOSED) << "a human is removed";
  EXPECT_EQ(setup.humans, 1);
  page->PressSlotState(3);
  EXPECT_EQ(Kind(*page, 3), SLOT_OPEN);
  // A place the map gives only to humans closes instead of taking a computer.
  setup.mapCtrl[2] = 0;
  page->PressSlotState(2);
  EXPECT_EQ(Kind(*page, 2), SLOT_CLOSED);
  // Without a usable computer profile an open place stays open.
  g_AIProfiles = {"_", "DEFAULT"};
  EndFrame();
  page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  page->PressSlotState(1);
  EXPECT_EQ(Kind(*page, 1), SLOT_OPEN);
}

TEST_F(SetupPageTest, SwatchClicksStepTheColourPastTheOtherPlayers) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  page->PressSlotState(1);  // a computer, colour 1 (the player has 0)
  TVXSetupSlot s;
  ASSERT_TRUE(page->GetSlot(0, s));
  ASSERT_EQ(s.colour, 0);
  CWindow* swatch = page->FindChild(SlotControl(0, SLOTCTL_SWATCH));
  ASSERT_NE(swatch, nullptr);
  TWinRect r;
  swatch->GetRect(&r);
  const TWinPoint inside{static_cast<i16>(r.left + 2), static_cast<i16>(r.top + 2)};
  struct Step {
    u32 event;
    i32 want;
  };
  // Up past the computer's 1; down back; down wraps to 11.
  for (const Step& step : {Step{UIM_LBUTTONDOWN | UI_PASSED_UP, 2}, Step{UIM_RBUTTONDOWN | UI_PASSED_UP, 0},
                           Step{UIM_RBUTTONDOWN | UI_PASSED_UP, 11}, Step{UIM_LBUTTONDOWN | UI_PASSED_UP, 0},
                           Step{0x8113, 2}}) {
    page->OnMouse(step.event, &inside);
    ASSERT_TRUE(page->GetSlot(0, s));
    EXPECT_EQ(s.colour, step.want) << std::hex << step.event;
  }
  // A point off the swatches changes nothing.
  const TWinPoint outside{static_cast<i16>(r.right + 200), static_cast<i16>(r.top + 2)};
  page->OnMouse(UIM_LBUTTONDOWN | UI_PASSED_UP, &outside);
  ASSERT_TRUE(page->GetSlot(0, s));
  EXPECT_EQ(s.colour, 2);
}

// A shell whose profile the page reads and writes.
class CSetupProfileShell final : public IVXGameShell {
 public:
  const TVXProfile* CurrentProfile() override { return &profile; }
  TVXProfile* EditableProfile() override { return &profile; }
  TVXProfile profile;
};

// The page starts from the profile's colour and slots, passes a colour a
// computer of the profile holds, and Back stores the choices in player.ini.
TEST_F(SetupPageTest, ProfileChoicesComeBackAndAreStored) {
  CSetupProfileShell shell;
  shell.profile.name = "Alda";
  shell.profile.folder = "profiles/Alda";
  std::filesystem::create_directories("profiles/Alda");
  shell.profile.color = 4;
  shell.profile.race = 1;
  shell.profile.players[1] = {"", SLOT_COMPUTER, 4, 1, SLOT_RACE_RANDOM, 2, 0};
  shell.profile.players[2] = {"", SLOT_CLOSED, -1, 0, SLOT_RACE_RANDOM, 0, 0};
  const TServiceRegistration<IVXGameShell> registration(g_GameShell, shell);
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  TVXSetupSlot s;
  ASSERT_TRUE(page->GetSlot(0, s));
  EXPECT_EQ(s.name, "Alda");
  EXPECT_EQ(s.colour, 5) << "the profile's 4 is the computer's";
  EXPECT_EQ(Kind(*page, 1), SLOT_COMPUTER);
  EXPECT_EQ(Kind(*page, 2), SLOT_CLOSED);
  frame->SendMessage(page, UIM_COMMAND, SETUP_BACK, 0, 0);
  RunAll();
  EXPECT_EQ(shell.profile.color, 5);
  EXPECT_EQ(shell.profile.players[0].kind, SLOT_HUMAN);
  EXPECT_EQ(shell.profile.players[2].kind, SLOT_CLOSED);
  const std::string stored = dir.Read("profiles/Alda/player.ini");
  EXPECT_NE(stored.find("5"), std::string::npos) << stored;
  // The stored setup is the page's next start.
  EndFrame();
  shell.profile.setup.players = 4;
  (void)SetSetupText(shell.profile.setup.map, sizeof shell.profile.setup.map, "data/RandomMap/Continent.rm.xml");
  shell.profile.setup.startingGold = 5000;
  page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetActiveSetup().startingGold, 5000);
  EXPECT_EQ(page->GetActiveSetup().players, 4);
  // One that fails the record's checks is not taken.
  EndFrame();
  shell.profile.setup.players = 40;
  page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetActiveSetup().players, 8) << "the default setup";
}

class SetupSettingsTest : public SetupPageTest {
 protected:
  void SetUp() override {
    SetupPageTest::SetUp();
    MakeSetupPageScenario("Rivers", "Rivers meet", 16384);
    MakeSetupPageScenario("Hills", "Small hills", 8192);
    dir.Write("data/GameScripts/01 Elimination.vs", "");
    dir.Write("data/GameScripts/02 Conquest.vs", "");
    dir.Write("data/Const.ini",
              "[GamePlay]\nLowPop=50\nNormalPop=100\nHighPop=150\nSlowSpeed=50\nNormalSpeed=100\nFastSpeed=150\n"
              "FastestSpeed=200\nVariableSpeed=-1\n01_Elimination0=0, None\n02_Conquest0=5, Five towns\n"
              "02_Conquest1=9, Nine towns\n");
  }
  CVXUIMultiplayerSettings* OpenSettings(CVXUIMultiplayerGame& page) {
    frame->SendMessage(&page, UIM_COMMAND, SETUP_SETTINGS, 0, 0);
    RunAll();
    return g_MultiplayerSettings;
  }
  static CUIComboBox* SettingsCombo(CVXUIMultiplayerSettings& d, u32 id) {
    return static_cast<CUIComboBox*>(d.GetControl(id, CUIComboBox::CLASS_ID));
  }
  // Chooses the custom map and the scenario of that name.
  void ChooseScenario(CVXUIMultiplayerSettings& d, const std::string& map) {
    SettingsCombo(d, SETTINGS_GAME_TYPE)->SetCurSel(1, 1);
    RunAll();
    auto* list = static_cast<CUISList*>(d.GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID));
    ASSERT_NE(list, nullptr);
    for (i32 i = 0; i < list->GetCount(); ++i) {
      if (SetupItemData(list->GetItem(i)) == map) list->SelectOnly(i, 1, 1);
    }
    RunAll();
  }
};

TEST_F(SetupSettingsTest, CustomMapFitsTheSlotsToTheScenarioAndStartPlaysIt) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  page->PressSlotState(1);  // a computer
  page->PressSlotState(6);  // a computer on a place the scenario does not have
  CVXUIMultiplayerSettings* d = OpenSettings(*page);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->GetLoadErrors().empty()) << d->GetLoadErrors()[0].Text();
  EXPECT_FALSE(page->HasStyle(WS_VISIBLE)) << "the page hides under the dialog";
  EXPECT_FALSE(d->FindChild(SETTINGS_NO_BONUS)->HasStyle(WS_VISIBLE)) << "single game";
  ChooseScenario(*d, "scenarios/Rivers");
  EXPECT_EQ(ControlText(*d, SETTINGS_DESCRIPTION), "Description: Rivers meet");
  EXPECT_EQ(ControlText(*d, SETTINGS_FIXED_PLAYERS), "4");
  EXPECT_EQ(ControlText(*d, SETTINGS_FIXED_HUMANS), "1");
  // Gold typed as a number the list lacks.
  (void)SettingsCombo(*d, SETTINGS_GOLD)->GetTextField()->SetText("3000", 1);
  frame->SendMessage(d, UIM_COMMAND, SETTINGS_ACCEPT, 0, 0);
  RunAll();
  EXPECT_EQ(g_MultiplayerSettings, nullptr);
  EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  const TVXGameSetup& setup = page->GetActiveSetup();
  EXPECT_EQ(SetupText(setup.map, sizeof setup.map), "scenarios/Rivers");
  EXPECT_EQ(setup.randomMap, 0);
  EXPECT_EQ(setup.startingGold, 3000);
  EXPECT_EQ(setup.players, 4);
  EXPECT_EQ(setup.mapSize, 16384);
  EXPECT_EQ(setup.key, ComputeSetupKey(setup));
  // The places are map players 0, 2, 3, 5: controls both, both, human, both.
  EXPECT_EQ(std::vector<u8>(setup.mapCtrl, setup.mapCtrl + 8), (std::vector<u8>{2, 2, 0, 2, 1, 1, 1, 1}));
  EXPECT_EQ(Kind(*page, 0), SLOT_HUMAN);
  EXPECT_EQ(Kind(*page, 1), SLOT_COMPUTER);
  EXPECT_EQ(Kind(*page, 6), SLOT_OPEN) << "a computer past the map's players is let go";
  EXPECT_EQ(setup.humans, 1);
  EXPECT_NE(ControlText(*page, SETUP_SUMMARY).find("Map: Rivers Game"), std::string::npos)
      << ControlText(*page, SETUP_SUMMARY);
  // Start: ten countdown steps 50 ms apart, then the game of the setup. A
  // double click's second command, handled before the button was disabled,
  // runs no second countdown beside the first (which would start twice as
  // soon, and start again after a failed start).
  frame->SendMessage(page, UIM_COMMAND, SETUP_START, 0, 0);
  EXPECT_TRUE(page->FindChild(SETUP_START)->HasStyle(UIS_DISABLED));
  frame->SendMessage(page, UIM_COMMAND, SETUP_START, 0, 0);
  RunAll();
  for (i32 step = 1; step < START_COUNTDOWN_STEPS; ++step) {
    RunAll(START_COUNTDOWN_MS - 1);
    RunAll(1);
    EXPECT_EQ(frame->GetEndFlag(), -1) << step;
  }
  RunAll(START_COUNTDOWN_MS);
  EXPECT_EQ(frame->GetEndFlag(), 1) << "the eleventh step starts";
  EndFrame();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->startinggold, 3000);
  EXPECT_EQ(result->playerdata[0].control, ctrHuman);
  EXPECT_EQ(result->playerdata[2].control, ctrComputer) << "slot 1 sits on map player 2";
  EXPECT_EQ(result->playerdata[1].control, ctrComputer) << "the map's own computer player";
}

// Escape in the chat presses the settings dialog's Esc button while the
// dialog is open (the page stays), then the page's own (back to the main
// menu).
TEST_F(SetupSettingsTest, ChatEscapeClosesTheSettingsDialogFirstThenLeavesThePage) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  ASSERT_NE(OpenSettings(*page), nullptr);
  std::unique_ptr<CVXUIMPChat> chat(MakeWindow<CVXUIMPChat>(desk.desktop, nullptr));
  chat->Open();
  CWindow* input = chat->FindChild(MPCHAT_INPUT);
  ASSERT_NE(input, nullptr);
  input->SendMessage(chat.get(), UIM_TEXT_ESCAPE, 0, 0, 0);
  RunAll();
  EXPECT_EQ(g_MultiplayerSettings, nullptr);
  EXPECT_EQ(frame->GetCurrentMenu(), page);
  EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  input->SendMessage(chat.get(), UIM_TEXT_ESCAPE, 0, 0, 0);
  RunAll();
  EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
}

TEST_F(SetupSettingsTest, DialogEdgeCases) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  // "Map Default" shows the victory box disabled and stays on OK.
  TVXGameSetup record = page->GetActiveSetup();
  record.randomMap = 0;
  (void)SetSetupText(record.map, sizeof record.map, "scenarios/Hills");
  (void)SetSetupText(record.victory, sizeof record.victory, "Map Default");
  record.startingGold = -1;
  page->SetSetup(record);
  CVXUIMultiplayerSettings* d = OpenSettings(*page);
  ASSERT_NE(d, nullptr);
  CUIComboBox* victory = SettingsCombo(*d, SETTINGS_VICTORY);
  EXPECT_TRUE(victory->HasStyle(UIS_DISABLED));
  EXPECT_EQ(SettingsCombo(*d, SETTINGS_GOLD)->GetCurSel(), 4) << "Default";
  TVXGameSetup built;
  ASSERT_TRUE(d->BuildSetup(built));
  EXPECT_EQ(SetupText(built.victory, sizeof built.victory), "Map Default");
  EXPECT_EQ(built.startingGold, -1);
  EXPECT_EQ(SetupText(built.map, sizeof built.map), "scenarios/Hills");
  // The size filter: Huge lists nothing (OK disabled), Small only Hills, All both.
  CUIComboBox* filter = SettingsCombo(*d, SETTINGS_SIZE_FILTER);
  auto* list = static_cast<CUISList*>(d->GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID));
  struct Case {
    i32 filter;
    i32 count;
    bool accept;
  };
  for (const Case& c : {Case{2, 0, false}, Case{0, 1, true}, Case{3, 2, true}}) {
    filter->SetCurSel(c.filter, 1);
    RunAll();
    EXPECT_EQ(list->GetCount(), c.count) << c.filter;
    EXPECT_EQ(!d->FindChild(SETTINGS_ACCEPT)->HasStyle(UIS_DISABLED), c.accept) << c.filter;
  }
  // A victory picked from the list fills its limits.
  victory->ModifyStyle(0, UIS_DISABLED, 1);
  victory->SetCurSel(1, 1);
  RunAll();
  CUIComboBox* limit = SettingsCombo(*d, SETTINGS_LIMIT);
  EXPECT_EQ(limit->GetList()->GetCount(), 2);
  // Huge checks the wildlife button; another size clears it.
  SettingsCombo(*d, SETTINGS_GAME_TYPE)->SetCurSel(0, 1);
  RunAll();
  CUIComboBox* size = SettingsCombo(*d, SETTINGS_MAP_SIZE);
  auto* wildlife = static_cast<CUIButton*>(d->GetControl(SETTINGS_NO_WILDLIFE, CUIButton::CLASS_ID));
  size->SetCurSel(2, 1);
  RunAll();
  EXPECT_EQ(wildlife->GetCheck(), 1);
  size->SetCurSel(0, 1);
  RunAll();
  EXPECT_EQ(wildlife->GetCheck(), 0);
  // Cancel shows the page again and keeps its setup.
  frame->SendMessage(d, UIM_COMMAND, SETTINGS_CANCEL, 0, 0);
  RunAll();
  EXPECT_EQ(g_MultiplayerSettings, nullptr);
  EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  EXPECT_EQ(SetupText(page->GetActiveSetup().map, sizeof record.map), "scenarios/Hills");
}

TEST(StartingGold, TypedTextToGold) {
  const std::pair<const char*, i32> cases[] = {{"3000", 3000}, {" 2500 ", 2500}, {"Default", -1}, {"Vorgabe", -1},
                                               {"", -1},       {"12x", -1},     {"-5", -1},       {"99999999999", -1}};
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseStartingGold(text, "Vorgabe"), want) << text;
}

}  // namespace
