/*
 * Builds games on a fake clock and checks what construction, Init, commands, frames, pausing and
 * script text leave in their fields and in globals such as g_Game. Most tests use the GameTest
 * fixture: MakeGame hands each game the fixture's clock and constants, and the folder and world
 * file steps are claimed, so Init runs without a game pack. Cases stand in tables; in the fog and
 * status line tests the rows are successive steps on one game, so their order matters. The script
 * tests add a fixture that starts the shared script VM with one native that counts its calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/ThreadManager.h"
#include "engine/render/CVXFog.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/PathServices.h"
#include "game/commands/CVXCmdBase.h"
#include "engine/render/CVXConsole.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXScriptServices.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

using Bytes = std::vector<u8>;

TEST_F(GameTest, AFreshGame) {
  auto game = MakeGame();
  EXPECT_EQ(g_Game, game.get());
  EXPECT_EQ(g_GameTimers, &game->GetTimers());
  EXPECT_EQ(game->gameOver, 1);
  EXPECT_EQ(game->IsFogOfWar(), 1);
  EXPECT_EQ(game->GetLocalPlayer(), nullptr);
  EXPECT_EQ(game->worldCreated, 0);
  EXPECT_EQ(game->gameTime.speed, -1);
  EXPECT_EQ(game->GetTimers().syncManager.GetChecksumTarget(), &g_GameHashes.threads);

  struct Case {
    u32 index;
    bool found;
  };
  // The valid slots are 0 to 15. 0xFFFFFFFF is what an index of -1 becomes as u32, and it must
  // find no player either.
  const Case cases[] = {{0, true}, {7, true}, {15, true}, {16, false}, {17, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CVXPlayer* player = game->GetPlayer(c.index);
    ASSERT_EQ(player != nullptr, c.found);
    if (player) {
      EXPECT_EQ(player->ID, static_cast<i32>(c.index));
    }
  }
  // An index without a player leaves the game with no local player; the last slot, 15, is still
  // accepted.
  game->SetLocalPlayer(16);
  EXPECT_EQ(game->GetLocalPlayer(), nullptr);
  game->SetLocalPlayer(15);
  EXPECT_EQ(game->GetLocalPlayer(), game->GetPlayer(15));

  // NextCmdId hands out the seed and then raises it, so two calls give 0 and 1 and leave 2 behind.
  EXPECT_EQ(game->NextCmdId(), 0u);
  EXPECT_EQ(game->NextCmdId(), 1u);
  EXPECT_EQ(game->cmdIdSeed, 2u);
  EXPECT_EQ(game->ChangeMap("other"), ERR_NOTIMPLEMENTED);

  // Destroying the game must withdraw both globals, or they would point into freed memory.
  game.reset();
  EXPECT_EQ(g_Game, nullptr);
  EXPECT_EQ(g_GameTimers, nullptr);
}

TEST_F(GameTest, ClassesAnswerTheirNamesAndCasts) {
  CVXGameSingle single;
  CVXGameMultiplayer multi;
  struct Case {
    CVXBasicGame* game;
    const char* name;
    bool single;
    bool multi;
  };
  // Each game casts to its own class and to the shared bases, but not to its sibling. Both objects
  // live at once, and `multi` is built last, which the check of g_Game at the end relies on.
  const Case cases[] = {{&single, "CVXGameSingle", true, false}, {&multi, "CVXGameMultiplayer", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.game->GetClassId(), c.name);
    EXPECT_EQ(ObjectCast<CVXGameSingle>(c.game) != nullptr, c.single);
    EXPECT_EQ(ObjectCast<CVXGameMultiplayer>(c.game) != nullptr, c.multi);
    EXPECT_NE(ObjectCast<CVXGame>(c.game), nullptr);
    EXPECT_EQ(ObjectCast<CVXBasicGame>(c.game), c.game);
    // A class name outside the object's own line of classes gives null.
    EXPECT_EQ(c.game->CastTo("CVXGameAdv"), nullptr);
  }
  // The most recent game is the one published.
  EXPECT_EQ(g_Game, &multi);
}

// A save stream that notes the integers it writes by name.
class CIntNotingStream : public CVXPersistStreamSave {
 public:
  // The members are already built when this body runs, so `file` can be attached here although it
  // is declared further down.
  CIntNotingStream() { Attach(&file); }
  // Closes the stream while `file` and `buffer` still exist; the base destructor runs only after
  // both are gone.
  ~CIntNotingStream() override { Close(); }
  // Notes the value and then passes it on, so the save is still written as usual. A name written
  // twice keeps its last value.
  void PersistInt(i32& value, const char* name) override {
    ints[name] = value;
    CVXPersistStreamSave::PersistInt(value, name);
  }
  std::map<std::string, i32> ints;

 private:
  // Must stay declared before `file`, which takes this buffer's address and size when it is
  // initialised. The size is fixed at 1 MiB.
  Bytes buffer = Bytes(1 << 20);
  CBufFile file{buffer.data(), static_cast<u32>(buffer.size())};
};

// The persistent classes a game's save names for as long as a test lives:
// the save holds the pathfinder.
struct TFogSaveClasses {
  TFogSaveClasses() {
    const TClassRegistrar registrars[] = {&RegisterPathClasses, &RegisterScriptServiceClasses};
    CreateClassRegistry(registrars);
  }
  ~TFogSaveClasses() { DestroyClassRegistry(); }
};

// The fog switches reach the game's own fog, directly and through the fog
// commands the pump runs, and a save stores what is shown.
TEST_F(GameTest, FogSwitchesReachTheGamesFogAndTheSave) {
  // Declared before the game so that the registry is destroyed after it and is there for every
  // save in the loop.
  const TFogSaveClasses classes;
  auto game = MakeGame();
  TVXGameSingleSettings settings = Settings();
  ASSERT_EQ(game->Init(settings), nullptr);
  ASSERT_NE(game->GetFog(), nullptr);
  ASSERT_TRUE(game->GetFog()->IsShown());
  enum EHow { DIRECT, SET_FOG_COMMAND, TOGGLE_COMMAND };
  // One switch on the same game, which starts with the fog on; each row begins in the state the
  // row above left. wantState is the switch itself, while wantFog and wantExploration are what is
  // shown, which the map can hold back even with the switch on.
  struct Step {
    const char* name;
    EHow how;
    bool on;
    i32 noFog;
    i32 noExplore;
    int wantResult;  // DIRECT only
    int wantState;
    bool wantFog;
    bool wantExploration;
  };
  // FogOn and FogOff return the state before the call: "off" gives 1 because the fog was on, "off
  // while off" gives 0. With noFog set, switching on gives state 1 and shown exploration but no
  // shown fog; noExplore does the reverse.
  const Step steps[] = {
      {"on while on", DIRECT, true, 0, 0, 1, 1, true, true},
      {"off", DIRECT, false, 0, 0, 1, 0, false, false},
      {"off while off", DIRECT, false, 0, 0, 0, 0, false, false},
      {"on", DIRECT, true, 0, 0, 0, 1, true, true},
      {"off by the fog command", SET_FOG_COMMAND, false, 0, 0, 0, 0, false, false},
      {"on by the toggle", TOGGLE_COMMAND, true, 0, 0, 0, 1, true, true},
      {"off by the toggle", TOGGLE_COMMAND, false, 0, 0, 0, 0, false, false},
      {"on over a map without fog", DIRECT, true, 1, 0, 0, 1, false, true},
      {"off", DIRECT, false, 0, 0, 1, 0, false, false},
      {"on over a map without exploration", SET_FOG_COMMAND, true, 0, 1, 0, 1, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The map's flags are set before the switch is used, so that the switch works with this row's
    // values.
    game->mapDescr.noFog = s.noFog;
    game->mapDescr.noExplore = s.noExplore;
    if (s.how == DIRECT) {
      EXPECT_EQ(s.on ? game->FogOn() : game->FogOff(), s.wantResult);
    } else {
      TCmdPtr command;
      if (s.how == SET_FOG_COMMAND) {
        auto setFog = std::make_unique<CVXCmdSetFog>();
        setFog->fog = s.on ? 1 : 0;
        command = std::move(setFog);
      } else {
        command = std::make_unique<CVXCmdToggleFog>();
      }
      command->Init(1);
      command->type = s.how == SET_FOG_COMMAND ? CMD_SET_FOG : CMD_TOGGLE_FOG;
      // The move gives the command away to the game; `command` is empty afterwards.
      ASSERT_EQ(game->PostCommand(std::move(command)), nullptr);
      // Issued during one tick, run at the next.
      game->cmdPump.Tick();
      game->cmdPump.Tick();
    }
    EXPECT_EQ(game->IsFogOfWar(), s.wantState);
    EXPECT_EQ(game->GetFog()->IsShown(), s.wantFog);
    EXPECT_EQ(game->GetFog()->IsExplorationShown(), s.wantExploration);
    CIntNotingStream saved;
    // The qualified call bypasses the virtual one, so just the base game's block is written, which
    // holds the two fog values.
    game->CVXBasicGame::Persist(saved);
    EXPECT_EQ(saved.ints["fogvisible"], s.wantFog ? 1 : 0);
    EXPECT_EQ(saved.ints["explvisible"], s.wantExploration ? 1 : 0);
  }
}

TEST_F(GameTest, MarkerColoursAndSeasons) {
  auto game = MakeGame();
  // Indexed by season: the white marker changes in season 3 alone, while yellow and green stay the
  // same all year.
  const u16 white[] = {0x7FFF, 0x7FFF, 0x7FFF, 0x2FEF};
  for (i32 season = 0; season < 4; ++season) {
    SCOPED_TRACE(season);
    game->gameData.season = season;
    EXPECT_EQ(game->GetWhiteMarkerColor(), white[season]);
    EXPECT_EQ(game->GetYellowMarkerColor(), 0x7FE0);
    EXPECT_EQ(game->GetGreenMarkerColor(), 0x03E0);
  }
}

// The status line's parts: the profiler runs, four recasts.
struct TStatusLineParts : IVXGameParts {
  // These two values come back in the expected line as "Pr:1" and "PF:4".
  u32 ProfilerStarted() override { return 1; }
  u32 TakeRecastCount() override { return 4; }
};

TEST_F(GameTest, StatusLineAtMostOnceASecond) {
  TServiceScope<IVXGameParts, TStatusLineParts> parts(g_GameParts);
  // The game view's line, here without a font.
  CreateStatusLine(800, 600, nullptr);
  auto game = MakeGame();
  // The tick's span, 450 - 300, is the "T:150" of the expected line.
  game->gameTime.gametimeTickStart = 300;
  game->gameTime.gametimeTickEnd = 450;
  game->lastPrintTime = 5000;
  struct Step {
    const char* name;
    u32 now;
    u32 frame;
    i32 showFps;
    const char* want;  // null: not rewritten
  };
  // A rewrite needs more than 1000 ms since the last one: 6000 - 5000 is not enough, 6001 - 5000
  // is. The rate is 25 frames in 1001 ms, 24.975 per second, with the digits after the hundredths
  // cut off. With the frame rate hidden the line is emptied, yet the time and frame of the print
  // still move on.
  const Step steps[] = {
      {"exactly a second later: not yet", 6000, 10, 1, nullptr},
      {"after a second", 6001, 25, 1, "F:24.97 M:0K T:150 Pr:1 PF:4 A:0"},
      {"within the second", 6500, 40, 1, nullptr},
      {"frame rate hidden", 7100, 70, 0, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // A marker text tells a line that was left alone from one that was rewritten as empty.
    g_StatusLine->SetText("(none)");
    game->frame = s.frame;
    g_ShowFps = s.showFps;
    game->UpdateStatusLine(s.now);
    EXPECT_STREQ(g_StatusLine->GetText(), s.want ? s.want : "(none)");
    if (s.want) {
      EXPECT_EQ(game->lastPrintTime, s.now);
    }
  }
  EXPECT_EQ(game->lastPrintFrame, 70u);
  DestroyStatusLine();
}

TEST_F(GameTest, InitStartsFromTheSettings) {
  ASSERT_EQ(constants.SetInt("GamePlay", "NormalSpeed", 1500), nullptr);
  struct Case {
    const char* name;
    i32 gamespeed;
    i32 wantSpeed;
    i32 wantFixed;
  };
  // A speed of -1 asks for the constants' NormalSpeed and leaves the speed free. Other values here
  // fix it, held within 1 to 100000.
  const Case cases[] = {
      {"normal speed from the constants", -1, 1500, 0},
      {"fixed speed", 2500, 2500, 1},
      {"fixed 0 is raised to 1", 0, 1, 1},
      {"fixed above the limit", 250000, 100000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of an earlier game, put here so that the checks below show Init clearing them.
    g_GameHashes.netcmds = 7;
    g_GameEndTick = 9;
    TVXGameSingleSettings settings = Settings();
    settings.gamespeed = c.gamespeed;
    settings.fogofwar = 0;
    settings.playerdata[3].race = rRandom;
    settings.playerdata[9].race = rRandom;
    auto game = MakeGame();
    ASSERT_EQ(game->Init(settings), nullptr);
    EXPECT_EQ(game->gameTime.speed, c.wantSpeed);
    EXPECT_EQ(game->speedFixed, c.wantFixed);
    EXPECT_EQ(game->gameOver, 0);
    EXPECT_EQ(game->worldCreated, 1);
    EXPECT_EQ(game->IsFogOfWar(), 0);
    // A game comes out of Init paused with its real time set to the clock; game time moves only
    // after a resume.
    EXPECT_EQ(game->gameTime.paused, 1);
    EXPECT_EQ(game->gameTime.lastRealTime, now);
    EXPECT_EQ(g_GameHashes, TVXGameHashes{});
    EXPECT_EQ(g_GameEndTick, 0u);
    EXPECT_EQ(game->GetLocalPlayer(), game->GetPlayer(1));
    EXPECT_EQ(game->gameData.startMap, "sample");
    EXPECT_STREQ(game->GetStartMapName(), "sample");
    // Slots 0..7 resolve a random people, slot 9 keeps it; sixteen draws
    // were taken either way.
    EXPECT_NE(settings.playerdata[3].race, rRandom);
    // Init writes the people it drew back into the caller's settings, and the random map settings
    // get the same one.
    EXPECT_EQ(settings.rmsettings.race[3], settings.playerdata[3].race);
    EXPECT_EQ(settings.playerdata[9].race, rRandom);
    // A second generator with the same seed and sixteen draws must end on the same seed. One draw
    // more or less in Init would show here, and would shift every later synchronous random number.
    CLcgRandom twin;
    twin.Seed(111);
    for (int n = 0; n < 16; ++n) (void)twin.Range(0, 3);
    EXPECT_EQ(game->GetSyncRandom().GetSeed(), twin.GetSeed());
    // The normal generator still has its starting seed, so Init drew nothing from it.
    EXPECT_EQ(game->GetNormalRandom().GetSeed(), 22u);
  }
  // Without a readable speed the world cannot start.
  CHashIni empty(4, 4);
  auto game = MakeGame();
  game->constants = &empty;
  TVXGameSingleSettings settings = Settings();
  EXPECT_EQ(game->Init(settings), ERR_UNKNOWN);
}

TEST_F(GameTest, PauseIsRefusedForADecidedGameUnlessAReplayPlays) {
  struct Case {
    const char* name;
    i32 gameOver;
    i32 playdemo;
    int flag;
    i32 pausedBefore;
    int wantResult;
    i32 wantPaused;
  };
  // The result is 1 just for pausing a game that is already paused. A refused pause returns 0, as
  // a successful one does, so the paused flag has to be checked as well.
  const Case cases[] = {
      {"pause a running game", 0, 0, 1, 0, 0, 1},
      {"resume a paused game", 0, 0, 0, 1, 0, 0},
      {"pause a paused game", 0, 0, 1, 1, 1, 1},
      {"resume a running game", 0, 0, 0, 0, 0, 0},
      {"decided game", 1, 0, 1, 0, 0, 0},
      {"decided game during a replay", 1, 1, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->playdemo = c.playdemo;
    // The replay flag is read from the global settings, as this game never went through Init. Each
    // row's settings replace and free those of the row before.
    g_GameSettings = std::move(settings);
    auto game = MakeGame();
    game->gameOver = c.gameOver;
    game->gameTime.paused = c.pausedBefore;
    EXPECT_EQ(game->SetPaused(c.flag), c.wantResult);
    EXPECT_EQ(game->IsPaused(), c.wantPaused);
  }
  // The single game's switches go through SetPaused.
  g_GameSettings.reset();
  auto game = MakeGame();
  // A fresh game counts as decided, so without this the pauses below would be refused.
  game->gameOver = 0;
  game->TogglePause(0);
  EXPECT_EQ(game->IsPaused(), 1);
  game->Resume(0);
  EXPECT_EQ(game->IsPaused(), 0);
  game->Pause(0);
  EXPECT_EQ(game->IsPaused(), 1);
}

// A threadable of the real-time wheel that notes when it fires.
class CRealTimeProbe : public CVXThreadable {
 public:
  // The slots are allocated before a delay is set on one of them.
  explicit CRealTimeProbe(ThreadManager* wheel) : CVXThreadable(wheel, THandleKind::NONE) {
    AllocThreadSlots();
    SetThreadDelay(1, 100);
  }
  u32 GetThreadCount() override { return 1; }
  // Notes the wheel's own time, not the OS clock. No new delay is set, so the probe fires once.
  void OnThread(TVXThread& thread) override { fired.push_back(GetThreadManager()->CurrentTime); }
  std::vector<u32> fired;
};

TEST_F(GameTest, SingleGameFrames) {
  struct Case {
    const char* name;
    bool paused;
    i32 gameOver;
    u32 wantGameTime;
    u32 wantCommandTicks;
  };
  // 100 frames of 10 ms: seven ticks start.
  const Case cases[] = {
      {"running", false, 0, 1000, 7},
      {"paused: ticks and commands go on, game time stands", true, 0, 0, 7},
      {"decided: game time goes on, no commands", false, 1, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    ASSERT_EQ(game->Init(settings), nullptr);
    // Init left the game paused, so the paused row needs no call. The resume comes before gameOver
    // is set, while SetPaused has no decided game to deal with.
    if (!c.paused) game->Resume(0);
    game->gameOver = c.gameOver;
    // Declared after the game, so the probe is destroyed first, while its wheel still exists.
    CRealTimeProbe probe(&game->GetTimers().realTimeManager);
    // The loop moves the clock before it calls UpdateFrame, so the first frame sees this time.
    const u32 firstFrame = now + 10;
    for (int f = 0; f < 100; ++f) {
      now += 10;
      ASSERT_EQ(game->UpdateFrame(), nullptr);
    }
    EXPECT_EQ(game->gameTime.gametime, c.wantGameTime);
    EXPECT_EQ(game->gameTime.tickCount, 7u);
    // Each pump tick opens with its line in the command trace, which the
    // new game's world cleared.
    EXPECT_EQ(g_CmdTrace.GetCount(), c.wantCommandTicks);
    // The real-time wheel runs on OS milliseconds from the first frame.
    EXPECT_EQ(game->rtStart, firstFrame);
    // The wheel counts from rtStart, so the probe's delay of 100 ends at wheel time 100, whether
    // game time runs or not.
    EXPECT_EQ(probe.fired, std::vector<u32>{100});
    // The next row's game starts at a far later OS time, so its wheel must count from its own
    // first frame for the same numbers to come out.
    now += 100000;
  }
}

// Script natives of the console tests.
u32 g_Pings = 0;
// Counts its calls and lets the script go on, so a text with two calls counts 2.
i32 Ping(TScriptStack&, const void*) {
  ++g_Pings;
  return SCRIPT_CONTINUE;
}
i32 RegisterPing(CScriptVM& vm) { return vm.RegisterFunction(&Ping, "Ping", SCRIPT_TYPE_VOID, {}) ? 1 : 0; }

class ScriptTextTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    // The tests run source text, so the VM is given its compiler before it is initialised.
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterPing};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    g_Pings = 0;
  }
  void TearDown() override {
    // The VM is shared by all tests, so it is shut down here, before the rest of the fixture is
    // taken apart.
    g_ScriptVM.Shutdown();
    GameTest::TearDown();
  }
};

TEST(ConsoleScriptText, OnlyABareIdentifierBecomesACall) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The whole text must be a letter or underscore followed by letters, digits or underscores. A
  // single blank at either end is enough to leave it as it stands, and so are a leading digit, the
  // bytes of a non-ASCII letter and an empty text.
  const Case cases[] = {
      {"Ping", "Ping();"},   {"_x9", "_x9();"},     {"Z", "Z();"},         {"Ping ", "Ping "},
      {" Ping", " Ping"},    {"Ping()", "Ping()"},  {"Ping;", "Ping;"},    {"9Ping", "9Ping"},
      {"Pi-ng", "Pi-ng"},    {"Pi\xc3\xa9", "Pi\xc3\xa9"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConsoleScriptText(c.text), c.want);
  }
}

TEST_F(ScriptTextTest, RunsOrReportsUnknownError) {
  auto game = MakeGame();
  struct Case {
    const char* text;
    TErrorId want;
    u32 wantPings;
  };
  // "Ping" and "NoSuchFunction" are both turned into calls first; the second then fails because no
  // such native is registered. Unknown names and broken syntax give the same error, and an empty
  // text succeeds without doing anything.
  const Case cases[] = {
      {"Ping", nullptr, 1},
      {"Ping(); Ping();", nullptr, 2},
      {"NoSuchFunction", ERR_UNKNOWN, 0},
      {"Ping(", ERR_UNKNOWN, 0},
      {"1Ping", ERR_UNKNOWN, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_Pings = 0;
    EXPECT_EQ(game->RunScriptText(c.text), c.want);
    EXPECT_EQ(g_Pings, c.wantPings);
  }
}

TEST_F(ScriptTextTest, AWaitingScriptRunsOnAsAThreadOfTheMap) {
  auto game = MakeGame();
  // Without a map it runs up to its first wait.
  EXPECT_EQ(game->RunScriptText("Ping(); Sleep(50); Ping();"), nullptr);
  // The part after the Sleep is dropped, as there is no map to carry the script on.
  EXPECT_EQ(g_Pings, 1u);

  g_Pings = 0;
  auto map = std::make_unique<CVXMap>(2048);
  // Makes room for scripts on the map before one is started there.
  map->SetMaxScripts(16);
  g_CurrentMap = map.get();
  EXPECT_EQ(game->RunScriptText("Ping(); Sleep(50); Ping();"), nullptr);
  // With a map the script only gets queued: even its first call waits until game time moves.
  EXPECT_EQ(g_Pings, 0u);
  game->gameTime.AdvanceTo(1);
  EXPECT_EQ(g_Pings, 1u);
  // Well past the 50 of the Sleep, so the second call has run by now.
  game->gameTime.AdvanceTo(200);
  EXPECT_EQ(g_Pings, 2u);
  // The global does not own the map; it is cleared before `map` is freed at the end of the test.
  g_CurrentMap = nullptr;
}

}  // namespace
