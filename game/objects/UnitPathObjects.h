#pragma once

#include "engine/world/PathServices.h"
#include "zovm/base/SeamServices.h"

// What the paths ask of script objects and units: health, a unit's movement
// path, formation slot and walk step, the game's synchronised draws, map
// positions (a unit inside a holder stands at its holder), the AI's notice of
// a destination, gates parting a member from its formation, unit flags.
// CVXScriptObjServices holds one while it lives. Main thread only.
class CVXUnitPathObjects : public IVXPathObjects {
 public:
  CVXUnitPathObjects() = default;
  CVXUnitPathObjects(const CVXUnitPathObjects&) = delete;
  CVXUnitPathObjects& operator=(const CVXUnitPathObjects&) = delete;

  // A script object's health; other map objects live (1).
  i32 Health(CVXMapObj& object) override;
  // The unit's CVXPathRetry, null for others.
  CVXPathRetry* MovementPath(CVXMapObj& unit) override;
  // A unit's formation and slot point (formation null when in none); false
  // for other objects.
  bool FormationSlot(CVXMapObj& unit, TFormationSlot& out) override;
  // The unit's walk cycle: distance and duration (at least 1).
  i32 StepSize(CVXMapObj& unit) override;
  u32 StepTime(CVXMapObj& unit) override;
  // The game's synchronised generator.
  i32 SyncRandom(i32 low, i32 high) override;
  // Whether a's owner counts b's owner as an ally (relation bit 0); map
  // objects that are no script objects are allied.
  bool IsAllied(CVXMapObj& a, CVXMapObj& b) override;
  // The AI hears the destination (g_UnitGame).
  void OnPathSet(CVXMapObj& unit, TPoint destination) override;
  // CVXScriptObj::GetMapPos.
  TPoint MapPos(CVXMapObj& object) override;
  // The member drops all its commands and leaves its hero.
  void LeaveFormation(CVXMapObj& unit) override;
  // Clears bits of the unit flag word.
  void ClearUnitFlags(CVXMapObj& unit, u32 flags) override;

 private:
  TServiceRegistration<IVXPathObjects> registration{g_PathObjects, *this};
};
