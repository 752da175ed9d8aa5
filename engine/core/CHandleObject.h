#pragma once

#include <array>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/Forward.h"

class CFile;

ZV_ERROR_WORD(ERR_HANDLENOTFREE, "HANDLENOTFREE");

inline constexpr THandle HANDLE_NONE = 0xFFFF;
// Handles below this are synchronised (the same on every machine of a lockstep
// game); from here up they are local to one machine.
inline constexpr THandle HANDLE_FIRST_ASYNC = 50000;
inline constexpr u32 HANDLE_COUNT = 0x10000;

// The process-wide handle table: one object pointer per handle value and two
// free lists (synchronised 0..49999, local 50000..65534) threaded through a
// link per handle. Released handles are reused first-in first-out. Every list
// keeps its last entry, so a release always has a tail to append to. Main
// thread only. Until the first HandleTableReset every allocation answers none.

namespace handle_detail {
// The table and its lists; reach them only through the functions below. Taking
// and giving back a handle are inline: a script call frame does both per call.
extern CHandleObject* g_HandleObjects[HANDLE_COUNT];

inline constexpr u16 LINK_NONE = 0xFFFF;

// One free list: its ends.
struct TFreeList {
  i32 first;
  i32 last;
};

// The allocator state besides the pointer table. At program start everything
// is 0, so every allocation answers none until the first reset.
struct THandleLists {
  u16 links[HANDLE_COUNT];
  TFreeList sync;
  TFreeList async;
};
extern THandleLists g_HandleLists;

// The handles whose entry or link changed since the table last stood as a
// reset leaves it (every entry empty, each list linking its whole range in
// order), one stretch per list, so that a change at each end of the table
// does not make the whole table between them count as changed: outside its
// stretches the table still stands so, and a reset mends those only.
// `fresh` is false until the first reset.
struct TTouchedRange {
  u32 lo = HANDLE_COUNT;  // empty while lo > hi
  u32 hi = 0;
};
// The first release after a reset links the list's fresh last entry (49999
// or 65534) to the released handle without touching it, so that a release
// near the start of a list does not stretch its touched range to the list's
// end: resets, snapshots and restores put those two links apart.
struct TTouched {
  bool fresh = false;
  TTouchedRange sync;   // 0..49999
  TTouchedRange async;  // 50000..65535 ("no handle" counts here)
};
extern TTouched g_Touched;

// Widens a list's touched stretch by handle.
inline void TouchIn(TTouchedRange& range, u32 handle) {
  if (handle < range.lo) range.lo = handle;
  if (handle > range.hi) range.hi = handle;
}

inline void Touch(u32 handle) { TouchIn(handle < HANDLE_FIRST_ASYNC ? g_Touched.sync : g_Touched.async, handle); }

// Counts whatever could put a borrowed handle back in its list (a release,
// a load, a reset, a restore) or change its entry (ForgetLent), for the
// loans (THandleLoan). Never LENT_NONE; 64 bits never come round.
inline constexpr u64 LENT_NONE = 0;
extern u64 g_LentEpoch;

inline void ForgetLent() { ++g_LentEpoch; }

// The general case of Alloc: the first entry of the list may be claimed.
THandle* AllocPassingClaimed(TFreeList& list, THandle* out, CHandleObject* object);

// HandleFree out of line, for HandleGiveBack of a handle not lent.
void FreeNotLent(THandle handle);

// Takes candidate, the list's first entry, free and not its last one.
[[gnu::always_inline]] inline void TakeFirst(TFreeList& list, TTouchedRange& range, i32 candidate,
                                             CHandleObject* object) {
  u16* links = g_HandleLists.links;
  list.first = links[candidate];
  TouchIn(range, u32(candidate));
  g_HandleObjects[candidate] = object;
  links[candidate] = LINK_NONE;
}

// Takes the first entry of the list when it is free; anything else goes the
// general way. range is the list's touched stretch. A list's ends lie in its
// own range once a reset or a verified load set them; before the first reset
// both are 0, so first == last sends that case the general way (none).
[[gnu::always_inline]] inline THandle* Alloc(TFreeList& list, TTouchedRange& range, THandle* out, CHandleObject* object) {
  const i32 candidate = list.first;
  if (candidate != list.last && !g_HandleObjects[candidate]) {
    TakeFirst(list, range, candidate, object);
    *out = static_cast<THandle>(candidate);
    return out;
  }
  return AllocPassingClaimed(list, out, object);
}

// Appends handle, an entry outside the list that links nowhere, to the list.
inline void AppendUnlinked(TFreeList& list, THandle handle) {
  // The link of the list's last entry changes. That entry is the list's
  // fresh last one, whose link is put apart (see TTouched), or lies in the
  // touched stretch already: every other entry that links nowhere was taken
  // or unlinked (touched then), or loaded so (a load touches the links that
  // differ from a reset's), and a list's last entry links nowhere.
  g_HandleLists.links[list.last] = handle;
  list.last = handle;
}

// Appends a released handle to its list. Only an entry outside the list is
// appended; one still threaded in it (or its last entry) stays where it is.
// Before the first reset every link is 0, so nothing is appended.
inline void Append(TFreeList& list, THandle handle) {
  if (g_HandleLists.links[handle] != LINK_NONE || handle == list.last) [[unlikely]] return;
  AppendUnlinked(list, handle);
}
}  // namespace handle_detail

// The object under a handle, null when the entry is free.
inline CHandleObject* HandleGet(THandle handle) { return handle_detail::g_HandleObjects[handle]; }
// Take a handle from the synchronised (local) list and store object under it;
// *out becomes the handle, or HANDLE_NONE when the list has nothing to give.
inline THandle* HandleAllocSync(THandle* out, CHandleObject* object) {
  return handle_detail::Alloc(handle_detail::g_HandleLists.sync, handle_detail::g_Touched.sync, out, object);
}
[[gnu::always_inline]] inline THandle* HandleAllocAsync(THandle* out, CHandleObject* object) {
  return handle_detail::Alloc(handle_detail::g_HandleLists.async, handle_detail::g_Touched.async, out, object);
}
// Clears the entry and gives the handle back to its list. HANDLE_NONE is ignored.
inline void HandleFree(THandle handle) {
  namespace detail = handle_detail;
  if (handle == HANDLE_NONE) return;
  // The lent handle may be the one released: appended, it is in the list.
  detail::ForgetLent();
  // A handle outside the touched range is free and linked as a reset left it
  // (its list's last entry or threaded in the list), so nothing below changes
  // it; one that was taken, claimed or set is inside the range already.
  detail::g_HandleObjects[handle] = nullptr;
  if (handle < HANDLE_FIRST_ASYNC) {
    detail::Append(detail::g_HandleLists.sync, handle);
  } else {
    detail::Append(detail::g_HandleLists.async, handle);
  }
}
// What a holder of borrowed handles (one at a time) keeps across borrows:
// the count of forgets (handle_detail::g_LentEpoch) its last give-back the
// general way saw (armed while the count stands), or none. Armed, the handle
// of its plain take stands as the take left it (out of the list, not its
// last entry): other borrows and give-backs, nested or not, take and append
// only entries of the list or their own.
struct THandleLoan {
  u64 epoch = handle_detail::LENT_NONE;
};
// HandleAllocAsync and HandleFree for a handle held briefly (a script call
// frame's stack takes one per call), with the same effect on the table. The
// borrow is a plain take of the list's first entry; any other take disarms
// loan, so that its give-back goes the general way. Answers the handle
// stored at out.
[[gnu::always_inline]] inline THandle HandleBorrowAsync(THandle* out, CHandleObject* object, THandleLoan& loan) {
  namespace detail = handle_detail;
  detail::TFreeList& list = detail::g_HandleLists.async;
  const i32 first = list.first;
  // Tested as the frame constructors test it first (LendableInPlace), so
  // that their test answers this one.
  if (detail::g_HandleObjects[first] || first == list.last) [[unlikely]] {
    loan.epoch = detail::LENT_NONE;
    return *detail::AllocPassingClaimed(list, out, object);
  }
  detail::TakeFirst(list, detail::g_Touched.async, first, object);
  *out = static_cast<THandle>(first);
  return static_cast<THandle>(first);
}
// Whether loan is armed: its give-back appends without HandleFree's tests.
[[gnu::always_inline]] inline bool HandleStillLent(const THandleLoan& loan) {
  return loan.epoch == handle_detail::g_LentEpoch;
}
// Whether a give-back with loan not armed appends handle with those tests
// passed inline: a local handle out of its list and not its last entry.
[[gnu::always_inline]] inline bool HandleOutOfList(THandle handle) {
  namespace detail = handle_detail;
  return u32(handle - HANDLE_FIRST_ASYNC) < u32(HANDLE_NONE - HANDLE_FIRST_ASYNC) &&
         detail::g_HandleLists.links[handle] == detail::LINK_NONE && handle != detail::g_HandleLists.async.last;
}
// Gives back the handle the holder of loan borrowed last, once: a holder
// whose handle is gone or was never borrowed (none taken, one given back,
// one claimed) either gives nothing back or disarms its loan first
// (THandleLoan{}). Any other handle goes with a loan not armed: it then is
// HandleFree (HANDLE_NONE is ignored). A give-back the general way arms the
// loan for the holder's next borrow.
[[gnu::always_inline]] inline void HandleGiveBack(THandle handle, THandleLoan& loan) {
  namespace detail = handle_detail;
  if (!HandleStillLent(loan)) [[unlikely]] {
    if (!HandleOutOfList(handle)) {
      detail::FreeNotLent(handle);
      loan.epoch = detail::g_LentEpoch;
      return;
    }
    loan.epoch = detail::g_LentEpoch;
  }
  detail::g_HandleObjects[handle] = nullptr;
  detail::AppendUnlinked(detail::g_HandleLists.async, handle);
}
// Stores object under handle when the entry is free; HANDLENOTFREE and no
// change when it is occupied, BADPARAMS for HANDLE_NONE. The lists are not
// touched: a later allocation passes over the occupied entry and unlinks it,
// so its release appends it to its list again.
[[nodiscard]] TErrorId HandleClaim(CHandleObject* object, THandle handle);
// Stores object under handle without checks and without touching the lists.
void HandleSet(THandle handle, CHandleObject* object);
// Exchanges the objects stored under a and b.
void HandleSwap(THandle a, THandle b);
// Appends the objects the table holds to out, in handle order: a walk of the
// stretches touched since the last reset (of the whole table before the
// first), for teardowns that look for what nothing else still names.
void HandleTableObjects(std::vector<CHandleObject*>& out);
// Reports every occupied entry to the log as a leak and forgets it (the
// object is not destroyed), then makes both lists whole again: the next
// synchronised handle is 0 and the next local one 50000.
void HandleTableReset();
// Saves or loads the allocator state: the four list ends as 32-bit integers
// and the 65536 links as one raw block. The pointer table is not part of it.
// A load whose lists are broken (ends outside their range, links that leave
// the range, loop or miss the tail) throws INVALIDFORMAT and changes nothing.
void HandleTablePersist(CVXPersistStream& stream);

namespace handle_detail {
// A table's state besides the entries and links of its touched stretches:
// the lists' ends, the links of the lists' fresh last entries (a first
// release changes one without touching it, see TTouched) and the touched
// stretches themselves.
struct TTableEnds {
  TFreeList sync{};
  TFreeList async{};
  u16 syncTailLink = LINK_NONE;
  u16 asyncTailLink = LINK_NONE;
  TTouched touched;
};
}  // namespace handle_detail

// A copy of the handle table, for a caller that lets something run and then
// puts the table back as it stood (a fuzz target between inputs): after
// Restore the lists hand out the handles, in the order, they would have
// handed out had nothing run in between. Only the stretches touched since
// the table's last reset are copied and walked, those at Take and those at
// the call (both whole lists before the first reset): beyond them the table
// stands as a reset leaves it. Main thread only, like the table.
class CHandleTableSnapshot {
 public:
  void Take();
  // The object entry handle held at Take.
  [[nodiscard]] CHandleObject* Held(THandle handle) const;
  // Whether every entry holds what it held at Take.
  [[nodiscard]] bool EntriesAsTaken() const;
  // Puts every entry, link, list end and touched stretch back as it stood
  // at Take, byte for byte. Entries are restored, not objects: the objects
  // held at Take must still live under their handles (EntriesAsTaken tells
  // whether the table still names them all and nothing else).
  void Restore() const;

 private:
  // The copied stretches, one per list (empty while lo > hi).
  std::array<handle_detail::TTouchedRange, 2> stretches{};
  // The stretches' entries and links, the synchronised list's first.
  std::vector<CHandleObject*> objects;
  std::vector<u16> links;
  handle_detail::TTableEnds ends;
};

// The persistent base of every object that owns a handle. The blank object
// holds none; derived classes take theirs in their constructors. The handle
// is released when the object is destroyed.
class CHandleObject : public CVXPersistent {
  ZV_CLASS(CHandleObject, CVXPersistent)

 public:
  CHandleObject() = default;
  ~CHandleObject() override;
  CHandleObject(const CHandleObject&) = delete;
  CHandleObject& operator=(const CHandleObject&) = delete;

  // The handle as a 16-bit "Handle" inside the tag "HandleObject". Loading
  // releases a held handle and claims the saved one; a saved handle that is
  // already taken fails the load with HANDLENOTFREE and leaves the object
  // without a handle.
  void Persist(CVXPersistStream& stream) override;
  // Writes "handle=N\n" to file; write errors are ignored.
  virtual void Dump(CFile& file);
  // Exchanges the handles of the two objects; each table entry follows its
  // object. At least one of the two must hold a handle.
  void SwapHandles(CHandleObject& other);

  THandle handle = HANDLE_NONE;
};
