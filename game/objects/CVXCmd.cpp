/*
 * Turns an order for a script object into a script call. MakeCmd picks the class for a kind; Start
 * or RunNow then has BuildArgs put the object first and the kind's own arguments after it, and
 * passes the list with the script name to the object's thread slot or straight to the script
 * registry. Scripts are looked up by method name and prototype in g_CmdPrototypes, so
 * CompileCmdPrototypes has to succeed before FindCmdScript is used, which includes loading saved
 * commands. g_CmdGameState supplies the ids and the start time that all commands share.
 */
#include "game/objects/CVXCmd.h"

#include <cstring>
#include <new>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/GameHashes.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListScript.h"

#include "zovm/base/SyncGuard.h"

// Has to be installed before a command is made with a method name, since that constructor draws
// its id here; blank commands for a load do not need it.
TService<IVXCmdGameState> g_CmdGameState;

// ---------------------------------------------------------------------------
// The prototypes

namespace {

// Indexed by kind, so the order must match the CMDKIND values. Each kind's AppendArgs must follow
// the parameter order of its text: kind 3 names the item before the target object, and
// CVXCmdItemObject appends item_handle before obj_handle.
constexpr const char* CMD_PROTOTYPE_TEXTS[CMDKIND_COUNT] = {
    "void, Obj obj",
    "void, Obj obj, point pt",
    "void, Obj obj, Obj obj",
    "void, Obj obj, Item item, Obj obj",
    "void, Obj obj, Item item, point pt",
    "void, Obj obj, ObjList ol, point pt",
};
// The order the texts are parsed in (the item kinds swap places).
constexpr i32 CMD_PROTOTYPE_ORDER[CMDKIND_COUNT] = {CMDKIND_VOID,       CMDKIND_POINT,       CMDKIND_OBJECT,
                                                    CMDKIND_ITEM_POINT, CMDKIND_ITEM_OBJECT, CMDKIND_OBJLIST_POINT};
// The type word of an empty prototype: no type a script can declare.
constexpr TScriptType CMD_PROTOTYPE_EMPTY_TYPE = 0x0101;

// The count -1 becomes 65535 in the u16, so a record that was never parsed differs from a real
// prototype with zero parameters.
TScriptParamInfo EmptyCmdPrototype() {
  TScriptParamInfo info;
  info.resultType = CMD_PROTOTYPE_EMPTY_TYPE;
  info.paramCount = static_cast<u16>(-1);
  for (TScriptParamInfo::TParam& param : info.params) param.type = CMD_PROTOTYPE_EMPTY_TYPE;
  return info;
}

struct TCmdPrototypesInit {
  TCmdPrototypesInit() { ResetCmdPrototypes(); }
};

}  // namespace

// Must stay defined above g_CmdPrototypesInit: if the array were constructed later, its
// construction would overwrite the empty records.
TScriptParamInfo g_CmdPrototypes[CMDKIND_COUNT];
namespace {
// After g_CmdPrototypes in this unit, so it runs after their construction.
const TCmdPrototypesInit g_CmdPrototypesInit;
}  // namespace

void ResetCmdPrototypes() {
  for (TScriptParamInfo& info : g_CmdPrototypes) info = EmptyCmdPrototype();
}

const char* GetCmdPrototypeText(i32 kind) {
  return kind >= 0 && kind < CMDKIND_COUNT ? CMD_PROTOTYPE_TEXTS[kind] : nullptr;
}

// Each text is parsed into a local record and stored only on success, so a failure never leaves a
// half-filled entry. If the text of kind 4 fails, kinds 0, 1 and 2 are already replaced, while 4,
// 3 and 5 keep what they held before the call.
bool CompileCmdPrototypes(const CScriptTables& tables) {
  for (i32 kind : CMD_PROTOTYPE_ORDER) {
    TScriptParamInfo info;
    if (!tables.ParseSignature(CMD_PROTOTYPE_TEXTS[kind], info)) return false;
    g_CmdPrototypes[kind] = info;
  }
  return true;
}

// The range test protects the array index, and a null lookup result is turned into an empty string
// because std::string cannot be built from null.
std::string FindCmdScript(CVXScriptObj* object, const char* methodName, i32 kind) {
  if (!object || !methodName || kind < 0 || kind >= CMDKIND_COUNT) return {};
  const CVXScriptClass* scriptClass = object->GetScriptClass();
  if (!scriptClass) return {};
  const char* name = scriptClass->FindMethodScript(methodName, g_CmdPrototypes[kind]);
  return name ? name : "";
}

// ---------------------------------------------------------------------------
// CVXCmd

CVXCmd::CVXCmd(const char* methodName, const char* scriptName, CVXScriptObj* object)
    : script(scriptName ? scriptName : ""),
      obj(object),
      id(g_CmdGameState->NextCmdId()),
      method(methodName ? methodName : "") {}

CVXCmd::~CVXCmd() = default;

// Each call with a description moves the shared start time on, so call it once per start. With a
// last start of 1000 and now 1003, the start is 1008 and the delay 5; a second command at the same
// moment gets 1016 and 13. At now 2000 the start is raised to 2000 and the delay is 0.
u32 CVXCmd::TakeStartDelay(u32 now) {
  if (!cmd) return 0;
  u32 start = g_CmdGameState->GetLastCmdStartTime() + CMD_START_STAGGER;
  if (start < now) start = now;
  g_CmdGameState->SetLastCmdStartTime(start);
  return start - now;
}

// A missing object still takes the first place, as HANDLE_NONE, so the later arguments keep their
// positions.
std::vector<TScriptArg> CVXCmd::BuildArgs() {
  std::vector<TScriptArg> args;
  args.push_back(ScriptObjArg(obj ? obj->handle : HANDLE_NONE));
  AppendArgs(args);
  return args;
}

// The object is tested before TakeStartDelay, so a refused start does not push back the commands
// after it.
TErrorId CVXCmd::Start() {
  if (!obj) return ERR_BADPARAMS;
  const ThreadManager* manager = obj->GetThreadManager();
  const u32 delay = TakeStartDelay(manager ? manager->CurrentTime : 0);
  const std::vector<TScriptArg> args = BuildArgs();
  return obj->StartScriptV(CMD_THREAD_SLOT, script.c_str(), delay, CMD_THREAD_INTERVAL, args);
}

TErrorId CVXCmd::RunNow() {
  if (!g_ScriptRegistry) return ERR_NOTFOUND;
  const std::vector<TScriptArg> args = BuildArgs();
  return g_ScriptRegistry->Run(script.c_str(), args);
}

void CVXCmd::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "cmd");
  stream.PersistString(method, "method");
  // The filter accepts only script objects. The stream hands back the base type, hence the second
  // cast when loading.
  CVXPersistent* read = stream.PersistObject(obj, "obj", [](CVXPersistent* object) {
    return ObjectCast<CVXScriptObj>(object) != nullptr;
  });
  if (stream.loading) obj = ObjectCast<CVXScriptObj>(read);
  stream.PersistInt(id, "id");
  // The description is a pointer into the registry, so its index is saved instead. On load, -1 or
  // an absent registry gives a null description.
  i32 index = cmd ? cmd->index : -1;
  stream.PersistInt(index, "cmdidx");
  if (stream.loading) cmd = index == -1 || !g_CmdRegistry ? nullptr : g_CmdRegistry->GetUICmd(index);
}

void CVXCmd::ResolveScript() { script = FindCmdScript(obj, method.c_str(), GetKind()); }

// The base call opens a second "cmd" scope inside this one; saving and loading share this order,
// so changing it changes the saved layout. The script is resolved last because it needs the method
// and object just read. The fields argument is a plain function pointer, so the lambdas cannot
// capture and receive the command as a parameter.
void CVXCmd::PersistKind(CVXPersistStream& stream, void (*fields)(CVXCmd&, CVXPersistStream&)) {
  CVXPersistSection section(stream, "cmd");
  fields(*this, stream);
  CVXCmd::Persist(stream);
  if (stream.loading) ResolveScript();
}

// Adds no line end itself; the kind's tail must supply it.
void CVXCmd::AppendDump(std::string& out) const {
  AppendFormat(out, "script=%s ", script.c_str());
  AppendFormat(out, "id=%d ", id);
  AppendFormat(out, "cmd=%s", cmd ? cmd->GetName() : "None");
  AppendDumpTail(out);
}

TErrorId CVXCmd::Dump(CFile& file) const {
  std::string text;
  AppendDump(text);
  return WriteDumpText(file, text);
}

// ---------------------------------------------------------------------------
// The kinds

void CVXCmdVoid::Persist(CVXPersistStream& stream) {
  PersistKind(stream, [](CVXCmd&, CVXPersistStream&) {});
}

void CVXCmdVoid::AppendDumpTail(std::string& out) const { out += "\n"; }

CVXCmdPoint::CVXCmdPoint(const char* methodName, const char* scriptName, CVXScriptObj* object, i32 x, i32 y)
    : CVXCmd(methodName, scriptName, object), pt{x, y} {}

void CVXCmdPoint::Persist(CVXPersistStream& stream) {
  PersistKind(stream, [](CVXCmd& self, CVXPersistStream& s) {
    // PersistKind passes on the very object whose Persist was called, so the static type is known
    // here and in the other kinds' lambdas.
    TScriptPoint& point = static_cast<CVXCmdPoint&>(self).pt;
    s.PersistPoint(point.x, point.y, "pt");
  });
}

void CVXCmdPoint::AppendArgs(std::vector<TScriptArg>& args) { args.push_back(TScriptArg::Point(pt)); }

void CVXCmdPoint::AppendDumpTail(std::string& out) const { AppendFormat(out, "point = (%d,%d)\n", pt.x, pt.y); }

void CVXCmdObject::Persist(CVXPersistStream& stream) {
  PersistKind(stream, [](CVXCmd& self, CVXPersistStream& s) {
    s.PersistUShort(static_cast<CVXCmdObject&>(self).handle, "handle");
  });
}

void CVXCmdObject::AppendArgs(std::vector<TScriptArg>& args) { args.push_back(ScriptObjArg(handle)); }

void CVXCmdObject::AppendDumpTail(std::string& out) const { AppendFormat(out, "handle = %d\n", handle); }

void CVXCmdItemObject::Persist(CVXPersistStream& stream) {
  PersistKind(stream, [](CVXCmd& self, CVXPersistStream& s) {
    auto& command = static_cast<CVXCmdItemObject&>(self);
    s.PersistUShort(command.item_handle, "item_handle");
    s.PersistUShort(command.obj_handle, "obj_handle");
  });
}

void CVXCmdItemObject::AppendArgs(std::vector<TScriptArg>& args) {
  args.push_back(ScriptObjArg(item_handle));
  args.push_back(ScriptObjArg(obj_handle));
}

void CVXCmdItemObject::AppendDumpTail(std::string& out) const {
  AppendFormat(out, "handle = %d itemhandle\n", obj_handle);
}

void CVXCmdItemPt::Persist(CVXPersistStream& stream) {
  PersistKind(stream, [](CVXCmd& self, CVXPersistStream& s) {
    auto& command = static_cast<CVXCmdItemPt&>(self);
    s.PersistUShort(command.item_handle, "item_handle");
    s.PersistPoint(command.dest_point.x, command.dest_point.y, "dest_point");
  });
}

void CVXCmdItemPt::AppendArgs(std::vector<TScriptArg>& args) {
  args.push_back(ScriptObjArg(item_handle));
  args.push_back(TScriptArg::Point(dest_point));
}

void CVXCmdItemPt::AppendDumpTail(std::string& out) const {
  AppendFormat(out, "itemhandle = %d pt = %d, %d\n", item_handle, dest_point.x, dest_point.y);
}

// Works on its own list, so the command can delete it without touching the caller's. The copied
// reference count lasts only until HandOverList sets it to 1.
CVXCmdObjListPoint::CVXCmdObjListPoint(const char* methodName, const char* scriptName, CVXScriptObj* object,
                                       const ObjList* list, i32 x, i32 y)
    : CVXCmd(methodName, scriptName, object), pobjlist(new ObjList), point{x, y} {
  if (list) {
    pobjlist->handles = list->handles;
    pobjlist->owned = list->owned;
    pobjlist->refcount = list->refcount;
  }
}

// After a start pobjlist is null, so this does not free a list the script may still hold.
CVXCmdObjListPoint::~CVXCmdObjListPoint() { delete pobjlist; }

void CVXCmdObjListPoint::Persist(CVXPersistStream& stream) {
  PersistKind(stream, [](CVXCmd& self, CVXPersistStream& s) {
    auto& command = static_cast<CVXCmdObjListPoint&>(self);
    // The flag goes first because the list's own data is in the stream only when a list exists,
    // and the loader must know whether to read it.
    i32 present = command.pobjlist ? 1 : 0;
    s.PersistInt(present, "pobjlist");
    if (s.loading) {
      // Frees a list the command already had before replacing it; for a blank command this deletes
      // null, which does nothing.
      delete command.pobjlist;
      command.pobjlist = present ? new ObjList : nullptr;
    }
    if (command.pobjlist) command.pobjlist->Persist(s);
    s.PersistPoint(command.point.x, command.point.y, "point");
  });
}

// Clearing the member first means the list has one owner at a time; a second call finds nothing
// and returns null.
ObjList* CVXCmdObjListPoint::HandOverList() {
  ObjList* list = pobjlist;
  pobjlist = nullptr;
  if (!list) return nullptr;
  // From here the script's values hold the list: the last one frees it. The
  // caller keeps one reference while the start runs (ReleaseHandedList).
  list->heldByValues = 1;
  list->refcount = 1;
  return list;
}

// The list must be in handed before the base call, because AppendArgs reads it from there while
// the arguments are built. The base methods are called by qualified name, since a virtual call
// would come back here without end. The release runs whether or not the start succeeded, so a
// failed start also gives up this reference.
TErrorId CVXCmdObjListPoint::RunHandingList(bool now) {
  handed = HandOverList();
  const TErrorId error = now ? CVXCmd::RunNow() : CVXCmd::Start();
  ScriptReleaseObjList(handed);
  handed = nullptr;
  return error;
}

TErrorId CVXCmdObjListPoint::Start() { return RunHandingList(false); }

TErrorId CVXCmdObjListPoint::RunNow() { return RunHandingList(true); }

// Uses handed because pobjlist is already null by the time arguments are built.
void CVXCmdObjListPoint::AppendArgs(std::vector<TScriptArg>& args) {
  args.push_back(ObjListArg(handed));
  args.push_back(TScriptArg::Point(point));
}

void CVXCmdObjListPoint::AppendDumpTail(std::string& out) const {
  AppendFormat(out, "point=(%d,%d)\n", point.x, point.y);
}

// ---------------------------------------------------------------------------
// Making and registering

CVXCmd* MakeCmd(i32 kind, const char* methodName, const char* scriptName, CVXScriptObj& object,
                const TVXCmdArgs& args) {
  // The caller owns the new command. An unknown kind returns before any constructor runs, so it
  // uses up no id.
  switch (kind) {
    case CMDKIND_VOID:
      return new CVXCmdVoid(methodName, scriptName, &object);
    case CMDKIND_POINT:
      return new CVXCmdPoint(methodName, scriptName, &object, args.x, args.y);
    case CMDKIND_OBJECT: {
      auto* command = new CVXCmdObject(methodName, scriptName, &object);
      command->handle = args.target;
      return command;
    }
    case CMDKIND_ITEM_OBJECT: {
      auto* command = new CVXCmdItemObject(methodName, scriptName, &object);
      command->item_handle = args.item;
      command->obj_handle = args.target;
      return command;
    }
    case CMDKIND_ITEM_POINT: {
      auto* command = new CVXCmdItemPt(methodName, scriptName, &object);
      command->item_handle = args.item;
      command->dest_point = {args.x, args.y};
      return command;
    }
    case CMDKIND_OBJLIST_POINT:
      return new CVXCmdObjListPoint(methodName, scriptName, &object, args.list, args.x, args.y);
    default:
      return nullptr;
  }
}

// Lets a load create an empty command by class, which Persist then fills. A new kind needs an
// entry here, a case in MakeCmd, a prototype text and a place in the parse order.
void RegisterCmdClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXCmdItemPt::CLASS_ID, &MakeBlank<CVXCmdItemPt>);
  (void)registry.RegisterByName(CVXCmdVoid::CLASS_ID, &MakeBlank<CVXCmdVoid>);
  (void)registry.RegisterByName(CVXCmdPoint::CLASS_ID, &MakeBlank<CVXCmdPoint>);
  (void)registry.RegisterByName(CVXCmdObject::CLASS_ID, &MakeBlank<CVXCmdObject>);
  (void)registry.RegisterByName(CVXCmdItemObject::CLASS_ID, &MakeBlank<CVXCmdItemObject>);
  (void)registry.RegisterByName(CVXCmdObjListPoint::CLASS_ID, &MakeBlank<CVXCmdObjListPoint>);
}
