#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CmdGameState.h"

class CFile;
class CScriptTables;
class CVXClassRegistry;
class CVXScriptObj;
class ObjList;
struct TVXCmdInfo;

// The kinds are the type numbers of CVXScriptObj::CreateCommand (ECmdKind,
// CVXScriptObj.h): 0 CVXCmdVoid "void, Obj obj", 1 CVXCmdPoint "void, Obj obj,
// point pt", 2 CVXCmdObject "void, Obj obj, Obj obj", 3 CVXCmdItemObject
// "void, Obj obj, Item item, Obj obj", 4 CVXCmdItemPt "void, Obj obj, Item
// item, point pt", 5 CVXCmdObjListPoint "void, Obj obj, ObjList ol, point pt".

// The command script runs in thread slot 0, one slice every 400 game-time units.
inline constexpr i32 CMD_THREAD_SLOT = 0;
inline constexpr i32 CMD_THREAD_INTERVAL = 400;
// Commands made for descriptions start at least this many units apart.
inline constexpr u32 CMD_START_STAGGER = 8;
// The persist class number of CVXCmdObjListPoint (the other kinds are in the
// class-number table as 31 to 35).
inline constexpr u16 CMD_OBJLIST_POINT_CLASS_NUMBER = 90;

// The method prototypes of the six kinds, indexed by kind. Each starts as the
// empty prototype (result and all parameter types 0x0101, no parameter
// count) until CompileCmdPrototypes parses the texts.
extern TScriptParamInfo g_CmdPrototypes[CMDKIND_COUNT];
// The signature text of a kind, null outside 0-5.
const char* GetCmdPrototypeText(i32 kind);
// Parses the six texts with the script compiler's signature parser in the
// order 0, 1, 2, 4, 3, 5 into g_CmdPrototypes; false when one does not parse
// (the object types are missing), the rest still empty.
bool CompileCmdPrototypes(const CScriptTables& tables);
// Gives every record the empty prototype again.
void ResetCmdPrototypes();


// One order queued on one script object: the method of the object's script
// class, the compiled script for the kind's prototype and the arguments. The
// object's queue owns its commands. Main thread only.
class CVXCmd : public CVXPersistent {
  ZV_CLASS(CVXCmd, CVXPersistent)

 public:
  // The blank command of a load: empty strings, no id drawn from the seed.
  CVXCmd() = default;
  // Copies both texts, stores the object, takes the id from the seed and
  // leaves the description empty.
  CVXCmd(const char* methodName, const char* scriptName, CVXScriptObj* object);
  ~CVXCmd() override;
  CVXCmd(const CVXCmd&) = delete;
  CVXCmd& operator=(const CVXCmd&) = delete;

  // The nested scope "cmd": "method", "obj" (object reference), "id" and
  // "cmdidx" (the description's registry index, -1 for none). The kinds
  // persist their own fields first and set script anew on load.
  void Persist(CVXPersistStream& stream) override;
  // Starts the method's script as the object's command thread (slot 0,
  // interval 400, after StartDelay); the script's start error, BADPARAMS
  // without an object.
  virtual TErrorId Start();
  // Runs the method's script at once, to its end, outside any thread
  // (CScriptRegistry::Run); NOTFOUND for an unknown script.
  virtual TErrorId RunNow();
  // Appends the dump line: "script=%s id=%d cmd=%s" and the kind's tail.
  virtual void AppendDump(std::string& out) const;
  // Writes the dump line to the file; the write's error word.
  [[nodiscard]] TErrorId Dump(CFile& file) const;

  // The kind's type number (ECmdKind).
  virtual i32 GetKind() const = 0;
  // The delay the command starts with now: 0 without a description; else
  // the game's last start time + 8, raised to now, becomes the new last
  // start time and the delay is that minus now. now: the game time.
  u32 TakeStartDelay(u32 now);

  // The registry name of the method's compiled script (not persisted).
  std::string script;
  // The object that carries out the command; not owned.
  CVXScriptObj* obj = nullptr;
  // Unique within a game.
  i32 id = 0;
  // The description the command was made for, or null; set by its maker.
  const TVXCmdInfo* cmd = nullptr;
  // The method name given to CreateCommand.
  std::string method;

 protected:
  // The arguments after the object, in prototype order (the object's list
  // of a CVXCmdObjListPoint is handed over and cleared).
  virtual void AppendArgs(std::vector<TScriptArg>& args) = 0;
  // The kind's dump tail.
  virtual void AppendDumpTail(std::string& out) const = 0;
  // On load: script from the object's class for method and this kind.
  void ResolveScript();
  // The whole argument list: the object, then AppendArgs.
  std::vector<TScriptArg> BuildArgs();
  // A kind's Persist: the scope "cmd" with the kind's fields, then the
  // base's; on load the script is found anew.
  void PersistKind(CVXPersistStream& stream, void (*fields)(CVXCmd& self, CVXPersistStream& stream));
};

// The name of the compiled script of the object's class for a method with
// the prototype of a kind; empty when the class has none (or there is no
// class or object).
std::string FindCmdScript(CVXScriptObj* object, const char* methodName, i32 kind);

// No arguments after the object.
class CVXCmdVoid : public CVXCmd {
  ZV_CLASS(CVXCmdVoid, CVXCmd)

 public:
  CVXCmdVoid() = default;
  CVXCmdVoid(const char* methodName, const char* scriptName, CVXScriptObj* object)
      : CVXCmd(methodName, scriptName, object) {}
  void Persist(CVXPersistStream& stream) override;
  i32 GetKind() const override { return CMDKIND_VOID; }

 protected:
  void AppendArgs(std::vector<TScriptArg>& /*args*/) override {}
  void AppendDumpTail(std::string& out) const override;
};

// A target point.
class CVXCmdPoint : public CVXCmd {
  ZV_CLASS(CVXCmdPoint, CVXCmd)

 public:
  CVXCmdPoint() = default;
  CVXCmdPoint(const char* methodName, const char* scriptName, CVXScriptObj* object, i32 x, i32 y);
  void Persist(CVXPersistStream& stream) override;
  i32 GetKind() const override { return CMDKIND_POINT; }

  TScriptPoint pt;

 protected:
  void AppendArgs(std::vector<TScriptArg>& args) override;
  void AppendDumpTail(std::string& out) const override;
};

// A target object.
class CVXCmdObject : public CVXCmd {
  ZV_CLASS(CVXCmdObject, CVXCmd)

 public:
  CVXCmdObject() = default;
  CVXCmdObject(const char* methodName, const char* scriptName, CVXScriptObj* object)
      : CVXCmd(methodName, scriptName, object) {}
  void Persist(CVXPersistStream& stream) override;
  i32 GetKind() const override { return CMDKIND_OBJECT; }

  THandle handle = HANDLE_NONE;

 protected:
  void AppendArgs(std::vector<TScriptArg>& args) override;
  void AppendDumpTail(std::string& out) const override;
};

// An item and a target object (the item first).
class CVXCmdItemObject : public CVXCmd {
  ZV_CLASS(CVXCmdItemObject, CVXCmd)

 public:
  CVXCmdItemObject() = default;
  CVXCmdItemObject(const char* methodName, const char* scriptName, CVXScriptObj* object)
      : CVXCmd(methodName, scriptName, object) {}
  void Persist(CVXPersistStream& stream) override;
  i32 GetKind() const override { return CMDKIND_ITEM_OBJECT; }

  THandle item_handle = HANDLE_NONE;
  THandle obj_handle = HANDLE_NONE;

 protected:
  void AppendArgs(std::vector<TScriptArg>& args) override;
  void AppendDumpTail(std::string& out) const override;
};

// An item and a target point.
class CVXCmdItemPt : public CVXCmd {
  ZV_CLASS(CVXCmdItemPt, CVXCmd)

 public:
  CVXCmdItemPt() = default;
  CVXCmdItemPt(const char* methodName, const char* scriptName, CVXScriptObj* object)
      : CVXCmd(methodName, scriptName, object) {}
  void Persist(CVXPersistStream& stream) override;
  i32 GetKind() const override { return CMDKIND_ITEM_POINT; }

  THandle item_handle = HANDLE_NONE;
  TScriptPoint dest_point;

 protected:
  void AppendArgs(std::vector<TScriptArg>& args) override;
  void AppendDumpTail(std::string& out) const override;
};

// A list of objects and a point. The command owns its list until it starts
// (or runs) and hands it to the script; a command deleted before that frees it.
class CVXCmdObjListPoint : public CVXCmd {
  ZV_CLASS(CVXCmdObjListPoint, CVXCmd)

 public:
  CVXCmdObjListPoint() = default;
  // A new list with a copy of list's handles, owner value and reference
  // count (null: an empty list); the caller keeps its own list.
  CVXCmdObjListPoint(const char* methodName, const char* scriptName, CVXScriptObj* object, const ObjList* list,
                     i32 x, i32 y);
  ~CVXCmdObjListPoint() override;
  // "pobjlist" (1 with a list, else 0), the list embedded, then "point".
  void Persist(CVXPersistStream& stream) override;
  // Both hand the list to the script's values and clear pobjlist.
  TErrorId Start() override;
  TErrorId RunNow() override;
  i32 GetKind() const override { return CMDKIND_OBJLIST_POINT; }

  ObjList* pobjlist = nullptr;  // owned until the command starts
  TScriptPoint point;

 protected:
  void AppendArgs(std::vector<TScriptArg>& args) override;
  void AppendDumpTail(std::string& out) const override;

 private:
  // Takes the list out of the command for a start: the script's values own
  // it from then on, the caller holds one reference until the start is over.
  ObjList* HandOverList();
  // The base's RunNow (now) or Start with the list handed over.
  TErrorId RunHandingList(bool now);
  ObjList* handed = nullptr;  // the list being handed over, during Start/RunNow
};

// A new command of a kind for the object with the kind's fields from args (the
// list of kind 5 is copied); the id is drawn from the seed. Null for a kind
// outside 0-5. CVXScriptObj::CreateCommand finds the script and calls this.
CVXCmd* MakeCmd(i32 kind, const char* methodName, const char* scriptName, CVXScriptObj& object,
                const TVXCmdArgs& args);

// Registers the six kinds with the persistent class registry: 31-35 by the
// class-number table, CVXCmdObjListPoint under 90.
void RegisterCmdClasses(CVXClassRegistry& registry);
