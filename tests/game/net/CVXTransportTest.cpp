// The tick packet's bytes and the loopback network. The lockstep itself is
// played by two games in tests/game/harness/MultiplayerHarnessTest.cpp.
#include "game/net/CVXTransport.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/net/PeerLink.h"

namespace {

using Bytes = std::vector<u8>;

TVXTickPacket SamplePacket() {
  TVXTickPacket packet;
  packet.tick = 0x01020304;
  packet.player = 1;
  packet.pauseRequest = 1;
  packet.pauseValue = -2;
  packet.hashes.slots = 0x11;
  packet.hashes.netcmds = 0xA0B0C0D0;
  return packet;
}

TEST(TickPacket, GoldenBytesAndRoundTrip) {
  const Bytes bytes = WriteTickPacket(SamplePacket(), 0, {});
  const Bytes want = {
      0x56, 0x58, 0x54, 0x4B,  // magic "VXTK"
      0x04, 0x03, 0x02, 0x01,  // tick
      0x01, 0x00, 0x00, 0x00,  // player
      0x01,                    // pause request
      0xFE, 0xFF, 0xFF, 0xFF,  // its value
      0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // slots, threads, pathfinder, exploration
      0, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0,  // scriptstate, netcmds, extra, ai
      0x00, 0x00, 0x00, 0x00,  // command count
  };
  EXPECT_EQ(bytes, want);
  TVXTickPacket read;
  bool cut = true;
  ASSERT_EQ(ReadTickPacket(bytes, read, &cut), nullptr);
  EXPECT_FALSE(cut);
  EXPECT_EQ(read.tick, 0x01020304u);
  EXPECT_EQ(read.player, 1);
  EXPECT_EQ(read.pauseRequest, 1);
  EXPECT_EQ(read.pauseValue, -2);
  EXPECT_EQ(read.hashes, SamplePacket().hashes);
  EXPECT_TRUE(read.commands.empty());
  EXPECT_EQ(WriteTickPacket(read, 0, {}), bytes);
}

TEST(TickPacket, RefusesBrokenDatagrams) {
  const Bytes good = WriteTickPacket(SamplePacket(), 0, {});
  Bytes wrongMagic = good;
  wrongMagic[0] ^= 0xFF;
  // More commands than the bytes that follow could hold.
  const Bytes tooMany = WriteTickPacket(SamplePacket(), 3, {0x01, 0x02});
  const Bytes huge = WriteTickPacket(SamplePacket(), TICK_PACKET_MAX_COMMANDS + 1, Bytes(8192, 0));
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"cut header", Bytes(good.begin(), good.end() - 1)},
      {"wrong magic", wrongMagic},
      {"count past the bytes", tooMany},
      {"count past the limit", huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXTickPacket read;
    EXPECT_EQ(ReadTickPacket(c.bytes, read), ERR_INVALIDFORMAT);
  }
}

TEST(TickPacket, AnUnreadableCommandEndsTheList) {
  // No command registry: no command can be read; the header still stands.
  const Bytes bytes = WriteTickPacket(SamplePacket(), 1, {0x07, 0x00});
  TVXTickPacket read;
  bool cut = false;
  ASSERT_EQ(ReadTickPacket(bytes, read, &cut), nullptr);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(read.commands.empty());
  EXPECT_EQ(read.tick, SamplePacket().tick);
}

TEST(LoopbackNet, CarriesDatagramsInOrderBetweenAttachedAddresses) {
  CVXLoopbackNet net;
  std::unique_ptr<IVXPeerLink> a = net.Attach(2);
  std::unique_ptr<IVXPeerLink> b = net.Attach(3);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(net.Attach(2), nullptr);
  EXPECT_EQ(a->OwnAddress(), 2u);
  EXPECT_TRUE(a->Send(3, {1}));
  EXPECT_TRUE(a->Send(3, {2, 2}));
  // Nobody at 4, and no datagram to oneself.
  EXPECT_FALSE(a->Send(4, {9}));
  EXPECT_FALSE(a->Send(2, {9}));
  u32 from = 0;
  Bytes got;
  ASSERT_TRUE(b->Receive(from, got));
  EXPECT_EQ(from, 2u);
  EXPECT_EQ(got, Bytes{1});
  ASSERT_TRUE(b->Receive(from, got));
  EXPECT_EQ(got, (Bytes{2, 2}));
  EXPECT_FALSE(b->Receive(from, got));
  EXPECT_FALSE(a->Receive(from, got));
  // A machine that left can no longer be reached; its address may join again.
  b.reset();
  EXPECT_FALSE(a->Send(3, {1}));
  EXPECT_NE(net.Attach(3), nullptr);
}

}  // namespace
