// Units walking: walk timing, the Goto rounds (clamped onto the map, arrival
// without walking), a walk order carried out through the script functions,
// holders entered and left (refusal, exit interval, food), the army link and
// the plain movement functions.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FeedingSeams.h"
#include "game/objects/UnitGame.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

// A holder of the tests: accepts unless told to refuse, a settlement's exit
// clock, an exit point and a warehouse with a food stock.
class CMoveTestHolders : public IVXUnitHolders {
 public:
  void LeaveHolder(u16 holder, u16 unit) override { left.push_back({holder, unit}); }
  bool HolderPosition(u16 holder, TPoint& out) override {
    (void)holder;
    out = {1500, 1100};
    return true;
  }
  bool AddUnit(u16 holder, u16 unit, bool force) override {
    added.push_back({holder, unit});
    return !refuse || force;
  }
  u16 HolderShip(u16 holder) override { return holder == shipHolder ? 77 : HANDLE_NONE; }
  bool ExitClock(u16 holder, i32& lastExited, i32& exitInterval) override {
    (void)holder;
    lastExited = last, exitInterval = interval;
    return settled;
  }
  void NoteExit(u16 holder, i32 time) override { exits.push_back({holder, static_cast<u16>(time)}); }
  bool ExitPoint(u16 holder, bool water, TPoint near, TPoint& out) override {
    (void)holder, (void)water, (void)near;
    out = {1500, 1200};
    return settled;
  }
  i32 TakeFood(u16 holder, i32 amount) override {
    (void)holder;
    const i32 given = std::min(amount, stock);
    stock -= given;
    return given;
  }

  using TPair = std::pair<u16, u16>;
  bool refuse = false;
  bool settled = true;
  i32 last = 0, interval = 0, stock = 0;
  u16 shipHolder = 0xFFF0;
  std::vector<TPair> added, left, exits;
};

class CMoveTestFeeding : public IVXUnitFeeding {
 public:
  void ScheduleFoodSearch(CVXUnit& unit) override { searches.push_back(unit.handle); }
  std::vector<THandle> searches;
};

class UnitMoveTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    g_Pathfinder = new CVXTilePathfinder;
    // The walk animation covers 64 units a cycle; the standing one is plain.
    entity.anims[0] = {.present = true, .startState = 1, .endState = 1, .duration = 640, .actionTime = 0, .step = 64};
    entity.anims[1] = {.present = true, .startState = 1, .endState = 1, .duration = 1000, .actionTime = 0, .step = 1};
    walker = classes->FindClass("MoveWalker");
    ASSERT_NE(walker, nullptr);
    walker->entity = &entity;
  }
  void TearDown() override {
    ScriptObjTest::TearDown();
    delete g_Pathfinder;
    g_Pathfinder = nullptr;
  }
  CVXUnit* Walker(TPoint pos = {1000, 1000}, i32 owner = 0) {
    auto* unit = ObjectCast<CVXUnit>(Make("MoveWalker", owner, pos));
    EXPECT_NE(unit, nullptr);
    return unit;
  }

  TVXEntityDesc entity;
  CVXScriptClass* walker = nullptr;
};

TEST_F(UnitMoveTest, WalkCycleDividesInTheGivenOrder) {
  struct Case {
    i32 step, speed, factor;
    u32 duration;
  };
  const Case cases[] = {
      {64, 100, 100, 640},
      {64, 100, 200, 320},  // speed factor 200: half the time
      {64, 7, 100, 9142},
      {10, 3, 33, 10100},   // (10 * 1000 / 3) * 100 / 33, not 10 * 1000 * 100 / 99
      {64, 7, 300, 3047},
      // No class speed, or a factor not above 0, would divide by zero: speed
      // 1 and factor 100 stand in.
      {64, CLASS_INT_UNSET, 100, 64000},
      {64, 100, 0, 640},
  };
  CVXUnit* unit = Walker();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.speed) + " " + std::to_string(c.factor));
    entity.anims[0].step = c.step;
    walker->speed = c.speed;
    unit->speedfactor = c.factor;
    i32 distance = 0;
    u32 duration = 0;
    unit->GetMoveStep(distance, duration);
    EXPECT_EQ(distance, c.step);
    EXPECT_EQ(duration, c.duration);
  }
}

TEST_F(UnitMoveTest, GotoRoundsClampTheGoalAndArriveWithoutWalking) {
  // A point outside the map: the route heads for the nearest point inside.
  CVXUnit* unit = Walker({1000, 1000});
  u8 state[4] = {};
  TVXGotoArgs outside{.point = {5000, -300}, .interval = 500, .range = 0, .timeout = -1};
  const TVXMoveRound round = unit->GotoRound(outside, state, true);
  EXPECT_EQ(round.kind, EMoveRound::WAIT);
  EXPECT_EQ(round.wait, 500);
  auto* retry = ObjectCast<CVXPathRetry>(unit->path);
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->GetDestPoint(), (TPoint{2047, 0}));
  EXPECT_TRUE(unit->HasFlag(UNITFLAG_MOVING));
  EXPECT_EQ(unit->action, 3);
  EXPECT_TRUE(unit->dwFlags & MAPOBJ_WALKING);

  // Already standing on the goal: true at the first round, no path, no step.
  CVXUnit* there = Walker({600, 600});
  u8 again[4] = {};
  TVXGotoArgs here{.point = {600, 600}, .interval = 500, .range = 0, .timeout = -1};
  EXPECT_EQ(there->GotoRound(here, again, true).kind, EMoveRound::DONE_TRUE);
  EXPECT_EQ(there->path, nullptr);
  EXPECT_EQ(there->Pos, (TPoint{600, 600}));
  EXPECT_FALSE(there->dwFlags & MAPOBJ_WALKING);
}

TEST_F(UnitMoveTest, WalkOrderArrivesAndFasterUnitsArriveSooner) {
  CVXUnit* slow = Walker({1000, 1000});
  CVXUnit* fast = Walker({1000, 1300});
  fast->speedfactor = 200;
  const u32 start = Now();
  ASSERT_TRUE(slow->ExecCommand(Cmd(slow, "walk", CMDKIND_POINT, {.x = 1400, .y = 1000}), true));
  ASSERT_TRUE(fast->ExecCommand(Cmd(fast, "walk", CMDKIND_POINT, {.x = 1400, .y = 1300}), true));
  // 400 units at 64 per 640: the slow unit is on its way after two seconds.
  RunTo(start + 2000);
  EXPECT_GT(slow->Pos.x, 1000);
  EXPECT_LT(slow->Pos.x, 1400);
  RunTo(start + 20000);
  // The order marks 7 on arrival (6 when it gives up); the idle that follows marks 1.
  u32 slowTime = 0, fastTime = 0;
  i32 arrivals = 0;
  for (const TMark& mark : Marks()) {
    EXPECT_NE(mark.value, 6);
    if (mark.value != 7) continue;
    ++arrivals;
    (mark.handle == slow->handle ? slowTime : fastTime) = mark.time;
  }
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(slow->Pos, (TPoint{1400, 1000}));
  EXPECT_EQ(fast->Pos, (TPoint{1400, 1300}));
  EXPECT_EQ(slow->path, nullptr);
  EXPECT_FALSE(slow->HasFlag(UNITFLAG_MOVING));
  // Seven steps of about 570 units of time; a step places the unit at its
  // start, and the order looks every 500: the slow unit's order ends at 3500,
  // the unit with factor 200 in about half that.
  EXPECT_EQ(slowTime - start, 3500u);
  EXPECT_EQ(fastTime - start, 2000u);
}

TEST_F(UnitMoveTest, StopEndsTheWalkWhereTheUnitStands) {
  CVXUnit* unit = Walker({1000, 1000});
  u8 state[4] = {};
  TVXGotoArgs far{.point = {1900, 1000}, .interval = 500, .range = 0, .timeout = -1};
  ASSERT_EQ(unit->GotoRound(far, state, true).kind, EMoveRound::WAIT);
  RunTo(Now() + 1000);
  ASSERT_NE(unit->path, nullptr);
  const i32 walked = unit->Pos.x;
  EXPECT_GT(walked, 1000);
  // A walking unit stops at the end of its running step: the first round
  // waits, the next answers true with the path gone and the unit short of
  // the goal.
  const TVXMoveRound first = unit->StopRound(200, true);
  EXPECT_EQ(first.kind, EMoveRound::WAIT);
  EXPECT_EQ(first.wait, 200);
  EXPECT_EQ(unit->target, HANDLE_NONE);
  RunTo(Now() + 1000);
  EXPECT_EQ(unit->StopRound(200, false).kind, EMoveRound::DONE_TRUE);
  EXPECT_EQ(unit->path, nullptr);
  EXPECT_FALSE(unit->HasFlag(UNITFLAG_MOVING));
  EXPECT_LT(unit->Pos.x, 1900);
  const TPoint stood = unit->Pos;
  RunTo(Now() + 2000);
  EXPECT_EQ(unit->Pos, stood);
  // A unit without a path answers true at once.
  EXPECT_EQ(unit->StopRound(200, true).kind, EMoveRound::DONE_TRUE);

  // GotoAttack keeps its target and counts blows anew for a new one.
  CVXUnit* foe = Walker({1300, 1300}, 1);
  unit->target = 999;
  unit->attacks = 4;
  u8 attackState[4] = {};
  TVXGotoArgs attack{.target = foe->handle, .toObject = true, .attack = true, .interval = 500, .timeout = -1};
  EXPECT_EQ(unit->GotoRound(attack, attackState, true).kind, EMoveRound::WAIT);
  EXPECT_EQ(unit->target, foe->handle);
  EXPECT_EQ(unit->attacks, 0);
}

TEST_F(UnitMoveTest, EnteringAHolderTakesTheUnitOffTheMapUnlessRefused) {
  TServiceScope<IVXUnitHolders, CMoveTestHolders> holders(g_UnitHolders);
  CVXUnit* unit = Walker({1000, 1000});
  holders.impl.refuse = true;
  EXPECT_EQ(unit->EnterHolder(40, false), 0);
  EXPECT_EQ(unit->holder, HANDLE_NONE);
  EXPECT_EQ(unit->Pos, (TPoint{1000, 1000}));

  EXPECT_EQ(unit->EnterHolder(40, true), 1);
  EXPECT_EQ(unit->holder, 40);
  EXPECT_EQ(unit->Pos, g_NoPoint);
  EXPECT_EQ(unit->path, nullptr);
  TPoint at;
  unit->GetMapPos(at);
  EXPECT_EQ(at, (TPoint{1500, 1100}));

  // A second holder: the unit leaves the first before it asks the second.
  EXPECT_EQ(unit->EnterHolder(41, true), 1);
  EXPECT_EQ(holders.impl.left, (std::vector<CMoveTestHolders::TPair>{{40, unit->handle}}));
  EXPECT_EQ(unit->holder, 41);
}

TEST_F(UnitMoveTest, LeavingAHolderKeepsTheSettlementsExitInterval) {
  TServiceScope<IVXUnitHolders, CMoveTestHolders> holders(g_UnitHolders);
  TServiceScope<IVXUnitFeeding, CMoveTestFeeding> feeding(g_UnitFeeding);
  holders.impl.last = 1000;
  holders.impl.interval = 300;
  struct Case {
    u32 now;
    i32 wait;  // 0: the unit is out
  };
  // The wait is the interval plus the time since the last exit, not what is left of it.
  const Case cases[] = {{1100, 400}, {1299, 599}, {1300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    CVXUnit* unit = Walker();
    ASSERT_EQ(unit->EnterHolder(40, true), 1);
    RunTo(c.now);
    EXPECT_EQ(unit->ExitHolder(900, 900), c.wait);
    EXPECT_EQ(unit->IsInHolder(), c.wait != 0);
    if (c.wait == 0) {
      EXPECT_EQ(unit->Pos, (TPoint{1500, 1200}));
      EXPECT_EQ(holders.impl.exits.back(), (CMoveTestHolders::TPair{40, static_cast<u16>(c.now)}));
    }
  }
  EXPECT_EQ(holders.impl.exits.size(), 1u);

  // Out of its settlement a unit fills up from the warehouse to its class's
  // "max_food"; one left without food searches for it.
  holders.impl.last = 0;
  holders.impl.stock = 2;
  CVXUnit* hungry = Walker();
  hungry->food = 3;
  ASSERT_EQ(hungry->EnterHolder(40, true), 1);
  EXPECT_EQ(hungry->ExitHolder(900, 900), 0);
  EXPECT_EQ(hungry->food, 5);
  EXPECT_TRUE(feeding.impl.searches.empty());
  CVXUnit* starving = Walker();
  starving->food = 0;
  starving->UpdateFoodFlag();
  ASSERT_EQ(starving->EnterHolder(40, true), 1);
  EXPECT_EQ(starving->ExitHolder(900, 900), 0);
  EXPECT_EQ(starving->food, 0);
  EXPECT_EQ(feeding.impl.searches, std::vector<THandle>{starving->handle});

  // A holder without settlement places the unit at the point asked for.
  holders.impl.settled = false;
  CVXUnit* loose = Walker();
  ASSERT_EQ(loose->EnterHolder(40, true), 1);
  EXPECT_EQ(loose->ExitHolder(900, 800), 0);
  EXPECT_EQ(loose->Pos, (TPoint{900, 800}));
}

TEST_F(UnitMoveTest, PlainFunctionsAnswerThePathAndTheWalkAnimation) {
  CVXUnit* unit = Walker({700, 800});
  struct Case {
    const char* text;
    i32 answer;
  };
  const Case cases[] = {
      {"Unit u; u = o.AsUnit(); return u.PathLeft();", 900000000},
      {"Unit u; point p; u = o.AsUnit(); p = u.dest(); return p.x * 10000 + p.y;", 700 * 10000 + 800},
      {"Unit u; point p; u = o.AsUnit(); p = u.PathDestFound(); return p.x;", -1},
      {"Unit u; u = o.AsUnit(); if (u.HasPath()) return 1; return 0;", 0},
      {"Unit u; u = o.AsUnit(); u.SetWalkAnim(3); if (u.DoCarryNothing()) return -1; return u.speed();", 100},
      {"Unit u; u = o.AsUnit(); u.SetSpeedFactor(150); return u.speed_factor();", 150},
      {"Unit u; u = o.AsUnit(); if (u.InHolder() || u.InShip()) return 1; return 0;", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunObjIntScript(c.text, unit->handle), c.answer) << TakeLog();
  }
  EXPECT_EQ(unit->walkanim, 2);
  // A fresh route's length on the open map; a unit in a ship's holder answers 1000000.
  EXPECT_EQ(unit->PathTo(TPoint{1000, 800}, 0), 300);
  // An invalid unit gets the defaults.
  EXPECT_EQ(RunObjIntScript("Unit u; point p; p = u.dest(); return p.x + u.PathLeft();", HANDLE_NONE), -1);
}

TEST_F(UnitMoveTest, DisappearingTakesALiveUnitOffTheMapButLetsADyingOneFinish) {
  CVXUnit* alive = Walker({1000, 1000});
  alive->Disappear();
  EXPECT_EQ(alive->Pos, g_NoPoint);
  EXPECT_EQ(alive->action, OBJACTION_NONE);
  // A dying unit taken off the map halfway would never be erased.
  CVXUnit* dying = Walker({1200, 1000});
  const THandle handle = dying->handle;
  ASSERT_TRUE(dying->Damage(dying->health + 10));
  dying->Disappear();
  EXPECT_EQ(dying->Pos, (TPoint{1200, 1000}));
  RunTo(Now() + 5000);
  EXPECT_EQ(HandleGet(handle), nullptr);
}

}  // namespace
}  // namespace scriptobj_test
