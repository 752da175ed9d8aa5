// The single game's frame update on a fake clock: ticks while paused and
// after the game is decided, one tick a frame at most, the status line while
// paused, and a replay at the end of its recording.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CVXCmdPump.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "tests/game/modes/FrameFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"

namespace {

// What the game asked of the user input.
struct TBlockNotes : IVXUserInput {
  int block = -1;
  int bars = -1;
  bool IsBlocked() override { return block == 1; }
  void SetBlocked(int newBlock, int newBars) override {
    block = newBlock;
    bars = newBars;
  }
};

using FrameUpdateTest = FrameTest;

TCmdPtr FrameCancel(i32 player) {
  auto command = std::make_unique<CVXCmdCancelCmd>();
  command->Init(player);
  return command;
}

// 2.5 s of 10 ms frames with an order posted every 300 ms.
TEST_F(FrameUpdateTest, PausedAndDecidedGamesKeepTicking) {
  struct Case {
    const char* name;
    bool paused;
    i32 gameOver;
    u32 endTick;    // g_GameEndTick
    u32 wantStand;  // where the game time stands at the end; 0: it runs on
    bool commandsRun;
  };
  // Ticks open game-time windows [1, 151), [151, 301), [301, 451)...
  const Case cases[] = {
      {"running", false, 0, 0, 0, true},
      {"paused: commands run at a standing game time", true, 0, 0, 0, true},
      {"decided: game time runs, no commands", false, 1, 0, 0, false},
      {"decided at tick 3: game time ends with its window", false, 1, 3, 450, false},
  };
  constexpr u32 FRAMES = 250, FRAME_MS = 10, POST_EVERY = 30;
  u32 runningTicks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = StartGame(c.paused);
    game->gameOver = c.gameOver;
    g_GameEndTick = c.endTick;
    u32 posted = 0;
    // The game time of each tick that ran orders: the pump runs at the tick,
    // after the frame moved the game time on.
    std::vector<u32> ranAt;
    // The status line's rewrites: each one stamps its time.
    u32 rewrites = 0;
    u32 printedAt = game->lastPrintTime;
    for (u32 f = 0; f < FRAMES; ++f) {
      if (f % POST_EVERY == 0) {
        ASSERT_EQ(game->PostCommand(FrameCancel(1)), nullptr);
        ++posted;
      }
      const u32 processed = game->cmdPump.cmdsprocessed;
      EXPECT_LE(RunFrames(*game, 1, FRAME_MS), 1u);
      if (game->cmdPump.cmdsprocessed != processed) ranAt.push_back(game->GetGameTimeNow());
      if (game->lastPrintTime != printedAt) ++rewrites, printedAt = game->lastPrintTime;
    }
    // The same ticks start whatever the state: 150 ms each.
    if (!runningTicks) runningTicks = game->gameTime.tickCount;
    EXPECT_EQ(game->gameTime.tickCount, runningTicks);
    EXPECT_GE(runningTicks, FRAMES * FRAME_MS / SINGLE_TICK_MS);
    if (c.paused) {
      EXPECT_EQ(game->GetGameTimeNow(), 0u);
    } else if (c.wantStand) {
      EXPECT_EQ(game->GetGameTimeNow(), c.wantStand);
    } else {
      EXPECT_GE(game->GetGameTimeNow(), FRAMES * FRAME_MS - SINGLE_TICK_MS);
    }
    if (!c.commandsRun) {
      EXPECT_TRUE(ranAt.empty());
    } else {
      // An order runs two ticks after it was posted at most; the last one
      // may still wait.
      EXPECT_GE(ranAt.size(), posted - 1);
      for (std::size_t n = 1; n < ranAt.size(); ++n) {
        if (!c.paused) {
          EXPECT_GT(ranAt[n], ranAt[n - 1]);
        } else {
          EXPECT_EQ(ranAt[n], 0u);
        }
      }
    }
    // The status line is rewritten once a second, paused or not.
    EXPECT_EQ(rewrites, 3u);
    g_GameEndTick = 0;
    now += 100000;
  }
}

// However long a frame, it starts one tick at most. The smoothed clock
// follows the OS clock at up to 1.2 times its speed and 200 ms a frame but
// never past the tick's end: a frame rate below about seven a second slows
// the game down instead of catching up, and between 8 and 13 frames a
// second a tick takes two frames.
TEST_F(FrameUpdateTest, OneTickAFrameAtMost) {
  struct Case {
    u32 frameMs;
    u32 framesPerTick;  // 0: as many as 150 ms take
    u32 wantPercent;    // of the game time the clock asks for
  };
  const Case cases[] = {{10, 0, 100}, {50, 3, 100}, {100, 2, 75},  {150, 1, 100},
                        {200, 1, 75}, {400, 1, 37}, {1000, 1, 15}, {5000, 1, 3}};
  constexpr u32 REAL_MS = 30000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameMs);
    auto game = StartGame();
    const u32 frames = REAL_MS / c.frameMs;
    EXPECT_EQ(RunFrames(*game, frames, c.frameMs), 1u);
    const u32 ticks = game->gameTime.tickCount;
    if (c.framesPerTick) {
      EXPECT_NEAR(ticks, (frames + c.framesPerTick - 1) / c.framesPerTick, 1);
    }
    // Every tick covers 150 units of game time (speed 1000).
    EXPECT_NEAR(game->GetGameTimeNow(), REAL_MS * c.wantPercent / 100, 2 * SINGLE_TICK_MS);
    EXPECT_LE(game->GetGameTimeNow(), ticks * SINGLE_TICK_MS);
    now += 100000;
  }
}

// A replay stands still once its game time reached the saved time of its
// recording: paused, no pause dialog, the user input blocked with its bars
// hidden. A resume there pauses again on the next frame.
TEST_F(FrameUpdateTest, PlaybackStopsAtTheEndOfTheRecording) {
  struct Case {
    const char* name;
    i32 playdemo;
    u32 savedTime;
    bool stops;
  };
  const Case cases[] = {
      {"replay", 1, 300, true},
      {"replay saved at its start", 1, 0, true},
      {"a played game's own saved time", 0, 300, false},
  };
  constexpr u32 LATE_RECORD = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TServiceScope<IVXUserInput, TBlockNotes> input(g_UserInput);
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->playdemo = c.playdemo;
    g_GameSettings = std::move(settings);
    auto game = StartGame();
    // A record far beyond the saved time keeps the recording itself going.
    TVXTickRecord late;
    late.tickExecTime = LATE_RECORD;
    game->tickLog.records.push_back(std::move(late));
    game->tickLog.savedTime = c.savedTime;
    u32 stoodAt = 0;
    for (u32 f = 0; f < 100 && !game->IsPaused(); ++f) {
      stoodAt = game->GetGameTimeNow();
      RunFrames(*game, 1, 10);
    }
    EXPECT_EQ(game->IsPaused() != 0, c.stops);
    if (!c.stops) {
      EXPECT_GE(game->GetGameTimeNow(), 900u);
      EXPECT_EQ(input.impl.block, -1);
      continue;
    }
    // The frame that saw the saved time reached stopped the game there.
    EXPECT_GE(stoodAt, c.savedTime);
    EXPECT_EQ(game->GetGameTimeNow(), stoodAt);
    EXPECT_EQ(game->IsPauseMenuShown(), 0);
    EXPECT_EQ(g_PauseMenu, nullptr);
    EXPECT_EQ(input.impl.block, 1);
    EXPECT_EQ(input.impl.bars, 1);
    RunFrames(*game, 20, 10);
    EXPECT_EQ(game->GetGameTimeNow(), stoodAt);
    game->Resume(0);
    RunFrames(*game, 1, 10);
    EXPECT_EQ(game->IsPaused(), 1);
    EXPECT_EQ(g_PauseMenu, nullptr);
  }
}

// What the log was told while a test listened.
std::string g_Heard;
void Hear(const char* piece) { g_Heard += piece; }

// The victory condition's name becomes a path under "data/GameScripts/": a
// name that could leave the folder starts nothing and is logged; a plain
// one goes to the map's scripts (here without a script registry, whose
// error is logged).
TEST_F(FrameUpdateTest, VictoryConditionNamesStayInTheGameScripts) {
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      {"valley_war", false},
      {"../valley_war", true},
      {"sub/valley_war", true},
      {"sub\\valley_war", true},
      {"/tmp/valley_war", true},
      {"C:valley_war", true},
      {"..", true},
  };
  // A map on the game's wheels by the time the scripts start.
  std::unique_ptr<CVXMap> map;
  gameSteps->impl.run = [&map](EVXGameStep step, bool& claimed) {
    (void)ClaimFolderSteps(step, claimed);
    if (step == EVXGameStep::StartVictoryScripts) {
      map = std::make_unique<CVXMap>(2048);
      g_CurrentMap = map.get();
    }
    return TErrorId{nullptr};
  };
  CLog& log = GetLog();
  log.enabled = 1;
  log.echo = &Hear;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Heard.clear();
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    settings.gamedata.victoryCondition = c.name;
    EXPECT_EQ(game->Init(settings), nullptr);
    g_CurrentMap = nullptr;
    map.reset();
    const std::string line = std::string("Victory condition '") + c.name + "'";
    EXPECT_EQ(g_Heard.find(line + " refused") != std::string::npos, c.refused) << g_Heard;
    EXPECT_EQ(g_Heard.find(line + ": NOTFOUND") != std::string::npos, !c.refused) << g_Heard;
    ASSERT_EQ(game->Close(), nullptr);
  }
  log.echo = nullptr;
  log.enabled = 0;
}

}  // namespace
