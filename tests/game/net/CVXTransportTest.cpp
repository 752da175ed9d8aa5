// The lockstep transport on real sockets: this machine is 127.0.0.2, the
// others are scripted peers (plain UDP sockets on 127.0.0.3 and 127.0.0.4),
// and the clock stands still unless a test moves it. Two whole games in
// lockstep are played in tests/game/harness/MultiplayerHarnessTest.cpp.
#include "game/net/CVXTransport.h"
#include "game/net/DesyncReport.h"
#include "game/net/TransportLog.h"
#include "game/net/TransportStart.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/buildings/TownHallSpells.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/CmdTraits.h"
#include "game/commands/CVXCmdPump.h"
#include "game/modes/CVXGame.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "tests/support/TransportSessions.h"
#include "zovm/net/CSockShell.h"
#include "zovm/ui/CMessageHeap.h"

namespace {

constexpr u32 OWN_IP = 0x7F000002;
constexpr u32 B_IP = 0x7F000003;
constexpr u32 C_IP = 0x7F000004;
constexpr u32 STRANGER_IP = 0x7F000009;
// The test programs run in parallel: each process takes ports of its own.
const u16 PORT = static_cast<u16>(20000 + (getpid() % 10000) * 3);
const u16 OTHER_PORT = static_cast<u16>(PORT + 1);
const u16 CONFIGURED_PORT = static_cast<u16>(PORT + 2);
constexpr u32 START_CLOCK = 100000;

// The session the fixture hands the transport; the scripted peers seal and
// open with it.
TTransportSession TestSession() { return TestTransportSession(5); }

// A machine of the test: a plain non-blocking UDP socket on ip:port.
class CPlainPeer {
 public:
  CPlainPeer(u32 ip, u16 port) : address(ip) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(ip);
    in.sin_port = htons(port);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
    sealer.SetSession(TestSession());
  }
  ~CPlainPeer() { ::close(fd); }
  CPlainPeer(const CPlainPeer&) = delete;
  CPlainPeer& operator=(const CPlainPeer&) = delete;

  // The datagram sealed as a machine of the game sends it.
  void Send(const std::vector<u8>& bytes) const { SendRaw(SealedDatagram(bytes, TestSession())); }
  // The bytes as they are, as anyone on the network may send them.
  void SendRaw(const std::vector<u8>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(OWN_IP);
    to.sin_port = htons(PORT);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The datagrams of the record (a series when it needs one), in the order
  // given by order (indexes into the series; empty: as built).
  void SendRecord(u32 tag, const std::vector<u8>& record, const u8* answer = nullptr,
                  const std::vector<u32>& order = {}, i32 flipAt = -1) const {
    TVXPacketView view;
    view.answer = answer;
    view.data = record.data();
    view.dataLength = static_cast<u32>(record.size());
    std::vector<std::unique_ptr<TVXPacket>> series;
    ASSERT_EQ(BuildPacketSeries(tag, view, series), nullptr);
    std::vector<u32> sequence = order;
    for (u32 n = 0; sequence.size() < series.size(); ++n) sequence.push_back(n);
    for (u32 n : sequence) {
      std::vector<u8> bytes(series[n]->data.begin(), series[n]->data.begin() + series[n]->length);
      if (flipAt >= 0 && n == sequence.back()) bytes[static_cast<u32>(flipAt) % bytes.size()] ^= 0x01;
      Send(bytes);
    }
  }
  void SendNack(u32 tag, u8 about) const {
    Send({TRANSPORT_MAGIC, TRANSPORT_FLAG_NACK, static_cast<u8>(tag), static_cast<u8>(tag >> 8),
          static_cast<u8>(tag >> 16), static_cast<u8>(tag >> 24), about});
  }
  // Every datagram waiting, opened and parsed.
  std::vector<std::unique_ptr<TVXPacket>> Drain() const {
    std::vector<std::unique_ptr<TVXPacket>> out;
    for (;;) {
      auto packet = std::make_unique<TVXPacket>();
      const ssize_t got = ::recv(fd, packet->data.data(), packet->data.size(), 0);
      if (got <= 0) break;
      packet->length = sealer.Open(packet->data.data(), static_cast<u32>(got));
      if (ParsePacket(*packet)) out.push_back(std::move(packet));
    }
    return out;
  }

  u32 address;
  bool bound = false;

 private:
  int fd = -1;
  CTransportSealer sealer;
};

// The console lines the transport printed.
struct CConsole final : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};
// The network splits the game executed.
struct CSplits final : IVXCmdExecution {
  void NetworkSplit(CVXNetworkSplit& command) override { masks.push_back(command.forgetMask); }
  std::vector<u32> masks;
};
// The computer players: which run, and whom the transport handed over.
struct CComputer final : IVXBuildingSpellGame {
  bool AIRunsPlayer(i32 player) override { return (runs >> player) & 1; }
  void AITakeOverPlayer(i32 player, const char*, i32) override { takenOver.push_back(player); }
  u32 runs = 0;
  std::vector<i32> takenOver;
};

std::vector<u8> Record(u32 hash, u8 flags = 0, const std::vector<u8>& commands = {}, u16 lateness = 1) {
  TVXTickRecordFields fields;
  fields.hash = hash;
  fields.lateness = lateness;
  fields.flags = flags;
  std::vector<u8> record;
  EXPECT_EQ(WriteTickRecord(fields, commands, record), nullptr);
  return record;
}

u32 RecordHash(const TVXPacket& packet) {
  const u8* d = packet.view.data;
  return static_cast<u32>(d[0] | d[1] << 8 | d[2] << 16) | static_cast<u32>(d[3]) << 24;
}

class TransportTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // Commands get their type numbers from the registry.
    (void)registry.RegisterCmds("");
    g_CmdRegistry = &registry;
    WriteConfig("[NetWork]\nTransPort=" + std::to_string(PORT) + "\nLog=1\n");
    std::filesystem::create_directory("logs");
    SetDesyncBoxShown(false);
    ASSERT_EQ(NetStartup(64), nullptr);
    SetTransportOwnAddress(OWN_IP);
    SetTransportSession(TestSession());
    game = std::make_unique<CVXGameMultiplayer>();
    game->osClock = [this] { return clock; };
    game->gameOver = 0;
    for (u32 n = 0; n < 8; ++n) {
      game->GetPlayer(n)->playername = "P" + std::to_string(n);
      game->GetPlayer(n)->status = PLAYER_STATUS_PLAYING;
    }
  }
  void TearDown() override {
    g_Transport = nullptr;
    transport.reset();
    game.reset();
    NetShutdown();
    SetTransportOwnAddress(0);
    SetTransportSession(TTransportSession{});
    g_TransportConfig = TVXTransportConfig{};
    g_GameRequests.abortGame = 0;
    g_CmdRegistry = nullptr;
    CurrentFolderTest::TearDown();
  }
  void WriteConfig(const std::string& text) const { dir.Write("Config.ini", text); }

  // The transport of this machine (slot 0) with the peers given.
  void Make(std::vector<u32> others, CMessageHeap* queue = nullptr) {
    // Each transport names the run after its machine anew.
    SetRunLogName("");
    TPeerAddresses table{};
    table[0] = OWN_IP;
    for (u32 n = 0; n < others.size(); ++n) table[n + 1] = others[n];
    transport = std::make_unique<CVXTransport>(table, game->cmdPump, *game, queue);
    ASSERT_EQ(transport->StartError(), nullptr);
    g_Transport = transport.get();
  }
  void Poll() {
    for (int n = 0; n < 4; ++n) transport->TransportPoll();
  }
  // The transport log so far (the transport closes to finish it).
  std::string ClosedLog() {
    transport->TransportClose();
    return dir.Read("logs/transport.log");
  }
  void Due() { transport->ProcessPacket(TRANSPORT_EVENT_TICK_DUE, -1, -1, -1); }
  // The game is due until it reaches tick; the peers answer every record
  // they get with their own of the same tick and hash, but for the records
  // of tick itself, which stay waiting at the peers.
  void RunTo(u32 tick, const std::vector<CPlainPeer*>& peers) {
    while (transport->CurrentTick() < tick) {
      const u32 before = transport->CurrentTick();
      Due();
      Poll();
      ASSERT_EQ(transport->CurrentTick(), before + 1);
      if (transport->CurrentTick() == tick) break;
      for (CPlainPeer* peer : peers) {
        for (auto& packet : peer->Drain()) {
          if (packet->view.nack || !packet->view.data) continue;
          peer->SendRecord(TransportTag(packet->view), Record(RecordHash(*packet)));
        }
      }
      Poll();
    }
  }

  CCmdRegistry registry;
  u32 clock = START_CLOCK;
  std::unique_ptr<CVXGameMultiplayer> game;
  std::unique_ptr<CVXTransport> transport;
  TServiceScope<IVXNotificationParts, CConsole> console{g_NotificationParts};
  TServiceScope<IVXBuildingSpellGame, CComputer> computer{g_BuildingSpellGame};
};

TEST_F(TransportTest, ConfigurationKeysAndStartErrors) {
  WriteConfig("[Network]\nminticksize=120\nMaxTickSize=900\nMinNackTime=150\nTransPort=" +
              std::to_string(CONFIGURED_PORT) + "\n");
  Make({B_IP});
  EXPECT_EQ(transport->Config().minTickSize, 120u);
  EXPECT_EQ(transport->Config().maxTickSize, 900u);
  EXPECT_EQ(transport->Config().minNackTime, 150u);
  EXPECT_EQ(transport->Socket()->GetBoundAddress().GetPort(), CONFIGURED_PORT);
  EXPECT_EQ(transport->LogStemPart(), std::string("-127.0.0.2"));
  // The tick sizes are each transport's; the other keys stay for the process.
  WriteConfig("[NetWork]\n");
  Make({B_IP});
  EXPECT_EQ(transport->Config().minTickSize, 100u);
  EXPECT_EQ(transport->Config().maxTickSize, 2000u);
  EXPECT_EQ(transport->Config().minNackTime, 150u);
  EXPECT_EQ(transport->Config().port, CONFIGURED_PORT);

  struct Case {
    const char* name;
    bool config;
    u32 own;
    TErrorId error;
  };
  const Case cases[] = {
      {"no Config.ini", false, OWN_IP, ERR_TRANSPORT_NOCONFIG},
      {"no entry is this machine", true, STRANGER_IP, ERR_TRANSPORT_NOSELF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.config) {
      WriteConfig("[NetWork]\n");
    } else {
      ::unlink("Config.ini");
    }
    SetTransportOwnAddress(c.own);
    TPeerAddresses table{OWN_IP, B_IP};
    CVXTransport failed(table, game->cmdPump, *game, nullptr);
    EXPECT_EQ(failed.StartError(), c.error);
    EXPECT_EQ(failed.Socket(), nullptr);
    // Such a transport does nothing.
    failed.ProcessPacket(TRANSPORT_EVENT_TICK_DUE, -1, -1, -1);
    failed.TransportPoll();
    EXPECT_EQ(failed.CurrentTick(), 0u);
  }
}

TEST_F(TransportTest, RecordLayoutAndReader) {
  // Fields little-endian, then commands, then the checksum of all before it.
  TVXTickRecordFields fields{0x11223344, 0x0190, 1, 0x0005};
  std::vector<u8> record;
  ASSERT_EQ(WriteTickRecord(fields, {0xAA}, record), nullptr);
  ASSERT_EQ(record.size(), 12u);
  EXPECT_EQ(std::vector<u8>(record.begin(), record.begin() + 10),
            (std::vector<u8>{0x44, 0x33, 0x22, 0x11, 0x90, 0x01, 0x01, 0x05, 0x00, 0xAA}));
  const u16 sum = TransportChecksum(record.data(), 10);
  EXPECT_EQ(record[10], static_cast<u8>(sum));
  EXPECT_EQ(record[11], static_cast<u8>(sum >> 8));
  EXPECT_EQ(WriteTickRecord(fields, std::vector<u8>(TRANSPORT_RECORD_BODY_MAX - 9), record), nullptr);
  EXPECT_EQ(record.size(), TRANSPORT_RECORD_MAX);
  EXPECT_EQ(WriteTickRecord(fields, std::vector<u8>(TRANSPORT_RECORD_BODY_MAX - 8), record), ERR_BADPARAMS);

  // Commands through the registry: one of the sender's, one of another
  // player, and bytes that are no command.
  auto command = [](i32 player) {
    return PersistSave([&](CVXPersistStream& stream) {
      TCmdPtr split = std::make_unique<CVXNetworkSplit>();
      split->Init(player);
      ASSERT_EQ(g_CmdRegistry->PersistCmd(stream, split), nullptr);
    });
  };
  auto join = [](std::vector<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<u8> record;
    bool fields;
    u32 commands;
    u32 foreign;
    bool bad;
  };
  const std::vector<u8> full = Record(7, 0, join({command(1), command(1)}));
  const Case cases[] = {
      {"two commands", full, true, 2, 0, false},
      {"cut inside the fields", {1, 2, 3, 4, 5, 6, 7, 0, 0}, false, 0, 0, false},
      {"another player's command", Record(7, 0, join({command(2), command(1)})), true, 1, 1, false},
      {"unreadable command ends the record", Record(7, 0, join({command(1), {0xFF, 0xFF, 0xFF}, command(1)})), true,
       1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXTickRecordFields read;
    std::vector<TCmdPtr> commands;
    const TVXTickRecordRead result = ReadTickRecord(c.record, 1, read, commands);
    EXPECT_EQ(result.fieldsRead, c.fields);
    EXPECT_EQ(commands.size(), c.commands);
    EXPECT_EQ(result.foreign, c.foreign);
    EXPECT_EQ(result.badCommand, c.bad);
    for (const TCmdPtr& got : commands) EXPECT_EQ(got->player, 1);
  }
}

TEST_F(TransportTest, TicksZeroToNineHaveFixedLengthsAndEachRecordGoesToEveryPeer) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  ASSERT_TRUE(b.bound && c.bound);
  Make({B_IP, C_IP});
  const u32 lengths[] = {50, 100, 200, 400, 400, 400, 400, 400, 400, 400};
  // The hash each peer echoes: the one of the own record it got.
  u32 hash = 0;
  for (u32 tick = 0; tick < 10; ++tick) {
    SCOPED_TRACE(tick);
    Due();
    Poll();
    if (tick > 0) {
      // Not before the peers' records of the tick are in: a request went to
      // each, and the last record advances at once.
      EXPECT_TRUE(transport->AdvancePending());
      EXPECT_EQ(transport->CurrentTick(), tick);
      for (CPlainPeer* peer : {&b, &c}) {
        auto got = peer->Drain();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_NE(got[0]->view.nack, nullptr);
        EXPECT_EQ(*got[0]->view.nack, peer == &b ? 1 : 2);
        EXPECT_EQ(TransportTag(got[0]->view), tick);
        peer->SendRecord(tick, Record(hash));
      }
      Poll();
    }
    ASSERT_EQ(transport->CurrentTick(), tick + 1);
    EXPECT_EQ(transport->Current().tickLength, lengths[tick]);
    EXPECT_EQ(transport->Current().delay, 0u);
    EXPECT_EQ(game->gameTime.tickCount, tick + 1);
    EXPECT_FALSE(transport->AdvancePending());
    // The own record of the new tick went to every peer as it advanced.
    for (CPlainPeer* peer : {&b, &c}) {
      auto got = peer->Drain();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(TransportTag(got[0]->view), tick + 1);
      EXPECT_EQ(got[0]->view.nack, nullptr);
      hash = RecordHash(*got[0]);
    }
  }
}

TEST_F(TransportTest, PiecesOutOfOrderFlippedBytesAndRefusedDatagrams) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer stranger(STRANGER_IP, PORT);
  CPlainPeer otherPort(B_IP, OTHER_PORT);
  ASSERT_TRUE(b.bound && stranger.bound && otherPort.bound);
  struct Case {
    const char* name;
    const CPlainPeer* from;
    u32 dataLength;  // the record's length
    std::vector<u32> order;
    i32 flipAt;
    u32 tagAhead;  // the tag's distance from the current tick
    bool complete;
  };
  const Case cases[] = {
      // 6 header bytes + 413 = 419: one datagram.
      {"419-byte datagram", &b, 413, {}, -1, 0, true},
      // 420 bytes: a series of two, here the second first.
      {"420 bytes, pieces out of order", &b, 414, {1, 0}, -1, 0, true},
      {"three pieces, first last", &b, 1000, {2, 1, 0}, -1, 0, true},
      {"a flipped byte in the data", &b, 1000, {}, 200, 0, false},
      {"from a stranger", &stranger, 20, {}, -1, 0, false},
      {"from the peer's address on another port", &otherPort, 20, {}, -1, 0, true},
      {"the next tick", &b, 20, {}, -1, 1, true},
      {"two ticks ahead", &b, 20, {}, -1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make({B_IP});
    RunTo(1, {});
    (void)b.Drain();
    std::vector<u8> record = Record(1, 0, std::vector<u8>(c.dataLength - TRANSPORT_RECORD_FIELDS - 2, 0x5A));
    ASSERT_EQ(record.size(), c.dataLength);
    const u32 tag = 1 + c.tagAhead;
    c.from->SendRecord(tag, record, nullptr, c.order, c.flipAt);
    Poll();
    EXPECT_EQ(transport->Slot(tag, 1).IsComplete(), c.complete);
    if (c.complete) {
      EXPECT_EQ(transport->Slot(tag, 1).record, record);
    }
    // The peer is answered where it last spoke from.
    EXPECT_EQ(transport->Socket()->GetPeer(1).GetPort(), c.from == &otherPort ? OTHER_PORT : PORT);
  }
  // A flipped record is asked for again and then taken whole.
  Make({B_IP});
  RunTo(1, {});
  const std::vector<u8> record = Record(1, 0, std::vector<u8>(900, 0x11));
  b.SendRecord(1, record, nullptr, {}, 300);
  Poll();
  (void)b.Drain();
  Due();
  Poll();
  bool asked = false;
  for (auto& packet : b.Drain()) asked = asked || (packet->view.nack && *packet->view.nack == 1);
  EXPECT_TRUE(asked);
  const u8 answer = 1;
  b.SendRecord(1, record, &answer);
  Poll();
  EXPECT_EQ(transport->CurrentTick(), 2u);
}

TEST_F(TransportTest, RequestsAreAnsweredWithTheOwnRecordAndRelayedOnes) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  Make({B_IP, C_IP});
  RunTo(1, {});
  (void)b.Drain();
  (void)c.Drain();
  const std::vector<u8> fromC = Record(1, 0, {9, 9, 9});
  c.SendRecord(1, fromC);
  Poll();
  struct Case {
    const char* name;
    u32 tag;
    u8 about;
    i32 answer;  // -1: no answer
  };
  const Case cases[] = {
      {"own record", 1, 0, 0},
      {"relayed record", 1, 2, 2},
      {"a record not held", 1, 1, -1},
      {"a tick ahead", 2, 0, -1},
      {"a peer number past 7", 1, 9, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    b.SendNack(k.tag, k.about);
    Poll();
    auto got = b.Drain();
    if (k.answer < 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    ASSERT_NE(got[0]->view.answer, nullptr);
    EXPECT_EQ(*got[0]->view.answer, k.answer);
    EXPECT_EQ(TransportTag(got[0]->view), k.tag);
    const std::vector<u8> data(got[0]->view.data, got[0]->view.data + got[0]->view.dataLength);
    EXPECT_EQ(data, transport->Slot(1, static_cast<u32>(k.answer)).record);
  }
  EXPECT_TRUE(c.Drain().empty());
}

// A record that needs a series keeps its owner's number in every piece, both
// when a peer relays it here and when this machine relays it on.
TEST_F(TransportTest, ARelayedSeriesLandsWholeInItsOwnersSlot) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  const u8 ownerC = 2;
  struct Case {
    const char* name;
    u32 recordLength;
    u32 datagrams;
  };
  // 6 header bytes + CONTROL + ANSWER leave 412 data bytes in the first piece,
  // and the later pieces carry ANSWER and the fragment number.
  const Case cases[] = {{"two pieces", 413, 2}, {"three pieces", 1000, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Make({B_IP, C_IP});
    RunTo(1, {});
    (void)b.Drain();
    (void)c.Drain();
    const std::vector<u8> record =
        Record(7, 0, std::vector<u8>(k.recordLength - TRANSPORT_RECORD_FIELDS - 2, 0x3C));
    ASSERT_EQ(record.size(), k.recordLength);
    // C's own datagrams never came; B relays C's record.
    b.SendRecord(1, record, &ownerC);
    Poll();
    EXPECT_TRUE(transport->Slot(1, 2).IsComplete());
    EXPECT_EQ(transport->Slot(1, 2).record, record);
    EXPECT_FALSE(transport->Slot(1, 1).IsComplete());
    EXPECT_TRUE(transport->Slot(1, 1).fragments.empty());
    // B asks this machine for C's record again: every piece names C.
    b.SendNack(1, ownerC);
    Poll();
    auto got = b.Drain();
    ASSERT_EQ(got.size(), k.datagrams);
    TVXPeerTickSlot relayed;
    for (auto& packet : got) {
      ASSERT_NE(packet->view.answer, nullptr);
      EXPECT_EQ(*packet->view.answer, ownerC);
      (void)AddFragment(relayed, packet->view);
    }
    EXPECT_EQ(relayed.record, record);
    EXPECT_TRUE(c.Drain().empty());
  }
}

TEST_F(TransportTest, RequestSpacingNoticesAndTheSplitOfASilentPeer) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  Make({B_IP, C_IP});
  RunTo(6, {&b, &c});
  (void)b.Drain();
  (void)c.Drain();
  console.impl.lines.clear();
  // C's record is in; B stays silent.
  c.SendRecord(6, Record(transport->Current().hash));
  Poll();
  const u32 start = clock;
  Due();
  struct TSeen {
    u32 at;
    bool toB;
    bool toC;
  };
  std::vector<TSeen> seen;
  while (transport->CurrentTick() == 6 && clock - start <= 31000) {
    Poll();
    const bool toB = !b.Drain().empty();
    const bool toC = !c.Drain().empty();
    if (toB || toC) seen.push_back({clock - start, toB, toC});
    clock += 10;
  }
  // Passes 50, 50, 100, 100... percent of the 400 ms tick apart; from the
  // fourth timed pass on everybody is asked.
  ASSERT_GE(seen.size(), 6u);
  const u32 times[] = {0, 200, 400, 600, 1000, 1400};
  for (u32 n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(seen[n].at, times[n]);
    EXPECT_TRUE(seen[n].toB);
    EXPECT_EQ(seen[n].toC, n >= 4);
  }
  // The waiting notices, once each.
  std::vector<std::string> notices;
  for (const std::string& line : console.impl.lines) {
    if (line.rfind("Waiting for player", 0) == 0) notices.push_back(line);
  }
  EXPECT_EQ(notices, (std::vector<std::string>{"Waiting for player P1 (3)", "Waiting for player P1 (6)",
                                               "Waiting for player P1 (11)", "Waiting for player P1 (15)",
                                               "Waiting for player P1 (20)", "Waiting for player P1 (25)"}));
  // After 30 s B is split off and the tick goes on with C.
  EXPECT_EQ(transport->CurrentTick(), 7u);
  EXPECT_EQ(transport->ConnectedPeerMask(), 0x04);
  EXPECT_GE(seen.back().at, 29000u);
  EXPECT_NE(ClosedLog().find("NACK SEND   - tick 6 - 127.0.0.3"), std::string::npos);
}

TEST_F(TransportTest, SplitsCommandOnlyPlayingHumansAndTheDropHandsThemOver) {
  struct Case {
    const char* name;
    i32 status;
    bool computer;
    u32 tick;
    u32 quitMs;
    u32 forget;
  };
  const Case cases[] = {
      {"playing human", PLAYER_STATUS_PLAYING, false, 6, 30000, 0x02},
      {"player that lost", PLAYER_STATUS_LOST, false, 6, 30000, 0},
      {"computer player", PLAYER_STATUS_PLAYING, true, 6, 30000, 0},
      {"early ticks wait longer", PLAYER_STATUS_PLAYING, false, 3, 90000, 0x02},
  };
  TServiceScope<IVXCmdExecution, CSplits> splits(g_CmdExecution);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CPlainPeer b(B_IP, PORT);
    splits.impl.masks.clear();
    game->GetPlayer(1)->status = k.status;
    game->GetPlayer(1)->playername = "P1";
    computer.impl.runs = k.computer ? 0x02 : 0;
    computer.impl.takenOver.clear();
    Make({B_IP});
    RunTo(k.tick, {&b});
    Due();
    const u32 start = clock;
    while (transport->CurrentTick() == k.tick && clock - start < k.quitMs + 1000) {
      clock += 100;
      Poll();
    }
    EXPECT_EQ(transport->CurrentTick(), k.tick + 1);
    EXPECT_GE(clock - start, k.quitMs);
    EXPECT_EQ(transport->ConnectedPeerMask(), 0);
    // The split command ran at once, for the playing humans only.
    if (k.forget) {
      ASSERT_FALSE(splits.impl.masks.empty());
      EXPECT_EQ(splits.impl.masks.front(), k.forget);
    } else {
      EXPECT_TRUE(splits.impl.masks.empty());
    }
    // Handing over: only a playing human that was a peer, and only once.
    console.impl.lines.clear();
    game->GetPlayer(5)->status = PLAYER_STATUS_PLAYING;
    transport->TransportPlayerDropped();
    transport->TransportPlayerDropped();
    if (k.status == PLAYER_STATUS_PLAYING && !k.computer) {
      EXPECT_EQ(console.impl.lines, std::vector<std::string>{"Player P1 dropped\n"});
      EXPECT_EQ(game->GetPlayer(1)->playername, "(AI)");
      EXPECT_EQ(computer.impl.takenOver, std::vector<i32>{1});
    } else {
      EXPECT_TRUE(console.impl.lines.empty());
      EXPECT_EQ(game->GetPlayer(1)->playername, "P1");
    }
  }
}

TEST_F(TransportTest, PauseTogglesOnceWhereverItWasAsked) {
  struct Case {
    const char* name;
    i32 ownAnnounce;  // -1: no local request
    u8 peerFlags;     // bit 1: B asked, bit 2: C asked
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"two peers in the same tick", -1, 0x06, {"P1 paused the game", "P2 paused the game"}},
      {"local request without announcement", 0, 0, {}},
      {"local request announced", 1, 0, {"Pause toggled"}},
      {"local and a peer's request together", 1, 0x02, {"P1 paused the game"}},
      {"local unannounced and a peer's request", 0, 0x02, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CPlainPeer b(B_IP, PORT);
    CPlainPeer c(C_IP, PORT);
    (void)game->SetPaused(0);
    Make({B_IP, C_IP});
    RunTo(4, {&b, &c});
    console.impl.lines.clear();
    // Asked during tick 4, the toggle travels with tick 5.
    if (k.ownAnnounce >= 0) transport->SetPauseRequest(k.ownAnnounce);
    auto step = [&](u32 flaggedTick) {
      Due();
      Poll();
      for (CPlainPeer* peer : {&b, &c}) {
        const u8 bit = peer == &b ? 0x02 : 0x04;
        for (auto& packet : peer->Drain()) {
          if (packet->view.nack) continue;
          const u32 tag = TransportTag(packet->view);
          if (tag == flaggedTick) {
            EXPECT_EQ(packet->view.data[6], k.ownAnnounce >= 0 ? 1 : 0);
          }
          peer->SendRecord(tag, Record(RecordHash(*packet), tag == flaggedTick && (k.peerFlags & bit) ? 1 : 0));
        }
      }
      Poll();
    };
    step(5);  // to 5
    step(5);  // to 6
    EXPECT_EQ(game->IsPaused(), 0);
    step(5);  // leaving 6: the records of 5 asked
    EXPECT_EQ(transport->CurrentTick(), 7u);
    EXPECT_EQ(game->IsPaused(), 1);
    EXPECT_EQ(console.impl.lines, k.lines);
  }
}

TEST_F(TransportTest, DesyncIsReportedFromTheAdvanceLeavingTickThree) {
  struct Case {
    u32 wrongTick;
    i64 reported;
  };
  const Case cases[] = {{1, -1}, {2, -1}, {3, 2}, {5, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.wrongTick);
    CPlainPeer b(B_IP, PORT);
    g_GameRequests.abortGame = 0;
    std::filesystem::remove_all("logs/127.0.0.2");
    Make({B_IP});
    for (u32 tick = 0; tick < 7 && !g_GameRequests.abortGame; ++tick) {
      Due();
      Poll();
      for (auto& packet : b.Drain()) {
        if (packet->view.nack) continue;
        const u32 tag = TransportTag(packet->view);
        b.SendRecord(tag, Record(RecordHash(*packet) + (tag == k.wrongTick ? 1 : 0)));
      }
      Poll();
    }
    EXPECT_EQ(transport->DesyncTick(), k.reported);
    // The report goes to the folder named after this machine.
    EXPECT_EQ(DesyncReportPath(), "logs/127.0.0.2/desync.txt");
    const bool written = std::filesystem::exists("logs/127.0.0.2/desync.txt");
    EXPECT_EQ(written, k.reported >= 0);
    EXPECT_EQ(g_GameRequests.abortGame, k.reported >= 0 ? 1 : 0);
    if (written) {
      char head[32];
      std::snprintf(head, sizeof head, "[DESYNC]\nTick=0x%08x\nHash=", static_cast<u32>(k.reported));
      EXPECT_EQ(dir.Read("logs/127.0.0.2/desync.txt").rfind(head, 0), 0u);
    }
  }
}

TEST_F(TransportTest, AFailedSendOfTheOwnRecordStillRunsTheTick) {
  // A socket on a loopback address cannot reach another network: the send
  // fails at once.
  Make({0xC6336407});
  const u32 before = game->gameTime.tickCount;
  EXPECT_NE(transport->Advance(), nullptr);
  EXPECT_EQ(transport->CurrentTick(), 1u);
  EXPECT_EQ(game->gameTime.tickCount, before + 1);
  // The failed peer's send is not waited for.
  EXPECT_EQ(transport->Socket()->GetSendingCount(), 0u);
  EXPECT_NE(ClosedLog().find("SEND FAILED - tick 1"), std::string::npos);
}

// A machine whose own player's game ended (beaten, or won alone) still runs
// every tick with the others: were its pump to stand while its records go
// on, the others would find its words unchanged and report a desync.
// Local commands past what one record holds wait for the next record, in
// their order; this machine runs each one at the tick its record names, as
// the peers do, so no command runs here alone: after every advance the
// commands queued to run are exactly those of the record just sent.
TEST_F(TransportTest, CommandsPastARecordWaitForTheNextOne) {
  TServiceScope<IVXCmdExecution, CSplits> splits{g_CmdExecution};
  CPlainPeer b(B_IP, PORT);
  ASSERT_TRUE(b.bound);
  Make({B_IP});
  game->SetLocalPlayer(0);
  const u32 size = static_cast<u32>(PersistSave([](CVXPersistStream& stream) {
                                      TCmdPtr split = std::make_unique<CVXNetworkSplit>();
                                      split->Init(0);
                                      ASSERT_EQ(g_CmdRegistry->PersistCmd(stream, split), nullptr);
                                    }).size());
  // Two and a half records' worth.
  const u32 queued = (TRANSPORT_RECORD_BODY_MAX - TRANSPORT_RECORD_FIELDS) * 5 / 2 / size;
  for (u32 n = 0; n < queued; ++n) {
    auto split = std::make_unique<CVXNetworkSplit>();
    split->Init(0);
    split->forgetMask = n;
    ASSERT_EQ(game->cmdPump.AddLocalCmd(std::move(split)), nullptr);
  }
  std::vector<u32> sent;
  for (u32 tick = 1; tick <= 4; ++tick) {
    SCOPED_TRACE(tick);
    Due();
    Poll();
    ASSERT_EQ(transport->CurrentTick(), tick);
    TVXPeerTickSlot slot;
    for (auto& packet : b.Drain()) {
      if (!packet->view.nack && TransportTag(packet->view) == tick) (void)AddFragment(slot, packet->view);
    }
    AssembleFragments(slot);
    ASSERT_TRUE(slot.IsComplete());
    EXPECT_LE(slot.record.size(), TRANSPORT_RECORD_MAX);
    TVXTickRecordFields fields;
    std::vector<TCmdPtr> commands;
    ASSERT_TRUE(ReadTickRecord(slot.record, 0, fields, commands).fieldsRead);
    const TCmdList& next = game->cmdPump.net.lists[0];
    ASSERT_EQ(next.size(), commands.size());
    for (size_t k = 0; k < commands.size(); ++k) {
      const u32 mask = static_cast<CVXNetworkSplit&>(*commands[k]).forgetMask;
      EXPECT_EQ(static_cast<CVXNetworkSplit&>(*next[k]).forgetMask, mask);
      sent.push_back(mask);
    }
    b.SendRecord(tick, Record(fields.hash));
    Poll();
  }
  ASSERT_EQ(sent.size(), queued);
  for (u32 n = 0; n < queued; ++n) EXPECT_EQ(sent[n], n);
  EXPECT_TRUE(game->cmdPump.local.lists[0].empty());
  EXPECT_NE(ClosedLog().find("COMMANDS DO NOT FIT - tick 1 - "), std::string::npos);
}

TEST_F(TransportTest, AMachineWhoseGameEndedRunsItsTicksOn) {
  CPlainPeer b(B_IP, PORT);
  ASSERT_TRUE(b.bound);
  Make({B_IP});
  game->gameOver = 1;
  // Each run of the pump leaves its line in the command trace.
  const u32 before = g_CmdTrace.GetCount();
  RunTo(6, {&b});
  EXPECT_GE(g_CmdTrace.GetCount() - before, 5u);
}

TEST_F(TransportTest, TickLengthAndHalfTickDelaysFromTheLateness) {
  // Leaving tick 10 the own lateness L is tick 9's fixed 400, the last length
  // 400 and the last delay 0. Length: half the last one plus half the largest
  // lateness; delay: 20% of 20% of L - L / 5 - the least lateness, at most
  // half the length. A least lateness above L - L / 5 wraps: half the length.
  struct Case {
    const char* name;
    u16 peerLateness;  // in B's record of tick 10
    u32 length;
    u32 delay;
  };
  const Case cases[] = {
      {"an early peer", 1, 400, 12},
      {"a peer as late as this machine", 400, 400, 200},
      {"a later peer", 1000, 700, 350},
      {"past the largest tick size", 9000, 2000, 1000},
      {"a lateness of 0 counts for nothing", 0, 400, 200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CPlainPeer b(B_IP, PORT);
    Make({B_IP});
    RunTo(10, {&b});
    EXPECT_EQ(transport->Current().tickLength, 400u);
    EXPECT_EQ(transport->Current().delay, 0u);
    for (auto& packet : b.Drain()) {
      if (!packet->view.nack) b.SendRecord(10, Record(RecordHash(*packet), 0, {}, k.peerLateness));
    }
    Poll();
    Due();
    EXPECT_EQ(transport->CurrentTick(), 11u);
    EXPECT_EQ(transport->Current().tickLength, k.length);
    EXPECT_EQ(transport->Current().delay, k.delay);
    // The game time's next tick: the length and the delay.
    EXPECT_EQ(game->gameTime.tickEndRealTime - game->gameTime.tickStartRealTime, k.length + k.delay);
  }
}

TEST_F(TransportTest, TheRequestTimerRunsOnTheMessageQueue) {
  CPlainPeer b(B_IP, PORT);
  CMessageHeap queue(64, 4);
  Make({B_IP}, &queue);
  RunTo(4, {&b});
  (void)b.Drain();
  Due();
  EXPECT_EQ(b.Drain().size(), 1u);
  // Half of the 400 ms tick later.
  EXPECT_EQ(queue.GetNextDueTime(), clock + 200);
  clock += 199;
  queue.DispatchDue(clock, 8);
  EXPECT_TRUE(b.Drain().empty());
  clock += 1;
  queue.DispatchDue(clock, 8);
  auto again = b.Drain();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0]->view.nack, nullptr);
  EXPECT_EQ(transport->NackPassCount(), 1u);
  EXPECT_EQ(queue.GetCount(), 1u);
  // The advance cancels the timer.
  b.SendRecord(4, Record(transport->Current().hash));
  Poll();
  EXPECT_EQ(transport->CurrentTick(), 5u);
  queue.Compact();
  EXPECT_EQ(queue.GetNextDueTime(), 0u);
  // The queue goes before the fixture's transport.
  transport.reset();
}

TEST_F(TransportTest, AStopMarkIsPassedOnAndEndsTheGame) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  Make({B_IP, C_IP});
  RunTo(2, {&b, &c});
  (void)b.Drain();
  (void)c.Drain();
  b.Send({TRANSPORT_MAGIC, TRANSPORT_FLAG_STOP, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Poll();
  EXPECT_EQ(g_GameRequests.abortGame, 1);
  for (CPlainPeer* peer : {&b, &c}) {
    auto got = peer->Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->view.stop, 1);
    EXPECT_EQ(got[0]->view.dataLength, 7u);
    EXPECT_EQ(TransportTag(got[0]->view), 2u);
  }
}

// A stop from B's address that no machine of the game sealed (sent from
// B's port or another) ends nothing and moves nothing: B's own stop, later,
// is passed on to B and C where they are, not to the sender of the forgery.
TEST_F(TransportTest, AForgedStopEndsNothingAndTheRealOneReachesTheRealPeers) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  CPlainPeer forger(B_IP, OTHER_PORT);
  Make({B_IP, C_IP});
  RunTo(2, {&b, &c});
  (void)b.Drain();
  (void)c.Drain();
  const std::vector<u8> stop = {TRANSPORT_MAGIC, TRANSPORT_FLAG_STOP, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  forger.SendRaw(stop);
  b.SendRaw(stop);
  TTransportSession other = TestSession();
  other.gameId ^= 1;  // another game between the same machines
  forger.SendRaw(SealedDatagram(stop, other));
  Poll();
  EXPECT_EQ(g_GameRequests.abortGame, 0);
  EXPECT_EQ(transport->Socket()->GetDropCounts().unauthenticated, 3u);
  EXPECT_EQ(transport->Socket()->GetPeer(1).GetPort(), PORT);
  b.Send(stop);
  Poll();
  EXPECT_EQ(g_GameRequests.abortGame, 1);
  for (CPlainPeer* peer : {&b, &c}) EXPECT_EQ(peer->Drain().size(), 1u);
  EXPECT_TRUE(forger.Drain().empty());
}

// A record whose ANSWER byte names this machine is never taken: had it
// filled the own slot of the next tick, this machine would have sent it to
// everyone as its own and every machine would part from the others.
TEST_F(TransportTest, ARecordNamingThisMachineIsRefused) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  Make({B_IP, C_IP});
  RunTo(1, {&b, &c});
  (void)b.Drain();
  (void)c.Drain();
  constexpr u32 FORGED_HASH = 0xBADBAD;
  const u8 own = 0;
  b.SendRecord(2, Record(FORGED_HASH), &own);
  b.SendRecord(1, Record(FORGED_HASH), &own);
  Poll();
  EXPECT_FALSE(transport->Slot(2, 0).IsComplete());
  b.SendRecord(1, Record(1));
  c.SendRecord(1, Record(1));
  Poll();
  Due();
  Poll();
  ASSERT_EQ(transport->CurrentTick(), 2u);
  auto got = c.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(RecordHash(*got[0]), FORGED_HASH);
  EXPECT_EQ(RecordHash(*got[0]), transport->Current().hash);
}

}  // namespace

// The end of a run to a tick count as it stalled under loss: this machine
// and C reached the last tick (12), B still stands at 11 having lost this
// machine's record of 11, and asks for it only when its own tick is due. A
// machine that left as soon as it reached its last tick never answered,
// and B split the network off after its quit time-out.
TEST_F(TransportTest, AMachineAtItsLastTickAnswersUntilEveryPeerReachedIt) {
  CPlainPeer b(B_IP, PORT);
  CPlainPeer c(C_IP, PORT);
  Make({B_IP, C_IP});
  RunTo(12, {&b, &c});
  (void)b.Drain();
  (void)c.Drain();
  c.SendRecord(12, Record(transport->Current().hash));
  const auto serve = [&] {
    bool done = false;
    for (int n = 0; n < 3; ++n) done = transport->ServeLastTick();
    return done;
  };
  EXPECT_FALSE(serve());

  clock += 800;
  b.SendNack(11, 0);
  b.SendNack(11, 2);
  EXPECT_FALSE(serve());
  std::vector<i32> answered;
  for (const auto& packet : b.Drain()) {
    if (!packet->view.answer) continue;
    const u8 about = *packet->view.answer;
    answered.push_back(about);
    EXPECT_EQ(TransportTag(packet->view), 11u);
    const std::vector<u8> data(packet->view.data, packet->view.data + packet->view.dataLength);
    EXPECT_EQ(data, transport->Slot(11, about).record);
  }
  // The own record and the one of C that B also lacks.
  EXPECT_EQ(answered, (std::vector<i32>{0, 2}));

  // B's record of 12 is asked of every peer, a pass at most every
  // "MinNackTime" (100 ms).
  (void)c.Drain();
  std::vector<u32> asked;
  for (u32 step = 0; step < 50; ++step) {
    clock += 10;
    EXPECT_FALSE(serve());
    (void)b.Drain();
    for (const auto& packet : c.Drain()) {
      ASSERT_NE(packet->view.nack, nullptr);
      EXPECT_EQ(*packet->view.nack, 1);
      EXPECT_EQ(TransportTag(packet->view), 12u);
      asked.push_back((step + 1) * 10);
    }
  }
  EXPECT_EQ(asked, (std::vector<u32>{100, 200, 300, 400, 500}));

  // B reaches the tick: the machine still answers for a moment (B may have
  // lost its record of 12), then leaves; nobody was split off.
  b.SendRecord(12, Record(transport->Current().hash));
  EXPECT_FALSE(serve());
  clock += TRANSPORT_LAST_TICK_GRACE_MS - 1;
  b.SendNack(12, 0);
  EXPECT_FALSE(serve());
  bool own12 = false;
  for (const auto& packet : b.Drain()) own12 |= packet->view.answer && *packet->view.answer == 0;
  EXPECT_TRUE(own12);
  clock += 1;
  EXPECT_TRUE(serve());
  EXPECT_EQ(transport->CurrentTick(), 12u);
  EXPECT_EQ(transport->ConnectedPeerMask(), 0x06);
  EXPECT_TRUE(computer.impl.takenOver.empty());
  const std::string log = ClosedLog();
  EXPECT_NE(log.find("LAST TICK - tick 12 - every peer is there"), std::string::npos);
}

// A peer that never reaches the last tick holds the machine no longer than
// it would wait for that peer's record in play, and splits nothing.
TEST_F(TransportTest, ALastTickWaitEndsAtTheQuitTimeOutWithoutASplit) {
  CPlainPeer b(B_IP, PORT);
  Make({B_IP});
  RunTo(12, {&b});
  EXPECT_FALSE(transport->ServeLastTick());
  clock += transport->Config().quitSubsequentMs - 1;
  EXPECT_FALSE(transport->ServeLastTick());
  clock += 1;
  EXPECT_TRUE(transport->ServeLastTick());
  EXPECT_EQ(transport->CurrentTick(), 12u);
  EXPECT_EQ(transport->ConnectedPeerMask(), 0x02);
  EXPECT_TRUE(computer.impl.takenOver.empty());
  EXPECT_NE(ClosedLog().find("LAST TICK - tick 12 - leaving without every peer"), std::string::npos);
}
