/*
 * Checks that an address object is a view over a 16-byte socket address block whose first two
 * bytes hold the family. Setters and getters are compared with the raw bytes, so a change of
 * layout fails here first. Equality, cloning and creation by family are then checked on such
 * blocks. The text functions work on a bare block, so those cases copy the bytes out with
 * GetSockAddr and back with SetSockAddr. None of the tests opens a socket.
 */
#include "zovm/net/CNetAddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zovm/net/NetErrors.h"

TEST(CNetAddr, ClassesKeepTheirByteLayout) {
  CTCPAddr tcp(0x7F000002u, 40447);
  const u8* b = tcp.SockAddrBytes();
  // The port is stored high byte first: 40447 is 0x9DFF, so 9D comes before FF. The IP is passed
  // as a plain number and also lands high byte first.
  const u8 wantTcp[8] = {2, 0, 0x9D, 0xFF, 127, 0, 0, 2};
  EXPECT_EQ(std::memcmp(b, wantTcp, 8), 0);
  EXPECT_EQ(tcp.GetIP(), 0x7F000002u);
  EXPECT_EQ(tcp.GetPort(), 40447);

  struct Case {
    const char* name;
    void (*apply)(CTCPAddr&);
    u32 ip;
  };
  const Case cases[] = {
      {"broadcast", [](CTCPAddr& a) { a.SetBroadcast(); }, 0xFFFFFFFFu},
      {"any", [](CTCPAddr& a) { a.SetAny(); }, 0},
      {"loopback", [](CTCPAddr& a) { a.SetLoopback(); }, 0x7F000001u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Port 7 is there to show that the three setters replace the IP and leave the port alone.
    CTCPAddr a(0x0A000001u, 7);
    c.apply(a);
    EXPECT_EQ(a.GetIP(), c.ip);
    EXPECT_EQ(a.GetPort(), 7);
  }

  CIPXAddr ipx;
  const u8 network[4] = {1, 2, 3, 4};
  const u8 node[6] = {5, 6, 7, 8, 9, 10};
  ipx.SetNetwork(network);
  ipx.SetNode(node);
  ipx.SetPort(0x1234);
  // The IPX port is stored low byte first, 0x1234 as 34 12, unlike the TCP port.
  const u8 wantIpx[16] = {6, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x34, 0x12, 0, 0};
  EXPECT_EQ(std::memcmp(ipx.SockAddrBytes(), wantIpx, 16), 0);
  // No loopback node: nothing changes.
  ipx.SetLoopback();
  EXPECT_EQ(std::memcmp(ipx.SockAddrBytes(), wantIpx, 16), 0);
  ipx.SetBroadcast();
  // Broadcast clears the network and fills the node. The port lies past these 12 bytes; the
  // 14-byte check after SetAny shows it survived both calls.
  const u8 wantBroadcast[12] = {6, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(ipx.SockAddrBytes(), wantBroadcast, 12), 0);
  ipx.SetAny();
  const u8 wantAny[14] = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(ipx.SockAddrBytes(), wantAny, 14), 0);
}

TEST(CNetAddr, EqualityFollowsTheClass) {
  u8 bytes[16] = {2, 0, 0x9D, 0xFF, 127, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  CTCPAddr a;
  a.SetSockAddr(bytes);
  CTCPAddr b(0x7F000002u, 40447);
  EXPECT_TRUE(a.Equals(b));  // the last eight bytes do not count
  b.SetPort(40446);
  EXPECT_FALSE(a.Equals(b));

  CIPXAddr x;
  CIPXAddr y;
  EXPECT_TRUE(x.Equals(y));
  u8 ipxBytes[16] = {6, 0};
  ipxBytes[15] = 1;
  y.SetSockAddr(ipxBytes);
  EXPECT_FALSE(x.Equals(y));  // every byte counts

  CTCPAddr zero;
  zero.SetAny();
  EXPECT_FALSE(zero.Equals(x));
}

TEST(CNetAddr, MadeByFamily) {
  struct Case {
    u16 family;
    TClassId want;
  };
  const Case cases[] = {{2, CTCPAddr::CLASS_ID}, {6, CIPXAddr::CLASS_ID}, {1, nullptr}, {10, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // The tail bytes are all different, so comparing all 16 shows that even those TCP equality
    // ignores are carried over.
    u8 bytes[16] = {static_cast<u8>(c.family), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    std::unique_ptr<CNetAddr> made = NetAddrFromSockAddr(bytes);
    if (!c.want) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), c.want);
    EXPECT_EQ(std::memcmp(made->SockAddrBytes(), bytes, 16), 0);
    std::unique_ptr<CNetAddr> clone = NetAddrClone(*made);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetClassId(), c.want);
    EXPECT_EQ(std::memcmp(clone->SockAddrBytes(), bytes, 16), 0);
  }
}

TEST(CNetAddr, ReadsAndWritesAddressText) {
  struct Case {
    const char* text;
    TErrorId want;
    u32 ip;
    u16 port;
  };
  // A null want means success. Digits are limited as well as values: 0001 and 000040447 are
  // refused although their values are in range.
  const Case cases[] = {
      {"127.0.0.2", nullptr, 0x7F000002u, 0},
      {"192.168.1.20:40447", nullptr, 0xC0A80114u, 40447},
      {"0.0.0.0:0", nullptr, 0, 0},
      {"255.255.255.255:65535", nullptr, 0xFFFFFFFFu, 65535},
      {"256.0.0.1", ERR_NET_INVALID, 0, 0},
      {"1.2.3", ERR_NET_INVALID, 0, 0},
      {"1.2.3.4.5", ERR_NET_INVALID, 0, 0},
      {"1.2.3.4:65536", ERR_NET_INVALID, 0, 0},
      {"1.2.3.4:", ERR_NET_INVALID, 0, 0},
      {"1.2.3.4 ", ERR_NET_INVALID, 0, 0},
      {" 1.2.3.4", ERR_NET_INVALID, 0, 0},
      {"1..3.4", ERR_NET_INVALID, 0, 0},
      {"0001.2.3.4", ERR_NET_INVALID, 0, 0},
      {"1.2.3.4:000040447", ERR_NET_INVALID, 0, 0},
      {"localhost", ERR_NET_INVALID, 0, 0},
      {"", ERR_NET_INVALID, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTCPAddr address(0x01020304u, 9);
    u8 bytes[16];
    // The block must hold its family before the parse, which refuses an IPX block further down.
    address.GetSockAddr(bytes);
    EXPECT_EQ(NetStringToAddr(bytes, c.text), c.want);
    if (c.want) continue;
    address.SetSockAddr(bytes);
    EXPECT_EQ(address.GetIP(), c.ip);
    EXPECT_EQ(address.GetPort(), c.port);
    char text[32];
    u32 length = sizeof(text);
    ASSERT_EQ(NetAddrToString(bytes, text, length), nullptr);
    // length goes in as the capacity and comes out as the size used, terminator included.
    EXPECT_EQ(length, std::strlen(text) + 1);
    // Written back the same, except that port 0 is left out.
    const std::string want = std::string(c.text).ends_with(":0") ? "0.0.0.0" : c.text;
    EXPECT_EQ(std::string(text), want);
  }

  u8 ipx[16] = {6, 0};
  EXPECT_EQ(NetStringToAddr(ipx, "1.2.3.4"), ERR_NET_AFNOSUPPORT);

  CTCPAddr address(0x7F000001u, 40447);
  char small[8] = "xxxxxxx";
  u32 length = sizeof(small);
  EXPECT_EQ(NetAddrToString(address.SockAddrBytes(), small, length), ERR_NET_FAULT);
  // On a short buffer, length returns the size needed, 15 characters plus the terminator, and the
  // buffer stays untouched.
  EXPECT_EQ(length, sizeof("127.0.0.1:40447"));
  EXPECT_EQ(std::string(small), "xxxxxxx");
}
