#include "zovm/net/CNetShell.h"

CNetShell* g_NetShell = nullptr;

CNetShell::CNetShell(u32 handlerCount) : handlers(handlerCount) { g_NetShell = this; }

CNetShell::~CNetShell() {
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
