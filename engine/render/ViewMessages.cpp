#include "engine/render/ViewMessages.h"

#include "zovm/base/SyncGuard.h"

TMessage<const TRect&, const TRect&> g_ViewMoved("view moved", EMessageReach::LOCAL);
