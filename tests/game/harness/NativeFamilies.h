#pragma once
// The natives of objects, units, buildings (gates too), settlements,
// catapults, wagons, druids, sacrifices, the computer players' areas, the AI's squads and squad lists, as the native table and the
// natives' fuzz target take them from the script machine: by name prefix, and the free functions of placement,
// selection, commands, experience modifiers, debug output, catapults, the AI's script runners and the AI's
// settlement, research and cost functions.
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"

namespace native_families {

inline constexpr const char* PREFIXES[] = {"Obj::", "Unit::", "Building::", "Settlement::",
                                           // Gates
                                           "Gate::",
                                           // The teleports' functions ("Obj::AsTeleport" is an Obj:: one).
                                           "Teleport::",
                                           // Catapults.
                                           "Catapult::",
                                           // Wagons.
                                           "Wagon::",
                                           // Druids and sacrifices.
                                           "Druid::", "Sacrifice::",
                                           // The computer players' areas.
                                           "GAIKA::",
                                           // The AI's squad lists.
                                           "SquadList::",
                                           // The AI's squads.
                                           "Squad::"};
inline constexpr const char* FREE[] = {"Place", "PlaceInHolder", "_PlaceEx", "_PlaceBlockEx", "_Summon",
                                       "GetSettlement", "cmdparam", "rollover", "ClearSelection", "_GetSelection",
                                       "ClearDebug", "SetExperienceModifier", "GetExperienceModifier",
                                       "max_train_1_level",
                                       // Catapults.
                                       "PlaceCatapult", "GetCatapultAttackPoint",
                                       // The computer players' areas.
                                       "GAIKACount", "GetGAIKA", "LAIKA", "GetGaikaCenter", "SetNoAttack",
                                       "SetNoRecruit", "AIGetPlayer",
                                       // The AI's script runners and variables.
                                       "AIRun", "AIIRun", "GAIKA::AIRun", "Squad::AIRun", "AIVar", "SetAIVar",
                                       // The AI's squads.
                                       "NumSquads", "GetSquad", "GetSquadCenter",
                                       // The AI's sieges.
                                       "Squad::Siege", "ObjList::Siege",
                                       // The AI's fight memory and unit tables.
                                       "SetMAIKA", "DumpMAIKA", "UType", "UTech", "UTrainCmd", "UEnabled",
                                       "CheckUEnabled",
                                       // The AI's settlement numbering, counts, ruins, research and costs.
                                       "SettlementCount", "FindRuins", "SetToIdx", "IdxToSet", "MaxSetIdx",
                                       "IsResearched", "IsResearching", "GetCmdCost", "GetTrainGold",
                                       "GetClassHealt", "NearestHospital", "NearestStronghold", "NearestSet", "GetSettlements",
                                       "IsAIPlayer",
                                       // The AI's training and squad forming; its counter units.
                                       "NeedTraining", "Squadize", "GetCounterUnits",
                                       // The AI's strength and holdings counts.
                                       "MilUnits", "MilEval", "AllyMilUnits", "AllyMilEval", "EnemyMilUnits",
                                       "EnemyMilEval", "EnemyPlayersEval", "Strongholds", "AllyStrongholds",
                                       "EnemyStrongholds", "Villages", "AllyVillages", "EnemyVillages", "Outposts",
                                       "AllyOutposts", "EnemyOutposts", "Count", "AllyCount", "EnemyCount", "Eval",
                                       "EvalGroup"};

inline bool InFamily(const std::string& name) {
  for (const char* prefix : PREFIXES) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  for (const char* free : FREE) {
    if (name == free) return true;
  }
  return false;
}

// The family's natives registered with vm, in registration order; with
// `only`, those whose name starts with it.
inline std::vector<TScriptFuncDesc> Natives(const CScriptVM& vm, const char* only = nullptr) {
  std::vector<TScriptFuncDesc> out;
  for (const TScriptFuncDesc& desc : vm.GetTables().functions) {
    if (InFamily(desc.name) && (!only || std::string(desc.name).rfind(only, 0) == 0)) out.push_back(desc);
  }
  return out;
}

}  // namespace native_families
