#include "engine/core/CHandleObject.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/LittleEndian.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

// The whole-table walks of a reset or a teardown run the same way every time
// (tests and fuzz targets reset per case): a coverage build gives them no
// comparison hooks, which would cost more than the walk and tell nothing.
#if defined(__clang__)
#define ZV_TABLE_WALK __attribute__((no_sanitize("coverage")))
#else
#define ZV_TABLE_WALK
#endif

namespace {

using handle_detail::g_HandleLists;
using handle_detail::g_Touched;
using handle_detail::LINK_NONE;
using handle_detail::ForgetLent;
using handle_detail::TFreeList;
using handle_detail::TTableEnds;
using handle_detail::TTouched;
using handle_detail::TTouchedRange;
using handle_detail::Touch;
constexpr u32 LINK_BLOCK_SIZE = HANDLE_COUNT * 2;
// The synchronised list spans 0..49999, the local one 50000..65534; 65535 is
// "no handle" and belongs to no list.
constexpr i32 SYNC_FIRST = 0;
constexpr i32 SYNC_LAST = HANDLE_FIRST_ASYNC - 1;
constexpr i32 ASYNC_FIRST = HANDLE_FIRST_ASYNC;
constexpr i32 ASYNC_LAST = HANDLE_NONE - 1;

// The entries a reset leaves linking nowhere: each list's last one, and "no
// handle". Every other entry links to the next: each list links its range
// in order.
constexpr u32 UNLINKED[] = {u32(SYNC_LAST), u32(ASYNC_LAST), HANDLE_NONE};

// The link a reset leaves at h.
ZV_TABLE_WALK u16 FreshLink(u32 h) {
  for (const u32 last : UNLINKED) {
    if (h == last) return LINK_NONE;
  }
  return static_cast<u16>(h + 1);
}

// The stretches of the table that may differ from what a reset leaves: the
// touched ones, or both whole lists until the first reset.
ZV_TABLE_WALK std::array<TTouchedRange, 2> ChangedRanges() {
  if (g_Touched.fresh) return {g_Touched.sync, g_Touched.async};
  return {TTouchedRange{u32(SYNC_FIRST), u32(SYNC_LAST)}, TTouchedRange{u32(ASYNC_FIRST), HANDLE_NONE}};
}

// The lists' ends and touched marks a reset leaves.
constexpr TTableEnds FRESH_ENDS{
    {SYNC_FIRST, SYNC_LAST}, {ASYNC_FIRST, ASYNC_LAST}, LINK_NONE, LINK_NONE, TTouched{true, {}, {}}};

// Puts the entries lo..hi (hi < HANDLE_COUNT) back as a reset leaves them:
// empty, and linked as FreshLink says. With leaks given, every occupied
// entry is reported to it first. Plain stores in one pass, then the few
// entries that link nowhere: resets and restores run this per test case and
// fuzz input.
ZV_TABLE_WALK void Freshen(u32 lo, u32 hi, CLog* leaks) {
  using handle_detail::g_HandleObjects;
  if (lo > hi) return;
  if (leaks) {
    for (u32 h = lo; h <= hi; ++h) {
      if (!g_HandleObjects[h]) continue;
      leaks->WriteRaw(LOG_SEPARATOR);
      leaks->PrintLine("Handle leak: handle %d, pointer 0x%08llx", static_cast<int>(h),
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_HandleObjects[h])));
    }
  }
  std::fill(g_HandleObjects + lo, g_HandleObjects + hi + 1, nullptr);
  u16* links = g_HandleLists.links;
  for (u32 h = lo; h <= hi; ++h) links[h] = static_cast<u16>(h + 1);
  for (const u32 last : UNLINKED) {
    if (last >= lo && last <= hi) links[last] = FreshLink(last);
  }
}

// Whether the entries lo..hi are all empty; one pass without branches.
ZV_TABLE_WALK bool AllEmpty(u32 lo, u32 hi) {
  uintptr_t held = 0;
  for (u32 h = lo; h <= hi; ++h) held |= reinterpret_cast<uintptr_t>(handle_detail::g_HandleObjects[h]);
  return held == 0;
}

// Sets the lists' ends, their fresh last entries' links and the touched
// marks; after the stretches' links, since a stretch may hold a last entry.
// Nothing is lent then.
ZV_TABLE_WALK void PutEnds(const TTableEnds& ends) {
  ForgetLent();
  g_HandleLists.links[SYNC_LAST] = ends.syncTailLink;
  g_HandleLists.links[ASYNC_LAST] = ends.asyncTailLink;
  g_HandleLists.sync = ends.sync;
  g_HandleLists.async = ends.async;
  g_Touched = ends.touched;
}

ZV_TABLE_WALK bool IsEmpty(const TTouchedRange& range) { return range.lo > range.hi; }
ZV_TABLE_WALK size_t SizeOf(const TTouchedRange& range) { return IsEmpty(range) ? 0 : range.hi - range.lo + 1; }

// The parts of range outside copied: up to two stretches, empty ones with
// lo > hi.
ZV_TABLE_WALK std::array<TTouchedRange, 2> Outside(const TTouchedRange& range, const TTouchedRange& copied) {
  std::array<TTouchedRange, 2> parts{};
  if (IsEmpty(range)) return parts;
  if (IsEmpty(copied)) {
    parts[0] = range;
    return parts;
  }
  if (range.lo < copied.lo) parts[0] = {range.lo, std::min(range.hi, copied.lo - 1)};
  if (range.hi > copied.hi) parts[1] = {std::max(range.lo, copied.hi + 1), range.hi};
  return parts;
}

// Loaded links that differ from a reset's join the touched stretches, so
// that the next reset mends them too.
ZV_TABLE_WALK void TouchChangedLinks(const u16* links) {
  for (u32 h = 0; h < HANDLE_COUNT; ++h) {
    if (links[h] != FreshLink(h)) Touch(h);
  }
}

// A loaded list must run from its first entry to its last inside its range,
// end there, and visit no entry twice; otherwise allocation could leave the
// range or never stop.
bool ListIsSound(const TFreeList& list, const u16* links, i32 lo, i32 hi) {
  if (list.first < lo || list.first > hi || list.last < lo || list.last > hi) return false;
  if (links[list.last] != LINK_NONE) return false;
  i32 at = list.first;
  for (i32 steps = 0; at != list.last; ++steps) {
    if (steps > hi - lo) return false;
    const i32 next = links[at];
    if (next < lo || next > hi) return false;
    at = next;
  }
  return true;
}

}  // namespace

namespace handle_detail {
CHandleObject* g_HandleObjects[HANDLE_COUNT] = {};
THandleLists g_HandleLists{};
TTouched g_Touched;
u64 g_LentEpoch = LENT_NONE + 1;

// The general case of Alloc: the first entry of the list may be claimed.
THandle* AllocPassingClaimed(TFreeList& list, THandle* out, CHandleObject* object) {
  u16* links = g_HandleLists.links;
  i32 candidate = list.first;
  if (candidate == list.last || candidate < 0) {
    *out = HANDLE_NONE;
    return out;
  }
  // Entries claimed while still threaded in the list are passed over and drop
  // out of it, unlinked, so that their release appends them again. A
  // consistent list reaches its last entry within the table.
  u32 steps = 0;
  while (g_HandleObjects[candidate]) {
    const i32 next = links[candidate];
    if (next == LINK_NONE || ++steps >= HANDLE_COUNT) {
      *out = HANDLE_NONE;
      return out;
    }
    Touch(u32(candidate));
    links[candidate] = LINK_NONE;
    list.first = next;
    candidate = next;
    if (candidate == list.last) {
      *out = HANDLE_NONE;
      return out;
    }
  }
  list.first = links[candidate];
  Touch(u32(candidate));
  g_HandleObjects[candidate] = object;
  links[candidate] = LINK_NONE;
  *out = static_cast<THandle>(candidate);
  return out;
}

void FreeNotLent(THandle handle) { HandleFree(handle); }

}  // namespace handle_detail

TErrorId HandleClaim(CHandleObject* object, THandle handle) {
  if (handle == HANDLE_NONE) return ERR_BADPARAMS;
  if (handle_detail::g_HandleObjects[handle]) return ERR_HANDLENOTFREE;
  Touch(handle);
  handle_detail::g_HandleObjects[handle] = object;
  return nullptr;
}

void HandleSet(THandle handle, CHandleObject* object) {
  ForgetLent();
  Touch(handle);
  handle_detail::g_HandleObjects[handle] = object;
}

void HandleSwap(THandle a, THandle b) {
  ForgetLent();
  Touch(a);
  Touch(b);
  std::swap(handle_detail::g_HandleObjects[a], handle_detail::g_HandleObjects[b]);
}

ZV_TABLE_WALK void HandleTableObjects(std::vector<CHandleObject*>& out) {
  for (const TTouchedRange& range : ChangedRanges()) {
    for (u32 h = range.lo; h <= range.hi && h < HANDLE_NONE; ++h) {
      if (CHandleObject* object = handle_detail::g_HandleObjects[h]) out.push_back(object);
    }
  }
}

ZV_TABLE_WALK void HandleTableReset() {
  CLog& log = GetLog();
  // Only what changed since the last reset is walked: the entries of each
  // touched stretch, and their links as a reset of the whole table leaves
  // them.
  for (const TTouchedRange& range : ChangedRanges()) {
    Freshen(range.lo, range.hi, log.enabled ? &log : nullptr);
  }
  PutEnds(FRESH_ENDS);
}

void HandleTablePersist(CVXPersistStream& stream) {
  TFreeList sync = g_HandleLists.sync;
  TFreeList async = g_HandleLists.async;
  stream.PersistInt(sync.first, "FirstFreeSync");
  stream.PersistInt(sync.last, "LastFreeSync");
  stream.PersistInt(async.first, "FirstFreeAsync");
  stream.PersistInt(async.last, "LastFreeAsync");
  // The links travel as little-endian 16-bit values in handle order. A
  // stream too short for them fails before their two blocks are made.
  if (!stream.loading) {
    auto block = std::make_unique_for_overwrite<u8[]>(LINK_BLOCK_SIZE);
    for (u32 h = 0; h < HANDLE_COUNT; ++h) {
      little_endian::PutU16(&block[2 * h], g_HandleLists.links[h]);
    }
    stream.PersistRaw(block.get(), LINK_BLOCK_SIZE, "FreeList");
    return;
  }
  stream.CheckCount(LINK_BLOCK_SIZE, 1);
  // The bytes land in the array of the new links and become numbers in
  // place: each entry reads only its own two bytes before it is written.
  auto links = std::make_unique_for_overwrite<u16[]>(HANDLE_COUNT);
  u8* bytes = reinterpret_cast<u8*>(links.get());
  stream.PersistRaw(bytes, LINK_BLOCK_SIZE, "FreeList");
  for (u32 h = 0; h < HANDLE_COUNT; ++h) {
    links[h] = little_endian::GetU16(&bytes[2 * h]);
  }
  if (!ListIsSound(sync, links.get(), SYNC_FIRST, SYNC_LAST) ||
      !ListIsSound(async, links.get(), ASYNC_FIRST, ASYNC_LAST)) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  TouchChangedLinks(links.get());
  // The lent handle may be threaded in the loaded lists.
  ForgetLent();
  std::memcpy(g_HandleLists.links, links.get(), sizeof g_HandleLists.links);
  g_HandleLists.sync = sync;
  g_HandleLists.async = async;
}

// ---------------------------------------------------------------- CHandleTableSnapshot

ZV_TABLE_WALK void CHandleTableSnapshot::Take() {
  using handle_detail::g_HandleObjects;
  stretches = ChangedRanges();
  objects.clear();
  links.clear();
  for (const TTouchedRange& range : stretches) {
    if (IsEmpty(range)) continue;
    objects.insert(objects.end(), g_HandleObjects + range.lo, g_HandleObjects + range.hi + 1);
    links.insert(links.end(), g_HandleLists.links + range.lo, g_HandleLists.links + range.hi + 1);
  }
  ends = {g_HandleLists.sync, g_HandleLists.async, g_HandleLists.links[SYNC_LAST], g_HandleLists.links[ASYNC_LAST],
          g_Touched};
}

ZV_TABLE_WALK CHandleObject* CHandleTableSnapshot::Held(THandle handle) const {
  const size_t list = handle < HANDLE_FIRST_ASYNC ? 0 : 1;
  const TTouchedRange& range = stretches[list];
  if (handle < range.lo || handle > range.hi) return nullptr;
  return objects[(list == 0 ? 0 : SizeOf(stretches[0])) + (handle - range.lo)];
}

ZV_TABLE_WALK bool CHandleTableSnapshot::EntriesAsTaken() const {
  using handle_detail::g_HandleObjects;
  const std::array<TTouchedRange, 2> now = ChangedRanges();
  auto copy = objects.begin();
  for (size_t list = 0; list < 2; ++list) {
    const TTouchedRange& copied = stretches[list];
    // Beyond the copy the entry was empty at Take.
    for (const TTouchedRange& part : Outside(now[list], copied)) {
      if (!AllEmpty(part.lo, part.hi)) return false;
    }
    const auto size = static_cast<std::ptrdiff_t>(SizeOf(copied));
    if (size && !std::equal(copy, copy + size, g_HandleObjects + copied.lo)) return false;
    copy += size;
  }
  return true;
}

ZV_TABLE_WALK void CHandleTableSnapshot::Restore() const {
  using handle_detail::g_HandleObjects;
  const std::array<TTouchedRange, 2> now = ChangedRanges();
  size_t at = 0;
  for (size_t list = 0; list < 2; ++list) {
    const TTouchedRange& copied = stretches[list];
    // Beyond the copy the table stood at Take as a reset leaves it.
    for (const TTouchedRange& part : Outside(now[list], copied)) Freshen(part.lo, part.hi, nullptr);
    const size_t size = SizeOf(copied);
    if (!size) continue;
    std::copy_n(objects.begin() + static_cast<std::ptrdiff_t>(at), size, g_HandleObjects + copied.lo);
    std::copy_n(links.begin() + static_cast<std::ptrdiff_t>(at), size, g_HandleLists.links + copied.lo);
    at += size;
  }
  PutEnds(ends);
}

// ---------------------------------------------------------------- CHandleObject

CHandleObject::~CHandleObject() {
  if (handle != HANDLE_NONE) HandleFree(handle);
}

void CHandleObject::SwapHandles(CHandleObject& other) {
  const THandle mine = handle;
  const THandle theirs = other.handle;
  if (mine == HANDLE_NONE) {
    HandleFree(theirs);
    (void)HandleClaim(this, theirs);
  } else if (theirs == HANDLE_NONE) {
    HandleFree(mine);
    (void)HandleClaim(&other, mine);
  } else {
    HandleSwap(mine, theirs);
  }
  handle = theirs;
  other.handle = mine;
}

void CHandleObject::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "HandleObject");
  if (!stream.loading) {
    stream.PersistUShort(handle, "Handle");
    return;
  }
  if (handle != HANDLE_NONE) {
    HandleFree(handle);
    handle = HANDLE_NONE;
  }
  THandle saved = HANDLE_NONE;
  stream.PersistUShort(saved, "Handle");
  if (saved == HANDLE_NONE) return;
  // Two objects of one saved game never share a handle: an occupied entry
  // means broken data, and registering anyway would let this object's
  // destructor release another object's entry later.
  if (TErrorId error = HandleClaim(this, saved)) throw CVXPersistException(error);
  handle = saved;
}

void CHandleObject::Dump(CFile& file) {
  char text[2048];
  const int length = std::snprintf(text, sizeof text, "handle=%u\n", static_cast<unsigned>(handle));
  u32 done = 0;
  (void)file.Write(text, static_cast<u32>(length), &done);
}
