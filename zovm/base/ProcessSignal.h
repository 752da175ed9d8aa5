#pragma once

#include "zovm/base/Seams.h"

// A process-wide message: made at start-up and never destroyed. Subscribers
// held by other globals (the game modules' services) leave it when they are
// destroyed at exit, and the order in which the files' globals are destroyed
// follows the link, not the layers: the message must still be there then.
template <class... TArgs>
TSignal<TArgs...>& MakeProcessSignal(const char* name, EMessageReach reach) {
  return *new TSignal<TArgs...>(name, reach);
}
