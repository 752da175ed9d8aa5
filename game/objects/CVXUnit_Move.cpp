// The unit's movement: its path and walk step, the Goto family, Stop and the
// formation moves, path queries, holders, the army link, walk animations.

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FeedingSeams.h"
#include "game/objects/UnitGame.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The action state of a unit walking its path.
constexpr i32 MOVE_ACTION_WALK = 3;
// The entity animation a unit faces its goal with (also the taunt).
constexpr i32 MOVE_FACE_ANIM = 19;
// Waits of a Goto-family call that cannot walk yet.
constexpr i32 MOVE_SHIP_WAIT = 100;
constexpr i32 MOVE_OFF_MAP_WAIT = 500;
// PathTo's answers from a ship's holder and PathLeft's without a path.
constexpr i32 MOVE_PATH_FROM_SHIP = 1000000;
constexpr i32 MOVE_NO_PATH_LEFT = 900000000;
// The unexplored-point search: grid step, radius limits, point limit.
constexpr i32 MOVE_EXPLORE_GRID = 300;
constexpr i32 MOVE_EXPLORE_MAX_RADIUS = 3000;
constexpr i32 MOVE_EXPLORE_MIN_RADIUS = 512;
constexpr i32 MOVE_EXPLORE_BIG_RADIUS = 800000;
// At the largest radius the grid runs from -1500 to 1500 in steps of 300, which is 11 by 11 or 121
// points, so this limit can cut off the last rows.
constexpr size_t MOVE_EXPLORE_MAX_POINTS = 100;
// Water terrain kinds.
constexpr u32 MOVE_WATER_KIND_A = 12;
constexpr u32 MOVE_WATER_KIND_B = 13;

// Takes the field as a member pointer so that one helper covers the i32 class values; a missing
// class and an unset value both read as 0.
i32 MoveClassValue(const CVXScriptClass* scriptClass, i32 CVXScriptClass::* field) {
  if (!scriptClass) return 0;
  const i32 value = scriptClass->*field;
  return value == CLASS_INT_UNSET ? 0 : value;
}

// The bounds are inclusive, and without a map the point passes through unchanged.
TPoint MoveClampToMap(TPoint p) {
  if (!g_CurrentMap) return p;
  const TRect& b = g_CurrentMap->GetBounds();
  return {std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)};
}

bool MoveIsWaterUnit(const CVXUnit& unit) { return MoveClassValue(unit.GetScriptClass(), &CVXScriptClass::waterUnit) != 0; }

// Wakes the command thread (slot 0) now: a scheduled thread is suspended and
// resumed so it runs at the current time.
void MoveWakeCommandThread(CVXUnit& unit) {
  if (!unit.GetThreadManager() || !unit.GetThreadData(0)) return;
  // The suspend has to come first: it drops the wake time the thread is waiting for, and the
  // resume then starts it now.
  if (unit.IsThreadRunning(0)) unit.SuspendThread(0);
  unit.ResumeThread(0);
}

// Runs the walk step from the animation thread at the next moment; a running
// animation runs it at its end (its thread must keep its schedule).
void MoveTriggerWalkStep(CVXUnit& unit) {
  if (unit.GetThreadManager() && unit.IsAnimDone()) unit.SetAnimThread(1);
}

// Null when the unit's path is of another kind, so callers check the result before asking about
// arrival.
CVXPathRetry* MoveRetryOf(const CVXUnit& unit) { return ObjectCast<CVXPathRetry>(unit.path); }

// SetPath deletes a path of another kind and takes ownership of the new one. The reference holds
// until the next SetPath with a different path.
CVXPathRetry& MoveEnsureRetry(CVXUnit& unit) {
  if (CVXPathRetry* retry = MoveRetryOf(unit)) return *retry;
  auto* retry = new CVXPathRetry(&unit);
  unit.SetPath(retry);
  return *retry;
}

}  // namespace

// ------------------------------------------------------------ path and walk

void CVXUnit::SetPath(CVXPath* newPath) {
  if (!newPath && !path) return;
  // Without this check, setting the same path again would delete it and keep the dangling pointer.
  if (newPath == path) return;
  delete path;
  path = newPath;
  if (path) {
    AddFlags(MAPOBJ_WALKING);
    return;
  }
  ClearFlags(MAPOBJ_WALKING);
  // Reached just when an existing path was removed; the AI is then told where the unit came to a
  // stop.
  TPoint at;
  GetMapPos(at);
  g_UnitGame->AIOnPathSet(*this, at);
}

// A missing entity, a walkanim outside the slots or an absent animation gives 0, so callers that
// divide or step by this value raise it to at least 1 themselves.
i32 CVXUnit::GetWalkDistance() const {
  const TVXEntityDesc* entity = GetEntity();
  if (!entity || walkanim >= TVXEntityDesc::ANIM_SLOTS) return 0;
  const TVXEntityDesc::TAnim& anim = entity->anims[walkanim];
  return anim.present ? anim.step : 0;
}

u32 CVXUnit::GetWalkDuration() const {
  // A class without a speed, or a factor not above 0, would divide by zero:
  // the walk then runs at speed 1 and factor 100.
  const i32 classSpeed = std::max(1, MoveClassValue(ScriptClass, &CVXScriptClass::speed));
  const i32 factor = speedfactor > 0 ? speedfactor : 100;
  const i64 distance = std::max(0, GetWalkDistance());
  // A step of 50 at class speed 100 and factor 200 gives 50 * 1000 / 100 = 500, then 500 * 100 /
  // 200 = 250. The product is formed in i64, and each division rounds down.
  return static_cast<u32>(distance * 1000 / classSpeed * 100 / factor);
}

void CVXUnit::GetMoveStep(i32& distance, u32& duration) const {
  distance = GetWalkDistance();
  duration = GetWalkDuration();
}

// Takes one step of the path and starts its animation; MoveTriggerWalkStep gets it going through
// the animation thread. When no step is left, the moving flag decides who cleans up the path.
void CVXUnit::WalkStep() {
  if (!path) return;
  TPoint next{0, 0};
  u32 duration = GetWalkDuration();
  if (path->GetNextStep(next, duration)) {
    // A step to the current position means waiting in place, so the animation thread is just
    // scheduled again after the duration. The minimum of 1 keeps it from being scheduled with no
    // delay.
    if (next == Pos) {
      if (GetThreadManager()) SetAnimThread(std::max<u32>(1, duration));
    } else {
      (void)StartAnim(walkanim, next, next, 0, std::max<u32>(1, duration));
    }
    path->AdvanceStep();
    return;
  }
  // Without the flag no movement call is waiting for the outcome, and the path can go. With it the
  // path must stay, because GotoRound and FormKeepMovingRound read the arrival from it.
  if (!HasFlag(UNITFLAG_MOVING)) {
    SetPath(nullptr);
    return;
  }
  CVXPathRetry* retry = MoveRetryOf(*this);
  // Wakes the waiting command at once instead of letting it sleep out its interval.
  if (retry && retry->IsDestReached()) MoveWakeCommandThread(*this);
  // Short of the destination the unit stands with its path; its script decides.
}

// ------------------------------------------------------------ Goto family

TVXMoveRound CVXUnit::GotoRound(const TVXGotoArgs& args, u8* state, bool first) {
  // One round of a Goto call. The first round sets the target and plans the path; a later one
  // normally finds the path and reports whether the unit arrived. state[0] carries over between
  // rounds: 1 means the call may walk, 0 means it can just stand or face the goal. A later round
  // that finds no path plans again with the state it has.
  CVXScriptObj* goalObj = nullptr;
  TPoint goal = MoveClampToMap(args.point);
  if (args.toObject) {
    goalObj = ObjectCast<CVXScriptObj>(HandleGet(args.target));
    if (!goalObj || goalObj->IsDead()) {
      // A target that is gone costs the first round one interval of waiting; if it is still gone
      // in a later round, the call fails.
      if (!first) return {EMoveRound::DONE_FALSE, 0};
      return {EMoveRound::WAIT, args.interval};
    }
    if (goalObj == this) return {EMoveRound::DONE_TRUE, 0};
    goalObj->GetMapPos(goal);
  }
  bool leftHolder = false;
  if (IsInHolder()) {
    // A unit aboard a ship cannot walk off by itself, so the call waits and asks again.
    if (GetHolderShip() != HANDLE_NONE) return {EMoveRound::WAIT, MOVE_SHIP_WAIT};
    const i32 wait = ExitHolder(goal.x, goal.y);
    if (wait != 0) return {EMoveRound::WAIT, wait};
    // Remembered so that a unit which has just come out plans a path from its new position instead
    // of ending the call below.
    leftHolder = true;
  }
  if (Pos == g_NoPoint) return {EMoveRound::WAIT, MOVE_OFF_MAP_WAIT};
  if (!first && path && !leftHolder) {
    CVXPathRetry* retry = MoveRetryOf(*this);
    const bool reached = state[0] == 1 && retry && retry->IsDestReached();
    if (reached) SetPath(nullptr);
    // The flag was set by the earlier round; from here WalkStep may drop a finished path by
    // itself.
    SetFlag(UNITFLAG_MOVING, false);
    return {reached ? EMoveRound::DONE_TRUE : EMoveRound::DONE_FALSE, 0};
  }
  if (first) {
    if (args.attack) {
      // Attacking the same target again keeps the attack count; a new target starts it at 0.
      if (target != args.target) attacks = 0;
      target = args.target;
    } else {
      target = HANDLE_NONE;
      attacks = 0;
    }
    state[0] = 1;
    // Tests the point as given, because goal has been clamped to the map and would no longer equal
    // g_NoPoint.
    if (!args.toObject && args.point == g_NoPoint) state[0] = 0;
  }
  if (goalObj) {
    auto* targetUnit = ObjectCast<CVXUnit>(goalObj);
    const bool hidden = (goalObj->dwFlags & MAPOBJ_RESTRICTED) && !goalObj->IsVisibleToPlayer(GetPlayerIndex());
    // A target inside a holder, or one the owner cannot see, is not walked to; the unit turns
    // towards it at most.
    if ((targetUnit && targetUnit->IsInHolder()) || hidden) state[0] = 0;
  }
  if (state[0] == 1) {
    CVXPathRetry& retry = MoveEnsureRetry(*this);
    bool force = false;
    if (firstpathfail != -1) {
      // The longer paths have been failing, the likelier a forced search. 5000 after the first
      // failure k is 2, and a roll from 0 to 4 forces unless it is 0. Below 2048 k is 0 and
      // nothing is forced; from 20480 on k stays at 10.
      const i32 k = std::min(10, static_cast<i32>(SyncGameTime() - static_cast<u32>(firstpathfail)) / 2048);
      force = g_CmdGame->SyncRange(0, 2 * k) != 0;
    }
    // An attack uses the unit's own range and minimum range; other moves use the range given with
    // the call.
    const i32 wanted = args.attack ? range : args.range;
    const i32 minRange = args.attack ? minrange : 0;
    const bool flag = !args.enter;
    bool found = false;
    if (!goalObj) {
      found = retry.SetDestPoint(force, goal.x, goal.y, wanted, 0, nullptr, flag);
    } else if (ObjectCast<CVXUnit>(goalObj)) {
      found = retry.SetDestObject(force, goalObj, wanted, minRange, nullptr, true);
    } else {
      // Ranges count from rim to rim, but the path aims at the centre: a range of 30 with radii 20
      // and 100 becomes 150.
      const i32 radii = MoveClassValue(ScriptClass, &CVXScriptClass::radius) +
                        MoveClassValue(goalObj->GetScriptClass(), &CVXScriptClass::radius);
      // A minimum of 0 stays 0: the innermost destination circle lies just
      // inside the sum of the radii, so a raised minimum would keep a unit
      // that stands against the wall from ever counting as arrived.
      const i32 nearest = minRange > 0 ? minRange + radii : minRange;
      found = retry.SetDestPoint(force, goal.x, goal.y, wanted + radii, nearest, nullptr, flag);
    }
    if (found) {
      firstpathfail = -1;
    } else if (retry.IsDestReached()) {
      firstpathfail = -1;
      // The unit has arrived but its last step is still playing, so it waits for the end: an end
      // at 1200 seen at 1000 gives 200. The path stays, and the next round finds it reached and
      // answers true.
      if (GetThreadManager() && !IsAnimDone()) {
        u32 times[4];
        GetAnimTimes(times);
        const u32 now = Now();
        return {EMoveRound::WAIT, times[3] > now && times[3] != 0xFFFFFFFF ? static_cast<i32>(times[3] - now) : 1};
      }
      SetPath(nullptr);
      return {EMoveRound::DONE_TRUE, 0};
    } else {
      // Set at the first failure and kept through later ones, so the timeout spans repeated calls
      // until a path is found or the goal is reached. With a timeout of 5000 and a first failure
      // at 20000, the call stops from 25000 on. A negative timeout never stops it.
      if (firstpathfail == -1) firstpathfail = static_cast<i32>(SyncGameTime());
      if (args.timeout >= 0 && static_cast<i32>(SyncGameTime()) - firstpathfail >= args.timeout) {
        return {EMoveRound::STOP, 0};
      }
      // No way for now: the unit stands or faces its goal in this round, and the next one reports
      // failure.
      state[0] = 0;
    }
  }
  i32 faceWait = 0;
  if (state[0] == 1) {
    action = MOVE_ACTION_WALK;
    MoveTriggerWalkStep(*this);
  } else if (args.face && AnimRecord(MOVE_FACE_ANIM)) {
    action = OBJACTION_NONE;
    faceWait = static_cast<i32>(StartAnim(MOVE_FACE_ANIM, Pos, goal, 0, 0));
  } else {
    action = OBJACTION_NONE;
    if (!IsAnimDone()) StopAnim();
  }
  SetFlag(UNITFLAG_MOVING, true);
  // Waits at least as long as the facing animation, so that the next round does not cut it short.
  return {EMoveRound::WAIT, std::max(args.interval, faceWait)};
}

// Works in two rounds: the first cancels the path and lets the walk step run on, the second
// answers whether a step was still left. A unit with no path, in a holder or off the map is
// finished in the first round.
TVXMoveRound CVXUnit::StopRound(i32 interval, bool first) {
  if (!first) {
    TPoint next{0, 0};
    u32 duration = 0;
    const bool done = !path || !path->GetNextStep(next, duration);
    // Dropped just when it has run out; a path with steps left stays with the unit and the answer
    // is false.
    if (done) SetPath(nullptr);
    SetFlag(UNITFLAG_MOVING, false);
    return {done ? EMoveRound::DONE_TRUE : EMoveRound::DONE_FALSE, 0};
  }
  target = HANDLE_NONE;
  if (path && !IsInHolder() && Pos != g_NoPoint) {
    path->Cancel();
    action = MOVE_ACTION_WALK;
    MoveTriggerWalkStep(*this);
    SetFlag(UNITFLAG_MOVING, true);
    return {EMoveRound::WAIT, interval};
  }
  SetPath(nullptr);
  action = OBJACTION_NONE;
  if (walkanim == 0 && GetThreadManager() && !IsAnimDone()) StopAnim();
  return {EMoveRound::DONE_TRUE, 0};
}

// Needs a single round: it points the path at the unit's formation slot, starts walking and
// reports success without waiting for arrival. A unit without a formation or a hero stops.
TVXMoveRound CVXUnit::FormAcceptMoveRound() {
  CVXUnit* leader = GetHero();
  if (!FormSlot || !FormSlot->formation || !leader) return {EMoveRound::STOP, 0};
  if (IsInHolder()) {
    if (GetHolderShip() != HANDLE_NONE) return {EMoveRound::WAIT, MOVE_SHIP_WAIT};
    TFormationSlot slot;
    TPoint towards = leader->Pos;
    // Leaves the holder on the side of its slot, or on the hero's side when the slot has no point.
    if (g_PathObjects->FormationSlot(*this, slot)) towards = slot.point;
    const i32 wait = ExitHolder(towards.x, towards.y);
    if (wait != 0) return {EMoveRound::WAIT, wait};
  }
  target = HANDLE_NONE;
  MoveEnsureRetry(*this).SetDestSlot(FormSlot->formation);
  action = MOVE_ACTION_WALK;
  MoveTriggerWalkStep(*this);
  return {EMoveRound::DONE_TRUE, 0};
}

// Plans nothing and relies on the path that FormAcceptMoveRound set. The second round answers true
// whether or not the unit arrived, and drops the path just when it did.
TVXMoveRound CVXUnit::FormKeepMovingRound(i32 interval, bool first) {
  if (first) {
    target = HANDLE_NONE;
    action = MOVE_ACTION_WALK;
    MoveTriggerWalkStep(*this);
    SetFlag(UNITFLAG_MOVING, true);
    return {EMoveRound::WAIT, interval};
  }
  CVXPathRetry* retry = MoveRetryOf(*this);
  if (retry && retry->IsDestReached()) SetPath(nullptr);
  SetFlag(UNITFLAG_MOVING, false);
  return {EMoveRound::DONE_TRUE, 0};
}

// ------------------------------------------------------------ path queries

bool CVXUnit::HasPathForScript() const {
  if (IsInHolder()) return false;
  // A hero answers by its own IsMoving instead of by whether it has a path.
  if (const auto* leader = ObjectCast<CVXHero>(const_cast<CVXUnit*>(this))) return leader->IsMoving();
  return path != nullptr;
}

TPoint CVXUnit::GetPathDest() const {
  if (path) return path->GetEndPoint();
  TPoint at;
  GetMapPos(at);
  return at;
}

i32 CVXUnit::TimeWithoutWalking() const {
  // -1 stands for no failure so far; otherwise this is the time since the first failed search.
  return firstpathfail == -1 ? 0 : static_cast<i32>(SyncGameTime()) - firstpathfail;
}

i32 CVXUnit::GetPathLeft() const { return path ? path->GetRemaining() : MOVE_NO_PATH_LEFT; }

TPoint CVXUnit::GetPathDestFound() const {
  // Differs from GetPathDest, which falls back to the unit's own position: without a found route
  // the answer here is g_NoPoint.
  if (!path || !path->GetSPath()) return g_NoPoint;
  return path->GetEndPoint();
}

// Measures a route without walking it. The answer is its length, -1 when there is no route, or a
// large fixed number from aboard a ship. Inside another holder the route starts at the exit
// nearest in question for the point, or at the unit's map position if no exit is offered.
i32 CVXUnit::PathTo(TPoint point, i32 radius) {
  TPoint from = Pos;
  if (IsInHolder()) {
    if (GetHolderShip() != HANDLE_NONE) return MOVE_PATH_FROM_SHIP;
    TPoint exit;
    if (!g_UnitHolders->ExitPoint(holder, MoveIsWaterUnit(*this), point, exit)) GetMapPos(exit);
    from = exit;
  }
  if (!g_Pathfinder || from == g_NoPoint) return -1;
  // The outer circle lies one unit beyond the radius, which a script may give as large as it likes.
  const i32 r = std::clamp(radius, 0, std::numeric_limits<i32>::max() - 1);
  PathSearchResetAroundPoint(point.x, point.y, r, this);
  // The destination set is global, so nothing else may fill it between here and FindPath.
  PathDestAddCircle(g_PathDestSet, point.x, point.y, 0);
  if (r > 0) PathDestAddCircle(g_PathDestSet, point.x, point.y, r + 1);
  CVXSPath route(std::max(1, GetWalkDistance()));
  if (!g_Pathfinder->FindPath(from.x, from.y, point.x, point.y, this, route)) return -1;
  // The length is in fixed point with 16 fraction bits: 655360 becomes 10.
  return static_cast<i32>(route.GetPathLeft() >> 16);
}

i32 CVXUnit::PathTo(CVXScriptObj& targetObj, i32 radius) {
  TPoint at;
  targetObj.GetMapPos(at);
  const i32 radii =
      MoveClassValue(ScriptClass, &CVXScriptClass::radius) + MoveClassValue(targetObj.GetScriptClass(), &CVXScriptClass::radius);
  // The sum is formed in i64 and capped, since a script may pass a radius close to the i32 limit.
  return PathTo(at, static_cast<i32>(std::min<i64>(i64{radius} + radii, std::numeric_limits<i32>::max())));
}

bool CVXUnit::IsOnImpassable() const {
  if (!g_CurrentMap || Pos == g_NoPoint) return false;
  return g_CurrentMap->IsPassBlocked(Pos.x, Pos.y);
}

TPoint CVXUnit::GetUnexploredPoint(i32 radius) {
  if (!g_CurrentMap || Pos == g_NoPoint) return g_NoPoint;
  // A radius below sight or absurdly large is replaced: with sight 400, a radius of 100 becomes
  // 1600. The cap of 3000 comes afterwards.
  if (radius < sight || radius > MOVE_EXPLORE_BIG_RADIUS) radius = std::max(4 * sight, MOVE_EXPLORE_MIN_RADIUS);
  radius = std::min(radius, MOVE_EXPLORE_MAX_RADIUS);
  const i32 owner = GetPlayerIndex();
  const bool water = MoveIsWaterUnit(*this);
  CVXMap& map = *g_CurrentMap;
  std::vector<TPoint> found;
  // The radius is the full side of the searched square, so 1600 reaches 800 to each side.
  const i32 half = radius / 2;
  for (i32 y = Pos.y - half; y <= Pos.y + half && found.size() < MOVE_EXPLORE_MAX_POINTS; y += MOVE_EXPLORE_GRID) {
    for (i32 x = Pos.x - half; x <= Pos.x + half && found.size() < MOVE_EXPLORE_MAX_POINTS; x += MOVE_EXPLORE_GRID) {
      // Grid points beyond the map fold onto its edge and may be listed more than once.
      const TPoint p = MoveClampToMap({x, y});
      // A unit without an owner has no exploration to consult, so explored ground counts for it
      // too.
      if (owner >= 0 && map.GetExploration().IsExplored(p, static_cast<u32>(owner))) continue;
      if (map.IsPassBlocked(p.x, p.y)) continue;
      const u32 kind = map.GetTerrain().GetTypeAt(p.x, p.y);
      const bool wet = kind == MOVE_WATER_KIND_A || kind == MOVE_WATER_KIND_B;
      if (wet != water) continue;
      found.push_back(p);
    }
  }
  if (found.empty()) return g_NoPoint;
  return found[static_cast<size_t>(g_CmdGame->SyncRange(0, static_cast<i32>(found.size()) - 1))];
}

// ------------------------------------------------------------ holders

i32 CVXUnit::EnterHolder(THandle holderHandle, bool force) {
  // The old holder is left before the new one is asked, so a refusal still ends the old stay.
  LeaveHolder();
  if (!g_UnitHolders->AddUnit(holderHandle, handle, force)) return 0;
  // The food search is stopped on entering; ExitHolder schedules it again if the unit comes out
  // without food.
  if (GetThreadManager()) CVXThreadable::KillThread(UNIT_FOOD_THREAD_ID);
  action = OBJACTION_NONE;
  SetPath(nullptr);
  InvalidateVisible();
  if (GetThreadManager()) StopAnim();
  TPoint from;
  // Read before holder and position change, because the AI needs the old place to report the move
  // from it.
  GetMapPos(from);
  holder = holderHandle;
  TPoint at;
  if (g_UnitHolders->HolderPosition(holderHandle, at)) g_UnitGame->AIOnPathSet(*this, at);
  SetPosition(g_NoPoint, true, true);
  // Inside, the unit stands for the AI where its holder stands.
  TPoint to;
  GetMapPos(to);
  if (from != to) g_UnitGame->AIOnUnitMoved(*this, from, to);
  if (ScriptClass) {
    CVXHookScope hooks(*this);
    // Runs after the unit is fully inside, so the script sees its final state.
    ScriptClass->RunOnEnter(*this, HandleGet(GetHolderSettlement()));
    // A unit its own hook erased was not taken in.
    if (!hooks.End()) return 0;
  }
  return 1;
}

// Answers 0 once the unit is outside, or a wait after which the caller must try again.
i32 CVXUnit::ExitHolder(i32 x, i32 y) {
  if (!IsInHolder()) return 0;
  const i32 now = static_cast<i32>(SyncGameTime());
  i32 lastExited = 0, interval = 0;
  const bool settled = g_UnitHolders->ExitClock(holder, lastExited, interval);
  if (settled && lastExited + interval > now) return interval + (now - lastExited);
  const i32 maxFood = MoveClassValue(ScriptClass, &CVXScriptClass::maxFood);
  // Takes what is missing from the holder's stock: with 3 of 10 it asks for 7.
  if (food < maxFood) food += g_UnitHolders->TakeFood(holder, maxFood - food);
  UpdateFoodFlag();
  if (food <= 0) g_UnitFeeding->ScheduleFoodSearch(*this);
  TPoint exit{x, y};
  if (!g_UnitHolders->ExitPoint(holder, MoveIsWaterUnit(*this), {x, y}, exit)) exit = {x, y};
  // Copied before SetPosition, so that the exit is noted for the right holder whatever the move
  // does to the field.
  const THandle left = holder;
  SetPosition(exit, true, true);
  if (settled) g_UnitHolders->NoteExit(left, now);
  if (CVXVisibleObj* visible = ObjectCast<CVXVisibleObj>(Visible)) visible->holderExitTime = now;
  return 0;
}

void CVXUnit::LeaveHolder() {
  if (holder == HANDLE_NONE) return;
  const THandle left = holder;
  // Cleared before the service is told, so a call that comes back here returns at once.
  holder = HANDLE_NONE;
  g_UnitHolders->LeaveHolder(left, handle);
}

THandle CVXUnit::GetHolderSettlement() const {
  return IsInHolder() ? g_UnitHolders->HolderSettlement(holder) : HANDLE_NONE;
}

THandle CVXUnit::GetHolderShip() const { return IsInHolder() ? g_UnitHolders->HolderShip(holder) : HANDLE_NONE; }

// ------------------------------------------------------------ army link

CVXUnit* CVXUnit::GetHero() const {
  if (hero == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXUnit>(HandleGet(hero));
}

namespace {

// Marks depend on both units, so one of them being selected is enough to refresh the pair.
void MoveRefreshSelectionMarks(CVXUnit& unit, CVXUnit& leader) {
  if ((unit.dwFlags & MAPOBJ_SELECTED) || (leader.dwFlags & MAPOBJ_SELECTED)) {
    unit.RefreshVisible();
    leader.RefreshVisible();
  }
}

}  // namespace

bool CVXUnit::AttachHero(CVXUnit* newHero) {
  CVXHero* leader = ObjectCast<CVXHero>(newHero);
  if (!leader) return false;
  leader->Log("CVXUnit :: AttachHero\n");
  if (leader->IsArmyFull()) return false;
  if (!leader->IsInSight(*this)) return false;
  if (leader->InArmy(handle)) return true;
  // Must come before the new hero is set, because it clears the field; it also takes the unit out
  // of its former army's list.
  DetachHero();
  hero = leader->handle;
  leader->army.handles.push_back(handle);
  // Needs the new hero in place, since formation bonuses and army experience are read through it.
  RecalcAttributes();
  MoveRefreshSelectionMarks(*this, *leader);
  leader->OnUnitJoined(*this);
  return true;
}

void CVXUnit::DetachHero() {
  CVXHero* leader = ObjectCast<CVXHero>(GetHero());
  // The hero no longer exists or is not a hero, so there is no army list to clean and just the
  // link is cleared.
  if (!leader) {
    hero = HANDLE_NONE;
    return;
  }
  leader->Log("CVXUnit :: DetachHero\n");
  const THandle self = handle;
  leader->army.handles.EraseIf([self](THandle h) { return h == self; });
  hero = HANDLE_NONE;
  // Runs after the link is cleared, so the former hero's bonuses drop out.
  RecalcAttributes();
  MoveRefreshSelectionMarks(*this, *leader);
  leader->OnUnitLeft(*this);
}

void CVXUnit::LeaveFormation() {
  // The slot holds the formation pointer, so the unit is removed from the formation before the
  // slot is released.
  if (FormSlot && FormSlot->formation) FormSlot->formation->RemoveUnit(this);
  FormSlot.reset();
}

bool CVXUnit::InSameFormation(const CVXUnit* a, const CVXUnit* b) {
  return a && b && a->FormSlot && b->FormSlot && a->FormSlot->formation == b->FormSlot->formation;
}

// ------------------------------------------------------------ walk animations, leaving

namespace {

// Compares the exact class name; derived classes do not match.
bool MoveClassIs(const CVXUnit& unit, const char* name) {
  return unit.GetScriptClass() && unit.GetScriptClass()->name == name;
}

}  // namespace

// walkanim also selects the step length that GetWalkDistance reads, so a change affects the pace
// as well as the look.
void CVXUnit::SetCarryWaterAnim() {
  if (MoveClassIs(*this, "GWVillagerAmbient") || MoveClassIs(*this, "RWVillagerAmbient")) walkanim = 16;
}

void CVXUnit::SetCarryGoodsAnim() {
  if (MoveClassIs(*this, "GWVillagerAmbient") || MoveClassIs(*this, "RWVillagerAmbient")) {
    // These two classes already use 16 for carrying water, so goods take 17; the other villagers
    // carry goods with 16.
    walkanim = 17;
  } else if (MoveClassIs(*this, "GVillagerAmbient") || MoveClassIs(*this, "RVillagerAmbient")) {
    walkanim = 16;
  }
}

void CVXUnit::Disappear() {
  // A dying unit finishes its death: taken off the map halfway, it would
  // never reach the end that erases it.
  if (IsDead()) return;
  action = OBJACTION_NONE;
  // Done before the unit leaves the map, because SetPath reports its current position to the AI.
  SetPath(nullptr);
  InvalidateVisible();
  if (GetThreadManager()) StopAnim();
  SetPosition(g_NoPoint, true, true);
}
