/*
 * Implements a list of object handles that scripts and game objects can both hold. A list is
 * reached either through an index in the script heap, made on first request, or through a table in
 * this file keyed by owner handle and byte offset. The destructor takes the list out of both, so
 * neither can hand out a pointer to a deleted list.
 */
#include "game/objects/ObjList.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptStr.h"
#include "game/objects/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The lists declared embedded in game objects, by owner handle and offset.
using TEmbeddedKey = std::pair<THandle, u32>;
std::map<TEmbeddedKey, ObjList*>& EmbeddedLists() {
  static std::map<TEmbeddedKey, ObjList*> lists;
  return lists;
}

}  // namespace

ObjList::~ObjList() {
  g_ScriptHeap.Remove(scriptIndex);
  LeaveOwner();
}

void ObjList::LeaveOwner() {
  if (embedOwner == HANDLE_NONE) return;
  auto it = EmbeddedLists().find({embedOwner, embedOffset});
  // Another list may have been declared at the same owner and offset since, so the entry is erased
  // only while it still points to this one.
  if (it != EmbeddedLists().end() && it->second == this) EmbeddedLists().erase(it);
  embedOwner = HANDLE_NONE;
}

void ObjList::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "objlist");
    u32 count = static_cast<u32>(handles.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      stream.CheckCount(count, 2);
      handles.clear();
      for (u32 i = 0; i < count; ++i) {
        CVXPersistTag tag(stream, "object");
        THandle handle = 0xFFFF;
        stream.PersistHandle(handle, "obj_handle");
        handles.push_back(handle);
      }
    } else {
      for (THandle& handle : handles) {
        CVXPersistTag tag(stream, "object");
        stream.PersistHandle(handle, "obj_handle");
      }
    }
  }
  stream.PersistInt(owned, "owned");
  stream.PersistInt(refcount, "refcount");
}

bool ObjList::Release() {
  --refcount;
  // An owned list outlives count 0 unless heldByValues is set. After an answer of false the
  // pointer must not be used again.
  if (refcount <= 0 && (owned == 0 || heldByValues)) {
    delete this;
    return false;
  }
  return true;
}

bool ObjList::Contains(THandle handle) const { return std::find(handles.begin(), handles.end(), handle) != handles.end(); }

void ObjList::AddList(const ObjList& other) {
  // With other == this every handle is held already, so nothing is appended
  // to the queue being read.
  for (THandle handle : other.handles) {
    if (!Contains(handle)) handles.push_back(handle);
  }
}

u32 ObjList::GetScriptIndex() {
  if (scriptIndex == 0) scriptIndex = g_ScriptHeap.Add(this, SCRIPT_TYPE_OBJLIST);
  return scriptIndex;
}

ObjList* ObjList::FromScriptIndex(u32 index) {
  return static_cast<ObjList*>(g_ScriptHeap.Get(index, SCRIPT_TYPE_OBJLIST));
}

void ObjList::EmbedIn(THandle owner, u32 offset) {
  // The old entry has to go before the key is overwritten, or it would stay in the table and
  // dangle once the list dies.
  LeaveOwner();
  owned = 1;
  embedOwner = owner;
  embedOffset = offset;
  if (owner != HANDLE_NONE) EmbeddedLists()[{owner, offset}] = this;
}

ObjList* ObjList::FindEmbedded(THandle owner, u32 offset) {
  // An entry leaves the table with its list, not with its owner, so the owner's handle is checked
  // first.
  if (owner == HANDLE_NONE || !HandleGet(owner)) return nullptr;
  auto it = EmbeddedLists().find({owner, offset});
  return it == EmbeddedLists().end() ? nullptr : it->second;
}
