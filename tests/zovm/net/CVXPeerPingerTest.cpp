// The join screen's hello to the other machines, heard by plain UDP sockets
// on 127.0.0.x.
#include "zovm/net/CVXPeerPinger.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zovm/net/NetTestSupport.h"

namespace {

u32 g_pingerClock = 1000;
u32 PingerClock() { return g_pingerClock; }

// A plain datagram socket bound to 127.0.0.<host>:port (port 0: any).
class CListener {
 public:
  CListener(u8 host, u16 wanted) : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000000u | host);
    at.sin_port = htons(wanted);
    bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
    socklen_t length = sizeof(at);
    if (bound && ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0) port = ntohs(at.sin_port);
  }
  ~CListener() {
    if (fd >= 0) ::close(fd);
  }
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;
  // Every datagram waiting.
  std::vector<std::string> Take() {
    std::vector<std::string> got;
    char buffer[64];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) >= 0) got.emplace_back(buffer, static_cast<size_t>(n));
    return got;
  }
  int fd;
  bool bound = false;
  u16 port = 0;
};

class PeerPingerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(NetStartup(64), nullptr); }
  void TearDown() override { NetShutdown(); }
  // Polls the shell a little: the hellos leave at once, the poll only settles the gate.
  static void Settle() {
    for (int i = 0; i < 5; ++i) {
      NetPoll();
      ::usleep(2000);
    }
  }
  CMessageHeap heap{64, 4};
};

TEST_F(PeerPingerTest, SaysHelloToTheOtherMachinesNowAndEveryFifteenSeconds) {
  CListener first(2, 0);
  ASSERT_TRUE(first.bound);
  CListener second(3, first.port);
  CListener third(4, first.port);
  CListener own(1, first.port);
  ASSERT_TRUE(second.bound && third.bound && own.bound);
  // The own machine (127.0.0.1, a local address) and an empty entry are left out.
  const u32 addresses[] = {0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004};
  g_pingerClock = 1000;
  {
    CVXPeerPinger pinger(addresses, 4, first.port, heap, &PingerClock);
    ASSERT_EQ(pinger.Start(), nullptr);
    Settle();
    const std::vector<std::string> hello{"QDLX"};
    EXPECT_EQ(first.Take(), hello);
    EXPECT_EQ(second.Take(), hello);
    EXPECT_EQ(third.Take(), hello);
    EXPECT_TRUE(own.Take().empty());
    // Nothing more until 15 s later.
    g_pingerClock = 1000 + PEER_PINGER_INTERVAL_MS - 1;
    heap.DispatchDue(g_pingerClock, 16);
    Settle();
    EXPECT_TRUE(first.Take().empty());
    g_pingerClock = 1000 + PEER_PINGER_INTERVAL_MS;
    heap.DispatchDue(g_pingerClock, 16);
    Settle();
    EXPECT_EQ(first.Take(), hello);
    EXPECT_EQ(third.Take(), hello);
    EXPECT_EQ(pinger.GetSentCount(), 6u);
    EXPECT_EQ(heap.GetNextDueTime(), 1000 + 2 * PEER_PINGER_INTERVAL_MS);
    EXPECT_EQ(heap.GetCount(), 1u);
  }
  // Gone: its round is cancelled and nothing more is said.
  heap.DispatchDue(1000 + 10 * PEER_PINGER_INTERVAL_MS, 16);
  Settle();
  EXPECT_TRUE(first.Take().empty());
}

TEST_F(PeerPingerTest, KeepsSixteenAddressesAtMost) {
  std::vector<u32> many(20);
  for (u32 i = 0; i < many.size(); ++i) many[i] = 0x0A000001 + i;
  CVXPeerPinger pinger(many.data(), static_cast<u32>(many.size()), PEER_PINGER_PORT, heap, &PingerClock);
  EXPECT_EQ(pinger.GetCount(), PEER_PINGER_MAX_ADDRESSES);
  EXPECT_EQ(pinger.GetAddress(15).GetIP(), 0x0A000010u);
  EXPECT_EQ(pinger.GetAddress(15).GetPort(), PEER_PINGER_PORT);
  CVXPeerPinger none(nullptr, 3, PEER_PINGER_PORT, heap, &PingerClock);
  EXPECT_EQ(none.GetCount(), 0u);
}

}  // namespace
