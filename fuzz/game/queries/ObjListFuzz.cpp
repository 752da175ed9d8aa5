// Feeds bytes to the load of an object list (count, handles, owned flag,
// count of values) and, after a 2-byte handle word, to the load of an
// ObjList script value. A list that loads saves the same bytes again; a
// loaded value holds its list alone, and destroying it frees every list
// the load made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// Runs body on a load stream over bytes; false when the load throws.
template <class F>
bool Load(std::vector<u8>& bytes, F&& body, u32* used = nullptr) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  try {
    CVXPersistStreamLoad load;
    load.Attach(&file);
    body(load);
  } catch (const CVXPersistException&) {
    return false;
  }
  if (used) *used = file.GetPosition();
  return true;
}

std::vector<u8> Save(ObjList& list) {
  std::vector<u8> buffer(16 + list.handles.size() * 2);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  list.Persist(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

bool InitVm() {
  GetLog().enabled = 0;
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions};
  return g_ScriptVM.Init(registrars, 2, nullptr) == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool ready = InitVm();
  if (!ready) __builtin_trap();
  HandleTableReset();

  std::vector<u8> bytes(data, data + size);
  ObjList list;
  u32 used = 0;
  if (Load(bytes, [&](CVXPersistStream& s) { list.Persist(s); }, &used)) {
    if (Save(list) != std::vector<u8>(data, data + used)) __builtin_trap();
  }

  if (size < 2) return 0;
  const u32 liveBefore = g_ScriptHeap.GetLiveCount();
  u8 stackBytes[64] = {};
  TScriptStack stack;
  stack.base = stack.sp = stackBytes;
  stack.end = stackBytes + sizeof stackBytes;
  TScriptObjListRef value;
  std::memcpy(&value.handle, data, 2);
  value.index = 0x7FFF;  // whatever the saved index was is never trusted
  u8 payload[SCRIPT_OBJLIST_PAYLOAD];
  value.Write(payload);
  stack.PushLinkedBytes(payload, sizeof payload, SCRIPT_TYPE_OBJLIST);
  std::vector<u8> rest(data + 2, data + size);
  const TScriptHandler persist = g_ScriptVM.GetHandler(ScriptTypeSlot(SCRIPT_TYPE_OBJLIST, SCRIPT_SLOT_PERSIST));
  Load(rest, [&](CVXPersistStream& s) { persist(stack, &s); });
  const TScriptObjListRef loaded = TScriptObjListRef::Read(stack.sp - SCRIPT_OBJLIST_SIZE);
  ObjList* held = loaded.Resolve();
  if (value.handle != HANDLE_NONE && (held || loaded.index != 0)) __builtin_trap();
  if (held && held->refcount != 1) __builtin_trap();
  g_ScriptVM.GetHandler(ScriptTypeSlot(SCRIPT_TYPE_OBJLIST, SCRIPT_SLOT_DESTROY))(stack, nullptr);
  if (stack.sp != stack.base || stack.fault || g_ScriptHeap.GetLiveCount() != liveBefore) __builtin_trap();
  return 0;
}
