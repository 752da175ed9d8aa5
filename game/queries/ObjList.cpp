/*
 * Keeps ordered lists of object handles, with a membership index for long lists, and ties those
 * lists to script values and game objects. Each change to the queue updates the index while it
 * exists or drops it whole, so a later lookup can rebuild it from the queue alone. ObjList adds
 * reference counting, saving and a script heap entry on top. A shared table maps an owner handle
 * and offset to the list embedded there; EmbedIn enters a list and LeaveOwner takes it out, at the
 * latest on destruction.
 */
#include "game/queries/ObjList.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptStr.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The lists declared embedded in game objects, by owner handle and offset.
using TEmbeddedKey = std::pair<THandle, u32>;
// The table is built on first use. It holds plain pointers without owning the lists, so a list
// must leave it before it dies.
std::map<TEmbeddedKey, ObjList*>& EmbeddedLists() {
  static std::map<TEmbeddedKey, ObjList*> lists;
  return lists;
}

}  // namespace

// Only the queue is copied; the old index describes the replaced handles and is dropped.
// Self-assignment is left alone and keeps its index.
TObjListHandles& TObjListHandles::operator=(const TObjListHandles& other) {
  if (this != &other) {
    DropIndex();
    queue = other.queue;
  }
  return *this;
}

TObjListHandles& TObjListHandles::operator=(const TQueue& other) {
  if (&other != &queue) {
    DropIndex();
    queue = other;
  }
  return *this;
}

TObjListHandles& TObjListHandles::operator=(std::initializer_list<THandle> init) {
  DropIndex();
  queue = init;
  return *this;
}

void TObjListHandles::push_front(THandle handle) {
  queue.push_front(handle);
  if (indexed) IndexAdd(handle);
}

void TObjListHandles::Set(size_type at, THandle handle) {
  THandle& slot = queue[at];
  if (indexed) {
    // The old handle is taken out of the index while the slot still holds it; after the overwrite
    // its value would be lost.
    IndexRemove(slot);
    IndexAdd(handle);
  }
  slot = handle;
}

void TObjListHandles::pop_back() {
  if (indexed) IndexRemove(queue.back());
  queue.pop_back();
  AfterShrink();
}

void TObjListHandles::pop_front() {
  if (indexed) IndexRemove(queue.front());
  queue.pop_front();
  AfterShrink();
}

TObjListHandles::iterator TObjListHandles::insert(const_iterator at, THandle handle) {
  if (indexed) IndexAdd(handle);
  return queue.insert(at, handle);
}

TObjListHandles::iterator TObjListHandles::erase(const_iterator at) { return erase(at, std::next(at)); }

TObjListHandles::iterator TObjListHandles::erase(const_iterator first, const_iterator last) {
  if (indexed) {
    // The index has to be updated before the queue erases the range, since the handles can no
    // longer be read afterwards.
    for (auto it = first; it != last; ++it) IndexRemove(*it);
  }
  // Erasing from a deque can invalidate its iterators, so the position is kept as a number and
  // turned into a fresh iterator afterwards.
  const auto offset = first - queue.cbegin();
  queue.erase(first, last);
  AfterShrink();
  return queue.begin() + offset;
}

void TObjListHandles::clear() {
  DropIndex();
  queue.clear();
}

bool TObjListHandles::HoldsIndexing(THandle handle) const {
  if (EnsureIndex()) return IndexHolds(handle);
  return std::find(queue.begin(), queue.end(), handle) != queue.end();
}

bool TObjListHandles::EraseFirst(THandle handle) {
  // The index answers an absent handle without the walk.
  if (EnsureIndex() && !IndexHolds(handle)) return false;
  auto at = std::find(queue.cbegin(), queue.cend(), handle);
  if (at == queue.cend()) return false;
  erase(at);
  return true;
}

void TObjListHandles::EraseFirstOfEach(const TQueue& others) {
  if (others.empty() || queue.empty()) return;
  // How many occurrences of each handle to erase, counted before anything
  // changes (others may be this queue); erasing the first k occurrences of
  // each in one pass is the same as erasing the first occurrence once per
  // entry of others.
  const bool useIndex = EnsureIndex();
  // With 5, 7, 5, 5 in the queue and 5, 5 in others, the count for 5 is 2: the first two 5s go and
  // 7, 5 remain.
  std::map<THandle, u32> pending;
  for (THandle handle : others) {
    if (!useIndex || IndexHolds(handle)) ++pending[handle];
  }
  if (pending.empty()) return;
  auto keep = queue.begin();
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    auto found = pending.find(*it);
    if (found != pending.end() && found->second > 0) {
      --found->second;
      if (indexed) IndexRemove(*it);
      continue;
    }
    *keep++ = *it;
  }
  queue.erase(keep, queue.end());
  AfterShrink();
}

bool TObjListHandles::EnsureIndex() const {
  if (indexed) return true;
  if (queue.size() < INDEX_MIN_SIZE) return false;
  indexed = true;
  for (THandle handle : queue) IndexAdd(handle);
  return true;
}

void TObjListHandles::DropIndex() const {
  if (!indexed) return;
  indexed = false;
  // Swapping with an empty vector gives the bitset's memory back, which clear alone would not
  // promise.
  std::vector<u64>().swap(present);
  extra.clear();
}

void TObjListHandles::IndexAdd(THandle handle) const {
  // Handle 130 falls in word 2 at bit 2, as 130 is 2 * 64 + 2.
  const u32 word = handle / WORD_BITS;
  const u64 bit = u64{1} << (handle % WORD_BITS);
  if (word >= present.size()) present.resize(word + 1, 0);
  if (present[word] & bit) {
    // The bit stands for the first occurrence and extra counts the others: a handle held three
    // times has its bit set and an extra count of 2.
    ++extra[handle];
  } else {
    present[word] |= bit;
  }
}

// Extra occurrences are used up first, so the bit is cleared only when the last occurrence goes.
void TObjListHandles::IndexRemove(THandle handle) const {
  auto more = extra.find(handle);
  if (more != extra.end()) {
    if (--more->second == 0) extra.erase(more);
    return;
  }
  const u32 word = handle / WORD_BITS;
  if (word < present.size()) present[word] &= ~(u64{1} << (handle % WORD_BITS));
}

void TObjListHandles::AfterShrink() {
  // The index is built at 64 handles but dropped only below 32, so a list whose length moves
  // around 64 does not rebuild it again and again.
  if (indexed && queue.size() < INDEX_MIN_SIZE / 2) DropIndex();
}

ObjList::~ObjList() {
  g_ScriptHeap.Remove(scriptIndex);
  LeaveOwner();
}

void ObjList::LeaveOwner() {
  if (embedOwner == HANDLE_NONE) return;
  auto it = EmbeddedLists().find({embedOwner, embedOffset});
  // EmbedIn may since have put another list under the same key; comparing the pointer keeps that
  // newer entry in place.
  if (it != EmbeddedLists().end() && it->second == this) EmbeddedLists().erase(it);
  embedOwner = HANDLE_NONE;
}

void ObjList::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "objlist");
    if (stream.loading) handles.clear();
    PersistHandleList(stream, handles.Queue(), "obj_handle", [&](THandle handle) { handles.push_back(handle); });
  }
  stream.PersistInt(owned, "owned");
  stream.PersistInt(refcount, "refcount");
}

// After a false answer the list is deleted and must not be touched. An owned list whose
// heldByValues is 0 survives a count of 0.
bool ObjList::Release() {
  --refcount;
  if (refcount <= 0 && (owned == 0 || heldByValues)) {
    delete this;
    return false;
  }
  return true;
}

void ObjList::AddList(const ObjList& other) {
  // With other == this every handle is held already, so nothing is appended
  // to the queue being read.
  for (THandle handle : other.handles.Queue()) handles.AddUnlessHeld(handle);
}

u32 ObjList::GetScriptIndex() {
  // The index is kept after the first call, so later calls give the same number. A 0 from a full
  // table is not remembered as an entry, and the next call tries again.
  if (scriptIndex == 0) scriptIndex = g_ScriptHeap.Add(this, SCRIPT_TYPE_OBJLIST);
  return scriptIndex;
}

ObjList* ObjList::FromScriptIndex(u32 index) {
  return static_cast<ObjList*>(g_ScriptHeap.Get(index, SCRIPT_TYPE_OBJLIST));
}

void ObjList::EmbedIn(THandle owner, u32 offset) {
  LeaveOwner();
  owned = 1;
  embedOwner = owner;
  embedOffset = offset;
  // A list entered earlier under the same key is replaced in the table but not freed.
  if (owner != HANDLE_NONE) EmbeddedLists()[{owner, offset}] = this;
}

ObjList* ObjList::FindEmbedded(THandle owner, u32 offset) {
  if (owner == HANDLE_NONE || !HandleGet(owner)) return nullptr;
  auto it = EmbeddedLists().find({owner, offset});
  return it == EmbeddedLists().end() ? nullptr : it->second;
}
