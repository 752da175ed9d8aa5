/*
 * Runs named scripts for the players in a fixed table of thread slots, and lets other scripts
 * start, stop and list them. One slot index ties two things together: the name held here and the
 * thread of that index in the scriptable base. A start writes the name once the thread exists, the
 * end hook empties it, and a load reads the names first, then the threads, and drops names left
 * without one. Scripts number players from 1 and the class from 0, so the natives subtract one on
 * the way in.
 */
#include "game/services/PlayerScripts.h"

#include <algorithm>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/EnvNatives.h"
#include "game/services/ServiceLog.h"
#include "zovm/base/SyncGuard.h"

CVXPlayerScripts* g_PlayerScripts = nullptr;

namespace {

// Every thread runs its next slice this long after the last (game time).
constexpr i32 PLAYER_SCRIPT_INTERVAL = 100;

// Script player 0 arrives as -1 and would give slot -8; script player 17 arrives as 16 and would
// give slot 128, one past the last.
bool IsScriptPlayerIndex(i32 player) { return player >= 0 && player < CVXPlayerScripts::PLAYERS; }

// GetPlayerScript answers by reference, so its empty answer must be an object that outlives the
// call.
const std::string NO_PLAYER_SCRIPT;

}  // namespace

CVXPlayerScripts::CVXPlayerScripts(ThreadManager* threadManager) : CVXScriptable(threadManager, THandleKind::NONE, true) {
  SetMaxScripts(static_cast<i32>(SLOTS));
}

void CVXPlayerScripts::StartPlayerScript(i32 player, const std::string& name) {
  if (!IsScriptPlayerIndex(player)) return;
  // Player index 2 owns slots 16 to 23; both searches below stay inside that range.
  const i32 first = player * PER_PLAYER;
  const auto begin = names.begin() + first;
  // An empty name equals that of a free slot, so it is turned away here as well while the player
  // has one.
  if (std::find(begin, begin + PER_PLAYER, name) != begin + PER_PLAYER) {
    ServiceLogLine("%s", "Trying to start a player script for the second time");
    return;
  }
  const auto free = std::find(begin, begin + PER_PLAYER, std::string());
  if (free == begin + PER_PLAYER) {
    ServiceLogLine("No free slot for running script %s for player %d", name.c_str(), player);
    return;
  }
  // A non-zero answer from the loader means failure.
  if (!g_ScriptRegistry || g_ScriptRegistry->LoadFile(name.c_str(), name.c_str(), PLAYER_SCRIPT_SIGNATURE, false)) {
    ServiceLogLine("Error compiling player script %s", name.c_str());
    return;
  }
  // Counted from the start of the whole array, not of the player's part, because thread indices
  // run over all players.
  const i32 slot = static_cast<i32>(free - names.begin());
  // A name stands for a running script only: one that failed to start
  // would hold the slot and the name for ever.
  if (StartScript(slot, name.c_str(), 0, PLAYER_SCRIPT_INTERVAL, {TScriptArg::Int(player + 1)})) return;
  *free = name;
}

void CVXPlayerScripts::StopPlayerScript(i32 player, const std::string& name) {
  if (!IsScriptPlayerIndex(player)) return;
  for (i32 k = 0; k < PER_PLAYER; ++k) {
    const i32 slot = player * PER_PLAYER + k;
    // The name is not cleared here; OnScriptEnd does that when the thread goes.
    if (names[static_cast<size_t>(slot)] == name && IsThreadRunning(slot)) (void)KillThread(slot, 1, 1);
  }
}

const std::string& CVXPlayerScripts::GetPlayerScript(i32 player, i32 index) const {
  if (!IsScriptPlayerIndex(player) || index < 0 || index >= PER_PLAYER) return NO_PLAYER_SCRIPT;
  return names[static_cast<size_t>(player * PER_PLAYER + index)];
}

int CVXPlayerScripts::OnScriptEnd(i32 slot, i32 /*stopped*/) {
  // Emptying the name is what frees the slot, since StartPlayerScript looks for an empty string.
  if (slot >= 0 && static_cast<u32>(slot) < SLOTS) names[static_cast<size_t>(slot)].clear();
  return 0;
}

void CVXPlayerScripts::Persist(CVXPersistStream& stream) {
  for (std::string& name : names) stream.PersistString(name, "playerscript");
  if (stream.loading) {
    // The threads' code exists before the threads are read, also in a
    // program that never ran these scripts.
    std::vector<std::string> running;
    for (const std::string& name : names) {
      // A script that several players run is compiled once: the names a, b, a give a, b.
      if (!name.empty() && std::find(running.begin(), running.end(), name) == running.end()) running.push_back(name);
    }
    RecompileScriptPaths(running, PLAYER_SCRIPT_SIGNATURE);
  }
  CVXScriptable::Persist(stream);
  if (!stream.loading) return;
  // A name without its thread would hold its slot for ever.
  for (u32 slot = 0; slot < SLOTS; ++slot) {
    if (!GetThreadData(static_cast<i32>(slot))) names[slot].clear();
  }
}

// ---- Script functions ----

namespace {

i32 StartPlayerScriptNative(TScriptStack& s, const void*) {
  // Arguments come off the stack last first, so the script name is popped before the player.
  const std::string name = NativePopText(s);
  const i32 player = s.Pop<i32>();
  if (g_PlayerScripts) g_PlayerScripts->StartPlayerScript(player - 1, name);
  return SCRIPT_CONTINUE;
}

i32 StopPlayerScriptNative(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const i32 player = s.Pop<i32>();
  if (g_PlayerScripts) g_PlayerScripts->StopPlayerScript(player - 1, name);
  return SCRIPT_CONTINUE;
}

i32 GetPlayerScriptsCountNative(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  // The number of slots, not of running scripts: a caller walks index 0 to 7 and meets empty names
  // in between.
  s.Push<i32>(CVXPlayerScripts::PER_PLAYER);
  return SCRIPT_CONTINUE;
}

i32 GetPlayerScriptNative(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  const i32 player = s.Pop<i32>();
  // Only the player is shifted by one; the slot index counts from 0 for scripts too.
  const std::string& name = g_PlayerScripts ? g_PlayerScripts->GetPlayerScript(player - 1, index) : NO_PLAYER_SCRIPT;
  s.PushStr(ScriptStrNewN(name.data(), name.size()));
  return SCRIPT_CONTINUE;
}

constexpr TScriptSigFunction PLAYER_SCRIPT_FUNCTIONS[] = {
    {"StartPlayerScript", "void, int player, str script", &StartPlayerScriptNative},
    {"StopPlayerScript", "void, int player, str script", &StopPlayerScriptNative},
    {"GetPlayerScriptsCount", "int, int player", &GetPlayerScriptsCountNative},
    {"GetPlayerScript", "str, int player, int index", &GetPlayerScriptNative},
};

}  // namespace

i32 RegisterPlayerScriptBindings(CScriptVM& vm) {
  RegisterSigFunctions(vm, PLAYER_SCRIPT_FUNCTIONS);
  return 0;
}
