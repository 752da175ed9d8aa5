#include "game/modes/UserInput.h"

#include <map>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "game/modes/CVXBasicGame.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"

#include "zovm/base/SyncGuard.h"

TService<IVXUserInput> g_UserInput;

// The block of an idle input: its three selections empty and the local
// player's, not blocked, no one-time commands. A load reads and drops it.
void IVXUserInput::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "UserInput");
  CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  CVXSelection pending(local);
  CVXSelection current(local);
  CVXSelection sent(local);
  pending.Persist(stream);
  current.Persist(stream);
  sent.Persist(stream);
  i32 blocked = 0;
  stream.PersistInt(blocked, nullptr);
  std::map<i32, u8> oneTimeCmds;
  PersistOneTimeCmdMap(stream, oneTimeCmds);
}
