#pragma once

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <map>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"

// The handles of an ObjList: a double-ended queue of handles in insertion
// order with the queue's own interface, plus a membership index so that
// lookups in long lists do not walk them. The index is derived state (never
// saved, never changes an order or an answer): it is built on the first
// lookup once the list holds INDEX_MIN_SIZE handles, kept up to date by every
// change made through this class, and dropped on clear, on assignment and
// when the list shrinks below half that size. It is a bitset up to the
// highest handle held (at most 8 KiB) and a map of the handles held more
// than once.
//
// Element access is read only, on const and non-const lists alike, so
// reading an element never costs the index; a handle is changed in place
// through Set, which keeps the index up to date.
class TObjListHandles {
 public:
  using TQueue = std::deque<THandle>;
  using value_type = THandle;
  using size_type = TQueue::size_type;
  using difference_type = TQueue::difference_type;
  using reference = const THandle&;
  using const_reference = const THandle&;
  using iterator = TQueue::const_iterator;
  using const_iterator = TQueue::const_iterator;

  // Lists shorter than this are answered by a walk and carry no index.
  static constexpr size_type INDEX_MIN_SIZE = 64;

  TObjListHandles() = default;
  TObjListHandles(std::initializer_list<THandle> init) : queue(init) {}
  TObjListHandles(const TObjListHandles& other) : queue(other.queue) {}
  TObjListHandles& operator=(const TObjListHandles& other);
  TObjListHandles& operator=(const TQueue& other);
  TObjListHandles& operator=(std::initializer_list<THandle> init);
  template <class TIt>
  void assign(TIt first, TIt last) {
    DropIndex();
    queue.assign(first, last);
  }

  // The queue itself, read only.
  const TQueue& Queue() const { return queue; }

  size_type size() const { return queue.size(); }
  bool empty() const { return queue.empty(); }
  const_iterator begin() const { return queue.begin(); }
  const_iterator end() const { return queue.end(); }
  const_iterator cbegin() const { return queue.cbegin(); }
  const_iterator cend() const { return queue.cend(); }
  const THandle& operator[](size_type at) const { return queue[at]; }
  const THandle& front() const { return queue.front(); }
  const THandle& back() const { return queue.back(); }

  // Replaces the handle at a position (at < size()).
  void Set(size_type at, THandle handle);
  // Whether the membership index exists now (it is derived: only tests and
  // benchmarks ask).
  bool HasIndex() const { return indexed; }

  void push_back(THandle handle) {
    queue.push_back(handle);
    if (indexed) IndexAdd(handle);
  }
  void push_front(THandle handle);
  void pop_back();
  void pop_front();
  iterator insert(const_iterator at, THandle handle);
  iterator erase(const_iterator at);
  iterator erase(const_iterator first, const_iterator last);
  void clear();

  // Whether handle occurs in the list: short lists are walked.
  bool Holds(THandle handle) const {
    if (indexed) return IndexHolds(handle);
    if (queue.size() < INDEX_MIN_SIZE) return std::find(queue.begin(), queue.end(), handle) != queue.end();
    return HoldsIndexing(handle);
  }
  // Appends handle unless it is held; answers whether it was appended.
  bool AddUnlessHeld(THandle handle) {
    if (Holds(handle)) return false;
    push_back(handle);
    return true;
  }
  // Erases the first occurrence of handle; answers whether there was one.
  bool EraseFirst(THandle handle);
  // For each handle of others (a snapshot: others may be this list), erases
  // its first occurrence here when there is one. Keeps the order of the rest.
  void EraseFirstOfEach(const TQueue& others);
  // Erases every handle for which remove(handle) is true, keeping the order
  // of the rest.
  template <class TPred>
  void EraseIf(TPred remove) {
    DropIndex();
    TQueue& q = queue;
    q.erase(std::remove_if(q.begin(), q.end(), remove), q.end());
  }

  friend bool operator==(const TObjListHandles& a, const TObjListHandles& b) { return a.queue == b.queue; }
  friend bool operator==(const TObjListHandles& a, const TQueue& b) { return a.queue == b; }

 private:
  // Builds the index when the list is long enough; answers whether it exists.
  bool EnsureIndex() const;
  // Holds for a long list without an index yet: builds it and asks it.
  bool HoldsIndexing(THandle handle) const;
  void DropIndex() const;
  void IndexAdd(THandle handle) const;
  void IndexRemove(THandle handle) const;
  bool IndexHolds(THandle handle) const {
    const u32 word = handle / WORD_BITS;
    return word < present.size() && (present[word] >> (handle % WORD_BITS)) & 1;
  }
  // Drops the index once the list has become short again.
  void AfterShrink();

  static constexpr u32 WORD_BITS = 64;

  TQueue queue;
  mutable bool indexed = false;
  // Bit h set: handle h occurs at least once. Sized to the highest handle.
  mutable std::vector<u64> present;
  // Handles occurring more than once, with the number of extra occurrences.
  mutable std::map<THandle, u32> extra;
};

// The engine's list of game objects held by handle. It is the member list of
// every query and group, and the value behind the script type "ObjList".
// Handles stay in insertion order, oldest first; a handle may occur twice
// and may name an object that is gone (only the script functions filter).
// It has no class number: its holder persists it in place.
class ObjList : public CVXPersistent {
  ZV_CLASS(ObjList, CVXPersistent)

 public:
  ObjList() = default;
  // Leaves the script heap and the table of embedded lists.
  ~ObjList() override;
  ObjList(const ObjList&) = delete;
  ObjList& operator=(const ObjList&) = delete;

  // Section "objlist" with "count" and each "obj_handle", then "owned" and
  // "refcount" outside the section. Loading replaces the handles; the count
  // read is checked against the bytes left before anything is allocated.
  void Persist(CVXPersistStream& stream) override;

  // Drops one script reference; an unowned list (or one its values hold)
  // whose count reaches 0 is deleted. Answers whether the list still lives.
  bool Release();
  void AddRef() { ++refcount; }

  // Whether the list holds handle.
  bool Contains(THandle handle) const { return handles.Holds(handle); }
  // Appends handle unless the list holds it already.
  void Add(THandle handle) { handles.AddUnlessHeld(handle); }
  // Erases the first occurrence of handle; answers whether there was one.
  bool Remove(THandle handle) { return handles.EraseFirst(handle); }
  // Appends, in other's order, each handle of other the list does not hold
  // yet (a handle twice in other comes once).
  void AddList(const ObjList& other);
  // For each handle of other, erases its first occurrence in the list when
  // there is one (other may be the list itself: it is then emptied).
  void RemoveList(const ObjList& other) { handles.EraseFirstOfEach(other.handles.Queue()); }
  void Clear() { handles.clear(); }

  // Script values name a list by a 32-bit index into g_ScriptHeap (a
  // pointer does not fit their layout on 64-bit machines). The entry is
  // made on first use and kept until the list dies; 0 when the table is full.
  u32 GetScriptIndex();
  // The live list of a heap index, null for 0 or any other entry.
  static ObjList* FromScriptIndex(u32 index);

  // Declares the list a member of the object under owner at byte offset
  // inside it (owned set): script values holding owner and offset find it,
  // also after loading. Values never compute an address from a handle and
  // an offset; they find only lists declared here.
  void EmbedIn(THandle owner, u32 offset);
  // The list embedded in owner at offset, null when the owner is gone or
  // declared none there.
  static ObjList* FindEmbedded(THandle owner, u32 offset);
  // The owner EmbedIn declared (HANDLE_NONE for a free-standing list) and the offset in it.
  THandle GetOwner() const { return embedOwner; }
  u32 GetOwnerOffset() const { return embedOffset; }

  TObjListHandles handles;
  // Script values that hold the list.
  i32 refcount = 0;
  // Non-zero: the holder frees the list itself, whatever the count.
  i32 owned = 0;
  // Set on lists that script values made (construction, natives, loading):
  // their values own them, so the last one frees them even when a loaded
  // owned flag is set.
  u8 heldByValues = 0;

 private:
  void LeaveOwner();

  u32 scriptIndex = 0;
  THandle embedOwner = HANDLE_NONE;
  u32 embedOffset = 0;
};
