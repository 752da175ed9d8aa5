#pragma once

#include "zovm/base/Assert.h"

// Service slots and their registrations (see Seams.h for the whole scheme).
// Apart from the messages so that code which knows the window system's own
// TMessage record can ask services.

template <class TInterface>
class TServiceRegistration;

template <class TInterface>
class TService {
 public:
  TService() = default;
  TService(const TService&) = delete;
  TService& operator=(const TService&) = delete;

  // The registered implementation, or the interface's own defaults.
  TInterface& Get() { return current_ ? *current_ : defaults_; }
  TInterface& operator*() { return Get(); }
  TInterface* operator->() { return &Get(); }
  bool IsRegistered() const { return current_ != nullptr; }

 private:
  friend class TServiceRegistration<TInterface>;
  TInterface defaults_{};
  TInterface* current_ = nullptr;
};

// Registers an implementation for its own lifetime. Registrations of one slot
// end in the reverse order of their start.
template <class TInterface>
class TServiceRegistration {
 public:
  TServiceRegistration(TService<TInterface>& slot, TInterface& implementation)
      : slot_(slot), mine_(&implementation), previous_(slot.current_) {
    slot_.current_ = mine_;
  }
  ~TServiceRegistration() {
    ZV_ASSERT(slot_.current_ == mine_);
    slot_.current_ = previous_;
  }
  TServiceRegistration(const TServiceRegistration&) = delete;
  TServiceRegistration& operator=(const TServiceRegistration&) = delete;

 private:
  TService<TInterface>& slot_;
  TInterface* mine_;
  TInterface* previous_;
};
