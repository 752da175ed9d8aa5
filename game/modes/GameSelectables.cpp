/*
 * Turns an object handle into the type, kind, owner and class that a selection works with. The
 * unit flag is tested first, then the building flag, then the cast to an item holder, and the
 * first match decides.
 */
#include "game/modes/GameSelectables.h"

#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "zovm/base/SyncGuard.h"

bool CVXGameSelectables::Classify(THandle handle, TVXSelectable& out) {
  auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
  if (!object || !object->GetScriptClass()) return false;
  if (object->IsDead()) {
    // Refused, yet still of its class.
    out.scriptClass = object->GetScriptClass();
    return false;
  }
  // Filled locally and copied out at the end, so an object of no selectable kind leaves out
  // untouched.
  TVXSelectable what;
  if (object->dwFlags & MAPOBJ_UNIT) {
    const auto* unit = ObjectCast<CVXUnit>(object);
    what.type = SELECTION_UNITS;
    what.armyHero = unit ? static_cast<THandle>(unit->hero) : HANDLE_NONE;
    // The hero flag alone is not enough: a hero whose own hero handle is set counts as an ordinary
    // unit.
    const bool freeHero = (object->dwFlags & MAPOBJ_HERO) && what.armyHero == HANDLE_NONE;
    what.kind = freeHero ? SELECTION_KIND_HERO : SELECTION_KIND_UNIT;
  } else if (object->dwFlags & MAPOBJ_BUILDING) {
    what.type = SELECTION_SINGLE;
    what.kind = SELECTION_KIND_BUILDING;
  } else if (ObjectCast<CVXItemHolder>(object)) {
    what.type = SELECTION_SINGLE;
    what.kind = SELECTION_KIND_ITEM_HOLDER;
  } else {
    return false;
  }
  what.scriptClass = object->GetScriptClass();
  what.owner = object->GetPlayer();
  out = what;
  return true;
}
