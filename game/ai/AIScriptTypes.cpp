#include "game/ai/AIScriptTypes.h"

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIControl.h"
#include "game/ai/AIDebugNatives.h"
#include "game/ai/AIOrderNatives.h"
#include "game/ai/AIRunners.h"
#include "game/ai/AreaEvaluation.h"
#include "game/ai/AreaNatives.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CounterUnits.h"
#include "game/ai/GoldReserves.h"
#include "game/ai/ResearchNatives.h"
#include "game/ai/SettlementQueryNatives.h"
#include "game/ai/SettlementKindNatives.h"
#include "game/ai/Sieges.h"
#include "game/ai/SquadNatives.h"
#include "game/ai/SquadListNatives.h"
#include "game/ai/StrengthNatives.h"
#include "game/ai/Training.h"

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
  (void)RegisterAreaNatives(vm);
  // The area evaluations and recruiting ("GAIKA::GetSquads" .. "DumpMAIKA"),
  // whose rows stand between and after the area functions'; the neighbours.
  (void)RegisterAreaEvaluationNatives(vm);
  (void)RegisterAreaNeighbourNatives(vm);
  (void)RegisterSettlementHolderEvalNative(vm);
  RegisterSquadListNatives(vm);
  // A list's units sent to train or to enter, and regrouped.
  (void)RegisterSquadListTrainNative(vm);
  // The settlements: defences, kinds, relations, supply, ruins.
  (void)RegisterSettlementKindNatives(vm);
  (void)RegisterSettlementBarrackNative(vm);
  // "AIRun" (str script), the thread starter among the control functions.
  RegisterAIScriptStarter(vm);
  // The unit's area target, whether the AI leads it, commands at once, the
  // AI shown at work.
  (void)RegisterAIControlNatives(vm);
  (void)RegisterSquadCenterNative(vm);
  (void)RegisterSettlementFindBuildingNative(vm);
  (void)RegisterResearchLabNative(vm);
  (void)RegisterSettlementIndexNatives(vm);
  (void)RegisterAIUnitBuiltNative(vm);
  (void)RegisterAIOrderBindings(vm);
  (void)RegisterAIViewSlotNative(vm);
  // New squads of a list of objects.
  (void)RegisterSquadizeNative(vm);
  // Research states and costs, affordability, research starts, reserves and
  // budgets.
  (void)RegisterUpgradeStateNatives(vm);
  (void)RegisterAffordNatives(vm);
  (void)RegisterResearchStartNatives(vm);
  (void)RegisterReserveNatives(vm);
  // -> training, the settlements' land and water areas.
  // Military units and strength by side, settlements of each kind by side,
  // units per class.
  (void)RegisterStrengthCountNatives(vm);
  // -> land and water areas. The computer taking a side ("AIAssist",
  // "AIStart", "AIStop").
  (void)RegisterAIStartNatives(vm);
  // The nearest settlements, a player's settlements, economy scripts, a
  // settlement's area, the end of its supplies, its repairs.
  (void)RegisterSettlementQueryNatives(vm);
  // -> the gates' sides. The next barrack level; the repairs.
  (void)RegisterUpgradeBestBarrackNative(vm);
  (void)RegisterRepairAllNative(vm);
  // -> manoeuvres.
  // The strength near a point and of a named group.
  (void)RegisterStrengthEvalNatives(vm);
  // The unit tables of the peoples.
  (void)RegisterAIUnitTableNatives(vm);
  // The area scans' fire-support and protection places.
  (void)RegisterAreaSquadScanNatives(vm);
  (void)RegisterAIProtectionNative(vm);
  // Whether the soldiers need training; the units that counter the enemy's
  // army.
  (void)RegisterNeedTrainingNative(vm);
  (void)RegisterCounterUnitNatives(vm);
  (void)RegisterIsAIPlayerNative(vm);
  // The squad function the game's own registrar would add.
  (void)RegisterSquadAttackerNative(vm);
  // The class health and training gold queries.
  (void)RegisterCostQueryNatives(vm);
  (void)RegisterAIDebugBindings(vm);
  (void)RegisterAIRunBindings(vm);
  return 0;
}
