// What the global AI shows the developer console: the console's AI commands
// over a global AI built on a small map, the GAIKA picture, and the further
// bindings' control flags and neighbours.
#include "game/ai/GameAIServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Overlay.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/TScriptBlock.h"
#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/buildings/CVXSettlement.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleMapCommands.h"
#include "game/services/ConsoleObjectCommands.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/game/ai/AnalysisMaps.h"
#include "tests/support/SeamScopes.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

namespace ai_test {
namespace {

// Two islands in a sea: land cells ('.') and water ('~'), 128 units each.
const std::vector<std::string> ISLANDS = {
    "~~~~~~~~~~~~",
    "~....~~~~~~~",
    "~....~~....~",
    "~....~~....~",
    "~~~~~~~....~",
    "~~~~~~~~~~~~",
};
// The view centre of the tests: inside the first island.
constexpr TPoint VIEW_CENTRE{2 * 128 + 40, 2 * 128 + 70};

// The view stays at one fixed point, so commands that work on the area in view give the same
// answer each time. Redraws are only counted, which lets a test see that a command asked for one.
struct TAIConsoleView : IVXConsoleView {
  TPoint ViewCentre() override { return VIEW_CENTRE; }
  void RedrawViewTerrain() override { ++terrainRedraws; }
  i32 terrainRedraws = 0;
};

class ConsoleAIServicesTest : public AITest {
 public:
  void SetUp() override {
    AITest::SetUp();
    ASSERT_EQ(RegisterConsoleObjectCommands(g_ScriptVM), 0);
    TVXAnalysisMap description = analysis_maps::FromArt(ISLANDS);
    global.BuildAreas(description);
    // The global pointer only borrows the fixture's member and doesn't own it. TearDown clears it
    // before the member goes, so nothing can reach a destroyed AI through it.
    g_GlobalAI = &global;
  }
  void TearDown() override {
    g_GlobalAI = nullptr;
    AITest::TearDown();
  }

  // Runs console statements to their end.
  static void Run(const std::string& text) {
    TScriptBlock* block = ScriptCompile(text.c_str(), "void", nullptr);
    ASSERT_NE(block, nullptr) << text;
    {
      // The interpreter works on the compiled block, so the inner braces end its life before the
      // block is freed. At most 8 slices are run: statements that never finish fail the check on
      // the end state instead of hanging the test.
      CInterpreter interpreter(g_ScriptVM, block, {});
      i32 sleep = 0;
      for (int slice = 0; slice < 8 && interpreter.GetEndState() == SCRIPT_RUNNING; ++slice) {
        interpreter.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
      }
      EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
    }
    ScriptBlockFree(block);
  }

  CVXGlobalAI global;
  // Members are built in this order and destroyed in reverse. The services must stand before their
  // registration, so that the registered object exists for as long as it can be called.
  CVXConsoleAIServices services;
  TServiceScope<IVXNotificationParts, TAIConsoleLines> console{g_NotificationParts};
  TServiceScope<IVXConsoleView, TAIConsoleView> view{g_ConsoleView};
  const TServiceRegistration<IVXConsoleAI> consoleAI{g_ConsoleAI, services};
};

TEST_F(ConsoleAIServicesTest, AreaCommandsAnswerFromTheRunningGlobalAI) {
  // The view centre is x 296, y 326. At 128 units a cell that is column 2, row 2 of the map, a
  // land cell of the first island. Area 0 would mean that no area was found there.
  const u16 gaika = global.GetGAIKAAt(VIEW_CENTRE.x, VIEW_CENTRE.y);
  ASSERT_GT(gaika, 0) << "the view centre lies on land";
  const u16 watch = static_cast<u16>(FindAIConstValue("GS_WATCH"));
  CVXAI& ai = MakeAI(1, "", 2, static_cast<u16>(global.GetGAIKACount()));
  ai.SetGAIKAStrategy(gaika, watch);

  const std::vector<TVXGAIKA> before = global.GAIKAs;
  const std::vector<u16> slotsBefore = global.GAIKASlots;
  // The console counts players from 1 and MakeAI counts from 0, so the AI made for index 1 answers
  // as player 2. Player 3 has no AI and 17 is out of range, and both get a line with an empty
  // strategy name instead of an error.
  Run("LSA; ESG(1, 0); ESG(2, 2); GS(2); GS(3); GS(17);");
  const std::string g = std::to_string(gaika);
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{
                                    "Enemy squads in GAIKA " + g + " = 0",  // no squad stands or goes there
                                    "Enemy squads in GAIKA " + g + " = 0",
                                    "GAIKA " + g + " is running GS_WATCH",
                                    "GAIKA " + g + " is running ",  // player 3 has no AI
                                    "GAIKA " + g + " is running ",
                                }));
  // The scratch build leaves the running AI's areas alone.
  EXPECT_EQ(global.GAIKASlots, slotsBefore);
  ASSERT_EQ(global.GAIKAs.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(global.GAIKAs[i].ptm, before[i].ptm) << i;
}

// The command runs twice to show that it leaves nothing behind: the number of overlays is the same
// as before, and each run asks for one redraw of the terrain.
TEST_F(ConsoleAIServicesTest, GAIKAOverlayTwiceWritesThePictureAndLeavesTheOverlays) {
  const u32 overlays = GetMapOverlayCount();
  Run("GAIKAFD;");
  Run("GAIKAFD;");
  EXPECT_EQ(GetMapOverlayCount(), overlays);
  EXPECT_EQ(view.impl.terrainRedraws, 2);
  EXPECT_TRUE(console.impl.lines.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / GAIKA_PICTURE_FILE)) << "only in the developer folder";

  const std::unique_ptr<CBitmap> picture = LoadBmp((std::string("Developer/") + GAIKA_PICTURE_FILE).c_str());
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->GetWidth(), global.slotresx);
  ASSERT_EQ(picture->GetHeight(), global.slotresy);
  for (u16 y = 0; y < global.slotresy; ++y) {
    for (u16 x = 0; x < global.slotresx; ++x) {
      // Cells are stored row by row, so the cell at x, y is found at y x columns + x. The picture
      // has one pixel for each cell, which allows this direct comparison.
      const u16 slot = global.GAIKASlots[static_cast<size_t>(y) * global.slotresx + x];
      EXPECT_EQ(picture->GetPixel(x, y), AreaDebugColour(slot)) << x << "," << y;
    }
  }
}

TEST_F(ConsoleAIServicesTest, DebugColoursFollowTheIndexBits) {
  struct TCase {
    u16 index;
    u16 colour;
  };
  // c = index & 31: ((((index & 1) << 4) ^ c) + (c << 5)) << 5, plus ((index & 3) << 3) ^ c.
  const TCase cases[] = {{0, 0}, {1, 0x0629}, {2, 0x0852}, {3, 0x0E7B}, {31, 0x7DE7}, {32, 0}, {33, 0x0629}};
  // For index 1 the upper part is (17 + 32) << 5 = 0x620 and the lower part 8 ^ 1 = 9, together
  // 0x629. Only the lowest five bits count, so the colours repeat after 32 areas: 32 looks like 0
  // and 33 like 1.
  for (const TCase& c : cases) EXPECT_EQ(AreaDebugColour(c.index), c.colour) << c.index;
}

TEST_F(ConsoleAIServicesTest, ControlFlagsLiveInThePlayersAreaViews) {
  const u16 count = static_cast<u16>(global.GetGAIKACount());
  CVXAI& ai = MakeAI(1, "", 2, count);
  const u16 g = static_cast<u16>(count - 1);
  // The player's views are reached through PositionOf, because an area's number need not be its
  // place in LAIKAs. The view starts with another flag set, so that the test sees the script flag
  // come and go without touching its neighbour.
  LAIKA& l = ai.LAIKAs[ai.PositionOf(g)];
  l.flags = LAIKA_NO_ATTACK;
  services.SetControlFlag(g, 2, true);
  EXPECT_EQ(l.flags, LAIKA_NO_ATTACK | LAIKA_SCRIPT_FLAG);
  EXPECT_TRUE(services.GetControlFlag(g, 2));
  // Another area of the same player keeps its flags.
  EXPECT_FALSE(services.GetControlFlag(static_cast<u16>(g - 1), 2));
  services.SetControlFlag(g, 2, false);
  EXPECT_EQ(l.flags, LAIKA_NO_ATTACK);
  // Players without an AI, outside 1..16, areas past the map: false, nothing changes.
  struct TCase {
    i32 gaika;
    i32 player;
  };
  // The row with 65536 + g is there because cutting it down to 16 bits would give g again and
  // reach a real area. The range must be checked on the full number first.
  const TCase cases[] = {{g, 1}, {g, 0}, {g, 17}, {g, -5}, {count, 2}, {-1, 2}, {65536 + g, 2}};
  for (const TCase& c : cases) {
    services.SetControlFlag(c.gaika, c.player, true);
    EXPECT_FALSE(services.GetControlFlag(c.gaika, c.player)) << c.gaika << " " << c.player;
  }
  EXPECT_EQ(l.flags, LAIKA_NO_ATTACK);
}

TEST_F(ConsoleAIServicesTest, NeighboursCountTheSettlementsThePlayerOwns) {
  // Area 1 borders 2, 3 and 4; 2 and 3 hold settlements 0 and 1, 4 none.
  CVXGlobalAI handMade;
  handMade.GAIKAs.resize(5);
  handMade.GAIKAs[1].adj = {2, 3, 4};
  handMade.GAIKAs[1].adjcount = 3;
  handMade.GAIKAs[2].adj = {1};
  handMade.GAIKAs[2].adjcount = 1;
  handMade.GAIKAs[2].settlement = 0;
  handMade.GAIKAs[3].settlement = 1;
  g_GlobalAI = &handMade;
  // Settlement numbers in the areas are positions in this list, so it is emptied before the two
  // are added as 0 and 1. Owner 1 counts from 0 and is player 2 in the calls below.
  map->GetSettlements().clear();
  for (const i32 owner : {1, 1}) {
    auto settlement = std::make_unique<CVXSettlement>();
    settlement->SetPlayer(owner);
    map->GetSettlements().push_back(std::move(settlement));
  }
  struct TCase {
    i32 gaika;
    i32 player;
    i32 neighbours;
  };
  // Only the settlements of bordering areas count, not the area's own: area 2 holds settlement 0
  // but borders only area 1, which has none, so it gives 0. Areas and players out of range also
  // give 0.
  const TCase cases[] = {{1, 2, 2}, {1, 1, 0}, {2, 2, 0}, {4, 2, 0}, {5, 2, 0}, {1, 0, 0}, {1, 17, 0}, {-1, 2, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(services.ControlledNeighbors(c.gaika, c.player), c.neighbours) << c.gaika << " " << c.player;
  }
  // The owner is looked up at each call, so handing over one settlement moves one neighbour from
  // player 2 to player 5 without the areas being built again.
  static_cast<CVXSettlement&>(*map->GetSettlements()[1]).SetPlayer(4);
  EXPECT_EQ(services.ControlledNeighbors(1, 2), 1);
  EXPECT_EQ(services.ControlledNeighbors(1, 5), 1);
  // The hand-made AI is local to this test and ends before TearDown runs, so the pointer is
  // cleared here. It also shows that the answer without a global AI is 0.
  g_GlobalAI = nullptr;
  EXPECT_EQ(services.ControlledNeighbors(1, 2), 0);
}

}  // namespace
}  // namespace ai_test
