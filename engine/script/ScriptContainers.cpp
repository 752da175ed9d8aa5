#include "engine/script/ScriptContainers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType INT = SCRIPT_TYPE_INT;
constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType STR = SCRIPT_TYPE_STR;
constexpr TScriptType REF = SCRIPT_TYPE_REF;
constexpr TScriptType INTARRAY = SCRIPT_TYPE_INTARRAY;
constexpr TScriptType STRARRAY = SCRIPT_TYPE_STRARRAY;
constexpr TScriptType STRMAP = SCRIPT_TYPE_STRMAP;

[[noreturn]] void Fail(TErrorId error) { throw CVXPersistException(error); }

u32 GetIndex(const u8* slot) {
  u32 index;
  std::memcpy(&index, slot, 4);
  return index;
}
void SetIndex(u8* slot, u32 index) { std::memcpy(slot, &index, 4); }

// Takes the saved handle back (HANDLE_NONE stays without one).
void ClaimSavedHandle(CHandleObject& object, THandle saved) {
  HandleFree(object.handle);
  object.handle = HANDLE_NONE;
  if (saved == HANDLE_NONE) return;
  if (TErrorId err = HandleClaim(&object, saved)) Fail(err);
  object.handle = saved;
}

// Writes a text as a string body (size = length + 6, the text and its NUL).
void SaveTextBody(CVXPersistStream& stream, const char* text, u32 length) {
  u16 size = static_cast<u16>(length + SCRIPT_STR_OVERHEAD);
  stream.PersistUShort(size, "size");
  stream.PersistRaw(const_cast<char*>(text), length + 1, "data");
}

// The storage a container reference argument designates, or null.
template <class T>
T* StorageAt(const TScriptObjRef& ref, u16 typeId) {
  const u8* at = ScriptRefAddress(ref, 4);
  return at ? static_cast<T*>(g_ScriptHeap.Get(GetIndex(at), typeId)) : nullptr;
}

// Pushes a new storage as a linked value; stops the script when none can be made.
template <class T>
i32 PushNew(TScriptStack& s, u16 typeId, const T* source) {
  T* storage = new (std::nothrow) T(true);
  if (!storage) return SCRIPT_STOP;
  if (source) storage->CopyFrom(*source);
  const u32 index = g_ScriptHeap.Add(storage, typeId);
  if (!index) {
    delete storage;
    return SCRIPT_STOP;
  }
  s.PushLinked(index, typeId);
  return 0;
}

template <class T>
i32 DestroyValue(TScriptStack& s, u16 typeId) {
  const u32 index = s.PopLinked();
  if (T* storage = static_cast<T*>(g_ScriptHeap.Get(index, typeId))) {
    g_ScriptHeap.Remove(index);
    delete storage;
  }
  return 0;
}

template <class T>
i32 PersistValue(TScriptStack& s, const void* operand, u16 typeId, const char* section) {
  auto& stream = *static_cast<CVXPersistStream*>(const_cast<void*>(operand));
  CVXPersistSection scope(stream, section);
  u8* slot = s.sp - SCRIPT_LINKED_SIZE;
  if (!stream.loading) {
    if (T* storage = static_cast<T*>(g_ScriptHeap.Get(GetIndex(slot), typeId))) {
      storage->Persist(stream);
    } else {
      T empty(false);
      empty.Persist(stream);
    }
    return 0;
  }
  // A new storage without a handle goes into the slot first, so that a
  // failing load leaves a value the interpreter can destroy.
  T* storage = new (std::nothrow) T(false);
  if (!storage) Fail(ERR_ALLOCFAIL);
  const u32 index = g_ScriptHeap.Add(storage, typeId);
  if (!index) {
    delete storage;
    Fail(ERR_ALLOCFAIL);
  }
  SetIndex(slot, index);
  storage->Persist(stream);
  return 0;
}

// A str argument as a map key (the null string is the empty key).
std::string_view KeyText(const TScriptStr* key) { return {ScriptStrText(key), ScriptStrLength(key)}; }

// Reserves room for count elements, at least doubling, so that growth one
// element at a time stays amortised constant.
template <class V>
void ReserveGrowing(V& v, size_t count) {
  if (count > v.capacity()) v.reserve(count > v.capacity() * 2 ? count : v.capacity() * 2);
}

// --- script functions -----------------------------------------------------
template <class T, u16 TYPE>
i32 Assign(TScriptStack& s, const void*) {
  const TScriptObjRef src = s.PopRef();
  const TScriptObjRef dst = s.PopRef();
  T* to = StorageAt<T>(dst, TYPE);
  T* from = StorageAt<T>(src, TYPE);
  if (to && from && to != from) to->CopyFrom(*from);
  return 0;
}

template <class T, u16 TYPE, u32 SLOT_SIZE>
i32 Index(TScriptStack& s, const void*) {
  const i32 i = s.Pop<i32>();
  T* storage = StorageAt<T>(s.PopRef(), TYPE);
  u32 slot = 0;
  if (storage && storage->SlotForIndex(i, slot)) {
    s.PushRef(TScriptObjRef{storage->handle, slot * SLOT_SIZE});
  } else {
    s.PushRef(TScriptObjRef{});
  }
  return 0;
}

template <class T, u16 TYPE>
i32 Resize(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  if (T* storage = StorageAt<T>(s.PopRef(), TYPE)) storage->Resize(n);
  return 0;
}

template <class T, u16 TYPE>
i32 Size(TScriptStack& s, const void*) {
  T* storage = StorageAt<T>(s.PopRef(), TYPE);
  s.Push<i32>(storage ? static_cast<i32>(storage->GetSize()) : 0);
  return 0;
}

i32 IntArrayFind(TScriptStack& s, const void*) {
  const i32 v = s.Pop<i32>();
  CScriptIntArray* a = StorageAt<CScriptIntArray>(s.PopRef(), INTARRAY);
  s.Push<i32>(a ? a->Find(v) : -1);
  return 0;
}

i32 StrArrayFind(TScriptStack& s, const void*) {
  TScriptStr* str = s.PopStr();
  CScriptStrArray* a = StorageAt<CScriptStrArray>(s.PopRef(), STRARRAY);
  s.Push<i32>(a ? a->Find(str) : -1);
  ScriptStrRelease(str);
  return 0;
}

i32 StrMapIndex(TScriptStack& s, const void*) {
  TScriptStr* key = s.PopStr();
  CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP);
  u32 slot = 0;
  if (m && m->SlotForKey(KeyText(key), slot)) {
    s.PushRef(TScriptObjRef{m->handle, slot * SCRIPT_STR_SLOT_SIZE});
  } else {
    s.PushRef(TScriptObjRef{});
  }
  ScriptStrRelease(key);
  return 0;
}

i32 StrMapSize(TScriptStack& s, const void*) {
  CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP);
  s.Push<i32>(m ? static_cast<i32>(m->GetKeyCount()) : 0);
  return 0;
}

i32 StrMapErase(TScriptStack& s, const void*) {
  TScriptStr* key = s.PopStr();
  if (CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP)) m->Erase(KeyText(key));
  ScriptStrRelease(key);
  return 0;
}

i32 StrMapExists(TScriptStack& s, const void*) {
  TScriptStr* key = s.PopStr();
  CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP);
  s.PushBool(m && m->Exists(KeyText(key)));
  ScriptStrRelease(key);
  return 0;
}

void Reg(CScriptVM& vm, TScriptHandler h, const char* name, TScriptType result, std::initializer_list<TScriptType> args) {
  (void)vm.RegisterFunction(h, name, result, args);
}

}  // namespace

void ScriptPersistStrBody(CVXPersistStream& stream, TScriptStr*& str) {
  if (!stream.loading) {
    if (!str) {
      u16 zero = 0;
      stream.PersistUShort(zero, "size");
      return;
    }
    SaveTextBody(stream, str->text, str->length);
    return;
  }
  u16 size = 0;
  stream.PersistUShort(size, "size");
  str = nullptr;
  if (size == 0) return;
  if (size < SCRIPT_STR_OVERHEAD) Fail(ERR_INVALIDFORMAT);
  TScriptStr* loaded = ScriptStrAlloc(size);
  if (!loaded) Fail(ERR_ALLOCFAIL);
  try {
    stream.PersistRaw(loaded->text, size - 5u, "data");
  } catch (...) {
    ScriptStrRelease(loaded);
    throw;
  }
  if (loaded->text[size - 6u] != 0) {
    ScriptStrRelease(loaded);
    Fail(ERR_INVALIDFORMAT);
  }
  // The data may hold an earlier NUL; the text ends there.
  ScriptStrSetLength(loaded, static_cast<u32>(std::strlen(loaded->text)));
  str = loaded;
}

// --- CScriptIntArray --------------------------------------------------------
CScriptIntArray::CScriptIntArray(bool takeHandle) {
  if (takeHandle) HandleAllocAsync(&handle, this);
  Publish();
}

CScriptIntArray::~CScriptIntArray() = default;

void CScriptIntArray::Publish() {
  bytes = reinterpret_cast<u8*>(slots.data());
  size = static_cast<u32>(slots.size() * SCRIPT_INT_SLOT_SIZE);
}

bool CScriptIntArray::SlotForIndexGrowing(i32 i, u32& slot) {
  if (i < 0) {
    slot = 0;
    return true;
  }
  const u32 wanted = static_cast<u32>(i) + 1;
  if (wanted >= slots.size()) {
    if (wanted >= SCRIPT_MAX_CONTAINER_SLOTS) return false;
    try {
      // Filling an array element by element appends one slot at a time.
      if (wanted == slots.size()) {
        slots.push_back(0);
      } else {
        slots.resize(wanted + 1, 0);
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    Publish();
  }
  slot = wanted;
  return true;
}

void CScriptIntArray::Resize(i32 count) {
  const u32 n = count < 0 ? 0 : static_cast<u32>(count);
  if (n >= SCRIPT_MAX_CONTAINER_SLOTS) return;
  try {
    slots.resize(n + 1, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  Publish();
}

i32 CScriptIntArray::Find(i32 value) const {
  for (u32 i = 0; i < slots.size(); ++i) {
    if (slots[i] == value) return static_cast<i32>(i);
  }
  return -1;
}

void CScriptIntArray::CopyFrom(const CScriptIntArray& source) {
  try {
    slots = source.slots;
  } catch (const std::bad_alloc&) {
    return;
  }
  Publish();
}

void CScriptIntArray::Persist(CVXPersistStream& stream) {
  THandle saved = handle;
  stream.PersistUShort(saved, "base_handle");
  if (stream.loading) ClaimSavedHandle(*this, saved);
  CVXPersistSection section(stream, "array");
  i32 count = static_cast<i32>(slots.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    if (count < 1 || static_cast<u32>(count) > SCRIPT_MAX_CONTAINER_SLOTS) Fail(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u32>(count), 4);
    slots.assign(static_cast<u32>(count), 0);
    Publish();
  }
  for (i32& v : slots) {
    CVXPersistTag tag(stream, "object");
    stream.PersistInt(v, "int");
  }
}

// --- CScriptStrArray --------------------------------------------------------
CScriptStrArray::CScriptStrArray(bool takeHandle) {
  if (takeHandle) HandleAllocAsync(&handle, this);
  Grow(1);
}

CScriptStrArray::~CScriptStrArray() { ReleaseSlots(0); }

void CScriptStrArray::Publish() {
  bytes = slots.data();
  size = static_cast<u32>(slots.size());
}

TScriptStr* CScriptStrArray::GetString(u32 slot) const {
  return ScriptStrFromIndex(GetIndex(slots.data() + slot * SCRIPT_STR_SLOT_SIZE));
}

void CScriptStrArray::ReleaseSlots(u32 from) {
  for (u32 i = from; i < GetSlotCount(); ++i) {
    u8* slot = slots.data() + i * SCRIPT_STR_SLOT_SIZE;
    ScriptStrRelease(ScriptStrFromIndex(GetIndex(slot)));
    SetIndex(slot, 0);
  }
}

bool CScriptStrArray::Grow(u32 slotCount) {
  const u32 old = GetSlotCount();
  if (slotCount <= old) return true;
  if (slotCount > SCRIPT_MAX_CONTAINER_SLOTS) return false;
  try {
    slots.resize(static_cast<size_t>(slotCount) * SCRIPT_STR_SLOT_SIZE, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const u32 empty = ScriptStrIndex(ScriptStrEmpty());
  for (u32 i = old; i < slotCount; ++i) {
    u8* slot = slots.data() + i * SCRIPT_STR_SLOT_SIZE;
    SetIndex(slot, empty);
    slot[4] = 1;
  }
  Publish();
  return true;
}

bool CScriptStrArray::SlotForIndex(i32 i, u32& slot) {
  if (i < 0) {
    slot = 0;
    return true;
  }
  const u32 wanted = static_cast<u32>(i) + 1;
  if (wanted >= GetSlotCount() && !Grow(wanted + 1)) return false;
  slot = wanted;
  return true;
}

void CScriptStrArray::Resize(i32 count) {
  const u32 n = (count < 0 ? 0 : static_cast<u32>(count)) + 1;
  if (n < GetSlotCount()) {
    ReleaseSlots(n);
    slots.resize(static_cast<size_t>(n) * SCRIPT_STR_SLOT_SIZE);
    Publish();
  } else {
    Grow(n);
  }
}

i32 CScriptStrArray::Find(const TScriptStr* str) const {
  for (u32 i = 0; i < GetSlotCount(); ++i) {
    if (ScriptStrEqual(GetString(i), str)) return static_cast<i32>(i);
  }
  return -1;
}

void CScriptStrArray::CopyFrom(const CScriptStrArray& source) {
  if (&source == this) return;
  ReleaseSlots(0);
  try {
    slots = source.slots;
  } catch (const std::bad_alloc&) {
    slots.assign(SCRIPT_STR_SLOT_SIZE, 0);
  }
  for (u32 i = 0; i < GetSlotCount(); ++i) {
    u8* slot = slots.data() + i * SCRIPT_STR_SLOT_SIZE;
    SetIndex(slot, ScriptStrIndex(ScriptStrAddRef(ScriptStrFromIndex(GetIndex(slot)))));
  }
  Publish();
}

void CScriptStrArray::Persist(CVXPersistStream& stream) {
  THandle saved = handle;
  stream.PersistUShort(saved, "base_handle");
  if (stream.loading) ClaimSavedHandle(*this, saved);
  i32 count = static_cast<i32>(GetSlotCount());
  stream.PersistInt(count, "count");
  if (stream.loading) {
    if (count < 1 || static_cast<u32>(count) > SCRIPT_MAX_CONTAINER_SLOTS) Fail(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u32>(count), 6);
    ReleaseSlots(0);
    slots.assign(static_cast<size_t>(count) * SCRIPT_STR_SLOT_SIZE, 0);
    Publish();
  }
  for (u32 i = 0; i < static_cast<u32>(count); ++i) {
    u8* slot = slots.data() + i * SCRIPT_STR_SLOT_SIZE;
    i32 owned = 1;
    stream.PersistInt(owned, nullptr);
    if (owned == 1) {
      TScriptStr* str = stream.loading ? nullptr : ScriptStrFromIndex(GetIndex(slot));
      ScriptPersistStrBody(stream, str);
      if (stream.loading) SetIndex(slot, ScriptStrIndex(str));
    } else {
      // A slot without a string of its own: it holds the null string here.
      i32 pointer = 0;
      stream.PersistInt(pointer, nullptr);
    }
    slot[4] = 1;
  }
}

// --- CScriptStrMap ----------------------------------------------------------
CScriptStrMap::CScriptStrMap(bool takeHandle) {
  if (takeHandle) HandleAllocAsync(&handle, this);
  Publish();
}

CScriptStrMap::~CScriptStrMap() { Clear(); }

void CScriptStrMap::Publish() {
  bytes = values.empty() ? nullptr : values.data();
  size = static_cast<u32>(values.size());
}

void CScriptStrMap::Clear() {
  for (u32 i = 0; i < GetValueSlotCount(); ++i) ScriptStrRelease(GetValue(i));
  values.clear();
  nextFree.clear();
  freeHead = -1;
  keySlots.clear();
  keyText.clear();
  deadKeyBytes = 0;
  keyCount = 0;
  buckets.clear();
  Publish();
}

TScriptStr* CScriptStrMap::GetValue(u32 slot) const {
  return ScriptStrFromIndex(GetIndex(values.data() + slot * SCRIPT_STR_SLOT_SIZE));
}

u32 CScriptStrMap::HashKey(std::string_view key) {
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

void CScriptStrMap::ReserveKeyText(size_t length) {
  if (deadKeyBytes > 4096 && deadKeyBytes * 2 > keyText.size()) PackKeyText();
  if (keyText.size() + length + 1 > UINT32_MAX) throw std::bad_alloc();
  ReserveGrowing(keyText, keyText.size() + length + 1);
}

u32 CScriptStrMap::AppendKeyText(std::string_view key) {
  const u32 offset = static_cast<u32>(keyText.size());
  keyText.insert(keyText.end(), key.begin(), key.end());
  keyText.push_back(0);
  return offset;
}

void CScriptStrMap::PackKeyText() {
  std::vector<char> packed;
  packed.reserve(keyText.size() - deadKeyBytes);
  for (TKeySlot& k : keySlots) {
    if (!k.keyed) continue;
    const u32 offset = static_cast<u32>(packed.size());
    packed.insert(packed.end(), keyText.begin() + k.offset, keyText.begin() + k.offset + k.length + 1);
    k.offset = offset;
  }
  keyText = std::move(packed);
  deadKeyBytes = 0;
}

u32 CScriptStrMap::Probe(std::string_view key, u32 hash) const {
  const u32 mask = static_cast<u32>(buckets.size()) - 1;
  for (u32 b = hash & mask;; b = (b + 1) & mask) {
    const TBucket& bucket = buckets[b];
    if (bucket.slot < 0 || (bucket.hash == hash && KeyMatches(static_cast<u32>(bucket.slot), key))) return b;
  }
}

void CScriptStrMap::GrowIndex(u32 count) {
  size_t size = buckets.empty() ? 16 : buckets.size();
  while (size * 3 < static_cast<size_t>(count) * 4) size *= 2;
  // The previous buckets hold every keyed slot with its hash: move them
  // over without touching the keys.
  const std::vector<TBucket> previous = std::exchange(buckets, std::vector<TBucket>(size, TBucket{}));
  for (const TBucket& bucket : previous) {
    if (bucket.slot >= 0) IndexInsert(bucket);
  }
}

void CScriptStrMap::IndexInsert(TBucket bucket) {
  const u32 mask = static_cast<u32>(buckets.size()) - 1;
  u32 b = bucket.hash & mask;
  while (buckets[b].slot >= 0) b = (b + 1) & mask;
  buckets[b] = bucket;
}

void CScriptStrMap::IndexErase(u32 slot) {
  const u32 mask = static_cast<u32>(buckets.size()) - 1;
  u32 hole = keySlots[slot].hash & mask;
  while (buckets[hole].slot != static_cast<i32>(slot)) hole = (hole + 1) & mask;
  // Backward shift: move later entries of the probe run into the hole when
  // their home bucket does not lie cyclically between the hole and them.
  buckets[hole] = TBucket{};
  for (u32 b = (hole + 1) & mask; buckets[b].slot >= 0; b = (b + 1) & mask) {
    const u32 home = buckets[b].hash & mask;
    const bool reachable = hole <= b ? (home > hole && home <= b) : (home > hole || home <= b);
    if (reachable) continue;
    buckets[hole] = buckets[b];
    buckets[b] = TBucket{};
    hole = b;
  }
}

bool CScriptStrMap::SlotForKey(std::string_view key, u32& slot) {
  const u32 hash = HashKey(key);
  // One probe finds the key or the bucket a new key takes.
  u32 bucket = 0;
  if (!buckets.empty()) {
    bucket = Probe(key, hash);
    if (buckets[bucket].slot >= 0) {
      slot = static_cast<u32>(buckets[bucket].slot);
      return true;
    }
  }
  const size_t bucketCount = buckets.size();
  const u32 empty = ScriptStrIndex(ScriptStrEmpty());
  const u32 slotCount = GetValueSlotCount();
  if (freeHead < 0 && slotCount >= SCRIPT_MAX_CONTAINER_SLOTS) return false;
  try {
    // Every allocation first, so that a failure leaves the map as it was.
    ReserveIndex(keyCount + 1);
    if (freeHead < 0) {
      ReserveGrowing(values, values.size() + SCRIPT_STR_SLOT_SIZE);
      ReserveGrowing(nextFree, slotCount + 1u);
      ReserveGrowing(keySlots, slotCount + 1u);
    }
    ReserveKeyText(key.size());
  } catch (const std::bad_alloc&) {
    Publish();
    return false;
  }
  if (freeHead < 0) {
    slot = slotCount;
    values.resize(values.size() + SCRIPT_STR_SLOT_SIZE, 0);
    nextFree.push_back(-1);
    keySlots.emplace_back();
  } else {
    slot = static_cast<u32>(freeHead);
    freeHead = nextFree[slot];
    nextFree[slot] = -1;
  }
  u8* at = values.data() + slot * SCRIPT_STR_SLOT_SIZE;
  if (GetIndex(at) == 0) SetIndex(at, empty);
  at[4] = 1;
  TKeySlot& k = keySlots[slot];
  k.offset = AppendKeyText(key);
  k.length = static_cast<u32>(key.size());
  k.hash = hash;
  k.keyed = true;
  ++keyCount;
  // A grown index moved the buckets: find the new key's bucket again.
  if (buckets.size() != bucketCount) bucket = Probe(key, hash);
  buckets[bucket] = TBucket{static_cast<i32>(slot), hash};
  Publish();
  return true;
}

void CScriptStrMap::Erase(std::string_view key) {
  const i32 found = FindSlot(key);
  if (found < 0) return;
  const u32 slot = static_cast<u32>(found);
  IndexErase(slot);
  keySlots[slot].keyed = false;
  deadKeyBytes += keySlots[slot].length + 1;
  --keyCount;
  u8* at = values.data() + slot * SCRIPT_STR_SLOT_SIZE;
  ScriptStrRelease(ScriptStrFromIndex(GetIndex(at)));
  SetIndex(at, 0);
  at[4] = 0;
  nextFree[slot] = freeHead;
  freeHead = static_cast<i32>(slot);
}

void CScriptStrMap::CopyFrom(const CScriptStrMap& source) {
  if (&source == this) return;
  Clear();
  try {
    values = source.values;
    nextFree = source.nextFree;
    keySlots = source.keySlots;
    keyText = source.keyText;
    buckets = source.buckets;
  } catch (const std::bad_alloc&) {
    // The copied slots hold no references of their own yet: drop them unreleased.
    values.clear();
    nextFree.clear();
    keySlots.clear();
    keyText.clear();
    buckets.clear();
    Publish();
    return;
  }
  deadKeyBytes = source.deadKeyBytes;
  freeHead = source.freeHead;
  keyCount = source.keyCount;
  for (u32 i = 0; i < GetValueSlotCount(); ++i) {
    u8* at = values.data() + i * SCRIPT_STR_SLOT_SIZE;
    SetIndex(at, ScriptStrIndex(ScriptStrAddRef(ScriptStrFromIndex(GetIndex(at)))));
  }
  Publish();
}

void CScriptStrMap::Persist(CVXPersistStream& stream) {
  THandle saved = handle;
  stream.PersistUShort(saved, "base_handle");
  if (stream.loading) {
    ClaimSavedHandle(*this, saved);
    try {
      Load(stream);
    } catch (...) {
      // A refused load leaves an empty map, never slots and keys out of step.
      Clear();
      throw;
    }
    return;
  }
  std::vector<u32> order;
  try {
    order.reserve(keyCount);
  } catch (const std::bad_alloc&) {
    Fail(ERR_ALLOCFAIL);
  }
  for (u32 slot = 0; slot < keySlots.size(); ++slot) {
    if (keySlots[slot].keyed) order.push_back(slot);
  }
  std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return KeyOf(a) < KeyOf(b); });
  i32 head = freeHead;
  stream.PersistInt(head, nullptr);
  i32 count = static_cast<i32>(keyCount);
  stream.PersistInt(count, nullptr);
  for (u32 slot : order) {
    i32 owned = 1;
    stream.PersistInt(owned, nullptr);
    SaveTextBody(stream, keyText.data() + keySlots[slot].offset, keySlots[slot].length);
    i32 valueIndex = static_cast<i32>(slot);
    stream.PersistInt(valueIndex, nullptr);
  }
  i32 slotCount = static_cast<i32>(GetValueSlotCount());
  stream.PersistInt(slotCount, nullptr);
  for (u32 i = 0; i < GetValueSlotCount(); ++i) {
    u8* at = values.data() + i * SCRIPT_STR_SLOT_SIZE;
    i32 owned = at[4];
    stream.PersistInt(owned, nullptr);
    if (owned == 1) {
      TScriptStr* str = ScriptStrFromIndex(GetIndex(at));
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
  if (count < 0 || static_cast<u32>(count) > SCRIPT_MAX_CONTAINER_SLOTS) Fail(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(count), 10);
  std::vector<std::pair<std::string, i32>> loadedKeys;
  for (i32 k = 0; k < count; ++k) {
    i32 owned = 0;
    stream.PersistInt(owned, nullptr);
    if (owned != 1) Fail(ERR_INVALIDFORMAT);
    TScriptStr* key = nullptr;
    ScriptPersistStrBody(stream, key);
    std::string text = ScriptStrText(key);
    ScriptStrRelease(key);
    i32 valueIndex = 0;
    stream.PersistInt(valueIndex, nullptr);
    loadedKeys.emplace_back(std::move(text), valueIndex);
  }
  i32 slotCount = 0;
  stream.PersistInt(slotCount, nullptr);
  if (slotCount < 0 || static_cast<u32>(slotCount) > SCRIPT_MAX_CONTAINER_SLOTS) Fail(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(slotCount), 6);
  values.assign(static_cast<size_t>(slotCount) * SCRIPT_STR_SLOT_SIZE, 0);
  nextFree.assign(static_cast<u32>(slotCount), -1);
  Publish();
  for (u32 i = 0; i < static_cast<u32>(slotCount); ++i) {
    u8* at = values.data() + i * SCRIPT_STR_SLOT_SIZE;
    i32 owned = 0;
    stream.PersistInt(owned, nullptr);
    if (owned == 1) {
      TScriptStr* str = nullptr;
      ScriptPersistStrBody(stream, str);
      SetIndex(at, ScriptStrIndex(str));
      at[4] = 1;
    } else if (owned == 0) {
      stream.PersistInt(nextFree[i], nullptr);
    } else {
      Fail(ERR_INVALIDFORMAT);
    }
  }
  // Every key names its own held slot; the free list runs exactly over the free slots.
  std::vector<u8> used(static_cast<u32>(slotCount), 0);
  for (const auto& [text, index] : loadedKeys) {
    if (index < 0 || index >= slotCount || used[index] || values[index * SCRIPT_STR_SLOT_SIZE + 4] != 1) {
      Fail(ERR_INVALIDFORMAT);
    }
    used[index] = 1;
  }
  u32 freeCount = 0;
  for (u32 i = 0; i < static_cast<u32>(slotCount); ++i) freeCount += values[i * SCRIPT_STR_SLOT_SIZE + 4] == 0;
  u32 visited = 0;
  for (i32 at = head; at != -1; at = nextFree[at]) {
    if (at < 0 || at >= slotCount || values[at * SCRIPT_STR_SLOT_SIZE + 4] != 0 || used[at] || ++visited > freeCount) {
      Fail(ERR_INVALIDFORMAT);
    }
    used[at] = 1;
  }
  if (visited != freeCount) Fail(ERR_INVALIDFORMAT);
  freeHead = head;
  // The keys and their index; the same key twice is refused.
  keySlots.resize(static_cast<u32>(slotCount));
  ReserveIndex(static_cast<u32>(count));
  size_t textBytes = 0;
  for (const auto& [text, index] : loadedKeys) textBytes += text.size() + 1;
  if (textBytes > UINT32_MAX) Fail(ERR_ALLOCFAIL);
  keyText.reserve(textBytes);
  for (const auto& [text, index] : loadedKeys) {
    const u32 hash = HashKey(text);
    if (FindSlot(text, hash) >= 0) Fail(ERR_INVALIDFORMAT);
    TKeySlot& k = keySlots[index];
    k.offset = AppendKeyText(text);
    k.length = static_cast<u32>(text.size());
    k.hash = hash;
    k.keyed = true;
    ++keyCount;
    IndexInsert(TBucket{index, hash});
  }
}

// --- type handlers ------------------------------------------------------------
i32 ScriptIntArrayConstruct(TScriptStack& s, const void*) {
  return PushNew<CScriptIntArray>(s, INTARRAY, nullptr);
}
i32 ScriptIntArrayCopy(TScriptStack& s, const void* from) {
  return PushNew(s, INTARRAY, static_cast<CScriptIntArray*>(g_ScriptHeap.Get(GetIndex(static_cast<const u8*>(from)), INTARRAY)));
}
i32 ScriptIntArrayDestroy(TScriptStack& s, const void*) { return DestroyValue<CScriptIntArray>(s, INTARRAY); }
i32 ScriptIntArrayPersist(TScriptStack& s, const void* operand) {
  return PersistValue<CScriptIntArray>(s, operand, INTARRAY, "IntArrayRef");
}
i32 ScriptStrArrayConstruct(TScriptStack& s, const void*) {
  return PushNew<CScriptStrArray>(s, STRARRAY, nullptr);
}
i32 ScriptStrArrayCopy(TScriptStack& s, const void* from) {
  return PushNew(s, STRARRAY, static_cast<CScriptStrArray*>(g_ScriptHeap.Get(GetIndex(static_cast<const u8*>(from)), STRARRAY)));
}
i32 ScriptStrArrayDestroy(TScriptStack& s, const void*) { return DestroyValue<CScriptStrArray>(s, STRARRAY); }
i32 ScriptStrArrayPersist(TScriptStack& s, const void* operand) {
  return PersistValue<CScriptStrArray>(s, operand, STRARRAY, "StrArrayRef");
}
i32 ScriptStrMapConstruct(TScriptStack& s, const void*) { return PushNew<CScriptStrMap>(s, STRMAP, nullptr); }
i32 ScriptStrMapCopy(TScriptStack& s, const void* from) {
  return PushNew(s, STRMAP, static_cast<CScriptStrMap*>(g_ScriptHeap.Get(GetIndex(static_cast<const u8*>(from)), STRMAP)));
}
i32 ScriptStrMapDestroy(TScriptStack& s, const void*) { return DestroyValue<CScriptStrMap>(s, STRMAP); }
i32 ScriptStrMapPersist(TScriptStack& s, const void* operand) {
  return PersistValue<CScriptStrMap>(s, operand, STRMAP, "StrMapRef");
}

void RegisterScriptContainerFunctions(CScriptVM& vm) {
  Reg(vm, Assign<CScriptIntArray, INTARRAY>, "=", 0, {INTARRAY | REF, INTARRAY | REF});
  Reg(vm, Index<CScriptIntArray, INTARRAY, SCRIPT_INT_SLOT_SIZE>, "[", INT | REF, {INTARRAY | REF, INT});
  Reg(vm, Resize<CScriptIntArray, INTARRAY>, "IntArray::resize", 0, {INTARRAY | REF, INT});
  Reg(vm, Size<CScriptIntArray, INTARRAY>, "IntArray::size", INT, {INTARRAY | REF});
  Reg(vm, IntArrayFind, "IntArray::find", INT, {INTARRAY | REF, INT});
  Reg(vm, Assign<CScriptStrArray, STRARRAY>, "=", 0, {STRARRAY | REF, STRARRAY | REF});
  Reg(vm, Index<CScriptStrArray, STRARRAY, SCRIPT_STR_SLOT_SIZE>, "[", STR | REF, {STRARRAY | REF, INT});
  Reg(vm, Resize<CScriptStrArray, STRARRAY>, "StrArray::resize", 0, {STRARRAY | REF, INT});
  Reg(vm, Size<CScriptStrArray, STRARRAY>, "StrArray::size", INT, {STRARRAY | REF});
  Reg(vm, StrArrayFind, "StrArray::find", INT, {STRARRAY | REF, STR});
  Reg(vm, Assign<CScriptStrMap, STRMAP>, "=", 0, {STRMAP | REF, STRMAP | REF});
  Reg(vm, StrMapIndex, "[", STR | REF, {STRMAP | REF, STR});
  Reg(vm, StrMapSize, "StrMap::size", INT, {STRMAP | REF});
  Reg(vm, StrMapErase, "StrMap::erase", 0, {STRMAP | REF, STR});
  Reg(vm, StrMapExists, "StrMap::exists", BOOL, {STRMAP | REF, STR});
}
