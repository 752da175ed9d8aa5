// The pages of the explorer's top items and the map labels part, as the
// explorer makes them over an editor session: the scenario's victory
// condition and threshold, the adventure's people, start map and global map
// picture, and the labels written to the map's file at every change.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/CMapLabelPlaceDlg.h"
#include "editor/CMapLabelsPanel.h"
#include "editor/CUIAdvAdventurePage.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CUIAdvMapsListPage.h"
#include "editor/CUIAdvScenarioPage.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorWindows.h"
#include "engine/render/MapLabels.h"
#include "engine/world/CVXMap.h"
#include "game/frontend/GameSetup.h"
#include "game/frontend/GameSetupLists.h"
#include "tests/editor/EditorSessionFixture.h"
#include "tests/editor/ExplorerPageFixture.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

namespace fs = std::filesystem;

// Records the topics the other pages tell.
class CListeningPage final : public CUIAdvPropertyPage {
 public:
  // With no dialog, item or interval the page needs no window, and just existing is enough to be
  // told what other pages send. A test therefore declares it right before the change it watches,
  // so earlier topics are not in heard.
  CListeningPage() : CUIAdvPropertyPage(nullptr, nullptr, 0) {}
  void OnTopicChanged(const char* topic) override { heard.emplace_back(topic); }
  std::vector<std::string> heard;
};

// A combo box's choice as the user makes it: the box tells the page.
void Choose(CUIAdvPropertyPage& page, u32 id, i32 index) {
  auto* box = static_cast<CUIComboBox*>(page.GetControl(id, CUIComboBox::CLASS_ID));
  // A fatal assertion leaves only this helper, not the test that called it, so a missing box shows
  // up as a failure here and again in the caller's later checks.
  ASSERT_NE(box, nullptr) << std::hex << id;
  // Setting the choice from code does not reach the page in this test, so the message the box
  // would send is built by hand below.
  box->SetCurSel(index, 0);
  TMessage msg{};
  msg.id = UIM_COMBO_SELCHANGE;
  msg.param1 = static_cast<std::uintptr_t>(index);
  msg.sender = WindowAddress(box);
  msg.receiver = WindowAddress(&page);
  (void)page.OnMessage(&msg);
}

CUIComboBox* ComboOf(CUIAdvPropertyPage& page, u32 id) {
  return static_cast<CUIComboBox*>(page.GetControl(id, CUIComboBox::CLASS_ID));
}

std::string ComboText(CUIComboBox* box) {
  char text[128] = {};
  return box && box->GetTextField() && !box->GetTextField()->GetText(text, sizeof text) ? text : "<none>";
}

// --- The labels file -------------------------------------------------------------

using MapLabelsFileTest = CEditorSessionFixture;

TEST_F(MapLabelsFileTest, AFailedWriteKeepsTheOldFile) {
  fs::create_directories("full");
  const TMapLabelList old{{10, 20, "Old ford"}};
  const TMapLabelList made{{0, 0, "Corner"}, {4000, 4000, "Far hill"}};
  CFailingFileService* disk = CFailingFileService::Register("full");
  ASSERT_NE(disk, nullptr);
  disk->AnswerFullPaths(true);
  // The old file is written before any budget is set, so the bytes kept in before are a complete
  // save.
  ASSERT_EQ(SaveMapLabels("full/labels.xml", old), nullptr);
  const std::string before = EditorFileBytes("full/labels.xml");
  const u64 size = FormatMapLabels(made).size();
  // Every budget is short of the whole file: nothing, one byte, half, and all but the last byte.
  // The last one catches a save that replaces the old file before its final byte is known to be
  // written.
  for (u64 budget : {u64{0}, u64{1}, size / 2, size - 1}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    EXPECT_NE(SaveMapLabels("full/labels.xml", made), nullptr);
    EXPECT_EQ(EditorFileBytes("full/labels.xml"), before);
  }
  // The same save now succeeds, which shows that the budget caused the failures and that nothing
  // left behind by them blocks a later save.
  disk->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(SaveMapLabels("full/labels.xml", made), nullptr);
  EXPECT_EQ(EditorFileBytes("full/labels.xml"), FormatMapLabels(made));
}

TEST_F(MapLabelsFileTest, LabelsAndTheGlobalMapTravelWithTheSavedPack) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  // The first label sits at 0, 0 and the second holds an ampersand and quotes, which XML reserves,
  // so both a zero position and escaped text must survive the round trip.
  const TMapLabelList made{{0, 0, "Corner"}, {1500, 900, "Old & \"ford\""}};
  ASSERT_EQ(SaveMapLabels(MAP_LABELS_PATH, made), nullptr);
  CBitmap picture;
  ASSERT_EQ(picture.Create(40, 30, PIXEL_24, nullptr, ROW_TOP_DOWN, 0), nullptr);
  ASSERT_EQ(SaveBmp("picture.bmp", &picture), nullptr);
  ASSERT_EQ(ImportGlobalMap("picture.bmp"), nullptr);
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  // Reopened, the map's labels and the game's picture are the pack's.
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  TMapLabelList read;
  ASSERT_EQ(LoadMapLabels(MAP_LABELS_PATH, read), nullptr);
  // Comparing the formatted texts checks every value the file format holds in one step.
  EXPECT_EQ(FormatMapLabels(read), FormatMapLabels(made));
  std::unique_ptr<CBitmap> stored = LoadBmp(GLOBAL_MAP_FILE);
  ASSERT_NE(stored, nullptr);
  // The imported picture was 40 pixels wide, so this width also shows that the import resized it
  // rather than copying the file.
  EXPECT_EQ(stored->GetWidth(), GLOBAL_MAP_WIDTH);
}

TEST_F(MapLabelsFileTest, AFailedPictureImportKeepsTheOldGlobalMap) {
  fs::create_directories("full");
  CBitmap picture;
  ASSERT_EQ(picture.Create(40, 30, PIXEL_24, nullptr, ROW_TOP_DOWN, 0), nullptr);
  // The source lies outside "full", so the budgets below limit the writing of the global map and
  // not this picture.
  ASSERT_EQ(SaveBmp("picture.bmp", &picture), nullptr);
  CFailingFileService* disk = CFailingFileService::Register("full");
  ASSERT_NE(disk, nullptr);
  disk->AnswerFullPaths(true);
  // A standard stream goes past the engine's file service. The content need not be a real picture,
  // because only its bytes are compared after each failed import.
  std::ofstream("full/global_map.bmp", std::ios::binary) << "the old picture";
  // Each budget must stay below the size of the converted picture, 300000 included. If the stored
  // format ever became smaller than that, the last import would succeed and this loop would fail.
  for (u64 budget : {u64{0}, u64{54}, u64{300000}}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    EXPECT_NE(ImportGlobalMap("picture.bmp", "full/global_map.bmp"), nullptr);
    EXPECT_EQ(EditorFileBytes("full/global_map.bmp"), "the old picture");
  }
  disk->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(ImportGlobalMap("picture.bmp", "full/global_map.bmp"), nullptr);
  std::unique_ptr<CBitmap> stored = LoadBmp("full/global_map.bmp");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetWidth(), GLOBAL_MAP_WIDTH);
}

// --- The scenario page -------------------------------------------------------------

class ScenarioPageTest : public CExplorerPageFixture {
 protected:
  void SetUp() override {
    // The base session comes first, then the edit of Const.ini, and only then OpenItem, since the
    // page must find the added condition when it is made.
    CExplorerPageFixture::SetUp();
    // A second condition with values: 10 is offered by both.
    std::ifstream in("data/Const.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("[GamePlay]");
    ASSERT_NE(at, std::string::npos);
    // The lines go right after the line break that ends the section header, so they belong to
    // [GamePlay]. In a key the underscore stands for the space of "2 Conquest" and the trailing
    // digit numbers the value; in the entry, the stored value precedes the comma and the shown
    // text follows it.
    text.insert(text.find('\n', at) + 1, "2_Conquest0=10, Ten minutes\n2_Conquest1=30, Half an hour\n");
    std::ofstream("data/Const.ini", std::ios::binary | std::ios::trunc) << text;
    scenario = OpenItem<CUIAdvScenarioPage>("scenarios/test", item);
    ASSERT_NE(scenario, nullptr);
  }
  // Rows are looked up by the script name stored with them, so the tests depend neither on the row
  // order nor on the shown text.
  i32 IndexOfCondition(const char* script) { return FindSetupComboData(ComboOf(*page, SCENARIO_VICTORY), script, true); }
  std::string Threshold() {
    CUIComboBox* box = ComboOf(*page, SCENARIO_THRESHOLD);
    // This is the stored value of the chosen row, not its caption: "10" for the row shown as "Ten
    // minutes". A condition without values is expected to give an empty string.
    return SetupComboData(box, box->GetCurSel());
  }

  // The item lives in the test object, so it is still there when TearDown deselects it and deletes
  // the tree that refers to it.
  CUIAdvScenarioBrowseable item;
  // Borrowed: the page belongs to its item and goes when the item is deselected.
  CUIAdvScenarioPage* scenario = nullptr;
};

TEST_F(ScenarioPageTest, MapDefaultShowsADisabledConditionAndApplyingKeepsIt) {
  game->gameData.victoryCondition = MAP_DEFAULT_VICTORY;
  game->gameData.victoryThreshold = "";
  page->Refresh();
  CUIComboBox* victory = ComboOf(*page, SCENARIO_VICTORY);
  ASSERT_NE(victory, nullptr);
  EXPECT_NE(victory->GetStyle() & UIS_DISABLED, 0u);
  // No row is chosen, so "Map Default" is only text in the field and not an entry of the list.
  EXPECT_EQ(victory->GetCurSel(), -1);
  EXPECT_EQ(ComboText(victory), "Map Default");
  // An edit elsewhere makes the page dirty, so the apply below writes the page while the victory
  // box has no choice. The stored condition must not be replaced by that empty choice.
  Type(SCENARIO_AUTHOR, "Brennus");
  EXPECT_EQ(page->GetQueuedTopics(), (std::vector<std::string>{GAME_PROPS_TOPIC}));
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(game->gameData.victoryCondition, MAP_DEFAULT_VICTORY);
  EXPECT_EQ(game->gameData.author, "Brennus");
  // A named condition enables the box again.
  game->gameData.victoryCondition = "1 Elimination";
  page->Refresh();
  EXPECT_EQ(victory->GetStyle() & UIS_DISABLED, 0u);
  EXPECT_EQ(victory->GetCurSel(), IndexOfCondition("1 Elimination"));
}

TEST_F(ScenarioPageTest, AnotherConditionKeepsTheThresholdItOffersElseTakesItsFirst) {
  const struct {
    const char* from;
    const char* threshold;
    const char* to;
    const char* kept;
    bool enabled;
  } cases[] = {
      {"1 Elimination", "10", "2 Conquest", "10", true},  // offered by both
      {"1 Elimination", "5", "2 Conquest", "10", true},   // not offered: the first
      {"2 Conquest", "30", "1 Elimination", "0", true},
      {"1 Elimination", "5", "valley_war", "", false},    // no values at all
      {"1 elimination", "10", "2 Conquest", "10", true},  // stored in another case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    game->gameData.victoryCondition = c.from;
    game->gameData.victoryThreshold = c.threshold;
    page->Refresh();
    // Checked before the switch, because a start value that was not really shown could let the
    // "first value" cases pass for the wrong reason. For "1 elimination" it also shows that the
    // values are found despite the different case.
    ASSERT_EQ(Threshold(), c.threshold);
    const i32 to = IndexOfCondition(c.to);
    ASSERT_GE(to, 0);
    Choose(*page, SCENARIO_VICTORY, to);
    EXPECT_EQ(Threshold(), c.kept);
    // The box is enabled exactly when the new condition has values: "valley_war" has none and
    // leaves it disabled.
    EXPECT_EQ((ComboOf(*page, SCENARIO_THRESHOLD)->GetStyle() & UIS_DISABLED) == 0, c.enabled);
    // The condition waits for the timed apply; then both are stored.
    EXPECT_TRUE(page->IsDirty());
    ASSERT_EQ(page->ApplyPending(), nullptr);
    // The condition is stored in the list's spelling.
    EXPECT_EQ(game->gameData.victoryCondition, c.to);
    EXPECT_EQ(game->gameData.victoryThreshold, c.kept);
  }
}

TEST_F(ScenarioPageTest, ATakenThresholdIsWrittenAtOnceAndTold) {
  game->gameData.victoryCondition = "1 Elimination";
  game->gameData.victoryThreshold = "0";
  page->Refresh();
  CListeningPage other;
  // Row 2 of "1 Elimination" holds "10". The start value "0" is the first row, so the choice is a
  // real change.
  Choose(*page, SCENARIO_THRESHOLD, 2);
  EXPECT_EQ(game->gameData.victoryThreshold, "10");
  // No ApplyPending was needed: unlike the condition, the threshold is applied during the choice
  // itself.
  EXPECT_FALSE(page->IsDirty());
  EXPECT_EQ(other.heard, (std::vector<std::string>{GAME_PROPS_TOPIC}));
  // The page shows what it wrote.
  EXPECT_EQ(Threshold(), "10");
  // The three switches: single player, and the map's fog and exploration.
  auto* single = ObjectCast<CUIButton>(page->FindChild(SCENARIO_SINGLE_ONLY));
  auto* fog = ObjectCast<CUIButton>(page->FindChild(SCENARIO_NO_FOG));
  ASSERT_NE(single, nullptr);
  ASSERT_NE(fog, nullptr);
  single->SetCheck(1, 0);
  // The fog box is set to the opposite of the map's value, so the apply has to change it whichever
  // value the map came with: 0 becomes 1, and 1 becomes 0.
  fog->SetCheck(game->mapDescr.noFog ? 0 : 1, 0);
  const i32 fogWas = game->mapDescr.noFog;
  // One press, for the single player box only, marks the page dirty. The fog box sends nothing of
  // its own, so its new value arrives only if an apply reads every switch.
  Command(SCENARIO_SINGLE_ONLY);
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(game->gameData.singleOnly, 1);
  EXPECT_EQ(game->mapDescr.noFog, fogWas ? 0 : 1);
}

// --- The labels part ------------------------------------------------------------------

TEST_F(ScenarioPageTest, LabelsAreWrittenAtEveryChange) {
  CMapLabelsPanel& labels = scenario->GetLabels();
  // No file: no labels.
  EXPECT_TRUE(labels.GetLabels().empty());
  EXPECT_EQ(labels.GetSelected(), -1);
  CListeningPage other;
  // The panel's buttons are reached through the page, and ControlId turns the panel's own id into
  // the one the control has there.
  Command(labels.ControlId(LABELS_NEW));
  ASSERT_EQ(labels.GetLabels().size(), 1u);
  EXPECT_EQ(labels.GetSelected(), 0);
  ASSERT_NE(g_CurrentMap, nullptr);
  const TRect& bounds = g_CurrentMap->GetBounds();
  // The bounds include their last column, hence the + 1: a map from 0 to 1023 is 1024 wide and the
  // label lands at 512.
  EXPECT_EQ(labels.GetLabels()[0].x, (bounds.right - bounds.left + 1) / 2);
  EXPECT_EQ(labels.GetLabels()[0].text, "<New label>");
  TMapLabelList stored;
  // The file is read before ApplyPending: the panel writes it at once, and only the topic waits
  // for the page.
  ASSERT_EQ(LoadMapLabels(MAP_LABELS_PATH, stored), nullptr);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Text(labels.ControlId(LABELS_TEXT)), "<New label>");
  EXPECT_EQ(Text(labels.ControlId(LABELS_POSITION)),
            "<" + std::to_string(stored[0].x) + ">,<" + std::to_string(stored[0].y) + ">");
  // The other pages learn of it through the page's apply.
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(other.heard, (std::vector<std::string>{MAP_LABELS_TOPIC}));

  // A label at 0, 0 through the text and the file.
  labels.MoveLabel(0, 0, 0);
  // The list still holds the label from the first read, so finding 0 at the front also shows that
  // loading replaces the old content instead of adding to it.
  ASSERT_EQ(LoadMapLabels(MAP_LABELS_PATH, stored), nullptr);
  EXPECT_EQ(stored[0].x, 0);
  EXPECT_EQ(stored[0].y, 0);

  // Unchanged text neither writes nor tells; a new text does both.
  ASSERT_EQ(page->ApplyPending(), nullptr);
  // With the file gone, even a write of identical content would be noticed, because it would
  // create the file again.
  ASSERT_EQ(FileDelete(MAP_LABELS_PATH), nullptr);
  Command(labels.ControlId(LABELS_APPLY));
  EXPECT_FALSE(FileExists(MAP_LABELS_PATH));
  EXPECT_FALSE(page->IsDirty());
  Type(labels.ControlId(LABELS_TEXT), "Old ford");
  EXPECT_FALSE(page->IsDirty()) << "typing changes nothing until applied";
  Command(labels.ControlId(LABELS_APPLY));
  ASSERT_EQ(LoadMapLabels(MAP_LABELS_PATH, stored), nullptr);
  EXPECT_EQ(stored[0].text, "Old ford");
  EXPECT_TRUE(page->IsDirty());
  // Control bytes are refused at the field: the label keeps its text.
  Type(labels.ControlId(LABELS_TEXT), "Old\x01" "ford");
  Command(labels.ControlId(LABELS_APPLY));
  EXPECT_EQ(labels.GetLabels()[0].text, "Old ford");

  // The last label deleted while selected: no selection, empty fields, a
  // file with only the root lines.
  Command(labels.ControlId(LABELS_NEW));
  ASSERT_EQ(labels.GetSelected(), 1);
  // A row chosen in the list shows its label.
  auto* list = static_cast<CUISList*>(page->GetControl(labels.ControlId(LABELS_LIST), CUISList::CLASS_ID));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  // The row is set from code and the list's message is then built by hand, as Choose does for a
  // combo box.
  list->SelectOnly(0, 0, 0);
  TMessage chosen{};
  chosen.id = UIM_LIST_SELECT;
  chosen.sender = WindowAddress(list);
  chosen.receiver = WindowAddress(page);
  EXPECT_EQ(page->OnMessage(&chosen), 1);
  EXPECT_EQ(labels.GetSelected(), 0);
  EXPECT_EQ(Text(labels.ControlId(LABELS_TEXT)), "Old ford");
  labels.Select(1);
  Command(labels.ControlId(LABELS_DELETE));
  // One label is left, but the selection does not move to it. The next delete therefore needs its
  // own Select.
  EXPECT_EQ(labels.GetSelected(), -1);
  EXPECT_EQ(Text(labels.ControlId(LABELS_TEXT)), "");
  EXPECT_NE(page->FindChild(labels.ControlId(LABELS_DELETE))->GetStyle() & UIS_DISABLED, 0u);
  labels.Select(0);
  Command(labels.ControlId(LABELS_DELETE));
  EXPECT_TRUE(labels.GetLabels().empty());
  TFilePtr file = FileOpen(MAP_LABELS_PATH, FILE_MODE_READ_SHARED);
  ASSERT_NE(file, nullptr);
  // The expected text is 19 bytes long, so the larger buffer leaves room for anything extra after
  // the root lines to show.
  std::string bytes(64, '\0');
  u32 read = 0;
  (void)file->Read(bytes.data(), static_cast<u32>(bytes.size()), &read);
  bytes.resize(read);
  EXPECT_EQ(bytes, "\t<root>\r\n\t</root>\r\n");
}

TEST_F(ScenarioPageTest, APlacedLabelTakesThePointUnderItsTextInsideTheMap) {
  CMapLabelsPanel& labels = scenario->GetLabels();
  labels.AddLabel("Ford", 10, 10);
  labels.AddLabel("Hill", 20, 20);
  ASSERT_NE(g_CurrentMap, nullptr);
  // The map's zoom picture as the map has it: 256 x 128 over the whole map.
  auto zoom = std::make_unique<CBitmap>();
  ASSERT_EQ(zoom->Create(256, 128, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  g_CurrentMap->OverviewImage = std::move(zoom);
  // The zoom picture is marked as current so that the dialog takes the one just set. All numbers
  // below rest on its 256 x 128 size.
  labels.SetZoomMapStale(false);
  OpenLabelPlaceDialog(labels, 1);
  auto* dialog = ObjectCast<CMapLabelPlaceDlg>(screen.desktop->GetModal());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsReady());
  CWindow* map = dialog->FindChild(LABEL_PLACE_MAP);
  ASSERT_NE(map, nullptr);
  TWinRect button;
  map->GetRect(&button);
  // The button is as large as the picture, so one screen pixel is one picture pixel and the moves
  // can be given relative to the button's corner.
  EXPECT_EQ(button.Width(), 256);
  EXPECT_EQ(button.Height(), 128);
  const TRect& bounds = g_CurrentMap->GetBounds();
  const i32 width = bounds.right - bounds.left + 1, height = bounds.bottom - bounds.top + 1;
  TWinRect text;
  dialog->FindChild(LABEL_PLACE_TEXT)->GetRect(&text);
  // Pushed to the right, a text 41 wide starts at 256 - 41 = 215 and has its centre at 215 + 20 =
  // 235. Writing 256 - 41 / 2 would give 236, so the sum keeps the rounding of the halves. On the
  // left the text starts at 0 and its centre is 20.
  const struct {
    TWinPoint to;
    // The text's centre relative to the picture.
    i32 cx, cy;
  } moves[] = {
      {TWinPoint{static_cast<i16>(button.left + 128), static_cast<i16>(button.top + 64)}, 128, 64},
      // Far outside: the text stays on the picture.
      {TWinPoint{static_cast<i16>(button.right + 500), static_cast<i16>(button.bottom + 500)},
       256 - text.Width() + text.Width() / 2, 128 - text.Height() + text.Height() / 2},
      {TWinPoint{static_cast<i16>(button.left - 500), static_cast<i16>(button.top - 500)}, text.Width() / 2,
       text.Height() / 2},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.cx) + "," + std::to_string(m.cy));
    dialog->MoveTextTo(m.to);
    const TMapLabel& moved = labels.GetLabels()[1];
    // Multiplying before dividing keeps the precision: on a map 4096 wide, the centre 128 gives
    // 128 * 4096 / 256 = 2048.
    EXPECT_EQ(moved.x, m.cx * width / 256);
    EXPECT_EQ(moved.y, m.cy * height / 128);
    TMapLabelList stored;
    ASSERT_EQ(LoadMapLabels(MAP_LABELS_PATH, stored), nullptr);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].x, moved.x);
    EXPECT_EQ(stored[0].x, 10) << "the other label stays";
  }
  // The test deletes the dialog itself, and that must also end its modal state on the desktop.
  delete dialog;
  EXPECT_EQ(screen.desktop->GetModal(), nullptr);
}

// --- The adventure page ------------------------------------------------------------

class AdventurePageTest : public CExplorerPageFixture {
 protected:
  void SetUp() override {
    CExplorerPageFixture::SetUp();
    fs::create_directories("adventures");
    // The pack must be in place before OpenItem, which opens it by its name without the extension.
    fs::copy_file(fs::path(BinaryDir()) / "run/Packs/emptyadv.BFZP", "adventures/test.bfzp");
    adventure = OpenItem<CUIAdvAdventurePage>("adventures/test", item);
    ASSERT_NE(adventure, nullptr);
  }
  // A BMP of the size and pixel type on the disk.
  static void WritePicture(const char* path, i16 width, i16 height, TPixelType type) {
    CBitmap picture;
    ASSERT_EQ(picture.Create(width, height, type, nullptr, ROW_TOP_DOWN, 0), nullptr);
    for (i16 y = 0; y < height; ++y) {
      // The values vary over the picture, so a blank or shifted result differs. The largest one
      // used, 999 * 7 + 19 * 3 = 7050 in the wide picture, still fits the 15 bits of PIXEL_555.
      for (i16 x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<u32>(x * 7 + y * 3));
    }
    ASSERT_EQ(SaveBmp(path, &picture), nullptr);
  }

  CUIAdvAdventureItem item;
  CUIAdvAdventurePage* adventure = nullptr;
};

TEST_F(AdventurePageTest, ThePeopleShownAreClampedToTheFour) {
  // Stored values outside 0 to 3 are shown as the nearest end: 7 as 3 and -1 as 0, while 2 stays.
  const struct {
    i32 stored;
    i32 shown;
    const char* text;
  } cases[] = {{7, 3, "Iberia"}, {-1, 0, "Gaul"}, {2, 2, "Carthage"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    game->gameData.userInterface = c.stored;
    page->Refresh();
    CUIComboBox* people = ComboOf(*page, ADVENTURE_PEOPLE);
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->GetCurSel(), c.shown);
    EXPECT_EQ(ComboText(people), c.text);
  }
}

TEST_F(AdventurePageTest, TheAuthorIsToldAsGamePropsAndTheStartMapFollowsTheMaps) {
  CListeningPage other;
  Type(ADVENTURE_AUTHOR, "Vercassivellaunus");
  EXPECT_EQ(page->GetQueuedTopics(), (std::vector<std::string>{GAME_PROPS_TOPIC}));
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(game->gameData.author, "Vercassivellaunus");
  EXPECT_EQ(other.heard, (std::vector<std::string>{GAME_PROPS_TOPIC}));
  // The start map box lists the adventure's maps and shows the start map.
  EXPECT_EQ(adventure->GetStartMaps(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(ComboOf(*page, ADVENTURE_START_MAP)->GetCurSel(), 0);
  // The start player from the eight players.
  game->gameData.startPlayer = 5;
  page->Refresh();
  EXPECT_EQ(ComboOf(*page, ADVENTURE_START_PLAYER)->GetCurSel(), 5);
  Choose(*page, ADVENTURE_START_PLAYER, 2);
  // The start player waits for the apply, and the row number is the stored value, with no offset.
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(game->gameData.startPlayer, 2);
}

TEST_F(AdventurePageTest, AnyPictureBecomesTheGlobalMapAndABrokenOneIsRefused) {
  EXPECT_EQ(adventure->GetPreview(), nullptr) << "no picture, no preview";
  // One picture is smaller than the target, one has a very different shape and fewer colour bits,
  // and one is 640 x 480. All must end up at the same stored size.
  const struct {
    const char* file;
    i16 width, height;
    TPixelType type;
  } pictures[] = {{"small.bmp", 100, 50, PIXEL_24}, {"wide.bmp", 1000, 20, PIXEL_555}, {"exact.bmp", 640, 480, PIXEL_24}};
  CListeningPage other;
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    WritePicture(p.file, p.width, p.height, p.type);
    Type(ADVENTURE_IMPORT_PATH, p.file);
    Command(ADVENTURE_IMPORT);
    ASSERT_EQ(adventure->GetImportError(), nullptr);
    std::unique_ptr<CBitmap> stored = LoadBmp(GLOBAL_MAP_FILE);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetWidth(), GLOBAL_MAP_WIDTH);
    EXPECT_EQ(stored->GetHeight(), GLOBAL_MAP_HEIGHT);
    ASSERT_NE(adventure->GetPreview(), nullptr);
    EXPECT_EQ(adventure->GetPreview()->GetWidth(), GLOBAL_MAP_PREVIEW_WIDTH);
    EXPECT_NE(page->FindChild(ADVENTURE_PREVIEW), nullptr);
  }
  // Each import tells one topic by itself, with no ApplyPending in the loop.
  EXPECT_EQ(other.heard.size(), std::size(pictures));
  EXPECT_FALSE(page->IsDirty()) << "the path is no part of the description";
  // A damaged file and a missing one: refused, the picture and its preview stay.
  std::unique_ptr<CBitmap> before = LoadBmp(GLOBAL_MAP_FILE);
  const CBitmap* preview = adventure->GetPreview();
  std::ofstream("broken.bmp", std::ios::binary) << "BM\x10\x00\x00\x00 not a picture";
  for (const char* refused : {"broken.bmp", "missing.bmp"}) {
    SCOPED_TRACE(refused);
    Type(ADVENTURE_IMPORT_PATH, refused);
    Command(ADVENTURE_IMPORT);
    EXPECT_NE(adventure->GetImportError(), nullptr);
    // The same pointer is expected, so a refused import may not even rebuild the preview.
    EXPECT_EQ(adventure->GetPreview(), preview);
    std::unique_ptr<CBitmap> after = LoadBmp(GLOBAL_MAP_FILE);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetPixel(320, 240), before->GetPixel(320, 240));
  }
}

}  // namespace

// --- Around a test play ------------------------------------------------------------

// Two explorers over an adventure as the user left them before a test play:
// the first on the map item's labels tab, moved; the second on the top
// item with the caret in the author's field.
class ExplorerViewTest : public CExplorerPageFixture {
 protected:
  void SetUp() override {
    CExplorerPageFixture::SetUp();
    CopyAdventureAndTreeArrows();
    ASSERT_TRUE(OpenSession("adventures/test"));
    // The cascade place is shared by all explorers of the program, so it is reset to keep this
    // test independent of those run before it.
    ResetExplorerCascade();
  }
  struct TSeen {
    TWinRect rect;
    std::string path;
    u32 tab = 0;
  };
  static TSeen Seen(const CUIAdvExplorerDlg& explorer) {
    TSeen seen;
    explorer.GetRect(&seen.rect);
    CUITreeBrowseable* current = explorer.GetTree() ? explorer.GetTree()->GetCurrent() : nullptr;
    seen.path = current ? ItemPathOf(current) : "<none>";
    auto* page = ObjectCast<CUIIniDialog>(explorer.GetCurrentPageWindow());
    seen.tab = page ? page->GetCurrentPage() : 0;
    return seen;
  }
};

TEST_F(ExplorerViewTest, ExplorersComeBackWithTheirItemsTabsAndFocusAfterATestPlay) {
  // Saved as the test play asks first, so the author's text is there again.
  game->gameData.author = "Someone";
  // The next session reads the pack from disk. Without this save the author's field would come
  // back without "Someone", and the caret could not be relied on to stand at 3.
  ASSERT_EQ(game->Save("adventures/test"), nullptr);
  CUIAdvExplorerDlg* first = CUIAdvExplorerDlg::Open(-1, -1);
  ASSERT_NE(first, nullptr);
  auto* mapPage = dynamic_cast<CUIAdvCurrentMapPage*>(first->GetCurrentPageWindow());
  ASSERT_NE(mapPage, nullptr) << Seen(*first).path << " " << first->GetTree() << " " << first->GetCurrentPageWindow();
  mapPage->ShowPage(3);
  TWinRect moved;
  first->GetRect(&moved);
  // Opposite edges move together, so the size stays. The shifts differ from each other and are no
  // multiples of the cascade's step of 10, so swapped axes or a fresh cascade place would be
  // noticed.
  moved.left = static_cast<i16>(moved.left + 13);
  moved.right = static_cast<i16>(moved.right + 13);
  moved.top = static_cast<i16>(moved.top + 17);
  moved.bottom = static_cast<i16>(moved.bottom + 17);
  first->SetRect(moved, 1, 1);
  CUIAdvExplorerDlg* second = CUIAdvExplorerDlg::Open(-1, -1);
  ASSERT_NE(second, nullptr);
  second->GetTree()->SetCurrent(second->GetTree()->GetRoot());
  auto* topPage = ObjectCast<CUIIniDialog>(second->GetCurrentPageWindow());
  ASSERT_NE(topPage, nullptr);
  auto* author = ObjectCast<CUITextW>(topPage->FindChild(ADVENTURE_AUTHOR));
  ASSERT_NE(author, nullptr);
  screen.desktop->SetFocus(author);
  author->SetCaret(3, 0, 0);
  // The states are copied now because both explorers, and the author field with them, are gone
  // once the next session opens.
  const TSeen before[] = {Seen(*first), Seen(*second)};
  ASSERT_EQ(before[0].tab, 3u);
  ASSERT_EQ(before[1].path, "");

  EditorSaveViewState();
  // The test play ends this session; the editor comes back in a new one.
  ASSERT_EQ(Open("adventures/test"), nullptr);
  // With no explorer left over, the ones found after the restore can only come from the saved view
  // state.
  ASSERT_TRUE(OpenExplorers().empty());
  // OpenSession sets this after its Open; here Open is called directly, so the test does it before
  // the restore makes windows.
  g_Desktop = screen.desktop;
  EditorRestoreViewState();

  ASSERT_EQ(OpenExplorers().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Explorers are matched by position, so the restore must also reopen them in their old order.
    auto* reopened = ObjectCast<CUIAdvExplorerDlg>(OpenExplorers()[i]);
    ASSERT_NE(reopened, nullptr);
    const TSeen after = Seen(*reopened);
    EXPECT_EQ(std::vector<i32>({after.rect.left, after.rect.top, after.rect.right, after.rect.bottom}),
              std::vector<i32>({before[i].rect.left, before[i].rect.top, before[i].rect.right, before[i].rect.bottom}));
    EXPECT_EQ(after.path, before[i].path);
    EXPECT_EQ(after.tab, before[i].tab);
  }
  auto* back = ObjectCast<CUITextW>(screen.desktop->GetFocus());
  ASSERT_NE(back, nullptr);
  // The field is a new object, so it is recognised by its id and not by the old pointer.
  EXPECT_EQ(back->GetId(), static_cast<u32>(ADVENTURE_AUTHOR));
  EXPECT_EQ(back->GetCaret(), 3);
  // A second restore has nothing left to open.
  EditorRestoreViewState();
  // The first restore used up the saved state; otherwise there would be four explorers now.
  EXPECT_EQ(OpenExplorers().size(), 2u);
}
