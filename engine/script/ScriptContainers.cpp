/*
 * Implements the script engine's int array, string array and string map as stack values backed by
 * storages in g_ScriptHeap. A stack value holds a heap index; operators and methods receive
 * references to such a value, and StorageAt follows them to the storage. The "[" handlers answer a
 * reference made of the storage's own handle and a byte offset, so it stays usable when growth
 * moves the element block. For that to hold, array code that changes the block or its length must
 * call Publish afterwards. Saving and loading run through the same Persist methods, with
 * stream.loading choosing the direction.
 */
#include "engine/script/ScriptContainers.h"

#include <cstdint>
#include <cstring>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptStrMap.h"
#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Short names for the type ids. They serve as heap type ids in the templates and, combined with
// REF, as reference types in the signatures at the end.
constexpr TScriptType INT = SCRIPT_TYPE_INT;
constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType STR = SCRIPT_TYPE_STR;
constexpr TScriptType REF = SCRIPT_TYPE_REF;
constexpr TScriptType INTARRAY = SCRIPT_TYPE_INTARRAY;
constexpr TScriptType STRARRAY = SCRIPT_TYPE_STRARRAY;
constexpr TScriptType STRMAP = SCRIPT_TYPE_STRMAP;

// The storage a container reference argument designates, or null.
template <class T>
T* StorageAt(const TScriptObjRef& ref, u16 typeId) {
  // The reference leads to the container's stack slot, not to its elements. The 4 bytes there are
  // the heap index, which Get then looks up under the expected type.
  const u8* at = ScriptRefAddress(ref, 4);
  return at ? static_cast<T*>(g_ScriptHeap.Get(ScriptSlotIndex(at), typeId)) : nullptr;
}

// Pushes a new storage as a linked value; stops the script when none can be
// made (the pool has no memory, or the heap table is full).
template <class T>
i32 PushNew(TScriptStack& s, u16 typeId, const T* source) {
  // Until Add succeeds the new storage belongs to this function, so each failure after this point
  // has to delete it. With a null source, as when a value without a storage is copied, the result
  // is a fresh empty container.
  T* storage = ScriptContainerNew<T>(true);
  if (!storage) return SCRIPT_STOP;
  if (source && !storage->CopyFrom(*source)) {
    ScriptContainerDelete(storage);
    return SCRIPT_STOP;
  }
  const u32 index = g_ScriptHeap.Add(storage, typeId);
  if (!index) {
    ScriptContainerDelete(storage);
    return SCRIPT_STOP;
  }
  s.PushLinked(index, typeId);
  return 0;
}

// Pops a container value and frees its storage. The heap entry goes first, so that the index no
// longer names the storage when it is deleted. An index without a storage is just dropped.
template <class T>
i32 DestroyValue(TScriptStack& s, u16 typeId) {
  const u32 index = s.PopLinked();
  if (T* storage = static_cast<T*>(g_ScriptHeap.Get(index, typeId))) {
    g_ScriptHeap.Remove(index);
    ScriptContainerDelete(storage);
  }
  return 0;
}

// Saves or loads the container value on top of the stack in place, without popping it. The operand
// is the persist stream, and errors leave by exception instead of SCRIPT_STOP. Loading overwrites
// the slot's index without freeing what it named, so the slot must not own a storage at that time.
template <class T>
i32 PersistValue(TScriptStack& s, const void* operand, u16 typeId, const char* section) {
  auto& stream = *static_cast<CVXPersistStream*>(const_cast<void*>(operand));
  CVXPersistSection scope(stream, section);
  u8* slot = s.sp - SCRIPT_LINKED_SIZE;
  if (!stream.loading) {
    if (T* storage = static_cast<T*>(g_ScriptHeap.Get(ScriptSlotIndex(slot), typeId))) {
      storage->Persist(stream);
    } else {
      // A value without a storage saves as an empty one.
      const TScriptContainerPtr<T> empty(ScriptContainerNew<T>(false));
      if (!empty) ThrowPersistError(ERR_ALLOCFAIL);
      empty->Persist(stream);
    }
    return 0;
  }
  // A new storage without a handle goes into the slot first, so that a
  // failing load leaves a value the interpreter can destroy.
  T* storage = ScriptContainerNew<T>(false);
  if (!storage) ThrowPersistError(ERR_ALLOCFAIL);
  const u32 index = g_ScriptHeap.Add(storage, typeId);
  if (!index) {
    ScriptContainerDelete(storage);
    ThrowPersistError(ERR_ALLOCFAIL);
  }
  // From here on the stack value owns the storage, so a throw from Persist needs no cleanup here.
  ScriptSetSlotIndex(slot, index);
  storage->Persist(stream);
  return 0;
}

// A str argument as a map key (the null string is the empty key).
std::string_view KeyText(const TScriptStr* key) { return {ScriptStrText(key), ScriptStrLength(key)}; }

// --- script functions -----------------------------------------------------
// Every function that allocates stops the script when the pool has no
// memory for it, as every allocation of a script does.
template <class T, u16 TYPE>
i32 Assign(TScriptStack& s, const void*) {
  // Arguments come off the stack in reverse, so the source is popped before the destination. The
  // elements are copied while the destination keeps its storage and handle. When either side has
  // no storage nothing happens, and the script goes on.
  const TScriptObjRef src = s.PopRef();
  const TScriptObjRef dst = s.PopRef();
  T* to = StorageAt<T>(dst, TYPE);
  T* from = StorageAt<T>(src, TYPE);
  if (to && from && to != from && !to->CopyFrom(*from)) return SCRIPT_STOP;
  return 0;
}

// Answers a reference to element i, growing the array when i lies past its end, even if the script
// only reads it. For example, index 4 of an int array is slot 5, hence byte offset 20. A container
// that does not resolve gives the null reference; failed growth stops the script.
template <class T, u16 TYPE, u32 SLOT_SIZE>
i32 Index(TScriptStack& s, const void*) {
  const i32 i = s.Pop<i32>();
  T* storage = StorageAt<T>(s.PopRef(), TYPE);
  u32 slot = 0;
  if (!storage) {
    s.PushRef(TScriptObjRef{});
  } else if (storage->SlotForIndex(i, slot)) {
    s.PushRef(TScriptObjRef{storage->handle, slot * SLOT_SIZE});
  } else {
    return SCRIPT_STOP;
  }
  return 0;
}

// Stops the script only when an existing storage cannot take the new size; a reference that does
// not resolve is ignored.
template <class T, u16 TYPE>
i32 Resize(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  T* storage = StorageAt<T>(s.PopRef(), TYPE);
  return storage && !storage->Resize(n) ? SCRIPT_STOP : 0;
}

// Counts script elements without the reserved slot; a container that does not resolve has size 0.
template <class T, u16 TYPE>
i32 Size(TScriptStack& s, const void*) {
  T* storage = StorageAt<T>(s.PopRef(), TYPE);
  s.Push<i32>(storage ? static_cast<i32>(storage->GetSize()) : 0);
  return 0;
}

// Answers the slot number, not the element index: with elements 7 and 9 the slots are 0, 7, 9, so
// finding 9 gives 2. A missing container gives -1, the same as no match.
i32 IntArrayFind(TScriptStack& s, const void*) {
  const i32 v = s.Pop<i32>();
  CScriptIntArray* a = StorageAt<CScriptIntArray>(s.PopRef(), INTARRAY);
  s.Push<i32>(a ? a->Find(v) : -1);
  return 0;
}

// The popped string carries a reference that this handler must give back, whether or not the array
// resolves.
i32 StrArrayFind(TScriptStack& s, const void*) {
  TScriptStr* str = s.PopStr();
  CScriptStrArray* a = StorageAt<CScriptStrArray>(s.PopRef(), STRARRAY);
  s.Push<i32>(a ? a->Find(str) : -1);
  ScriptStrRelease(str);
  return 0;
}

// Answers a reference to the string slot that SlotForKey yields for the key. A missing map gives
// the null reference, while a failure inside an existing map stops the script.
i32 StrMapIndex(TScriptStack& s, const void*) {
  TScriptStr* key = s.PopStr();
  CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP);
  u32 slot = 0;
  const bool found = m && m->SlotForKey(KeyText(key), slot);
  // KeyText only views the string's characters, so the release must follow the lookup. It comes
  // before the stop test so that the failing path gives the key back too.
  ScriptStrRelease(key);
  if (m && !found) return SCRIPT_STOP;
  s.PushRef(found ? TScriptObjRef{m->handle, slot * SCRIPT_STR_SLOT_SIZE} : TScriptObjRef{});
  return 0;
}

// Unlike the arrays, the map reports its key count, so the shared Size template does not fit it.
i32 StrMapSize(TScriptStack& s, const void*) {
  CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP);
  s.Push<i32>(m ? static_cast<i32>(m->GetKeyCount()) : 0);
  return 0;
}

// The key is popped first, being the last argument, and released after Erase, which reads its text
// through a view. A missing map is ignored.
i32 StrMapErase(TScriptStack& s, const void*) {
  TScriptStr* key = s.PopStr();
  if (CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP)) m->Erase(KeyText(key));
  ScriptStrRelease(key);
  return 0;
}

// Tests for the key without asking for a slot, unlike "[". A missing map answers false.
i32 StrMapExists(TScriptStack& s, const void*) {
  TScriptStr* key = s.PopStr();
  CScriptStrMap* m = StorageAt<CScriptStrMap>(s.PopRef(), STRMAP);
  s.PushBool(m && m->Exists(KeyText(key)));
  ScriptStrRelease(key);
  return 0;
}

}  // namespace

// The current handle is given up and cleared before the claim, so that a throwing claim leaves the
// object with HANDLE_NONE rather than a handle it no longer owns. The new handle is recorded only
// once the claim has succeeded.
void ScriptClaimSavedHandle(CHandleObject& object, THandle saved) {
  HandleFree(object.handle);
  object.handle = HANDLE_NONE;
  if (saved == HANDLE_NONE) return;
  if (TErrorId err = HandleClaim(&object, saved)) ThrowPersistError(err);
  object.handle = saved;
}

// For slots whose bytes were copied raw and so hold indices without references of their own. The
// index is written back because ScriptStrAddRef may answer a different string from the one it was
// given.
void ScriptAddSlotRefs(u8* slots, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    u8* slot = slots + i * SCRIPT_STR_SLOT_SIZE;
    ScriptSetSlotIndex(slot, ScriptStrIndex(ScriptStrAddRef(ScriptStrFromIndex(ScriptSlotIndex(slot)))));
  }
}

// The text must have its NUL at text[length], as that byte is written too. For "abc" the size is 9
// and the data 4 bytes, matching the size - 5 that loading reads. The cast only satisfies
// PersistRaw, which serves both directions.
void ScriptSaveTextBody(CVXPersistStream& stream, const char* text, u32 length) {
  u16 size = static_cast<u16>(length + SCRIPT_STR_OVERHEAD);
  stream.PersistUShort(size, "size");
  stream.PersistRaw(const_cast<char*>(text), length + 1, "data");
}

// When loading, str is simply overwritten, so the caller must have released any string it held. It
// stays null until the whole body has been read and checked.
void ScriptPersistStrBody(CVXPersistStream& stream, TScriptStr*& str) {
  if (!stream.loading) {
    if (!str) {
      u16 zero = 0;
      stream.PersistUShort(zero, "size");
      return;
    }
    ScriptSaveTextBody(stream, str->text, str->length);
    return;
  }
  u16 size = 0;
  stream.PersistUShort(size, "size");
  str = nullptr;
  if (size == 0) return;
  // The smallest valid size is 6, an empty text with its NUL. This test also keeps size - 5 and
  // size - 6 below from wrapping.
  if (size < SCRIPT_STR_OVERHEAD) ThrowPersistError(ERR_INVALIDFORMAT);
  TScriptStr* loaded = ScriptStrAlloc(size);
  if (!loaded) ThrowPersistError(ERR_ALLOCFAIL);
  try {
    // A stream error must not lose the new string, which nothing else refers to yet.
    stream.PersistRaw(loaded->text, size - 5u, "data");
  } catch (...) {
    ScriptStrRelease(loaded);
    throw;
  }
  // The last data byte must be the NUL, or strlen below could run past the data. With size 9 the
  // data is text[0] to text[3], and text[3] is tested.
  if (loaded->text[size - 6u] != 0) {
    ScriptStrRelease(loaded);
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
  // The data may hold an earlier NUL; the text ends there.
  ScriptStrSetLength(loaded, static_cast<u32>(std::strlen(loaded->text)));
  str = loaded;
}

// --- CScriptIntArray --------------------------------------------------------
CScriptIntArray::CScriptIntArray(CPtrPool* memoryPool, bool takeHandle) : pool(memoryPool), slots(memoryPool) {
  holds = EScriptMemoryHolds::PLAIN;
  if (takeHandle) HandleAllocAsync(&handle, this);
}

CScriptIntArray::~CScriptIntArray() = default;

// Makes the reserved slot, which Resize fills with 0. GetSize relies on it, since it subtracts 1
// from the slot count.
bool CScriptIntArray::Init() {
  if (!slots.Resize(1)) return false;
  Publish();
  return true;
}

// A negative index lands on the reserved slot instead of failing. Index 9 on an empty array wants
// slot 10 and so 11 slots, the skipped elements becoming 0. The limit is tested before the resize,
// so an oversized index fails without allocating.
bool CScriptIntArray::SlotForIndexGrowing(i32 i, u32& slot) {
  if (i < 0) {
    slot = 0;
    return true;
  }
  const u32 wanted = static_cast<u32>(i) + 1;
  if (wanted >= slots.Size()) {
    if (wanted >= SCRIPT_MAX_CONTAINER_SLOTS || !slots.Resize(size_t{wanted} + 1)) return false;
    Publish();
  }
  slot = wanted;
  return true;
}

// Keeps count elements plus the reserved slot, so 3 gives 4 slots; a negative count empties the
// array. Shrinking keeps the block for later growth, and growing fills with 0.
bool CScriptIntArray::Resize(i32 count) {
  const u32 n = count < 0 ? 0 : static_cast<u32>(count);
  if (n >= SCRIPT_MAX_CONTAINER_SLOTS) return false;
  if (n + 1 < slots.Size()) {
    slots.Truncate(n + 1);
  } else if (!slots.Resize(size_t{n} + 1)) {
    return false;
  }
  Publish();
  return true;
}

i32 CScriptIntArray::Find(i32 value) const {
  for (u32 i = 0; i < slots.Size(); ++i) {
    if (slots[i] == value) return static_cast<i32>(i);
  }
  return -1;
}

// Copies the reserved slot along with the elements. The handle is not touched, so references to
// this array's elements keep naming this array.
bool CScriptIntArray::CopyFrom(const CScriptIntArray& source) {
  if (!slots.CopyFrom(source.slots)) return false;
  Publish();
  return true;
}

// The count written includes the reserved slot, so a valid one is at least 1. On loading, the
// saved handle is claimed before the content is read.
void CScriptIntArray::Persist(CVXPersistStream& stream) {
  THandle saved = handle;
  stream.PersistUShort(saved, "base_handle");
  if (stream.loading) ScriptClaimSavedHandle(*this, saved);
  CVXPersistSection section(stream, "array");
  i32 count = static_cast<i32>(slots.Size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    if (count < 1 || static_cast<u32>(count) > SCRIPT_MAX_CONTAINER_SLOTS) ThrowPersistError(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u32>(count), 4);
    // Clearing first makes Resize set each slot to 0 instead of keeping old values. It also lets
    // the fallback below succeed without allocating, as Init has already made room for one slot.
    slots.Clear();
    if (!slots.Resize(static_cast<u32>(count))) {
      (void)slots.Resize(1);  // the reserved slot, within the old memory
      Publish();
      ThrowPersistError(ERR_ALLOCFAIL);
    }
    Publish();
  }
  for (i32& v : slots) {
    CVXPersistTag tag(stream, "object");
    stream.PersistInt(v, "int");
  }
}

// --- CScriptStrArray --------------------------------------------------------
CScriptStrArray::CScriptStrArray(CPtrPool* memoryPool, bool takeHandle) : pool(memoryPool), slots(memoryPool) {
  holds = EScriptMemoryHolds::STR_SLOTS;
  if (takeHandle) HandleAllocAsync(&handle, this);
}

// The slot array frees only its block, so the string references must be given back first.
CScriptStrArray::~CScriptStrArray() { ReleaseSlots(0); }

TScriptStr* CScriptStrArray::GetString(u32 slot) const {
  return ScriptStrFromIndex(ScriptSlotIndex(slots.Data() + slot * SCRIPT_STR_SLOT_SIZE));
}

// Gives back the strings from slot from to the end, leaving the slot count as it is. Zeroed slots
// read as the null string, so a later release of the same slots does not drop a reference twice.
void CScriptStrArray::ReleaseSlots(u32 from) {
  for (u32 i = from; i < GetSlotCount(); ++i) {
    u8* slot = slots.Data() + i * SCRIPT_STR_SLOT_SIZE;
    ScriptStrRelease(ScriptStrFromIndex(ScriptSlotIndex(slot)));
    ScriptSetSlotIndex(slot, 0);
  }
}

// Only enlarges; a smaller or equal count succeeds without change. The new bytes must become valid
// string slots before the array is published.
bool CScriptStrArray::Grow(u32 slotCount) {
  const u32 old = GetSlotCount();
  if (slotCount <= old) return true;
  if (slotCount > SCRIPT_MAX_CONTAINER_SLOTS || !slots.Resize(static_cast<size_t>(slotCount) * SCRIPT_STR_SLOT_SIZE)) {
    return false;
  }
  InitSlots(old, slotCount);
  Publish();
  return true;
}

// Byte 4 of a slot is its owned mark, set to 1 beside the string's heap index.
void CScriptStrArray::InitSlots(u32 from, u32 to) {
  const u32 empty = ScriptStrIndex(ScriptStrEmpty());
  for (u32 i = from; i < to; ++i) {
    u8* slot = slots.Data() + i * SCRIPT_STR_SLOT_SIZE;
    ScriptSetSlotIndex(slot, empty);
    slot[4] = 1;
  }
}

bool CScriptStrArray::SlotForIndexGrowing(i32 i, u32& slot) {
  if (i < 0) {
    slot = 0;
    return true;
  }
  const u32 wanted = static_cast<u32>(i) + 1;
  if (wanted >= GetSlotCount() && !Grow(wanted + 1)) return false;
  slot = wanted;
  return true;
}

// Here n includes the reserved slot. Shrinking six slots with count 2 gives n = 3, so slots 3 to 5
// are released and then cut off. The release must come first, because Truncate only lowers the
// count and would lose the references.
bool CScriptStrArray::Resize(i32 count) {
  const u32 n = (count < 0 ? 0 : static_cast<u32>(count)) + 1;
  if (n < GetSlotCount()) {
    ReleaseSlots(n);
    slots.Truncate(n * SCRIPT_STR_SLOT_SIZE);
    Publish();
    return true;
  }
  return Grow(n);
}

// Compares by ScriptStrEqual from the reserved slot on, so the result is a slot number, one more
// than the element index.
i32 CScriptStrArray::Find(const TScriptStr* str) const {
  for (u32 i = 0; i < GetSlotCount(); ++i) {
    if (ScriptStrEqual(GetString(i), str)) return static_cast<i32>(i);
  }
  return -1;
}

// The raw copy is made before anything is released, so a failed allocation leaves this array as it
// was. Strings shared by both arrays survive ReleaseSlots because the source still holds its
// references. After the swap the new slots take their own references, and the old block is freed
// along with the local copy.
bool CScriptStrArray::CopyFrom(const CScriptStrArray& source) {
  if (&source == this) return true;
  TScriptPoolArray<u8> copy(pool);
  if (!copy.CopyFrom(source.slots)) return false;
  ReleaseSlots(0);
  slots.Swap(copy);
  ScriptAddSlotRefs(slots.Data(), GetSlotCount());
  Publish();
  return true;
}

// Writes the slot count, reserved slot included, then an owned mark and a string body for each
// slot.
void CScriptStrArray::Persist(CVXPersistStream& stream) {
  THandle saved = handle;
  stream.PersistUShort(saved, "base_handle");
  if (stream.loading) ScriptClaimSavedHandle(*this, saved);
  i32 count = static_cast<i32>(GetSlotCount());
  stream.PersistInt(count, "count");
  if (stream.loading) {
    if (count < 1 || static_cast<u32>(count) > SCRIPT_MAX_CONTAINER_SLOTS) ThrowPersistError(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u32>(count), 6);
    // Old strings are released before their slots are forgotten. The new slots are filled with 0,
    // the null string, so a throw partway through the loop leaves an array that can still be
    // destroyed.
    ReleaseSlots(0);
    slots.Clear();
    if (!slots.Resize(static_cast<size_t>(count) * SCRIPT_STR_SLOT_SIZE, 0)) {
      (void)slots.Resize(SCRIPT_STR_SLOT_SIZE, 0);  // the reserved slot, within the old memory
      Publish();
      ThrowPersistError(ERR_ALLOCFAIL);
    }
    Publish();
  }
  for (u32 i = 0; i < static_cast<u32>(count); ++i) {
    u8* slot = slots.Data() + i * SCRIPT_STR_SLOT_SIZE;
    i32 owned = 1;
    // Saving writes 1 here, so the else branch runs only when loading. It reads the value that
    // follows to keep the stream in step, then drops it.
    stream.PersistInt(owned, nullptr);
    if (owned == 1) {
      TScriptStr* str = stream.loading ? nullptr : ScriptStrFromIndex(ScriptSlotIndex(slot));
      ScriptPersistStrBody(stream, str);
      // The loaded string arrives with one reference, which passes to the slot.
      if (stream.loading) ScriptSetSlotIndex(slot, ScriptStrIndex(str));
    } else {
      // A slot without a string of its own: it holds the null string here.
      i32 pointer = 0;
      stream.PersistInt(pointer, nullptr);
    }
    slot[4] = 1;
  }
}

// --- type handlers ------------------------------------------------------------
i32 ScriptIntArrayConstruct(TScriptStack& s, const void*) {
  return PushNew<CScriptIntArray>(s, INTARRAY, nullptr);
}
// The operand is the slot of the value to copy. The copy gets its own storage and handle, so later
// changes to one array do not show in the other.
i32 ScriptIntArrayCopy(TScriptStack& s, const void* from) {
  return PushNew(s, INTARRAY, static_cast<CScriptIntArray*>(g_ScriptHeap.Get(ScriptSlotIndex(static_cast<const u8*>(from)), INTARRAY)));
}
i32 ScriptIntArrayDestroy(TScriptStack& s, const void*) { return DestroyValue<CScriptIntArray>(s, INTARRAY); }
i32 ScriptIntArrayPersist(TScriptStack& s, const void* operand) {
  return PersistValue<CScriptIntArray>(s, operand, INTARRAY, "IntArrayRef");
}
i32 ScriptStrArrayConstruct(TScriptStack& s, const void*) {
  return PushNew<CScriptStrArray>(s, STRARRAY, nullptr);
}
i32 ScriptStrArrayCopy(TScriptStack& s, const void* from) {
  return PushNew(s, STRARRAY, static_cast<CScriptStrArray*>(g_ScriptHeap.Get(ScriptSlotIndex(static_cast<const u8*>(from)), STRARRAY)));
}
i32 ScriptStrArrayDestroy(TScriptStack& s, const void*) { return DestroyValue<CScriptStrArray>(s, STRARRAY); }
i32 ScriptStrArrayPersist(TScriptStack& s, const void* operand) {
  return PersistValue<CScriptStrArray>(s, operand, STRARRAY, "StrArrayRef");
}
i32 ScriptStrMapConstruct(TScriptStack& s, const void*) { return PushNew<CScriptStrMap>(s, STRMAP, nullptr); }
i32 ScriptStrMapCopy(TScriptStack& s, const void* from) {
  return PushNew(s, STRMAP, static_cast<CScriptStrMap*>(g_ScriptHeap.Get(ScriptSlotIndex(static_cast<const u8*>(from)), STRMAP)));
}
i32 ScriptStrMapDestroy(TScriptStack& s, const void*) { return DestroyValue<CScriptStrMap>(s, STRMAP); }
i32 ScriptStrMapPersist(TScriptStack& s, const void* operand) {
  return PersistValue<CScriptStrMap>(s, operand, STRMAP, "StrMapRef");
}

// Arguments are listed left to right, while the handlers pop them from the last. "[" answers a
// reference, so that the element can be assigned to. Registration ends at the first error, and
// entries registered before it are not withdrawn here.
TErrorId RegisterScriptContainerFunctions(CScriptVM& vm) {
  struct TFunc {
    TScriptHandler handler;
    const char* name;
    TScriptType result;
    std::initializer_list<TScriptType> args;
  };
  const TFunc funcs[] = {
      {Assign<CScriptIntArray, INTARRAY>, "=", 0, {INTARRAY | REF, INTARRAY | REF}},
      {Index<CScriptIntArray, INTARRAY, SCRIPT_INT_SLOT_SIZE>, "[", INT | REF, {INTARRAY | REF, INT}},
      {Resize<CScriptIntArray, INTARRAY>, "IntArray::resize", 0, {INTARRAY | REF, INT}},
      {Size<CScriptIntArray, INTARRAY>, "IntArray::size", INT, {INTARRAY | REF}},
      {IntArrayFind, "IntArray::find", INT, {INTARRAY | REF, INT}},
      {Assign<CScriptStrArray, STRARRAY>, "=", 0, {STRARRAY | REF, STRARRAY | REF}},
      {Index<CScriptStrArray, STRARRAY, SCRIPT_STR_SLOT_SIZE>, "[", STR | REF, {STRARRAY | REF, INT}},
      {Resize<CScriptStrArray, STRARRAY>, "StrArray::resize", 0, {STRARRAY | REF, INT}},
      {Size<CScriptStrArray, STRARRAY>, "StrArray::size", INT, {STRARRAY | REF}},
      {StrArrayFind, "StrArray::find", INT, {STRARRAY | REF, STR}},
      {Assign<CScriptStrMap, STRMAP>, "=", 0, {STRMAP | REF, STRMAP | REF}},
      {StrMapIndex, "[", STR | REF, {STRMAP | REF, STR}},
      {StrMapSize, "StrMap::size", INT, {STRMAP | REF}},
      {StrMapErase, "StrMap::erase", 0, {STRMAP | REF, STR}},
      {StrMapExists, "StrMap::exists", BOOL, {STRMAP | REF, STR}},
  };
  for (const TFunc& f : funcs) {
    if (TErrorId err = vm.RegisterFunction(f.handler, f.name, f.result, f.args)) return err;
  }
  return nullptr;
}

// Must name the same handlers as the "[" entries in the table above, template arguments included,
// since a caller can recognise a call only by comparing the handler.
TScriptHandler ScriptContainerIndexHandler(u16 typeId) {
  switch (typeId) {
    case INTARRAY: return Index<CScriptIntArray, INTARRAY, SCRIPT_INT_SLOT_SIZE>;
    case STRARRAY: return Index<CScriptStrArray, STRARRAY, SCRIPT_STR_SLOT_SIZE>;
    case STRMAP: return StrMapIndex;
    default: return nullptr;
  }
}
