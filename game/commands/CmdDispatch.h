#pragma once

#include <list>
#include <string>

#include "engine/world/Geometry.h"
#include "game/queries/ObjList.h"

class CVXCmd;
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

// What dispatch asks of the game objects besides the list hooks
// (ObjListNatives.h: positions, making commands, whether a command is
// enabled). Unset hooks do nothing.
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
};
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

// Points the list functions' shell hooks (command lookup, ExecCmd,
// ExecDefaultCmd) and their position hook at the shell's registry, dispatch
// and map objects.
void InstallCmdDispatchHooks();
