/*
 * Compiles the script named by a victory condition and starts it on the map once per victory slot,
 * giving each thread its player number and the shared parameter.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {
constexpr const char* VICTORY_SCRIPT_FOLDER = "data/GameScripts/";
constexpr const char* VICTORY_SCRIPT_ARGS = "void, int player, str param";
}  // namespace

TErrorId CVXMap::StartVictoryScripts(const char* condition, const char* param) {
  // No condition counts as success: null is the result without an error, and nothing is started.
  if (!condition || !*condition) return nullptr;
  if (!g_ScriptRegistry) return ERR_NOTFOUND;
  const std::string path = std::string(VICTORY_SCRIPT_FOLDER) + condition + ".vs";
  if (g_ScriptErrorStream) {
    char line[300];
    const int n = std::snprintf(line, sizeof line, "\r\nNow compiling '%s'...\r\n", path.c_str());
    u32 done = 0;
    // snprintf returns the untruncated length, so a text of 400 is cut to the 299 characters the
    // buffer holds.
    if (n > 0) (void)g_ScriptErrorStream->Write(line, static_cast<u32>(std::min<int>(n, sizeof line - 1)), &done);
  }
  if (TErrorId err = g_ScriptRegistry->LoadFile(path.c_str(), path.c_str(), VICTORY_SCRIPT_ARGS, false)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Error compiling victory condition script %s", path.c_str());
    return err;
  }
  // One thread for each of the first eight players; the slots grow only
  // while no thread runs, so the one of scripts started by name comes too.
  if (GetMaxScripts() <= NAMED_SCRIPT_SLOT) SetMaxScripts(NAMED_SCRIPT_SLOT + 1);
  for (i32 slot = 0; slot < VICTORY_SCRIPT_SLOTS; ++slot) {
    // Slot 0 serves player 1, slot 1 player 2 and so on. The first failure returns at once,
    // leaving the threads already started in place.
    if (TErrorId err = StartScript(slot, path.c_str(), 0, VICTORY_SCRIPT_INTERVAL,
                                   {TScriptArg::Int(slot + 1), TScriptArg::Text(param ? param : "")})) {
      return err;
    }
  }
  return nullptr;
}
