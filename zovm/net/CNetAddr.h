#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

inline constexpr u32 NET_SOCKADDR_SIZE = 16;
inline constexpr u16 NET_FAMILY_INET = 2;
inline constexpr u16 NET_FAMILY_IPX = 6;

// One socket address: 16 bytes in the sockaddr layout, the 16-bit family
// (host order) first.
class CNetAddr : public virtual CObject {
  ZV_CLASS(CNetAddr, CObject)

 public:
  CNetAddr() = default;
  CNetAddr(const CNetAddr& other) : CObject() { Assign(other); }
  CNetAddr& operator=(const CNetAddr& other) {
    Assign(other);
    return *this;
  }

  virtual void SetPort(u16 port) = 0;
  virtual void SetBroadcast() = 0;
  virtual void SetAny() = 0;
  virtual void SetLoopback() = 0;
  virtual void SetSockAddr(const u8* bytes);
  virtual void GetSockAddr(u8* bytes) const;
  virtual bool Equals(const CNetAddr& other) const;
  virtual void Assign(const CNetAddr& other);

  u16 GetFamily() const { return static_cast<u16>(sockAddr[0] | (sockAddr[1] << 8)); }
  const u8* SockAddrBytes() const { return sockAddr; }

 protected:
  void SetFamily(u16 family) {
    sockAddr[0] = static_cast<u8>(family);
    sockAddr[1] = static_cast<u8>(family >> 8);
  }

  u8 sockAddr[NET_SOCKADDR_SIZE] = {};
};

// An IPv4 address and port.
class CTCPAddr : public CNetAddr {
  ZV_CLASS(CTCPAddr, CNetAddr)

 public:
  CTCPAddr() { SetFamily(NET_FAMILY_INET); }
  // Both in host order.
  CTCPAddr(u32 ip, u16 port);
  CTCPAddr(const CTCPAddr& other) = default;
  CTCPAddr& operator=(const CTCPAddr& other) = default;

  // Stored in network order.
  void SetPort(u16 port) override;
  void SetBroadcast() override { SetIP(0xFFFFFFFFu); }
  void SetAny() override { SetIP(0); }
  void SetLoopback() override { SetIP(0x7F000001u); }
  // The address and the port; the eight bytes after them do not count.
  bool Equals(const CNetAddr& other) const override;
  virtual void SetIP(u32 ip);

  u32 GetIP() const;
  u16 GetPort() const;
};

// An IPX address: 4-byte network, 6-byte node, the socket number. Kept as a
// value; no socket of this family can be opened here.
class CIPXAddr : public CNetAddr {
  ZV_CLASS(CIPXAddr, CNetAddr)

 public:
  CIPXAddr() { SetFamily(NET_FAMILY_IPX); }
  CIPXAddr(const CIPXAddr& other) = default;
  CIPXAddr& operator=(const CIPXAddr& other) = default;

  // The socket number is stored as given, without a byte swap.
  void SetPort(u16 port) override;
  void SetBroadcast() override;
  void SetAny() override;
  // There is no loopback node: the address stays as it is.
  void SetLoopback() override {}
  virtual void SetNetwork(const u8* network);
  virtual void SetNode(const u8* node);
};

// A new address of the class of the family in the 16 bytes (null for another family).
std::unique_ptr<CNetAddr> NetAddrFromSockAddr(const u8* bytes);
std::unique_ptr<CNetAddr> NetAddrClone(const CNetAddr& address);

// Reads "a.b.c.d" or "a.b.c.d:port" (decimal, nothing around it) into an IPv4
// sockaddr whose family is already set; any other text answers "Invalid
// argument", any other family "Address family not supported by protocol family".
[[nodiscard]] TErrorId NetStringToAddr(u8* bytes, const char* text);
// Writes the IPv4 sockaddr as "a.b.c.d", with ":port" when the port is not 0.
// length is the buffer's size in and the text's size with its terminator out;
// a short buffer answers "Bad pointer address" and writes nothing.
[[nodiscard]] TErrorId NetAddrToString(const u8* bytes, char* buffer, u32& length);
