#pragma once

#include "engine/script/ScriptValues.h"
#include "game/queries/ObjList.h"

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

// What the list functions ask of game objects and of the shell, one call per
// step they take. Game objects and the shell fill these at start-up; an unset
// hook answers the default named beside it, so the functions run on plain
// handle objects. Dead or alive, flags, units and holders come through the
// query hooks (QueryHooks.h).
struct TVXObjListHooks {
  // The object's map position. Unset: (0, 0).
  TScriptPoint (*getMapPos)(CHandleObject* object) = nullptr;
  // A new command for the script method of that name, null when the
  // object's class has none. The result always goes to addCommand, which
  // takes it over. Unset: null (every command is "not found").
  CVXCmd* (*createCommand)(CHandleObject* object, const char* method, const TVXCmdTarget& target) = nullptr;
  void (*addCommand)(CHandleObject* object, CVXCmd* command, bool atFront) = nullptr;
  // Ends the queued command at index (0: the running one). Unset: nothing.
  void (*removeCommand)(CHandleObject* object, i32 index) = nullptr;
  // Drops the queued commands; all also ends the running one. Unset: nothing.
  void (*clearCommands)(CHandleObject* object, bool all) = nullptr;
  // Whether the object is a script object that may run the command of that
  // description index now. Unset: false.
  bool (*isCommandEnabled)(CHandleObject* object, i32 cmdIndex) = nullptr;
  void (*stopAnim)(CHandleObject* object) = nullptr;
  void (*faceTowards)(CHandleObject* object, TScriptPoint point) = nullptr;
  // Sets a unit's food and updates its food flag. Unset: nothing.
  void (*setFood)(CHandleObject* unit, i32 food) = nullptr;
  // playerIndex 0-15. Unset: nothing.
  void (*setPlayer)(CHandleObject* object, i32 playerIndex) = nullptr;
  void (*setVisible)(CHandleObject* object, bool visible) = nullptr;
  // The units attached to a hero. Unset: none.
  const ObjList* (*getAttachedUnits)(CHandleObject* hero) = nullptr;
  // The holder of the first settlement of the current map whose name is
  // exactly name; false when there is none. Unset: false.
  bool (*findSettlementHolder)(const char* name, THandle* holder) = nullptr;
  // The holder a unit is inside, HANDLE_NONE when none. Unset: none.
  THandle (*getHolder)(CHandleObject* unit) = nullptr;

  // The shell's command registry and dispatch. The description index of a
  // name, -1 when none (unset: -1).
  i32 (*findCmdIndex)(const char* name) = nullptr;
  // Dispatches the command of that index to the whole list as one group
  // around the list's centre (modifier 0, no player). Unset: nothing.
  void (*execCmd)(ObjList& list, i32 cmdIndex, TScriptPoint point, THandle target, bool replace) = nullptr;
  // Resolves and dispatches each class's default command (player index -1).
  // Unset: nothing.
  void (*execDefaultCmd)(ObjList& list, TScriptPoint point, THandle target, bool replace, bool modifier) = nullptr;
};

// The hooks in force; SetObjListHooks replaces all of them.
const TVXObjListHooks& GetObjListHooks();
void SetObjListHooks(const TVXObjListHooks& hooks);

// The object's map position through the hooks.
TScriptPoint ObjListMapPos(CHandleObject* object);
// The mean map position of the members whose objects exist, dead or not:
// each coordinate's sum divided by their number as unsigned numbers; (0, 0)
// when none exists. Groups keep their formation around it.
TScriptPoint ObjListCentre(const ObjList& list);
// The n handles of list nearest to point, nearest first (ties keep the
// earlier handle, handles of gone objects come last); result is replaced.
// n below 1 gives an empty result.
void SelectClosestHandles(const ObjList& list, ObjList& result, TScriptPoint point, i32 n);

// Registers the type's native argument handlers and every list function:
// "=", "ObjList::count", "[", then the rest from "ObjList::Contains" on.
// Functions report wrong arguments through NoOpReport and go on. Answers 0.
i32 RegisterObjListFunctions(CScriptVM& vm);
