#pragma once

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "zovm/base/Types.h"

// What carries the transport's datagrams between the machines of a game:
// each is addressed by its IPv4 address (first dotted number in the lowest
// byte). Datagrams arrive whole and in the order sent, or not at all.
class IVXPeerLink {
 public:
  virtual ~IVXPeerLink() = default;
  // The address this machine is known by.
  virtual u32 OwnAddress() const = 0;
  // Hands a datagram to the machine at address; false when that machine
  // cannot be reached (it left, or never joined).
  [[nodiscard]] virtual bool Send(u32 address, const std::vector<u8>& datagram) = 0;
  // The next datagram that arrived and its sender; false when none waits.
  [[nodiscard]] virtual bool Receive(u32& from, std::vector<u8>& datagram) = 0;
};

// A network inside one process: a queue of datagrams per attached address.
// A send to an address nobody attached (or whose link went) fails. Owns its
// queues; the links it hands out must not outlive it.
class CVXLoopbackNet {
 public:
  CVXLoopbackNet() = default;
  CVXLoopbackNet(const CVXLoopbackNet&) = delete;
  CVXLoopbackNet& operator=(const CVXLoopbackNet&) = delete;

  // The link of the machine at address; null when the address has one
  // already.
  std::unique_ptr<IVXPeerLink> Attach(u32 address);

 private:
  class CLink;
  using TQueue = std::deque<std::pair<u32, std::vector<u8>>>;
  // The queue of every attached address, by address.
  std::map<u32, TQueue> queues;
};
