#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

// Loads and stores a value at any byte address (bytecode operands, stack
// slots): byte copies, so alignment never matters.
template <class T>
T ScriptLoad(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}
template <class T>
void ScriptStore(void* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

class CInterpreter;
class CVXPersistStream;
struct TScriptStack;

// The 16-bit script type word: type id in the low 8 bits, 0x100 reference,
// 0x200 out parameter (block headers only).
using TScriptType = u16;

inline constexpr TScriptType SCRIPT_TYPE_ID_MASK = 0x00FF;
inline constexpr TScriptType SCRIPT_TYPE_REF = 0x0100;
inline constexpr TScriptType SCRIPT_TYPE_OUT = 0x0200;
inline constexpr u16 SCRIPT_MAX_TYPE_ID = 63;

inline constexpr u16 ScriptTypeId(TScriptType type) { return type & SCRIPT_TYPE_ID_MASK; }
inline constexpr bool ScriptTypeIsRef(TScriptType type) { return (type & SCRIPT_TYPE_REF) != 0; }

// Type ids of the running game. The object types 20..46 share one set of
// handlers; their registrars live with the game objects.
enum EScriptTypeId : u16 {
  SCRIPT_TYPE_VOID = 0,
  SCRIPT_TYPE_INT = 1,
  SCRIPT_TYPE_FLOAT = 3,
  SCRIPT_TYPE_POINT = 6,
  SCRIPT_TYPE_BOOL = 7,
  SCRIPT_TYPE_RECT = 8,
  SCRIPT_TYPE_PSTR = 10,
  SCRIPT_TYPE_STR = 11,
  SCRIPT_TYPE_INTARRAY = 12,
  SCRIPT_TYPE_STRARRAY = 13,
  SCRIPT_TYPE_STRMAP = 14,
  SCRIPT_TYPE_OBJ = 20,
};

// Sizes of values on the stack.
inline constexpr u32 SCRIPT_REF_SIZE = 6;     // TScriptObjRef
inline constexpr u32 SCRIPT_LINKED_SIZE = 8;  // heap index + TScriptValueLink
inline constexpr u32 SCRIPT_LINK_SIZE = 4;    // TScriptValueLink
inline constexpr u32 SCRIPT_PSTR_SIZE = 256;
inline constexpr u32 SCRIPT_PSTR_MAX = 255;
// Link distances are 16 bits, so no stack may be larger.
inline constexpr u32 SCRIPT_MAX_STACK_BYTES = 0xFFFF;

// A reference: the object under a handle plus a byte offset. Six packed bytes
// on stacks and in saves (u16 handle, u32 offset, little-endian); read and
// write it with ScriptRefRead/ScriptRefWrite, never as a struct.
struct TScriptObjRef {
  THandle handle = HANDLE_NONE;
  u32 offset = 0;

  bool operator==(const TScriptObjRef&) const = default;
};

inline TScriptObjRef ScriptRefRead(const u8* at) {
  TScriptObjRef ref;
  std::memcpy(&ref.handle, at, 2);
  std::memcpy(&ref.offset, at + 2, 4);
  return ref;
}
inline void ScriptRefWrite(u8* at, const TScriptObjRef& ref) {
  std::memcpy(at, &ref.handle, 2);
  std::memcpy(at + 2, &ref.offset, 4);
}

struct TScriptPoint {
  i32 x = 0;
  i32 y = 0;
};

// Inclusive bounds.
struct TScriptRect {
  i32 left = 0;
  i32 top = 0;
  i32 right = 0;
  i32 bottom = 0;
};

// Memory that script references may designate: an interpreter stack or the
// element memory of a container. The handle table holds the object; a
// reference {handle, offset} resolves to bytes + offset when the value fits
// inside size. Owners update bytes and size when the memory moves, so
// references survive growth.
class CScriptMemory : public CHandleObject {
  ZV_CLASS(CScriptMemory, CHandleObject)

 public:
  u8* bytes = nullptr;
  u32 size = 0;
  // The stack record when this memory is an interpreter's stack: writes
  // through references must then respect its chain of destructible values.
  const TScriptStack* stack = nullptr;
};

// The address a reference designates for a value of size bytes, or null when
// the handle names no script memory or the value does not lie inside it.
// For reading; writers use the two forms below.
u8* ScriptRefAddress(const TScriptObjRef& ref, u32 size);
// As ScriptRefAddress, for writing a plain value of size bytes: null also when
// the bytes would overwrite part of a destructible value on a stack (its heap
// index would be lost with its storage, or a foreign index taken for it).
u8* ScriptRefPlainAddress(const TScriptObjRef& ref, u32 size);
// The heap index field of a destructible value of typeId that a reference
// designates, for replacing the value; null when it does not resolve or, on
// a stack, when no destructible value of that type starts there.
u8* ScriptRefLinkedAddress(const TScriptObjRef& ref, u16 typeId);
// The object a reference names (game objects), or null when it does not resolve.
inline CHandleObject* ScriptRefObject(const TScriptObjRef& ref) {
  return ref.handle == HANDLE_NONE ? nullptr : HandleGet(ref.handle);
}

// Cached string blocks stay poisoned under AddressSanitizer, so a string used
// after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZV_SCRIPT_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define ZV_SCRIPT_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define ZV_SCRIPT_POISON(at, size) ((void)(at), (void)(size))
#define ZV_SCRIPT_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

// ---------------------------------------------------------------------------
// The process-wide table of live heap values (strings and container storages).
// Stack slots and container slots hold a 32-bit index into it instead of a
// pointer, so the saved 8-byte layout keeps its size on 64-bit machines. Index
// 0 is the null value. Every entry remembers its type id: a lookup with the
// wrong type answers null, so a damaged slot can never reach a foreign object.
// It also keeps the memory of small strings: a freed block waits in a list of
// its size class for the next string of that class instead of going back to
// the pool, so the many short-lived strings of a script (literals, numbers
// made text, concatenations) skip the pool and its lock. Like the table, this
// serves the main thread only.
class CScriptHeap {
 public:
  // Index of the new entry, 0 when the table is full.
  u32 Add(void* object, u16 typeId) {
    u32 index = freeHead;
    if (index != 0) {
      freeHead = entries[index].nextFree;
    } else {
      index = Append();
      if (index == 0) return 0;
    }
    entries[index] = TEntry{object, 0, typeId};
    ++liveCount;
    return index;
  }
  // The object of index when it is live and of typeId, else null.
  void* Get(u32 index, u16 typeId) const {
    if (index >= entries.size()) return nullptr;
    const TEntry& e = entries[index];
    return e.typeId == typeId ? e.object : nullptr;
  }
  void Remove(u32 index) {
    if (index == 0 || index >= entries.size() || entries[index].typeId == 0) return;
    entries[index] = TEntry{nullptr, freeHead, 0};
    freeHead = index;
    --liveCount;
  }
  u32 GetLiveCount() const { return liveCount; }

  // A string block of at least bytes from the cache of its size class, else
  // from the default pool; null when the pool has no memory. Give it back
  // with FreeStrBlock and the same bytes.
  void* AllocStrBlock(u32 bytes) {
    const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
    if (sizeClass < STR_BLOCK_CLASSES && cachedCounts[sizeClass] != 0) {
      void* block = cachedBlocks[sizeClass][--cachedCounts[sizeClass]];
      ZV_SCRIPT_UNPOISON(block, (sizeClass + 1) * STR_BLOCK_GRAIN);
      return block;
    }
    return AllocStrBlockFromPool(bytes);
  }
  void FreeStrBlock(void* block, u32 bytes) {
    const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
    if (sizeClass < STR_BLOCK_CLASSES && cachedCounts[sizeClass] < STR_BLOCKS_PER_CLASS) {
      cachedBlocks[sizeClass][cachedCounts[sizeClass]++] = block;
      ZV_SCRIPT_POISON(block, (sizeClass + 1) * STR_BLOCK_GRAIN);
      return;
    }
    FreeStrBlockToPool(block);
  }
  // Blocks waiting in the cache.
  u32 GetCachedBlockCount() const;
  // Returns every cached block to the pool.
  void ReleaseCachedBlocks();

  // Most entries alive at once; beyond it allocation fails like an empty pool.
  static constexpr u32 MAX_ENTRIES = 1u << 24;
  // Blocks up to STR_BLOCK_GRAIN x STR_BLOCK_CLASSES bytes are cached, each
  // class holding at most STR_BLOCKS_PER_CLASS of them (about 300 KB in all).
  static constexpr u32 STR_BLOCK_GRAIN = 16;
  static constexpr u32 STR_BLOCK_CLASSES = 8;
  static constexpr u32 STR_BLOCKS_PER_CLASS = 512;

 private:
  struct TEntry {
    void* object;
    u32 nextFree;
    u16 typeId;  // 0 on a free entry
  };
  // Grows the table by one free entry; 0 when it is full.
  u32 Append();
  // The cache misses: a block of the whole size class (any string of the
  // class can reuse it), or of bytes beyond the cached classes.
  static void* AllocStrBlockFromPool(u32 bytes);
  static void FreeStrBlockToPool(void* block);

  std::vector<TEntry> entries{TEntry{nullptr, 0, 0}};
  u32 freeHead = 0;
  u32 liveCount = 0;
  // Each class a stack of cached blocks, the newest last. The links live
  // here rather than in the blocks, so the blocks can stay wholly poisoned.
  void* cachedBlocks[STR_BLOCK_CLASSES][STR_BLOCKS_PER_CLASS] = {};
  u32 cachedCounts[STR_BLOCK_CLASSES] = {};
};

extern CScriptHeap g_ScriptHeap;

// ---------------------------------------------------------------------------
// The refcounted script string. total size = capacity + 6 (as saved), at most
// 0xFFFF, so a string holds at most 65529 characters. The count 0xFFFF marks
// a string that is never freed (g_EmptyScriptStr); other strings hold at most
// 0xFFFE references: ScriptStrAddRef copies a string whose count is full.
// length is the position of the first NUL in text, kept so that no reader
// has to count: code that writes characters into a string (after
// ScriptStrMakeUnique) ends it with ScriptStrSetLength.
struct TScriptStr {
  u32 heapIndex;   // its entry in g_ScriptHeap
  u16 totalSize;   // capacity + 6
  u16 refCount;
  u16 length;
  char text[1];    // capacity + 1 characters, NUL-terminated, then a spare byte
};

inline constexpr u32 SCRIPT_STR_OVERHEAD = 6;
inline constexpr u32 SCRIPT_STR_MAX_TOTAL = 0xFFFF;
inline constexpr u32 SCRIPT_STR_MAX_LENGTH = SCRIPT_STR_MAX_TOTAL - SCRIPT_STR_OVERHEAD;
inline constexpr u16 SCRIPT_STR_IMMORTAL = 0xFFFF;

// A new string with the text (null = empty), count 1; null when the pool is
// exhausted or the text is longer than SCRIPT_STR_MAX_LENGTH.
TScriptStr* ScriptStrNew(const char* text);
TScriptStr* ScriptStrNewN(const char* text, u32 length);
// A new string of total size (at least 6) holding the empty text, count 1.
TScriptStr* ScriptStrAlloc(u32 totalSize);
// A new string of total size (at least 6) holding the first length
// characters of text, cut to its capacity; count 1. The characters past the
// text's NUL are undefined.
TScriptStr* ScriptStrAllocWith(u32 totalSize, const char* text, u32 length);
// Adds one reference and answers the string; at a full count it answers a
// new copy instead (null when that fails). Null passes through.
TScriptStr* ScriptStrAddRef(TScriptStr* str);
// Frees a string whose last reference is gone (ScriptStrRelease's slow path).
void ScriptStrFree(TScriptStr* str);
// Removes one reference and frees the string at 0. 1 while references remain,
// 0 when it was freed or null.
inline i32 ScriptStrRelease(TScriptStr* str) {
  if (!str) return 0;
  if (str->refCount == SCRIPT_STR_IMMORTAL) return 1;
  if (--str->refCount != 0) return 1;
  ScriptStrFree(str);
  return 0;
}
// Prepares a string for writing (see the value rules): the same string when
// it is unshared and big enough, else a new one of totalSize (0 = the current
// size) holding the old characters; the old one loses a reference. Null when
// the pool is exhausted (the old string keeps its reference then).
TScriptStr* ScriptStrMakeUnique(TScriptStr* str, u32 totalSize);
// Ends the text of a string being written after length characters (at most
// its capacity).
inline void ScriptStrSetLength(TScriptStr* str, u32 length) {
  str->text[length] = 0;
  str->length = static_cast<u16>(length);
}
// The text; the null string reads as "".
inline const char* ScriptStrText(const TScriptStr* str) { return str ? str->text : ""; }
inline u32 ScriptStrLength(const TScriptStr* str) { return str ? str->length : 0; }
// Whether two strings hold the same text (the null string reads as "").
inline bool ScriptStrEqual(const TScriptStr* a, const TScriptStr* b) {
  const u32 length = ScriptStrLength(a);
  return a == b || (length == ScriptStrLength(b) && std::memcmp(ScriptStrText(a), ScriptStrText(b), length) == 0);
}
// The string behind a slot's heap index; null for 0 or a non-string entry.
inline TScriptStr* ScriptStrFromIndex(u32 index) {
  return static_cast<TScriptStr*>(g_ScriptHeap.Get(index, SCRIPT_TYPE_STR));
}
inline u32 ScriptStrIndex(const TScriptStr* str) { return str ? str->heapIndex : 0; }
// The shared empty string of new container slots; made on first use, never freed.
TScriptStr* ScriptStrEmpty();

// ---------------------------------------------------------------------------
// The running interpreter's stack as handlers see it. The stack pointer is
// the first field: a handler receives this record where the original
// convention passed the address of the stack pointer. Values are packed
// little-endian bytes; the interpreter checks before each handler call that
// the handler's declared pops and pushes stay inside [base, end].
struct TScriptStack {
  u8* sp = nullptr;         // first free byte
  u8* base = nullptr;
  u8* end = nullptr;        // one past the last usable byte
  u8* chainHead = nullptr;  // link field of the topmost destructible value, or null
  THandle stackHandle = HANDLE_NONE;
  // Set by the linked pops when the top of the stack is not the expected
  // destructible value (damaged code); the interpreter then ends with an error.
  u8 fault = 0;

  template <class T>
  T Pop() {
    T value;
    sp -= sizeof(T);
    std::memcpy(&value, sp, sizeof(T));
    return value;
  }
  template <class T>
  void Push(const T& value) {
    std::memcpy(sp, &value, sizeof(T));
    sp += sizeof(T);
  }
  // A value below the top, offsetFromTop bytes under sp (no pop).
  template <class T>
  T Peek(u32 offsetFromTop) const {
    T value;
    std::memcpy(&value, sp - offsetFromTop, sizeof(T));
    return value;
  }
  TScriptObjRef PopRef() {
    sp -= SCRIPT_REF_SIZE;
    return ScriptRefRead(sp);
  }
  void PushRef(const TScriptObjRef& ref) {
    ScriptRefWrite(sp, ref);
    sp += SCRIPT_REF_SIZE;
  }
  bool PopBool() { return *--sp != 0; }
  void PushBool(bool value) { *sp++ = value ? 1 : 0; }

  // Destructible values: 4-byte heap index, then the link (u16 distance back
  // to the previous link field, 0 = none; u16 type id).
  void PushLinked(u32 heapIndex, u16 typeId);
  // Pops the topmost destructible value, which must sit at the top of the
  // stack (its link field is the chain head); else sets fault and answers 0
  // (the null value) without popping. The answer is its heap index: look it
  // up with its type (ScriptStrFromIndex...), which refuses foreign entries.
  u32 PopLinked();
  void PushStr(TScriptStr* str) { PushLinked(ScriptStrIndex(str), SCRIPT_TYPE_STR); }
  // The popped string's reference passes to the caller.
  TScriptStr* PopStr() { return ScriptStrFromIndex(PopLinked()); }
};

inline void TScriptStack::PushLinked(u32 heapIndex, u16 typeId) {
  u8* link = sp + 4;
  const std::ptrdiff_t distance = chainHead ? link - chainHead : 0;
  if (distance < 0 || distance > 0xFFFF) {
    // Cannot happen on stacks within SCRIPT_MAX_STACK_BYTES; keep the chain sound anyway.
    fault = 1;
    return;
  }
  const u16 d = static_cast<u16>(distance);
  std::memcpy(sp, &heapIndex, 4);
  std::memcpy(link, &d, 2);
  std::memcpy(link + 2, &typeId, 2);
  chainHead = link;
  sp += SCRIPT_LINKED_SIZE;
}

inline u32 TScriptStack::PopLinked() {
  u8* link = sp - SCRIPT_LINK_SIZE;
  if (sp - SCRIPT_LINKED_SIZE < base || chainHead != link) {
    fault = 1;
    return 0;
  }
  u16 distance;
  std::memcpy(&distance, link, 2);
  if (distance == 0) {
    chainHead = nullptr;
  } else if (link - distance >= base + SCRIPT_LINK_SIZE) {
    chainHead = link - distance;
  } else {
    fault = 1;
    chainHead = nullptr;
  }
  u32 index;
  std::memcpy(&index, sp - SCRIPT_LINKED_SIZE, 4);
  sp -= SCRIPT_LINKED_SIZE;
  return index;
}

// Whether [at, at + size) overlaps a destructible value of the stack's chain.
// Values lie below their links, newest highest: the walk stops at the first
// value that ends at or below at (links only ever point down inside the
// stack: pushes make them so, loading verifies them).
inline bool ScriptStackOverlapsChain(const TScriptStack& stack, const u8* at, u32 size) {
  for (const u8* link = stack.chainHead; link && link + SCRIPT_LINK_SIZE > at;) {
    if (link + SCRIPT_LINK_SIZE - SCRIPT_LINKED_SIZE < at + size) return true;
    u16 distance;
    std::memcpy(&distance, link, 2);
    link = distance ? link - distance : nullptr;
  }
  return false;
}

// Every handler: natives, type handlers, conversions and constant makers.
// operand is the instruction's constant (CONS_I: i32, CONS_F: double, CONS_B:
// byte, CONS_S: NUL-terminated text, all unaligned), the source address for
// copy handlers, the CVXPersistStream for persist handlers, else null. The
// result: 0 continue, 2 stop the script, other codes as the call kind says.
using TScriptHandler = i32 (*)(TScriptStack& stack, const void* operand);

// Handler results.
inline constexpr i32 SCRIPT_CONTINUE = 0;
inline constexpr i32 SCRIPT_LATENT_WAIT = 1;
inline constexpr i32 SCRIPT_STOP = 2;
inline constexpr i32 SCRIPT_LATENT_SUSPEND = 3;

// ---------------------------------------------------------------------------
// A C argument of an interpreter's construction: a typed argument array takes
// the place of a C va_list. A value is the raw bytes of its type (at most 16),
// text feeds types with a native-in handler (pstr, str), a reference is six
// bytes on the stack.
struct TScriptArg {
  enum class EKind : u8 { VALUE, TEXT, REF };

  EKind kind = EKind::VALUE;
  u8 size = 0;
  u8 bytes[16] = {};
  const char* text = nullptr;
  TScriptObjRef ref;

  static TScriptArg Int(i32 v) { return Bytes(&v, 4); }
  static TScriptArg Float(double v) { return Bytes(&v, 8); }
  static TScriptArg Bool(bool v) {
    const u8 b = v ? 1 : 0;
    return Bytes(&b, 1);
  }
  static TScriptArg Point(TScriptPoint p) {
    const i32 v[2] = {p.x, p.y};
    return Bytes(v, 8);
  }
  static TScriptArg Rect(TScriptRect r) {
    const i32 v[4] = {r.left, r.top, r.right, r.bottom};
    return Bytes(v, 16);
  }
  static TScriptArg Text(const char* t) {
    TScriptArg a;
    a.kind = EKind::TEXT;
    a.text = t;
    return a;
  }
  static TScriptArg Ref(TScriptObjRef r) {
    TScriptArg a;
    a.kind = EKind::REF;
    a.ref = r;
    return a;
  }
  static TScriptArg Bytes(const void* data, u32 n) {
    TScriptArg a;
    a.size = static_cast<u8>(n > 16 ? 16 : n);
    std::memcpy(a.bytes, data, a.size);
    return a;
  }
};

// Native-in: pushes the script value made from a C argument; false on failure.
using TScriptNativeIn = bool (*)(TScriptStack& stack, const TScriptArg& arg);
// Native-out: writes the value at `value` into the caller's buffer of
// bufferSize bytes; false when it does not fit or fails.
using TScriptNativeOut = bool (*)(const u8* value, void* buffer, u32 bufferSize);

// The running interpreter and its sleep value; set around runs and argument
// set-up and restored afterwards.
extern CInterpreter* g_CurrentInterpreter;
extern i32* g_ScriptSleepOut;
