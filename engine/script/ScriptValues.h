#pragma once

#include <cstddef>
#include <cstring>

// Type words and value sizes, and the heap table with the script strings,
// come with this header.
#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptTypes.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

class CInterpreter;
class CVXPersistStream;
struct TScriptStack;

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

// String slot of the containers: u32 heap index of a TScriptStr, owned byte, spare byte.
inline constexpr u32 SCRIPT_STR_SLOT_SIZE = 6;

// What the bytes of a script memory that is no stack hold, for writes
// through references (references are bytes a script may have damaged, so a
// write must fit what lies where it lands).
enum class EScriptMemoryHolds : u8 {
  // One value of whatever type the engine lent the memory for (a result slot).
  ANY,
  // Plain values only (IntArray elements): a destructible value written
  // there would be owned by nobody, and the plain bytes it replaces would be
  // released as a heap index.
  PLAIN,
  // String slots of SCRIPT_STR_SLOT_SIZE bytes from offset 0, each starting
  // with a heap index (StrArray elements, StrMap values): only a str in
  // place of a whole slot's string, never plain bytes over a heap index.
  STR_SLOTS,
};

// Memory that script references may designate: an interpreter stack or the
// element memory of a container. The handle table holds the object; a
// reference {handle, offset} resolves to bytes + offset when the value fits
// inside size. Owners update bytes and size when the memory moves, so
// references survive growth.
class CScriptMemory : public CHandleObject {
  ZV_CLASS(CScriptMemory, CHandleObject)

 public:
  CScriptMemory() = default;
  // Forgets this memory in the resolver's cache of recent memories.
  ~CScriptMemory() override;

  u8* bytes = nullptr;
  u32 size = 0;
  // The stack record when this memory is an interpreter's stack: writes
  // through references must then respect its chain of destructible values.
  const TScriptStack* stack = nullptr;
  // What the bytes hold when this is no stack.
  EScriptMemoryHolds holds = EScriptMemoryHolds::ANY;
  // The entries of the resolver's cache that ever named this memory (bit
  // k: entry k): only those are looked at when it goes.
  u8 cachedIn = 0;
};

namespace script_memory_detail {
// The script memories most recently found under a few handles (one entry per
// handle modulo the size), so that resolving a reference usually skips the
// virtual class check. An entry only ever names a live memory: the
// destructor of CScriptMemory takes it out.
struct TCacheEntry {
  const CHandleObject* object = nullptr;
  CScriptMemory* memory = nullptr;
};
inline constexpr u32 CACHE_SIZE = 8;
extern TCacheEntry g_Cache[CACHE_SIZE];
// The class check behind a cache miss; caches what it finds.
CScriptMemory* MemoryUnderUncached(THandle handle, CHandleObject* object);

inline CScriptMemory* MemoryUnder(THandle handle) {
  CHandleObject* object = HandleGet(handle);
  const TCacheEntry& entry = g_Cache[handle % CACHE_SIZE];
  if (entry.object == object && object) return entry.memory;
  return MemoryUnderUncached(handle, object);
}

// The memory a reference designates when size bytes at its offset lie inside it.
inline CScriptMemory* RefMemory(const TScriptObjRef& ref, u32 size) {
  if (ref.handle == HANDLE_NONE) return nullptr;
  CScriptMemory* memory = MemoryUnder(ref.handle);
  if (!memory || !memory->bytes) return nullptr;
  if (ref.offset > memory->size || size > memory->size - ref.offset) return nullptr;
  return memory;
}
}  // namespace script_memory_detail

// The address a reference designates for a value of size bytes, or null when
// the handle names no script memory or the value does not lie inside it.
// For reading; writers use the two forms below.
inline u8* ScriptRefAddress(const TScriptObjRef& ref, u32 size) {
  CScriptMemory* memory = script_memory_detail::RefMemory(ref, size);
  return memory ? memory->bytes + ref.offset : nullptr;
}
// As ScriptRefAddress, for writing a plain value of size bytes: null also when
// the bytes would overwrite part of a destructible value on a stack or in
// string slots (its heap index would be lost with its storage, or a foreign
// index taken for it).
u8* ScriptRefPlainAddress(const TScriptObjRef& ref, u32 size);
// The start of a destructible value of typeId and size bytes (its heap index
// for SCRIPT_LINKED_SIZE) that a reference designates, for replacing the
// value; null when it does not resolve, on a stack when no destructible
// value of that type starts there, and in a memory that holds plain values
// or string slots when no value of that type starts there.
u8* ScriptRefLinkedAddress(const TScriptObjRef& ref, u16 typeId, u32 size = SCRIPT_LINKED_SIZE);
// The object a reference names (game objects), or null when it does not resolve.
inline CHandleObject* ScriptRefObject(const TScriptObjRef& ref) {
  return ref.handle == HANDLE_NONE ? nullptr : HandleGet(ref.handle);
}

// ---------------------------------------------------------------------------
// The running interpreter's stack as handlers see it, the stack pointer
// first. Values are packed little-endian bytes; the interpreter checks before
// each handler call that the handler's declared pops and pushes stay inside
// [base, end].
struct TScriptStack {
  u8* sp = nullptr;         // first free byte
  u8* base = nullptr;
  u8* end = nullptr;        // one past the last usable byte
  u8* chainHead = nullptr;  // link field of the topmost destructible value, or null
  THandle stackHandle = HANDLE_NONE;
  // Set by the linked pops when the top of the stack is not the expected
  // destructible value (damaged code); the interpreter then ends with an error.
  u8 fault = 0;
  // The interpreter whose stack this is, for good (its bindings keep it);
  // null for a stack of none (a tool's or a test's own).
  CInterpreter* interpreter = nullptr;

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
  // A point is x then y; a rectangle left, top, right, bottom.
  TScriptPoint PopPoint() {
    TScriptPoint p;
    p.y = Pop<i32>();
    p.x = Pop<i32>();
    return p;
  }
  void PushPoint(const TScriptPoint& p) {
    Push(p.x);
    Push(p.y);
  }
  TScriptRect PopRect() {
    TScriptRect r;
    r.bottom = Pop<i32>();
    r.right = Pop<i32>();
    r.top = Pop<i32>();
    r.left = Pop<i32>();
    return r;
  }
  void PushRect(const TScriptRect& r) {
    Push(r.left);
    Push(r.top);
    Push(r.right);
    Push(r.bottom);
  }

  // Destructible values: their payload, then the link (u16 distance back to
  // the previous link field, 0 = none; u16 type id). Most are a 4-byte heap
  // index (PushLinked/PopLinked); larger ones go by payload bytes.
  void PushLinked(u32 heapIndex, u16 typeId) { PushLinkedBytes(&heapIndex, 4, typeId); }
  void PushLinkedBytes(const void* payload, u32 payloadSize, u16 typeId);
  // Pops the topmost destructible value of payloadSize bytes, which must sit
  // at the top of the stack (its link field is the chain head), into payload;
  // else sets fault and answers false without popping.
  bool PopLinkedBytes(void* payload, u32 payloadSize);
  // Pops the topmost destructible value, which must sit at the top of the
  // stack (its link field is the chain head); else sets fault and answers 0
  // (the null value) without popping. The answer is its heap index: look it
  // up with its type (ScriptStrFromIndex...), which refuses foreign entries.
  u32 PopLinked();
  void PushStr(TScriptStr* str) { PushLinked(ScriptStrIndex(str), SCRIPT_TYPE_STR); }
  // The popped string's reference passes to the caller.
  TScriptStr* PopStr() { return ScriptStrFromIndex(PopLinked()); }
};

inline void TScriptStack::PushLinkedBytes(const void* payload, u32 payloadSize, u16 typeId) {
  u8* link = sp + payloadSize;
  const std::ptrdiff_t distance = chainHead ? link - chainHead : 0;
  if (distance < 0 || distance > 0xFFFF) {
    // Cannot happen on stacks within SCRIPT_MAX_STACK_BYTES; keep the chain sound anyway.
    fault = 1;
    return;
  }
  const u16 d = static_cast<u16>(distance);
  std::memcpy(sp, payload, payloadSize);
  std::memcpy(link, &d, 2);
  std::memcpy(link + 2, &typeId, 2);
  chainHead = link;
  sp += payloadSize + SCRIPT_LINK_SIZE;
}

inline bool TScriptStack::PopLinkedBytes(void* payload, u32 payloadSize) {
  u8* link = sp - SCRIPT_LINK_SIZE;
  if (sp - (payloadSize + SCRIPT_LINK_SIZE) < base || chainHead != link) {
    fault = 1;
    return false;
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
  sp = link - payloadSize;
  std::memcpy(payload, sp, payloadSize);
  return true;
}

inline u32 TScriptStack::PopLinked() {
  u32 index = 0;
  PopLinkedBytes(&index, 4);
  return index;
}

// The link below link in a chain of destructible values, null after the last.
template <class TByte>
[[gnu::always_inline]] inline TByte* ScriptChainNext(TByte* link) {
  u16 distance;
  std::memcpy(&distance, link, 2);
  return distance ? link - distance : nullptr;
}

// Whether [at, at + size) overlaps a destructible value of the stack's chain.
// Values lie below their links, newest highest: the walk stops at the first
// value that ends at or below at (links only ever point down inside the
// stack: pushes make them so, loading verifies them).
inline bool ScriptStackOverlapsChain(const TScriptStack& stack, const u8* at, u32 size) {
  for (const u8* link = stack.chainHead; link && link + SCRIPT_LINK_SIZE > at;) {
    if (link + SCRIPT_LINK_SIZE - SCRIPT_LINKED_SIZE < at + size) return true;
    link = ScriptChainNext(link);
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
// a type with a native-in handler takes what its handler reads (text for
// pstr and str), a reference is six bytes on the stack.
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

// The interpreter whose code calls the native running now, for the natives
// registered as reading it (ScriptReadsCurrent in ScriptRegistration.h) and
// whatever they call; null outside every script run. Runs set it for no
// other native, so read it only through ScriptCurrentInterpreter.
extern CInterpreter* g_CurrentInterpreter;
// Where a latent native leaves its sleep value; set around runs and
// restored afterwards.
extern i32* g_ScriptSleepOut;

#ifndef ZV_RELEASE
// Test builds: the current interpreter while script code runs and no native
// registered as reading it is being called (an address nothing lives at, so
// a stray direct read fails too).
inline CInterpreter* ScriptCurrentUnset() { return reinterpret_cast<CInterpreter*>(alignof(std::max_align_t)); }
// Reports a read of the current interpreter by a native not registered as
// reading it, and aborts.
[[noreturn]] void ScriptCurrentReadUnmarked();
#endif

// The current interpreter (see g_CurrentInterpreter). In Test builds a read
// from a native not registered as reading it aborts instead of answering
// some other interpreter or null.
inline CInterpreter* ScriptCurrentInterpreter() {
#ifndef ZV_RELEASE
  if (g_CurrentInterpreter == ScriptCurrentUnset()) ScriptCurrentReadUnmarked();
#endif
  return g_CurrentInterpreter;
}
