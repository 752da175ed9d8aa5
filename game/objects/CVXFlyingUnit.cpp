// The flying unit: its heights through a flight step, landing, the drawn
// height and draw depths of its visible, its saved form and registration.

#include "engine/render/ViewLocalState.h"
#include "game/objects/CVXFlyingUnit.h"

#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/UnitThreadIds.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The start time by which GetZ recognises an animation that has no times.
constexpr u32 FLYING_NO_TIME = 0xFFFFFFFF;

// Without a current map the ground counts as height 0.
i32 FlyingGroundAt(TPoint p) { return g_CurrentMap ? g_CurrentMap->GetHeightAt(p) : 0; }

// The depth at which an entry is sorted now; `fallback` while it is in no bin.
i32 FlyingEntryDepth(const TVXZBinEntry& entry, i32 fallback) {
  // The sign of a key does not matter for the depth: -30 and 30 both give 30.
  if (!entry.IsLinked()) return fallback;
  return entry.key < 0 ? -entry.key : entry.key;
}

}  // namespace

CVXFlyingUnit::CVXFlyingUnit() = default;

CVXFlyingUnit::CVXFlyingUnit(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXUnit(scriptClass, handleKind, timerManager) {
  // A class with an initial height starts its units in the air at that height; others keep the
  // default z and flag.
  if (scriptClass && scriptClass->initialZ != CLASS_INT_UNSET) {
    z = scriptClass->initialZ;
    (void)SetFlag(UNITFLAG_IN_AIR, true);
  }
}

CVXFlyingUnit::~CVXFlyingUnit() = default;

// ------------------------------------------------------------ heights

i32 CVXFlyingUnit::GetZ() const {
  // On the ground z is not used: the height follows the terrain under the current position.
  if (!IsInAir()) return FlyingGroundAt(GetCurrentPos());
  if (IsAnimDone()) return z;
  u32 times[4];
  GetAnimTimes(times);
  const u32 now = Now();
  if (times[0] == FLYING_NO_TIME || now < times[0] || now > times[3]) return z;
  // An animation without length is over as soon as it starts.
  if (AnimDuration == 0) return targetz;
  // During a step z stays the starting height and the result runs in a line to targetz. From 100
  // to 200 over 400, after 100 it is 125. The product is made in 64 bits.
  return static_cast<i32>(z + (i64{targetz} - z) * static_cast<i64>(now - times[0]) / AnimDuration);
}

u32 CVXFlyingUnit::StartFlightStep(i32 anim, TPoint dest, i32 targetHeight) {
  if (g_CurrentMap) {
    // The destination is moved to the nearest point within the bounds before its ground height is
    // read for a landing.
    const TRect& bounds = g_CurrentMap->GetBounds();
    dest = {std::clamp(dest.x, bounds.left, bounds.right), std::clamp(dest.y, bounds.top, bounds.bottom)};
  }
  // The height reached so far, before the running animation stops.
  z = GetZ();
  targetz = targetHeight == FLYING_Z_GROUND ? FlyingGroundAt(dest) : targetHeight;
  // Remembered because targetz alone does not tell a landing from a flight that ends at the same
  // height; ApplyStepEnd decides by it.
  targetonground = targetHeight == FLYING_Z_GROUND ? 1 : 0;
  action = OBJACTION_NONE;
  StopAnim();
  // A unit at ground height sent along the ground stays on it.
  const bool inAir = !(FlyingGroundAt(Pos) == z && targetHeight == FLYING_Z_GROUND);
  (void)SetFlag(UNITFLAG_IN_AIR, inAir);
  if (auto* visible = ObjectCast<CVXVisibleObj>(Visible)) visible->flatHighlight = inAir ? 1 : 0;
  return StartAnim(anim, dest, dest, 0, 0);
}

// A landing leaves z alone, since GetZ reads the terrain once the flag is off. A step that ends in
// the air makes targetz the start of the next one.
void CVXFlyingUnit::ApplyStepEnd() {
  if (targetonground) {
    (void)SetFlag(UNITFLAG_IN_AIR, false);
    if (auto* visible = ObjectCast<CVXVisibleObj>(Visible)) visible->flatHighlight = 0;
  } else {
    z = targetz;
  }
}

// Settles a step whose time is up before OnAnimFinished has run for it. Applying the same end
// again later changes nothing, so both may happen.
void CVXFlyingUnit::ApplyDueStepEnd() {
  if (IsAnimDone() || TargetAnim < 0) return;
  if (Now() < TargetStart + AnimDuration) return;
  ApplyStepEnd();
  UpdateLayerOffsets();
}

void CVXFlyingUnit::OnAnimFinished() {
  // The height must be settled before the unit's own handling, so that a step started from there
  // begins at the height reached.
  ApplyStepEnd();
  UpdateLayerOffsets();
  CVXUnit::OnAnimFinished();
}

// ------------------------------------------------------------ drawing

void CVXFlyingUnit::UpdateLayerOffsets() {
  auto* visible = ObjectCast<CVXVisibleEntity>(Visible);
  if (!visible) return;
  i32 raise = 0;
  // Negative offsets draw higher: ground 10 and height 60 give -50. A height below the ground
  // gives 0, so the body is not drawn sunk.
  if (IsInAir()) raise = std::min(0, FlyingGroundAt(GetCurrentPos()) - GetZ());
  const i32 layers = visible->GetLayerCount();
  for (i32 i = 0; i < layers; ++i) {
    // The bin is asked first because SetDrawDepths moves entries away from the depths in the
    // description.
    const i32 depth = FlyingEntryDepth(visible->GetEntry(i), visible->desc->layers[static_cast<size_t>(i)].z);
    // The body's depths, on the ground and in the air; the shadow stays.
    if (depth == FLYING_DEPTH_BODY_GROUND || depth == FLYING_DEPTH_BODY_AIR) visible->SetLayerOffset(i, 0, raise);
  }
  if (auto* object = ObjectCast<CVXVisibleObj>(Visible)) {
    object->highlightDX = 0;
    // The highlight gets the same offset as the body, so the two stay together.
    object->highlightDY = raise;
  }
}

void CVXFlyingUnit::SetDrawDepths(i32 own, i32 body, i32 shadow) {
  auto* visible = ObjectCast<CVXVisibleObj>(Visible);
  if (!visible || !visible->desc) return;
  // Entries are taken out of their bin before they go in at the new depth. The highlight uses
  // index -1, which sets it apart from the layers.
  visible->highlightEntry.Unlink();
  visible->highlightEntry.Insert(visible, own, -1);
  const i32 depths[2] = {body, shadow};
  // Layer 0 is the body and layer 1 the shadow; a visible with fewer layers gets only those it
  // has.
  for (i32 i = 0; i < 2 && i < visible->GetLayerCount(); ++i) {
    TVXZBinEntry& entry = visible->GetEntry(i);
    entry.Unlink();
    entry.Insert(visible, depths[i], i);
  }
  // Insert sorts by the position; the layers' sort offsets come back here.
  visible->UpdateEntries();
}

void CVXFlyingUnit::UpdateVisibleAnim() {
  CVXUnit::UpdateVisibleAnim();
  UpdateLayerOffsets();
  auto* visible = ObjectCast<CVXVisibleObj>(Visible);
  if (!visible) return;
  visible->flatHighlight = IsInAir() ? 1 : 0;
  visible->maxMoveStep = FLYING_VISIBLE_STEP;
  // This is not the same as IsInAir: a unit flying at or below FLYING_AIR_HEIGHT over the ground
  // has the flat highlight but still the ground depths.
  const bool air = GetZ() - FlyingGroundAt(GetCurrentPos()) > FLYING_AIR_HEIGHT;
  const i32 own = air ? FLYING_DEPTH_OWN_AIR : FLYING_DEPTH_OWN_GROUND;
  // The highlight's depth tells which set is in use, so the entries are moved only when the unit
  // crosses the limit.
  if (FlyingEntryDepth(visible->highlightEntry, HIGHLIGHT_Z) == own) return;
  if (air) {
    SetDrawDepths(FLYING_DEPTH_OWN_AIR, FLYING_DEPTH_BODY_AIR, FLYING_DEPTH_SHADOW_AIR);
  } else {
    SetDrawDepths(FLYING_DEPTH_OWN_GROUND, FLYING_DEPTH_BODY_GROUND, FLYING_DEPTH_SHADOW_GROUND);
  }
}

void CVXFlyingUnit::OnHeightThread() {
  if (!IsInAir()) return;
  UpdateLayerOffsets();
  // The health bar rises with the body.
  if (auto* visible = ObjectCast<CVXVisibleObj>(Visible)) {
    const THealthBar bar = GetHealthBar(g_ViewLocal.healthBarMode);
    if (visible->barY != bar.offset) {
      // Invalidated before and after the change, so that both the old and the new place of the bar
      // are redrawn.
      visible->Invalidate();
      visible->barY = static_cast<i16>(bar.offset);
      visible->Invalidate();
    }
  }
}

// ------------------------------------------------------------ threads and copies

void CVXFlyingUnit::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_UNIT_THREAD_CASES
    case FLYING_HEIGHT_THREAD_ID:
      // The thread is rescheduled even when the unit is on the ground and the call did nothing, so
      // it is already running at the next take-off.
      OnHeightThread();
      (void)RescheduleThreadDelay(thread, FLYING_HEIGHT_DELAY);
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXFlyingUnit::InitMaxScripts() {
  CVXUnit::InitMaxScripts();
  (void)SetThreadDelay(FLYING_HEIGHT_THREAD_ID, FLYING_HEIGHT_DELAY);
}

CVXMapObj* CVXFlyingUnit::Clone() {
  auto* copy = new CVXFlyingUnit(ScriptClass);
  copy->InitMaxScripts();
  (void)CopyStateTo(*copy);
  // These replace the values the constructor set, such as z from the class's initial height, with
  // those of this unit.
  copy->z = z;
  copy->targetz = targetz;
  copy->targetonground = targetonground;
  return copy;
}

void CVXFlyingUnit::Persist(CVXPersistStream& stream) {
  CVXUnit::Persist(stream);
  stream.PersistInt(z, "z");
  stream.PersistInt(targetz, "targetz");
  stream.PersistInt(targetonground, "targetonground");
  if (!stream.loading) return;
  // Any saved value other than 0 becomes 1, so a stored 7 still means a landing.
  targetonground = targetonground != 0 ? 1 : 0;
  // A foreign id would leave the next flight step no slot for its animation.
  RefuseForeignUnitThreads(*this, {FLYING_HEIGHT_THREAD_ID});
}

// ------------------------------------------------------------ registration

CVXMapObj* MakeFlyingUnit(CVXScriptClass& scriptClass) { return new CVXFlyingUnit(&scriptClass); }

// Serves loading, which needs a blank object to read into; units made from a script class come
// through the factory row below.
void RegisterFlyingClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXFlyingUnit::CLASS_ID, &MakeBlank<CVXFlyingUnit>);
}

// The registration belongs to this object and is destroyed with it, so the services must be kept
// for as long as flying units are to be made by class.
CVXFlyingServices::CVXFlyingServices()
    : factory(std::make_unique<CVXClassFactoryRegistration>("CVXFlyingUnit", &MakeFlyingUnit)) {}

CVXFlyingServices::~CVXFlyingServices() = default;

std::unique_ptr<CVXFlyingServices> MakeFlyingServices() { return std::make_unique<CVXFlyingServices>(); }
