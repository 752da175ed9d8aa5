/*
 * Maps text keys to script strings that live in numbered slots. The values, free list links and
 * key records are arrays indexed by slot, the key bytes lie one after another in keyText, and
 * buckets is a hash table with linear probing that leads from a hash to a slot. AddKey takes a
 * slot from the free list or appends one, and Erase returns it there without moving the others.
 * Persist saves this layout and, through Load, checks it while reading it back. After values may
 * have moved or changed size, Publish has to run.
 */
#include "engine/script/CScriptStrMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/CVXPersistStream.h"
#include "zovm/base/SyncGuard.h"

CScriptStrMap::CScriptStrMap(CPtrPool* memoryPool, bool takeHandle)
    : pool(memoryPool),
      values(memoryPool),
      nextFree(memoryPool),
      keySlots(memoryPool),
      keyText(memoryPool),
      buckets(memoryPool) {
  holds = EScriptMemoryHolds::STR_SLOTS;
  if (takeHandle) HandleAllocAsync(&handle, this);
  Publish();
}

CScriptStrMap::~CScriptStrMap() { Clear(); }

// bytes and size mirror the values array. Left out after a change that moves the array, bytes
// would point to its old memory.
void CScriptStrMap::Publish() {
  bytes = values.Empty() ? nullptr : values.Data();
  size = values.Size();
}

void CScriptStrMap::Clear() {
  // The strings are released first, because values.Release() drops the slot bytes that name them.
  for (u32 i = 0; i < GetValueSlotCount(); ++i) ScriptStrRelease(GetValue(i));
  values.Release();
  nextFree.Release();
  freeHead = -1;
  keySlots.Release();
  keyText.Release();
  deadKeyBytes = 0;
  keyCount = 0;
  buckets.Release();
  Publish();
}

// A slot starts with the index of its string; its byte 4 is 1 while the slot is held and 0 while
// it is free.
TScriptStr* CScriptStrMap::GetValue(u32 slot) const {
  return ScriptStrFromIndex(ScriptSlotIndex(values.Data() + slot * SCRIPT_STR_SLOT_SIZE));
}

bool CScriptStrMap::ReserveKeyText(size_t length) {
  // Packs when more than 4096 bytes are dead and they make up over half of the text: 5000 dead
  // bytes of 9000 are packed, 5000 of 12000 are not.
  if (deadKeyBytes > 4096 && deadKeyBytes * 2 > keyText.Size() && !PackKeyText()) return false;
  // Offsets into keyText are u32, so the total including the new NUL has to fit one.
  if (keyText.Size() + length + 1 > UINT32_MAX) return false;
  return keyText.Reserve(keyText.Size() + length + 1);
}

// Returns where the key starts: after "ab" is stored at 0 with its NUL, "c" goes to offset 3.
u32 CScriptStrMap::AppendKeyText(std::string_view key) {
  const u32 offset = keyText.Size();
  const u32 length = static_cast<u32>(key.size());
  // Keys are mostly short names: no library call for their bytes.
  char* const to = keyText.ExtendReserved(length + 1);  // reserved by ReserveKeyText
  ScriptCopyText(to, key.data(), length);
  to[length] = 0;
  return offset;
}

// Copies the live keys to a new array and redirects their offsets. The buckets stay valid because
// they name slots and hashes, not text. If the reservation fails, nothing has changed yet.
bool CScriptStrMap::PackKeyText() {
  TScriptPoolArray<char> packed(pool);
  if (!packed.Reserve(keyText.Size() - deadKeyBytes)) return false;
  for (TKeySlot& k : keySlots) {
    if (!k.keyed) continue;
    const u32 offset = packed.Size();
    packed.AppendReserved(keyText.Data() + k.offset, k.length + 1);
    k.offset = offset;
  }
  keyText.Swap(packed);
  deadKeyBytes = 0;
  return true;
}

// The bucket count starts at 16 and doubles, so size - 1 works as a mask. Three quarters may be
// filled: 12 keys fit 16 buckets, while 13 need 32. The buckets left empty are what ends a probe.
bool CScriptStrMap::GrowIndex(u32 count) {
  size_t bucketCount = buckets.Empty() ? 16 : buckets.Size();
  while (bucketCount * 3 < static_cast<size_t>(count) * 4) bucketCount *= 2;
  TScriptPoolArray<TBucket> grown(pool);
  if (!grown.Resize(bucketCount)) return false;
  // The previous buckets hold every keyed slot with its hash: move them
  // over without touching the keys.
  buckets.Swap(grown);
  // After the swap, grown holds the old buckets.
  for (const TBucket& bucket : grown) {
    if (bucket.slot >= 0) IndexInsert(bucket);
  }
  return true;
}

// Does not look for duplicates and needs an empty bucket, or the search would not end. With 16
// buckets, a hash of 31 starts at bucket 15 and goes on at 0 if that is taken.
void CScriptStrMap::IndexInsert(TBucket bucket) {
  const u32 mask = buckets.Size() - 1;
  u32 b = bucket.hash & mask;
  while (buckets[b].slot >= 0) b = (b + 1) & mask;
  buckets[b] = bucket;
}

// The slot must be in the index, since the search for its bucket has no other end. The hash kept
// in its key record says where to start.
void CScriptStrMap::IndexErase(u32 slot) {
  const u32 mask = buckets.Size() - 1;
  u32 hole = keySlots[slot].hash & mask;
  while (buckets[hole].slot != static_cast<i32>(slot)) hole = (hole + 1) & mask;
  // Backward shift: move later entries of the probe run into the hole when
  // their home bucket does not lie cyclically between the hole and them.
  buckets[hole] = TBucket{};
  for (u32 b = (hole + 1) & mask; buckets[b].slot >= 0; b = (b + 1) & mask) {
    const u32 home = buckets[b].hash & mask;
    // With the hole at 3, an entry in bucket 5 whose home is 4 stays, since its probe does not
    // cross the hole; one whose home is 3 moves there. The second form handles a run that wraps:
    // with the hole at 15, an entry in bucket 1 with home 0 stays.
    const bool reachable = hole <= b ? (home > hole && home <= b) : (home > hole || home <= b);
    if (reachable) continue;
    buckets[hole] = buckets[b];
    buckets[b] = TBucket{};
    hole = b;
  }
}

// Expects a key that is not in the map yet, with its hash and the empty bucket found for it. The
// key must not point into keyText, which may be packed or moved before the key is copied.
bool CScriptStrMap::AddKey(std::string_view key, u32 hash, u32 bucket, u32& slot) {
  const u32 bucketCount = buckets.Size();
  const u32 empty = ScriptStrIndex(ScriptStrEmpty());
  const u32 slotCount = GetValueSlotCount();
  // The limit concerns appended slots; a free slot can still be reused at the limit.
  if (freeHead < 0 && slotCount >= SCRIPT_MAX_CONTAINER_SLOTS) return false;
  // Every allocation first, so that a failure leaves the map as it was.
  if (!ReserveIndex(keyCount + 1)) return false;
  if (freeHead < 0 && (!values.Reserve(size_t{values.Size()} + SCRIPT_STR_SLOT_SIZE) ||
                       !nextFree.Reserve(size_t{slotCount} + 1) || !keySlots.Reserve(size_t{slotCount} + 1))) {
    return false;
  }
  if (!ReserveKeyText(key.size())) return false;
  if (freeHead < 0) {
    slot = slotCount;
    (void)values.Resize(size_t{values.Size()} + SCRIPT_STR_SLOT_SIZE);  // reserved above
    (void)nextFree.Append(-1);
    (void)keySlots.Append(TKeySlot{});
  } else {
    // Takes the head of the free list, which is the slot erased last.
    slot = static_cast<u32>(freeHead);
    freeHead = nextFree[slot];
    nextFree[slot] = -1;
  }
  u8* at = values.Data() + slot * SCRIPT_STR_SLOT_SIZE;
  // A slot without a string gets the empty one, so a held slot has a string from the start.
  if (ScriptSlotIndex(at) == 0) ScriptSetSlotIndex(at, empty);
  at[4] = 1;
  TKeySlot& k = keySlots[slot];
  k.offset = AppendKeyText(key);
  k.length = static_cast<u32>(key.size());
  k.hash = hash;
  k.keyed = true;
  ++keyCount;
  // A grown index moved the buckets: find the new key's bucket again.
  if (buckets.Size() != bucketCount) bucket = Probe(key, hash);
  buckets[bucket] = TBucket{static_cast<i32>(slot), hash};
  Publish();
  return true;
}

// Erasing an unknown key does nothing. The key's bytes stay in keyText and are counted as dead,
// with their NUL, until PackKeyText drops them.
void CScriptStrMap::Erase(std::string_view key) {
  const i32 found = FindSlot(key);
  if (found < 0) return;
  const u32 slot = static_cast<u32>(found);
  IndexErase(slot);
  keySlots[slot].keyed = false;
  deadKeyBytes += keySlots[slot].length + 1;
  --keyCount;
  u8* at = values.Data() + slot * SCRIPT_STR_SLOT_SIZE;
  ScriptStrRelease(ScriptStrFromIndex(ScriptSlotIndex(at)));
  // Index 0 keeps Clear from releasing the same string again and tells AddKey to fill in the empty
  // one.
  ScriptSetSlotIndex(at, 0);
  at[4] = 0;
  // Pushed on the front of the free list. The array keeps its size, so the other slot numbers stay
  // valid.
  nextFree[slot] = freeHead;
  freeHead = static_cast<i32>(slot);
}

bool CScriptStrMap::CopyFrom(const CScriptStrMap& source) {
  // Tested before Clear, which would otherwise empty the source as well.
  if (&source == this) return true;
  Clear();
  // The copied slots hold no references of their own until the end: a
  // failure drops them unreleased.
  if (!values.CopyFrom(source.values) || !nextFree.CopyFrom(source.nextFree) ||
      !keySlots.CopyFrom(source.keySlots) || !keyText.CopyFrom(source.keyText) || !buckets.CopyFrom(source.buckets)) {
    // Clear would not do here: it would release strings for which this map has taken no reference.
    values.Release();
    nextFree.Release();
    keySlots.Release();
    keyText.Release();
    buckets.Release();
    Publish();
    return false;
  }
  deadKeyBytes = source.deadKeyBytes;
  freeHead = source.freeHead;
  keyCount = source.keyCount;
  // Both maps now name the same strings and each releases them later, so the copy needs its own
  // references.
  ScriptAddSlotRefs(values.Data(), GetValueSlotCount());
  Publish();
  return true;
}

void CScriptStrMap::Persist(CVXPersistStream& stream) {
  THandle saved = handle;
  stream.PersistUShort(saved, "base_handle");
  if (stream.loading) {
    // Done before Load, which replaces the contents but leaves the handle alone.
    ScriptClaimSavedHandle(*this, saved);
    try {
      Load(stream);
    } catch (...) {
      // A refused load leaves an empty map, never slots and keys out of step.
      Clear();
      throw;
    }
    return;
  }
  TScriptPoolArray<u32> order(pool);
  if (!order.Reserve(keyCount)) ThrowPersistError(ERR_ALLOCFAIL);
  for (u32 slot = 0; slot < keySlots.Size(); ++slot) {
    if (keySlots[slot].keyed) (void)order.Append(slot);  // reserved above
  }
  // Keys are written in the order of their text, not of their slots; each one carries its slot
  // number, so loading does not depend on the order.
  std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return KeyOf(a) < KeyOf(b); });
  // The order written is the free list head, the key count, then a 1, the text and the slot number
  // per key, then the slot count and the slots. Load reads the same sequence, so the two have to
  // change together.
  i32 head = freeHead;
  stream.PersistInt(head, nullptr);
  i32 count = static_cast<i32>(keyCount);
  stream.PersistInt(count, nullptr);
  for (u32 slot : order) {
    i32 owned = 1;
    stream.PersistInt(owned, nullptr);
    ScriptSaveTextBody(stream, keyText.Data() + keySlots[slot].offset, keySlots[slot].length);
    i32 valueIndex = static_cast<i32>(slot);
    stream.PersistInt(valueIndex, nullptr);
  }
  i32 slotCount = static_cast<i32>(GetValueSlotCount());
  stream.PersistInt(slotCount, nullptr);
  for (u32 i = 0; i < GetValueSlotCount(); ++i) {
    u8* at = values.Data() + i * SCRIPT_STR_SLOT_SIZE;
    // The flag decides what follows: a held slot writes its string, a free one its link in the
    // free list.
    i32 owned = at[4];
    stream.PersistInt(owned, nullptr);
    if (owned == 1) {
      TScriptStr* str = ScriptStrFromIndex(ScriptSlotIndex(at));
      ScriptPersistStrBody(stream, str);
    } else {
      i32 next = nextFree[i];
      stream.PersistInt(next, nullptr);
    }
  }
}

void CScriptStrMap::Load(CVXPersistStream& stream) {
  Clear();
  i32 head = -1;
  stream.PersistInt(head, nullptr);
  i32 count = 0;
  stream.PersistInt(count, nullptr);
  // Checked before the count is used to reserve memory.
  if (count < 0 || static_cast<u32>(count) > SCRIPT_MAX_CONTAINER_SLOTS) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(count), 10);
  // The keys' texts one after another, each with its NUL, and their value slots.
  TScriptPoolArray<char> texts(pool);
  TScriptPoolArray<i32> valueIndices(pool);
  if (!valueIndices.Reserve(static_cast<u32>(count))) ThrowPersistError(ERR_ALLOCFAIL);
  for (i32 k = 0; k < count; ++k) {
    i32 owned = 0;
    stream.PersistInt(owned, nullptr);
    if (owned != 1) ThrowPersistError(ERR_INVALIDFORMAT);
    TScriptStr* key = nullptr;
    ScriptPersistStrBody(stream, key);
    const u32 length = ScriptStrLength(key);
    const bool stored = texts.Reserve(size_t{texts.Size()} + length + 1);
    if (stored) texts.AppendReserved(ScriptStrText(key), length + 1);
    // Only the text is kept, so the key string is released before the failure is thrown as well.
    ScriptStrRelease(key);
    if (!stored) ThrowPersistError(ERR_ALLOCFAIL);
    i32 valueIndex = 0;
    stream.PersistInt(valueIndex, nullptr);
    (void)valueIndices.Append(valueIndex);  // reserved above
  }
  i32 slotCount = 0;
  stream.PersistInt(slotCount, nullptr);
  if (slotCount < 0 || static_cast<u32>(slotCount) > SCRIPT_MAX_CONTAINER_SLOTS) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(slotCount), 6);
  // Filled with zeros so that, if reading stops halfway, the Clear in Persist finds index 0 in the
  // slots not reached.
  if (!values.Resize(static_cast<size_t>(slotCount) * SCRIPT_STR_SLOT_SIZE, 0) ||
      !nextFree.Resize(static_cast<u32>(slotCount), -1)) {
    ThrowPersistError(ERR_ALLOCFAIL);
  }
  Publish();
  for (u32 i = 0; i < static_cast<u32>(slotCount); ++i) {
    u8* at = values.Data() + i * SCRIPT_STR_SLOT_SIZE;
    i32 owned = 0;
    stream.PersistInt(owned, nullptr);
    if (owned == 1) {
      TScriptStr* str = nullptr;
      ScriptPersistStrBody(stream, str);
      ScriptSetSlotIndex(at, ScriptStrIndex(str));
      at[4] = 1;
    } else if (owned == 0) {
      stream.PersistInt(nextFree[i], nullptr);
    } else {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  // Every key names its own held slot; the free list runs exactly over the free slots.
  TScriptPoolArray<u8> used(pool);
  if (!used.Resize(static_cast<u32>(slotCount), 0)) ThrowPersistError(ERR_ALLOCFAIL);
  for (const i32 index : valueIndices) {
    // The used test refuses two keys that share one slot.
    if (index < 0 || index >= slotCount || used[index] || values[index * SCRIPT_STR_SLOT_SIZE + 4] != 1) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
    used[index] = 1;
  }
  u32 freeCount = 0;
  for (u32 i = 0; i < static_cast<u32>(slotCount); ++i) freeCount += values[i * SCRIPT_STR_SLOT_SIZE + 4] == 0;
  u32 visited = 0;
  // With slots 1 and 3 free, head 3 and the links 3 to 1 to -1, two slots are visited and match
  // freeCount. A link from 1 back to 3 meets a used slot and is refused, so a loop cannot run on.
  // A link is range checked in the next round, before it serves as an index.
  for (i32 at = head; at != -1; at = nextFree[at]) {
    if (at < 0 || at >= slotCount || values[at * SCRIPT_STR_SLOT_SIZE + 4] != 0 || used[at] || ++visited > freeCount) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
    used[at] = 1;
  }
  // Fewer visits mean that a free slot is missing from the list and could not be reused.
  if (visited != freeCount) ThrowPersistError(ERR_INVALIDFORMAT);
  freeHead = head;
  LoadKeys(texts, valueIndices);
}

// Runs after Load has checked the slot numbers, so they index keySlots directly. Room for all keys
// is reserved first; the loop itself allocates nothing for them.
void CScriptStrMap::LoadKeys(const TScriptPoolArray<char>& texts, const TScriptPoolArray<i32>& valueIndices) {
  // The keys and their index; the same key twice is refused.
  if (!keySlots.Resize(GetValueSlotCount()) || !ReserveIndex(valueIndices.Size()) ||
      !keyText.Reserve(texts.Size())) {
    ThrowPersistError(ERR_ALLOCFAIL);
  }
  u32 from = 0;
  for (const i32 index : valueIndices) {
    // The view ends at the NUL, and from then steps over it: for the texts "ab" and "c" the starts
    // are 0 and 3.
    const std::string_view text(texts.Data() + from);
    from += static_cast<u32>(text.size()) + 1;
    const u32 hash = HashKey(text);
    // Looks among the keys inserted so far, so the second of two equal keys is the one that fails.
    if (FindSlot(text, hash) >= 0) ThrowPersistError(ERR_INVALIDFORMAT);
    TKeySlot& k = keySlots[static_cast<u32>(index)];
    k.offset = AppendKeyText(text);
    k.length = static_cast<u32>(text.size());
    k.hash = hash;
    k.keyed = true;
    ++keyCount;
    IndexInsert(TBucket{index, hash});
  }
}
