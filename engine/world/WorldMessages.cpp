/*
 * Binds the world's events to process signals, each made with a name and a reach. The references
 * are bound during static initialisation, so an initialiser in another file that may run earlier
 * must not use them.
 */
#include "engine/world/WorldMessages.h"

#include "zovm/base/ProcessSignal.h"
#include "zovm/base/SyncGuard.h"

TSignal<>& g_MapBoundsChanged = MakeProcessSignal<>("map bounds changed", EMessageReach::SYNCHRONISED);
TSignal<CVXMap&>& g_MapDestroying = MakeProcessSignal<CVXMap&>("map destroying", EMessageReach::SYNCHRONISED);
TSignal<CVXMapObj&>& g_ObjectCreated = MakeProcessSignal<CVXMapObj&>("object created", EMessageReach::SYNCHRONISED);
TSignal<CVXMapObj&>& g_ObjectDestroyed = MakeProcessSignal<CVXMapObj&>("object destroyed", EMessageReach::SYNCHRONISED);
TSignal<>& g_GameStarted = MakeProcessSignal<>("game started", EMessageReach::SYNCHRONISED);
TSignal<>& g_GameClosed = MakeProcessSignal<>("game closed", EMessageReach::SYNCHRONISED);
// The one LOCAL signal here; the others are SYNCHRONISED.
TSignal<i32>& g_LocalPlayerChanged = MakeProcessSignal<i32>("local player changed", EMessageReach::LOCAL);
