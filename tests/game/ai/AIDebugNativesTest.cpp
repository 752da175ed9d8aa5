// The AI's debug functions: what they print on the game's console about
// areas, squads, armies, variables and players, the names they give, the
// view they move and the squads they select.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/Projection.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXShip.h"
#include "game/modes/UserInput.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ViewNatives.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/game/ai/AINativeCall.h"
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

// The selection the squad functions see and make: firstSelected is the
// current selection's first object.
struct TSquadSelection : IVXUserInput {
  void ClearSelection(bool) override { ++clears; }
  void AddToSelection(CVXMapObj* object, bool) override { added.push_back(object); }
  THandle FirstSelected() override { return firstSelected; }
  THandle firstSelected = HANDLE_NONE;
  i32 clears = 0;
  std::vector<CVXMapObj*> added;
};

// Player 3's army (index 2): squad 1 of two units (the leader first) bound
// for area 2, where its AI holds; squad 2 empty, bound for area 3, where it
// runs nothing.
class AIDebugSquadTest : public AIDebugTest {
 public:
  static constexpr i32 PLAYER = 2;
  void SetUp() override {
    AIDebugTest::SetUp();
    ResetSquadLists();
    auto army = std::make_unique<CVXArmy>();
    for (u32 i = 0; i < 3; ++i) {
      army->Squads.push_back(std::make_unique<TVXSquad>());
      army->Squads.back()->Id = MakeSquadWord(PLAYER, i);
    }
    TVXSquad& one = *army->Squads[1];
    one.Eval = 250;
    one.SrcGAIKA = 1;
    one.GAIKAIn = 2;
    one.DestGAIKA = 2;
    one.Flags = SF_NOAI | SF_LOCKED;
    // Made here: the fixture's set-up renews the handle table.
    units.clear();
    for (i32 i = 0; i < 3; ++i) units.push_back(std::make_unique<CVXShip>(nullptr, THandleKind::SYNC));
    for (CVXShip* unit : {&Leader(), &Second()}) {
      unit->dwFlags |= MAPOBJ_UNIT;
      unit->squad = one.Id;
      one.Units.Add(unit->handle);
    }
    army->Squads[2]->DestGAIKA = 3;
    army->ClassCount = {{"GAxeman", 3}, {"RArcher", 0}, {"GaulAxeman", 2}, {"TeutonWolf", 1}, {"Boar", 1}};
    players.impl.records[PLAYER].army = std::move(army);
    CVXAI& ai = MakeAI(PLAYER, "", 2);
    ai.SetGAIKAStrategy(2, static_cast<u16>(FindAIConstValue("GS_HOLD")));
  }
  void TearDown() override {
    ResetSquadLists();
    for (CVXPlayer& p : players.impl.records) p.army.reset();
    units.clear();
    AIDebugTest::TearDown();
  }
  CVXShip& Leader() { return *units[0]; }
  CVXShip& Second() { return *units[1]; }
  CVXShip& Loner() { return *units[2]; }
  std::vector<std::string> Printed(const char* name, const std::vector<TNativeArg>& args) {
    console.impl.lines.clear();
    (void)CallAINative(name, args);
    return console.impl.lines;
  }

  TServiceScope<IVXGamePlayers, TAIPlayerRecords> players{g_GamePlayers};
  std::vector<std::unique_ptr<CVXShip>> units;
};

TEST_F(AIDebugSquadTest, SquadsListsAndArmiesArePrinted) {
  const std::string one = "Squad 1(3)[250/2], SrcGAIKA: 1, GAIKAIn 2, DestGAIKA 2, AIOrderDest 0, State SS_IDLE, "
                          "Flags: 0009, Strat: GS_HOLD";
  const std::string two = "Squad 2(3)[0/0], SrcGAIKA: 0, GAIKAIn 0, DestGAIKA 3, AIOrderDest 0, State SS_IDLE, "
                          "Flags: 0000, Strat: <none>";
  struct Case {
    i32 word;
    std::vector<std::string> lines;
  } const cases[] = {{0, {}}, {0x12, {one}}, {0x22, {two}}, {0x52, {}}, {0x13, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Printed("Squad::Dump", {c.word}), c.lines);
  }

  // A list prints from its cursor to its end once, and again after a rewind.
  const i32 list = SquadListAlloc();
  for (u32 word : {0x12u, 0x40u, 0x22u}) SquadListAdd(list, word);
  (void)SquadListGet(list)->cursor++;
  for (const auto& want : {std::vector<std::string>{two}, std::vector<std::string>{}}) {
    SquadListRetain(list);  // the copy a script passes
    EXPECT_EQ(Printed("SquadList::Dump", {list}), want);
  }
  SquadListGet(list)->cursor = 0;
  SquadListRetain(list);
  EXPECT_EQ(Printed("SquadList::Dump", {list}), (std::vector<std::string>{one, two}));
  EXPECT_EQ(SquadListGet(list)->holders, 1u);
  EXPECT_TRUE(Printed("SquadList::Dump", {SQUAD_LIST_NONE}).empty());

  // The named classes in their order, then the army's others by name.
  EXPECT_EQ(Printed("DbgArmy", {3}),
            std::vector<std::string>{"Player 3 Army:   GAxeman: 3\n  TeutonWolf: 1\n  Boar: 1\n  GaulAxeman: 2\n"});
  for (i32 id : {1, 0, 17}) EXPECT_EQ(Printed("DbgArmy", {id}), std::vector<std::string>{"Player " + std::to_string(id) + " Army: "});
}

TEST_F(AIDebugSquadTest, SquadsAreSelectedWholeOrByTheirLeader) {
  TServiceScope<IVXUserInput, TSquadSelection> input(g_UserInput);
  const std::vector<CVXMapObj*> whole{&Leader(), &Second()}, head{&Leader()};
  Loner().dwFlags |= MAPOBJ_UNIT;
  struct Case {
    const char* name;
    THandle selected;
    std::vector<TNativeArg> args;
    std::vector<CVXMapObj*> added;
  } const cases[] = {
      {"SelSquad", Second().handle, {}, whole},
      {"SelSquadLeader", Second().handle, {}, head},
      {"SelSquad", Loner().handle, {}, {}},
      {"SelSquad", HANDLE_NONE, {}, {}},
      {"SelSquad", HANDLE_NONE, {3, 1}, whole},
      {"SelSquad", HANDLE_NONE, {3, 2}, {}},
      {"SelSquad", HANDLE_NONE, {3, 9}, {}},
      {"SelSquad", HANDLE_NONE, {3, -1}, {}},
      {"SelSquad", HANDLE_NONE, {17, 1}, {}},
      {"SelSquad", HANDLE_NONE, {0, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.args.size() << " " << c.selected);
    input.impl = {};
    input.impl.firstSelected = c.selected;
    (void)CallAINative(c.name, c.args);
    EXPECT_EQ(input.impl.clears, 1);
    EXPECT_EQ(input.impl.added, c.added);
  }
  // An object that is not a unit, though it keeps a squad word, selects nothing.
  Second().dwFlags &= ~MAPOBJ_UNIT;
  input.impl = {};
  input.impl.firstSelected = Second().handle;
  (void)CallAINative("SelSquad", {});
  EXPECT_TRUE(input.impl.added.empty());
}

}  // namespace
}  // namespace ai_test
