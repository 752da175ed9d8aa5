/*
 * Implements handle memory in two layers: a pool whose handles are plain heap addresses, and a
 * table that gives out small integer handles for blocks of such a pool. The table keeps its
 * entries in a block of the same pool, which is locked at the start of an operation and unlocked
 * at its end. Alloc takes a block first and then an entry; Free returns the block and then the
 * entry. The global functions at the end share one table, built on first use, inside g_MemoryLock.
 */
#include "zovm/base/CHandlePool.h"

#include <new>

#include "zovm/os/CriticalSection.h"
#include "zovm/os/Heap.h"

// A null address turns into handle 0, the value that callers test for as failure.
TPoolHandle CHeapHandlePool::Alloc(u32 size) { return reinterpret_cast<TPoolHandle>(HeapAlloc(size)); }

TPoolHandle CHeapHandlePool::Realloc(TPoolHandle handle, u32 size) {
  return reinterpret_cast<TPoolHandle>(HeapRealloc(reinterpret_cast<void*>(handle), size));
}

void CHeapHandlePool::Free(TPoolHandle handle) { HeapFree(reinterpret_cast<void*>(handle)); }

u32 CHeapHandlePool::GetSize(TPoolHandle handle) {
  return static_cast<u32>(HeapBlockSize(reinterpret_cast<void*>(handle)));
}

// Never destroyed, as the memory handle table below: objects with static
// lifetime may still free handles through it at exit, whatever the order in
// which they were made.
CHandlePool* GetDefaultHandlePool() {
  // Placement new into static storage registers no destructor, which is what keeps the pool usable
  // during exit.
  alignas(CHeapHandlePool) static unsigned char storage[sizeof(CHeapHandlePool)];
  static CHeapHandlePool* pool = new (storage) CHeapHandlePool();
  return pool;
}

// While an entry is free, nextFree links it to the next free entry.
struct CMemHandleTable::TEntry {
  // 0 marks the entry as free, and Entry then rejects its handle.
  TPoolHandle block;
  // Set by the first lock and cleared by the last unlock; nested locks return it unchanged.
  void* address;
  // An index, not a handle; -1 ends the list.
  i32 nextFree;
  u8 lockCount;
};

namespace {

// Entries of storage for a count: whole steps, always one entry to spare.
u32 CapacityFor(u32 count) { return (count / CMemHandleTable::GROWTH + 1) * CMemHandleTable::GROWTH; }

}  // namespace

// Keeps the table's storage locked for one operation.
class CMemHandleTable::CAccess {
 public:
  // Resize may close, move and reopen the storage during an access; the destructor closes whatever
  // is open by then. Accesses must not nest, because the inner one would clear entries_ under the
  // outer one.
  explicit CAccess(CMemHandleTable& table) : table_(table) { table_.OpenStorage(); }
  ~CAccess() { table_.CloseStorage(); }
  CAccess(const CAccess&) = delete;
  CAccess& operator=(const CAccess&) = delete;

 private:
  CMemHandleTable& table_;
};

CMemHandleTable::~CMemHandleTable() {
  // Blocks still held are given back with the table.
  if (!storage_) return;
  OpenStorage();
  if (entries_) {
    for (u32 i = 0; i < count_; ++i) {
      if (entries_[i].block) pool_.Free(entries_[i].block);
    }
  }
  CloseStorage();
  pool_.Free(storage_);
}

void CMemHandleTable::OpenStorage() { entries_ = storage_ ? static_cast<TEntry*>(pool_.Lock(storage_)) : nullptr; }

void CMemHandleTable::CloseStorage() {
  if (storage_ && entries_) pool_.Unlock(storage_, TUnlock::DIRTY);
  entries_ = nullptr;
}

CMemHandleTable::TEntry* CMemHandleTable::Entry(u32 handle) {
  // Handle 0 and handles beyond count_ are turned away before the array is indexed; handle 1 is
  // entries_[0].
  if (handle == 0 || handle > count_ || !entries_) return nullptr;
  TEntry* entry = &entries_[handle - 1];
  return entry->block ? entry : nullptr;
}

bool CMemHandleTable::Resize(u32 entries) {
  // The product is 64-bit so that a huge count is refused instead of wrapping to a small size.
  const u64 bytes = static_cast<u64>(entries) * sizeof(TEntry);
  if (bytes > 0xFFFFFFFFu) return false;
  // The storage is unlocked while it may move.
  CloseStorage();
  const TPoolHandle resized =
      storage_ ? pool_.Realloc(storage_, static_cast<u32>(bytes)) : pool_.Alloc(static_cast<u32>(bytes));
  if (resized) {
    storage_ = resized;
    capacity_ = entries;
  }
  // Reopened even after a failed resize, since the old storage is then still in use. Any TEntry
  // pointer taken before this call is stale.
  OpenStorage();
  return resized != 0 && entries_ != nullptr;
}

bool CMemHandleTable::Store(TPoolHandle block, u32& index) {
  if (storage_ && !entries_) return false;
  // Freed entries are reused before the table grows: after freeing handle 2 of 3, freeHead_ is 1
  // and the next Alloc returns 2 again.
  if (count_ != 0 && freeHead_ >= 0) {
    index = static_cast<u32>(freeHead_);
    freeHead_ = entries_[index].nextFree;
  } else {
    if (count_ >= MAX_COUNT) return false;
    // Capacity follows from the count: 4095 entries take 4096 places, while the 4096th already
    // asks for 8192.
    if (!storage_ || CapacityFor(count_ + 1) != capacity_) {
      if (!Resize(CapacityFor(count_ + 1))) return false;
    }
    index = count_++;
  }
  entries_[index] = TEntry{block, nullptr, -1, 0};
  return true;
}

void CMemHandleTable::Remove(u32 index) {
  // Only freeing the last entry lowers count_. Of handles 1 to 3, freeing 2 and then 3 leaves
  // count_ at 2, with entry 1 still counted and on the free list.
  if (index == count_ - 1) {
    --count_;
    if (count_ == 0) {
      // Unlocks the block before it is freed and clears entries_, so that nothing reads through it
      // afterwards.
      CloseStorage();
      pool_.Free(storage_);
      storage_ = 0;
      capacity_ = 0;
      freeHead_ = -1;
    } else if (CapacityFor(count_) != capacity_) {
      // A failed shrink keeps the larger storage, which still holds every entry.
      (void)Resize(CapacityFor(count_));
    }
    return;
  }
  entries_[index] = TEntry{0, nullptr, freeHead_, 0};
  freeHead_ = static_cast<i32>(index);
}

u32 CMemHandleTable::Alloc(u32 size) {
  if (size == 0) return 0;
  const TPoolHandle block = pool_.Alloc(size);
  if (!block) return 0;
  CAccess access(*this);
  u32 index = 0;
  if (!Store(block, index)) {
    // Without an entry no handle could ever reach the block, so it goes straight back.
    pool_.Free(block);
    return 0;
  }
  return index + 1;
}

void CMemHandleTable::Free(u32 handle) {
  CAccess access(*this);
  if (TEntry* entry = Entry(handle)) {
    // The entry is read before Remove, which may move or free the storage it lies in.
    pool_.Free(entry->block);
    Remove(handle - 1);
  }
}

bool CMemHandleTable::Realloc(u32 handle, u32 size) {
  CAccess access(*this);
  TEntry* entry = Entry(handle);
  // Holders of a lock have the block's address, which resizing could invalidate.
  if (!entry || size == 0 || entry->lockCount != 0) return false;
  const TPoolHandle resized = pool_.Realloc(entry->block, size);
  if (!resized) return false;
  entry->block = resized;
  return true;
}

void* CMemHandleTable::Lock(u32 handle) {
  CAccess access(*this);
  TEntry* entry = Entry(handle);
  // lockCount is a u8: one lock more than 255 would wrap it to 0 and make a locked block look
  // unlocked.
  if (!entry || entry->lockCount == MAX_LOCKS) return nullptr;
  if (entry->lockCount == 0) {
    entry->address = pool_.Lock(entry->block);
    // The count is still 0 here, so a failed lock needs no Unlock.
    if (!entry->address) return nullptr;
  }
  ++entry->lockCount;
  return entry->address;
}

void CMemHandleTable::Unlock(u32 handle) {
  CAccess access(*this);
  TEntry* entry = Entry(handle);
  if (!entry || entry->lockCount == 0) return;
  if (--entry->lockCount == 0) {
    pool_.Unlock(entry->block, TUnlock::DIRTY);
    entry->address = nullptr;
  }
}

u32 CMemHandleTable::GetLockCount(u32 handle) {
  CAccess access(*this);
  const TEntry* entry = Entry(handle);
  return entry ? entry->lockCount : 0;
}

void* CMemHandleTable::GetAddress(u32 handle) {
  CAccess access(*this);
  const TEntry* entry = Entry(handle);
  return entry && entry->lockCount ? entry->address : nullptr;
}

namespace {

// Never destroyed: objects with static lifetime may still free handles at exit.
CMemHandleTable& Table() {
  alignas(CMemHandleTable) static unsigned char storage[sizeof(CMemHandleTable)];
  static CMemHandleTable* table = new (storage) CMemHandleTable(*GetDefaultHandlePool());
  return *table;
}

}  // namespace

u32 MemHandleAlloc(u32 size) {
  // Taken before Table(), so that building the table is covered by the lock as well.
  CCriticalSectionLock lock(g_MemoryLock);
  return Table().Alloc(size);
}

void MemHandleFree(u32 handle) {
  CCriticalSectionLock lock(g_MemoryLock);
  Table().Free(handle);
}

bool MemHandleRealloc(u32 handle, u32 size) {
  CCriticalSectionLock lock(g_MemoryLock);
  return Table().Realloc(handle, size);
}

void* MemHandleLock(u32 handle) {
  CCriticalSectionLock lock(g_MemoryLock);
  // The address is used after g_MemoryLock is released. The lock count keeps Realloc away from the
  // block until then, but Free does not check it.
  return Table().Lock(handle);
}

void MemHandleUnlock(u32 handle) {
  CCriticalSectionLock lock(g_MemoryLock);
  Table().Unlock(handle);
}

u32 MemHandleGetLockCount(u32 handle) {
  CCriticalSectionLock lock(g_MemoryLock);
  return Table().GetLockCount(handle);
}

void* MemHandleGetAddress(u32 handle) {
  CCriticalSectionLock lock(g_MemoryLock);
  // Adds no lock count, so the address holds only as long as someone else keeps the handle locked.
  return Table().GetAddress(handle);
}

u32 MemHandleGetCount() {
  CCriticalSectionLock lock(g_MemoryLock);
  return Table().GetCount();
}

u32 MemHandleGetCapacity() {
  CCriticalSectionLock lock(g_MemoryLock);
  return Table().GetCapacity();
}
