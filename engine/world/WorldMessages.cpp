#include "engine/world/WorldMessages.h"

#include "zovm/base/SyncGuard.h"

TSignal<> g_MapBoundsChanged("map bounds changed", EMessageReach::SYNCHRONISED);
TSignal<CVXMap&> g_MapDestroying("map destroying", EMessageReach::SYNCHRONISED);
TSignal<CVXMapObj&> g_ObjectCreated("object created", EMessageReach::SYNCHRONISED);
TSignal<CVXMapObj&> g_ObjectDestroyed("object destroyed", EMessageReach::SYNCHRONISED);
TSignal<> g_GameStarted("game started", EMessageReach::SYNCHRONISED);
TSignal<> g_GameClosed("game closed", EMessageReach::SYNCHRONISED);
TSignal<i32> g_LocalPlayerChanged("local player changed", EMessageReach::LOCAL);
