#pragma once

#include "game/modes/TVXGameTime.h"

class CVXPersistStream;

// The feeding wheel of the current map as the game's clock drives it: due
// at the wheel's next quantum (never without a current map or wheel), and
// its step is one quantum. The game holds one for its life.
class CVXMapFeedingClock : public CVXGameTimeFeeding {
 public:
  u32 GetNextDueTime() const override;
  void Step() override;
};

// The current map's wheel in a save: present, it is saved or read; absent
// from the save (older saves), the wheel is emptied and starts at now.
void PersistMapFeeder(CVXPersistStream& stream, bool inSave, u32 now);
