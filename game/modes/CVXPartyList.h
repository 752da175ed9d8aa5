#pragma once

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

class CVXUnit;
class CVXArea;
class CVXScriptObj;

// The adventure's party carried from one map to the next: the party's units
// are stored (with their names, groups, armies and numbered group 3) when a
// map is left and placed again on the map that is entered.
class CVXPartyList : public CObject {
  ZV_CLASS(CVXPartyList, CObject)

 public:
  CVXPartyList();
  ~CVXPartyList() override;
  CVXPartyList(const CVXPartyList&) = delete;
  CVXPartyList& operator=(const CVXPartyList&) = delete;

  // Takes the game's party off the map into the list.
  void Store();
  // Notes the names and groups a party unit is registered under (before
  // the handle swap).
  void CollectNames(CVXUnit& unit);
  // Places the stored units in the area (points at least minDistance apart).
  void Place(CVXArea& area, i32 minDistance);
  // Places the stored units around a town hall.
  void PlaceAtTownHall(CVXScriptObj* townHall);
  // True when nothing is held.
  bool Empty() const;
  // Lets go of everything held without placing it.
  void Release();
};
