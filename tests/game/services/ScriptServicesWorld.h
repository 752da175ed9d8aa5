#pragma once

// The scripts and script functions the tests and the fuzz targets of the
// players' scripts, bonuses and AI helpers share: a saved game keeps each
// script's code hash, so both must compile the same texts with the same
// functions in the same order.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/Forward.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/EnvNatives.h"

// Every call of the bonus scripts' probe: the settlement and the player.
struct TBonusProbe {
  THandle settlement;
  i32 player;
  bool operator==(const TBonusProbe&) const = default;
};
inline std::vector<TBonusProbe> g_BonusProbes;

inline i32 ScriptServicesBonusProbe(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const TScriptObjRef set = s.PopRef();
  g_BonusProbes.push_back({set.handle, player});
  return SCRIPT_CONTINUE;
}

inline i32 RegisterBonusProbe(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ScriptServicesBonusProbe, "Probe", "void, Settlement set, int playerid"));
  return 0;
}

// The registrars, in this order.
inline constexpr TScriptRegistrar SCRIPT_SERVICES_REGISTRARS[] = {&RegisterObjectScriptTypes, &RegisterEnvBindings,
                                                                  &RegisterPlayerScriptBindings,
                                                                  &RegisterAIHelperBindings, &RegisterBonusProbe};

// Player scripts: one that keeps running and adds its player's number every
// second, one that ends at once, one that does not compile, nine idle ones.
// Helpers: one idling, one ending at once, one taking two strings, one
// taking a reference, one without a header, one that does not compile. A
// bonus that runs across a save.
inline std::vector<std::pair<std::string, std::string>> ScriptServicesFiles() {
  std::vector<std::pair<std::string, std::string>> files = {
      {"ps/watch.vs",
       "// void, int player\nwhile (1 == 1) {\n  EnvWriteInt(\"/watch\", EnvReadInt(\"/watch\") + player);\n"
       "  Sleep(1000);\n}\n"},
      {"ps/once.vs", "EnvWriteInt(\"/once\", EnvReadInt(\"/once\") + player);\n"},
      {"ps/broken.vs", "this is no script (\n"},
      {"data/ai helpers/idle.vs",
       "// void\nwhile (1 == 1) {\n  EnvWriteInt(\"/idle\", EnvReadInt(\"/idle\") + 1);\n  Sleep(700);\n}\n"},
      {"data/ai helpers/once.vs", "// void\nEnvWriteInt(\"/helperonce\", 1);\n"},
      {"data/ai helpers/two.vs", "// void, str a, str b\nEnvWriteString(\"/two\", a + b);\nwhile (1 == 1) Sleep(500);\n"},
      {"data/ai helpers/byref.vs", "// void, str* a\nSleep(10);\n"},
      {"data/ai helpers/bare.vs", "Sleep(10);\n"},
      {"data/ai helpers/broken.vs", "// void\nthis is no script (\n"},
      {"Data/BonusScripts/01 Gold.vs",
       "EnvWriteInt(\"/bonus\", playerid);\nSleep(1500);\nEnvWriteInt(\"/bonus\", EnvReadInt(\"/bonus\") + 10);\n"},
  };
  for (int i = 0; i < 9; ++i) files.push_back({"ps/s" + std::to_string(i) + ".vs", "Sleep(100000);\n"});
  return files;
}

// What the saved run starts: the bonus of player index 1, two player
// scripts, three helpers (one ends at once). g_PlayerScripts and g_AIHelper
// exist; the bonus object is made here.
inline void StartScriptServicesRun(ThreadManager* manager) {
  std::array<TBonusChoice, BONUS_PLAYERS> choices{};
  choices[1] = {0, true};
  CreatePlayerBonus(manager, choices, {});
  g_PlayerScripts->StartPlayerScript(1, "ps/watch.vs");
  g_PlayerScripts->StartPlayerScript(3, "ps/watch.vs");
  (void)g_AIHelper->RunHelper("scout", "idle", {});
  const std::string pair[] = {"a", "b"};
  (void)g_AIHelper->RunHelper("pair", "two", pair);
  (void)g_AIHelper->RunHelper("gone", "once", {});
}

// A run as the fuzz targets read it: the timers, the checksum, the
// environment and the three objects (the handle table stays out: the
// objects claim their handles in a fresh one).
inline void PersistScriptServicesRun(CVXPersistStream& stream, CGameTimers& timers, u32& checksum, CVXEnvironment& env) {
  timers.Persist(stream);
  stream.PersistUInt(checksum, "checksum");
  env.Persist(stream);
  PersistScriptServices(stream, &timers.syncManager);
}
