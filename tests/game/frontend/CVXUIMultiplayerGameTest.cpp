#include "game/frontend/CVXUIMultiplayerGame.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIMainMenu.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"

namespace {

std::array<bool, SETUP_COLOURS> Taken(std::initializer_list<i32> colours) {
  std::array<bool, SETUP_COLOURS> taken{};
  for (i32 c : colours) taken[static_cast<size_t>(c)] = true;
  return taken;
}

// Stepping passes the colours of the other players in both directions and
// wraps at both ends.
TEST(SlotColours, StepsPassTakenColoursAndWrap) {
  struct Case {
    const char* name;
    i32 colour;
    i32 step;
    std::initializer_list<i32> taken;
    i32 want;
  };
  const Case cases[] = {
      {"up, free", 3, 1, {}, 4},
      {"up past two taken", 3, 1, {4, 5}, 6},
      {"down past a taken", 3, -1, {2}, 1},
      {"11 wraps to 0", 11, 1, {}, 0},
      {"0 wraps to 11", 0, -1, {}, 11},
      {"11 wraps past taken 0 and 1", 11, 1, {0, 1}, 2},
      {"0 wraps down past taken 11", 0, -1, {11, 10}, 9},
      {"none chosen steps up to 0", -1, 1, {}, 0},
      {"none chosen steps down to 11", -1, -1, {}, 11},
      {"all others taken: back to itself", 5, 1, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepSlotColour(c.colour, c.step, Taken(c.taken)), c.want);
  }
  EXPECT_EQ(LowestFreeColour(Taken({})), 0);
  EXPECT_EQ(LowestFreeColour(Taken({0, 1, 3})), 2);
  EXPECT_EQ(LowestFreeColour(Taken({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), 0);
}

class SetupPageTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    LinkMenuContent(dir.Path());
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
  }
  void TearDown() override {
    EndFrame();
    cache.reset();
    DestroyTextShadeCache();
    FrontEndTest::TearDown();
  }
  CVXUIMultiplayerGame* ShowSingleGame() {
    MakeFrame();
    auto* page = MakeSingleGamePage();
    frame->ShowMenu(page);
    RunAll();
    return frame->GetCurrentMenu() == page ? page : nullptr;
  }
  // The page's fills post many notices: every due message is delivered.
  void RunAll(u32 ms = 0) {
    Run(ms);
    for (int i = 0; i < 50; ++i) Run();
  }
  static i32 Kind(CVXUIMultiplayerGame& page, u32 slot) {
    i32 kind = -1;
    EXPECT_TRUE(page.GetSlot(slot, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr));
    return kind;
  }
  static bool Visible(CVXUIMultiplayerGame& page, u32 id) {
    CWindow* c = page.FindChild(id);
    return c && c->HasStyle(WS_VISIBLE);
  }

  std::unique_ptr<TResourceCacheScope> cache;
};

TEST_F(SetupPageTest, SingleGameSeatsThePlayerInSlotZeroAndHidesTheNetworkControls) {
  CVXUIMultiplayerGame* page = ShowSingleGame();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetLoadErrors().empty()) << page->GetLoadErrors()[0].Text();
  EXPECT_EQ(Kind(*page, 0), SLOT_HUMAN);
  for (u32 s = 1; s < SETUP_SLOTS; ++s) EXPECT_EQ(Kind(*page, s), SLOT_OPEN) << s;
  EXPECT_EQ(page->GetSetup().humans, 1);
  for (u32 id : {u32{SETUP_ADDRESS}, u32{SETUP_READY}, SlotControl(0, SLOTCTL_READY)}) {
    EXPECT_FALSE(Visible(*page, id)) << id;
  }
  CWindow* start = page->FindChild(SETUP_START);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->HasStyle(WS_VISIBLE));
  EXPECT_FALSE(start->HasStyle(UIS_DISABLED));
  // The local slot's state button is locked; an open slot's is not.
  EXPECT_TRUE(page->FindChild(SlotControl(0, SLOTCTL_STATE))->HasStyle(UIS_DISABLED));
  EXPECT_FALSE(page->FindChild(SlotControl(1, SLOTCTL_STATE))->HasStyle(UIS_DISABLED));
  // Back returns to the main menu.
  frame->SendMessage(page, UIM_COMMAND, SETUP_BACK, 0, 0);
  RunAll();
  EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
}

TEST_F(SetupPageTest, TheMainMenusSingleGameButtonOpensThePage) {
  MakeFrame();
  auto* menu = MakeWindow<CVXUIMainMenu>();
  frame->ShowMenu(menu);
  Run();
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_SINGLE, 0, 0);
  RunAll();
  EXPECT_NE(ObjectCast<CVXUIMultiplayerGame>(frame->GetCurrentMenu()), nullptr);
  EXPECT_EQ(frame->GetEndFlag(), -1);
}

}  // namespace
