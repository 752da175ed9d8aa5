// The "Obj::" script functions of attributes, state, sight, targets, health
// and position, called from compiled scripts.

#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapCells.h"
#include "game/objects/ObjNativeSeams.h"
#include "tests/game/objects/ObjNativesFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

using TObjAttrMethods = std::vector<std::string>;

// Runs each getter twice, for a live soldier and for HANDLE_NONE. The second run compares the
// whole report list, so a getter that reports nothing, reports twice or names the wrong function
// fails as well.
TEST_F(ObjAttrTest, AttributesAnswerTheObjectsValuesAndZeroForNoObject) {
  // Made for player index 2, yet player() is expected to answer 3: scripts number players from
  // one, the engine from zero. That leaves -1 free as the answer for no object.
  CVXScriptObj* soldier = Make("Soldier", 2);
  ASSERT_NE(soldier, nullptr);
  // Differs from the class's maximum of 100, so health() and maxhealth() cannot be swapped
  // unnoticed.
  soldier->health = 61;
  struct Case {
    const char* function;
    i32 value;    // of the soldier
    i32 invalid;  // of no object
  };
  const Case cases[] = {
      {"health", 61, 0},
      {"maxhealth", 100, 0},
      {"sight", 300, 0},
      {"range", 50, 0},
      {"min_range", 10, 0},
      {"minattack", 3, 0},
      {"maxattack", 7, 0},
      {"defense_slash", 4, 0},
      {"defense_pierce", 5, 0},
      {"radius", 20, 0},
      {"cmddelay", 0, 0},
      // The class gives no damage type (4, "not set"); no object answers 3.
      {"damage_type", 4, 3},
      {"player", 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const std::string text = std::string("return o.") + c.function + "();";
    EXPECT_EQ(RunObjIntScript(text, soldier->handle), c.value);
    reports.clear();
    EXPECT_EQ(RunObjIntScript(text, HANDLE_NONE), c.invalid);
    EXPECT_EQ(reports, (TObjAttrMethods{std::string("The function 'Obj::") + c.function +
                                        "' called for an uninitialized or invalid object."}));
  }
}

TEST_F(ObjAttrTest, PointsAndTextsOfAnObjectAndOfNone) {
  CVXScriptObj* soldier = Make("Guard", 0, {640, 480});
  ASSERT_NE(soldier, nullptr);
  soldier->FaceTowards({640, 100});
  // Read back from the object instead of being written as numbers, so the expected GetDir answer
  // follows whatever vector FaceTowards stored.
  const TPoint facing = soldier->GetDirection();
  ASSERT_EQ(soldier->SetName("Watchman"), 1);
  struct Case {
    const char* text;
    i32 value;
    i32 invalid;
    bool reported;  // the call for no object is reported
  };
  // A script returns a single integer, so points are packed as x * 10000 + y: (640, 480) becomes
  // 6400480. For no object the 0 of pos reads as (0, 0) and the 1 of GetDir as (0, 1), a direction
  // that is not null. The class script returns 2 for a name that is neither expected one.
  const Case cases[] = {
      {"point p; p = o.pos(); return p.x * 10000 + p.y;", 640 * 10000 + 480, 0, true},
      {"point p; p = o.posRH(); return p.x * 10000 + p.y;", 640 * 10000 + 480, 0, false},
      {"point p; p = o.GetDir(); return p.x * 10000 + p.y;", facing.x * 10000 + facing.y, 1, true},
      {"if (o.name() == \"Watchman\") return 1; return 0;", 1, 0, true},
      {"if (o.class() == \"Guard\") return 1; if (o.class() == \"\") return 0; return 2;", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunObjIntScript(c.text, soldier->handle), c.value);
    reports.clear();
    EXPECT_EQ(RunObjIntScript(c.text, HANDLE_NONE), c.invalid);
    EXPECT_EQ(reports.empty(), !c.reported);
  }
}

TEST_F(ObjAttrTest, StateTestsOfLiveDeadAndMissingObjects) {
  CVXScriptObj* live = Make("Guard");
  CVXScriptObj* dead = Make("Soldier");
  ASSERT_TRUE(live && dead);
  // Setting health to 0 is all it takes to be dead here. The object keeps its handle and class,
  // which is why IsHeirOf and IsVisible still answer 1 for it, while a missing object answers 0 to
  // both and yet counts as dead.
  dead->health = 0;
  struct Case {
    const char* text;
    i32 live, dead, none;
  };
  const Case cases[] = {
      {"o.IsAlive()", 1, 0, 0},
      {"o.IsDead()", 0, 1, 1},
      // Guard derives from Soldier; the soldier is no guard.
      {"o.IsHeirOf(\"Soldier\")", 1, 1, 0},
      {"o.IsHeirOf(\"Guard\")", 1, 0, 0},
      {"o.IsWaterUnit()", 0, 0, 0},
      {"o.IsInState()", 1, 1, 0},
      {"o.IsVisible()", 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The answer goes through a bool variable and is then turned into 1 or 0, because the helper
    // hands back an integer.
    const std::string text = std::string("bool b; b = ") + c.text + "; if (b) return 1; return 0;";
    EXPECT_EQ(RunObjIntScript(text, live->handle), c.live);
    EXPECT_EQ(RunObjIntScript(text, dead->handle), c.dead);
    EXPECT_EQ(RunObjIntScript(text, HANDLE_NONE), c.none);
  }
}

TEST_F(ObjAttrTest, SightTakesOnlyHundredToTenTwentyFourAndExploresWhatItGains) {
  struct Case {
    i32 value;
    i32 after;
  };
  // Both limits are inclusive: 100 and 1024 are taken, while 99 and 1025 leave the 300 of the
  // class.
  const Case cases[] = {{99, 300}, {1025, 300}, {100, 100}, {1024, 1024}, {-1, 300}, {0, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A new soldier for each case, so a refused value is compared with the class's own sight and
    // not with what an earlier case set.
    CVXScriptObj* o = Make("Soldier", 1, {1000, 1000});
    reports.clear();
    RunObjIntScript("o.SetSight(" + std::to_string(c.value) + "); return 0;", o->handle);
    EXPECT_EQ(o->sight, c.after);
    // A refused value is reported, an accepted one is silent.
    EXPECT_EQ(reports.empty(), c.value >= 100 && c.value <= 1024);
  }
  // A grown sight explores its whole new circle for the owner; a smaller one nothing.
  CVXExploration& exploration = map->GetExploration();
  CVXScriptObj* viewer = Make("Soldier", 3, {400, 1000});
  // 600 to the right of the viewer: outside its first sight of 300 and outside 200, but inside
  // 700. Only the last SetSight can therefore explore it.
  const TPoint beyond{400 + 600, 1000};
  EXPECT_FALSE(exploration.IsExplored(beyond, 3));
  RunObjIntScript("o.SetSight(200); return 0;", viewer->handle);
  EXPECT_FALSE(exploration.IsExplored(beyond, 3));
  RunObjIntScript("o.SetSight(700); return 0;", viewer->handle);
  EXPECT_TRUE(exploration.IsExplored(beyond, 3));
  // Exploring is kept per player: the viewer's owner, index 3, gains the point and player 4 does
  // not.
  EXPECT_FALSE(exploration.IsExplored(beyond, 4));
}

TEST_F(ObjAttrTest, DamageAndHealRefuseNegativeAmounts) {
  struct Case {
    const char* call;
    i32 health;  // before
    i32 answer;  // the script's answer (Damage's result, else 0)
    i32 after;
    bool reported;
  };
  // Damage answers true only when the object dies of it: 50 less 20 leaves 30 and answers 0, 50
  // less 50 leaves 0 and answers 1. Heal stops at the maximum of 100, even for the largest i32,
  // where adding to 50 first would overflow.
  const Case cases[] = {
      {"o.Damage(-5)", 50, 0, 50, true},         {"o.Damage(0)", 50, 0, 50, false}, {"o.Damage(20)", 50, 0, 30, false},
      {"o.Damage(50)", 50, 1, 0, false},         {"o.Heal(-5)", 50, 0, 50, true},   {"o.Heal(30)", 50, 0, 80, false},
      {"o.Heal(2147483647)", 50, 0, 100, false},
      {"o.Heal(30)", 0, 0, 0, false},  // the dead are not healed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    CVXScriptObj* o = Make("Soldier");
    o->health = c.health;
    reports.clear();
    // Only the Damage cases read a result in the script; the Heal cases are run for their effect
    // and return a fixed 0.
    const bool damage = std::string(c.call).find("Damage") != std::string::npos;
    const std::string text = damage ? std::string("bool b; b = ") + c.call + "; if (b) return 1; return 0;"
                                    : std::string(c.call) + "; return 0;";
    EXPECT_EQ(RunObjIntScript(text, o->handle), c.answer);
    EXPECT_EQ(o->health, c.after);
    EXPECT_EQ(!reports.empty(), c.reported);
  }
  // No object: reported, and counted as dead.
  reports.clear();
  EXPECT_EQ(RunObjIntScript("bool b; b = o.Damage(5); if (b) return 1; return 0;", HANDLE_NONE), 1);
  EXPECT_EQ(reports, (TObjAttrMethods{"The function 'Obj::Damage' called for an uninitialized or invalid object."}));
}

// Buildings spread fire and smoke before they take a script's damage.
class CObjAttrFireWatch : public IVXObjNativeBuildings {
 public:
  // Keeps the health the building has at the moment of the call, which is what lets the test tell
  // whether the fire came before the damage.
  void SpreadFireSmoke(CVXScriptObj& building, i32 amount) override {
    spread.push_back(amount);
    healthThen = building.health;
  }
  std::vector<i32> spread;
  // No health the test expects, so a call that never came cannot pass for one.
  i32 healthThen = -1;
};

TEST_F(ObjAttrTest, ABuildingSpreadsFireBeforeItIsDamaged) {
  TServiceScope<IVXObjNativeBuildings, CObjAttrFireWatch> fire(g_ObjNativeBuildings);
  CVXScriptObj* building = Make("Soldier");
  CVXScriptObj* unit = Make("Soldier");
  // The flag alone makes it a building for Damage: both objects are of the class Soldier.
  building->AddFlags(MAPOBJ_BUILDING);
  RunObjIntScript("o.Damage(30); return 0;", building->handle);
  RunObjIntScript("o.Damage(30); return 0;", unit->handle);
  RunObjIntScript("o.Damage(-3); return 0;", building->handle);
  // A single entry: neither the damage to the unit nor the refused -3 spread anything. At the time
  // of the call the health was still 100, and the 30 came off afterwards, leaving 70.
  EXPECT_EQ(fire.impl.spread, (std::vector<i32>{30}));
  EXPECT_EQ(fire.impl.healthThen, 100);
  EXPECT_EQ(building->health, 70);
}

// Settlements that can be captured, as the buildings' services tell.
class CObjAttrCapturable : public IVXObjNativeBuildings {
 public:
  bool CanBeCaptured(const CVXScriptObj& building) override {
    (void)building;
    return capturable;
  }
  // Set anew for each case, so one service object can play both kinds of settlement.
  bool capturable = true;
};

TEST_F(ObjAttrTest, OnlyOrdinaryBuildingsOfCapturableSettlementsAreCaptureTargets) {
  TServiceScope<IVXObjNativeBuildings, CObjAttrCapturable> settlements(g_ObjNativeBuildings);
  // Building classes made here: a hall, and towers, walls, gates and
  // catapults that are never captured.
  auto addClass = [&](const char* name, const char* parentName) {
    // A parent is looked up by name, so it has to be added before its heirs: "Building" first,
    // then "Tower", then "ObjAttrWatchTower". A null parent name makes a root class.
    auto scriptClass = std::make_unique<CVXScriptClass>();
    scriptClass->name = name;
    scriptClass->parent = parentName ? classes->FindClass(parentName) : nullptr;
    return &classes->AddClass(std::move(scriptClass));
  };
  addClass("Building", nullptr);
  addClass("ObjAttrHall", "Building");
  for (const char* kind : {"Tower", "Wall", "Gate", "Catapult"}) addClass(kind, "Building");
  addClass("ObjAttrWatchTower", "Tower");
  // Creates the object directly from a class registered above, enters it in the fixture's list
  // under its handle, and marks it as a building, without which no case could get as far as its
  // class.
  auto building = [&](const char* className) {
    auto* object = new CVXScriptObj(classes->FindClass(className));
    made.emplace_back(object->handle, object);
    object->AddFlags(MAPOBJ_BUILDING);
    return object;
  };
  CVXScriptObj* fighter = Make("ObjAttrFighter", 1);
  CVXScriptObj* soldier = Make("Soldier", 1);
  struct Case {
    const char* name;
    CVXScriptObj* capturer;
    CVXScriptObj* target;
    bool capturable;
    i32 answer;
  };
  CVXScriptObj* hall = building("ObjAttrHall");
  CVXScriptObj* notBuilt = building("ObjAttrHall");
  // Of the same class as the hall but without the flag, so this case shows that the class by
  // itself does not make a capture target.
  notBuilt->ClearFlags(MAPOBJ_BUILDING);
  const Case cases[] = {
      {"a military unit takes a hall", fighter, hall, true, 1},
      {"not while its settlement cannot be captured", fighter, hall, false, 0},
      {"a soldier is no military unit", soldier, hall, true, 0},
      {"a tower", fighter, building("Tower"), true, 0},
      {"a tower's kin", fighter, building("ObjAttrWatchTower"), true, 0},
      {"a wall", fighter, building("Wall"), true, 0},
      {"a gate", fighter, building("Gate"), true, 0},
      {"a catapult", fighter, building("Catapult"), true, 0},
      {"an object that is no building", fighter, notBuilt, true, 0},
      {"a unit", fighter, soldier, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be set before the script runs, since the script's call is what asks for it.
    settlements.impl.capturable = c.capturable;
    // The handles are bound in order: the first is the script's o, the capturer, the second its p,
    // the target.
    EXPECT_EQ(
        RunObjsIntScript("if (o.IsValidCaptureTarget(p)) return 1; return 0;", {c.capturer->handle, c.target->handle}),
        c.answer);
  }
}

TEST_F(ObjAttrTest, SetPlayerTakesOneToSixteen) {
  struct Case {
    i32 player;
    i32 index;  // afterwards (the object starts with 4)
  };
  // An accepted number is stored one lower: 1 gives index 0 and 16 gives 15. The others leave
  // index 4 untouched. The smallest i32 is among them because subtracting one from it before the
  // range check would overflow.
  const Case cases[] = {{1, 0}, {16, 15}, {0, 4}, {17, 4}, {-1, 4}, {-2147483647 - 1, 4}, {2147483647, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    CVXScriptObj* o = Make("Soldier", 4);
    reports.clear();
    RunObjIntScript("o.SetPlayer(" + std::to_string(c.player) + "); return 0;", o->handle);
    EXPECT_EQ(o->GetPlayerIndex(), c.index);
    EXPECT_EQ(reports.empty(), c.player >= 1 && c.player <= 16);
  }
}

TEST_F(ObjAttrTest, TargetsDistancesAndSight) {
  // All stand on one line, so distances are differences of x: the enemy's centre is 70 away, less
  // 20 and 20 gives 30. To a bare point only the object's own radius counts: from 1070 to 1100 is
  // 30, less 20 gives 10.
  CVXScriptObj* a = Make("ObjAttrFighter", 0, {1000, 1000});
  CVXScriptObj* friendOfA = Make("ObjAttrFighter", 0, {1060, 1000});
  CVXScriptObj* enemy = Make("ObjAttrFighter", 1, {1070, 1000});
  CVXScriptObj* far = Make("ObjAttrFighter", 1, {1500, 1000});
  CVXScriptObj* hidden = Make("ObjAttrFighter", 1, {1070, 1000});
  // Stands exactly where the enemy does and has the same owner, so this flag is the only reason
  // for the different answers.
  hidden->AddFlags(MAPOBJ_RESTRICTED);
  struct Case {
    const char* text;
    CVXScriptObj* other;  // null: no object
    i32 answer;
  };
  const Case cases[] = {
      // Edge distances: centres less both radii (20 each).
      {"return o.DistTo(p);", enemy, 30},
      {"return o.DistTo(p);", nullptr, -1},
      {"point q; q = Point(1100, 1000); return p.DistTo(q);", enemy, 10},
      {"if (o.IsEnemy(p)) return 1; return 0;", enemy, 1},
      {"if (o.IsEnemy(p)) return 1; return 0;", friendOfA, 0},
      {"if (o.IsEnemy(p)) return 1; return 0;", nullptr, 0},
      {"if (o.CanAttack(p)) return 1; return 0;", enemy, 1},
      // Out of range, an ally, hidden, none.
      {"if (o.CanAttack(p)) return 1; return 0;", far, 0},
      {"if (o.CanAttack(p)) return 1; return 0;", friendOfA, 0},
      {"if (o.CanAttack(p)) return 1; return 0;", hidden, 0},
      {"if (o.CanAttack(p)) return 1; return 0;", nullptr, 0},
      {"if (o.IsValidTarget(p)) return 1; return 0;", far, 1},
      {"if (o.IsValidTarget(p)) return 1; return 0;", nullptr, 0},
      {"if (o.CanSee(p)) return 1; return 0;", enemy, 1},
      {"if (o.CanSee(p)) return 1; return 0;", hidden, 0},
      // A unit is never a capture target.
      {"if (o.IsValidCaptureTarget(p)) return 1; return 0;", enemy, 0},
      {"if (o.IsValidCaptureTarget(p)) return 1; return 0;", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.other ? "" : " (no object)"));
    EXPECT_EQ(RunObjsIntScript(c.text, {a->handle, c.other ? c.other->handle : HANDLE_NONE}), c.answer);
  }
  // IsValidTarget does not report a missing target.
  reports.clear();
  // The script returns a plain 0 for the missing target, as the table already checked; what
  // matters in this run is the empty report list.
  RunObjsIntScript("if (o.IsValidTarget(p)) return 1; return 0;", {a->handle, HANDLE_NONE});
  EXPECT_TRUE(reports.empty());
  // The owner's see flags show it hidden objects of the players they name.
  players->players[0].seeflags |= 1u << 1;
  // Bit 1 in the flags of player index 0 names player index 1, the owner of the hidden object. The
  // same call answered 0 in the table, and the object is still restricted.
  EXPECT_EQ(RunObjsIntScript("if (o.CanSee(p)) return 1; return 0;", {a->handle, hidden->handle}), 1);
}

TEST_F(ObjAttrTest, FlagsOfVisibilityMessengersAndBlindness) {
  CVXScriptObj* o = Make("Soldier", 0, {800, 800});
  struct Case {
    const char* call;
    u32 flag;
    bool set;
  };
  // The cases share one object and depend on their order: each clearing call undoes the flag set
  // by the call before it. SetVisible works the other way round, as false sets the restricted flag
  // and true clears it.
  const Case cases[] = {
      {"o.SetMessengerStatus(true);", SCRIPTOBJ_MESSENGER, true},
      {"o.SetMessengerStatus(false);", SCRIPTOBJ_MESSENGER, false},
      {"o.SetBlind(true);", SCRIPTOBJ_BLIND, true},
      {"o.SetBlind(false);", SCRIPTOBJ_BLIND, false},
      {"o.SetVisible(false);", MAPOBJ_RESTRICTED, true},
      {"o.SetVisible(true);", MAPOBJ_RESTRICTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    RunObjIntScript(std::string(c.call) + " return 0;", o->handle);
    EXPECT_EQ((o->dwFlags & c.flag) != 0, c.set);
    ASSERT_NE(o->Cell, nullptr);
    // The map cell under the object carries the flag as well, so a setter that changed only the
    // object would fail here.
    EXPECT_EQ((o->Cell->Flags & c.flag) != 0, c.set);
  }
}

TEST_F(ObjAttrTest, ClipDestToMapClampsIntoTheMap) {
  CVXScriptObj* o = Make("Soldier");
  struct Case {
    i32 x, y;
    i32 cx, cy;
  };
  // The map's coordinates run from 0 to 2047 and each axis is clamped on its own: (500, 5000)
  // keeps its x and becomes (500, 2047). The last case uses the extreme i32 values to show that
  // clamping does not wrap around.
  const Case cases[] = {
      {500, 600, 500, 600},
      {-5, 600, 0, 600},
      {500, 5000, 500, 2047},
      {-2147483647 - 1, 2147483647, 0, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const std::string text = "point p; p = Point(" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                             "); p = o.ClipDestToMap(p); return p.x * 10000 + p.y;";
    EXPECT_EQ(RunObjIntScript(text, o->handle), c.cx * 10000 + c.cy);
  }
}

TEST_F(ObjAttrTest, SetPosKeepsInsidePointsAndPullsOthersIntoTheShownMap) {
  CVXScriptObj* o = Make("Soldier", 0, {1000, 1000});
  RunObjIntScript("point p; p = Point(1200, 900); o.SetPos(p); return 0;", o->handle);
  // A point well inside the map is taken exactly as given.
  EXPECT_EQ(o->GetPos(), (TPoint{1200, 900}));
  // Far outside: clipped onto the map, away from its very edge.
  for (TPoint outside : {TPoint{-4000, 1000}, TPoint{1000, -4000}, TPoint{9000, 9000}, TPoint{0, 2047}}) {
    SCOPED_TRACE(std::to_string(outside.x) + "," + std::to_string(outside.y));
    RunObjIntScript("point p; p = Point(" + std::to_string(outside.x) + ", " + std::to_string(outside.y) +
                        "); o.SetPosSimple(p); return 0;",
                    o->handle);
    const TPoint at = o->GetPos();
    // On the x axis the object must end at least 32 from either edge, between 32 and 2015; on the
    // y axis it only has to be on the map. This is why (0, 2047), though a valid map point, cannot
    // be kept as it is.
    EXPECT_TRUE(at.x >= 32 && at.x <= 2047 - 32 && at.y >= 0 && at.y <= 2047) << at.x << "," << at.y;
    EXPECT_NE(o->Cell, nullptr);
  }
}

TEST_F(ObjAttrTest, SetPosFromTheOwnCommandScriptKeepsTheQueue) {
  CVXScriptObj* o = Make("ObjAttrHopper", 0, {1000, 1000});
  // Gives the idle command time to start, which leaves the 1 at the head of the marks below.
  RunTo(Now() + 1);
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "hop"), false));
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  RunTo(Now() + 50);
  EXPECT_EQ(o->GetPos(), (TPoint{700, 800}));
  // The jump was made by the running hop itself, so hop is still running and work still waits
  // behind it.
  EXPECT_EQ(QueueOf(*o), (TObjAttrMethods{"hop", "work"}));
  RunTo(Now() + 300);
  // Mark 41 shows that hop's script went on after the jump, and 2 that work then got its turn.
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 40, 41, 2}));
}

TEST_F(ObjAttrTest, SetPosFromAnotherScriptClearsTheQueue) {
  // From a behaviour script.
  CVXScriptObj* jumper = Make("ObjAttrJumper", 0, {1000, 1000});
  RunTo(Now() + 1);
  ASSERT_TRUE(jumper->ExecCommand(Cmd(jumper, "work"), false));
  // A second command waits behind the running one, so the test sees both kinds go.
  ASSERT_TRUE(jumper->AddCommand(Cmd(jumper, "quick"), false));
  RunTo(Now() + 400);
  EXPECT_EQ(jumper->GetPos(), (TPoint{900, 950}));
  // A cleared queue does not stay empty: the object falls back to idle.
  EXPECT_EQ(QueueOf(*jumper), (TObjAttrMethods{"idle"}));
  // From another object's script (here: a script run for it).
  CVXScriptObj* o = Make("ObjAttrHopper", 0, {1000, 1000});
  RunTo(Now() + 1);
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "work"), false));
  ASSERT_TRUE(o->AddCommand(Cmd(o, "quick"), false));
  // This script names o but is not run by o's command, so the move counts as coming from outside
  // and drops both commands.
  RunObjIntScript("point p; p = Point(600, 600); o.SetPos(p); return 0;", o->handle);
  EXPECT_EQ(o->GetPos(), (TPoint{600, 600}));
  EXPECT_EQ(QueueOf(*o), (TObjAttrMethods{"idle"}));
}

TEST_F(ObjAttrTest, FaceTurnsAndKeepsTheQueueOnlyFromTheOwnScript) {
  CVXScriptObj* o = Make("ObjAttrHopper", 0, {1000, 1000});
  RunTo(Now() + 1);
  // The point lies straight below the object, so turning to it must give a direction with x 0 and
  // a positive y, as y grows downwards.
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "aim", CMDKIND_POINT, {.x = 1000, .y = 1500}), false));
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  RunTo(Now() + 10);
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 70}));
  // The turn came from aim's own script: the command is still running and work is still queued.
  EXPECT_EQ(QueueOf(*o), (TObjAttrMethods{"aim", "work"}));
  const TPoint south = o->GetDirection();
  EXPECT_GT(south.y, 0);
  EXPECT_EQ(south.x, 0);
  // Turns the object the opposite way, to a point above it, so the sign of y proves that the call
  // took effect. Coming from a script that is not its own command, it also clears the queue.
  RunObjIntScript("point p; p = Point(1000, 200); o.Face(p); return 0;", o->handle);
  EXPECT_LT(o->GetDirection().y, 0);
  EXPECT_EQ(QueueOf(*o), (TObjAttrMethods{"idle"}));
}

}  // namespace
}  // namespace scriptobj_test
