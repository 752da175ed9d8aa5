#pragma once

#include "engine/script/CScriptVM.h"

// The environment's script functions: EnvWrite*/EnvRead* with a plain,
// settlement, building or player key, the listings (EnvList, EnvFind,
// EnvExport), _ClearEnv and the two upgrade registrations. Answers 0.
i32 RegisterEnvBindings(CScriptVM& vm);

// The upgrade list of a command ("param": triples kind, key, value) applied
// to a settlement or a player of the current map. Reports go to NoOpReport.
void EnvRegisterSettlementUpgrade(i32 settlementId, const std::string& command);
void EnvRegisterPlayerUpgrade(i32 player, const std::string& command);
