#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"
#include "zovm/net/PacketLog.h"
#include "zovm/net/TransportPacket.h"

class CNetGate;

// How long one readable event may go on taking datagrams off the socket
// (microseconds). It takes them until none is left: a socket left full drops
// the peers' datagrams with the junk; the budget only keeps a flood from
// holding the poll, the next poll takes the rest.
inline constexpr u32 TRANSPORT_READ_BUDGET_US = 4000;

// The socket's receive buffer: room for a flood's datagrams between two
// frames, so that the peers' datagrams among them are not lost to a full
// socket (the system may cap it).
inline constexpr u32 TRANSPORT_RECEIVE_BUFFER = 1u << 20;

// The datagrams the socket dropped unparsed, by reason.
struct TVXDropCounts {
  u64 strangers = 0;        // from an address that is no active peer
  u64 unauthenticated = 0;  // not sealed with this game's session
  u64 malformed = 0;        // sealed, but refused by ParsePacket, or empty
};

// The transport's datagram socket and its peer table. Packets to send wait in
// the sent table until every peer's send completed; received packets that
// come from an active peer and parse wait in the received table until the
// transport takes them (CollectReceived, GetReceived, FreeReceived). Table
// slots are reused first-empty-first and the tables grow by 10. Every
// datagram goes sealed with the game's session (TransportSeal.h); without a
// session nothing is sent or taken.
class CVXTransportSocket final : public CNetCallback {
 public:
  // Binds the any-address with the local address's port; with bindOwnAddress
  // the local address itself (several machines sharing one host, each on its
  // own 127.0.0.x). GetBoundAddress tells where it ended up.
  explicit CVXTransportSocket(const CTCPAddr& local, bool bindOwnAddress = false);
  ~CVXTransportSocket() override;
  CVXTransportSocket(const CVXTransportSocket&) = delete;
  CVXTransportSocket& operator=(const CVXTransportSocket&) = delete;

  void SetPeers(const CTCPAddr* peers, u8 mask);
  // The game's id and key: what every datagram is sealed with and opened by.
  void SetSession(const TTransportSession& session) { sealer.SetSession(session); }
  bool HasSession() const { return sealer.HasSession(); }
  const CTCPAddr& GetPeer(u32 n) const { return peers[n % TRANSPORT_PEER_COUNT]; }
  u8 GetActiveMask() const { return activeMask; }
  // A peer split off the game: nothing more is sent to it or taken from it.
  void DropPeer(u32 n) { activeMask = static_cast<u8>(activeMask & ~(1u << (n % TRANSPORT_PEER_COUNT))); }
  // Among the active peers with the address's IPv4 address, the first whose
  // port matches too, else the first; -1 for none.
  i32 FindPeer(const CNetAddr& address) const;

  // Builds the datagram or series the view describes and sends it to the
  // peers of mask that are active. The first send error comes back.
  [[nodiscard]] TErrorId BuildPacket(u8 mask, u32 tag, const TVXPacketView& view);
  // Sends the packet to every peer still in its mask; a send failing at once
  // takes that peer out of the mask (the packet goes when the mask empties).
  // BADPARAMS outside the table; an empty slot or mask sends nothing.
  [[nodiscard]] TErrorId SendPacket(u32 index);
  // Receives one datagram into the received-table slot. The socket's error,
  // or "Unknown error" for a datagram dropped: from no active peer (before
  // anything of it is read), not sealed with this game's session, empty or
  // refused by ParsePacket. A kept one from another port than its peer's
  // moves the peer there (a peer behind a translating router) only when it
  // is tagged later than everything the peer sent so far: a copy of an
  // earlier datagram sent from elsewhere diverts nothing.
  [[nodiscard]] TErrorId ReceivePacket(u32 index);

  void CollectReceived(std::vector<u32>& out) const;
  TVXPacket* GetReceived(u32 index) const;
  void FreeReceived(u32 index);

  int OnEvent(const TNetEvent* event) override;

  // The log of every packet built (null: none); the game opens it from its
  // configuration (OpenPacketLog).
  void SetPacketLog(std::unique_ptr<IVXPacketLog> log) { packetLog = std::move(log); }
  IVXPacketLog* GetPacketLog() const { return packetLog.get(); }

  TErrorId GetLastError() const { return lastError; }
  const TVXDropCounts& GetDropCounts() const { return drops; }
  const CTCPAddr& GetBoundAddress() const { return bound; }
  // Packets whose sends have not all completed.
  u32 GetSendingCount() const;

 private:
  static u32 FreeSlot(std::vector<std::unique_ptr<TVXPacket>>& table);
  void ClearPeerBit(u32 index, u32 peer);

  std::array<CTCPAddr, TRANSPORT_PEER_COUNT> peers;
  // The latest tag each peer sent (valid where newestSeen has its bit).
  std::array<u32, TRANSPORT_PEER_COUNT> newestTag{};
  u8 newestSeen = 0;
  u8 activeMask = 0;
  CTransportSealer sealer;
  TVXDropCounts drops;
  CTCPAddr local;
  CTCPAddr bound;
  std::unique_ptr<CNetGate> gate;
  TErrorId lastError = nullptr;
  std::vector<std::unique_ptr<TVXPacket>> sent;
  std::vector<std::unique_ptr<TVXPacket>> received;
  std::unique_ptr<TVXPacket> spare;
  std::unique_ptr<IVXPacketLog> packetLog;
};

// Whether the address's IPv4 address is one of this host's.
bool IsLocalAddress(const CNetAddr& address);
// How many local addresses the shell found.
u32 GetLocalAddressCount();
