#pragma once

#include <array>
#include <memory>

#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"
#include "zovm/ui/CMessageHeap.h"

class CNetGate;

// The port of the LAN locator's datagrams, where the hello goes.
inline constexpr u16 PEER_PINGER_PORT = 40444;
inline constexpr u32 PEER_PINGER_MAX_ADDRESSES = 16;
// The hello, four bytes.
inline constexpr char PEER_PINGER_HELLO[] = "QDLX";
inline constexpr u32 PEER_PINGER_INTERVAL_MS = 15000;
inline constexpr u32 PEER_PINGER_MESSAGE = 0x1700fee1;

// Keeps saying hello to the other machines of a network game while the
// command-line join screen waits: at Start and every 15 s after, four bytes
// to every address that is not this host's. Main thread only.
class CVXPeerPinger final : public CNetCallback, public CMessageReceiver {
 public:
  // addresses: IPv4, the first dotted number in the highest byte; more than
  // 16 are cut to 16. now: the message heap's clock (ms).
  CVXPeerPinger(const u32* addresses, u32 count, u16 port, CMessageHeap& heap, u32 (*now)());
  ~CVXPeerPinger() override;
  CVXPeerPinger(const CVXPeerPinger&) = delete;
  CVXPeerPinger& operator=(const CVXPeerPinger&) = delete;

  // Opens the datagram gate, says hello and queues the next round. The
  // gate's error (nothing is sent then).
  [[nodiscard]] TErrorId Start();

  int OnEvent(const TNetEvent* event) override;
  i32 ReceiveMessage(TMessage* msg) override;

  u32 GetCount() const { return count; }
  const CTCPAddr& GetAddress(u32 n) const { return addresses[n % PEER_PINGER_MAX_ADDRESSES]; }
  // Hellos sent so far (one per address and round).
  u32 GetSentCount() const { return sentCount; }

 private:
  void SayHello();
  void QueueNext();

  std::array<CTCPAddr, PEER_PINGER_MAX_ADDRESSES> addresses;
  u32 count = 0;
  CMessageHeap& messages;
  u32 (*clock)();
  std::unique_ptr<CNetGate> gate;
  u32 sentCount = 0;
};
