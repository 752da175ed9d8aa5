/*
 * Runs gates over real loopback sockets and checks which events their handlers get, in which order
 * and with what values. A gate takes its entry in the fixture's shell when it is built; a test
 * then gives it a recorder and an event mask, connects or sends, and polls until the recorder
 * holds what it waits for. The mask also picks the style of transfer: with an asynchronous bit a
 * call is queued and reported by a later event, without it the call answers at once. NetRelease
 * hands a gate to the shell, which drops it at a later poll.
 */
#include "zovm/net/CSockGate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/net/NetErrors.h"

using net_test::BoundGate;
using net_test::CRecorder;
using net_test::Loopback;
using net_test::PollUntil;

namespace {

// Leaves out the asynchronous bits, so gates with this mask send and receive within the call.
// Listener adds the accept bit itself.
constexpr u32 STREAM_EVENTS = NET_MASK_READ | NET_MASK_WRITE | NET_MASK_CONNECT | NET_MASK_CLOSE;
// The 16-bit IPv4 length allows 65535 bytes; 20 go to the IP header and 8 to the UDP header, which
// leaves 65507.
constexpr u32 MAX_DATAGRAM = 65507;  // the largest IPv4 UDP payload

// GoogleTest builds a new fixture for each test, so entries, recorded events and accepted gates do
// not carry over. There is one listener recorder, and a second Listener call in the same test
// would replace its reaction.
class SockGateTest : public ::testing::Test {
 protected:
  // A listening gate on 127.0.0.<host> whose accepted gates land in accepted.
  std::unique_ptr<CNetGate> Listener(u8 host, u32 acceptedMask, CTCPAddr& bound) {
    std::unique_ptr<CNetGate> gate = BoundGate(NET_GATE_STREAM, host, bound);
    // Error ids are null on success, so any non-null answer ends the setup and the caller gets
    // null.
    if (!gate || gate->Listen() || gate->SelectEvents(acceptedMask | NET_MASK_ACCEPT)) return nullptr;
    (void)gate->SetHandler(&listenerEvents, 0);
    // Ownership goes to the caller, so the reaction keeps a plain pointer. It is used only while
    // handling an event, and so needs the listener alive at that time.
    listenerEvents.react = [this, raw = gate.get()](const TNetEvent& event) {
      // Accepted gates start with the listener's handler, so their own events can arrive here too
      // and must be passed over.
      if (event.code != NET_EVENT_ACCEPT) return;
      std::unique_ptr<CNetGate> child;
      if (raw->Accept(child) == nullptr) accepted.push_back(std::move(child));
    };
    return gate;
  }

  // Members are destroyed in reverse order: the accepted gates go first, then the recorder they
  // may report to, and the shell that holds their entries last.
  CSockShell shell{64};
  CRecorder listenerEvents;
  std::vector<std::unique_ptr<CNetGate>> accepted;
};

}  // namespace

TEST_F(SockGateTest, ConnectAcceptAndEventOrder) {
  CTCPAddr serverAddr;
  std::unique_ptr<CNetGate> listener = Listener(2, STREAM_EVENTS, serverAddr);
  ASSERT_NE(listener, nullptr);

  CRecorder client;
  auto gate = std::make_unique<CTCPGate>(NET_GATE_STREAM);
  ASSERT_EQ(gate->Bind(Loopback(3)), nullptr);
  ASSERT_EQ(gate->SetHandler(&client, 5), nullptr);
  // The mask has to be set before Connect, because the connect bit decides how a connection in
  // progress is answered.
  ASSERT_EQ(gate->SelectEvents(STREAM_EVENTS), nullptr);
  // In progress counts as success with the connect bit.
  ASSERT_EQ(gate->Connect(serverAddr), nullptr);
  ASSERT_TRUE(PollUntil([&] { return !accepted.empty(); }));
  ASSERT_TRUE(PollUntil([&] { return client.Saw(NET_EVENT_CONNECT); }));
  // The connect opens the way for writing: both in the one poll, connect first.
  EXPECT_EQ(client.Codes(), (std::vector<u32>{NET_EVENT_CONNECT, NET_EVENT_WRITE}));
  EXPECT_EQ(client.seen[0].error, nullptr);

  // The accepted gate is a CTCPGate with the listener's mask and handler, and
  // its peer is the client.
  CNetGate* server = accepted[0].get();
  EXPECT_NE(ObjectCast<CTCPGate>(server), nullptr);
  EXPECT_EQ(server->GetEventMask(), STREAM_EVENTS | NET_MASK_ACCEPT);
  // Entry 0 is a real entry and -1 means none, hence the comparison with zero.
  EXPECT_GE(server->GetHandlerIndex(), 0);
  std::unique_ptr<CNetAddr> peer;
  ASSERT_EQ(server->GetPeerAddr(peer), nullptr);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(static_cast<CTCPAddr*>(peer.get())->GetIP(), 0x7F000003u);

  // Data and the server's close arrive before the client's next poll: one
  // poll gives read, then (once the data is taken) close; write came with connect.
  client.seen.clear();
  u32 sent = 0;
  ASSERT_EQ(server->SendTo("hello", 5, sent, nullptr, 0), nullptr);
  EXPECT_EQ(sent, 5u);
  // Releasing right after the send puts the end of the stream directly behind the five bytes. The
  // slot in accepted stays in the list, now null.
  NetRelease(std::move(accepted[0]));
  ASSERT_TRUE(PollUntil([&] { return client.Saw(NET_EVENT_READ); }));
  EXPECT_FALSE(client.Saw(NET_EVENT_CLOSE));  // not before the data is read
  char buffer[16] = {};
  u32 received = 0;
  // Without the asynchronous bit the bytes are delivered within this call. Taking them is what
  // lets the close event through.
  ASSERT_EQ(gate->ReceiveFrom(buffer, sizeof(buffer), received, nullptr, 0), nullptr);
  EXPECT_EQ(std::string(buffer, received), "hello");
  ASSERT_TRUE(PollUntil([&] { return client.Saw(NET_EVENT_CLOSE); }));
  // The reference points into seen, which may move when it grows, so it is used before the next
  // polls.
  const net_test::TSeen& close = client.seen.back();
  EXPECT_EQ(close.code, NET_EVENT_CLOSE);
  EXPECT_EQ(close.error, nullptr);
  EXPECT_EQ(close.gate, gate.get());
  // The close comes once; afterwards a receive answers "Socket is not connected".
  for (int i = 0; i < 5; ++i) NetPoll();
  // Saw only tells whether a code came, so a repeated close has to be counted.
  u32 closes = 0;
  for (const net_test::TSeen& s : client.seen) closes += s.code == NET_EVENT_CLOSE;
  EXPECT_EQ(closes, 1u);
  EXPECT_EQ(gate->ReceiveFrom(buffer, sizeof(buffer), received, nullptr, 0), ERR_NET_NOTCONNECTED);
}

TEST_F(SockGateTest, ConnectOutcomes) {
  // A port with nothing listening: take one from a gate, then close it.
  CTCPAddr deadAddr;
  { std::unique_ptr<CNetGate> probe = BoundGate(NET_GATE_STREAM, 4, deadAddr); }
  CTCPAddr liveAddr;
  // Mask 0 leaves the accepted gates with the accept bit alone; only the client side is watched
  // here.
  std::unique_ptr<CNetGate> listener = Listener(4, 0, liveAddr);
  ASSERT_NE(listener, nullptr);

  struct Case {
    const char* name;
    const CTCPAddr* to;
    u32 mask;
    // What the call itself returns, as opposed to wantError, which the first event carries.
    TErrorId connectResult;
    // Code of the first event, or 0 when no event may come.
    u32 wantCode;
    TErrorId wantError;
  };
  const Case cases[] = {
      {"success", &liveAddr, STREAM_EVENTS, nullptr, NET_EVENT_CONNECT, nullptr},
      {"refused", &deadAddr, STREAM_EVENTS, nullptr, NET_EVENT_ERROR, ERR_NET_CONNREFUSED},
      // Without the connect bit, "would block" is the answer and no event comes.
      {"no connect bit", &liveAddr, NET_MASK_READ, ERR_NET_WOULDBLOCK, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecorder events;
    auto gate = std::make_unique<CTCPGate>(NET_GATE_STREAM);
    ASSERT_EQ(gate->SetHandler(&events, 0), nullptr);
    ASSERT_EQ(gate->SelectEvents(c.mask), nullptr);
    // The refused case also expects null here: with the connect bit set, the refusal is reported
    // later as an error event.
    EXPECT_EQ(gate->Connect(*c.to), c.connectResult);
    if (c.wantCode == 0) {
      for (int i = 0; i < 20; ++i) NetPoll();
      EXPECT_TRUE(events.seen.empty());
      continue;
    }
    ASSERT_TRUE(PollUntil([&] { return !events.seen.empty(); }));
    // Only the first event is compared, since a successful connect is followed by a write event.
    EXPECT_EQ(events.seen[0].code, c.wantCode);
    EXPECT_EQ(events.seen[0].error, c.wantError);
    // A connection never made brings no close.
    for (int i = 0; i < 10; ++i) NetPoll();
    EXPECT_FALSE(events.Saw(NET_EVENT_CLOSE));
    NetRelease(std::move(gate));
  }
}

TEST_F(SockGateTest, StreamReceivesCompleteWhole) {
  CTCPAddr serverAddr;
  // The asynchronous bit passes to the accepted gate, so its ReceiveFrom calls queue up instead of
  // reading at once.
  std::unique_ptr<CNetGate> listener = Listener(5, NET_MASK_CLOSE | NET_MASK_ASYNC_RECEIVE, serverAddr);
  ASSERT_NE(listener, nullptr);

  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent one poll apart
    bool closeAfter;
    std::vector<u32> wantBytes;       // one RECEIVED per entry, in order
  };
  // Each case queues two receives of 10 bytes. 4 + 6 bytes fill the first and leave the second
  // waiting. Of 13 bytes, 10 fill the first and the other 3 are too few for the second. With 3
  // bytes and a close, the first ends with 3 and the second with 0.
  const Case cases[] = {
      {"two pieces make one receive", {"abcd", "efghij"}, false, {10}},
      {"more than asked waits for the next receive", {"abcdefghijKLM"}, false, {10}},
      {"close ends a short receive", {"abc"}, true, {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty list makes the wait below mean this case's connection.
    accepted.clear();
    auto client = std::make_unique<CTCPGate>(NET_GATE_STREAM);
    // The client needs the connect bit only so that Connect returns null while the connection is
    // in progress.
    ASSERT_EQ(client->SelectEvents(NET_MASK_CONNECT), nullptr);
    ASSERT_EQ(client->Connect(serverAddr), nullptr);
    ASSERT_TRUE(PollUntil([&] { return !accepted.empty(); }));
    CNetGate* server = accepted.back().get();
    CRecorder events;
    // Replaces the handler taken over from the listener before a receive is queued, so the
    // completions land in this recorder.
    ASSERT_EQ(server->SetHandler(&events, 0), nullptr);
    char first[10] = {};
    char second[10] = {};
    // 99 shows that a queued receive sets the count to 0 and does not leave it as it was.
    u32 received = 99;
    // The last argument, 1 here and 2 below, comes back as userValue2 and tells the two receives
    // apart.
    ASSERT_EQ(server->ReceiveFrom(first, sizeof(first), received, nullptr, 1), nullptr);
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(server->ReceiveFrom(second, sizeof(second), received, nullptr, 2), nullptr);
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      const std::string& piece = c.pieces[k];
      // Polling before each piece keeps the pieces from arriving together: the server can take
      // abcd before efghij is sent.
      for (int i = 0; i < 5; ++i) NetPoll();
      // The pieces before the last are not enough for a receive.
      EXPECT_FALSE(events.Saw(NET_EVENT_RECEIVED));
      u32 sent = 0;
      ASSERT_EQ(client->SendTo(piece.data(), static_cast<u32>(piece.size()), sent, nullptr, 0), nullptr);
    }
    if (c.closeAfter) NetRelease(std::move(client));
    ASSERT_TRUE(PollUntil([&] {
      u32 count = 0;
      for (const net_test::TSeen& s : events.seen) count += s.code == NET_EVENT_RECEIVED;
      return count >= c.wantBytes.size();
    }));
    // The wait ends as soon as enough completions are in; these polls give a surplus one the
    // chance to show up before the exact comparison.
    for (int i = 0; i < 5; ++i) NetPoll();
    std::vector<u32> gotBytes;
    std::vector<u32> gotUser;
    for (const net_test::TSeen& s : events.seen) {
      if (s.code != NET_EVENT_RECEIVED) continue;
      gotBytes.push_back(s.bytes);
      gotUser.push_back(s.userValue2);
    }
    EXPECT_EQ(gotBytes, c.wantBytes);
    EXPECT_EQ(gotUser[0], 1u);
    std::string all;
    for (const std::string& piece : c.pieces) all += piece;
    EXPECT_EQ(std::string(first, gotBytes[0]), all.substr(0, gotBytes[0]));
    EXPECT_EQ(events.Saw(NET_EVENT_CLOSE), c.closeAfter);
    if (c.closeAfter) {
      EXPECT_EQ(events.seen.back().code, NET_EVENT_CLOSE);
    }
    // Null when the case has already released the client to close the connection.
    if (client) NetRelease(std::move(client));
    // The first two cases still have a receive queued into second, so the gate has to be released
    // while that buffer and the recorder exist.
    NetRelease(std::move(accepted.back()));
    accepted.clear();
  }
}

// Bytes that came in one piece serve the receives a handler posts one after
// another, and a close behind them comes only after all of them.
TEST_F(SockGateTest, ReceivesPostedInTurnTakeWhatCameBeforeTheClose) {
  CTCPAddr serverAddr;
  std::unique_ptr<CNetGate> listener = Listener(6, NET_MASK_CLOSE | NET_MASK_ASYNC_RECEIVE, serverAddr);
  ASSERT_NE(listener, nullptr);
  auto client = std::make_unique<CTCPGate>(NET_GATE_STREAM);
  ASSERT_EQ(client->SelectEvents(NET_MASK_CONNECT), nullptr);
  ASSERT_EQ(client->Connect(serverAddr), nullptr);
  ASSERT_TRUE(PollUntil([&] { return !accepted.empty(); }));
  CNetGate* server = accepted.back().get();
  char piece[4] = {};
  std::string got;
  CRecorder events;
  // Each completion posts the next receive into the same four bytes, so they are copied to got
  // first. The 14 bytes come as AAAA, BBBB, CCCC and then DD, cut short by the close. A receive of
  // 0 bytes means the end and posts nothing more.
  events.react = [&](const TNetEvent& event) {
    if (event.code != NET_EVENT_RECEIVED || event.bytes == 0) return;
    got.append(piece, event.bytes);
    u32 received = 0;
    (void)event.gate->ReceiveFrom(piece, sizeof(piece), received, nullptr, 0);
  };
  ASSERT_EQ(server->SetHandler(&events, 0), nullptr);
  const std::string sent = "AAAABBBBCCCCDD";
  u32 count = 0;
  ASSERT_EQ(client->SendTo(sent.data(), static_cast<u32>(sent.size()), count, nullptr, 0), nullptr);
  // The client is gone before the server posts its first receive, so the close already stands
  // behind the unread bytes.
  NetRelease(std::move(client));
  u32 received = 0;
  // Starts the chain; the reaction posts the later receives.
  ASSERT_EQ(server->ReceiveFrom(piece, sizeof(piece), received, nullptr, 0), nullptr);
  ASSERT_TRUE(PollUntil([&] { return events.Saw(NET_EVENT_CLOSE); }));
  EXPECT_EQ(got, sent);
  EXPECT_EQ(events.seen.back().code, NET_EVENT_CLOSE);
  NetRelease(std::move(accepted.back()));
  accepted.clear();
}

TEST_F(SockGateTest, ReleaseTiming) {
  struct Case {
    const char* name;
    bool fromHandler;
  };
  const Case cases[] = {{"between polls", false}, {"inside its own handler", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTCPAddr bound;
    std::unique_ptr<CNetGate> gate = BoundGate(NET_GATE_DATAGRAM, 6, bound);
    ASSERT_NE(gate, nullptr);
    CRecorder events;
    ASSERT_EQ(gate->SetHandler(&events, 0), nullptr);
    // A new datagram socket is writable at once, so a single poll is enough to bring the write
    // event.
    ASSERT_EQ(gate->SelectEvents(NET_MASK_WRITE), nullptr);
    // The handler has to move the gate out of the test's own variable, so it is given the address
    // of that variable.
    std::unique_ptr<CNetGate>* owner = &gate;
    if (c.fromHandler) {
      // The gate is given up while its own event is being delivered, so it must outlive this call;
      // the shell keeps it until the next poll.
      events.react = [owner](const TNetEvent&) { NetRelease(std::move(*owner)); };
      NetPoll();  // the write event releases the gate
      ASSERT_EQ(events.seen.size(), 1u);
      EXPECT_EQ(gate, nullptr);
      // Released during the poll: it is still there after it.
      EXPECT_EQ(shell.GetReleasedCount(), 1u);
    } else {
      NetRelease(std::move(gate));
      // Outside a poll the gate is not destroyed at once either; it waits in the shell in both
      // cases.
      EXPECT_EQ(shell.GetReleasedCount(), 1u);
    }
    NetPoll();
    EXPECT_EQ(shell.GetReleasedCount(), 0u);
  }
}

TEST_F(SockGateTest, ReleaseAbortsPendingOperations) {
  // Two asynchronous sends stuck behind a peer that never reads.
  CTCPAddr serverAddr;
  std::unique_ptr<CNetGate> listener = Listener(7, 0, serverAddr);
  ASSERT_NE(listener, nullptr);
  auto client = std::make_unique<CTCPGate>(NET_GATE_STREAM);
  CRecorder events;
  ASSERT_EQ(client->SetHandler(&events, 0), nullptr);
  ASSERT_EQ(client->SelectEvents(NET_MASK_CONNECT | NET_MASK_ASYNC_SEND), nullptr);
  ASSERT_EQ(client->Connect(serverAddr), nullptr);
  ASSERT_TRUE(PollUntil([&] { return events.Saw(NET_EVENT_CONNECT) && !accepted.empty(); }));
  // 64 MiB is meant to be far more than the socket buffers take from a peer that does not read, so
  // the first send cannot finish and the second waits behind it.
  std::vector<u8> big(64u << 20, 0x5A);
  u32 sent = 0;
  ASSERT_EQ(client->SendTo(big.data(), static_cast<u32>(big.size()), sent, nullptr, 1), nullptr);
  ASSERT_EQ(client->SendTo(big.data(), 100, sent, nullptr, 2), nullptr);
  for (int i = 0; i < 5; ++i) NetPoll();
  ASSERT_EQ(static_cast<CSockGate*>(client.get())->GetPendingCount(), 2u);
  // Drops the connect event, so the two aborts are entries 0 and 1.
  events.seen.clear();
  // Kept only to compare with the gate pointer in the events, as client is null after the release.
  CNetGate* raw = client.get();
  NetRelease(std::move(client));
  // There is no poll in between: the aborts are delivered inside NetRelease, in the order the
  // sends were queued.
  ASSERT_EQ(events.seen.size(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(events.seen[i].code, NET_EVENT_ERROR);
    EXPECT_EQ(events.seen[i].error, ERR_NET_ABORTED);
    // Reported as 0, whatever part of the first send the socket had already taken.
    EXPECT_EQ(events.seen[i].bytes, 0u);
    EXPECT_EQ(events.seen[i].userValue2, i + 1);
    EXPECT_EQ(events.seen[i].gate, raw);
    // Both sends start at the same address, so only userValue2 tells them apart.
    EXPECT_EQ(events.seen[i].buffer, big.data());
  }
  for (int i = 0; i < 3; ++i) NetPoll();
  EXPECT_EQ(events.seen.size(), 2u);  // nothing completes later
}

TEST_F(SockGateTest, DatagramsAtTheSizeLimits) {
  CTCPAddr toAddr;
  std::unique_ptr<CNetGate> to = BoundGate(NET_GATE_DATAGRAM, 8, toAddr);
  CTCPAddr fromAddr;
  std::unique_ptr<CNetGate> from = BoundGate(NET_GATE_DATAGRAM, 9, fromAddr);
  ASSERT_TRUE(to && from);
  CRecorder events;
  ASSERT_EQ(to->SetHandler(&events, 0), nullptr);
  ASSERT_EQ(to->SelectEvents(NET_MASK_ASYNC_RECEIVE), nullptr);

  std::vector<u8> payload(MAX_DATAGRAM + 1);
  // Multiplying by 7 runs through all 256 byte values before repeating, so lost or shifted data is
  // likely to show in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<u8>(i * 7);
  std::vector<u8> buffer(MAX_DATAGRAM, 0);
  CTCPAddr source;
  u32 n = 0;
  // Queued before anything is sent. buffer and source are filled when the receive completes, so
  // both must stay in place until the event.
  ASSERT_EQ(to->ReceiveFrom(buffer.data(), MAX_DATAGRAM, n, &source, 3), nullptr);

  struct Case {
    const char* name;
    u32 length;
    TErrorId sendResult;
  };
  const Case cases[] = {{"largest", MAX_DATAGRAM, nullptr}, {"one past", MAX_DATAGRAM + 1, ERR_NET_MSGSIZE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 shows that a refused send sets the count to 0.
    u32 sent = 7;
    EXPECT_EQ(from->SendTo(payload.data(), c.length, sent, &toAddr, 0), c.sendResult);
    EXPECT_EQ(sent, c.sendResult ? 0u : c.length);
  }
  ASSERT_TRUE(PollUntil([&] { return events.Saw(NET_EVENT_RECEIVED); }));
  // One event for two sends: the refused datagram never left, and only one receive was queued.
  ASSERT_EQ(events.seen.size(), 1u);
  EXPECT_EQ(events.seen[0].error, nullptr);
  EXPECT_EQ(events.seen[0].bytes, MAX_DATAGRAM);
  EXPECT_EQ(events.seen[0].userValue2, 3u);
  EXPECT_EQ(std::memcmp(buffer.data(), payload.data(), MAX_DATAGRAM), 0);
  EXPECT_TRUE(source.Equals(fromAddr));

  // A datagram longer than the receive buffer: cut, and reported so; a
  // datagram of no bytes read at once answers "Socket is not connected".
  ASSERT_EQ(to->SelectEvents(0), nullptr);
  u32 sent = 0;
  ASSERT_EQ(from->SendTo(payload.data(), 200, sent, &toAddr, 0), nullptr);
  ASSERT_EQ(from->SendTo(payload.data(), 0, sent, &toAddr, 0), nullptr);
  u8 small[100];
  u32 got = 0;
  ASSERT_TRUE(PollUntil([&] {
    u32 readable = 0;
    return to->GetReadable(readable) == nullptr && readable > 0;
  }));
  // Of the 200 bytes the first 100 are kept and counted even though the call returns an error. The
  // rest is dropped: the next receive gets the empty datagram, and the one after finds nothing.
  EXPECT_EQ(to->ReceiveFrom(small, sizeof(small), got, nullptr, 0), ERR_NET_MSGSIZE);
  EXPECT_EQ(got, sizeof(small));
  EXPECT_EQ(std::memcmp(small, payload.data(), sizeof(small)), 0);
  EXPECT_EQ(to->ReceiveFrom(small, sizeof(small), got, nullptr, 0), ERR_NET_NOTCONNECTED);
  EXPECT_EQ(to->ReceiveFrom(small, sizeof(small), got, nullptr, 0), ERR_NET_WOULDBLOCK);
}

TEST_F(SockGateTest, GatesOfAFamilyWithoutSocketsFail) {
  // Adding and removing an entry shows where the table stands: the search goes on after the last
  // one handed out, so the next is before + 1. If the gate below took an entry, the number at the
  // end would be one higher.
  const i32 before = shell.AddFunction([](const TNetEvent*) { return 0; }, 0);
  shell.Remove(before);
  CSockGate ipx(NET_GATE_DATAGRAM, NET_FAMILY_IPX);
  EXPECT_FALSE(ipx.HasSocket());
  EXPECT_EQ(ipx.GetOpenError(), ERR_NET_AFNOSUPPORT);
  EXPECT_EQ(ipx.GetHandlerIndex(), -1);
  CIPXAddr address;
  u8 buffer[4] = {};
  u32 n = 0;
  u32 readable = 0;
  std::unique_ptr<CNetAddr> local;
  std::unique_ptr<CNetGate> child;
  // The arguments are valid for the family, so the missing socket alone decides the answer. It
  // differs from the open error, which says why there is no socket.
  const TErrorId results[] = {ipx.Bind(address),
                              ipx.Listen(),
                              ipx.Accept(child),
                              ipx.Connect(address),
                              ipx.SendTo(buffer, 4, n, &address, 0),
                              ipx.ReceiveFrom(buffer, 4, n, &address, 0),
                              ipx.GetReadable(readable),
                              ipx.GetLocalAddr(local),
                              ipx.GetPeerAddr(local)};
  for (TErrorId result : results) EXPECT_EQ(result, ERR_NET_NOTSOCKET);
  // It took no handler entry: the next one is where it would have been.
  EXPECT_EQ(shell.AddFunction([](const TNetEvent*) { return 0; }, 0), before + 1);
}

TEST_F(SockGateTest, BindConflictAndConnectedDatagrams) {
  CTCPAddr bound;
  std::unique_ptr<CNetGate> first = BoundGate(NET_GATE_STREAM, 10, bound);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Listen(), nullptr);
  CTCPGate second(NET_GATE_STREAM);
  EXPECT_EQ(second.Bind(bound), ERR_NET_ADDRINUSE);
  CTCPGate foreign(NET_GATE_DATAGRAM);
  EXPECT_EQ(foreign.Bind(CTCPAddr(0x0A0B0C0Du, 0)), ERR_NET_ADDRNOTAVAIL);

  // A connected datagram gate sends without an address.
  CTCPAddr peerAddr;
  std::unique_ptr<CNetGate> peer = BoundGate(NET_GATE_DATAGRAM, 11, peerAddr);
  CTCPGate sender(NET_GATE_DATAGRAM);
  // Connecting a datagram socket only fixes its peer, so it succeeds at once even without the
  // connect bit.
  ASSERT_EQ(sender.Connect(peerAddr), nullptr);
  u32 sent = 0;
  ASSERT_EQ(sender.SendTo("ping", 4, sent, nullptr, 0), nullptr);
  char buffer[8];
  u32 got = 0;
  // Retries the receive itself, which fails until the datagram has arrived.
  ASSERT_TRUE(PollUntil([&] { return peer->ReceiveFrom(buffer, sizeof(buffer), got, nullptr, 0) == nullptr; }));
  EXPECT_EQ(std::string(buffer, got), "ping");
}

TEST_F(SockGateTest, GatesAnswerInEntryOrder) {
  CRecorder events;
  CTCPAddr lowAddr;
  CTCPAddr highAddr;
  std::unique_ptr<CNetGate> low = BoundGate(NET_GATE_DATAGRAM, 14, lowAddr);
  std::unique_ptr<CNetGate> high = BoundGate(NET_GATE_DATAGRAM, 15, highAddr);
  ASSERT_TRUE(low && high);
  // The order of the events below rests on this: the gate built first has the lower entry.
  ASSERT_LT(low->GetHandlerIndex(), high->GetHandlerIndex());
  for (CNetGate* gate : {low.get(), high.get()}) {
    ASSERT_EQ(gate->SetHandler(&events, 0), nullptr);
    ASSERT_EQ(gate->SelectEvents(NET_MASK_READ), nullptr);
  }
  // The later entry's datagram is sent first; the poll still goes by entry.
  u32 sent = 0;
  ASSERT_EQ(low->SendTo("b", 1, sent, &highAddr, 0), nullptr);
  ASSERT_EQ(high->SendTo("a", 1, sent, &lowAddr, 0), nullptr);
  // Waits until both sockets hold data. The read events recorded on the way are thrown away, so
  // the single poll after it shows the order alone.
  ASSERT_TRUE(PollUntil([&] {
    u32 a = 0;
    u32 b = 0;
    return low->GetReadable(a) == nullptr && high->GetReadable(b) == nullptr && a > 0 && b > 0;
  }));
  events.seen.clear();
  NetPoll();
  ASSERT_EQ(events.seen.size(), 2u);
  EXPECT_EQ(events.seen[0].gate, low.get());
  EXPECT_EQ(events.seen[1].gate, high.get());
  // Data left unread is reported again at the next poll, once per gate.
  events.seen.clear();
  NetPoll();
  EXPECT_EQ(events.seen.size(), 2u);
}

TEST_F(SockGateTest, AsyncSendCompletesAtTheNextPoll) {
  CTCPAddr toAddr;
  CTCPAddr fromAddr;
  std::unique_ptr<CNetGate> to = BoundGate(NET_GATE_DATAGRAM, 16, toAddr);
  std::unique_ptr<CNetGate> from = BoundGate(NET_GATE_DATAGRAM, 17, fromAddr);
  ASSERT_TRUE(to && from);
  CRecorder events;
  ASSERT_EQ(from->SetHandler(&events, 0), nullptr);
  ASSERT_EQ(from->SelectEvents(NET_MASK_ASYNC_SEND), nullptr);
  const char payload[] = "tick";
  u32 sent = 0;
  ASSERT_EQ(from->SendTo(payload, 4, sent, &toAddr, 9), nullptr);
  // The socket has taken the four bytes already; only the report of it waits for the poll.
  EXPECT_EQ(sent, 4u);
  EXPECT_TRUE(events.seen.empty());  // never inside the call
  NetPoll();
  ASSERT_EQ(events.seen.size(), 1u);
  EXPECT_EQ(events.seen[0].code, NET_EVENT_SENT);
  EXPECT_EQ(events.seen[0].bytes, 4u);
  EXPECT_EQ(events.seen[0].userValue2, 9u);
  // The event hands back the caller's own pointer, not a copy of the data.
  EXPECT_EQ(events.seen[0].buffer, payload);
  char buffer[8];
  u32 got = 0;
  ASSERT_TRUE(PollUntil([&] { return to->ReceiveFrom(buffer, sizeof(buffer), got, nullptr, 0) == nullptr; }));
  EXPECT_EQ(std::string(buffer, got), "tick");
  // A send the socket refuses at once fails at once and leaves nothing queued.
  std::vector<u8> tooBig(MAX_DATAGRAM + 1);
  EXPECT_EQ(from->SendTo(tooBig.data(), static_cast<u32>(tooBig.size()), sent, &toAddr, 0), ERR_NET_MSGSIZE);
  // The count is read through CSockGate, as the gate is held by its base type.
  EXPECT_EQ(static_cast<CSockGate*>(from.get())->GetPendingCount(), 0u);
}
