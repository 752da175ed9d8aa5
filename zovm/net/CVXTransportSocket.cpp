/*
 * Exchanges sealed datagrams with a fixed set of peers, keeping packets in two tables whose
 * indexes tie the steps together. BuildPacket seals a series into the sent table and SendPacket
 * hands each packet to the gate; completions come back through OnEvent, which clears peer bits
 * until the packet can be freed. A read event runs ReceivePacket, which checks sender, seal and
 * format before storing the packet for the caller to collect and free. SetSession and SetPeers
 * come first: without a session BuildPacket returns an error, and without active peers incoming
 * datagrams count as strangers.
 */
#include "zovm/net/CVXTransportSocket.h"

#include <chrono>
#include <cstring>

#include "zovm/base/CObject.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/NetErrors.h"

namespace {

constexpr u32 TRANSPORT_TABLE_STEP = 10;
// The user value 2 of a send carries the sent-table index.
constexpr u32 TRANSPORT_SOCKET_EVENTS = NET_MASK_READ | NET_MASK_ASYNC_SEND;

// The host-order IPv4 address as the shell keeps it (network order in memory).
u32 TransportNetworkOrder(u32 ip) {
  const u8 bytes[4] = {static_cast<u8>(ip >> 24), static_cast<u8>(ip >> 16), static_cast<u8>(ip >> 8),
                       static_cast<u8>(ip)};
  u32 value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

CTCPAddr TransportTcpOf(const CNetAddr& address) {
  CTCPAddr tcp;
  tcp.Assign(address);
  return tcp;
}

}  // namespace

// Compares the IPv4 address and ignores the port. Without a socket shell nothing counts as local.
bool IsLocalAddress(const CNetAddr& address) {
  const CSockShell* shell = NetSockShell();
  if (!shell) return false;
  const u32 wanted = TransportNetworkOrder(TransportTcpOf(address).GetIP());
  for (u32 i = 0; i < shell->GetLocalAddressCount(); ++i) {
    if (shell->GetLocalAddress(i) == wanted) return true;
  }
  return false;
}

u32 GetLocalAddressCount() {
  const CSockShell* shell = NetSockShell();
  return shell ? shell->GetLocalAddressCount() : 0;
}

// Each setup step runs only if those before it succeeded, and the first error ends up in
// lastError, which the creator has to check because the gate is kept either way. A failure to
// enlarge the receive buffer is ignored. If the gate cannot tell its address, bound falls back to
// the one asked for.
CVXTransportSocket::CVXTransportSocket(const CTCPAddr& localAddress, bool bindOwnAddress)
    : local(localAddress), sent(TRANSPORT_TABLE_STEP), received(TRANSPORT_TABLE_STEP) {
  auto made = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  CTCPAddr where(bindOwnAddress ? local.GetIP() : 0, local.GetPort());
  TErrorId err = made->SetHandler(this, 0);
  if (!err) err = made->SelectEvents(TRANSPORT_SOCKET_EVENTS);
  if (!err) err = made->Bind(where);
  if (!err) (void)made->SetReceiveBuffer(TRANSPORT_RECEIVE_BUFFER);
  std::unique_ptr<CNetAddr> at;
  if (!err && made->GetLocalAddr(at) == nullptr && at) {
    bound.Assign(*at);
  } else {
    bound = where;
  }
  lastError = err;
  gate = std::move(made);
}

CVXTransportSocket::~CVXTransportSocket() {
  // Aborted sends report here while the tables still hold their buffers.
  if (gate) NetRelease(std::move(gate));
}

// The list must hold TRANSPORT_PEER_COUNT entries even when the mask uses fewer. Clearing
// newestSeen forgets the old peers' tags, so the first valid datagram from each new peer counts as
// its newest.
void CVXTransportSocket::SetPeers(const CTCPAddr* list, u8 mask) {
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) peers[n] = list[n];
  activeMask = mask;
  newestSeen = 0;
}

i32 CVXTransportSocket::FindPeer(const CNetAddr& address) const {
  const CTCPAddr from = TransportTcpOf(address);
  i32 best = -1;
  int bestScore = 0;
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if (!(activeMask & (1u << n)) || peers[n].GetIP() != from.GetIP()) continue;
    // An exact port match beats an address match, and a tie keeps the lower index. With peers 0
    // and 1 on one address at ports 5000 and 5001, port 5001 finds peer 1, while port 6000 finds
    // peer 0.
    const int score = peers[n].GetPort() == from.GetPort() ? 2000 : 1000;
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<i32>(n);
    }
  }
  return best;
}

// The slot is not reserved: until the caller fills it, the next call returns the same index.
// Growing the table moves the pointers but not the packets, so buffers handed to the gate stay
// where they are.
u32 CVXTransportSocket::FreeSlot(std::vector<std::unique_ptr<TVXPacket>>& table) {
  for (u32 i = 0; i < table.size(); ++i) {
    if (!table[i]) return i;
  }
  const u32 first = static_cast<u32>(table.size());
  table.resize(table.size() + TRANSPORT_TABLE_STEP);
  return first;
}

TErrorId CVXTransportSocket::BuildPacket(u8 mask, u32 tag, const TVXPacketView& view) {
  const u8 to = mask & activeMask;
  std::vector<std::unique_ptr<TVXPacket>> series;
  if (TErrorId err = BuildPacketSeries(tag, view, series)) return err;
  IVXPacketLog* log = packetLog.get();
  PacketLogPrintf(log, "\nData tagged %u masked: %02x\n", tag, to);
  if (log) {
    if (!series.empty() && series.front()->view.control) PacketLogPrintf(log, "CONTROL HEADER\n");
    if (view.nack) PacketLogPrintf(log, "NACK HEADER\n");
    if (view.answer) PacketLogPrintf(log, "ANSWER HEADER\n");
    if (view.data && view.dataLength) LogPacketData(log, view.data, view.dataLength);
  }
  // Checked before any slot is taken, so a call without a session leaves the sent table unchanged.
  if (!sealer.HasSession()) return ERR_BADPARAMS;
  std::vector<u32> indexes;
  for (auto& packet : series) {
    (void)sealer.Seal(packet->data.data(), packet->length);
    if (view.data && view.dataLength) PacketLogPrintf(log, "DATA PACKET %u\n", static_cast<u32>(indexes.size()));
    packet->peerMask = to;
    const u32 index = FreeSlot(sent);
    sent[index] = std::move(packet);
    indexes.push_back(index);
  }
  for (u32 index : indexes) {
    if (TErrorId err = SendPacket(index)) return err;
  }
  return nullptr;
}

TErrorId CVXTransportSocket::SendPacket(u32 index) {
  if (index >= sent.size()) return ERR_BADPARAMS;
  TVXPacket* packet = sent[index].get();
  if (!packet || !packet->peerMask) return nullptr;
  TErrorId first = nullptr;
  // The loop works on a copy because ClearPeerBit changes the packet's own mask and may free the
  // packet; the break below then keeps the freed packet from being used again.
  const u8 mask = packet->peerMask;
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if (!(mask & (1u << n))) continue;
    u32 count = 0;
    // The peer's address and the table index come back in the completion event as user values 1
    // and 2, which is how OnEvent finds the bit to clear. The packet's length leaves out the seal,
    // so its size is added here.
    TErrorId err = gate ? gate->SendTo(packet->data.data(), packet->length + TRANSPORT_SEAL_SIZE, count, &peers[n], index)
                        : ERR_NET_NOTSOCKET;
    if (err) {
      // Nothing will complete this send: forget it, or the packet would wait forever.
      if (!first) first = err;
      ClearPeerBit(index, n);
      if (!sent[index]) break;
    }
  }
  return first;
}

// With mask 0x06, clearing peer 1 leaves 0x04, and clearing peer 2 then empties the mask and frees
// the slot.
void CVXTransportSocket::ClearPeerBit(u32 index, u32 peer) {
  if (index >= sent.size() || !sent[index]) return;
  TVXPacket& packet = *sent[index];
  packet.peerMask = static_cast<u8>(packet.peerMask & ~(1u << peer));
  if (!packet.peerMask) sent[index].reset();
}

TErrorId CVXTransportSocket::ReceivePacket(u32 index) {
  if (!gate) return ERR_NET_NOTSOCKET;
  // A dropped datagram leaves its packet for the next: a flood costs no
  // allocation per datagram.
  if (!spare) spare = std::make_unique<TVXPacket>();
  // A reference, so that the move at the end empties spare and the next call allocates a new
  // packet.
  std::unique_ptr<TVXPacket>& packet = spare;
  packet->data.fill(0xA5);
  packet->view = TVXPacketView{};
  packet->peerMask = 0;
  packet->length = 0;
  u32 length = 0;
  if (TErrorId err = gate->ReceiveFrom(packet->data.data(), TRANSPORT_WIRE_MAX, length, &packet->source, 0)) {
    return err;
  }
  const i32 peer = FindPeer(packet->source);
  if (peer < 0) {
    ++drops.strangers;
    return ERR_UNKNOWN;
  }
  packet->length = sealer.Open(packet->data.data(), length);
  if (packet->length == 0) {
    ++drops.unauthenticated;
    return ERR_UNKNOWN;
  }
  packet->peerMask = static_cast<u8>(1u << peer);
  if (!ParsePacket(*packet)) {
    ++drops.malformed;
    return ERR_UNKNOWN;
  }
  const u32 bit = 1u << peer;
  const u32 tag = TransportTag(packet->view);
  // The signed difference keeps the order when tags wrap: after 0xFFFFFFFE, tag 1 is 3 ahead and
  // counts as newer, while an equal tag does not. An older packet is still kept; it just cannot
  // move the peer's port.
  const bool newest = !(newestSeen & bit) || static_cast<i32>(tag - newestTag[peer]) > 0;
  if (newest) {
    newestTag[peer] = tag;
    newestSeen = static_cast<u8>(newestSeen | bit);
    peers[peer].SetPort(packet->source.GetPort());
  }
  if (index >= received.size()) received.resize(index + 1);
  received[index] = std::move(packet);  // on the heap, so the view stays valid
  return nullptr;
}

// Lists indexes in slot order, which need not be arrival order, since a freed low slot is filled
// again first.
void CVXTransportSocket::CollectReceived(std::vector<u32>& out) const {
  out.clear();
  for (u32 i = 0; i < received.size(); ++i) {
    if (received[i] && received[i]->length) out.push_back(i);
  }
}

// The table keeps ownership; the pointer is valid until FreeReceived or until another packet is
// stored in that slot.
TVXPacket* CVXTransportSocket::GetReceived(u32 index) const {
  return index < received.size() ? received[index].get() : nullptr;
}

void CVXTransportSocket::FreeReceived(u32 index) {
  if (index < received.size()) received[index].reset();
}

u32 CVXTransportSocket::GetSendingCount() const {
  u32 count = 0;
  for (const auto& packet : sent) count += packet ? 1 : 0;
  return count;
}

int CVXTransportSocket::OnEvent(const TNetEvent* event) {
  switch (event->code) {
    case NET_EVENT_SENT: {
      const CNetAddr* to = static_cast<const CNetAddr*>(event->userValue1);
      for (u32 n = 0; to && n < TRANSPORT_PEER_COUNT; ++n) {
        if (&peers[n] == to || peers[n].Equals(*to)) {
          ClearPeerBit(event->userValue2, n);
          break;
        }
      }
      break;
    }
    // The buffer comparison confirms that the slot still holds the packet the event speaks of, so
    // an error of another operation frees nothing.
    case NET_EVENT_ERROR:
      lastError = ERR_UNKNOWN;
      // An aborted send still held its packet's buffer: let the packet go.
      if (event->userValue1 && event->userValue2 < sent.size() && sent[event->userValue2] &&
          event->buffer == sent[event->userValue2]->data.data()) {
        for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
          if (&peers[n] == event->userValue1) ClearPeerBit(event->userValue2, n);
        }
      }
      break;
    case NET_EVENT_READ: {
      const auto start = std::chrono::steady_clock::now();
      const auto budget = std::chrono::microseconds(TRANSPORT_READ_BUDGET_US);
      for (u32 round = 1;; ++round) {
        // A dropped datagram leaves the slot empty for the next round; a kept one fills it, so the
        // search moves on and the table grows when full.
        const TErrorId err = ReceivePacket(FreeSlot(received));
        // A refused, oversized or empty datagram was taken off the socket; go
        // on until it would block (or fails otherwise).
        if (err && err != ERR_UNKNOWN && err != ERR_NET_MSGSIZE && err != ERR_NET_NOTCONNECTED) break;
        // The clock is read once in 32 rounds to keep the loop cheap. If the budget runs out in
        // round 40, the loop stops at round 64 unless the socket empties first.
        if (round % 32 == 0 && std::chrono::steady_clock::now() - start > budget) break;
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
