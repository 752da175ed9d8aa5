#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/os/OsFile.h"

// Thin wrappers over non-blocking BSD sockets of the IPv4 family. Every call
// returns 0 or the errno of the failure (never 0 for a failure); none blocks.

// A socket address in the 16-byte layout of sockaddr_in: 16-bit family in host
// order, port and address in network order, eight zero bytes.
struct TOsSockAddr {
  u8 bytes[16] = {};
};

inline constexpr u16 OS_FAMILY_INET = 2;

enum class EOsSocketKind { DATAGRAM, STREAM };
enum class EOsSocketOption { BROADCAST, REUSE_ADDRESS, KEEP_ALIVE, NO_DELAY };

// An owned socket descriptor, non-blocking and closed on exec, closed with the
// object.
class COsSocket {
 public:
  COsSocket() = default;
  ~COsSocket() { Close(); }
  COsSocket(COsSocket&& other) noexcept : fd(other.fd), stream(other.stream) { other.fd = -1; }
  COsSocket& operator=(COsSocket&& other) noexcept;
  COsSocket(const COsSocket&) = delete;
  COsSocket& operator=(const COsSocket&) = delete;

  bool IsOpen() const { return fd >= 0; }
  int Descriptor() const { return fd; }
  void Close();

  // Only the IPv4 family opens; any other answers EAFNOSUPPORT without a call.
  TOsError Open(u16 family, EOsSocketKind kind);
  TOsError SetOption(EOsSocketOption option, bool on);
  // The receive buffer (SO_RCVBUF); the system may cap it.
  TOsError SetReceiveBuffer(u32 bytes);
  TOsError Bind(const TOsSockAddr& address);
  TOsError Listen(int backlog);
  // out receives the waiting connection as a non-blocking socket.
  TOsError Accept(COsSocket& out);
  // EINPROGRESS while a stream connection is being made.
  TOsError Connect(const TOsSockAddr& address);
  // to null sends on a connected socket. Never raises SIGPIPE.
  TOsError SendTo(const void* buffer, u32 length, const TOsSockAddr* to, u32& sent);
  // truncated is set when a datagram was longer than the buffer (its rest is
  // lost); from, when given, receives the source. A stream answers 0 bytes at
  // the peer's close.
  TOsError ReceiveFrom(void* buffer, u32 length, u32& received, TOsSockAddr* from, bool& truncated);
  // Looks at the next byte without taking it: available 0 on a stream means the
  // peer closed its side.
  TOsError Peek(u32& available);
  TOsError GetReadable(u32& count);
  // The error a connect or the connection left on the socket (SO_ERROR), cleared by reading.
  TOsError TakePendingError(TOsError& pending);
  TOsError GetLocalAddr(TOsSockAddr& address);
  TOsError GetPeerAddr(TOsSockAddr& address);

 private:
  int fd = -1;
  bool stream = false;
};

// One socket of a poll: ask for reading and writing, learn what is ready.
struct TOsPollEntry {
  int fd = -1;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;
  bool hangUp = false;
  bool failed = false;
};

// One poll() over the entries, never waiting.
TOsError OsPollSockets(TOsPollEntry* entries, u32 count);

// The IPv4 addresses (network order) of the interfaces that are up: the other
// interfaces' first, loopback last, each once.
TOsError OsLocalIPv4Addresses(std::vector<u32>& addresses);

// Outcome of a blocking name-service lookup.
enum class EOsResolve { OK, UNKNOWN_NAME, LATER, FAILED, NO_IPV4, NO_MEMORY, SYSTEM };

// The first IPv4 address (network order) of a host name or dotted text;
// systemError holds errno for SYSTEM.
EOsResolve OsResolveName(const char* name, u32& address, TOsError& systemError);
// The host name of an IPv4 address (network order); a name is required.
EOsResolve OsResolveAddr(u32 address, std::string& name, TOsError& systemError);
