/*
 * Defines the service slots of the queries and the default answers that need the map object's full
 * type.
 */
#include "game/queries/QueryHooks.h"

#include <bit>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMapObj.h"

#include "zovm/base/SyncGuard.h"

TService<IVXQueryObjects> g_QueryObjects;
TService<IVXQueryProgram> g_QueryProgram;
TService<IVXQueryKinds> g_QueryKinds;
TService<IVXAdventureParty> g_AdventureParty;

bool IVXQueryKinds::IsScriptObject(CVXMapObj* object) { return object && object->GetScriptClass(); }

i32 IVXQueryKinds::GetOwnerIndex(CVXMapObj* object) {
  // Only the low 16 bits are owners: flags 0x80006 leave 6, whose lowest set bit gives index 1.
  const u32 owners = object ? object->dwFlags & 0xFFFFu : 0;
  return owners ? std::countr_zero(owners) : -1;
}

bool IVXQueryKinds::IsInSight(CVXMapObj* centre, CVXMapObj* object) {
  const i64 sight = GetSight(centre);
  if (sight <= 0) return false;
  // Widened to 64 bits before subtracting, so distant points cannot overflow the squares.
  const i64 dx = i64{object->GetPos().x} - centre->GetPos().x;
  const i64 dy = i64{object->GetPos().y} - centre->GetPos().y;
  return dx * dx + dy * dy <= sight * sight;
}

ThreadManager* QuerySyncManager() { return g_GameTimers ? &g_GameTimers->syncManager : nullptr; }
