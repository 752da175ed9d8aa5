#include "game/queries/ObjListScript.h"

#include <cstring>
#include <memory>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"

#include "zovm/base/SyncGuard.h"

TScriptObjListRef TScriptObjListRef::Read(const u8* payload) {
  TScriptObjListRef ref;
  std::memcpy(&ref.handle, payload, 2);
  std::memcpy(&ref.offset, payload + 2, 4);
  std::memcpy(&ref.index, payload + 6, 4);
  return ref;
}

void TScriptObjListRef::Write(u8* payload) const {
  std::memcpy(payload, &handle, 2);
  std::memcpy(payload + 2, &offset, 4);
  std::memcpy(payload + 6, &index, 4);
}

ObjList* TScriptObjListRef::Resolve() const {
  if (handle != HANDLE_NONE) return ScriptObjRefList({handle, offset});
  return ObjList::FromScriptIndex(index);
}

ObjList* TScriptObjListRef::Get(u8* payload) {
  TScriptObjListRef ref = Read(payload);
  ObjList* list = ref.Resolve();
  if (list && ref.index != list->GetScriptIndex()) {
    ref.index = list->GetScriptIndex();
    ref.Write(payload);
  }
  return list;
}

ObjList* ScriptObjRefList(const TScriptObjRef& ref) { return ObjList::FindEmbedded(ref.handle, ref.offset); }

ObjList* ScriptNewObjList() {
  auto* list = new ObjList;
  list->heldByValues = 1;
  return list;
}

ObjList* ScriptPopObjList(TScriptStack& stack) {
  u8 payload[SCRIPT_OBJLIST_PAYLOAD];
  if (!stack.PopLinkedBytes(payload, sizeof payload)) return nullptr;
  return TScriptObjListRef::Read(payload).Resolve();
}

void ScriptReleaseObjList(ObjList* list) {
  if (list) list->Release();
}

namespace {

// A value naming list, which gains one reference: an embedded list by its
// owner and offset, any other by its index. Null, or a list the heap has no
// room for, gives the value without a list (an unheld new list is freed then).
TScriptObjListRef HoldList(ObjList* list) {
  TScriptObjListRef ref;
  if (!list) return ref;
  ref.index = list->GetScriptIndex();
  if (ref.index == 0) {
    if (list->refcount <= 0 && list->heldByValues) delete list;
    return ref;
  }
  list->AddRef();
  ref.handle = list->GetOwner();
  if (ref.handle != HANDLE_NONE) ref.offset = list->GetOwnerOffset();
  return ref;
}

void PushValue(TScriptStack& stack, const TScriptObjListRef& ref) {
  u8 payload[SCRIPT_OBJLIST_PAYLOAD];
  ref.Write(payload);
  stack.PushLinkedBytes(payload, sizeof payload, SCRIPT_TYPE_OBJLIST);
}

}  // namespace

void ScriptPushObjList(TScriptStack& stack, ObjList* list) { PushValue(stack, HoldList(list)); }

bool PushObjListArg(TScriptStack& stack, const TScriptArg& arg) {
  ObjList* list = nullptr;
  if (arg.kind != TScriptArg::EKind::VALUE || arg.size != sizeof list) return false;
  std::memcpy(&list, arg.bytes, sizeof list);
  ScriptPushObjList(stack, list);
  return true;
}

TScriptArg ObjListArg(ObjList* list) { return TScriptArg::Bytes(&list, sizeof list); }

namespace {

i32 ObjListConstruct(TScriptStack& s, const void*) {
  ScriptPushObjList(s, ScriptNewObjList());
  return SCRIPT_CONTINUE;
}

// A copy shares the list: one more reference, the payload as it was (with
// the index of the list found).
i32 ObjListCopy(TScriptStack& s, const void* from) {
  TScriptObjListRef ref = TScriptObjListRef::Read(static_cast<const u8*>(from));
  if (ObjList* list = ref.Resolve()) {
    list->AddRef();
    ref.index = list->GetScriptIndex();
  }
  PushValue(s, ref);
  return SCRIPT_CONTINUE;
}

i32 ObjListDestroy(TScriptStack& s, const void*) {
  ScriptReleaseObjList(ScriptPopObjList(s));
  return SCRIPT_CONTINUE;
}

i32 ObjListTruth(TScriptStack& s, const void*) {
  ObjList* list = ScriptPopObjList(s);
  const bool held = list && !list->handles.empty();
  ScriptReleaseObjList(list);
  return held ? 1 : 0;
}

// Section "ObjListReference": a free-standing list is written whole (so
// values that shared a list load with lists of their own); a list of an
// owner is found again through the owner after loading. A loaded list keeps
// its handles and stored owned flag; its count is set to 1, the one value
// that holds it, since no other value can share it.
i32 ObjListPersist(TScriptStack& s, const void* operand) {
  auto& stream = *static_cast<CVXPersistStream*>(const_cast<void*>(operand));
  u8* const payload = s.sp - SCRIPT_OBJLIST_SIZE;
  TScriptObjListRef ref = TScriptObjListRef::Read(payload);
  CVXPersistSection section(stream, "ObjListReference");
  CVXPersistSection inner(stream, "ObjList");
  if (!stream.loading) {
    if (ref.handle == HANDLE_NONE) {
      ObjList none;  // the value without a list saves as an empty list
      ObjList* list = ref.Resolve();
      stream.PersistEmbedded(list ? *list : none, "plistrefobj");
    }
    return SCRIPT_CONTINUE;
  }
  ref.index = 0;
  ref.Write(payload);
  if (ref.handle != HANDLE_NONE) return SCRIPT_CONTINUE;
  std::unique_ptr<ObjList> list(ScriptNewObjList());
  stream.PersistEmbedded(*list, "plistrefobj");
  list->refcount = 0;
  HoldList(list.release()).Write(payload);
  return SCRIPT_CONTINUE;
}

// An ObjList cannot be handed back to C code as a value.
bool ObjListToNative(const u8*, void*, u32) { return false; }

}  // namespace

// "=" (ObjList*, ObjList): the variable gets a new list of its own with a
// copy of the right-hand handles; the list it held loses its reference.
i32 ScriptObjListAssign(TScriptStack& s, const void*) {
  ObjList* source = ScriptPopObjList(s);
  if (u8* at = ScriptRefLinkedAddress(s.PopRef(), SCRIPT_TYPE_OBJLIST, SCRIPT_OBJLIST_SIZE)) {
    ObjList* old = TScriptObjListRef::Get(at);
    ObjList* copy = ScriptNewObjList();
    if (source) copy->handles = source->handles;
    HoldList(copy).Write(at);
    ScriptReleaseObjList(old);
  }
  ScriptReleaseObjList(source);
  return SCRIPT_CONTINUE;
}

// "[" (ObjList, int): the object at the position, offset 0.
i32 ScriptObjListIndex(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  ObjList* list = ScriptPopObjList(s);
  TScriptObjRef object;
  if (list && index >= 0 && static_cast<u32>(index) < list->handles.size()) {
    object.handle = list->handles[static_cast<u32>(index)];
  } else {
    NoOpReport("ObjList::[] : index [%d] out of range", index);
  }
  s.PushRef(object);
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}

TErrorId RegisterObjListType(CScriptVM& vm) {
  if (TErrorId err = vm.RegisterType("ObjList", SCRIPT_TYPE_OBJLIST, SCRIPT_OBJLIST_SIZE, ObjListConstruct,
                                     ObjListCopy, ObjListDestroy, ObjListTruth, ObjListPersist)) {
    return err;
  }
  vm.SetTypeNativeHandlers(SCRIPT_TYPE_OBJLIST, PushObjListArg, ObjListToNative);
  vm.SetTypeHeapIndexed(SCRIPT_TYPE_OBJLIST);
  return nullptr;
}
