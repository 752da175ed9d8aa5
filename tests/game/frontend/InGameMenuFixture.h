#pragma once

// A single game on a headless desktop (FrameTest) in a folder holding the
// shipped menu templates, their pictures and fonts: the dialogs over a game
// and the options load as the program loads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/services/GameRequests.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "tests/game/modes/FrameFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIControl.h"

class InGameMenuTest : public FrameTest {
 public:
  void SetUp() override {
    FrameTest::SetUp();
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    LinkMenuContent(dir.Path());
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
    ResetGameRequests();
    g_EndGameText.clear();
  }
  void TearDown() override {
    CloseGameMenu();
    g_MenuPauseDepth = 0;
    ResetGameRequests();
    cache.reset();
    DestroyTextShadeCache();
    std::filesystem::current_path(old);
    FrameTest::TearDown();
  }

  void Pump() { desk->app.PumpMessages(); }
  // A click on the dialog's button, then its messages.
  void Press(CWindow* dialog, u32 id) {
    ASSERT_NE(dialog, nullptr);
    auto* button = ObjectCast<CUIButton>(dialog->FindChild(id));
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->Click();
    Pump();
  }

  TempDir dir;
  std::filesystem::path old;
  std::unique_ptr<TResourceCacheScope> cache;
};
