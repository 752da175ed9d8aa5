#include "game/modes/CVXPartyList.h"

#include "zovm/base/SyncGuard.h"

CVXPartyList::CVXPartyList() = default;

CVXPartyList::~CVXPartyList() { Release(); }

void CVXPartyList::Store() {}

void CVXPartyList::CollectNames(CVXUnit& unit) { (void)unit; }

void CVXPartyList::Place(CVXArea& area, i32 minDistance) {
  (void)area;
  (void)minDistance;
}

void CVXPartyList::PlaceAtTownHall(CVXScriptObj* townHall) { (void)townHall; }

bool CVXPartyList::Empty() const { return true; }

void CVXPartyList::Release() {}
