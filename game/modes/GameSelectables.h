#pragma once

#include "game/services/CVXSelection.h"

// What the running game's objects are to a selection: a unit (a hero that
// serves in no army apart), a building or an item holder, with its army's
// hero, script class and owner's record. Null, dead and classless objects,
// and every other script object, are never selected (a dead object still
// gives its class). Whether the selecting player may command the object is
// the selection's own test on the owner's relations.
class CVXGameSelectables : public IVXSelectables {
 public:
  bool Classify(THandle handle, TVXSelectable& out) override;
};
