// The desync report and the transport's logs, written through the mount
// table into a folder of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/net/DesyncReport.h"
#include "game/net/TransportLog.h"
#include "game/net/TransportStart.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/GameRequests.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXTransportSocket.h"
#include "zovm/net/PacketLog.h"

namespace {

// Checks the desync report, the transport log, the packet log and the start conditions of the
// transport by letting them work on real files and comparing the results, mostly the whole text.
// The fixtures set process-wide state, such as the run's log name, the copy hook, the network and
// the own address, after the base SetUp. They undo it before the base TearDown, so that one test
// can't leak into the next. Addresses are plain numbers whose highest byte is the first of the
// dotted form.
constexpr u32 LOG_ADDRESS = 0x7F000002;  // 127.0.0.2

class DesyncReportTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    dir.Write("logs/.keep", "");
    SetRunLogName("10-11-12");
    AppendRunLogName("127.0.0.2");
    SetDesyncBoxShown(false);
    // The hook captures this fixture, so TearDown has to clear it before the fixture is gone; a
    // later report would otherwise write into a dead vector.
    g_CopyLogToGlobalPath = [this](const char* path) { copied.push_back(path); };
    g_GameRequests.abortGame = 0;
  }
  void TearDown() override {
    g_CopyLogToGlobalPath = nullptr;
    SetRunLogName("");
    SetDesyncBoxShown(true);
    g_GameRequests.abortGame = 0;
    CurrentFolderTest::TearDown();
  }
  std::vector<std::string> copied;
};

TEST_F(DesyncReportTest, WritesTheHeadIntoTheRunsFolderAndEndsTheGame) {
  EXPECT_EQ(DesyncReportPath(), "logs/10-11-12-127.0.0.2/desync.txt");
  // Null means success. The numbers are the tick, the own hash and the hash it is compared to, and
  // they are written as eight hex digits with leading zeros: 0x1D becomes 0x0000001d.
  EXPECT_EQ(ReportDesync(0x1D, 0xDEADBEEF, 0x0000ABCD, nullptr), nullptr);
  EXPECT_EQ(dir.Read("logs/10-11-12-127.0.0.2/desync.txt"),
            "[DESYNC]\nTick=0x0000001d\nHash=0xdeadbeef\nComparedTo=0x0000abcd\n");
  EXPECT_EQ(copied, (std::vector<std::string>{"logs/10-11-12-127.0.0.2/desync.txt"}));
  EXPECT_EQ(g_GameRequests.abortGame, 1);
  // A second report of the run replaces the first; its folder exists by now.
  EXPECT_EQ(ReportDesync(0x1E, 1, 2, nullptr), nullptr);
  EXPECT_EQ(dir.Read("logs/10-11-12-127.0.0.2/desync.txt"),
            "[DESYNC]\nTick=0x0000001e\nHash=0x00000001\nComparedTo=0x00000002\n");
}

TEST_F(DesyncReportTest, AReportThatCannotBeWrittenStillEndsTheGame) {
  dir.Write("logs/10-11-12-127.0.0.2/desync.txt", "former");
  CFailingFileService* failing = CFailingFileService::Register("logs");
  ASSERT_NE(failing, nullptr);
  // The budget is too small for the report, so the write fails part of the way. The former file
  // must survive whole, nothing may be copied, and the game must still be told to end.
  failing->SetBudget(10);
  EXPECT_NE(ReportDesync(3, 4, 5, nullptr), nullptr);
  EXPECT_EQ(dir.Read("logs/10-11-12-127.0.0.2/desync.txt"), "former");
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(g_GameRequests.abortGame, 1);
}

TEST(DesyncReportDue, TheFirstTicksAreNeverCompared) {
  EXPECT_FALSE(DesyncReportDue(0));
  EXPECT_FALSE(DesyncReportDue(1));
  EXPECT_TRUE(DesyncReportDue(2));
}

class TransportLogTest : public CurrentFolderTest {
 protected:
  void TearDown() override {
    // This also runs when the test has closed the log itself or never got it open, so closing a
    // closed log must do no harm.
    CloseTransportLog();
    CurrentFolderTest::TearDown();
  }
};

TEST_F(TransportLogTest, LinesKeepTheirColumnsAndAClosedLogWritesNothing) {
  // No log is open yet, so this line is dropped and is missing from the text expected below.
  // Opening then replaces the older file instead of adding to it.
  TransportLog("before %d\n", 1);
  dir.Write("logs/transport.log", "an older run\n");
  ASSERT_EQ(OpenTransportLog(), nullptr);
  EXPECT_TRUE(TransportLogIsOpen());
  // The first argument fills a right-aligned column of ten characters, sign included, so the lines
  // stay level for 1234 as well as for -1.
  TransportLogAdvance(1234, 7, 100, 20, 5);
  TransportLogPeerDelay(12, 7, 0xC0A80105, 33);
  TransportLogNackReceived(5, 8, 0x7F000003, 1, 0x7F000004, 2);
  TransportLogResend(6, 8, 0x7F000003, 0x7F000004);
  TransportLogNackSent(-1, 9, 0x0A000001);
  // The second argument is the rate itself and not a duration: 3 nacks over 1.5 seconds would have
  // printed 2.000000.
  TransportLogClose(3, 1.5);
  CloseTransportLog();
  TransportLog("after\n");
  EXPECT_EQ(dir.Read("logs/transport.log"),
            "===========================================\n"
            "      1234 - AdvanceTick - tick 7 - pts. 100 - sug. 20 - del. 5 \n"
            "        12 - PEER DELAY - tick 7 - 192.168.1.5 - realtime delay 33 \n"
            "         5 - NACK RECVD. - tick 8 - FROM 127.0.0.3 (1) - REGARDING - 127.0.0.4 (2)\n"
            "         6 - DATA SENDRP - tick 8 - 127.0.0.3 - REGARDING - 127.0.0.4\n"
            "        -1 - NACK SEND   - tick 9 - 10.0.0.1\n"
            "**********************************\n"
            "nacks: 3,  (per second: 1.500000)\n"
            "**********************************\n");
}

TEST_F(TransportLogTest, ALogThatCannotOpenStaysOff) {
  EXPECT_NE(OpenTransportLog("missing/transport.log"), nullptr);
  EXPECT_FALSE(TransportLogIsOpen());
  // Logging with no open log must simply return; the test passes if this call does no harm.
  TransportLogDataReceived(1, 2, LOG_ADDRESS);
}

TEST(PacketLogText, ShowsTwoThousandBytesAtMost) {
  // The length decides how much is shown, not a terminator: the first byte is zero and still
  // prints as 00.
  EXPECT_EQ(PacketDataText(reinterpret_cast<const u8*>("\x00\x0f\xa5"), 3), "{000fa5}\nOriginal size: 3\n");
  // One byte over the limit: 2000 bytes are shown as hex pairs, dots stand for the rest, and the
  // size line still tells the true 2001. Exactly 2000 bytes get no dots.
  const std::vector<u8> big(2001, 0xAB);
  const std::string text = PacketDataText(big.data(), 2001);
  std::string want = "{";
  for (int i = 0; i < 2000; ++i) want += "ab";
  want += "...}\nOriginal size: 2001\n";
  EXPECT_EQ(text, want);
  const std::vector<u8> exact(2000, 0x01);
  EXPECT_EQ(PacketDataText(exact.data(), 2000).find("..."), std::string::npos);
}

TEST(PacketLogText, NamesTheFileAfterTheLocalAddress) {
  EXPECT_EQ(PacketLogFileName("logs/packets", LOG_ADDRESS), "logs/packets- 127.0.0.2 -.log");
}

class PacketLogTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // The sockets of the tests need the network up. They are locals of the test body, so they are
    // gone before TearDown shuts it down.
    ASSERT_EQ(NetStartup(64), nullptr);
  }
  void TearDown() override {
    NetShutdown();
    CurrentFolderTest::TearDown();
  }
};

TEST_F(PacketLogTest, TheConfigurationDecidesAndEveryBuiltPacketIsWritten) {
  CVXTransportSocket socket(CTCPAddr(LOG_ADDRESS, 0), true);
  // No "Config.ini": no log.
  EXPECT_FALSE(OpenPacketLog(socket, LOG_ADDRESS));
  struct Case {
    const char* ini;
    bool open;
  };
  const Case cases[] = {
      {"[NetWork]\nLogPackets=0\nLogPacketsFile=pk\n", false},
      {"[NetWork]\nLogPackets=1\n", false},
      {"[network]\nlogpackets=1\nLogPacketsFile=nofolder/pk\n", false},
      {"[Network]\nLogPackets=1\nLogPacketsFile=pk\n", true},
  };
  // The first three rows each lack one need: the switch, a file name, a folder that exists. The
  // row that opens has to stay last, because its log takes the packets built below.
  for (const Case& c : cases) {
    dir.Write("Config.ini", c.ini);
    EXPECT_EQ(OpenPacketLog(socket, LOG_ADDRESS), c.open) << c.ini;
    EXPECT_EQ(socket.GetPacketLog() != nullptr, c.open) << c.ini;
  }
  CTCPAddr peers[TRANSPORT_PEER_COUNT];
  peers[1] = CTCPAddr(0x7F000003, 40447);
  // The mask has a bit per peer slot, and 0x02 is slot 1, the one filled above. A packet meant for
  // 0xFF is therefore logged with mask 02 as well.
  socket.SetPeers(peers, 0x02);
  socket.SetSession(TTransportSession::Random());
  const u8 nack = 1;
  const std::vector<u8> data(500, 0x5A);
  TVXPacketView one;
  one.nack = &nack;
  TVXPacketView series;
  series.data = data.data();
  series.dataLength = static_cast<u32>(data.size());
  EXPECT_EQ(socket.BuildPacket(0xFF, 4, one), nullptr);
  // 500 bytes don't fit one packet: the log shows the data once, whole, and then a line for each
  // of the two packets it was split into.
  EXPECT_EQ(socket.BuildPacket(0x02, 5, series), nullptr);
  socket.SetPacketLog(nullptr);  // closes the file
  std::string want = "\nData tagged 4 masked: 02\nNACK HEADER\n\nData tagged 5 masked: 02\nCONTROL HEADER\n{";
  for (int i = 0; i < 500; ++i) want += "5a";
  want += "}\nOriginal size: 500\nDATA PACKET 0\nDATA PACKET 1\n";
  EXPECT_EQ(dir.Read("pk- 127.0.0.2 -.log"), want);
}

class TransportStartTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    ASSERT_EQ(NetStartup(64), nullptr);
  }
  void TearDown() override {
    SetTransportOwnAddress(0);
    NetShutdown();
    CurrentFolderTest::TearDown();
  }
  // The table as a settings file fills it.
  static TPeerAddresses Table(std::initializer_list<u32> addresses) {
    // Slots beyond the list stay zero. Nothing checks the count, so the list must not be longer
    // than the table.
    TPeerAddresses peers{};
    u32 n = 0;
    for (u32 a : addresses) peers[n++] = PeerAddressFromStartAddress(a);
    return peers;
  }
};

TEST_F(TransportStartTest, TheOwnEntryIsTheNamedAddressOrTheHostsOwn) {
  // The zero leaves a gap in slot 1. Entries behind it keep their slot numbers, so 0x7F000003 is
  // found in slot 2 and not in 1.
  const TPeerAddresses three = Table({0x7F000002, 0, 0x7F000003, 0x7F000004});
  struct Case {
    u32 own;
    i32 slot;
  };
  // Without a name the host's own addresses count: 127.0.0.1 is one, .2 is not.
  const Case cases[] = {{0x7F000002, 0}, {0x7F000003, 2}, {0x7F000004, 3}, {0x7F000005, -1}, {0, -1}};
  for (const Case& c : cases) {
    SetTransportOwnAddress(c.own);
    EXPECT_EQ(FindOwnPeerSlot(three), c.slot) << std::hex << c.own;
  }
  SetTransportOwnAddress(0);
  EXPECT_EQ(FindOwnPeerSlot(Table({0x0A000001, 0x7F000001})), 1);
}

TEST_F(TransportStartTest, AStartWithoutConfigurationOrOwnEntryFails) {
  const TPeerAddresses peers = Table({0x7F000002, 0x7F000003});
  // The own address is in the table from the start, so the first failure can come from the absent
  // file alone. Once the file exists, the address is changed to one outside the table to get the
  // other error.
  SetTransportOwnAddress(0x7F000003);
  EXPECT_EQ(CheckTransportStart(peers, "Config.ini"), ERR_TRANSPORT_NOCONFIG);
  dir.Write("Config.ini", "[Network]\nTransPort=40447\n");
  EXPECT_EQ(CheckTransportStart(peers, "Config.ini"), nullptr);
  SetTransportOwnAddress(0x7F000009);
  EXPECT_EQ(CheckTransportStart(peers, "Config.ini"), ERR_TRANSPORT_NOSELF);
}

}  // namespace
