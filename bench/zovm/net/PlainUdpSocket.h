#pragma once
// The peers' side of the socket benchmarks: a plain non-blocking UDP socket
// bound to a loopback address, as a program without our layer makes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A socket bound to ip (host order) on a port the system picks; bound gets
// the address. -1 when the system refuses.
inline int PlainUdpSocket(std::uint32_t ip, sockaddr_in& bound) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(ip);
  socklen_t length = sizeof(bound);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}
