#include "game/modes/UserInput.h"

#include "engine/core/CVXPersistStream.h"

#include "zovm/base/SyncGuard.h"

TService<IVXUserInput> g_UserInput;

void IVXUserInput::Persist(CVXPersistStream& /*stream*/) {}
