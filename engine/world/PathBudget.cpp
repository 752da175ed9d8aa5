/*
 * Limits the search nodes spent per window of game time and queues the handles that found no room.
 * Roll opens a window, Carry files a handle in serving order and TakeFirst hands handles out from
 * the front. The member flags mirror the waiting part of the queue, from first on, so both must
 * change together.
 */
#include "engine/world/PathBudget.h"

#include <algorithm>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "zovm/base/SyncGuard.h"

CVXPathBudget g_PathBudget;

bool CVXPathBudget::Roll(u32 now) {
  // Whole division numbers the windows: times 0 to 149 give window 0, time 150 gives window 1.
  const u32 current = now / WINDOW;
  if (current == window) return false;
  window = current;
  spent = 0;
  return true;
}

void CVXPathBudget::Carry(THandle handle) {
  ++turnedAway;
  if (member[handle]) return;
  member[handle] = true;
  // The window is never earlier than a carried one's: the entry goes among
  // the last window's by handle.
  const TCarried entry{window, handle};
  // The search begins at first, so a new entry never lands among those already served.
  carried.insert(std::upper_bound(carried.begin() + static_cast<std::ptrdiff_t>(first), carried.end(), entry), entry);
}

THandle CVXPathBudget::TakeFirst() {
  if (first == carried.size()) return HANDLE_NONE;
  const THandle handle = carried[first++].handle;
  member[handle] = false;
  // The served front goes once it is the larger part.
  if (first * 2 >= carried.size()) {
    // Of five entries the first three go once the third is taken (3 * 2 >= 5), so an erase shifts
    // no more entries than were served.
    carried.erase(carried.begin(), carried.begin() + static_cast<std::ptrdiff_t>(first));
    first = 0;
  }
  return handle;
}

std::vector<THandle> CVXPathBudget::GetCarried() const {
  std::vector<THandle> out;
  for (size_t n = first; n < carried.size(); ++n) out.push_back(carried[n].handle);
  return out;
}

void CVXPathBudget::Reset() {
  window = NO_WINDOW;
  spent = 0;
  for (const TCarried& c : carried) member[c.handle] = false;
  carried.clear();
  first = 0;
}

void CVXPathBudget::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "PathBudget");
  if (!stream.loading && first > 0) {
    carried.erase(carried.begin(), carried.begin() + static_cast<std::ptrdiff_t>(first));
    first = 0;
  }
  stream.PersistUInt(window, "window");
  stream.PersistUInt(spent, "spent");
  u32 count = static_cast<u32>(carried.size());
  stream.PersistUInt(count, "count");
  if (stream.loading) {
    // The old queue is the only record of which flags are set, so they are cleared before assign
    // overwrites it.
    for (const TCarried& c : carried) member[c.handle] = false;
    first = 0;
    if (count > 0x10000) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(count, 6);
    carried.assign(count, TCarried{0, 0});
  }
  for (TCarried& c : carried) {
    stream.PersistUInt(c.since, "since");
    stream.PersistUShort(c.handle, "carried");
  }
  if (!stream.loading) return;
  // Carry keeps them in serving order and once each; the serving relies on it.
  bool ordered = std::adjacent_find(carried.begin(), carried.end(), [](const TCarried& a, const TCarried& b) {
                   return !(a < b);
                 }) == carried.end();
  for (const TCarried& c : carried) {
    // The order test misses one handle in two windows, such as (1, 7) and (2, 7); the flag catches
    // it.
    if (member[c.handle]) ordered = false;
    member[c.handle] = true;
  }
  if (!ordered) {
    Reset();
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}
