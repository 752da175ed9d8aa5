// Every native script function of the objects, units, buildings and
// settlements, taken from the game's script machine by name, called on the
// sample map with an invalid object, a dead object, an object of the wrong
// kind and the boundary integers. Each call goes through the handler the
// machine would call, under the calling convention the interpreter keeps:
// arguments pushed as the compiler lays them out, latent state bytes with
// the first-call byte on top, the call repeated while it waits. It must
// answer the default of its row, pass its own name to the report of a call
// for no object, and leave the stack exactly as deep as its declared
// arguments and result make it. A native joins by being registered; a row
// of the table below gives it a default that differs from its family's.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/game/harness/NativeFamilies.h"
#include "tests/harness/GameHarness.h"

namespace {

// ---------------------------------------------------------------------------
// The table.

// Every native the objects, placement, store bin, unit, building and
// settlement functions must register: one that is missing from the machine
// is missing from the game.
constexpr const char* NATHARNESS_REQUIRED[] = {
    "Building::Attack",
    "Building::BestTarget",
    "Building::ClearDamageTaken",
    "Building::CountMages",
    "Building::FinalSacrifice",
    "Building::GetEnterExit",
    "Building::GetEnterPoint",
    "Building::GetExitPoint",
    "Building::GetExitVector",
    "Building::GetFixSite",
    "Building::GetGlobalSpell",
    "Building::GetGoldenRainObjects",
    "Building::GetGoodsSource",
    "Building::GetUITarget",
    "Building::GetWaterSource",
    "Building::GlobalSpellStart",
    "Building::GlobalSpellStop",
    "Building::GoldenRain",
    "Building::IsBroken",
    "Building::IsCentralBuliding",
    "Building::IsSpellCasted",
    "Building::PopTransportationUI",
    "Building::RRepair",
    "Building::SetGlobalSpellData",
    "Building::SetUITarget",
    "Building::Starvation",
    "Building::TeutonDisaster",
    "Building::WindOfWisdom",
    "Building::itemtypes",
    "Building::levelperitem",
    "Building::minlevel",
    "Building::settlement",
    "ClearDebug",
    "ClearSelection",
    "Gate::AreEnemiesAround",
    "Gate::AreFriendsAround",
    "Gate::CloseNow",
    "Gate::IsClosed",
    "Gate::IsOpened",
    "Gate::LookAround",
    "Gate::OpenNow",
    "GetExperienceModifier",
    "GetSettlement",
    "Item::IsValid",
    "Obj::AddCommand",
    "Obj::AddToGroup",
    "Obj::AddToStoreBin",
    "Obj::CanAttack",
    "Obj::CanSee",
    "Obj::ClearCommands",
    "Obj::ClipDestToMap",
    "Obj::CmdCount",
    "Obj::CmdDisable",
    "Obj::CmdEnable",
    "Obj::Damage",
    "Obj::Deselect",
    "Obj::DistTo",
    "Obj::Erase",
    "Obj::ExecCmd",
    "Obj::ExecDefaultCmd",
    "Obj::Face",
    "Obj::GetAnim",
    "Obj::GetAnimTime",
    "Obj::GetCmdEnable",
    "Obj::GetDebug",
    "Obj::GetDir",
    "Obj::Heal",
    "Obj::IsAlive",
    "Obj::IsDead",
    "Obj::IsEnemy",
    "Obj::IsHeirOf",
    "Obj::IsInGroup",
    "Obj::IsInState",
    "Obj::IsValid",
    "Obj::IsValidCaptureTarget",
    "Obj::IsValidTarget",
    "Obj::IsVisible",
    "Obj::IsWaterUnit",
    "Obj::KillCommand",
    "Obj::PlayAnim",
    "Obj::PlaySound",
    "Obj::Progress",
    "Obj::RemoveFromAllGroups",
    "Obj::RemoveFromGroup",
    "Obj::RemoveFromStoreBin",
    "Obj::Select",
    "Obj::SetBlind",
    "Obj::SetCmdEnable",
    "Obj::SetCommand",
    "Obj::SetDebug",
    "Obj::SetMessengerStatus",
    "Obj::SetName",
    "Obj::SetPlayer",
    "Obj::SetPos",
    "Obj::SetPosSimple",
    "Obj::SetSight",
    "Obj::SetVisible",
    "Obj::StartAnim",
    "Obj::StartDelayedAnim",
    "Obj::TimeToActionMoment",
    "Obj::TimeToAnimFinish",
    "Obj::class",
    "Obj::cmddelay",
    "Obj::command",
    "Obj::damage_type",
    "Obj::defense_pierce",
    "Obj::defense_slash",
    "Obj::health",
    "Obj::maxattack",
    "Obj::maxhealth",
    "Obj::min_range",
    "Obj::minattack",
    "Obj::name",
    "Obj::player",
    "Obj::pos",
    "Obj::posRH",
    "Obj::pr",
    "Obj::radius",
    "Obj::range",
    "Obj::sight",
    "Place",
    "PlaceInHolder",
    "SetExperienceModifier",
    "Settlement::AddToMaxPopulation",
    "Settlement::AddToPopulation",
    "Settlement::AddUnit",
    "Settlement::AddUnits",
    "Settlement::Buildings",
    "Settlement::CanBeCaptured",
    "Settlement::ClearDamageTaken",
    "Settlement::DecreaseLoyalty",
    "Settlement::Find",
    "Settlement::FindNearEnterExit",
    "Settlement::FirstBldClass",
    "Settlement::FoodProduction",
    "Settlement::ForceAddUnit",
    "Settlement::GetCentralBuilding",
    "Settlement::GetEnterExit",
    "Settlement::GetFixSite",
    "Settlement::GetGoodsSource",
    "Settlement::GetWaterSource",
    "Settlement::GoldConverted",
    "Settlement::GoldProduction",
    "Settlement::GoldSpent",
    "Settlement::IsCity",
    "Settlement::IsFull",
    "Settlement::IsValid",
    "Settlement::MostDamagedBuilding",
    "Settlement::ObjectsAround",
    "Settlement::PopulationDied",
    "Settlement::SetFood",
    "Settlement::SetFoodProduction",
    "Settlement::SetGold",
    "Settlement::SetGoldProduction",
    "Settlement::SetLoan",
    "Settlement::SetLoyalty",
    "Settlement::SetPlayer",
    "Settlement::SetPopulation",
    "Settlement::Units",
    "Settlement::UnitsCount",
    "Settlement::food",
    "Settlement::gold",
    "Settlement::health",
    "Settlement::loan",
    "Settlement::loyalty",
    "Settlement::max_food",
    "Settlement::max_gold",
    "Settlement::max_health",
    "Settlement::max_population",
    "Settlement::max_units",
    "Settlement::name",
    "Settlement::player",
    "Settlement::population",
    "Unit::AttachTo",
    "Unit::Attack",
    "Unit::AttackEveryone",
    "Unit::BestTargetForPos",
    "Unit::BestTargetInRange",
    "Unit::BestTargetInSquadSight",
    "Unit::BestTrainingTarget",
    "Unit::DetachFrom",
    "Unit::Disappear",
    "Unit::DoCarryNothing",
    "Unit::EnemiesInSight",
    "Unit::EnterHolder",
    "Unit::ExitHolder",
    "Unit::ForceIdle",
    "Unit::FormAcceptMove",
    "Unit::FormKeepMoving",
    "Unit::GetBestCurseTarget",
    "Unit::GetCommanded",
    "Unit::GetEntering",
    "Unit::GetFlags",
    "Unit::GetHolderSett",
    "Unit::GetParty",
    "Unit::GetSacrifice",
    "Unit::GetShip",
    "Unit::GetShipToBoard",
    "Unit::GetUnexploredPoint",
    "Unit::Goto",
    "Unit::GotoAttack",
    "Unit::GotoEnter",
    "Unit::HasFreedom",
    "Unit::HasPath",
    "Unit::Idle",
    "Unit::InHolder",
    "Unit::InRange",
    "Unit::InShip",
    "Unit::IsCursed",
    "Unit::IsEnemyInSquadSight",
    "Unit::IsRanged",
    "Unit::IsTraining",
    "Unit::PathDestFound",
    "Unit::PathLeft",
    "Unit::PathTo",
    "Unit::SameHolderAs",
    "Unit::SetCarryGoodsAnim",
    "Unit::SetCarryWaterAnim",
    "Unit::SetCommanded",
    "Unit::SetEntering",
    "Unit::SetExperience",
    "Unit::SetFeeding",
    "Unit::SetFood",
    "Unit::SetFreedom",
    "Unit::SetLastAttackTime",
    "Unit::SetLevel",
    "Unit::SetMinimapFlag",
    "Unit::SetNoAIFlag",
    "Unit::SetNoFeedingFlag",
    "Unit::SetNoselectFlag",
    "Unit::SetParty",
    "Unit::SetSpeedFactor",
    "Unit::SetUser",
    "Unit::SetWalkAnim",
    "Unit::StartTraining",
    "Unit::Stop",
    "Unit::StopTraining",
    "Unit::Talk",
    "Unit::Taunt",
    "Unit::TimeWithoutAttack",
    "Unit::TimeWithoutWalking",
    "Unit::TrainAttack",
    "Unit::_OnImpassable",
    "Unit::dest",
    "Unit::experience",
    "Unit::feeds",
    "Unit::food",
    "Unit::hero",
    "Unit::inherentlevel",
    "Unit::level",
    "Unit::maxfood",
    "Unit::speed",
    "Unit::speed_factor",
    "Unit::user",
    "_GetSelection",
    "_PlaceBlockEx",
    "_PlaceEx",
    "_Summon",
    "cmdparam",
    "max_train_1_level",
    "rollover",
    "Wagon::amount",
    "Wagon::restype",
    "Wagon::SetFood",
    "Wagon::SetGold",
    "Wagon::LoadFood",
    "Wagon::LoadGold",
    "Wagon::loyalty",
    "Wagon::SetLoyalty",
    "Wagon::DecreaseLoyalty",
    "Wagon::StartCapture",
    "Wagon::StopCapture",
    // The AI's script runners, variables and squad lists.
    "AIIRun",
    "AIRun",
    "AIVar",
    "GAIKA::AIRun",
    "SetAIVar",
    "Settlement::AIRun",
    "Squad::AIRun",
    "SquadList::Add",
    "SquadList::Cur",
    "SquadList::EOL",
    "SquadList::Eval",
    "SquadList::IsValid",
    "SquadList::Lock",
    "SquadList::Next",
    "SquadList::Rewind",
    "SquadList::Select",
    "SquadList::Size",
    "SquadList::Train",
    "SquadList::Unlock",
    // The AI's sieges and fire-support positions.
    "ObjList::Siege",
    "Squad::Siege",
    "Unit::BestMDPos",
    "Unit::BestProtPos",
    // The AI's area evaluations and control functions.
    "CheckUEnabled",
    "DumpMAIKA",
    "SetMAIKA",
    "UEnabled",
    "UTech",
    "UTrainCmd",
    "UType",
    "Unit::AI",
    "Unit::BestTargetInGAIKA",
    // The AI's settlement, research, cost and gold functions.
    "Settlement::UnitsInHolderEval",
    "Settlement::NumTowers",
    "Settlement::NumTowersBroken",
    "Settlement::NumGates",
    "Settlement::NumGatesBroken",
    "Settlement::EvalDefences",
    "Settlement::FindCatapultSpot",
    "Settlement::BestGate",
    "Settlement::OpenAllGates",
    "Settlement::IdleAllGates",
    "Building::IsVeryBroken",
    "Settlement::IsAlly",
    "Settlement::IsEnemy",
    "Settlement::IsOwn",
    "Settlement::IsIndependent",
    "Settlement::GetRel",
    "Settlement::MaxPopulation",
    "Settlement::SupplyCount",
    "Settlement::BestToSupply",
    "SettlementCount",
    "FindRuins",
    "Settlement::BestBarrack",
    "Settlement::FindBuilding",
    "Settlement::FindResearchLab",
    "Building::IsBarrack",
    "SetToIdx",
    "IdxToSet",
    "MaxSetIdx",
    "IsResearched",
    "IsResearching",
    "GetCmdCost",
    "Settlement::CanAfford",
    "Settlement::MaxAffordCount",
    "Settlement::CanResearch",
    "Settlement::Research",
    "Settlement::Reserve",
    "Settlement::StopReserving",
    "Settlement::ReserveFor",
    "Settlement::GoldSpentOnArmy",
    "Settlement::SpentGoldOnArmy",
    "Settlement::GoldSpentOnTech",
    "Settlement::SpentGoldOnTech",
    "Settlement::CheckTechBudget",
    "GetClassHealt",
    "GetTrainGold",
    "NearestHospital",
    "NearestStronghold",
    "NearestSet",
    "GetSettlements",
    "Settlement::GetEconomyScript",
    "Settlement::RunEconomyScript",
    "Settlement::EconomyScript",
    "Settlement::GetGaika",
    "Settlement::CancelSupply",
    "Settlement::RepairAll",
    "GAIKA::Neighbors",
    "GAIKA::Neighbor",
    "IsAIPlayer",
    // The AI's training, squad forming and barrack levels; its counter units.
    "NeedTraining",
    "Settlement::UpgradeBestBarrack",
    "Squadize",
    "GetCounterUnits",
    // The AI's strength and holdings counts.
    "MilUnits",
    "MilEval",
    "AllyMilUnits",
    "AllyMilEval",
    "EnemyMilUnits",
    "EnemyMilEval",
    "EnemyPlayersEval",
    "Strongholds",
    "AllyStrongholds",
    "EnemyStrongholds",
    "Villages",
    "AllyVillages",
    "EnemyVillages",
    "Outposts",
    "AllyOutposts",
    "EnemyOutposts",
    "Count",
    "AllyCount",
    "EnemyCount",
    "Eval",
    "EvalGroup",
};

enum ENatHarnessFlag : u32 {
  NATHARNESS_LIVE = 1,              // a dead object answers the default and is reported
  NATHARNESS_LIVE_QUIET = 2,        // a dead object answers the default, reported or not
  NATHARNESS_NO_WRONG_KIND = 4,     // any object resolves (validity tests)
  NATHARNESS_BOUNDARY_DEFAULT = 8,  // every boundary integer answers the default (checked players)
  NATHARNESS_ZERO_VALID = 16,       // ... except 0, a valid value
  NATHARNESS_SMALL_COUNTS = 32,     // the last two int arguments before the deltas stay small (block sizes)
};

// A native whose default, report name or flags differ from its family's.
// `result` is the default in the text form NatHarnessShow gives: "0",
// "true", "(x,y)", "\"\"", "none", "empty" (a new list with nothing), "any"
// (left to the implementer), "P" (the point argument given), "U" (the
// position of the object argument after the first). `report` is the name
// the report must carry (null: the native's own; "" no report).
struct TNatHarnessRow {
  const char* name;
  i32 argCount;  // -1: every form of the name
  const char* result;
  const char* report;
  u32 flags;
};

constexpr TNatHarnessRow NATHARNESS_ROWS[] = {
    // Obj: the casts answer the null reference for anything else, quietly;
    // the store bin changes nothing for no object
    {"Obj::As*", -1, "none", "", 0},
    {"Obj::AddToStoreBin", -1, "none", "", 0},
    {"Obj::RemoveFromStoreBin", -1, "none", "", 0},
    {"Obj::GetItemIndex", -1, "-1", nullptr, 0},
    {"Obj::IsValid", -1, "false", "", NATHARNESS_NO_WRONG_KIND},
    {"Obj::IsAlive", -1, "false", nullptr, NATHARNESS_LIVE_QUIET},
    {"Obj::IsDead", -1, "true", nullptr, NATHARNESS_LIVE_QUIET},
    {"Obj::damage_type", -1, "3", nullptr, 0},
    {"Obj::player", -1, "-1", nullptr, 0},
    {"Obj::GetDir", -1, "(0,1)", nullptr, 0},
    {"Obj::posRH", -1, "(0,0)", "", 0},
    {"Obj::DistTo", -1, "-1", nullptr, 0},
    {"Obj::Damage", -1, "true", nullptr, 0},
    {"Obj::ClipDestToMap", -1, "any", nullptr, 0},
    {"Obj::CmdCount", -1, "0", nullptr, NATHARNESS_LIVE_QUIET},
    {"Obj::GetCmdEnable", -1, "false", nullptr, NATHARNESS_LIVE_QUIET},
    {"Obj::ExecCmd", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Obj::ExecDefaultCmd", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Obj::Progress", 1, "none", nullptr, NATHARNESS_LIVE},
    // Unit
    // the console's look at an animation: -1 for no state; any map object has one
    {"Unit::GetAnimState", -1, "-1", nullptr, NATHARNESS_NO_WRONG_KIND},
    {"Unit::level", -1, "1", nullptr, 0},
    {"Unit::inherentlevel", -1, "1", nullptr, 0},
    {"Unit::experience", -1, "0", nullptr, NATHARNESS_LIVE},
    {"Unit::BestTargetInSquadSight", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Unit::BestTargetForPos", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Unit::BestTargetInRange", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Unit::IsEnemyInSquadSight", -1, "false", nullptr, NATHARNESS_LIVE},
    {"Unit::AttachTo", -1, "false", nullptr, NATHARNESS_LIVE},
    {"Unit::DetachFrom", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Unit::SetExperience", -1, "none", nullptr, NATHARNESS_LIVE},
    {"Unit::SetLevel", -1, "none", nullptr, NATHARNESS_LIVE},
    {"SetExperienceModifier", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT | NATHARNESS_ZERO_VALID},
    {"GetExperienceModifier", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT | NATHARNESS_ZERO_VALID},
    {"max_train_1_level", -1, "any", "", 0},
    // Building
    {"Building::IsBroken", -1, "true", nullptr, 0},
    {"Building::IsCentralBuliding", -1, "true", nullptr, 0},
    {"Building::GetEnterPoint", -1, "U", nullptr, 0},
    {"Building::GetExitPoint", -1, "P", nullptr, 0},
    {"Building::GetExitVector", -1, "any", nullptr, 0},
    {"Building::GetEnterExit", -1, "(-1,-1)", "", 0},
    {"Building::GetWaterSource", -1, "(-1,-1)", "", 0},
    {"Building::GetGoodsSource", -1, "(-1,-1)", "", 0},
    {"Building::GetFixSite", -1, "(-1,-1)", "", 0},
    {"Building::GetGlobalSpell", -1, "any", nullptr, 0},
    {"Building::GetGoldenRainObjects", -1, "any", nullptr, 0},
    {"Building::CountMages", -1, "any", nullptr, 0},
    {"Building::minlevel", -1, "any", nullptr, 0},
    {"Building::levelperitem", -1, "any", nullptr, 0},
    {"Building::itemtypes", -1, "any", nullptr, 0},
    // Gate: no gate counts as opened
    {"Gate::IsOpened", -1, "true", nullptr, 0},
    // Settlement: the names its reports carry, and the answers without report
    // Catapults: a point on no target and the escape of no catapult are (0, 0)
    {"Catapult::GetPointOnTarget", -1, "(0,0)", nullptr, 0},
    {"Catapult::CalcEscapeDirection", -1, "(0,0)", nullptr, 0},
    {"Settlement::IsValid", -1, "false", "", NATHARNESS_NO_WRONG_KIND},
    {"Settlement::population", -1, "0", "scSPopulation", 0},
    {"Settlement::max_population", -1, "0", "scSMaxPopulation", 0},
    {"Settlement::loyalty", -1, "0", "scSLoyalty", 0},
    {"Settlement::name", -1, "\"\"", "Settlement::GetName", 0},
    {"Settlement::AddUnit", -1, "true", "settlement::addunit", 0},
    {"Settlement::ForceAddUnit", -1, "none", "settlement::forceaddunit", 0},
    {"Settlement::CanBeCaptured", 2, "true", "settlement::CanBeCaptured", 0},
    {"Settlement::IsFull", -1, "true", "settlement::isfull", 0},
    {"Settlement::AddUnits", -1, "0", "settlement::addunits", 0},
    {"Settlement::Units", -1, "empty", "settlement::getunits", 0},
    {"Settlement::max_units", -1, "0", "settlement::maxcount", 0},
    {"Settlement::health", -1, "0", "settlement::health", 0},
    {"Settlement::max_health", -1, "0", "settlement::maxhealth", 0},
    {"Settlement::gold", -1, "0", "settlement::gold", 0},
    {"Settlement::max_gold", -1, "0", "settlement::maxgold", 0},
    {"Settlement::food", -1, "0", "settlement::food", 0},
    {"Settlement::max_food", -1, "0", "settlement::maxfood", 0},
    {"Settlement::SetGold", -1, "none", "settlement::SetGold", 0},
    {"Settlement::SetFood", -1, "none", "settlement::SetFood", 0},
    {"Settlement::player", -1, "-1", nullptr, 0},
    {"Settlement::loan", -1, "0", "Settlement::GetLoan", 0},
    {"Settlement::SetLoan", -1, "none", "Settlement::RepayLoan", 0},
    {"Settlement::Buildings", -1, "empty", "settlement::Buildings", 0},
    {"Settlement::Find", -1, "none", "", 0},
    {"Settlement::GetEnterExit", -1, "none", "", 0},
    {"Settlement::GetWaterSource", -1, "none", "", 0},
    {"Settlement::GetGoodsSource", -1, "none", "", 0},
    {"Settlement::GetFixSite", -1, "none", "", 0},
    {"Settlement::ObjectsAround", -1, "empty", "", 0},
    {"Settlement::ClearDamageTaken", -1, "none", "", 0},
    {"Settlement::FindNearEnterExit", -1, "(-1,-1)", "", 0},
    {"Settlement::IsCity", -1, "false", "", 0},
    {"Settlement::PopulationDied", -1, "0", "", 0},
    {"Settlement::SendBoat", -1, "none", "Settlement::SendMule", 0},
    // The AI's settlement functions: the ones that report do so under the
    // names their texts give; the others answer quietly.
    {"Settlement::CanBeCaptured", 1, "false", "", 0},
    {"Settlement::NumGates", -1, "0", "", 0},
    {"Settlement::NumGatesBroken", -1, "0", "", 0},
    {"Settlement::EvalDefences", -1, "0", "", 0},
    {"Settlement::FindCatapultSpot", -1, "(-1,-1)", "", 0},
    {"Settlement::BestGate", -1, "none", "", 0},
    {"Settlement::OpenAllGates", -1, "none", "", 0},
    {"Settlement::IdleAllGates", -1, "none", "", 0},
    {"Settlement::IsAlly", -1, "false", "", 0},
    {"Settlement::IsEnemy", -1, "false", "", 0},
    {"Settlement::IsOwn", -1, "false", "", 0},
    {"Settlement::IsIndependent", -1, "false", "", 0},
    {"Settlement::GetRel", -1, "0", "", 0},
    {"Settlement::SupplyCount", -1, "0", "", 0},
    {"Settlement::BestBarrack", -1, "none", "", 0},
    {"Settlement::FindResearchLab", -1, "none", "", 0},
    {"Settlement::CanAfford", -1, "false", "CanAfford", 0},
    {"Settlement::MaxAffordCount", -1, "0", "AffordCount", 0},
    {"Settlement::CanResearch", -1, "false", "CanResearch", 0},
    {"Building::IsVeryBroken", -1, "false", "", 0},
    {"Building::IsBarrack", -1, "false", "", 0},
    {"SetToIdx", -1, "-1", "", 0},
    {"Settlement::GetEconomyScript", -1, "0", "", 0},
    {"Settlement::RunEconomyScript", -1, "none", "", 0},
    {"Settlement::EconomyScript", -1, "0", "", 0},
    {"Settlement::GetGaika", -1, "0", "", 0},
    {"GAIKA::Neighbors", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Neighbor", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"IsAIPlayer", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"NearestHospital", -1, "0", "", 0},
    // The strength and holdings counts: 0 for a player outside 1..16, and
    // "Outposts" counts every owner's for 0 and less.
    {"MilUnits", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"MilEval", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AllyMilUnits", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AllyMilEval", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyMilUnits", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyMilEval", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyPlayersEval", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Strongholds", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AllyStrongholds", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyStrongholds", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Villages", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AllyVillages", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyVillages", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Outposts", -1, "any", "", 0},
    {"AllyOutposts", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyOutposts", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Count", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AllyCount", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"EnemyCount", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Eval", -1, "none", "", 0},
    {"EvalGroup", -1, "0", "", 0},
    // Sacrifices: the names the committing functions report under, and no
    // sacrifice counts as empty
    {"Sacrifice::AddDruid", -1, "false", "Sacrifice::AddUnit", 0},
    {"Sacrifice::RemoveDruid", -1, "none", "Sacrifice::RemoveUnit", 0},
    {"Sacrifice::IsEmpty", -1, "true", nullptr, 0},
    // Free functions: what a class no registry has, a settlement no map
    // has, or a player outside 1..16 gives.
    {"Place", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"PlaceInHolder", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"_PlaceEx", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"_PlaceBlockEx", -1, "none", "", NATHARNESS_SMALL_COUNTS},
    {"_Summon", -1, "none", "", 0},
    {"GetSettlement", -1, "none", "", 0},
    {"cmdparam", -1, "\"\"", "", 0},
    {"rollover", -1, "\"\"", "", 0},
    {"ClearSelection", -1, "none", "", 0},
    {"_GetSelection", -1, "any", "", 0},
    {"ClearDebug", -1, "none", "", 0},
    // The computer players' areas: the sample game runs no AI, so every id
    // answers the default (the area readers' own where it is not 0).
    {"GAIKACount", -1, "0", "", 0},
    {"GetGAIKA", -1, "0", nullptr, 0},
    {"GAIKA::ID", -1, "any", "", 0},
    {"LAIKA", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GetGaikaCenter", -1, "(0,0)", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AIGetPlayer", -1, "0", "", 0},
    {"SetNoAttack", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"SetNoRecruit", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Empty", -1, "true", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Type", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Center", -1, "(0,0)", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::GetDestPoint", -1, "(0,0)", nullptr, NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::settlement", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::GetPriority", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::GetLAIKA", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::CalcPriority", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::SetPriority", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Prioritized", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Explored", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Explore", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::CanExplore", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Revealed", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::LastSeen", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::NoAttack", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::SetNoAttack", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::NoRecruit", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::SetNoRecruit", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::GetStrat", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::StratRunning", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::RunStrat", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    // The area evaluations: without a global AI the sums are 0, no list is
    // made and no army is near.
    {"GAIKA::GetSquads", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Eval", 2, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Eval", 3, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Eval", 4, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Eval", 6, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::EvalNeighbors", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Count", 4, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Count", 6, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::GetDistToPlayers", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::GetDistToArmies", -1, "32000", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::MinNeed", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::MaxNeed", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::Recruit", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::AllEnemiesInHolder", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::MilitaryPresence", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"SetMAIKA", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"DumpMAIKA", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    // The AI's control functions: no player has an AI in the sample game.
    {"Unit::BestTargetInGAIKA", -1, "none", nullptr, 0},
    {"Unit::AI", -1, "false", nullptr, 0},
    {"UType", -1, "any", "", 0},
    {"UTech", -1, "any", "", 0},
    {"UTrainCmd", -1, "any", "", 0},
    {"UEnabled", -1, "any", "", 0},
    {"CheckUEnabled", -1, "any", "", 0},
    // The AI's runners and variables: a player outside 1..16 runs the shared
    // folder's script, and the harness's text names none; no player has an AI.
    // "AIRun" with the name alone starts a thread of the running AI player:
    // the harness runs none.
    {"AIRun", 1, "-1", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AIRun", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AIIRun", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GAIKA::AIRun", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::AIRun", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AIVar", 2, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"AIVar", 3, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"SetAIVar", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    // Squad lists: an int names a slot of the pool (0 and 1 exist), which
    // the harness's own "SquadList::Add" may have filled.
    {"SquadList::IsValid", -1, "any", "", 0},
    {"SquadList::EOL", -1, "any", "", 0},
    {"SquadList::Rewind", -1, "any", "", 0},
    {"SquadList::Next", -1, "any", "", 0},
    {"SquadList::Cur", -1, "any", "", 0},
    {"SquadList::Size", -1, "any", "", 0},
    {"SquadList::Eval", -1, "any", "", 0},
    {"SquadList::Lock", -1, "none", "", 0},
    {"SquadList::Unlock", -1, "none", "", 0},
    {"SquadList::Add", -1, "none", "", 0},
    {"SquadList::Select", -1, "none", "", 0},
    // A round may start with no unit to train (a start at 0 or below).
    {"SquadList::Train", -1, "any", "", 0},
    // Fire support and protection: no unit, or no squad in an area, finds
    // nothing, without a report.
    {"Unit::BestMDPos", -1, "(-1,-1)", "", 0},
    {"Unit::BestProtPos", -1, "none", "", 0},
    // Squads: the sample game runs no AI, so no word names a squad and every
    // function answers its default; the word's own arithmetic answers anything.
    {"GetSquad", -1, "any", "", 0},
    {"Squad::Player", -1, "any", "", 0},
    {"Squad::No", -1, "any", "", 0},
    {"Unit::GetSquad", -1, "0", nullptr, 0},
    {"NumSquads", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"GetSquadCenter", -1, "(-1,-1)", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::SrcGAIKA", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::DestGAIKA", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::GAIKAIn", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::AIDest", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::OrderDest", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::pos", -1, "(-1,-1)", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::Units", -1, "empty", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::Leader", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::GetLastAttacker", -1, "none", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::InHolder", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::HasFreedom", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::TestFlags", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::SendFoodWagon", -1, "false", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::Eval", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::State", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::StateTime", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::Size", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::GetFlags", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::LastFightTime", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::health", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::maxhealth", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::food", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::FoodComing", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::EvalAttach", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
    {"Squad::Count", -1, "0", "", NATHARNESS_BOUNDARY_DEFAULT},
};

// The default of a family for a result type when no row names one.
std::string NatHarnessFamilyDefault(const std::string& name, TScriptType result) {
  const bool obj = name.rfind("Obj::", 0) == 0;
  switch (ScriptTypeId(result)) {
    case SCRIPT_TYPE_VOID:
      return "none";
    case SCRIPT_TYPE_INT:
      return "0";
    case SCRIPT_TYPE_BOOL:
      return "false";
    case SCRIPT_TYPE_POINT:
      return obj ? "(0,0)" : "(-1,-1)";
    case SCRIPT_TYPE_STR:
      return "\"\"";
    case SCRIPT_TYPE_OBJLIST:
      return "empty";
    default:
      return ScriptTypeId(result) >= SCRIPT_TYPE_OBJ ? "none" : "any";
  }
}

// A row's name, or its prefix when it ends in '*'.
bool NatHarnessNameMatches(const std::string& pattern, const std::string& name) {
  if (!pattern.empty() && pattern.back() == '*') return name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
  return name == pattern;
}

const TNatHarnessRow* NatHarnessRowOf(const TScriptFuncDesc& desc) {
  for (const TNatHarnessRow& row : NATHARNESS_ROWS) {
    if (NatHarnessNameMatches(row.name, desc.name) && (row.argCount < 0 || row.argCount == desc.argCount)) return &row;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The call.

void NatHarnessCollect(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The objects a call's arguments name, by script type.
struct TNatHarnessObjects {
  TScriptObjRef unit, hero, building, settlement, plain;
};

// What one call gave.
struct TNatHarnessOutcome {
  std::string result;      // NatHarnessShow form
  std::string stackFault;  // empty when the stack is as deep as it must be
  std::vector<std::string> reports;
  u32 waits = 0;  // latent calls that asked to be called again
};

// The object of a script type among those a call is given.
TScriptObjRef NatHarnessObjectFor(u16 id, const TNatHarnessObjects& objects) {
  switch (id) {
    case SCRIPT_TYPE_BUILDING:
    case SCRIPT_TYPE_TOWER:
      return objects.building;
    case SCRIPT_TYPE_SETTLEMENT:
      return objects.settlement;
    case SCRIPT_TYPE_HERO:
      return objects.hero;
    case SCRIPT_TYPE_OBJ:
    case SCRIPT_TYPE_UNIT:
      return objects.unit;
    default:
      return {};  // no object of that kind on the sample map
  }
}

inline constexpr TPoint NATHARNESS_POINT{2000, 2000};

class CNatHarnessCaller {
 public:
  explicit CNatHarnessCaller(const CScriptVM& machine) : vm(machine) {
    memory.bytes = buffer.data();
    memory.size = static_cast<u32>(buffer.size());
    HandleAllocAsync(&memory.handle, &memory);
    refTarget.bytes = refBytes;
    refTarget.size = sizeof refBytes;
    HandleAllocAsync(&refTarget.handle, &refTarget);
    previousSink = SetScriptReportSink(&NatHarnessCollect, &reports, &previousContext);
  }
  ~CNatHarnessCaller() {
    SetScriptReportSink(previousSink, previousContext);
    HandleFree(refTarget.handle);
    HandleFree(memory.handle);
  }

  // Calls desc with self (the first object argument, when the first
  // argument is an object), objects for the other object arguments, every
  // int `number`, every point at `point`, every text `text`.
  // With `only` >= 0, only the int argument of that index is `number` and
  // the others are 1.
  TNatHarnessOutcome Call(const TScriptFuncDesc& desc, std::optional<TScriptObjRef> self,
                          const TNatHarnessObjects& objects, i32 number, TPoint point, const char* text, u32 flags,
                          i32 only = -1) {
    TNatHarnessOutcome out;
    reports.clear();
    TScriptStack s;
    s.base = s.sp = buffer.data();
    s.end = buffer.data() + buffer.size();
    s.stackHandle = memory.handle;
    // A value below the call: the call must leave it where it is.
    s.Push<u32>(0xC0FFEE11u);
    u8* const start = s.sp;
    const u32 ints = CountInts(desc);
    u32 intIndex = 0;
    for (u16 i = 0; i < desc.argCount; ++i) {
      const TScriptType type = desc.argTypes[i];
      if (ScriptTypeIsRef(type)) {
        s.PushRef({refTarget.handle, 0});
        continue;
      }
      const u16 id = ScriptTypeId(type);
      switch (id) {
        case SCRIPT_TYPE_INT: {
          // Block sizes stay small: every column and row of them is an object.
          const bool count = (flags & NATHARNESS_SMALL_COUNTS) && ints >= 6 && (intIndex == 3 || intIndex == 4);
          s.Push<i32>(count ? 2 : only < 0 || static_cast<u32>(only) == intIndex ? number : 1);
          ++intIndex;
          break;
        }
        case SCRIPT_TYPE_FLOAT:
          s.Push<double>(number);
          break;
        case SCRIPT_TYPE_BOOL:
          s.PushBool(true);
          break;
        case SCRIPT_TYPE_POINT:
          s.PushPoint({point.x, point.y});
          break;
        case SCRIPT_TYPE_RECT:
          s.PushRect({point.x, point.y, point.x + 256, point.y + 256});
          break;
        case SCRIPT_TYPE_STR:
          s.PushStr(ScriptStrNew(text));
          break;
        case SCRIPT_TYPE_OBJLIST: {
          ObjList* list = ScriptNewObjList();
          if (objects.unit.handle != HANDLE_NONE) list->Add(objects.unit.handle);
          ScriptPushObjList(s, list);
          break;
        }
        default:
          // The AI's 4-byte values (a squad word, an area id, a list slot) take the number.
          if (vm.GetTables().SizeOf(type) == 4) {
            s.Push<i32>(number);
            break;
          }
          if (id < SCRIPT_TYPE_OBJ || vm.GetTables().SizeOf(type) != SCRIPT_REF_SIZE) {
            out.stackFault = "argument of type " + std::to_string(id) + " the table cannot make";
            Unwind(s, start);
            return out;
          }
          s.PushRef(i == 0 && self ? *self : NatHarnessObjectFor(id, objects));
      }
    }
    u8* const argsEnd = s.sp;
    u8* const chainAtArgs = s.chainHead;
    const TScriptSlotInfo& info = vm.GetSlotInfo(desc.slot);
    const TScriptHandler handler = vm.GetHandler(desc.slot);
    i32 sleep = 0;
    i32* const previousSleep = g_ScriptSleepOut;
    g_ScriptSleepOut = &sleep;
    i32 r = SCRIPT_CONTINUE;
    if (info.kind == EScriptSlotKind::LATENT) {
      const u16 stateSize = desc.latentStateSize;
      std::memset(s.sp, 0, stateSize);
      s.sp += stateSize;
      s.sp[-1] = 1;
      u8* const withState = s.sp;
      r = handler(s, nullptr);
      // A wait keeps the arguments and the state; the call comes again with
      // the first-call byte 0, as the interpreter makes it after the sleep.
      while (r == SCRIPT_LATENT_WAIT && out.waits < 3) {
        ++out.waits;
        if (s.sp != withState) {
          out.stackFault = "a waiting call moved the stack by " + std::to_string(s.sp - withState);
          break;
        }
        s.chainHead = chainAtArgs;
        s.sp[-1] = 0;
        r = handler(s, nullptr);
      }
      if (r == SCRIPT_LATENT_WAIT) {
        // Still walking or sleeping: the call is left, as a script that
        // ends while it waits leaves it.
        if (out.stackFault.empty() && s.sp != withState) out.stackFault = "a waiting call moved the stack";
        s.sp = argsEnd;
        s.chainHead = chainAtArgs;
        Unwind(s, start);
        out.result = "waiting";
        g_ScriptSleepOut = previousSleep;
        return out;
      }
    } else {
      r = handler(s, nullptr);
    }
    g_ScriptSleepOut = previousSleep;
    if (r != SCRIPT_CONTINUE && r != SCRIPT_LATENT_SUSPEND && r != SCRIPT_STOP)
      out.stackFault = "answered " + std::to_string(r);
    if (r == SCRIPT_STOP) {
      // The script ends here: the interpreter unwinds whatever the call left.
      s.sp = argsEnd;
      s.chainHead = chainAtArgs;
      Unwind(s, start);
      out.result = "stopped";
      out.reports = reports;
      return out;
    }
    // Exactly the result above the value below the call.
    const u32 resultSize = vm.GetTables().SizeOf(desc.resultType);
    if (out.stackFault.empty() && s.fault) out.stackFault = "a pop met the wrong value";
    if (out.stackFault.empty() && s.sp != start + resultSize)
      out.stackFault = "stack moved by " + std::to_string((s.sp - start) - static_cast<i64>(resultSize)) +
                       " bytes beyond the result";
    u32 below;
    std::memcpy(&below, start - 4, 4);
    if (out.stackFault.empty() && below != 0xC0FFEE11u) out.stackFault = "the value below the call changed";
    if (out.stackFault.empty()) {
      out.result = Show(desc.resultType, s);
    } else {
      s.sp = start;
      s.chainHead = nullptr;
    }
    out.reports = reports;
    return out;
  }

 private:
  static u32 CountInts(const TScriptFuncDesc& desc) {
    u32 n = 0;
    for (u16 i = 0; i < desc.argCount; ++i) n += ScriptTypeId(desc.argTypes[i]) == SCRIPT_TYPE_INT ? 1 : 0;
    return n;
  }

  // Pops the result and answers its text form (releasing what it holds).
  std::string Show(TScriptType type, TScriptStack& s) {
    switch (ScriptTypeId(type)) {
      case SCRIPT_TYPE_VOID:
        return "none";
      case SCRIPT_TYPE_INT:
        return std::to_string(s.Pop<i32>());
      case SCRIPT_TYPE_FLOAT:
        return std::to_string(s.Pop<double>());
      case SCRIPT_TYPE_BOOL: {
        const u8 b = s.Pop<u8>();
        return b == 0 ? "false" : b == 1 ? "true" : "bool " + std::to_string(b);
      }
      case SCRIPT_TYPE_POINT: {
        const TScriptPoint p = s.PopPoint();
        return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
      }
      case SCRIPT_TYPE_RECT: {
        s.PopRect();
        return "rect";
      }
      case SCRIPT_TYPE_STR: {
        TScriptStr* str = s.PopStr();
        const std::string text = "\"" + std::string(ScriptStrText(str)) + "\"";
        ScriptStrRelease(str);
        return text;
      }
      case SCRIPT_TYPE_OBJLIST: {
        ObjList* list = ScriptPopObjList(s);
        const std::string text = !list ? "no list" : list->handles.empty() ? "empty" : "list";
        ScriptReleaseObjList(list);
        return text;
      }
      default: {
        if (vm.GetTables().SizeOf(type) == 4) return std::to_string(s.Pop<i32>());
        const TScriptObjRef ref = s.PopRef();
        return ref.handle == HANDLE_NONE ? "none" : "object " + std::to_string(ref.handle);
      }
    }
  }

  // Drops the arguments pushed so far (an aborted call).
  static void Unwind(TScriptStack& s, u8* start) {
    while (s.chainHead && s.chainHead >= start) {
      u16 typeId;
      std::memcpy(&typeId, s.chainHead + 2, 2);
      s.sp = s.chainHead + SCRIPT_LINK_SIZE;
      if (typeId == SCRIPT_TYPE_STR)
        ScriptStrRelease(s.PopStr());
      else if (typeId == SCRIPT_TYPE_OBJLIST)
        ScriptReleaseObjList(ScriptPopObjList(s));
      else
        break;
    }
    s.sp = start;
  }

  const CScriptVM& vm;
  std::vector<u8> buffer = std::vector<u8>(8192);
  CScriptMemory memory;
  CScriptMemory refTarget;
  u8 refBytes[64] = {};
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// ---------------------------------------------------------------------------
// The world.

class NativeTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.Start(), nullptr);
    const TRect bounds = harness.Map()->GetBounds();
    centre = {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    settlement = CVXSettlement::FromId(0);
    ASSERT_NE(settlement, nullptr);
    ASSERT_NE(settlement->GetCentralBuilding(), nullptr);
    // A settlement handle is an object that is no script object.
    plain = {settlement->handle, 0};
  }

  // The natives of the families in registration order.
  // NATHARNESS_ONLY (a name prefix) narrows the run while hunting one native's fault.
  std::vector<TScriptFuncDesc> Natives() const {
    return native_families::Natives(g_ScriptVM, std::getenv("NATHARNESS_ONLY"));
  }

  void TearDown() override {
    // A unit that "Unit::Disappear" took off the map and no script erased
    // belongs to nothing that ends with the game: the test deletes its own.
    for (THandle handle : made) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      if (unit && !unit->IsInHolder() && unit->GetPos() == g_NoPoint) delete unit;
    }
  }

  // Fresh living objects for a call that may change or erase them.
  TNatHarnessObjects Fresh() {
    TNatHarnessObjects objects;
    objects.unit = {harness.Make("GaulAxeman", 0, {centre.x, centre.y})->handle, 0};
    objects.hero = {harness.Make("GaulHero", 0, {centre.x + 300, centre.y})->handle, 0};
    objects.building = {harness.Make("GaulBarracks", 0, {centre.x - 600, centre.y})->handle, 0};
    made.insert(made.end(), {objects.unit.handle, objects.hero.handle});
    objects.settlement = {settlement->handle, 0};
    objects.plain = plain;
    return objects;
  }
  TNatHarnessObjects Dead() {
    TNatHarnessObjects objects = Fresh();
    for (THandle handle : {objects.unit.handle, objects.hero.handle, objects.building.handle}) {
      auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
      object->Damage(object->health + 1000);
    }
    // A building is broken by its blows, never dead: it has no dead case.
    if (!ObjectCast<CVXScriptObj>(HandleGet(objects.building.handle))->IsDead()) objects.building = {};
    EXPECT_TRUE(ObjectCast<CVXScriptObj>(HandleGet(objects.unit.handle))->IsDead());
    return objects;
  }

  // The object of the first argument for a case.
  static std::optional<TScriptObjRef> FirstObject(const TScriptFuncDesc& desc) {
    if (desc.argCount == 0) return std::nullopt;
    const u16 id = ScriptTypeId(desc.argTypes[0]);
    if (ScriptTypeIsRef(desc.argTypes[0]) || id < SCRIPT_TYPE_OBJ || id == SCRIPT_TYPE_OBJLIST) return std::nullopt;
    // The AI's 4-byte values (squad lists, squads, areas) are no objects.
    if (g_ScriptVM.GetTables().SizeOf(desc.argTypes[0]) != SCRIPT_REF_SIZE) return std::nullopt;
    return TScriptObjRef{};
  }
  // An object of another kind than the first argument wants.
  static TScriptObjRef WrongKind(u16 id, const TNatHarnessObjects& objects) {
    switch (id) {
      case SCRIPT_TYPE_UNIT:
      case SCRIPT_TYPE_HERO:
      case SCRIPT_TYPE_SETTLEMENT:
        return objects.building;
      case SCRIPT_TYPE_BUILDING:
      case SCRIPT_TYPE_TOWER:
        return objects.unit;
      default:
        return objects.plain;
    }
  }

  std::string Expected(const TScriptFuncDesc& desc, const TNatHarnessObjects& objects) const {
    const TNatHarnessRow* row = NatHarnessRowOf(desc);
    std::string want = row ? row->result : NatHarnessFamilyDefault(desc.name, desc.resultType);
    if (want == "P") want = "(" + std::to_string(NATHARNESS_POINT.x) + "," + std::to_string(NATHARNESS_POINT.y) + ")";
    if (want == "U") {
      const auto* unit = ObjectCast<CVXMapObj>(HandleGet(objects.unit.handle));
      want = unit ? "(" + std::to_string(unit->GetPos().x) + "," + std::to_string(unit->GetPos().y) + ")" : "(0,0)";
    }
    return want;
  }
  static std::string ReportName(const TScriptFuncDesc& desc) {
    const TNatHarnessRow* row = NatHarnessRowOf(desc);
    return row && row->report ? row->report : desc.name;
  }
  static u32 Flags(const TScriptFuncDesc& desc) {
    const TNatHarnessRow* row = NatHarnessRowOf(desc);
    return row ? row->flags : 0;
  }

  static std::string Describe(const TScriptFuncDesc& desc) {
    std::string text = std::string(desc.name) + "(";
    for (u16 i = 0; i < desc.argCount; ++i) text += (i ? "," : "") + std::to_string(desc.argTypes[i]);
    return text + ")";
  }

  static bool Reported(const std::vector<std::string>& reports, const std::string& name) {
    for (const std::string& text : reports) {
      if (text.find("'" + name + "'") != std::string::npos) return true;
    }
    return false;
  }

  CGameHarness harness;
  std::vector<THandle> made;
  TPoint centre{};
  CVXSettlement* settlement = nullptr;
  TScriptObjRef plain;
};

TEST_F(NativeTableTest, EveryFamilyHasNatives) {
  // The families are registered by the running program's registrars.
  for (const char* prefix : native_families::PREFIXES) {
    bool found = false;
    for (const TScriptFuncDesc& desc : Natives()) found = found || std::string(desc.name).rfind(prefix, 0) == 0;
    EXPECT_TRUE(found) << prefix;
  }
  // Every row names a registered native: a renamed one would leave its row
  // checking nothing.
  const std::vector<TScriptFuncDesc> natives = Natives();
  for (const TNatHarnessRow& row : NATHARNESS_ROWS) {
    bool found = false;
    for (const TScriptFuncDesc& desc : natives) {
      found =
          found || (NatHarnessNameMatches(row.name, desc.name) && (row.argCount < 0 || row.argCount == desc.argCount));
    }
    EXPECT_TRUE(found) << row.name;
  }
  for (const char* name : NATHARNESS_REQUIRED) {
    EXPECT_NE(g_ScriptVM.GetTables().FunctionsNamed(name), nullptr) << name << " is not registered";
  }
}

TEST_F(NativeTableTest, AnInvalidObjectAnswersTheDefaultAndIsReported) {
  CNatHarnessCaller caller(g_ScriptVM);
  const TNatHarnessObjects objects = Fresh();
  for (const TScriptFuncDesc& desc : Natives()) {
    const std::optional<TScriptObjRef> self = FirstObject(desc);
    if (!self) continue;
    SCOPED_TRACE(Describe(desc));
    const TNatHarnessOutcome got = caller.Call(desc, self, objects, 1, NATHARNESS_POINT, "GaulAxeman", Flags(desc));
    ASSERT_EQ(got.stackFault, "");
    const std::string want = Expected(desc, objects);
    if (want != "any") {
      EXPECT_EQ(got.result, want);
    }
    const std::string name = ReportName(desc);
    if (!name.empty()) {
      EXPECT_TRUE(Reported(got.reports, name)) << "reports: " << testing::PrintToString(got.reports);
    } else {
      EXPECT_TRUE(got.reports.empty()) << got.reports.front();
    }
  }
}

TEST_F(NativeTableTest, AnObjectOfTheWrongKindAnswersTheDefaultAndIsReported) {
  CNatHarnessCaller caller(g_ScriptVM);
  const TNatHarnessObjects objects = Fresh();
  for (const TScriptFuncDesc& desc : Natives()) {
    if (!FirstObject(desc) || (Flags(desc) & NATHARNESS_NO_WRONG_KIND)) continue;
    SCOPED_TRACE(Describe(desc));
    const TScriptObjRef wrong = WrongKind(ScriptTypeId(desc.argTypes[0]), objects);
    const TNatHarnessOutcome got = caller.Call(desc, wrong, objects, 1, NATHARNESS_POINT, "GaulAxeman", Flags(desc));
    ASSERT_EQ(got.stackFault, "");
    const std::string want = Expected(desc, objects);
    if (want != "any" && want != "U") {
      EXPECT_EQ(got.result, want);
    }
    const std::string name = ReportName(desc);
    if (!name.empty()) {
      EXPECT_TRUE(Reported(got.reports, name)) << "reports: " << testing::PrintToString(got.reports);
    }
  }
}

TEST_F(NativeTableTest, ADeadObjectKeepsTheStackAndLiveNativesAnswerTheDefault) {
  CNatHarnessCaller caller(g_ScriptVM);
  for (const TScriptFuncDesc& desc : Natives()) {
    if (!FirstObject(desc) || ScriptTypeId(desc.argTypes[0]) == SCRIPT_TYPE_SETTLEMENT) continue;
    SCOPED_TRACE(Describe(desc));
    const TNatHarnessObjects objects = Dead();
    const u16 id = ScriptTypeId(desc.argTypes[0]);
    const TScriptObjRef self = id == SCRIPT_TYPE_BUILDING || id == SCRIPT_TYPE_TOWER ? objects.building
                               : id == SCRIPT_TYPE_HERO                              ? objects.hero
                                                                                     : objects.unit;
    if (self.handle == HANDLE_NONE) continue;
    const TNatHarnessOutcome got = caller.Call(desc, self, objects, 1, NATHARNESS_POINT, "GaulAxeman", Flags(desc));
    ASSERT_EQ(got.stackFault, "");
    const u32 flags = Flags(desc);
    if (flags & (NATHARNESS_LIVE | NATHARNESS_LIVE_QUIET)) {
      EXPECT_EQ(got.result, Expected(desc, objects));
    }
    if (flags & NATHARNESS_LIVE) {
      EXPECT_TRUE(Reported(got.reports, ReportName(desc)));
    }
  }
}

TEST_F(NativeTableTest, BoundaryIntegersKeepTheStackAndCheckedPlayersAnswerTheDefault) {
  CNatHarnessCaller caller(g_ScriptVM);
  for (const i32 number : {INT_MIN, -1, 0, INT_MAX}) {
    for (const TScriptFuncDesc& desc : Natives()) {
      SCOPED_TRACE(Describe(desc) + " with " + std::to_string(number));
      // Objects that the previous calls did not touch: a call may erase,
      // kill or give away its object.
      const TNatHarnessObjects objects = Fresh();
      std::optional<TScriptObjRef> self;
      if (FirstObject(desc)) self = NatHarnessObjectFor(ScriptTypeId(desc.argTypes[0]), objects);
      const u32 flags = Flags(desc);
      const TNatHarnessOutcome got = caller.Call(desc, self, objects, number, {number, number}, "GaulAxeman", flags);
      ASSERT_EQ(got.stackFault, "");
      // Building natives again on the town's hall: the town hall spells act on halls only.
      const u16 first = desc.argCount ? ScriptTypeId(desc.argTypes[0]) : 0;
      if (first == SCRIPT_TYPE_BUILDING || first == SCRIPT_TYPE_TOWER) {
        const TScriptObjRef hall{settlement->GetCentralBuilding()->handle, 0};
        ASSERT_EQ(caller.Call(desc, hall, objects, number, {number, number}, "GaulAxeman", flags).stackFault, "");
      }
      if ((flags & NATHARNESS_BOUNDARY_DEFAULT) && !(number == 0 && (flags & NATHARNESS_ZERO_VALID))) {
        EXPECT_EQ(got.result, Expected(desc, objects));
      }
    }
  }
}

TEST_F(NativeTableTest, EachIntegerAloneAtTheEndsKeepsTheStack) {
  // One int argument at a boundary, the others 1: a range check on one
  // argument (a spell, a player) lets the next one through.
  CNatHarnessCaller caller(g_ScriptVM);
  for (const TScriptFuncDesc& desc : Natives()) {
    i32 ints = 0;
    for (u16 i = 0; i < desc.argCount; ++i) ints += ScriptTypeId(desc.argTypes[i]) == SCRIPT_TYPE_INT ? 1 : 0;
    if (ints < 2) continue;
    for (i32 only = 0; only < ints; ++only) {
      for (const i32 number : {INT_MIN, -1, 0, INT_MAX}) {
        SCOPED_TRACE(Describe(desc) + " with " + std::to_string(number) + " at int " + std::to_string(only));
        const TNatHarnessObjects objects = Fresh();
        std::optional<TScriptObjRef> self;
        const u16 first = ScriptTypeId(desc.argTypes[0]);
        if (FirstObject(desc)) self = NatHarnessObjectFor(first, objects);
        if (first == SCRIPT_TYPE_BUILDING || first == SCRIPT_TYPE_TOWER)
          self = {settlement->GetCentralBuilding()->handle, 0};
        const TNatHarnessOutcome got =
            caller.Call(desc, self, objects, number, {centre.x, centre.y}, "GaulAxeman", Flags(desc), only);
        ASSERT_EQ(got.stackFault, "");
      }
    }
  }
}

TEST_F(NativeTableTest, FreeFunctionsAnswerTheDefaultForNamesNothingHas) {
  CNatHarnessCaller caller(g_ScriptVM);
  const TNatHarnessObjects objects = Fresh();
  for (const TScriptFuncDesc& desc : Natives()) {
    if (FirstObject(desc)) continue;
    bool texts = false;
    for (u16 i = 0; i < desc.argCount; ++i) texts = texts || ScriptTypeId(desc.argTypes[i]) == SCRIPT_TYPE_STR;
    SCOPED_TRACE(Describe(desc));
    const TNatHarnessOutcome got =
        caller.Call(desc, std::nullopt, objects, 1, NATHARNESS_POINT, "NatHarnessNoSuchName", Flags(desc));
    ASSERT_EQ(got.stackFault, "");
    const std::string want = Expected(desc, objects);
    if (texts && want != "any") {
      EXPECT_EQ(got.result, want);
    }
  }
}

// The caller itself: natives that pop too little, push too much, move the
// stack while they wait or overwrite what lies below their arguments are
// caught; a sound one passes.
i32 NatHarnessSound(TScriptStack& s, const void*) {
  const i32 a = s.Pop<i32>();
  s.Push<i32>(a + 1);
  return SCRIPT_CONTINUE;
}
i32 NatHarnessPopsNothing(TScriptStack& s, const void*) {
  s.Push<i32>(0);
  return SCRIPT_CONTINUE;
}
i32 NatHarnessPushesTwice(TScriptStack& s, const void*) {
  s.Pop<i32>();
  s.Push<i32>(0);
  s.Push<i32>(0);
  return SCRIPT_CONTINUE;
}
i32 NatHarnessPopsBelow(TScriptStack& s, const void*) {
  s.Pop<i32>();
  s.Pop<i32>();
  s.Push<i32>(0);
  s.Push<i32>(0);
  return SCRIPT_CONTINUE;
}
// Latent, one state byte: pops its arguments on the first call and asks to
// be called again.
i32 NatHarnessWaitsWithoutArgs(TScriptStack& s, const void*) {
  const bool first = s.sp[-1] != 0;
  s.sp -= 1 + 4;
  if (first) return SCRIPT_LATENT_WAIT;
  s.Push<i32>(0);
  return SCRIPT_CONTINUE;
}
// Latent, one state byte: waits once, then completes as it must.
i32 NatHarnessWaitsOnce(TScriptStack& s, const void*) {
  if (s.sp[-1] != 0) return SCRIPT_LATENT_WAIT;
  s.sp -= 1 + 4;
  s.Push<i32>(7);
  return SCRIPT_CONTINUE;
}

i32 NatHarnessRegisterFaulty(CScriptVM& vm) {
  const std::pair<TScriptHandler, const char*> plain[] = {{&NatHarnessSound, "Sound"},
                                                          {&NatHarnessPopsNothing, "PopsNothing"},
                                                          {&NatHarnessPushesTwice, "PushesTwice"},
                                                          {&NatHarnessPopsBelow, "PopsBelow"}};
  for (const auto& [handler, name] : plain) {
    if (vm.RegisterFunction(handler, name, SCRIPT_TYPE_INT, {SCRIPT_TYPE_INT})) return 1;
  }
  if (vm.RegisterLatentFunction(&NatHarnessWaitsWithoutArgs, "WaitsWithoutArgs", 0, SCRIPT_TYPE_INT, {SCRIPT_TYPE_INT}))
    return 1;
  if (vm.RegisterLatentFunction(&NatHarnessWaitsOnce, "WaitsOnce", 0, SCRIPT_TYPE_INT, {SCRIPT_TYPE_INT})) return 1;
  return 0;
}

TEST(NativeTableCallerTest, CatchesNativesThatUnbalanceTheStack) {
  CScriptVM vm;
  const TScriptRegistrar registrars[] = {&NatHarnessRegisterFaulty};
  ASSERT_EQ(vm.Init(registrars, 1, nullptr), nullptr);
  CNatHarnessCaller caller(vm);
  const struct {
    const char* name;
    bool sound;
    const char* result;
  } cases[] = {{"Sound", true, "42"},    {"PopsNothing", false, ""},      {"PushesTwice", false, ""},
               {"PopsBelow", false, ""}, {"WaitsWithoutArgs", false, ""}, {"WaitsOnce", true, "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u32>* found = vm.GetTables().FunctionsNamed(c.name);
    ASSERT_NE(found, nullptr);
    const TScriptFuncDesc& desc = vm.GetTables().functions[found->front()];
    const TNatHarnessOutcome got = caller.Call(desc, std::nullopt, {}, 41, NATHARNESS_POINT, "", 0);
    EXPECT_EQ(got.stackFault.empty(), c.sound) << got.stackFault;
    if (c.sound) {
      EXPECT_EQ(got.result, c.result);
    }
  }
  vm.Shutdown();
}

}  // namespace
