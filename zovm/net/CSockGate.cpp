/*
 * Runs one socket as a gate that sends and receives at once or through a queue. With the
 * asynchronous mask bits set, SendTo and ReceiveFrom put operations on the pending queue,
 * ServiceSends and ServiceReceives move their bytes and mark them done, and DeliverDone reports
 * them. Connect, accept, read, write and close events come from DeliverNetworkEvents. Events leave
 * through the gate's entry in the shell's table. A handler may release the gate during a delivery,
 * so the delivering loops check for that before they go on.
 */
#include "zovm/net/CSockGate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "zovm/net/CSockShell.h"
#include "zovm/net/NetErrors.h"
#include "zovm/net/TransportPacket.h"

TErrorId CNetGate::SetHandlerFunction(TNetEventFunction function, u32 userValue) {
  // The kind and its pointer change together and the other pointer is cleared, so a handler set
  // earlier is no longer reachable.
  handlerKind = EHandlerKind::FUNCTION;
  handlerFunction = function;
  handlerTarget = nullptr;
  handlerValue = userValue;
  return nullptr;
}

TErrorId CNetGate::SetHandler(CNetCallback* target, u32 userValue) {
  handlerKind = EHandlerKind::CALLBACK;
  handlerTarget = target;
  handlerFunction = nullptr;
  handlerValue = userValue;
  return nullptr;
}

int CNetGate::Notify(const TNetEvent* event) {
  if (handlerKind == EHandlerKind::CALLBACK && handlerTarget) return handlerTarget->OnEvent(event);
  if (handlerKind == EHandlerKind::FUNCTION && handlerFunction) return handlerFunction(event);
  // Without a handler the event is dropped.
  return -1;
}

std::unique_ptr<CNetGate> CNetGate::Release(std::unique_ptr<CNetGate> self) {
  (void)self;
  // The gate is owned by the parameter and ends with the call; null tells NetRelease that nothing
  // is left to hand on.
  return nullptr;
}

void NetRelease(std::unique_ptr<CNetGate> gate) {
  if (!gate) return;
  // Taken first, because moving gate into the argument empties it.
  CNetGate* raw = gate.get();
  std::unique_ptr<CNetGate> kept = raw->Release(std::move(gate));
  if (!kept) return;
  // Release may be called from inside one of the gate's own deliveries, which still reads members
  // afterwards, so the gate is handed to the shell instead of being destroyed here.
  if (CSockShell* shell = NetSockShell()) shell->Adopt(std::move(kept));
}

namespace {

// The socket's kind for a gate kind.
EOsSocketKind SocketKind(u8 gateKind) {
  return gateKind == NET_GATE_STREAM ? EOsSocketKind::STREAM : EOsSocketKind::DATAGRAM;
}

TOsSockAddr ToOsAddr(const CNetAddr& address) {
  TOsSockAddr out;
  address.GetSockAddr(out.bytes);
  return out;
}

}  // namespace

CSockGate::CSockGate(u8 gateKind, u16 addressFamily) : CNetGate(gateKind), family(addressFamily) {
  if (TOsError err = socket.Open(family, SocketKind(gateKind))) {
    // The gate takes no table entry in this case; the reason for the failure stays in openError.
    openError = NetErrnoToId(err);
    return;
  }
  // Failing options leave a usable socket.
  (void)socket.SetOption(EOsSocketOption::BROADCAST, true);
  (void)socket.SetOption(EOsSocketOption::REUSE_ADDRESS, true);
  (void)socket.SetOption(EOsSocketOption::KEEP_ALIVE, true);
  // Stream messages here are small and answered at once: none waits for the
  // previous one's acknowledgement.
  if (gateKind == NET_GATE_STREAM) (void)socket.SetOption(EOsSocketOption::NO_DELAY, true);
  Register();
}

CSockGate::CSockGate(u8 gateKind, u16 addressFamily, COsSocket accepted)
    : CNetGate(gateKind), family(addressFamily), socket(std::move(accepted)) {
  // An accepted socket already has its peer, so no connect event will come to set this.
  connected = true;
  if (gateKind == NET_GATE_STREAM) (void)socket.SetOption(EOsSocketOption::NO_DELAY, true);
  Register();
}

CSockGate::~CSockGate() {
  // A gate destroyed by its owner instead of released leaves the table too,
  // unless its shell is gone already.
  if (CNetShell* shell = RegisteredShell(); shell && handlerIndex >= 0) shell->Remove(handlerIndex);
}

// The shell this gate took its entry from, or null once that shell is gone or another has taken
// its place. handlerIndex means nothing in another shell's table, so removing and dispatching go
// through here.
CNetShell* CSockGate::RegisteredShell() const {
  return g_NetShell && g_NetShell->GetSerial() == registeredWith ? g_NetShell : nullptr;
}

void CSockGate::Register() {
  if (!g_NetShell) return;
  registeredWith = g_NetShell->GetSerial();
  // A full table gives -1, and Dispatch then drops this gate's events.
  handlerIndex = g_NetShell->AddCallback(this, static_cast<u32>(socket.Descriptor()));
}

TErrorId CSockGate::Bind(const CNetAddr& address) {
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  return NetErrnoToId(socket.Bind(ToOsAddr(address)));
}

TErrorId CSockGate::Listen() {
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  // The system cuts the backlog down to its own maximum.
  if (TOsError err = socket.Listen(INT_MAX)) return NetErrnoToId(err);
  listening = true;
  return nullptr;
}

std::unique_ptr<CSockGate> CSockGate::MakeAccepted(COsSocket accepted) {
  return std::unique_ptr<CSockGate>(new CSockGate(kind, family, std::move(accepted)));
}

std::unique_ptr<CSockGate> CTCPGate::MakeAccepted(COsSocket accepted) {
  return std::unique_ptr<CSockGate>(new CTCPGate(kind, std::move(accepted)));
}

TErrorId CSockGate::Accept(std::unique_ptr<CNetGate>& out) {
  out.reset();
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  COsSocket child;
  if (TOsError err = socket.Accept(child)) return NetErrnoToId(err);
  std::unique_ptr<CSockGate> gate = MakeAccepted(std::move(child));
  // The new gate starts with the listener's handler and event mask, so its events reach the same
  // receiver until the caller sets another handler.
  gate->handlerKind = handlerKind;
  gate->handlerTarget = handlerTarget;
  gate->handlerFunction = handlerFunction;
  gate->handlerValue = handlerValue;
  (void)gate->SelectEvents(eventMask);
  out = std::move(gate);
  return nullptr;
}

TErrorId CSockGate::Connect(const CNetAddr& address) {
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  const TOsError err = socket.Connect(ToOsAddr(address));
  // Connecting a datagram socket only fixes its peer; there is no handshake to wait for and no
  // connect event.
  if (err == 0 && kind == NET_GATE_DATAGRAM) {
    connected = true;
    return nullptr;
  }
  if (err != 0 && err != EINPROGRESS && err != EAGAIN) return NetErrnoToId(err);
  // The connection is being made (or was made at once, which a stream reports
  // the same way): "would block", which the connect event bit turns into
  // success; the connect event comes with a poll.
  connecting = true;
  return (eventMask & NET_MASK_CONNECT) ? nullptr : ERR_NET_WOULDBLOCK;
}

namespace {

// Flips the decision's bit. In a transport datagram the flip lands in the
// record data it carries, any of its eight bits: the record checksum sees
// only the low four of each byte, so long fault runs show what a flip it
// misses does; a sealed datagram's MAC refuses every flip. A transport
// datagram without data (a request, a stop mark) goes as it is. False when
// nothing was flipped.
bool CorruptDatagram(std::vector<u8>& bytes, const TNetFaultDecision& decision) {
  // Parsing works on a copy and the parsed view points into that copy, so the data's position is
  // worked out there and then applied to the caller's bytes.
  TVXPacket packet;
  packet.length = static_cast<u32>(std::min<size_t>(bytes.size(), packet.data.size()));
  std::memcpy(packet.data.data(), bytes.data(), packet.length);
  if (bytes.size() <= TRANSPORT_WIRE_MAX && ParsePacket(packet)) {
    if (!packet.view.dataLength) return false;
    const size_t start = static_cast<size_t>(packet.view.data - packet.data.data());
    // The remainder keeps the flip inside the data: with data starting at byte 12, 100 bytes long,
    // an offset of 250 hits byte 62.
    bytes[start + decision.corruptOffset % packet.view.dataLength] ^= static_cast<u8>(1u << decision.corruptBit);
    return true;
  }
  bytes[decision.corruptOffset] ^= static_cast<u8>(1u << decision.corruptBit);
  return true;
}

}  // namespace

// Both immediate and queued sends pass through here, so simulated faults touch them alike.
// Streams, and datagrams while the fault switch is off, go straight to the socket.
TOsError CSockGate::SendNow(const u8* buffer, u32 length, const CNetAddr* address, u32& sent) {
  TOsSockAddr to;
  if (address) to = ToOsAddr(*address);
  const TOsSockAddr* toPointer = address ? &to : nullptr;
  CSockShell* shell = NetSockShell();
  if (kind != NET_GATE_DATAGRAM || !shell || !shell->faultSwitch.IsOn()) {
    return socket.SendTo(buffer, length, toPointer, sent);
  }
  const TNetFaultDecision decision = shell->faultSwitch.Decide(length);
  if (decision.lose) {
    // A lost datagram is reported as sent in full, just as a sender would see a real loss on the
    // network.
    sent = length;
    return 0;
  }
  std::vector<u8> corrupted;
  const u8* data = buffer;
  if (decision.corrupt) {
    corrupted.assign(buffer, buffer + length);
    if (CorruptDatagram(corrupted, decision)) data = corrupted.data();
  }
  // The datagram is copied and waits until a later one was sent: A held, then B sent, arrives as
  // B, A. Only one can be held, so while holding is set a further reorder decision is ignored and
  // the datagram goes out normally.
  if (decision.reorder && !holding) {
    held.assign(data, data + length);
    heldTo = to;
    heldHasAddress = address != nullptr;
    holding = true;
    sent = length;
    return 0;
  }
  const TOsError err = socket.SendTo(data, length, toPointer, sent);
  if (err == 0 && decision.duplicate) {
    u32 again = 0;
    (void)socket.SendTo(data, length, toPointer, again);
  }
  // After the current datagram and its duplicate, which is what makes the order change. A failed
  // send keeps the held one waiting.
  if (err == 0) FlushHeld();
  return err;
}

void CSockGate::FlushHeld() {
  if (!holding) return;
  // Cleared whether or not the send works; if it fails, the held datagram is simply lost.
  holding = false;
  u32 sent = 0;
  (void)socket.SendTo(held.data(), static_cast<u32>(held.size()), heldHasAddress ? &heldTo : nullptr, sent);
}

TErrorId CSockGate::SendTo(const void* buffer, u32 length, u32& sent, const CNetAddr* address, u32 userValue2) {
  sent = 0;
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  const u8* bytes = static_cast<const u8*>(buffer);
  if (eventMask & NET_MASK_ASYNC_SEND) {
    TOperation operation;
    operation.send = true;
    // The bytes are not copied: buffer and address must stay valid until the operation's event
    // arrives. The const is cast away because sends and receives share one operation type.
    operation.buffer = const_cast<u8*>(bytes);
    operation.length = length;
    operation.address = const_cast<CNetAddr*>(address);
    operation.userValue2 = userValue2;
    // Only the first send of a gate's queue may go at once: the rest keep their order.
    // Sends finish in order, so the newest one tells whether any still waits.
    bool queuedSend = false;
    for (auto other = pending.rbegin(); other != pending.rend(); ++other) {
      if (other->send) {
        queuedSend = !other->done;
        break;
      }
    }
    if (!queuedSend) {
      u32 done = 0;
      const TOsError err = SendNow(bytes, length, address, done);
      // A hard error is answered directly and nothing is queued, so no event follows for this
      // send.
      if (err != 0 && err != EAGAIN) return NetErrnoToId(err);
      operation.transferred = done;
      // A stream may take only part: of 1000 bytes with 400 taken, the operation stays open and
      // ServiceSends goes on from byte 400. A datagram goes whole or not at all.
      operation.done = err == 0 && (kind == NET_GATE_DATAGRAM || done == length);
      if (operation.done) sent = done;
    }
    // Even a send that finished at once is queued, so its sent event comes later from DeliverDone
    // and never from inside this call.
    pending.push_back(operation);
    return nullptr;
  }
  const TOsError err = SendNow(bytes, length, address, sent);
  // The socket has no room; arming lets the write event tell the caller when to try again.
  if (err == EAGAIN) writeArmed = true;
  if (err != 0) sent = 0;
  return NetErrnoToId(err);
}

TErrorId CSockGate::ReceiveFrom(void* buffer, u32 length, u32& received, CNetAddr* address, u32 userValue2) {
  received = 0;
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  if (eventMask & NET_MASK_ASYNC_RECEIVE) {
    TOperation operation;
    operation.buffer = static_cast<u8*>(buffer);
    operation.length = length;
    operation.address = address;
    operation.userValue2 = userValue2;
    // Nothing is read yet. ServiceReceives fills the buffer later, so the buffer and the address
    // object must live until the event.
    pending.push_back(operation);
    return nullptr;
  }
  // Bytes read ahead are older than those still in the socket and must go out first to keep the
  // stream in order. The caller may get fewer than it asked for.
  if (kind == NET_GATE_STREAM && ReadAheadSize() > 0) {
    received = TakeReadAhead(static_cast<u8*>(buffer), length);
    return nullptr;
  }
  TOsSockAddr from;
  bool truncated = false;
  if (TOsError err = socket.ReceiveFrom(buffer, length, received, &from, truncated)) return NetErrnoToId(err);
  if (address && kind == NET_GATE_DATAGRAM) address->SetSockAddr(from.bytes);
  if (truncated) return ERR_NET_MSGSIZE;
  // On a stream zero bytes mean that the peer closed, which is answered as an error so that it
  // cannot pass for data.
  return received == 0 ? ERR_NET_NOTCONNECTED : nullptr;
}

TErrorId CSockGate::SetReceiveBuffer(u32 bytes) {
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  return NetErrnoToId(socket.SetReceiveBuffer(bytes));
}

TErrorId CSockGate::GetReadable(u32& count) {
  count = 0;
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  const TErrorId error = NetErrnoToId(socket.GetReadable(count));
  // Bytes already pulled out of the socket still wait for the caller, but the system no longer
  // counts them.
  count += ReadAheadSize();
  return error;
}

TErrorId CSockGate::GetPeerAddr(std::unique_ptr<CNetAddr>& out) {
  out.reset();
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  TOsSockAddr address;
  if (TOsError err = socket.GetPeerAddr(address)) return NetErrnoToId(err);
  // A family other than IPv4 or IPX leaves out null while the call still succeeds.
  out = NetAddrFromSockAddr(address.bytes);
  return nullptr;
}

TErrorId CSockGate::GetLocalAddr(std::unique_ptr<CNetAddr>& out) {
  out.reset();
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  TOsSockAddr address;
  if (TOsError err = socket.GetLocalAddr(address)) return NetErrnoToId(err);
  out = NetAddrFromSockAddr(address.bytes);
  return nullptr;
}

TErrorId CSockGate::SelectEvents(u32 mask) {
  eventMask = mask;
  if (!socket.IsOpen()) return ERR_NET_NOTSOCKET;
  // A socket that can send reports so once when the write event is selected.
  if ((mask & NET_MASK_WRITE) && !listening && !connecting && (kind == NET_GATE_DATAGRAM || connected)) {
    writeArmed = true;
  }
  return nullptr;
}

std::unique_ptr<CNetGate> CSockGate::Release(std::unique_ptr<CNetGate> self) {
  // Every waiting operation ends now, before the socket closes.
  while (!pending.empty()) {
    // Each operation leaves the queue before its handler runs. Operations finished but not yet
    // reported end as aborted too, with 0 bytes. What a handler queues in response is aborted by
    // this same loop, so a handler must not answer every abort with a new operation.
    const TOperation operation = pending.front();
    pending.pop_front();
    DeliverOperation(operation, NET_EVENT_ERROR, ERR_NET_ABORTED, 0);
  }
  // Needs the open socket, so it comes before Close.
  FlushHeld();
  if (CNetShell* shell = RegisteredShell(); shell && handlerIndex >= 0) shell->Remove(handlerIndex);
  // This is the mark by which DeliverDone and DeliverNetworkEvents notice, after a handler
  // returns, that the gate was released under them.
  handlerIndex = -1;
  socket.Close();
  readAhead.clear();
  readAheadAt = 0;
  // With no socket shell to adopt the gate, self is destroyed with this call.
  if (!NetSockShell()) return nullptr;
  return self;
}

void CSockGate::DeliverOperation(const TOperation& operation, u32 code, TErrorId error, u32 bytes) {
  TNetEvent event;
  event.gate = this;
  event.code = code;
  event.buffer = operation.buffer;
  event.length = operation.length;
  event.userValue1 = operation.address;
  event.error = error;
  event.bytes = bytes;
  event.userValue2 = operation.userValue2;
  if (CNetShell* shell = RegisteredShell()) shell->Dispatch(handlerIndex, &event);
}

void CSockGate::DeliverEvent(u32 code, TErrorId error) {
  TNetEvent event;
  event.gate = this;
  // A failed connect thus arrives as an error event, while a close keeps its code and carries the
  // reason in error.
  event.code = error && code != NET_EVENT_CLOSE ? NET_EVENT_ERROR : code;
  event.error = error;
  if (CNetShell* shell = RegisteredShell()) shell->Dispatch(handlerIndex, &event);
}

void CSockGate::DeliverDone() {
  // Bounded by the queue as it stands: a handler queuing more waits for the next poll.
  size_t rounds = pending.size();
  // Unfinished operations are stepped over, so a finished send is reported even while an older
  // receive still waits. After an erase the index stays, because the next operation has moved into
  // its place.
  for (size_t i = 0; i < pending.size() && rounds > 0;) {
    if (!pending[i].done) {
      ++i;
      continue;
    }
    --rounds;
    // A copy, since the entry is erased before the handler runs and the handler may change the
    // queue.
    const TOperation operation = pending[i];
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    DeliverOperation(operation, operation.send ? NET_EVENT_SENT : NET_EVENT_RECEIVED, operation.error,
                     operation.transferred);
    // The handler released the gate, so nothing more may be delivered.
    if (handlerIndex < 0) return;
  }
}

void CSockGate::ServiceSends() {
  for (TOperation& operation : pending) {
    if (!operation.send || operation.done) continue;
    u32 done = 0;
    const TOsError err = SendNow(operation.buffer + operation.transferred, operation.length - operation.transferred,
                                 operation.address, done);
    // Later sends wait as well; trying them now could put their bytes before this one's.
    if (err == EAGAIN) return;
    if (err != 0) {
      // A failed send counts as done so that DeliverDone reports its error; the loop goes on with
      // the next one.
      operation.done = true;
      operation.error = NetErrnoToId(err);
      continue;
    }
    operation.transferred += done;
    operation.done = kind == NET_GATE_DATAGRAM || operation.transferred == operation.length;
    // A stream that took only part waits for room.
    if (!operation.done) return;
  }
}

u32 CSockGate::TakeReadAhead(u8* buffer, u32 length) {
  const u32 take = std::min(length, ReadAheadSize());
  if (take == 0) return 0;
  std::memcpy(buffer, readAhead.data() + readAheadAt, take);
  // With 100 bytes read ahead, a receive of 12 moves the offset to 12 and leaves 88 for the next.
  readAheadAt += take;
  if (readAheadAt == readAhead.size()) {
    readAhead.clear();
    readAheadAt = 0;
  }
  return take;
}

// Fills waiting receives in queue order. sawEnd is set when a stream ended or failed, and
// DeliverNetworkEvents turns that into the close event.
void CSockGate::ServiceReceives(bool& sawEnd) {
  for (TOperation& operation : pending) {
    if (operation.send || operation.done) continue;
    if (kind == NET_GATE_STREAM) {
      // A stream reads ahead in large pieces and hands them out as receives ask.
      operation.transferred +=
          TakeReadAhead(operation.buffer + operation.transferred, operation.length - operation.transferred);
      // Served from memory alone, without asking the socket.
      if (operation.transferred == operation.length) {
        operation.done = true;
        continue;
      }
      // The receive still wants bytes, so the read-ahead is used up and overwriting it loses
      // nothing. For a receive of 12 with 5 bytes at hand, a read of 300 gives the missing 7 and
      // keeps 293.
      readAhead.resize(STREAM_READ_AHEAD);
      u32 got = 0;
      TOsSockAddr from;
      bool truncated = false;
      const TOsError err = socket.ReceiveFrom(readAhead.data(), STREAM_READ_AHEAD, got, &from, truncated);
      // Cut to what really came, so that the size never covers stale bytes.
      readAhead.resize(err == 0 ? got : 0);
      readAheadAt = 0;
      // Bytes gathered so far stay counted in transferred, and the receive continues at a later
      // call.
      if (err == EAGAIN) return;
      if (err != 0) {
        operation.done = true;
        operation.error = NetErrnoToId(err);
        sawEnd = true;
        continue;
      }
      if (got == 0) {
        // The peer closed: what came completes the receive.
        sawEnd = true;
        // The receive may hold fewer bytes than it asked for, without an error; its handler has to
        // compare bytes with length.
        operation.done = true;
        continue;
      }
      operation.transferred +=
          TakeReadAhead(operation.buffer + operation.transferred, operation.length - operation.transferred);
      // A stream receive completes only when it holds all it asked for.
      if (operation.transferred < operation.length) return;
      operation.done = true;
      continue;
    }
    // Streams were handled above, so from here one read takes one datagram.
    u32 got = 0;
    TOsSockAddr from;
    bool truncated = false;
    const TOsError err = socket.ReceiveFrom(operation.buffer + operation.transferred,
                                            operation.length - operation.transferred, got, &from, truncated);
    if (err == EAGAIN) return;
    if (err != 0) {
      operation.done = true;
      operation.error = NetErrnoToId(err);
      if (kind == NET_GATE_STREAM) sawEnd = true;
      continue;
    }
    operation.transferred += got;
    if (kind == NET_GATE_DATAGRAM) {
      if (operation.address) operation.address->SetSockAddr(from.bytes);
      operation.done = true;
      // The part that fitted is in the buffer and counted in transferred, but the operation
      // reports an error.
      if (truncated) operation.error = ERR_NET_MSGSIZE;
      continue;
    }
    if (got == 0) {
      // The peer closed: what came completes the receive.
      sawEnd = true;
      operation.done = true;
      continue;
    }
    // A stream receive completes only when it holds all it asked for.
    if (operation.transferred < operation.length) return;
    operation.done = true;
  }
}

// The system does not report a socket as readable for bytes already taken out of it, so this tells
// whether a waiting receive can progress without new data.
bool CSockGate::CanServeFromReadAhead() const {
  if (kind != NET_GATE_STREAM || ReadAheadSize() == 0) return false;
  for (const TOperation& operation : pending) {
    if (!operation.send && !operation.done) return true;
  }
  return false;
}

bool CSockGate::WantsRead() const {
  for (const TOperation& operation : pending) {
    if (!operation.send && !operation.done) return true;
  }
  if (listening) return (eventMask & NET_MASK_ACCEPT) != 0;
  // A stream whose peer closed stays readable for good; asking on would wake every poll for
  // nothing.
  if (kind == NET_GATE_STREAM && closeDelivered) return false;
  // Close needs read interest too, since the end of a stream shows up as a read of zero bytes.
  return (eventMask & (NET_MASK_READ | NET_MASK_CLOSE)) != 0;
}

bool CSockGate::WantsWrite() const {
  // A connect that finishes, well or badly, shows up as the socket becoming writable.
  if (connecting) return true;
  if (writeArmed && (eventMask & NET_MASK_WRITE)) return true;
  for (const TOperation& operation : pending) {
    if (operation.send && !operation.done) return true;
  }
  return false;
}

// Turns one poll result into events in a fixed order: connect, then accept for a listener, or
// read, write and finally close. Close comes last so that data and write room are announced before
// the end.
void CSockGate::DeliverNetworkEvents(bool readable, bool writable, bool hangUp, bool failed, bool sawEnd) {
  // Tested after a delivery, because the handler may have released the gate.
  auto gone = [this] { return handlerIndex < 0 || !socket.IsOpen(); };
  if (connecting && (writable || hangUp || failed)) {
    connecting = false;
    TOsError pendingError = 0;
    // The socket's pending error holds the outcome of the connect; if even asking for it fails,
    // that error counts as the outcome.
    if (TOsError err = socket.TakePendingError(pendingError)) pendingError = err;
    if (pendingError == 0) {
      connected = true;
      // Lets the write event follow the connect event in this same call when the socket is
      // writable.
      writeArmed = true;
    } else {
      // A connection never made does not close.
      closeDelivered = true;
    }
    if (eventMask & NET_MASK_CONNECT) DeliverEvent(NET_EVENT_CONNECT, NetErrnoToId(pendingError));
    if (gone() || pendingError != 0) return;
  }
  if (listening) {
    if (readable && (eventMask & NET_MASK_ACCEPT)) DeliverEvent(NET_EVENT_ACCEPT, nullptr);
    return;
  }
  bool receiveWaiting = false;
  // A waiting receive claims the incoming bytes, so no read event is raised while there is one.
  for (const TOperation& operation : pending) receiveWaiting |= !operation.send && !operation.done;
  TOsError closeError = 0;
  if ((readable || (kind == NET_GATE_STREAM && ReadAheadSize() > 0)) && !receiveWaiting && !sawEnd) {
    if (kind == NET_GATE_STREAM && ReadAheadSize() > 0) {
      if (eventMask & NET_MASK_READ) {
        DeliverEvent(NET_EVENT_READ, nullptr);
        if (gone()) return;
      }
    } else if (kind == NET_GATE_STREAM) {
      if (!connecting && !closeDelivered) {
        u32 available = 0;
        // Peeking leaves the bytes in place for the caller and tells data from the end: success
        // with nothing available means that the peer closed.
        const TOsError err = socket.Peek(available);
        if (err != 0 && err != EAGAIN) {
          sawEnd = true;
          closeError = err;
        } else if (err == 0 && available == 0) {
          sawEnd = true;
        } else if (err == 0 && (eventMask & NET_MASK_READ)) {
          DeliverEvent(NET_EVENT_READ, nullptr);
          if (gone()) return;
        }
      }
    } else if (eventMask & NET_MASK_READ) {
      DeliverEvent(NET_EVENT_READ, nullptr);
      if (gone()) return;
    }
  }
  if (kind == NET_GATE_DATAGRAM && failed) {
    // An error a datagram socket collected (an ICMP answer) is dropped.
    TOsError ignored = 0;
    (void)socket.TakePendingError(ignored);
  }
  if (writeArmed && writable && (eventMask & NET_MASK_WRITE)) {
    // Cleared before the delivery, so a send in the handler that finds the socket full can arm it
    // again.
    writeArmed = false;
    DeliverEvent(NET_EVENT_WRITE, nullptr);
    if (gone()) return;
  }
  if (kind == NET_GATE_STREAM && connected && !closeDelivered && (sawEnd || hangUp || failed)) {
    // Set first and never twice: the close is reported at most once, even if later polls still
    // show the hang-up.
    closeDelivered = true;
    TOsError pendingError = 0;
    (void)socket.TakePendingError(pendingError);
    // An error found by the peek above is used only when the socket itself has none to report.
    if (pendingError == 0) pendingError = closeError;
    if (eventMask & NET_MASK_CLOSE) DeliverEvent(NET_EVENT_CLOSE, NetErrnoToId(pendingError));
  }
}
