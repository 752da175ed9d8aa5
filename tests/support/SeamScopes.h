#pragma once

#include <utility>

#include "zovm/base/Services.h"

// A test's own implementation of a service, registered over whatever the slot
// held for as long as the scope lives:
//   struct TSightOf900 : IFogQueries { i32 ObjectSight(CVXMapObj&) override { return 900; } };
//   TServiceScope<IFogQueries, TSightOf900> fog(g_FogQueries);
// `impl` is the test's object, so a fake that records what it was asked can be
// read back through it.
template <class TInterface, class TImpl>
class TServiceScope {
 public:
  template <class... TArgs>
  explicit TServiceScope(TService<TInterface>& slot, TArgs&&... args)
      : impl(std::forward<TArgs>(args)...), registration_(slot, impl) {}

  TImpl impl;

 private:
  TServiceRegistration<TInterface> registration_;
};
