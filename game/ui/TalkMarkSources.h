#pragma once

#include "game/buildings/CVXCFBMan.h"

// What the conversation marks see of the running game: the local player's
// selection in the user input, and the talks scripts wait for in the talk
// wait list (none without a world).
class CVXTalkMarkSourcesGame : public IVXTalkMarkSources {
 public:
  bool GetSelection(ObjList& out) override;
  void GetTalkSources(ObjList& out) override;
  void GetTalkTargets(THandle source, ObjList& out) override;
};
