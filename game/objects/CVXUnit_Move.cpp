// The unit's movement: its path and walk step, the Goto family, Stop and the
// formation moves, path queries, holders, the army link, walk animations.

#include "engine/world/CVXPath.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"

#include "zovm/base/SyncGuard.h"

TService<IVXUnitArmies> g_UnitArmies;

bool IVXUnitArmies::IsMoving(CVXUnit& hero) { return hero.path != nullptr; }

void CVXUnit::SetPath(CVXPath* newPath) {
  if (newPath == path) return;
  delete path;
  path = newPath;
}

void CVXUnit::LeaveHolder() {
  if (holder == HANDLE_NONE) return;
  const THandle left = holder;
  holder = HANDLE_NONE;
  g_UnitHolders->LeaveHolder(left, handle);
}

CVXUnit* CVXUnit::GetHero() const {
  if (hero == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXUnit>(HandleGet(hero));
}

bool CVXUnit::AttachHero(CVXUnit* newHero) {
  (void)newHero;
  return false;
}

void CVXUnit::DetachHero() { hero = HANDLE_NONE; }

void CVXUnit::LeaveFormation() { FormSlot.reset(); }
