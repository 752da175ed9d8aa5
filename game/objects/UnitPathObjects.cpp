/*
 * Answers the path code's questions about map objects by casting each one to the script object or
 * unit behind it. Where the cast fails the answer is a neutral one, such as health 1, no path,
 * step 0 or duration 1, so a caller may ask about map objects of other kinds. Random draws and
 * notices of a destination pass straight on to the game's global services.
 */
#include "game/objects/UnitPathObjects.h"

#include <algorithm>

#include "engine/world/CVXPathRetry.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"

#include "zovm/base/SyncGuard.h"

i32 CVXUnitPathObjects::Health(CVXMapObj& object) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  return scriptObject ? scriptObject->health : 1;
}

CVXPathRetry* CVXUnitPathObjects::MovementPath(CVXMapObj& unit) {
  auto* self = ObjectCast<CVXUnit>(&unit);
  return self ? ObjectCast<CVXPathRetry>(self->path) : nullptr;
}

bool CVXUnitPathObjects::FormationSlot(CVXMapObj& unit, TFormationSlot& out) {
  auto* self = ObjectCast<CVXUnit>(&unit);
  if (!self) return false;
  // Cleared before the slot is read, so that a unit in no formation does not answer with what the
  // caller's variable held before.
  out = {};
  if (self->FormSlot) out = {self->FormSlot->formation, self->FormSlot->sample};
  return true;
}

i32 CVXUnitPathObjects::StepSize(CVXMapObj& unit) {
  auto* self = ObjectCast<CVXUnit>(&unit);
  return self ? self->GetWalkDistance() : 0;
}

u32 CVXUnitPathObjects::StepTime(CVXMapObj& unit) {
  auto* self = ObjectCast<CVXUnit>(&unit);
  // A walk duration of 0 is raised to 1, while 600 stays 600.
  return self ? std::max<u32>(1, self->GetWalkDuration()) : 1;
}

i32 CVXUnitPathObjects::SyncRandom(i32 low, i32 high) { return g_CmdGame->SyncRange(low, high); }

void CVXUnitPathObjects::OnPathSet(CVXMapObj& unit, TPoint destination) { g_UnitGame->AIOnPathSet(unit, destination); }

TPoint CVXUnitPathObjects::MapPos(CVXMapObj& object) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  if (!scriptObject) return object.Pos;
  TPoint at;
  scriptObject->GetMapPos(at);
  return at;
}

void CVXUnitPathObjects::LeaveFormation(CVXMapObj& unit) {
  auto* self = ObjectCast<CVXUnit>(&unit);
  if (!self) return;
  // The cancelled command's finish script may erase the unit.
  const THandle handle = self->handle;
  self->ClearCommands(true);
  // After ClearCommands the pointer may dangle, so it is only compared until the handle table
  // confirms that it still names this unit.
  if (HandleGet(handle) == self) self->DetachHero();
}

bool CVXUnitPathObjects::IsAllied(CVXMapObj& a, CVXMapObj& b) {
  const auto* first = ObjectCast<CVXScriptObj>(&a);
  const auto* second = ObjectCast<CVXScriptObj>(&b);
  if (!first || !second) return true;
  return !first->IsEnemy(*second);
}

void CVXUnitPathObjects::ClearUnitFlags(CVXMapObj& unit, u32 flags) {
  if (auto* self = ObjectCast<CVXUnit>(&unit)) (void)self->SetFlag(flags, false);
}
