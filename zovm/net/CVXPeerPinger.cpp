/*
 * Sends a short datagram to a fixed list of addresses and repeats it through the message heap
 * instead of a thread. Start sets up the gate, sends the first round and posts a delayed message;
 * ReceiveMessage answers that message with another round and another post.
 */
#include "zovm/net/CVXPeerPinger.h"

#include "zovm/net/CSockGate.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXTransportSocket.h"

CVXPeerPinger::CVXPeerPinger(const u32* list, u32 n, u16 port, CMessageHeap& heap, u32 (*now)())
    : count(list ? (n < PEER_PINGER_MAX_ADDRESSES ? n : PEER_PINGER_MAX_ADDRESSES) : 0), messages(heap), clock(now) {
  for (u32 i = 0; i < count; ++i) {
    addresses[i].SetIP(list[i]);
    addresses[i].SetPort(port);
  }
}

// The queued message holds this object's address, so it is cancelled here; otherwise the heap
// would keep a receiver that no longer exists.
CVXPeerPinger::~CVXPeerPinger() {
  if (gate) {
    NetRelease(std::move(gate));
    NetPoll();
  }
  (void)messages.CancelForObject(MessageAddress(static_cast<CMessageReceiver*>(this)));
}

TErrorId CVXPeerPinger::Start() {
  // The gate is stored only after its setup succeeded, so a failed Start can be tried again.
  if (gate) return nullptr;
  auto made = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  TErrorId err = made->SetHandler(this, 0);
  if (!err) err = made->SelectEvents(NET_MASK_WRITE);
  if (err) {
    NetRelease(std::move(made));
    return err;
  }
  gate = std::move(made);
  SayHello();
  QueueNext();
  return nullptr;
}

int CVXPeerPinger::OnEvent(const TNetEvent* /*event*/) { return 0; }

i32 CVXPeerPinger::ReceiveMessage(TMessage* msg) {
  if (!msg || msg->id != PEER_PINGER_MESSAGE) return 0;
  SayHello();
  QueueNext();
  return 1;
}

void CVXPeerPinger::SayHello() {
  if (!gate) return;
  for (u32 i = 0; i < count; ++i) {
    if (IsLocalAddress(addresses[i])) continue;
    u32 sent = 0;
    // A machine not up yet refuses; the next round tries again.
    if (!gate->SendTo(PEER_PINGER_HELLO, 4, sent, &addresses[i], 0) && sent == 4) ++sentCount;
  }
}

void CVXPeerPinger::QueueNext() {
  TMessage msg;
  msg.receiverKind = RECEIVER_OBJECT;
  msg.receiver = MessageAddress(static_cast<CMessageReceiver*>(this));
  msg.id = PEER_PINGER_MESSAGE;
  // With a clock at 5000 the next round is due at 20000.
  const u32 now = clock ? clock() : 0;
  msg.postTime = now;
  msg.dueTime = now + PEER_PINGER_INTERVAL_MS;
  (void)messages.Post(msg);
}
