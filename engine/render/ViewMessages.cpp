/*
 * Defines the signal for a moved or resized view, delivered locally only.
 */
#include "engine/render/ViewMessages.h"

#include "zovm/base/ProcessSignal.h"
#include "zovm/base/SyncGuard.h"

TSignal<const TRect&, const TRect&>& g_ViewMoved = MakeProcessSignal<const TRect&, const TRect&>("view moved", EMessageReach::LOCAL);
