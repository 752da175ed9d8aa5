#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

class CVXUnit;
class CVXArea;
class CVXScriptObj;

// The adventure's party on its way from one map to the next. Store takes the
// party units of the game off the map, leaving in the store bin a copy of
// each that keeps the unit's handle (and with it the unit's groups and name
// on the map left); Place puts the units back inside an area of the map
// entered, each taking back the handle of its stored copy when that map's
// store bin holds one, and rebuilds names, groups, armies and the local
// player's numbered groups. Between the two the units live only here: off
// the map, without a handle. Main thread only; not persistent.
class CVXPartyList : public CObject {
  ZV_CLASS(CVXPartyList, CObject)

 public:
  CVXPartyList();
  // Release.
  ~CVXPartyList() override;
  CVXPartyList(const CVXPartyList&) = delete;
  CVXPartyList& operator=(const CVXPartyList&) = delete;

  // Takes the game's party off the map into the list (the game's party list
  // itself is left for the caller to empty). Missing and dead objects and
  // objects that are no units stay where they are.
  void Store();
  // Appends to the unit's names the groups (flag 1) and object names (flag
  // 0) it belongs to, in registry order.
  void CollectNames(CVXUnit& unit);
  // Places the stored units at points of the area, the points at least
  // minDistance from its centre, and empties the list.
  void Place(CVXArea& area, i32 minDistance);
  // Places the party around a town hall: a circle of the hall's class
  // "sight" around it, at least the class's "radius" from its centre.
  // Nothing for none.
  void PlaceAtTownHall(CVXScriptObj* townHall);
  // Puts the stored units back where each stood on the map they left, each
  // taking back the handle its copy kept (a move that could not leave the
  // map), and empties the list.
  void ReturnToMap();
  // True when no unit is held.
  bool Empty() const;
  // Deletes the units held without placing them and empties the list.
  void Release();

  // A stored unit and the map position it left.
  struct TPosition {
    TPoint pos;
    CVXUnit* unit = nullptr;
    // The handle the unit left behind with its copy in the store bin.
    THandle copyHandle = HANDLE_NONE;
  };
  // A name the unit was registered under; group true for a group name.
  using TNames = std::vector<std::pair<std::string, bool>>;

  const std::vector<TPosition>& GetPositions() const { return positions; }
  const TNames* GetNames(const CVXUnit& unit) const;

 private:
  // The unit's object name: the last name collected with flag 0 ("" none).
  std::string ObjectName(CVXUnit& unit) const;
  // Puts one unit on the map at point, taking over the handle of its stored
  // copy when there is one.
  void PlaceUnit(CVXUnit& unit, TPoint point, CVXUnit* stored);
  // Empties the list once its units are placed.
  void ForgetPlaced();
  void ReRegisterNames(CVXUnit& unit);
  void AttachHeroes();
  void RestoreNumberedGroups();

  std::vector<TPosition> positions;
  std::map<const CVXUnit*, TNames> names;
  // The units of each of the local player's numbered groups 0-9.
  std::array<std::vector<CVXUnit*>, 10> groups;
  // (unit, hero) of the party units whose hero travels too, in party order.
  std::vector<std::pair<CVXUnit*, CVXUnit*>> heroes;
};
