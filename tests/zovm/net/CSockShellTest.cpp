#include "zovm/net/CSockShell.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/net/NetErrors.h"
#include "zovm/net/TransportPacket.h"
#include "zovm/os/Clock.h"

namespace {

// Datagram i of a series: by default its number and a text.
std::vector<u8> NumberedDatagram(u32 i) {
  return {static_cast<u8>(i), static_cast<u8>(i >> 8), 'd', 'a', 't', 'a', '!', '!'};
}

// Sends count datagrams (made by make) from 127.0.0.12 to 127.0.0.13 with the
// given faults and answers the datagrams as they arrived.
std::vector<std::vector<u8>> SendThroughFaults(const TNetFaults& faults, u32 count,
                                               const std::function<std::vector<u8>(u32)>& make = NumberedDatagram) {
  CSockShell shell(8);
  shell.SetFaults(faults);
  CTCPAddr toAddr;
  CTCPAddr fromAddr;
  std::unique_ptr<CNetGate> to = net_test::BoundGate(NET_GATE_DATAGRAM, 13, toAddr);
  std::unique_ptr<CNetGate> from = net_test::BoundGate(NET_GATE_DATAGRAM, 12, fromAddr);
  std::vector<std::vector<u8>> arrived;
  if (!to || !from) return arrived;
  // Taken in batches, so the receive buffer never overflows.
  auto drain = [&] {
    for (int idle = 0; idle < 20;) {
      u8 buffer[TRANSPORT_DATAGRAM_MAX];
      u32 got = 0;
      if (to->ReceiveFrom(buffer, sizeof(buffer), got, nullptr, 0) == nullptr) {
        arrived.emplace_back(buffer, buffer + got);
        idle = 0;
      } else {
        net_test::PollUntil([] { return true; });
        ++idle;
      }
    }
  };
  for (u32 i = 0; i < count; ++i) {
    const std::vector<u8> datagram = make(i);
    u32 sent = 0;
    if (from->SendTo(datagram.data(), static_cast<u32>(datagram.size()), sent, &toAddr, 0) ||
        sent != datagram.size()) {
      return {};
    }
    if (i % 32 == 31) drain();
  }
  NetPoll();  // sends what is held back
  drain();
  return arrived;
}

}  // namespace

TEST(CSockShell, FaultSwitchIsSeededAndRepeatable) {
  const u32 count = 300;
  const std::vector<std::vector<u8>> clean = SendThroughFaults(TNetFaults{}, count);
  ASSERT_EQ(clean.size(), count);
  for (u32 i = 0; i < count; ++i) EXPECT_EQ(clean[i][0] | (clean[i][1] << 8), static_cast<int>(i));

  TNetFaults faults;
  faults.seed = 1234;
  faults.lossPercent = 10;
  faults.duplicatePercent = 10;
  faults.reorderPercent = 10;
  faults.corruptPercent = 10;
  const std::vector<std::vector<u8>> first = SendThroughFaults(faults, count);
  const std::vector<std::vector<u8>> second = SendThroughFaults(faults, count);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, clean);
  faults.seed = 1235;
  EXPECT_NE(SendThroughFaults(faults, count), first);

  // Each fault alone does what it says.
  struct Case {
    const char* name;
    u8 TNetFaults::*percent;
  };
  const Case cases[] = {{"loss", &TNetFaults::lossPercent},
                        {"duplication", &TNetFaults::duplicatePercent},
                        {"reordering", &TNetFaults::reorderPercent},
                        {"corruption", &TNetFaults::corruptPercent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNetFaults one;
    one.seed = 99;
    one.*c.percent = 20;
    const std::vector<std::vector<u8>> got = SendThroughFaults(one, count);
    u32 changed = 0;
    u32 outOfOrder = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      changed += std::memcmp(got[i].data() + 2, "data!!", 6) != 0 || got[i].size() != 8;
      if (i > 0) outOfOrder += (got[i][0] | (got[i][1] << 8)) < (got[i - 1][0] | (got[i - 1][1] << 8));
    }
    if (&TNetFaults::lossPercent == c.percent) {
      EXPECT_LT(got.size(), count);
    } else if (&TNetFaults::duplicatePercent == c.percent) {
      EXPECT_GT(got.size(), count);
    } else {
      EXPECT_EQ(got.size(), count);
    }
    if (&TNetFaults::reorderPercent == c.percent) {
      EXPECT_GT(outOfOrder, 0u);
    }
    // A flipped bit may land in the number; at 20 % some land in the text.
    if (&TNetFaults::corruptPercent == c.percent) {
      EXPECT_GT(changed, 0u);
    } else {
      EXPECT_EQ(changed, 0u);
    }
  }
}

// In the transport's datagrams corruption lands in the record data, on any
// of a byte's eight bits: a flip of a low bit is refused by the record
// checksum, one of the four high bits of a byte before the checksum, which
// the checksum ignores, passes it; the header and the optional bytes arrive as sent, and requests without
// data go untouched.
TEST(CSockShell, CorruptionOfTransportDatagramsHitsEveryBitOfTheRecord) {
  const u32 count = 300;
  // Whole records (tag i, ANSWER byte for every third) and data-less requests
  // (every fifth).
  auto make = [](u32 i) {
    std::vector<u8> record(3 + i % 40);
    for (size_t k = 0; k + 2 < record.size(); ++k) record[k] = static_cast<u8>(i * 7 + k * 13);
    const u16 sum = TransportChecksum(record.data(), static_cast<u32>(record.size() - 2));
    record[record.size() - 2] = static_cast<u8>(sum);
    record[record.size() - 1] = static_cast<u8>(sum >> 8);
    const u8 peer = 5;
    TVXPacketView view;
    if (i % 5 == 4) {
      view.nack = &peer;
    } else {
      if (i % 3 == 0) view.answer = &peer;
      view.data = record.data();
      view.dataLength = static_cast<u32>(record.size());
    }
    std::vector<std::unique_ptr<TVXPacket>> series;
    if (BuildPacketSeries(i, view, series) || series.size() != 1) return std::vector<u8>{};
    return std::vector<u8>(series[0]->data.begin(), series[0]->data.begin() + series[0]->length);
  };
  TNetFaults faults;
  faults.seed = 77;
  faults.corruptPercent = 50;
  const std::vector<std::vector<u8>> got = SendThroughFaults(faults, count, make);
  ASSERT_EQ(got.size(), count);
  u32 corrupted = 0;
  u32 highFlips = 0;
  for (const std::vector<u8>& arrived : got) {
    TVXPacket packet;
    packet.length = static_cast<u32>(arrived.size());
    std::copy(arrived.begin(), arrived.end(), packet.data.begin());
    ASSERT_TRUE(ParsePacket(packet));
    const u32 tag = arrived[2] | (arrived[3] << 8) | (arrived[4] << 16) | (static_cast<u32>(arrived[5]) << 24);
    ASSERT_LT(tag, count);
    const std::vector<u8> sent = make(tag);
    ASSERT_EQ(arrived.size(), sent.size());
    const size_t start = packet.view.data ? static_cast<size_t>(packet.view.data - packet.data.data()) : arrived.size();
    u32 flips = 0;
    bool high = false;
    for (size_t k = 0; k < sent.size(); ++k) {
      const u8 changed = arrived[k] ^ sent[k];
      if (!changed) continue;
      ++flips;
      high = (changed & 0xF0) != 0;
      highFlips += high ? 1 : 0;
      // The stored checksum itself is compared whole.
      if (k + 2 >= sent.size()) high = false;
      EXPECT_GE(k, start) << "tag " << tag;
    }
    EXPECT_LE(flips, 1u);
    if (tag % 5 == 4) {
      EXPECT_EQ(flips, 0u);
    }
    TVXPeerTickSlot slot;
    if (packet.view.dataLength) {
      AddFragment(slot, packet.view);
      AssembleFragments(slot);
      EXPECT_EQ(slot.IsComplete(), flips == 0 || high) << "tag " << tag;
    }
    corrupted += flips;
  }
  EXPECT_GT(corrupted, count / 5);
  EXPECT_GT(highFlips, corrupted / 4);
  EXPECT_LT(highFlips, corrupted * 3 / 4);
}

TEST(CSockShell, ResolverAnswersThroughPoll) {
  CSockShell shell(8);
  net_test::CRecorder owner;
  ASSERT_GE(shell.SetOwnerCallback(&owner, 0), 0);
  u8 record[16] = {};
  ASSERT_EQ(shell.ResolveNameAsync("127.0.0.5", record), nullptr);
  const u8 loopback[16] = {2, 0, 0, 0, 127, 0, 0, 1};
  char shortName[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(shell.ResolveAddrAsync(loopback, shortName, sizeof(shortName)), nullptr);
  EXPECT_EQ(record[4], 0);  // nothing is written before a poll delivers it
  ASSERT_TRUE(net_test::PollUntil([&] { return owner.seen.size() == 2; }));

  EXPECT_EQ(owner.seen[0].code, NET_EVENT_NAME_TO_ADDR);
  EXPECT_EQ(owner.seen[0].error, nullptr);
  EXPECT_EQ(owner.seen[0].gate, nullptr);
  const u8 want[8] = {2, 0, 0, 0, 127, 0, 0, 5};
  EXPECT_EQ(std::memcmp(record, want, 8), 0);

  EXPECT_EQ(owner.seen[1].code, NET_EVENT_ADDR_TO_NAME);
  EXPECT_EQ(owner.seen[1].buffer, loopback);
  if (owner.seen[1].error == nullptr) {
    // Whatever the host calls 127.0.0.1, the name is cut to three characters and terminated.
    EXPECT_EQ(shortName[3], 0);
    EXPECT_EQ(std::strlen(shortName), 3u);
  } else {
    EXPECT_EQ(NetErrorCategory(owner.seen[1].error), ERR_NET_BADARGUMENTS);
  }

  // The blocking lookups, with arguments that cannot work.
  EXPECT_EQ(shell.GetHostByName(nullptr, record), ERR_NET_FAULT);
  char none[1];
  EXPECT_EQ(shell.GetHostByAddr(loopback, none, 0), ERR_NET_FAULT);
  EXPECT_EQ(shell.ResolveAddrAsync(loopback, none, 0), ERR_NET_FAULT);
}

TEST(CSockShell, ResolverStopsWithLookupsQueued) {
  std::vector<std::array<u8, 16>> records(64);
  {
    CSockShell shell(8);
    EXPECT_TRUE(shell.IsResolverRunning());
    for (auto& record : records) ASSERT_EQ(shell.ResolveNameAsync("127.0.0.9", record.data()), nullptr);
    // Destroyed before any poll: the thread stops at its flag and is joined here.
  }
  // Results never delivered never reach the caller's records.
  for (const auto& record : records) {
    for (u8 b : record) EXPECT_EQ(b, 0);
  }
  EXPECT_EQ(g_NetShell, nullptr);
}

// Timers reach their receivers at the first poll on or after their time, the
// earliest first; cancelled ones never come.
TEST(CSockShell, TimersComeDueInOrderAndCancelledOnesStay) {
  CSockShell shell(8);
  CClockOverride clock(1000, 0);
  net_test::CRecorder first;
  net_test::CRecorder second;
  std::vector<u32> order;
  first.react = [&](const TNetEvent& event) { order.push_back(event.userValue2); };
  second.react = first.react;
  shell.PostTimer(&first, 300, 3);
  shell.PostTimer(&second, 100, 1);
  shell.PostTimer(&first, 200, 2);
  shell.PostTimer(&second, 200, 9);
  shell.CancelTimers(&second, 9);
  shell.Poll();
  EXPECT_TRUE(order.empty());
  clock.Advance(250);
  shell.Poll();
  EXPECT_EQ(order, (std::vector<u32>{1, 2}));
  // A receiver that goes cancels everything of its own.
  shell.PostTimer(&second, 10, 5);
  shell.CancelTimers(&second, 0);
  clock.Advance(100);
  shell.Poll();
  EXPECT_EQ(order, (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(shell.GetTimerCount(), 0u);
  EXPECT_EQ(first.seen.front().code, NET_EVENT_TIMER);
  EXPECT_EQ(first.seen.front().gate, nullptr);
}
