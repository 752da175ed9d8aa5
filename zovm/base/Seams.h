#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "zovm/base/Assert.h"
#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

// How a lower layer reaches a higher one without including it.
//
// Services. The lower layer declares a small interface whose virtual functions
// carry the answer it takes when nothing higher is there (each default is
// written once, in the interface), and one TService slot for it. The higher
// layer derives from the interface and registers its implementation at
// start-up with a TServiceRegistration that lives as long as the
// implementation. Callers ask the slot (`g_FogQueries->ObjectSight(o)`) and
// never test for null: an empty slot answers with the interface's defaults.
// Registrations stack: a test registers a fake over the game's own and the
// game's comes back when the fake's scope ends.
//
// Messages. Events many parts hear (the view moved, the game started) are
// TSignal objects, each declared once beside the code that sends it.
// Subscribers register with an order number (the sender's header lists the
// numbers of the subscribers it knows) and hear a message in ascending order
// number, then in the order they subscribed: the order of delivery never
// depends on the order in which subsystems happened to start. An absent
// subsystem is simply an absent subscriber.
//
// A message whose sending may differ between machines (the view, the local
// player) is LOCAL; simulation code subscribes as ESubscriber::SIMULATION and
// a LOCAL message refuses it, since anything it did would split the game.

enum class EMessageReach { SYNCHRONISED, LOCAL };
enum class ESubscriber { PRESENTATION, SIMULATION };

template <class... TArgs>
class TSubscription;

template <class... TArgs>
class TSignal {
 public:
  TSignal(const char* name, EMessageReach reach) : name_(name), reach_(reach) {}
  TSignal(const TSignal&) = delete;
  TSignal& operator=(const TSignal&) = delete;
  ~TSignal() { ZV_ASSERT(entries_.empty() && joining_.empty()); }

  const char* Name() const { return name_; }
  EMessageReach Reach() const { return reach_; }
  bool HasSubscribers() const { return live_ != 0; }

  // Delivers to every subscriber present when the send starts and still
  // subscribed when its turn comes. A subscriber may subscribe or leave while
  // it hears a message; one that joins then hears the next send.
  void Send(TArgs... args) {
    ++sending_;
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (entries_[i].owner) entries_[i].handler(args...);
    }
    if (--sending_ == 0 && (dead_ != 0 || !joining_.empty())) Compact();
  }

 private:
  friend class TSubscription<TArgs...>;
  struct TEntry {
    i32 order = 0;
    const TSubscription<TArgs...>* owner = nullptr;
    std::function<void(TArgs...)> handler;
  };

  void Add(const TSubscription<TArgs...>* owner, i32 order, std::function<void(TArgs...)> handler) {
    // Kept sorted by order; equal orders keep their subscription order. While
    // a send runs, a newcomer waits apart: the running send must neither meet
    // it nor have the entry it is calling moved by a growing list.
    TEntry entry{order, owner, std::move(handler)};
    ++live_;
    if (sending_ != 0) {
      joining_.push_back(std::move(entry));
      return;
    }
    Insert(std::move(entry));
  }

  void Insert(TEntry entry) {
    std::size_t at = entries_.size();
    while (at > 0 && entries_[at - 1].order > entry.order) --at;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  }

  void Remove(const TSubscription<TArgs...>* owner) {
    for (std::size_t i = 0; i < joining_.size(); ++i) {
      if (joining_[i].owner != owner) continue;
      --live_;
      joining_.erase(joining_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].owner != owner) continue;
      --live_;
      if (sending_ != 0) {
        entries_[i].owner = nullptr;
        ++dead_;
      } else {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return;
    }
  }

  void Compact() {
    if (dead_ != 0) {
      std::erase_if(entries_, [](const TEntry& e) { return e.owner == nullptr; });
      dead_ = 0;
    }
    std::vector<TEntry> joining = std::move(joining_);
    joining_.clear();
    for (TEntry& e : joining) Insert(std::move(e));
  }

  const char* name_;
  EMessageReach reach_;
  std::vector<TEntry> entries_;
  std::vector<TEntry> joining_;
  std::size_t live_ = 0;
  std::size_t dead_ = 0;
  u32 sending_ = 0;
};

// Hears a message for its own lifetime.
template <class... TArgs>
class TSubscription {
 public:
  template <class TFn>
  TSubscription(TSignal<TArgs...>& message, i32 order, TFn&& handler, ESubscriber kind = ESubscriber::PRESENTATION)
      : message_(message) {
    ZV_ASSERT(!(kind == ESubscriber::SIMULATION && message.Reach() == EMessageReach::LOCAL));
    message_.Add(this, order, std::function<void(TArgs...)>(std::forward<TFn>(handler)));
  }
  ~TSubscription() { message_.Remove(this); }
  TSubscription(const TSubscription&) = delete;
  TSubscription& operator=(const TSubscription&) = delete;

 private:
  TSignal<TArgs...>& message_;
};
