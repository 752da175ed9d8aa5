#pragma once

#include "game/modes/GameTransport.h"
#include "zovm/base/CObject.h"

// What a machine needs before its multiplayer game starts: the transport's
// configuration and its own entry in the peer table.

ZV_ERROR_WORD(ERR_TRANSPORT_NOCONFIG, "TRANSPORTNOCONFIG");
ZV_ERROR_WORD(ERR_TRANSPORT_NOSELF, "TRANSPORTNOSELF");
// No session key was handed out for the game (CurrentTransportSession).
ZV_ERROR_WORD(ERR_TRANSPORT_NOSESSION, "TRANSPORTNOSESSION");

// The own address named at start-up ("-netaddr=a.b.c.d", IPv4 with the first
// dotted number in the highest byte); 0: none. With it several machines
// share one host (each on its own 127.0.0.x): the transport takes the table
// entry with this address as its own and binds its socket to it. Without it
// the own entry is the first naming one of the host's addresses.
void SetTransportOwnAddress(u32 address);
u32 TransportOwnAddress();

// The slot of the own entry of a peer table (entries as the settings keep
// them, the first dotted number in the lowest byte); -1 for none.
i32 FindOwnPeerSlot(const TPeerAddresses& peers);

// TRANSPORTNOCONFIG when the configuration cannot be read, TRANSPORTNOSELF when no entry
// of the table is this machine's; null when the game may start.
[[nodiscard]] TErrorId CheckTransportStart(const TPeerAddresses& peers, const char* configPath);
