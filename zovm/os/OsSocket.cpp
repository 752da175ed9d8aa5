/*
 * Turns IPv4 socket calls into methods that answer an error number and hand results out through
 * references. A COsSocket owns one descriptor: Open or Accept fills it, the other calls work on
 * it, and Close or a move empties it. Addresses travel as 16 raw bytes and are copied to and from
 * the system's structures at each call. Readiness comes from OsPollSockets, which takes bare
 * descriptors and so works beside the class. The name lookups share one translation of resolver
 * errors and, unlike the socket calls, may block.
 */
#include "zovm/os/OsSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Must run directly after the failed call, before another one can change errno. The EIO fallback
// keeps a failure from reading as success.
TOsError SocketLastError() { return errno != 0 ? errno : EIO; }

// Copied rather than cast: a byte array need not have the alignment sockaddr_in requires.
sockaddr_in ToSockaddr(const TOsSockAddr& address) {
  sockaddr_in out{};
  std::memcpy(&out, address.bytes, sizeof(out));
  return out;
}

// A source shorter than 16 bytes leaves the rest zero, and a longer one is cut at 16, so no byte
// of an earlier address survives.
void FromSockaddr(const sockaddr_storage& in, socklen_t length, TOsSockAddr& address) {
  address = TOsSockAddr{};
  std::memcpy(address.bytes, &in, std::min<size_t>(length, sizeof(address.bytes)));
}

// systemError is nonzero only for EAI_SYSTEM, the one case where the resolver leaves its reason in
// errno.
EOsResolve FromGaiError(int error, TOsError& systemError) {
  systemError = 0;
  switch (error) {
    case 0:
      return EOsResolve::OK;
    case EAI_NONAME:
      return EOsResolve::UNKNOWN_NAME;
    case EAI_AGAIN:
      return EOsResolve::LATER;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return EOsResolve::NO_IPV4;
    case EAI_MEMORY:
      return EOsResolve::NO_MEMORY;
    case EAI_SYSTEM:
      systemError = SocketLastError();
      return EOsResolve::SYSTEM;
    default:
      return EOsResolve::FAILED;
  }
}

}  // namespace

// ToSockaddr copies sizeof(sockaddr_in) bytes out of the array, so a different size would read
// past it or lose fields.
static_assert(sizeof(sockaddr_in) == sizeof(TOsSockAddr::bytes), "sockaddr_in is the 16-byte address");
static_assert(AF_INET == OS_FAMILY_INET, "the IPv4 family number");

// The old descriptor is closed before the new one is taken, or it would leak. Without the self
// test, a move onto itself would close the very socket it should keep.
COsSocket& COsSocket::operator=(COsSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd = other.fd;
    stream = other.stream;
    other.fd = -1;
  }
  return *this;
}

void COsSocket::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Any socket held before is closed first, even when the family is then refused. Passing the flags
// to socket() itself leaves no moment in which another thread's exec could inherit the descriptor.
TOsError COsSocket::Open(u16 family, EOsSocketKind kind) {
  Close();
  if (family != OS_FAMILY_INET) return EAFNOSUPPORT;
  const int type = kind == EOsSocketKind::STREAM ? SOCK_STREAM : SOCK_DGRAM;
  const int protocol = kind == EOsSocketKind::STREAM ? IPPROTO_TCP : IPPROTO_UDP;
  fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  stream = kind == EOsSocketKind::STREAM;
  return fd < 0 ? SocketLastError() : 0;
}

TOsError COsSocket::SetOption(EOsSocketOption option, bool on) {
  // BROADCAST has no test of its own: it is the starting value the others replace. NO_DELAY
  // belongs to the TCP level, not the socket level, and so needs a separate call.
  int name = SO_BROADCAST;
  if (option == EOsSocketOption::REUSE_ADDRESS) name = SO_REUSEADDR;
  if (option == EOsSocketOption::KEEP_ALIVE) name = SO_KEEPALIVE;
  const int value = on ? 1 : 0;
  if (option == EOsSocketOption::NO_DELAY) {
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0 ? SocketLastError() : 0;
  }
  return ::setsockopt(fd, SOL_SOCKET, name, &value, sizeof(value)) != 0 ? SocketLastError() : 0;
}

TOsError COsSocket::SetReceiveBuffer(u32 bytes) {
  // The option takes an int: 0x80000000 would turn negative, so anything above 0x7FFFFFFF is held
  // at that value.
  const int value = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value)) != 0 ? SocketLastError() : 0;
}

TOsError COsSocket::Bind(const TOsSockAddr& address) {
  const sockaddr_in in = ToSockaddr(address);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof(in)) != 0 ? SocketLastError() : 0;
}

TOsError COsSocket::Listen(int backlog) { return ::listen(fd, backlog) != 0 ? SocketLastError() : 0; }

TOsError COsSocket::Accept(COsSocket& out) {
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
  // are given again. With no connection waiting this fails with EAGAIN.
  const int child = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (child < 0) return SocketLastError();
  // out gives up its old socket only now, so a failed accept leaves it untouched.
  out.Close();
  out.fd = child;
  out.stream = true;
  return 0;
}

// After EINPROGRESS, poll for writable, then call TakePendingError: writable alone does not tell
// whether the connection succeeded.
TOsError COsSocket::Connect(const TOsSockAddr& address) {
  const sockaddr_in in = ToSockaddr(address);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof(in)) != 0 ? SocketLastError() : 0;
}

TOsError COsSocket::SendTo(const void* buffer, u32 length, const TOsSockAddr* to, u32& sent) {
  sent = 0;
  ssize_t n = 0;
  if (to) {
    const sockaddr_in in = ToSockaddr(*to);
    n = ::sendto(fd, buffer, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&in), sizeof(in));
  } else {
    n = ::send(fd, buffer, length, MSG_NOSIGNAL);
  }
  if (n < 0) return SocketLastError();
  // A stream may take only part of the buffer, so the caller must compare sent with length and
  // send the rest later.
  sent = static_cast<u32>(n);
  return 0;
}

TOsError COsSocket::ReceiveFrom(void* buffer, u32 length, u32& received, TOsSockAddr* from, bool& truncated) {
  received = 0;
  truncated = false;
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof(source);
  // On a datagram socket MSG_TRUNC answers the whole length, so one longer
  // than the buffer shows (on a stream it would throw the bytes away).
  const int flags = stream ? 0 : MSG_TRUNC;
  const ssize_t n = ::recvfrom(fd, buffer, length, flags, reinterpret_cast<sockaddr*>(&source), &sourceLength);
  if (n < 0) return SocketLastError();
  // A 700-byte datagram read into 512 bytes gives n = 700: truncated is set and received becomes
  // 512, the bytes really in the buffer.
  truncated = static_cast<size_t>(n) > length;
  received = truncated ? length : static_cast<u32>(n);
  if (from) FromSockaddr(source, sourceLength, *from);
  return 0;
}

// available is 0 or 1, not a count of waiting bytes; GetReadable gives that. An empty datagram
// also reads as 0, and nothing waiting is an error, EAGAIN.
TOsError COsSocket::Peek(u32& available) {
  available = 0;
  u8 byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK);
  if (n < 0) return SocketLastError();
  available = static_cast<u32>(n);
  return 0;
}

TOsError COsSocket::GetReadable(u32& count) {
  int value = 0;
  count = 0;
  if (::ioctl(fd, FIONREAD, &value) != 0) return SocketLastError();
  count = static_cast<u32>(std::max(value, 0));
  return 0;
}

// Two errors are kept apart: the result tells whether the query worked, pending what had happened
// to the socket.
TOsError COsSocket::TakePendingError(TOsError& pending) {
  int value = 0;
  socklen_t length = sizeof(value);
  pending = 0;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return SocketLastError();
  pending = value;
  return 0;
}

TOsError COsSocket::GetLocalAddr(TOsSockAddr& address) {
  sockaddr_storage in{};
  socklen_t length = sizeof(in);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) return SocketLastError();
  FromSockaddr(in, length, address);
  return 0;
}

TOsError COsSocket::GetPeerAddr(TOsSockAddr& address) {
  sockaddr_storage in{};
  socklen_t length = sizeof(in);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) return SocketLastError();
  FromSockaddr(in, length, address);
  return 0;
}

TOsError OsPollSockets(TOsPollEntry* entries, u32 count) {
  // Most polls have a few sockets: those need no heap; larger sets reuse
  // the thread's own room from poll to poll.
  constexpr u32 ON_STACK = 64;
  pollfd stackFds[ON_STACK];
  thread_local std::vector<pollfd> heapFds;
  // The buffer never shrinks and may be longer than this set, so count, not its size, bounds the
  // poll and both loops.
  if (count > ON_STACK && heapFds.size() < count) heapFds.resize(count);
  pollfd* fds = count > ON_STACK ? heapFds.data() : stackFds;
  for (u32 i = 0; i < count; ++i) {
    fds[i].fd = entries[i].fd;
    fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
  }
  int ready = 0;
  do {
    ready = ::poll(fds, count, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return SocketLastError();
  // Hang-ups and errors are reported even for an entry that wants neither reading nor writing. A
  // negative descriptor is skipped by poll and comes back with every result false.
  for (u32 i = 0; i < count; ++i) {
    entries[i].readable = (fds[i].revents & POLLIN) != 0;
    entries[i].writable = (fds[i].revents & POLLOUT) != 0;
    entries[i].hangUp = (fds[i].revents & POLLHUP) != 0;
    entries[i].failed = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
  }
  return 0;
}

TOsError OsLocalIPv4Addresses(std::vector<u32>& addresses) {
  addresses.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return SocketLastError();
  std::vector<u32> loopback;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test must come before the family is
    // read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0) continue;
    sockaddr_in in{};
    std::memcpy(&in, entry->ifa_addr, sizeof(in));
    // Loopback addresses wait in their own list because the system may name them first: "lo"
    // before "eth0" still ends with eth0's address in front.
    std::vector<u32>& into = (entry->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : addresses;
    if (std::find(into.begin(), into.end(), in.sin_addr.s_addr) == into.end()) into.push_back(in.sin_addr.s_addr);
  }
  ::freeifaddrs(list);
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  return 0;
}

EOsResolve OsResolveName(const char* name, u32& address, TOsError& systemError) {
  address = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from repeating each address for every type; the
  // lookup itself does not depend on it.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const EOsResolve result = FromGaiError(::getaddrinfo(name, nullptr, &hints, &found), systemError);
  if (result != EOsResolve::OK) return result;
  // Stands if the list holds no usable IPv4 entry; address then stays 0. The list is freed on both
  // outcomes.
  EOsResolve outcome = EOsResolve::NO_IPV4;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    sockaddr_in in{};
    std::memcpy(&in, entry->ai_addr, sizeof(in));
    address = in.sin_addr.s_addr;
    outcome = EOsResolve::OK;
    break;
  }
  ::freeaddrinfo(found);
  return outcome;
}

EOsResolve OsResolveAddr(u32 address, std::string& name, TOsError& systemError) {
  name.clear();
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = address;
  char host[NI_MAXHOST] = {};
  // Without NI_NAMEREQD a nameless address would come back as its own digits and pass for a host
  // name.
  const int error = ::getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof(in), host, sizeof(host), nullptr,
                                  0, NI_NAMEREQD);
  const EOsResolve result = FromGaiError(error, systemError);
  if (result == EOsResolve::OK) name = host;
  return result;
}
