// The main loop over the sample game, headless: the game the settings name
// made and started, its requests served one per pass in their order, saves
// and loads through files with their failures shown and the running game
// going on, restart, the batch game's settings and results, and the pictures
// written beside saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/GameSteps.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/GameRequests.h"
#include "game/shell/MainLoop.h"
#include "tests/harness/AdventureHarness.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CMountFS.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<u8>;

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The harness's headless steps (no view or panels), with the game data
// loads and game starts counted.
class CLoopSteps final : public IVXGameSteps {
 public:
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    if (step == EVXGameStep::GridOffsets) ++dataLoads;
    if (step == EVXGameStep::ResetHandles) ++starts;
    return harness.Run(step, claimed);
  }
  void Persist(EVXGameStep step, CVXPersistStream& stream) override { harness.Persist(step, stream); }

  int dataLoads = 0;
  int starts = 0;

 private:
  IVXGameSteps& harness = *g_GameSteps;
};

// The errors shown to the player and the conversation that holds requests.
class CLoopGameParts final : public IVXGameParts {
 public:
  void ShowGameError(const char* text) override { shown.emplace_back(text ? text : ""); }
  bool ConversationOpen() override { return conversation; }

  std::vector<std::string> shown;
  bool conversation = false;
};

// What one pass left of the requests: which flags were still set.
struct TPendingFlags {
  bool save, load, replay, mapChange, editorSwitch, restart, abort;
  bool operator==(const TPendingFlags&) const = default;
};

TPendingFlags Pending() {
  const TGameRequests& r = g_GameRequests;
  return {r.saveRequest != 0,         r.loadRequest != 0,    r.replayRequest != 0, r.mapChangeRequest != 0,
          r.editorSwitchRequest != 0, r.restartRequest != 0, r.abortGame != 0};
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRequests();
    // Saves are read back through the decompressing open, as the program's.
    InstallCompressedFileHook();
    constants = std::make_unique<CHashIni>(32, 128);
    ASSERT_EQ(constants->Load("data/Const.ini"), nullptr);
    CMainLoopServices::TOptions options;
    options.clock = [this] { return now; };
    options.constants = constants.get();
    options.batchRunLogPath = "./";
    options.logStem = "batch";
    services = std::make_unique<CMainLoopServices>(options);
    UseSampleSettings();
  }

  void TearDown() override {
    EndMainLoopGame();
    services.reset();
    g_GameSettings.reset();
    ResetGameRequests();
    HandleTableReset();
    RemoveCompressedFileHook();
  }

  static void UseSampleSettings() {
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->gamepath = CGameHarness::GAME_PATH;
    settings->gamedata.startMap = CGameHarness::MAP_NAME;
    settings->gamedata.startPlayer = 0;
    g_GameSettings = std::move(settings);
  }

  // Where the sample adventure's party arrived: the map, the party's size,
  // the old road's mark in the environment then.
  struct TArrival {
    std::string map;
    size_t party = 0;
    std::string oldRoad;
  };
  // Starts the sample adventure, places its party around from and sends it
  // towards to, and plays until it stands on another map than "sample".
  TArrival WalkThePartyToAnotherMap(TPoint from, TPoint to) {
    TArrival arrival;
    g_GameSettings = SampleAdventureSettings();
    EXPECT_EQ(StartGameFromSettings(), nullptr);
    EXPECT_NE(ObjectCast<CVXGameAdv>(g_Game), nullptr);
    bool ordered = false;
    TMainLoopRun run = Run(1500);
    run.afterFrame = [&] {
      auto* game = ObjectCast<CVXGameAdv>(g_Game);
      if (!game) return;
      if (!ordered) {
        ordered = true;
        i32 n = 0;
        for (THandle handle : game->GetParty().handles) {
          auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle));
          if (!unit) continue;
          unit->SetPosition({from.x + 40 * (n % 2), from.y + 40 * (n / 2)}, false, false);
          EXPECT_EQ(HarnessOrder(game, 0, unit, "move", {to.x + 60 * (n % 2), to.y + 60 * (n / 2)}), nullptr);
          ++n;
        }
        return;
      }
      if (game->mapName != "sample" && arrival.map.empty()) {
        arrival.map = game->mapName;
        arrival.party = game->GetParty().handles.size();
        arrival.oldRoad = g_Environment ? g_Environment->ReadString("/sample/OldRoad") : "";
        g_GameRequests.abortGame = 1;
      }
    };
    EXPECT_EQ(RunMainLoop(run), nullptr);
    return arrival;
  }

  // A run whose pump advances the clock a frame and calls each(pass) first.
  TMainLoopRun Run(u32 frames, std::function<void(u32)> each = nullptr) {
    TMainLoopRun run;
    run.frames = frames;
    run.pump = [this, each] {
      now += 40;
      if (each) each(pumps);
      ++pumps;
      return 1;
    };
    return run;
  }

  // Starts the sample game and plays it for frames passes, then leaves it
  // running (the loop's request flags all clear).
  TErrorId Play(u32 frames, std::function<void(u32)> each = nullptr) {
    if (TErrorId err = StartGameFromSettings()) return err;
    return RunMainLoop(Run(frames, std::move(each)));
  }

  // A saved game of the sample game after a few ticks, at path.
  void WriteSave(const std::string& path) {
    ASSERT_EQ(StartGameFromSettings(), nullptr);
    ASSERT_EQ(BeginGame(), nullptr);
    for (int n = 0; n < 20; ++n) {
      now += 40;
      ASSERT_EQ(g_Game->UpdateFrame(), nullptr);
    }
    ASSERT_EQ(SaveGame(path.c_str()), nullptr);
    EndMainLoopGame();
    UseSampleSettings();
  }

  CGameHarness harness;  // the sample data, game folder and game modules
  CLoopSteps steps;
  TServiceRegistration<IVXGameSteps> stepsRegistration{g_GameSteps, steps};
  CLoopGameParts parts;
  TServiceRegistration<IVXGameParts> partsRegistration{g_GameParts, parts};
  std::unique_ptr<CHashIni> constants;
  std::unique_ptr<CMainLoopServices> services;
  u32 now = 10000;
  u32 pumps = 0;
};

TEST_F(MainLoopTest, PlaysTheSettingsGameFrameByFrame) {
  CVXBasicGame* seen = nullptr;
  u32 ticks = 0;
  TMainLoopRun run = Run(60);
  run.afterFrame = [&] {
    seen = g_Game;
    ticks = g_Game->gameTime.tickCount;
  };
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  EXPECT_NE(ObjectCast<CVXGameSingle>(g_Game), nullptr);
  ASSERT_EQ(RunMainLoop(run), nullptr);
  EXPECT_NE(seen, nullptr);
  // 60 frames of 40 ms are 2.4 s of game: about 16 ticks of 150 ms.
  EXPECT_GE(ticks, 10u);
  EXPECT_EQ(g_Game, nullptr) << "the loop destroys its game";
}

// A tick limit ends the loop in the pass whose game entered that tick, long
// before a frame count that is also given; the replay-writing close still runs.
TEST_F(MainLoopTest, ATickLimitEndsTheLoopAtThatTick) {
  u32 ticks = 0;
  u32 passes = 0;
  bool closed = false;
  TMainLoopRun run = Run(100000);
  run.ticks = 12;
  run.afterFrame = [&] {
    ticks = g_Game->gameTime.tickCount;
    ++passes;
  };
  run.beforeClose = [&] { closed = true; };
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  ASSERT_EQ(RunMainLoop(run), nullptr);
  EXPECT_EQ(ticks, 12u);
  EXPECT_LT(passes, 1000u);
  EXPECT_TRUE(closed);
}

TEST_F(MainLoopTest, SettingsPickTheGameClass) {
  g_GameSettings = std::make_unique<TVXGameMultiSettings>();
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  EXPECT_NE(ObjectCast<CVXGameMultiplayer>(g_Game), nullptr);
  EndMainLoopGame();
  g_GameSettings = std::make_unique<TVXGameAdvSettings>();
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  EXPECT_NE(ObjectCast<CVXGameAdv>(g_Game), nullptr);
  EXPECT_EQ(ObjectCast<CVXGameSingle>(g_Game), nullptr);
  EndMainLoopGame();
  g_GameSettings = std::make_unique<TVXEditSettings>();
  EXPECT_EQ(StartGameFromSettings(), ERR_UNKNOWN);
  EXPECT_EQ(g_Game, nullptr);
  g_GameSettings.reset();
  EXPECT_EQ(StartGameFromSettings(), ERR_UNKNOWN);
}

TEST_F(MainLoopTest, RequestsOfOneFrameAreServedOnePerPassInTheirOrder) {
  WriteSave("first.svg");
  std::vector<TPendingFlags> after;
  CVXBasicGame* beforeRestart = nullptr;
  ASSERT_EQ(Play(40,
                 [&](u32 pass) {
                   if (pass == 5) {
                     // One frame posts them all; a replay of a saved game is
                     // refused as of another format, the game going on.
                     RequestSaveGame("second.svg");
                     RequestLoadGame("first.svg");
                     RequestPlayReplay("first.svg");
                     RequestEditorSwitch();
                     RequestRestart();
                   }
                   // The restart's new game clears an abort posted before it.
                   if (pass == 12) RequestAbort();
                   if (pass > 5 && pass < 11) after.push_back(Pending());
                   if (pass == 9) beforeRestart = g_Game;
                 }),
            nullptr);
  const std::vector<TPendingFlags> expected = {
      {false, true, true, false, true, true, false},      // save
      {false, false, true, false, true, true, false},     // load
      {false, false, false, false, true, true, false},    // replay
      {false, false, false, false, false, true, false},   // editor switch
      {false, false, false, false, false, false, false},  // restart
  };
  EXPECT_EQ(after, expected);
  // The abort ends the loop in the pass it is seen.
  EXPECT_EQ(pumps, 13u);
  // The save wrote its own file though a load named another in the same frame.
  EXPECT_TRUE(fs::exists("second.svg"));
  EXPECT_NE(ReadFileBytes("second.svg"), ReadFileBytes("first.svg"));
  ASSERT_EQ(parts.shown.size(), 1u) << parts.shown[0];
  EXPECT_NE(parts.shown[0].find("invalid format"), std::string::npos);
  EXPECT_NE(beforeRestart, nullptr);
  EXPECT_EQ(steps.starts, 4) << "the first start, the save written, the load, the restart";
}

TEST_F(MainLoopTest, SaveAndMapChangeWaitWhileAConversationIsOpen) {
  std::vector<TPendingFlags> after;
  const TErrorId err = Play(20, [&](u32 pass) {
    if (pass == 2) {
      parts.conversation = true;
      RequestSaveGame("held.svg");
    }
    if (pass == 6) {
      parts.conversation = false;
      RequestMapChange("elsewhere");
    }
    if (pass == 7) parts.conversation = true;
    if (pass == 10) parts.conversation = false;
    if (pass > 2) after.push_back(Pending());
  });
  // No adventure changes maps yet: its error ends the loop.
  EXPECT_EQ(err, ERR_NOTIMPLEMENTED);
  ASSERT_EQ(after.size(), 8u);
  for (u32 n = 0; n < 4; ++n) EXPECT_TRUE(after[n].save) << n;
  EXPECT_TRUE(fs::exists("held.svg"));
  EXPECT_FALSE(after[4].save);
  for (u32 n = 4; n < 8; ++n) EXPECT_TRUE(after[n].mapChange) << n;
  EXPECT_FALSE(g_GameRequests.mapChangeRequest) << "cleared with its error";
  EndMainLoopGame();
}

TEST_F(MainLoopTest, ALoadRequestBeforeTheLoopReplacesTheStart) {
  WriteSave("before.svg");
  steps.starts = steps.dataLoads = 0;
  RequestLoadGame("before.svg");
  // A game made but not begun gives way to the one the load makes.
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  u32 ticks = 0;
  TMainLoopRun run = Run(30);
  run.afterFrame = [&] { ticks = g_Game->gameTime.tickCount; };
  ASSERT_EQ(RunMainLoop(run), nullptr);
  EXPECT_EQ(steps.starts, 1) << "only the load started a game";
  EXPECT_EQ(steps.dataLoads, 1);
  EXPECT_GE(ticks, 8u) << "the loaded game ran on";
  EXPECT_TRUE(parts.shown.empty());
}

TEST_F(MainLoopTest, FailedLoadsLeaveADefinedState) {
  WriteSave("good.svg");
  // A stored file whose first word is not the magic.
  Bytes bad(64, 'x');
  WriteFileBytes("badmagic.svg", bad);
  // The good save with one byte of its game changed.
  {
    CVXPersistStreamLoad in;
    in.Open("good.svg");
    Bytes stored(static_cast<size_t>(in.GetBytesLeft()));
    in.PersistRaw(stored.data(), static_cast<u32>(stored.size()), "bytes");
    in.Close();
    stored[stored.size() / 2] ^= 0x10;
    CVXPersistStreamSave out;
    out.Open("damaged.svg");
    out.PersistRaw(stored.data(), static_cast<u32>(stored.size()), "bytes");
    out.Close();
  }
  struct TCase {
    const char* file;
    std::vector<std::string> messages;
  };
  // A missing file is ignored; a wrong magic and a damaged save are shown;
  // all go on.
  for (const TCase& c : {TCase{"missing.svg", {}}, TCase{"badmagic.svg", {"Error loading game"}},
                         TCase{"damaged.svg", {"This saved game is damaged and cannot be loaded."}}}) {
    SCOPED_TRACE(c.file);
    parts.shown.clear();
    pumps = 0;
    CVXBasicGame* running = nullptr;
    CVXBasicGame* after = nullptr;
    u32 ticksAfter = 0;
    ASSERT_EQ(StartGameFromSettings(), nullptr);
    ASSERT_EQ(RunMainLoop(Run(30,
                              [&](u32 pass) {
                                if (pass == 10) {
                                  running = g_Game;
                                  RequestLoadGame(c.file);
                                }
                                if (pass == 12) after = g_Game;
                                if (pass == 29) ticksAfter = g_Game->gameTime.tickCount;
                              })),
              nullptr);
    EXPECT_EQ(after, running);
    EXPECT_GT(ticksAfter, 6u);
    EXPECT_EQ(parts.shown, c.messages);
    UseSampleSettings();
  }
  // Without a running game a refused load ends the loop with its error and
  // no game.
  RequestLoadGame("badmagic.svg");
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  EndMainLoopGame();
  EXPECT_EQ(RunMainLoop(Run(5)), ERR_INVALIDFORMAT);
  EXPECT_EQ(g_Game, nullptr);
}

TEST_F(MainLoopTest, ALoadWhoseMapIsGoneEndsWithoutAnError) {
  WriteSave("moved.svg");
  // The save names a game folder that no longer exists.
  Bytes bytes = ReadFileBytes("moved.svg");
  const std::string from = CGameHarness::GAME_PATH;
  fs::rename(from + ".BFZP", "games/gone.BFZP");
  auto settings = std::make_unique<TVXGameSingleSettings>();
  settings->gamepath = "games/gone";
  settings->gamedata.startMap = CGameHarness::MAP_NAME;
  settings->gamedata.startPlayer = 0;
  g_GameSettings = std::move(settings);
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  const TErrorId err = RunMainLoop(Run(20, [&](u32 pass) {
    if (pass == 3) RequestLoadGame("moved.svg");
  }));
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(g_Game, nullptr);
  EXPECT_EQ(pumps, 4u);
  EXPECT_FALSE(g_GameRequests.loadRequest);
  fs::rename("games/gone.BFZP", from + ".BFZP");
}

TEST_F(MainLoopTest, AFailedSaveShowsItsMessageAndKeepsTheFormerFile) {
  fs::create_directories("disk");
  CFailingFileService* service = CFailingFileService::Register((fs::current_path() / "disk").string());
  ASSERT_NE(service, nullptr);
  const std::string path = (fs::current_path() / "disk" / "slot.svg").string();
  WriteSave(path);
  const Bytes former = ReadFileBytes(path);
  CVXBasicGame* running = nullptr;
  u32 ticksAtSave = 0;
  u32 ticksAtEnd = 0;
  ASSERT_EQ(Play(30,
                 [&](u32 pass) {
                   if (pass == 8) {
                     service->SetBudget(100);
                     running = g_Game;
                     ticksAtSave = g_Game->gameTime.tickCount;
                     RequestSaveGame(path.c_str());
                   }
                   if (pass == 29) {
                     EXPECT_EQ(g_Game, running);
                     ticksAtEnd = g_Game->gameTime.tickCount;
                   }
                 }),
            nullptr);
  EXPECT_EQ(ReadFileBytes(path), former);
  EXPECT_FALSE(fs::exists(path + ".bmp"));
  ASSERT_EQ(parts.shown.size(), 1u);
  EXPECT_EQ(parts.shown[0], "Error saving game");
  EXPECT_GT(ticksAtEnd, ticksAtSave);
  service->SetBudget(CFailingFileService::UNLIMITED);
}

TEST_F(MainLoopTest, RestartStartsTheGameAgainFromItsSettings) {
  CVXBasicGame* first = nullptr;
  CVXBasicGame* second = nullptr;
  u32 ticksBefore = 0;
  u32 ticksAfter = 0;
  ASSERT_EQ(Play(40,
                 [&](u32 pass) {
                   if (pass == 30) {
                     first = g_Game;
                     ticksBefore = g_Game->gameTime.tickCount;
                     RequestRestart();
                   }
                   if (pass == 32) {
                     second = g_Game;
                     ticksAfter = g_Game->gameTime.tickCount;
                   }
                 }),
            nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(ticksBefore, 6u);
  EXPECT_LT(ticksAfter, 3u);
  EXPECT_EQ(steps.starts, 2);
  EXPECT_EQ(first != nullptr, true);
}

TEST_F(MainLoopTest, TheResultsFileHasSixteenPlayersAndTheTick) {
  g_GameSettings->playerdata[0].race = rRoman;
  g_GameSettings->playerdata[9].race = rIberian;
  g_GameSettings->rmsettings.teams[7] = 3;
  ASSERT_EQ(Play(30,
                 [&](u32 pass) {
                   if (pass == 29) {
                     g_Game->GetPlayer(1)->status = PLAYER_STATUS_LOST;
                     g_Game->GetPlayer(0)->status = PLAYER_STATUS_WON;
                     ASSERT_EQ(WriteGameResults("run.stats"), nullptr);
                   }
                 }),
            nullptr);
  std::ifstream in("run.stats");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "Player 0, race Rome, team 0, state plWin");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 12), "state plDead");
  EXPECT_EQ(lines[7].substr(0, 9), "Player 7,");
  EXPECT_NE(lines[7].find("team 3,"), std::string::npos);
  EXPECT_EQ(lines[9], "Player 9, race Iberia, team 0, state plNone");
  EXPECT_EQ(lines[15].substr(0, 10), "Player 15,");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17].substr(0, 11), "Game Tick: ");
  EXPECT_GT(std::stoul(lines[17].substr(11)), 5u);
}

TEST_F(MainLoopTest, TheBatchGamePlaysTheRecordOfDefaultSsUnattended) {
  // "+test" wrote the record: a binary persist stream.
  {
    CVXPersistStreamSave stream;
    stream.Open("default.ss");
    g_GameSettings->playerdata[1].aiscript = "aggressive";
    g_GameSettings->playerdata[1].difficulty = 2;
    g_GameSettings->Persist(stream);
    stream.Close();
  }
  g_GameSettings.reset();
  u32 frames = 0;
  TMainLoopRun run = Run(200);
  run.afterFrame = [&] {
    if (++frames == 20) g_Game->gameOver = 1;
  };
  TVXBasicGameSettings* played = nullptr;
  run.pump = [&, pump = run.pump] {
    played = g_GameSettings.get();
    return pump();
  };
  const TErrorId batch = RunTestGame("./", run);
  ASSERT_EQ(batch, nullptr) << batch;
  EXPECT_EQ(frames, 20u) << "a batch game ends once it is over";
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->gamespeed, 100000);
  EXPECT_EQ(played->fogofwar, 0);
  EXPECT_EQ(played->playerdata[0].control, ctrComputer);
  EXPECT_EQ(played->playerdata[0].aiscript, "aggressive");
  EXPECT_EQ(played->gamedata.startPlayer, 15);
  for (const TVXPlayerData& slot : played->playerdata) EXPECT_LE(slot.race, rIberian);
  EXPECT_TRUE(fs::exists("./batch.stats"));
  std::unique_ptr<TVXBasicGameSettings> none;
  EXPECT_NE(ReadBatchSettings("nothing.ss", none), nullptr);
  EXPECT_EQ(none, nullptr);
}

// A picture with a colour in each quarter, scaled and read back.
TEST_F(MainLoopTest, PicturesAreScaledToTheirSize) {
  CBitmap picture;
  ASSERT_EQ(picture.Create(640, 480, PIXEL_565, nullptr, ROW_TOP_DOWN, 0), nullptr);
  for (i32 y = 0; y < 480; ++y)
    for (i32 x = 0; x < 640; ++x) picture.SetPixel(x, y, x < 320 ? (y < 240 ? 0xF800u : 0x07E0u) : 0x001Fu);
  ASSERT_EQ(WriteScaledPicture(picture, 200, 150, "shot.bmp"), nullptr);
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> read = LoadBmp("shot.bmp", &err);
  ASSERT_NE(read, nullptr) << err;
  EXPECT_EQ(read->GetWidth(), 200);
  EXPECT_EQ(read->GetHeight(), 150);
  EXPECT_EQ(read->GetPixel(10, 10) & 0x7FFF, 0x7C00u);
  EXPECT_EQ(read->GetPixel(10, 140) & 0x7FFF, 0x03E0u);
  EXPECT_EQ(read->GetPixel(190, 70) & 0x7FFF, 0x001Fu);
  EXPECT_EQ(WriteScaledPicture(picture, 0, 150, "none.bmp"), ERR_BADPARAMS);
  // A picture that cannot be written whole keeps the former file.
  fs::create_directories("disk");
  CFailingFileService* service = CFailingFileService::Register((fs::current_path() / "disk").string());
  ASSERT_NE(service, nullptr);
  const std::string kept = (fs::current_path() / "disk" / "kept.bmp").string();
  ASSERT_EQ(WriteScaledPicture(picture, 400, 300, kept.c_str()), nullptr);
  const Bytes former = ReadFileBytes(kept);
  for (u64 budget : {u64{0}, u64{40}, u64{30000}}) {
    service->SetBudget(budget);
    EXPECT_NE(WriteScaledPicture(picture, 200, 150, kept.c_str()), nullptr) << budget;
    EXPECT_EQ(ReadFileBytes(kept), former) << budget;
  }
  service->SetBudget(CFailingFileService::UNLIMITED);
  EXPECT_EQ(WriteSaveThumbnail("nowindow.bmp"), ERR_BADPARAMS);
}

}  // namespace

namespace {

// The sample adventure started from its settings as the program starts it:
// the party walks into the valley's exit and the main loop brings it to the
// glade, where it stands in the glade's entry.
TEST_F(MainLoopTest, TheAdventuresPartyWalksThroughTheExitOntoTheOtherMap) {
  // The party a short walk from the exit, then sent into it.
  const TArrival arrival = WalkThePartyToAnotherMap({2350, 2350}, {1850, 1850});
  EXPECT_EQ(arrival.map, "glade");
  EXPECT_EQ(arrival.party, 4u);
  EXPECT_EQ(arrival.oldRoad, "") << "the exit is not the old road";
}

// The valley's old road, a map sequence of the adventure: the party walks
// to its waymark (3600, 3400) and the script changes the map by its name,
// onto the glade's entry, once; the environment keeps that the road was
// taken.
TEST_F(MainLoopTest, TheValleysOldRoadChangesTheMapByItsName) {
  const TArrival arrival = WalkThePartyToAnotherMap({3900, 3700}, {3600, 3400});
  EXPECT_EQ(arrival.map, "glade");
  EXPECT_EQ(arrival.party, 4u);
  EXPECT_EQ(arrival.oldRoad, "taken");
}

// A map change whose state file cannot be written leaves the party on the
// map, and the game goes on there.
TEST_F(MainLoopTest, AMapChangeThatCannotStoreTheMapGoesOnWhereItWas) {
  g_GameSettings = SampleAdventureSettings();
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  CVXGameAdv* adventure = ObjectCast<CVXGameAdv>(g_Game);
  ASSERT_NE(adventure, nullptr);
  fs::create_directories("AdvSave");
  CFileService* pack = nullptr;
  u32 ticksAtChange = 0;
  u32 ticksAtEnd = 0;
  std::string mapAtEnd;
  size_t partyAtEnd = 0;
  TMainLoopRun run = Run(60, [&](u32 pass) {
    if (pass == 10) {
      // The pack steps aside for a disk folder that is full.
      pack = UnregisterFileService(ADVENTURE_PACK_PREFIX);
      ASSERT_NE(pack, nullptr);
      CFailingFileService* disk = CFailingFileService::Register("AdvSave");
      ASSERT_NE(disk, nullptr);
      disk->SetBudget(0);
      adventure->RequestMapChange("glade", "FromValley");
    }
    if (pass == 12) {
      delete UnregisterFileService(ADVENTURE_PACK_PREFIX);
      ASSERT_EQ(RegisterFileService(ADVENTURE_PACK_PREFIX, pack), nullptr);
      ticksAtChange = g_Game->gameTime.tickCount;
    }
    if (pass == 59 && g_Game == adventure) {
      ticksAtEnd = adventure->gameTime.tickCount;
      mapAtEnd = adventure->mapName;
      partyAtEnd = adventure->GetParty().handles.size();
    }
  });
  ASSERT_EQ(RunMainLoop(run), nullptr);
  EXPECT_EQ(mapAtEnd, "sample");
  EXPECT_EQ(partyAtEnd, 4u);
  EXPECT_GT(ticksAtEnd, ticksAtChange + 4) << "the game ran on";
}

}  // namespace
