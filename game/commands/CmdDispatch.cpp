#include "game/commands/CmdDispatch.h"

#include <algorithm>
#include <map>

#include "engine/core/ISqrt.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/QueryHooks.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXBasicGame.h"
#include "game/shell/ProgramMain.h"
#include "game/commands/TVXCmdInfo.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TPoint g_CmdGroupCentre;
std::string g_CmdParam;
std::string g_CmdRollover;
i32 g_CmdCanceled = 0;

namespace {

TVXCmdDispatchHooks g_DispatchHooks;

// Groups spread their point targets by 45 map units per square root of
// their members.
constexpr u32 SPREAD_STEP = 45;

u32 Spread(u32 count) { return count == 0 ? 0 : SPREAD_STEP * ISqrt(count - 1); }

TPoint ToPoint(TScriptPoint p) { return {p.x, p.y}; }
TScriptPoint ToScriptPoint(TPoint p) { return {p.x, p.y}; }

// A number of the game's synchronised generator, so that every machine
// draws alike; nothing is drawn without a game.
i32 SyncRange(i32 low, i32 high) { return g_Game ? g_Game->GetSyncRandom().Range(low, high) : low; }

i32 SubdivDelta() {
  const CHashIni* ini = g_Game && g_Game->constants ? g_Game->constants : g_ConstIni;
  i32 delta = 0;
  if (ini) (void)ini->GetInt("GamePlay", "SubdivDelta", delta);
  return delta;
}

THandle HolderOf(CHandleObject* object) {
  if (!(QueryGetFlags(object) & OBJFLAG_UNIT)) return HANDLE_NONE;
  const TVXObjListHooks& hooks = GetObjListHooks();
  return hooks.getHolder ? hooks.getHolder(object) : HANDLE_NONE;
}

// Whole map units; a distance past 32 bits is simply far.
u32 Distance(TScriptPoint a, TScriptPoint b) {
  const i64 dx = static_cast<i64>(a.x) - b.x;
  const i64 dy = static_cast<i64>(a.y) - b.y;
  const u64 square = static_cast<u64>(dx * dx + dy * dy);
  return square > 0xFFFFFFFFull ? 0xFFFFu : ISqrt(static_cast<u32>(square));
}

bool IsCommandEnabled(CHandleObject* object, const TVXCmdInfo& info) {
  const TVXObjListHooks& hooks = GetObjListHooks();
  return object && hooks.isCommandEnabled && hooks.isCommandEnabled(object, info.index);
}

// A point target for one member: units in a holder scatter at random within
// the spread, others keep their offset from the group's centre.
TPoint OffsetTargetPoint(CHandleObject* object, TPoint point, u32 spread) {
  const i32 s = static_cast<i32>(spread);
  if (HolderOf(object) != HANDLE_NONE) {
    point.x += SyncRange(-s, s);
    point.y += SyncRange(-s, s);
  } else {
    const TScriptPoint at = ObjListMapPos(object);
    point.x += at.x - g_CmdGroupCentre.x;
    point.y += at.y - g_CmdGroupCentre.y;
  }
  if (g_DispatchHooks.clampToMap) g_DispatchHooks.clampToMap(point);
  return point;
}

// The member's own command: on the target object, else at the point, else
// without a target; null when its class has no such method.
CVXCmd* MakeCommand(CHandleObject* object, const TVXCmdInfo& info, TPoint point, THandle target, u32 spread) {
  const TVXObjListHooks& hooks = GetObjListHooks();
  if (!hooks.createCommand) return nullptr;
  const char* method = info.method.c_str();
  if (target != HANDLE_NONE) {
    TVXCmdTarget onObject{ECmdTargetKind::OBJECT, {}, {target, 0}};
    if (CVXCmd* command = hooks.createCommand(object, method, onObject)) return command;
  }
  const TPoint at = info.offset ? OffsetTargetPoint(object, point, spread) : point;
  if (CVXCmd* command = hooks.createCommand(object, method, {ECmdTargetKind::POINT, ToScriptPoint(at), {}})) {
    return command;
  }
  return hooks.createCommand(object, method, {ECmdTargetKind::VOID, {}, {}});
}

void RunGroupScript(ObjList& group, const TVXCmdInfo& info, TPoint point, THandle target, bool replace, bool modifier,
                    i32 playerIndex) {
  ObjList members;
  for (THandle handle : group.handles) {
    if (IsCommandEnabled(HandleGet(handle), info)) members.handles.push_back(handle);
  }
  g_CmdParam = info.param;
  g_CmdRollover = info.rollover;
  (void)info.RunGroupDispatch(members, ToScriptPoint(point), target, replace, modifier, playerIndex);
  g_CmdParam.clear();
  g_CmdRollover.clear();
}

// ObjList::ExecCmd: the whole list is one group around its centre.
void ExecListCmd(ObjList& list, i32 cmdIndex, TScriptPoint point, THandle target, bool replace) {
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(cmdIndex) : nullptr;
  if (!info) return;
  g_CmdGroupCentre = ToPoint(ObjListCentre(list));
  DispatchCmdToGroup(list, *info, ToPoint(point), target, replace, false, -1);
}

void ExecListDefaultCmd(ObjList& list, TScriptPoint point, THandle target, bool replace, bool modifier) {
  DispatchDefaultCmd(list, ToPoint(point), target, replace, modifier, -1);
}

i32 FindCmdIndex(const char* name) { return g_CmdRegistry ? g_CmdRegistry->FindUICmdIndex(name) : -1; }

TScriptPoint MapObjPos(CHandleObject* object) {
  CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
  return mapObj ? ToScriptPoint(mapObj->GetPos()) : TScriptPoint{};
}

}  // namespace

const TVXCmdDispatchHooks& GetCmdDispatchHooks() { return g_DispatchHooks; }

void SetCmdDispatchHooks(const TVXCmdDispatchHooks& hooks) { g_DispatchHooks = hooks; }

void SplitSelectionIntoGroups(const ObjList& list, std::list<ObjList>& groups) {
  groups.clear();
  std::deque<THandle> left = list.handles.Queue();
  const u32 joinDistance = std::max<u32>(static_cast<u32>(std::max(SubdivDelta(), 0)),
                                         Spread(static_cast<u32>(list.handles.size())));
  while (!left.empty()) {
    ObjList& group = groups.emplace_front();
    (void)SyncRange(0, static_cast<i32>(left.size()) - 1);
    const THandle seed = left.front();
    left.pop_front();
    group.handles.push_back(seed);
    // A seed that is gone, or no map object, stands alone.
    CHandleObject* seedObject = HandleGet(seed);
    if (!ObjectCast<CVXMapObj>(seedObject)) continue;
    const THandle holder = HolderOf(seedObject);
    const TScriptPoint seedPos = ObjListMapPos(seedObject);
    std::deque<THandle> rest;
    for (THandle handle : left) {
      CHandleObject* object = HandleGet(handle);
      const bool joins = object && (QueryGetFlags(object) & OBJFLAG_UNIT) && HolderOf(object) == holder &&
                         Distance(ObjListMapPos(object), seedPos) <= joinDistance;
      if (joins) {
        group.handles.push_back(handle);
      } else {
        rest.push_back(handle);
      }
    }
    left.swap(rest);
  }
}

void DispatchCmdToGroup(ObjList& group, const TVXCmdInfo& info, TPoint point, THandle target, bool replace,
                        bool modifier, i32 playerIndex) {
  if (group.handles.empty()) return;
  for (THandle handle : group.handles) {
    CHandleObject* object = HandleGet(handle);
    if (object && (QueryGetFlags(object) & OBJFLAG_UNIT) && g_DispatchHooks.setUnitFlag) {
      g_DispatchHooks.setUnitFlag(object, OBJFLAG_PARTY);
    }
  }
  if (info.compiledGroupDispatch) {
    RunGroupScript(group, info, point, target, replace, modifier, playerIndex);
    return;
  }
  const u32 spread = Spread(static_cast<u32>(group.handles.size()));
  // A train command joins the queue behind what is there.
  const bool replaceQueue = info.train ? false : replace;
  const TVXObjListHooks& listHooks = GetObjListHooks();
  for (THandle handle : group.handles) {
    CHandleObject* object = HandleGet(handle);
    if (!IsCommandEnabled(object, info)) continue;
    CVXCmd* command = MakeCommand(object, info, point, target, spread);
    if (!command) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("%sCmd Not resolved to method", LOG_SEPARATOR);
      continue;
    }
    if (g_DispatchHooks.setCommandInfo) g_DispatchHooks.setCommandInfo(command, info);
    if (g_DispatchHooks.execCommand) {
      g_DispatchHooks.execCommand(object, command, replaceQueue);
    } else if (listHooks.addCommand) {
      listHooks.addCommand(object, command, false);
    }
  }
}

void DispatchCmdToObject(THandle object, const TVXCmdInfo& info, TPoint point, THandle target, bool replace,
                         bool modifier, i32 playerIndex) {
  ObjList group;
  group.handles.push_back(object);
  DispatchCmdToGroup(group, info, point, target, replace, modifier, playerIndex);
}

void DispatchDefaultCmd(const ObjList& list, TPoint point, THandle target, bool replace, bool modifier,
                        i32 playerIndex) {
  if (list.handles.empty() || !g_CmdRegistry) return;
  std::list<ObjList> groups;
  SplitSelectionIntoGroups(list, groups);
  for (ObjList& group : groups) {
    g_CmdGroupCentre = ToPoint(ObjListCentre(group));
    // One list per script class name, in name order, members in group order.
    std::map<std::string, ObjList> byClass;
    for (THandle handle : group.handles) {
      CVXMapObj* object = ObjectCast<CVXMapObj>(HandleGet(handle));
      if (!object || !object->GetScriptClass()) continue;
      byClass[object->GetScriptClass()->name].handles.push_back(handle);
    }
    for (auto& [name, members] : byClass) {
      CVXMapObj* acting = ObjectCast<CVXMapObj>(HandleGet(members.handles.front()));
      CVXMapObj* targetObject = ObjectCast<CVXMapObj>(HandleGet(target));
      const TVXTargetCmd resolved = g_CmdRegistry->ResolveTargetCmd(*acting, targetObject, point, modifier);
      if (resolved.info) DispatchCmdToGroup(members, *resolved.info, point, target, replace, modifier, playerIndex);
    }
  }
}

void InstallCmdDispatchHooks() {
  TVXObjListHooks hooks = GetObjListHooks();
  hooks.findCmdIndex = &FindCmdIndex;
  hooks.execCmd = &ExecListCmd;
  hooks.execDefaultCmd = &ExecListDefaultCmd;
  if (!hooks.getMapPos) hooks.getMapPos = &MapObjPos;
  SetObjListHooks(hooks);
}
