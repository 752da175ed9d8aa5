// The orders of the Query functions: ending, clearing, adding and setting
// commands on every member, the default command of a target, facing a point
// and the area orders. In the editor the command functions change no queue.

#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/NativeKit.h"
#include "game/objects/QueryNativesKit.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/QueryScript.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType QC_QUERY = SCRIPT_TYPE_QUERY;
constexpr TScriptType QC_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType QC_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType QC_STR = SCRIPT_TYPE_STR;
constexpr TScriptType QC_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType QC_OBJ = SCRIPT_TYPE_OBJ;

bool QcEditing() { return g_WorldMode->IsEditor(); }

// Queues a made command; one the object refuses is ours to delete.
void QcQueue(CVXScriptObj& object, CVXCmd* command, bool atFront) {
  if (command && !object.AddCommand(command, atFront)) delete command;
}

// ------------------------------------------------------------ one order each

enum class EQueryOrder { KILL, CLEAR, ADD, SET };

struct TQueryOrder {
  EQueryOrder form = EQueryOrder::ADD;
  bool atFront = false;
  std::string method;
  i32 kind = CMDKIND_VOID;
  TVXCmdArgs args;
  // Each member's point keeps its offset from the members' centre.
  bool offset = false;
  // The function named in "<report> - Command %s not found".
  const char* report = "";
  // The object forms write that line to the debug log instead.
  bool notFoundToLog = false;
};

void QcReportNotFound(const TQueryOrder& order) {
  if (!order.notFoundToLog) {
    NoOpReport("%s - Command %s not found", order.report, order.method.c_str());
    return;
  }
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("%s - Command %s not found", order.report, order.method.c_str());
}

// Gives (or ends) the order on each member that gives a script object, the
// dead dropped first. Nothing in the editor.
void QcGiveOrder(CQueryArg& query, const TQueryOrder& order) {
  if (!query || QcEditing()) return;
  const std::vector<THandle> members = query.Members(true);
  const TScriptPoint centre = order.offset ? ObjListCentre(query->GetList()) : TScriptPoint{};
  for (THandle handle : members) {
    CVXScriptObj* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
    if (!object) continue;
    if (order.form == EQueryOrder::KILL) {
      (void)object->RemoveCommand(0);
      continue;
    }
    if (order.form == EQueryOrder::CLEAR) {
      object->ClearCommands(false);
      continue;
    }
    const bool set = order.form == EQueryOrder::SET;
    if (set) object->ClearCommands(false);
    TVXCmdArgs args = order.args;
    if (order.offset) {
      const TScriptPoint at = ObjListOffsetPoint(ObjListMapPos(object), {order.args.x, order.args.y}, centre);
      args.x = at.x;
      args.y = at.y;
    }
    CVXCmd* command = CVXScriptObj::CreateCommand(object, order.method.c_str(), order.kind, args);
    if (command) {
      QcQueue(*object, command, set ? false : order.atFront);
    } else {
      QcReportNotFound(order);
    }
    if (set) (void)object->RemoveCommand(0);
  }
}

template <EQueryOrder FORM>
i32 QueryEndOrder(TScriptStack& s, const void*) {
  constexpr bool KILL = FORM == EQueryOrder::KILL;
  CQueryArg query(s, KILL ? "Query::KillCommand" : "Query::ClearCommands");
  TQueryOrder order;
  order.form = FORM;
  QcGiveOrder(query, order);
  return SCRIPT_CONTINUE;
}

// The Add and Set forms: (bool atFront for Add,) str method, then the point
// or object of the kind; OFFSET shifts each member's point.
template <EQueryOrder FORM, i32 KIND, bool OFFSET = false>
i32 QueryOrder(TScriptStack& s, const void*) {
  constexpr bool ADD = FORM == EQueryOrder::ADD;
  TQueryOrder order;
  order.form = FORM;
  order.kind = KIND;
  order.offset = OFFSET;
  TScriptObjRef target;
  if constexpr (KIND == CMDKIND_POINT) {
    const TScriptPoint p = s.PopPoint();
    order.args.x = p.x;
    order.args.y = p.y;
  }
  if constexpr (KIND == CMDKIND_OBJECT) target = s.PopRef();
  order.method = NativePopText(s);
  if constexpr (ADD) order.atFront = s.PopBool();
  const char* function = ADD ? "Query::AddCommand" : "Query::SetCommand";
  if constexpr (OFFSET) function = ADD ? "Query::AddCommandOffset" : "Query::SetCommandOffset";
  CQueryArg query(s, function);
  order.report = function;
  if constexpr (KIND == CMDKIND_OBJECT) {
    if (!query || QcEditing()) return SCRIPT_CONTINUE;
    if (!HandleGet(target.handle)) {
      NoOpReport("Parameter #2 in function '%s' is uninitialized or invalid object.", function);
      return SCRIPT_CONTINUE;
    }
    order.args.target = target.handle;
    order.report = ADD ? "Query::AddCommandObject" : "Query::SetCommandObject";
    order.notFoundToLog = true;
  }
  QcGiveOrder(query, order);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------- area orders

// Every alive member gets its own passable point of the area and runs the
// method to it next.
template <bool ATTACK>
i32 QueryAreaOrder(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CQueryArg query(s, "Query::AttackArea or Query::MoveToArea");
  if (!query) return SCRIPT_CONTINUE;
  const CVXArea* area = GetAreaByName(name);
  if (!area) {
    NoOpReport(
        "Could not find area named '%s' in function 'Query::AttackArea or Query::MoveToArea'. Check the spelling.",
        name.c_str());
    return SCRIPT_CONTINUE;
  }
  const char* method = ATTACK ? "advance" : "move";
  for (THandle handle : query.Members(true)) {
    CVXScriptObj* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
    if (CVXScriptObj::IsDeadOrNull(object)) continue;
    const TPoint point = area->GetRandomPassablePoint(20);
    object->ClearCommands(false);
    TVXCmdArgs args;
    args.x = point.x;
    args.y = point.y;
    QcQueue(*object, CVXScriptObj::CreateCommand(object, method, CMDKIND_POINT, args), true);
    (void)object->RemoveCommand(0);
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 QueryAddDefCmd(TScriptStack& s, const void*) {
  const bool modifier = s.PopBool();
  const bool replace = s.PopBool();
  const TScriptObjRef target = s.PopRef();
  const TScriptPoint point = s.PopPoint();
  CQueryArg query(s, "Query::AddDefCmd");
  if (!query) return SCRIPT_CONTINUE;
  // The dispatch works on a list of its own: scripts it runs may change the query.
  ObjList members;
  for (THandle handle : query.Members(true)) members.handles.push_back(handle);
  const THandle targetHandle = ScriptRefObject(target) ? target.handle : HANDLE_NONE;
  g_ObjListOrders->ExecDefaultCmd(members, point, targetHandle, replace, modifier);
  return SCRIPT_CONTINUE;
}

i32 QueryFace(TScriptStack& s, const void*) {
  const TScriptPoint point = s.PopPoint();
  CQueryArg query(s, "Query::Face");
  for (THandle handle : query.Members(false)) {
    CVXMapObj* object = ObjectCast<CVXMapObj>(HandleGet(handle));
    if (!object) continue;
    object->StopAnim();
    object->FaceTowards({point.x, point.y});
    if (auto* scriptObj = ObjectCast<CVXScriptObj>(object)) scriptObj->ClearCommands(true);
  }
  return SCRIPT_CONTINUE;
}

void RegisterQueryOrders(CScriptVM& vm) {
  constexpr TScriptType Q = QC_QUERY;
  using F = EQueryOrder;
  RegisterNative(vm, QueryEndOrder<F::CLEAR>, "Query::ClearCommands", QC_VOID, {Q});
  RegisterNative(vm, QueryEndOrder<F::KILL>, "Query::KillCommand", QC_VOID, {Q});
  RegisterNative(vm, QueryOrder<F::ADD, CMDKIND_VOID>, "Query::AddCommand", QC_VOID, {Q, QC_BOOL, QC_STR});
  RegisterNative(vm, QueryOrder<F::ADD, CMDKIND_POINT>, "Query::AddCommand", QC_VOID, {Q, QC_BOOL, QC_STR, QC_POINT});
  RegisterNative(vm, QueryOrder<F::ADD, CMDKIND_OBJECT>, "Query::AddCommand", QC_VOID, {Q, QC_BOOL, QC_STR, QC_OBJ});
  RegisterNative(vm, QueryOrder<F::ADD, CMDKIND_POINT, true>, "Query::AddCommandOffset", QC_VOID,
                 {Q, QC_BOOL, QC_STR, QC_POINT});
  RegisterNative(vm, QueryOrder<F::SET, CMDKIND_VOID>, "Query::SetCommand", QC_VOID, {Q, QC_STR});
  RegisterNative(vm, QueryOrder<F::SET, CMDKIND_POINT>, "Query::SetCommand", QC_VOID, {Q, QC_STR, QC_POINT});
  RegisterNative(vm, QueryOrder<F::SET, CMDKIND_OBJECT>, "Query::SetCommand", QC_VOID, {Q, QC_STR, QC_OBJ});
  RegisterNative(vm, QueryOrder<F::SET, CMDKIND_POINT, true>, "Query::SetCommandOffset", QC_VOID,
                 {Q, QC_STR, QC_POINT});
}

void RegisterQueryAreaOrders(CScriptVM& vm) {
  RegisterNative(vm, QueryAreaOrder<true>, "AttackArea", QC_VOID, {QC_QUERY, QC_STR});
  RegisterNative(vm, QueryAreaOrder<false>, "MoveToArea", QC_VOID, {QC_QUERY, QC_STR});
}
