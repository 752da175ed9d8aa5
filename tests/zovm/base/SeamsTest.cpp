#include "zovm/base/Seams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/SeamScopes.h"

namespace {

struct ISeamsTestAnswers {
  virtual ~ISeamsTestAnswers() = default;
  virtual i32 Sight(i32 base) { return base; }
  virtual bool IsArrow() { return false; }
};

struct TSeamsTestDouble : ISeamsTestAnswers {
  i32 Sight(i32 base) override { return base * 2; }
};

struct TSeamsTestArrows : ISeamsTestAnswers {
  bool IsArrow() override { return true; }
};

}  // namespace

TEST(Seams, AnEmptySlotAnswersWithTheInterfaceDefaults) {
  TService<ISeamsTestAnswers> slot;
  EXPECT_FALSE(slot.IsRegistered());
  EXPECT_EQ(slot->Sight(7), 7);
  EXPECT_FALSE(slot->IsArrow());
}

TEST(Seams, RegistrationsStackAndEndInReverseOrder) {
  TService<ISeamsTestAnswers> slot;
  {
    TServiceScope<ISeamsTestAnswers, TSeamsTestDouble> game(slot);
    EXPECT_EQ(slot->Sight(7), 14);
    {
      TServiceScope<ISeamsTestAnswers, TSeamsTestArrows> fake(slot);
      // The fake keeps the defaults it does not override; it does not fall
      // through to the registration beneath it.
      EXPECT_TRUE(slot->IsArrow());
      EXPECT_EQ(slot->Sight(7), 7);
    }
    EXPECT_FALSE(slot->IsArrow());
    EXPECT_EQ(slot->Sight(7), 14);
  }
  EXPECT_FALSE(slot.IsRegistered());
}

TEST(Seams, SubscribersHearInOrderNumberThenSubscriptionOrder) {
  TSignal<i32> moved("test moved", EMessageReach::LOCAL);
  std::vector<std::string> heard;
  auto hear = [&heard](const char* who) { return [&heard, who](i32 v) { heard.push_back(std::string(who) + std::to_string(v)); }; };
  // Subscribed in an order unlike the order numbers: delivery follows the numbers.
  TSubscription<i32> zoom(moved, 40, hear("zoom"));
  TSubscription<i32> terrain(moved, 10, hear("terrain"));
  TSubscription<i32> fogA(moved, 30, hear("fogA"));
  TSubscription<i32> cover(moved, 20, hear("cover"));
  TSubscription<i32> fogB(moved, 30, hear("fogB"));
  moved.Send(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"terrain1", "cover1", "fogA1", "fogB1", "zoom1"}));
}

TEST(Seams, SubscribersMayJoinAndLeaveWhileAMessageIsDelivered) {
  TSignal<> started("test started", EMessageReach::SYNCHRONISED);
  std::vector<std::string> heard;
  std::unique_ptr<TSubscription<>> late;
  std::unique_ptr<TSubscription<>> second;
  TSubscription<> first(started, 1, [&] {
    heard.push_back("first");
    // Leaving a subscriber that has not heard yet: it is skipped, not read
    // after it is gone.
    second.reset();
    if (!late) late = std::make_unique<TSubscription<>>(started, 0, [&] { heard.push_back("late"); });
  });
  second = std::make_unique<TSubscription<>>(started, 2, [&] { heard.push_back("second"); });
  TSubscription<> third(started, 3, [&] { heard.push_back("third"); });
  started.Send();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "third"}));
  heard.clear();
  // The newcomer took its place by order number once the send ended.
  started.Send();
  EXPECT_EQ(heard, (std::vector<std::string>{"late", "first", "third"}));
  late.reset();
  EXPECT_TRUE(started.HasSubscribers());
}

TEST(Seams, AMessageWithoutSubscribersIsQuiet) {
  TSignal<i32, i32> bounds("test bounds", EMessageReach::SYNCHRONISED);
  EXPECT_FALSE(bounds.HasSubscribers());
  bounds.Send(1, 2);
  i32 sum = 0;
  {
    TSubscription<i32, i32> hearer(bounds, 0, [&sum](i32 a, i32 b) { sum += a + b; }, ESubscriber::SIMULATION);
    bounds.Send(3, 4);
  }
  bounds.Send(5, 6);
  EXPECT_EQ(sum, 7);
}

TEST(SeamsDeathTest, SimulationCodeCannotHearALocalMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TSignal<> viewMoved("test view moved", EMessageReach::LOCAL);
  EXPECT_DEATH(TSubscription<> sim(viewMoved, 0, [] {}, ESubscriber::SIMULATION), "assertion failed");
}

// Many newcomers during one send: the entry being called is never moved
// under its own feet (the list grows past its capacity meanwhile).
TEST(Seams, ManyJoiningDuringASendLeaveTheRunningSubscriberInPlace) {
  TSignal<> tick("test tick", EMessageReach::SYNCHRONISED);
  struct TJoinState {
    TSignal<>* signal = nullptr;
    std::vector<std::unique_ptr<TSubscription<>>> joined;
    i32 heardByJoined = 0;
    i32 hostRounds = 0;
  } state;
  state.signal = &tick;
  // One captured pointer: small enough to sit inside the handler object, so
  // a moved handler would take its capture along while it runs.
  TSubscription<> host(tick, 0, [s = &state] {
    for (i32 n = 0; n < 64; ++n) {
      s->joined.push_back(std::make_unique<TSubscription<>>(*s->signal, 1, [s] { ++s->heardByJoined; }));
    }
    ++s->hostRounds;  // reads the capture after the joins
  });
  tick.Send();
  EXPECT_EQ(state.hostRounds, 1);
  EXPECT_EQ(state.heardByJoined, 0);
  state.joined.clear();
}
