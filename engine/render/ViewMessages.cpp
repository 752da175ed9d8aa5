#include "engine/render/ViewMessages.h"

#include "zovm/base/SyncGuard.h"

TSignal<const TRect&, const TRect&> g_ViewMoved("view moved", EMessageReach::LOCAL);
