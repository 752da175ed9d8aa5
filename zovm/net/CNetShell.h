#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

class CNetGate;

// Event codes of TNetEvent.
inline constexpr u32 NET_EVENT_RECEIVED = 0xd000001;      // an asynchronous receive completed
inline constexpr u32 NET_EVENT_SENT = 0xd000002;          // an asynchronous send completed
inline constexpr u32 NET_EVENT_ACCEPT = 0xd000003;        // a connection waits to be accepted
inline constexpr u32 NET_EVENT_CONNECT = 0xd000004;       // a connect finished
inline constexpr u32 NET_EVENT_CLOSE = 0xd000005;         // the connection closed; error 0 when gracefully
inline constexpr u32 NET_EVENT_ERROR = 0xd000006;         // an event failed, or Release aborted an operation
inline constexpr u32 NET_EVENT_ADDR_TO_NAME = 0xd000007;  // a resolver result
inline constexpr u32 NET_EVENT_NAME_TO_ADDR = 0xd000008;  // a resolver result
inline constexpr u32 NET_EVENT_READ = 0xd000009;          // data can be read
inline constexpr u32 NET_EVENT_WRITE = 0xd00000a;         // data can be written
inline constexpr u32 NET_EVENT_TIMER = 0xd00000b;         // a timer is due; userValue2 carries its id

// The record every receiver of network events gets.
struct TNetEvent {
  CNetGate* gate = nullptr;  // null for resolver results
  u32 code = 0;
  // The caller's buffer of a completed or aborted operation; for resolver
  // results the request's first argument (the address record or the name).
  void* buffer = nullptr;
  u32 length = 0;               // the length asked for
  void* userValue1 = nullptr;   // the operation's address (a CNetAddr)
  TErrorId error = nullptr;
  u32 bytes = 0;                // bytes transferred
  u32 userValue2 = 0;           // the operation's second user value
  // For resolver results, the request's output (the name buffer or the
  // address record); null for every other event.
  void* output = nullptr;
};

// Something that receives network events. The result is not inspected.
class CNetCallback : public virtual CObject {
  ZV_CLASS(CNetCallback, CObject)

 public:
  virtual int OnEvent(const TNetEvent* event) = 0;
};

using TNetEventFunction = int (*)(const TNetEvent* event);

// The process-wide socket system: a fixed table of handler entries through
// which events are dispatched. Construction makes it the process-wide shell
// (g_NetShell); destruction clears that.
class CNetShell : public virtual CObject {
  ZV_CLASS(CNetShell, CObject)

 public:
  explicit CNetShell(u32 handlerCount);
  ~CNetShell() override;
  CNetShell(const CNetShell&) = delete;
  CNetShell& operator=(const CNetShell&) = delete;

  // The entry index, or -1 when the table is full. The search starts after the
  // entry allocated last and wraps, so a fresh table gives 1, 2, ... and 0 last.
  virtual i32 AddFunction(TNetEventFunction function, u32 userValue);
  virtual i32 AddCallback(CNetCallback* target, u32 userValue);
  // Frees the entry; an index out of range or a free entry is left alone.
  virtual void Remove(i32 index);
  // -1 for an index out of range or a free entry, else the handler's result.
  virtual int Dispatch(i32 index, const TNetEvent* event);
  // Delivers what happened since the last poll; never waits.
  virtual void Poll() = 0;
  // Blocking lookups. GetHostByAddr reads the IPv4 address after the family
  // and port of the 16-byte record and writes the name, always terminated,
  // into length bytes. GetHostByName writes family and address into the record.
  [[nodiscard]] virtual TErrorId GetHostByAddr(const u8* addressRecord, char* name, u32 length) = 0;
  [[nodiscard]] virtual TErrorId GetHostByName(const char* name, u8* addressRecord) = 0;
  // Queue a lookup for the resolver thread; the answer arrives through a later
  // Poll at the owner entry. The arguments must live until then.
  [[nodiscard]] virtual TErrorId ResolveAddrAsync(const u8* addressRecord, char* name, u32 length) = 0;
  [[nodiscard]] virtual TErrorId ResolveNameAsync(const char* name, u8* addressRecord) = 0;
  // The owner entry receives shell-level events: resolver results and Notify.
  virtual i32 SetOwnerFunction(TNetEventFunction function, u32 userValue);
  virtual i32 SetOwnerCallback(CNetCallback* target, u32 userValue);
  virtual int Notify(const TNetEvent* event);

  // Timers: NET_EVENT_TIMER (gate null, userValue2 = id) reaches target at the
  // first poll delayMs or more from now, in the order they fall due. Cancel
  // removes the target's timers of that id (id 0: all of the target's); a
  // receiver cancels its timers before it goes.
  void PostTimer(CNetCallback* target, u32 delayMs, u32 id);
  void CancelTimers(const CNetCallback* target, u32 id);
  u32 GetTimerCount() const { return static_cast<u32>(timers.size()); }
  // Delivers the timers due at now (ms of OsClockTicks).
  void DeliverTimers(u32 now);

  u32 GetHandlerCount() const { return static_cast<u32>(handlers.size()); }
  i32 GetOwnerIndex() const { return ownerIndex; }
  // Which shell of the process this is (from 1, never given twice): a later
  // shell may be made at the address of one gone, so gates tell their shell
  // by this number, not by its address.
  u64 GetSerial() const { return serial; }

 protected:
  enum class EHandlerKind : u8 { FREE, CALLBACK, FUNCTION };
  struct THandlerEntry {
    EHandlerKind kind = EHandlerKind::FREE;
    CNetCallback* target = nullptr;
    TNetEventFunction function = nullptr;
    u32 userValue = 0;
  };

  // Called after every add and remove.
  virtual void OnHandlersChanged() {}
  i32 Allocate(const THandlerEntry& entry);

  std::vector<THandlerEntry> handlers;
  i32 lastAllocated = 0;
  i32 ownerIndex = -1;

  struct TTimer {
    CNetCallback* target = nullptr;
    u32 due = 0;
    u32 id = 0;
  };
  std::vector<TTimer> timers;

 private:
  u64 serial;
};

// The process-wide shell, set while one exists.
extern CNetShell* g_NetShell;
