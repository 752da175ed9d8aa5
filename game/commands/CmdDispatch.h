#pragma once

#include <list>
#include <string>

#include "engine/world/Geometry.h"
#include "game/queries/ObjList.h"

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

// What dispatch asks of the game objects besides the list hooks
// (ObjListNatives.h: positions, making commands, whether a command is
// enabled). Unset hooks do nothing unless a default is named.
struct TVXCmdDispatchHooks {
  // Sets a flag of a unit's own flag word.
  void (*setUnitFlag)(CHandleObject* unit, u32 flag) = nullptr;
  // Records the description on a command just made.
  void (*setCommandInfo)(CVXCmd* command, const TVXCmdInfo& info) = nullptr;
  // Queues a command just made (replace: the queue is dropped first) and
  // takes it over. Unset: the list hooks' addCommand at the back.
  void (*execCommand)(CHandleObject* object, CVXCmd* command, bool replace) = nullptr;
  // Moves a point into the map's rectangle.
  void (*clampToMap)(TPoint& point) = nullptr;
  // Frees a command that was made but is not queued.
  void (*deleteCommand)(CVXCmd* command) = nullptr;

  // Immediate and research descriptions. Whether the object takes a command
  // it is offered (it pays the costs); unset: it does.
  bool (*acceptCommand)(CHandleObject* object, CVXCmd* command) = nullptr;
  // Runs an accepted immediate command at once (it stays the caller's).
  void (*runCommand)(CHandleObject* object, CVXCmd* command) = nullptr;
  // The state of the object's queue; unset: empty.
  TVXCmdQueueFront (*getQueueFront)(CHandleObject* object) = nullptr;
  // A research command interrupting the running one: its script thread
  // stops without the end call, its end method is told it was cancelled
  // (g_CmdCanceled is 1 meanwhile), the new command goes to the front of
  // the queue (taken over) and the front command starts.
  void (*killRunningThread)(CHandleObject* object) = nullptr;
  void (*notifyCommandEnd)(CHandleObject* object) = nullptr;
  void (*pushFront)(CHandleObject* object, CVXCmd* command) = nullptr;
  void (*startNextCommand)(CHandleObject* object) = nullptr;

  // Units inside a holder (a building, a ship). The object that owns the
  // holder under a handle, null when none.
  CHandleObject* (*getHolderOwner)(THandle holder) = nullptr;
  // The value of the map's ground grid (cells of 64 x 64 map units) at a
  // point; 13 marks ground that nobody may unboard onto. Unset: 0.
  u8 (*groundAt)(TPoint point) = nullptr;
  // Whether the object's script class is a water unit. Unset: false.
  bool (*isWaterUnit)(CHandleObject* object) = nullptr;
  // Gives the holder's owner the command "unboard" for the units, towards
  // the destination: replacing its queue with replace, else at the back.
  void (*unboard)(CHandleObject* holderOwner, const ObjList& units, TPoint destination, bool replace) = nullptr;
};

// What the command-bar orders ask of the user interface; unset while there
// is none.
struct TVXCmdUserInputHooks {
  // Clears the mark that refuses a second one-time command of the
  // description while the first waits for its tick.
  void (*clearPendingMark)(i32 cmdIndex) = nullptr;
  // Shows the selection anew (flag 1: the command bars too).
  void (*applySelection)(i32 flag) = nullptr;
};
const TVXCmdUserInputHooks& GetCmdUserInputHooks();
void SetCmdUserInputHooks(const TVXCmdUserInputHooks& hooks);
const TVXCmdDispatchHooks& GetCmdDispatchHooks();
void SetCmdDispatchHooks(const TVXCmdDispatchHooks& hooks);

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

// Points the list functions' shell hooks (command lookup, ExecCmd,
// ExecDefaultCmd) and their position hook at the shell's registry, dispatch
// and map objects, and installs the execution of the command-bar and
// default commands.
void InstallCmdDispatchHooks();
