#pragma once

#include <string>

#include "zovm/base/CObject.h"

// The requests a frame may post to the main loop, served between frames one
// per pass in this order: save, load, replay, map change, editor switch,
// restart, abort. Scripts, the developer console, the menus, the editor and
// the network set them through the setters below; the main loop clears each
// one when it serves it. Main thread only.
extern i32 g_SaveRequest;
extern i32 g_LoadRequest;
extern i32 g_ReplayRequest;
extern i32 g_MapChangeRequest;
extern i32 g_EditorSwitchRequest;
extern i32 g_RestartRequest;
extern i32 g_AbortGame;
// The file of the last save, load or replay request posted ("test.svg" at
// first). Each request also keeps its own file below, which the main loop
// serves: a load posted in the same frame as a save does not change the
// file the save writes.
extern std::string g_RequestName;
extern std::string g_SaveRequestName;
extern std::string g_LoadRequestName;
extern std::string g_ReplayRequestName;
// The map of a map-change request.
extern std::string g_MapChangeTarget;
// 1 while a save (g_Saving) or a load (g_Loading) request is served.
extern i32 g_Saving;
extern i32 g_Loading;
// 1 while the editor's map runs as a test game.
extern i32 g_TestPlay;
// 1 in the unattended batch game of "-test".
extern i32 g_BatchRun;
// The last saved game a script wrote ("SaveAdventure"), read by a restart.
extern std::string g_LastScriptSave;
// Set by the options menu: the main menu is built again.
extern i32 g_MenuRestart;

// The file name before the first request (and after ResetGameRequests).
inline constexpr const char* DEFAULT_REQUEST_NAME = "test.svg";

// Set the request's flag, its own file name and g_RequestName.
void RequestSaveGame(const char* name);
void RequestLoadGame(const char* name);
void RequestPlayReplay(const char* name);
// A map change request first closes what a change of maps leaves without
// its map (the adventure's inn travel dialog), through g_BeforeMapChange
// when the running program set it.
void RequestMapChange(const char* mapName);
extern void (*g_BeforeMapChange)();
void RequestEditorSwitch();
void RequestRestart();
void RequestAbort();
// Every request and flag above back to its first value (tests, shut-down).
void ResetGameRequests();
