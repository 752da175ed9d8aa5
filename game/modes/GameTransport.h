#pragma once

#include <array>
#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"
#include "zovm/base/TransportPeers.h"
#include "zovm/base/Types.h"

class CMessageHeap;
class CVXBasicGame;
class CVXCmdPump;

// The event a multiplayer game's frame hands its transport when the game's
// clock has reached the end of the current tick (its three further
// arguments are -1).
inline constexpr i32 TRANSPORT_EVENT_TICK_DUE = 4;
// The machines of a multiplayer game: one IPv4 address per player slot, in
// host order (127.0.0.2 is 0x7F000002), 0 for none.
using TPeerAddresses = std::array<u32, TRANSPORT_PEER_COUNT>;

// The network side of a multiplayer game: it exchanges the machines'
// commands and decides when each tick runs, at the same tick everywhere.
// Made by the game's start over its command pump (g_TransportFactory),
// deleted by its close. Main thread only.
class IVXTransport {
 public:
  virtual ~IVXTransport() = default;
  // Why the transport cannot run (the game's start fails with it); null when
  // it can.
  virtual TErrorId StartError() const { return nullptr; }
  // Receives what the peers sent since the last poll; a tick that was due
  // and waited for them may run now.
  virtual void TransportPoll() = 0;
  // An event for the transport (TRANSPORT_EVENT_TICK_DUE: the local clock
  // reached the tick's end); other kinds are the network's own.
  virtual void ProcessPacket(i32 kind, i32 arg1, i32 arg2, i32 arg3) = 0;
  // Runs the next tick of the game when every machine's part of it is in.
  virtual void AdvanceTick() = 0;
  // Asks every machine to switch the pause at a tick they share; value
  // travels with the request. A pending request is overwritten.
  virtual void SetPauseRequest(i32 value) = 0;
  virtual i32 PauseRequested() const = 0;
  virtual i32 RequestedPauseValue() const = 0;
  // Says goodbye to the peers; nothing is sent or received afterwards.
  virtual void TransportClose() = 0;
  // One bit per peer still connected (never the own machine's); 0 when
  // playing alone.
  virtual u8 ConnectedPeerMask() const = 0;
  // One bit per player slot (0-7) still in the game.
  virtual u8 ActivePlayerMask() const = 0;
  virtual void ClearActivePlayer(i32 player) = 0;
  // The player slots given to other machines at the start (the lobby's
  // record of who joins).
  virtual u8 LobbyPlayerMask() const = 0;
  // Handles the players that left since the last call (their bits leave
  // the active mask, a console line each).
  virtual void TransportPlayerDropped() = 0;
  // What the transport adds to the names of the run's logs.
  virtual const char* LogStemPart() const = 0;
  // The local game ran its last tick and runs no more (a run to a tick
  // count): called again and again until it answers true, before the
  // transport closes. Meanwhile the peers' datagrams are taken in and their
  // requests answered, so a peer that lost a record of this machine still
  // gets it and need not split the network.
  virtual bool ServeLastTick() {
    TransportPoll();
    return true;
  }
};

// Who makes the transport of a multiplayer game. Without a network linked
// into the program there is none: the game then runs no ticks.
class IVXTransportFactory {
 public:
  virtual ~IVXTransportFactory() = default;
  virtual std::unique_ptr<IVXTransport> CreateTransport(const TPeerAddresses& /*peers*/, CVXCmdPump& /*pump*/,
                                                        CVXBasicGame& /*game*/, CMessageHeap* /*queue*/) {
    return nullptr;
  }
  // The lobby's connection, deleted when a multiplayer game quits (none
  // while the lobby is not linked in).
  virtual void DeleteLobbyConnection() {}
};
extern TService<IVXTransportFactory> g_TransportFactory;

// The running multiplayer game's transport; null without one.
extern IVXTransport* g_Transport;
