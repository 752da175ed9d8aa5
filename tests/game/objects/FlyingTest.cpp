// Flying units: the angle and vector functions against golden tables, the
// height through flight and landing steps, the timing of a script that
// waits for its step, the drawn height and draw depths, the health bar, the
// flock's choices, the script functions' answers for bad arguments, the
// saved form, and a flock saved and loaded mid-flight that goes on as the
// uninterrupted one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/script/ScriptBuiltinFuncs.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

using namespace scriptobj_test;

namespace {

constexpr u32 FLY_STEP = 1000;  // every flight animation of the fixture entity
constexpr i32 FLY_ANIM = 20;
constexpr i32 FLY_TAKE_OFF = 21;
constexpr i32 FLY_LAND = 22;

// The bird entity: a hop (0), a stand (1), the three flight animations and a
// body layer (z 1000) over a shadow layer (z 800).
std::unique_ptr<TVXEntityDescFull> FlyEntity(u32 step = FLY_STEP) {
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->animCount = 23;
  entity->stateCount = 1;
  for (i32 anim : {0, 1, FLY_ANIM, FLY_TAKE_OFF, FLY_LAND}) {
    TVXEntityDesc::TAnim& record = entity->anims[static_cast<size_t>(anim)];
    record.present = true;
    record.duration = anim <= 1 ? 400 : step;
  }
  entity->layerCount = 2;
  entity->layers[0].name = "body";
  entity->layers[0].z = 1000;
  entity->layers[1].name = "shadow";
  entity->layers[1].z = 800;
  return entity;
}

class CFlyEntities : public IVXWorldEntities {
 public:
  TVXEntityDesc* LoadEntity(const char* name) override {
    const auto found = entities.find(name ? name : "");
    return found == entities.end() ? nullptr : found->second.get();
  }
  std::map<std::string, std::unique_ptr<TVXEntityDescFull>> entities;
};

// ZV_WRITE_CORPUS=1 keeps a saved flying unit as a seed of the saved flying
// unit fuzzer. Its scripts end first (the fuzzer has no scripts to load them
// with); its own threads stay.
void FlyWriteSeed(CVXFlyingUnit& unit, const char* name) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  for (i32 slot = 0; slot < unit.GetMaxScripts(); ++slot) (void)unit.KillThread(slot, 0, 1);
  // An object saved alone keeps its threads in table order.
  ThreadManager& manager = g_GameTimers->syncManager;
  const EThreadSaveFormat format = manager.GetSaveFormat();
  manager.SetSaveFormat(EThreadSaveFormat::TABLE_ORDER);
  const Bytes seed = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(&unit, "obj"); });
  manager.SetSaveFormat(format);
  std::filesystem::create_directories(SourceDir() + "/fuzz/corpus/flyingsave");
  std::ofstream(SourceDir() + "/fuzz/corpus/flyingsave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

void FlyCollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

}  // namespace

class FlyingTest : public ScriptObjTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterFlyingBindings}; }

  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    entities.entities["fly_bird"] = FlyEntity();
    // The flock's steps come faster than its query's refresh (1000).
    entities.entities["fly_quick"] = FlyEntity(600);
    entitiesRegistration = std::make_unique<TServiceRegistration<IVXWorldEntities>>(g_WorldEntities, entities);
    std::filesystem::copy(FixtureDir() + "/flying", std::filesystem::path(dir->Path()) / "flying",
                          std::filesystem::copy_options::recursive);
    g_SCRegistry = nullptr;
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("flying"), nullptr) << TakeLog();
    (void)TakeLog();
    // Saved as the game saves: records due together fire in their order.
    timerFormat = EThreadSaveFormat::SERIALS;
    timers->syncManager.SetSaveFormat(timerFormat);
    timers->asyncManager.SetSaveFormat(timerFormat);
    previousSink = SetScriptReportSink(&FlyCollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    ScriptObjTest::TearDown();
    entitiesRegistration.reset();
  }

  CVXFlyingUnit* Bird(const char* className = "Bird", TPoint pos = {1000, 1000}, i32 player = 0) {
    auto* bird = ObjectCast<CVXFlyingUnit>(Make(className, player, pos));
    EXPECT_NE(bird, nullptr) << className;
    return bird;
  }
  // Every node of the terrain at one height.
  void SetGround(u32 height) {
    CVXTerrainGrids& terrain = map->GetTerrain();
    for (u32 y = 0; y < terrain.GetHeightUnits() / 32; ++y) {
      for (u32 x = 0; x < terrain.GetWidth() / 32; ++x) terrain.SetHeight(x, y, height);
    }
  }
  i32 GroundAt(TPoint p) const { return map->GetHeightAt(p); }
  i32 Run(const std::string& body, const CVXScriptObj* object) {
    return RunObjIntScript(body, object ? object->handle : HANDLE_NONE);
  }

  // The whole game as a save holds it, with the sight queries.
  void PersistWorld(CVXPersistStream& stream) {
    HandleTablePersist(stream);
    timers->Persist(stream);
    // The scheduling hash goes with the game, as a saved game keeps it.
    stream.PersistUInt(checksum, "checksum");
    stream.PersistInt(cmdState->seed, "seed");
    u32 random = game->random.GetSeed();
    stream.PersistUInt(random, "random");
    if (stream.loading) game->random.Seed(random);
    // The map with its cells, in their order, holds the objects.
    map->Persist(stream);
    if (stream.loading) {
      made.clear();
      for (u32 h = 0; h < HANDLE_NONE; ++h) {
        if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)))) {
          made.emplace_back(object->handle, object);
        }
      }
    }
    CVXObjsInSightQuery::PersistList(stream);
  }
  Bytes SaveWorld() {
    return PersistSave([&](CVXPersistStream& stream) { PersistWorld(stream); });
  }
  TErrorId LoadWorld(const Bytes& bytes) {
    CVXObjsInSightQuery::DeleteAll();
    return LoadInto(bytes, [&](CVXPersistStream& stream) { PersistWorld(stream); });
  }

  CFlyEntities entities;
  std::unique_ptr<TServiceRegistration<IVXWorldEntities>> entitiesRegistration;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// ------------------------------------------------------------ angles and vectors

TEST(FlyingMath, AngleAndVectorTable) {
  const struct {
    TPoint v;
    i32 angle;
  } angles[] = {
      {{1, 0}, 0}, {{0, 0}, 0}, {{0, 1}, 90}, {{-1, 0}, 180}, {{1, 1}, 45}, {{0, -1}, 269},
  };
  for (const auto& c : angles) {
    SCOPED_TRACE(testing::Message() << "(" << c.v.x << ", " << c.v.y << ")");
    EXPECT_EQ(GetVectorAngle(c.v.x, c.v.y), c.angle);
  }
  const struct {
    i32 degrees;
    TPoint v;
  } dirs[] = {{0, {100, 0}}, {90, {0, 99}}, {180, {-99, 0}}, {270, {0, -99}}};
  for (const auto& c : dirs) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(GetDirByAngle(c.degrees), c.v);
  }
}

TEST(FlyingMath, ScaledVectorsAndCosines) {
  EXPECT_EQ(ScaleVector({0, 0}, 10, {0, 0}), (TPoint{0, 0}));
  EXPECT_EQ(ScaleVector({3, 4}, 10, {0, 0}), (TPoint{6, 8}));
  EXPECT_EQ(ScaleVector({0, 0}, 10, {0, 10}), (TPoint{0, 10})) << "the flock's answer for no direction";
  // Long vectors keep their exact products (no 32-bit overflow).
  EXPECT_EQ(ScaleVector({30000, 40000}, 50000, {0, 0}), (TPoint{30000, 40000}));
  EXPECT_EQ(CosPercent({1, 0}, {1, 0}), 100);
  EXPECT_EQ(CosPercent({1, 0}, {0, 1}), 0);
  EXPECT_EQ(CosPercent({0, 0}, {5, 5}), 0) << "a zero length divides by 1";
  EXPECT_EQ(CosPercent({30000, 30000}, {30000, 30000}), 100);
}

// Each line of the golden file: "angle x y answer", "dir degrees x y" or
// "turn distance k x y" (the flock's candidate directions). The answers
// must not change with the build type or the machine.
TEST(FlyingMath, GoldenTablesHold) {
  std::ifstream in(FixtureDir() + "/flying/golden_angles.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  i32 checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    SCOPED_TRACE(line);
    if (kind == "angle") {
      i32 x = 0, y = 0, want = 0;
      fields >> x >> y >> want;
      EXPECT_EQ(GetVectorAngle(x, y), want);
    } else if (kind == "dir") {
      i32 degrees = 0;
      TPoint want;
      fields >> degrees >> want.x >> want.y;
      EXPECT_EQ(GetDirByAngle(degrees), want);
    } else {
      ADD_FAILURE() << "unknown line";
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(FlyingTest, ScriptFunctionsAnswerTheTables) {
  SetGround(3);
  const i32 corner = GroundAt({2047, 0});
  const struct {
    const char* body;
    i32 want;
  } cases[] = {
      {"return GetAngleByDir(Point(0, -1));", 269},
      {"return GetAngleByDir(Point(-1, 0));", 180},
      {"point p; p = GetDirByAngle(90); return p.x() * 1000 + p.y();", 99},
      {"point p; p = GetDirByAngle(180); return p.x() * 1000 + p.y();", -99000},
      {"point p; p = GetVecByDir(Point(3, 4), 10); return p.x() * 1000 + p.y();", 6008},
      {"point p; p = GetVecByDir(Point(0, 0), 10); return p.x() * 1000 + p.y();", 0},
      {"if (OnLeft(Point(1, 0), Point(0, -1))) return 1; return 0;", 1},
      {"if (OnLeft(Point(1, 0), Point(0, 1))) return 1; return 0;", 0},
      {"return MapSize();", 2047},
      {"return GetTerrainHeight(Point(99999, -5));", corner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run(c.body, nullptr), c.want);
  }
}

TEST_F(FlyingTest, FunctionsForNoUnitAnswerNeutralValues) {
  CVXFlyingUnit* bird = Bird();
  const struct {
    const char* body;
    i32 want;
  } cases[] = {
      {"Flying f; if (f.IsInAir()) return 1; return 0;", 0},
      {"Flying f; if (f.IsLanding()) return 1; return 0;", 0},
      {"Flying f; return f.z();", 0},
      {"Flying f; point p; p = f.PickFlyingPoint(300); return p.x() * 1000 + p.y();", 0},
      {"Flying f; point p; p = f.PickLandingPoint(300); return p.x() * 1000 + p.y();", 0},
      {"Flying f; Flying g; g = f.FindNearBird(); if (g.IsValid()) return 1; return 0;", 0},
      {"Flying f; point d; d = Point(5, 6); f.AdjustFlyDir(d); return d.x() * 1000 + d.y();", 5006},
      {"Unit u; point p; p = u.dir(); return p.x() * 1000 + p.y();", -1001},
      {"Unit u; return u.GetAnimDuration(20);", 0},
      {"Unit u; u = o.AsUnit(); return u.GetAnimDuration(20);", static_cast<i32>(FLY_STEP)},
      {"Unit u; u = o.AsUnit(); return u.GetAnimDuration(5);", 0},
      {"Unit u; u = o.AsUnit(); return u.GetAnimDuration(-3);", 0},
      {"Unit u; point p; u = o.AsUnit(); p = u.dir(); return p.x() * 1000 + p.y();", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run(c.body, bird), c.want);
  }
}

TEST_F(FlyingTest, AsFlyingAnswersOnlyFlyingUnits) {
  CVXFlyingUnit* bird = Bird();
  CVXScriptObj* walker = Make("Walker");
  const std::string body = "Flying f; f = o.AsFlying(); if (f.IsValid()) return 1; return 0;";
  EXPECT_EQ(Run(body, bird), 1);
  EXPECT_EQ(Run(body, walker), 0);
}

// ------------------------------------------------------------ heights

TEST_F(FlyingTest, HeightRunsLinearlyThroughAStepAndLands) {
  CVXFlyingUnit* bird = Bird("HighBird");
  ASSERT_TRUE(bird->IsInAir());
  EXPECT_EQ(bird->GetZ(), 100);
  EXPECT_TRUE(bird->IsLanding()) << "a bird made in the air lands with its first animation's end";

  const u32 t0 = Now();
  const u32 wait = bird->StartFlightStep(FLY_ANIM, {1600, 1000}, 300);
  EXPECT_EQ(wait, FLY_STEP + 1) << "the wait lasts to the step's end";
  RunTo(t0 + 1 + FLY_STEP / 4);
  FlyWriteSeed(*bird, "climbing.sav");
  EXPECT_FALSE(bird->IsLanding());
  RunTo(t0 + 1 + FLY_STEP / 2);
  EXPECT_EQ(bird->GetZ(), 200);
  RunTo(t0 + wait);
  EXPECT_TRUE(bird->IsInAir());
  EXPECT_EQ(bird->GetZ(), 300);
  EXPECT_EQ(bird->GetPos(), (TPoint{1600, 1000}));

  // Landing on ground of another height: the target is the ground under the destination.
  SetGround(20);
  const i32 ground = GroundAt({1800, 1000});
  ASSERT_GT(ground, 0);
  const u32 t1 = Now();
  const u32 landing = bird->StartFlightStep(FLY_LAND, {1800, 1000}, FLYING_Z_GROUND);
  EXPECT_TRUE(bird->IsLanding());
  EXPECT_EQ(bird->targetz, ground);
  RunTo(t1 + 1 + FLY_STEP / 2);
  EXPECT_EQ(bird->GetZ(), 300 + (ground - 300) / 2);
  RunTo(t1 + landing);
  EXPECT_FALSE(bird->IsInAir());
  EXPECT_EQ(bird->GetZ(), ground);
}

TEST_F(FlyingTest, StepsOnTheGroundAndAtHeightZero) {
  // Sent along the ground from ground height: stays on the ground.
  CVXFlyingUnit* walker = Bird();
  (void)walker->StartFlightStep(0, {1100, 1000}, FLYING_Z_GROUND);
  EXPECT_FALSE(walker->IsInAir());
  // Height 0 over flat ground at 0 is flown, and the bird is still in the air after it.
  CVXFlyingUnit* skimmer = Bird("Bird", {1000, 1200});
  const u32 wait = skimmer->StartFlightStep(FLY_ANIM, {1300, 1200}, 0);
  EXPECT_TRUE(skimmer->IsInAir());
  RunTo(Now() + wait);
  EXPECT_TRUE(skimmer->IsInAir());
  EXPECT_EQ(skimmer->GetZ(), 0);
  // A destination outside the map is pulled onto its edge.
  (void)skimmer->StartFlightStep(FLY_ANIM, {-500, 5000}, 50);
  RunTo(Now() + FLY_STEP + 1);
  EXPECT_EQ(skimmer->GetPos(), (TPoint{0, 2047}));
}

TEST_F(FlyingTest, PlayAnimRefusesBadHeightsAndAnimations) {
  CVXFlyingUnit* bird = Bird("HighBird");
  const struct {
    const char* call;
    const char* report;
  } cases[] = {
      {"f.PlayAnim(20, Point(1500, 1000), 1025);", "Invalid Z value"},
      {"f.PlayAnim(20, Point(1500, 1000), -2);", "Invalid Z value"},
      {"f.PlayAnim(5, Point(1500, 1000), 200);", "Invalid animation"},
      {"f.PlayAnim(-1, Point(1500, 1000), 200);", "Invalid animation"},
      {"f.PlayAnim(28, Point(1500, 1000), 200);", "Invalid animation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    reports.clear();
    EXPECT_EQ(Run(std::string("Flying f; f = o.AsFlying(); ") + c.call + " return f.z();", bird), 100);
    EXPECT_TRUE(bird->IsAnimDone()) << "a refused step starts nothing";
    EXPECT_EQ(bird->targetonground, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
  }
}

// The order's script waits for each step to its end and sees the landing.
TEST_F(FlyingTest, ScriptWaitsForItsStepAndSeesTheLanding) {
  CVXFlyingUnit* bird = Bird();
  const u32 t0 = Now();
  ASSERT_TRUE(bird->ExecCommand(Cmd(bird, "fly", CMDKIND_POINT, {.x = 1400, .y = 1000}), true));
  RunTo(t0 + 6 * FLY_STEP);
  const std::vector<i32> marks = MarksOf(bird->handle);
  ASSERT_EQ(marks, (std::vector<i32>{300, -2, 150})) << "arrived at 300, landed, flew up to 150";
  // Each step is awaited to its end, one time unit after the animation's length.
  std::vector<u32> times;
  for (const TMark& mark : Marks()) {
    if (mark.handle == bird->handle) times.push_back(mark.time);
  }
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[1] - times[0], FLY_STEP + 1);
  EXPECT_EQ(times[2] - times[1], FLY_STEP + 1);
}

TEST_F(FlyingTest, CloneKeepsTheHeights) {
  CVXFlyingUnit* bird = Bird("HighBird");
  bird->targetz = 77;
  bird->targetonground = 0;
  auto* copy = ObjectCast<CVXFlyingUnit>(bird->Clone());
  ASSERT_NE(copy, nullptr);
  made.emplace_back(copy->handle, copy);
  EXPECT_EQ(copy->z, 100);
  EXPECT_EQ(copy->targetz, 77);
  EXPECT_EQ(copy->targetonground, 0);
  EXPECT_TRUE(copy->IsInAir());
}

// ------------------------------------------------------------ drawing

TEST_F(FlyingTest, BodyRisesWithTheHeightAndDepthsFollowTheAir) {
  CVXVisibleManager view;
  CVXFlyingUnit* bird = Bird("HighBird");
  auto* visible = new CVXVisibleObj(*bird);
  bird->UpdateVisibleAnim();
  auto depth = [](const TVXZBinEntry& entry) { return entry.key < 0 ? -entry.key : entry.key; };
  EXPECT_EQ(depth(visible->highlightEntry), FLYING_DEPTH_OWN_AIR);
  EXPECT_EQ(depth(visible->GetEntry(0)), FLYING_DEPTH_BODY_AIR);
  EXPECT_EQ(depth(visible->GetEntry(1)), FLYING_DEPTH_SHADOW_AIR);
  EXPECT_EQ(visible->layerOffset[0], (TPoint{0, -100})) << "the body is raised";
  EXPECT_EQ(visible->layerOffset[1], (TPoint{0, 0})) << "the shadow stays on the ground";
  EXPECT_EQ(visible->highlightDY, -100);
  EXPECT_EQ(visible->flatHighlight, 1);
  EXPECT_EQ(visible->maxMoveStep, FLYING_VISIBLE_STEP);
  EXPECT_EQ(bird->GetHealthBar(1).offset, -20 - 100) << "the bar rises with the bird";

  // Mid-flight the thread's refresh follows the height.
  const u32 t0 = Now();
  (void)bird->StartFlightStep(FLY_ANIM, {1200, 1000}, 300);
  RunTo(t0 + 1 + FLY_STEP / 2);
  // The refresh runs every 50: at most 10 behind the height of 200.
  EXPECT_LE(visible->layerOffset[0].y, -190);
  EXPECT_GE(visible->layerOffset[0].y, -200);

  // Landed: the ground set, nothing raised.
  const u32 t1 = Now();
  RunTo(t1 + bird->StartFlightStep(FLY_LAND, {1300, 1000}, FLYING_Z_GROUND));
  bird->UpdateVisibleAnim();
  EXPECT_FALSE(bird->IsInAir());
  EXPECT_EQ(depth(visible->highlightEntry), FLYING_DEPTH_OWN_GROUND);
  EXPECT_EQ(depth(visible->GetEntry(0)), FLYING_DEPTH_BODY_GROUND);
  EXPECT_EQ(depth(visible->GetEntry(1)), FLYING_DEPTH_SHADOW_GROUND);
  EXPECT_EQ(visible->layerOffset[0], (TPoint{0, 0}));
  EXPECT_EQ(visible->flatHighlight, 0);
  EXPECT_EQ(bird->GetHealthBar(1).offset, -20);
  delete visible;
}

// ------------------------------------------------------------ the flock

TEST_F(FlyingTest, LandingSpotsByTerrainAndPassability) {
  CVXFlyingUnit* land = Bird();
  CVXFlyingUnit* swimmer = Bird("SwimBird", {1000, 1200});
  map->GetTerrain().SetType(600 / 64, 600 / 64, 13);  // water under (600 + 32, 600 + 32)
  map->SetPassBlocked(1500, 1500, true);
  const struct {
    const char* what;
    TPoint p;
    bool land;
    bool swimmer;
  } cases[] = {
      {"dry ground", {1000, 1000}, true, false},
      {"water", {600, 600}, false, true},
      {"blocked", {1500, 1500}, false, false},
      {"the cell's centre off the map", {2030, 1000}, false, false},
      {"off the map", {-1, 1000}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsLandingSpot(*land, c.p), c.land);
    EXPECT_EQ(IsLandingSpot(*swimmer, c.p), c.swimmer);
  }
}

TEST_F(FlyingTest, FindNearBirdTakesTheFirstOtherOfTheClassInTheWalk) {
  CVXFlyingUnit* bird = Bird("Bird", {1000, 1000});
  EXPECT_EQ(bird->FindNearBird(), nullptr) << "alone";
  (void)Make("Walker", 0, {1010, 1000});
  (void)Bird("HighBird", {1020, 1000});
  EXPECT_EQ(bird->FindNearBird(), nullptr) << "other classes are no flock";
  // The nearer one lies in a later cell row: the walk's first answers.
  (void)Bird("Bird", {1030, 1100});
  CVXFlyingUnit* farther = Bird("Bird", {1500, 600});
  EXPECT_EQ(bird->FindNearBird(), farther);
  EXPECT_EQ(farther->FindNearBird(), bird) << "never itself";
  DestroyObjects();
  CVXFlyingUnit* corner = Bird("Bird", {10, 10});
  (void)Bird("Bird", {2040, 2040});
  EXPECT_EQ(corner->FindNearBird(), nullptr) << "the other is beyond 2048";
}

TEST_F(FlyingTest, LandingPointOfALoneBirdLiesAhead) {
  CVXFlyingUnit* bird = Bird("HighBird", {1000, 1000});
  bird->SetDirection(1, 0);
  game->draws.clear();
  (void)bird->PickLandingPoint(300);
  EXPECT_EQ(game->draws, (std::vector<std::pair<i32, i32>>{{-60, 60}, {-60, 60}}))
      << "straight to its own spot: two draws of g / 5, no chance of one in six";
  for (i32 i = 0; i < 20; ++i) {
    const TPoint p = bird->PickLandingPoint(300);
    ASSERT_NE(p, g_NoPoint);
    EXPECT_GE(p.x, 1000 + 300 - 60);
    EXPECT_LE(p.x, 1000 + 300 + 60);
    EXPECT_GE(p.y, 1000 - 60);
    EXPECT_LE(p.y, 1000 + 60);
  }
  // Ahead lies water: no spot.
  for (u32 x = 0; x < 32; ++x) {
    for (u32 y = 0; y < 32; ++y) map->GetTerrain().SetType(x, y, 13);
  }
  EXPECT_EQ(bird->PickLandingPoint(300), g_NoPoint);
}

TEST_F(FlyingTest, LandingPointNearALandedFlockMember) {
  CVXFlyingUnit* bird = Bird("HighBird", {1000, 1000});
  bird->SetDirection(1, 0);
  (void)Bird("HighBird", {1150, 1000});
  CVXFlyingUnit* landed = ObjectCast<CVXFlyingUnit>(HandleGet(made.back().first));
  (void)landed->StartFlightStep(0, {1150, 1000}, FLYING_Z_GROUND);
  RunTo(Now() + 500);
  ASSERT_FALSE(landed->IsInAir());
  game->draws.clear();
  (void)bird->PickLandingPoint(300);
  ASSERT_FALSE(game->draws.empty());
  size_t tries = 0;
  while (tries < game->draws.size() && game->draws[tries] == std::pair<i32, i32>{-100, 100}) ++tries;
  EXPECT_TRUE(tries >= 2 && tries <= 10 && tries % 2 == 0) << tries << " draws near the landed bird";
  i32 near = 0;
  for (i32 i = 0; i < 30; ++i) {
    const TPoint p = bird->PickLandingPoint(300);
    if (p == g_NoPoint) continue;
    if (std::abs(p.x - 1150) <= 100 && std::abs(p.y - 1000) <= 100) ++near;
  }
  EXPECT_GT(near, 0) << "spots come from around the landed bird";
}

TEST_F(FlyingTest, FlyingPointFollowsAFlyingFlockMember) {
  CVXFlyingUnit* leader = Bird("HighBird", {1000, 1000});
  CVXFlyingUnit* follower = Bird("HighBird", {1100, 1100});
  (void)leader->StartFlightStep(FLY_ANIM, {1000, 1600}, 150);  // heading down the map
  RunTo(Now() + 100);
  follower->SetDirection(1, 0);
  const TPoint p = follower->PickFlyingPoint(500);
  EXPECT_LE(std::abs(p.x - 1100), 100) << "along (0, 500) with a spread of at most 100";
  EXPECT_GE(p.y, 1100 + 400);
}

// Alone, a bird prices twelve directions: the turn from its heading plus 50
// for each unit near the point reached. Near candidates share one walk of
// the cells, far ones walk their own: both choose alike.
TEST_F(FlyingTest, FlyingPointTakesTheCheapestDirection) {
  for (const i32 g : {300, 700}) {
    SCOPED_TRACE(g);
    CVXFlyingUnit* bird = Bird("HighBird", {1000, 1000});
    bird->SetDirection(1, 0);
    // Straight on: two units (100); 30 and 60 degrees down the map: one
    // each (the 60 degrees candidate's turn comes out at 59, free it would
    // win); 330 degrees (a turn of 31 up the map) is free and wins at once.
    for (const TPoint at : {TPoint{1000 + g, 1000}, TPoint{1000 + g, 1010},
                            TPoint{1000 + g * 866 / 1000, 1000 + g / 2},
                            TPoint{1000 + g / 2, 1000 + g * 866 / 1000}}) {
      (void)Make("Walker", 1, at);
    }
    const TPoint p = bird->PickFlyingPoint(g);
    EXPECT_NEAR(p.x, 1000 + g * 866 / 1000, g / 5 + 2);
    EXPECT_NEAR(p.y, 1000 - g / 2, g / 5 + 2);
    DestroyObjects();
  }
}

// In a dense mixed flock (resting, walking and flying birds, birds of a
// kindred class resting in the air, walkers of another player)
// every bird follows the member the plain sight walk finds first flying a
// step, or else takes the direction the per-direction walks of the cells
// price lowest: neither the pick's early test nor its shared gathering
// changes a choice.
TEST_F(FlyingTest, FlyingPointFollowsWhomThePlainWalkFinds) {
  constexpr i32 BIRDS = 80;
  constexpr i32 G = 4;  // under 5: no spread, the point is Pos + the scaled direction
  u32 state = 12345u;
  auto next = [&state](u32 n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  std::vector<CVXFlyingUnit*> birds;
  for (i32 i = 0; i < BIRDS; ++i) {
    const TPoint at{700 + static_cast<i32>(next(600)), 700 + static_cast<i32>(next(600))};
    const u32 kind = next(5);
    if (kind == 4) {
      (void)Make("Walker", 1, at);
      continue;
    }
    CVXFlyingUnit* bird = Bird(kind == 3 ? "HighBird" : "Bird", at);
    ASSERT_NE(bird, nullptr);
    bird->SetDirection(static_cast<i32>(next(200)) - 100, static_cast<i32>(next(200)) - 100);
    const TPoint dest{at.x + static_cast<i32>(next(400)) - 200, at.y + static_cast<i32>(next(400)) - 200};
    if (kind == 1) (void)bird->StartFlightStep(0, dest, FLYING_Z_GROUND);  // walking
    if (kind == 2) (void)bird->StartFlightStep(FLY_ANIM, dest, 200);  // flying
    birds.push_back(bird);
  }
  RunTo(Now() + FLY_STEP / 3);
  i32 followers = 0, pricers = 0;
  for (CVXFlyingUnit* bird : birds) {
    bool following = false;
    TPoint v{0, 0};
    const i32 radius = g_QueryKinds->GetSight(bird) - 100;
    VisitObjsInSight(*bird, TVXClassList{bird->GetScriptClass()}, radius, false, [&](CVXMapObj* other) {
      const auto* unit = ObjectCast<CVXUnit>(other);
      if (other->IsAnimDone() || !unit || !unit->HasFlag(UNITFLAG_IN_AIR)) return true;
      v = other->GetDirection();
      following = true;
      return false;
    });
    const TPoint from = bird->GetPos();
    const TPoint p = bird->PickFlyingPoint(G);
    if (following) {
      const TPoint w = ScaleVector(v, G, {0, G});
      EXPECT_EQ(p, (TPoint{from.x + w.x, from.y + w.y})) << "bird " << bird->handle;
      ++followers;
    } else {
      // The twelve directions priced each by its own walk of the cells.
      i32 best = 10000;
      TPoint chosen{0, 0};
      for (i32 k = 0; k < 12; ++k) {
        double sine = 0.0, cosine = 0.0;
        ScriptSinCos(k * 30 * 0.017444444444444446, sine, cosine);
        const TPoint w{ScriptFloatToInt(G * cosine), ScriptFloatToInt(G * sine)};
        const i32 cost = FlyDirectionCost(*bird, w);
        if (cost >= best) continue;
        chosen = w;
        best = cost;
        if (cost < 60) break;
      }
      const TPoint w = ScaleVector(chosen, G, {0, G});
      EXPECT_EQ(p, (TPoint{from.x + w.x, from.y + w.y})) << "bird " << bird->handle;
      ++pricers;
    }
  }
  EXPECT_GT(followers, 0);
  EXPECT_GT(pricers, 0) << "the kindred class, all resting, prices the directions";
}

TEST_F(FlyingTest, EdgeTurnTable) {
  CVXFlyingUnit* bird = Bird("HighBird", {1000, 1000});
  const struct {
    const char* what;
    TPoint pos;
    TPoint dir;
    TPoint v;
    TPoint want;
  } cases[] = {
      {"the middle changes nothing", {1000, 1000}, {0, -1}, {0, -100}, {0, -100}},
      {"near the top, heading out: turned 15 degrees in", {1000, 100}, {100, -10}, {100, -10}, {99, 16}},
      {"near the top, already heading in", {1000, 100}, {100, -10}, {0, 100}, {0, 100}},
      {"near the bottom", {1000, 1950}, {-100, 10}, {-100, 10}, {-99, -16}},
      {"a corner: the right edge first", {1950, 100}, {100, 0}, {100, 0}, {96, -25}},
      {"the left edge", {100, 1000}, {-100, 0}, {-100, 0}, {-96, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bird->SetPosition(c.pos, false, false);
    bird->SetDirection(c.dir.x, c.dir.y);
    TPoint v = c.v;
    bird->AdjustFlyDir(v);
    EXPECT_EQ(v, c.want);
  }
}

// ------------------------------------------------------------ saved form

TEST_F(FlyingTest, SavedFormEndsWithTheHeights) {
  CVXFlyingUnit* bird = Bird("HighBird");
  bird->targetz = 321;
  bird->targetonground = 0;
  const Bytes bytes = PersistSave(*bird);
  ASSERT_GE(bytes.size(), 12u);
  const Bytes tail(bytes.end() - 12, bytes.end());
  EXPECT_EQ(tail, (Bytes{100, 0, 0, 0, 0x41, 1, 0, 0, 0, 0, 0, 0}));
  // The game saved, loaded and saved again: the same bytes, the heights kept.
  const Bytes saved = SaveWorld();
  ASSERT_EQ(LoadWorld(saved), nullptr);
  ASSERT_EQ(made.size(), 1u);
  auto* copy = ObjectCast<CVXFlyingUnit>(made[0].second);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->z, 100);
  EXPECT_EQ(copy->targetz, 321);
  EXPECT_EQ(copy->targetonground, 0);
  EXPECT_TRUE(copy->IsInAir());
  EXPECT_EQ(SaveWorld(), saved);
  FlyWriteSeed(*copy, "in_the_air.sav");
}

// A saved thread table holds one record per id the unit owns. The unit's own
// ids load and the next flight step finds its animation's slot; any other id
// would take the room of one of them and is refused.
TEST_F(FlyingTest, ASavedThreadTableHoldsOnlyTheUnitsOwnIds) {
  CVXFlyingUnit* bird = Bird("HighBird");
  ASSERT_NE(bird, nullptr);
  const u32 own[] = {ANIM_THREAD_ID, RESCUE_THREAD_ID, UNIT_FOOD_THREAD_ID, UNIT_DAMAGE_MAGIC_THREAD_ID,
                     FLYING_HEIGHT_THREAD_ID};
  for (u32 id : own) ASSERT_NE(bird->SetThreadDelay(id, 100000), nullptr) << id;
  const THandle handle = bird->handle;
  ASSERT_EQ(LoadWorld(SaveWorld()), nullptr);
  auto* loaded = ObjectCast<CVXFlyingUnit>(HandleGet(handle));
  ASSERT_NE(loaded, nullptr);
  for (u32 id : own) EXPECT_NE(loaded->FindThread(id), nullptr) << id;
  EXPECT_GT(loaded->StartFlightStep(FLY_ANIM, {1200, 1000}, 200), 0u);
  EXPECT_FALSE(loaded->IsAnimDone());

  // Each case starts from this world: a failed load leaves none behind.
  const Bytes clean = SaveWorld();
  const u32 firstFreeSlot = SCRIPT_THREAD_ID_BASE + static_cast<u32>(loaded->GetMaxScripts());
  struct Case {
    const char* name;
    u32 firstId;
    bool fill;  // foreign ids up to the table's end, else one
  };
  const Case cases[] = {
      {"foreign ids filling the table", 900, true},
      {"one foreign id beside the own ones", 900, false},
      {"a script slot beyond the saved count", firstFreeSlot, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(LoadWorld(clean), nullptr) << c.name;
    auto* unit = ObjectCast<CVXFlyingUnit>(HandleGet(handle));
    ASSERT_NE(unit, nullptr) << c.name;
    for (i32 slot = 0; slot < unit->GetMaxScripts(); ++slot) (void)unit->KillThread(slot, 0, 0);
    u32 id = c.firstId;
    do {
      ASSERT_NE(unit->SetThreadDelay(id++, 100000), nullptr) << c.name;
    } while (c.fill && unit->GetThreadTableCount() < unit->GetThreadCount());
    EXPECT_EQ(LoadWorld(SaveWorld()), ERR_INVALIDFORMAT) << c.name;
  }
}

// A flock flies, lands and takes off for a while; a save in the middle of a
// step, loaded into a fresh world, goes on exactly as the uninterrupted game.
TEST_F(FlyingTest, FlockSavedMidFlightGoesOnAsTheUninterruptedOne) {
  SetGround(2);
  for (i32 i = 0; i < 6; ++i) (void)Bird("Flocker", {700 + 90 * i, 900 + 70 * (i % 3)});
  auto digest = [&] {
    std::ostringstream out;
    for (auto& [handle, object] : made) {
      const auto* bird = ObjectCast<CVXFlyingUnit>(object);
      if (!Alive(object, handle) || !bird) continue;
      const TPoint at = bird->GetCurrentPos();
      out << handle << ':' << at.x << ',' << at.y << ',' << bird->GetZ() << ',' << bird->IsInAir() << ' ';
    }
    out << "r" << game->random.GetSeed() << " h" << checksum << " p" << g_PosSyncHash;
    return out.str();
  };
  const u32 saveAt = Now() + 7 * FLY_STEP + 437;  // in the middle of a step
  RunTo(saveAt);
  const Bytes saved = SaveWorld();
  const std::string atSave = digest();
  std::vector<std::string> uninterrupted;
  bool landedOnce = false;
  for (u32 k = 1; k <= 12; ++k) {
    RunTo(saveAt + k * 731);
    uninterrupted.push_back(digest());
    for (auto& [handle, object] : made) {
      if (auto* bird = ObjectCast<CVXFlyingUnit>(object); bird && !bird->IsInAir()) landedOnce = true;
    }
  }
  EXPECT_TRUE(landedOnce) << "the flock lands now and then";
  ASSERT_EQ(LoadWorld(saved), nullptr);
  EXPECT_EQ(digest(), atSave);
  for (u32 k = 1; k <= 12; ++k) {
    RunTo(saveAt + k * 731);
    EXPECT_EQ(digest(), uninterrupted[k - 1]) << "at check " << k;
  }
  for (auto& [handle, object] : made) {
    if (auto* bird = ObjectCast<CVXFlyingUnit>(object); bird && !bird->IsAnimDone()) {
      FlyWriteSeed(*bird, "mid_step.sav");
      break;
    }
  }
}
