/*
 * Stores and converts 16-byte socket addresses for IPv4 and IPX. Each class reads and writes fixed
 * offsets of the one byte array in the base class, so a record copied in from a socket is usable
 * at once and can be copied out unchanged. The free functions read the family from the first two
 * bytes to choose a class or refuse the record. Text conversion covers IPv4 only and goes through
 * a temporary CTCPAddr, which keeps the byte order in one place.
 */
#include "zovm/net/CNetAddr.h"

#include <cstdio>
#include <cstring>

#include "zovm/net/NetErrors.h"

void CNetAddr::SetSockAddr(const u8* bytes) { std::memcpy(sockAddr, bytes, NET_SOCKADDR_SIZE); }

void CNetAddr::GetSockAddr(u8* bytes) const { std::memcpy(bytes, sockAddr, NET_SOCKADDR_SIZE); }

bool CNetAddr::Equals(const CNetAddr& other) const {
  return std::memcmp(sockAddr, other.sockAddr, NET_SOCKADDR_SIZE) == 0;
}

void CNetAddr::Assign(const CNetAddr& other) {
  // memcpy must not get overlapping ranges, so assigning an address to itself is skipped.
  if (&other != this) std::memcpy(sockAddr, other.sockAddr, NET_SOCKADDR_SIZE);
}

CTCPAddr::CTCPAddr(u32 ip, u16 port) {
  SetFamily(NET_FAMILY_INET);
  SetIP(ip);
  SetPort(port);
}

void CTCPAddr::SetPort(u16 port) {
  sockAddr[2] = static_cast<u8>(port >> 8);
  sockAddr[3] = static_cast<u8>(port);
}

void CTCPAddr::SetIP(u32 ip) {
  sockAddr[4] = static_cast<u8>(ip >> 24);
  sockAddr[5] = static_cast<u8>(ip >> 16);
  sockAddr[6] = static_cast<u8>(ip >> 8);
  sockAddr[7] = static_cast<u8>(ip);
}

u32 CTCPAddr::GetIP() const {
  return (static_cast<u32>(sockAddr[4]) << 24) | (static_cast<u32>(sockAddr[5]) << 16) |
         (static_cast<u32>(sockAddr[6]) << 8) | sockAddr[7];
}

u16 CTCPAddr::GetPort() const { return static_cast<u16>((sockAddr[2] << 8) | sockAddr[3]); }

bool CTCPAddr::Equals(const CNetAddr& other) const {
  // The first two of the eight bytes are the family, so a record of another family compares
  // unequal.
  return std::memcmp(sockAddr, other.SockAddrBytes(), 8) == 0;
}

void CIPXAddr::SetPort(u16 port) { std::memcpy(sockAddr + 12, &port, sizeof(port)); }

void CIPXAddr::SetBroadcast() {
  std::memset(sockAddr + 2, 0, 4);
  std::memset(sockAddr + 6, 0xFF, 6);
}

void CIPXAddr::SetAny() { std::memset(sockAddr + 2, 0, 10); }

void CIPXAddr::SetNetwork(const u8* network) { std::memcpy(sockAddr + 2, network, 4); }

void CIPXAddr::SetNode(const u8* node) { std::memcpy(sockAddr + 6, node, 6); }

std::unique_ptr<CNetAddr> NetAddrFromSockAddr(const u8* bytes) {
  std::unique_ptr<CNetAddr> address;
  const u16 family = static_cast<u16>(bytes[0] | (bytes[1] << 8));
  if (family == NET_FAMILY_INET) address = std::make_unique<CTCPAddr>();
  if (family == NET_FAMILY_IPX) address = std::make_unique<CIPXAddr>();
  if (address) address->SetSockAddr(bytes);
  return address;
}

std::unique_ptr<CNetAddr> NetAddrClone(const CNetAddr& address) {
  return NetAddrFromSockAddr(address.SockAddrBytes());
}

namespace {

// A decimal number of at most maxDigits digits no greater than limit; text
// moves past it.
bool ReadDecimal(const char*& text, u32 maxDigits, u32 limit, u32& value) {
  value = 0;
  u32 digits = 0;
  while (*text >= '0' && *text <= '9') {
    // Checked before the digit is added, so value stays at 99999 or less for a port and cannot
    // wrap. "0255" fails as an address part because of its fourth digit, although the number would
    // fit.
    if (++digits > maxDigits) return false;
    value = value * 10 + static_cast<u32>(*text - '0');
    ++text;
  }
  return digits > 0 && value <= limit;
}

}  // namespace

TErrorId NetStringToAddr(u8* bytes, const char* text) {
  const u16 family = static_cast<u16>(bytes[0] | (bytes[1] << 8));
  if (family != NET_FAMILY_INET) return ERR_NET_AFNOSUPPORT;
  if (!text) return ERR_NET_INVALID;
  u32 ip = 0;
  for (int part = 0; part < 4; ++part) {
    u32 value = 0;
    if (part > 0 && *text++ != '.') return ERR_NET_INVALID;
    if (!ReadDecimal(text, 3, 255, value)) return ERR_NET_INVALID;
    ip = (ip << 8) | value;
  }
  u32 port = 0;
  if (*text == ':') {
    ++text;
    if (!ReadDecimal(text, 5, 65535, port)) return ERR_NET_INVALID;
  }
  if (*text != 0) return ERR_NET_INVALID;
  // The caller's record is written only after the whole text was accepted, so a refused text
  // leaves it unchanged.
  CTCPAddr address(ip, static_cast<u16>(port));
  address.GetSockAddr(bytes);
  return nullptr;
}

TErrorId NetAddrToString(const u8* bytes, char* buffer, u32& length) {
  const u16 family = static_cast<u16>(bytes[0] | (bytes[1] << 8));
  if (family != NET_FAMILY_INET) return ERR_NET_AFNOSUPPORT;
  CTCPAddr address;
  address.SetSockAddr(bytes);
  const u32 ip = address.GetIP();
  char text[32];
  int n = std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  if (address.GetPort() != 0) {
    n += std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), ":%u", address.GetPort());
  }
  const u32 needed = static_cast<u32>(n) + 1;
  // A null buffer serves to ask for the size needed.
  if (!buffer || length < needed) {
    length = needed;
    return ERR_NET_FAULT;
  }
  std::memcpy(buffer, text, needed);
  length = needed;
  return nullptr;
}
