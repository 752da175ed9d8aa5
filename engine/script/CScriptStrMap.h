#pragma once

#include <string_view>

#include "engine/script/ScriptContainers.h"

// The storage of a StrMap: value slots (string slots as in CScriptStrArray)
// under the map's handle, a free list of value slots, and a key per held
// slot with an unsaved hash index over them. Every allocation comes from
// the pool it was made with.
class CScriptStrMap : public CScriptMemory {
  ZV_CLASS(CScriptStrMap, CScriptMemory)

 public:
  CScriptStrMap(CPtrPool* memoryPool, bool takeHandle);
  ~CScriptStrMap() override;

  // A map starts without memory.
  [[nodiscard]] bool Init() { return true; }
  CPtrPool* GetPool() const { return pool; }
  u32 GetKeyCount() const { return keyCount; }
  u32 GetValueSlotCount() const { return values.Size() / SCRIPT_STR_SLOT_SIZE; }
  i32 GetFreeHead() const { return freeHead; }
  // Value slot of key, adding the key with the empty string when missing;
  // false when that fails (the map then unchanged). The lookup of a held
  // key (the common case) is inline.
  bool SlotForKey(std::string_view key, u32& slot) {
    const u32 hash = HashKey(key);
    // One probe finds the key or the bucket a new key takes.
    u32 bucket = 0;
    if (!buckets.Empty()) {
      bucket = Probe(key, hash);
      const i32 held = buckets[bucket].slot;
      if (held >= 0) {
        slot = static_cast<u32>(held);
        return true;
      }
    }
    return AddKey(key, hash, bucket, slot);
  }
  bool Exists(std::string_view key) const { return FindSlot(key) >= 0; }
  void Erase(std::string_view key);
  TScriptStr* GetValue(u32 slot) const;
  // False (this left empty) when the pool has no memory.
  [[nodiscard]] bool CopyFrom(const CScriptStrMap& source);
  void Persist(CVXPersistStream& stream) override;
  // Value slot of key by the hash index, -1 when missing.
  i32 FindSlot(std::string_view key) const { return FindSlot(key, HashKey(key)); }

 private:
  void Clear();
  void Publish();
  // Packs the live keys' texts when dead bytes outweigh them; false when the pool has no memory.
  bool PackKeyText();
  // Grows the bucket array so that count keys fill at most three quarters of it.
  bool ReserveIndex(u32 count) {
    if (static_cast<size_t>(count) * 4 > static_cast<size_t>(buckets.Size()) * 3) return GrowIndex(count);
    return true;
  }
  bool GrowIndex(u32 count);
  // Mixes the key's bytes, eight at a time.
  static u32 HashKey(std::string_view key) {
    constexpr u64 MUL = 0xFF51AFD7ED558CCDull;
    const char* at = key.data();
    size_t rest = key.size();
    u64 hash = 0x9E3779B97F4A7C15ull ^ rest;
    for (; rest >= 8; at += 8, rest -= 8) {
      hash = (hash ^ ScriptLoad<u64>(at)) * MUL;
      hash ^= hash >> 32;
    }
    // The last up to seven bytes: two overlapping words, or single bytes.
    u64 tail = 0;
    if (rest >= 4) {
      tail = ScriptLoad<u32>(at) | static_cast<u64>(ScriptLoad<u32>(at + rest - 4)) << 32;
    } else if (rest > 0) {
      tail = static_cast<u8>(at[0]) | static_cast<u32>(static_cast<u8>(at[rest / 2])) << 8 |
             static_cast<u32>(static_cast<u8>(at[rest - 1])) << 16;
    }
    hash = (hash ^ tail) * MUL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 33;
    return static_cast<u32>(hash);
  }
  i32 FindSlot(std::string_view key, u32 hash) const {
    return buckets.Empty() ? -1 : buckets[Probe(key, hash)].slot;
  }
  // The bucket holding key, else the empty bucket that ends its probe run
  // (where the key would go); the index must have buckets.
  u32 Probe(std::string_view key, u32 hash) const {
    const u32 mask = buckets.Size() - 1;
    for (u32 b = hash & mask;; b = (b + 1) & mask) {
      const TBucket& bucket = buckets[b];
      if (bucket.slot < 0 || (bucket.hash == hash && KeyMatches(static_cast<u32>(bucket.slot), key))) return b;
    }
  }
  // SlotForKey of a key the index does not hold: bucket is where the probe
  // for it ended (any value when the index has no buckets).
  bool AddKey(std::string_view key, u32 hash, u32 bucket, u32& slot);
  struct TBucket;
  // Puts a bucket's slot into the first free bucket of its probe run.
  void IndexInsert(TBucket bucket);
  void IndexErase(u32 slot);
  void Load(CVXPersistStream& stream);
  // Takes every key of a load into the keys and the index; throws INVALIDFORMAT or ALLOCFAIL.
  void LoadKeys(const TScriptPoolArray<char>& texts, const TScriptPoolArray<i32>& valueIndices);

  CPtrPool* pool;
  TScriptPoolArray<u8> values;
  // Next link of each free value slot (-1 ends the list); a free slot's own
  // index field holds the null string, so a stale reference never reaches a string.
  TScriptPoolArray<i32> nextFree;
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
  std::string_view KeyOf(u32 slot) const {
    return {keyText.Data() + keySlots[slot].offset, keySlots[slot].length};
  }
  bool KeyMatches(u32 slot, std::string_view key) const {
    const TKeySlot& k = keySlots[slot];
    return k.length == key.size() && ScriptTextEqual(keyText.Data() + k.offset, key.data(), k.length);
  }
  // Appends the text of a key with its NUL; answers its offset. The room must be reserved.
  u32 AppendKeyText(std::string_view key);
  // Reserves room for a key of length more; false when the pool has no
  // memory or the texts would outgrow the 32-bit offsets.
  bool ReserveKeyText(size_t length);
  TScriptPoolArray<TKeySlot> keySlots;
  TScriptPoolArray<char> keyText;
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
  TScriptPoolArray<TBucket> buckets;
};
