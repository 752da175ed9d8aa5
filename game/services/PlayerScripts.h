#pragma once

#include <array>
#include <string>

#include "engine/core/Forward.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"

// The signature every player script is compiled with.
inline constexpr char PLAYER_SCRIPT_SIGNATURE[] = "void, int player";

// The long-running scripts of the players: player p (index 0..15) has the
// thread slots p * 8 .. p * 8 + 7, each free (empty name) or running the
// script of its name with the player's number. Class number 87.
class CVXPlayerScripts : public CVXScriptable {
  ZV_CLASS(CVXPlayerScripts, CVXScriptable)

 public:
  static constexpr i32 PER_PLAYER = 8;
  static constexpr i32 PLAYERS = 16;
  static constexpr u32 SLOTS = PER_PLAYER * PLAYERS;

  // The blank object of a load.
  CVXPlayerScripts() = default;
  // On the game's synchronised manager with SLOTS slots (no handle: nothing
  // names it but its global).
  explicit CVXPlayerScripts(ThreadManager* threadManager);

  // Compiles the script (once per name) and starts it in the player's first
  // free slot with delay 0, interval 100 and the player's number. Logs and
  // starts nothing when the player already runs a script of that name
  // ("Trying to start a player script for the second time"), when all its
  // slots are taken ("No free slot for running script %s for player %d"),
  // or when it does not compile ("Error compiling player script %s"). Only
  // a script that started takes the slot. A player outside 0..15: nothing.
  void StartPlayerScript(i32 player, const std::string& name);
  // Stops every running (not suspended) slot of the player with that name.
  void StopPlayerScript(i32 player, const std::string& name);
  // The name in slot index of the player; empty outside 0..15 and 0..7.
  const std::string& GetPlayerScript(i32 player, i32 index) const;

  // The slot's name goes, whether its script ended or was stopped.
  int OnScriptEnd(i32 slot, i32 stopped) override;
  // The SLOTS names in slot order ("playerscript"), then the scriptable
  // part; a load compiles the named scripts again first (INVALIDFORMAT when
  // one does not compile) and frees a name whose thread did not come back.
  void Persist(CVXPersistStream& stream) override;

 private:
  std::array<std::string, SLOTS> names;
};

// The game's player scripts while its world exists; null otherwise.
extern CVXPlayerScripts* g_PlayerScripts;

// StartPlayerScript, StopPlayerScript, GetPlayerScriptsCount and
// GetPlayerScript (players numbered 1..16). Answers 0.
i32 RegisterPlayerScriptBindings(CScriptVM& vm);
