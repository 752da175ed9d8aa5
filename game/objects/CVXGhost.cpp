// The ghost: its death-magic step, the values all ghosts share, its saved
// form and its registration.

#include "game/objects/CVXGhost.h"

#include <algorithm>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/ObjectSeams.h"
#include "game/objects/UnitKinds.h"
#include "game/objects/UnitThreadIds.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

TVXGhostConstants g_GhostConstants;

namespace {

i32 GhostGamePlayInt(const CHashIni* constants, const char* key, i32 fallback) {
  i32 value = 0;
  if (!constants || constants->GetInt("GamePlay", key, value)) return fallback;
  return value;
}

// Whether the unit's class lets ghosts hurt it ("damaged_by_ghost" set and
// not 0; a class that never says counts as 0).
bool GhostCanHurt(const CVXUnit& unit) {
  const CVXScriptClass* scriptClass = unit.GetScriptClass();
  return scriptClass && scriptClass->damagedByGhost != CLASS_INT_UNSET && scriptClass->damagedByGhost != 0;
}

}  // namespace

void ReadGhostConstants() {
  const CHashIni* constants = g_CmdGame->Constants();
  g_GhostConstants.minHealthPercent =
      GhostGamePlayInt(constants, GHOST_MIN_HEALTH_KEY, GHOST_DEFAULT_MIN_HEALTH_PERCENT);
  g_GhostConstants.damage = GhostGamePlayInt(constants, GHOST_DAMAGE_KEY, GHOST_DEFAULT_DAMAGE);
}

i32 GhostDrainAmount(i32 health, i32 maxhealth, i32 minPercent, i32 damage) {
  // 64 bits: a large maximum times the percentage must not wrap.
  const i64 floor = i64{maxhealth} * minPercent / 100;
  const i64 amount = std::min<i64>(damage, i64{health} - floor);
  return amount <= 0 ? 0 : static_cast<i32>(amount);
}

CVXGhost::CVXGhost(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXUnit(scriptClass, handleKind, timerManager) {
  ReadGhostConstants();
}

CVXGhost::~CVXGhost() {
  if (handle != HANDLE_NONE) ForgetDamageMagicSource(handle);
}

// ------------------------------------------------------------ virtual operations

void CVXGhost::Persist(CVXPersistStream& stream) {
  CVXUnit::Persist(stream);
  if (!stream.loading) return;
  RefuseForeignUnitThreads(*this, {GHOST_THREAD_ID});
  if (g_GhostConstants.minHealthPercent != 0 && g_GhostConstants.damage != 0) return;
  const TVXGhostConstants saved = g_GhostConstants;
  ReadGhostConstants();
  if (saved.minHealthPercent != 0) g_GhostConstants.minHealthPercent = saved.minHealthPercent;
  if (saved.damage != 0) g_GhostConstants.damage = saved.damage;
}

void CVXGhost::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_UNIT_THREAD_CASES
    case GHOST_THREAD_ID:
      GhostThread(thread);
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXGhost::GhostThread(TVXThread& thread) {
  // A template or a dead ghost lets its record end: the step stops.
  if ((dwFlags & SCRIPTOBJ_TEMPLATE) || IsDead()) return;
  const THandle self = handle;
  (void)DeathMagicStep();
  // A victim's death scripts may have taken the ghost away, record and all.
  if (HandleGet(self) != this) return;
  (void)RescheduleThreadDelay(thread, GHOST_STEP_DELAY);
}

void CVXGhost::InitMaxScripts() {
  CVXUnit::InitMaxScripts();
  (void)SetFlag(UNITFLAG_FEEDS, false);
  if (g_WorldMode->IsEditor() || !GetThreadManager()) return;
  (void)SetThreadDelay(GHOST_THREAD_ID, GHOST_STEP_DELAY);
}

CVXMapObj* CVXGhost::Clone() {
  auto* copy = new CVXGhost(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

// ------------------------------------------------------------ the step

i32 CVXGhost::DeathMagicStep() {
  if ((dwFlags & SCRIPTOBJ_TEMPLATE) || IsDead()) return 0;
  const THandle self = handle;
  const CVXPlayer* owner = GetPlayer();
  const u32 mask = owner ? owner->enemyflags : 0;
  // The walk first, the blows after: a victim's death may change the cells.
  std::vector<THandle> counted;
  if (g_CurrentMap && mask != 0) {
    g_CurrentMap->VisitObjectsInArea(TCircleArea(Pos.x, Pos.y, range), mask, [&](CVXMapObj* object) {
      counted.push_back(object->handle);
      return true;
    });
  }
  i32 victims = 0;
  const i32 ownerIndex = GetPlayerIndex();
  for (THandle candidate : counted) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(candidate));
    if (!unit || !(unit->dwFlags & MAPOBJ_UNIT) || !(unit->dwFlags & mask) || !GhostCanHurt(*unit)) continue;
    if (!unit->AcceptsDamageMagic(self)) continue;
    // Bound from here on, even when nothing is taken.
    unit->ArmDamageMagicReset(self);
    const i32 amount =
        GhostDrainAmount(unit->health, unit->maxhealth, g_GhostConstants.minHealthPercent, g_GhostConstants.damage);
    if (amount <= 0) continue;
    if (!unit->HasFlag(UNITFLAG_FEEDBACK)) g_ObjectMarks->AttachMark(GHOST_MARK_CLASS, *unit);
    const i32 victimOwner = unit->GetPlayerIndex();
    (void)unit->Damage(amount);
    g_CombatGame->NoteDamage(ownerIndex, victimOwner, amount);
    ++victims;
    // A victim's death scripts may take the ghost away.
    if (HandleGet(self) != this) return victims;
  }
  if (victims > 0 && (dwFlags & MAPOBJ_RESTRICTED)) SetVisible(true);
  return victims;
}

// ------------------------------------------------------------ registration

CVXMapObj* MakeGhost(CVXScriptClass& scriptClass) { return new CVXGhost(&scriptClass); }

void RegisterGhostClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXGhost::CLASS_ID, &MakeBlank<CVXGhost>);
}

std::unique_ptr<CVXUnitKindServices> MakeGhostServices() { return MakeUnitKindRow("CVXGhost", &MakeGhost); }
