/*
 * Answers the questions of the view, its panels and the fog by casting the map object to the game
 * type that holds the answer and reading it at the time of the call. An object of another type
 * gets a neutral answer (false, 0 or nothing) instead of an error. The colour and relation
 * questions share one lookup, which goes from the object to its player index and on to the game's
 * record.
 */
#include "game/modes/GameViewQueries.h"

#include "engine/world/CVXPath.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameObjectServices.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The player record of a script object's owner; null for other objects and
// owners outside play.
const CVXPlayer* OwnerRecord(CVXBasicGame& game, CVXMapObj& object) {
  const auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  // Other objects get -1, so they fail the same range test as owners outside play. The test has to
  // precede the cast to u32, which would turn -1 into 4294967295.
  const i32 owner = scriptObject ? scriptObject->GetPlayerIndex() : -1;
  if (owner < 0 || owner >= PLAYER_COUNT) return nullptr;
  return game.GetPlayer(static_cast<u32>(owner));
}

}  // namespace

CVXGameViewQueries::CVXGameViewQueries(CVXBasicGame& owner) : game(owner) {
  // Each interface is offered separately, so one that is already answered does not keep this
  // object from the other four.
  RegisterUnlessAnswered<IVXViewSettings>(settingsRegistration, g_ViewSettings, *this);
  RegisterUnlessAnswered<IVXMapObjectQueries>(objectsRegistration, g_MapObjectQueries, *this);
  RegisterUnlessAnswered<IVXFogQueries>(fogRegistration, g_FogQueries, *this);
  RegisterUnlessAnswered<IVXWaterStepQueries>(waterRegistration, g_WaterStepQueries, *this);
  RegisterUnlessAnswered<IVXTranslucentQueries>(translucentRegistration, g_TranslucentQueries, *this);
}

i32 CVXGameViewQueries::GameSpeed() { return game.gameTime.speed; }

bool CVXGameViewQueries::IsDead(CVXMapObj& object) {
  const auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  return scriptObject && scriptObject->IsDead();
}

std::optional<u16> CVXGameViewQueries::OwnerColour(CVXMapObj& object) {
  const CVXPlayer* owner = OwnerRecord(game, object);
  if (!owner) return std::nullopt;
  // Drops the top bit and keeps the lower 15: 0xFFFF becomes 0x7FFF.
  return static_cast<u16>(owner->color & 0x7FFF);
}

i32 CVXGameViewQueries::ObjectSight(CVXMapObj& object) {
  const auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  // Death is tested before the sight is read, so whatever value a dead object still holds reveals
  // nothing.
  if (!scriptObject || scriptObject->IsDead()) return 0;
  return scriptObject->sight;
}

u32 CVXGameViewQueries::OwnerRelation(CVXMapObj& unit) {
  const CVXPlayer* owner = OwnerRecord(game, unit);
  const CVXPlayer* local = game.GetLocalPlayer();
  // The local player's ID becomes an index below, so it must be in range first; a missing record
  // on either side gives 0.
  if (!owner || !local || local->ID < 0 || local->ID >= PLAYER_COUNT) return 0;
  return owner->relations[local->ID];
}

bool CVXGameViewQueries::IsArrowShot(CVXMapObj& object) { return ObjectCast<CVXArrowShot>(&object) != nullptr; }

bool CVXGameViewQueries::NoWaterSteps(CVXMapObj& unit) {
  const auto* walker = ObjectCast<CVXUnit>(&unit);
  return walker && walker->HasFlag(UNITFLAG_IN_AIR);
}

bool CVXGameViewQueries::PathDestination(CVXMapObj& unit, TPoint* destination) {
  auto* walker = ObjectCast<CVXUnit>(&unit);
  // The destination is written only when a path exists, so callers must check the result before
  // using it.
  if (!walker || !walker->path) return false;
  *destination = walker->path->GetEndPoint();
  return true;
}
