#include "zovm/base/CPtrPool.h"

#include "zovm/os/CriticalSection.h"
#include "zovm/os/Heap.h"

void* CHeapPtrPool::Alloc(u32 size) {
  CCriticalSectionLock lock(g_MemoryLock);
  return HeapAlloc(size);
}

void* CHeapPtrPool::Realloc(void* block, u32 size) {
  CCriticalSectionLock lock(g_MemoryLock);
  return HeapRealloc(block, size);
}

void CHeapPtrPool::Free(void* block) {
  CCriticalSectionLock lock(g_MemoryLock);
  HeapFree(block);
}

u32 CHeapPtrPool::GetSize(void* block) {
  CCriticalSectionLock lock(g_MemoryLock);
  return static_cast<u32>(HeapBlockSize(block));
}

namespace {

// Holds the pool without ever running its destructor: statics of other
// modules (the script VM and its compiler among them) give memory back while
// the process exits, after a function-local static would have been destroyed.
union TImmortalPool {
  CHeapPtrPool pool;
  TImmortalPool() : pool() {}
  ~TImmortalPool() {}
};

}  // namespace

CPtrPool* GetDefaultPtrPool() {
  static TImmortalPool holder;
  return &holder.pool;
}
