#include "game/objects/ScriptObjStoreBin.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

ObjList g_ScriptObjStoreBin;

namespace {

// The live script object under a handle; null when none.
CVXScriptObj* StoredObject(THandle handle) {
  CVXScriptObj* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
  return CVXScriptObj::IsDeadOrNull(object) ? nullptr : object;
}

// The bytes of one saved entry at least: its u16 handle.
constexpr u32 STORE_BIN_ENTRY_BYTES = 2;

// The map that was current when the bin was last added to or loaded: the
// map its objects belong to. Only compared, never followed.
const CVXMap* storeBinMap = nullptr;

// The bin's section and entries; PersistStoreBin empties the bin when a load fails.
void PersistStoreBinEntries(CVXPersistStream& stream);

}  // namespace

void PruneStoreBin() {
  g_ScriptObjStoreBin.handles.EraseIf([](THandle handle) { return StoredObject(handle) == nullptr; });
}

void AddToStoreBin(CVXScriptObj& object) {
  PruneStoreBin();
  g_ScriptObjStoreBin.Add(object.handle);
  storeBinMap = g_CurrentMap;
}

void RemoveFromStoreBin(CVXScriptObj& object) {
  (void)g_ScriptObjStoreBin.Remove(object.handle);
  PruneStoreBin();
}

CVXScriptObj* FindInStoreBin(const CVXScriptObj& like, const char* name) {
  PruneStoreBin();
  const CVXScriptClass* likeClass = like.GetScriptClass();
  CVXScriptObj* sameClass = nullptr;
  for (THandle handle : g_ScriptObjStoreBin.handles) {
    CVXScriptObj* object = StoredObject(handle);
    if (!object) continue;
    if (name && object->GetName() == name) return object;
    const CVXScriptClass* objectClass = object->GetScriptClass();
    if (likeClass && objectClass && objectClass->name == likeClass->name) sameClass = object;
  }
  return sameClass;
}

void PersistStoreBin(CVXPersistStream& stream) {
  if (!stream.loading) {
    PersistStoreBinEntries(stream);
    return;
  }
  try {
    PersistStoreBinEntries(stream);
  } catch (...) {
    // A refused load keeps nothing: its placeholders may name objects that
    // others own.
    g_ScriptObjStoreBin.handles = TObjListHandles::TQueue{};
    throw;
  }
}

namespace {

void PersistStoreBinEntries(CVXPersistStream& stream) {
  PruneStoreBin();
  TObjListHandles& handles = g_ScriptObjStoreBin.handles;
  {
    CVXPersistSection section(stream, "ScriptObjStoreBin");
    i32 count = static_cast<i32>(handles.size());
    {
      CVXPersistTag properties(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      handles.clear();
      storeBinMap = g_CurrentMap;
      if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u32>(count), STORE_BIN_ENTRY_BYTES);
    }
    for (i32 i = 0; i < count; ++i) {
      THandle handle = stream.loading ? HANDLE_NONE : handles[static_cast<u32>(i)];
      CVXPersistTag tag(stream, "object");
      stream.PersistUShort(handle, "list");
      if (stream.loading) handles.push_back(handle);
    }
  }
  for (u32 i = 0; i < handles.size(); ++i) {
    CVXScriptObj* object = stream.loading ? nullptr : StoredObject(handles[i]);
    PersistObjPointer(object, stream, "store_bin_obj");
    if (stream.loading) handles.Set(i, object ? object->handle : HANDLE_NONE);
  }
  if (stream.loading) {
    // A bin holds an object once: a save naming one twice keeps the first
    // entry, so that taking it out takes it out; empty entries go at once.
    std::vector<bool> seen(HANDLE_NONE + 1u, false);
    handles.EraseIf([&](THandle handle) {
      const bool repeat = seen[handle];
      seen[handle] = true;
      return repeat;
    });
    PruneStoreBin();
  }
}

}  // namespace

void ClearStoreBin() {
  // The entries go first, so a dying object's hooks meet an empty bin; each
  // handle is resolved again when its turn comes.
  const TObjListHandles::TQueue stored = g_ScriptObjStoreBin.handles.Queue();
  g_ScriptObjStoreBin.handles = TObjListHandles::TQueue{};
  storeBinMap = nullptr;
  for (THandle handle : stored) delete ObjectCast<CVXScriptObj>(HandleGet(handle));
}

void StoreBinMapDestroying(const CVXMap& map) {
  if (&map == storeBinMap) ClearStoreBin();
}

void DumpStoreBin() {
  std::string text = "\nStore bin contents:\n";
  i32 position = 0;
  for (THandle handle : g_ScriptObjStoreBin.handles) {
    if (handle == HANDLE_NONE) {
      AppendFormat(text, "[%d] : INVALID_HANDLE\n", position);
    } else {
      // The trace keeps the low 32 bits of the address, as wide as it prints.
      const auto address = static_cast<u32>(reinterpret_cast<uintptr_t>(HandleGet(handle)));
      AppendFormat(text, "[%d] : this=0x%08x handle=%d\n", position, address, static_cast<i32>(handle));
    }
    ++position;
  }
  DebugTrace("%s", text.c_str());
}

// ------------------------------------------------------------ script functions

namespace {

template <bool ADD>
i32 StoreBinChange(TScriptStack& s, const void*) {
  CVXScriptObj* object = ObjectCast<CVXScriptObj>(ScriptRefObject(s.PopRef()));
  if (!object) return SCRIPT_CONTINUE;
  if constexpr (ADD) {
    AddToStoreBin(*object);
  } else {
    RemoveFromStoreBin(*object);
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

void RegisterStoreBinBindings(CScriptVM& vm) {
  CScriptTables& tables = vm.GetTables();
  for (const auto& [function, name] : {std::pair{&StoreBinChange<true>, "Obj::AddToStoreBin"},
                                       std::pair{&StoreBinChange<false>, "Obj::RemoveFromStoreBin"}}) {
    if (TErrorId err = vm.RegisterFunction(function, name, SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJ})) {
      if (!tables.state) tables.state = err;
    }
  }
}
