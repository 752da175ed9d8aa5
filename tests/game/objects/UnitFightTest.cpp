// Unit combat: the attack cycle driven by command scripts, the permission
// rules, target scoring with danger, idle waits and the seams a blow reaches.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/UnitDamage.h"
#include "game/objects/UnitFight.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace {

using scriptobj_test::Marks;
using scriptobj_test::MarksOf;

// The shots fired through the launcher: projectile class name and target.
class FightFakeLauncher : public IVXShotLauncher {
 public:
  // Records the launch and reports success without flying anything, so a shot here costs the
  // target no health; tests judge it by the recorded text alone.
  bool LaunchShot(CVXScriptClass& projectileClass, CVXUnit& shooter, CVXScriptObj& target, TPoint launch,
                  TPoint impact) override {
    (void)shooter, (void)launch, (void)impact;
    shots.push_back(projectileClass.name + ">" + std::to_string(target.handle));
    return true;
  }
  // One entry per launch in firing order, such as "FgtArrow>" followed by the target's handle.
  // Tests clear it between rows because the launcher outlives a row.
  std::vector<std::string> shots;
};

// The statistics a blow reports.
class FightFakeGame : public IVXCombatGame {
 public:
  void NoteDamage(i32 attackerPlayer, i32 targetPlayer, i32 amount) override {
    damage.push_back({attackerPlayer, targetPlayer, amount});
  }
  void NoteKill(i32 killerPlayer, i32 victimPlayer, i32 victimMaxHealth) override {
    kills.push_back({killerPlayer, victimPlayer, victimMaxHealth});
  }
  // Rows hold attacker player, target player and amount, in that order; tests index them by
  // position.
  std::vector<std::vector<i32>> damage;
  // Rows hold killer player, victim player and the victim's maximum health, in that order.
  std::vector<std::vector<i32>> kills;
};

// Settlements that refuse to let their buildings be attacked.
class FightFakeBuildings : public IVXCombatBuildings {
 public:
  // Refuses whatever building it is asked about, so a test that installs it sees the veto apart
  // from the other permission rules.
  bool CanBeAttacked(const CVXScriptObj& building) override {
    (void)building;
    return false;
  }
};

// Drawn bodies for the classes that name one: "fgt_body" with attack (4),
// death (8), idle (12) and taunt (19) animations and layers at z 1020, 1200
// and 500; "fgt_axe" whose blow lands 250 into its attack.
class FightFakeEntities : public IVXWorldEntities {
 public:
  // Builds both descriptions once. Animations sit at fixed slot numbers, and slots not named here
  // stay absent. The durations and action moments are what the timing tests at the end of the file
  // calculate with, so a change here shifts their expected numbers.
  FightFakeEntities() {
    auto body = std::make_unique<TVXEntityDescFull>();
    body->stateCount = 1;
    const std::pair<i32, u32> animations[] = {{4, 400}, {8, 1000}, {12, 300}, {19, 300}};
    for (const auto& [slot, duration] : animations) {
      TVXEntityDesc::TAnim& anim = body->anims[static_cast<size_t>(slot)];
      anim.present = true;
      anim.duration = duration;
      // The death animation acts at 300 of its 1000 and the others at 100. The dead body test
      // looks at 200 and 600 to land on either side of 300, and the flinch test subtracts the 100.
      anim.actionTime = slot == 8 ? 300 : 100;
    }
    // One more than the highest slot in use, 19.
    body->animCount = 20;
    const i32 layerZ[] = {1020, 1200, 500};
    body->layerCount = 3;
    for (size_t i = 0; i < 3; ++i) body->layers[i].z = layerZ[i];
    auto axe = std::make_unique<TVXEntityDescFull>();
    axe->stateCount = 1;
    axe->animCount = 5;
    axe->anims[4].present = true;
    axe->anims[4].duration = 600;
    axe->anims[4].actionTime = 250;
    entities["fgt_body"] = std::move(body);
    entities["fgt_axe"] = std::move(axe);
  }
  // Returns null for a name other than the two built here. The map keeps ownership, so the pointer
  // is good only while this object lives.
  TVXEntityDesc* LoadEntity(const char* name) override {
    const auto found = entities.find(name);
    return found == entities.end() ? nullptr : found->second.get();
  }
  std::map<std::string, std::unique_ptr<TVXEntityDescFull>> entities;
};

// The synchronised draws of the idle and taunt steps (1..15, 1..3): the
// hit-th of them gives 1, every other one 2; other draws give their low end.
class FightScriptedDraws : public IVXCmdGame {
 public:
  // Only draws of 1..15 and 1..3 are recorded and counted; any other range gives its low end and
  // leaves the count alone. With hit at 3 the counted draws give 2, 2, 1, 2 and so on.
  i32 SyncRange(i32 low, i32 high) override {
    if (low != 1 || (high != 15 && high != 3)) return low;
    ranges.push_back(high);
    // The draw has already been pushed, so the size is its number counted from 1.
    return static_cast<i32>(ranges.size()) == hit ? 1 : 2;
  }
  // Number of the winning draw, counted from 1. Zero matches no draw, because the count is at
  // least 1 when compared.
  i32 hit = 0;
  std::vector<i32> ranges;  // the high end of each idle or taunt draw
};

// Loads the fight scripts into a fresh registry for each test and puts the drawn bodies in place.
// Tests then make units, order them by script method name, advance the clock with RunTo and read
// the marks the scripts left.
class FightTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
    // checked here before its directory is used.
    if (HasFatalFailure()) return;
    // The scripts must be in the test's directory before LoadAll asks for the "fight" folder.
    std::filesystem::copy(FixtureDir() + "/fight", std::filesystem::path(dir->Path()) / "fight",
                          std::filesystem::copy_options::recursive);
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    // LoadAll answers null on success; on failure the collected log is printed with the assertion.
    ASSERT_EQ(classes->LoadAll("fight"), nullptr) << TakeLog();
    (void)TakeLog();
    // Starts from default constants marked as loaded, so no test works with values left by an
    // earlier one.
    g_DamageConstants = {};
    g_DamageConstants.loaded = true;
    // The marks are shared by all tests and would otherwise carry over.
    Marks().clear();
    bodies = std::make_unique<TServiceScope<IVXWorldEntities, FightFakeEntities>>(g_WorldEntities);
  }
  void TearDown() override {
    ResetDamageConstants();
    ScriptObjTest::TearDown();
    // Released after the base tear-down, which therefore still runs with the entity service in
    // place.
    bodies.reset();
  }

  std::unique_ptr<TServiceScope<IVXWorldEntities, FightFakeEntities>> bodies;

  // Gives null when the class makes an object that is not a CVXUnit, so callers assert the result
  // before using it.
  CVXUnit* Unit(const char* className, i32 owner, TPoint pos) {
    return ObjectCast<CVXUnit>(Make(className, owner, pos));
  }
  // Starts a command of kind "object" on the unit against the target.
  void Order(CVXScriptObj* unit, const char* method, CVXScriptObj* target) {
    TVXCmdArgs args;
    // The command carries the target's handle and not its pointer, so a target may be erased after
    // the order is given.
    args.target = target->handle;
    CVXCmd* command = Cmd(unit, method, CMDKIND_OBJECT, args);
    // A failed assertion in this helper returns from the helper only; the calling test is marked
    // failed but runs on.
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(unit->ExecCommand(command, true));
  }
  // The marks of the unit with their times relative to from.
  std::vector<std::pair<i32, u32>> TimedMarks(THandle handle, u32 from) {
    // Keeps the order in which the marks were made and skips those of other objects. The times are
    // unsigned, so from must not be later than the marks.
    std::vector<std::pair<i32, u32>> out;
    for (const auto& mark : Marks()) {
      if (mark.handle == handle) out.emplace_back(mark.value, mark.time - from);
    }
    return out;
  }
};

// ------------------------------------------------------------ the attack cycle

TEST_F(FightTest, AttackAnswersByRangeLifeAndSide) {
  struct Case {
    const char* name;
    const char* method;
    TPoint targetAt;
    i32 targetOwner;
    bool killFirst;
    i32 mark;       // 1 landed, 2 not
    bool atOnce;    // answered in the call's own round, no blow cycle
    bool hurt;      // the target lost health
  };
  // With range 40 and radii of 10, a target at 1050 has an edge distance of 50 - 20 = 30 and is in
  // range, while one at 1300 has 280 and is not. The two ally rows differ in timing: "hit" refuses
  // at once, "hitall" goes through the blow cycle first and then fails.
  const Case cases[] = {
      {"in range", "hit", {1050, 1000}, 1, false, 1, false, true},
      {"out of range", "hit", {1300, 1000}, 1, false, 2, true, false},
      {"dead target", "hit", {1050, 1000}, 1, true, 2, true, false},
      {"ally", "hit", {1050, 1000}, 0, false, 2, true, false},
      // No enemy test for AttackEveryone; the blow itself still needs a valid target.
      {"ally, everyone", "hitall", {1050, 1000}, 0, false, 2, false, false},
      {"enemy, everyone", "hitall", {1050, 1000}, 1, false, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Marks().clear();
    CVXUnit* fighter = Unit("FgtUnit", 0, {1000, 1000});
    CVXUnit* victim = Unit("FgtUnit", c.targetOwner, c.targetAt);
    ASSERT_TRUE(fighter && victim);
    if (c.killFirst) victim->SetHealth(0);
    // Read after the possible SetHealth(0), so the dead target's earlier loss does not count as
    // hurt by the order.
    const i32 before = victim->health;
    const u32 start = Now();
    Order(fighter, c.method, victim);
    // Long enough for one whole attack cycle, and the single mark expected below shows that the
    // script finished exactly once.
    RunTo(start + 2000);
    const auto marks = TimedMarks(fighter->handle, start);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].first, c.mark);
    if (c.atOnce) {
      // One unit of time is allowed because the answer may come on the next tick.
      EXPECT_LE(marks[0].second, 1u);
    } else {
      EXPECT_GT(marks[0].second, 1u);
    }
    EXPECT_EQ(victim->health < before, c.hurt);
    EXPECT_EQ(fighter->action, OBJACTION_NONE);
    // Both units go before the next row, which places its own pair around the same spot.
    fighter->Erase();
    victim->Erase();
  }
}

TEST_F(FightTest, BlowCountsAttacksClockStatisticsAndKill) {
  TServiceScope<IVXCombatGame, FightFakeGame> stats(g_CombatGame);
  CVXUnit* fighter = Unit("FgtUnit", 0, {1000, 1000});
  CVXUnit* victim = Unit("FgtUnit", 1, {1050, 1000});
  ASSERT_TRUE(fighter && victim);
  // Makes start at least 50, so a lastattack still at zero would fail the check against it.
  RunTo(Now() + 50);
  const u32 start = Now();
  Order(fighter, "hit", victim);
  RunTo(start + 2000);
  EXPECT_EQ(fighter->target, victim->handle);
  EXPECT_EQ(fighter->attacks, 1);
  EXPECT_GE(static_cast<u32>(fighter->lastattack), start);
  ASSERT_EQ(stats.impl.damage.size(), 1u);
  EXPECT_EQ(stats.impl.damage[0][0], 0);
  EXPECT_EQ(stats.impl.damage[0][1], 1);
  // The reported amount must equal the health really lost from the starting 100.
  EXPECT_EQ(stats.impl.damage[0][2], 100 - victim->health);
  EXPECT_TRUE(stats.impl.kills.empty());

  // A second blow at the same target keeps counting; one that kills is told.
  victim->SetHealth(1);
  Order(fighter, "hit", victim);
  RunTo(Now() + 2000);
  EXPECT_EQ(fighter->attacks, 2);
  ASSERT_EQ(stats.impl.kills.size(), 1u);
  // The last number is the victim's full 100 health, although it had only 1 left when the blow
  // fell.
  EXPECT_EQ(stats.impl.kills[0], (std::vector<i32>{0, 1, 100}));
  // The target died: the call answers false.
  EXPECT_EQ(MarksOf(fighter->handle), (std::vector<i32>{1, 2}));
}

TEST_F(FightTest, AttackOnAGoneTargetStillTakesItAsTheTarget) {
  CVXUnit* fighter = Unit("FgtUnit", 0, {1000, 1000});
  CVXUnit* first = Unit("FgtUnit", 1, {1050, 1000});
  CVXUnit* gone = Unit("FgtUnit", 1, {1000, 1050});
  ASSERT_TRUE(fighter && first && gone);
  Order(fighter, "hit", first);
  RunTo(Now() + 2000);
  ASSERT_EQ(fighter->attacks, 1);
  // Saved now because the object is erased before the comparison below.
  const THandle goneHandle = gone->handle;
  Order(fighter, "hit", gone);
  // The order already holds the handle and the clock has not been advanced since, so the script
  // goes on with a handle whose object is gone.
  gone->Erase();
  RunTo(Now() + 2000);
  EXPECT_EQ(MarksOf(fighter->handle), (std::vector<i32>{1, 2}));
  EXPECT_EQ(fighter->target, goneHandle);
  // The count belongs to the current target: it stood at 1 for the first one, the change of target
  // restarts it, and no blow lands to raise it. Staying on one target would have kept counting.
  EXPECT_EQ(fighter->attacks, 0);
}

TEST_F(FightTest, MeleeBlowLiftsTheCurseAndAShotDoesNot) {
  TServiceScope<IVXShotLauncher, FightFakeLauncher> launcher(g_ShotLauncher);
  struct Case {
    const char* fighterClass;
    bool cursedAfter;
    size_t shots;
  };
  const Case cases[] = {{"FgtUnit", false, 0}, {"FgtArcher", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fighterClass);
    launcher.impl.shots.clear();
    CVXUnit* fighter = Unit(c.fighterClass, 0, {1000, 1000});
    CVXUnit* victim = Unit("FgtUnit", 1, {1050, 1000});
    ASSERT_TRUE(fighter && victim);
    fighter->SetFlag(UNITFLAG_CURSED, true);
    // Calls the blow directly, without a script or an attack cycle, so its effects can be checked
    // straight away.
    EXPECT_TRUE(fighter->ShootAt(victim));
    EXPECT_EQ(fighter->HasFlag(UNITFLAG_CURSED) != 0, c.cursedAfter);
    // Must be a fatal check, since the next step reads the first entry.
    ASSERT_EQ(launcher.impl.shots.size(), c.shots);
    if (c.shots) {
      EXPECT_EQ(launcher.impl.shots[0], "FgtArrow>" + std::to_string(victim->handle));
    }
    fighter->Erase();
    victim->Erase();
  }
}

TEST_F(FightTest, ShootAtReachesRangePlus150AndNoFurther) {
  CVXUnit* fighter = Unit("FgtUnit", 0, {1000, 1000});
  // Edge distance = centre distance - 2 radii (10 each); range 40.
  CVXUnit* edge = Unit("FgtUnit", 1, {1000 + 20 + 190, 1000});
  CVXUnit* beyond = Unit("FgtUnit", 1, {1000, 1000 + 20 + 191});
  ASSERT_TRUE(fighter && edge && beyond);
  // The first target's centre is 210 away, which less 20 for the radii gives 190, exactly 40 +
  // 150. The second is at 211, so its 191 is one too many and it keeps its health.
  EXPECT_TRUE(fighter->ShootAt(edge));
  EXPECT_FALSE(fighter->ShootAt(beyond));
  EXPECT_EQ(beyond->health, 100);
}

// ------------------------------------------------------------ permission

TEST_F(FightTest, AttackPermissionTable) {
  CVXScriptClass* engineClass = classes->FindClass("FgtEngine");
  ASSERT_NE(engineClass, nullptr);
  struct Case {
    const char* name;
    const char* attacker;
    const char* target;
    u32 targetFlags;
    u32 targetUnitFlags;
    bool expected;
  };
  // Neighbouring rows mostly change one thing. The wall counts as a building through its flag, so
  // the last row, the same siege unit and wall without it, is refused. The catapult carries the
  // building flag too, yet melee may strike it because of its engine class name.
  const Case cases[] = {
      {"melee at a unit", "FgtUnit", "FgtUnit", 0, 0, true},
      {"melee at a building", "FgtUnit", "FgtWall", MAPOBJ_BUILDING, 0, false},
      {"melee at a catapult", "FgtUnit", "FgtEngine", MAPOBJ_BUILDING, 0, true},
      {"archer at a building", "FgtArcher", "FgtWall", MAPOBJ_BUILDING, 0, true},
      {"siege at a building", "FgtSiege", "FgtWall", MAPOBJ_BUILDING, 0, true},
      {"unarmed at a unit", "FgtPeasant", "FgtUnit", 0, 0, false},
      {"melee at a flyer", "FgtUnit", "FgtUnit", 0, UNITFLAG_IN_AIR, false},
      {"archer at a flyer", "FgtArcher", "FgtUnit", 0, UNITFLAG_IN_AIR, true},
      {"at a messenger", "FgtUnit", "FgtUnit", SCRIPTOBJ_MESSENGER, 0, false},
      {"at a hidden unit", "FgtUnit", "FgtUnit", MAPOBJ_RESTRICTED, 0, false},
      {"at something else", "FgtSiege", "FgtWall", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXScriptObj* attacker = Make(c.attacker, 0, {1000, 1000});
    CVXScriptObj* target = Make(c.target, 1, {1040, 1000});
    ASSERT_TRUE(attacker && target);
    // Set after both objects are made and put back at the end of the row, so the next row's Make
    // does not meet the catapult class name.
    engineClass->cppClass = "CVXCatapult";
    if (c.targetFlags) target->AddFlags(c.targetFlags);
    // Unit flags exist only on a CVXUnit; a target that is no unit skips this step.
    if (auto* unit = ObjectCast<CVXUnit>(target); unit && c.targetUnitFlags) unit->SetFlag(c.targetUnitFlags, true);
    EXPECT_EQ(CVXUnit::IsAttackAllowed(attacker, target), c.expected);
    // Repeats the question with a dead target: whatever the row expected before, the answer must
    // now be no.
    target->SetHealth(0);
    EXPECT_FALSE(CVXUnit::IsAttackAllowed(attacker, target));
    engineClass->cppClass = "CVXScriptObj";
    attacker->Erase();
    target->Erase();
  }
}

TEST_F(FightTest, SettlementThatForbidsAttackShieldsItsBuildings) {
  CVXScriptObj* siege = Make("FgtSiege", 0, {1000, 1000});
  CVXScriptObj* wall = Make("FgtWall", 1, {1040, 1000});
  ASSERT_TRUE(siege && wall);
  wall->AddFlags(MAPOBJ_BUILDING);
  // Establishes that the attack is allowed before the refusing service is installed, so the later
  // refusals can come only from that service.
  EXPECT_TRUE(CVXUnit::IsAttackAllowed(siege, wall));
  EXPECT_TRUE(siege->IsValidTarget(wall));
  TServiceScope<IVXCombatBuildings, FightFakeBuildings> buildings(g_CombatBuildings);
  EXPECT_FALSE(CVXUnit::IsAttackAllowed(siege, wall));
  EXPECT_FALSE(siege->IsValidTarget(wall));
}

// ------------------------------------------------------------ danger and scores

TEST_F(FightTest, DangerDecaysByFullPeriodsAfterAtLeast1025) {
  struct Case {
    u32 elapsed;
    i32 expected;
  };
  // Time counts from the first addition; those at 500 and 1000 do not restart it. At 1024 nothing
  // has gone yet, at 1025 one full period of 1024 takes 3 to 2, at 2048 two take it to 1, and 3100
  // / 1024 = 3 leaves 0. After 100000 it is still 0, never negative.
  const Case cases[] = {{0, 3}, {1024, 3}, {1025, 2}, {2048, 1}, {3100, 0}, {100000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    CVXUnit* unit = Unit("FgtUnit", 1, {1000, 1000});
    ASSERT_NE(unit, nullptr);
    RunTo(Now() + 2000);  // the first change restamps
    const u32 start = Now();
    unit->AddDanger(1);
    RunTo(start + 500);
    unit->AddDanger(1);
    RunTo(start + 1000);
    unit->AddDanger(1);
    ASSERT_EQ(unit->GetDanger(), 3);
    // For the rows 0 and 1024 this is before or just after the present start + 1000, and in both
    // the full 3 remains.
    RunTo(start + c.elapsed);
    EXPECT_EQ(unit->GetDanger(), c.expected);
    unit->AddDanger(10);
    // Danger is capped at 6: even from 0 the addition gives 10, and from 3 it gives 13.
    EXPECT_EQ(unit->danger, 6);
    unit->Erase();
  }
}

TEST_F(FightTest, ScoreRulesTable) {
  CVXUnit* searcher = Unit("FgtUnit", 0, {1000, 1000});
  ASSERT_NE(searcher, nullptr);
  searcher->minrange = 30;
  RunTo(Now() + 2000);
  struct Case {
    const char* name;
    const char* className;
    i32 x;  // edge distance = x - 1000 - 20
    i32 danger;
    bool walking;
    const char* filter;
    bool scored;
    i64 score;
    bool takeNow;
  };
  // Lower scores are better. At 1320 the edge distance 300 is the score; danger 3 adds 120 and
  // walking adds 80. At 1060 the distance 40 is below 50 and is taken at once. With danger 1 it
  // becomes 80, which is not below 50, and the expected -20 is 100 less than that.
  const Case cases[] = {
      {"far", "FgtUnit", 1320, 0, false, "", true, 300, false},
      {"far, danger 3", "FgtUnit", 1320, 3, false, "", true, 420, false},
      {"far, walking", "FgtUnit", 1320, 0, true, "", true, 380, false},
      {"in range, taken at once", "FgtUnit", 1060, 0, false, "", true, 40, true},
      {"in range, closer than minrange", "FgtUnit", 1045, 0, false, "", true, -35, false},
      {"in range, not below 50", "FgtUnit", 1060, 1, false, "", true, -20, false},
      {"filtered out", "FgtUnit", 1060, 0, false, "FgtSiege", true, 240, false},
      {"filter matches", "FgtSiege", 1060, 0, false, "FgtSiege", true, 40, true},
      {"negative target factor", "FgtDecoy", 1060, 0, false, "", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUnit* candidate = Unit(c.className, 1, {c.x, 1000});
    ASSERT_NE(candidate, nullptr);
    // The score is taken at the same moment, so none of this danger has decayed.
    candidate->AddDanger(c.danger);
    if (c.walking) candidate->AddFlags(MAPOBJ_WALKING);
    i64 score = 0;
    bool takeNow = false;
    ASSERT_EQ(searcher->ScoreTarget(*candidate, c.filter, score, takeNow), c.scored);
    // A candidate that is not scored is not judged on the two outputs.
    if (c.scored) {
      EXPECT_EQ(score, c.score);
      EXPECT_EQ(takeNow, c.takeNow);
    }
    candidate->Erase();
  }
}

TEST_F(FightTest, EqualScoresTakeTheLaterAndThePickGainsDanger) {
  CVXUnit* searcher = Unit("FgtUnit", 0, {1000, 1000});
  CVXUnit* north = Unit("FgtUnit", 1, {1000, 700});
  CVXUnit* south = Unit("FgtUnit", 1, {1000, 1300});
  ASSERT_TRUE(searcher && north && south);
  RunTo(Now() + 2000);
  // Both lie 300 away in centre distance, so their scores tie at 280 and the later in the list
  // wins. The pick raises south's danger to 1 and its score to 320, which is why north wins next
  // although south is listed first.
  EXPECT_EQ(FightPickTarget(*searcher, {north, south}, nullptr, false, false), south);
  EXPECT_EQ(south->GetDanger(), 1);
  // South now scores 40 worse; once north is picked too they tie again.
  EXPECT_EQ(FightPickTarget(*searcher, {south, north}, nullptr, false, false), north);
  EXPECT_EQ(FightPickTarget(*searcher, {north, south}, nullptr, false, false), south);
  // A unit picked three times within 1024 has danger 3 and scores 120 worse.
  CVXUnit* thrice = Unit("FgtUnit", 1, {1300, 1000});
  CVXUnit* fresh = Unit("FgtUnit", 1, {700, 1000});
  ASSERT_TRUE(thrice && fresh);
  for (u32 step = 0; step < 3; ++step) {
    // The picks fall 400 apart, so 800 passes from the first to the last and no danger decays in
    // between.
    RunTo(Now() + 400);
    EXPECT_EQ(FightPickTarget(*searcher, {thrice}, nullptr, false, false), thrice);
  }
  EXPECT_EQ(thrice->GetDanger(), 3);
  i64 thriceScore = 0;
  i64 freshScore = 0;
  bool now = false;
  ASSERT_TRUE(searcher->ScoreTarget(*thrice, nullptr, thriceScore, now));
  ASSERT_TRUE(searcher->ScoreTarget(*fresh, nullptr, freshScore, now));
  // Both units are 300 from the searcher, so distance cancels out and the difference is the danger
  // alone, 3 times 40.
  EXPECT_EQ(thriceScore - freshScore, 120);
}

TEST_F(FightTest, UnitsWinOverCatapultsAndSearchesRestrictToRange) {
  CVXUnit* searcher = Unit("FgtUnit", 0, {1000, 1000});
  CVXScriptObj* engine = Make("FgtEngine", 1, {1040, 1000});
  CVXUnit* far = Unit("FgtUnit", 1, {1400, 1000});
  ASSERT_TRUE(searcher && engine && far);
  // Catapults are buildings of their own engine class (a later layer's).
  engine->GetScriptClass()->cppClass = "CVXCatapult";
  engine->AddFlags(MAPOBJ_BUILDING);
  // The engine is much nearer, 40 against 400 by centres, and still loses to the unit. Given
  // alone, as in the next check, it is picked.
  EXPECT_EQ(FightPickTarget(*searcher, {engine, far}, nullptr, false, false), far);
  EXPECT_EQ(FightPickTarget(*searcher, {engine}, nullptr, false, false), engine);
  // BestTargetForPos keeps to minrange..range: the far unit is out.
  EXPECT_EQ(searcher->BestTargetForPos(), engine);
  // BestTargetInRange and the sight search see the far unit.
  EXPECT_EQ(searcher->BestTargetInRange({1000, 1000}, 0), far);
  EXPECT_EQ(searcher->BestTargetInSquadSight(nullptr), far);
  EXPECT_TRUE(searcher->EnemiesInSight());
  EXPECT_FALSE(searcher->IsEnemyInSquadSight());
}

TEST_F(FightTest, CurseTargetHasTheWidestSpreadAndIsNotCursed) {
  CVXUnit* caster = Unit("FgtUnit", 0, {1000, 1000});
  CVXUnit* narrow = Unit("FgtUnit", 1, {1100, 1000});
  CVXUnit* wide = Unit("FgtUnit", 1, {1200, 1000});
  CVXUnit* wider = Unit("FgtUnit", 1, {1300, 1000});
  CVXUnit* friendly = Unit("FgtUnit", 0, {1050, 1000});
  ASSERT_TRUE(caster && narrow && wide && wider && friendly);
  // All units share one class, so a higher maxattack alone means a wider spread. The two widest
  // are ruled out, the friendly one at 90 by its side and the one at 40 by its curse, which leaves
  // 30; distance does not decide, as narrow is nearer.
  narrow->maxattack = 12;
  wide->maxattack = 30;
  wider->maxattack = 40;
  friendly->maxattack = 90;
  wider->SetFlag(UNITFLAG_CURSED, true);
  EXPECT_EQ(caster->GetBestCurseTarget(), wide);
  wide->SetFlag(UNITFLAG_CURSED, true);
  // With wide cursed as well, the choice falls to the last enemy without a curse, despite its
  // small spread.
  EXPECT_EQ(caster->GetBestCurseTarget(), narrow);
}

// ------------------------------------------------------------ idle

TEST_F(FightTest, IdleWaitsItsTimeAndZeroEndsAtOnce) {
  struct Case {
    const char* method;
    u32 waited;
  };
  const Case cases[] = {{"rest0", 0}, {"rest", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Marks().clear();
    CVXUnit* unit = Unit("FgtUnit", 0, {1000, 1000});
    ASSERT_NE(unit, nullptr);
    const u32 start = Now();
    CVXCmd* command = Cmd(unit, c.method);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(unit->ExecCommand(command, true));
    RunTo(start + 1000);
    const auto marks = TimedMarks(unit->handle, start);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].first, 5);
    EXPECT_EQ(marks[1].first, 6);
    // Measured between the mark before the wait and the one after it, so any delay in starting the
    // script does not count.
    EXPECT_EQ(marks[1].second - marks[0].second, c.waited);
    EXPECT_EQ(unit->action, OBJACTION_NONE);
    EXPECT_EQ(unit->target, HANDLE_NONE);
    unit->Erase();
  }
}

// ------------------------------------------------------------ the attacked unit

TEST_F(FightTest, UnitAttackedIsPostedForTheLocalPlayersUnitsOnly) {
  std::filesystem::create_directories("data");
  std::ofstream("data/vxNotifications.xml")
      << "<notifications><notification id=\"unit attacked\" text=\"Under attack\" activetime=\"6000\"/>"
         "</notifications>";
  struct Case {
    const char* name;
    i32 victimOwner;
    i32 attackerOwner;
    bool posted;
  };
  // The local player is player 0 (the default).
  const Case cases[] = {
      {"ours by theirs", 0, 1, true},
      {"ours by ours", 0, 0, false},
      {"theirs by ours", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded anew for each row and unloaded at its end, so a position posted in one row cannot
    // satisfy the next.
    LoadNotifications();
    ASSERT_NE(GetNotifications(), nullptr);
    CVXUnit* victim = Unit("FgtUnit", c.victimOwner, {1200, 1300});
    CVXUnit* attacker = Unit("FgtUnit", c.attackerOwner, {1230, 1300});
    ASSERT_TRUE(victim && attacker);
    victim->OnAttacked(attacker);
    // The posted position is the victim's x of 1200, not the attacker's 1230.
    EXPECT_EQ(GetNotifications()->LastX() == 1200, c.posted);
    UnloadNotifications();
    victim->Erase();
    attacker->Erase();
  }
}

TEST_F(FightTest, CaptureUnderAttackNearItsBuildingIsGivenUp) {
  struct Case {
    const char* name;
    i32 goalX;
    bool building;
    const char* methodAfter;
  };
  // The goal 500 away makes the unit give up, the one 1200 away does not, so the limit lies
  // between them. In the third row the same wall at 500 lacks the building flag, and the capture
  // goes on.
  const Case cases[] = {
      {"near building", 1500, true, "idle"},
      {"far building", 2200, true, "capture"},
      {"near unit", 1500, false, "capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUnit* unit = Unit("FgtUnit", 0, {1000, 1000});
    CVXScriptObj* goal = Make("FgtWall", 1, {c.goalX, 1000});
    CVXUnit* attacker = Unit("FgtUnit", 1, {1030, 1000});
    ASSERT_TRUE(unit && goal && attacker);
    if (c.building) goal->AddFlags(MAPOBJ_BUILDING);
    Order(unit, "capture", goal);
    // Gives the script time to enter its capture method, which is asserted before the attack is
    // reported.
    RunTo(Now() + 50);
    ASSERT_EQ(unit->method, "capture");
    unit->OnAttacked(attacker);
    // The method is compared only after the clock has moved on, giving a change of command time to
    // take effect.
    RunTo(Now() + 50);
    EXPECT_EQ(unit->method, c.methodAfter);
    unit->Erase();
    goal->Erase();
    attacker->Erase();
  }
}

// ------------------------------------------------------------ drawn bodies

// Each layer entry of the visible lies in the bin of its z with that z's key.
void FightExpectLayersAt(CVXVisibleManager& visibles, CVXVisibleObj& visible, const std::vector<i32>& z) {
  // Fatal, because the loop below indexes z by layer number.
  ASSERT_EQ(visible.GetLayerCount(), static_cast<i32>(z.size()));
  for (i32 layer = 0; layer < visible.GetLayerCount(); ++layer) {
    SCOPED_TRACE(layer);
    const i32 want = z[static_cast<size_t>(layer)];
    bool sorted = true;
    const TVXZBin* bin = visibles.BinForZ(want, &sorted);
    const TVXZBinEntry& entry = visible.GetEntry(layer);
    EXPECT_EQ(entry.bin, bin);
    // In a bin reported as unsorted the key is the negated z: a layer at 1200 there is expected
    // with key -1200, while 1020 in a sorted bin keeps 1020.
    EXPECT_EQ(entry.key, sorted ? want : -want);
  }
}

TEST_F(FightTest, DeadBodyOnTheGroundSinksBelowTheLivingAtItsDeathsActionMoment) {
  std::filesystem::create_directories("data");
  std::ofstream("data/zbins.xml") << "<zbins><zbin startz=\"0\" sort=\"1\"/><zbin startz=\"1000\" sort=\"1\"/>"
                                     "<zbin startz=\"1070\" sort=\"0\"/></zbins>";
  CVXVisibleManager visibles;
  struct Case {
    const char* name;
    bool flying;
    std::vector<i32> z;  // after the death animation's action moment
  };
  // On the ground the layers at 1020 and 1200 drop to 999, just under the bin that starts at 1000,
  // while the one at 500 is already lower and stays. A body in the air keeps all three.
  const Case cases[] = {
      {"on the ground", false, {999, 999, 500}},
      {"in the air", true, {1020, 1200, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUnit* body = Unit("FgtBody", 0, {1000, 1000});
    ASSERT_NE(body, nullptr);
    if (c.flying) body->SetFlag(UNITFLAG_IN_AIR, true);
    auto* visible = new CVXVisibleObj(*body);
    FightExpectLayersAt(visibles, *visible, {1020, 1200, 500});
    const u32 start = Now();
    body->Die();
    // The unit is already dead here, but the death animation's action moment at 300 has not come,
    // so the layers must still be unchanged.
    RunTo(start + 200);
    ASSERT_EQ(body->action, OBJACTION_DEAD);
    FightExpectLayersAt(visibles, *visible, {1020, 1200, 500});
    // Past the action moment but well before the animation's end at 1000, so the sinking cannot be
    // waiting for that end.
    RunTo(start + 600);
    FightExpectLayersAt(visibles, *visible, c.z);
    // The visible was built on the body, so it goes first.
    delete visible;
    body->Erase();
  }
}

TEST_F(FightTest, IdleAndTauntDrawAtEachDelayUpToTheTimeLeft) {
  TServiceScope<IVXCmdGame, FightScriptedDraws> draws(g_CmdGame);
  struct Case {
    const char* name;
    const char* method;
    i32 hit;  // which draw gives 1 (0: none)
    bool force;
    u16 walkanim;
    i32 delay;  // of the first animation; -1: none starts
    i32 high;
    size_t draws;
  };
  // Idle and taunt animations run 300 of the 1000; an animation begun at
  // delay 0 starts a tick later and ends 301 on.
  const Case cases[] = {
      {"idle, first draw", "loaf", 1, false, 0, 0, 15, 1 + 4},   // then 0..300 of 699
      {"idle, third draw", "loaf", 3, false, 0, 200, 15, 3 + 3},  // then 0..200 of 500
      {"idle, at the last delay", "loaf", 8, false, 0, 700, 15, 8},
      {"idle, no draw gives 1", "loaf", 0, false, 0, -1, 15, 8},
      {"forced", "loaf", 0, true, 0, 0, 15, 1 + 4},
      {"walking animation set", "loaf", 1, false, 1, -1, 15, 0},
      {"taunt, second draw", "jeer", 2, false, 0, 100, 3, 2 + 4},  // then 0..300 of 600
  };
  // The draws go at delays of 100 apart while a 300 animation still fits. In the third row delays
  // 0, 100 and 200 make three draws; the animation ends at 500, and the 500 left allow 0, 100 and
  // 200 again, so six in all. Without a hit the delays 0 to 700 make eight.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Marks().clear();
    draws.impl.hit = c.hit;
    // The fake numbers draws by the size of this list, so clearing it restarts the count for the
    // row's hit.
    draws.impl.ranges.clear();
    CVXUnit* unit = Unit("FgtBody", 0, {1000, 1000});
    ASSERT_NE(unit, nullptr);
    unit->forceIdleAnim = c.force ? 1 : 0;
    unit->walkanim = c.walkanim;
    const u32 start = Now();
    ASSERT_TRUE(unit->ExecCommand(Cmd(unit, c.method), true));
    RunTo(start + 50);
    const auto called = TimedMarks(unit->handle, start);
    ASSERT_EQ(called.size(), 1u);
    // The moment the script made its idle or taunt call, taken from the mark before it.
    const u32 t = start + called[0].second;
    u32 times[4];
    unit->GetAnimTimes(times);
    // Read at about 50, yet a start as late as 700 is already known: the draws are made ahead in
    // one go, not as the time passes. Delay 0 becomes 1 for the tick's start, and with no
    // animation the time is all ones.
    EXPECT_EQ(times[0], c.delay >= 0 ? t + static_cast<u32>(std::max(c.delay, 1)) : 0xFFFFFFFFu);
    // The force applies to one animation and is used up by it, so the second round of draws in the
    // forced row can fail as usual.
    EXPECT_EQ(unit->forceIdleAnim, 0);
    RunTo(start + 1500);
    EXPECT_EQ(draws.impl.ranges, std::vector<i32>(c.draws, c.high));
    const auto marks = TimedMarks(unit->handle, start);
    ASSERT_EQ(marks.size(), 2u);
    // The whole wait is 1000 whether or not an animation played in it.
    EXPECT_EQ(marks[1].second - marks[0].second, 1000u);
    EXPECT_EQ(unit->action, OBJACTION_NONE);
    unit->Erase();
  }
}

TEST_F(FightTest, UnarmedIdlerFlinchesAsTheBlowLandsAndIdlesOnlyWhatIsLeft) {
  TServiceScope<IVXCmdGame, FightScriptedDraws> draws(g_CmdGame);
  struct Case {
    const char* name;
    const char* className;
    const char* method;
    bool flinches;
  };
  // A flinch needs both an unarmed unit and an idle wait; each of the other two rows takes one of
  // these away.
  const Case cases[] = {
      {"unarmed idler", "FgtMonk", "loaf", true},
      {"armed idler", "FgtBody", "loaf", false},
      {"unarmed taunter", "FgtMonk", "jeer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Marks().clear();
    draws.impl.hit = 1;  // the first draw: the idle or taunt animation runs at once
    draws.impl.ranges.clear();
    CVXUnit* idler = Unit(c.className, 0, {1000, 1000});
    CVXUnit* axe = Unit("FgtAxe", 1, {1030, 1000});
    ASSERT_TRUE(idler && axe);
    const u32 start = Now();
    ASSERT_TRUE(idler->ExecCommand(Cmd(idler, c.method), true));
    RunTo(start + 100);
    const auto called = TimedMarks(idler->handle, start);
    ASSERT_EQ(called.size(), 1u);
    u32 idleTimes[4];
    idler->GetAnimTimes(idleTimes);
    ASSERT_EQ(idleTimes[0], start + called[0].second + 1);
    // The axe swings now: its blow lands 251 on (a tick's start, then 250).
    const u32 swing = Now();
    (void)axe->StartAnim(4, idler->Pos, idler->Pos, 0, 0);
    u32 axeTimes[4];
    axe->GetAnimTimes(axeTimes);
    ASSERT_EQ(axeTimes[2], swing + 251);
    // Must follow StartAnim, since the flinch is timed from the attacker's running animation: the
    // blow at 251 less the flinch's own 100 gives a start at 151.
    idler->OnAttacked(axe);
    u32 idlerTimes[4];
    idler->GetAnimTimes(idlerTimes);
    if (c.flinches) {
      // The flinch's own action moment (100 in) meets the blow; it ends 400 later.
      EXPECT_EQ(idlerTimes[1], swing + 151);
      EXPECT_EQ(idlerTimes[3], swing + 551);
      EXPECT_EQ(idlerTimes[2], axeTimes[2]);
      RunTo(swing + 1500);
      // 699 were left after the idle animation; the flinch's 551 leave 148,
      // fewer than one idle animation: a plain wait.
      const auto marks = TimedMarks(idler->handle, start);
      ASSERT_EQ(marks.size(), 2u);
      // With swing at start + 100 the wait ends at start + 799, so the part of the idle animation
      // that was cut off is not made up.
      EXPECT_EQ(start + marks[1].second, swing + 551 + 148);
    } else {
      // All four times must be untouched, which shows that the running animation was neither
      // replaced nor moved.
      EXPECT_EQ(std::vector<u32>(idlerTimes, idlerTimes + 4), std::vector<u32>(idleTimes, idleTimes + 4));
    }
    idler->Erase();
    axe->Erase();
  }
}

}  // namespace
