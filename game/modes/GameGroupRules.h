#pragma once

#include "game/objects/GroupFunctions.h"
#include "zovm/base/SeamServices.h"

// The running game's answers to the group functions: the difficulty of the
// game being played (its settings' value, kept by the game from its start
// and saved with it). Registered while it lives; the game modules hold one.
class CVXGameGroupRules : public IVXGroupGame {
 public:
  CVXGameGroupRules();
  CVXGameGroupRules(const CVXGameGroupRules&) = delete;
  CVXGameGroupRules& operator=(const CVXGameGroupRules&) = delete;

  // The running game's difficulty; -1 while none runs.
  i32 Difficulty() override;

 private:
  TServiceRegistration<IVXGroupGame> registration;
};
