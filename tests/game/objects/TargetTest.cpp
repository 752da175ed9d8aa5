// Edge distances, ranges and sight, the attack rules, visibility and the
// rescue of objects owned by a rescue-controlled player.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/world/CVXExploration.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ObjectSeams.h"
#include "tests/game/objects/TargetTestWorld.h"
#include "tests/support/SeamScopes.h"

namespace target_test {
namespace {

// ---------------------------------------------------------------- distances

struct TTargetDistanceCase {
  const char* what;
  i32 dx;        // the Marker (radius 5) this far right of a TgtThing (radius 20)
  i32 minrange;
  i32 range;
  i32 distance;  // expected edge distance
  bool inRange;
};

// The edge distance is the centre distance less both radii, here dx - 25, and both limits count as
// in range: dx 75 gives 50 and passes, 76 gives 51 and fails, 34 gives 9 and falls short of a
// minrange of 10. Overlap is not clamped to 0: dx 20 gives -5, which a minrange of 0 rejects and a
// minrange of -5 accepts.
const TTargetDistanceCase TARGET_DISTANCE_CASES[] = {
    {"touching: edge distance 0", 25, 0, 50, 0, true},
    {"overlapping: negative, outside minrange 0", 20, 0, 50, -5, false},
    {"overlapping: within a negative minrange", 20, -5, 50, -5, true},
    {"exactly at range", 75, 0, 50, 50, true},
    {"one past range", 76, 0, 50, 51, false},
    {"one short of minrange", 34, 10, 50, 9, false},
    {"at minrange", 35, 10, 50, 10, true},
};

TEST_F(TargetWorldTest, EdgeDistancesDecideRange) {
  for (const TTargetDistanceCase& c : TARGET_DISTANCE_CASES) {
    SCOPED_TRACE(c.what);
    CVXScriptObj* a = Make("TgtThing", 0, {1000, 1000});
    CVXScriptObj* b = Make("Marker", 1, {1000 + c.dx, 1000});
    // Both limits are overwritten, so the ranges from the class fixture have no say in the result.
    a->minrange = c.minrange;
    a->range = c.range;
    EXPECT_EQ(a->GetDistanceTo(*b), c.distance);
    EXPECT_EQ(a->IsInRange(*b), c.inRange);
    // The point form takes only the own radius off.
    EXPECT_EQ(a->GetDistanceToPoint(1000 + c.dx, 1000), c.distance + 5);
    // Moving the point 5 to the left makes up for the Marker radius that the point form leaves
    // out, so point and object share one edge distance: for dx 75, 70 - 20 = 50.
    EXPECT_EQ(a->IsPointInRange(1000 + c.dx - 5, 1000), c.inRange);
    // The next case puts its objects on the same spot for the same owners, so this pair has to go
    // first.
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, FarPointsDoNotOverflowTheSquares) {
  // The expected values follow from this position and the radius of 20. With both axes at
  // INT32_MAX the offsets are 2147482647 each and the length is about 3.04 billion, which no i32
  // can hold, hence the saturated result there.
  CVXScriptObj* a = Make("TgtThing", 0, {1000, 1000});
  // dx² + dy² is far beyond 32 bits.
  EXPECT_EQ(a->GetDistanceToPoint(INT32_MAX, 1000), INT32_MAX - 1000 - 20);
  // The length is about 1414213562.37. It is floored before the radius comes off, which gives
  // 1414213542; rounding it up would be one too many.
  const double exact = std::sqrt(2.0) * 1000000000.0;
  EXPECT_EQ(a->GetDistanceToPoint(1000 + 1000000000, 1000 - 1000000000), static_cast<i32>(std::floor(exact)) - 20);
  // Beyond the 32-bit range the distance saturates.
  EXPECT_EQ(a->GetDistanceToPoint(INT32_MAX, INT32_MAX), INT32_MAX);
  // Here dx is -101000. Squaring drops the sign, so a point to the left is as far away as one to
  // the right.
  EXPECT_EQ(a->GetDistanceToPoint(-100000, 1000), 101000 - 20);
}

struct TTargetSightCase {
  const char* what;
  i32 sight;
  i32 dx;
  bool sees;
};

// Sight compares the same edge distance, dx - 25, with an inclusive limit: 325 gives 300 and is
// seen, 326 gives 301 and is not. Sight 0 is a case of its own, since a plain comparison would let
// it see the object on top, whose edge distance is -25.
const TTargetSightCase TARGET_SIGHT_CASES[] = {
    {"sight 0 does not see an object on top of it", 0, 0, false},
    {"sight 0 does not see a touching object", 0, 25, false},
    {"sight 1 sees an object on top of it", 1, 0, true},
    {"at the edge of sight", 300, 325, true},
    {"one past sight", 300, 326, false},
};

TEST_F(TargetWorldTest, SightZeroSeesNothing) {
  for (const TTargetSightCase& c : TARGET_SIGHT_CASES) {
    SCOPED_TRACE(c.what);
    CVXScriptObj* a = Make("TgtThing", 0, {1000, 1000});
    CVXScriptObj* b = Make("Marker", 1, {1000 + c.dx, 1000});
    a->sight = c.sight;
    EXPECT_EQ(a->IsInSight(*b), c.sees);
    // For dx 0 the point lies 5 to the left, at edge distance -15 where the object has -25. Both
    // are below sight 1, so one expected value still serves both checks.
    EXPECT_EQ(a->IsPointInSight(1000 + c.dx - 5, 1000), c.sees);
    DestroyObjects();
  }
}

// ---------------------------------------------------------------- attack rules

struct TTargetRuleCase {
  const char* what;
  const char* attacker;
  u32 attackerFlags;     // map object flags added to the attacker
  const char* target;
  u32 targetFlags;       // map object flags added to the target
  u32 targetUnitFlags;   // unit flags added to the target (units only)
  bool allied;           // the attacker's owner is allied with the target's
  bool seesHidden;       // the attacker's owner sees the target's hidden objects
  bool valid;
};

constexpr u32 TGT_BUILDING = MAPOBJ_BUILDING;
// The same bit that SetVisible clears and sets in the visibility test below, so a hidden target in
// the table is one that carries it.
constexpr u32 TGT_HIDDEN = MAPOBJ_RESTRICTED;

// Many rows come in pairs that differ in one input, so a failing row points at one rule. The
// allied unit is refused, but accepted once it is in training or the attacker is a Wolf; the Hall
// is refused to a plain Footman and accepted when the same class carries MAPOBJ_HERO. When adding
// a rule, keep the other inputs of the new row as they are in its neighbour.
const TTargetRuleCase TARGET_RULE_CASES[] = {
    {"an enemy unit", "Footman", 0, "Footman", 0, 0, false, false, true},
    {"an allied unit", "Footman", 0, "Footman", 0, 0, true, false, false},
    {"an allied unit in training", "Footman", 0, "Footman", SCRIPTOBJ_TRAINING, 0, true, false, true},
    {"an allied building with health", "Siege", 0, "Hall", TGT_BUILDING, 0, true, false, true},
    {"a wolf attacks an allied unit", "Wolf", 0, "Footman", 0, 0, true, false, true},
    {"a hidden unit the owner cannot see", "Footman", 0, "Footman", TGT_HIDDEN, 0, false, false, false},
    {"a hidden unit the owner sees", "Footman", 0, "Footman", TGT_HIDDEN, 0, false, true, true},
    {"a melee unit against a flying unit", "Footman", 0, "Footman", 0, UNITFLAG_IN_AIR, false, false, false},
    {"a ranged unit against a flying unit", "Archer", 0, "Footman", 0, UNITFLAG_IN_AIR, false, false, true},
    {"a fish", "Archer", 0, "Fish", 0, 0, false, false, false},
    {"a melee unit against a water unit", "Footman", 0, "Boat", 0, 0, false, false, false},
    {"a ranged unit against a water unit", "Archer", 0, "Boat", 0, 0, false, false, true},
    {"a water unit against a water unit", "Boat", 0, "Boat", 0, 0, false, false, true},
    {"a messenger attacker", "Footman", SCRIPTOBJ_MESSENGER, "Footman", 0, 0, false, false, false},
    {"a messenger target", "Footman", 0, "Footman", SCRIPTOBJ_MESSENGER, 0, false, false, false},
    {"a fake tower", "Siege", 0, "FakeTower", TGT_BUILDING, 0, false, false, false},
    {"neither unit nor building", "Siege", 0, "Marker", 0, 0, false, false, false},
    {"melee without projectile against a building", "Footman", 0, "Hall", TGT_BUILDING, 0, false, false, false},
    {"a hero against a building", "Footman", MAPOBJ_HERO, "Hall", TGT_BUILDING, 0, false, false, true},
    {"a projectile class against a building", "Archer", 0, "Hall", TGT_BUILDING, 0, false, false, true},
    {"siege against a building", "Siege", 0, "Hall", TGT_BUILDING, 0, false, false, true},
    {"damage type none", "Idler", 0, "Footman", 0, 0, false, false, false},
};

TEST_F(TargetWorldTest, ValidTargetRules) {
  for (const TTargetRuleCase& c : TARGET_RULE_CASES) {
    SCOPED_TRACE(c.what);
    // The attacker belongs to player 0 and the target to player 1, so the alliance is read from
    // the attacker's side: bit 0 of player 0's entry for player 1.
    PlayerRecord(0).relations[1] = c.allied ? 1u : 0u;
    // One bit per owner whose hidden objects player 0 sees: 0x1 is player 0 alone, 0x3 adds player
    // 1, the target's owner. Both fields are written in every case because the player records are
    // not reset between cases.
    PlayerRecord(0).seeflags = c.seesHidden ? 0x3u : 0x1u;
    CVXScriptObj* attacker = MakeWith(c.attacker, 0, {1000, 1000}, c.attackerFlags);
    CVXScriptObj* target = MakeWith(c.target, 1, {1040, 1000}, c.targetFlags);
    // Buildings and markers may not be units, so the cast decides whether there are unit flags to
    // add.
    if (auto* unit = ObjectCast<CVXUnit>(target)) unit->dwUnitFlags |= c.targetUnitFlags;
    EXPECT_EQ(attacker->IsValidTarget(target), c.valid);
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, DeadOrMissingTargetsAreNeverValid) {
  CVXScriptObj* attacker = Make("Siege", 0, {1000, 1000});
  CVXScriptObj* target = Make("Footman", 1, {1040, 1000});
  EXPECT_FALSE(attacker->IsValidTarget(nullptr));
  // Up to here the Footman is a target like the one in the table's first row; only its health
  // changes, so the refusal comes from being dead.
  target->health = 0;
  EXPECT_FALSE(attacker->IsValidTarget(target));
}

TEST_F(TargetWorldTest, CanAttackNeedsAVisibleTargetInRange) {
  PlayerRecord(0).seeflags = 0x3;  // sees player 1's hidden objects
  CVXScriptObj* attacker = Make("Footman", 0, {1000, 1000});
  CVXScriptObj* near = Make("Footman", 1, {1040, 1000});
  CVXScriptObj* far = Make("Footman", 1, {1200, 1000});
  // A valid target can still be out of reach. Both Footmen have radius 16, so the near one is 40 -
  // 32 = 8 away edge to edge and the far one 200 - 32 = 168.
  EXPECT_TRUE(attacker->CanAttack(near));
  EXPECT_FALSE(attacker->CanAttack(far));
  // Hiding the near target separates the two checks: player 0 sees player 1's hidden objects,
  // which is enough for IsValidTarget, yet CanAttack refuses a target with this flag.
  near->AddFlags(MAPOBJ_RESTRICTED);
  EXPECT_TRUE(attacker->IsValidTarget(near));
  EXPECT_FALSE(attacker->CanAttack(near));
}

TEST_F(TargetWorldTest, EnemyIsTheAlliedBitOfTheRelationsWord) {
  CVXScriptObj* a = Make("Footman", 0, {1000, 1000});
  CVXScriptObj* b = Make("Footman", 3, {1100, 1000});
  // 0x34 has bit 0 clear and 0x35 has it set, with the other bits equal. Testing the whole word
  // for non-zero would wrongly make the first one an ally.
  PlayerRecord(0).relations[3] = 0x34;  // other bits, not the allied one
  EXPECT_TRUE(a->IsEnemy(*b));
  PlayerRecord(0).relations[3] = 0x35;
  EXPECT_FALSE(a->IsEnemy(*b));
}

// ---------------------------------------------------------------- visibility

class CTargetMarkCounter : public IVXObjectMarks {
 public:
  // Stands in for the mark service and writes down the class and the object's handle, as in
  // "class@12", so a test can check which mark was made, for which object and how often.
  void AttachMark(const char* markClass, CVXScriptObj& object) override {
    marks.push_back(std::string(markClass) + "@" + std::to_string(object.handle));
  }
  std::vector<std::string> marks;
};

struct TTargetVisibleCase {
  const char* what;
  bool hiddenBefore;
  bool on;
  const char* mark;  // nullptr: none made
  bool hiddenAfter;
};

// The four combinations of state before and request. A mark goes with a change of state only,
// while the state afterwards depends on the request alone.
const TTargetVisibleCase TARGET_VISIBLE_CASES[] = {
    {"showing a hidden object", true, true, OBJMARK_SHOW_CLASS, false},
    {"showing a visible object makes no mark", false, true, nullptr, false},
    {"hiding a visible object", false, false, OBJMARK_HIDE_CLASS, true},
    {"hiding a hidden object makes no mark", true, false, nullptr, true},
};

// The moment a blow lands: the running animation's action moment (scaled
// with the run's length), plus the flight of the class's projectile.
TEST_F(TargetWorldTest, HitTimeIsTheActionMomentPlusTheProjectileFlight) {
  // The last two numbers of an animation are its length and its action moment, as the cases use
  // them: 800 and 400 for the body. The arrow's slot 0 lasts 250, which is the flight time added
  // to an archer's hit.
  TVXEntityDesc body;
  body.anims[4] = {true, 0, 0, 800, 400};
  TVXEntityDesc arrow;
  arrow.anims[0] = {true, 0, 0, 250, 0};
  TVXEntityDesc arrowWithoutFlight;
  // The run length scales the action moment: 1600 is twice 800, so 400 becomes 800. The Footman
  // rows keep an arrow with a flight in place to show that a class without a projectile adds
  // nothing for it.
  const struct {
    const char* what;
    const char* className;
    TVXEntityDesc* projectile;
    u32 duration;  // 0: the animation's own
    u32 after;     // the hit after now; the run starts 10 after now
  } cases[] = {
      {"melee: the action moment", "Footman", &arrow, 0, 10 + 400},
      {"a run twice as long lands twice as late", "Footman", &arrow, 1600, 10 + 800},
      {"an archer adds the arrow's flight", "Archer", &arrow, 0, 10 + 400 + 250},
      {"an arrow without a flight adds nothing", "Archer", &arrowWithoutFlight, 0, 10 + 400},
      {"an arrow without an entity adds nothing", "Archer", nullptr, 0, 10 + 400},
  };
  CVXScriptClass* arrowClass = classes->FindClass("Arrow");
  ASSERT_NE(arrowClass, nullptr);
  for (const char* name : {"Footman", "Archer"}) {
    classes->FindClass(name)->entity = &body;
    classes->FindClass(name)->entityResolved = 1;
  }
  arrowClass->entityResolved = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    arrowClass->entity = c.projectile;
    CVXScriptObj* attacker = MakeWith(c.className, 1, {1000, 1000}, MAPOBJ_UNIT);
    ASSERT_NE(attacker, nullptr);
    // Taken before StartAnim because the run is given a start 10 after now, and the expected hit
    // counts from the same moment.
    const u32 now = Now();
    (void)attacker->StartAnim(4, g_NoPoint, {1100, 1000}, 10, c.duration);
    EXPECT_EQ(attacker->GetHitTime(), static_cast<i32>(now + c.after));
    attacker->StopAnim();
  }
  // The classes belong to the fixture and outlive this function, while body and the arrows are
  // locals, so the pointers to them must be cleared before it returns.
  for (const char* name : {"Footman", "Archer", "Arrow"}) classes->FindClass(name)->entity = nullptr;
}

TEST_F(TargetWorldTest, SetVisibleMarksOnlyChanges) {
  for (const TTargetVisibleCase& c : TARGET_VISIBLE_CASES) {
    SCOPED_TRACE(c.what);
    // A fresh counter for each case, so marks of an earlier case cannot show up in the comparison.
    TServiceScope<IVXObjectMarks, CTargetMarkCounter> marks(g_ObjectMarks);
    // The starting state is set through AddFlags and not SetVisible, which keeps the call under
    // test the one that has to change it.
    CVXScriptObj* object = MakeWith("Footman", 2, {1000, 1000}, c.hiddenBefore ? MAPOBJ_RESTRICTED : 0u);
    object->SetVisible(c.on);
    EXPECT_EQ((object->dwFlags & MAPOBJ_RESTRICTED) != 0, c.hiddenAfter);
    // The cell's mask follows the object's flags.
    EXPECT_EQ((object->Cell->Flags & MAPOBJ_RESTRICTED) != 0, c.hiddenAfter);
    const std::vector<std::string> expected =
        c.mark ? std::vector<std::string>{std::string(c.mark) + "@" + std::to_string(object->handle)}
               : std::vector<std::string>{};
    EXPECT_EQ(marks.impl.marks, expected);
    DestroyObjects();
  }
}

class CTargetSeeFlags : public IVXWorldPlayers {
 public:
  // Player 1 gets 0x5, bits 0 and 2, and so sees player 2's objects; the others get their own bit.
  // Player 3 has 0x8, without bit 2, and is refused.
  u32 SeeFlags(i32 player) override { return player == 1 ? 0x5u : 1u << player; }
};

TEST_F(TargetWorldTest, HiddenObjectsShowOnlyToPlayersWhoSeeTheirOwner) {
  TServiceScope<IVXWorldPlayers, CTargetSeeFlags> see(g_WorldPlayers);
  CVXScriptObj* object = MakeWith("Footman", 2, {1000, 1000}, MAPOBJ_RESTRICTED);
  EXPECT_TRUE(object->IsVisibleToPlayer(2));   // its owner
  EXPECT_TRUE(object->IsVisibleToPlayer(1));   // sees player 2's objects
  EXPECT_FALSE(object->IsVisibleToPlayer(3));  // hidden from the rest
}

// Under the shown fog a player sees what its live objects see now.
class CTargetFogShown : public IVXWorldVisibles {
 public:
  bool IsFogShown() override { return true; }
};

// Both masks hold just the player's own bit, so no other player's objects or view can help player
// 0 see the Marker.
class CTargetOwnMasks : public IVXWorldPlayers {
 public:
  u32 SeeFlags(i32 player) override { return 1u << player; }
  u32 OwnMask(i32 player) override { return 1u << player; }
};

TEST_F(TargetWorldTest, UnderTheFogPlayersSeeWhatTheirObjectsSee) {
  TServiceScope<IVXWorldVisibles, CTargetFogShown> fog(g_WorldVisibles);
  TServiceScope<IVXWorldPlayers, CTargetOwnMasks> masks(g_WorldPlayers);
  CVXScriptObj* seen = Make("Marker", 2, {1000, 1000});
  CVXScriptObj* watcher = Make("Footman", 0, {1316, 1000});  // radius 16, sight 300: edge distance 300
  EXPECT_TRUE(seen->IsVisibleToPlayer(0));
  // One step further makes 317 - 16 = 301, past sight 300. Only the watcher's radius comes off:
  // taking the Marker's 5 as well would leave 296 and the object would still be seen.
  watcher->SetPosition({1317, 1000}, false, false);
  EXPECT_FALSE(seen->IsVisibleToPlayer(0));
  // Well inside the old sight, so the refusal that follows comes from sight 0 and not from
  // distance.
  watcher->SetPosition({1100, 1000}, false, false);
  watcher->sight = 0;
  EXPECT_FALSE(seen->IsVisibleToPlayer(0));
  // Sight is restored first, so that health 0 alone explains the last refusal: a dead object no
  // longer sees for its owner.
  watcher->sight = 300;
  watcher->health = 0;
  EXPECT_FALSE(seen->IsVisibleToPlayer(0));
}

// ---------------------------------------------------------------- rescue

struct TTargetRescueCase {
  const char* what;
  const char* rescuerClass;
  i32 rescuerOwner;
  TPoint rescuerPos;
  u32 rescuerFlags;
  bool dead;
  i32 ownerAfter;  // the rescued object's owner after the scan
};

// The rescued object stands at (1000, 1000) with sight 300 (edge distances do
// not count here: the scan walks the cells of the sight circle).
const TTargetRescueCase TARGET_RESCUE_CASES[] = {
    {"a unit of player 1 in sight", "Footman", 1, {1200, 1000}, 0, false, 1},
    {"player 14's units never rescue", "Footman", 14, {1200, 1000}, 0, false, 5},
    {"animals never rescue", "Wolf", 1, {1200, 1000}, 0, false, 5},
    {"a dead unit does not", "Footman", 1, {1200, 1000}, 0, true, 5},
    {"a template unit does not", "Footman", 1, {1200, 1000}, SCRIPTOBJ_TEMPLATE, false, 5},
    {"a unit beyond sight does not", "Footman", 1, {1301, 1000}, 0, false, 5},
    {"a unit at the edge of sight does", "Footman", 1, {1300, 1000}, 0, false, 1},
    {"a hidden unit the owner does not see", "Footman", 1, {1200, 1000}, MAPOBJ_RESTRICTED, false, 5},
    {"a building does not", "Hall", 1, {1200, 1000}, MAPOBJ_BUILDING, false, 5},
};

TEST_F(TargetWorldTest, RescueScanHandsTheObjectToTheFirstRescuer) {
  for (const TTargetRescueCase& c : TARGET_RESCUE_CASES) {
    SCOPED_TRACE(c.what);
    // The control value is set before Make, because the scan is armed for an object whose owner is
    // rescue-controlled.
    PlayerRecord(5).control = 3;
    // Player 5 sees the hidden objects of nobody but itself, which is what makes the row with the
    // hidden unit of player 1 fail.
    PlayerRecord(5).seeflags = 1u << 5;
    CVXScriptObj* rescued = Make("Marker", 5, {1000, 1000});
    rescued->sight = 300;
    CVXScriptObj* rescuer = MakeWith(c.rescuerClass, c.rescuerOwner, c.rescuerPos, c.rescuerFlags);
    if (c.dead) rescuer->health = 0;
    // One past the delay, so the first scan has run by the time the owner is checked.
    RunTo(Now() + RESCUE_SCAN_DELAY + 1);
    EXPECT_EQ(rescued->GetPlayerIndex(), c.ownerAfter);
    // Without a rescuer the scan comes again; after a rescue the new owner
    // (not rescue-controlled) arms no scan.
    EXPECT_EQ(rescued->FindThread(RESCUE_THREAD_ID) != nullptr, c.ownerAfter == 5);
    // A rescuer left standing in sight could take over the next case's object and turn an expected
    // 5 into a 1.
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, RescueTakesTheTopRowFirst) {
  PlayerRecord(5).control = 3;
  CVXScriptObj* rescued = Make("Marker", 5, {1000, 1000});
  // Wide enough for both candidates: player 2's unit is 500 away and player 3's about 424. Player
  // 2's is also made first and has the lower player index, so neither of those orders can explain
  // the expected owner 3.
  rescued->sight = 600;
  // Player 2's unit stands lower on the map but further left; player 3's in
  // the cell row above.
  (void)Make("Footman", 2, {600, 1300});
  (void)Make("Footman", 3, {1300, 700});
  RunTo(Now() + RESCUE_SCAN_DELAY + 1);
  EXPECT_EQ(rescued->GetPlayerIndex(), 3);
}

TEST_F(TargetWorldTest, RescueStopsWhenTheOwnerIsNoLongerRescueControlled) {
  PlayerRecord(5).control = 3;
  CVXScriptObj* rescued = Make("Marker", 5, {1000, 1000});
  rescued->sight = 300;
  // Changed after the object was made and before its scan is due, with a suitable rescuer close
  // by. The scan has to look at the owner's control again when it runs; it then neither hands the
  // object over nor arms itself anew.
  PlayerRecord(5).control = 0;
  (void)Make("Footman", 1, {1100, 1000});
  RunTo(Now() + RESCUE_SCAN_DELAY + 1);
  EXPECT_EQ(rescued->GetPlayerIndex(), 5);
  EXPECT_EQ(rescued->FindThread(RESCUE_THREAD_ID), nullptr);
}

}  // namespace
}  // namespace target_test
