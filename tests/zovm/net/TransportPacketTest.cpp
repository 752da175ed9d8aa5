/*
 * Checks the transport's datagram code from bytes to assembled record. Built series are parsed
 * again and joined, or their views go to AddFragment, which fills a per-tick slot until the pieces
 * form a record whose trailing checksum matches. The ring of slots, the window of accepted tags
 * and the sorting of incoming datagrams are tested on their own. Views hold pointers into a
 * packet's buffer or into a test's own bytes, so whatever they point at must outlive their use.
 */
#include "zovm/net/TransportPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace tpkt_test {

// The copy has no bound of its own, so the list must fit packet.data. Only length is set besides
// the bytes; the view stays unfilled until ParsePacket runs.
TVXPacket PacketOf(std::initializer_list<u8> bytes) {
  TVXPacket packet;
  std::copy(bytes.begin(), bytes.end(), packet.data.begin());
  packet.length = static_cast<u32>(bytes.size());
  return packet;
}

// A record of fields of the given length followed by its checksum.
std::vector<u8> RecordOf(u32 fieldLength, u8 seed = 1) {
  std::vector<u8> record(fieldLength);
  // The step of 7 is odd, so the low four bits run through all 16 values (1, 8, 15, 6, ...). The
  // checksum sees only those bits, so neighbouring bytes must differ there.
  for (u32 i = 0; i < fieldLength; ++i) record[i] = static_cast<u8>(seed + i * 7);
  const u16 sum = TransportChecksum(record.data(), fieldLength);
  // Low byte first. The sum covers the fields alone, so a record is fieldLength + 2 bytes long:
  // RecordOf(1200) gives 1202.
  record.push_back(static_cast<u8>(sum));
  record.push_back(static_cast<u8>(sum >> 8));
  return record;
}

// Splits a record into datagrams under tag 77. The packets hold their own bytes and come back with
// their views set, so tests can hand those to AddFragment without parsing, even after a temporary
// record is gone.
std::vector<std::unique_ptr<TVXPacket>> Series(const std::vector<u8>& record, const u8* answer = nullptr) {
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  view.answer = answer;
  std::vector<std::unique_ptr<TVXPacket>> out;
  // A null result means success. EXPECT is used because the ASSERT macros return without a value
  // and cannot stand in a function that returns one.
  EXPECT_EQ(BuildPacketSeries(77, view, out), nullptr);
  return out;
}

}  // namespace tpkt_test

using tpkt_test::PacketOf;
using tpkt_test::RecordOf;
using tpkt_test::Series;

TEST(TransportPacketTest, ChecksumFollowsTheTable) {
  // Values worked by hand from the table's definition (entry 1 is 0x5BD4B01B:
  // the step tests bit 27, so a CRC-32 table gives other values).
  struct TCase {
    std::vector<u8> bytes;
    u16 sum;
  };
  // The empty case passes length 0 with a pointer that may be null, and must give 0.
  const TCase cases[] = {{{}, 0x0000},
                         {{0xFF}, 0x00FF},
                         {{0xFE}, 0xEB30},
                         {{'a', 'b', 'c'}, 0xA969},
                         {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x5D87}};
  for (const TCase& c : cases) {
    EXPECT_EQ(TransportChecksum(c.bytes.data(), static_cast<u32>(c.bytes.size())), c.sum) << c.bytes.size();
  }
}

TEST(TransportPacketTest, ParseTakesTheOptionalBytesInOrder) {
  struct TCase {
    const char* what;
    TVXPacket packet;
    // Absent is -1 rather than 0, since 0 could be the value of a byte that is present.
    int control, nack, answer, fragment;  // -1 absent
    u32 dataLength;
    u8 stop;
  };
  // Flag bits 0x01, 0x02, 0x04 and 0x08 each add one byte after the six-byte header, in that
  // order; 0x10 adds none. In "all four" the bytes 4, 2, 6, 1 stand at offsets 6 to 9, leaving one
  // data byte at offset 10.
  TCase cases[] = {
      {"bare header", PacketOf({0x34, 0, 5, 0, 0, 0}), -1, -1, -1, -1, 0, 0},
      {"data only", PacketOf({0x34, 0, 5, 0, 0, 0, 9, 9}), -1, -1, -1, -1, 2, 0},
      {"nack", PacketOf({0x34, 0x02, 5, 0, 0, 0, 3}), -1, 3, -1, -1, 0, 0},
      {"all four", PacketOf({0x34, 0x0F, 5, 0, 0, 0, 4, 2, 6, 1, 0xAA}), 4, 2, 6, 1, 1, 0},
      {"answer and fragment", PacketOf({0x34, 0x0C, 5, 0, 0, 0, 7, 3, 0xAA, 0xBB}), -1, -1, 7, 3, 2, 0},
      {"stop mark", PacketOf({0x34, 0x10, 5, 0, 0, 0, 0, 0, 0}), -1, -1, -1, -1, 3, 1},
      {"largest control", PacketOf({0x34, 0x01, 5, 0, 0, 0, 50, 1}), 50, -1, -1, -1, 1, 0},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ParsePacket(c.packet));
    const TVXPacketView& v = c.packet.view;
    EXPECT_EQ(v.start, c.packet.data.data());
    const auto at = [](const u8* p) { return p ? static_cast<int>(*p) : -1; };
    EXPECT_EQ(at(v.control), c.control);
    EXPECT_EQ(at(v.nack), c.nack);
    EXPECT_EQ(at(v.answer), c.answer);
    EXPECT_EQ(at(v.fragment), c.fragment);
    EXPECT_EQ(v.dataLength, c.dataLength);
    // Data is whatever remains at the end: for "all four", 11 - 1 = offset 10. For a bare header
    // it points just past the header with length 0.
    EXPECT_EQ(v.data, c.packet.data.data() + c.packet.length - c.dataLength);
    EXPECT_EQ(v.stop, c.stop);
  }
}

TEST(TransportPacketTest, ParseRefusesMalformedAndImpossibleDatagrams) {
  struct TCase {
    const char* what;
    TVXPacket packet;
  };
  // Limits are tested from the refused side: answer 8, control 51 and fragment 50, where 7 and 50
  // are still accepted for the first two. A series has at most 50 pieces numbered from 0, so 49 is
  // the last fragment number. In "answer cut after nack" the nack takes the only byte left, so the
  // answer has none.
  TCase cases[] = {
      {"five bytes", PacketOf({0x34, 0, 0, 0, 0})},
      {"wrong magic", PacketOf({0x35, 0, 0, 0, 0, 0, 1})},
      {"flag 0x20", PacketOf({0x34, 0x20, 0, 0, 0, 0, 1})},
      {"flag 0x40", PacketOf({0x34, 0x40, 0, 0, 0, 0, 1})},
      {"flag 0x80", PacketOf({0x34, 0x80, 0, 0, 0, 0, 1})},
      {"fragment without data", PacketOf({0x34, 0x08, 0, 0, 0, 0, 1})},
      {"fragment byte cut", PacketOf({0x34, 0x08, 0, 0, 0, 0})},
      {"control cut", PacketOf({0x34, 0x01, 0, 0, 0, 0})},
      {"answer cut after nack", PacketOf({0x34, 0x06, 0, 0, 0, 0, 1})},
      {"answer above 7", PacketOf({0x34, 0x04, 0, 0, 0, 0, 8, 1})},
      {"control above 50", PacketOf({0x34, 0x01, 0, 0, 0, 0, 51, 1})},
      {"fragment 50", PacketOf({0x34, 0x08, 0, 0, 0, 0, 50, 1})},
      {"fragment 255", PacketOf({0x34, 0x08, 0, 0, 0, 0, 255, 1})},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParsePacket(c.packet));
  }
  TVXPacket tooLong = PacketOf({0x34, 0});
  tooLong.length = 5000;  // a length from outside never reads past the buffer
  EXPECT_TRUE(ParsePacket(tooLong));
  // No flags are set, so everything after the header counts as data once the length is capped at
  // TRANSPORT_DATAGRAM_MAX.
  EXPECT_EQ(tooLong.view.dataLength, TRANSPORT_DATAGRAM_MAX - TRANSPORT_HEADER_SIZE);
}

TEST(TransportPacketTest, SeriesStartsWhereHeaderAndDataReach420) {
  const u8 answer = 3;
  struct TCase {
    // Each piece of a plain series carries up to 413 bytes: 826 is exactly two, 827 spills into a
    // third, and 20480 / 413 rounds up to 50. An answer byte uses up room, so with it a series
    // already starts at 413 instead of 414.
    u32 dataLength;
    const u8* answer;
    u32 datagrams;
  };
  // 6 + 413 = 419 fits one datagram; 6 + 414 = 420 needs a series.
  const TCase cases[] = {{1, nullptr, 1},   {413, nullptr, 1},    {414, nullptr, 2},   {412, &answer, 1},
                         {413, &answer, 2}, {826, nullptr, 2},    {827, nullptr, 3},   {20480, nullptr, 50},
                         {20480, &answer, 50}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.dataLength);
    std::vector<u8> data(c.dataLength);
    // The pattern repeats every 256 bytes, and 413 is no multiple of that, so pieces joined in the
    // wrong order would not equal the input.
    for (u32 i = 0; i < c.dataLength; ++i) data[i] = static_cast<u8>(i * 31);
    TVXPacketView view;
    view.data = data.data();
    view.dataLength = c.dataLength;
    view.answer = c.answer;
    std::vector<std::unique_ptr<TVXPacket>> out;
    ASSERT_EQ(BuildPacketSeries(0x01020304, view, out), nullptr);
    ASSERT_EQ(out.size(), c.datagrams);
    std::vector<u8> joined;
    for (size_t i = 0; i < out.size(); ++i) {
      TVXPacket& p = *out[i];
      EXPECT_LE(p.length, TRANSPORT_DATAGRAM_MAX);
      ASSERT_TRUE(ParsePacket(p));
      // The tag travels low byte first, here as 04 03 02 01. The cast keeps the top byte's shift
      // out of signed arithmetic.
      EXPECT_EQ(p.data[2] | p.data[3] << 8 | p.data[4] << 16 | static_cast<u32>(p.data[5]) << 24, 0x01020304u);
      if (i == 0) {
        // Only the first datagram of a series carries the count, in the control byte. It has no
        // fragment number and so stands for piece 0; a lone datagram has neither.
        EXPECT_EQ(p.view.control ? static_cast<u32>(*p.view.control) : 0u, c.datagrams > 1 ? c.datagrams : 0u);
        EXPECT_EQ(p.view.fragment, nullptr);
        EXPECT_EQ(p.view.answer != nullptr, c.answer != nullptr);
      } else {
        // A relayed series names its owner in every piece, before the
        // fragment number.
        EXPECT_EQ(p.data[1], TRANSPORT_FLAG_FRAGMENT | (c.answer ? TRANSPORT_FLAG_ANSWER : 0));
        ASSERT_NE(p.view.fragment, nullptr);
        EXPECT_EQ(*p.view.fragment, i);
        // With an answer, byte 6 is the answer and the fragment number moves to byte 7; without
        // one, the fragment number itself is at byte 6.
        EXPECT_EQ(p.data[6], c.answer ? *c.answer : i);
        ASSERT_EQ(p.view.answer != nullptr, c.answer != nullptr);
        if (c.answer) EXPECT_EQ(*p.view.answer, *c.answer);
      }
      joined.insert(joined.end(), p.view.data, p.view.data + p.view.dataLength);
    }
    EXPECT_EQ(joined, data);
  }
  std::vector<u8> tooMuch(TRANSPORT_RECORD_MAX + 1);
  TVXPacketView view;
  view.data = tooMuch.data();
  view.dataLength = static_cast<u32>(tooMuch.size());
  std::vector<std::unique_ptr<TVXPacket>> out;
  // One byte above the record limit is refused with an error instead of being cut short.
  EXPECT_EQ(BuildPacketSeries(1, view, out), ERR_BADPARAMS);
}

TEST(TransportPacketTest, HeaderOnlyDatagramsCarryNackAndStop) {
  const u8 nack = 5;
  TVXPacketView view;
  view.nack = &nack;
  view.stop = 1;
  std::vector<std::unique_ptr<TVXPacket>> out;
  ASSERT_EQ(BuildPacketSeries(9, view, out), nullptr);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<u8> bytes(out[0]->data.begin(), out[0]->data.begin() + out[0]->length);
  // Flags 0x12 are stop (0x10) plus nack (0x02). Only the nack adds a byte, and a view without
  // data still yields one datagram.
  EXPECT_EQ(bytes, (std::vector<u8>{0x34, 0x12, 9, 0, 0, 0, 5}));
}

TEST(TransportPacketTest, AssemblyInAnyOrderNeedsTheFirstDatagram) {
  const std::vector<u8> record = RecordOf(1200);
  struct TCase {
    const char* what;
    std::vector<size_t> order;
  };
  // The 1202 bytes travel as 413 + 413 + 376. Each order ends with the piece still missing, so
  // only the last call may report completion; a repeated piece must not count twice.
  const TCase cases[] = {{"in order", {0, 1, 2}},
                         {"fragment 2 first", {2, 0, 1}},
                         {"first last", {2, 1, 0}},
                         {"duplicates", {1, 1, 2, 2, 0}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto series = Series(record);
    ASSERT_EQ(series.size(), 3u);
    TVXPeerTickSlot slot;
    for (size_t n = 0; n < c.order.size(); ++n) {
      const bool complete = AddFragment(slot, series[c.order[n]]->view);
      EXPECT_EQ(complete, n + 1 == c.order.size()) << n;
    }
    // The finished record keeps its two checksum bytes, so it equals the input in full and total
    // is 1202, not 1200.
    EXPECT_EQ(slot.record, record);
    EXPECT_EQ(slot.total, record.size());
    EXPECT_TRUE(slot.fragments.empty());
    // A complete slot takes nothing more.
    EXPECT_TRUE(AddFragment(slot, series[1]->view));
    EXPECT_EQ(slot.record, record);
  }
}

TEST(TransportPacketTest, AFlippedByteDiscardsTheWholeRecord) {
  const std::vector<u8> record = RecordOf(1000);
  // Of the 1002 bytes, these positions hit the first field, the middle datagram (500 - 413 = 87
  // bytes in) and the checksum's own high byte.
  for (size_t at : {size_t{0}, size_t{500}, record.size() - 1}) {
    SCOPED_TRACE(at);
    auto series = Series(record);
    // Flip a byte of the record inside whichever datagram holds it.
    size_t left = at;
    for (auto& p : series) {
      if (left < p->view.dataLength) {
        // The view points into the packet's buffer, so the difference is the payload's offset
        // there, and the flipped byte is seen through the view as well. Bit 0 is one the checksum
        // covers.
        p->data[p->view.data - p->data.data() + left] ^= 0x01;
        break;
      }
      left -= p->view.dataLength;
    }
    TVXPeerTickSlot slot;
    // Nonzero marks, so that the checks below can tell that a failed checksum resets the slot's
    // state as well as its pieces.
    slot.arrival = 1234;
    slot.flags = 1;
    for (auto& p : series) EXPECT_FALSE(AddFragment(slot, p->view));
    EXPECT_FALSE(slot.IsComplete());
    EXPECT_TRUE(slot.fragments.empty());
    EXPECT_EQ(slot.arrival, 0u);
    EXPECT_EQ(slot.flags, 0u);
    // The record sent again (the answer to a request) completes the slot.
    auto again = Series(record);
    for (auto& p : again) AddFragment(slot, p->view);
    EXPECT_EQ(slot.record, record);
  }
}

TEST(TransportPacketTest, StrayDatagramsLeaveNoHoleTheRecordCannotFill) {
  // Stray pieces from the peer's address (a forged or stale datagram) come
  // first; the real record, as sent or sent again, still completes the slot.
  const std::vector<u8> filler(100, 0x5A);
  const auto stray = [&](u8 control, u8 number) {
    // Static because the returned view points at these bytes after the lambda ends. Each call
    // overwrites them, so a stray view must be used before the next one is made. A value of 0
    // leaves that byte out.
    static u8 bytes[2];
    bytes[0] = control;
    bytes[1] = number;
    TVXPacketView view;
    view.control = control ? &bytes[0] : nullptr;
    view.fragment = number ? &bytes[1] : nullptr;
    view.data = filler.data();
    view.dataLength = static_cast<u32>(filler.size());
    return view;
  };
  struct TCase {
    const char* what;
    u8 strayControl, strayNumber;
    u32 recordLength;
    int sends;  // how often the record must come
  };
  const TCase cases[] = {
      {"fragment 40 before a single-datagram record", 0, 40, 100, 1},
      {"fragment 40 before a series of three", 0, 40, 1000, 1},
      {"a count of 49 before a single-datagram record", 49, 0, 100, 1},
      {"a count of 49 before a series of three", 49, 0, 1000, 1},
      // The stray count makes the first pieces fail the checksum: the copy sent
      // again on request completes it.
      {"a count of 2 before a series of three", 2, 0, 1000, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> record = RecordOf(c.recordLength);
    TVXPeerTickSlot slot;
    AddFragment(slot, stray(c.strayControl, c.strayNumber));
    auto series = Series(record);
    for (int n = 0; n < c.sends; ++n) {
      // Pieces come last to first. After a stray count of 2, piece 2 is past the count and piece 1
      // joins the filler to make a pair that fails; piece 0 then starts afresh, and the second
      // sending supplies the rest.
      for (size_t i = series.size(); i-- > 0;) AddFragment(slot, series[i]->view);
    }
    EXPECT_EQ(slot.record, record);
  }
  // A stray fragment past the series' count, after its first datagram, is ignored.
  const std::vector<u8> record = RecordOf(1000);
  auto series = Series(record);
  TVXPeerTickSlot slot;
  AddFragment(slot, series[0]->view);
  EXPECT_FALSE(AddFragment(slot, stray(0, 7)));
  // The list has one place for each piece the count announces, not one for each piece received.
  // Fragment 7 must not enlarge it.
  EXPECT_EQ(slot.fragments.size(), 3u);
  AddFragment(slot, series[1]->view);
  EXPECT_TRUE(AddFragment(slot, series[2]->view));
  EXPECT_EQ(slot.record, record);
}

TEST(TransportPacketTest, ChecksumSeesOnlyTheLowFourBitsOfEachByte) {
  // Every peer computes it this way, so the table stays as it is; a change in
  // a byte's top four bits goes unseen by the record check.
  const std::vector<u8> record = RecordOf(1000);
  std::vector<u8> changed = record;
  changed[500] ^= 0xF0;
  EXPECT_EQ(TransportChecksum(changed.data(), 1000), TransportChecksum(record.data(), 1000));
  // The second change undoes the first and leaves only bit 3 flipped: 0xAD became 0x5D and is now
  // 0xA5, which differs from 0xAD by 0x08.
  changed[500] ^= 0xF8;
  EXPECT_NE(TransportChecksum(changed.data(), 1000), TransportChecksum(record.data(), 1000));
}

TEST(TransportPacketTest, CutAndOversizeRecordsAreDiscarded) {
  // One byte: no room for a checksum.
  TVXPeerTickSlot slot;
  const u8 one = 0;
  TVXPacketView view;
  view.data = &one;
  view.dataLength = 1;
  EXPECT_FALSE(AddFragment(slot, view));
  EXPECT_TRUE(slot.fragments.empty());

  // Fifty full datagrams make more than a record may hold even with a
  // matching checksum: dropped.
  std::vector<u8> big(50 * 413 - 2, 0x11);
  // The sum is valid, so only the size, 50 * 413 = 20650 bytes, can be the reason for refusal.
  const u16 sum = TransportChecksum(big.data(), static_cast<u32>(big.size()));
  big.push_back(static_cast<u8>(sum));
  big.push_back(static_cast<u8>(sum >> 8));
  TVXPeerTickSlot bigSlot;
  for (u32 n = 0; n < 50; ++n) {
    TVXPacketView piece;
    const u8 control = 50;
    const u8 number = static_cast<u8>(n);
    piece.control = n == 0 ? &control : nullptr;
    piece.fragment = n == 0 ? nullptr : &number;
    piece.data = big.data() + n * 413;
    piece.dataLength = 413;
    // This holds for the last piece too, which would otherwise complete the record. The slot is
    // then emptied instead of being left full.
    EXPECT_FALSE(AddFragment(bigSlot, piece));
  }
  EXPECT_FALSE(bigSlot.IsComplete());
  EXPECT_TRUE(bigSlot.fragments.empty());

  // A lost datagram leaves the slot waiting with what it has.
  auto series = Series(RecordOf(900));
  TVXPeerTickSlot waiting;
  AddFragment(waiting, series[0]->view);
  AddFragment(waiting, series[2]->view);
  EXPECT_FALSE(waiting.IsComplete());
  // Three places although two pieces came: piece 1 is the hole that a resent datagram can still
  // fill.
  EXPECT_EQ(waiting.fragments.size(), 3u);
}

TEST(TransportPacketTest, RingKeepsThreeTicksAndTheTagWindow) {
  CVXPeerTickRing ring;
  // Ticks three apart share a slot: 4 and 7 both leave 1 when divided by 3, while 5 leaves 2.
  // ClearTick(7) therefore wipes what tick 4 left and does not touch tick 5.
  EXPECT_EQ(&ring.Slot(4, 2), &ring.Slot(7, 2));
  EXPECT_NE(&ring.Slot(4, 2), &ring.Slot(5, 2));
  ring.Slot(4, 2).arrival = 9;
  ring.Slot(5, 2).arrival = 9;
  ring.ClearTick(7);
  EXPECT_EQ(ring.Slot(4, 2).arrival, 0u);
  EXPECT_EQ(ring.Slot(5, 2).arrival, 9u);

  struct TCase {
    u32 tag, current;
    bool taken;
  };
  // A tag may be one behind, equal to or one ahead of the current tick. At tick 0 the window does
  // not wrap, so 0xFFFFFFFF is refused although 0 - 1 gives that value in unsigned arithmetic.
  const TCase cases[] = {{9, 10, true},  {10, 10, true}, {11, 10, true},      {12, 10, false},
                         {8, 10, false}, {0, 0, true},   {1, 0, true},        {0xFFFFFFFFu, 0, false},
                         {2, 0, false}};
  for (const TCase& c : cases) EXPECT_EQ(TransportTagInWindow(c.tag, c.current), c.taken) << c.tag << " " << c.current;
}

TEST(TransportPacketTest, RouteSortsStopRequestsAndDataByTick) {
  struct TCase {
    const char* what;
    TVXPacket packet;
    i32 sender;
    ETransportRoute route;
    u32 peer;
    u8 nack;
    bool answer;
  };
  // Current tick 10: tags 9, 10 and 11 are taken.
  TCase cases[] = {
      {"data of the sender", PacketOf({0x34, 0, 10, 0, 0, 0, 1, 2}), 3, ETransportRoute::DATA, 3, 0, false},
      {"relayed data", PacketOf({0x34, 0x04, 11, 0, 0, 0, 6, 1}), 3, ETransportRoute::DATA, 6, 0, true},
      {"request", PacketOf({0x34, 0x02, 9, 0, 0, 0, 5}), 2, ETransportRoute::NACK, 2, 5, false},
      {"stop mark wins", PacketOf({0x34, 0x12, 10, 0, 0, 0, 5, 0, 0}), 2, ETransportRoute::STOP, 2, 0, false},
      {"two ticks ahead", PacketOf({0x34, 0, 12, 0, 0, 0, 1}), 1, ETransportRoute::DROP, 0, 0, false},
      {"two ticks behind", PacketOf({0x34, 0, 8, 0, 0, 0, 1}), 1, ETransportRoute::DROP, 0, 0, false},
      {"far tag", PacketOf({0x34, 0, 10, 0, 0, 1, 1}), 1, ETransportRoute::DROP, 0, 0, false},
      {"nothing asked", PacketOf({0x34, 0, 10, 0, 0, 0}), 1, ETransportRoute::DROP, 1, 0, false},
      {"no sender", PacketOf({0x34, 0, 10, 0, 0, 0, 1}), -1, ETransportRoute::DROP, 0, 0, false},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ParsePacket(c.packet));
    // An answer byte replaces the sender as the peer: relayed data from 3 with answer 6 belongs to
    // 6. Stop outranks a request and leaves nack at 0. The far tag is 0x0100000A, whose low byte
    // alone would match tick 10, so the whole tag must be compared.
    const TVXDatagramRoute route = RouteDatagram(c.packet, c.sender, 10);
    EXPECT_EQ(route.route, c.route);
    // For a dropped datagram only the route is checked; the other columns of those rows mean
    // nothing.
    if (c.route == ETransportRoute::DROP) continue;
    EXPECT_EQ(route.peer, c.peer);
    EXPECT_EQ(route.nack, c.nack);
    EXPECT_EQ(route.answer, c.answer);
    // The tags that get here are below 256, so the low byte is the whole tag.
    EXPECT_EQ(route.tag, c.packet.data[2]);
  }
}
