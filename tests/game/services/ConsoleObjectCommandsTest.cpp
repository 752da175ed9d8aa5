// The console's commands over objects: the selected unit, building,
// settlement and squad by kind, Spawn's blocks, the unit probes and dumps,
// the AI's aids with and without an AI, and the pathfinder's file.

#include "game/services/ConsoleObjectCommands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/render/Overlay.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/services/ConsoleMapCommands.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "zovm/file/CBufFile.h"

namespace env_test {
namespace {

constexpr u16 TEST_SQUAD_TYPE = 41;

// A fresh squad is 0, the same value selsq() gives when no unit is selected.
i32 SquadConstruct(TScriptStack& s, const void*) {
  s.Push<i32>(0);
  return SCRIPT_CONTINUE;
}
// Copy and drop move the stack pointer by the 4 bytes given as the type's size at registration. If
// the numbers disagreed, whatever lies above on the script stack would be read from the wrong
// place.
i32 SquadCopy(TScriptStack& s, const void* from) {
  std::memmove(s.sp, from, 4);
  s.sp += 4;
  return SCRIPT_CONTINUE;
}
i32 SquadDrop(TScriptStack& s, const void*) {
  s.sp -= 4;
  return SCRIPT_CONTINUE;
}

// The AI's squad type as its registrar makes it: four bytes, an int at heart.
i32 RegisterTestSquadType(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterType("Squad", TEST_SQUAD_TYPE, 4, SquadConstruct, SquadCopy, SquadDrop, nullptr,
                                     nullptr));
  // With int as its base a Squad can go where an int is wanted, as in Note(selsq()).
  vm.SetBaseType(TEST_SQUAD_TYPE, SCRIPT_TYPE_INT);
  // This signature lets NoteObj take a Settlement, which the selection test needs for
  // NoteObj(sels()).
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteObj, "NoteObj", "void, Settlement s"));
  return 0;
}

// The defaulted comparison covers class, player and position, so whole lists of placements can be
// compared, order included.
struct TPlaced {
  std::string className;
  i32 player;
  TPoint at;
  bool operator==(const TPlaced&) const = default;
};

struct TObjectsTestGame : IVXConsoleObjects {
  std::vector<THandle> SelectedHandles() override { return selection; }
  // One building at most has a settlement. Any other gets HANDLE_NONE, which is how the lone hut
  // differs from the settled one.
  THandle SettlementOf(CHandleObject& building) override {
    return building.handle == settledBuilding ? settlement : HANDLE_NONE;
  }
  // The number is derived from the handle, so it identifies the unit asked about: handle 5 gives
  // 83. The added 3 also keeps it apart from the 0 that means no squad.
  i32 SquadOf(CHandleObject& unit) override { return static_cast<i32>(unit.handle) * 16 + 3; }
  bool UnitStats(CHandleObject&, TConsoleUnitStats& out) override {
    // The values are filled by position, so they must follow the field order of TConsoleUnitStats.
    // They differ from one another, so a mixed-up line in DumpStats would show.
    out = {220, 14, 22, 3, 2, 1500, 4};
    return true;
  }
  bool UnitProbe(CHandleObject&, TConsoleUnitProbe& out) override {
    out.player = 2;
    return true;
  }
  // The method depends on whether the handle is odd, so a test can work out the expected text from
  // the handle alone.
  std::string RunningMethod(CHandleObject& object) override { return object.handle % 2 ? "attack" : "idle"; }
  // Two class names are known. Any other yields HANDLE_NONE and records nothing, which is what
  // _Place reports as a failure.
  THandle Place(const std::string& className, i32 player, TPoint at) override {
    if (className != "GAxeman" && className != "Hut") return HANDLE_NONE;
    placed.push_back({className, player, at});
    return 1;
  }
  std::vector<i32> SettlementBuildingCounts() override { return counts; }
  // The fixed id 7 lets the dump test check that CloseDump is called with the id handed out here.
  u32 ShowDump(const std::string& text) override {
    dumps.push_back(text);
    return 7;
  }
  bool DumpAnswered(u32) override { return answered; }
  void CloseDump(u32 id) override { closed.push_back(id); }

  std::vector<THandle> selection;
  THandle settledBuilding = HANDLE_NONE;
  THandle settlement = HANDLE_NONE;
  std::vector<TPlaced> placed;
  std::vector<i32> counts;
  std::vector<std::string> dumps;
  std::vector<u32> closed;
  bool answered = false;
};

struct TObjectsTestView : IVXConsoleView {
  void CenterView(TPoint at) override { centred.push_back(at); }
  // This is the one point at which TObjectsTestAI finds a GAIKA, so a command that asks about any
  // other place gets -1.
  TPoint ViewCentre() override { return {640, 480}; }
  void RedrawViewTerrain() override { ++terrainRedraws; }
  std::vector<TPoint> centred;
  i32 terrainRedraws = 0;
};

// It draws nothing; its address is what IsMapOverlay looks for.
i32 TestGAIKAOverlay(CDC&, const TRect&) { return 0; }

struct TObjectsTestAI : IVXConsoleAI {
  bool Exists() override { return true; }
  void BuildScratchAreas() override { ++builds; }
  TMapOverlay GAIKAOverlay() override { return &TestGAIKAOverlay; }
  // The path is recorded and no picture is written. The null result means success.
  TErrorId SaveGAIKABitmap(const char* path) override {
    pictures.emplace_back(path);
    return nullptr;
  }
  i32 GAIKAAt(TPoint at) override { return at.x == 640 && at.y == 480 ? 12 : -1; }
  // The weights keep the arguments apart in the sum: GAIKA 12 with players 1 and 2 gives 12 + 100
  // + 2000 = 2112, while swapped players would give 1212.
  i32 EnemySquadsIn(i32 gaika, i32 p1, i32 p2) override { return gaika + p1 * 100 + p2 * 1000; }
  std::string StrategyOf(i32 gaika, i32 player) override { return "defend" + std::to_string(gaika + player); }
  i32 builds = 0;
  std::vector<std::string> pictures;
};

class ConsoleObjectCommandsTest : public EnvScriptTest {
 public:
  void SetUp() override {
    EnvScriptTest::SetUp();
    // Again with the squad type in place, as the game registers it before the console.
    g_ScriptVM.Shutdown();
    // The object types and Squad are registered before the console's bindings, whose signatures
    // refer to them. The VM therefore has to be shut down and started again with the full list.
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterTestSquadType, &RegisterEnvBindings,
                                           &RegisterConsoleBindings, &RegisterEnvTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    const TClassRegistrar classRegistrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(classRegistrars);
    g_SCRegistry = &classes;
    // Make can instantiate only classes added here. Both are bare script classes; whether an
    // object counts as a unit or a building comes from the flags passed to Make.
    for (const char* name : {"Unit", "Hut"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      classes.AddClass(std::move(c));
    }
  }
  // The objects go first, while the classes they were made from still exist. The global pointer
  // and the registry follow, and the base fixture comes last.
  void TearDown() override {
    objects.clear();
    g_SCRegistry = nullptr;
    DestroyClassRegistry();
    EnvScriptTest::TearDown();
  }
  // A map object of the class with the flags, kept by the test.
  THandle Make(const char* className, u32 flags) {
    CVXMapObj* object = nullptr;
    EXPECT_EQ(classes.Instantiate(className, &object), nullptr);
    object->dwFlags |= flags;
    // The fixture takes ownership here, so the handle returned stays valid until TearDown clears
    // the list.
    objects.emplace_back(object);
    return object->handle;
  }

  CVXSCRegistry classes;
  std::vector<std::unique_ptr<CVXMapObj>> objects;
  TServiceScope<IVXConsoleObjects, TObjectsTestGame> game2{g_ConsoleObjects};
  TServiceScope<IVXConsoleView, TObjectsTestView> view{g_ConsoleView};
};

TEST_F(ConsoleObjectCommandsTest, SelectionCommandsAnswerOnlyForTheirKind) {
  const THandle unit = Make("Unit", MAPOBJ_UNIT);
  const THandle building = Make("Hut", MAPOBJ_BUILDING);
  const THandle lone = Make("Hut", MAPOBJ_BUILDING);
  game2.impl.settledBuilding = building;
  game2.impl.settlement = 77;
  const std::string none = "obj " + std::to_string(HANDLE_NONE);
  struct TCase {
    std::vector<THandle> selection;
    std::vector<std::string> notes;  // selu, selb, sels, selsq
  };
  // Only the first selected object decides. With a unit ahead of a building, selu() and selsq()
  // answer while selb() and sels() give nothing; the other way round it is reversed. The lone hut
  // answers selb() but has no settlement to give.
  const TCase cases[] = {
      {{}, {none, none, none, "0"}},
      {{unit, building}, {"obj " + std::to_string(unit), none, none, std::to_string(unit * 16 + 3)}},
      {{building, unit}, {none, "obj " + std::to_string(building), "obj 77", "0"}},
      {{lone}, {none, "obj " + std::to_string(lone), none, "0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.notes[0] + " " + c.notes[1]);
    game2.impl.selection = c.selection;
    // Notes pile up over successive runs, so each case starts from an empty list.
    Notes().clear();
    ASSERT_TRUE(Run("NoteObj(selu()); NoteObj(selb()); NoteObj(sels()); Note(selsq());"));
    EXPECT_EQ(Notes(), c.notes);
  }
}

TEST_F(ConsoleObjectCommandsTest, SpawnMakesTwoBoundedBlocksAndCentresTheView) {
  ASSERT_TRUE(Run("Spawn(2, 1);"));
  // Each argument is the side of a square: 2 gives four units for player 0 and 1 gives one for
  // player 1. Units stand 55 apart, with y advancing before x. The view goes to x = 3000, midway
  // between the blocks' starts at 2500 and 3500.
  const std::vector<TPlaced> expected = {{"GAxeman", 0, {2500, 1700}},
                                         {"GAxeman", 0, {2500, 1755}},
                                         {"GAxeman", 0, {2555, 1700}},
                                         {"GAxeman", 0, {2555, 1755}},
                                         {"GAxeman", 1, {3500, 1700}}};
  EXPECT_EQ(game2.impl.placed, expected);
  EXPECT_EQ(view.impl.centred, (std::vector<TPoint>{{3000, 1700}}));

  struct TCase {
    i32 our;
    i32 enemy;
    size_t count;
    size_t ours;
  };
  const i32 side = SPAWN_SIDE_LIMIT;
  // Each side is limited before it is squared, so the largest i32 gives SPAWN_SIDE_LIMIT squared
  // and no overflow. Negative sides count as 0 without disturbing the other block: -5 and 3 give 0
  // + 9 places, none of them for player 0.
  const TCase cases[] = {{0, 0, 0, 0},       {-5, 3, 9, 0},        {1, -2147483647 - 1, 1, 1},
                         {2147483647, 0, size_t(side * side), size_t(side * side)},
                         {100, 100, size_t(2 * side * side), size_t(side * side)}};
  for (const TCase& c : cases) {
    const std::vector<TSpawnPlace> places = SpawnPlaces(c.our, c.enemy);
    EXPECT_EQ(places.size(), c.count) << c.our << " " << c.enemy;
    EXPECT_EQ(static_cast<size_t>(std::count_if(places.begin(), places.end(),
                                                 [](const TSpawnPlace& p) { return p.player == 0; })),
              c.ours);
  }
}

TEST_F(ConsoleObjectCommandsTest, UnitProbesPrintPerObjectAndStayQuietOtherwise) {
  const THandle a = Make("Unit", MAPOBJ_UNIT);
  const THandle b = Make("Unit", MAPOBJ_UNIT);
  const THandle hut = Make("Hut", MAPOBJ_BUILDING);
  const std::string ua = std::to_string(a), ub = std::to_string(b);
  struct TCase {
    std::vector<THandle> selection;
    std::string call;
    std::vector<std::string> lines;
  };
  // Expected lines are the full output, in order. USR prints one line for each selected object,
  // DumpStats ends with a blank line, and it prints nothing for a hut or for 65535. The three
  // commands run with nothing selected print a single line between them.
  const TCase cases[] = {
      {{a, b}, "USR;",
       {"unit " + ua + "(Unit) is running " + (a % 2 ? "attack" : "idle"),
        "unit " + ub + "(Unit) is running " + (b % 2 ? "attack" : "idle")}},
      {{}, "USR;", {"UnitScriptRunning: no selection, man!"}},
      {{}, "DumpStats(TestObj(" + std::to_string(hut) + "));", {}},
      {{}, "DumpStats(TestObj(65535));", {}},
      {{},
       "DumpStats(TestObj(" + ua + "));",
       {"Max health = 220", "Attack = (14-22)", "DefenseSlash 3", "DefensePierce 2", "Experience = 1500",
        "Level = 4", ""}},
      {{hut}, "DebugSelected;", {"The first selected object is not an unit!!!"}},
      {{}, "DebugSelected; _DbgSel; ChangeFormation(\"wedge\");", {"The first selected object is not an unit!!!"}},
      {{a}, "DebugSelected;", {}},
      {{}, "_Place(\"NoSuchClass\", 10, 10);", {"Could not create object!"}},
      {{}, "_Place(\"Hut\", 10, 20);", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    game2.impl.selection = c.selection;
    console.impl.lines.clear();
    ASSERT_TRUE(Run(c.call));
    EXPECT_EQ(console.impl.lines, c.lines);
  }
  // Checked once after all the cases: only the Hut was placed, for player 0, and the unknown class
  // left no entry.
  EXPECT_EQ(game2.impl.placed, (std::vector<TPlaced>{{"Hut", 0, {10, 20}}}));
}

TEST_F(ConsoleObjectCommandsTest, SettlementCountListsEverySlot) {
  // The header counts slots, not living settlements: three here, though the -1 stands for an empty
  // one. A 0 is different, a settlement that exists but has no buildings.
  game2.impl.counts = {3, -1, 0};
  ASSERT_TRUE(Run("SettlementCount;"));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"Settlement count: 3", "  3 building(s)",
                                                          "  this settlement is NULL", "  0 building(s)"}));
}

TEST_F(ConsoleObjectCommandsTest, DumpObjShowsTheDumpAndClosesAnAnsweredDialog) {
  game2.impl.selection = {Make("Unit", MAPOBJ_UNIT)};
  // Answered by the second slice: closed then.
  game2.impl.answered = true;
  // The note after DumpObj proves that the script resumed once the dialog had been dealt with.
  ASSERT_TRUE(Run("DumpObj; Note(1);"));
  ASSERT_EQ(game2.impl.dumps.size(), 1u);
  EXPECT_FALSE(game2.impl.dumps[0].empty());
  EXPECT_EQ(game2.impl.closed, (std::vector<u32>{7}));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1"}));
  // Unanswered: the script goes on and the dialog stays for the user.
  game2.impl.answered = false;
  ASSERT_TRUE(Run("DumpObj; Note(2);"));
  // The list still holds the single 7 from the first run, so the unanswered dialog was not closed.
  EXPECT_EQ(game2.impl.closed, (std::vector<u32>{7}));
  // Nothing selected: no dialog, no wait.
  game2.impl.selection.clear();
  ASSERT_TRUE(Run("DumpObj; Note(3);"));
  // Two dumps come from the earlier runs and none from this one, yet the third note shows the
  // script went on.
  EXPECT_EQ(game2.impl.dumps.size(), 2u);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ConsoleObjectCommandsTest, AnimStateFollowsThePendingAnimation) {
  struct TCase {
    bool done;
    i32 state;
    i32 answer;
  };
  // The flag chooses the range. When done is true, states from 28 up are answered less 28, so 35
  // gives 7, and lower ones give -1. When it is false, 0 to 27 are answered unchanged and anything
  // else gives -1.
  const TCase cases[] = {{true, 28, 0}, {true, 35, 7}, {true, 27, -1}, {true, -1, -1},
                         {false, 0, 0}, {false, 27, 27}, {false, 28, -1}, {false, -1, -1}};
  for (const TCase& c : cases) EXPECT_EQ(ConsoleAnimState(c.done, c.state), c.answer) << c.done << " " << c.state;
}

TEST_F(ConsoleObjectCommandsTest, AICommandsSayWhenNoAIRuns) {
  const u32 overlays = GetMapOverlayCount();
  ASSERT_TRUE(Run("LSA; GAIKAFD; ESG(1, 2); GS(3);"));
  // Four commands, four identical lines: each one reports the missing AI for itself, and neither
  // the overlays nor the terrain are touched.
  EXPECT_EQ(console.impl.lines, std::vector<std::string>(4, AI_MISSING_LINE));
  EXPECT_EQ(GetMapOverlayCount(), overlays);
  EXPECT_EQ(view.impl.terrainRedraws, 0);
}

TEST_F(ConsoleObjectCommandsTest, GAIKAOverlayTwiceLeavesTheOverlaysAsTheyWere) {
  TServiceScope<IVXConsoleAI, TObjectsTestAI> ai{g_ConsoleAI};
  const u32 overlays = GetMapOverlayCount();
  ASSERT_TRUE(Run("GAIKAFD;"));
  EXPECT_TRUE(IsMapOverlay(&TestGAIKAOverlay));
  ASSERT_TRUE(Run("GAIKAFD;"));
  EXPECT_FALSE(IsMapOverlay(&TestGAIKAOverlay));
  EXPECT_EQ(GetMapOverlayCount(), overlays);
  // The picture is saved and the terrain redrawn on both runs, when the overlay goes on and when
  // it comes off.
  EXPECT_EQ(ai.impl.pictures, (std::vector<std::string>{"Developer/GAIKA.debug.bmp", "Developer/GAIKA.debug.bmp"}));
  EXPECT_EQ(view.impl.terrainRedraws, 2);
  // All three commands but LSA work on GAIKA 12, the one at the view's centre. ESG(-4, 0) gives 12
  // - 400 + 0 = -388, so a negative player reaches the AI unchanged, and GS(3) gives 12 + 3 = 15.
  ASSERT_TRUE(Run("LSA; ESG(1, 2); ESG(-4, 0); GS(3);"));
  EXPECT_EQ(ai.impl.builds, 1);
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"Enemy squads in GAIKA 12 = 2112",
                                                          "Enemy squads in GAIKA 12 = -388",
                                                          "GAIKA 12 is running defend15"}));
}

TEST_F(ConsoleObjectCommandsTest, PathfinderFileNeedsAPathfinderAndKeepsItOnABadLoad) {
  // The pathfinder is a global that outlives this test, so it is set aside here and put back at
  // the end.
  CVXPathfinder* const before = g_Pathfinder;
  g_Pathfinder = nullptr;
  EXPECT_EQ(SavePathfinderFile(PATHFINDER_FILE), ERR_NOTFOUND);
  // Saving and loading without a pathfinder are not script errors, and no file may appear either
  // in the test's folder or under Developer.
  ASSERT_TRUE(Run("PFPersist(true); PFPersist(false);"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/" + PATHFINDER_FILE));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Developer/" + PATHFINDER_FILE));
  // In the run of 0xff bytes any size or count read from the stream has all its bits set, which
  // the loader must reject with an error.
  const std::string cases[] = {"", "garbage that is no stream", std::string(64, '\xff')};
  for (const std::string& bytes : cases) {
    // CBufFile works on a buffer the caller provides, so the bytes are copied into a vector that
    // is declared first and outlives the file.
    std::vector<u8> data(bytes.begin(), bytes.end());
    CBufFile file(data.data(), static_cast<u32>(data.size()));
    EXPECT_NE(LoadPathfinderFile(file), nullptr);
    // A failed load must not install a partly read pathfinder: the global stays as it was, here
    // null.
    EXPECT_EQ(g_Pathfinder, nullptr);
  }
  g_Pathfinder = before;
}

}  // namespace
}  // namespace env_test
