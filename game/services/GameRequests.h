#pragma once

#include <string>

#include "zovm/base/CObject.h"

// The file name before the first request (and after ResetGameRequests).
inline constexpr const char* DEFAULT_REQUEST_NAME = "test.svg";

// The requests a frame may post to the main loop, served between frames one
// per pass in this order: save, load, replay, map change, editor switch,
// restart, abort. Scripts, the developer console, the menus, the editor and
// the network set them through the setters below; the main loop clears each
// one when it serves it. Main thread only. A fixture starts from a fresh
// record: `g_GameRequests = {};` (ResetGameRequests).
struct TGameRequests {
  i32 saveRequest = 0;
  i32 loadRequest = 0;
  i32 replayRequest = 0;
  i32 mapChangeRequest = 0;
  i32 editorSwitchRequest = 0;
  i32 restartRequest = 0;
  i32 abortGame = 0;
  // The file of the last save, load or replay request posted. Each request
  // also keeps its own file, which the main loop serves: a load posted in
  // the same frame as a save does not change the file the save writes.
  std::string requestName = DEFAULT_REQUEST_NAME;
  std::string saveRequestName = DEFAULT_REQUEST_NAME;
  std::string loadRequestName = DEFAULT_REQUEST_NAME;
  std::string replayRequestName = DEFAULT_REQUEST_NAME;
  // The map of a map-change request.
  std::string mapChangeTarget;
  // 1 while a save (saving) or a load (loading) request is served.
  i32 saving = 0;
  i32 loading = 0;
  // 1 while the editor's map runs as a test game.
  i32 testPlay = 0;
  // 1 in the unattended batch game of "-test".
  i32 batchRun = 0;
  // The last saved game a script wrote ("SaveAdventure"), read by a restart.
  std::string lastScriptSave;
  // Set by the options menu: the main menu is built again.
  i32 menuRestart = 0;
};
extern TGameRequests g_GameRequests;

// Set the request's flag, its own file name and requestName.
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
// Every request and flag of g_GameRequests back to its first value (tests,
// shut-down).
void ResetGameRequests();
