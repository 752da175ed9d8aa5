// The adventure game over the sample adventure: its pack of map states, its
// saves, the party's membership, the map changes (first visits from the
// map's files, returns from the stored state, the map one stands on, the
// next season, the speed, the entries) and its frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "engine/world/PathBudget.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/GameRequests.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/AdventureHarness.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CZPFS.h"

namespace fs = std::filesystem;

namespace {

// Reads the file to its end in binary. A file that cannot be opened yields empty Bytes rather than
// an error, so a caller that must tell the two apart has to check, as the save test does by
// asserting that the former file is not empty.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held, and with no bytes leaves an empty file, which the copy test uses as
// a source. The folder has to exist already, as an ofstream does not create one.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file names of the adventure pack's root folder.
std::vector<std::string> PackFiles() {
  std::vector<std::string> names;
  TFindData find;
  // A null error id means success here. When nothing is found the list stays empty, which is how
  // the tests recognise an empty pack, and the search is closed only if it was opened.
  if (FileFindFirst(find, ADVENTURE_PACK_PREFIX) == nullptr) {
    do {
      names.push_back(find.name);
    } while (FileFindNext(find) == nullptr);
    (void)FileFindClose(find);
  }
  return names;
}

// A marker left on a map: a unit of player 2 at an open place.
THandle LeaveMarker(CAdventureHarness& adventure, TPoint near) {
  // The unit is handed back as a handle, not a pointer, because the tests look for it again after
  // its map has been left and rebuilt. HANDLE_NONE says that no unit could be made.
  CVXScriptObj* marker = adventure.Base().Make(
      "GaulAxeman", 2, harness_run::FreePlace(adventure.Game().GetMap(), near, 12));
  return marker ? marker->handle : HANDLE_NONE;
}

// A handle that no longer leads to a map object gives {-1, -1}, so a marker lost in a map change
// shows up as a wrong position instead of a crash.
TPoint PosOf(THandle handle) {
  auto* object = ObjectCast<CVXMapObj>(HandleGet(handle));
  return object ? object->GetPos() : TPoint{-1, -1};
}

// Each test gets its own harness with the adventure started and one tick already run. If a fatal
// assertion fails in SetUp, gtest skips the test body, so the bodies may take a running game for
// granted.
class AdventureGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = adventure.Start();
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_TRUE(adventure.Tick());
  }

  // Asks the harness on each call instead of keeping a reference, since tests go on using it after
  // Start, LoadGame or Replace has put another game state in place.
  CVXGameAdv& Game() { return adventure.Game(); }

  CAdventureHarness adventure;
};

// Saves on the second map, then loads that save once over the pack as it stands and once over a
// pack emptied by a new adventure. Both must end with the pack, visited maps and counter of the
// moment of saving, which shows that the save carries the pack's contents itself.
TEST_F(AdventureGameTest, ANewAdventureStartsAnEmptyPackAndASavedOneRestoresItsOwn) {
  EXPECT_TRUE(fs::exists(ADVENTURE_PACK_FILE));
  ASSERT_NE(Game().GetAdventurePack(), nullptr);
  EXPECT_TRUE(PackFiles().empty());
  EXPECT_EQ(Game().GetParty().handles.size(), 4u) << "the valley's party joins as the map loads";

  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  // Leaving a map is what writes its state, so after one change the pack holds the valley but not
  // the glade the party now stands on.
  EXPECT_EQ(PackFiles(), std::vector<std::string>{"sample.svg"});
  ASSERT_EQ(adventure.SaveGame("adv.sav"), nullptr);

  struct TCase {
    const char* name;
    bool newAdventureBetween;  // a new adventure empties the pack on disk first
  };
  for (const TCase& c : {TCase{"restored over the same pack", false}, TCase{"restored over a new pack", true}}) {
    SCOPED_TRACE(c.name);
    if (c.newAdventureBetween) {
      ASSERT_EQ(adventure.Start(), nullptr);
      EXPECT_TRUE(PackFiles().empty());
    }
    const TErrorId loaded = adventure.LoadGame("adv.sav");
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(Game().mapName, CAdventureHarness::OTHER_MAP);
    EXPECT_EQ(PackFiles(), std::vector<std::string>{"sample.svg"});
    EXPECT_EQ(Game().GetVisitedMaps(), std::vector<std::string>{"sample"});
    // One change was made before the save, and loading does not count as another.
    EXPECT_EQ(Game().GetMapChangeCounter(), 1u);
    // The map left before the save is found again from the restored pack.
    ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY), nullptr);
    EXPECT_EQ(Game().mapName, CAdventureHarness::START_MAP);
    // The return to the valley has stored the glade and raised the counter, so the save is loaded
    // once more, this time over a pack with more in it than its own. It also puts the game back on
    // the glade for the next case.
    ASSERT_EQ(adventure.LoadGame("adv.sav"), nullptr);
  }
}

// Writes the game's block once, cuts out what older versions lack, and reads the result back under
// versions 101, 102 and 103. For 101 the counter's four bytes are cut too, and the counter must
// then come out as 0 with the fields after it still read correctly.
TEST_F(AdventureGameTest, TheMapChangeCounterIsReadFromVersion102On) {
  // The glade holds nothing whose record changed with the versions.
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  // Three changes between two maps make the counter 3 while the list of visited maps has two
  // names, so the expected 3 cannot be the list's count read by mistake.
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY), nullptr);
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  const u32 clock = adventure.Clock();
  // Versions before 105 have no search state: its words, made to stand out,
  // are cut out.
  harness_run::MarkPathSearchState();
  // Nor the talk wait list (from 106 on): its block, made to stand out, too.
  harness_run::MarkTalkWaitList();
  // Nor the formations' sample-path flags (from 108 on).
  Bytes written;
  size_t formations = 0;
  {
    // The marks have to be in place while the block is written, so the write happens inside this
    // object's scope. The count is kept beyond it, to check below that as many flags were cut as
    // were marked.
    const harness_run::TMarkedFormationFlags marked;
    formations = marked.Count();
    written = PersistSave([&](CVXPersistStream& stream) { Game().Persist(stream); });
  }
  // The versions tried, 101 to 103, all come before 105, 106 and 108, so one buffer with all three
  // blocks cut serves every case.
  ASSERT_TRUE(harness_run::CutTalkWaitList(written));
  ASSERT_TRUE(harness_run::CutPathSearchState(written));
  ASSERT_EQ(harness_run::CutFormationFlags(written), formations);
  // The visited maps: a count, then each name with its length; the counter
  // follows them (found by their bytes: other blocks may come first).
  Bytes visited;
  // Appends a value as four bytes, lowest first, the way the save holds it: 6 becomes 06 00 00 00.
  const auto word = [&visited](u32 value) {
    for (int i = 0; i < 4; ++i) visited.push_back(static_cast<u8>(value >> (8 * i)));
  };
  word(static_cast<u32>(Game().GetVisitedMaps().size()));
  for (const std::string& name : Game().GetVisitedMaps()) {
    word(static_cast<u32>(name.size()));
    visited.insert(visited.end(), name.begin(), name.end());
  }
  // The pattern is the whole list: 4 bytes of count, 4 + 6 for "sample" and 4 + 5 for "glade", 23
  // bytes in all. The counter therefore starts 23 bytes after the match.
  const auto visitedAt = std::search(written.begin(), written.end(), visited.begin(), visited.end());
  ASSERT_NE(visitedAt, written.end());
  // Kept as an offset, not an iterator, because it is applied to withoutCounter, a copy, where
  // iterators into written would not be valid.
  const auto counterAt = (visitedAt - written.begin()) + static_cast<std::ptrdiff_t>(visited.size());
  Bytes withoutCounter = written;
  withoutCounter.erase(withoutCounter.begin() + counterAt, withoutCounter.begin() + counterAt + 4);

  struct TCase {
    int version;
    const Bytes* bytes;
    u32 counter;
  };
  for (const TCase& c : {TCase{101, &withoutCounter, 0}, TCase{102, &written, 3}, TCase{103, &written, 3}}) {
    SCOPED_TRACE(c.version);
    // A fresh game read from the game's block alone, as a save of that version.
    adventure.SetClock(clock);
    CVXGameAdv& game = adventure.Replace();
    // A copy, so that setting loading leaves the record held by g_GameSettings as it was.
    auto record = std::make_unique<TVXGameAdvSettings>(*ObjectCast<TVXGameAdvSettings>(g_GameSettings.get()));
    record->loading = 1;
    ASSERT_EQ(game.Init(*record), nullptr);
    g_SaveVersion = c.version;
    const TErrorId read = PersistLoad(*c.bytes, [&](CVXPersistStream& stream) { game.Persist(stream); });
    // Put back before the assertion, which returns from the test on failure and would otherwise
    // leave the old version set for the tests that follow.
    g_SaveVersion = SAVED_GAME_VERSION;
    ASSERT_EQ(read, nullptr) << read;
    EXPECT_EQ(game.GetMapChangeCounter(), c.counter);
    EXPECT_EQ(game.GetVisitedMaps(), (std::vector<std::string>{"sample", "glade"}));
    EXPECT_EQ(game.mapName, CAdventureHarness::OTHER_MAP);
  }
}

// One unit goes through the steps in turn, each starting from the state the last one left, so
// their order matters. After each step the party list, the unit's flag and the flag of its cell
// must agree.
TEST_F(AdventureGameTest, PartyMembershipKeepsOneHandleAndTheFlagOfUnitAndCell) {
  CVXScriptObj* unit = adventure.Base().Make("GaulAxeman", 0, harness_run::FreePlace(Game().GetMap(), {6000, 6000}, 12));
  ASSERT_NE(unit, nullptr);
  ASSERT_NE(unit->Cell, nullptr);
  // The valley's own party is already in the list, so sizes are compared with this base: 4 before,
  // 5 once the unit is added, and still 5 when it is added again.
  const size_t before = Game().GetParty().handles.size();
  struct TStep {
    const char* what;
    bool add;
    size_t members;  // party size after the step, beyond the map's own party
    bool flagged;
  };
  const TStep steps[] = {
      {"remove a unit not in the party", false, 0, false},
      {"add", true, 1, true},
      {"add again", true, 1, true},
      {"remove", false, 0, false},
      {"remove again", false, 0, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.add) {
      Game().AddPartyUnit(*unit);
    } else {
      // Only the first step matches, since the pointer compared is the very one stored in
      // steps[0]. The flag is set by hand on a unit outside the party, so the removal has to clear
      // it even though there is no handle to take out.
      if (step.what == steps[0].what) unit->dwFlags |= PARTY_MEMBER_FLAG;
      Game().RemovePartyUnit(*unit);
    }
    EXPECT_EQ(Game().GetParty().handles.size(), before + step.members);
    EXPECT_EQ(Game().GetParty().Contains(unit->handle), step.members == 1);
    EXPECT_EQ((unit->dwFlags & PARTY_MEMBER_FLAG) != 0, step.flagged);
    // The cell keeps the bit while any object in it carries it.
    bool anyInCell = false;
    // Works out the cell's bit from the objects standing in it. The last check also needs the unit
    // to be the only flagged object there, which is why it is made at an open place away from the
    // party.
    for (CVXMapObj* o = unit->Cell->Head; o; o = o->NextInCell) anyInCell |= (o->dwFlags & PARTY_MEMBER_FLAG) != 0;
    EXPECT_EQ((unit->Cell->Flags & PARTY_MEMBER_FLAG) != 0, anyInCell);
    EXPECT_EQ(anyInCell, step.flagged);
  }
}

// The markers are units made during play, so the map's own files do not hold them. Finding one at
// its old position after a return proves that the map came from its stored state.
TEST_F(AdventureGameTest, FirstVisitsComeFromTheMapFilesAndReturnsFromTheStoredState) {
  const THandle valleyMarker = LeaveMarker(adventure, {6000, 6000});
  ASSERT_NE(valleyMarker, HANDLE_NONE);
  const TPoint valleyAt = PosOf(valleyMarker);

  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  EXPECT_EQ(Game().mapName, CAdventureHarness::OTHER_MAP);
  // The right bound is inclusive, hence the + 1. The width tells the two maps apart: 4096 for the
  // glade, 16384 for the valley.
  EXPECT_EQ(Game().GetMap()->GetBounds().right + 1, 4096) << "the glade from its own files";
  EXPECT_TRUE(FileExists(MapStatePath("sample").c_str()));
  // The glade has been entered but not yet left, so nothing has been stored for it.
  EXPECT_FALSE(FileExists(MapStatePath("glade").c_str()));
  ASSERT_TRUE(adventure.Tick());
  const THandle gladeMarker = LeaveMarker(adventure, {2048, 2400});
  ASSERT_NE(gladeMarker, HANDLE_NONE);
  const TPoint gladeAt = PosOf(gladeMarker);

  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY), nullptr);
  EXPECT_EQ(Game().GetMap()->GetBounds().right + 1, 16384);
  // The handle taken before the change still finds the unit, so a restored map gives its objects
  // the same handles they had.
  EXPECT_EQ(PosOf(valleyMarker), valleyAt) << "the valley as it was left";
  ASSERT_TRUE(adventure.Tick());
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  EXPECT_EQ(PosOf(gladeMarker), gladeAt) << "the glade as it was left";
  // The valley has been left twice, yet it is listed once: the list names maps, while the counter
  // counts changes.
  EXPECT_EQ(Game().GetVisitedMaps(), (std::vector<std::string>{"sample", "glade"}));
  EXPECT_EQ(Game().GetMapChangeCounter(), 3u);
}

// The current map has to be stored before it is loaded again; read in the other order, the marker
// would be gone. The change counts like one to another map: the counter becomes 1 and the map is
// listed as visited.
TEST_F(AdventureGameTest, AChangeToTheMapOneStandsOnRebuildsItFromTheFileJustWritten) {
  const THandle marker = LeaveMarker(adventure, {6000, 6000});
  const TPoint at = PosOf(marker);
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY), nullptr);
  EXPECT_EQ(Game().mapName, CAdventureHarness::START_MAP);
  EXPECT_EQ(Game().GetVisitedMaps(), std::vector<std::string>{"sample"});
  EXPECT_EQ(PackFiles(), std::vector<std::string>{"sample.svg"});
  EXPECT_EQ(PosOf(marker), at);
  EXPECT_EQ(Game().GetMapChangeCounter(), 1u);
  EXPECT_TRUE(adventure.Tick());
}

// The target has to be refused before the party is taken off the map or a state is written. The
// four targets are tried on the same adventure, so anything left behind by one would also show in
// the next.
TEST_F(AdventureGameTest, ATargetOutsideTheGameFolderChangesNothing) {
  const size_t members = Game().GetParty().handles.size();
  for (const char* target : {"nowhere", "../sample", "", "Maps/sample"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(adventure.ChangeMap(target, CAdventureHarness::GLADE_ENTRY), ERR_UNKNOWN);
    EXPECT_EQ(Game().mapName, CAdventureHarness::START_MAP);
    EXPECT_EQ(Game().GetParty().handles.size(), members) << "the party stays on the map";
    EXPECT_EQ(Game().GetPartyList(), nullptr);
    EXPECT_TRUE(PackFiles().empty());
    EXPECT_EQ(Game().GetMapChangeCounter(), 0u);
  }
}

// The cases run in a chain on one game. A next season of 0 keeps the current season: the last case
// stays at 3, set two changes earlier. The speed is brought into 1 to 100000, so 0 becomes 1 and
// 200000 becomes 100000.
TEST_F(AdventureGameTest, TheNextSeasonAndTheSpeedCarryOverAChange) {
  struct TCase {
    i32 nextSeason;
    i32 speed;
    i32 seasonAfter;
    i32 speedAfter;
  };
  const i32 startSeason = Game().gameData.season;
  // A speed above the highest comes last: the state stored with it would be
  // refused when its map is entered again.
  for (const TCase& c : {TCase{0, 1000, startSeason, 1000}, TCase{3, 0, 3, 1}, TCase{3, 100000, 3, 100000},
                         TCase{0, 200000, 3, 100000}}) {
    SCOPED_TRACE(testing::Message() << "next season " << c.nextSeason << ", speed " << c.speed);
    Game().SetNextSeason(c.nextSeason);
    Game().gameTime.speed = c.speed;
    // Goes back and forth between the two maps, so the later cases also enter maps from their
    // stored state and show that the carried season and speed win over the stored ones.
    const char* target = Game().mapName == "sample" ? CAdventureHarness::OTHER_MAP : CAdventureHarness::START_MAP;
    ASSERT_EQ(adventure.ChangeMap(target, ""), nullptr);
    EXPECT_EQ(Game().gameData.season, c.seasonAfter);
    EXPECT_EQ(Game().nextSeason, c.nextSeason) << "the next season keeps its value";
    EXPECT_EQ(Game().gameTime.speed, c.speedAfter);
  }
}

TEST_F(AdventureGameTest, ThePartyEntersByAnAreaATownHallOrNotAtAll) {
  const size_t members = Game().GetParty().handles.size();
  ASSERT_EQ(members, 4u);
  struct TCase {
    const char* entry;
    bool placed;
    TRect around;  // where every unit stands
  };
  // The glade's entry area, and a ring around its inn (the hall's sight).
  const TCase cases[] = {
      {CAdventureHarness::GLADE_ENTRY, true, {1850 - 64, 3200 - 64, 2250 + 64, 3500 + 64}},
      {"GladeInn", true, {2048 - 1200, 1700 - 1200, 2048 + 1200, 1700 + 1200}},
      {"nobody by this name", false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.entry);
    // Each case needs the full party on the valley again, and the case with the unknown entry
    // leaves the party empty.
    ASSERT_EQ(adventure.Start(), nullptr);
    ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, c.entry), nullptr);
    EXPECT_EQ(Game().GetPartyList(), nullptr) << "the party list goes once the party is placed";
    // A party that finds no entry is not put on the map, and its handles go as well. The loop
    // below then has nothing to check, so that case's empty rectangle is never used.
    EXPECT_EQ(Game().GetParty().handles.size(), c.placed ? members : 0u);
    for (THandle handle : Game().GetParty().handles) {
      const TPoint at = PosOf(handle);
      // The two rectangles do not overlap, y from 3136 to 3564 at the entry area and from 500 to
      // 2900 around the inn, so units placed by the wrong entry would fail.
      EXPECT_TRUE(at.x >= c.around.left && at.x <= c.around.right && at.y >= c.around.top && at.y <= c.around.bottom)
          << at.x << ", " << at.y;
    }
  }
}

// Overwrites the valley's stored state with a file of just three numbers, then tries to return
// there. The refusal must come from those numbers alone, before a map is made from them.
TEST_F(AdventureGameTest, AStateFileOfAWrongSizeOrVersionIsRefused) {
  struct TCase {
    const char* name;
    i32 version, sizex, sizey;
  };
  for (const TCase& c : {TCase{"not square", 103, 16384, 8192}, TCase{"too wide", 103, 1 << 20, 1 << 20},
                         TCase{"no size", 103, 0, 0}, TCase{"version before saves", 99, 16384, 16384},
                         TCase{"version after this program", SAVED_GAME_VERSION + 1, 16384, 16384}}) {
    SCOPED_TRACE(c.name);
    // A refused change leaves the game without a map, so each case starts a new adventure. The
    // change to the glade then makes the valley's state file that is about to be replaced.
    ASSERT_EQ(adventure.Start(), nullptr);
    ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
    const Bytes head = PersistSave([&](CVXPersistStream& stream) {
      i32 v = c.version, x = c.sizex, y = c.sizey;
      stream.PersistInt(v, "version");
      stream.PersistInt(x, "sizex");
      stream.PersistInt(y, "sizey");
    });
    {
      // The inner scope closes the file before the map change opens it for reading.
      TFilePtr state = FileOpen(MapStatePath("sample").c_str(), FILE_MODE_CREATE_ALWAYS);
      ASSERT_NE(state, nullptr);
      ASSERT_EQ(state->Write(head.data(), static_cast<u32>(head.size()), nullptr), nullptr);
    }
    EXPECT_EQ(adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY), ERR_INVALIDFORMAT);
    EXPECT_EQ(Game().GetMap(), nullptr) << "no map of the refused size was made";
  }
}

// Copies onto a target that already holds 100 bytes, through a file service that fails once its
// budget of written bytes is used up. The target must end as the whole source or as it was before,
// with nothing in between.
TEST_F(AdventureGameTest, FileCopyCopiesWholeThroughAReplacingWrite) {
  const std::string folder = fs::current_path().string();
  CFailingFileService* service = CFailingFileService::Register(folder + "/disk");
  ASSERT_NE(service, nullptr);
  fs::create_directories(folder + "/disk");
  const std::string target = folder + "/disk/target";
  const Bytes former(100, 7);
  Bytes big(10000);
  // Neighbouring bytes differ and the pattern repeats only after 256, so a missing or misplaced
  // piece shows up in the comparison, which a constant fill would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 31);
  WriteFileBytes(folder + "/disk/empty", {});
  WriteFileBytes(folder + "/disk/big", big);
  struct TCase {
    const char* source;
    u64 budget;
    bool fails;
    const Bytes* expected;
  };
  // Declared outside the loop because the cases hold pointers to the expected bytes.
  const Bytes none;
  for (const TCase& c : {TCase{"empty", CFailingFileService::UNLIMITED, false, &none},
                         TCase{"big", CFailingFileService::UNLIMITED, false, &big},
                         TCase{"missing", CFailingFileService::UNLIMITED, true, &former},
                         TCase{"big", 5000, true, &former}, TCase{"big", 0, true, &former}}) {
    SCOPED_TRACE(testing::Message() << c.source << " with " << c.budget << " bytes to write");
    // Restores the former contents before each case, so what an earlier copy left cannot pass for
    // this one's result.
    WriteFileBytes(target, former);
    service->SetBudget(c.budget);
    const TErrorId err = FileCopy(target.c_str(), (folder + "/disk/" + c.source).c_str());
    service->SetBudget(CFailingFileService::UNLIMITED);
    EXPECT_EQ(err != nullptr, c.fails) << (err ? err : "");
    EXPECT_EQ(ReadFileBytes(target), *c.expected);
    // The temporary file beside the target has to be gone after a failure as well as after a
    // success.
    EXPECT_FALSE(fs::exists(target + ".tmp"));
  }
}

TEST_F(AdventureGameTest, AdventureSaveFilesKeepTheFormerFileWhenAWriteFails) {
  const std::string folder = fs::current_path().string();
  CFailingFileService* service = CFailingFileService::Register(folder + "/disk");
  ASSERT_NE(service, nullptr);
  fs::create_directories(folder + "/disk");
  const std::string path = folder + "/disk/slot.adv";
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  ASSERT_EQ(Game().Save(path.c_str()), nullptr);
  const Bytes former = ReadFileBytes(path);
  ASSERT_FALSE(former.empty());
  // Moves the game on, so that a later save need not match the former file and a replaced file can
  // be noticed.
  ASSERT_TRUE(adventure.Tick());
  service->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(Game().Save((folder + "/disk/probe.adv").c_str()), nullptr);
  // A full save under another name gives the number of bytes it takes, and the budgets are set
  // below that. If it were 1000, saving would stop at 0, 100, 500 and 900 bytes.
  const u64 total = service->GetWritten();
  for (u64 budget : {u64{0}, u64{100}, total / 2, total * 9 / 10}) {
    SCOPED_TRACE(budget);
    service->SetBudget(budget);
    EXPECT_NE(Game().Save(path.c_str()), nullptr);
    service->SetBudget(CFailingFileService::UNLIMITED);
    EXPECT_EQ(ReadFileBytes(path), former);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(FileExists("AdvSaveGame/slot.adv"), 0) << "nothing stays mounted";
  }
  // The save made before the failures loads: the glade with the valley stored.
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY), nullptr);
  // The change just made raised the counter to 2 and stored the glade too. Loading has to undo
  // both, hence the 1 and the single file expected below.
  ASSERT_EQ(Game().Load(path.c_str()), nullptr);
  Game().Resume(0);
  EXPECT_EQ(Game().mapName, CAdventureHarness::OTHER_MAP);
  EXPECT_EQ(Game().GetMapChangeCounter(), 1u);
  EXPECT_EQ(PackFiles(), std::vector<std::string>{"sample.svg"});
  EXPECT_TRUE(adventure.Tick());
  EXPECT_EQ(Game().Load((folder + "/disk/none.adv").c_str()), ERR_FILENOTFOUND);
}

TEST_F(AdventureGameTest, AFrameRunsOneTickAtMostAndTheStatusLineOnceASecond) {
  // Frames of 320 ms each have two ticks due: every frame runs one at most,
  // and the game stays busy, one tick a frame.
  for (int frame = 0; frame < 10; ++frame) {
    const u32 ticks = Game().gameTime.tickCount;
    // Two ticks of 150 ms and 20 ms more make the 320 ms. After ten such frames 3200 ms have
    // passed but ten ticks, 1500 ms, have been run, so the growing backlog must not make a frame
    // catch up.
    adventure.SetClock(adventure.Clock() + 2 * SINGLE_TICK_MS + 20);
    ASSERT_EQ(Game().UpdateFrame(), nullptr);
    EXPECT_EQ(Game().gameTime.tickCount, ticks + 1) << "frame " << frame;
  }

  struct TCase {
    i32 showFps;
    u32 advance;
    bool rewritten;
  };
  const i32 saved = g_ShowFps;
  // The order matters: the second case relies on the first having just rewritten the line, so that
  // 500 ms is too soon. In the third enough time has passed, but the display is switched off.
  for (const TCase& c : {TCase{1, STATUS_LINE_INTERVAL + 1, true}, TCase{1, 500, false}, TCase{0, STATUS_LINE_INTERVAL + 1, true}}) {
    g_ShowFps = c.showFps;
    const u32 lastPrint = Game().lastPrintTime;
    adventure.SetClock(adventure.Clock() + c.advance);
    ASSERT_EQ(Game().UpdateFrame(), nullptr);
    EXPECT_EQ(Game().lastPrintTime != lastPrint, c.rewritten);
    if (c.rewritten) {
      // Searching backwards from position 0 can match only at the very start, so this checks the
      // prefix.
      EXPECT_EQ(Game().GetStatusText().rfind("FPS: ", 0), 0u) << Game().GetStatusText();
    }
  }
  // The setting is global, so the value it had before the cases is put back for later tests.
  g_ShowFps = saved;
}

}  // namespace
