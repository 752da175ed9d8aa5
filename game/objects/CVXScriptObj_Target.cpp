// How a script object measures distances, chooses what it may attack, shows
// and hides itself, and how a rescue-owned object changes sides.

#include <algorithm>
#include <cstring>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/ObjectSeams.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

// Answers a script object's questions about reach, sight, enmity and valid targets, and switches
// its hidden state and its owner. The range and sight tests rest on one edge-to-edge distance, and
// CanAttack joins the range test to the longer list of refusals in IsValidTarget. Hiding is the
// MAPOBJ_RESTRICTED flag, which the target, visibility and rescue checks weigh against a player's
// see flags. The rescue scan is a thread step that rearms itself until a suitable unit is found,
// then gives the object to that unit's owner.
TService<IVXObjectMarks> g_ObjectMarks;

namespace {

// The player who owns rescued objects' rescuers never: the reserved slot 14.
constexpr i32 TARGET_NEUTRAL_PLAYER = 14;
// A player's control mode that hands its objects to whoever comes near.
constexpr i32 TARGET_RESCUE_CONTROL = 3;

i32 TargetClassRadius(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->radius != CLASS_INT_UNSET ? scriptClass->radius : 0;
}

bool TargetKindOf(const CVXScriptObj& object, const char* kind) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->IsKindOfName(kind);
}

// An empty name and the unset marker both mean no projectile, so callers need no test of their
// own.
bool TargetHasProjectile(const CVXScriptClass& scriptClass) {
  return !scriptClass.projectileClass.empty() && scriptClass.projectileClass != CLASS_TEXT_UNSET;
}

bool TargetWaterUnit(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->waterUnit != CLASS_INT_UNSET && scriptClass->waterUnit != 0;
}

// The unit flag word of a unit; 0 for other objects.
u32 TargetUnitFlags(CVXScriptObj& object) {
  const CVXUnit* unit = ObjectCast<CVXUnit>(&object);
  return unit ? unit->dwUnitFlags : 0;
}

// Whether a building's settlement lets it be attacked ("canbeattacked").
bool TargetCanBeAttacked(const CVXScriptObj& building) { return g_CombatBuildings->CanBeAttacked(building); }

// Distances past the 32-bit range are clamped (a point far off the map).
i32 TargetClampDistance(i64 value) { return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

// ------------------------------------------------------------ distances

i32 CVXScriptObj::GetDistanceTo(const CVXScriptObj& other) const {
  // The distance runs from edge to edge: centres 100 apart with radii 20 and 30 give 50.
  // Overlapping objects give a negative value. The sum stays in 64 bits until the clamp, so a far
  // point cannot wrap round.
  const i64 centre = ISqrt64(SquaredDistance(Pos, other.Pos));
  return TargetClampDistance(centre - TargetClassRadius(*this) - TargetClassRadius(other));
}

i32 CVXScriptObj::GetDistanceToPoint(i32 x, i32 y) const {
  const i64 centre = ISqrt64(SquaredDistance(Pos, {x, y}));
  return TargetClampDistance(centre - TargetClassRadius(*this));
}

bool CVXScriptObj::IsInRange(const CVXScriptObj& other) const {
  const i32 d = GetDistanceTo(other);
  return minrange <= d && d <= range;
}

bool CVXScriptObj::IsPointInRange(i32 x, i32 y) const {
  const i32 d = GetDistanceToPoint(x, y);
  return minrange <= d && d <= range;
}

// A sight of 0 means blind, even towards an object it touches; without that test a distance of 0
// or less would pass.
bool CVXScriptObj::IsInSight(const CVXScriptObj& other) const { return sight != 0 && GetDistanceTo(other) <= sight; }

bool CVXScriptObj::IsPointInSight(i32 x, i32 y) const { return sight != 0 && GetDistanceToPoint(x, y) <= sight; }

// ------------------------------------------------------------ targets

bool CVXScriptObj::IsEnemy(const CVXScriptObj& other) const {
  const i32 otherIndex = other.GetPlayerIndex();
  // Without an owner on either side there is no relation to look up, so the answer is enemy. This
  // also keeps a negative index out of the relations array.
  if (!player || otherIndex < 0) return true;
  return (player->relations[otherIndex] & 1) == 0;
}

bool CVXScriptObj::CanAttack(CVXScriptObj* target) {
  // IsValidTarget must come first, since it turns away a null target before the flags are read.
  // The hidden test is stricter than the one there: a hidden target the owner can see is valid but
  // still cannot be attacked.
  return IsValidTarget(target) && !(target->dwFlags & MAPOBJ_RESTRICTED) && IsInRange(*target);
}

bool CVXScriptObj::IsValidTarget(CVXScriptObj* target) {
  if (IsDeadOrNull(target)) return false;
  const u32 flags = target->dwFlags;
  // A hidden target passes only if its low sixteen flag bits share a bit with the owner's see
  // flags; an attacker without owner never gets past this.
  if ((flags & MAPOBJ_RESTRICTED) && !(player && ((flags & player->seeflags) & 0xFFFF))) return false;
  const u32 ownUnitFlags = TargetUnitFlags(*this);
  const u32 targetUnitFlags = TargetUnitFlags(*target);
  // Wolves and attackers without owner skip the relation check. For others, a target whose
  // relation bit 0 is set is refused unless it is in training or is a building with health left.
  if (!(ownUnitFlags & UNITFLAG_WOLF) && player) {
    const i32 targetIndex = target->GetPlayerIndex();
    if (targetIndex >= 0 && (player->relations[targetIndex] & 1)) {
      const bool allowed = (flags & SCRIPTOBJ_TRAINING) || ((flags & MAPOBJ_BUILDING) && target->health > 0);
      if (!allowed) return false;
    }
  }
  const bool ranged = TargetKindOf(*this, "Ranged");
  if ((targetUnitFlags & UNITFLAG_IN_AIR) && !ranged) return false;
  const CVXScriptClass* targetClass = target->GetScriptClass();
  if (targetClass && targetClass->name == "Fish") return false;
  // A target on water can be reached by another water unit or by a ranged attacker.
  if (TargetWaterUnit(*target) && !TargetWaterUnit(*this) && !ranged) return false;
  // The two flag words are joined so that a messenger can neither attack nor be attacked.
  if ((dwFlags | flags) & SCRIPTOBJ_MESSENGER) return false;
  if (flags & MAPOBJ_BUILDING) {
    if (TargetKindOf(*target, "FakeTower") || !TargetCanBeAttacked(*target)) return false;
  }
  if (!(flags & (MAPOBJ_UNIT | MAPOBJ_BUILDING))) return false;
  if (!ScriptClass) return false;
  // The damage type decides last, once the general refusals are past. Types 0 and 1 depend on
  // weapon and target, type 2 takes whatever got this far, and other values attack nothing.
  switch (ScriptClass->damageType) {
    case 0:
    case 1:
      // The order goes from widest permission to narrowest. A projectile or a hero attacker may
      // hit units and buildings alike, while a plain melee unit facing a building falls through to
      // the class test below.
      if (TargetHasProjectile(*ScriptClass)) return true;
      if (flags & MAPOBJ_UNIT) return true;
      if (dwFlags & MAPOBJ_HERO) return true;
      // A melee attacker takes on a building only when it is a catapult.
      return targetClass && targetClass->cppClass == "CVXCatapult" && !TargetKindOf(*this, "Wolf");
    case 2:
      return true;
    default:
      return false;
  }
}

i32 CVXScriptObj::GetHitTime() const {
  u32 times[4];
  GetAnimTimes(times);
  i64 hit = static_cast<i32>(times[2]);
  if (ScriptClass && TargetHasProjectile(*ScriptClass) && g_SCRegistry) {
    CVXScriptClass* projectile = g_SCRegistry->FindClass(ScriptClass->projectileClass.c_str());
    const TVXEntityDesc* entity = projectile ? projectile->GetEntity() : nullptr;
    // The projectile's first animation is added to the attacker's own hit moment: 400 plus a
    // duration of 300 gives 700. If the registry, class, entity or animation is absent, the
    // attacker's time stands alone.
    if (entity && entity->anims[0].present) hit += entity->anims[0].duration;
  }
  return TargetClampDistance(hit);
}

// ------------------------------------------------------------ visibility

void CVXScriptObj::SetVisible(bool on) {
  const bool hidden = (dwFlags & MAPOBJ_RESTRICTED) != 0;
  // The mark and the flag change only on a real switch, so repeating the same state adds no second
  // mark. The refresh calls below run either way.
  if (on && hidden) {
    g_ObjectMarks->AttachMark(OBJMARK_SHOW_CLASS, *this);
    ClearFlags(MAPOBJ_RESTRICTED);
  } else if (!on && !hidden) {
    g_ObjectMarks->AttachMark(OBJMARK_HIDE_CLASS, *this);
    AddFlags(MAPOBJ_RESTRICTED);
  }
  UpdateVisibleAnim();
  RefreshVisible();
}

bool CVXScriptObj::IsVisibleToPlayer(i32 playerIndex) {
  if (ScriptClass && ScriptClass->name == "DefItemHolder") return true;
  // An index outside 0 to 15 gets no see flags, so it cannot pass the owner test that follows.
  const u32 seeFlags = playerIndex >= 0 && playerIndex < 16 ? g_WorldPlayers->SeeFlags(playerIndex) : 0;
  // This must precede the hidden test, so that players who see through the owner's bits still see
  // a hidden object.
  if ((dwFlags & seeFlags) & MAPOBJ_OWNER_MASK) return true;
  if (dwFlags & MAPOBJ_RESTRICTED) return false;
  return CVXMapObj::IsVisibleToPlayer(playerIndex);
}

// ------------------------------------------------------------ rescue

bool CVXScriptObj::IsRescuer(const CVXScriptObj& candidate) const {
  if (&candidate == this || !(candidate.dwFlags & MAPOBJ_UNIT) || candidate.IsDead()) return false;
  if (candidate.dwFlags & SCRIPTOBJ_TEMPLATE) return false;
  const i32 owner = candidate.GetPlayerIndex();
  // Units without owner, of the object's own player or of the reserved slot cannot rescue; the
  // scan relies on the owner being 0 or more here.
  if (owner < 0 || owner == GetPlayerIndex() || owner == TARGET_NEUTRAL_PLAYER) return false;
  return !TargetKindOf(candidate, "Animal");
}

void CVXScriptObj::RescueScanThread() {
  if (g_WorldMode->IsEditor()) return;
  // Returning here does not rearm the thread, so scanning lapses once the owner's control mode is
  // no longer the rescue one.
  if (!player || player->control != TARGET_RESCUE_CONTROL || !g_CurrentMap) return;
  struct TRescueScan {
    CVXScriptObj* self;
    TSeeFlagsFilter filter;
    i32 rescuer;
  } scan{this, SeeFlagsFilterInit(-1, 0xFFFFFFFF), -1};
  // Hidden objects count only when the owner sees them.
  scan.filter.all = false;
  scan.filter.seeFlags = player->seeflags;
  const auto first = [](CVXMapObj* candidate, void* argument) -> int {
    auto& s = *static_cast<TRescueScan*>(argument);
    // Once a rescuer is recorded, later candidates are passed over: the first match in search
    // order wins, not the nearest.
    if (s.rescuer >= 0 || !s.filter.Matches(*candidate)) return 0;
    auto* scriptObject = ObjectCast<CVXScriptObj>(candidate);
    if (scriptObject && s.self->IsRescuer(*scriptObject)) s.rescuer = scriptObject->GetPlayerIndex();
    return 0;
  };
  TMapObjList none;
  g_CurrentMap->FindObjectsInCircle(none, Pos, sight, 0xFFFFFFFF, first, &scan, -1);
  if (scan.rescuer >= 0) {
    // The object now has a new owner, so the step ends without rearming the scan.
    SetPlayer(scan.rescuer);
    return;
  }
  // Nobody suitable was in sight, so the same thread is set to look again after the delay.
  if (GetThreadManager()) (void)SetThreadDelay(RESCUE_THREAD_ID, RESCUE_SCAN_DELAY);
}
