// Feeds a series of datagrams from several senders through the packet reader
// and the record assembly, as the transport does with what its socket
// received, each opened with the game's session first. Input: records of
// [sender (low 3 bits; bit 6: the bytes are a datagram a machine of the game
// sealed, else they arrive as they stand; bit 7 advances the current tick
// first)] [length, 2 bytes little-endian] [bytes]. A sealed datagram must
// open to itself; a record assembled must hold its checksum and never exceed
// a record's size.
#include <cstdint>
#include <cstring>

#include "zovm/net/TransportPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CTransportSealer* sealer = [] {
    TTransportSession session;
    session.gameId = 0xF022;
    for (u32 i = 0; i < session.key.size(); ++i) session.key[i] = static_cast<u8>(i);
    session.set = true;
    auto* made = new CTransportSealer;
    made->SetSession(session);
    return made;
  }();
  CVXPeerTickRing ring;
  u32 current = 1;
  size_t at = 0;
  while (at + 3 <= size) {
    const u8 head = data[at];
    const u32 sender = head & 7u;
    u32 length = static_cast<u32>(data[at + 1] | data[at + 2] << 8);
    at += 3;
    if (length > size - at) length = static_cast<u32>(size - at);
    if (head & 0x80) {
      ring.ClearTick(current - 1);  // the ring position the tick after next uses
      ++current;
    }
    TVXPacket packet;
    u32 wire = length < TRANSPORT_WIRE_MAX ? length : TRANSPORT_WIRE_MAX;
    if ((head & 0x40) && wire > TRANSPORT_DATAGRAM_MAX) wire = TRANSPORT_DATAGRAM_MAX;
    std::memcpy(packet.data.data(), data + at, wire);
    at += length;
    if (head & 0x40) {
      const u32 sealed = sealer->Seal(packet.data.data(), wire);
      if (sealer->Open(packet.data.data(), sealed) != wire) __builtin_trap();
    }
    packet.length = (head & 0x40) ? wire : sealer->Open(packet.data.data(), wire);
    if (packet.length == 0 || !ParsePacket(packet)) continue;
    const TVXDatagramRoute route = RouteDatagram(packet, static_cast<i32>(sender), current);
    if (route.route != ETransportRoute::DATA) continue;
    if (route.peer >= TRANSPORT_PEER_COUNT) __builtin_trap();
    TVXPeerTickSlot& slot = ring.Slot(route.tag, route.peer);
    if (!AddFragment(slot, packet.view)) continue;
    const std::vector<u8>& record = slot.record;
    if (record.size() < 2 || record.size() > TRANSPORT_RECORD_MAX || slot.total != record.size()) __builtin_trap();
    const u32 fields = static_cast<u32>(record.size() - 2);
    const u16 stored = static_cast<u16>(record[fields] | record[fields + 1] << 8);
    if (TransportChecksum(record.data(), fields) != stored) __builtin_trap();
  }
  return 0;
}
