#pragma once

// The transport's link to another machine over one end of a socket pair
// (SOCK_SEQPACKET: whole datagrams, in order), for games in two processes.

#include <poll.h>
#include <sys/socket.h>

#include <vector>

#include "game/net/PeerLink.h"

// One end of a socket pair as the transport's link to the other machine.
class CSocketLink final : public IVXPeerLink {
 public:
  CSocketLink(int socket, u32 own, u32 other) : fd(socket), ownAddress(own), peer(other) {}
  u32 OwnAddress() const override { return ownAddress; }
  bool Send(u32 address, const std::vector<u8>& datagram) override {
    if (address != peer) return false;
    return send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datagram.size());
  }
  bool Receive(u32& from, std::vector<u8>& datagram) override {
    // One buffer for every receive: most polls find nothing.
    if (buffer.empty()) buffer.resize(1 << 16);
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got == 0) gone = true;
    if (got <= 0) return false;
    datagram.assign(buffer.begin(), buffer.begin() + got);
    from = peer;
    return true;
  }
  // The other end was closed: nothing more will come.
  bool PeerGone() const { return gone; }
  // Waits until something arrives; false after ms without.
  bool Wait(int ms) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }

 private:
  int fd;
  u32 ownAddress;
  u32 peer;
  bool gone = false;
  std::vector<u8> buffer;
};
