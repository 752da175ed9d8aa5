#include "game/commands/CmdDispatch.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/core/ISqrt.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/SharedRoutes.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/commands/TVXCmdInfo.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TPoint g_CmdGroupCentre;
std::string g_CmdParam;
std::string g_CmdRollover;
i32 g_CmdCanceled = 0;

namespace {

// The unit flag (the unit's own word, not the object's) of a unit that was
// given an order.
constexpr u32 UNITFLAG_UNDER_ORDERS = 0x80000;

// Groups spread their point targets by 45 map units per square root of
// their members.
constexpr u32 SPREAD_STEP = 45;

u32 Spread(u32 count) { return count == 0 ? 0 : SPREAD_STEP * ISqrt(count - 1); }

TPoint ToPoint(TScriptPoint p) { return {p.x, p.y}; }
TScriptPoint ToScriptPoint(TPoint p) { return {p.x, p.y}; }

// A number of the game's synchronised generator, so that every machine
// draws alike; nothing is drawn without a game.
i32 SyncRange(i32 low, i32 high) { return g_CmdGame->SyncRange(low, high); }

i32 SubdivDelta() {
  const CHashIni* ini = g_CmdGame->Constants();
  i32 delta = 0;
  if (ini) (void)ini->GetInt("GamePlay", "SubdivDelta", delta);
  return delta;
}

THandle HolderOf(CHandleObject* object) {
  if (!(QueryGetFlags(object) & OBJFLAG_UNIT)) return HANDLE_NONE;
  return g_ObjListObjects->GetHolder(object);
}

bool IsCommandEnabled(CHandleObject* object, const TVXCmdInfo& info) {
  return object && g_ObjListObjects->IsCommandEnabled(object, info.index);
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
  g_CmdObjects->ClampToMap(point);
  return point;
}

struct TMadeCommand {
  CVXCmd* command = nullptr;
  ECmdTargetKind kind = ECmdTargetKind::VOID;
  // The member's own target of a command at a point.
  TPoint point{0, 0};
};

// The member's own command: on the target object, else at the point, else
// without a target; none when its class has no such method.
TMadeCommand MakeCommand(CHandleObject* object, const TVXCmdInfo& info, TPoint point, THandle target, u32 spread) {
  IVXObjListObjects& objects = g_ObjListObjects.Get();
  const char* method = info.method.c_str();
  if (target != HANDLE_NONE) {
    TVXCmdTarget onObject{ECmdTargetKind::OBJECT, {}, {target, 0}};
    if (CVXCmd* command = objects.CreateCommand(object, method, onObject)) return {command, ECmdTargetKind::OBJECT};
  }
  const TPoint at = info.offset ? OffsetTargetPoint(object, point, spread) : point;
  if (CVXCmd* command = objects.CreateCommand(object, method, {ECmdTargetKind::POINT, ToScriptPoint(at), {}})) {
    return {command, ECmdTargetKind::POINT, at};
  }
  return {objects.CreateCommand(object, method, {ECmdTargetKind::VOID, {}, {}}), ECmdTargetKind::VOID};
}

void DeleteCommand(CVXCmd* command) {
  g_CmdObjects->DeleteCommand(command);
}

bool Accepts(CHandleObject* object, CVXCmd* command) {
  return g_CmdObjects->AcceptCommand(object, command);
}

// The owner object of the holder the group's first member is in, when that
// member is a unit inside one.
CHandleObject* GroupHolderOwner(CHandleObject* first) {
  const THandle holder = first ? HolderOf(first) : HANDLE_NONE;
  if (holder == HANDLE_NONE) return nullptr;
  return g_CmdObjects->GetHolderOwner(holder);
}

// Ground that nobody may unboard onto.
constexpr u8 GROUND_NO_UNBOARD = 13;

// Whether units inside the holder of holderOwner may follow an order of
// this kind; unboard tells whether they must leave the holder first.
bool CanLeaveHolder(CHandleObject* holderOwner, ECmdTargetKind kind, THandle target, TPoint point, bool& unboard) {
  unboard = true;
  switch (kind) {
    case ECmdTargetKind::VOID:
      return false;
    case ECmdTargetKind::POINT:
      return g_CmdObjects->GroundAt(point) != GROUND_NO_UNBOARD;
    case ECmdTargetKind::OBJECT: {
      CHandleObject* targetObject = HandleGet(target);
      if (!targetObject) return false;
      if (g_CmdObjects->IsWaterUnit(targetObject)) return false;
      if (!(QueryGetFlags(targetObject) & OBJFLAG_UNIT)) return true;
      if (HolderOf(targetObject) == HANDLE_NONE) return true;
      // A unit in a holder is reached only from inside that same holder.
      if (GroupHolderOwner(targetObject) != holderOwner) return false;
      unboard = false;
      return true;
    }
  }
  return true;
}

// The units of the group, and the units attached to its heroes, leave the
// holder towards the destination.
void UnboardGroup(const std::vector<THandle>& members, CHandleObject* holderOwner, TPoint destination,
                  bool replace) {
  if (!holderOwner) return;
  ObjList units;
  for (THandle handle : members) units.handles.push_back(handle);
  for (THandle handle : members) {
    CHandleObject* object = HandleGet(handle);
    if (!object || !(QueryGetFlags(object) & OBJFLAG_HERO)) continue;
    if (const ObjList* attached = g_ObjListObjects->GetAttachedUnits(object)) {
      const std::vector<THandle> attachedNow(attached->handles.begin(), attached->handles.end());
      for (THandle unit : attachedNow) units.Add(unit);
    }
  }
  g_CmdObjects->Unboard(holderOwner, units, destination, replace);
}

// An immediate command runs at once when the object takes it; it is never
// queued.
void RunImmediate(CHandleObject* object, CVXCmd* command, const TVXCmdInfo& info) {
  if (Accepts(object, command)) {
    g_CmdParam = info.param;
    g_CmdRollover = info.rollover;
    g_CmdObjects->RunCommand(object, command);
    g_CmdParam.clear();
    g_CmdRollover.clear();
  }
  DeleteCommand(command);
}

enum class EResearchStep { QUEUE_PLAINLY, DONE };

// A research command on a busy object goes in front of a running command
// that is no research, which waits behind it; otherwise it is refused.
EResearchStep OfferResearch(CHandleObject* object, CVXCmd* command) {
  IVXCmdObjects& objects = g_CmdObjects.Get();
  const TVXCmdQueueFront front = objects.GetQueueFront(object);
  // An empty queue or one that only idles takes it like any command.
  if (front.count == 0 || (front.count == 1 && front.idle)) return EResearchStep::QUEUE_PLAINLY;
  if (!front.info || front.info->research || !Accepts(object, command)) {
    DeleteCommand(command);
    return EResearchStep::DONE;
  }
  const THandle self = object->handle;
  objects.KillRunningThread(object);
  g_CmdCanceled = 1;
  objects.NotifyCommandEnd(object);
  // The finish method may have erased the object.
  if (HandleGet(self) != object) {
    g_CmdCanceled = 0;
    DeleteCommand(command);
    return EResearchStep::DONE;
  }
  objects.PushFront(object, command);
  objects.StartNextCommand(object);
  g_CmdCanceled = 0;
  return EResearchStep::DONE;
}

void RunGroupScript(const std::vector<THandle>& group, const TVXCmdInfo& info, TPoint point, THandle target,
                    bool replace, bool modifier, i32 playerIndex) {
  ObjList members;
  for (THandle handle : group) {
    if (IsCommandEnabled(HandleGet(handle), info)) members.handles.push_back(handle);
  }
  g_CmdParam = info.param;
  g_CmdRollover = info.rollover;
  (void)info.RunGroupDispatch(members, ToScriptPoint(point), target, replace, modifier, playerIndex);
  g_CmdParam.clear();
  g_CmdRollover.clear();
}

}  // namespace

TService<IVXCmdObjects> g_CmdObjects;
TService<IVXCmdGame> g_CmdGame;
TService<IVXCmdUserInput> g_CmdUserInput;

bool IVXCmdObjects::IsScriptObject(CHandleObject* object) {
  const CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
  return mapObj && mapObj->GetScriptClass();
}

void IVXCmdObjects::ExecCommand(CHandleObject* object, CVXCmd* command, bool replace) {
  (void)replace;
  g_ObjListObjects->AddCommand(object, command, false);
}

// ObjList::ExecCmd: the whole list is one group around its centre.
void CVXCmdListOrders::ExecCmd(ObjList& list, i32 cmdIndex, TScriptPoint point, THandle target, bool replace) {
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(cmdIndex) : nullptr;
  if (!info) return;
  g_CmdGroupCentre = ToPoint(ObjListCentre(list));
  DispatchCmdToGroup(list, *info, ToPoint(point), target, replace, false, -1);
}

void CVXCmdListOrders::ExecDefaultCmd(ObjList& list, TScriptPoint point, THandle target, bool replace,
                                      bool modifier) {
  DispatchDefaultCmd(list, ToPoint(point), target, replace, modifier, -1);
}

i32 CVXCmdListOrders::FindCmdIndex(const char* name) {
  return g_CmdRegistry ? g_CmdRegistry->FindUICmdIndex(name) : -1;
}

TScriptPoint CVXMapObjListPositions::GetMapPos(CHandleObject* object) {
  CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
  return mapObj ? ToScriptPoint(mapObj->GetPos()) : TScriptPoint{};
}

namespace {

// The player's selection filtered again, into list; false when it is empty
// (or the command has no player in the running game).
bool TakeSelection(const CVXCmdUser& command, ObjList& list) {
  CVXPlayer* player = command.player >= 0 ? g_GamePlayers->PlayerOfIndex(command.player) : nullptr;
  if (!player) return false;
  player->selection.Rebuild();
  if (player->selection.Count() == 0) return false;
  player->selection.ToObjList(list);
  return true;
}

void RunUICmdOnce(const CVXCmdUI& command) {
  const TVXCmdInfo& info = *command.info;
  g_CmdUserInput->ClearPendingMark(info.index);
  ObjList list;
  if (!TakeSelection(command, list)) return;
  std::list<ObjList> groups;
  if (info.compiledGroupDispatch) {
    groups.emplace_back().handles = list.handles;
  } else {
    SplitSelectionIntoGroups(list, groups);
  }
  for (ObjList& group : groups) {
    g_CmdGroupCentre = ToPoint(ObjListCentre(group));
    DispatchCmdToGroup(group, info, {command.x, command.y}, command.handle, command.replace != 0,
                       command.modifier != 0, command.player);
  }
  g_CmdUserInput->ApplySelection(1);
}

}  // namespace

namespace {

// What the split reads of one selected object, read once before the
// pairing (nothing changes while it runs).
struct TSplitEntry {
  THandle handle = HANDLE_NONE;
  TScriptPoint pos;
  THandle holder = HANDLE_NONE;
  bool unit = false;   // exists, and carries the unit flag
  bool seeds = false;  // exists, and is a script object: it gathers a group
};

TSplitEntry ReadSplitEntry(THandle handle) {
  TSplitEntry entry;
  entry.handle = handle;
  CHandleObject* object = HandleGet(handle);
  if (!object) return entry;
  entry.unit = (QueryGetFlags(object) & OBJFLAG_UNIT) != 0;
  entry.holder = entry.unit ? g_ObjListObjects->GetHolder(object) : HANDLE_NONE;
  entry.seeds = g_CmdObjects->IsScriptObject(object);
  if (entry.seeds || entry.unit) entry.pos = ObjListMapPos(object);
  return entry;
}

// Whether the whole distance isqrt(dx * dx + dy * dy) is at most
// `distance`, a square past 32 bits counting as 0xFFFF: the square is
// compared with (distance + 1)^2, without a root.
bool WithinJoinDistance(TScriptPoint a, TScriptPoint b, u32 distance) {
  if (distance >= 0xFFFFu) return true;
  const u64 bound = static_cast<u64>(distance) + 1;
  const u64 dx = static_cast<u64>(std::abs(static_cast<i64>(a.x) - b.x));
  const u64 dy = static_cast<u64>(std::abs(static_cast<i64>(a.y) - b.y));
  if (dx >= bound || dy >= bound) return false;
  return dx * dx + dy * dy < bound * bound;
}

}  // namespace

void SplitSelectionIntoGroups(const ObjList& list, std::list<ObjList>& groups) {
  groups.clear();
  std::vector<TSplitEntry> entries;
  entries.reserve(list.handles.size());
  for (THandle handle : list.handles) entries.push_back(ReadSplitEntry(handle));
  const u32 joinDistance =
      std::max<u32>(static_cast<u32>(std::max(SubdivDelta(), 0)), Spread(static_cast<u32>(entries.size())));
  // The objects not grouped yet, in selection order.
  std::vector<u32> left(entries.size());
  for (u32 i = 0; i < left.size(); ++i) left[i] = i;
  size_t first = 0;
  while (first < left.size()) {
    ObjList& group = groups.emplace_front();
    (void)SyncRange(0, static_cast<i32>(left.size() - first) - 1);
    const TSplitEntry& seed = entries[left[first++]];
    group.handles.push_back(seed.handle);
    // A seed that is gone, or no script object, stands alone.
    if (!seed.seeds) continue;
    // Units in the seed's holder within the distance join; the rest keep
    // their order.
    size_t kept = first;
    for (size_t at = first; at < left.size(); ++at) {
      const TSplitEntry& entry = entries[left[at]];
      if (entry.unit && entry.holder == seed.holder && WithinJoinDistance(entry.pos, seed.pos, joinDistance)) {
        group.handles.push_back(entry.handle);
      } else {
        left[kept++] = left[at];
      }
    }
    left.resize(kept);
  }
}

void DispatchCmdToGroup(ObjList& group, const TVXCmdInfo& info, TPoint point, THandle target, bool replace,
                        bool modifier, i32 playerIndex) {
  if (group.handles.empty()) return;
  // The objects may change the caller's list: the walk reads a copy.
  const std::vector<THandle> members(group.handles.begin(), group.handles.end());
  for (THandle handle : members) {
    CHandleObject* object = HandleGet(handle);
    if (object && (QueryGetFlags(object) & OBJFLAG_UNIT)) g_QueryObjects->SetUnitFlag(object, UNITFLAG_UNDER_ORDERS);
  }
  if (info.compiledGroupDispatch) {
    RunGroupScript(members, info, point, target, replace, modifier, playerIndex);
    return;
  }
  const u32 spread = Spread(static_cast<u32>(members.size()));
  CHandleObject* holderOwner = GroupHolderOwner(HandleGet(members.front()));
  // A train command joins the queue behind what is there.
  const bool replaceQueue = info.train ? false : replace;
  // Whether the group may follow a plain order, decided by the first member
  // that gets one.
  bool decided = false;
  bool ok = true;
  // Members sent to their offsets from one place walk the same move: their
  // targets are noted under one order, so that they share searched routes
  // (and only they).
  const u32 order = info.offset ? BeginGroupOrder(members.size()) : 0;
  for (THandle handle : members) {
    CHandleObject* object = HandleGet(handle);
    if (!IsCommandEnabled(object, info)) continue;
    const TMadeCommand made = MakeCommand(object, info, point, target, spread);
    CVXCmd* command = made.command;
    if (!command) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("%sCmd Not resolved to method", LOG_SEPARATOR);
      continue;
    }
    g_CmdObjects->SetCommandInfo(command, info);
    if (info.immediate) {
      RunImmediate(object, command, info);
      continue;
    }
    if (info.research && OfferResearch(object, command) == EResearchStep::DONE) continue;
    if (!decided) {
      decided = true;
      bool unboard = false;
      if (!info.research && holderOwner) {
        ok = CanLeaveHolder(holderOwner, made.kind, target, point, unboard);
        if (ok && unboard) {
          CHandleObject* targetObject = HandleGet(target);
          const TPoint destination = made.kind == ECmdTargetKind::OBJECT && targetObject
                                         ? ToPoint(ObjListMapPos(targetObject))
                                         : point;
          UnboardGroup(members, holderOwner, destination, replace);
        }
      }
    }
    if (!ok) {
      DeleteCommand(command);
    } else {
      if (made.kind == ECmdTargetKind::POINT) NoteGroupMember(order, handle, made.point);
      g_CmdObjects->ExecCommand(object, command, replaceQueue);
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
      // An earlier class's commands may have ended this one's first object.
      CVXMapObj* acting = ObjectCast<CVXMapObj>(HandleGet(members.handles.front()));
      if (!acting) continue;
      CVXMapObj* targetObject = ObjectCast<CVXMapObj>(HandleGet(target));
      const TVXTargetCmd resolved = g_CmdRegistry->ResolveTargetCmd(*acting, targetObject, point, modifier);
      if (resolved.info) DispatchCmdToGroup(members, *resolved.info, point, target, replace, modifier, playerIndex);
    }
  }
}

void ExecuteUICmd(CVXCmdBase& base) {
  auto* command = ObjectCast<CVXCmdUI>(&base);
  if (!command || !command->info) return;
  const auto* multiple = ObjectCast<CVXCmdUIMultiple>(command);
  const u32 times = multiple ? multiple->count : 1;
  for (u32 n = 0; n < times; ++n) RunUICmdOnce(*command);
}

void ExecuteDefaultCmd(CVXCmdBase& base) {
  auto* command = ObjectCast<CVXCmdDefault>(&base);
  if (!command) return;
  ObjList list;
  if (!TakeSelection(*command, list)) return;
  // A right click on someone a script waits to be talked to sends a
  // selected unit to talk in place of the default order; decided here, at
  // the command's tick, so that every machine sends the same unit.
  if (command->handle != HANDLE_NONE && g_TalkWaitList && g_TalkWaitList->StartTalk(&command->handle, list)) {
    g_CmdUserInput->ApplySelection(1);
    return;
  }
  DispatchDefaultCmd(list, {command->x, command->y}, command->handle, command->replace != 0,
                     command->modifier != 0, command->player);
  g_CmdUserInput->ApplySelection(1);
}
