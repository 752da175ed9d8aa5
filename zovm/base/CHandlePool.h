#pragma once

#include <cstdint>

#include "zovm/base/CObject.h"

// A handle of a handle pool. Its meaning belongs to the pool; 0 is never valid.
// Pointer-sized because the heap pool's handles are block addresses; pools over
// files hand out 32-bit numbers in it and persist them as u32.
using TPoolHandle = std::uintptr_t;

// Whether the holder of a lock changed the block's data.
enum class TUnlock : u8 { CLEAN = 0, DIRTY = 1 };

// Movable memory known by a handle: lock it to get its address, unlock it
// after the access. Pools over files read a locked block in and write it back
// when it was unlocked dirty.
class CHandlePool : public virtual CObject {
  ZV_CLASS(CHandlePool, CObject)

 public:
  CHandlePool() = default;
  ~CHandlePool() override = default;
  CHandlePool(const CHandlePool&) = delete;
  CHandlePool& operator=(const CHandlePool&) = delete;

  // 0 on failure.
  virtual TPoolHandle Alloc(u32 size) = 0;
  // The handle of the resized block (it may change); 0 on failure, the old
  // block then stays.
  virtual TPoolHandle Realloc(TPoolHandle handle, u32 size) = 0;
  virtual void Free(TPoolHandle handle) = 0;
  // The block's data, null on failure.
  virtual void* Lock(TPoolHandle handle) = 0;
  virtual void Unlock(TPoolHandle handle, TUnlock change) = 0;
  // The address while the block is locked, else null.
  virtual void* GetLockedAddress(TPoolHandle handle) { return nullptr; }
  // The handle of a locked block's address, else 0.
  virtual TPoolHandle HandleFromAddress(const void* address) { return 0; }
  virtual u32 GetSize(TPoolHandle handle) { return 0; }
  // Copy length bytes at offset of the block out of / into buffer.
  [[nodiscard]] virtual TErrorId ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) {
    return nullptr;
  }
  [[nodiscard]] virtual TErrorId WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) {
    return nullptr;
  }
  TErrorId GetLastError() const { return lastError; }
  // Packs the pool's storage.
  [[nodiscard]] virtual TErrorId Compact() { return ERR_NOTIMPLEMENTED; }
  // Writes all pending changes to the pool's storage.
  [[nodiscard]] virtual TErrorId Flush() { return nullptr; }
  // The pool's root handle (a file system inside the pool keeps its root there).
  virtual void SetRoot(TPoolHandle handle) {}
  virtual TPoolHandle GetRoot() { return 0; }

 protected:
  TErrorId lastError = nullptr;
};

// The handle pool over the C runtime heap: a handle is the block's address,
// locking is free. It takes no lock itself.
class CHeapHandlePool : public CHandlePool {
  ZV_CLASS(CHeapHandlePool, CHandlePool)

 public:
  TPoolHandle Alloc(u32 size) override;
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override;
  void Free(TPoolHandle handle) override;
  void* Lock(TPoolHandle handle) override { return reinterpret_cast<void*>(handle); }
  void Unlock(TPoolHandle handle, TUnlock change) override {}
  void* GetLockedAddress(TPoolHandle handle) override { return reinterpret_cast<void*>(handle); }
  TPoolHandle HandleFromAddress(const void* address) override { return reinterpret_cast<TPoolHandle>(address); }
  u32 GetSize(TPoolHandle handle) override;
};

// The process-wide heap handle pool, made at the first call, never destroyed.
CHandlePool* GetDefaultHandlePool();

// A table of small integer handles (entry index + 1) over blocks of a handle
// pool, with nested lock counts and reuse of freed handles, last freed first.
// Not synchronised: the MemHandle functions wrap the process-wide table in
// g_MemoryLock.
class CMemHandleTable {
 public:
  // Entries grow and shrink in steps of this many.
  static constexpr u32 GROWTH = 4096;
  static constexpr u32 MAX_LOCKS = 255;

  explicit CMemHandleTable(CHandlePool& pool) : pool_(pool) {}
  ~CMemHandleTable();
  CMemHandleTable(const CMemHandleTable&) = delete;
  CMemHandleTable& operator=(const CMemHandleTable&) = delete;

  // 0 for size 0, no memory, or no room to grow the table.
  u32 Alloc(u32 size);
  // Frees the block, locked or not.
  void Free(u32 handle);
  // Only an unlocked handle is resized; the handle stays the same.
  bool Realloc(u32 handle, u32 size);
  // Null on failure, also when the handle already holds MAX_LOCKS locks.
  void* Lock(u32 handle);
  void Unlock(u32 handle);
  u32 GetLockCount(u32 handle);
  // The address while locked, else null; the lock count does not change.
  void* GetAddress(u32 handle);
  // Entry positions in use (highest used index + 1) and entries of storage.
  u32 GetCount() const { return count_; }
  u32 GetCapacity() const { return capacity_; }

 private:
  struct TEntry;
  class CAccess;
  // Free-list links are i32, so the table stops below that.
  static constexpr u32 MAX_COUNT = 0x7FFFFFFF - GROWTH;

  TEntry* Entry(u32 handle);
  bool Store(TPoolHandle block, u32& index);
  void Remove(u32 index);
  bool Resize(u32 entries);
  void OpenStorage();
  void CloseStorage();

  CHandlePool& pool_;
  TPoolHandle storage_ = 0;
  TEntry* entries_ = nullptr;  // the storage, locked during one operation
  u32 count_ = 0;
  u32 capacity_ = 0;
  i32 freeHead_ = -1;
};

// The process-wide memory-handle table over the default handle pool. Every
// function runs inside g_MemoryLock and may be called from any thread. A handle
// is valid between 1 and the table's count while its entry holds a block; any
// other handle does nothing and answers 0 or null.
u32 MemHandleAlloc(u32 size);
void MemHandleFree(u32 handle);
// True on success; the handle stays the same.
bool MemHandleRealloc(u32 handle, u32 size);
void* MemHandleLock(u32 handle);
void MemHandleUnlock(u32 handle);
u32 MemHandleGetLockCount(u32 handle);
void* MemHandleGetAddress(u32 handle);
// The process-wide table's entry count and storage (diagnostics and tests).
u32 MemHandleGetCount();
u32 MemHandleGetCapacity();
