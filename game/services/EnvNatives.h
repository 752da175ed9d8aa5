#pragma once

#include <span>
#include <string>

#include "engine/script/CScriptVM.h"

// The environment's script functions: EnvWrite*/EnvRead* with a plain,
// settlement, building or player key, the listings (EnvList, EnvFind,
// EnvExport), _ClearEnv and the two upgrade registrations. Answers 0.
i32 RegisterEnvBindings(CScriptVM& vm);

// The upgrade list of a command ("param": triples kind, key, value) applied
// to a settlement or a player of the current map. Reports go to NoOpReport.
void EnvRegisterSettlementUpgrade(i32 settlementId, const std::string& command);
void EnvRegisterPlayerUpgrade(i32 player, const std::string& command);

// One script function of a registrar's table: name, signature text, handler.
struct TScriptSigFunction {
  const char* name;
  const char* signature;
  TScriptHandler handler;
};
// Registers each row with CScriptVM::RegisterFunctionSig (the first error
// kept as the tables' state).
void RegisterSigFunctions(CScriptVM& vm, std::span<const TScriptSigFunction> functions);
