// The script functions of the map's groups and named templates: a group as
// a query, its size, spawning its templates onto the map or into a
// settlement's holder, spawning one named template, and thinning out or
// levelling a group by the game's difficulty.

#include "game/objects/GroupFunctions.h"

#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/PlaceNatives.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXGroupGame> g_GroupGame;

namespace {

constexpr i32 DIFFICULTY_EASY = 0;
constexpr i32 DIFFICULTY_NORMAL = 1;
constexpr i32 DIFFICULTY_HARD = 2;

void ReportNoGroup(const std::string& name, const char* function) {
  NoOpReport("Could not find group named '%s' in function '%s'. Check the spelling.", name.c_str(), function);
}

// A new list holding a copy of the spawned handles, in order.
ObjList* CopyOfSpawn(const ObjList& spawned) {
  ObjList* list = ScriptNewObjList();
  for (THandle handle : spawned.handles) list->handles.push_back(handle);
  return list;
}

// Group(str name): the group of the name, made and entered when absent.
i32 GroupGet(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  ScriptPushQuery(s, GroupNamed(name, true));
  return SCRIPT_CONTINUE;
}

// GetGroupSize(str name): its members, templates not counted; 0 for none.
i32 GroupGetSize(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const CVXGroupQuery* group = GroupNamed(name, false);
  s.Push<i32>(group ? static_cast<i32>(group->result.handles.size()) : 0);
  return SCRIPT_CONTINUE;
}

// SpawnGroup(str name): a new list of this spawn's copies.
i32 GroupSpawn(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CVXGroupQuery* group = GroupNamed(name, false);
  if (!group) {
    ReportNoGroup(name, "SpawnGroup");
    ScriptPushObjList(s, ScriptNewObjList());
    return SCRIPT_CONTINUE;
  }
  ScriptPushObjList(s, CopyOfSpawn(group->Spawn()));
  return SCRIPT_CONTINUE;
}

// SpawnGroupInHolder(str group, str settlement): the copies go into the
// holder of the first settlement of the name.
i32 GroupSpawnInHolder(TScriptStack& s, const void*) {
  const std::string settlement = NativePopText(s);
  const std::string name = NativePopText(s);
  CVXGroupQuery* group = GroupNamed(name, false);
  THandle holder = HANDLE_NONE;
  if (!group) {
    ReportNoGroup(name, "SpawnGroupInHolder");
  } else if ((holder = g_PlaceSettlements->HolderOfSettlement(settlement)) == HANDLE_NONE) {
    NoOpReport("Could not find settlement named '%s' in function 'SpawnGroupInHolder'. Check the spelling.",
               settlement.c_str());
  }
  if (!group || holder == HANDLE_NONE) {
    ScriptPushObjList(s, ScriptNewObjList());
    return SCRIPT_CONTINUE;
  }
  ScriptPushObjList(s, CopyOfSpawn(group->SpawnInHolder(holder)));
  return SCRIPT_CONTINUE;
}

// SpawnNamed(str name): a copy of the template the template named-objects
// registry knows by the name; the empty Obj when there is none.
i32 GroupSpawnNamed(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CVXNamedObjQuery* query = g_pTemplateNamedObjRegistry ? g_pTemplateNamedObjRegistry->GetNamedObj(name) : nullptr;
  if (!query || query->result.handles.empty() || !HandleGet(query->result.handles.front())) {
    NoOpReport("Could not find named object named '%s' in function 'SpawnNamed'. Check the spelling.", name.c_str());
    s.PushRef(TScriptObjRef{});
    return SCRIPT_CONTINUE;
  }
  const CHandleObject* copy = query->Spawn();
  s.PushRef(copy ? TScriptObjRef{copy->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

// How many of n members an easier game erases.
u32 ReducedShare(u32 n, i32 difficulty) {
  if (difficulty == DIFFICULTY_EASY) return 2 * n / 3;
  if (difficulty == DIFFICULTY_NORMAL) return n / 3;
  return 0;
}

// ReduceGroup(str name): erases the first non-hero units of the group, a
// share of its members by difficulty.
i32 GroupReduce(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CVXGroupQuery* group = GroupNamed(name, false);
  if (!group) {
    ReportNoGroup(name, "ReduceGroup");
    return SCRIPT_CONTINUE;
  }
  const u32 count = ReducedShare(static_cast<u32>(group->result.handles.size()), g_GroupGame->Difficulty());
  std::vector<THandle> doomed;
  for (THandle member : group->result.handles) {
    if (doomed.size() >= count) break;
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(member));
    if (unit && !(unit->dwFlags & MAPOBJ_HERO)) doomed.push_back(member);
  }
  for (THandle member : doomed) {
    // An earlier erase may have taken this one with it.
    auto* unit = ObjectCast<CVXUnit>(HandleGet(member));
    if (!unit) continue;
    group->Remove(unit);
    unit->Erase();
  }
  return SCRIPT_CONTINUE;
}

// ModLevel(str name, int easy, int normal, int hard): the group's units gain
// the levels of the game's difficulty.
i32 GroupModLevel(TScriptStack& s, const void*) {
  const i32 hard = s.Pop<i32>();
  const i32 normal = s.Pop<i32>();
  const i32 easy = s.Pop<i32>();
  const std::string name = NativePopText(s);
  CVXGroupQuery* group = GroupNamed(name, false);
  if (!group) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.Printf("\r\n ");
      log.PrintLine("Invalid group name");
    }
    return SCRIPT_CONTINUE;
  }
  const i32 byDifficulty[] = {easy, normal, hard};
  const i32 difficulty = g_GroupGame->Difficulty();
  if (difficulty >= DIFFICULTY_EASY && difficulty <= DIFFICULTY_HARD) group->ModLevel(byDifficulty[difficulty]);
  return SCRIPT_CONTINUE;
}

}  // namespace

void RegisterGroupFunctions(CScriptVM& vm) {
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  constexpr TScriptType LIST = SCRIPT_TYPE_OBJLIST;
  RegisterNative(vm, GroupGet, "Group", SCRIPT_TYPE_QUERY, {STR});
  RegisterNative(vm, GroupGetSize, "GetGroupSize", INT, {STR});
  RegisterNative(vm, GroupSpawn, "SpawnGroup", LIST, {STR});
  RegisterNative(vm, GroupSpawnInHolder, "SpawnGroupInHolder", LIST, {STR, STR});
  RegisterNative(vm, GroupSpawnNamed, "SpawnNamed", SCRIPT_TYPE_OBJ, {STR});
  RegisterNative(vm, GroupReduce, "ReduceGroup", VOID, {STR});
  RegisterNative(vm, GroupModLevel, "ModLevel", VOID, {STR, INT, INT, INT});
}
