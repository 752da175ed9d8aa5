// Catapults: placing and construction, the fire interval, turning, throwing a
// shot that hits, the targets, the towers, the crew and death, the saved form.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/ISqrt.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXMap.h"
#include "engine/world/DirectionTables.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXFeeder.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/TowerPoints.h"
#include "game/commands/CCmdRegistry.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FeedingSeams.h"
#include "game/objects/UnitDamage.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/game/buildings/CatapultEntity.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

namespace catapult_test {
namespace {

using scriptobj_test::MarksOf;

// The game's constants the catapult tests set.
class CCatTestGame : public scriptobj_test::CScriptObjTestGame {
 public:
  const CHashIni* Constants() override { return ini.get(); }
  // Passes the draw on to the base game and keeps its result, so a test can work out the expected
  // value from the numbers really drawn instead of fixing a seed.
  i32 SyncRange(i32 low, i32 high) override {
    const i32 value = CScriptObjTestGame::SyncRange(low, high);
    values.push_back(value);
    return value;
  }
  std::unique_ptr<CHashIni> ini;
  std::vector<i32> values;  // what each draw gave
};

// Taken from the shared entity, so the times expected here follow a change of its animations.
constexpr u32 CAT_THROW_DURATION = catapult_entity::THROW_DURATION;
constexpr u32 CAT_THROW_ACTION = catapult_entity::THROW_ACTION;
constexpr u32 CAT_TURN_DURATION = catapult_entity::TURN_DURATION;

// The least a shot needs to be shown: one animation of 200, one state and one layer.
std::unique_ptr<TVXEntityDescFull> CatStoneEntity() {
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->animCount = 1;
  entity->stateCount = 1;
  entity->anims[0].present = true;
  entity->anims[0].duration = 200;
  entity->layerCount = 1;
  entity->layers[0].name = "body";
  return entity;
}

// Gives each test a world with the catapult classes and a fire rate of 100 plus 50 for each
// further crew member. Place gives a catapult still under construction, Manned a finished one with
// its crew, and both are entered in the fixture's list of objects. Shots are not in that list and
// are found through the map instead.
class CatapultTest : public bldg_test::BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterCatapultBindings}; }

  void SetUp() override {
    // Done here and again at the end of TearDown, so that rates read from one test's ini do not
    // carry over into another test.
    ResetCatapultConstants();
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    catGame = std::make_unique<TServiceScope<IVXCmdGame, CCatTestGame>>(g_CmdGame);
    entities->entities["cat_engine"] = catapult_entity::Make(false);
    entities->entities["cat_towered"] = catapult_entity::Make(true);
    entities->entities["shot_stone"] = CatStoneEntity();
    // Both folders are merged into the test's directory, over files of the same name, before the
    // classes are read again below.
    for (const char* folder : {"/shots", "/catapult"}) {
      std::filesystem::copy(
          FixtureDir() + folder, dir->Path(),
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    // The new registry is built before the assignment destroys the old one, so the global is
    // cleared first and does not point to a registry that is going away.
    g_SCRegistry = nullptr;
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
    // These are the rates behind the 3000 interval of a crew of three used in several tests; a
    // test with other needs calls SetConstants again.
    SetConstants("CatapultBaseFireRate=100\nCatapultAddFireRate=50\n");
    (void)TakeLog();
  }
  void TearDown() override {
    // Shots are found through the map, so they must go while the base fixture still has it. The
    // settlements are emptied only after their buildings are destroyed.
    DropShots();
    DestroyObjects();
    if (map) map->GetSettlements().clear();
    catGame.reset();
    BldgTest::TearDown();
    ResetCatapultConstants();
  }

  // The shots still flying (each takes its shadow along).
  void DropShots() {
    // There may be no map yet when SetUp failed early, and TearDown runs even then.
    if (!map) return;
    for (CVXCatapultShot* shot : Shots()) delete shot;
  }
  // Searches the whole map with every flag allowed and keeps what casts to a shot. The result is a
  // separate list, so DropShots can delete the shots without walking a list that changes under it.
  std::vector<CVXCatapultShot*> Shots() {
    TMapObjList found;
    map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
    std::vector<CVXCatapultShot*> out;
    for (CVXMapObj* object : found) {
      if (auto* shot = ObjectCast<CVXCatapultShot>(object)) out.push_back(shot);
    }
    return out;
  }

  // The "GamePlay" section of the game's constants.
  void SetConstants(const std::string& lines) {
    std::ofstream("cat_const.ini") << "[GamePlay]\n" << lines;
    // A fresh ini each time, so keys of an earlier call are gone and a missing key is really
    // missing.
    catGame->impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(catGame->impl.ini->Load("cat_const.ini"), nullptr);
  }

  CVXCatapult* Place(const char* className = "GCatapult", i32 player = 0, TPoint at = {1000, 1000}) {
    CVXCatapult* catapult = PlaceCatapultOfClass(at.x, at.y, player, className);
    EXPECT_NE(catapult, nullptr) << className;
    // Only a catapult that was really placed is entered; the caller still gets null after a failed
    // placement and has to check for it.
    if (catapult) made.emplace_back(catapult->handle, catapult);
    return catapult;
  }
  // A built catapult facing east with n crew members inside.
  CVXCatapult* Manned(i32 n, const char* className = "GCatapult") {
    CVXCatapult* catapult = Place(className);
    if (!catapult) return nullptr;
    // Placing leaves the health at 1, so it is filled up before the construction is ended; the
    // crew boards only after that.
    catapult->SetHealth(catapult->maxhealth);
    catapult->SetBuilt();
    for (i32 i = 0; i < n; ++i) Board(*catapult);
    return catapult;
  }
  CVXUnit* Board(CVXCatapult& catapult) {
    // The unit belongs to the catapult's own player and is made outside, at (900, 900), before it
    // enters the crew's holder. Handing it the holder's handle is what makes it crew.
    auto* unit = ObjectCast<CVXUnit>(Make("CatCrew", catapult.GetPlayerIndex(), {900, 900}));
    EXPECT_NE(unit, nullptr);
    if (unit) {
      EXPECT_EQ(unit->EnterHolder(catapult.GetCrew()->handle, true), 1);
    }
    return unit;
  }
  // Returns a copy of the handles, so a test can go on using them while members leave and the
  // holder's own list shrinks. Without a holder the list is empty.
  static std::vector<THandle> Crew(const CVXCatapult& catapult) {
    const CVXHolder* holder = catapult.GetCrew();
    return holder ? std::vector<THandle>(holder->unitList.handles.begin(), holder->unitList.handles.end())
                  : std::vector<THandle>{};
  }
  static i32 TowersOf(const CVXCatapult& catapult) {
    i32 count = 0;
    for (CVXBuilding* member : catapult.GetSettlement()->GetBuildingObjects()) {
      // Compared by class name, because the settlement's list holds the catapult itself beside its
      // towers. A true comparison adds one.
      count += member->GetScriptClass() && member->GetScriptClass()->name == CATAPULT_TOWER_CLASS;
    }
    return count;
  }

  std::unique_ptr<TServiceScope<IVXCmdGame, CCatTestGame>> catGame;
};

// ------------------------------------------------------------ placing and construction

TEST_F(CatapultTest, PlacingFoundsItsOwnSettlementAndStartsConstruction) {
  // A building sight unlike the class's 2000, so the check below can tell that the sight was put
  // back after placing.
  SetConstants("CatapultBuildSight=3000\n");
  for (i32 race = 0; race < 4; ++race) {
    CVXCatapult* catapult = PlaceCatapult(1000 + 300 * race, 1000, 2, race);
    ASSERT_NE(catapult, nullptr) << race;
    made.emplace_back(catapult->handle, catapult);
    EXPECT_EQ(catapult->GetScriptClass()->name, CATAPULT_RACE_CLASSES[race]);
    EXPECT_EQ(catapult->GetPlayerIndex(), 2);
    EXPECT_EQ(catapult->health, 1);
    EXPECT_EQ(catapult->sight, 2000) << "the class sight comes back after placing";
    EXPECT_TRUE(catapult->dwFlags & CATAPULT_UNDER_CONSTRUCTION);
    EXPECT_EQ(catapult->built, 0);
    CVXSettlement* own = catapult->GetSettlement();
    ASSERT_NE(own, nullptr);
    // The catapult is the only building of a settlement of its own, and none of the four joins the
    // settlement of another, though all belong to player 2.
    EXPECT_EQ(own->GetBuildingObjects(), std::vector<CVXBuilding*>{catapult});
    EXPECT_EQ(own->deleteBuildings, 1);
    EXPECT_EQ(own->GetPlayerIndex(), 2);
    // The catapult's settlement runs the production thread but not the one for repairs.
    EXPECT_EQ(own->FindThread(SETTLEMENT_THREAD_REPAIR), nullptr);
    EXPECT_NE(own->FindThread(SETTLEMENT_THREAD_PRODUCTION), nullptr);
  }
  // No class for a race outside 0..3, no owner outside 0..15.
  for (auto [player, race] : {std::pair{0, -1}, {0, 4}, {-1, 0}, {16, 0}}) {
    EXPECT_EQ(PlaceCatapult(500, 500, player, race), nullptr) << player << " " << race;
  }
}

TEST_F(CatapultTest, ScriptsPlaceCatapultsForPlayersFromOne) {
  CVXCatapult* runner = Manned(1);
  ASSERT_NE(runner, nullptr);
  ASSERT_TRUE(runner->ExecCommand(Cmd(runner, "placeone"), true));
  RunTo(Now() + 10);
  CVXCatapult* placed = nullptr;
  std::vector<std::pair<THandle, i32>> marks;
  // The script's marks (the idle scripts mark 1).
  for (const auto& mark : scriptobj_test::Marks()) {
    // Marks below 11 come from idle scripts and would mix in with those of the placing script.
    if (mark.value < 11) continue;
    marks.emplace_back(mark.handle, mark.value);
    // The script creates the catapult, so its mark 11 is how the test learns the handle. The two
    // marks 14 without a handle stand for placements that gave nothing.
    if (mark.value == 11) placed = ObjectCast<CVXCatapult>(HandleGet(mark.handle));
  }
  ASSERT_NE(placed, nullptr);
  // Entered by hand, as the catapult came from a script and not from Place.
  made.emplace_back(placed->handle, placed);
  EXPECT_EQ(
      marks,
      (std::vector<std::pair<THandle, i32>>{
          {placed->handle, 11}, {placed->handle, 12}, {placed->handle, 13}, {HANDLE_NONE, 14}, {HANDLE_NONE, 14}}));
  EXPECT_EQ(placed->GetScriptClass()->name, "RCatapult");
  EXPECT_EQ(placed->GetPlayerIndex(), 2);
  EXPECT_EQ(placed->GetPos(), (TPoint{1500, 1500}));
  EXPECT_EQ(placed->target, runner->handle);
}

TEST_F(CatapultTest, BuildFramesFollowProgressAndFinishingShowsTheCatapult) {
  CVXCatapult* catapult = Place();
  ASSERT_NE(catapult, nullptr);
  // frame = (n - 2) x (maxhealth - v - 1) / (maxhealth - 1) + 1, n = 10, maxhealth 200.
  struct Case {
    i32 progress;
    i32 frame;
  };
  // Progress 100 gives 8 x 99 / 199 + 1 = 4 in whole numbers. The result is kept within 0 and 9:
  // progress -500 would give 29 and becomes 9, while INT32_MAX would fall far below zero and
  // becomes 0. The product for the extreme values does not fit 32 bits.
  for (const Case& c :
       {Case{0, 9}, Case{100, 4}, Case{199, 1}, Case{200, 1}, Case{-500, 9}, Case{INT32_MIN, 9}, Case{INT32_MAX, 0}}) {
    catapult->SetBuildFrame(c.progress);
    EXPECT_EQ(catapult->buildframe, c.frame) << c.progress;
  }
  // Nothing can be ordered while it is built.
  EXPECT_FALSE(catapult->IsCommandEnabled(0));
  // Its visible shows the frame, and keeps showing it whatever the animation.
  auto* visible = new CVXVisibleObj(*catapult);
  catapult->SetBuildFrame(100);
  EXPECT_EQ(visible->frame, 4);
  EXPECT_EQ(visible->animating, 0);
  // Spoils what the visible shows, as a running animation would, so that UpdateVisibleAnim has to
  // put the construction frame back and stop the animation.
  visible->frame = 0;
  visible->animating = 1;
  catapult->UpdateVisibleAnim();
  EXPECT_EQ(visible->frame, 4);
  EXPECT_EQ(visible->animating, 0);
  delete visible;
  // With maxhealth 1 the divisor maxhealth - 1 is zero; the frame is then 1 instead of a division
  // by zero.
  catapult->maxhealth = 1;
  catapult->SetBuildFrame(0);
  EXPECT_EQ(catapult->buildframe, 1);
  catapult->maxhealth = 200;
  catapult->SetBuilt();
  EXPECT_EQ(catapult->built, 1);
  // A build frame of -1 means that no construction is shown; 0 and above are frames of the
  // building animation.
  EXPECT_EQ(catapult->buildframe, -1);
  EXPECT_FALSE(catapult->dwFlags & CATAPULT_UNDER_CONSTRUCTION);
  EXPECT_EQ(catapult->GetDirection(), (TPoint{1, 0}));
  EXPECT_EQ(catapult->GetAnim(), CATAPULT_STANDING_BUILT);
}

// ------------------------------------------------------------ the fire interval

TEST_F(CatapultTest, AttackWaitIsTheCrewsIntervalLessTheThrow) {
  struct Case {
    const char* constants;
    i32 crew;
    i32 wait;
  };
  // The interval is 600000 / (base + (crew - 1) x add), less the 600 of the throw. One member
  // gives 6000 - 600 = 5400. A base of 2000 gives 300, shorter than the throw, so the wait is 0.
  // Without a crew the answer is also 0, which here does not mean ready to fire.
  const Case cases[] = {
      // 600000 / (100 + 2 x 50) = 3000 less the throw's 600.
      {"CatapultBaseFireRate=100\nCatapultAddFireRate=50\n", 3, 2400},
      {"CatapultBaseFireRate=100\nCatapultAddFireRate=50\n", 1, 5400},
      {"CatapultBaseFireRate=100\nCatapultAddFireRate=50\n", 0, 0},
      // Shorter than the throw: no wait.
      {"CatapultBaseFireRate=2000\nCatapultAddFireRate=50\n", 1, 0},
      // Zero or negative rates are refused for the defaults 100 and 50.
      {"CatapultBaseFireRate=0\nCatapultAddFireRate=50\n", 3, 2400},
      {"CatapultBaseFireRate=100\nCatapultAddFireRate=-200\n", 3, 2400},
      // Missing keys: the defaults.
      {"", 2, 600000 / 150 - 600},
  };
  for (const Case& c : cases) {
    SetConstants(c.constants);
    CVXCatapult* catapult = Manned(c.crew);
    ASSERT_NE(catapult, nullptr);
    EXPECT_EQ(catapult->AttackWait(), c.wait) << c.constants << c.crew;
  }
  // While a throw runs the rest of it is added.
  SetConstants("CatapultBaseFireRate=100\nCatapultAddFireRate=50\n");
  CVXCatapult* thrower = Manned(3);
  ASSERT_NE(thrower, nullptr);
  ASSERT_TRUE(thrower->Attack({500, 1000}));
  RunTo(Now() + 101);
  ASSERT_EQ(thrower->GetRunningAnim(), CATAPULT_ANIM_THROW);
  u32 times[4];
  // The last entry is the time the animation ends. At this moment about 500 of the throw's 600 are
  // left, and they come on top of the 2400.
  thrower->GetAnimTimes(times);
  EXPECT_EQ(thrower->AttackWait(), 2400 + static_cast<i32>(times[3] - Now()));
}

TEST(CatapultIntervalTest, TheIntervalNeverDividesByZero) {
  // With three members the rate is 100 + 2 x 50 = 200, so 600000 / 200 = 3000. The next cases have
  // no crew or a rate that comes to exactly 0, as in 100 - 2 x 50. The last has a rate too large
  // for 32 bits, and its quotient is 0.
  EXPECT_EQ(CatapultFireInterval(3, {100, 50}), 3000);
  EXPECT_EQ(CatapultFireInterval(0, {100, 50}), 0);
  EXPECT_EQ(CatapultFireInterval(3, {100, -50}), 0);
  EXPECT_EQ(CatapultFireInterval(2, {100, -100}), 0);
  EXPECT_EQ(CatapultFireInterval(INT32_MAX, {INT32_MAX, INT32_MAX}), 0);
}

// ------------------------------------------------------------ turning

// The direction frames and turning animations a turn goes through, one entry
// per change, until the catapult is idle again.
struct TCatTurn {
  std::vector<i32> frames;
  std::vector<i32> anims;
};

TEST_F(CatapultTest, TurnsStepByStepTheShorterWay) {
  struct Case {
    TPoint to;
    TCatTurn want;
  };
  // Facing east (frame 6 of 8): west is half a turn, taken +1 (6 > 2);
  // north is a quarter turn -1, whose first step is taken at once.
  const Case cases[] = {
      {{500, 1000}, {{6, 7, 0, 1, 2}, {17, 17, 17, 17}}},
      {{1000, 500}, {{6, 5, 4}, {18, 18}}},
      {{1500, 1500}, {{6, 7}, {17}}},
      {{1500, 500}, {{6, 5}, {18}}},
      // A point as far as it goes keeps its direction.
      {{INT32_MIN, 1000}, {{6, 7, 0, 1, 2}, {17, 17, 17, 17}}},
  };
  for (const Case& c : cases) {
    CVXCatapult* catapult = Manned(1);
    ASSERT_NE(catapult, nullptr);
    TCatTurn seen;
    seen.frames.push_back(static_cast<i32>(catapult->GetDirectionFrame()));
    ASSERT_TRUE(catapult->RotateTo(c.to));
    // A turn of -1 changes the frame inside RotateTo, before any time passes. Without this look
    // the north case would seem to begin its list at a later step.
    if (catapult->GetDirectionFrame() != static_cast<u32>(seen.frames.back())) {
      seen.frames.push_back(static_cast<i32>(catapult->GetDirectionFrame()));
    }
    // No real start time has this value, so the first animation seen counts as new. Start times
    // are compared because a half turn plays animation 17 four times in a row, and its number
    // alone would show only one.
    u32 lastStart = 0xFFFFFFFF;
    // Advances one time unit at a time so that no frame or animation is missed. A half turn takes
    // 4 x 101 = 404, so the end at 2000 is only there to stop a turn that never finishes.
    for (u32 t = Now() + 1, end = Now() + 2000; t < end && catapult->action == CATAPULT_ACTION_ROTATE; ++t) {
      RunTo(t);
      u32 times[4];
      catapult->GetAnimTimes(times);
      if (catapult->GetRunningAnim() != -1 && times[0] != lastStart) {
        seen.anims.push_back(catapult->GetRunningAnim());
        lastStart = times[0];
      }
      if (catapult->GetDirectionFrame() != static_cast<u32>(seen.frames.back())) {
        seen.frames.push_back(static_cast<i32>(catapult->GetDirectionFrame()));
      }
    }
    // Tells a finished turn from a loop that ran into its time limit.
    EXPECT_EQ(catapult->action, OBJACTION_NONE);
    EXPECT_EQ(seen.frames, c.want.frames) << c.to.x << "," << c.to.y;
    EXPECT_EQ(seen.anims, c.want.anims) << c.to.x << "," << c.to.y;
  }
}

TEST_F(CatapultTest, TurningToWhereItFacesOrToItselfDoesNotWait) {
  CVXCatapult* catapult = Manned(1);
  ASSERT_NE(catapult, nullptr);
  EXPECT_FALSE(catapult->RotateTo({1500, 1000}));
  // A turn that is not needed leaves no point behind, so nothing later takes it for a turn still
  // going on.
  EXPECT_EQ(catapult->rotatepoint, g_NoPoint);
  EXPECT_EQ(catapult->GetRunningAnim(), -1);
  // The catapult's own position gives no direction to turn to or throw in, so both calls answer
  // false.
  EXPECT_FALSE(catapult->RotateTo(catapult->GetPos()));
  EXPECT_FALSE(catapult->Attack(catapult->GetPos()));
  // A dead catapult goes on dying: no turn, no throw, not erased under the caller.
  const THandle handle = catapult->handle;
  catapult->SetHealth(0);
  EXPECT_FALSE(catapult->RotateTo({500, 1000}));
  EXPECT_FALSE(catapult->Attack({500, 1000}));
  // The lookup by handle still gives the same object, so the refused orders neither erased nor
  // replaced the dying catapult.
  EXPECT_EQ(HandleGet(handle), catapult);
}

TEST(CatapultDirectionTest, FrameVectorsComeBackToTheirFrame) {
  // The vectors the turns set point into the sector of their frame.
  for (i32 n : {4, 8, 16}) {
    for (i32 frame = 0; frame < n; ++frame) {
      // Frames and direction indexes lie half a circle apart. For n = 8, frame 6 gives index (6 +
      // 4) mod 8 = 2, which is 90 degrees and a vector along +x, the east of the turning tests.
      const i32 index = (frame + n / 2) % n;
      const i32 degrees = index * 360 / n;
      const TPoint v{SinDegrees16(degrees) >> 6, -(CosDegrees16(degrees) >> 6)};
      // DirectionIndex is given y with the sign turned back, undoing the minus that the line above
      // put on the cosine. Adding n / 2 again leads from the index to the frame.
      EXPECT_EQ((CVXCatapult::DirectionIndex({v.x, -v.y}, n) + n / 2) % n, frame) << n << " " << frame;
    }
  }
}

// ------------------------------------------------------------ the script's siege

TEST_F(CatapultTest, TheSiegeScriptTurnsThrowsAndTheShotBreaksTheHouse) {
  // A crew of three gives the 3000 interval that the times below are worked out from.
  CVXCatapult* catapult = Manned(3);
  CVXBuilding* house = MakeBuilding("CatHouse", 1, {500, 1000});
  ASSERT_TRUE(catapult && house);
  const i32 before = house->health;
  const u32 start = Now();
  // From here on the script does everything; the test only runs the clock and reads the marks the
  // script sets after each step.
  ASSERT_TRUE(catapult->ExecCommand(Cmd(catapult, "siege"), true));
  RunTo(start + 20000);
  const std::vector<i32> marks = MarksOf(catapult->handle);
  EXPECT_EQ(marks, (std::vector<i32>{1, 2, 3, 4, 5}));
  std::vector<u32> times;
  for (const auto& mark : scriptobj_test::Marks()) {
    if (mark.handle == catapult->handle) times.push_back(mark.time);
  }
  // An ASSERT, because the entries are indexed below.
  ASSERT_EQ(times.size(), 5u);
  // Four turning steps, then the throw (the script waits for its end).
  EXPECT_EQ(times[1] - times[0], 4 * (CAT_TURN_DURATION + 1));
  // The third mark follows the end of the throw and not its start, so at least the full 600 lies
  // between the two.
  EXPECT_GE(times[2] - times[1], CAT_THROW_DURATION);
  // The second throw waits the interval less the first throw's rest.
  EXPECT_GE(times[3] - times[2], 2400 + CAT_THROW_DURATION);
  // Turning where it faces goes on in the same slice.
  EXPECT_EQ(times[4], times[3]);
  // Frame 2 is west, the side the house is on; the second throw and the last turn leave the facing
  // as it was.
  EXPECT_EQ(catapult->GetDirectionFrame(), 2u);
  EXPECT_LT(house->health, before);
}

TEST_F(CatapultTest, TheShotLeavesFromTheLaunchPointOfItsDirection) {
  CVXCatapult* catapult = Manned(1);
  ASSERT_NE(catapult, nullptr);
  // West: direction index 6 of 8, launch point (6 + 4) mod 8 = 2 at (20, -30),
  // lifted by the class's shot height 40.
  ASSERT_TRUE(catapult->Attack({500, 1000}));
  // The throw starts one unit after the order and lets the stone go 250 into the animation; one
  // more unit makes sure that this moment has been handled.
  RunTo(Now() + 1 + CAT_THROW_ACTION + 1);
  const std::vector<CVXCatapultShot*> shots = Shots();
  ASSERT_EQ(shots.size(), 1u);
  const CVXCatapultShot* shot = shots[0];
  // Position (1000, 1000) plus launch point (20, -30) plus shot height 40 on y gives (1020, 1010).
  EXPECT_EQ(shot->GetArc().start, (TPoint{1020, 1010}));
  EXPECT_EQ(shot->GetArc().destination, (TPoint{500, 1000}));
  EXPECT_EQ(shot->GetCatapultClass(), catapult->GetScriptClass());
  // A throw beyond the map lands on its edge.
  RunTo(Now() + 1000);
  // The first throw must be over, so that the next order is judged on its own.
  ASSERT_EQ(catapult->action, OBJACTION_NONE);
  ASSERT_TRUE(catapult->Attack({INT32_MIN, 1000}));
  EXPECT_EQ(catapult->attackpoint, (TPoint{map->GetBounds().left, 1000}));
}

// ------------------------------------------------------------ targets

TEST_F(CatapultTest, BestTargetSkipsWallsAndBrokenBuildingsButNotAGarrisonedHall) {
  struct Case {
    const char* what;
    i32 healthPercentTenths;  // of maxhealth
    i32 state;
    bool central;
    bool garrison;
    bool chosen;
  };
  // A building is passed over only when it is broken and below 5 percent at once, and even then a
  // central building with a garrison stays a target. The values 50 and 49 lie on both sides of the
  // limit, as the table counts in tenths of a percent.
  const Case cases[] = {
      {"an intact house", 1000, 0, false, false, true},
      {"a broken house at 5 %", 50, 3, false, false, true},
      {"a broken house below 5 %", 49, 3, false, false, false},
      {"a damaged house below 5 % not yet broken", 10, 2, false, false, true},
      {"an empty broken hall below 5 %", 10, 3, true, false, false},
      {"a garrisoned broken hall below 5 %", 10, 3, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXCatapult* catapult = Manned(1);
    CVXBuilding* target = MakeBuilding(c.central ? "CatHall" : "CatHouse", 1, {1000, 1600});
    ASSERT_TRUE(catapult && target);
    CVXSettlement* town = MakeTown(1, 0, 0, 0, {target});
    if (c.garrison) {
      auto* guard = ObjectCast<CVXUnit>(Make("CatCrew", 1, {1700, 1700}));
      ASSERT_EQ(guard->EnterHolder(town->GetHolder()->handle, true), 1);
    }
    // Health is set before the state, and the state is then written directly, so each case gets
    // exactly the pair it names, even 1 percent with state 2, which the health alone might not
    // give.
    target->SetHealth(target->maxhealth * c.healthPercentTenths / 1000);
    target->damagestate = c.state;
    EXPECT_EQ(catapult->BestTarget(), c.chosen ? target : nullptr);
    // Everything of this case goes, settlements included, so that the next catapult finds no
    // target but its own. The list is emptied last, when its objects are gone.
    DestroyObjects();
    map->GetSettlements().clear();
    made.clear();
  }
}

TEST_F(CatapultTest, BestTargetTakesTheHighestPriorityAndNeverAWall) {
  CVXCatapult* catapult = Manned(1);
  CVXBuilding* hall = MakeBuilding("CatHall", 1, {1000, 1600});
  CVXBuilding* wall = MakeBuilding("Wall", 1, {1600, 1000});
  ASSERT_TRUE(catapult && hall && wall);
  // The wall stands as far away as the hall, 600 units, so distance does not explain the choice.
  EXPECT_EQ(catapult->BestTarget(), hall);
  CVXBuilding* house = MakeBuilding("CatHouse", 1, {400, 1000});
  // The house is also 600 units away and was built last; it wins by its priority.
  EXPECT_EQ(catapult->BestTarget(), house);
  // Beyond the range (here 600; the edge distance is 900 less the radii)
  // and too near (200) count for nothing.
  catapult->range = 600;
  house->SetPosition({1000, 1900}, false, false);
  hall->SetPosition({1000, 1150}, false, false);
  EXPECT_EQ(catapult->BestTarget(), nullptr);
  // A unit in range is no target without towers.
  (void)Make("CatCrew", 1, {1000, 1500});
  EXPECT_EQ(catapult->BestTarget(), nullptr);
  // Beyond the sight neither; a sight as wide as it goes searches the whole map.
  catapult->range = 1500;
  EXPECT_EQ(catapult->BestTarget(), house);
  // The house stands 900 units off: within the range of 1500 just set, but beyond this sight.
  // Range and sight both have to allow a target.
  catapult->sight = 700;
  EXPECT_EQ(catapult->BestTarget(), nullptr);
  // Position plus or minus such a sight does not fit 32 bits, so the search area has to be cut to
  // the map without overflowing.
  catapult->sight = INT32_MAX;
  EXPECT_EQ(catapult->BestTarget(), house);
}

TEST_F(CatapultTest, PointOnTargetIsAUnitsPositionOrAFirePointInRange) {
  CVXCatapult* catapult = Manned(1);
  auto* unit = Make("CatCrew", 1, {1000, 1500});
  // bldg_keep: one fire point at (0, -60).
  CVXBuilding* hall = MakeBuilding("CatHall", 1, {1000, 1600});
  CVXBuilding* block = MakeBuilding("Block", 1, {1600, 1000});
  ASSERT_TRUE(catapult && unit && hall && block);
  EXPECT_EQ(catapult->GetPointOnTarget(*unit), (TPoint{1000, 1500}));
  // The hall's y of 1600 and the fire point's -60 give 1540.
  EXPECT_EQ(catapult->GetPointOnTarget(*hall), (TPoint{1000, 1540}));
  // Out of range the first fire point still; without any the position.
  catapult->range = 600;
  hall->SetPosition({1000, 1900}, false, false);
  EXPECT_EQ(catapult->GetPointOnTarget(*hall), (TPoint{1000, 1840}));
  EXPECT_EQ(catapult->GetPointOnTarget(*block), (TPoint{1600, 1000}));
}

TEST_F(CatapultTest, AttackPointsStayWithinTheRadiusAndTheMap) {
  SetConstants("CatapultVariationRadius=100\n");
  // The point is random, so many are tried; a single one could lie within the radius by chance.
  for (i32 i = 0; i < 200; ++i) {
    const TPoint p = CatapultAttackPoint({1000, 1000});
    const i64 dx = p.x - 1000, dy = p.y - 1000;
    // One unit more than the radius of 100 is allowed for rounding to whole coordinates.
    EXPECT_LE(dx * dx + dy * dy, 101 * 101);
  }
  const TRect& bounds = map->GetBounds();
  const TPoint corner = CatapultAttackPoint({bounds.left, bounds.top});
  EXPECT_GE(corner.x, bounds.left);
  EXPECT_GE(corner.y, bounds.top);
  // Both extremes are cut to the map: the largest x becomes the right edge, the smallest y the
  // top.
  const TPoint far = CatapultAttackPoint({INT32_MAX, INT32_MIN});
  EXPECT_EQ(far, (TPoint{bounds.right, bounds.top}));
  // A negative radius means no scatter, so the point comes back unchanged.
  SetConstants("CatapultVariationRadius=-5\n");
  EXPECT_EQ(CatapultAttackPoint({700, 800}), (TPoint{700, 800}));
}

TEST_F(CatapultTest, EscapeLeadsAwayFromTheNearestEnemyTower) {
  CVXCatapult* catapult = Manned(1);
  ASSERT_NE(catapult, nullptr);
  (void)MakeBuilding("Tower", 1, {1000, 1600});
  (void)MakeBuilding("Tower", 1, {1900, 1000});
  // An own tower nearer counts for nothing.
  (void)MakeBuilding("Tower", 0, {1000, 1100});
  // The enemy tower below is 600 away, the one to the right 900. The answer points straight up
  // from the nearer one, with a length of 1000.
  EXPECT_EQ(catapult->CalcEscapeDirection(), (TPoint{0, -1000}));
  DestroyObjects();
  map->GetSettlements().clear();
  made.clear();
  // Nothing to flee: a random direction, x drawn first, each divided by the
  // root of the root of x² + y².
  CVXCatapult* alone = Manned(1);
  ASSERT_NE(alone, nullptr);
  // Placing the catapult and its crew may already have drawn numbers, so both records are emptied
  // to hold only the draws of the call below.
  catGame->impl.values.clear();
  catGame->impl.draws.clear();
  const TPoint away = alone->CalcEscapeDirection();
  // The order and the ranges are part of the result: swapping the two draws, or adding one, would
  // give another direction from the same generator.
  ASSERT_EQ(catGame->impl.draws, (std::vector<std::pair<i32, i32>>{{0, 1000}, {0, 1000}}));
  const i32 x = catGame->impl.values[0];
  const i32 y = catGame->impl.values[1];
  // For draws of 300 and 400 the inner root is 500 and the outer one 22, so the result is (13,
  // 18). Only two draws of 0 make the scale 0, and then the direction is (0, 0).
  const i32 scale = static_cast<i32>(ISqrt(ISqrt(static_cast<u32>(x * x + y * y))));
  const TPoint want = scale ? TPoint{x / scale, y / scale} : TPoint{0, 0};
  EXPECT_EQ(away, want);
}

// ------------------------------------------------------------ towers

TEST_F(CatapultTest, TowersStopTurningAndThrowingAndLetUnitsBeTargets) {
  CVXCatapult* catapult = Manned(1, "CatTowered");
  ASSERT_NE(catapult, nullptr);
  // Finishing the catapult does not place the towers; its thread does so when the clock first
  // moves on.
  EXPECT_EQ(catapult->hastowers, 0);
  RunTo(Now() + 1);
  EXPECT_EQ(catapult->hastowers, 1);
  // The far point is clamped into the view's bounds: three towers.
  EXPECT_EQ(TowersOf(*catapult), 3);
  for (CVXBuilding* member : catapult->GetSettlement()->GetBuildingObjects()) {
    EXPECT_EQ(member->GetPlayerIndex(), 0);
  }
  // Thread 61 ran once.
  RunTo(Now() + 1000);
  EXPECT_EQ(TowersOf(*catapult), 3);
  // Kept so that the refused orders can be shown to leave the facing alone, since a turn may
  // change the frame inside the call itself.
  const u32 frame = catapult->GetDirectionFrame();
  EXPECT_FALSE(catapult->RotateTo({500, 1000}));
  EXPECT_FALSE(catapult->Attack({500, 1000}));
  EXPECT_EQ(catapult->GetDirectionFrame(), frame);
  EXPECT_EQ(catapult->GetRunningAnim(), -1);
  auto* unit = Make("CatCrew", 1, {1000, 1500});
  ASSERT_NE(unit, nullptr);
  // The same kind of unit in the same place is no target for a catapult without towers.
  EXPECT_EQ(catapult->BestTarget(), unit);
  // The target goes to the towers too; clearing the towers' keeps the catapult's.
  catapult->SetTarget(unit->handle);
  // Collects the target of each tower; the catapult is in the same list and has to be left out, as
  // its own target must survive the clearing.
  auto towerTargets = [&] {
    std::vector<THandle> out;
    for (CVXBuilding* member : catapult->GetSettlement()->GetBuildingObjects()) {
      if (member != catapult) out.push_back(member->uitarget);
    }
    return out;
  };
  EXPECT_EQ(towerTargets(), (std::vector<THandle>(3, unit->handle)));
  catapult->ClearTowerTarget();
  EXPECT_EQ(towerTargets(), (std::vector<THandle>(3, HANDLE_NONE)));
  EXPECT_EQ(catapult->target, unit->handle);
}

TEST_F(CatapultTest, TowerPlacementNeedsASettlementAnEntityAndTheClass) {
  CVXCatapult* catapult = Manned(0, "CatTowered");
  ASSERT_NE(catapult, nullptr);
  // The clock has not moved since the catapult was finished, so its own thread has placed nothing
  // yet. That is why the valid call at the end can still place three.
  EXPECT_EQ(PlaceTowerBuildings(*catapult, "NoSuchClass"), 0);
  CVXBuilding* loose = MakeBuilding("Block", 0, {600, 600});
  EXPECT_EQ(PlaceTowerBuildings(*loose, CATAPULT_TOWER_CLASS), 0);
  EXPECT_EQ(PlaceTowerBuildings(*catapult, CATAPULT_TOWER_CLASS), 3);
}

// ------------------------------------------------------------ crew and death

TEST_F(CatapultTest, TheLastCrewMemberLeavingKillsTheCatapult) {
  CVXCatapult* catapult = Manned(2);
  ASSERT_NE(catapult, nullptr);
  // Copied before anyone leaves, so the second handle can still be looked up after the first has
  // gone.
  const std::vector<THandle> crew = Crew(*catapult);
  ASSERT_EQ(crew.size(), 2u);
  ObjectCast<CVXUnit>(HandleGet(crew[0]))->LeaveHolder();
  // One member left is enough. It is the leaving of the last one that kills, since a catapult that
  // never had a crew goes on living in other tests.
  EXPECT_FALSE(catapult->IsDead());
  ObjectCast<CVXUnit>(HandleGet(crew[1]))->LeaveHolder();
  EXPECT_TRUE(catapult->IsDead());
  EXPECT_TRUE(catapult->HasDied());
}

TEST_F(CatapultTest, DyingTakesTheCrewAlongAndErasingTheSettlement) {
  CVXCatapult* catapult = Place();
  ASSERT_NE(catapult, nullptr);
  for (i32 i = 0; i < 2; ++i) Board(*catapult);
  const std::vector<THandle> crew = Crew(*catapult);
  const THandle settlement = catapult->settlement;
  // Handle and slot are noted while the settlement exists; later they are the only way to ask what
  // became of it.
  const i32 slot = catapult->GetSettlement()->id;
  // Under construction it dies finished: no frozen visible left behind.
  EXPECT_TRUE(catapult->Damage(5));
  EXPECT_TRUE(catapult->IsDead());
  EXPECT_EQ(catapult->built, 1);
  EXPECT_EQ(catapult->buildframe, -1);
  EXPECT_FALSE(catapult->dwFlags & CATAPULT_UNDER_CONSTRUCTION);
  for (THandle h : crew) {
    auto* unit = ObjectCast<CVXScriptObj>(HandleGet(h));
    // Either outcome is right: the crew member may already be erased or may still be lying there
    // dead.
    EXPECT_TRUE(!unit || unit->IsDead());
  }
  const THandle handle = catapult->handle;
  RunTo(Now() + 5000);
  EXPECT_EQ(HandleGet(handle), nullptr);
  EXPECT_EQ(HandleGet(settlement), nullptr);
  // The slot is empty but still there: the list does not shrink, so the indexes of other
  // settlements stay as they are.
  EXPECT_EQ(map->GetSettlements()[static_cast<size_t>(slot)], nullptr);
}

TEST_F(CatapultTest, ErasingFreesTheGroundItStoodOn) {
  // The engine blocks the 16-unit cells around its position.
  TVXEntityDescFull& engine = *entities->entities["cat_engine"];
  engine.passGrid = std::make_unique<VXGrid<16, 1>>(2048, 2048);
  for (TPoint cell : {TPoint{1000, 1032}, {1016, 1032}, {1032, 1032}, {1016, 1016}, {1016, 1048}}) {
    engine.SetPassCell(cell.x, cell.y);
  }
  CVXCatapult* catapult = Manned(0);
  ASSERT_NE(catapult, nullptr);
  const TPoint at = catapult->GetPos();
  // The position is blocked by hand, so the check after Erase shows that erasing clears it.
  map->SetPassBlocked(at.x, at.y, true);
  const THandle handle = catapult->handle;
  catapult->Erase();
  EXPECT_EQ(HandleGet(handle), nullptr);
  EXPECT_FALSE(map->IsPassBlocked(at.x, at.y));
  engine.passGrid.reset();
}

TEST_F(CatapultTest, CommandsWaitForConstructionAndCrewAndHideTheCurrentMode) {
  ASSERT_EQ(CreateCmdRegistry("data/commands/"), nullptr);
  const i32 stopId = g_CmdRegistry->FindUICmdIndex("stop");
  const i32 autofireId = g_CmdRegistry->FindUICmdIndex("autofire");
  ASSERT_GE(stopId, 0);
  ASSERT_GE(autofireId, 0);
  CVXCatapult* catapult = Manned(0);
  ASSERT_NE(catapult, nullptr);
  // Nothing without crew, nothing while building.
  EXPECT_FALSE(catapult->IsCommandEnabled(autofireId));
  Board(*catapult);
  // Any frame from 0 up counts as under construction, so the command goes off although the crew is
  // aboard.
  catapult->buildframe = 0;
  EXPECT_FALSE(catapult->IsCommandEnabled(autofireId));
  catapult->buildframe = -1;
  // The current mode's command is off, the other on.
  catapult->method = "autofire";
  EXPECT_FALSE(catapult->IsCommandEnabled(autofireId));
  EXPECT_TRUE(catapult->IsCommandEnabled(stopId));
  catapult->method = "idle";
  EXPECT_TRUE(catapult->IsCommandEnabled(autofireId));
  EXPECT_FALSE(catapult->IsCommandEnabled(stopId));
  // The registry is global and was created by this test alone, so it is taken down here.
  DestroyCmdRegistry();
}

TEST_F(CatapultTest, TheCrewSearchesFoodFromTheCatapultEvery500Units) {
  CVXCatapult* catapult = Manned(1);
  ASSERT_NE(catapult, nullptr);
  auto* unit = ObjectCast<CVXUnit>(HandleGet(Crew(*catapult)[0]));
  ASSERT_NE(unit, nullptr);
  // No search has failed yet: the first is due from game time 500.
  EXPECT_EQ(g_UnitFeeding->TowerSearcher(*unit), nullptr);
  RunTo(500);
  const u32 now = Now();
  EXPECT_EQ(g_UnitFeeding->TowerSearcher(*unit), catapult);
  // The failed search is noted with its time on the catapult, not on the unit; the next one is due
  // 500 later, so +499 still gives none and +500 does.
  g_UnitFeeding->TowerSearchFailed(*catapult, now);
  EXPECT_EQ(g_UnitFeeding->TowerSearcher(*unit), nullptr);
  RunTo(now + 499);
  EXPECT_EQ(g_UnitFeeding->TowerSearcher(*unit), nullptr);
  RunTo(now + 500);
  EXPECT_EQ(g_UnitFeeding->TowerSearcher(*unit), catapult);
  // A unit outside has no tower.
  auto* outside = ObjectCast<CVXUnit>(Make("CatCrew", 0, {700, 700}));
  EXPECT_EQ(g_UnitFeeding->TowerSearcher(*outside), nullptr);
}

// ------------------------------------------------------------ the saved form

// What a siege leaves to compare: the catapult's marks with their times, its
// facing, the shots in flight and the house's health.
struct TCatRun {
  std::vector<std::pair<i32, u32>> marks;
  u32 frame = 0;
  size_t shots = 0;
  i32 houseHealth = 0;
  // Compares all fields, so one check covers the marks with their times, the facing, the shots and
  // the house.
  bool operator==(const TCatRun&) const = default;
};

class CatapultSaveTest : public CatapultTest {
 public:
  // The world as a saved game holds it: handles, timers, the generator, the
  // map's settlements (holders and crews inside them) and every object on
  // the map, shots and shadows among them.
  void PersistWorld(CVXPersistStream& stream) {
    // The same calls serve saving and loading, so their order is the layout of the data: a step
    // moved or added here must hold for both directions.
    HandleTablePersist(stream);
    timers->Persist(stream);
    u32 random = catGame->impl.random.GetSeed();
    stream.PersistUInt(random, "random");
    // Puts the generator back to its saved state, so that throws made after loading scatter
    // exactly as they did in the first run.
    if (stream.loading) catGame->impl.random.Seed(random);
    auto& slots = map->GetSettlements();
    i32 count = static_cast<i32>(slots.size());
    stream.PersistInt(count, "settlements");
    if (stream.loading) {
      // Checked before the list is resized, so that a damaged count ends the load with an error
      // instead of asking for a huge or negative size.
      if (count < 0 || count > 64) throw CVXPersistException(ERR_INVALIDFORMAT);
      slots.clear();
      slots.resize(static_cast<size_t>(count));
    }
    for (auto& slot : slots) {
      // Empty slots are written as well, so each settlement comes back under its old index. When
      // loading, the slot is empty at first and takes over the object read.
      CVXPersistent* settlement = slot.get();
      settlement = stream.PersistObject(settlement, "settlement");
      if (stream.loading) slot.reset(settlement);
    }
    std::vector<CVXMapObj*> objects;
    if (!stream.loading) {
      TMapObjList found;
      // Collected only when saving, and before the count is written, since the count stands ahead
      // of the objects in the data.
      map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
      objects.assign(found.begin(), found.end());
    }
    i32 objectCount = static_cast<i32>(objects.size());
    stream.PersistInt(objectCount, "objects");
    if (stream.loading && (objectCount < 0 || objectCount > 4096)) throw CVXPersistException(ERR_INVALIDFORMAT);
    for (i32 i = 0; i < objectCount; ++i) {
      CVXPersistent* object = stream.loading ? nullptr : objects[static_cast<size_t>(i)];
      object = stream.PersistObject(object, "object");
      if (!stream.loading) continue;
      // Loaded script objects are new ones, so they are entered in the fixture's list to be
      // destroyed with the test.
      if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) made.emplace_back(scriptObject->handle, scriptObject);
    }
  }
  Bytes SaveWorld() {
    return PersistSave([&](CVXPersistStream& stream) { PersistWorld(stream); });
  }
  TErrorId LoadWorld(const Bytes& bytes) {
    // The old world goes completely before the load, so that no object still holds a handle that
    // the saved table gives to another.
    DropShots();
    DestroyObjects();
    map->GetSettlements().clear();
    made.clear();
    return LoadInto(bytes, [&](CVXPersistStream& stream) { PersistWorld(stream); });
  }

  // Takes handles rather than pointers, because after a load the same handles lead to new objects.
  // An object that is gone leaves its fields at 0.
  TCatRun Observe(THandle catapultHandle, THandle houseHandle) {
    TCatRun run;
    for (const auto& mark : scriptobj_test::Marks()) {
      if (mark.handle == catapultHandle) run.marks.emplace_back(mark.value, mark.time);
    }
    if (auto* catapult = ObjectCast<CVXCatapult>(HandleGet(catapultHandle))) {
      run.frame = catapult->GetDirectionFrame();
    }
    run.shots = Shots().size();
    if (auto* house = ObjectCast<CVXBuilding>(HandleGet(houseHandle))) run.houseHealth = house->health;
    return run;
  }
};

TEST_F(CatapultSaveTest, SavingMidTurnAndMidThrowGivesTheSameSiege) {
  // Turning runs from +0 to +404, the first throw from +404 to +1005 (the
  // stone leaves at +655), the wait, then the second throw.
  for (u32 saveAt : {150u, 500u, 700u, 2000u, 3300u}) {
    SCOPED_TRACE(saveAt);
    scriptobj_test::Marks().clear();
    CVXCatapult* catapult = Manned(3);
    CVXBuilding* house = MakeBuilding("CatHouse", 1, {500, 1000});
    ASSERT_TRUE(catapult && house);
    const THandle catapultHandle = catapult->handle;
    const THandle houseHandle = house->handle;
    const u32 start = Now();
    ASSERT_TRUE(catapult->ExecCommand(Cmd(catapult, "siege"), true));
    RunTo(start + saveAt);
    const Bytes saved = SaveWorld();
    // Remembers how many marks were set before the save, since the marks themselves are not part
    // of the saved world.
    const size_t marksAtSave = scriptobj_test::Marks().size();
    const std::vector<u32> checkpoints{start + 3000, start + 6000, start + 12000};
    std::vector<TCatRun> straight;
    for (u32 t : checkpoints) {
      RunTo(t);
      straight.push_back(Observe(catapultHandle, houseHandle));
    }
    // These two checks keep the comparison from being empty: the house must really have been hit
    // and the script must have run to its end.
    ASSERT_LT(straight.back().houseHealth, 1000);
    ASSERT_EQ(straight.back().marks.size(), 5u);

    // Cuts off the marks of the straight run, so the loaded run adds its own to the same
    // beginning.
    scriptobj_test::Marks().resize(marksAtSave);
    ASSERT_EQ(LoadWorld(saved), nullptr);
    // Saving again right after the load must give the same bytes, which catches a field that is
    // written but not restored.
    EXPECT_EQ(SaveWorld(), saved);
    for (size_t i = 0; i < checkpoints.size(); ++i) {
      RunTo(checkpoints[i]);
      // Compared at several times and not just at the end, so a run that drifts and then catches
      // up is noticed too.
      EXPECT_EQ(Observe(catapultHandle, houseHandle), straight[i]) << checkpoints[i] - start;
    }
    DropShots();
    DestroyObjects();
    map->GetSettlements().clear();
    made.clear();
  }
}

TEST_F(CatapultTest, SavedCatapultLoadsBackToTheSameBytes) {
  CVXCatapult* catapult = Manned(0, "CatTowered");
  ASSERT_NE(catapult, nullptr);
  // Lets the tower thread run once, so that hastowers is saved as 1.
  RunTo(Now() + 1);
  catapult->attackpoint = {300, 400};
  catapult->rotatepoint = {500, 600};
  catapult->rotatefirstrun = 0;
  // Belongs to no object of this test; the target is saved as a plain handle and must come back as
  // the same number.
  catapult->target = 0x1234;
  catapult->SetFoodSearchTime(77);
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(catapult, "obj"); });
  CVXPersistent* loaded = nullptr;
  ASSERT_EQ(LoadInto(saved, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); }), nullptr);
  auto* copy = ObjectCast<CVXCatapult>(loaded);
  ASSERT_NE(copy, nullptr);
  made.emplace_back(copy->handle, copy);
  EXPECT_EQ(copy->built, 1);
  EXPECT_EQ(copy->buildframe, -1);
  EXPECT_EQ(copy->attackpoint, (TPoint{300, 400}));
  EXPECT_EQ(copy->rotatepoint, (TPoint{500, 600}));
  EXPECT_EQ(copy->rotatefirstrun, 0);
  // The only one of the two first-run flags the test leaves alone, so a mix-up with
  // rotatefirstrun, set to 0 above, would show here.
  EXPECT_EQ(copy->attackfirstrun, 1);
  EXPECT_EQ(copy->hastowers, 1);
  EXPECT_EQ(copy->target, 0x1234);
  EXPECT_EQ(copy->lastFoodSearch, 0) << "not saved";
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(copy, "obj"); }), saved);
  // ZV_WRITE_CORPUS=1 keeps it as a seed of the saved catapult fuzzer,
  // without its script threads (the fuzzer has no scripts).
  if (std::getenv("ZV_WRITE_CORPUS")) {
    // All script slots are emptied before the seed is saved, and so the seed differs from the
    // bytes compared above.
    for (i32 slot = 0; slot < copy->GetMaxScripts(); ++slot) (void)copy->KillThread(slot, 0, 0);
    const Bytes seed = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(copy, "obj"); });
    std::filesystem::create_directories(SourceDir() + "/fuzz/corpus/catapultsave");
    std::ofstream(SourceDir() + "/fuzz/corpus/catapultsave/towered.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    // And one under construction, halfway through a turn, with a throw to come.
    CVXCatapult* building = Place();
    ASSERT_NE(building, nullptr);
    building->SetBuildFrame(50);
    building->rotatepoint = {400, 900};
    building->rotatefirstrun = 0;
    building->attackpoint = {300, 1200};
    for (i32 slot = 0; slot < building->GetMaxScripts(); ++slot) (void)building->KillThread(slot, 0, 0);
    const Bytes second = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(building, "obj"); });
    std::ofstream(SourceDir() + "/fuzz/corpus/catapultsave/building.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
  }
}

TEST_F(CatapultTest, ASavedThreadTableHoldsOnlyTheCatapultsOwnIds) {
  CVXCatapult* catapult = Manned(0, "CatTowered");
  ASSERT_NE(catapult, nullptr);
  // Loading must accept the four ids named here and refuse the gate's, which belongs to another
  // kind of building.
  scriptobj_test::ExpectOnlyOwnThreadIdsLoad(
      *this, catapult->handle, {ANIM_THREAD_ID, RESCUE_THREAD_ID, BUILDING_FIRE_THREAD_ID, CATAPULT_TOWER_THREAD_ID},
      GATE_THREAD_ID, "catapultsave/foreign_thread_ids.sav");
}

TEST_F(CatapultTest, SavedFieldsOutOfRangeFailTheLoad) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing and work only on
    // the catapult they are given.
    void (*spoil)(CVXCatapult&);
  };
  // Each case spoils one field of an otherwise sound catapult, so a refused load points to that
  // field. The flags may be 0 or 1, the build frame nothing below -1; the rotate point lies one
  // unit beyond 1 << 20, that is 1048577.
  const Case cases[] = {
      {"built 2", [](CVXCatapult& c) { c.built = 2; }},
      {"rotate first run -1", [](CVXCatapult& c) { c.rotatefirstrun = -1; }},
      {"attack first run 7", [](CVXCatapult& c) { c.attackfirstrun = 7; }},
      {"has towers 2", [](CVXCatapult& c) { c.hastowers = 2; }},
      {"build frame -2", [](CVXCatapult& c) { c.buildframe = -2; }},
      {"attack point far off",
       [](CVXCatapult& c) {
         c.attackpoint = {INT32_MIN, 0};
       }},
      {"rotate point far off",
       [](CVXCatapult& c) {
         c.rotatepoint = {0, (1 << 20) + 1};
       }},
  };
  for (const Case& c : cases) {
    CVXCatapult* catapult = Manned(0);
    ASSERT_NE(catapult, nullptr);
    c.spoil(*catapult);
    const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(catapult, "obj"); });
    // A load that succeeds gives null, so any error at all passes here; the test does not ask
    // which one.
    EXPECT_NE(LoadInto(saved, [&](CVXPersistStream& s) { (void)s.PersistObject(nullptr, "obj"); }), nullptr) << c.what;
    made.clear();
    map->GetSettlements().clear();
  }
}

}  // namespace
}  // namespace catapult_test
