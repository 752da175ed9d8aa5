#include "game/objects/CVXScriptObj.h"

#include "zovm/base/SyncGuard.h"

i32 g_ObjDebugGeneration = 1;
bool g_PendingErase = false;
std::string g_CurrentCmdParam;
std::string g_CurrentCmdRollover;
bool g_CmdKillInProgress = false;
