#pragma once

#include "zovm/base/Types.h"

// The machines of a network game: peers 0 to 7, each playing the player of
// its number. The sockets and the game's transport share the count.
inline constexpr u32 TRANSPORT_PEER_COUNT = 8;
