#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/net/CNetShell.h"
#include "zovm/net/NetFaults.h"
#include "zovm/os/OsSocket.h"

class CNetGate;
class CSockGate;

// The shell over BSD sockets. Poll makes one poll() over the sockets of the
// gates in the handler table and delivers, gate by gate in entry order, the
// finished asynchronous operations and then the network events (connect,
// accept, read, write, close). Each gate gets one round per poll, so a handler
// that leaves data unread cannot keep a poll going. A resolver thread runs the
// asynchronous lookups; the destructor stops it with a flag and joins it.
class CSockShell : public CNetShell {
  ZV_CLASS(CSockShell, CNetShell)

 public:
  explicit CSockShell(u32 handlerCount);
  ~CSockShell() override;

  void Poll() override;
  TErrorId GetHostByAddr(const u8* addressRecord, char* name, u32 length) override;
  TErrorId GetHostByName(const char* name, u8* addressRecord) override;
  TErrorId ResolveAddrAsync(const u8* addressRecord, char* name, u32 length) override;
  TErrorId ResolveNameAsync(const char* name, u8* addressRecord) override;

  // The local host's IPv4 addresses (network order) read at construction:
  // those of the interfaces that are up, loopback last; at most 255.
  u32 GetLocalAddressCount() const { return static_cast<u32>(localAddresses.size()); }
  u32 GetLocalAddress(u32 index) const { return index < localAddresses.size() ? localAddresses[index] : 0; }

  // The fault switch of outgoing datagrams (off until set).
  void SetFaults(const TNetFaults& faults) { faultSwitch.Set(faults); }
  CNetFaultSwitch& GetFaultSwitch() { return faultSwitch; }

  // Gates handed to NetRelease and not yet destroyed.
  u32 GetReleasedCount() const { return static_cast<u32>(released.size()); }
  // Lookups the resolver has finished, not yet delivered.
  u32 GetResultCount();
  bool IsResolverRunning() const { return resolver.joinable(); }

 protected:
  void OnHandlersChanged() override;

 private:
  friend class CSockGate;
  friend void NetRelease(std::unique_ptr<CNetGate> gate);

  // A lookup works on its own copies; the caller's output is written on the
  // polling thread when the result is delivered, so a shell destroyed with
  // lookups under way never writes into memory the caller has given up.
  struct TResolveRequest {
    bool addrToName = false;
    const void* first = nullptr;  // the caller's address record or name
    void* second = nullptr;       // the caller's name buffer or address record
    u32 length = 0;
    std::string name;             // the name asked for, or the name found
    u8 record[16] = {};           // the address asked for, or the address found
    TErrorId error = nullptr;
  };

  void Adopt(std::unique_ptr<CNetGate> gate);
  void ResolverMain();
  void DeliverResults();

  // The gate and poll entry of each socket of a poll, kept between polls so a
  // poll allocates nothing once the table has settled.
  struct TActive {
    i32 index = -1;
    CSockGate* gate = nullptr;
  };

  std::vector<i32> activeIndices;
  std::vector<TActive> activeScratch;
  std::vector<TOsPollEntry> pollScratch;
  bool polling = false;
  std::vector<std::unique_ptr<CNetGate>> released;
  std::vector<u32> localAddresses;
  CNetFaultSwitch faultSwitch;

  std::mutex queueLock;
  std::condition_variable queueSignal;
  std::deque<TResolveRequest> requests;
  std::deque<TResolveRequest> results;
  bool stopping = false;
  std::thread resolver;
};

// Starts the layer with a shell of handlerCount entries (the program passes 64),
// owned by g_NetShell; nothing changes when a shell exists.
[[nodiscard]] TErrorId NetStartup(u32 handlerCount);
// Polls the process-wide shell, when there is one.
void NetPoll();
// Destroys the process-wide shell (and the gates released and not yet destroyed).
void NetShutdown();
// The process-wide shell when it is the socket shell, else null.
CSockShell* NetSockShell();
