#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/script/ScriptValues.h"
#include "zovm/base/CPtrPool.h"

class CScriptVM;

// Storages of the three container types. Each is script memory under a local
// handle of its own: the handle table holds the storage, whose bytes/size
// describe the element memory, so an element reference {handle, slot x slot
// size} survives growth and, because loading re-takes the saved handle, a
// save and load. Slot 0 of the arrays is reserved; script element i is slot
// i + 1. A storage lives in g_ScriptHeap under the container's type id while a
// stack value owns it.

inline constexpr u32 SCRIPT_INT_SLOT_SIZE = 4;
// String slots are SCRIPT_STR_SLOT_SIZE bytes (ScriptValues.h).
// Elements an array or map may hold; growth beyond fails like an exhausted pool.
inline constexpr u32 SCRIPT_MAX_CONTAINER_SLOTS = 1u << 22;

// Memory of a container: count items of a plain type in one block of a
// pool, grown at least twofold so that growth one item at a time stays
// amortised constant. Whatever allocates answers false when the pool has
// no memory (or the bytes would pass 32 bits) and then leaves the items as
// they were.
template <class T>
class TScriptPoolArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit TScriptPoolArray(CPtrPool* memoryPool) : pool(memoryPool) {}
  ~TScriptPoolArray() { pool->Free(items); }
  TScriptPoolArray(const TScriptPoolArray&) = delete;
  TScriptPoolArray& operator=(const TScriptPoolArray&) = delete;

  u32 Size() const { return count; }
  bool Empty() const { return count == 0; }
  T* Data() { return items; }
  const T* Data() const { return items; }
  T& operator[](u32 i) { return items[i]; }
  const T& operator[](u32 i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + count; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }

  // Room for at least wanted items.
  [[nodiscard]] bool Reserve(size_t wanted) {
    if (wanted <= capacity) return true;
    size_t grown = capacity * size_t{2};
    if (grown < wanted) grown = wanted;
    if (grown * sizeof(T) > UINT32_MAX) grown = UINT32_MAX / sizeof(T);
    if (grown < wanted) return false;
    void* block = pool->Realloc(items, static_cast<u32>(grown * sizeof(T)));
    if (!block) return false;
    items = static_cast<T*>(block);
    capacity = static_cast<u32>(grown);
    return true;
  }
  // n items, the new ones fill.
  [[nodiscard]] bool Resize(size_t n, const T& fill = T{}) {
    if (!Reserve(n)) return false;
    for (size_t i = count; i < n; ++i) items[i] = fill;
    count = static_cast<u32>(n);
    return true;
  }
  [[nodiscard]] bool Append(const T& item) {
    if (count == capacity && !Reserve(size_t{count} + 1)) return false;
    items[count++] = item;
    return true;
  }
  // Append within the reserved room only: false (nothing changed) when full.
  [[nodiscard]] bool AppendInRoom(const T& item) {
    if (count == capacity) return false;
    items[count++] = item;
    return true;
  }
  // n more items of T{} within the reserved room only: false (nothing
  // changed) when they do not fit.
  [[nodiscard]] bool ExtendInRoom(u32 n) {
    if (capacity - count < n) return false;
    for (u32 i = 0; i < n; ++i) items[count + i] = T{};
    count += n;
    return true;
  }
  // n more items for the caller to write; the room must be reserved.
  T* ExtendReserved(u32 n) {
    T* const at = items + count;
    count += n;
    return at;
  }
  // Appends n items from; the room must be reserved.
  void AppendReserved(const T* from, u32 n) {
    if (n) std::memcpy(static_cast<void*>(items + count), from, n * sizeof(T));
    count += n;
  }
  // The items of source; false leaves these as they were.
  [[nodiscard]] bool CopyFrom(const TScriptPoolArray& source) {
    if (&source == this) return true;
    if (!Reserve(source.count)) return false;
    count = 0;
    AppendReserved(source.items, source.count);
    return true;
  }
  void Truncate(u32 n) { count = n < count ? n : count; }
  void Clear() { count = 0; }
  // Gives the block back to the pool.
  void Release() {
    pool->Free(items);
    items = nullptr;
    count = capacity = 0;
  }
  void Swap(TScriptPoolArray& other) {
    std::swap(pool, other.pool);
    std::swap(items, other.items);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
  }

 private:
  CPtrPool* pool;
  T* items = nullptr;
  u32 count = 0;
  u32 capacity = 0;
};

// A storage made in a block of the container pool (null when it has no
// memory); free it with ScriptContainerDelete. The storage's memory comes
// from the same pool.
template <class T>
T* ScriptContainerNew(bool takeHandle) {
  CPtrPool* pool = g_ScriptHeap.GetContainerPool();
  void* block = pool->Alloc(sizeof(T));
  if (!block) return nullptr;
  T* storage = new (block) T(pool, takeHandle);
  if (storage->Init()) return storage;
  storage->~T();
  pool->Free(block);
  return nullptr;
}
template <class T>
void ScriptContainerDelete(T* storage) {
  CPtrPool* pool = storage->GetPool();
  storage->~T();
  pool->Free(storage);
}
struct TScriptContainerDeleter {
  template <class T>
  void operator()(T* storage) const {
    ScriptContainerDelete(storage);
  }
};
template <class T>
using TScriptContainerPtr = std::unique_ptr<T, TScriptContainerDeleter>;

class CScriptIntArray : public CScriptMemory {
  ZV_CLASS(CScriptIntArray, CScriptMemory)

 public:
  // takeHandle: take a local handle now (a storage made for loading takes
  // the saved one). Init must follow.
  CScriptIntArray(CPtrPool* memoryPool, bool takeHandle);
  ~CScriptIntArray() override;

  // The reserved slot; false when the pool has no memory.
  [[nodiscard]] bool Init();
  CPtrPool* GetPool() const { return pool; }
  u32 GetSlotCount() const { return slots.Size(); }
  u32 GetSize() const { return GetSlotCount() - 1; }
  i32 GetSlot(u32 slot) const { return slots[slot]; }
  void SetSlot(u32 slot, i32 value) { slots[slot] = value; }
  // Slot of script element i (0 for a negative i), growing as needed; false
  // when growth fails (the array then unchanged). Inline for the element
  // loops: an index inside, or one past the end while the memory has room.
  [[gnu::always_inline]] bool SlotForIndex(i32 i, u32& slot) {
    const u32 wanted = static_cast<u32>(i) + 1;
    if (i >= 0 && wanted < slots.Size()) {
      slot = wanted;
      return true;
    }
    if (i >= 0 && wanted == slots.Size() && wanted < SCRIPT_MAX_CONTAINER_SLOTS && slots.AppendInRoom(0)) {
      Publish();
      slot = wanted;
      return true;
    }
    return SlotForIndexGrowing(i, slot);
  }
  // False when growth fails.
  [[nodiscard]] bool Resize(i32 count);
  // First slot equal to value from the reserved slot on, -1 when none.
  i32 Find(i32 value) const;
  // False (this unchanged) when the pool has no memory.
  [[nodiscard]] bool CopyFrom(const CScriptIntArray& source);
  // "IntArrayRef" content: base_handle, then the slots.
  void Persist(CVXPersistStream& stream) override;

 private:
  // SlotForIndex for a negative i or one past the end.
  bool SlotForIndexGrowing(i32 i, u32& slot);
  void Publish() {
    bytes = reinterpret_cast<u8*>(slots.Data());
    size = slots.Size() * SCRIPT_INT_SLOT_SIZE;
  }
  CPtrPool* pool;
  TScriptPoolArray<i32> slots;
};

class CScriptStrArray : public CScriptMemory {
  ZV_CLASS(CScriptStrArray, CScriptMemory)

 public:
  CScriptStrArray(CPtrPool* memoryPool, bool takeHandle);
  ~CScriptStrArray() override;

  [[nodiscard]] bool Init() { return Grow(1); }
  CPtrPool* GetPool() const { return pool; }
  u32 GetSlotCount() const { return slots.Size() / SCRIPT_STR_SLOT_SIZE; }
  u32 GetSize() const { return GetSlotCount() - 1; }
  // The string of a slot (null for the null string).
  TScriptStr* GetString(u32 slot) const;
  // As CScriptIntArray::SlotForIndex (one past the end within the room
  // takes the new slot inline, as Grow would make it).
  [[gnu::always_inline]] bool SlotForIndex(i32 i, u32& slot) {
    const u32 wanted = static_cast<u32>(i) + 1;
    if (i >= 0 && wanted < GetSlotCount()) {
      slot = wanted;
      return true;
    }
    if (i >= 0 && wanted == GetSlotCount() && wanted < SCRIPT_MAX_CONTAINER_SLOTS &&
        slots.ExtendInRoom(SCRIPT_STR_SLOT_SIZE)) {
      InitSlots(wanted, wanted + 1);
      Publish();
      slot = wanted;
      return true;
    }
    return SlotForIndexGrowing(i, slot);
  }
  [[nodiscard]] bool Resize(i32 count);
  i32 Find(const TScriptStr* str) const;
  [[nodiscard]] bool CopyFrom(const CScriptStrArray& source);
  void Persist(CVXPersistStream& stream) override;

 private:
  bool SlotForIndexGrowing(i32 i, u32& slot);
  void ReleaseSlots(u32 from);
  // New slots [from, to) hold the shared empty string, owned.
  void InitSlots(u32 from, u32 to);
  bool Grow(u32 slotCount);
  void Publish() {
    bytes = slots.Data();
    size = slots.Size();
  }
  CPtrPool* pool;
  TScriptPoolArray<u8> slots;
};

// Type handlers of IntArray (12), StrArray (13) and StrMap (14).
i32 ScriptIntArrayConstruct(TScriptStack& stack, const void* operand);
i32 ScriptIntArrayCopy(TScriptStack& stack, const void* operand);
i32 ScriptIntArrayDestroy(TScriptStack& stack, const void* operand);
i32 ScriptIntArrayPersist(TScriptStack& stack, const void* operand);
i32 ScriptStrArrayConstruct(TScriptStack& stack, const void* operand);
i32 ScriptStrArrayCopy(TScriptStack& stack, const void* operand);
i32 ScriptStrArrayDestroy(TScriptStack& stack, const void* operand);
i32 ScriptStrArrayPersist(TScriptStack& stack, const void* operand);
i32 ScriptStrMapConstruct(TScriptStack& stack, const void* operand);
i32 ScriptStrMapCopy(TScriptStack& stack, const void* operand);
i32 ScriptStrMapDestroy(TScriptStack& stack, const void* operand);
i32 ScriptStrMapPersist(TScriptStack& stack, const void* operand);

// The "[" handler of IntArray, StrArray or StrMap (by type id), null for
// other types: translated code recognises its calls.
TScriptHandler ScriptContainerIndexHandler(u16 typeId);

// Registers "=", "[" and the methods of the three containers; the first
// registration error.
[[nodiscard]] TErrorId RegisterScriptContainerFunctions(CScriptVM& vm);

// Persisted string of a container slot: "size" (u16 total size, 0 = null)
// and, when not 0, "data" (size - 5 bytes). Loading answers a new string with
// count 1 (null for size 0); INVALIDFORMAT for a size below 6 or data without its NUL.
void ScriptPersistStrBody(CVXPersistStream& stream, TScriptStr*& str);
// Writes a text as a string body (size = length + 6, the text and its NUL).
void ScriptSaveTextBody(CVXPersistStream& stream, const char* text, u32 length);
// Loading: takes the saved handle back for a storage (HANDLE_NONE stays
// without one); throws the handle table's error.
void ScriptClaimSavedHandle(CHandleObject& object, THandle saved);

// Copied string slots take a reference of their own (a full count a copy).
void ScriptAddSlotRefs(u8* slots, u32 count);
// The heap index field of a string slot.
inline u32 ScriptSlotIndex(const u8* slot) { return ScriptLoad<u32>(slot); }
inline void ScriptSetSlotIndex(u8* slot, u32 index) { std::memcpy(slot, &index, 4); }
