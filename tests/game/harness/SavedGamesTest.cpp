// Saved games and replays as files, over the running sample game: a save
// loaded into a fresh game runs on to the words of the run that was never
// interrupted; bad files are refused with the running game going on (or,
// when the game's own records fail, with no game at all); a save that fails
// at any byte keeps the former file; a replay brings back its settings and
// ticks and is watched as player 9 without fog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathBudget.h"
#include "engine/world/SharedRoutes.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/SmartPathBuild.h"
#include "engine/world/WorldLoadState.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 RUN_TICKS = 24;
constexpr u32 SAVE_TICK = 10;

using saved_games::CHarnessHost;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file written through the save stream (compressed, as saves are).
void WriteStream(const std::string& path, const std::function<void(CVXPersistStream&)>& body) {
  CVXPersistStreamSave stream;
  stream.Open(path.c_str());
  body(stream);
  stream.Close();
}

void PutU32(CVXPersistStream& stream, u32 value) { stream.PersistUInt(value, "word"); }

// What a save or replay file holds, decompressed.
Bytes ReadStream(const std::string& path) {
  CVXPersistStreamLoad stream;
  stream.Open(path.c_str());
  Bytes bytes(static_cast<size_t>(stream.GetBytesLeft()));
  stream.PersistRaw(bytes.data(), static_cast<u32>(bytes.size()), "bytes");
  return bytes;
}

void WriteStreamBytes(const std::string& path, const Bytes& bytes) {
  WriteStream(path, [&](CVXPersistStream& s) {
    s.PersistRaw(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()), "bytes");
  });
}

// The three header words of a saved game (magic, version, type) or of a replay
// (magic, build, type).
std::function<void(CVXPersistStream&)> Header(u32 magic, u32 version, u32 type) {
  return [=](CVXPersistStream& s) {
    PutU32(s, magic);
    PutU32(s, version);
    PutU32(s, type);
  };
}

using TRecordChange = std::function<void(TVXGameSingleSettings&)>;
using TTail = std::function<void(CVXPersistStream&)>;

// The sample game's settings record, as changed.
TVXGameSingleSettings Record(const TRecordChange& change) {
  TVXGameSingleSettings record;
  record.gamepath = CGameHarness::GAME_PATH;
  record.gamedata.startMap = CGameHarness::MAP_NAME;
  if (change) change(record);
  return record;
}

// A saved game's header, its settings record (as changed), then the tail.
std::function<void(const std::string&)> SavedGameFile(const TRecordChange& change, const TTail& tail) {
  return [=](const std::string& path) {
    WriteStream(path, [&](CVXPersistStream& s) {
      Header(SAVED_GAME_MAGIC, 103, 2)(s);
      TVXGameSingleSettings record = Record(change);
      s.PersistEmbedded(record, "settings");
      if (tail) tail(s);
    });
  };
}

// A replay's header, its settings record (as changed) as an object, then the
// tail.
std::function<void(const std::string&)> ReplayFile(const TRecordChange& change, const TTail& tail) {
  return [=](const std::string& path) {
    WriteStream(path, [&](CVXPersistStream& s) {
      Header(SAVED_GAME_MAGIC, REPLAY_BUILD, 3)(s);
      TVXGameSingleSettings record = Record(change);
      s.PersistObject(&record, "game_settings");
      if (tail) tail(s);
    });
  };
}

class SavedGamesTest : public saved_games::SavedGamesFixture {
 protected:
  void SetUp() override {
    SavedGamesFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // Each side sends a unit across the map, so the ticks have work.
    CVXScriptObj* gaul = harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), {6200, 5600}, 12));
    CVXScriptObj* other = harness.Make("GaulAxeman", 1, harness_run::FreePlace(harness.Map(), {6600, 6000}, 12));
    ASSERT_TRUE(gaul && other);
    ASSERT_EQ(harness.Order(0, gaul, "move", {6600, 6000}), nullptr);
    ASSERT_EQ(harness.Order(1, other, "move", {6200, 5600}), nullptr);
  }

  // The words of each of the next count ticks.
  std::vector<TVXGameHashes> RunTicks(u32 count) {
    std::vector<TVXGameHashes> words;
    for (u32 i = 0; i < count; ++i) {
      EXPECT_TRUE(harness.Tick());
      words.push_back(harness.Hashes());
    }
    return words;
  }
};

TEST_F(SavedGamesTest, ALoadedSaveRunsOnAsTheUninterruptedGame) {
  RunTicks(SAVE_TICK);
  const std::string path = Path("quick.sav");
  const u32 clock = harness.Clock();
  ASSERT_EQ(SaveGame(path.c_str()), nullptr);
  const std::vector<TVXGameHashes> straight = RunTicks(RUN_TICKS - SAVE_TICK);

  harness.SetClock(clock);
  const TErrorId loaded = LoadGame(path.c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(g_Game, &harness.Game());
  EXPECT_EQ(g_LastSavedGame, path);
  ASSERT_NE(g_GameSettings, nullptr);
  EXPECT_EQ(g_GameSettings->loading, 0);
  EXPECT_EQ(g_GameSettings->gamepath, CGameHarness::GAME_PATH);
  EXPECT_EQ(g_SavedGameVersion, SAVED_GAME_VERSION);
  // A loaded game starts paused; the main loop lets it run.
  harness.Game().Resume(0);
  const std::vector<TVXGameHashes> again = RunTicks(RUN_TICKS - SAVE_TICK);
  ASSERT_EQ(again.size(), straight.size());
  for (size_t i = 0; i < again.size(); ++i) ASSERT_TRUE(again[i] == straight[i]) << "tick " << SAVE_TICK + 1 + i;

  // The game folder of the save, for the main loop to mount first.
  TErrorId error = nullptr;
  TFilePtr file = FileOpen(path.c_str(), FILE_READ, &error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(ReadSavedGamePath(*file), CGameHarness::GAME_PATH);
}

// A quick save loaded at the clock it was taken at saves again to the same
// file, to the byte (the first of two saves stamps the clock into the game;
// the record keeps the season the start gave the game).
TEST_F(SavedGamesTest, SaveLoadSaveKeepsTheBytes) {
  RunTicks(10);
  const u32 clock = harness.Clock();
  ASSERT_EQ(SaveGame(Path("quick.sav").c_str()), nullptr);
  ASSERT_EQ(SaveGame(Path("quick.sav").c_str()), nullptr);
  harness.SetClock(clock);
  const TErrorId loaded = LoadGame(Path("quick.sav").c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  ASSERT_EQ(SaveGame(Path("again.sav").c_str()), nullptr);
  EXPECT_TRUE(ReadAll(Path("again.sav")) == ReadAll(Path("quick.sav")));
}

// The same bytes as the save of the game resumed by hand (after a first save,
// which stamps the clock into the game).
TEST_F(SavedGamesTest, APausedGameIsSavedAsRunningAndStaysPaused) {
  RunTicks(3);
  ASSERT_EQ(SaveGame(Path("first.sav").c_str()), nullptr);
  harness.Game().Pause(0);
  ASSERT_EQ(SaveGame(Path("paused.sav").c_str()), nullptr);
  EXPECT_TRUE(harness.Game().IsPaused());
  EXPECT_FALSE(harness.Game().IsPauseMenuShown());
  harness.Game().Resume(0);
  ASSERT_EQ(SaveGame(Path("running.sav").c_str()), nullptr);
  EXPECT_EQ(ReadAll(Path("paused.sav")), ReadAll(Path("running.sav")));
}

// Files refused before the game's own records leave the running game as it
// was; a file whose game records fail leaves no game and no settings.
TEST_F(SavedGamesTest, BadSavedGamesAreRefused) {
  RunTicks(4);
  ASSERT_EQ(SaveGame(Path("good.sav").c_str()), nullptr);
  const Bytes good = ReadAll(Path("good.sav"));
  struct TCase {
    const char* name;
    std::function<void(const std::string&)> write;
    TErrorId error;  // null: any error
    bool gameGoesOn;
  };
  const TCase cases[] = {
      {"missing file", [](const std::string&) {}, ERR_FILENOTFOUND, true},
      {"empty file", [](const std::string& p) { WriteAll(p, {}); }, nullptr, true},
      {"wrong magic", [](const std::string& p) { WriteStream(p, Header(0x76787368, 103, 2)); }, ERR_INVALIDFORMAT,
       true},
      {"version too old", [](const std::string& p) { WriteStream(p, Header(SAVED_GAME_MAGIC, 99, 2)); },
       ERR_INVALIDFORMAT, true},
      {"version too new",
       [](const std::string& p) { WriteStream(p, Header(SAVED_GAME_MAGIC, SAVED_GAME_VERSION + 1, 2)); },
       ERR_INVALIDFORMAT, true},
      {"adventure cut after its header", [](const std::string& p) { WriteStream(p, Header(SAVED_GAME_MAGIC, 103, 1)); },
       ERR_READFAIL, true},
      {"replay", [](const std::string& p) { WriteStream(p, Header(SAVED_GAME_MAGIC, 103, 3)); }, ERR_INVALIDFORMAT,
       true},
      {"game path leaving its folder",
       SavedGameFile([](TVXGameSingleSettings& r) { r.gamepath = "../../games/sample"; }, nullptr), ERR_INVALIDFORMAT,
       true},
      {"map size not square", SavedGameFile([](TVXGameSingleSettings& r) { r.sizex = 128, r.sizey = 256; }, nullptr),
       ERR_INVALIDFORMAT, true},
      {"season past the last", SavedGameFile(nullptr, [](CVXPersistStream& s) { PutU32(s, 4); }), ERR_INVALIDFORMAT,
       true},
      {"cut in the header", [&](const std::string& p) { WriteAll(p, Bytes(good.begin(), good.begin() + 6)); }, nullptr,
       true},
      {"cut in the middle",
       [&](const std::string& p) { WriteAll(p, Bytes(good.begin(), good.begin() + good.size() / 2)); }, nullptr, true},
      {"game records missing", SavedGameFile(nullptr, [](CVXPersistStream& s) { PutU32(s, 1); }), nullptr, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("bad.sav");
    fs::remove(path);
    c.write(path);
    CVXBasicGame* before = g_Game;
    const u32 ticks = harness.TickCount();
    const TErrorId error = LoadGame(path.c_str());
    ASSERT_NE(error, nullptr);
    if (c.error) {
      EXPECT_STREQ(error, c.error);
    }
    EXPECT_FALSE(g_LoadingSavedGame);
    if (c.gameGoesOn) {
      ASSERT_EQ(g_Game, before);
      ASSERT_NE(g_GameSettings, nullptr);
      EXPECT_EQ(g_GameSettings->loading, 0);
      EXPECT_TRUE(harness.Tick());
      EXPECT_EQ(harness.TickCount(), ticks + 1);
    } else {
      EXPECT_EQ(g_Game, nullptr);
      EXPECT_EQ(g_GameSettings, nullptr);
      EXPECT_EQ(g_LastSavedGame, "");
      // The good save brings a game back.
      const TErrorId loaded = LoadGame(Path("good.sav").c_str());
      ASSERT_EQ(loaded, nullptr) << loaded;
      harness.Game().Resume(0);
    }
  }
}

// A save ends with a checksum over all it stores. A save changed anywhere,
// cut short or without its checksum is refused as damaged, whole, before the
// running game is touched; a save of an older version, which has no
// checksum, still loads.
TEST_F(SavedGamesTest, DamagedSavesAreRefusedBeforeTheGameIsTouched) {
  RunTicks(4);
  ASSERT_EQ(SaveGame(Path("good.sav").c_str()), nullptr);
  const Bytes file = ReadAll(Path("good.sav"));
  const Bytes whole = ReadStream(Path("good.sav"));
  ASSERT_GT(whole.size(), 200u);
  EXPECT_EQ(little_endian::GetU32(&whole[4]), static_cast<u32>(SAVED_GAME_VERSION));
  const size_t body = whole.size() - 4;
  EXPECT_EQ(little_endian::GetU32(&whole[body]), SavedGameChecksum(whole.data(), body));
  EXPECT_EQ(SavedGameChecksum(reinterpret_cast<const u8*>("123456789"), 9), 0xCBF43926u);

  const auto changed = [&](size_t at, u8 mask) {
    Bytes bytes = whole;
    bytes[at] ^= mask;
    return bytes;
  };
  struct TCase {
    const char* name;
    Bytes stored;  // what the file holds, decompressed
  };
  const TCase cases[] = {
      {"a bit of the settings record", changed(20, 0x01)},
      {"a byte of the game's records", changed(body / 2, 0xFF)},
      {"the last byte before the checksum", changed(body - 1, 0x80)},
      {"the checksum itself", changed(body, 0x01)},
      {"no checksum", Bytes(whole.begin(), whole.begin() + static_cast<long>(body))},
      {"cut 100 bytes short", Bytes(whole.begin(), whole.end() - 100)},
      {"nothing after the version", Bytes(whole.begin(), whole.begin() + 8)},
  };
  const auto refusedWithTheGameGoingOn = [&](TErrorId want) {
    CVXBasicGame* before = g_Game;
    const TVXBasicGameSettings* record = g_GameSettings.get();
    const u32 ticks = harness.TickCount();
    const TErrorId error = LoadGame(Path("bad.sav").c_str());
    ASSERT_NE(error, nullptr);
    if (want) {
      EXPECT_STREQ(error, want);
    }
    ASSERT_EQ(g_Game, before);
    EXPECT_EQ(g_GameSettings.get(), record);
    EXPECT_FALSE(g_LoadingSavedGame);
    EXPECT_TRUE(harness.Tick());
    EXPECT_EQ(harness.TickCount(), ticks + 1);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStreamBytes(Path("bad.sav"), c.stored);
    refusedWithTheGameGoingOn(ERR_SAVEDAMAGED);
  }
  // The file as it lies on the disk: cut short, or one byte changed anywhere.
  {
    SCOPED_TRACE("the file cut 100 bytes short");
    WriteAll(Path("bad.sav"), Bytes(file.begin(), file.end() - 100));
    refusedWithTheGameGoingOn(nullptr);
  }
  for (u32 n = 0; n < 100; ++n) {
    const size_t at = n * file.size() / 100;
    SCOPED_TRACE(testing::Message() << "the file's byte " << at << " changed");
    Bytes bytes = file;
    bytes[at] ^= 0x5A;
    WriteAll(Path("bad.sav"), bytes);
    refusedWithTheGameGoingOn(nullptr);
    if (HasFatalFailure()) return;
  }

  // The same game as a save of the version before checksums, which had no
  // search budget: a save whose budget words stand out (no window, a
  // pattern of nodes spent, none carried), with them cut out.
  harness_run::MarkPathSearchState();
  // Nor the talk wait list: its block, made to stand out, is cut out too.
  harness_run::MarkTalkWaitList();
  // Nor the formations' sample-path flags: made to stand out and cut too.
  size_t formations = 0;
  {
    const harness_run::TMarkedFormationFlags marked;
    formations = marked.Count();
    ASSERT_EQ(SaveGame(Path("plain.sav").c_str()), nullptr);
  }
  EXPECT_GT(formations, 0u) << "the heroes' formations";
  Bytes older = ReadStream(Path("plain.sav"));
  older.resize(older.size() - 4);
  ASSERT_TRUE(harness_run::CutTalkWaitList(older));
  ASSERT_TRUE(harness_run::CutPathSearchState(older));
  ASSERT_EQ(harness_run::CutFormationFlags(older), formations);
  little_endian::PutU32(&older[4], static_cast<u32>(CHECKED_SAVED_GAME_VERSION - 1));
  WriteStreamBytes(Path("older.sav"), older);
  const TErrorId loaded = LoadGame(Path("older.sav").c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(g_SavedGameVersion, CHECKED_SAVED_GAME_VERSION - 1);
  harness.Game().Resume(0);
  EXPECT_TRUE(harness.Tick());
}

TEST_F(SavedGamesTest, AFailedSaveKeepsTheFormerFile) {
  fs::create_directories(folder + "/disk");
  CFailingFileService* service = CFailingFileService::Register(folder + "/disk");
  ASSERT_NE(service, nullptr);
  const std::string path = folder + "/disk/slot.sav";
  RunTicks(2);
  ASSERT_EQ(SaveGame(path.c_str()), nullptr);
  const Bytes former = ReadAll(path);
  RunTicks(6);
  service->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(SaveGame((folder + "/disk/probe.sav").c_str()), nullptr);
  const u64 total = service->GetWritten();
  fs::remove(folder + "/disk/probe.sav");
  ASSERT_GT(total, 0u);
  // Each save of the game writes about as many bytes as the probe did.
  for (u64 budget : {u64{0}, u64{1}, u64{12}, total / 3, total / 2, total * 9 / 10}) {
    SCOPED_TRACE(budget);
    service->SetBudget(budget);
    EXPECT_NE(SaveGame(path.c_str()), nullptr);
    EXPECT_EQ(ReadAll(path), former);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder + "/disk"))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"slot.sav"});
  }
  // The game went on as it was.
  service->SetBudget(CFailingFileService::UNLIMITED);
  EXPECT_TRUE(harness.Tick());
  ASSERT_EQ(SaveGame(path.c_str()), nullptr);
  EXPECT_NE(ReadAll(path), former);
}

TEST_F(SavedGamesTest, NoGameToSaveOrRecord) {
  harness.End();
  EXPECT_STREQ(SaveGame(Path("none.sav").c_str()), ERR_WHATAMESS);
  EXPECT_EQ(WriteReplayHeader(Path("none.rpl").c_str()), nullptr);
  EXPECT_FALSE(fs::exists(Path("none.sav")));
  EXPECT_FALSE(fs::exists(Path("none.rpl")));
}

// A multiplayer game is not saved while another machine still plays in it.
TEST_F(SavedGamesTest, ANetworkGameWithAPeerIsNotSaved) {
  class CPeerHost final : public CHarnessHost {
   public:
    using CHarnessHost::CHarnessHost;
    bool HasConnectedPeer() override { return true; }
  } peers(harness);
  const TServiceRegistration<IVXSavedGameHost> registration(g_SavedGameHost, peers);
  harness.End();
  CVXGameMultiplayer network;
  ASSERT_EQ(g_Game, &network);
  EXPECT_STREQ(SaveGame(Path("network.sav").c_str()), ERR_WHATAMESS);
  EXPECT_FALSE(fs::exists(Path("network.sav")));
}

TEST_F(SavedGamesTest, AReplayComesBackWithItsSettingsAndTicks) {
  RunTicks(8);
  const std::string path = Path("game.rpl");
  const TVXTickLog& log = harness.Game().tickLog;
  const size_t recorded = log.records.size();
  ASSERT_GT(recorded, 0u);
  const u32 lastTime = log.records.back().tickExecTime;
  const TVXGameHashes lastHashes = log.records.back().tick.hashes;
  ASSERT_EQ(WriteReplayHeader(path.c_str()), nullptr);
  const u32 savedTime = harness.GameTime();

  const TErrorId loaded = LoadReplay(path.c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  CVXGameSingle& game = harness.Game();
  EXPECT_EQ(g_Game, &game);
  EXPECT_TRUE(IsReplayPlayback());
  ASSERT_EQ(game.tickLog.records.size(), recorded);
  EXPECT_EQ(game.tickLog.position, 0u);
  EXPECT_EQ(game.tickLog.savedTime, savedTime);
  EXPECT_EQ(game.tickLog.records.back().tickExecTime, lastTime);
  EXPECT_TRUE(game.tickLog.records.back().tick.hashes == lastHashes);
  const auto* kept = ObjectCast<TVXGameSettings>(game.tickLog.settings.get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->gamepath, CGameHarness::GAME_PATH);
  EXPECT_EQ(kept->playdemo, 0);
  // Watched as player 9, allied both ways with the map's players, no fog.
  ASSERT_NE(game.GetLocalPlayer(), nullptr);
  EXPECT_EQ(game.GetLocalPlayer()->ID, 9);
  EXPECT_EQ(game.GetLocalPlayer()->allied, 1);
  for (u32 p = 0; p < 8; ++p) {
    EXPECT_EQ(game.GetPlayer(p)->relations[9], 0x35u) << p;
    EXPECT_EQ(game.GetPlayer(9)->relations[p], 0x35u) << p;
  }
  EXPECT_EQ(game.fogOfWar, 0);
}

// A game of the map alone (no objects made beside the pump's commands): its
// replay plays back to the words of every tick that was recorded, the orders'
// selections coming back from the record with them.
TEST_F(SavedGamesTest, AReplayPlaysBackToTheRecordedWords) {
  ASSERT_EQ(harness.Start(), nullptr);
  CVXScriptObj* ordered[2] = {};
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const i32 owner = object->GetPlayerIndex();
    if ((owner == 0 || owner == 1) && !ordered[owner] && (object->dwFlags & MAPOBJ_UNIT)) ordered[owner] = object;
  }
  for (i32 owner = 0; owner < 2; ++owner) {
    ASSERT_NE(ordered[owner], nullptr) << owner;
    ASSERT_EQ(harness.Order(owner, ordered[owner], "move", owner == 0 ? TPoint{6600, 6000} : TPoint{6200, 5600}),
              nullptr);
  }
  const std::vector<TVXGameHashes> recorded = RunTicks(RUN_TICKS);
  ASSERT_EQ(WriteReplayHeader(Path("words.rpl").c_str()), nullptr);

  const TErrorId loaded = LoadReplay(Path("words.rpl").c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  harness.Game().Resume(0);
  const std::vector<TVXGameHashes> played = RunTicks(RUN_TICKS);
  for (size_t i = 0; i < recorded.size(); ++i) {
    const TVXGameHashes& a = played[i];
    const TVXGameHashes& b = recorded[i];
    ASSERT_TRUE(a == b) << "tick " << i + 1 << " slots " << a.slots << "/" << b.slots << " threads " << a.threads << "/"
                        << b.threads << " path " << a.pathfinder << "/" << b.pathfinder << " explore " << a.exploration
                        << "/" << b.exploration << " script " << a.scriptstate << "/" << b.scriptstate << " net "
                        << a.netcmds << "/" << b.netcmds << " extra " << a.extra << "/" << b.extra;
  }
}

// The replay check plays a replay back and compares the words at each
// recorded tick: the replay of a run agrees throughout and ends paused; with
// one recorded command changed it names the first record and word that part.
TEST_F(SavedGamesTest, TheReplayCheckNamesTheFirstRecordAndWordThatDiffer) {
  constexpr u32 ORDER_EVERY = 3;
  constexpr u32 ORDER_TICKS = 30;
  constexpr u32 CHANGED_RECORD = 2;
  ASSERT_EQ(harness.Start(), nullptr);
  CVXScriptObj* ordered[2] = {};
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const i32 owner = object->GetPlayerIndex();
    if ((owner == 0 || owner == 1) && !ordered[owner] && (object->dwFlags & MAPOBJ_UNIT)) ordered[owner] = object;
  }
  ASSERT_TRUE(ordered[0] && ordered[1]);
  for (u32 tick = 0; tick < ORDER_TICKS + 10; ++tick) {
    if (tick < ORDER_TICKS && tick % ORDER_EVERY == 0) {
      const i32 owner = static_cast<i32>(tick / ORDER_EVERY % 2);
      const i32 sway = static_cast<i32>(tick) * 20;
      ASSERT_EQ(harness.Order(owner, ordered[owner], "move", {6200 + sway, 5600 + sway}), nullptr);
    }
    ASSERT_TRUE(harness.Tick());
  }
  const std::string path = Path("run.rpl");
  ASSERT_EQ(WriteReplayHeader(path.c_str()), nullptr);
  const size_t records = harness.Game().tickLog.records.size();
  ASSERT_GT(records, CHANGED_RECORD + 2);

  TVXReplayCheck check;
  ASSERT_EQ(CheckReplay(path.c_str(), check), nullptr);
  EXPECT_FALSE(check.differs) << "record " << check.record << " word " << check.word;
  EXPECT_EQ(check.played, records);
  EXPECT_TRUE(check.endedPaused);
  EXPECT_TRUE(IsReplayPlayback());

  // The replay rewritten with one command of a record changed.
  const auto rewrite = [&](const char* name, const std::function<void(TVXTickRecord&)>& change) {
    TVXTickLog log;
    {
      CVXPersistStreamLoad in;
      in.Open(path.c_str());
      (void)ReadReplay(in, log);
      in.Close();
    }
    change(log.records[CHANGED_RECORD]);
    const std::string changed = Path(name);
    WriteStream(changed, [&](CVXPersistStream& s) { WriteReplay(s, log, log.savedTime); });
    return changed;
  };
  const auto command = [](TVXTickRecord& record, TClassId kind) -> CVXCmdBase* {
    for (TCmdList& list : record.tick.lists) {
      for (TCmdPtr& each : list) {
        if (each->GetClassId() == kind) return each.get();
      }
    }
    ADD_FAILURE() << "no " << kind << " in the record";
    return nullptr;
  };
  // A selection given to another player folds another command word at once.
  const std::string otherPlayer = rewrite("player.rpl", [&](TVXTickRecord& record) {
    for (TCmdList& list : record.tick.lists) {
      for (auto each = list.begin(); each != list.end(); ++each) {
        if ((*each)->GetClassId() != CVXCmdSelAdd::CLASS_ID) continue;
        (*each)->player = 5;
        record.tick.lists[5].push_back(std::move(*each));
        list.erase(each);
        return;
      }
    }
    ADD_FAILURE() << "no selection in the record";
  });
  ASSERT_EQ(CheckReplay(otherPlayer.c_str(), check), nullptr);
  ASSERT_TRUE(check.differs);
  EXPECT_EQ(check.record, CHANGED_RECORD);
  EXPECT_STREQ(check.word, "netcmds");
  EXPECT_EQ(check.tickExecTime, harness.Game().tickLog.records[CHANGED_RECORD].tickExecTime);
  EXPECT_EQ(check.recorded, harness.Game().tickLog.records[CHANGED_RECORD].tick.hashes.netcmds);
  EXPECT_NE(check.replayed, check.recorded);
  EXPECT_TRUE(check.endedPaused);
  // A replay played as the program plays one ("-replay=", a run nobody
  // watches) finds the same parting as it goes, and the parting fails the
  // run; none plays once the game is no replay.
  {
    const CUnattendedRunScope unattended(true, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadReplay(otherPlayer.c_str()), nullptr);
    ASSERT_NE(RunningReplayCheck(), nullptr);
    EXPECT_FALSE(RunningReplayCheck()->differs);
    harness.Game().Resume(0);
    for (u32 tick = 0; tick < ORDER_TICKS + 10 && !RunningReplayCheck()->differs; ++tick) ASSERT_TRUE(harness.Tick());
    EXPECT_TRUE(RunningReplayCheck()->differs);
    EXPECT_EQ(RunningReplayCheck()->record, CHANGED_RECORD);
    EXPECT_STREQ(RunningReplayCheck()->word, "netcmds");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(UnattendedRunFailure().find("Replay parts from its recording"), std::string::npos) << err;
  }
  ASSERT_EQ(harness.Start(), nullptr);
  EXPECT_EQ(RunningReplayCheck(), nullptr);
  // A unit sent elsewhere parts from the recording as it walks: the commands
  // agree, the world does not.
  const std::string elsewhere = rewrite("elsewhere.rpl", [&](TVXTickRecord& record) {
    if (auto* order = static_cast<CVXCmdUI*>(command(record, CVXCmdUI::CLASS_ID))) order->x -= 1500;
  });
  ASSERT_EQ(CheckReplay(elsewhere.c_str(), check), nullptr);
  ASSERT_TRUE(check.differs);
  EXPECT_GE(check.record, CHANGED_RECORD);
  EXPECT_STRNE(check.word, "netcmds");
  EXPECT_EQ(check.played, records);
}

// The configuration's pathfinder choice in a test.
class CPathfinderChoice final : public IVXPathfinderConfig {
 public:
  explicit CPathfinderChoice(i32 value) : choice(value) {}
  i32 NewPF() override { return choice; }

 private:
  i32 choice;
};

// A replay carries the pathfinder choice its game was made under and plays
// under it, whatever the player's configuration says; one from before the
// choice was carried plays under the configuration's.
TEST_F(SavedGamesTest, AReplayPlaysUnderThePathfinderItWasRecordedWith) {
  const CVXSmartPathfinderRegistration smart;
  std::string path = Path("smart.rpl");
  {
    CPathfinderChoice recorded(NEW_PF_SMART);
    const TServiceRegistration<IVXPathfinderConfig> configured(g_PathfinderConfig, recorded);
    ASSERT_EQ(harness.Start(), nullptr);
    ASSERT_NE(ObjectCast<CVXSmartPathfinder>(g_Pathfinder), nullptr);
    std::vector<CVXScriptObj*> units;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (object->GetPlayerIndex() == 0 && (object->dwFlags & MAPOBJ_UNIT) && units.size() < 3) units.push_back(object);
    }
    ASSERT_FALSE(units.empty());
    for (size_t n = 0; n < units.size(); ++n) {
      const i32 step = static_cast<i32>(n) * 150;
      ASSERT_EQ(harness.Order(0, units[n], "move", {6600 + step, 6000 - step}), nullptr);
    }
    RunTicks(RUN_TICKS);
    ASSERT_EQ(WriteReplayHeader(path.c_str()), nullptr);
  }
  // Under another configuration.
  CPathfinderChoice player(NEW_PF_TILE);
  const TServiceRegistration<IVXPathfinderConfig> configured(g_PathfinderConfig, player);
  TVXReplayCheck check;
  ASSERT_EQ(CheckReplay(path.c_str(), check), nullptr);
  EXPECT_NE(ObjectCast<CVXSmartPathfinder>(g_Pathfinder), nullptr);
  EXPECT_EQ(harness.Game().tickLog.newPF, NEW_PF_SMART);
  EXPECT_FALSE(check.differs) << "record " << check.record << " word " << check.word;
  EXPECT_GT(check.played, 0u);
  EXPECT_TRUE(check.endedPaused);

  // The same replay without its choice, as written before it was carried.
  const Bytes carried = ReadStream(path);
  const std::string older = Path("older.rpl");
  WriteStreamBytes(older, Bytes(carried.begin(), carried.end() - 4));
  ASSERT_EQ(LoadReplay(older.c_str()), nullptr);
  EXPECT_NE(ObjectCast<CVXTilePathfinder>(g_Pathfinder), nullptr);
  EXPECT_EQ(harness.Game().tickLog.newPF, NEW_PF_TILE);
}

// A replay recorded over the network holds a multiplayer record, which is a
// single game's: it plays back as one.
Bytes MultiplayerReplay() {
  return PersistSave([](CVXPersistStream& s) {
    TVXTickLog log;
    auto record = std::make_unique<TVXGameMultiSettings>();
    record->gamepath = CGameHarness::GAME_PATH;
    record->gamedata.startMap = CGameHarness::MAP_NAME;
    record->peerAddresses[1] = 0x0100007F;
    log.settings = std::move(record);
    WriteReplay(s, log, 0);
  });
}

TEST_F(SavedGamesTest, AMultiplayerReplayPlaysAsASingleGame) {
  const std::string path = Path("network.rpl");
  WriteStream(path, [](CVXPersistStream& s) {
    const Bytes bytes = MultiplayerReplay();
    s.PersistRaw(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()), "replay");
  });
  const TErrorId loaded = LoadReplay(path.c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  const auto* played = ObjectCast<TVXGameSingleSettings>(g_GameSettings.get());
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->playdemo, 1);
  EXPECT_TRUE(IsReplayPlayback());
  EXPECT_NE(ObjectCast<TVXGameMultiSettings>(harness.Game().tickLog.settings.get()), nullptr);
  ASSERT_NE(harness.Game().GetLocalPlayer(), nullptr);
  EXPECT_EQ(harness.Game().GetLocalPlayer()->ID, 9);
}

// Every refusal leaves the running game as it was, with its settings.
TEST_F(SavedGamesTest, BadReplaysAreRefusedWithTheGameGoingOn) {
  RunTicks(3);
  ASSERT_EQ(WriteReplayHeader(Path("good.rpl").c_str()), nullptr);
  ASSERT_EQ(SaveGame(Path("game.sav").c_str()), nullptr);
  const Bytes good = ReadAll(Path("good.rpl"));
  struct TCase {
    const char* name;
    std::function<void(const std::string&)> write;
    TErrorId error;  // null: any error
  };
  const TCase cases[] = {
      {"a saved game", [&](const std::string& p) { fs::copy_file(Path("game.sav"), p); }, ERR_INVALIDFORMAT},
      {"wrong magic", [](const std::string& p) { WriteStream(p, Header(0x76787368, REPLAY_BUILD, 3)); },
       ERR_INVALIDFORMAT},
      {"map size not square", ReplayFile([](TVXGameSingleSettings& r) { r.sizex = 256, r.sizey = 128; }, nullptr),
       ERR_INVALIDFORMAT},
      {"more ticks than bytes", ReplayFile(nullptr, [](CVXPersistStream& s) { PutU32(s, 0x40000000); }), nullptr},
      {"more commands than bytes",
       ReplayFile(nullptr,
                  [](CVXPersistStream& s) {
                    PutU32(s, 1);
                    TVXGameHashes hashes;
                    hashes.Persist(s);
                    PutU32(s, 0x10000000);
                  }),
       nullptr},
      {"the build before (its routes differ)",
       [](const std::string& p) { WriteStream(p, Header(SAVED_GAME_MAGIC, REPLAY_BUILD - 1, 3)); },
       ERR_INVALIDFORMAT},
      {"wrong type", [](const std::string& p) { WriteStream(p, Header(SAVED_GAME_MAGIC, REPLAY_BUILD, 2)); },
       ERR_INVALIDFORMAT},
      {"no settings",
       [&](const std::string& p) {
         WriteStream(p, [&](CVXPersistStream& s) {
           Header(SAVED_GAME_MAGIC, REPLAY_BUILD, 3)(s);
           // The null marker in place of the record.
           s.PersistObject(nullptr, "game_settings");
           TVXTickLog empty;
           empty.Persist(s, 0);
         });
       },
       nullptr},
      {"an editor's settings",
       [&](const std::string& p) {
         WriteStream(p, [&](CVXPersistStream& s) {
           Header(SAVED_GAME_MAGIC, REPLAY_BUILD, 3)(s);
           TVXEditSettings edit;
           s.PersistObject(&edit, "game_settings");
           TVXTickLog empty;
           empty.Persist(s, 0);
         });
       },
       ERR_INVALIDFORMAT},
      {"cut short", [&](const std::string& p) { WriteAll(p, Bytes(good.begin(), good.begin() + good.size() - 3)); },
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("bad.rpl");
    fs::remove(path);
    c.write(path);
    CVXBasicGame* before = g_Game;
    const TVXBasicGameSettings* record = g_GameSettings.get();
    const u32 ticks = harness.TickCount();
    const TErrorId error = LoadReplay(path.c_str());
    ASSERT_NE(error, nullptr);
    if (c.error) {
      EXPECT_STREQ(error, c.error);
    }
    ASSERT_EQ(g_Game, before);
    EXPECT_EQ(g_GameSettings.get(), record);
    EXPECT_FALSE(IsReplayPlayback());
    EXPECT_TRUE(harness.Tick());
    EXPECT_EQ(harness.TickCount(), ticks + 1);
  }
}

}  // namespace

// ZV_WRITE_CORPUS=1 writes seeds of the saved-game and replay fuzzers: the
// sample game's replay, and the single games' saved blocks of the game-save
// fuzzer behind a saved game's header, settings and language (the sample
// game's save is beyond the fuzzer's input size).
TEST_F(SavedGamesTest, WritesFuzzSeeds) {
  if (!std::getenv("ZV_WRITE_CORPUS")) GTEST_SKIP() << "ZV_WRITE_CORPUS is not set";
  RunTicks(3);
  const std::string corpus = SourceDir() + "/fuzz/corpus/";
  CVXGameSingle& game = harness.Game();
  WriteAll(corpus + "replay/sample.bin",
           PersistSave([&](CVXPersistStream& s) { WriteReplay(s, game.tickLog, game.GetGameTimeNow()); }));
  WriteAll(corpus + "replay/network.bin", MultiplayerReplay());
  const Bytes head = PersistSave([](CVXPersistStream& s) {
    PutU32(s, SAVED_GAME_MAGIC);
    PutU32(s, SAVED_GAME_VERSION);
    PutU32(s, SAVED_GAME_SINGLE);
    TVXGameSingleSettings record;
    record.gamepath = CGameHarness::GAME_PATH;
    s.PersistEmbedded(record, "settings");
    PutU32(s, 1);
    g_Language.Persist(s);
  });
  for (const auto& entry : fs::directory_iterator(corpus + "gamesave")) {
    Bytes seed = head;
    const Bytes body = ReadAll(entry.path().string());
    seed.insert(seed.end(), body.begin(), body.end());
    WriteAll(corpus + "savedgame/" + entry.path().stem().string() + ".bin", seed);
  }
}
