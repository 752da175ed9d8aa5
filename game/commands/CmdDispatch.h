#pragma once

#include <list>
#include <string>

#include "engine/world/Geometry.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListNatives.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CVXPersistent;
class CVXCmd;
class CVXCmdBase;
struct TVXCmdInfo;

// What a dispatch holds while it runs; empty or zero outside one, never saved.
// The centre of the group being dispatched (point targets keep their offset
// from it), the parameter and rollover text of the command whose script runs
// (the script functions "cmdparam" and "rollover"), and the value a running
// command's end method receives as "bCanceled".
extern TPoint g_CmdGroupCentre;
extern std::string g_CmdParam;
extern std::string g_CmdRollover;
extern i32 g_CmdCanceled;

// What a research command finds at the front of an object's queue.
struct TVXCmdQueueFront {
  u32 count = 0;                     // commands queued, the running one included
  bool idle = false;                 // the running command's method is "idle"
  const TVXCmdInfo* info = nullptr;  // the running command's description, if any
};

// What dispatch asks of the game objects besides the list functions'
// (ObjListNatives.h: positions, making commands, whether a command is
// enabled) and the queries' (QueryHooks.h: flags). Until the game objects
// register theirs, the defaults below answer.
class IVXCmdObjects {
 public:
  virtual ~IVXCmdObjects() = default;
  // Records the description on a command just made. Default: nothing.
  virtual void SetCommandInfo(CVXCmd* command, const TVXCmdInfo& info) {
    (void)command;
    (void)info;
  }
  // Queues a command just made (replace: the queue is dropped first) and
  // takes it over. Default: the list functions' AddCommand at the back.
  virtual void ExecCommand(CHandleObject* object, CVXCmd* command, bool replace);
  // Moves a point into the map's rectangle. Default: nothing.
  virtual void ClampToMap(TPoint& point) { (void)point; }
  // Frees a command that was made but is not queued. Default: nothing.
  virtual void DeleteCommand(CVXCmd* command) { (void)command; }

  // Immediate and research descriptions. Whether the object takes a command
  // it is offered (it pays the costs). Default: it does.
  virtual bool AcceptCommand(CHandleObject* object, CVXCmd* command) {
    (void)object;
    (void)command;
    return true;
  }
  // Runs an accepted immediate command at once (it stays the caller's).
  // Default: nothing.
  virtual void RunCommand(CHandleObject* object, CVXCmd* command) {
    (void)object;
    (void)command;
  }
  // The state of the object's queue. Default: empty.
  virtual TVXCmdQueueFront GetQueueFront(CHandleObject* object) {
    (void)object;
    return {};
  }
  // A research command interrupting the running one: its script thread
  // stops without the end call, its end method is told it was cancelled
  // (g_CmdCanceled is 1 meanwhile), the new command goes to the front of
  // the queue (taken over; by default it is deleted) and the front command
  // starts. Defaults otherwise: nothing.
  virtual void KillRunningThread(CHandleObject* object) { (void)object; }
  virtual void NotifyCommandEnd(CHandleObject* object) { (void)object; }
  virtual void PushFront(CHandleObject* object, CVXCmd* command) {
    (void)object;
    DeleteCommand(command);
  }
  virtual void StartNextCommand(CHandleObject* object) { (void)object; }

  // Units inside a holder (a building, a ship). The object that owns the
  // holder under a handle, null when none (the default).
  virtual CHandleObject* GetHolderOwner(THandle holder) {
    (void)holder;
    return nullptr;
  }
  // The value of the map's ground grid (cells of 64 x 64 map units) at a
  // point; 13 marks ground that nobody may unboard onto. Default: 0.
  virtual u8 GroundAt(TPoint point) {
    (void)point;
    return 0;
  }
  // Whether the object's script class is a water unit. Default: false.
  virtual bool IsWaterUnit(CHandleObject* object) {
    (void)object;
    return false;
  }
  // Gives the holder's owner the command "unboard" for the units, towards
  // the destination: replacing its queue with replace, else at the back.
  // Default: nothing.
  virtual void Unboard(CHandleObject* holderOwner, const ObjList& units, TPoint destination, bool replace) {
    (void)holderOwner;
    (void)units;
    (void)destination;
    (void)replace;
  }
  // Whether the object is a script object (a selection's seed that is not
  // forms a group of its own). Default: a map object with a script class.
  virtual bool IsScriptObject(CHandleObject* object);
};
extern TService<IVXCmdObjects> g_CmdObjects;

// What the dispatch asks of the running game; the defaults answer while no
// game runs.
class IVXCmdGame {
 public:
  virtual ~IVXCmdGame() = default;
  // A number in low ... high of the game's synchronised generator, so that
  // every machine draws alike. Default: low, nothing drawn.
  virtual i32 SyncRange(i32 low, i32 high) {
    (void)high;
    return low;
  }
  // The game's constants ("GamePlay" and the rest). Default: none.
  virtual const CHashIni* Constants() { return nullptr; }
  // Whether a stored object is a settings record the game can be played
  // under, as a tick log keeps one. Default: no object is (without a game
  // there is no kind of settings to check against).
  virtual bool IsGameSettings(CVXPersistent& object) {
    (void)object;
    return false;
  }
};
extern TService<IVXCmdGame> g_CmdGame;

// What the command-bar orders ask of the user interface; nothing while there
// is none (the defaults).
class IVXCmdUserInput {
 public:
  virtual ~IVXCmdUserInput() = default;
  // Clears the mark that refuses a second one-time command of the
  // description while the first waits for its tick.
  virtual void ClearPendingMark(i32 cmdIndex) { (void)cmdIndex; }
  // Shows the selection anew (flag 1: the command bars too).
  virtual void ApplySelection(i32 flag) { (void)flag; }
  // After a diplomacy change of the local player's control: what is pending
  // and hovered is selected anew (objects no longer commandable drop out or
  // become looked at), then ApplySelection(flag).
  virtual void RevalidateSelection(i32 flag) { (void)flag; }
};
extern TService<IVXCmdUserInput> g_CmdUserInput;

// Splits a selection into groups of units that stand together in the same
// holder: each group starts with the first object left and takes the units
// within the join distance ("SubdivDelta" of "GamePlay", at least
// 45 * isqrt(n - 1)) of it. Groups are listed newest first. Draws one
// number of the game's synchronised generator per group.
void SplitSelectionIntoGroups(const ObjList& list, std::list<ObjList>& groups);

// Gives one command to a group: a description with a group dispatch script
// hands the members for which the command is enabled to the script (the
// player counted from 1 there); otherwise each such member gets its own
// command, on the target object, else at the point (spread around the
// group's centre for offset descriptions), else without a target. Nothing
// for an empty group. playerIndex -1: given by a script.
void DispatchCmdToGroup(ObjList& group, const TVXCmdInfo& info, TPoint point, THandle target, bool replace,
                        bool modifier, i32 playerIndex);
// DispatchCmdToGroup for a group of one object.
void DispatchCmdToObject(THandle object, const TVXCmdInfo& info, TPoint point, THandle target, bool replace,
                         bool modifier, i32 playerIndex);
// Splits the list into groups and gives each script class of each group its
// default command for the target (CCmdRegistry::ResolveTargetCmd, the
// modifier as the control flag); nothing without g_CmdRegistry.
void DispatchDefaultCmd(const ObjList& list, TPoint point, THandle target, bool replace, bool modifier,
                        i32 playerIndex);

// What CVXCmdUI and CVXCmdDefault do at their tick, for the command's
// player: the selection filtered again, then the command-bar dispatch (one
// group for a description with a group dispatch script, else the
// selection's groups, each around its own centre) or the default-command
// dispatch, then the user interface shows the selection anew. A command-bar
// command first clears the interface's pending mark of its description.
// CVXCmdUIMultiple runs the command-bar dispatch "count" times.
void ExecuteUICmd(CVXCmdBase& command);
void ExecuteDefaultCmd(CVXCmdBase& command);

// What the list functions ask of the commands (ObjList::ExecCmd,
// ObjList::ExecDefaultCmd and the command names), answered by the registry
// and the dispatch above; registered for its own lifetime. The game holds
// one while it lives.
class CVXCmdListOrders : public IVXObjListOrders {
 public:
  CVXCmdListOrders() = default;
  CVXCmdListOrders(const CVXCmdListOrders&) = delete;
  CVXCmdListOrders& operator=(const CVXCmdListOrders&) = delete;

  i32 FindCmdIndex(const char* name) override;
  void ExecCmd(ObjList& list, i32 cmdIndex, TScriptPoint point, THandle target, bool replace) override;
  void ExecDefaultCmd(ObjList& list, TScriptPoint point, THandle target, bool replace, bool modifier) override;

 private:
  TServiceRegistration<IVXObjListOrders> registration{g_ObjListOrders, *this};
};

// The map objects' positions for the list functions and the dispatch, until
// the game objects answer the list functions themselves; registered for its
// own lifetime. The game holds one while it lives.
class CVXMapObjListPositions : public IVXObjListObjects {
 public:
  CVXMapObjListPositions() = default;
  CVXMapObjListPositions(const CVXMapObjListPositions&) = delete;
  CVXMapObjListPositions& operator=(const CVXMapObjListPositions&) = delete;

  // A map object's position; (0, 0) for any other object.
  TScriptPoint GetMapPos(CHandleObject* object) override;

 private:
  TServiceRegistration<IVXObjListObjects> registration{g_ObjListObjects, *this};
};
