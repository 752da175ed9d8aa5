// The AI's debug functions: what they print on the game's console about
// areas, variables and players, the names they give, and the view they move.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/Projection.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ViewNatives.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/support/SeamScopes.h"

namespace ai_test {
namespace {

// A view of 400 x 300 whose centre (200, 150) maps to itself; player 3 is local.
struct TView : IVXViewScriptGame {
  TRect view{0, 0, 400, 300};
  bool GetViewRect(TRect& rect) override {
    rect = view;
    return true;
  }
  void SetViewRect(const TRect& rect) override { view = rect; }
  bool GetMapBounds(TRect& bounds) override {
    bounds = {0, 0, 4096, 4096};
    return true;
  }
  i32 LocalPlayerNumber() override { return 3; }
};

// Player 3 (index 2) has an AI holding GAIKA 2 with "GS_HOLD"; the global AI
// has four areas (2: centre (700, 900), two squads; 3: settlement 1, which is
// no settlement of the game) on a 4 x 4 grid of area 3, and water LSA 1.
class AIDebugTest : public AITest {
 public:
  const char* Fixture() const override { return "orders"; }
  void SetUp() override {
    AITest::SetUp();
    global.GAIKAs.resize(4);
    global.GAIKAs[2].ptm = {700, 900};
    global.GAIKAs[2].squads = std::make_unique<std::deque<u32>>(std::deque<u32>{0x12, 0x22});
    global.GAIKAs[3].ptm = {100, 100};
    global.GAIKAs[3].settlement = 1;
    global.LSAs.resize(3);
    global.LSAs[1].type = LSA_WATER;
    global.LSAs[2].type = LSA_LAND;
    global.slotresx = 4;
    global.slotresy = 4;
    global.GAIKASlots.assign(16, 3);
    g_GlobalAI = &global;
    SetScriptDebugSink([](const char* text, void* self) { *static_cast<std::string*>(self) += text; }, &written);
  }
  void TearDown() override {
    SetScriptDebugSink(nullptr, nullptr);
    g_GlobalAI = nullptr;
    AITest::TearDown();
  }
  // Runs a script of the text in a general slot of the AI.
  void Run(CVXAI& ai, const std::string& body) {
    const std::string name = "debug" + std::to_string(++runs) + ".vs";
    ASSERT_EQ(registry->CompileAndStore(name.c_str(), body.c_str(), "void", false), nullptr) << body;
    ASSERT_EQ(ai.StartScript(10, name.c_str(), 0, AI_SCRIPT_INTERVAL), nullptr);
    AdvanceTo(Now() + 1);
  }

  CVXGlobalAI global;
  TServiceScope<IVXNotificationParts, TAIConsoleLines> console{g_NotificationParts};
  TServiceScope<IVXViewScriptGame, TView> view{g_ViewScriptGame};
  std::string written;
  i32 runs = 0;
};

TEST_F(AIDebugTest, TheAIsViewOfAreasVariablesAndPlayersIsPrinted) {
  CVXAI& ai = MakeAI(2, "", 2);
  ai.SetGAIKAStrategy(2, static_cast<u16>(FindAIConstValue("GS_HOLD")));
  ai.Vars = {0, 0x13, 5};  // AIMV_Spare, AIMV_Targets, Reserve
  struct Case {
    const char* call;
    std::vector<std::string> lines;
  } const cases[] = {
      {"AIV(3, \"AIMV_\");", {"AIVars for player 3 (AIMV_*):", "  AIMV_Spare = 0", "  AIMV_Targets = 0013 (0, 1, 4)"}},
      {"AIV(3);",
       {"AIVars for player 3 (*):", "  AIMV_Spare = 0", "  AIMV_Targets = 0013 (0, 1, 4)", "  Reserve = 5"}},
      {"AIV(3, \"Res\");", {"AIVars for player 3 (Res*):", "  Reserve = 5"}},
      {"AIV(4);", {"No AI for player 4"}},
      {"AIV(17);", {"No AI for player 17"}},
      {"DbgAI(3);", {"Player 3 AI: \"\", difficulty: 2"}},
      {"DbgAI(0);", {"No AI for player 0"}},
      {"GAIKA::Dump(GetGAIKA(2));", {"<empty> GAIKA 2 at (700,900): squads: 2", "  Player 3: GS_HOLD"}},
      {"GAIKA::Dump(GetGAIKA(3));", {"<unknown settlement type> GAIKA 3 at (100,100): squads: 0"}},
      {"GAIKA::Dump(GetGAIKA(4));", {}},
      {"PrGAIKAStrat(GetGAIKA(2), 3);", {"GetGAIKAStrat for GAIKA 2 is GS_NONE"}},
      {"PrGAIKAStrat(GetGAIKA(2), 17);", {}},
      {"vg(0);", {}},
      {"vg(2);", {"<empty> GAIKA 2 at (700,900): squads: 2", "  Player 3: GS_HOLD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    console.impl.lines.clear();
    Run(ai, std::string("// void\n") + c.call);
    EXPECT_EQ(console.impl.lines, c.lines);
  }
  // vg centred the view on the area's centre, seen on the slanted ground.
  EXPECT_EQ(view.impl.view.GetCenter(), (TPoint{700, FlatScreenY(900)}));
}

TEST_F(AIDebugTest, StatesStrategiesAreasAndLSAsAreNamed) {
  CVXAI& ai = MakeAI(2, "", 2);
  const i32 hold = FindAIConstValue("GS_HOLD");
  Run(ai, "// void\n"
          "Write(SS_STR(0)); Write(\",\"); Write(SS_STR(-4)); Write(\",\"); Write(GS_STR(0)); Write(\",\");\n"
          "Write(GS_STR(" + std::to_string(hold) + ")); Write(\",\");\n"
          "Write(LsaStr(1)); Write(\",\"); Write(LsaStr(2)); Write(\",\"); Write(LsaStr(99)); Write(\",\");\n"
          "Write(GAIKA::ID(ViewGAIKA())); Breakpoint(); dp(50);");
  EXPECT_EQ(written, "SS_IDLE,SS_IDLE,GS_NONE,GS_HOLD,water,ground,ground,3");
}

}  // namespace
}  // namespace ai_test
