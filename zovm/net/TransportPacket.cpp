/*
 * Turns one peer's record of a tick into tagged datagrams and back into a checked record.
 * BuildPacketSeries cuts the data up and runs ParsePacket over its own output, so built and
 * received packets get their views from the same code. On arrival ParsePacket must accept a packet
 * before RouteDatagram reads its view. AddFragment files a data view as one piece of a slot, and
 * AssembleFragments joins the pieces once none is missing. Views point into the packet's own bytes
 * and last only as long as it does.
 */
#include "zovm/net/TransportPacket.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/CObject.h"

namespace {

// Entry c starts as c << 24 and is stepped eight times; the step tests bit 27,
// not the top bit, which records written by every peer depend on.
constexpr std::array<u32, 256> MakeTransportChecksumTable() {
  std::array<u32, 256> table{};
  for (u32 c = 0; c < 256; ++c) {
    u32 value = c << 24;
    for (int step = 0; step < 8; ++step) {
      // Read before the shift, which moves the tested bit.
      const bool noted = (value & 0x08000000u) != 0;
      value <<= 1;
      if (noted) value ^= 0x04C11DB7u;
    }
    table[c] = value;
  }
  return table;
}

constexpr std::array<u32, 256> kTransportChecksumTable = MakeTransportChecksumTable();

void WriteTransportHeader(TVXPacket& packet, u8 flags, u32 tag) {
  packet.data[0] = TRANSPORT_MAGIC;
  packet.data[1] = flags;
  // Lowest byte first, as TransportTag reads it back.
  for (u32 i = 0; i < 4; ++i) packet.data[2 + i] = static_cast<u8>(tag >> (8 * i));
}

}  // namespace

// Table entry 0 is 0, so only the nonzero start value makes leading zero bytes count. The halves
// are folded together at the end; for length 0 that gives 0.
u16 TransportChecksum(const u8* bytes, u32 length) {
  u32 value = 0xFFFFFFFFu;
  for (u32 i = 0; i < length; ++i) value = (value << 8) ^ kTransportChecksumTable[(value >> 24) ^ bytes[i]];
  return static_cast<u16>((value >> 16) ^ value);
}

bool ParsePacket(TVXPacket& packet) {
  TVXPacketView& view = packet.view;
  // A copied packet's view still points into its original, so it is dropped first.
  view = TVXPacketView{};
  const u32 length = std::min<u32>(packet.length, TRANSPORT_DATAGRAM_MAX);
  const u8* bytes = packet.data.data();
  if (length < TRANSPORT_HEADER_SIZE || bytes[0] != TRANSPORT_MAGIC) return false;
  const u8 flags = bytes[1];
  if (flags & TRANSPORT_FLAGS_RESERVED) return false;
  view.start = bytes;
  u32 at = TRANSPORT_HEADER_SIZE;
  // An absent flag succeeds and leaves the field null; a present one takes the next byte. The
  // order of the calls below is therefore the wire order.
  const auto take = [&](u8 flag, const u8*& field) {
    if (!(flags & flag)) return true;
    if (at >= length) return false;
    field = bytes + at++;
    return true;
  };
  if (!take(TRANSPORT_FLAG_CONTROL, view.control) || !take(TRANSPORT_FLAG_NACK, view.nack) ||
      !take(TRANSPORT_FLAG_ANSWER, view.answer) || !take(TRANSPORT_FLAG_FRAGMENT, view.fragment)) {
    return false;
  }
  if (view.fragment && at >= length) return false;
  // No sender makes these; the slots exist for peers 0 to 7 and a series has
  // at most 50 datagrams.
  if (view.control && *view.control > TRANSPORT_MAX_FRAGMENTS) return false;
  if (view.fragment && *view.fragment >= TRANSPORT_MAX_FRAGMENTS) return false;
  if (view.answer && *view.answer >= TRANSPORT_PEER_COUNT) return false;
  view.stop = (flags & TRANSPORT_FLAG_STOP) ? 1 : 0;
  view.data = bytes + at;
  view.dataLength = length - at;
  return true;
}

TErrorId BuildPacketSeries(u32 tag, const TVXPacketView& view, std::vector<std::unique_ptr<TVXPacket>>& out) {
  out.clear();
  const bool hasData = view.data != nullptr && view.dataLength != 0;
  if (hasData && view.dataLength > TRANSPORT_RECORD_MAX) return ERR_BADPARAMS;
  u8 flags = view.stop ? TRANSPORT_FLAG_STOP : 0;
  u32 header = TRANSPORT_HEADER_SIZE + (view.nack ? 1 : 0) + (view.answer ? 1 : 0);
  const u32 dataLength = hasData ? view.dataLength : 0;
  // Reaching the limit exactly already makes a series: 414 data bytes after the 6-byte header
  // total 420, so 413 go first, behind the added CONTROL byte, and 1 follows in a second datagram.
  const bool series = header + dataLength >= TRANSPORT_DATAGRAM_MAX;
  if (series) {
    flags |= TRANSPORT_FLAG_CONTROL;
    ++header;
  }
  if (view.nack) flags |= TRANSPORT_FLAG_NACK;
  if (view.answer) flags |= TRANSPORT_FLAG_ANSWER;

  auto first = std::make_unique<TVXPacket>();
  WriteTransportHeader(*first, flags, tag);
  u32 at = TRANSPORT_HEADER_SIZE;
  if (series) first->data[at++] = 1;  // the count, set below
  if (view.nack) first->data[at++] = *view.nack;
  if (view.answer) first->data[at++] = *view.answer;

  u32 placed = 0;
  TVXPacket* packet = first.get();
  out.push_back(std::move(first));
  for (;;) {
    const u32 room = TRANSPORT_DATAGRAM_MAX - at;
    const u32 count = std::min(room, dataLength - placed);
    if (count) std::memcpy(packet->data.data() + at, view.data + placed, count);
    placed += count;
    packet->length = at + count;
    if (placed == dataLength) break;
    // Every later piece of a relayed record names its owner too: a receiver
    // files each datagram by itself, and without the byte the piece would go
    // to the relaying machine's slot.
    auto next = std::make_unique<TVXPacket>();
    WriteTransportHeader(*next, TRANSPORT_FLAG_FRAGMENT | (view.answer ? TRANSPORT_FLAG_ANSWER : 0), tag);
    at = TRANSPORT_HEADER_SIZE;
    if (view.answer) next->data[at++] = *view.answer;
    // The size before the push is this piece's number: the second datagram gets 1.
    next->data[at++] = static_cast<u8>(out.size());
    packet = next.get();
    out.push_back(std::move(next));
  }
  // CONTROL comes first among the optional bytes, so the count sits right after the header.
  if (series) out.front()->data[TRANSPORT_HEADER_SIZE] = static_cast<u8>(out.size());
  for (const auto& built : out) ParsePacket(*built);
  return nullptr;
}

void TVXPeerTickSlot::Clear() {
  fragments.clear();
  expected = 0;
  total = 0;
  record.clear();
  flags = 0;
  arrival = 0;
}

bool AddFragment(TVXPeerTickSlot& slot, const TVXPacketView& view) {
  if (!view.data || view.dataLength == 0 || slot.IsComplete()) return slot.IsComplete();
  const u32 number = view.fragment ? *view.fragment : 0;
  // Resizing keeps later pieces that arrived before the count and adds empty ones for those still
  // due.
  if (view.control) {
    slot.expected = std::max<u32>(*view.control, 1);
    slot.fragments.resize(slot.expected);
  } else if (!view.fragment) {
    slot.expected = 1;
    slot.fragments.assign(1, TVXFragment{});
  }
  if (slot.expected && number >= slot.expected) return false;
  // Pieces may come in any order. If number 2 comes first, entries 0 and 1 are created with length
  // 0, which marks them missing.
  if (number >= slot.fragments.size()) slot.fragments.resize(number + 1);
  TVXFragment& fragment = slot.fragments[number];
  fragment.length = std::min<u32>(view.dataLength, TRANSPORT_DATAGRAM_MAX);
  std::memcpy(fragment.bytes.data(), view.data, fragment.length);
  AssembleFragments(slot);
  return slot.IsComplete();
}

void AssembleFragments(TVXPeerTickSlot& slot) {
  if (slot.fragments.empty()) return;
  u32 total = 0;
  for (const TVXFragment& fragment : slot.fragments) {
    if (fragment.length == 0) return;
    total += fragment.length;
  }
  std::vector<u8> joined;
  // The lower bound also keeps total - 2 from wrapping below zero.
  if (total >= 2 && total <= TRANSPORT_RECORD_MAX) {
    joined.reserve(total);
    for (const TVXFragment& fragment : slot.fragments) {
      joined.insert(joined.end(), fragment.bytes.begin(), fragment.bytes.begin() + fragment.length);
    }
    const u16 stored = static_cast<u16>(joined[total - 2] | (joined[total - 1] << 8));
    if (TransportChecksum(joined.data(), total - 2) != stored) joined.clear();
  }
  if (joined.empty()) {
    // Nothing tells which piece was bad, so all go and the record must arrive again in full.
    slot.Clear();
    return;
  }
  slot.fragments.clear();
  slot.expected = 0;
  slot.record = std::move(joined);
  slot.total = total;
}

// Slots do not store their tick, so a position must be emptied before reuse: ticks 4 and 7 share
// one, and a record left from 4 would make AddFragment ignore the pieces of 7.
void CVXPeerTickRing::ClearTick(u32 tick) {
  for (u32 peer = 0; peer < TRANSPORT_PEER_COUNT; ++peer) Slot(tick, peer).Clear();
}

TVXDatagramRoute RouteDatagram(const TVXPacket& packet, i32 sender, u32 current) {
  TVXDatagramRoute route;
  const TVXPacketView& view = packet.view;
  if (!view.start || sender < 0 || sender >= static_cast<i32>(TRANSPORT_PEER_COUNT)) return route;
  route.tag = TransportTag(view);
  if (!TransportTagInWindow(route.tag, current)) return route;
  route.peer = static_cast<u32>(sender);
  // The order decides for mixed datagrams: a stop mark outranks a request, and a request outranks
  // data, which is then not routed.
  if (view.stop) {
    route.route = ETransportRoute::STOP;
  } else if (view.nack) {
    route.route = ETransportRoute::NACK;
    route.nack = *view.nack;
  } else if (view.data && view.dataLength) {
    route.route = ETransportRoute::DATA;
    route.answer = view.answer != nullptr;
    // A relayed record counts for its owner: data from peer 2 with ANSWER 5 gives peer 5.
    if (view.answer) route.peer = *view.answer;
  }
  return route;
}
