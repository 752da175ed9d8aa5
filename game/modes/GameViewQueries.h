#pragma once

#include <optional>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXWaterSteps.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/ViewServices.h"
#include "zovm/base/SeamServices.h"

class CVXBasicGame;

// What the running game answers the map view, its panels and the fog about
// its objects and players: the game's speed, whether an object is dead, its
// owner's colour, the sight that reveals the fog, the owners' relations to
// the local player, arrow shots, units that leave no ripples and the ends of
// units' paths. The game's command services hold one; an interface that
// something answers already when the game starts (tests' fakes) is left to it.
class CVXGameViewQueries : public IVXViewSettings,
                           public IVXMapObjectQueries,
                           public IVXFogQueries,
                           public IVXWaterStepQueries,
                           public IVXTranslucentQueries {
 public:
  explicit CVXGameViewQueries(CVXBasicGame& owner);
  CVXGameViewQueries(const CVXGameViewQueries&) = delete;
  CVXGameViewQueries& operator=(const CVXGameViewQueries&) = delete;

  // IVXViewSettings: the game time's speed (game-time units per second).
  i32 GameSpeed() override;

  // IVXMapObjectQueries: a script object with health 0 is dead; its owner's
  // colour is the owner's player record "color" (none for an object without
  // an owner in play).
  bool IsDead(CVXMapObj& object) override;
  std::optional<u16> OwnerColour(CVXMapObj& object) override;

  // IVXFogQueries: a live script object reveals with its own sight (scripts
  // change it), anything else with none; the relation entry of the unit's
  // owner towards the local player; CVXArrowShot objects.
  i32 ObjectSight(CVXMapObj& object) override;
  u32 OwnerRelation(CVXMapObj& unit) override;
  bool IsArrowShot(CVXMapObj& object) override;

  // IVXWaterStepQueries: flying units (unit flag 0x400000) leave no ripples.
  bool NoWaterSteps(CVXMapObj& unit) override;

  // IVXTranslucentQueries: the end of a unit's path.
  bool PathDestination(CVXMapObj& unit, TPoint* destination) override;

 private:
  CVXBasicGame& game;
  std::optional<TServiceRegistration<IVXViewSettings>> settingsRegistration;
  std::optional<TServiceRegistration<IVXMapObjectQueries>> objectsRegistration;
  std::optional<TServiceRegistration<IVXFogQueries>> fogRegistration;
  std::optional<TServiceRegistration<IVXWaterStepQueries>> waterRegistration;
  std::optional<TServiceRegistration<IVXTranslucentQueries>> translucentRegistration;
};
