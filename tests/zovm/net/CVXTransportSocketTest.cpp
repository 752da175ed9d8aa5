#include "zovm/net/CVXTransportSocket.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "tests/support/TransportSessions.h"
#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/base/CObject.h"
#include "zovm/net/NetErrors.h"

using net_test::BoundGate;
using net_test::Loopback;
using net_test::PollUntil;

namespace tsock_test {

// A record of fields and its checksum.
std::vector<u8> SocketRecord(u32 fieldLength, u8 seed) {
  std::vector<u8> record(fieldLength);
  for (u32 i = 0; i < fieldLength; ++i) record[i] = static_cast<u8>(seed ^ (i * 13));
  const u16 sum = TransportChecksum(record.data(), fieldLength);
  record.push_back(static_cast<u8>(sum));
  record.push_back(static_cast<u8>(sum >> 8));
  return record;
}

// A scripted peer: a plain datagram gate on 127.0.0.<host>.
struct TScriptedPeer {
  explicit TScriptedPeer(u8 host) : gate(BoundGate(NET_GATE_DATAGRAM, host, address)) {}

  void Send(const CTCPAddr& to, const std::vector<u8>& bytes) const {
    u32 sent = 0;
    ASSERT_EQ(gate->SendTo(bytes.data(), static_cast<u32>(bytes.size()), sent, &to, 0), nullptr);
  }
  // Every datagram waiting, each as its bytes.
  std::vector<std::vector<u8>> Drain() const {
    std::vector<std::vector<u8>> got;
    for (;;) {
      std::vector<u8> buffer(2048);
      u32 n = 0;
      if (gate->ReceiveFrom(buffer.data(), 2048, n, nullptr, 0)) break;
      buffer.resize(n);
      got.push_back(buffer);
    }
    return got;
  }

  CTCPAddr address;
  std::unique_ptr<CNetGate> gate;
};

std::vector<u8> Datagram(std::initializer_list<u8> head, const std::vector<u8>& data = {}) {
  std::vector<u8> bytes(head);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

class TransportSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peerA.gate && peerB.gate && stranger.gate);
    socket = std::make_unique<CVXTransportSocket>(Loopback(2), true);
    ASSERT_EQ(socket->GetLastError(), nullptr);
    socket->SetSession(session);
    CTCPAddr table[TRANSPORT_PEER_COUNT];
    table[1] = peerA.address;
    table[2] = peerB.address;
    socket->SetPeers(table, 0x06);
  }

  // Polls until the received table holds count packets (or two seconds pass).
  std::vector<u32> ReceiveAtLeast(size_t count) {
    std::vector<u32> got;
    PollUntil([&] {
      socket->CollectReceived(got);
      return got.size() >= count;
    });
    return got;
  }

  std::vector<u8> Seal(const std::vector<u8>& bytes) const { return SealedDatagram(bytes, session); }

  const TTransportSession session = TestTransportSession(1);
  CSockShell shell{64};
  TScriptedPeer peerA{3};
  TScriptedPeer peerB{4};
  TScriptedPeer stranger{5};
  std::unique_ptr<CVXTransportSocket> socket;
};

}  // namespace tsock_test

using tsock_test::Datagram;
using tsock_test::SocketRecord;
using tsock_test::TScriptedPeer;
using tsock_test::TransportSocketTest;

TEST_F(TransportSocketTest, FindPeerPrefersTheSamePortAmongActivePeers) {
  CTCPAddr table[TRANSPORT_PEER_COUNT];
  table[0] = Loopback(7, 100);
  table[3] = Loopback(7, 200);
  table[4] = Loopback(7, 300);
  table[6] = Loopback(8, 100);
  socket->SetPeers(table, 0x59);  // 0, 3, 4, 6
  struct TCase {
    CTCPAddr from;
    i32 peer;
  };
  const TCase cases[] = {{Loopback(7, 300), 4},  // exact beats the first address match
                         {Loopback(7, 999), 0},  // address only: the first one
                         {Loopback(8, 1), 6},
                         {Loopback(9, 100), -1}};
  for (const TCase& c : cases) EXPECT_EQ(socket->FindPeer(c.from), c.peer) << c.from.GetIP() << ":" << c.from.GetPort();
  socket->DropPeer(0);
  EXPECT_EQ(socket->FindPeer(Loopback(7, 100)), 3);
  socket->DropPeer(6);
  EXPECT_EQ(socket->FindPeer(Loopback(8, 100)), -1);
}

TEST_F(TransportSocketTest, ASeriesReachesEveryActivePeerAndLeavesTheTable) {
  const std::vector<u8> record = SocketRecord(1000, 3);
  const u8 answer = 2;
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  view.answer = &answer;
  ASSERT_EQ(socket->BuildPacket(0xFF, 12, view), nullptr);  // only the active peers
  ASSERT_TRUE(PollUntil([&] { return socket->GetSendingCount() == 0; }));
  for (const TScriptedPeer* peer : {&peerA, &peerB}) {
    std::vector<std::vector<u8>> got;
    ASSERT_TRUE(PollUntil([&] {
      for (auto& d : peer->Drain()) got.push_back(d);
      return got.size() >= 3;
    }));
    ASSERT_EQ(got.size(), 3u);
    TVXPeerTickSlot slot;
    CTransportSealer opener;
    opener.SetSession(session);
    for (auto& bytes : got) {
      TVXPacket packet;
      std::copy(bytes.begin(), bytes.end(), packet.data.begin());
      packet.length = opener.Open(bytes.data(), static_cast<u32>(bytes.size()));
      ASSERT_EQ(packet.length + TRANSPORT_SEAL_SIZE, bytes.size());
      ASSERT_TRUE(ParsePacket(packet));
      EXPECT_EQ(packet.data[2], 12);
      AddFragment(slot, packet.view);
    }
    EXPECT_EQ(slot.record, record);
  }
  EXPECT_TRUE(stranger.Drain().empty());
}

TEST_F(TransportSocketTest, ASendFailingAtOnceClearsItsPeer) {
  CTCPAddr table[TRANSPORT_PEER_COUNT];
  table[1] = peerA.address;
  table[5] = Loopback(9, 0);  // port 0: the send fails at once
  socket->SetPeers(table, 0x22);
  const std::vector<u8> record = SocketRecord(30, 1);
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  EXPECT_EQ(socket->BuildPacket(0xFF, 1, view), ERR_NET_INVALID);
  ASSERT_TRUE(PollUntil([&] { return socket->GetSendingCount() == 0; }));
  std::vector<std::vector<u8>> got;
  ASSERT_TRUE(PollUntil([&] {
    for (auto& d : peerA.Drain()) got.push_back(d);
    return !got.empty();
  }));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(socket->SendPacket(500), ERR_BADPARAMS);
  EXPECT_EQ(socket->SendPacket(0), nullptr);  // an empty slot
}

TEST_F(TransportSocketTest, BadDatagramsAndStrangersAreDroppedWithoutMovingAPort) {
  const CTCPAddr to = socket->GetBoundAddress();
  const std::vector<u8> plain = Datagram({0x34, 0x00, 7, 0, 0, 0}, SocketRecord(10, 9));
  const std::vector<u8> good = Seal(plain);
  const u16 portA = socket->GetPeer(1).GetPort();

  TScriptedPeer otherPortA(3);  // peer A's address, another port
  ASSERT_TRUE(otherPortA.gate);
  std::vector<u8> badMac = good;
  badMac.back() ^= 0x01;
  TTransportSession otherGame = session;
  otherGame.gameId ^= 1;
  struct TCase {
    const char* what;
    const TScriptedPeer* from;
    std::vector<u8> bytes;
  };
  const TCase refused[] = {
      {"stranger with a good datagram", &stranger, good},
      {"unsealed (layout 1)", &otherPortA, plain},
      {"a wrong MAC", &otherPortA, badMac},
      {"another game's id", &otherPortA, SealedDatagram(plain, otherGame)},
      {"another game's key", &otherPortA, SealedDatagram(plain, TestTransportSession(2))},
      {"a seal and nothing else", &peerA, Seal({})},
      {"five bytes", &peerA, Seal(Datagram({0x34, 0, 7, 0, 0}))},
      {"wrong magic", &peerA, Seal(Datagram({0x33, 0, 7, 0, 0, 0, 1}))},
      {"reserved flag", &otherPortA, Seal(Datagram({0x34, 0x40, 7, 0, 0, 0, 1}))},
      {"fragment without data", &otherPortA, Seal(Datagram({0x34, 0x08, 7, 0, 0, 0, 1}))},
      {"answer for peer 9", &peerA, Seal(Datagram({0x34, 0x04, 7, 0, 0, 0, 9, 1}))},
      {"empty", &otherPortA, {}},
      {"longer than 420 bytes", &peerA, Seal(Datagram({0x34, 0, 7, 0, 0, 0}, std::vector<u8>(500, 1)))},
  };
  for (const TCase& c : refused) c.from->Send(to, c.bytes);
  // A good one after them all: the bad ones neither stop the reading nor move
  // peer A's port, the good one comes through.
  peerB.Send(to, good);
  std::vector<u32> got = ReceiveAtLeast(1);
  for (int i = 0; i < 5; ++i) NetPoll();
  socket->CollectReceived(got);
  ASSERT_EQ(got.size(), 1u);
  const TVXPacket* packet = socket->GetReceived(got[0]);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->peerMask, 0x04);
  EXPECT_EQ(packet->length, plain.size());
  EXPECT_EQ(packet->view.dataLength, 12u);
  EXPECT_EQ(socket->GetPeer(1).GetPort(), portA);
  EXPECT_EQ(socket->GetDropCounts().strangers, 1u);
  // The empty one and the 500-byte one (cut by the socket) are not counted.
  EXPECT_EQ(socket->GetDropCounts().unauthenticated, 5u);
  EXPECT_EQ(socket->GetDropCounts().malformed, 5u);
  socket->FreeReceived(got[0]);
  EXPECT_EQ(socket->GetReceived(got[0]), nullptr);

  // A good datagram from peer A's address on another port is taken and moves
  // the peer to that port (a translating router); a copy of it from a third
  // port is taken but moves nothing, a later tick from there does; a dropped
  // peer's datagrams are not taken.
  otherPortA.Send(to, good);
  got = ReceiveAtLeast(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(socket->GetReceived(got[0])->peerMask, 0x02);
  EXPECT_EQ(socket->GetPeer(1).GetPort(), otherPortA.address.GetPort());
  socket->FreeReceived(got[0]);
  TScriptedPeer thirdPortA(3);
  ASSERT_TRUE(thirdPortA.gate);
  thirdPortA.Send(to, good);
  got = ReceiveAtLeast(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(socket->GetPeer(1).GetPort(), otherPortA.address.GetPort());
  socket->FreeReceived(got[0]);
  thirdPortA.Send(to, Seal(Datagram({0x34, 0x00, 8, 0, 0, 0}, SocketRecord(10, 9))));
  got = ReceiveAtLeast(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(socket->GetPeer(1).GetPort(), thirdPortA.address.GetPort());
  socket->FreeReceived(got[0]);
  socket->DropPeer(2);
  peerB.Send(to, good);
  for (int i = 0; i < 20; ++i) NetPoll();
  socket->CollectReceived(got);
  EXPECT_TRUE(got.empty());
}

// A flood waiting on the socket is taken off in one readable event: the
// peer's datagram behind it arrives with the same poll, not a poll per 64
// datagrams of junk later (while the socket, full, drops what comes next).
TEST_F(TransportSocketTest, AFloodIsDrainedInOnePoll) {
  const CTCPAddr to = socket->GetBoundAddress();
  TScriptedPeer otherPortA(3);
  ASSERT_TRUE(otherPortA.gate);
  const std::vector<u8> junk = Datagram({0x34, 0x00, 7, 0, 0, 0}, SocketRecord(10, 1));
  constexpr u32 FLOOD = 150;
  for (u32 i = 0; i < FLOOD; ++i) (i % 3 ? stranger : otherPortA).Send(to, junk);
  peerA.Send(to, Seal(Datagram({0x34, 0x00, 7, 0, 0, 0}, SocketRecord(10, 2))));
  NetPoll();
  std::vector<u32> got;
  socket->CollectReceived(got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(socket->GetReceived(got[0])->peerMask, 0x02);
  EXPECT_EQ(socket->GetDropCounts().strangers + socket->GetDropCounts().unauthenticated, FLOOD);
  EXPECT_EQ(socket->GetPeer(1).GetPort(), peerA.address.GetPort());
}

// A flood past what the system's default buffer holds (about 200 small
// datagrams) between two polls still leaves room for the peer's datagram.
TEST_F(TransportSocketTest, AFloodBetweenTwoPollsLeavesRoomForThePeer) {
  std::ifstream limit("/proc/sys/net/core/rmem_max");
  u32 most = 0;
  if (!(limit >> most) || most < TRANSPORT_RECEIVE_BUFFER) GTEST_SKIP() << "the system caps receive buffers lower";
  const CTCPAddr to = socket->GetBoundAddress();
  const std::vector<u8> junk = Datagram({0x34, 0x00, 7, 0, 0, 0}, SocketRecord(10, 1));
  constexpr u32 FLOOD = 800;
  for (u32 i = 0; i < FLOOD; ++i) stranger.Send(to, junk);
  peerA.Send(to, Seal(Datagram({0x34, 0x00, 7, 0, 0, 0}, SocketRecord(10, 2))));
  std::vector<u32> got = ReceiveAtLeast(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(socket->GetDropCounts().strangers, FLOOD);
}

// Without a session nothing goes out and nothing is taken.
TEST_F(TransportSocketTest, WithoutASessionNothingIsSentOrTaken) {
  CVXTransportSocket bare(Loopback(6), true);
  ASSERT_EQ(bare.GetLastError(), nullptr);
  CTCPAddr table[TRANSPORT_PEER_COUNT];
  table[1] = peerA.address;
  bare.SetPeers(table, 0x02);
  const std::vector<u8> record = SocketRecord(10, 3);
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  EXPECT_EQ(bare.BuildPacket(0x02, 1, view), ERR_BADPARAMS);
  peerA.Send(bare.GetBoundAddress(), Seal(Datagram({0x34, 0x00, 7, 0, 0, 0}, record)));
  for (int i = 0; i < 10; ++i) NetPoll();
  std::vector<u32> got;
  bare.CollectReceived(got);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(bare.GetDropCounts().unauthenticated, 1u);
}

TEST_F(TransportSocketTest, ManyDatagramsOfOnePollAllArrive) {
  // A whole 20 KB record (50 datagrams) sent at once is read in one go and
  // assembles; the received table grows past its first ten slots.
  const std::vector<u8> record = SocketRecord(TRANSPORT_RECORD_MAX - 2, 5);
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  std::vector<std::unique_ptr<TVXPacket>> series;
  ASSERT_EQ(BuildPacketSeries(4, view, series), nullptr);
  ASSERT_EQ(series.size(), 50u);
  // Out of order: the first datagram last.
  for (size_t i = series.size(); i-- > 0;) {
    peerA.Send(socket->GetBoundAddress(),
               Seal(std::vector<u8>(series[i]->data.begin(), series[i]->data.begin() + series[i]->length)));
  }
  std::vector<u32> got = ReceiveAtLeast(50);
  ASSERT_EQ(got.size(), 50u);
  TVXPeerTickSlot slot;
  for (u32 index : got) AddFragment(slot, socket->GetReceived(index)->view);
  EXPECT_EQ(slot.record, record);
}

TEST_F(TransportSocketTest, ClosingWithSendsUnderwayLeavesNothingBehind) {
  const std::vector<u8> record = SocketRecord(5000, 7);
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  ASSERT_EQ(socket->BuildPacket(0x06, 3, view), nullptr);
  EXPECT_GT(socket->GetSendingCount(), 0u);
  socket.reset();  // the aborted sends report while the packets still exist
  for (int i = 0; i < 3; ++i) NetPoll();
}
