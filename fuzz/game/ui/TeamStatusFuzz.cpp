// Feeds bytes to the team status panel's saved block ("teamstatus": the
// score mode, the 17 announcement sets, the status lines) as a load reads
// it. What loads must save, load and save again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "engine/core/GameTimers.h"
#include "game/services/Announcements.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  // The wheels the saved part names, as a running game has them.
  static CGameTimers timers(nullptr);
  g_GameTimers = &timers;
  Bytes once;
  {
    CVXTeamStatus status;
    if (PersistLoad(status, Bytes(data, data + size))) return 0;
    once = PersistSave(status);
  }
  // The first panel is gone before the second loads, as in a game loaded
  // afresh: a saved handle belongs to one object at a time, so a second
  // panel beside the first would rightly be refused it.
  CVXTeamStatus again;
  if (PersistLoad(again, once)) __builtin_trap();
  if (PersistSave(again) != once) __builtin_trap();
  return 0;
}
