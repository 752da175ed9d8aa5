#pragma once

#include "engine/script/ScriptValues.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjectScriptTypes.h"

class CScriptVM;

inline constexpr u32 SCRIPT_OBJLIST_SIZE = 14;
inline constexpr u32 SCRIPT_OBJLIST_PAYLOAD = SCRIPT_OBJLIST_SIZE - SCRIPT_LINK_SIZE;

// The value of the script type "ObjList": 14 packed bytes on the stack and in
// saved stacks, u16 handle, u32 offset, u32 index, then the link of every
// destructible value (u16 distance, u16 type id 23).
// - A free-standing list: handle 0xFFFF, offset 0 and the list's index in
//   g_ScriptHeap (ObjList::GetScriptIndex); the value holds one reference.
// - A list embedded in a game object: the owner's handle and the list's
//   offset inside it (ObjList::EmbedIn); the index is only a cache of the
//   lookup and is 0 after loading.
// Index 0 with handle 0xFFFF is the value without a list: it reads as empty.
struct TScriptObjListRef {
  THandle handle = HANDLE_NONE;
  u32 offset = 0;
  u32 index = 0;

  static TScriptObjListRef Read(const u8* payload);
  void Write(u8* payload) const;
  // The list the value names, null when none. A value with an owner finds
  // the list through its owner every time: the owner frees the list with
  // itself, so a cached index could name another list by then.
  ObjList* Resolve() const;
  // Resolve for the value whose payload starts at payload; the index of the
  // list found is stored back into the value.
  static ObjList* Get(u8* payload);
};

// The list an object reference (owner handle and offset) names: a list
// embedded there (ObjList::FindEmbedded), else null.
ObjList* ScriptObjRefList(const TScriptObjRef& ref);

// For natives. A new free-standing list of the script values (held by its
// values, count 0 until a value takes it).
ObjList* ScriptNewObjList();
// Pops an ObjList value and answers its list, null when it has none. The
// value's reference passes to the caller, who ends with ScriptReleaseObjList.
ObjList* ScriptPopObjList(TScriptStack& stack);
// Drops one reference of a popped list (null is accepted): an unowned list
// or one its values hold is freed at 0.
void ScriptReleaseObjList(ObjList* list);
// Pushes a value naming list with one new reference: an embedded list by
// its owner and offset, any other by its index. Null, or a list the heap
// has no room for, pushes the value without a list (an unheld new list is
// freed then).
void ScriptPushObjList(TScriptStack& stack, ObjList* list);

// The native-in handler of ObjList: the C argument (ObjListArg) carries a
// list pointer; pushes a value naming it with one new reference. The engine
// uses it to call scripts that take an ObjList (the group verifier and the
// group dispatch of a command). False for any other kind of argument.
bool PushObjListArg(TScriptStack& stack, const TScriptArg& arg);
// The C argument for PushObjListArg; null gives the value without a list.
TScriptArg ObjListArg(ObjList* list);

// A caller's list lent to a script run: holds one reference for as long as
// it lives, so the script's values never free the list, and gives it back
// without freeing (the caller owns the list).
class CObjListLend {
 public:
  explicit CObjListLend(ObjList& lent) : list(lent) { list.AddRef(); }
  ~CObjListLend() { --list.refcount; }
  CObjListLend(const CObjListLend&) = delete;
  CObjListLend& operator=(const CObjListLend&) = delete;

 private:
  ObjList& list;
};

// Registers the type "ObjList" (id 23, 14 bytes) with its five handlers and
// its native argument handlers; RegisterObjectScriptTypes calls it.
[[nodiscard]] TErrorId RegisterObjListType(CScriptVM& vm);
// The operators of the type, registered with the list functions
// (ObjListNatives.h): "=" (ObjList*, ObjList) copies the handles into a new
// list of the variable; "[" (ObjList, int) answers the object at a position,
// the empty object and a report when out of range.
i32 ScriptObjListAssign(TScriptStack& s, const void*);
i32 ScriptObjListIndex(TScriptStack& s, const void*);
