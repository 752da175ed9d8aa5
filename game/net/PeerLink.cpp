/*
 * Passes datagrams between links in one process through queues held by the shared net. Attach
 * creates a queue along with its link and the link's destructor erases it, so an address is
 * reachable exactly while its queue exists.
 */
#include "game/net/PeerLink.h"

class CVXLoopbackNet::CLink final : public IVXPeerLink {
 public:
  CLink(CVXLoopbackNet& owner, u32 address) : net(owner), own(address) {}
  ~CLink() override { net.queues.erase(own); }
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  u32 OwnAddress() const override { return own; }
  bool Send(u32 address, const std::vector<u8>& datagram) override {
    auto to = net.queues.find(address);
    if (to == net.queues.end() || address == own) return false;
    to->second.emplace_back(own, datagram);
    return true;
  }
  bool Receive(u32& from, std::vector<u8>& datagram) override {
    TQueue& queue = net.queues[own];
    if (queue.empty()) return false;
    from = queue.front().first;
    datagram = std::move(queue.front().second);
    queue.pop_front();
    return true;
  }

 private:
  CVXLoopbackNet& net;
  u32 own;
};

std::unique_ptr<IVXPeerLink> CVXLoopbackNet::Attach(u32 address) {
  // emplace leaves an existing queue untouched, so a refused second link costs the first none of
  // its waiting datagrams.
  if (!queues.emplace(address, TQueue{}).second) return nullptr;
  return std::make_unique<CLink>(*this, address);
}
