#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/ThreadManager.h"
#include "engine/render/CVXFog.h"
#include "engine/render/ViewLocalState.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathServices.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/SmartPathBuild.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/UnitDamage.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/CVXSelection.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

using Events = std::vector<std::string>;

// Fires every period units of its wheel and draws from the generator of
// that wheel's kind; notes "name@time:draw". Blank (for a load) when made
// without a wheel.
class CRecorder : public CVXThreadable {
 public:
  CRecorder(Events* newEvents, const char* newName) : events(newEvents), name(newName) {}
  CRecorder(ThreadManager* wheel, Events* newEvents, const char* newName, u32 period, u32 id)
      : CVXThreadable(wheel, THandleKind::NONE), events(newEvents), name(newName) {
    AllocThreadSlots();
    TVXThread* thread = SetThreadDelay(id, period);
    thread->dwParam1 = period;
  }
  u32 GetThreadCount() override { return 2; }
  void OnThread(TVXThread& thread) override {
    const bool sync = GetThreadManager() == &g_Game->GetTimers().syncManager;
    CRandom& random = sync ? g_Game->GetSyncRandom() : g_Game->GetNormalRandom();
    events->push_back(name + std::to_string(thread.id) + "@" + std::to_string(GetThreadManager()->CurrentTime) + ":" +
                      std::to_string(random.Range(0, 999)));
    RescheduleThreadDelay(thread, static_cast<u32>(thread.dwParam1));
  }
  Events* events;
  std::string name;
};

// Events up to a game time.
Events Until(const Events& events, u32 limit) {
  Events kept;
  for (const std::string& e : events) {
    const size_t at = e.find('@');
    if (std::stoul(e.substr(at + 1)) <= limit) kept.push_back(e);
  }
  return kept;
}

// The configuration's "NewPF" as a test sets it.
class TPersistPathfinderConfig final : public IVXPathfinderConfig {
 public:
  i32 NewPF() override { return choice; }
  i32 choice = 0;
};
using TPersistPathfinderConfigScope = TServiceScope<IVXPathfinderConfig, TPersistPathfinderConfig>;

// The shared game surroundings, on a later clock, with the settings classes
// registered: a started game's tick log holds a copy of its settings record.
class GamePersistTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    now = 50000;
    // The pathfinders too: a save holds the game's.
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses, &RegisterPathClasses,
                                          &RegisterSmartPathfinderClasses, &RegisterScriptServiceClasses};
    CreateClassRegistry(registrars);
  }
  void TearDown() override {
    DestroyClassRegistry();
    GameTest::TearDown();
  }

  // A started, running single game with seeds 111 and 22.
  std::unique_ptr<CVXGameSingle> StartGame() {
    auto game = MakeGame();
    TVXGameSingleSettings settings;
    settings.gamedata.startPlayer = 2;
    EXPECT_EQ(game->Init(settings), nullptr);
    game->Resume(0);
    return game;
  }

  // The save of an older form ("VXGAME") in the fixtures, written while the
  // handle table, environment, world-objects and user-input blocks belonged
  // to parts that were not there: reading it (and what is saved from it), a
  // part claims those steps and persists nothing.
  Bytes OlderSave() {
    gameSteps->impl.run = [](EVXGameStep step, bool& claimed) {
      (void)ClaimFolderSteps(step, claimed);
      claimed = claimed || step == EVXGameStep::PersistEnvironment || step == EVXGameStep::PersistHandleTable ||
                step == EVXGameStep::PersistWorldObjects || step == EVXGameStep::PersistTeamStatus ||
                step == EVXGameStep::PersistUserInput;
      return TErrorId{nullptr};
    };
    std::ifstream in(SourceDir() + "/tests/fixtures/records/running-table-order.sav", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Frames of 10 ms until the game time reaches limit or frames ran out.
  void RunFrames(CVXGameSingle& game, u32 limit, u32 frames = 1000000) {
    for (u32 f = 0; f < frames && game.GetGameTimeNow() < limit; ++f) {
      now += 10;
      ASSERT_EQ(game.UpdateFrame(), nullptr);
    }
  }

  // The events of a started game with recorders "a" (synchronised, every 37
  // units) and "b" (local, every 53) through before. With after, the game and
  // its recorders are then saved, loaded into a new game at a later clock
  // (checked to stand where the first one stood, paused), resumed and run
  // through after.
  Events RecordedRun(const std::function<void(CVXGameSingle&)>& before,
                     const std::function<void(CVXGameSingle&)>& after = nullptr) {
    Events events;
    Bytes saved;
    u32 savedTime = 0;
    {
      auto game = StartGame();
      CRecorder a(&game->GetTimers().syncManager, &events, "a", 37, 0);
      CRecorder b(&game->GetTimers().asyncManager, &events, "b", 53, 1);
      before(*game);
      if (!after) return events;
      savedTime = game->GetGameTimeNow();
      saved = SaveBytes([&](CVXPersistStream& s) {
        game->Persist(s);
        s.PersistEmbedded(a, "a");
        s.PersistEmbedded(b, "b");
      });
      // Whatever the first game would still do is not part of the run.
      now += 77777;
    }
    auto game = MakeGame();
    CRecorder a(&events, "a");
    CRecorder b(&events, "b");
    EXPECT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) {
      game->Persist(s);
      s.PersistEmbedded(a, "a");
      s.PersistEmbedded(b, "b");
    }), nullptr);
    EXPECT_EQ(game->GetGameTimeNow(), savedTime);
    EXPECT_EQ(game->IsPaused(), 1);
    EXPECT_EQ(game->gameTime.lastRealTime, now);
    EXPECT_EQ(game->GetLocalPlayer(), game->GetPlayer(2));
    game->Resume(0);
    after(*game);
    return events;
  }

  static Bytes SaveBytes(const std::function<void(CVXPersistStream&)>& body) { return PersistSave(body); }
  static TErrorId LoadBytes(Bytes bytes, const std::function<void(CVXPersistStream&)>& body, u32* at = nullptr) {
    return PersistLoad(std::move(bytes), body, at);
  }
};

// Saved in the middle of a tick, loaded into a new game at another clock,
// the game goes on to the same timer firings and the same random numbers as
// the run that was never interrupted.
TEST_F(GamePersistTest, SaveAndLoadDuringATickContinueTheSameRun) {
  constexpr u32 LIMIT = 3000;
  const Events straight = RecordedRun([&](CVXGameSingle& game) { RunFrames(game, LIMIT); });
  for (const u32 saveAt : {1u, 149u, 151u, 1234u}) {
    SCOPED_TRACE(saveAt);
    const Events events = RecordedRun([&](CVXGameSingle& game) { RunFrames(game, saveAt); },
                                      [&](CVXGameSingle& game) { RunFrames(game, LIMIT); });
    EXPECT_EQ(Until(events, LIMIT), Until(straight, LIMIT));
  }
}

// A save may follow any frame, the first one and those that opened a tick
// (their game time is one unit short of the new tick) among them; each loads
// and goes on to the same firings as the run without it.
TEST_F(GamePersistTest, EverySaveBetweenFramesLoadsAndContinuesTheRun) {
  constexpr u32 FRAMES = 60;
  constexpr u32 LIMIT = 1500;
  // Frames of 16 ms.
  auto runFrames = [&](CVXGameSingle& game, u32 frames) {
    for (u32 f = 0; f < frames; ++f) {
      now += 16;
      ASSERT_EQ(game.UpdateFrame(), nullptr);
    }
  };
  const Events straight = RecordedRun([&](CVXGameSingle& game) { runFrames(game, 400); });
  u32 belowTickStart = 0;
  for (u32 frames = 1; frames <= FRAMES; ++frames) {
    SCOPED_TRACE(frames);
    const Events events = RecordedRun(
        [&](CVXGameSingle& game) {
          runFrames(game, frames);
          if (game.GetGameTimeNow() < game.gameTime.gametimeTickStart) ++belowTickStart;
        },
        [&](CVXGameSingle& game) { runFrames(game, 400); });
    EXPECT_EQ(Until(events, LIMIT), Until(straight, LIMIT));
  }
  // The run met the case the saves used to refuse.
  EXPECT_GT(belowTickStart, 0u);
}

// The tick log stores the time of the game that owns it, whichever game was
// made last.
TEST_F(GamePersistTest, TheTickLogKeepsItsOwnGamesTime) {
  auto game = StartGame();
  RunFrames(*game, 700);
  const u32 time = game->GetGameTimeNow();
  ASSERT_GT(time, 0u);
  auto other = MakeGame();
  const Bytes saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  EXPECT_EQ(game->tickLog.savedTime, time);
  other.reset();
  game.reset();
  auto back = MakeGame();
  ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  EXPECT_EQ(back->tickLog.savedTime, time);
}

// The map's exploration and the units' route searches reach the tick hashes:
// two runs that differ only in what was explored and where a unit searched
// part in the "exploration" and "pathfinder" words of the next tick, and a
// save keeps both words, in the hashes and in the world, so that a loaded game
// goes on folding from where the saved one stood.
TEST_F(GamePersistTest, ExplorationAndPathfinderWordsReachTheTicksAndASave) {
  struct TWorldWords {
    u32 exploration = 0;
    u32 pathfinder = 0;
    Bytes saved;
  };
  const auto run = [&](i32 x) {
    TWorldWords words;
    auto game = StartGame();
    CVXExploration exploration(4096, &game->GetTimers().syncManager);
    RunFrames(*game, 200);
    exploration.ExploreCircle(x, 1000, 500, 1);
    CVXSPath route(16);
    route.GetPoints() = {{x, 1000}, {x + 300, 1200}};
    FoldPathSearch({x, 900}, true, route);
    const u32 ticks = game->gameTime.tickCount;
    for (u32 f = 0; f < 1000 && game->gameTime.tickCount == ticks; ++f) {
      now += 10;
      EXPECT_EQ(game->UpdateFrame(), nullptr);
    }
    words.exploration = g_GameHashes.exploration;
    words.pathfinder = g_GameHashes.pathfinder;
    words.saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
    return words;
  };
  const TWorldWords a = run(1000), b = run(2000);
  EXPECT_NE(a.exploration, 0u);
  EXPECT_NE(a.pathfinder, 0u);
  EXPECT_NE(a.exploration, b.exploration);
  EXPECT_NE(a.pathfinder, b.pathfinder);

  g_GameHashes.Clear();
  g_ExploreSyncHash = 0;
  g_PathSyncHash = 0;
  auto back = MakeGame();
  ASSERT_EQ(LoadBytes(a.saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  EXPECT_EQ(g_GameHashes.exploration, a.exploration);
  EXPECT_EQ(g_GameHashes.pathfinder, a.pathfinder);
  EXPECT_EQ(g_ExploreSyncHash, a.exploration);
  EXPECT_EQ(g_PathSyncHash, a.pathfinder);
}

// The configured "NewPF" picks the pathfinder a new game makes: 0 the tile
// one, 2 the smart one, any other value the tile one with the smart one's
// scripted build (which needs the build's script: none here).
TEST_F(GamePersistTest, TheConfiguredChoicePicksTheGamesPathfinder) {
  const CVXSmartPathfinderRegistration smart;
  struct Case {
    i32 choice;
    bool smartOne;
  };
  const Case cases[] = {{0, false}, {2, true}, {1, false}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    TPersistPathfinderConfigScope config(g_PathfinderConfig);
    config.impl.choice = c.choice;
    auto game = StartGame();
    ASSERT_NE(g_Pathfinder, nullptr);
    EXPECT_EQ(ObjectCast<CVXSmartPathfinder>(g_Pathfinder) != nullptr, c.smartOne);
    EXPECT_EQ(ObjectCast<CVXTilePathfinder>(g_Pathfinder) != nullptr, !c.smartOne);
  }
}

// The pathfinder travels with the save: a game loaded under another choice
// gets the saved kind and state, not the one its world made; a save from
// before the pathfinder was saved keeps the world's own.
TEST_F(GamePersistTest, ThePathfinderTravelsWithTheSave) {
  const CVXSmartPathfinderRegistration smart;
  Bytes tileSave, smartSave;
  {
    auto game = StartGame();
    auto* tile = ObjectCast<CVXTilePathfinder>(g_Pathfinder);
    ASSERT_NE(tile, nullptr);
    tile->SetSafeLinearize(3);
    tileSave = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  }
  {
    TPersistPathfinderConfigScope config(g_PathfinderConfig);
    config.impl.choice = NEW_PF_SMART;
    auto game = StartGame();
    ASSERT_NE(ObjectCast<CVXSmartPathfinder>(g_Pathfinder), nullptr);
    smartSave = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  }
  // Each load starts where a loading game's world leaves it: with the
  // pathfinder of the other choice.
  struct Case {
    const char* name;
    const Bytes* save;
    i32 worldChoice;
    bool smartOne;
  };
  const Case cases[] = {{"tile saved", &tileSave, NEW_PF_SMART, false}, {"smart saved", &smartSave, NEW_PF_TILE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreatePathfinder(c.worldChoice);
    auto back = MakeGame();
    u32 stop = 0;
    ASSERT_EQ(LoadBytes(
                  *c.save, [&](CVXPersistStream& s) { back->Persist(s); }, &stop),
              nullptr);
    EXPECT_EQ(stop, c.save->size());
    EXPECT_EQ(ObjectCast<CVXSmartPathfinder>(g_Pathfinder) != nullptr, c.smartOne);
    if (auto* tile = ObjectCast<CVXTilePathfinder>(g_Pathfinder)) {
      EXPECT_EQ(tile->GetSafeLinearize(), 3);
    }
    DestroyPathfinder();
  }
  // A save of an older form keeps the pathfinder the world made.
  const Bytes older = OlderSave();
  ASSERT_GT(older.size(), 11u);
  CreatePathfinder(NEW_PF_SMART);
  const CVXPathfinder* made = g_Pathfinder;
  ASSERT_NE(made, nullptr);
  auto back = MakeGame();
  u32 stop = 0;
  ASSERT_EQ(LoadBytes(
                older, [&](CVXPersistStream& s) { back->Persist(s); }, &stop),
            nullptr);
  EXPECT_EQ(stop, older.size());
  EXPECT_EQ(g_Pathfinder, made);
  DestroyPathfinder();
}

// Flames and smoke made reach the "extra" word of the next tick; a save keeps
// it in the hashes and in the fire points' own word, and a new game starts it
// from 0.
TEST_F(GamePersistTest, FireAndSmokeHashIsTheExtraWordOfTheTicksAndASave) {
  g_FireSmokeSyncHash = 0x55;
  auto game = StartGame();
  EXPECT_EQ(g_FireSmokeSyncHash, 0u);
  RunFrames(*game, 200);
  MixFireSmokeSyncHash(700, 1000);
  const u32 fire = g_FireSmokeSyncHash;
  const u32 ticks = game->gameTime.tickCount;
  for (u32 f = 0; f < 1000 && game->gameTime.tickCount == ticks; ++f) {
    now += 10;
    EXPECT_EQ(game->UpdateFrame(), nullptr);
  }
  EXPECT_EQ(g_GameHashes.extra, fire);
  const Bytes saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  game.reset();

  g_GameHashes.Clear();
  g_FireSmokeSyncHash = 0;
  auto back = MakeGame();
  ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  EXPECT_EQ(g_GameHashes.extra, fire);
  EXPECT_EQ(g_FireSmokeSyncHash, fire);
}

// Threads of several objects fall due in the same time units, scheduled in
// an order that is not the objects' order. Saved at many ticks and loaded,
// the game gives every later tick the eight hash words of the run that was
// never interrupted.
TEST_F(GamePersistTest, ALoadedGameKeepsTheHashesOfEveryLaterTick) {
  constexpr u32 LIMIT = 2400;
  using Ticks = std::map<u32, TVXGameHashes>;  // by the game time a tick opened at
  // Runs frames until the limit, noting the hashes of every tick it opens.
  auto runTicks = [&](CVXGameSingle& game, u32 limit, Ticks& ticks) {
    while (game.GetGameTimeNow() < limit) {
      const u32 count = game.gameTime.tickCount;
      now += 10;
      ASSERT_EQ(game.UpdateFrame(), nullptr);
      if (game.gameTime.tickCount != count) ticks[game.gameTime.gametimeTickStart] = g_GameHashes;
    }
  };
  struct TObjects {
    explicit TObjects(Events* events) : a(events, "a"), b(events, "b"), c(events, "c") {}
    TObjects(CVXGameSingle& game, Events* events)
        : a(&game.GetTimers().syncManager, events, "a", 30, 0),
          b(&game.GetTimers().syncManager, events, "b", 45, 1),
          c(&game.GetTimers().syncManager, events, "c", 20, 2) {}
    void Persist(CVXPersistStream& s) {
      s.PersistEmbedded(a, "a");
      s.PersistEmbedded(b, "b");
      s.PersistEmbedded(c, "c");
    }
    CRecorder a, b, c;
  };
  Events straightEvents;
  Ticks straight;
  {
    auto game = StartGame();
    TObjects objects(*game, &straightEvents);
    // Past the limit: a loaded run may open one tick more before it stops.
    runTicks(*game, LIMIT + 300, straight);
  }
  ASSERT_GT(straight.size(), 14u);
  for (u32 saveAt = 90; saveAt < LIMIT - 300; saveAt += 170) {
    SCOPED_TRACE(saveAt);
    Events events;
    Ticks before;
    Bytes saved;
    {
      auto game = StartGame();
      TObjects objects(*game, &events);
      runTicks(*game, saveAt, before);
      saved = SaveBytes([&](CVXPersistStream& s) {
        game->Persist(s);
        objects.Persist(s);
      });
      now += 3333;
    }
    auto game = MakeGame();
    TObjects objects(&events);
    ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) {
      game->Persist(s);
      objects.Persist(s);
    }), nullptr);
    game->Resume(0);
    Ticks after;
    runTicks(*game, LIMIT, after);
    ASSERT_FALSE(after.empty());
    for (const auto& [tickStart, hashes] : after) {
      SCOPED_TRACE(tickStart);
      ASSERT_EQ(straight.count(tickStart), 1u);
      EXPECT_EQ(hashes, straight[tickStart]);
    }
    EXPECT_EQ(Until(events, LIMIT - 150), Until(straightEvents, LIMIT - 150));
  }
}

TEST_F(GamePersistTest, WheelsGeneratorsAndClockGoThroughASaveFile) {
  // Saves are compressed; the program reads them through the hook.
  InstallCompressedFileHook();
  struct THookScope {
    ~THookScope() { RemoveCompressedFileHook(); }
  } hook;
  TempDir dir;
  const std::string path = dir / "game.sav";
  auto game = StartGame();
  RunFrames(*game, 700);
  (void)game->GetSyncRandom().Range(0, 5);
  game->cmdIdSeed = 41;
  game->nextSeason = 3;
  game->gameName = "Games/valley";
  game->mapName = "sample";
  g_PathSyncHash = 0xFEEDu;  // the world's word, which the save collects
  game->GetTimers().realTimeManager.CurrentTime = 999;
  const TErrorId saved = game->Save(path.c_str());
  ASSERT_EQ(saved, nullptr) << saved;

  const u32 syncSeed = game->GetSyncRandom().GetSeed();
  const u32 normalSeed = game->GetNormalRandom().GetSeed();
  const TVXGameTime time = game->gameTime;
  const TVXGameHashes hashes = g_GameHashes;
  game.reset();
  g_GameHashes.Clear();

  now += 5000;
  auto back = MakeGame();
  const TErrorId loaded = back->Load(path.c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(g_GameHashes, hashes);
  EXPECT_EQ(back->GetSyncRandom().GetSeed(), syncSeed);
  EXPECT_EQ(back->GetNormalRandom().GetSeed(), normalSeed);
  EXPECT_EQ(back->GetTimers().syncManager.CurrentTime, time.gametime);
  EXPECT_EQ(back->GetTimers().asyncManager.CurrentTime, time.gametime);
  EXPECT_EQ(back->GetTimers().realTimeManager.CurrentTime, 0u);  // not saved
  EXPECT_EQ(back->gameTime.speed, 1000);
  EXPECT_EQ(back->gameTime.gametime, time.gametime);
  EXPECT_EQ(back->gameTime.gametimeTickStart, time.gametimeTickStart);
  EXPECT_EQ(back->gameTime.gametimeTickEnd, time.gametimeTickEnd);
  EXPECT_EQ(back->gameTime.tickEndRealTime - back->gameTime.tickStartRealTime,
            time.tickEndRealTime - time.tickStartRealTime);
  EXPECT_EQ(back->cmdIdSeed, 41u);
  EXPECT_EQ(back->nextSeason, 3);
  EXPECT_EQ(back->gameName, "Games/valley");
  EXPECT_EQ(back->mapName, "sample");
  EXPECT_EQ(back->lastPrintTime, now);
  EXPECT_EQ(back->GetLocalPlayer(), back->GetPlayer(2));

  // Loading over a game that has been running closes it first: its pending
  // threads go, and the file gives the same game again.
  Events unused;
  CRecorder stale(&back->GetTimers().syncManager, &unused, "s", 5, 0);
  ASSERT_EQ(back->Load(path.c_str()), nullptr);
  EXPECT_EQ(stale.GetThreadTableCount(), 0u);
  EXPECT_EQ(back->gameTime.gametime, time.gametime);
  EXPECT_EQ(back->GetSyncRandom().GetSeed(), syncSeed);
  // A missing file is the stream's error.
  EXPECT_NE(back->Load((dir / "missing.sav").c_str()), nullptr);
}

// ZV_WRITE_CORPUS=1 writes the saves of this test as the seeds of the
// game-save fuzzer.
void WriteSeed(const char* name, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/gamesave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(GamePersistTest, LoadRefusesABadSignatureAndAPlayerAbove15) {
  // The seeds leave the handle table's block out, as the fuzzer does.
  gameSteps->impl.run = [](EVXGameStep step, bool& claimed) {
    (void)ClaimFolderSteps(step, claimed);
    claimed = claimed || step == EVXGameStep::PersistHandleTable;
    return TErrorId{nullptr};
  };
  {
    auto fresh = MakeGame();
    WriteSeed("fresh.sav", SaveBytes([&](CVXPersistStream& s) { fresh->Persist(s); }));
  }
  auto game = StartGame();
  RunFrames(*game, 700);
  const Bytes good = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  WriteSeed("running.sav", good);
  game.reset();

  // "VXGAME10" with its length, the two fog flags, the eight hash words,
  // nextseason: the player id is byte 56.
  constexpr u32 PLAYER_ID_AT = 4 + 8 + 8 + 32 + 4;
  struct Case {
    const char* name;
    u32 at;
    u8 value;
    TErrorId want;
    u32 wantStop;
  };
  const Case cases[] = {
      {"signature", 4, 'W', ERR_INVALIDFORMAT, 12},
      {"player 16", PLAYER_ID_AT, 16, ERR_INVALIDFORMAT, PLAYER_ID_AT + 1},
      {"player 255", PLAYER_ID_AT, 255, ERR_INVALIDFORMAT, PLAYER_ID_AT + 1},
      {"player 15", PLAYER_ID_AT, 15, nullptr, static_cast<u32>(good.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    bytes[c.at] = c.value;
    auto back = MakeGame();
    u32 stop = 0;
    EXPECT_EQ(LoadBytes(bytes, [&](CVXPersistStream& s) { back->Persist(s); }, &stop), c.want);
    EXPECT_EQ(stop, c.wantStop);
    if (!c.want) {
      EXPECT_EQ(back->GetLocalPlayer(), back->GetPlayer(15));
    }
  }
}

// A save of this program from before the scheduling serials ("VXGAME", its
// wheels without serials) still loads, its threads in saved table order.
TEST_F(GamePersistTest, AnOlderSaveLoadsInTableOrder) {
  const Bytes older = OlderSave();
  ASSERT_GT(older.size(), 11u);
  ASSERT_EQ(std::string(older.begin() + 4, older.begin() + 10), "VXGAME");
  auto game = MakeGame();
  u32 stop = 0;
  g_GameEndTick = 9;
  ASSERT_EQ(LoadBytes(older, [&](CVXPersistStream& s) { game->Persist(s); }, &stop), nullptr);
  EXPECT_EQ(g_GameEndTick, 0u) << "an older save kept no decision";
  EXPECT_EQ(stop, older.size());
  EXPECT_EQ(game->GetTimers().syncManager.GetSaveFormat(), EThreadSaveFormat::TABLE_ORDER);
  EXPECT_GT(game->GetGameTimeNow(), 0u);
  // Saved again, it takes the current form.
  const Bytes again = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  EXPECT_EQ(std::string(again.begin() + 4, again.begin() + 12), "VXGAME16");
  EXPECT_EQ(game->GetTimers().syncManager.GetSaveFormat(), EThreadSaveFormat::SERIALS);
  auto back = MakeGame();
  EXPECT_EQ(LoadBytes(again, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
}

// A decided game saved stays decided: its time stands still after the load.
// An end after the last tick run is refused.
TEST_F(GamePersistTest, TheEndTickTravelsWithTheSave) {
  struct TCase {
    const char* what;
    i32 endFromLast;  // the end tick less the tick count
    TErrorId want;
  };
  const TCase cases[] = {
      {"decided a tick ago", -1, nullptr},
      {"decided this tick", 0, nullptr},
      {"an end still to come", 5, ERR_INVALIDFORMAT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_GameEndTick = 0;
    auto game = StartGame();
    RunFrames(*game, 700);
    const u32 ticks = game->GetGameTime().tickCount;
    ASSERT_GT(ticks, 2u);
    const u32 end = static_cast<u32>(static_cast<i64>(ticks) + c.endFromLast);
    g_GameEndTick = end;
    const Bytes saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
    game.reset();
    g_GameEndTick = 0;
    auto back = MakeGame();
    ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) { back->Persist(s); }), c.want);
    if (c.want) continue;
    EXPECT_EQ(g_GameEndTick, end);
    EXPECT_EQ(back->GetGameTime().tickCount, ticks);
    back->Resume(0);
    // One tick may still run up to the end; then time stands.
    RunFrames(*back, UINT32_MAX, 100);
    const u32 stopped = back->GetGameTimeNow();
    RunFrames(*back, UINT32_MAX, 300);
    EXPECT_EQ(back->GetGameTimeNow(), stopped);
    EXPECT_TRUE(back->GetGameTime().IsPastEndTick());
  }
  g_GameEndTick = 0;
}

// The world's unit bonuses travel with the save; a save from before them
// loads with none.
TEST_F(GamePersistTest, UnitBonusesTravelWithTheSave) {
  auto game = StartGame();
  ASSERT_NE(g_UnitBonuses, nullptr);
  g_UnitBonuses->Add(77, TVXUnitBonuses(1, 2, 3, 4, 5));
  const Bytes saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  g_UnitBonuses->Clear();
  g_UnitBonuses->Add(5, TVXUnitBonuses(9, 9, 9, 9, 9));
  auto back = MakeGame();
  ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  ASSERT_NE(g_UnitBonuses->Find(77), nullptr);
  EXPECT_TRUE(*g_UnitBonuses->Find(77) == TVXUnitBonuses(1, 2, 3, 4, 5));
  EXPECT_EQ(g_UnitBonuses->Find(5), nullptr);

  const Bytes older = OlderSave();
  ASSERT_GT(older.size(), 11u);
  auto olderGame = MakeGame();
  u32 stop = 0;
  ASSERT_EQ(LoadBytes(older, [&](CVXPersistStream& s) { olderGame->Persist(s); }, &stop), nullptr);
  EXPECT_EQ(stop, older.size());
  EXPECT_TRUE(g_UnitBonuses->Records().empty());
}

// A played game makes its conversation marks' manager with its world and
// keeps its schedule through a save; a save from before it gets a new one.
TEST_F(GamePersistTest, TheConversationMarksManagerTravelsWithTheSave) {
  auto game = StartGame();
  ASSERT_NE(game->GetCfbMan(), nullptr);
  RunFrames(*game, 1000);
  const TVXThread* update = game->GetCfbMan()->FindThread(CFBMAN_UPDATE_THREAD_ID);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(game->GetCfbMan()->GetThreadManager(), &game->GetTimers().asyncManager);
  const u32 due = update->time;
  EXPECT_GT(due, game->GetGameTimeNow());
  const Bytes saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  game.reset();
  auto back = MakeGame();
  ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  ASSERT_NE(back->GetCfbMan(), nullptr);
  ASSERT_NE(back->GetCfbMan()->FindThread(CFBMAN_UPDATE_THREAD_ID), nullptr);
  EXPECT_EQ(back->GetCfbMan()->FindThread(CFBMAN_UPDATE_THREAD_ID)->time, due);
  back.reset();

  const Bytes older = OlderSave();
  auto olderGame = MakeGame();
  ASSERT_EQ(LoadBytes(older, [&](CVXPersistStream& s) { olderGame->Persist(s); }), nullptr);
  ASSERT_NE(olderGame->GetCfbMan(), nullptr);
  EXPECT_NE(olderGame->GetCfbMan()->FindThread(CFBMAN_UPDATE_THREAD_ID), nullptr);
}

// A played game makes its global spells with its world (g_GlobalSpells on
// the synchronised wheel), reads them back from a save and ends them with
// the world; a save from before them gets new ones.
TEST_F(GamePersistTest, TheGlobalSpellsTravelWithTheSave) {
  auto game = StartGame();
  ASSERT_NE(game->GetGlobalSpells(), nullptr);
  EXPECT_EQ(g_GlobalSpells, game->GetGlobalSpells());
  EXPECT_EQ(game->GetGlobalSpells()->GetThreadManager(), &game->GetTimers().syncManager);
  const Bytes saved = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  // A Bloodlust still running when the game closes ends with its spells.
  g_BloodlustActive = true;
  ASSERT_EQ(game->Close(), nullptr);
  EXPECT_EQ(game->GetGlobalSpells(), nullptr);
  EXPECT_EQ(g_GlobalSpells, nullptr);
  EXPECT_FALSE(g_BloodlustActive);
  game.reset();
  auto back = MakeGame();
  ASSERT_EQ(LoadBytes(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  ASSERT_NE(back->GetGlobalSpells(), nullptr);
  EXPECT_EQ(g_GlobalSpells, back->GetGlobalSpells());
  EXPECT_TRUE(back->GetGlobalSpells()->GetSpells().empty());
  back.reset();
  EXPECT_EQ(g_GlobalSpells, nullptr);

  const Bytes older = OlderSave();
  auto olderGame = MakeGame();
  ASSERT_EQ(LoadBytes(older, [&](CVXPersistStream& s) { olderGame->Persist(s); }), nullptr);
  ASSERT_NE(olderGame->GetGlobalSpells(), nullptr);
  EXPECT_EQ(g_GlobalSpells, olderGame->GetGlobalSpells());
}

// The blocks of parts not linked into the shell: each writes its step's
// number, and the order is noted.
std::vector<std::string>* g_HookedBlocks = nullptr;

void PersistMarker(EVXGameStep step, CVXPersistStream& stream) {
  u32 marker = 0xB10C0000u + static_cast<u32>(step);
  stream.PersistUInt(marker, "marker");
  if (stream.loading && marker != 0xB10C0000u + static_cast<u32>(step)) throw CVXPersistException(ERR_INVALIDFORMAT);
  g_HookedBlocks->push_back(GameStepName(step));
}

TEST_F(GamePersistTest, SaveLoadSaveKeepsEveryBlock) {
  std::vector<std::string> blocks;
  g_HookedBlocks = &blocks;
  gameSteps->impl.persist = &PersistMarker;
  // Parts that claim a block of the game's own persist it in its place.
  gameSteps->impl.run = [](EVXGameStep step, bool& claimed) {
    (void)ClaimFolderSteps(step, claimed);
    claimed = claimed || step == EVXGameStep::PersistEnvironment || step == EVXGameStep::PersistHandleTable ||
              step == EVXGameStep::PersistWorldObjects || step == EVXGameStep::PersistTeamStatus ||
              step == EVXGameStep::PersistUserInput;
    return TErrorId{nullptr};
  };
  // The selected handles below are bare objects, which the game would never
  // select: the plain answer (any object is a unit) stands in for it.
  TServiceScope<IVXSelectables, IVXSelectables> anyObject(g_Selectables);
  auto game = StartGame();
  RunFrames(*game, 700);
  // State in the new blocks: the fog flags, statistics, the party.
  game->GetFog()->Hide();
  TVXGameStats& stats = *game->GetStats().GetStatsByIndex(2);
  stats.goldSpent = 1234;
  stats.highestLevelUnit = "Veteran";
  game->GetStats().Shared().duration = 99;
  game->GetParty().handles = {7, 3, 7};
  // Player 2's selection and control group 5 (the objects go with the
  // handle table the load resets; the saved handles stay).
  CHandleObject units[2];
  for (THandle h : {900, 901}) {
    ASSERT_EQ(HandleClaim(&units[h - 900], h), nullptr);
    game->GetPlayer(2)->selection.Add(h);
  }
  game->GetPlayer(2)->GetControlGroup(5)->Assign(game->GetPlayer(2)->selection);
  // A script's camera: locked on a followed unit.
  g_ViewLocked = 1;
  g_FollowedUnit = 901;
  // A save stamps lastprinttime with the clock: the second one holds it.
  (void)SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  blocks.clear();
  const Bytes first = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  const std::vector<std::string> everyBlock{"PersistEnvironment", "PersistHandleTable", "PersistWorldObjects",
                                            "PersistTeamStatus", "PersistUserInput"};
  EXPECT_EQ(blocks, everyBlock);

  auto back = MakeGame();
  TVXGameSingleSettings settings;
  settings.loading = 1;
  ASSERT_EQ(back->Init(settings), nullptr);
  ASSERT_EQ(LoadBytes(first, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  EXPECT_FALSE(back->GetFog()->IsShown());
  EXPECT_TRUE(back->GetFog()->IsExplorationShown());
  EXPECT_EQ(back->GetStats().GetStatsByIndex(2)->goldSpent, 1234u);
  EXPECT_EQ(back->GetStats().Shared().duration, 99u);
  EXPECT_EQ(back->GetParty().handles, (std::deque<THandle>{7, 3, 7}));
  EXPECT_EQ(back->GetPlayer(2)->GetControlGroup(5)->GetHandles(), (std::vector<THandle>{900, 901}));
  EXPECT_EQ(back->GetPlayer(2)->selection.GetPlayer(), back->GetPlayer(2));
  // The map window follows the loaded unit.
  EXPECT_EQ(g_ViewLocked, 1);
  EXPECT_EQ(g_ViewLocal.followHandle, 901);
  EXPECT_EQ(SaveBytes([&](CVXPersistStream& s) { back->Persist(s); }), first);

  // A save from before the team status panel was saved holds no block of
  // it: the part is not asked to read one, and the next save writes it. The
  // parts of that save wrote nothing: they only note their turn.
  blocks.clear();
  const Bytes older = OlderSave();
  gameSteps->impl.persist = [&blocks](EVXGameStep step, CVXPersistStream&) { blocks.push_back(GameStepName(step)); };
  auto olderGame = MakeGame();
  ASSERT_EQ(LoadBytes(older, [&](CVXPersistStream& s) { olderGame->Persist(s); }), nullptr);
  EXPECT_EQ(std::find(blocks.begin(), blocks.end(), "PersistTeamStatus"), blocks.end());
  blocks.clear();
  (void)SaveBytes([&](CVXPersistStream& s) { olderGame->Persist(s); });
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), "PersistTeamStatus"), blocks.end());
  g_HookedBlocks = nullptr;
}

// Synchronised objects for the dump, with and without their own words.
class CDumpee : public CVXThreadable {
  ZV_CLASS(CDumpee, CVXThreadable)

 public:
  CDumpee(ThreadManager* wheel, THandleKind kind) : CVXThreadable(wheel, kind) {}
};

TEST_F(GamePersistTest, DesyncDumpListsSynchronisedObjectsInHandleOrder) {
  auto game = MakeGame();
  ThreadManager* wheel = &game->GetTimers().syncManager;
  CDumpee first(wheel, THandleKind::SYNC);
  CDumpee local(wheel, THandleKind::ASYNC);
  CDumpee second(wheel, THandleKind::SYNC);
  game->cmdIdSeed = 0x2A;
  game->GetSyncRandom().Seed(0xBEEF);
  g_GameHashes.ai = 0x11;
  g_CmdTrace.Clear();
  g_CmdTrace.Printf("traced\n");
  CVXEnvironment env;
  env.values = {{"/visits", "2"}, {"3a", ""}};
  g_Environment = &env;
  Bytes buffer(4096);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  ASSERT_EQ(game->DumpDesync(file), nullptr);
  const std::string text(reinterpret_cast<char*>(buffer.data()), file.GetPosition());
  std::string time, pump, hashes;
  game->gameTime.AppendDump(time);
  game->cmdPump.AppendDump(pump);
  g_GameHashes.AppendDump(hashes);
  g_Environment = nullptr;
  EXPECT_EQ(text, time + pump + "\n[SEEDS]\ncmdidseed = 0000002a\nsyncseed = 0000beef\n" + hashes +
                      "\n[ENVIRONMENT]\n/visits = \"2\"\r\n3a = \"\"\r\n" + "traced\n\n[CMDEXEC]\n\n[CDumpee]\nhandle=0\n\n[CDumpee]\nhandle=1\n");

  // A file that fills up ends the dump with its error.
  CBufFile small(buffer.data(), 100);
  EXPECT_NE(game->DumpDesync(small), nullptr);
}

}  // namespace

// Two saves with no tick between them differ in the save time alone: the
// second holds the clock of the first in "lastprinttime".
TEST_F(GamePersistTest, TwoSavesWithoutATickDifferOnlyInTheSaveTime) {
  auto game = StartGame();
  RunFrames(*game, 400);
  const u32 firstClock = now;
  const Bytes first = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  now += 777;
  const Bytes second = SaveBytes([&](CVXPersistStream& s) { game->Persist(s); });
  ASSERT_EQ(first.size(), second.size());
  std::vector<size_t> differing;
  for (size_t n = 0; n < first.size(); ++n) {
    if (first[n] != second[n]) differing.push_back(n);
  }
  ASSERT_FALSE(differing.empty());
  ASSERT_LT(differing.back() - differing.front(), 4u);
  // The little-endian word that holds every differing byte.
  bool found = false;
  for (size_t at = differing.back() >= 3 ? differing.back() - 3 : 0; at <= differing.front(); ++at) {
    const u32 word = static_cast<u32>(second[at]) | static_cast<u32>(second[at + 1]) << 8 |
                     static_cast<u32>(second[at + 2]) << 16 | static_cast<u32>(second[at + 3]) << 24;
    found = found || word == firstClock;
  }
  EXPECT_TRUE(found);
}
