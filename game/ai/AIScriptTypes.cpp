#include "game/ai/AIScriptTypes.h"

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIDebugNatives.h"
#include "game/ai/AIOrderNatives.h"
#include "game/ai/AIRunners.h"
#include "game/ai/AreaNatives.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/SettlementKindNatives.h"
#include "game/ai/Sieges.h"
#include "game/ai/SquadNatives.h"
#include "game/ai/SquadListNatives.h"

#include "zovm/base/SyncGuard.h"

i32 RegisterAIScriptTypes(CScriptVM& vm) {
  // Squads and areas are words that copy, compare and test as ints.
  KeepFirstError(vm, ScriptRegisterIntValueType(vm, "Squad", SCRIPT_TYPE_SQUAD));
  KeepFirstError(vm, ScriptRegisterIntValueType(vm, "GAIKA", SCRIPT_TYPE_GAIKA));
  RegisterSquadListType(vm);
  return 0;
}

i32 RegisterAIBindings(CScriptVM& vm) {
  (void)RegisterAIScriptTypes(vm);
  // The functions, in the order of the AI's table. Families not written yet
  // take their places here when they come.
  (void)RegisterSquadNatives(vm);
  // The sieges ("ObjList::Siege", "Squad::Siege").
  (void)RegisterSiegeNatives(vm);
  (void)RegisterSquadOrderNatives(vm);
  // The areas ("GAIKACount" .. "GAIKA::settlement", the player's views,
  // the strategies, "SetNoAttack"/"SetNoRecruit", "GetGaikaCenter",
  // "AIGetPlayer").
  // -> the area evaluations and recruiting ("GAIKA::GetSquads" ..), between
  //    and after the area functions.
  (void)RegisterAreaNatives(vm);
  RegisterSquadListNatives(vm);
  // The settlements' kinds; -> the other settlement, control and utility functions.
  (void)RegisterSettlementKindNatives(vm);
  // "AIRun" (str script), the thread starter among the control functions.
  RegisterAIScriptStarter(vm);
  (void)RegisterSquadCenterNative(vm);
  (void)RegisterAIOrderBindings(vm);
  // -> the rest of the table: research and costs, budgets, training,
  //    strength counts, land and water areas, manoeuvres.
  // The area scans' fire-support and protection places.
  (void)RegisterAreaSquadScanNatives(vm);
  // The squad function the game's own registrar would add.
  (void)RegisterSquadAttackerNative(vm);
  (void)RegisterAIDebugBindings(vm);
  (void)RegisterAIRunBindings(vm);
  return 0;
}
