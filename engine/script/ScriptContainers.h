#pragma once

#include <string_view>
#include <vector>

#include "engine/script/ScriptValues.h"

class CScriptVM;

// Storages of the three container types. Each is script memory under a local
// handle of its own: the handle table holds the storage, whose bytes/size
// describe the element memory, so an element reference {handle, slot x slot
// size} survives growth and, because loading re-takes the saved handle, a
// save and load. Slot 0 of the arrays is reserved; script element i is slot
// i + 1. A storage lives in g_ScriptHeap under the container's type id while a
// stack value owns it.

inline constexpr u32 SCRIPT_INT_SLOT_SIZE = 4;
// String slot: u32 heap index of a TScriptStr, owned byte, spare byte.
inline constexpr u32 SCRIPT_STR_SLOT_SIZE = 6;
// Elements an array or map may hold; growth beyond fails like an exhausted pool.
inline constexpr u32 SCRIPT_MAX_CONTAINER_SLOTS = 1u << 22;

class CScriptIntArray : public CScriptMemory {
  ZV_CLASS(CScriptIntArray, CScriptMemory)

 public:
  // takeHandle: take a local handle now (a storage made for loading takes the saved one).
  explicit CScriptIntArray(bool takeHandle = true);
  ~CScriptIntArray() override;

  u32 GetSlotCount() const { return static_cast<u32>(slots.size()); }
  u32 GetSize() const { return GetSlotCount() - 1; }
  i32 GetSlot(u32 slot) const { return slots[slot]; }
  void SetSlot(u32 slot, i32 value) { slots[slot] = value; }
  // Slot of script element i (0 for a negative i), growing as needed; false when growth fails.
  bool SlotForIndex(i32 i, u32& slot) {
    if (i >= 0 && static_cast<u32>(i) + 1 < slots.size()) {
      slot = static_cast<u32>(i) + 1;
      return true;
    }
    return SlotForIndexGrowing(i, slot);
  }
  void Resize(i32 count);
  // First slot equal to value from the reserved slot on, -1 when none.
  i32 Find(i32 value) const;
  void CopyFrom(const CScriptIntArray& source);
  // "IntArrayRef" content: base_handle, then the slots.
  void Persist(CVXPersistStream& stream) override;

 private:
  // SlotForIndex for a negative i or one past the end.
  bool SlotForIndexGrowing(i32 i, u32& slot);
  void Publish();
  std::vector<i32> slots{0};
};

class CScriptStrArray : public CScriptMemory {
  ZV_CLASS(CScriptStrArray, CScriptMemory)

 public:
  explicit CScriptStrArray(bool takeHandle = true);
  ~CScriptStrArray() override;

  u32 GetSlotCount() const { return static_cast<u32>(slots.size() / SCRIPT_STR_SLOT_SIZE); }
  u32 GetSize() const { return GetSlotCount() - 1; }
  // The string of a slot (null for the null string).
  TScriptStr* GetString(u32 slot) const;
  bool SlotForIndex(i32 i, u32& slot);
  void Resize(i32 count);
  i32 Find(const TScriptStr* str) const;
  void CopyFrom(const CScriptStrArray& source);
  void Persist(CVXPersistStream& stream) override;

 private:
  void ReleaseSlots(u32 from);
  bool Grow(u32 slotCount);
  void Publish();
  std::vector<u8> slots;
};

class CScriptStrMap : public CScriptMemory {
  ZV_CLASS(CScriptStrMap, CScriptMemory)

 public:
  explicit CScriptStrMap(bool takeHandle = true);
  ~CScriptStrMap() override;

  u32 GetKeyCount() const { return keyCount; }
  u32 GetValueSlotCount() const { return static_cast<u32>(values.size() / SCRIPT_STR_SLOT_SIZE); }
  i32 GetFreeHead() const { return freeHead; }
  // Value slot of key, adding the key with the empty string when missing; false when that fails.
  bool SlotForKey(std::string_view key, u32& slot);
  bool Exists(std::string_view key) const { return FindSlot(key) >= 0; }
  void Erase(std::string_view key);
  TScriptStr* GetValue(u32 slot) const;
  void CopyFrom(const CScriptStrMap& source);
  void Persist(CVXPersistStream& stream) override;
  // Value slot of key by the hash index, -1 when missing.
  i32 FindSlot(std::string_view key) const { return FindSlot(key, HashKey(key)); }

 private:
  void Clear();
  void Publish();
  // Packs the live keys' texts when dead bytes outweigh them; may throw bad_alloc.
  void PackKeyText();
  // Grows the bucket array so that count keys fill at most three quarters of it; may throw bad_alloc.
  void ReserveIndex(u32 count) {
    if (static_cast<size_t>(count) * 4 > buckets.size() * 3) GrowIndex(count);
  }
  void GrowIndex(u32 count);
  // Mixes the key's bytes, eight at a time.
  static u32 HashKey(std::string_view key);
  i32 FindSlot(std::string_view key, u32 hash) const {
    return buckets.empty() ? -1 : buckets[Probe(key, hash)].slot;
  }
  // The bucket holding key, else the empty bucket that ends its probe run
  // (where the key would go); the index must have buckets.
  u32 Probe(std::string_view key, u32 hash) const;
  struct TBucket;
  // Puts a bucket's slot into the first free bucket of its probe run.
  void IndexInsert(TBucket bucket);
  void IndexErase(u32 slot);
  void Load(CVXPersistStream& stream);
  std::vector<u8> values;
  // Next link of each free value slot (-1 ends the list); a free slot's own
  // index field holds the null string, so a stale reference never reaches a string.
  std::vector<i32> nextFree;
  i32 freeHead = -1;
  // The key of each value slot: a held slot has one unless a load gave it
  // none; saves write the keys in strcmp order. The texts lie one after
  // another in keyText, each with its NUL, so that a slot is plain data and
  // growth copies no strings; an erased key's bytes stay dead until enough
  // of them pile up for the live keys to be packed again.
  struct TKeySlot {
    u32 offset = 0;
    u32 length = 0;
    u32 hash = 0;
    bool keyed = false;
  };
  std::string_view KeyOf(u32 slot) const { return {keyText.data() + keySlots[slot].offset, keySlots[slot].length}; }
  bool KeyMatches(u32 slot, std::string_view key) const {
    const TKeySlot& k = keySlots[slot];
    return k.length == key.size() && ScriptTextEqual(keyText.data() + k.offset, key.data(), k.length);
  }
  // Appends the text of a key with its NUL; answers its offset. The room must be reserved.
  u32 AppendKeyText(std::string_view key);
  // Reserves room for a key of length more; may throw bad_alloc, also when
  // the texts would outgrow the 32-bit offsets.
  void ReserveKeyText(size_t length);
  std::vector<TKeySlot> keySlots;
  std::vector<char> keyText;
  size_t deadKeyBytes = 0;
  u32 keyCount = 0;
  // Hash index over the keyed slots, never saved: open addressing with
  // linear probing, a power-of-two count of buckets at most 3/4 full, each
  // holding a keyed value slot or -1, with the key's hash beside it so that a
  // probe touches the key only when the hashes agree.
  struct TBucket {
    i32 slot = -1;
    u32 hash = 0;
  };
  std::vector<TBucket> buckets;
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

// Registers "=", "[" and the methods of the three containers.
void RegisterScriptContainerFunctions(CScriptVM& vm);

// Persisted string of a container slot: "size" (u16 total size, 0 = null)
// and, when not 0, "data" (size - 5 bytes). Loading answers a new string with
// count 1 (null for size 0); INVALIDFORMAT for a size below 6 or data without its NUL.
void ScriptPersistStrBody(CVXPersistStream& stream, TScriptStr*& str);
