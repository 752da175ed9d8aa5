/*
 * Keeps the handler table and the timer list behind the process-wide shell. Whoever wants events
 * takes a table entry through Allocate and is then reached by index through Dispatch; the owner is
 * an ordinary entry whose index is remembered. Timers bypass the table and call their target
 * directly, so freeing an entry does not cancel them.
 */
#include "zovm/net/CNetShell.h"

#include "zovm/os/Clock.h"

CNetShell* g_NetShell = nullptr;

namespace {

// Shells are made and destroyed on the main thread only.
u64 g_LastShellSerial = 0;

}  // namespace

CNetShell::CNetShell(u32 handlerCount) : handlers(handlerCount), serial(++g_LastShellSerial) { g_NetShell = this; }

CNetShell::~CNetShell() {
  // A newer shell may have taken over g_NetShell; its registration must survive this one's end.
  if (g_NetShell == this) g_NetShell = nullptr;
}

i32 CNetShell::Allocate(const THandlerEntry& entry) {
  const i32 count = static_cast<i32>(handlers.size());
  if (count == 0) return -1;
  const i32 start = (lastAllocated + 1) % count;
  i32 index = start;
  do {
    if (handlers[static_cast<u32>(index)].kind == EHandlerKind::FREE) {
      handlers[static_cast<u32>(index)] = entry;
      lastAllocated = index;
      OnHandlersChanged();
      return index;
    }
    index = (index + 1) % count;
  } while (index != start);
  return -1;
}

i32 CNetShell::AddFunction(TNetEventFunction function, u32 userValue) {
  return Allocate({EHandlerKind::FUNCTION, nullptr, function, userValue});
}

i32 CNetShell::AddCallback(CNetCallback* target, u32 userValue) {
  return Allocate({EHandlerKind::CALLBACK, target, nullptr, userValue});
}

void CNetShell::Remove(i32 index) {
  if (index < 0 || static_cast<u32>(index) >= handlers.size()) return;
  handlers[static_cast<u32>(index)] = THandlerEntry{};
  if (index == ownerIndex) ownerIndex = -1;
  OnHandlersChanged();
}

int CNetShell::Dispatch(i32 index, const TNetEvent* event) {
  if (index < 0 || static_cast<u32>(index) >= handlers.size()) return -1;
  // A copy, because the handler may remove or replace its own entry while it runs.
  const THandlerEntry entry = handlers[static_cast<u32>(index)];
  switch (entry.kind) {
    case EHandlerKind::CALLBACK:
      return entry.target ? entry.target->OnEvent(event) : -1;
    case EHandlerKind::FUNCTION:
      return entry.function ? entry.function(event) : -1;
    case EHandlerKind::FREE:
      break;
  }
  return -1;
}

i32 CNetShell::SetOwnerFunction(TNetEventFunction function, u32 userValue) {
  // Freeing the old entry first leaves room for the new owner even in a full table. With no owner
  // yet the index is -1 and Remove does nothing.
  Remove(ownerIndex);
  ownerIndex = AddFunction(function, userValue);
  OnHandlersChanged();
  return ownerIndex;
}

i32 CNetShell::SetOwnerCallback(CNetCallback* target, u32 userValue) {
  Remove(ownerIndex);
  ownerIndex = AddCallback(target, userValue);
  OnHandlersChanged();
  return ownerIndex;
}

int CNetShell::Notify(const TNetEvent* event) { return Dispatch(ownerIndex, event); }

void CNetShell::PostTimer(CNetCallback* target, u32 delayMs, u32 id) {
  // The sum may wrap around; DeliverTimers allows for it.
  timers.push_back({target, OsClockTicks() + delayMs, id});
}

void CNetShell::CancelTimers(const CNetCallback* target, u32 id) {
  std::erase_if(timers, [&](const TTimer& t) { return t.target == target && (id == 0 || t.id == id); });
}

void CNetShell::DeliverTimers(u32 now) {
  // Due timers go out oldest first; a receiver may post or cancel timers
  // while one is delivered, so each round takes the earliest due one afresh.
  const size_t limit = timers.size();
  for (size_t round = 0; round < limit; ++round) {
    size_t best = timers.size();
    for (size_t i = 0; i < timers.size(); ++i) {
      // The signed difference survives a wrap of the tick counter: due 0xFFFFFFF0 and now 0x10
      // give 32 ms late. Delays must therefore stay below 2^31 ms.
      const i32 late = static_cast<i32>(now - timers[i].due);
      if (late < 0) continue;
      // Strictly greater, so of two timers due at the same tick the one posted first goes out
      // first.
      if (best == timers.size() || static_cast<i32>(timers[best].due - timers[i].due) > 0) best = i;
    }
    if (best == timers.size()) return;
    const TTimer timer = timers[best];
    timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(best));
    TNetEvent event;
    event.code = NET_EVENT_TIMER;
    event.userValue2 = timer.id;
    if (timer.target) timer.target->OnEvent(&event);
  }
}
