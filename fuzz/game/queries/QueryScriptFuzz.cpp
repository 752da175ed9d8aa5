// Feeds a Query script value (2-byte handle, 4-byte offset, as a saved
// script stack holds it) and, after those 6 bytes, saved name registries
// and query lists. The value is copied, assigned to a variable and
// destroyed through the type's handlers: a value resolves only to a query,
// and every reference it took is given back, so each loaded query's count
// ends where the load left it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "fuzz/game/queries/QueryFuzzLoad.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"
#include "zovm/file/CLog.h"

namespace {

constexpr size_t VALUE_BYTES = 6;

// The count of every query in the registries, the computed lists and the
// party's place.
std::map<CVXAQuery*, i32> Counts() {
  std::map<CVXAQuery*, i32> counts;
  for (CVXNameRegistry* registry : {g_pGroupRegistry, g_pNamedObjRegistry, g_pTemplateNamedObjRegistry}) {
    if (!registry) continue;
    for (CVXGroupQuery* query : registry->GetQueries()) counts[query] = query->refcount;
  }
  for (const TVXQueryListInfo& info : GetComputedQueryLists()) {
    for (CVXComplexQuery* query : *info.list) counts[query] = query->refcount;
  }
  if (g_PartyQuery) counts[g_PartyQuery] = g_PartyQuery->refcount;
  return counts;
}

void Handle(EScriptTypeSlot which, TScriptStack& stack, const void* operand) {
  g_ScriptVM.GetHandler(ScriptTypeSlot(SCRIPT_TYPE_QUERY, which))(stack, operand);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size < VALUE_BYTES || size > (1u << 16)) return 0;
  static const bool ready = [] {
    GetLog().enabled = 0;
    const TClassRegistrar classes[] = {&RegisterQueryClasses};
    CreateClassRegistry(classes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes};
    return g_ScriptVM.Init(registrars, 1, nullptr) == nullptr;
  }();
  if (!ready) __builtin_trap();
  static u32 checksum = 0;
  static CGameTimers* processTimers = new CGameTimers(&checksum);  // kept to the end on purpose
  HandleTableReset();
  checksum = 0;
  processTimers->Reset();
  g_GameTimers = processTimers;

  std::vector<u8> bytes(data + VALUE_BYTES, data + size);
  if (FuzzLoadNameRegistries(bytes)) {
    const std::map<CVXAQuery*, i32> before = Counts();
    TScriptQuery saved;
    std::memcpy(&saved.handle, data, 2);
    std::memcpy(&saved.offset, data + 2, 4);
    CVXAQuery* named = saved.Resolve();
    if (named && (ObjectCast<CVXAQuery>(HandleGet(saved.handle)) != named || saved.offset != 0)) __builtin_trap();

    u8 stackBytes[64] = {};
    TScriptStack stack;
    stack.base = stack.sp = stackBytes;
    stack.end = stackBytes + sizeof stackBytes;
    // A variable, then a copy of the saved value assigned to it.
    Handle(SCRIPT_SLOT_CONSTRUCT, stack, nullptr);
    u8 payload[SCRIPT_QUERY_PAYLOAD];
    saved.Write(payload);
    Handle(SCRIPT_SLOT_COPY, stack, payload);
    const TScriptQuery copy = TScriptQuery::Read(stack.sp - SCRIPT_QUERY_SIZE);
    if (copy.offset != 0 || (copy.handle != HANDLE_NONE) != (named != nullptr)) __builtin_trap();
    // A query the save counts for nobody goes with the last value's
    // reference, as any query does; the others must end as they were.
    const auto found = named ? before.find(named) : before.end();
    const bool counted = !named || (found != before.end() && found->second >= 1);
    if (found != before.end() && named->refcount != found->second + 1) __builtin_trap();
    // "=" takes the copy's reference: the variable must be addressable, so
    // the stack is lent as script memory for the reference.
    CScriptMemory memory;
    memory.bytes = stackBytes;
    memory.size = sizeof stackBytes;
    memory.stack = &stack;
    HandleAllocAsync(&memory.handle, &memory);
    u8 value[SCRIPT_QUERY_PAYLOAD];
    if (!stack.PopLinkedBytes(value, sizeof value)) __builtin_trap();
    stack.PushRef({memory.handle, 0});
    stack.PushLinkedBytes(value, sizeof value, SCRIPT_TYPE_QUERY);
    ScriptQueryAssign(stack, nullptr);
    if (TScriptQuery::Read(stackBytes).Resolve() != named) __builtin_trap();
    Handle(SCRIPT_SLOT_DESTROY, stack, nullptr);
    HandleFree(memory.handle);
    if (stack.sp != stack.base || stack.fault) __builtin_trap();
    if (counted && Counts() != before) __builtin_trap();
  }
  ClearNameRegistries();
  g_GameTimers = nullptr;
  return 0;
}
