#pragma once

#include "engine/script/ScriptValues.h"
#include "game/queries/ObjList.h"
#include "zovm/base/SeamServices.h"

class CScriptVM;
// A command queued on a game object; the game objects define it.
class CVXCmd;

// What a command is aimed at when it is made for one object.
enum class ECmdTargetKind : i32 {
  VOID = 0,
  POINT = 1,
  OBJECT = 2,
};

struct TVXCmdTarget {
  ECmdTargetKind kind = ECmdTargetKind::VOID;
  TScriptPoint point;     // POINT
  TScriptObjRef object;   // OBJECT: the 6-byte target value as given
};

// What the list functions ask of game objects, one call per step they take.
// Until the game objects register theirs, the defaults below answer, so the
// functions run on plain handle objects. Dead or alive, flags, units and
// holders come through the query services (QueryHooks.h).
class IVXObjListObjects {
 public:
  virtual ~IVXObjListObjects() = default;
  // The object's map position. Default: (0, 0).
  virtual TScriptPoint GetMapPos(CHandleObject* object) {
    (void)object;
    return {};
  }
  // A new command for the script method of that name, null when the
  // object's class has none. The result always goes to AddCommand, which
  // takes it over. Default: null (every command is "not found").
  virtual CVXCmd* CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) {
    (void)object;
    (void)method;
    (void)target;
    return nullptr;
  }
  virtual void AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) {
    (void)object;
    (void)command;
    (void)atFront;
  }
  // Ends the queued command at index (0: the running one). Default: nothing.
  virtual void RemoveCommand(CHandleObject* object, i32 index) {
    (void)object;
    (void)index;
  }
  // Drops the queued commands; all also ends the running one. Default:
  // nothing.
  virtual void ClearCommands(CHandleObject* object, bool all) {
    (void)object;
    (void)all;
  }
  // Whether the object is a script object that may run the command of that
  // description index now. Default: false.
  virtual bool IsCommandEnabled(CHandleObject* object, i32 cmdIndex) {
    (void)object;
    (void)cmdIndex;
    return false;
  }
  virtual void StopAnim(CHandleObject* object) { (void)object; }
  virtual void FaceTowards(CHandleObject* object, TScriptPoint point) {
    (void)object;
    (void)point;
  }
  // Sets a unit's food and updates its food flag. Default: nothing.
  virtual void SetFood(CHandleObject* unit, i32 food) {
    (void)unit;
    (void)food;
  }
  // playerIndex 0-15. Default: nothing.
  virtual void SetPlayer(CHandleObject* object, i32 playerIndex) {
    (void)object;
    (void)playerIndex;
  }
  virtual void SetVisible(CHandleObject* object, bool visible) {
    (void)object;
    (void)visible;
  }
  // The units attached to a hero. Default: none.
  virtual const ObjList* GetAttachedUnits(CHandleObject* hero) {
    (void)hero;
    return nullptr;
  }
  // The holder of the first settlement of the current map whose name is
  // exactly name; false when there is none. Default: false.
  virtual bool FindSettlementHolder(const char* name, THandle* holder) {
    (void)name;
    (void)holder;
    return false;
  }
  // The holder a unit is inside, HANDLE_NONE when none. Default: none.
  virtual THandle GetHolder(CHandleObject* unit) {
    (void)unit;
    return HANDLE_NONE;
  }
};
extern TService<IVXObjListObjects> g_ObjListObjects;

// What the list functions ask of the command registry and dispatch
// (game/commands), which sit above the lists.
class IVXObjListOrders {
 public:
  virtual ~IVXObjListOrders() = default;
  // The description index of a name, -1 when none (the default).
  virtual i32 FindCmdIndex(const char* name) {
    (void)name;
    return -1;
  }
  // Dispatches the command of that index to the whole list as one group
  // around the list's centre (modifier 0, no player). Default: nothing.
  virtual void ExecCmd(ObjList& list, i32 cmdIndex, TScriptPoint point, THandle target, bool replace) {
    (void)list;
    (void)cmdIndex;
    (void)point;
    (void)target;
    (void)replace;
  }
  // Resolves and dispatches each class's default command (player index -1).
  // Default: nothing.
  virtual void ExecDefaultCmd(ObjList& list, TScriptPoint point, THandle target, bool replace, bool modifier) {
    (void)list;
    (void)point;
    (void)target;
    (void)replace;
    (void)modifier;
  }
};
extern TService<IVXObjListOrders> g_ObjListOrders;

// The object's map position; (0, 0) for null.
TScriptPoint ObjListMapPos(CHandleObject* object);
// The mean map position of the members whose objects exist, dead or not:
// each coordinate's sum divided by their number as unsigned numbers; (0, 0)
// when none exists. Groups keep their formation around it.
TScriptPoint ObjListCentre(const ObjList& list);
// Where a member at position goes when its group is sent to target keeping
// its formation around centre: position + (target - centre), in wrapping
// 32-bit arithmetic, so a far-off point a script passes cannot overflow.
TScriptPoint ObjListOffsetPoint(TScriptPoint position, TScriptPoint target, TScriptPoint centre);
// The n handles of list nearest to point, nearest first (ties keep the
// earlier handle, handles of gone objects come last); result is replaced.
// n below 1 gives an empty result.
void SelectClosestHandles(const ObjList& list, ObjList& result, TScriptPoint point, i32 n);

// Registers the type's native argument handlers and every list function:
// "=", "ObjList::count", "[", then the rest from "ObjList::Contains" on.
// Functions report wrong arguments through NoOpReport and go on. Answers 0.
i32 RegisterObjListFunctions(CScriptVM& vm);
