#include "zovm/net/CNetShell.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/net/CSockShell.h"

namespace {

int CountingFunction(const TNetEvent* event) { return static_cast<int>(event->bytes) + 1; }

}  // namespace

TEST(CNetShell, HandsOutEntriesInACircle) {
  CSockShell shell(4);
  net_test::CRecorder target;
  // A fresh table gives 1, 2, 3 and 0 last; then it is full.
  std::vector<i32> got;
  for (int i = 0; i < 5; ++i) got.push_back(shell.AddCallback(&target, 0));
  EXPECT_EQ(got, (std::vector<i32>{1, 2, 3, 0, -1}));
  // After a removal the search goes on from the last allocated entry (0) and finds 2.
  shell.Remove(2);
  EXPECT_EQ(shell.AddFunction(CountingFunction, 0), 2);
  EXPECT_EQ(shell.AddFunction(CountingFunction, 0), -1);
  // Removing twice, or out of range, changes nothing.
  shell.Remove(3);
  shell.Remove(3);
  shell.Remove(-1);
  shell.Remove(4);
  EXPECT_EQ(shell.AddCallback(&target, 0), 3);
}

TEST(CNetShell, DispatchReachesOnlyUsedEntries) {
  CSockShell shell(3);
  net_test::CRecorder target;
  const i32 callback = shell.AddCallback(&target, 0);
  const i32 function = shell.AddFunction(CountingFunction, 0);
  TNetEvent event;
  event.bytes = 41;
  struct Case {
    i32 index;
    int want;
  };
  const Case cases[] = {{callback, 0}, {function, 42}, {0, -1}, {-1, -1}, {3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(shell.Dispatch(c.index, &event), c.want);
  }
  EXPECT_EQ(target.seen.size(), 1u);
}

TEST(CNetShell, OwnerGetsNotifyAndNoSocketEvents) {
  CSockShell shell(8);
  net_test::CRecorder owner;
  const i32 first = shell.SetOwnerCallback(&owner, 0);
  EXPECT_EQ(shell.GetOwnerIndex(), first);
  // Setting another owner frees the old entry.
  const i32 second = shell.SetOwnerCallback(&owner, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(shell.Dispatch(first, nullptr), -1);

  // A busy datagram gate beside the owner: its events never reach the owner.
  net_test::CRecorder gateOwner;
  CTCPAddr bound;
  std::unique_ptr<CNetGate> gate = net_test::BoundGate(NET_GATE_DATAGRAM, 2, bound);
  ASSERT_NE(gate, nullptr);
  ASSERT_EQ(gate->SetHandler(&gateOwner, 0), nullptr);
  ASSERT_EQ(gate->SelectEvents(NET_MASK_READ | NET_MASK_WRITE), nullptr);
  u32 sent = 0;
  ASSERT_EQ(gate->SendTo("x", 1, sent, &bound, 0), nullptr);
  ASSERT_TRUE(net_test::PollUntil([&] { return gateOwner.Saw(NET_EVENT_READ); }));
  EXPECT_TRUE(owner.seen.empty());

  TNetEvent event;
  event.code = 77;
  shell.Notify(&event);
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0].code, 77u);
}

TEST(CNetShell, ProcessWideShellFollowsStartAndShutdown) {
  ASSERT_EQ(g_NetShell, nullptr);
  EXPECT_EQ(NetStartup(0), ERR_NET_INVALID);
  EXPECT_EQ(g_NetShell, nullptr);
  ASSERT_EQ(NetStartup(64), nullptr);
  CSockShell* shell = NetSockShell();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->GetHandlerCount(), 64u);
  EXPECT_EQ(NetStartup(8), nullptr);  // a second start keeps the first shell
  EXPECT_EQ(NetSockShell(), shell);
  NetPoll();
  NetShutdown();
  EXPECT_EQ(g_NetShell, nullptr);
  NetPoll();  // without a shell: nothing
}

TEST(CNetShell, LocalAddressesEndWithLoopback) {
  CSockShell shell(4);
  ASSERT_GE(shell.GetLocalAddressCount(), 1u);
  const u32 last = shell.GetLocalAddress(shell.GetLocalAddressCount() - 1);
  EXPECT_EQ(reinterpret_cast<const u8*>(&last)[0], 127);  // network order: 127 first
  EXPECT_EQ(shell.GetLocalAddress(shell.GetLocalAddressCount()), 0u);
}

TEST(CNetShell, GatesWithoutAnEntry) {
  net_test::CRecorder target;
  std::unique_ptr<CNetGate> survivor;
  {
    CSockShell shell(2);
    ASSERT_EQ(shell.AddCallback(&target, 0), 1);
    ASSERT_EQ(shell.AddCallback(&target, 0), 0);
    // The table is full: the gate has its socket but no entry, and no events.
    CTCPAddr bound;
    std::unique_ptr<CNetGate> gate = net_test::BoundGate(NET_GATE_DATAGRAM, 18, bound);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetHandlerIndex(), -1);
    net_test::CRecorder events;
    ASSERT_EQ(gate->SetHandler(&events, 0), nullptr);
    ASSERT_EQ(gate->SelectEvents(NET_MASK_WRITE | NET_MASK_READ), nullptr);
    u32 sent = 0;
    ASSERT_EQ(gate->SendTo("x", 1, sent, &bound, 0), nullptr);
    for (int i = 0; i < 10; ++i) NetPoll();
    EXPECT_TRUE(events.seen.empty());
    shell.Remove(1);
    survivor = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
    EXPECT_EQ(survivor->GetHandlerIndex(), 1);
  }
  // A gate that outlives its shell leaves a later shell's entries alone.
  CSockShell later(4);
  ASSERT_EQ(later.AddCallback(&target, 0), 1);
  survivor.reset();
  TNetEvent event;
  EXPECT_EQ(later.Dispatch(1, &event), 0);
}

// A later shell made at the very address of a gone one (as the stack or the
// heap may hand out) is not the gate's shell: the gate's end leaves the
// entry of the same index alone.
TEST(CNetShell, ALaterShellAtTheSameAddressIsNotTheGatesShell) {
  net_test::CRecorder target;
  alignas(CSockShell) unsigned char place[sizeof(CSockShell)];
  auto* first = new (place) CSockShell(4);
  auto gate = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  ASSERT_EQ(gate->GetHandlerIndex(), 1);
  first->~CSockShell();
  auto* later = new (place) CSockShell(4);
  ASSERT_EQ(static_cast<void*>(later), static_cast<void*>(first));
  ASSERT_EQ(later->AddCallback(&target, 0), 1);
  gate.reset();
  TNetEvent event;
  EXPECT_EQ(later->Dispatch(1, &event), 0);
  later->~CSockShell();
}
