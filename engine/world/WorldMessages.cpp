#include "engine/world/WorldMessages.h"

#include "zovm/base/SyncGuard.h"

TMessage<> g_MapBoundsChanged("map bounds changed", EMessageReach::SYNCHRONISED);
TMessage<CVXMapObj&> g_ObjectCreated("object created", EMessageReach::SYNCHRONISED);
TMessage<CVXMapObj&> g_ObjectDestroyed("object destroyed", EMessageReach::SYNCHRONISED);
TMessage<> g_GameStarted("game started", EMessageReach::SYNCHRONISED);
TMessage<> g_GameClosed("game closed", EMessageReach::SYNCHRONISED);
TMessage<i32> g_LocalPlayerChanged("local player changed", EMessageReach::LOCAL);
