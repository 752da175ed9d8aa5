// The animation state machine of map objects: thread 27 walks an animation
// through its transition, its start, its action point and its end.

#include <cstring>

#include "engine/world/CVXMapObj.h"
#include "engine/world/DirectionTables.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The vector from `from` to `to`; a point near the ends of the int range (a
// script's) gives the same direction, halved into range.
TPoint AnimDirectionTo(TPoint from, TPoint to) {
  i64 dx = i64{to.x} - from.x, dy = i64{to.y} - from.y;
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx /= 2;
    dy /= 2;
  }
  return {static_cast<i32>(dx), static_cast<i32>(dy)};
}

constexpr u32 NO_TIME = 0xFFFFFFFF;

}  // namespace

// Without a thread manager the time reads as 0.
u32 CVXMapObj::Now() const { return GetThreadManager() ? GetThreadManager()->CurrentTime : 0; }

// Gives null for an object without an entity, an index outside the slots (such as the -1 of
// "none") or a slot that is not present. Callers may therefore pass an index unchecked, but must
// test the result.
const TVXEntityDesc::TAnim* CVXMapObj::AnimRecord(i32 anim) const {
  const TVXEntityDesc* entity = GetEntity();
  if (!entity || anim < 0 || anim >= static_cast<i32>(TVXEntityDesc::ANIM_SLOTS)) return nullptr;
  const TVXEntityDesc::TAnim& record = entity->anims[static_cast<u32>(anim)];
  return record.present ? &record : nullptr;
}

// Lays the animation out from AnimStart, TransAnim, TargetAnim and AnimDuration, so it must run
// again after one of these changes. The action point scales with the duration: a record of 1000
// with its action at 400, played in 500, acts 400 * 500 / 1000 = 200 after TargetStart.
void CVXMapObj::RecalcAnimTimes() {
  if (TargetAnim < 0) {
    AnimStart = TargetStart = ActionTime = NO_TIME;
    return;
  }
  const TVXEntityDesc::TAnim* trans = TransAnim >= 0 ? AnimRecord(TransAnim) : nullptr;
  TargetStart = AnimStart + (trans ? trans->duration : 0);
  const TVXEntityDesc::TAnim* target = AnimRecord(TargetAnim);
  // A zero "duration" would divide by zero: the action point is then the start.
  const u32 action = target && target->duration ? static_cast<u32>(u64{target->actionTime} * AnimDuration / target->duration) : 0;
  ActionTime = TargetStart + action;
}

void CVXMapObj::GetAnimTimes(u32 out[4]) const {
  if (TargetAnim < 0) {
    // Filling the bytes with 0xFF makes each of the four times NO_TIME.
    std::memset(out, 0xFF, 4 * sizeof(u32));
    return;
  }
  out[0] = AnimStart, out[1] = TargetStart, out[2] = ActionTime, out[3] = TargetStart + AnimDuration;
}

bool CVXMapObj::IsAnimDone() const {
  return !FindThread(ANIM_THREAD_ID) || IsThreadSuspended(ANIM_THREAD_ID);
}

void CVXMapObj::SetAnimThread(u32 delay) { (void)SetThreadDelay(ANIM_THREAD_ID, delay); }

// From TargetStart on, Pos is already the destination and AnimX, AnimY the place left, so the
// point between them is interpolated. From x 100 to 200 in 400 time units, 100 units in, gives 100
// + 100 * 100 / 400 = 125. Before TargetStart AnimX, AnimY still hold the destination, which is
// why that time is tested first.
TPoint CVXMapObj::GetCurrentPos() const {
  const u32 now = Now();
  if (Anim < ANIM_STATE_BASE && GetEntity() && TargetStart != NO_TIME && now >= TargetStart &&
      now - TargetStart <= AnimDuration && AnimDuration != 0) {
    const i64 t = now - TargetStart;
    return {static_cast<i32>(AnimX + (i64{Pos.x} - AnimX) * t / AnimDuration),
            static_cast<i32>(AnimY + (i64{Pos.y} - AnimY) * t / AnimDuration)};
  }
  return Pos;
}

u32 CVXMapObj::GetDirectionFrame() const {
  const TVXEntityDesc* entity = GetEntity();
  const u32 n = entity ? entity->directions : 1;
  if (n <= 1) return 0;
  // The index is turned by half the direction count and wrapped: with 8 directions, index 6 gives
  // frame (6 + 4) % 8 = 2.
  return (GetDirectionIndex(n, PackDirection(DirX, -DirY)) + n / 2) % n;
}

void CVXMapObj::SetDirection(i32 dx, i32 dy) {
  DirX = dx, DirY = dy;
  if (DirX == 0 && DirY == 0) DirY = 1;
  if (!Visible) return;
  // The first refresh invalidates the visible as it was before the turn, the last one as it is
  // after. The last one also puts a running animation back, because GetAnim gives -1 while one
  // runs.
  RefreshVisible();
  UpdateVisibleDirection();
  SetVisibleState(GetAnim(), nullptr);
  RefreshVisible();
}

void CVXMapObj::FaceTowards(TPoint p) {
  const TPoint d = AnimDirectionTo(Pos, p);
  SetDirection(d.x, d.y);
}

void CVXMapObj::UpdateVisibleDirection() {
  if (Visible) g_WorldVisibles->SetVisibleRow(Visible, GetDirectionFrame());
}

void CVXMapObj::SetVisibleState(i32 state, const TPoint* mapPos) {
  if (Visible) {
    g_WorldVisibles->ShowVisibleState(Visible, state, GetDirectionFrame(), mapPos);
  }
}

void CVXMapObj::SetVisibleMove(i32 anim, u32 t0, TPoint from, TPoint to, u32 duration) {
  if (Visible) {
    g_WorldVisibles->PlayVisibleAnim(Visible, anim, t0, GetDirectionFrame(), from, to, duration);
  }
}

void CVXMapObj::InvalidateVisible() {
  if (Visible) g_WorldVisibles->InvalidateVisible(Visible);
}

void CVXMapObj::DestroyVisible() {
  CVXVisible* visible = Visible;
  // Cleared before the delete, so whatever the deletion calls finds no visible on this object.
  Visible = nullptr;
  if (visible) g_WorldVisibles->DeleteVisible(visible);
}

void CVXMapObj::RefreshVisible() {
  if (!Visible) return;
  // Invalidated once with the old rect and again after the refit, so both areas are redrawn. An
  // object off the map needs only the first.
  InvalidateVisible();
  if (Pos == g_NoPoint) return;
  UpdateVisibleAnim();
  if (Visible) g_WorldVisibles->FitVisibleRect(Visible);
  InvalidateVisible();
}

// Chooses the phase by time. Without an animation AnimStart is NO_TIME, so the first branch shows
// the standing state, as it does while a start is pending. The transition plays on the spot, and
// the target animation moves from AnimX, AnimY to Pos.
void CVXMapObj::UpdateVisibleAnim() {
  if (!Visible || (dwFlags & MAPOBJ_VISIBLE_FROZEN)) return;
  const u32 now = Now();
  const TPoint pos = Pos;
  if (now < AnimStart) {
    SetVisibleState(Anim - ANIM_STATE_BASE, &pos);
  } else if (now < TargetStart) {
    SetVisibleMove(TransAnim, AnimStart, pos, pos, 0);
  } else if (now - TargetStart <= AnimDuration) {
    SetVisibleMove(TargetAnim, TargetStart, {AnimX, AnimY}, pos, AnimDuration);
  }
}

// Ends a running animation where the object now stands.
void CVXMapObj::StopAnim() {
  CVXThreadable::KillThread(ANIM_THREAD_ID);
  // Must come before the fields below are cleared: GetCurrentPos needs Anim and TargetStart to
  // find the point reached between the two ends.
  SetPosition(GetCurrentPos(), true, true);
  TargetAnim = -1;
  AnimStart = ActionTime = TargetStart = NO_TIME;
  if (Anim < ANIM_STATE_BASE) {
    const TVXEntityDesc::TAnim* record = AnimRecord(Anim);
    Anim = (record ? record->endState : 0) + ANIM_STATE_BASE;
    UpdateVisibleAnim();
  }
}

// Returns the time from now to the end of the animation, or 0 off the map. At time 1000 with delay
// 0 (raised to 1), no transition and duration 500, TargetStart is 1001 and the result is 501.
u32 CVXMapObj::StartAnim(i32 anim, TPoint target, TPoint face, u32 delay, u32 duration) {
  if (delay == 0) delay = 1;
  if (Pos == g_NoPoint) {
    CVXThreadable::KillThread(ANIM_THREAD_ID);
    return 0;
  }
  // A running animation is cut off where it stands, and Anim becomes its end state. The search for
  // a transition below starts from that state, so this has to be settled first.
  if (TargetAnim != -1 && Anim < ANIM_STATE_BASE) {
    CVXThreadable::KillThread(ANIM_THREAD_ID);
    SetPosition(GetCurrentPos(), true, true);
    TargetAnim = -1;
    RecalcAnimTimes();
    if (Anim < ANIM_STATE_BASE) {
      const TVXEntityDesc::TAnim* record = AnimRecord(Anim);
      Anim = (record ? record->endState : 0) + ANIM_STATE_BASE;
      UpdateVisibleAnim();
    }
  }
  const u32 now = Now();
  TargetAnim = anim;
  AnimStart = now + delay;
  const TPoint to = target == g_NoPoint ? Pos : target;
  // Until TargetStart these hold the destination; when the move begins they are swapped with Pos
  // and hold the origin.
  AnimX = to.x, AnimY = to.y;
  const TVXEntityDesc::TAnim* record = AnimRecord(anim);
  AnimDuration = duration ? duration : (record ? record->duration : 0);
  if (face != g_NoPoint) {
    const TPoint d = AnimDirectionTo(Pos, face);
    // A face point equal to Pos would give the direction 0, 0, which the facing must never be.
    if ((d.x != DirX || d.y != DirY) && face != Pos) {
      DirX = d.x, DirY = d.y;
      InvalidateVisible();
      UpdateVisibleDirection();
    }
  }
  TransAnim = -1;
  const i32 state = Anim - ANIM_STATE_BASE;
  // When the animation starts from another standing state, the first record leading from the
  // present state to that one plays before it. If there is none, TransAnim stays -1 and the target
  // follows without a transition.
  if (record && record->startState != state) {
    for (u32 i = 0; i < TVXEntityDesc::ANIM_SLOTS; ++i) {
      const TVXEntityDesc::TAnim* t = AnimRecord(static_cast<i32>(i));
      if (t && t->startState == state && t->endState == record->startState) {
        TransAnim = static_cast<i32>(i);
        break;
      }
    }
  }
  // A delay of NO_TIME arms no thread: the animation is entered here, with the same swap of Pos
  // and AnimX, AnimY that OnAnimThread makes.
  if (delay != NO_TIME) {
    SetAnimThread(delay);
  } else {
    Anim = TargetAnim;
    const TPoint old = Pos;
    SetPosition({AnimX, AnimY}, true, true);
    AnimX = old.x, AnimY = old.y;
    UpdateVisibleAnim();
  }
  RecalcAnimTimes();
  return AnimDuration - now + TargetStart;
}

// Returns 0 when the state is already held or is taken at once, otherwise the time StartAnim gives
// for the transition.
u32 CVXMapObj::SetAnim(i32 state, bool transition) {
  if (Anim == state + ANIM_STATE_BASE) return 0;
  i32 found = -1;
  if (transition) {
    const i32 current = Anim - ANIM_STATE_BASE;
    for (u32 i = 0; i < TVXEntityDesc::ANIM_SLOTS; ++i) {
      const TVXEntityDesc::TAnim* t = AnimRecord(static_cast<i32>(i));
      if (t && t->startState == current && t->endState == state) {
        found = static_cast<i32>(i);
        break;
      }
    }
  }
  if (found <= 0) {
    TargetAnim = -1;
    AnimStart = ActionTime = TargetStart = NO_TIME;
    Anim = state + ANIM_STATE_BASE;
    UpdateVisibleAnim();
    return 0;
  }
  return StartAnim(found, g_NoPoint, g_NoPoint, 0, 0);
}

// Each run compares the time with the points of the animation and arms the thread for the next
// one. Points that coincide are handled in the same run by falling through, so a phase of zero
// length is not lost.
void CVXMapObj::OnAnimThread() {
  if (TargetAnim < 0) {
    OnAnimFinished();
    return;
  }
  const u32 now = Now();
  if (now == AnimStart) {
    // TransAnim may be -1 here; TargetStart then equals AnimStart, and the next block overwrites
    // Anim in this same run.
    Anim = TransAnim;
    if (now != TargetStart) {
      UpdateVisibleAnim();
      (void)SetThread(ANIM_THREAD_ID, TargetStart);
      return;
    }
  }
  if (now == TargetStart) {
    Anim = TargetAnim;
    const TPoint old = Pos;
    // The object takes its destination at the start of the move, and the old place becomes the
    // origin for interpolation. Redraw and animation update are off because the visible gets the
    // move just below.
    SetPosition({AnimX, AnimY}, false, false);
    AnimX = old.x, AnimY = old.y;
    if (!(dwFlags & MAPOBJ_VISIBLE_FROZEN)) SetVisibleMove(TargetAnim, TargetStart, old, Pos, AnimDuration);
    if (now != ActionTime) {
      (void)SetThread(ANIM_THREAD_ID, ActionTime);
      return;
    }
  }
  const u32 end = TargetStart + AnimDuration;
  if (now == ActionTime) {
    if (end != now) (void)SetThread(ANIM_THREAD_ID, end);
    // The action moment (a blow landing) may end the object: its kill hooks
    // may erase it.
    const THandle self = handle;
    PlayAnimSound();
    // The handle is looked up before any member is read, since the object may be gone. An
    // animation stopped by the hook also ends the run here.
    if (HandleGet(self) != this || TargetAnim < 0) return;
  }
  if (now == end) {
    const TVXEntityDesc::TAnim* record = AnimRecord(TargetAnim);
    Anim = (record ? record->endState : 0) + ANIM_STATE_BASE;
    TargetAnim = -1;
    AnimStart = ActionTime = TargetStart = NO_TIME;
    if (!(dwFlags & MAPOBJ_VISIBLE_FROZEN)) {
      const TPoint pos = Pos;
      SetVisibleState(Anim - ANIM_STATE_BASE, &pos);
    }
    // Called last, when state and times are settled and nothing below touches the object, so an
    // override can start the next animation.
    OnAnimFinished();
  }
}
