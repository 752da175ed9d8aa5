/*
 * Drives gates from one poll and resolves names on a thread of its own. Poll waits on the sockets
 * of the registered gates, lets each gate deliver its events, destroys gates released before the
 * poll, then hands out finished lookups and timers. The asynchronous lookups put requests in a
 * queue that the resolver thread drains; it puts answers in a second queue under the same lock,
 * and Poll turns them into events, so handlers run on the polling thread. NetStartup must come
 * before the first useful NetPoll, which does nothing without a shell.
 */
#include "zovm/net/CSockShell.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/ProgramThread.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/NetErrors.h"
#include "zovm/os/Clock.h"
#include "zovm/os/OsSocket.h"

namespace {

constexpr u32 MAX_LOCAL_ADDRESSES = 255;
// Rounds of receives served from a stream's read-ahead bytes per poll.
constexpr u32 READ_AHEAD_ROUNDS = 64;

// systemError is read only for SYSTEM. FAILED, like a value outside the list, ends as
// ERR_NET_NORECOVERY.
TErrorId ResolveError(EOsResolve result, TOsError systemError) {
  switch (result) {
    case EOsResolve::OK:
      return nullptr;
    case EOsResolve::UNKNOWN_NAME:
      return ERR_NET_HOSTNOTFOUND;
    case EOsResolve::LATER:
      return ERR_NET_TRYAGAIN;
    case EOsResolve::NO_IPV4:
      return ERR_NET_NODATA;
    case EOsResolve::NO_MEMORY:
      return ERR_NET_NOMEMORY;
    case EOsResolve::SYSTEM:
      return NetErrnoToId(systemError);
    case EOsResolve::FAILED:
      break;
  }
  return ERR_NET_NORECOVERY;
}

// Copies text into size bytes, cut when longer, always terminated.
void CopyTerminated(char* out, u32 size, const std::string& text) {
  if (size == 0) return;
  // One byte is kept for the terminator: with size 8, "localhost" (9 characters) gives n = 7 and
  // is stored as "localho".
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

CSockShell::CSockShell(u32 handlerCount) : CNetShell(handlerCount) {
  std::vector<u32> addresses;
  if (OsLocalIPv4Addresses(addresses) == 0) {
    if (addresses.size() > MAX_LOCAL_ADDRESSES) addresses.resize(MAX_LOCAL_ADDRESSES);
    localAddresses = std::move(addresses);
  }
  // Started last, when the members the thread uses exist.
  resolver = StartProgramThread([this] { ResolverMain(); });
}

CSockShell::~CSockShell() {
  {
    std::lock_guard<std::mutex> lock(queueLock);
    // Set under the lock, so the resolver cannot test its wait condition and then miss the wakeup.
    // Requests still queued are dropped without an event.
    stopping = true;
  }
  queueSignal.notify_all();
  // A lookup under way finishes first: the name service cannot be interrupted.
  if (resolver.joinable()) resolver.join();
  released.clear();
}

void CSockShell::OnHandlersChanged() {
  // Rebuilt from scratch in index order, which is also the order Poll serves the gates in. Poll's
  // delivery loop walks its own copy, so a rebuild during a handler does not disturb it.
  activeIndices.clear();
  for (u32 i = 0; i < handlers.size(); ++i) {
    const THandlerEntry& entry = handlers[i];
    if (entry.kind != EHandlerKind::CALLBACK || static_cast<i32>(i) == ownerIndex) continue;
    // Only gates have sockets to wait on; other callbacks get events through Dispatch.
    if (ObjectCast<CSockGate>(entry.target)) activeIndices.push_back(static_cast<i32>(i));
  }
}

void CSockShell::Adopt(std::unique_ptr<CNetGate> gate) {
  // A clear mark carries the gate past the clean-up of a poll now running, whose loop may still
  // hold a pointer to it.
  if (CSockGate* sockGate = ObjectCast<CSockGate>(gate.get())) sockGate->releaseMark = false;
  released.push_back(std::move(gate));
}

void CSockShell::Poll() {
  // A handler that polls again gets nothing: its events come in this round.
  if (polling) return;
  polling = true;
  for (const std::unique_ptr<CNetGate>& gate : released) {
    // The mark picks out gates that were already waiting when this poll began; one that is still
    // served below loses it again and stays for a later poll.
    if (CSockGate* sockGate = ObjectCast<CSockGate>(gate.get())) sockGate->releaseMark = true;
  }

  // Both lists are members, reused from poll to poll; the polling flag keeps a nested call from
  // overwriting them. Entry i of one belongs to entry i of the other, so they must grow together.
  std::vector<TActive>& active = activeScratch;
  std::vector<TOsPollEntry>& entries = pollScratch;
  active.clear();
  entries.clear();
  for (i32 index : activeIndices) {
    CSockGate* gate = ObjectCast<CSockGate>(handlers[static_cast<u32>(index)].target);
    if (!gate || !gate->socket.IsOpen()) continue;
    // A datagram held back by the fault switch goes out now at the latest.
    gate->FlushHeld();
    active.push_back({index, gate});
    TOsPollEntry entry;
    entry.fd = gate->socket.Descriptor();
    entry.wantRead = gate->WantsRead();
    entry.wantWrite = gate->WantsWrite();
    entries.push_back(entry);
  }
  if (!entries.empty() && OsPollSockets(entries.data(), static_cast<u32>(entries.size())) != 0) {
    // When the wait fails, the entries are reset to their bare descriptors so that no stale
    // readiness is used. The loop still runs, because finished operations and read-ahead bytes
    // need no ready socket.
    for (TOsPollEntry& entry : entries) entry = TOsPollEntry{entry.fd};
  }

  for (size_t i = 0; i < active.size(); ++i) {
    CSockGate* gate = active[i].gate;
    // A handler earlier in this poll may have released or destroyed the gate.
    auto stillThere = [&] {
      const THandlerEntry& entry = handlers[static_cast<u32>(active[i].index)];
      // The order matters: the gate pointer is followed only after the table is seen to hold it
      // still, since it may dangle otherwise.
      return entry.kind == EHandlerKind::CALLBACK && entry.target == gate && gate->handlerIndex == active[i].index &&
             gate->socket.IsOpen();
    };
    if (!stillThere()) continue;
    gate->releaseMark = false;
    const TOsPollEntry& ready = entries[i];
    // Delivers what finished before this poll. Its handlers may release the gate, hence the new
    // check after it.
    gate->DeliverDone();
    if (!stillThere()) continue;
    if (ready.writable) gate->ServiceSends();
    bool sawEnd = false;
    // A hang-up or failure also leads to a receive, so that waiting operations learn of it.
    // Read-ahead bytes have left the socket and no longer make it readable, so they are asked for
    // separately.
    if (ready.readable || ready.hangUp || ready.failed || gate->CanServeFromReadAhead()) {
      gate->ServiceReceives(sawEnd);
    }
    // Operations completed just above are reported in this same poll, ahead of the network events.
    gate->DeliverDone();
    if (!stillThere()) continue;
    // Receives the handlers asked for meanwhile take what was read ahead, a
    // bounded number of rounds so one busy stream cannot hold the poll.
    for (u32 round = 0; round < READ_AHEAD_ROUNDS && !sawEnd && gate->CanServeFromReadAhead(); ++round) {
      gate->ServiceReceives(sawEnd);
      gate->DeliverDone();
      if (!stillThere()) break;
    }
    if (!stillThere()) continue;
    gate->DeliverNetworkEvents(ready.readable, ready.writable, ready.hangUp, ready.failed, sawEnd);
  }

  // Gates released during this poll have their mark clear and stay for the next.
  std::erase_if(released, [](const std::unique_ptr<CNetGate>& gate) {
    const CSockGate* sockGate = ObjectCast<CSockGate>(gate.get());
    return !sockGate || sockGate->releaseMark;
  });

  // The polling flag is still set here, so a handler of a lookup or timer cannot start a nested
  // poll either.
  DeliverResults();
  DeliverTimers(OsClockTicks());
  polling = false;
}

void CSockShell::DeliverResults() {
  for (;;) {
    TResolveRequest result;
    {
      // Held just to take one result. Notify runs unlocked, so a handler may queue another lookup,
      // which takes this same non-recursive mutex.
      std::lock_guard<std::mutex> lock(queueLock);
      if (results.empty()) return;
      result = std::move(results.front());
      results.pop_front();
    }
    // The caller's output is written here on the polling thread, never by the resolver, and must
    // stay valid until the event. On an error it is left untouched.
    if (!result.error) {
      if (result.addrToName) {
        CopyTerminated(static_cast<char*>(result.second), result.length, result.name);
      } else {
        std::memcpy(result.second, result.record, NET_SOCKADDR_SIZE);
      }
    }
    TNetEvent event;
    event.code = result.addrToName ? NET_EVENT_ADDR_TO_NAME : NET_EVENT_NAME_TO_ADDR;
    event.buffer = const_cast<void*>(result.first);
    event.error = result.error;
    event.output = result.second;
    Notify(&event);
  }
}

u32 CSockShell::GetResultCount() {
  std::lock_guard<std::mutex> lock(queueLock);
  return static_cast<u32>(results.size());
}

TErrorId CSockShell::GetHostByAddr(const u8* addressRecord, char* name, u32 length) {
  if (!addressRecord || !name || length == 0) return ERR_NET_FAULT;
  u32 address = 0;
  // The four address bytes sit at offset 4 of the record and are copied as they lie, without a
  // change of byte order.
  std::memcpy(&address, addressRecord + 4, sizeof(address));
  std::string found;
  TOsError systemError = 0;
  if (TErrorId err = ResolveError(OsResolveAddr(address, found, systemError), systemError)) return err;
  CopyTerminated(name, length, found);
  return nullptr;
}

TErrorId CSockShell::GetHostByName(const char* name, u8* addressRecord) {
  if (!name || !addressRecord) return ERR_NET_FAULT;
  u32 address = 0;
  TOsError systemError = 0;
  if (TErrorId err = ResolveError(OsResolveName(name, address, systemError), systemError)) return err;
  // Bytes 0, 1 and 4 to 7 are written; bytes 2 and 3 keep what the caller put there.
  addressRecord[0] = static_cast<u8>(NET_FAMILY_INET);
  addressRecord[1] = 0;
  std::memcpy(addressRecord + 4, &address, sizeof(address));
  return nullptr;
}

TErrorId CSockShell::ResolveAddrAsync(const u8* addressRecord, char* name, u32 length) {
  if (!addressRecord || !name || length == 0) return ERR_NET_FAULT;
  TResolveRequest request;
  request.addrToName = true;
  request.first = addressRecord;
  request.second = name;
  request.length = length;
  // The record is copied, so the caller may change it at once. The name buffer is kept by pointer
  // and must live until NET_EVENT_ADDR_TO_NAME.
  std::memcpy(request.record, addressRecord, NET_SOCKADDR_SIZE);
  {
    std::lock_guard<std::mutex> lock(queueLock);
    requests.push_back(std::move(request));
  }
  queueSignal.notify_one();
  return nullptr;
}

TErrorId CSockShell::ResolveNameAsync(const char* name, u8* addressRecord) {
  if (!name || !addressRecord) return ERR_NET_FAULT;
  TResolveRequest request;
  request.first = name;
  request.second = addressRecord;
  request.name = name;
  // The caller's record is taken along because the lookup fills just part of it and DeliverResults
  // copies the whole back; bytes 2 and 3 thus return as they were at this call.
  std::memcpy(request.record, addressRecord, NET_SOCKADDR_SIZE);
  {
    std::lock_guard<std::mutex> lock(queueLock);
    requests.push_back(std::move(request));
  }
  queueSignal.notify_one();
  return nullptr;
}

void CSockShell::ResolverMain() {
  for (;;) {
    TResolveRequest request;
    {
      std::unique_lock<std::mutex> lock(queueLock);
      queueSignal.wait(lock, [this] { return stopping || !requests.empty(); });
      if (stopping) return;
      request = std::move(requests.front());
      requests.pop_front();
    }
    // Outside the lock: the lookup blocks.
    if (request.addrToName) {
      // Room for 1024 characters and the terminator. The caller's own length is applied later, in
      // DeliverResults.
      char name[1025] = {};
      request.error = GetHostByAddr(request.record, name, sizeof(name));
      request.name = name;
    } else {
      request.error = GetHostByName(request.name.c_str(), request.record);
    }
    std::lock_guard<std::mutex> lock(queueLock);
    // A lookup that ends during shutdown is discarded, as no poll will deliver it.
    if (stopping) return;
    results.push_back(std::move(request));
  }
}

TErrorId NetStartup(u32 handlerCount) {
  if (handlerCount == 0) return ERR_NET_INVALID;
  // The shell registers itself as g_NetShell, which owns it until NetShutdown.
  if (!g_NetShell) new CSockShell(handlerCount);
  return nullptr;
}

void NetPoll() {
  if (g_NetShell) g_NetShell->Poll();
}

// Does nothing without a shell. Not for use inside a handler: Poll goes on using the shell's
// members after the handler returns.
void NetShutdown() { delete g_NetShell; }

// Null when no shell exists or when it is of another class.
CSockShell* NetSockShell() { return ObjectCast<CSockShell>(g_NetShell); }
