#pragma once

// A single game on a headless 800 x 600 desktop (g_Desktop) and a fake OS
// clock, for the frame update and the pause dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "game/modes/CVXPauseMenu.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/ui/CDesktop.h"

class FrameTest : public GameTest {
 public:
  static constexpr i16 DESKTOP_WIDTH = 800;
  static constexpr i16 DESKTOP_HEIGHT = 600;

  void SetUp() override {
    GameTest::SetUp();
    desk = std::make_unique<THeadlessDesktop>(DESKTOP_WIDTH, DESKTOP_HEIGHT);
    desk->desktop->SetRect(TWinRect{0, 0, DESKTOP_WIDTH - 1, DESKTOP_HEIGHT - 1}, 0, 0);
    g_Desktop = desk->desktop;
    // The help line's place, without which the panels cannot be made.
    ASSERT_EQ(constants.SetInt("HelpText", "x", 10), nullptr);
    ASSERT_EQ(constants.SetInt("HelpText", "y", -30), nullptr);
  }
  void TearDown() override {
    ClosePauseMenuDialog();
    g_Desktop = nullptr;
    desk.reset();
    GameTest::TearDown();
  }

  // A started game, resumed unless asked to stay paused.
  std::unique_ptr<CVXGameSingle> StartGame(bool paused = false) {
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    EXPECT_EQ(game->Init(settings), nullptr);
    if (!paused) game->Resume(0);
    return game;
  }

  // frames frames of ms milliseconds each; the most ticks one of them
  // started.
  u32 RunFrames(CVXBasicGame& game, u32 frames, u32 ms) {
    u32 most = 0;
    for (u32 f = 0; f < frames; ++f) {
      const u32 before = game.gameTime.tickCount;
      now += ms;
      EXPECT_EQ(game.UpdateFrame(), nullptr);
      most = std::max(most, game.gameTime.tickCount - before);
    }
    return most;
  }

  // The OS application, its window and g_Desktop.
  std::unique_ptr<THeadlessDesktop> desk;
};
