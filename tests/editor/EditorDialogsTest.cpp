#include "editor/EditorDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/RandomMapDialog.h"
#include "engine/world/CVXMap.h"
#include "game/frontend/GameSetupLists.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "game/services/GameRequests.h"
#include "tests/editor/EditorSessionFixture.h"
#include "tests/game/shell/RandomMapContent.h"
#include "tests/support/FailingFileService.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIList.h"

namespace {

namespace fs = std::filesystem;

// An application whose pump answers every open question box with the next
// button of its list (the default button once the list is used up).
class CAnsweringApp : public CHeadlessApp {
 public:
  using CHeadlessApp::CHeadlessApp;
  i32 PumpMessages() override {
    for (CWindow* w = g_Desktop ? g_Desktop->GetFirstChild() : nullptr; w; w = w->GetNextSibling()) {
      auto* box = ObjectCast<CUIMessageBoxDlg>(w);
      if (!box || box->GetResult() != -1) continue;
      ++boxes;
      const u32 answer = boxes <= answers.size() ? answers[boxes - 1] : u32{EDITORBOX_DEFAULT};
      (void)box->Close(static_cast<i32>(answer));
    }
    return 1;
  }
  std::vector<u32> answers;
  u32 boxes = 0;
};

// A headless desktop as g_Desktop, its question boxes answered by the app.
struct TAnsweringDesktop {
  TAnsweringDesktop() : clock(1000, 0), heap(1024, 10), app(&heap), osWindow(&app, 640, 480) {
    desktop = MakeWindow<CDesktop>(&osWindow);
    saved = g_Desktop;
    g_Desktop = desktop;
  }
  ~TAnsweringDesktop() {
    g_Desktop = saved;
    delete desktop;
  }
  // The open file dialogs on the desktop.
  std::vector<CVXEditFileDlg*> FileDialogs() const {
    std::vector<CVXEditFileDlg*> found;
    for (CWindow* w = desktop->GetFirstChild(); w; w = w->GetNextSibling()) {
      if (auto* dialog = dynamic_cast<CVXEditFileDlg*>(w)) found.push_back(dialog);
    }
    return found;
  }

  CClockOverride clock;
  CDesktopMessageHeap heap;
  CAnsweringApp app;
  CHeadlessWindow osWindow;
  CDesktop* desktop = nullptr;
  CDesktop* saved = nullptr;
};

using EditorDialogsTest = CEditorSessionFixture;

TEST(EditorDialogNames, OnlyOnePathComponentIsAName) {
  struct Case {
    const char* name;
    bool one;
  };
  const Case cases[] = {
      {"", false},       {".", false},       {"..", false},        {"a/b", false},  {"a\\b", false},
      {"c:x", false},    {"../x", false},    {"a\tb", false},      {"/abs", false}, {"test", true},
      {"my map", true},  {"..x", true},      {"v1.2", true},       {"x..", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSinglePathComponent(c.name), c.one);
  }
}

TEST_F(EditorDialogsTest, ImportRefusesNamesThatAreNoSingleComponent) {
  fs::create_directories("CurrentGame/Maps/1");
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "../scenarios/test", "test/..", "c:test"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ImportMapsFromGame(name, false), ERR_BADPARAMS);
  }
  EXPECT_EQ(ImportMapsFromGame(nullptr, false), ERR_BADPARAMS);
  EXPECT_FALSE(IsEditorModified());
}

// The maps of another game go in after the highest numbered map; a copy that
// fails at any point leaves no half-copied map and the maps before it as they were.
TEST_F(EditorDialogsTest, ImportCopiesMapsAfterTheHighestAndAFailedCopyLeavesNoHalfMap) {
  fs::create_directories("CurrentGame/Maps/1");
  fs::create_directories("CurrentGame/Maps/7");
  fs::create_directories("CurrentGame/Maps/notes");
  std::ofstream("CurrentGame/Maps/7/keep.txt") << "seven";
  CFailingFileService* disk = CFailingFileService::Register("CurrentGame");
  ASSERT_NE(disk, nullptr);
  for (u64 budget : {u64{0}, u64{1}, u64{100}, u64{4096}}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    EXPECT_NE(ImportMapsFromGame("test", false), nullptr);
    EXPECT_FALSE(fs::exists("CurrentGame/Maps/8"));
    EXPECT_EQ(EditorFileBytes("CurrentGame/Maps/7/keep.txt"), "seven");
    EXPECT_FALSE(IsEditorModified());
  }
  disk->SetBudget(CFailingFileService::UNLIMITED);
  const TErrorId imported = ImportMapsFromGame("test", false);
  ASSERT_EQ(imported, nullptr) << imported;
  ASSERT_TRUE(fs::is_directory("CurrentGame/Maps/8"));
  EXPECT_FALSE(fs::is_empty("CurrentGame/Maps/8"));
  EXPECT_FALSE(fs::exists("CurrentGame/Maps/9"));
  EXPECT_TRUE(IsEditorModified());
  // The mount of the imported game is gone again.
  EXPECT_FALSE(FileExists("Temp2398/Maps/1"));
}

TEST_F(EditorDialogsTest, ImportOfAMissingOrForeignPackCopiesNothing) {
  fs::create_directories("CurrentGame/Maps/1");
  std::ofstream("scenarios/foreign.bfzp", std::ios::binary) << "PK\x03\x04 not a game";
  std::ofstream("scenarios/short.bfzp", std::ios::binary) << "ZP";
  for (const char* name : {"missing", "foreign", "short"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(ImportMapsFromGame(name, false), nullptr);
    EXPECT_FALSE(fs::exists("CurrentGame/Maps/2"));
  }
  // The flag picks the adventures' folder: the scenario is not found there.
  EXPECT_NE(ImportMapsFromGame("test", true), nullptr);
  EXPECT_FALSE(fs::exists("CurrentGame/Maps/2"));
}

// The save question: yes saves (in place, or through a save-as dialog for a
// game without a writable pack of its own), no goes on without saving,
// cancel stays; a save that fails stays too.
TEST_F(EditorDialogsTest, SaveQuestionAnswers) {
  TAnsweringDesktop desk;
  // Nothing modified: no question.
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  EXPECT_EQ(AskSaveChanges(), EDITOR_ANSWER_GO_ON);
  EXPECT_EQ(desk.app.boxes, 0u);

  struct Case {
    const char* name;
    u32 answer;
    i32 want;
    bool saved;
  };
  const Case cases[] = {
      {"yes", EDITORBOX_YES, EDITOR_ANSWER_GO_ON, true},
      {"no", EDITORBOX_NO, EDITOR_ANSWER_GO_ON, false},
      {"cancel", EDITORBOX_DEFAULT, EDITOR_ANSWER_CANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open("scenarios/test"), nullptr);
    const std::string before = EditorFileBytes("scenarios/test.bfzp");
    game->gameData.name = std::string("Answered ") + c.name;
    SetEditorModified();
    desk.app.boxes = 0;
    desk.app.answers = {c.answer};
    EXPECT_EQ(AskSaveChanges(), c.want);
    EXPECT_EQ(desk.app.boxes, 1u);
    EXPECT_EQ(IsEditorModified(), !c.saved);
    EXPECT_EQ(EditorFileBytes("scenarios/test.bfzp") != before, c.saved);
    EXPECT_TRUE(desk.FileDialogs().empty());
  }
}

TEST_F(EditorDialogsTest, SaveQuestionOfANewGameAsksForANameFirst) {
  TAnsweringDesktop desk;
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  const std::string before = EditorFileBytes("packs/emptyscn.BFZP");
  SetEditorModified();
  desk.app.answers = {EDITORBOX_YES};
  EXPECT_EQ(AskSaveChanges(), EDITOR_ANSWER_CANCEL);
  EXPECT_EQ(EditorFileBytes("packs/emptyscn.BFZP"), before);
  EXPECT_TRUE(IsEditorModified());
  const std::vector<CVXEditFileDlg*> dialogs = desk.FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->GetFolder(), EDITOR_SCENARIOS_FOLDER);
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
}

TEST_F(EditorDialogsTest, SaveQuestionOfAReadOnlyGameAsksForANameFirst) {
  TAnsweringDesktop desk;
  CFailingFileService* disk = WriteProtectedCopy("readonly");
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(Open("readonly/game"), nullptr);
  ASSERT_TRUE(game->IsReadOnly());
  SetEditorModified();
  desk.app.answers = {EDITORBOX_YES};
  EXPECT_EQ(AskSaveChanges(), EDITOR_ANSWER_CANCEL);
  EXPECT_TRUE(IsEditorModified());
  EXPECT_EQ(desk.FileDialogs().size(), 1u);
}

// A yes whose save fails (a full disk) stays: the pack and the edits are kept
// and the failure is shown.
TEST_F(EditorDialogsTest, SaveQuestionWithAFailedSaveStays) {
  TAnsweringDesktop desk;
  fs::create_directories("full");
  fs::copy_file("scenarios/test.bfzp", "full/game.bfzp");
  CFailingFileService* disk = CFailingFileService::Register("full");
  ASSERT_NE(disk, nullptr);
  disk->AnswerFullPaths(true);
  ASSERT_EQ(Open("full/game"), nullptr);
  const std::string before = EditorFileBytes("full/game.bfzp");
  game->gameData.name = "Not saved";
  SetEditorModified();
  disk->SetBudget(100);
  desk.app.answers = {EDITORBOX_YES, EDITORBOX_OK};
  EXPECT_EQ(AskSaveChanges(), EDITOR_ANSWER_CANCEL);
  EXPECT_EQ(desk.app.boxes, 2u);  // the question, then the error
  EXPECT_EQ(EditorFileBytes("full/game.bfzp"), before);
  EXPECT_FALSE(fs::exists("full/game.bfzp.tmp"));
  EXPECT_TRUE(IsEditorModified());
  EXPECT_EQ(game->gameData.name, "Not saved");
}

// A dialog whose slots are all disabled (no template loaded: every people
// box reads as none) is refused with a message before the question, and
// the map stays.
TEST_F(EditorDialogsTest, RandomMapWithoutPlayersIsRefusedBeforeTheMapIsTouched) {
  TAnsweringDesktop desk;
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  CVXMap* const map = game->GetMap();
  ASSERT_NE(map, nullptr);
  const u32 width = map->GetWidth();
  auto* dialog = MakeWindow<CRandomMapDlg>();
  EXPECT_EQ(dialog->BuildSettings().CountPlayers(), 0u);
  desk.app.answers = {EDITORBOX_OK, EDITORBOX_YES};
  dialog->Generate();
  EXPECT_EQ(desk.app.boxes, 1u);  // the message; no question asked
  EXPECT_EQ(game->GetMap(), map);
  EXPECT_EQ(map->GetWidth(), width);
  EXPECT_FALSE(IsEditorModified());
  delete dialog;
}

// Requests that cannot be generated leave the game's map in place.
TEST_F(EditorDialogsTest, AFailedGenerationKeepsTheMap) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  CVXMap* const map = game->GetMap();
  ASSERT_NE(map, nullptr);
  auto onePlayer = [](const char* xml, i32 size) {
    TVXRandomMapSettings request;
    request.randommapXML = xml;
    request.mapsize = size;
    for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) request.race[slot] = request.teams[slot] = RANDOM_MAP_UNUSED_SLOT;
    request.race[0] = 0;
    request.teams[0] = 1;
    return request;
  };
  TVXRandomMapSettings noPlayers = onePlayer("data/randommaps/none.xml", 8192);
  noPlayers.race[0] = noPlayers.teams[0] = RANDOM_MAP_UNUSED_SLOT;
  struct Case {
    const char* name;
    TVXRandomMapSettings request;
  };
  Case cases[] = {
      {"a missing template", onePlayer("data/randommaps/missing.xml", 8192)},
      {"a size no map has", onePlayer("data/randommaps/missing.xml", 1000)},
      {"no players", noPlayers},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string where;
    EXPECT_NE(game->ReplaceMapByGenerated(c.request, nullptr, where), nullptr);
    EXPECT_EQ(game->GetMap(), map);
    EXPECT_EQ(g_CurrentMap, map);
  }
}


// The random map dialog as the editor loads it, its combo boxes changed the
// way a click changes them (the notice posted, then delivered).
struct TLoadedRandomMapDlg {
  explicit TLoadedRandomMapDlg(TAnsweringDesktop& desk) : desk(desk) {
    const std::string data = SourceDir() + "/content/packs/data";
    for (const char* part : {"menuini", "editorini", "data/ui/controls"}) {
      fs::create_directories(fs::path(part).parent_path().empty() ? fs::path(".") : fs::path(part).parent_path());
      fs::copy(data + "/" + part, part, fs::copy_options::recursive | fs::copy_options::skip_existing);
    }
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    PutRandomMapContent();
    ResetTemplateList();
    dialog = MakeWindow<CRandomMapDlg>();
    loaded = dialog->Load();
    // Opened as the editor opens it: its first page shown.
    dialog->Open();
    Pump();
  }
  ~TLoadedRandomMapDlg() { delete dialog; }
  void Pump() { desk.heap.DispatchDue(1u << 30, 1000); }
  void Choose(u32 id, i32 index) {
    dialog->SetComboSelection(id, index, true);
    Pump();
  }
  CUIButton* Strongholds() const { return ObjectCast<CUIButton>(dialog->FindChild(RMDLG_STRONGHOLDS)); }
  bool Shown(u32 id) const {
    CWindow* control = dialog->FindChild(id);
    return control && control->HasStyle(WS_VISIBLE);
  }
  // Whether any control of the player slots is drawn.
  bool AnySlotShown() const {
    for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
      for (u32 first : {RMDLG_PEOPLE_FIRST, RMDLG_TEAM_FIRST, RMDLG_LABEL_FIRST}) {
        if (Shown(first + slot)) return true;
      }
    }
    return false;
  }

  TAnsweringDesktop& desk;
  TResourceCacheScope resources;
  CRandomMapDlg* dialog = nullptr;
  TErrorId loaded = nullptr;
};

// "Huge" gives the strongholds box back its remembered state; a smaller
// size remembers it, clears it and so asks for no strongholds.
TEST_F(EditorDialogsTest, RandomMapStrongholdsFollowTheSize) {
  TAnsweringDesktop desk;
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  TLoadedRandomMapDlg rm(desk);
  ASSERT_EQ(rm.loaded, nullptr) << rm.dialog->GetLoadErrors().front().Text();
  CUIButton* box = rm.Strongholds();
  ASSERT_NE(box, nullptr);
  struct Step {
    const char* what;
    i32 size;     // chosen in the size box; -1 sets the box instead
    i32 setCheck;
    bool enabled;
    i32 checked;
  };
  const Step steps[] = {
      {"the first showing (Normal)", -1, -1, false, 0},
      {"Huge brings back the first state", RMSIZE_HUGE, -1, true, 1},
      {"cleared by hand", -1, 0, true, 0},
      {"Normal", RMSIZE_NORMAL, -1, false, 0},
      {"Huge again keeps it cleared", RMSIZE_HUGE, -1, true, 0},
      {"checked by hand", -1, 1, true, 1},
      {"Small", RMSIZE_SMALL, -1, false, 0},
      {"Normal from Small", RMSIZE_NORMAL, -1, false, 0},
      {"Huge again", RMSIZE_HUGE, -1, true, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.size >= 0) rm.Choose(RMDLG_SIZE, step.size);
    if (step.setCheck >= 0) box->SetCheck(step.setCheck, 1);
    EXPECT_EQ(!box->HasStyle(UIS_DISABLED), step.enabled);
    EXPECT_EQ(box->GetCheck(), step.checked);
    EXPECT_EQ(rm.dialog->BuildSettings().no_strongholds, step.checked ? 0 : 1);
  }
}

// The number of players shows that many slots; a shown slot never stays
// "Disabled", a hidden one always is, and a slot's team box goes with its
// people.
TEST_F(EditorDialogsTest, RandomMapSlotsFollowThePlayerNumber) {
  TAnsweringDesktop desk;
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  TLoadedRandomMapDlg rm(desk);
  ASSERT_EQ(rm.loaded, nullptr) << rm.dialog->GetLoadErrors().front().Text();
  ASSERT_FALSE(rm.dialog->GetTemplatePaths().empty());
  CUIComboBox* players = ObjectCast<CUIComboBox>(rm.dialog->FindChild(RMDLG_PLAYERS));
  ASSERT_NE(players, nullptr);
  ASSERT_NE(players->GetList(), nullptr);
  const i32 limit = players->GetList()->GetCount();
  ASSERT_GE(limit, 2);
  EXPECT_EQ(players->GetCurSel(), 1);
  // The slots are on the second page: none of them shows over the first.
  EXPECT_FALSE(rm.AnySlotShown());
  rm.dialog->ShowPage(2);
  rm.Choose(RMDLG_PEOPLE_FIRST + 1, RMPEOPLE_DISABLED);
  EXPECT_FALSE(rm.Shown(RMDLG_TEAM_FIRST + 1));
  EXPECT_EQ(rm.dialog->BuildSettings().CountPlayers(), 1u);
  for (const i32 last : {limit - 1, 0, 1}) {
    SCOPED_TRACE(last);
    // Chosen on the first page, looked at on the second.
    rm.dialog->ShowPage(1);
    rm.Choose(RMDLG_PLAYERS, last);
    EXPECT_FALSE(rm.AnySlotShown());
    rm.dialog->ShowPage(2);
    const TVXRandomMapSettings settings = rm.dialog->BuildSettings();
    for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
      const bool used = static_cast<i32>(slot) <= last;
      EXPECT_EQ(rm.Shown(RMDLG_PEOPLE_FIRST + slot), used) << slot;
      EXPECT_EQ(rm.Shown(RMDLG_TEAM_FIRST + slot), used) << slot;
      EXPECT_EQ(rm.Shown(RMDLG_LABEL_FIRST + slot), used) << slot;
      EXPECT_EQ(rm.dialog->ComboSelection(RMDLG_PEOPLE_FIRST + slot), used ? RMPEOPLE_RANDOM : RMPEOPLE_DISABLED);
      EXPECT_EQ(settings.race[slot], used ? RANDOM_MAP_RANDOM_RACE : RANDOM_MAP_UNUSED_SLOT) << slot;
      EXPECT_EQ(settings.teams[slot], used ? 0 : RANDOM_MAP_UNUSED_SLOT) << slot;
    }
  }
}

// "No" to the question leaves the map and the dialog as they were; "Yes"
// makes the map, and a "Random" slot's player holds the people drawn.
TEST_F(EditorDialogsTest, RandomMapGeneratesOnlyAfterYes) {
  TAnsweringDesktop desk;
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  CVXMap* const map = game->GetMap();
  ASSERT_NE(map, nullptr);
  TLoadedRandomMapDlg rm(desk);
  ASSERT_EQ(rm.loaded, nullptr) << rm.dialog->GetLoadErrors().front().Text();
  rm.Choose(RMDLG_SIZE, RMSIZE_SMALL);
  ASSERT_FALSE(rm.dialog->GetTemplatePaths().empty());
  rm.Choose(RMDLG_PEOPLE_FIRST, 2);  // "Rome"
  rm.Choose(RMDLG_SEASON, 2);        // "Winter"
  rm.dialog->ModifyStyle(WS_VISIBLE, 0, 0);
  desk.app.answers = {EDITORBOX_NO};
  rm.dialog->Generate();
  EXPECT_EQ(desk.app.boxes, 1u);
  EXPECT_EQ(game->GetMap(), map);
  EXPECT_FALSE(IsEditorModified());
  EXPECT_TRUE(rm.dialog->HasStyle(WS_VISIBLE));

  desk.app.answers = {EDITORBOX_NO, EDITORBOX_YES};
  rm.dialog->Generate();
  ASSERT_EQ(desk.app.boxes, 2u) << "a failure message was shown";
  ASSERT_NE(game->GetMap(), nullptr);
  EXPECT_EQ(game->GetMap()->GetWidth(), 8192u);
  EXPECT_TRUE(IsEditorModified());
  EXPECT_FALSE(rm.dialog->HasStyle(WS_VISIBLE));
  const TVXPlayerData* rome = game->GetPlayerData(0);
  const TVXPlayerData* drawn = game->GetPlayerData(1);
  const TVXPlayerData* unused = game->GetPlayerData(2);
  ASSERT_TRUE(rome && drawn && unused);
  EXPECT_EQ(rome->race, 1);
  EXPECT_GE(drawn->race, 0);
  EXPECT_LE(drawn->race, 3);
  EXPECT_NE(unused->control, rome->control);
}
}  // namespace
