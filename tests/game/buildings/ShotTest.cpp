/*
 * Fires arrows and catapult stones in a small test world and checks when they land, whom they hurt
 * and what a save keeps of them. The fixture lays its own game, statistics, entities and script
 * classes over those of the building fixture, and takes them off again in the reverse order. A
 * test makes the shooter and target, creates the shot, starts it with InitMaxScripts, and then
 * either advances the clock with RunTo or calls Hit itself. A shot that lands by the clock frees
 * itself, while one whose Hit is called directly stays alive and must be deleted by the test. The
 * fixture therefore remembers shots by handle and not by pointer. The later tests call the splash
 * functions directly, without a shot.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/SplashDamage.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/UnitDamage.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

namespace shot_test {
namespace {

// The game's constants the shot tests set: "ArcherAgainstHeroChance" when
// given, nothing else.
class CShotTestGame : public scriptobj_test::CScriptObjTestGame {
 public:
  // Null until a test loads constants, so tests that call neither SetHeroChance nor load a file
  // themselves run without any.
  const CHashIni* Constants() override { return ini.get(); }
  // The scripted answers first, in order; then the generator's.
  i32 SyncRange(i32 low, i32 high) override {
    // With no answers queued the base class draws, so a test that scripts nothing gets ordinary
    // generator results.
    if (answers.empty()) return CScriptObjTestGame::SyncRange(low, high);
    // The range is noted here because this path does not reach the base class. Tests compare it to
    // prove which range was asked for and how often.
    draws.emplace_back(low, high);
    const i32 answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  // Owned here and handed out as a raw pointer by Constants, so replacing it invalidates what
  // earlier callers got.
  std::unique_ptr<CHashIni> ini;
  // Used up from the front, one per draw. A test can check that it is empty afterwards to prove
  // that the draw took place.
  std::vector<i32> answers;
};

// What the arrows tell the game's statistics.
struct TShotKill {
  i32 killer;
  i32 victim;
  // In the damage list this field carries the amount of the hit instead; the record type serves
  // both lists.
  i32 maxHealth;
  bool operator==(const TShotKill&) const = default;
};
class CShotTestStats : public IVXCombatGame {
 public:
  void NoteDamage(i32 attackerPlayer, i32 targetPlayer, i32 amount) override {
    damage.push_back({attackerPlayer, targetPlayer, amount});
  }
  void NoteKill(i32 killerPlayer, i32 victimPlayer, i32 victimMaxHealth) override {
    kills.push_back({killerPlayer, victimPlayer, victimMaxHealth});
  }
  std::vector<TShotKill> damage;  // (attacker, target, amount)
  std::vector<TShotKill> kills;
};

// A catapult shot that notes the time of each of its flight steps.
class CShotCountingStone : public CVXCatapultShot {
 public:
  // The vector is kept by reference, so it must outlive every step the stone flies. The stone may
  // be freed by its own explosion, and the times stay readable because the caller owns them.
  CShotCountingStone(i32 x, i32 y, i32 height, i32 dx, i32 dy, CVXScriptClass* thrower, std::vector<u32>& steps)
      : CVXCatapultShot(x, y, height, dx, dy, thrower), times(steps) {}
  bool FlightStep() override {
    // Noted before the base step runs, because that step may explode the stone; the exploding step
    // is thus counted too.
    times.push_back(timeOfStep());
    return CVXCatapultShot::FlightStep();
  }
  u32 timeOfStep() const { return Now(); }
  std::vector<u32>& times;
};

// An entity with n animations of a duration each and no points.
std::unique_ptr<TVXEntityDescFull> ShotEntity(i32 anims, u32 duration) {
  // One state and one layer are set whatever the number of animations. The count must fit the
  // fixed array that the loop fills.
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->animCount = anims;
  entity->stateCount = 1;
  for (i32 k = 0; k < anims; ++k) {
    TVXEntityDesc::TAnim& anim = entity->anims[static_cast<size_t>(k)];
    anim.present = true;
    anim.duration = duration;
  }
  entity->layerCount = 1;
  entity->layers[0].name = "body";
  return entity;
}

// Duration of each animation of the arrow's entity, which the tests take as the flight time. An
// arrow launched at time T has not hit at T + 299 and has hit by T + 301.
constexpr u32 SHOT_ARROW_FLIGHT = 300;

// ZV_WRITE_CORPUS=1 keeps a saved shot as a seed of the saved shot fuzzer.
void ShotWriteSeed(const Bytes& bytes, const char* name) {
  // Ordinary runs leave the source tree untouched; the seed goes into the sources and not into the
  // test's own directory.
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/shotsave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ShotTest : public bldg_test::BldgTest {
 public:
  void SetUp() override {
    // The chance is cached for the whole process, so a value read by an earlier test would
    // otherwise carry over into this one.
    ResetArcherAgainstHeroChance();
    BldgTest::SetUp();
    // A failed ASSERT in the base SetUp leaves just that function, so the rest must be skipped
    // here or it would work on a half-built fixture.
    if (HasFatalFailure()) return;
    // Over the fixture's game: the draws and the constants of these tests.
    shotGame = std::make_unique<TServiceScope<IVXCmdGame, CShotTestGame>>(g_CmdGame);
    // Entities are registered before the classes are loaded, under the names the shots use. An
    // arrow gets three animations, a stone one.
    entities->entities["shot_arrow"] = ShotEntity(3, SHOT_ARROW_FLIGHT);
    entities->entities["shot_stone"] = ShotEntity(1, 200);
    // Existing files are overwritten, so the shot fixtures win over any file of the same name that
    // the base fixture put there.
    std::filesystem::copy(FixtureDir() + "/shots", dir->Path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The assignment below builds the new registry and then destroys any old one. Clearing the
    // global first keeps it from pointing at a registry that is being destroyed.
    g_SCRegistry = nullptr;
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
    g_AttackBonusTable.Clear();
    (void)TakeLog();
  }
  void TearDown() override {
    // Shots go first, while the game service and the classes they were made with still exist. The
    // game scope then ends before the base fixture takes down the game beneath it.
    DropShots();
    shotGame.reset();
    g_AttackBonusTable.Clear();
    BldgTest::TearDown();
    ResetArcherAgainstHeroChance();
  }

  // "ArcherAgainstHeroChance" for the arrows of the test.
  void SetHeroChance(i32 percent) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is loaded below.
    std::ofstream("shot_const.ini") << "[GamePlay]\nArcherAgainstHeroChance=" << percent << "\n";
    shotGame->impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(shotGame->impl.ini->Load("shot_const.ini"), nullptr);
    // Without the reset, a chance read earlier would stay in force and the new file would have no
    // effect.
    ResetArcherAgainstHeroChance();
  }

  CVXUnit* MakeUnit(const char* className, i32 player, TPoint pos) {
    return ObjectCast<CVXUnit>(Make(className, player, pos));
  }
  CVXScriptClass* Class(const char* name) { return classes->FindClass(name); }

  // An arrow of the archer's class at the target, launched: from the
  // archer to the target's position.
  CVXArrowShot* Shoot(CVXScriptObj& shooter, CVXScriptObj& target) {
    // The aim is the target's position at this moment. The test owns the arrow until it lands by
    // itself.
    auto* arrow = new CVXArrowShot(Class("ShotArrow"), shooter, target, shooter.GetPos().x, shooter.GetPos().y,
                                   target.GetPos().x, target.GetPos().y);
    // The handle is kept because the arrow may free itself in flight, after which a lookup gives
    // null instead of a dangling pointer.
    shots.push_back(arrow->handle);
    arrow->InitMaxScripts();
    return arrow;
  }
  // Shots still flying (or loaded) go with the test.
  void DropShots() {
    for (THandle handle : shots) {
      if (auto* shot = ObjectCast<CVXMapObj>(HandleGet(handle))) {
        // A handle may since have passed to another object, so the type is checked before anything
        // is deleted. Handles of shots already gone give null and are skipped.
        if (ObjectCast<CVXArrowShot>(shot) || ObjectCast<CVXCatapultShot>(shot)) delete shot;
      }
    }
    shots.clear();
    // Shadows, trail marks and explosions: plain map objects nobody keeps.
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      // Each handle is looked up afresh, so an object freed along with an earlier one in this loop
      // is not deleted twice. Script objects such as units and buildings are left alone here.
      CHandleObject* object = HandleGet(static_cast<THandle>(h));
      if (ObjectCast<CVXMapObj>(object) && !ObjectCast<CVXScriptObj>(object)) delete object;
    }
  }
  // The fire of the building's emitter at exactly the point; -1 without one.
  static i32 FireAt(const CVXBuilding& building, TPoint at) {
    for (CVXFireSmokePoint* point : building.GetFireSmokes()) {
      // An emitter that is not burning gives 0, which keeps it apart from the -1 for no emitter at
      // this point. The point must match exactly.
      if (point->GetFirePoint() == at) return point->GetFire() ? point->GetFire()->GetAmount() : 0;
    }
    return -1;
  }

  std::unique_ptr<TServiceScope<IVXCmdGame, CShotTestGame>> shotGame;
  // As a member it is in place from the fixture's construction, and each test starts with empty
  // lists because each test gets its own fixture.
  TServiceScope<IVXCombatGame, CShotTestStats> stats{g_CombatGame};
  std::vector<THandle> shots;
};

// ------------------------------------------------------------ arrows

TEST_F(ShotTest, ArrowHitsWhenItsFlightEnds) {
  CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
  CVXUnit* target = MakeUnit("ShotTarget", 2, {1300, 1000});
  ASSERT_TRUE(archer && target);
  // Set before the expected damage is worked out, so that the calculation and the arrow's launch
  // see the same archer. It also makes the lifting of the curse visible at the hit.
  archer->SetFlag(UNITFLAG_CURSED, true);
  // The calculation gives the change in health, which is negative for damage, while an arrow holds
  // its damage as a positive number.
  const i32 expected = -CalcAttackDamage(*archer, *target).targetChange;
  ASSERT_GT(expected, 0);
  const u32 launch = Now();
  CVXArrowShot* arrow = Shoot(*archer, *target);
  const THandle handle = arrow->handle;
  EXPECT_EQ(arrow->GetPlayer(), 1);
  EXPECT_EQ(arrow->GetDamage(), expected);
  EXPECT_EQ(arrow->GetAimPoint(), target->GetPos());
  // One tick before the animation ends, to catch a hit at launch or halfway; the next RunTo passes
  // the end by one tick.
  RunTo(launch + SHOT_ARROW_FLIGHT - 1);
  EXPECT_EQ(target->health, 100) << "nothing lands before the flight ends";
  EXPECT_TRUE(archer->HasFlag(UNITFLAG_CURSED));
  RunTo(launch + SHOT_ARROW_FLIGHT + 1);
  EXPECT_EQ(target->health, 100 - expected);
  EXPECT_FALSE(archer->HasFlag(UNITFLAG_CURSED)) << "a hit lifts the shooter's curse";
  EXPECT_EQ(HandleGet(handle), nullptr) << "the arrow ends with its hit";
  EXPECT_EQ(stats.impl.damage, (std::vector<TShotKill>{{1, 2, expected}}));
  EXPECT_TRUE(stats.impl.kills.empty());
}

TEST_F(ShotTest, ArrowKillsGiveExperienceToUnitsAndTheSharedRecordToBuildings) {
  struct TCase {
    const char* what;
    bool fromBuilding;
    i32 killerPlayer;
  };
  for (const TCase& c : {TCase{"a unit's arrow", false, 1}, TCase{"a building's arrow", true, -1}}) {
    stats.impl.kills.clear();
    CVXScriptObj* shooter =
        c.fromBuilding ? static_cast<CVXScriptObj*>(MakeBuilding("ShotTower", 1, {600, 600}))
                       : static_cast<CVXScriptObj*>(MakeUnit("ShotArcher", 1, {600, 600}));
    CVXUnit* victim = MakeUnit("ShotTarget", 3, {900, 600});
    ASSERT_TRUE(shooter && victim) << c.what;
    // One point of health makes any damage deadly. The kill record below still says 100, because
    // it carries the victim's maximum and not the health it had left.
    victim->SetHealth(1);
    CVXArrowShot* arrow = Shoot(*shooter, *victim);
    EXPECT_TRUE(arrow->Hit()) << c.what;
    delete arrow;
    EXPECT_TRUE(victim->IsDead()) << c.what;
    // The unit's kill is booked to its player, 1, and the building's to -1, although the tower
    // belongs to player 1 as well.
    EXPECT_EQ(stats.impl.kills, (std::vector<TShotKill>{{c.killerPlayer, 3, 100}})) << c.what;
    if (auto* archer = ObjectCast<CVXUnit>(shooter)) {
      EXPECT_GT(archer->experience, 0) << c.what;
    }
  }
}

TEST_F(ShotTest, AboutThirtyOfAHundredArrowsHitAHeroAtChanceThirty) {
  SetHeroChance(30);
  CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
  CVXUnit* hero = MakeUnit("ShotTarget", 2, {1200, 1000});
  ASSERT_TRUE(archer && hero);
  hero->AddFlags(MAPOBJ_HERO);
  // High enough to take a hundred hits, so the hero cannot die midway and turn later arrows into
  // misses.
  hero->maxhealth = hero->health = 100000;
  i32 hits = 0;
  for (i32 i = 0; i < 100; ++i) {
    // Set again for every arrow because a hit lifts it; otherwise a miss after a hit could not be
    // told from another hit.
    archer->SetFlag(UNITFLAG_CURSED, true);
    const i32 before = hero->health;
    CVXArrowShot* arrow = Shoot(*archer, *hero);
    const bool hit = arrow->Hit();
    delete arrow;
    hits += hit ? 1 : 0;
    // A miss ends without effect: no damage, the curse stays.
    EXPECT_EQ(hero->health < before, hit);
    EXPECT_EQ(archer->HasFlag(UNITFLAG_CURSED) == 0, hit);
  }
  // No answers are scripted, so the generator decides. Thirty hits are expected, and the band of
  // ten either way leaves room for its spread.
  EXPECT_GE(hits, 20);
  EXPECT_LE(hits, 40);
  // Read once per process: a changed file does not change the chance.
  std::ofstream("shot_const.ini") << "[GamePlay]\nArcherAgainstHeroChance=100\n";
  // Loaded into the same constants without a reset, so the cached 30 must survive even though the
  // constants now say 100.
  ASSERT_EQ(shotGame->impl.ini->Load("shot_const.ini"), nullptr);
  EXPECT_EQ(GetArcherAgainstHeroChance(), 30);
  // Other units are always hit.
  CVXUnit* footman = MakeUnit("ShotTarget", 2, {1200, 1100});
  // If the hero's chance of 30 applied here too, ten hits in a row would come up about 6 times in
  // a million, so the loop tells the two rules apart.
  for (i32 i = 0; i < 10; ++i) {
    CVXArrowShot* arrow = Shoot(*archer, *footman);
    EXPECT_TRUE(arrow->Hit());
    delete arrow;
  }
}

TEST_F(ShotTest, AHeroIsHitWhenTheDrawFallsBelowTheChance) {
  struct TCase {
    i32 chance;
    i32 draw;
    bool hit;
  };
  const TCase cases[] = {
      {0, 0, false},    // chance 0: never hit, not even by the lowest draw
      {0, 99, false},
      {100, 99, true},  // chance 100: always hit, even by the highest draw
      {100, 0, true},
      {30, 29, true},   // the boundary: a draw equal to the chance misses
      {30, 30, false},
  };
  for (const TCase& c : cases) {
    // Resets the cached chance as well, so that each case really runs with its own.
    SetHeroChance(c.chance);
    CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
    CVXUnit* hero = MakeUnit("ShotTarget", 2, {1200, 1000});
    ASSERT_TRUE(archer && hero);
    hero->AddFlags(MAPOBJ_HERO);
    CVXArrowShot* arrow = Shoot(*archer, *hero);
    // The list grows over the cases, so it is emptied to count this hit's draws alone. The answer
    // is queued after the launch, so a draw made at launch cannot use it up.
    shotGame->impl.draws.clear();
    shotGame->impl.answers = {c.draw};
    EXPECT_EQ(arrow->Hit(), c.hit) << c.chance << " " << c.draw;
    delete arrow;
    EXPECT_EQ(hero->health < hero->maxhealth, c.hit) << c.chance << " " << c.draw;
    // Exactly one draw from 0 to 99 is made, at chance 0 and 100 too. Skipping it there would
    // shift the sequence of later draws.
    EXPECT_EQ(shotGame->impl.draws, (std::vector<std::pair<i32, i32>>{{0, 99}})) << c.chance << " " << c.draw;
    EXPECT_TRUE(shotGame->impl.answers.empty());
  }
}

TEST_F(ShotTest, HeroChanceKeyMissingOrOutOfRange) {
  struct TCase {
    const char* text;
    i32 expected;
  };
  // A missing key gives the default, and values outside 0 to 100 are clamped to the nearer end.
  // The explicit 0 must stay 0 and not be taken for a missing key.
  const TCase cases[] = {{"", ARROW_HERO_CHANCE_DEFAULT}, {"ArcherAgainstHeroChance=140\n", 100},
                         {"ArcherAgainstHeroChance=-5\n", 0}, {"ArcherAgainstHeroChance=0\n", 0}};
  for (const TCase& c : cases) {
    std::ofstream("shot_const.ini") << "[GamePlay]\n" << c.text;
    shotGame->impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(shotGame->impl.ini->Load("shot_const.ini"), nullptr);
    // Each case needs a fresh read. SetHeroChance is not used because it writes the key in every
    // file.
    ResetArcherAgainstHeroChance();
    EXPECT_EQ(GetArcherAgainstHeroChance(), c.expected) << c.text;
  }
}

TEST_F(ShotTest, TrainingArrowStopsAtATenthOfTheTargetsHealth) {
  // The damage is fixed at launch (health 50: the full 6); the floor is
  // checked again at the hit, against the health the trainee has then.
  struct TCase {
    i32 healthAtHit;
    i32 expected;
  };
  // The targets have a maximum of 100, so the floor is 10. From 12 the full 6 would leave 6, so
  // the health stops at 10; from 50 it falls to 44; 9 is already under the floor and is neither
  // lowered nor raised.
  for (const TCase& c : {TCase{12, 10}, TCase{50, 44}, TCase{9, 9}}) {
    CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
    CVXUnit* trainee = MakeUnit("ShotTarget", 1, {1200, 1000});
    ASSERT_TRUE(archer && trainee);
    archer->SetTraining(true);
    trainee->SetTraining(true);
    // The launch reads this health, far enough above the floor for the full damage. The health for
    // the hit is set after the arrow exists.
    trainee->SetHealth(50);
    CVXArrowShot* arrow = Shoot(*archer, *trainee);
    EXPECT_TRUE(arrow->IsTraining());
    ASSERT_EQ(arrow->GetDamage(), 6);
    trainee->SetHealth(c.healthAtHit);
    const i32 experience = archer->experience;
    // Counts as a hit even in the case where the health stays at 9.
    EXPECT_TRUE(arrow->Hit());
    delete arrow;
    EXPECT_EQ(trainee->health, c.expected) << c.healthAtHit;
    EXPECT_GE(archer->experience, experience);
    EXPECT_TRUE(stats.impl.damage.empty()) << "training counts in no statistics";
  }
}

TEST_F(ShotTest, ArrowAtABuildingLandsNearItAndFeedsItsFire) {
  CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
  CVXBuilding* wall = MakeBuilding("ShotWall", 2, {1400, 1400});
  // A second wall, out of the way, is fed by hand at the same point. Comparing the two fires
  // avoids writing down how much fire a given feed produces.
  CVXBuilding* reference = MakeBuilding("ShotWall", 2, {200, 200});
  ASSERT_TRUE(archer && wall && reference);
  // Deliberately not the wall's own position, so that a fire placed at the wall's centre would be
  // noticed.
  const TPoint destination{1410, 1380};
  bool moved = false;
  for (i32 i = 0; i < 20; ++i) {
    auto* arrow = new CVXArrowShot(Class("ShotArrow"), *archer, *wall, 1000, 1000, destination.x, destination.y);
    shots.push_back(arrow->handle);
    arrow->InitMaxScripts();
    const TPoint aim = arrow->GetAimPoint();
    EXPECT_LE(std::abs(aim.x - destination.x), ARROW_BUILDING_SPREAD);
    EXPECT_LE(std::abs(aim.y - destination.y), ARROW_BUILDING_SPREAD);
    // A single arrow may happen to draw no shift, so the check asks for at least one moved aim
    // among the twenty.
    moved = moved || aim != destination;
    // One arrow is made to hit and the others are deleted unused, which keeps the fire and damage
    // checks to a single hit.
    if (i == 0) {
      // The fire rises at the stored destination, not at the shifted aim,
      // as much as 5 fed there at once.
      reference->AddFireSmokeAt(destination.x, destination.y, ARROW_BUILDING_FIRE);
      EXPECT_TRUE(arrow->Hit());
      EXPECT_EQ(FireAt(*wall, destination), FireAt(*reference, destination));
      EXPECT_GT(FireAt(*wall, destination), 0);
      // One emitter shows that the arrow did not start a second fire at its shifted aim.
      EXPECT_EQ(wall->GetFireSmokes().size(), 1u);
      EXPECT_LT(wall->health, wall->maxhealth);
    }
    delete arrow;
  }
  // A whole flight at a building ends with its hit.
  const i32 before = wall->health;
  CVXArrowShot* flying = Shoot(*archer, *wall);
  const THandle handle = flying->handle;
  RunTo(Now() + SHOT_ARROW_FLIGHT + 1);
  EXPECT_EQ(HandleGet(handle), nullptr);
  EXPECT_LT(wall->health, before);
  EXPECT_TRUE(moved) << "arrows at buildings spread around the destination";
}

TEST_F(ShotTest, SavedArrowsOfDeadOrGoneTargetsMiss) {
  CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
  CVXUnit* target = MakeUnit("ShotTarget", 2, {1300, 1000});
  CVXUnit* bystander = MakeUnit("ShotTarget", 2, {1300, 1100});
  ASSERT_TRUE(archer && target && bystander);
  CVXArrowShot* arrow = Shoot(*archer, *target);
  const THandle arrowHandle = arrow->handle;
  // Saved and loaded while flying: the copy keeps every field.
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(arrow, "obj"); });
  ShotWriteSeed(saved, "arrow.sav");
  // Deleted before the load so that its handle is free again; the copy is expected to come back
  // under the same one.
  delete arrow;
  CVXPersistent* loaded = nullptr;
  {
    // The braces end the loading state before the copy is used, so the hits below run as in normal
    // play.
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); }), nullptr);
  }
  auto* copy = ObjectCast<CVXArrowShot>(loaded);
  ASSERT_NE(copy, nullptr);
  shots.push_back(copy->handle);
  EXPECT_EQ(copy->handle, arrowHandle);
  EXPECT_EQ(copy->GetTargetHandle(), target->handle);
  EXPECT_EQ(copy->GetArcherHandle(), archer->handle);
  EXPECT_EQ(copy->GetDestination(), target->GetPos());
  EXPECT_EQ(copy->GetPlayer(), 1);
  EXPECT_GT(copy->GetDamage(), 0);
  // The target died, then its handle went: both miss, without touching others.
  target->SetHealth(0);
  // A miss leaves the arrow alive, which lets the same copy be tried twice.
  EXPECT_FALSE(copy->Hit());
  delete target;
  EXPECT_FALSE(copy->Hit());
  EXPECT_EQ(bystander->health, 100);
  delete copy;
}

TEST_F(ShotTest, AnArrowMissesATargetThatWentInsideAHolderMidFlight) {
  CVXUnit* archer = MakeUnit("ShotArcher", 1, {1000, 1000});
  CVXUnit* target = MakeUnit("ShotTarget", 2, {1300, 1000});
  CVXBuilding* keep = MakeBuilding("Keep", 2, {1600, 1000});
  ASSERT_TRUE(archer && target && keep);
  CVXSettlement* town = MakeTown(2, 0, 0, 0, {keep});
  CVXArrowShot* arrow = Shoot(*archer, *target);
  // The target is alive and its handle still valid, so neither of the checks for dead or gone
  // targets would stop this arrow; being inside the holder has to.
  ASSERT_TRUE(town->GetHolder()->TakeIn(*target, true));
  EXPECT_FALSE(arrow->Hit());
  delete arrow;
  EXPECT_EQ(target->health, target->maxhealth);
  EXPECT_TRUE(stats.impl.damage.empty());
}

// ------------------------------------------------------------ catapult shots

TEST_F(ShotTest, CatapultShotOverAThousandExplodesAtItsHundredAndFirstStep) {
  CVXScriptClass* catapult = Class("ShotCatapult");
  ASSERT_NE(catapult, nullptr);
  CVXUnit* victim = MakeUnit("ShotTarget", 2, {2000, 1000});
  ASSERT_NE(victim, nullptr);
  // Enough health to survive the full 200, so that the exact damage can be read afterwards.
  victim->maxhealth = victim->health = 1000;
  std::vector<u32> steps;
  const u32 launch = Now();
  // The stone is drawn 40 above the ground, so height is added to y to get the ground point: 960 +
  // 40 = 1000. The flight to (2000, 1000) is then 1000 long.
  auto* stone = new CShotCountingStone(1000, 960, 40, 2000, 1000, catapult, steps);
  shots.push_back(stone->handle);
  const THandle handle = stone->handle;
  ASSERT_NE(stone->GetShadowHandle(), HANDLE_NONE);
  const THandle shadow = stone->GetShadowHandle();
  EXPECT_EQ(stone->GetArc().start, (TPoint{1000, 1000}));
  EXPECT_EQ(stone->GetArc().total, 1000.0f);
  stone->InitMaxScripts();
  EXPECT_EQ(stone->GetPos(), (TPoint{1000, 1000}));
  // The first step leaves a trail mark where the stone starts, drawn at the
  // stone's height over the ground (40 at the start).
  RunTo(launch + 1);
  std::vector<CVXFeedback*> trail;
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (auto* mark = ObjectCast<CVXFeedback>(HandleGet(static_cast<THandle>(h)))) trail.push_back(mark);
  }
  // Stops the test before the first element is read if there is no mark.
  ASSERT_EQ(trail.size(), 1u);
  EXPECT_EQ(trail[0]->GetScriptClass(), Class("ShotTrail"));
  EXPECT_EQ(trail[0]->GetPos(), (TPoint{1000, 1000}));
  EXPECT_EQ(trail[0]->GetOffset(), (TPoint{0, -40}));
  // Steps come at 1, 101, 201 and so on after launch, the hundredth at 9901. At 10 units each they
  // cover the whole 1000, yet the stone explodes one step later, when there is no room for another
  // 10.
  RunTo(launch + 10000);
  ASSERT_EQ(HandleGet(handle), stone) << "still flying after 100 steps";
  EXPECT_EQ(stone->GetPos(), (TPoint{2000, 1000}));
  EXPECT_EQ(ObjectCast<CVXMapObj>(HandleGet(shadow))->GetPos(), (TPoint{2000, 1000})) << "the shadow follows";
  EXPECT_EQ(victim->health, 1000);
  RunTo(launch + 10001);
  EXPECT_EQ(HandleGet(handle), nullptr);
  EXPECT_EQ(HandleGet(shadow), nullptr) << "the shadow goes with the shot";
  ASSERT_EQ(steps.size(), 101u);
  EXPECT_EQ(steps.front(), launch + 1);
  EXPECT_EQ(steps.back(), launch + 10001);
  EXPECT_EQ(victim->health, 1000 - 200) << "the full splash at the impact";
}

TEST_F(ShotTest, CatapultShotWithoutDistanceExplodesAtOnceWhereItStands) {
  CVXScriptClass* catapult = Class("ShotCatapult");
  CVXUnit* victim = MakeUnit("ShotTarget", 2, {700, 700});
  ASSERT_TRUE(catapult && victim);
  victim->maxhealth = victim->health = 1000;
  std::vector<u32> steps;
  const u32 launch = Now();
  auto* stone = new CShotCountingStone(700, 700, 0, 700, 700, catapult, steps);
  shots.push_back(stone->handle);
  // With nothing to travel, the arc must stay free of divisions by its length: total and curvature
  // are 0, and a point asked for beyond the end is still the start.
  EXPECT_EQ(stone->GetArc().total, 0.0f);
  EXPECT_EQ(stone->GetArc().a, 0.0f);
  EXPECT_EQ(stone->GetArc().PointAt(10.0f), (TPoint{700, 700}));
  stone->InitMaxScripts();
  RunTo(launch + 5);
  // The first step would already go past a total of 0, so it is both the first and the last.
  EXPECT_EQ(steps, std::vector<u32>{launch + 1});
  EXPECT_EQ(victim->health, 800);
}

// The golden flights (tests/fixtures/shots/make_flight_traces.py computes
// them in single precision with one rounding per operation).
TEST_F(ShotTest, ShotFlightEqualsTheGoldenTraces) {
  std::ifstream file(FixtureDir() + "/shots/flight_traces.txt");
  ASSERT_TRUE(file.good());
  std::string line;
  TVXShotArc arc;
  float x = 0.0f;
  i32 flights = 0;
  // Each line begins with a word saying how to read it. A flight line builds a new arc, and the
  // lines after it are checked against that arc until the next flight.
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "flight") {
      i32 sx, sy, dx, dy, g0, h, g1, slope;
      in >> sx >> sy >> dx >> dy >> g0 >> h >> g1 >> slope;
      arc = TVXShotArc::Make({sx, sy}, {dx, dy}, static_cast<float>(g0), h, static_cast<float>(g1), slope);
      x = 0.0f;
      ++flights;
    } else if (word == "arc") {
      u32 a, b, c, total;
      in >> std::hex >> a >> b >> c >> total;
      // Floats are compared by their bits, so a difference in the last rounding fails where a
      // tolerance would hide it.
      EXPECT_EQ(std::bit_cast<u32>(arc.a), a) << line;
      EXPECT_EQ(std::bit_cast<u32>(arc.b), b) << line;
      EXPECT_EQ(std::bit_cast<u32>(arc.c), c) << line;
      EXPECT_EQ(std::bit_cast<u32>(arc.total), total) << line;
    } else if (word == "step") {
      i32 px, py;
      u32 height;
      in >> px >> py >> std::hex >> height;
      // Distance is built up by repeated addition, as a flight does, and starts at 0 again with
      // each flight.
      x += CATAPULT_SHOT_STEP_LENGTH;
      ASSERT_LE(x, arc.total) << line;
      EXPECT_EQ(arc.PointAt(x), (TPoint{px, py})) << line;
      EXPECT_EQ(std::bit_cast<u32>(arc.Height(x)), height) << line;
    } else if (word == "land") {
      i32 px, py;
      in >> px >> py;
      // The traces stop stepping when another full step would pass the end, and the landing point
      // is taken at the exact total.
      EXPECT_GT(x + CATAPULT_SHOT_STEP_LENGTH, arc.total) << "no step left before the landing: " << line;
      EXPECT_EQ(arc.PointAt(arc.total), (TPoint{px, py})) << line;
    }
  }
  // Guards against an empty or shortened trace file, which would otherwise pass with nothing
  // checked.
  EXPECT_EQ(flights, 5);
}

// Loads one saved object (shots and their shadows keep their handles).
CVXPersistent* ShotLoadOne(CVXPersistStream& stream) { return stream.PersistObject(nullptr, "obj"); }

TEST_F(ShotTest, SavedCatapultShotFliesOnAsTheUninterruptedOne) {
  CVXScriptClass* catapult = Class("ShotCatapult");
  CVXUnit* victim = MakeUnit("ShotTarget", 2, {1500, 1300});
  ASSERT_TRUE(catapult && victim);
  victim->maxhealth = victim->health = 1000;
  const u32 launch = Now();
  // 583 units: steps at 10..580 fly, the 59th explodes, 1 + 58 x 100 after launch.
  auto* stone = new CVXCatapultShot(1000, 1000, 0, 1500, 1300, catapult);
  const THandle handle = stone->handle;
  const THandle shadowHandle = stone->GetShadowHandle();
  stone->InitMaxScripts();
  // Between two steps: 21 have run, the last at 2001, which makes 210 units travelled. The next is
  // due at 2101.
  RunTo(launch + 2050);
  CVXMapObj* shadow = ObjectCast<CVXMapObj>(HandleGet(shadowHandle));
  ASSERT_NE(shadow, nullptr);
  const float travelled = stone->GetTravelled();
  // The shadow is written first and must be read first. The stone refers to it by handle, so both
  // have to return under their old handles.
  const Bytes saved = PersistSave([&](CVXPersistStream& s) {
    (void)s.PersistObject(shadow, "obj");
    (void)s.PersistObject(stone, "obj");
  });
  delete stone;  // and its shadow
  CVXPersistent* loaded[2] = {};
  {
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) {
                loaded[0] = ShotLoadOne(s);
                loaded[1] = ShotLoadOne(s);
              }),
              nullptr);
  }
  auto* copy = ObjectCast<CVXCatapultShot>(loaded[1]);
  ASSERT_NE(copy, nullptr);
  shots.push_back(copy->handle);
  EXPECT_EQ(copy->handle, handle);
  EXPECT_EQ(copy->GetCatapultClass(), catapult);
  EXPECT_EQ(copy->GetShadowHandle(), shadowHandle);
  EXPECT_EQ(HandleGet(shadowHandle), loaded[0]);
  EXPECT_EQ(std::bit_cast<u32>(copy->GetTravelled()), std::bit_cast<u32>(travelled));
  // Saved again, the same bytes.
  const Bytes again = PersistSave([&](CVXPersistStream& s) {
    (void)s.PersistObject(ObjectCast<CVXMapObj>(loaded[0]), "obj");
    (void)s.PersistObject(copy, "obj");
  });
  // Identical bytes show that nothing written is lost or altered by a load, including fields no
  // getter above covers.
  EXPECT_EQ(again, saved);
  // One tick before the 59th step. An uninterrupted stone would still be in the air too, so a copy
  // that restarted its flight or its waiting time would fail one of these two checks.
  RunTo(launch + 5800);
  EXPECT_EQ(HandleGet(handle), copy);
  EXPECT_EQ(victim->health, 1000);
  RunTo(launch + 5801);
  EXPECT_EQ(HandleGet(handle), nullptr);
  EXPECT_EQ(HandleGet(shadowHandle), nullptr);
  EXPECT_LT(victim->health, 1000);
}

TEST_F(ShotTest, SavedCatapultShotWithoutAFlightFailsTheLoad) {
  CVXScriptClass* catapult = Class("ShotCatapult");
  ASSERT_NE(catapult, nullptr);
  auto* stone = new CVXCatapultShot(1000, 1000, 0, 1500, 1300, catapult);
  shots.push_back(stone->handle);
  stone->InitMaxScripts();
  const float total = stone->GetArc().total;
  // Just the stone is saved, not its shadow, so the loads below also show that a stone whose
  // shadow handle leads nowhere is accepted.
  const Bytes good = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(stone, "obj"); });
  ShotWriteSeed(good, "stone.sav");
  delete stone;
  const auto loads = [](Bytes bytes) {
    CLoadingSavedGameScope loading;
    CVXPersistent* object = nullptr;
    const TErrorId err = PersistLoad(std::move(bytes), [&](CVXPersistStream& s) { object = ShotLoadOne(s); });
    // Releases the stone of a load that succeeded, so its handle is free for the next one; after a
    // failure the pointer may be null, which delete accepts.
    delete object;
    return err;
  };
  // The unchanged bytes must load first, so that the failures below can be put down to the
  // replaced number.
  ASSERT_EQ(loads(good), nullptr);
  // The total's bytes, replaced by numbers no flight has.
  const u32 pattern = std::bit_cast<u32>(total);
  // In IEEE 754 single precision the first two patterns are a NaN and positive infinity; the third
  // is a plain negative length.
  for (const u32 spoilt : {0x7FC00000u, 0x7F800000u, std::bit_cast<u32>(-5.0f)}) {
    Bytes bad = good;
    size_t found = 0;
    // The search moves byte by byte and copies each word out, because the number may lie at any
    // offset, aligned or not.
    for (size_t at = 0; at + 4 <= bad.size(); ++at) {
      u32 word = 0;
      std::memcpy(&word, &bad[at], 4);
      if (word == pattern) {
        std::memcpy(&bad[at], &spoilt, 4);
        ++found;
      }
    }
    // Exactly one match proves that the total was replaced and not some other field with the same
    // bytes.
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(loads(bad), ERR_INVALIDFORMAT) << std::hex << spoilt;
  }
}

// A stone saved in mid-flight, its "D" (total) word found by value: "X"
// (travelled) follows it, "A" lies three words before.
TEST_F(ShotTest, SavedCatapultShotOffItsArcFailsTheLoadAndASteepArcFliesOn) {
  CVXScriptClass* catapult = Class("ShotCatapult");
  ASSERT_NE(catapult, nullptr);
  const u32 launch = Now();
  auto* stone = new CVXCatapultShot(1000, 1000, 0, 1500, 1300, catapult);
  const THandle handle = stone->handle;
  stone->InitMaxScripts();
  RunTo(launch + 2050);
  const float total = stone->GetArc().total;
  const Bytes good = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(stone, "obj"); });
  delete stone;
  size_t totalAt = 0;
  for (size_t at = 0; at + 4 <= good.size(); ++at) {
    u32 word = 0;
    std::memcpy(&word, &good[at], 4);
    if (word == std::bit_cast<u32>(total)) totalAt = at;
  }
  // Rejects a search that found nothing, where the offset is still 0, and keeps the subtraction of
  // 12 below from wrapping around.
  ASSERT_GE(totalAt, 12u);
  const auto spoil = [&](size_t at, float value) {
    Bytes bad = good;
    std::memcpy(&bad[at], &value, 4);
    return bad;
  };
  const auto load = [&](Bytes bytes, CVXPersistent** object) {
    CLoadingSavedGameScope loading;
    return PersistLoad(std::move(bytes), [&](CVXPersistStream& s) { *object = ShotLoadOne(s); });
  };
  // The distance travelled must lie between 0 and the total, so one unit outside either end is
  // refused just like a wildly wrong number.
  for (const float travelled : {-1.4e35f, -1.0f, total + 1.0f}) {
    CVXPersistent* object = nullptr;
    EXPECT_EQ(load(spoil(totalAt + 4, travelled), &object), ERR_INVALIDFORMAT) << travelled;
    delete object;
  }
  // An arc bent far below the ground, steeper than any catapult's: its trail
  // is drawn as low as an offset goes (not wrapped to above), and the stone
  // still lands.
  const auto marks = [] {
    std::vector<CVXFeedback*> found;
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      if (auto* mark = ObjectCast<CVXFeedback>(HandleGet(static_cast<THandle>(h)))) found.push_back(mark);
    }
    return found;
  };
  // The marks of the first part of the flight may still be there, so they are listed first and
  // left out of the count.
  const std::vector<CVXFeedback*> before = marks();
  CVXPersistent* object = nullptr;
  ASSERT_EQ(load(spoil(totalAt - 12, -1.0e30f), &object), nullptr);
  ASSERT_NE(ObjectCast<CVXCatapultShot>(object), nullptr);
  // The loaded stone comes back under the handle of the one it was saved from, so this registers
  // the copy for clean-up.
  shots.push_back(handle);
  RunTo(launch + 2101);  // the next step's mark
  size_t added = 0;
  for (CVXFeedback* mark : marks()) {
    if (std::find(before.begin(), before.end(), mark) != before.end()) continue;
    ++added;
    // A positive offset draws below the ground point, as the -40 of a stone at height 40 drew
    // above it. The value must stay near the top of i32; wrapped around, it would come out
    // negative.
    EXPECT_GT(mark->GetOffset().y, 2'000'000'000);
  }
  EXPECT_EQ(added, 1u);
  // The landing time is that of the untouched flight, since the bent arc changes the height and
  // not the total or the distance travelled.
  RunTo(launch + 5801);
  EXPECT_EQ(HandleGet(handle), nullptr) << "landed";
}

// ------------------------------------------------------------ splash damage

TEST_F(ShotTest, SplashDamageFallsWithTheSquareOfTheDistance) {
  struct TCase {
    i32 strength;
    i32 radius;
    // Distance from the impact to the object's edge, not to its centre, which is why it can be
    // negative.
    i64 r;
    i32 expected;
  };
  const TCase cases[] = {
      {200, 300, -50, 200},  // inside the object: all of it
      {200, 300, 0, 200},    // at its edge
      {200, 300, 150, 50},   // half way: a quarter
      {200, 300, 299, 0},    // 200 x 1 / 90000
      {200, 300, 300, 0},    // at the radius: none
      {200, 300, 900, 0},    // beyond
      {200, 0, -10, 0},      // no radius: no splash
      {2000000000, 2000000000, 1, 1999999998},  // products beyond 64 bits
  };
  for (const TCase& c : cases) {
    // The expected values follow strength x (radius - r)² / radius², rounded down: for r 150 that
    // is 200 x 22500 / 90000 = 50. In the last row the product before the division is about 8 x
    // 10^27.
    EXPECT_EQ(SplashDamageAt(c.strength, c.radius, c.r), c.expected) << c.strength << " " << c.radius << " " << c.r;
  }
}

TEST_F(ShotTest, SplashHitsUnitsAndBuildingsScaledByTheBonusAndSparesProtectedTowns) {
  std::ofstream("data/bonus.xml") << "<bonuses><bonus attacker=\"ShotCatapult\" defender=\"ShotWall\" bonus=\"250\"/>"
                                     "</bonuses>";
  ASSERT_EQ(LoadAttackBonusTable("data/bonus.xml"), nullptr);
  // Makes sure the bonus is really in force, so that a wrong wall damage below points at the
  // splash and not at the table.
  ASSERT_EQ(g_AttackBonusTable.GetClassBonus(Class("ShotCatapult"), Class("ShotWall")), 250);
  CVXScriptClass* catapult = Class("ShotCatapult");
  // radius 20 for the units, 100 for the walls; splash 300, strength 200.
  CVXUnit* atEdge = MakeUnit("ShotTarget", 2, {1020, 1000});   // r 0
  CVXUnit* half = MakeUnit("ShotTarget", 2, {1000, 1170});     // r 150
  CVXUnit* atRadius = MakeUnit("ShotTarget", 2, {680, 1000});  // r 300
  CVXBuilding* wall = MakeBuilding("ShotWall", 2, {1150, 1000});  // r 50
  CVXBuilding* spared = MakeBuilding("ShotWall", 3, {1000, 800});  // r 100, its town may not be attacked
  ASSERT_TRUE(catapult && atEdge && half && atRadius && wall && spared);
  for (CVXScriptObj* object : std::initializer_list<CVXScriptObj*>{atEdge, half, atRadius}) {
    object->maxhealth = object->health = 1000;
  }
  CVXSettlement* town = MakeTown(3, 0, 0, 0, {spared});
  // Without this the wall at r 100 would lose 88 x 250 / 100 = 220, so its full health shows the
  // protection and not a lack of range.
  town->canBeAttacked = 0;
  ApplySplashDamage(*catapult, 1000, 1000);
  EXPECT_EQ(atEdge->health, 800);
  EXPECT_EQ(half->health, 950);
  EXPECT_EQ(atRadius->health, 1000);
  // The splash is rounded down before the bonus is applied: 138.9 becomes 138, then 345. Applying
  // the bonus first would give 347.
  EXPECT_EQ(wall->health, 1000 - 138 * 250 / 100);  // 200 x 250² / 300², bonus 250
  EXPECT_EQ(spared->health, spared->maxhealth);
  EXPECT_TRUE(spared->GetFireSmokes().empty());
  // The wall's fire point (0, -60 on the screen) lies near the impact: it burns.
  ASSERT_EQ(wall->GetFireSmokes().size(), 1u);
  EXPECT_GT(wall->GetFireSmokes()[0]->GetFire()->GetAmount(), 0);
}

TEST_F(ShotTest, ASplashRadiusAtTheTopReachesEveryoneWithoutWrapping) {
  CVXScriptClass* catapult = Class("ShotCatapult");
  ASSERT_NE(catapult, nullptr);
  // The radius is read from the class object, which everything of that class shares, so it is put
  // back at the end.
  const i32 kept = catapult->splashRadius;
  // The search adds a margin to the radius a class file gives.
  for (const i32 radius : {INT32_MAX, INT32_MAX - 511, INT32_MAX - 512}) {
    catapult->splashRadius = radius;
    // Fresh units for each radius start at 1000, so the damage of one pass does not add to the
    // next. This one's edge is exactly at the impact and takes the full 200.
    CVXUnit* near = MakeUnit("ShotTarget", 2, {1020, 1000});
    CVXUnit* far = MakeUnit("ShotTarget", 2, {1000, 1900});
    ASSERT_TRUE(near && far);
    near->maxhealth = near->health = far->maxhealth = far->health = 1000;
    ApplySplashDamage(*catapult, 1000, 1000);
    EXPECT_EQ(near->health, 800) << radius;
    // The edge is 900 - 20 = 880 away, next to nothing against the radius, yet the result falls
    // just short of 200 and is rounded down to 199.
    EXPECT_EQ(far->health, 801) << radius;  // strength 200 x (1 - r / radius)², rounded down
  }
  catapult->splashRadius = kept;
}

}  // namespace
}  // namespace shot_test
