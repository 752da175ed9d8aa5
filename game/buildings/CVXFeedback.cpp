/*
 * Runs the small animated marks shown at a map point or over an object, and gives scripts the
 * "CreateFeedback" functions that make them. One thread starts a run of animation 0; another keeps
 * a following mark at its object's head point and arms itself again after each step. When a run
 * finishes, the mark either plays again or ends, and ending clears the flags that AttachTo set on
 * a followed unit. Marks delete themselves, so a caller may touch a mark after AttachTo only when
 * it answered true. The curse setting and end time therefore go in before attaching.
 */
#include "game/buildings/CVXFeedback.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/OwnThreadIds.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The game time marks compare their end with.

// A screen coordinate shifted by a mark's offset (a loaded one may be anything).
i32 MarkShift(i32 at, i32 by) {
  // The sum is formed in 64 bits and then limited, so an extreme offset cannot wrap to the other
  // side of the screen: 2147483600 shifted by 100 gives 2147483647.
  constexpr i64 LOW = std::numeric_limits<i32>::min();
  constexpr i64 HIGH = std::numeric_limits<i32>::max();
  return static_cast<i32>(std::clamp<i64>(i64{at} + by, LOW, HIGH));
}

// Borders count as part of a rectangle: one that ends at x 10 meets one that starts at x 10.
bool MarkRectsMeet(const TRect& a, const TRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Whether the object's visible is hidden by game logic or by the fog.
bool MarkObjectVisibleHidden(const CVXVisible& visible) { return visible.IsHidden() || visible.IsFogHidden(); }

}  // namespace

TPoint FeedbackHeadPoint(const CVXMapObj& object) {
  const TPoint at = object.GetCurrentPos();
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  const i32 radius = scriptClass && scriptClass->radius != CLASS_INT_UNSET ? scriptClass->radius : 0;
  // With the object at (500, 300) and a radius of 40 the mark stands at (500, 260). The
  // subtraction runs in 64 bits so that an extreme radius cannot overflow it.
  return {at.x, static_cast<i32>(i64{at.y} - radius)};
}

bool FeedbackIsOffMap(const CVXMapObj& object) { return object.GetPos() == g_NoPoint; }

ThreadManager* FeedbackThreadManager(ThreadManager* timerManager) {
  if (timerManager) return timerManager;
  return g_GameTimers ? &g_GameTimers->asyncManager : nullptr;
}

// ---- Feedback mark ----

CVXFeedback::CVXFeedback(CVXScriptClass* scriptClass, ThreadManager* timerManager)
    : CVXMapObj(scriptClass, THandleKind::ASYNC, FeedbackThreadManager(timerManager)) {}

CVXFeedback::CVXFeedback(TPoint point, ThreadManager* timerManager)
    : CVXMapObj(g_SCRegistry ? g_SCRegistry->FindClass(FEEDBACK_CLASS_NAME) : nullptr, THandleKind::ASYNC,
                FeedbackThreadManager(timerManager)) {
  // The map object's part and the mark's own fields are already set up here, so this runs the
  // mark's own SetPosition with an Offset of (0, 0).
  SetPosition(point, true, true);
}

// The handle is looked up on each call instead of keeping a pointer, so an object that has gone
// gives null; callers must expect that.
CVXMapObj* CVXFeedback::FollowedObject() const {
  if (following_unit == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXMapObj>(HandleGet(following_unit));
}

void CVXFeedback::InitMaxScripts() {
  CVXMapObj::InitMaxScripts();
  // The first run starts from the thread, not from here. Without a manager there is nothing to
  // arm.
  if (GetThreadManager()) (void)SetThreadDelay(FEEDBACK_START_THREAD_ID, 0);
}

void CVXFeedback::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_MAPOBJ_THREAD_CASES
    case FEEDBACK_START_THREAD_ID:
      (void)StartAnim(0, g_NoPoint, g_NoPoint, 0, 0);
      return;
    case FEEDBACK_FOLLOW_THREAD_ID:
      FollowStep(thread);
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXFeedback::OnAnimFinished() {
  // The test for -1 must stay in front: read as unsigned, -1 is 4294967295, which would lie after
  // the game time and repeat the mark instead of playing it once.
  if (time_end != -1 && static_cast<u32>(time_end) > SyncGameTime()) {
    (void)StartAnim(0, g_NoPoint, g_NoPoint, 0, 0);
    return;
  }
  // Deletes the mark, so nothing may follow this call.
  End();
}

void CVXFeedback::ReleaseFollowed() {
  CVXUnit* unit = ObjectCast<CVXUnit>(CVXMapObj::AsUnit(FollowedObject()));
  // A followed object that is gone, or is not a unit, carries no flags to clear.
  if (!unit) return;
  (void)unit->SetFlag(UNITFLAG_FEEDBACK, false);
  // An ordinary mark leaves the cursed flag alone, since it did not set it.
  if (curse) (void)unit->SetFlag(UNITFLAG_CURSED, false);
}

// The flags are released before the delete because that step reads following_unit and curse. No
// member may be used after the last line.
void CVXFeedback::End() {
  (void)KillAllThreads();
  if (Visible) Visible->SetHidden(true);
  ReleaseFollowed();
  delete this;
}

bool CVXFeedback::AttachTo(CVXMapObj& object) {
  following_unit = object.handle;
  // Without a manager (no game runs) nothing would ever end the mark.
  if (FeedbackIsOffMap(object) || !GetThreadManager()) {
    RefreshVisible();
    // No flag has been set on the object at this point, so the mark can go without releasing
    // anything.
    delete this;
    return false;
  }
  if (CVXUnit* unit = ObjectCast<CVXUnit>(CVXMapObj::AsUnit(&object))) {
    (void)unit->SetFlag(UNITFLAG_FEEDBACK, true);
    // Must be set before the first follow step, which ends a curse mark as soon as its unit lacks
    // this flag.
    if (curse) (void)unit->SetFlag(UNITFLAG_CURSED, true);
  }
  // Places the mark at once; the follow thread then takes over the moving.
  SetPosition(FeedbackHeadPoint(object), true, true);
  (void)SetThreadDelay(FEEDBACK_FOLLOW_THREAD_ID, 0);
  return true;
}

void CVXFeedback::FollowStep(TVXThread& thread) {
  CVXMapObj* object = FollowedObject();
  if (!object) {
    // The mark stays where it is until its animation ends.
    following_unit = HANDLE_NONE;
    // Leaving without arming the thread again ends the following.
    return;
  }
  CVXUnit* unit = ObjectCast<CVXUnit>(CVXMapObj::AsUnit(object));
  // False in one case: a curse mark on a unit that no longer has the cursed flag. Ordinary marks
  // and followed objects that are not units pass.
  const bool curseHolds = !unit || !curse || unit->HasFlag(UNITFLAG_CURSED);
  if (FeedbackIsOffMap(*object) || !curseHolds) {
    if (Visible) Visible->SetHidden(true);
    // The mark flag is cleared here too; left set, it would keep CreateUnitFeedback from putting
    // another mark on this unit.
    ReleaseFollowed();
    delete this;
    return;
  }
  SetPosition(FeedbackHeadPoint(*object), true, true);
  // Comes after SetPosition, which may just have made the visible, so a new one also takes over
  // the hidden state of its object.
  if (Visible && object->Visible) Visible->SetHidden(MarkObjectVisibleHidden(*object->Visible));
  (void)RescheduleThreadDelay(thread, FEEDBACK_FOLLOW_INTERVAL);
}

void CVXFeedback::SetOffset(i32 x, i32 y) {
  Offset = {x, y};
  // Storing the offset alone would not move the picture; this hands it to the layers.
  UpdateVisibleAnim();
}

void CVXFeedback::SetPosition(TPoint pos, bool redraw, bool animUpdate) {
  CVXMapObj::SetPosition(pos, redraw, animUpdate);
  // A run plays in place: its end point moves with the mark, or the run's
  // start would put a following mark back where the run began.
  if (TargetAnim >= 0) AnimX = pos.x, AnimY = pos.y;
  // The visible is made late, when the mark first comes into view, and this block is skipped once
  // there is one.
  if (!Visible && pos != g_NoPoint && g_VisibleManager && GetEntity()) {
    const TRect& view = g_VisibleManager->GetViewRect();
    const TPoint screen = CVXVisibleManager::MapToScreen(pos.x, pos.y);
    bool inView = screen.x >= view.left && screen.x <= view.right && screen.y >= view.top && screen.y <= view.bottom;
    // The point test is the cheap one. The rectangle is worked out just when the point lies
    // outside, for a mark whose picture still reaches into the view.
    if (!inView) {
      TRect rect{};
      MapObjScreenRect(*this, &rect);
      rect = {MarkShift(rect.left, Offset.x), MarkShift(rect.top, Offset.y), MarkShift(rect.right, Offset.x),
              MarkShift(rect.bottom, Offset.y)};
      inView = MarkRectsMeet(rect, view);
    }
    if (inView) CreateVisible();
  }
  // Runs after the visible may have been made, so that a new one gets its animation and offset in
  // the same call.
  if (animUpdate) UpdateVisibleAnim();
}

void CVXFeedback::UpdateVisibleAnim() {
  // The map object's part goes first, so the offset is applied to the layers as that call leaves
  // them.
  CVXMapObj::UpdateVisibleAnim();
  auto* entity = Visible ? ObjectCast<CVXVisibleEntity>(Visible) : nullptr;
  if (!entity) return;
  const i32 layers = entity->GetLayerCount();
  for (i32 layer = 0; layer < layers; ++layer) entity->SetLayerOffset(layer, Offset.x, Offset.y);
}

void CVXFeedback::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Feedback");
  CVXMapObj::Persist(stream);
  stream.PersistHandle(following_unit, "following_unit");
  stream.PersistPoint(Offset, "Offset");
  stream.PersistInt(time_end, "time_end");
  if (!stream.loading) return;
  // The next run of the animation arms its thread on a loaded mark: no
  // foreign id may take its room.
  RefuseForeignThreads(*this, {ANIM_THREAD_ID}, {FEEDBACK_START_THREAD_ID, FEEDBACK_FOLLOW_THREAD_ID});
  // Not saved: a curse mark is one of the class "Curse" that follows
  // something; the follow step and the end treat it as one only for a unit.
  curse = ScriptClass && ScriptClass->name == FEEDBACK_CURSE_CLASS && following_unit != HANDLE_NONE ? 1 : 0;
}

// ---- Making marks ----

CVXMapObj* MakeFeedback(CVXScriptClass& scriptClass) { return new CVXFeedback(&scriptClass); }

CVXFeedback* AttachFeedback(const char* markClass, CVXMapObj& object) {
  if (!g_SCRegistry || !markClass) return nullptr;
  CVXMapObj* made = nullptr;
  if (g_SCRegistry->Instantiate(markClass, &made) || !made) return nullptr;
  auto* mark = ObjectCast<CVXFeedback>(made);
  if (!mark) {
    // Not a mark: the object stays as made, off the map.
    return nullptr;
  }
  // AttachTo deletes the mark when it answers false, so null is passed on instead of a dead
  // pointer.
  return mark->AttachTo(object) ? mark : nullptr;
}

void CVXObjectMarksService::AttachMark(const char* markClass, CVXScriptObj& object) {
  (void)AttachFeedback(markClass, object);
}

// ---- Script functions ----

namespace {

// The game time a mark of that duration repeats until.
i32 MarkTimeEnd(i32 duration) { return static_cast<i32>(SyncGameTime() + static_cast<u32>(duration)); }

// The unit forms: only a live unit without a hero that carries no mark yet.
void CreateUnitFeedback(const std::string& name, const TScriptObjRef& ref, const i32* duration) {
  auto* unit = ObjectCast<CVXUnit>(HandleGet(ref.handle));
  // One mark per unit: the flag is a single bit, and the first of two marks to end would clear it
  // for the other. These refusals are silent, unlike an unknown class name.
  if (!unit || unit->hero != HANDLE_NONE || unit->HasFlag(UNITFLAG_FEEDBACK)) return;
  CVXMapObj* made = nullptr;
  if (!g_SCRegistry || g_SCRegistry->Instantiate(name.c_str(), &made) || !made) {
    NoOpReport("No feedback class with name %s", name.c_str());
    return;
  }
  auto* mark = ObjectCast<CVXFeedback>(made);
  if (!mark) {
    NoOpReport("No feedback class with name %s", name.c_str());
    return;
  }
  // AttachTo reads the curse setting to flag the unit and may delete the mark, so both settings
  // are made before it.
  mark->SetCurse(name == FEEDBACK_CURSE_CLASS);
  if (duration) mark->SetTimeEnd(MarkTimeEnd(*duration));
  (void)mark->AttachTo(*unit);
}

void CreatePointFeedback(const std::string& name, const TScriptPoint& pt, const i32* duration) {
  CVXMapObj* made = nullptr;
  if (!g_SCRegistry || g_SCRegistry->Instantiate(name.c_str(), &made) || !made) {
    NoOpReport("No class with name %s", name.c_str());
    return;
  }
  // Without a duration a map object of another kind is accepted and placed as well; an end time
  // needs a real mark.
  if (duration) {
    auto* mark = ObjectCast<CVXFeedback>(made);
    if (!mark) {
      NoOpReport("No class with name %s", name.c_str());
      return;
    }
    mark->SetTimeEnd(MarkTimeEnd(*duration));
  }
  made->SetPosition({pt.x, pt.y}, true, true);
}

i32 CreateFeedbackOnUnitFunc(TScriptStack& s, const void*) {
  // Arguments come off the stack last one first, so the class name is popped at the end.
  const TScriptObjRef unit = s.PopRef();
  CreateUnitFeedback(NativePopText(s), unit, nullptr);
  return SCRIPT_CONTINUE;
}

i32 CreateFeedbackAtPointFunc(TScriptStack& s, const void*) {
  const TScriptPoint pt = s.PopPoint();
  CreatePointFeedback(NativePopText(s), pt, nullptr);
  return SCRIPT_CONTINUE;
}

i32 CreateFeedbackOnUnitForFunc(TScriptStack& s, const void*) {
  // The duration is the last script argument and so the first to be popped.
  const i32 duration = s.Pop<i32>();
  const TScriptObjRef unit = s.PopRef();
  CreateUnitFeedback(NativePopText(s), unit, &duration);
  return SCRIPT_CONTINUE;
}

i32 CreateFeedbackAtPointForFunc(TScriptStack& s, const void*) {
  const i32 duration = s.Pop<i32>();
  const TScriptPoint pt = s.PopPoint();
  CreatePointFeedback(NativePopText(s), pt, &duration);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterFeedbackBindings(CScriptVM& vm) {
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType UNIT = static_cast<TScriptType>(SCRIPT_TYPE_UNIT);
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType NONE = SCRIPT_TYPE_VOID;
  // Four forms share one name and differ in their parameter types. After a failure the remaining
  // ones are not registered.
  TErrorId err = vm.RegisterFunction(CreateFeedbackOnUnitFunc, "CreateFeedback", NONE, {STR, UNIT});
  if (!err) err = vm.RegisterFunction(CreateFeedbackAtPointFunc, "CreateFeedback", NONE, {STR, POINT});
  if (!err) err = vm.RegisterFunction(CreateFeedbackOnUnitForFunc, "CreateFeedback", NONE, {STR, UNIT, INT});
  if (!err) err = vm.RegisterFunction(CreateFeedbackAtPointForFunc, "CreateFeedback", NONE, {STR, POINT, INT});
  // An error already stored is kept. Failure shows in this state, since the function answers 0
  // either way.
  if (err && !vm.GetTables().state) vm.GetTables().state = err;
  return 0;
}

void RegisterFeedbackClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXFeedback::CLASS_ID, &MakeBlank<CVXFeedback>);
  (void)registry.RegisterByName(CVXConvFeedback::CLASS_ID, &MakeBlank<CVXConvFeedback>);
  (void)registry.RegisterByName(CVXCFBMan::CLASS_ID, &MakeBlank<CVXCFBMan>);
}
