// Gates: the grille's timeline, breaking and repairing, the passage line on
// the passability grid, paths through and around a gate, the walls test,
// looking around, the script functions and the saved gate.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/GridCells.h"
#include "engine/world/PathServices.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXGate.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/BuildPaths.h"

namespace {

using bldg_test::BldgTest;

// Each player sees what it owns.
class CGateOwnSight : public IVXWorldPlayers {
 public:
  u32 SeeFlags(i32 player) override { return 1u << player; }
};

// The sounds played, by name.
class CGateSounds : public IVXWorldObjects {
 public:
  void PlaySoundFile(const char* file, i32, i32, TPoint, u32, i32) override { played.emplace_back(file); }
  i32 Count(const char* name) const { return static_cast<i32>(std::count(played.begin(), played.end(), name)); }
  std::vector<std::string> played;
};

// The gate's entity: two standing states, three layers (the grille is the
// third), the passage from 64 above the position to 64 below it.
constexpr TPoint GATE_PASS_A{0, -64};
constexpr TPoint GATE_PASS_B{0, 64};

class GateTest : public BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterGateBindings}; }
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    auto gate = bldg_test::BldgEntity(2, {{GATE_PASS_A.x, GATE_PASS_A.y, 5}, {GATE_PASS_B.x, GATE_PASS_B.y, 5}}, false);
    gate->layerCount = 3;
    entities->entities["bldg_gate"] = std::move(gate);
    AddFixtureClasses("gates");
    if (HasFatalFailure()) return;
    view.SetViewRect({0, 0, 2047, 2047});
    sight.emplace(g_WorldPlayers);
    sounds.emplace(g_WorldObjects);
  }
  void TearDown() override {
    sounds.reset();
    sight.reset();
    BldgTest::TearDown();
  }

  CVXGate* MakeGate(TPoint pos = {1024, 1024}, i32 player = 0) {
    auto* gate = ObjectCast<CVXGate>(Make("Gate", player, pos));
    EXPECT_NE(gate, nullptr);
    return gate;
  }
  // The due time of the gate's thread.
  static u32 GateDue(CVXGate& gate) {
    const TVXThread* thread = gate.FindThread(GATE_THREAD_ID);
    EXPECT_NE(thread, nullptr);
    return thread ? thread->time : 0;
  }
  // Runs a gate script with g the gate; its int.
  static i32 Run(const std::string& text, THandle gate) {
    return scriptobj_test::RunTypedIntScript(text, "Gate g", {gate});
  }
  // The gate loaded in place of the saved one.
  CVXGate* LoadedGate() {
    for (auto& [handle, object] : made) {
      if (auto* gate = ObjectCast<CVXGate>(object)) return gate;
    }
    return nullptr;
  }

  CGateSounds& Sounds() { return sounds->impl; }

  std::optional<TServiceScope<IVXWorldPlayers, CGateOwnSight>> sight;
  std::optional<TServiceScope<IVXWorldObjects, CGateSounds>> sounds;
  CVXVisibleManager view;
};

// Told to open, the gate starts at its thread's next run t0 and rises 70 in
// 2000: passable from 22 on, fully open at t0 + 2030; one "GateOpen".
TEST_F(GateTest, OpeningFollowsItsTimeline) {
  CVXGate* gate = MakeGate();
  RunTo(Now() + 1);
  ASSERT_EQ(gate->firstRunDone, 1);
  EXPECT_EQ(Run("g.OpenNow(); return g.IsClosed();", gate->handle), 0);
  EXPECT_EQ(gate->targetState, GATE_OPEN);
  EXPECT_EQ(gate->opening, 0);
  const u32 t0 = GateDue(*gate);
  const struct {
    u32 at;
    i32 opening;
    bool passable, opened;
  } steps[] = {
      {0, 0, false, false},    {560, 19, false, false}, {630, 22, true, false},
      {1050, 36, true, false}, {1960, 68, true, false}, {2030, 70, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    RunTo(t0 + step.at);
    EXPECT_EQ(gate->opening, step.opening);
    EXPECT_EQ(gate->IsPassable(), step.passable);
    EXPECT_EQ(Run("return g.IsOpened();", gate->handle), step.opened ? 1 : 0);
  }
  EXPECT_EQ(gate->moveDuration, 2000);
  EXPECT_EQ(gate->moveStartTime, static_cast<i32>(t0));
  // At rest the movement ends and the thread turns to its slower period.
  RunTo(t0 + 2100);
  EXPECT_EQ(gate->moving, 0);
  EXPECT_EQ(GateDue(*gate), t0 + 2100 + GATE_REST_PERIOD);
  EXPECT_EQ(Sounds().Count("GateOpen"), 1);
  EXPECT_EQ(Sounds().Count("GateClose"), 0);
}

// A command script that suspended itself goes on once the gate is at rest,
// not while the grille moves.
TEST_F(GateTest, RestResumesASuspendedCommandScript) {
  CVXGate* gate = MakeGate();
  RunTo(Now() + 1);
  ASSERT_TRUE(gate->IsThreadRunning(0));
  gate->SetTarget(GATE_OPEN);
  const u32 t0 = GateDue(*gate);
  gate->SuspendThread(0);
  RunTo(t0 + 1400);
  EXPECT_FALSE(gate->IsThreadRunning(0));
  RunTo(t0 + 2030);
  EXPECT_FALSE(gate->IsThreadRunning(0));
  RunTo(t0 + 2100);
  EXPECT_TRUE(gate->IsThreadRunning(0));
}

// Closing from 35 takes 35 x 2000 / 70 = 1000; a close while opening turns
// back from the opening reached, and "GateClose" plays once.
TEST_F(GateTest, ClosingTakesItsShareAndAReversalPlaysOnce) {
  CVXGate* gate = MakeGate();
  RunTo(Now() + 1);
  gate->opening = 35;
  gate->targetState = GATE_CLOSE;
  const u32 t0 = GateDue(*gate);
  RunTo(t0);
  EXPECT_EQ(gate->moveDuration, 1000);
  EXPECT_EQ(gate->moveDistance, 35);
  RunTo(t0 + 980);
  EXPECT_EQ(gate->opening, 1);
  RunTo(t0 + 1050);
  EXPECT_EQ(gate->opening, 0);
  EXPECT_TRUE(gate->IsClosed());
  EXPECT_EQ(Sounds().Count("GateClose"), 1);

  Sounds().played.clear();
  (void)Run("g.OpenNow(); return 0;", gate->handle);
  const u32 t1 = GateDue(*gate);
  RunTo(t1 + 700);
  ASSERT_EQ(gate->opening, 24);
  (void)Run("g.CloseNow(); g.CloseNow(); return 0;", gate->handle);
  EXPECT_EQ(gate->moving, 0);
  RunTo(t1 + 770);
  EXPECT_EQ(gate->moveStartOpening, 24);
  EXPECT_EQ(gate->moveDuration, 24 * 2000 / 70);
  RunTo(t1 + 3000);
  EXPECT_TRUE(gate->IsClosed());
  EXPECT_EQ(Sounds().Count("GateOpen"), 1);
  EXPECT_EQ(Sounds().Count("GateClose"), 1);
}

// Broken, the gate drops its grille and lets everyone through; it ignores
// "Gate::OpenNow" until repaired, and repairing does not reopen it.
TEST_F(GateTest, BrokenGateIsPassableDownAndDeafUntilRepaired) {
  CVXGate* gate = MakeGate();
  RunTo(Now() + 1);
  (void)Run("g.OpenNow(); return 0;", gate->handle);
  RunTo(Now() + 2100);
  ASSERT_TRUE(gate->IsFullyOpen());
  gate->SetHealth(1);
  gate->UpdateDamageState();
  ASSERT_EQ(gate->GetDamageState(), BUILDING_BROKEN);
  EXPECT_EQ(gate->opening, 0);
  EXPECT_EQ(gate->targetState, GATE_CLOSE);
  EXPECT_TRUE(gate->IsPassable());
  // No "broken" command replaced the queue, no fire started.
  EXPECT_TRUE(gate->GetFireSmokes().empty());
  EXPECT_EQ(Run("g.OpenNow(); return g.IsClosed();", gate->handle), 1);
  RunTo(Now() + 1000);
  EXPECT_EQ(gate->opening, 0);
  EXPECT_EQ(gate->targetState, GATE_CLOSE);

  gate->SetHealth(1000);
  gate->UpdateDamageState();
  ASSERT_EQ(gate->GetDamageState(), BUILDING_INTACT);
  EXPECT_EQ(gate->opening, 0);
  EXPECT_FALSE(gate->IsPassable());
  (void)Run("g.OpenNow(); return 0;", gate->handle);
  RunTo(Now() + 2200);
  EXPECT_TRUE(gate->IsFullyOpen());
}

class CGateEditorMode : public IVXWorldMode {
 public:
  bool IsEditor() override { return true; }
};

// The grille (layer 2) rises with the opening as the thread moves it; the
// editor leaves it where it is and runs no gate thread.
TEST_F(GateTest, GrilleRisesWithTheOpeningOutsideTheEditor) {
  CVXGate* gate = MakeGate();
  auto owned = std::make_unique<CVXVisibleEntity>(entities->entities["bldg_gate"].get(), nullptr);
  CVXVisibleEntity* visible = owned.get();
  gate->Visible = visible;
  RunTo(Now() + 1);
  gate->SetTarget(GATE_OPEN);
  const u32 t0 = GateDue(*gate);
  RunTo(t0 + 1050);
  EXPECT_EQ(visible->layerOffset[GATE_GRILLE_LAYER], (TPoint{0, -36}));
  {
    TServiceScope<IVXWorldMode, CGateEditorMode> editor(g_WorldMode);
    gate->opening = 50;
    gate->UpdateVisibleAnim();
    EXPECT_EQ(visible->layerOffset[GATE_GRILLE_LAYER], (TPoint{0, -36}));
    // A gate placed in the editor keeps still: no thread.
    CVXGate* placed = MakeGate({300, 300});
    EXPECT_EQ(placed->FindThread(GATE_THREAD_ID), nullptr);
  }
  gate->SetHealth(1);
  gate->UpdateDamageState();
  EXPECT_EQ(visible->layerOffset[GATE_GRILLE_LAYER], (TPoint{0, 0}));
  gate->Visible = nullptr;
}

// The script functions: the cast, the answers for no gate, the flags.
TEST_F(GateTest, ScriptFunctionsAnswerForGatesAndForNone) {
  CVXGate* gate = MakeGate();
  CVXScriptObj* shed = Make("Shed", 0, {300, 300});
  const struct {
    const char* script;
    THandle object;
    i32 result;
  } cases[] = {
      {"return g.IsValid();", gate->handle, 1},
      {"Obj o; Gate h; o = g; h = o.AsGate(); return h.IsValid();", gate->handle, 1},
      {"Obj o; Gate h; o = g; h = o.AsGate(); return h.IsValid();", shed->handle, 0},
      {"return g.IsClosed();", gate->handle, 1},
      {"return g.IsOpened();", gate->handle, 0},
      // No gate: opened, not closed, no one around; the void ones do nothing.
      {"return g.IsOpened();", HANDLE_NONE, 1},
      {"return g.IsClosed();", HANDLE_NONE, 0},
      {"if (g.AreEnemiesAround()) return 1; if (g.AreFriendsAround()) return 2; return 0;", HANDLE_NONE, 0},
      {"g.LookAround(100); g.OpenNow(); g.CloseNow(); return 5;", HANDLE_NONE, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script, c.object), c.result);
  }
}

// Look around: friends by the owner's relations; enemies only when not
// hidden; the dead and those beyond the radius are not seen.
TEST_F(GateTest, LookAroundSetsFriendsAndEnemies) {
  CVXGate* gate = MakeGate({1000, 1000}, 0);
  const struct {
    const char* what;
    i32 player;
    TPoint pos;
    u32 flags;
    bool dead;
    i32 friends, enemies;
  } cases[] = {
      {"nobody", -1, {0, 0}, 0, false, 0, 0},
      {"a friend", 0, {1100, 1000}, 0, false, 1, 0},
      {"an enemy", 1, {1000, 1150}, 0, false, 0, 1},
      {"a hidden enemy", 1, {1000, 1150}, MAPOBJ_RESTRICTED, false, 0, 0},
      {"a dead enemy", 1, {1000, 1150}, 0, true, 0, 0},
      {"an enemy beyond the radius", 1, {1000, 1300}, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVXScriptObj* unit = c.player >= 0 ? Make("Footman", c.player, c.pos) : nullptr;
    if (unit) {
      unit->AddFlags(c.flags);
      if (c.dead) unit->health = 0;  // dead, its death not yet played
    }
    EXPECT_EQ(Run("int r; r = 0; g.LookAround(200); if (g.AreFriendsAround()) r = r + 10; "
                  "if (g.AreEnemiesAround()) r = r + 1; return r;",
                  gate->handle),
              c.friends * 10 + c.enemies);
    // Out of the way of the next case.
    if (unit) unit->SetPosition({1900, 1900}, false, false);
  }
}

// Blocking the line sets every cell it walks and saves two bytes a step;
// restoring leaves the grid byte for byte as it was, also where the line
// met cells blocked before and cells that it walked twice.
TEST_F(GateTest, BlockThenRestoreLeavesTheGridAsItWas) {
  TPassGrid& grid = map->GetPassGrid();
  // Some cells blocked beforehand along and beside every line.
  for (i32 y = 0; y < 2048; y += 16) {
    for (i32 x = 0; x < 2048; x += 16) {
      if ((x / 16 * 7 + y / 16 * 3) % 5 == 0) map->SetPassBlocked(x, y, true);
    }
  }
  const std::vector<u8> before(grid.GetData(), grid.GetData() + grid.GetDataSize());
  CVXGate* gate = MakeGate({1024, 1024});
  TVXEntityDescFull& entity = *entities->entities["bldg_gate"];
  const struct {
    const char* what;
    TPoint a, b;
  } lines[] = {
      {"upright (cells walked twice)", {0, -64}, {0, 64}},
      {"level", {-80, 0}, {80, 0}},
      {"diagonal", {-64, -64}, {64, 64}},
      {"steep, right to left", {40, -100}, {-30, 90}},
      {"shallow, upwards", {-120, 30}, {110, -20}},
      {"one cell", {3, 3}, {5, 5}},
      {"off the map's left edge", {-1100, 0}, {-980, 10}},
      {"to the bottom edge", {0, 900}, {40, 1100}},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.what);
    entity.points[0] = {line.a.x, line.a.y, 5};
    entity.points[1] = {line.b.x, line.b.y, 5};
    const TPoint a = gate->GetPassPointA(), b = gate->GetPassPointB();
    gate->BlockLine();
    EXPECT_EQ(gate->savedPass.size(), static_cast<size_t>(GateLineSteps(a, b)) * 2);
    WalkGateLine(a, b, [&](i32 x, i32 y) {
      if (x >= 0 && y >= 0 && x < 128 && y < 128) {
        EXPECT_EQ(GridGetCell(grid, static_cast<u32>(x), static_cast<u32>(y)), 1u) << x << "," << y;
      }
    });
    gate->RestoreLine();
    EXPECT_TRUE(gate->savedPass.empty());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), grid.GetData()));
  }
  // Through the paths' gates: the tile pathfinder hands the line to the gate.
  entity.points[0] = {0, -64, 5};
  entity.points[1] = {0, 64, 5};
  CVXTilePathfinder tiles;
  tiles.BlockGate(*gate);
  EXPECT_TRUE(map->IsPassBlocked(1024, 1024 + 32));
  EXPECT_EQ(gate->savedPass.size(), 18u);
  tiles.RestoreGate(*gate);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), grid.GetData()));
}

// A walled field (cells 48..80 across, 52..84 down; all else blocked) cut
// by a wall down cells 63 and 64, with a gap for the gate (rows 60..69) and,
// optionally, one near the field's bottom (rows 80..82).
void BuildWall(CVXMap& map, bool bottomGap) {
  for (i32 row = 0; row < 128; ++row) {
    for (i32 column = 0; column < 128; ++column) {
      const bool field = column >= 48 && column <= 80 && row >= 52 && row <= 84;
      const bool wall = column == 63 || column == 64;
      const bool gap = (row >= 60 && row <= 69) || (bottomGap && row >= 80 && row <= 82);
      map.SetPassBlocked(column * 16, row * 16, !field || (wall && !gap));
    }
  }
}

class GatePathTest : public GateTest {
 public:
  void SetUp() override {
    GateTest::SetUp();
    if (HasFatalFailure()) return;
    g_Pathfinder = new CVXTilePathfinder;
  }
  void TearDown() override {
    GateTest::TearDown();
    delete g_Pathfinder;
    g_Pathfinder = nullptr;
  }
  // The route a unit of the player gets from `from` to `to`, and whether it
  // crosses the gate's passage line.
  struct TRoute {
    bool found;
    i32 length;
    bool throughGate;
  };
  TRoute Route(CVXGate& gate, i32 player, TPoint from, TPoint to) {
    auto* unit = ObjectCast<CVXUnit>(Make("MoveWalker", player, from));
    EXPECT_NE(unit, nullptr);
    CVXPathRetry route(unit);
    route.ClearFlags(RETRY_RESERVE);
    TRoute answer{route.SetDestPoint(false, to.x, to.y, 0, 0, nullptr, false), 0, false};
    if (CVXSPath* path = route.GetSPath()) {
      answer.length = path->GetRemaining();
      i32 at = 0;
      answer.throughGate = SPathCrossesSegment(*path, gate.GetPassPointA(), gate.GetPassPointB(), at);
    }
    return answer;
  }
};

// Through an enemy's open gate the short way; around its closed gate the
// long way; a friend's closed gate does not stop its own side's search.
TEST_F(GatePathTest, UnitsPathThroughAnOpenGateAndAroundAClosedOne) {
  BuildWall(*map, true);
  CVXGate* gate = MakeGate({1024, 1024}, 0);
  MakeTown(0, 0, 0, 0, {gate});
  std::vector<CVXMapObj*> gates;
  g_PathGates->Gates(gates);
  ASSERT_EQ(gates, std::vector<CVXMapObj*>{gate});
  const TPoint west{820, 1000}, east{1220, 1000};
  const struct {
    const char* what;
    i32 opening, target, player;
    bool through;
  } cases[] = {
      {"an enemy's open gate", 70, GATE_OPEN, 1, true},
      {"an enemy's closed gate", 0, GATE_CLOSE, 1, false},
      {"an enemy's gate half open, still opening", 30, GATE_OPEN, 1, false},
      {"an own closed gate", 0, GATE_CLOSE, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gate->opening = c.opening;
    gate->targetState = c.target;
    const std::vector<u8> before(map->GetPassGrid().GetData(),
                                 map->GetPassGrid().GetData() + map->GetPassGrid().GetDataSize());
    const TRoute route = Route(*gate, c.player, west, east);
    EXPECT_TRUE(route.found);
    EXPECT_EQ(route.throughGate, c.through);
    if (c.through) {
      EXPECT_LT(route.length, 600);
    } else {
      EXPECT_GT(route.length, 600);
    }
    // The search put the line back.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), map->GetPassGrid().GetData()));
  }
}

// Outside the walls: no way to the town's centre with the gate shut.
TEST_F(GatePathTest, OutsideTheWallsMeansNoWayToTheCentreWithTheGateShut) {
  BuildWall(*map, false);
  CVXGate* gate = MakeGate({1024, 1024}, 0);
  CVXBuilding* keep = MakeBuilding("Keep", 0, {1220, 1000});
  CVXSettlement* town = MakeTown(0, 0, 0, 0, {keep, gate});
  ASSERT_EQ(town->centralBuilding, keep->handle);
  gate->opening = 70;
  gate->targetState = GATE_OPEN;
  CVXScriptObj* outside = Make("MoveWalker", 1, {820, 1000});
  CVXScriptObj* inside = Make("MoveWalker", 1, {1150, 1250});
  EXPECT_TRUE(g_PathGates->IsOutsideWalls(*gate, *outside));
  EXPECT_FALSE(g_PathGates->IsOutsideWalls(*gate, *inside));
  EXPECT_FALSE(gate->IsOutsideWalls(nullptr));
  // Opened in the wall's far end, the outside is inside.
  BuildWall(*map, true);
  EXPECT_FALSE(g_PathGates->IsOutsideWalls(*gate, *outside));
}

// The paths' questions answered by the gate.
TEST_F(GateTest, PathsReadTheGatesState) {
  CVXGate* gate = MakeGate({1024, 1024}, 0);
  CVXScriptObj* shed = Make("Shed", 0, {300, 300});
  EXPECT_TRUE(g_PathGates->IsGate(*gate));
  EXPECT_FALSE(g_PathGates->IsGate(*shed));
  TPoint a, b;
  ASSERT_TRUE(g_PathGates->PassPoints(*gate, a, b));
  EXPECT_EQ(a, (TPoint{1024, 960}));
  EXPECT_EQ(b, (TPoint{1024, 1088}));
  EXPECT_FALSE(g_PathGates->PassPoints(*shed, a, b));
  gate->opening = 21;
  gate->targetState = GATE_OPEN;
  gate->enemiesAround = 1;
  EXPECT_TRUE(g_PathGates->IsPassable(*gate));
  EXPECT_FALSE(g_PathGates->IsFullyOpen(*gate));
  EXPECT_EQ(g_PathGates->TargetState(*gate), GATE_OPEN);
  EXPECT_EQ(g_PathGates->HoldWord(*gate), 1);
  EXPECT_EQ(g_PathGates->State(*gate), BUILDING_INTACT);
  gate->opening = 20;
  EXPECT_FALSE(g_PathGates->IsPassable(*gate));
}

// A gate saved half open runs on after the load as it would have without
// the save; its saved cells load back when there are two a step of its
// line, and refuse the load otherwise.
TEST_F(GateTest, SavedHalfOpenGateRunsOnAsWithoutTheSave) {
  CVXGate* gate = MakeGate();
  RunTo(Now() + 1);
  (void)Run("g.OpenNow(); return 0;", gate->handle);
  const u32 t0 = GateDue(*gate);
  RunTo(t0 + 1000);
  ASSERT_GT(gate->opening, 20);
  ASSERT_LT(gate->opening, 70);
  const Bytes saved = SaveObjects();
  const auto play = [&](CVXGate& g) {
    std::vector<i32> trace;
    for (u32 t = t0 + 1010; t <= t0 + 4000; t += 10) {
      if (t == t0 + 1500) g.SetTarget(GATE_CLOSE);
      RunTo(t);
      trace.push_back(g.opening);
    }
    return trace;
  };
  const std::vector<i32> straight = play(*gate);
  const Bytes after = SaveWithoutHandles();
  ASSERT_EQ(LoadObjects(saved), nullptr);
  CVXGate* loaded = LoadedGate();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(play(*loaded), straight);
  EXPECT_EQ(SaveWithoutHandles(), after);

  // The saved cells: empty, two a step of the line (9 steps), or refused.
  const struct {
    size_t bytes;
    bool loads;
  } lists[] = {{0, true}, {18, true}, {17, false}, {20, false}, {2, false}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.bytes);
    CVXGate* current = LoadedGate();
    ASSERT_NE(current, nullptr);
    current->savedPass.assign(list.bytes, 1);
    const Bytes withCells = SaveObjects();
    current->savedPass.clear();
    EXPECT_EQ(LoadObjects(withCells) == nullptr, list.loads);
    if (list.loads) {
      ASSERT_NE(LoadedGate(), nullptr);
      EXPECT_EQ(LoadedGate()->savedPass.size(), list.bytes);
    } else {
      ASSERT_EQ(LoadObjects(saved), nullptr);
    }
  }
  // A grille beyond its travel is refused too.
  LoadedGate()->opening = GATE_OPENING_FULL + 1;
  EXPECT_NE(LoadObjects(SaveObjects()), nullptr);
  ASSERT_EQ(LoadObjects(saved), nullptr);
}

// ZV_WRITE_CORPUS=1 writes gates alone as seeds of the saved-gate fuzzer,
// without their script threads (the fuzzer has no scripts): one half open
// and moving, one broken with its line's cells saved.
TEST_F(GateTest, WritesTheSavedGateSeeds) {
  if (!std::getenv("ZV_WRITE_CORPUS")) GTEST_SKIP() << "ZV_WRITE_CORPUS=1 writes the seeds";
  CVXGate* gate = MakeGate();
  RunTo(Now() + 1);
  gate->SetTarget(GATE_OPEN);
  RunTo(GateDue(*gate) + 700);
  const auto write = [&](const char* name) {
    for (i32 slot = 0; slot < gate->GetMaxScripts(); ++slot) (void)gate->KillThread(slot, 0, 0);
    const Bytes seed = PersistSave([&](CVXPersistStream& s) { s.PersistObject(gate, "obj"); });
    std::ofstream(SourceDir() + "/fuzz/corpus/gatesave/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  };
  write("half_open.sav");
  gate->SetHealth(1);
  gate->UpdateDamageState();
  gate->BlockLine();
  write("broken_with_cells.sav");
  gate->RestoreLine();
}

// A copy is a fresh gate of the class: closed, nothing saved.
TEST_F(GateTest, CloneIsAFreshGate) {
  CVXGate* gate = MakeGate();
  gate->opening = 50;
  gate->targetState = GATE_OPEN;
  gate->savedPass = {1, 0};
  auto* copy = ObjectCast<CVXGate>(gate->Clone());
  ASSERT_NE(copy, nullptr);
  made.emplace_back(copy->handle, copy);
  EXPECT_EQ(copy->GetScriptClass(), gate->GetScriptClass());
  EXPECT_EQ(copy->opening, 0);
  EXPECT_EQ(copy->targetState, GATE_CLOSE);
  EXPECT_TRUE(copy->savedPass.empty());
  EXPECT_NE(copy->FindThread(GATE_THREAD_ID), nullptr);
}

}  // namespace
