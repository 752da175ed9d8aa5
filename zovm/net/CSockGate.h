#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"
#include "zovm/os/OsSocket.h"

// Gate kinds.
inline constexpr u8 NET_GATE_DATAGRAM = 1;
inline constexpr u8 NET_GATE_STREAM = 2;

// Event mask bits of SelectEvents.
inline constexpr u32 NET_MASK_READ = 0x01;
inline constexpr u32 NET_MASK_WRITE = 0x02;
inline constexpr u32 NET_MASK_ACCEPT = 0x08;
// Also makes Connect take "in progress" as success, finishing with NET_EVENT_CONNECT.
inline constexpr u32 NET_MASK_CONNECT = 0x10;
inline constexpr u32 NET_MASK_CLOSE = 0x20;
// Receives (sends) complete later, inside NetPoll, as NET_EVENT_RECEIVED (NET_EVENT_SENT).
inline constexpr u32 NET_MASK_ASYNC_RECEIVE = 0x40;
inline constexpr u32 NET_MASK_ASYNC_SEND = 0x80;

// One socket. Its events reach the gate through the shell and go on to the
// gate's own handler. A gate is given up with NetRelease, which a handler may
// call for its own gate; destroying a gate inside one of its handlers is not
// allowed (the poll still works on it).
class CNetGate : public CNetCallback {
  ZV_CLASS(CNetGate, CNetCallback)

 public:
  explicit CNetGate(u8 gateKind) : kind(gateKind) {}

  // Forwards to Notify, so an event the shell dispatches reaches the owner.
  int OnEvent(const TNetEvent* event) override { return Notify(event); }

  [[nodiscard]] virtual TErrorId Bind(const CNetAddr& address) = 0;
  [[nodiscard]] virtual TErrorId Listen() = 0;
  // out: a new gate of this class, kind, mask and handler (null on failure).
  [[nodiscard]] virtual TErrorId Accept(std::unique_ptr<CNetGate>& out) = 0;
  [[nodiscard]] virtual TErrorId Connect(const CNetAddr& address) = 0;
  // address null sends on a connected socket. The buffer of an asynchronous
  // send must live until its NET_EVENT_SENT (or the abort at release).
  [[nodiscard]] virtual TErrorId SendTo(const void* buffer, u32 length, u32& sent, const CNetAddr* address,
                                        u32 userValue2) = 0;
  // address, when given, receives the source. An asynchronous receive keeps
  // buffer and address until its NET_EVENT_RECEIVED; on a stream it completes
  // when length bytes came or the peer closed.
  [[nodiscard]] virtual TErrorId ReceiveFrom(void* buffer, u32 length, u32& received, CNetAddr* address,
                                             u32 userValue2) = 0;
  [[nodiscard]] virtual TErrorId GetReadable(u32& count) = 0;
  // out null with success for a family without an address class.
  [[nodiscard]] virtual TErrorId GetPeerAddr(std::unique_ptr<CNetAddr>& out) = 0;
  [[nodiscard]] virtual TErrorId GetLocalAddr(std::unique_ptr<CNetAddr>& out) = 0;
  [[nodiscard]] virtual TErrorId SelectEvents(u32 mask) {
    eventMask = mask;
    return nullptr;
  }
  [[nodiscard]] virtual TErrorId SetHandlerFunction(TNetEventFunction function, u32 userValue);
  [[nodiscard]] virtual TErrorId SetHandler(CNetCallback* target, u32 userValue);
  // -1 without a handler, else the handler's result.
  virtual int Notify(const TNetEvent* event);

  u8 GetKind() const { return kind; }
  u32 GetEventMask() const { return eventMask; }
  i32 GetHandlerIndex() const { return handlerIndex; }

 protected:
  friend void NetRelease(std::unique_ptr<CNetGate> gate);
  // Gives the gate up; the base keeps nothing, so the gate is destroyed.
  // Answers the gate back when it must live until a later poll.
  virtual std::unique_ptr<CNetGate> Release(std::unique_ptr<CNetGate> self);

  enum class EHandlerKind : u8 { NONE, CALLBACK, FUNCTION };

  u8 kind = 0;
  u32 eventMask = 0;
  EHandlerKind handlerKind = EHandlerKind::NONE;
  CNetCallback* handlerTarget = nullptr;
  TNetEventFunction handlerFunction = nullptr;
  u32 handlerValue = 0;
  i32 handlerIndex = -1;
};

// Gives a gate up: its pending operations complete at once as aborted
// (NET_EVENT_ERROR with "Overlapped operation aborted"), it leaves the shell
// and its socket closes; the object itself is destroyed by a later poll.
void NetRelease(std::unique_ptr<CNetGate> gate);

// A gate over a non-blocking BSD socket. A gate whose socket could not be
// opened answers "Socket operation on nonsocket" to every call and has no
// handler entry; GetOpenError tells why it failed.
class CSockGate : public CNetGate {
  ZV_CLASS(CSockGate, CNetGate)

 public:
  CSockGate(u8 gateKind, u16 family);
  ~CSockGate() override;
  CSockGate(const CSockGate&) = delete;
  CSockGate& operator=(const CSockGate&) = delete;

  TErrorId Bind(const CNetAddr& address) override;
  TErrorId Listen() override;
  TErrorId Accept(std::unique_ptr<CNetGate>& out) override;
  TErrorId Connect(const CNetAddr& address) override;
  TErrorId SendTo(const void* buffer, u32 length, u32& sent, const CNetAddr* address, u32 userValue2) override;
  TErrorId ReceiveFrom(void* buffer, u32 length, u32& received, CNetAddr* address, u32 userValue2) override;
  TErrorId GetReadable(u32& count) override;
  TErrorId GetPeerAddr(std::unique_ptr<CNetAddr>& out) override;
  TErrorId GetLocalAddr(std::unique_ptr<CNetAddr>& out) override;
  TErrorId SelectEvents(u32 mask) override;

  // The socket's receive buffer (the system may cap it).
  [[nodiscard]] TErrorId SetReceiveBuffer(u32 bytes);
  TErrorId GetOpenError() const { return openError; }
  bool HasSocket() const { return socket.IsOpen(); }
  u32 GetPendingCount() const { return static_cast<u32>(pending.size()); }

 protected:
  std::unique_ptr<CNetGate> Release(std::unique_ptr<CNetGate> self) override;
  // A gate of the same class around an accepted socket.
  virtual std::unique_ptr<CSockGate> MakeAccepted(COsSocket accepted);
  // For MakeAccepted: a gate around an already open socket.
  CSockGate(u8 gateKind, u16 family, COsSocket accepted);

 private:
  friend class CSockShell;

  // One asynchronous operation, waiting or done and not yet delivered.
  struct TOperation {
    bool send = false;
    bool done = false;
    u8* buffer = nullptr;
    u32 length = 0;
    u32 transferred = 0;
    CNetAddr* address = nullptr;
    u32 userValue2 = 0;
    TErrorId error = nullptr;
  };

  void Register();
  // The send itself, with the shell's fault switch on datagrams.
  TOsError SendNow(const u8* buffer, u32 length, const CNetAddr* address, u32& sent);
  // Called by the shell's poll; each delivers through Dispatch.
  void DeliverDone();
  void ServiceSends();
  void ServiceReceives(bool& sawEnd);
  void DeliverNetworkEvents(bool readable, bool writable, bool hangUp, bool failed, bool sawEnd);
  void DeliverEvent(u32 code, TErrorId error);
  void DeliverOperation(const TOperation& operation, u32 code, TErrorId error, u32 bytes);
  // Sends the datagram the fault switch held back, if any.
  void FlushHeld();
  bool WantsRead() const;
  bool WantsWrite() const;
  // Bytes a stream read ahead and no receive took yet; TakeReadAhead hands
  // up to length of them out.
  u32 ReadAheadSize() const { return static_cast<u32>(readAhead.size() - readAheadAt); }
  u32 TakeReadAhead(u8* buffer, u32 length);
  // True while a receive waits that the read-ahead bytes can serve.
  bool CanServeFromReadAhead() const;

  u16 family = 0;
  // The serial of the shell holding handlerIndex (0: none).
  u64 registeredWith = 0;
  // That shell while it is the process's shell; null once it went.
  CNetShell* RegisteredShell() const;
  COsSocket socket;
  TErrorId openError = nullptr;
  std::deque<TOperation> pending;
  // Stream bytes read from the socket ahead of the receives that take them.
  static constexpr u32 STREAM_READ_AHEAD = 16384;
  std::vector<u8> readAhead;
  u32 readAheadAt = 0;
  bool releaseMark = false;
  bool connecting = false;
  bool listening = false;
  bool writeArmed = false;
  bool closeDelivered = false;
  bool connected = false;
  // The datagram the fault switch holds back until the next send or poll.
  std::vector<u8> held;
  TOsSockAddr heldTo;
  bool holding = false;
  bool heldHasAddress = false;
};

// A gate of the IPv4 family; Accept makes CTCPGates.
class CTCPGate : public CSockGate {
  ZV_CLASS(CTCPGate, CSockGate)

 public:
  explicit CTCPGate(u8 gateKind) : CSockGate(gateKind, NET_FAMILY_INET) {}

 protected:
  std::unique_ptr<CSockGate> MakeAccepted(COsSocket accepted) override;

 private:
  CTCPGate(u8 gateKind, COsSocket accepted) : CSockGate(gateKind, NET_FAMILY_INET, std::move(accepted)) {}
};
