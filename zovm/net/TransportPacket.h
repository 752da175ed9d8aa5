#pragma once

#include <array>
#include <memory>
#include <vector>

#include "zovm/base/TransportPeers.h"
#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/TransportSeal.h"

// The lockstep transport's datagrams: a 6-byte header (magic, flags, the tick
// tag), the optional CONTROL, NACK, ANSWER and fragment-number bytes in that
// order, then the data; at most 420 bytes in all. One peer's record of one
// tick travels as one datagram or as a series of them and is checked by the
// 16-bit checksum in its last two bytes.

inline constexpr u8 TRANSPORT_MAGIC = 0x34;
inline constexpr u16 TRANSPORT_DEFAULT_PORT = 40447;
inline constexpr u32 TRANSPORT_HEADER_SIZE = 6;
inline constexpr u32 TRANSPORT_DATAGRAM_MAX = 420;
// A record of fields and commands (20478 bytes at most) and its checksum.
inline constexpr u32 TRANSPORT_RECORD_MAX = 20480;
// A datagram with its seal (TransportSeal.h), as it goes on the wire.
inline constexpr u32 TRANSPORT_WIRE_MAX = TRANSPORT_DATAGRAM_MAX + TRANSPORT_SEAL_SIZE;
// The most datagrams a series may have; with 420-byte datagrams the largest
// record needs 50.
inline constexpr u32 TRANSPORT_MAX_FRAGMENTS = 50;

inline constexpr u8 TRANSPORT_FLAG_CONTROL = 0x01;   // CONTROL byte: first datagram of a series
inline constexpr u8 TRANSPORT_FLAG_NACK = 0x02;      // NACK byte: a request for missing data
inline constexpr u8 TRANSPORT_FLAG_ANSWER = 0x04;    // ANSWER byte: the data belongs to that peer
inline constexpr u8 TRANSPORT_FLAG_FRAGMENT = 0x08;  // fragment-number byte: a later datagram of a series
inline constexpr u8 TRANSPORT_FLAG_STOP = 0x10;      // stop mark
inline constexpr u8 TRANSPORT_FLAGS_RESERVED = 0xE0;

// Describes one datagram. ParsePacket fills it from a received packet (the
// pointers point into the packet, null for absent bytes); for building, the
// NACK and ANSWER pointers point at the byte to send and data at the record.
struct TVXPacketView {
  const u8* start = nullptr;
  const u8* control = nullptr;
  const u8* fragment = nullptr;
  const u8* nack = nullptr;
  const u8* answer = nullptr;
  const u8* data = nullptr;
  u32 dataLength = 0;
  u8 stop = 0;
};

// One datagram in memory (a copy's view still points into the original:
// parse it again). peerMask: for a sent packet the peers whose send
// has not completed yet; for a received one the bit of its sender. length
// counts the datagram without its seal; a sent packet's seal follows it.
struct TVXPacket {
  std::array<u8, TRANSPORT_WIRE_MAX> data{};
  TVXPacketView view;
  u8 peerMask = 0;
  u32 length = 0;
  CTCPAddr source;
};

// The 16-bit record checksum over length bytes.
u16 TransportChecksum(const u8* bytes, u32 length);

// Checks packet.data[0 .. length) and fills packet.view. Refuses a packet
// shorter than the header, a wrong magic, a reserved flag bit, an optional
// byte past the end, a fragment number without data after it, and the values
// no sender makes: a CONTROL count above 50, a fragment number of 50 or more,
// an ANSWER peer above 7. A packet may carry no data.
bool ParsePacket(TVXPacket& packet);

// The datagrams of one send: a single one, or when the header and the data
// reach 420 bytes a series whose first datagram carries CONTROL = the number
// of datagrams and whose later ones carry fragment numbers 1, 2, ... All share
// the tag. Each packet's view is filled as ParsePacket would fill it.
// BADPARAMS for data longer than a record may be.
[[nodiscard]] TErrorId BuildPacketSeries(u32 tag, const TVXPacketView& view,
                                         std::vector<std::unique_ptr<TVXPacket>>& out);

// One piece of a record as it arrived.
struct TVXFragment {
  std::array<u8, TRANSPORT_DATAGRAM_MAX> bytes{};
  u32 length = 0;
};

// One peer's contribution to one tick: the pieces received so far, and once
// they are all in and the checksum matches, the record (checksum included).
struct TVXPeerTickSlot {
  std::vector<TVXFragment> fragments;
  u32 expected = 0;  // datagrams in the series, once its first one came; 0 unknown
  u32 total = 0;
  std::vector<u8> record;  // empty until complete
  u8 flags = 0;
  u32 arrival = 0;

  bool IsComplete() const { return !record.empty(); }
  // Forgets everything received for the slot.
  void Clear();
};

// Stores the view's data in the slot as the piece its CONTROL or fragment
// number names and assembles; true when the slot's record is complete.
// Nothing happens without data or when the record is already complete.
// A sender's record of a tick is always the same series, so what cannot
// belong to it goes: a datagram without CONTROL or fragment number is a whole
// record and replaces the pieces; a CONTROL count cuts the pieces to that
// many, and later fragment numbers past it are ignored. A stray datagram thus
// never leaves a hole that the record sent again cannot fill.
bool AddFragment(TVXPeerTickSlot& slot, const TVXPacketView& view);

// When every piece is in: joins them; a matching checksum makes the record,
// anything else (a wrong checksum, fewer than two bytes, more than a record
// may hold) discards all the slot received. The piece list is emptied either
// way. A missing piece leaves the slot as it is.
void AssembleFragments(TVXPeerTickSlot& slot);

// The slots of the previous, current and next tick for the eight peers: slot
// (tick mod 3) x 8 + peer.
class CVXPeerTickRing {
 public:
  TVXPeerTickSlot& Slot(u32 tick, u32 peer) { return slots[(tick % 3) * TRANSPORT_PEER_COUNT + peer]; }
  const TVXPeerTickSlot& Slot(u32 tick, u32 peer) const {
    return slots[(tick % 3) * TRANSPORT_PEER_COUNT + peer];
  }
  // Empties the eight slots of the tick's ring position.
  void ClearTick(u32 tick);

 private:
  std::array<TVXPeerTickSlot, 3 * TRANSPORT_PEER_COUNT> slots;
};

// Whether a datagram tagged tag is taken while the current tick is current:
// the previous, the current and the next tick only.
inline bool TransportTagInWindow(u32 tag, u32 current) {
  return tag == current || tag == current + 1 || (current != 0 && tag == current - 1);
}

// The tick tag of a parsed datagram.
inline u32 TransportTag(const TVXPacketView& view) {
  return static_cast<u32>(view.start[2] | view.start[3] << 8 | view.start[4] << 16) |
         static_cast<u32>(view.start[5]) << 24;
}

// What a received datagram asks of the transport.
enum class ETransportRoute : u8 {
  DROP,  // tagged outside the tick window, or no sender
  STOP,  // the stop mark
  NACK,  // a request: peer is the sender, nack the peer whose record is missing
  DATA,  // a piece of a record: peer is whose record (the ANSWER byte, else the sender)
};

struct TVXDatagramRoute {
  ETransportRoute route = ETransportRoute::DROP;
  u32 tag = 0;
  u32 peer = 0;
  u8 nack = 0;
  bool answer = false;  // the data is a reply to a request (possibly relayed)
};

// Sorts a datagram that ParsePacket accepted from peer sender (0 to 7) while
// the current tick is current. A datagram with neither a request nor data
// asks for nothing and is dropped.
TVXDatagramRoute RouteDatagram(const TVXPacket& packet, i32 sender, u32 current);
