#include "editor/CVXEditGame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CUIAdvMapsListPage.h"
#include "editor/CVXEditBar.h"
#include "editor/EditorHost.h"
#include "editor/EditorWindows.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXInns.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/services/Notes.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellWindow.h"
#include "tests/editor/EditorSessionFixture.h"
#include "tests/editor/ExplorerPageFixture.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/XvfbFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CFile.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CUITree.h"

namespace {

namespace fs = std::filesystem;

class EditorSessionTest : public CEditorSessionFixture {
 protected:
  // The pack's game name as a fresh read of it gives.
  static std::string SavedName(const char* pack) {
    std::unique_ptr<TVXBasicGameSettings> read;
    if (TErrorId err = CreateGameSettings(pack, read, GAME_KIND_EDIT, nullptr)) return std::string("(unreadable: ") + err + ")";
    return read->gamedata.name;
  }
};

TEST_F(EditorSessionTest, OpensTheEmptyScenarioAsANewGame) {
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  EXPECT_EQ(g_EditGame, game.get());
  EXPECT_TRUE(game->IsNewGame());
  EXPECT_FALSE(game->IsReadOnly());
  EXPECT_STREQ(game->GetStartMapName(), "1");
  ASSERT_NE(game->GetMap(), nullptr);
  EXPECT_EQ(game->GetMap()->GetWidth(), 4096u);
  EXPECT_FALSE(IsEditorModified());
  // A new game is never saved under its template's name.
  EXPECT_EQ(game->Save("packs/emptyscn"), ERR_BADPARAMS);
}

TEST_F(EditorSessionTest, NewGameTextsComeInTheUsersLanguage) {
  std::ofstream("german.xml") << "<translationtable>\n"
                                 "<translationtableentry text=\"Player 1@map template\" result=\"Spieler 1\"/>\n"
                                 "<translationtableentry text=\"New scenario@map template\" result=\"Neues Szenario\"/>\n"
                                 "<translationtableentry text=\"New map@map template\" result=\"Neue Karte\"/>\n"
                                 "</translationtable>\n";
  CTranslationTable german;
  ASSERT_EQ(german.Load("german.xml"), nullptr);
  CTranslationTable* before = g_GameTranslationTable;
  g_GameTranslationTable = &german;
  const TErrorId opened = Open("packs/emptyscn");
  g_GameTranslationTable = before;
  ASSERT_EQ(opened, nullptr);
  EXPECT_EQ(game->GetPlayerData(0)->name, "Spieler 1");
  EXPECT_EQ(game->GetPlayerData(1)->name, "Player 2");  // no entry: as it is
  EXPECT_EQ(game->gameData.name, "Neues Szenario");
  EXPECT_EQ(game->GetMaps().at("1"), "Neue Karte");
  EXPECT_EQ(game->mapDescr.name, "Neue Karte");
  EXPECT_EQ(game->GetPlayerData(16), nullptr);
}

TEST_F(EditorSessionTest, SavingUnderItsOwnNameReplacesThePackAndLeavesNoOtherFile) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Edited";
  SetEditorModified();
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  EXPECT_FALSE(IsEditorModified());
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator("scenarios")) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"test.bfzp"});
  // The session goes on over the new file: a second save holds a second edit.
  game->gameData.name = "Edited twice";
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  Close();
  EXPECT_EQ(SavedName("scenarios/test"), "Edited twice");
}

TEST_F(EditorSessionTest, SaveAsLeavesTheOldPackByteIdentical) {
  const std::string before = EditorFileBytes("scenarios/test.bfzp");
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Copy";
  ASSERT_EQ(game->Save("scenarios/copy"), nullptr);
  EXPECT_EQ(EditorFileBytes("scenarios/test.bfzp"), before);
  EXPECT_EQ(game->GetPackName(), "scenarios/copy");
  Close();
  EXPECT_EQ(SavedName("scenarios/copy"), "Copy");
  EXPECT_EQ(SavedName("scenarios/test"), "New scenario");
}

// What the editor saves is a game: the saved scenario starts as a single
// game and plays 1,000 ticks.
TEST_F(EditorSessionTest, TheSavedScenarioPlaysInTheGame) {
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  game->gameData.name = "Played";
  ASSERT_EQ(game->Save("scenarios/played"), nullptr);
  Close();
  // The editor opens it again as well.
  ASSERT_EQ(Open("scenarios/played"), nullptr);
  Close();
  g_EditorMode = 0;
  const TErrorId started = harness->Start([](TVXGameSingleSettings& played) {
    played.gamepath = "scenarios/played";
    played.gamedata.startMap = "1";
    played.gamedata.startPlayer = 0;
  });
  ASSERT_EQ(started, nullptr) << std::string(started ? started : "");
  ASSERT_NE(harness->Map(), nullptr);
  EXPECT_EQ(harness->Map()->GetWidth(), 4096u);
  for (u32 tick = 0; tick < 1000; ++tick) ASSERT_TRUE(harness->Tick()) << tick;
  harness->End();
}

// The editor keeps a Random or Mutable people as the user set it, through
// an open and a save; only the game started from the scenario draws one.
// The run's world mode answers the editor switch, as the program's does.
TEST_F(EditorSessionTest, UndrawnPeoplesStayAsSetAndTheGameDrawsThem) {
  const TServiceRegistration<IVXWorldMode> worldMode{g_WorldMode, ShellWorldMode()};
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  struct TSlotCase {
    i32 slot;
    i32 race;
  };
  const TSlotCase CASES[] = {{0, rRoman}, {1, rRandom}, {2, rMutable}};
  for (const TSlotCase& c : CASES) {
    TVXPlayerData* player = game->GetPlayerData(c.slot);
    ASSERT_NE(player, nullptr);
    player->race = c.race;
    player->control = c.slot == 0 ? ctrHuman : ctrComputer;
  }
  ASSERT_EQ(game->Save("scenarios/peoples"), nullptr);
  // Opened again (where the draw used to fix the people) and saved again.
  ASSERT_EQ(Open("scenarios/peoples"), nullptr);
  for (const TSlotCase& c : CASES) EXPECT_EQ(game->GetPlayerData(c.slot)->race, c.race) << c.slot;
  ASSERT_EQ(game->Save("scenarios/peoples"), nullptr);
  // A test play hands its game the peoples as set, for that game to draw.
  CEditorHost host;
  std::unique_ptr<TVXBasicGameSettings> test;
  g_GameSettings = std::move(settings);
  const TErrorId prepared = host.PrepareTestPlay(test);
  settings = std::move(g_GameSettings);
  ASSERT_EQ(prepared, nullptr);
  ASSERT_NE(test, nullptr);
  for (const TSlotCase& c : CASES) EXPECT_EQ(test->playerdata[c.slot].race, c.race) << c.slot;
  Close();
  std::unique_ptr<TVXBasicGameSettings> read;
  ASSERT_EQ(CreateGameSettings("scenarios/peoples", read, GAME_KIND_EDIT, nullptr), nullptr);
  for (const TSlotCase& c : CASES) EXPECT_EQ(read->playerdata[c.slot].race, c.race) << c.slot;
  g_EditorMode = 0;
  const TErrorId started = harness->Start([&](TVXGameSingleSettings& played) {
    played.gamepath = "scenarios/peoples";
    played.gamedata.startMap = "1";
    played.gamedata.startPlayer = 0;
    for (i32 n = 0; n < PLAYER_SLOT_COUNT; ++n) played.playerdata[n] = read->playerdata[n];
  });
  ASSERT_EQ(started, nullptr) << std::string(started ? started : "");
  EXPECT_EQ(harness->Game().GetPlayer(0)->race, rRoman);
  for (i32 slot : {1, 2}) {
    const i32 drawn = harness->Game().GetPlayer(static_cast<u32>(slot))->race;
    EXPECT_TRUE(drawn >= rGaul && drawn <= rIberian) << slot << ": " << drawn;
  }
  harness->End();
}

TEST_F(EditorSessionTest, RefusesPackNamesOutsideTheGameFolders) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  for (const char* name : {"../outside", "/tmp/abs", "scenarios/../../x", "", "scenarios\\x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(game->Save(name), ERR_BADPARAMS) << (game->Save(name) ? game->Save(name) : "saved");
  }
}

// A disk that fills up at any point of a save: the old pack stays as it
// was, no temporary file is left, and the session keeps its edits, so a
// save once there is room writes them.
TEST_F(EditorSessionTest, AFailedSaveKeepsTheOldPackAndTheEdits) {
  CFailingFileService* disk = FailingCopy("full");
  ASSERT_NE(disk, nullptr);
  const std::string before = EditorFileBytes("full/game.bfzp");
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Kept";
  const u64 size = before.size();
  for (u64 budget : {u64{0}, u64{1}, u64{1023}, u64{1024}, size / 2, size - 1}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    EXPECT_NE(game->Save("full/game"), nullptr);
    EXPECT_EQ(EditorFileBytes("full/game.bfzp"), before);
    EXPECT_FALSE(fs::exists("full/game.bfzp.tmp"));
    EXPECT_EQ(game->GetPackName(), "scenarios/test");
    EXPECT_EQ(game->gameData.name, "Kept");
  }
  disk->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(game->Save("full/game"), nullptr);
  Close();
  EXPECT_EQ(SavedName("full/game"), "Kept");
}

TEST_F(EditorSessionTest, CutOrForeignPacksAreRefusedAndTheSessionKeepsItsGame) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  const std::string whole = EditorFileBytes("scenarios/test.bfzp");
  std::ofstream("scenarios/cut.bfzp", std::ios::binary) << whole.substr(0, 100);
  std::ofstream("scenarios/foreign.bfzp", std::ios::binary) << "PK\x03\x04 not a block file";
  struct Case {
    const char* name;
    const char* pack;
  };
  const Case cases[] = {
      {"cut short", "scenarios/cut"},
      {"another kind of file", "scenarios/foreign"},
      {"missing", "scenarios/missing"},
  };
  g_GameSettings = std::move(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(game->Load(c.pack), nullptr);
    EXPECT_EQ(game->GetPackName(), "scenarios/test");
    EXPECT_NE(game->GetMap(), nullptr);
  }
  settings = std::move(g_GameSettings);
}

// The open dialog on the pack the session holds: the pack opens again as it
// was last saved, whether the session saved it or not; a pack gone from the
// disk is refused and the session keeps its game and its edits.
TEST_F(EditorSessionTest, TheSessionsOwnPackOpensAgainAsSaved) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  const std::string original = game->gameData.name;
  g_GameSettings = std::move(settings);
  // Unsaved edits are dropped (the user answered No).
  game->gameData.name = "Unsaved";
  SetEditorModified();
  EXPECT_EQ(game->Load("scenarios/test"), nullptr);
  EXPECT_EQ(game->GetPackName(), "scenarios/test");
  EXPECT_EQ(game->gameData.name, original);
  EXPECT_NE(game->GetMap(), nullptr);
  EXPECT_FALSE(IsEditorModified());
  // Saved first (Yes): the new file the session holds opens again.
  game->gameData.name = "Saved";
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  game->gameData.name = "Unsaved";
  EXPECT_EQ(game->Load("scenarios/test"), nullptr);
  EXPECT_EQ(game->gameData.name, "Saved");
  // Still readable after a second open, and after a save under another name.
  ASSERT_EQ(game->Save("scenarios/other"), nullptr);
  EXPECT_EQ(game->Load("scenarios/other"), nullptr);
  EXPECT_EQ(game->GetPackName(), "scenarios/other");
  EXPECT_EQ(game->gameData.name, "Saved");
  // Gone from the disk: refused before the session is touched.
  game->gameData.name = "Kept";
  fs::remove("scenarios/other.bfzp");
  EXPECT_EQ(game->Load("scenarios/other"), ERR_FILENOTFOUND);
  EXPECT_EQ(game->GetPackName(), "scenarios/other");
  EXPECT_EQ(game->gameData.name, "Kept");
  EXPECT_NE(game->GetMap(), nullptr);
  settings = std::move(g_GameSettings);
  // The session still saves its edits.
  ASSERT_EQ(game->Save("scenarios/other"), nullptr);
  Close();
  EXPECT_EQ(SavedName("scenarios/other"), "Kept");
}

TEST_F(EditorSessionTest, PlainSaveOfANewOrReadOnlyGameAsksForAName) {
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
  // A pack the user may not write (the service answers as a read-only file
  // does, whoever runs the test).
  CFailingFileService* disk = WriteProtectedCopy("readonly");
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(Open("readonly/game"), nullptr);
  ASSERT_TRUE(game->IsReadOnly());
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
  disk->SetWriteProtected(false);
  ASSERT_EQ(Open("readonly/game"), nullptr);
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 1);
  EXPECT_EQ(g_GameRequests.saveRequestName, "readonly/game");
}

TEST_F(EditorSessionTest, TestPlayIsPreparedFromTheSession) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Tested";
  CEditorHost host;
  std::unique_ptr<TVXBasicGameSettings> test;
  // With changes the question comes first; no box to answer it is a cancel.
  SetEditorModified();
  EXPECT_EQ(host.PrepareTestPlay(test), ERR_UNKNOWN);
  EXPECT_EQ(test, nullptr);
  // Saved under another name since it opened: the editor's record, kept for
  // the way back from the test, names the new pack.
  ASSERT_EQ(game->Save("scenarios/renamed"), nullptr);
  g_GameSettings = std::move(settings);
  const TErrorId prepared = host.PrepareTestPlay(test);
  settings = std::move(g_GameSettings);
  ASSERT_EQ(prepared, nullptr);
  EXPECT_EQ(settings->gamepath, "scenarios/renamed");
  EXPECT_EQ(settings->gamedata.startMap, "1");
  ASSERT_NE(test, nullptr);
  EXPECT_NE(ObjectCast<TVXGameSingleSettings>(test.get()), nullptr);
  EXPECT_EQ(test->gamepath, "scenarios/renamed");
  EXPECT_EQ(test->gamedata.startMap, "1");
  EXPECT_FALSE(IsEditorModified());
  Close();
  EXPECT_EQ(SavedName("scenarios/renamed"), "Tested");
}

// Writes a few bytes to path through the file services; whether it worked.
bool WriteMountedFile(const char* path) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_CREATE_ALWAYS, &err);
  u32 done = 0;
  return file && !file->Write("BM", 2, &done) && done == 2;
}

TEST_F(EditorSessionTest, TheZoomMapCommandRecordsItsPictureInTheMapDescription) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  // The picture the description named before goes only when it lies in the
  // map's own folder: a name read from map.xml reaches nothing else.
  const struct {
    const char* named;
    const char* file;
    bool deleted;
  } cases[] = {
      {"CurrentMap/old.bmp", "CurrentMap/old.bmp", true},
      {"currentmap/old.bmp", "CurrentMap/old.bmp", true},
      {"CurrentGame/game.xml", "CurrentGame/game.xml", false},
      {"CurrentMap/../../game.xml", "CurrentGame/game.xml", false},
      {"CurrentMap/", "CurrentGame/game.xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    if (!FileExists(c.file)) {
      ASSERT_TRUE(WriteMountedFile(c.file));
    }
    game->mapDescr.explored = c.named;
    ClearEditorModified();
    RunEditorCommand(EDITCMD_ZOOM_MAP);
    EXPECT_EQ(FileExists(c.file), !c.deleted);
    EXPECT_EQ(game->mapDescr.explored, EDITOR_ZOOM_MAP_FILE);
    EXPECT_TRUE(IsEditorModified());
  }
  // The description keeps the picture's name through a save (the picture
  // itself needs the terrain art: the program's run under Xvfb builds it).
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  EXPECT_EQ(game->mapDescr.explored, EDITOR_ZOOM_MAP_FILE);
}

TEST(EditorMapsList, ANewMapTakesTheFirstFreeNumber) {
  const auto maps = [](std::initializer_list<const char*> folders) {
    std::map<std::string, std::string> out;
    for (const char* folder : folders) out[folder] = folder;
    return out;
  };
  EXPECT_EQ(FreeMapNumber(maps({"1", "2", "4"})), 3u);
  EXPECT_EQ(FreeMapNumber(maps({})), 1u);
  EXPECT_EQ(FreeMapNumber(maps({"a", "2"})), 1u);
  std::map<std::string, std::string> full;
  for (u32 n = 1; n < MAP_NUMBER_LIMIT; ++n) full[std::to_string(n)] = "";
  EXPECT_EQ(FreeMapNumber(full), 0u);
}

TEST_F(EditorSessionTest, MapsAreMadeAndDeletedInTheEditedGame) {
  // The new-map template as the program's packs hold it.
  fs::create_directories("Packs");
  fs::copy(fs::path(BinaryDir()) / "run/Packs/newmap", "Packs/newmap", fs::copy_options::recursive);
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  ASSERT_EQ(game->mapName, "1");
  std::string made;
  ASSERT_EQ(CreateNewMap(made), nullptr);
  EXPECT_EQ(made, "2");
  ASSERT_EQ(CreateNewMap(made), nullptr);
  EXPECT_EQ(made, "3");
  EXPECT_TRUE(game->EditMaps().contains("3"));
  EXPECT_TRUE(FileExists("CurrentGame/Maps/3/map.xml"));
  // Names that would reach every map, the open map and unknown maps stay.
  for (const char* refused : {"", ".", "..", "1", "7", "../Maps"}) {
    EXPECT_EQ(DeleteGameMap(refused), ERR_BADPARAMS) << refused;
  }
  EXPECT_EQ(game->EditMaps().size(), 3u);
  // The start map passes to the next map, and for the last to the one before;
  // the inns on a deleted map go, the others stay.
  ASSERT_NE(g_Environment, nullptr);
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"/Inns/", "2"}, {"/Inns/0", "1"}, {"/Inns/0/map_folder", "2"}, {"/Inns/1", "1"}, {"/Inns/1/map_folder", "1"}}) {
    g_Environment->SetRaw(key, value);
  }
  game->gameData.startMap = "2";
  ASSERT_EQ(DeleteGameMap("2"), nullptr);
  EXPECT_EQ(game->gameData.startMap, "3");
  EXPECT_EQ(InnsGetPath(*g_Environment, 0), "");
  EXPECT_EQ(InnsGetPath(*g_Environment, 1), "/Inns/1/");
  EXPECT_FALSE(FileExists("CurrentGame/Maps/2/map.xml"));
  EXPECT_FALSE(game->EditMaps().contains("2"));
  ASSERT_EQ(DeleteGameMap("3"), nullptr);
  EXPECT_EQ(game->gameData.startMap, "1");
  // The freed number is taken again.
  ASSERT_EQ(CreateNewMap(made), nullptr);
  EXPECT_EQ(made, "2");
}

TEST(EditorMapStartPoint, ReadsTwoNumbersOrKeepsThePoint) {
  const struct {
    const char* text;
    bool read;
    i32 x, y;
  } cases[] = {
      {"12, -7", true, 12, -7},
      {"  3,4  ", true, 3, 4},
      {"5 6", true, 5, 6},
      {"2147483647, -2147483648", true, INT32_MAX, INT32_MIN},
      {"2147483648, 0", false, 1, 1},
      {"12", false, 1, 1},
      {"", false, 1, 1},
      {"1, 2, 3", false, 1, 1},
      {"1, two", false, 1, 1},
      {"0x10, 2", false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    i32 x = 1, y = 1;
    EXPECT_EQ(ParseStartPoint(c.text, x, y), c.read);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  i32 x = 1, y = 1;
  EXPECT_FALSE(ParseStartPoint(nullptr, x, y));
}

// The current map's page as the explorer makes it, over the session's map.
class CurrentMapPageTest : public CExplorerPageFixture {
 protected:
  void SetUp() override {
    CExplorerPageFixture::SetUp();
    mapPage = OpenItem<CUIAdvCurrentMapPage>("scenarios/test", item);
    ASSERT_NE(mapPage, nullptr);
  }

  CUIAdvCurrentMapItem item;
  CUIAdvCurrentMapPage* mapPage = nullptr;
};

TEST_F(CurrentMapPageTest, ATabSwitchRepaintsWhatTheOtherTabShowed) {
  // The maps tab is painted, then the description tab: where the maps list
  // stood and no control of the description tab stands, the explorer's
  // backdrop shows again.
  CUIAdvMapsListPage* maps = mapPage;
  CWindow* list = page->FindChild(maps->ControlId(MAPSLIST_LIST));
  ASSERT_NE(list, nullptr);
  maps->ShowPage(MAPS_LIST_TAB);
  screen.desktop->Invalidate(nullptr, 1);
  Flush();
  TWinRect area;
  list->GetRect(&area);
  const CBitmap& surface = screen.osWindow.surface;
  const auto uncovered = [&] {
    std::vector<TWinPoint> points;
    for (i16 y = area.top; y <= area.bottom; ++y) {
      for (i16 x = area.left; x <= area.right; ++x) {
        bool covered = false;
        for (CWindow* c = page->GetFirstChild(); c && !covered; c = c->GetNextSibling()) {
          TWinRect r;
          c->GetRect(&r);
          covered = (c->GetStyle() & WS_VISIBLE) && r.Contains(x, y);
        }
        if (!covered) points.push_back(TWinPoint{x, y});
      }
    }
    size_t wrong = 0;
    for (const TWinPoint& p : points) wrong += surface.GetPixel(p.x, p.y) != BACKDROP_PIXEL ? 1 : 0;
    return std::pair{points.size(), wrong};
  };
  // The list shows on its own tab (its rows and frame are no backdrop).
  size_t listed = 0;
  for (i16 y = area.top; y <= area.bottom; ++y) {
    for (i16 x = area.left; x <= area.right; ++x) listed += surface.GetPixel(x, y) != BACKDROP_PIXEL ? 1 : 0;
  }
  EXPECT_GT(listed, 0u);
  TMessage tab{};
  tab.id = UIM_COMMAND;
  tab.param1 = 0x00030001;  // the description tab's button
  tab.receiver = WindowAddress(page);
  (void)page->OnMessage(&tab);
  ASSERT_EQ(maps->GetCurrentPage(), 1u);
  Flush();
  const auto [open, stale] = uncovered();
  EXPECT_GT(open, 0u);
  EXPECT_EQ(stale, 0u) << "pixels left from the maps tab";
}

TEST_F(CurrentMapPageTest, RenamingTheMapWritesItAtOnceAndMovesItsNotes) {
  const std::string old = game->mapDescr.name;
  ASSERT_FALSE(old.empty());
  EXPECT_EQ(Text(CURMAP_NAME), old);
  ASSERT_NE(g_MapNoteSet, nullptr);
  ASSERT_NE(g_GameNoteSet, nullptr);
  // Notes of the map (by name and listed, in both sets), of another map and
  // of no map.
  g_MapNoteSet->ByName()["here"].mapname = old;
  g_MapNoteSet->ByName()["there"].mapname = "Far Hills";
  g_GameNoteSet->ByName()["nowhere"].mapname = "";
  g_GameNoteSet->List().emplace_back().mapname = old;
  Type(CURMAP_NAME, "Marsh Crossing");
  EXPECT_EQ(game->mapDescr.name, "Marsh Crossing");
  EXPECT_EQ(g_MapNoteSet->ByName()["here"].mapname, "Marsh Crossing");
  EXPECT_EQ(g_GameNoteSet->List().back().mapname, "Marsh Crossing");
  EXPECT_EQ(g_MapNoteSet->ByName()["there"].mapname, "Far Hills");
  EXPECT_EQ(g_GameNoteSet->ByName()["nowhere"].mapname, "");
  // The description file has the name before any save; the maps tab lists it.
  TVXMapDescr written;
  ASSERT_EQ(XmlLoadRecordFile(written, MAP_DESCRIPTION_FILE), nullptr);
  EXPECT_EQ(written.name, "Marsh Crossing");
  EXPECT_EQ(mapPage->GetListedMaps().at(game->mapName), "Marsh Crossing");
  EXPECT_EQ(page->GetQueuedTopics(), (std::vector<std::string>{"MapsList"}));
  // A name of no map never takes the notes of no map.
  EXPECT_EQ(RenameNotesMap("", "Marsh Crossing"), 0u);
  EXPECT_EQ(g_GameNoteSet->ByName()["nowhere"].mapname, "");
}

TEST_F(CurrentMapPageTest, SwitchesAndTextsWaitForTheTimedApply) {
  auto* noFog = ObjectCast<CUIButton>(page->FindChild(CURMAP_NO_FOG));
  ASSERT_NE(noFog, nullptr);
  const i32 fogBefore = game->mapDescr.noFog;
  noFog->SetCheck(fogBefore ? 0 : 1, 0);
  Command(CURMAP_NO_FOG);
  Type(CURMAP_DESCRIPTION, "A wet <crossing> & \"ford\"");
  Type(CURMAP_START_POINT, "640, 320");
  EXPECT_TRUE(page->IsDirty());
  EXPECT_EQ(page->GetQueuedTopics(), (std::vector<std::string>{"MapProps"}));
  EXPECT_EQ(game->mapDescr.noFog, fogBefore);
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(game->mapDescr.noFog, fogBefore ? 0 : 1);
  EXPECT_EQ(game->mapDescr.description, "A wet <crossing> & \"ford\"");
  EXPECT_EQ(game->mapDescr.startX, 640);
  EXPECT_EQ(game->mapDescr.startY, 320);
  // A point that does not read keeps the last; the next refresh shows it.
  Type(CURMAP_START_POINT, "640");
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(game->mapDescr.startX, 640);
  page->Refresh();
  EXPECT_EQ(Text(CURMAP_START_POINT), "640, 320");
  EXPECT_FALSE(page->IsDirty());
}

TEST(EditorSeasons, StepOneTwoThreeThenOne) {
  const std::pair<i32, i32> cases[] = {{1, 2}, {2, 3}, {3, 1}, {0, 1}, {4, 1}, {-1, 1}};
  for (const auto& [from, to] : cases) EXPECT_EQ(NextSeason(from), to) << from;
}

TEST_F(EditorSessionTest, ThePackOfATestPlayIsNoPackOfTheUsers) {
  // A new game is saved as the test play's pack; back from the test, a
  // plain save still asks for a name.
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  ASSERT_EQ(game->Save(TEST_PLAY_PACK), nullptr);
  EXPECT_TRUE(game->IsNewGame());
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
}

TEST(EditorPacks, NewGameTemplatesAreKnownInAnyCase) {
  EXPECT_TRUE(IsNewGamePack("packs/emptyscn"));
  EXPECT_TRUE(IsNewGamePack("Packs/EmptyAdv"));
  EXPECT_FALSE(IsNewGamePack("packs/emptyscn2"));
  EXPECT_FALSE(IsNewGamePack("scenarios/emptyscn"));
}

}  // namespace
