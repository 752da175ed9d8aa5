#include "engine/world/PathBudget.h"

#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "zovm/base/SyncGuard.h"

CVXPathBudget g_PathBudget;

bool CVXPathBudget::Roll(u32 now) {
  const u32 current = now / WINDOW;
  if (current == window) return false;
  window = current;
  spent = 0;
  return true;
}

void CVXPathBudget::Carry(THandle handle) {
  ++turnedAway;
  const auto at = std::lower_bound(carried.begin(), carried.end(), handle);
  if (at == carried.end() || *at != handle) carried.insert(at, handle);
}

std::vector<THandle> CVXPathBudget::TakeCarried() {
  std::vector<THandle> out;
  out.swap(carried);
  return out;
}

void CVXPathBudget::Reset() {
  window = NO_WINDOW;
  spent = 0;
  carried.clear();
}

void CVXPathBudget::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "PathBudget");
  stream.PersistUInt(window, "window");
  stream.PersistUInt(spent, "spent");
  u32 count = static_cast<u32>(carried.size());
  stream.PersistUInt(count, "count");
  if (stream.loading) {
    if (count > 0x10000) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(count, 2);
    carried.assign(count, 0);
  }
  for (THandle& handle : carried) stream.PersistUShort(handle, "carried");
  // Carry keeps them ascending and once each; the serving order relies on it.
  if (stream.loading && std::adjacent_find(carried.begin(), carried.end(), std::greater_equal<>()) != carried.end()) {
    carried.clear();
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}
