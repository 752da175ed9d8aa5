// The AI's script types as the machine holds them, and its registrar's
// table: every function of the table that the game has is registered once,
// with the types of its row, overloads included.

#include "game/ai/AIScriptTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/game/ai/AIFixture.h"

namespace ai_test {
namespace {

using AIScriptTypesTest = AITest;

// The three types are looked up by name in the global machine's tables, and one row of
// expectations is compared with each record. Squad and GAIKA sit on top of int, so a script can
// use them as a condition. SquadList has neither a base type nor a truth test, because its number
// is only an index into the pool of lists and index 0 is a valid list.
TEST_F(AIScriptTypesTest, SquadsAndAreasAreIntsAndAListOwnsItsSlot) {
  const CScriptTables& tables = g_ScriptVM.GetTables();
  // One row for each type, so that the differences between the int-like types and the list stand
  // side by side as data and the checks below are written once.
  struct TCase {
    const char* name;
    // The id is what function descriptors store for a result or argument, so a name bound to the
    // wrong id would also upset the comparison of signatures in the table test below.
    u16 id;
    // A base of 0 means that the type derives from nothing. SquadList has 0 here, while the other
    // two name int.
    u16 base;
    // Says whether the record must have a truth slot. Only its presence is compared, not which
    // slot it is.
    bool truth;
  };
  // The temporary list of rows lives until the loop ends, so binding each row by reference is
  // sound.
  for (const TCase& c : {TCase{"Squad", SCRIPT_TYPE_SQUAD, SCRIPT_TYPE_INT, true},
                         TCase{"GAIKA", SCRIPT_TYPE_GAIKA, SCRIPT_TYPE_INT, true},
                         TCase{"SquadList", SCRIPT_TYPE_SQUADLIST, 0, false}}) {
    // Puts the type's name into each failure message, since the expectations below are the same
    // lines for all three types.
    SCOPED_TRACE(c.name);
    const TScriptTypeRecord* type = tables.FindType(c.name);
    // This has to be an assertion and not an expectation, because the lines below read through the
    // pointer. It leaves the whole test, so a missing type also ends the checks of the types after
    // it.
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->id, c.id);
    // All three are held in one 4-byte value. For a list that value is the pool index and not the
    // squads, so copying the value copies no list.
    EXPECT_EQ(type->size, 4);
    // The base is compared by id. For SquadList the expected 0 shows that the machine does not
    // take a list for an int, although both are 4 bytes wide.
    EXPECT_EQ(type->baseType, c.base);
    // Slot number 0 stands for no function, so the comparison with 0 turns the slot into a yes or
    // no that can be matched with the row.
    EXPECT_EQ(type->truthSlot != 0, c.truth) << "a list is no condition";
    // A destroy slot is required of all three types, the int-based ones included, so it is the
    // base and the truth slot that set the list apart here.
    EXPECT_NE(type->destroySlot, 0);
  }
}

// The rows of the AI's table whose functions the game has, in the table's
// order, as "result, arguments" (a name after a type is the parameter's).
struct TAIRow {
  // The lookup key, spelled as the registrar spells it. Overloads repeat the name in several rows,
  // and a name with "::" has its receiver as the first argument of the signature, as in
  // "Squad::Player" with "int, Squad".
  const char* name;
  // Comma-separated text that RowTypes turns into type ids. Parameter names are dropped on the
  // way, so "int, GAIKA g, int idPlayer" and "int, GAIKA, int" describe the same function. Two
  // rows of one name must therefore differ in their types, not just in their parameter names.
  const char* signature;
};
// The test checks that each row is registered and that its name has no further overloads, but it
// does not check the order. A new overload of a listed name needs a row here, or the count of
// overloads no longer agrees. A function whose name has no row at all is outside the check.
constexpr TAIRow AI_TABLE_BUILT[] = {
    {"NumSquads", "int, int"},
    {"GetSquad", "Squad, int, int"},
    {"Unit::GetSquad", "Squad, Unit"},
    {"Squad::Player", "int, Squad"},
    {"Squad::No", "int, Squad"},
    {"Squad::Eval", "int, Squad"},
    {"Squad::State", "int, Squad"},
    {"Squad::SetState", "void, Squad, int"},
    {"Squad::StateTime", "int, Squad"},
    {"Squad::Size", "int, Squad"},
    {"Squad::SrcGAIKA", "GAIKA, Squad"},
    {"Squad::DestGAIKA", "GAIKA, Squad"},
    {"Squad::GAIKAIn", "GAIKA, Squad"},
    {"Squad::Leader", "Unit, Squad"},
    {"Squad::Units", "ObjList, Squad"},
    {"Squad::SetState", "void, Squad sq, int nState, int nSetFlags, int nClrFlags"},
    {"Squad::ClrCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags"},
    {"Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd"},
    {"Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, point pt"},
    {"Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, Obj obj"},
    {"Squad::SendTo", "void, Squad, GAIKA, int"},
    {"Squad::AIDest", "GAIKA, Squad"},
    {"Squad::OrderDest", "GAIKA, Squad"},
    {"Squad::DelOrder", "void, Squad"},
    {"Squad::GetFlags", "int, Squad"},
    {"Squad::TestFlags", "bool, Squad, int"},
    {"Squad::SetFlags", "void, Squad, int, int"},
    {"Squad::Lock", "void, Squad"},
    {"Squad::Unlock", "void, Squad"},
    {"Squad::LastFightTime", "int, Squad"},
    {"Squad::InHolder", "bool, Squad"},
    {"Squad::pos", "point, Squad"},
    {"Squad::health", "int, Squad"},
    {"Squad::maxhealth", "int, Squad"},
    {"Squad::food", "int, Squad"},
    {"Squad::FoodComing", "int, Squad"},
    {"Squad::SendFoodWagon", "bool, Squad, int, int"},
    {"Squad::EvalAttach", "int, Squad, Unit, int"},
    {"Squad::Count", "int, Squad, str"},
    {"Squad::HasFreedom", "bool, Squad"},
    {"GAIKACount", "int"},
    {"GetGAIKA", "GAIKA, int"},
    {"GetGAIKA", "GAIKA, Obj"},
    {"GetGAIKA", "GAIKA, point"},
    {"GetGAIKA", "GAIKA, int, int"},
    {"LAIKA", "GAIKA, int, int"},
    {"GAIKA::ID", "int, GAIKA"},
    {"GAIKA::Empty", "bool, GAIKA"},
    {"GAIKA::Type", "int, GAIKA"},
    {"GAIKA::Center", "point, GAIKA"},
    {"GAIKA::GetDestPoint", "point, GAIKA, Unit"},
    {"GAIKA::settlement", "Settlement, GAIKA"},
    {"GAIKA::GetSquads", "void, GAIKA, SquadList *"},
    {"GAIKA::GetSquads", "void, GAIKA, SquadList *, int"},
    {"GAIKA::GetSquads", "void, GAIKA, SquadList *, int, int"},
    {"GAIKA::GetSquads", "void, GAIKA, SquadList *, int, int, int"},
    {"GAIKA::Eval", "int, GAIKA, int"},
    {"GAIKA::Eval", "int, GAIKA, int, int"},
    {"GAIKA::Eval", "int, GAIKA, int, int, int"},
    {"GAIKA::Eval", "void, GAIKA, int, int, int *, int *, int *"},
    {"GAIKA::EvalNeighbors", "void, GAIKA, int, int, int *, int *, int *, bool"},
    {"GAIKA::Count", "void, GAIKA, int, int, int *, int *, int *"},
    {"GAIKA::GetPriority", "int, GAIKA, int"},
    {"GAIKA::GetLAIKA", "int, GAIKA, int"},
    {"GAIKA::CalcPriority", "int, GAIKA, int"},
    {"GAIKA::SetPriority", "void, GAIKA, int, int"},
    {"GAIKA::Prioritized", "bool, GAIKA, int"},
    {"GAIKA::Explored", "bool, GAIKA, int"},
    {"GAIKA::Explore", "void, GAIKA, int, bool"},
    {"GAIKA::CanExplore", "bool, GAIKA, int"},
    {"GAIKA::Revealed", "bool, GAIKA, int"},
    {"GAIKA::LastSeen", "int, GAIKA, int"},
    {"GAIKA::NoAttack", "bool, GAIKA, int"},
    {"GAIKA::SetNoAttack", "void, GAIKA, int, bool"},
    {"GAIKA::NoRecruit", "bool, GAIKA, int"},
    {"GAIKA::SetNoRecruit", "void, GAIKA, int, bool"},
    {"GAIKA::GetStrat", "int, GAIKA g, int idPlayer"},
    {"GAIKA::StratRunning", "int, GAIKA g, int idPlayer"},
    {"GAIKA::GetDistToPlayers", "void, GAIKA, int, int *, int *, int *"},
    {"GAIKA::GetDistToArmies", "int, GAIKA, int"},
    {"GAIKA::Count", "int, GAIKA, int, int, str"},
    {"GAIKA::MinNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy"},
    {"GAIKA::MaxNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy"},
    {"GAIKA::Recruit", "int, GAIKA g, int idPlayer, int nMin, int nMax, int *nAvail"},
    {"GAIKA::RunStrat", "void, GAIKA g, int idPlayer, int Strat"},
    {"GAIKA::AllEnemiesInHolder", "bool, GAIKA g, int idPlayer"},
    {"GAIKA::MilitaryPresence", "bool, GAIKA g, int idPlayer"},
    {"SetNoAttack", "void, str, int, bool"},
    {"SetNoRecruit", "void, str, int, bool"},
    {"SetMAIKA", "void, GAIKA gSrc, GAIKA gDst, GAIKA gMAIKA"},
    {"DumpMAIKA", "void, int Src, int gDst, int gMAIKA"},
    {"Settlement::UnitsInHolderEval", "int, Settlement s"},
    {"SquadList::IsValid", "bool, SquadList"},
    {"SquadList::EOL", "bool, SquadList"},
    {"SquadList::Rewind", "bool, SquadList"},
    {"SquadList::Next", "bool, SquadList"},
    {"SquadList::Cur", "Squad, SquadList"},
    {"SquadList::Size", "int, SquadList"},
    {"SquadList::Eval", "int, SquadList"},
    {"SquadList::Lock", "void, SquadList"},
    {"SquadList::Unlock", "void, SquadList"},
    {"SquadList::Add", "void, SquadList*, Squad"},
    {"SquadList::Select", "void, SquadList, int"},
    {"SquadList::Train", "int, SquadList SL, int nTrainState, int nEnterState, int nStopOn, int nStartOn, Obj objEnter"},
    {"Unit::BestTargetInGAIKA", "Obj, Unit u"},
    {"Unit::AI", "bool, Unit u"},
    {"AIExecCmd", "void, Obj obj, str signature"},
    {"IsAIShow", "bool"},
    {"ScrollTo", "void, point, int"},
    {"GetGaikaCenter", "point, int nGaika"},
    {"GetSquadCenter", "point, int nPlayerID, int nSquad"},
    {"AIGetPlayer", "int"},
    {"Settlement::NumTowers", "int, Settlement"},
    {"Settlement::NumTowersBroken", "int, Settlement"},
    {"Settlement::NumGates", "int, Settlement"},
    {"Settlement::NumGatesBroken", "int, Settlement"},
    {"Settlement::EvalDefences", "int, Settlement"},
    {"Settlement::FindCatapultSpot", "point, Settlement, point"},
    // The people's form that the settlement functions describe beside the table's.
    {"Settlement::FindCatapultSpot", "point, Settlement s, point pt, int nRace"},
    {"Settlement::BestGate", "Gate, Settlement, point"},
    {"Settlement::OpenAllGates", "void, Settlement"},
    {"Settlement::IdleAllGates", "void, Settlement"},
    {"Building::IsVeryBroken", "bool, Building"},
    {"Settlement::CanBeCaptured", "bool, Settlement"},
    {"Settlement::IsStronghold", "bool, Settlement s"},
    {"Settlement::IsVillage", "bool, Settlement s"},
    {"Settlement::IsOutpost", "bool, Settlement s"},
    {"Settlement::IsShipyard", "bool, Settlement s"},
    {"AIRun", "int, str script"},
    {"Settlement::IsAlly", "bool, Settlement s, int idPlayer"},
    {"Settlement::IsEnemy", "bool, Settlement s, int idPlayer"},
    {"Settlement::IsOwn", "bool, Settlement s, int idPlayer"},
    {"Settlement::IsIndependent", "bool, Settlement s"},
    {"Settlement::GetRel", "int, Settlement s, int idPlayer"},
    {"Settlement::MaxPopulation", "int, Settlement s"},
    {"Settlement::SupplyCount", "int, Settlement, str"},
    {"Settlement::BestToSupply", "Settlement, Settlement s"},
    {"SettlementCount", "int, point around, int dist, str class"},
    {"FindRuins", "Obj, point around, int dist, int level"},
    {"Settlement::BestBarrack", "Barrack, Settlement s, int nMinQueue"},
    {"Settlement::FindBuilding", "Building, Settlement s, str base_class"},
    {"Settlement::FindResearchLab", "Building, Settlement s, str strTech"},
    {"Building::IsBarrack", "bool, Building b"},
    {"SetToIdx", "int, Settlement pSet"},
    {"IdxToSet", "Settlement, int nSetIdx"},
    {"MaxSetIdx", "int"},
    {"IsResearched", "bool, Settlement set, str research"},
    {"IsResearched", "bool, int idPlayer, str research"},
    {"IsResearching", "bool, Settlement set, str research"},
    {"IsResearching", "bool, int idPlayer, str research"},
    {"GetCmdCost", "bool, str cmd, int *gold, int *food"},
    {"Settlement::CanAfford", "bool, Settlement set, int gold, int food"},
    {"Settlement::CanAfford", "bool, Settlement set, str cmd"},
    {"Settlement::CanAfford", "bool, Settlement set, str cmd, int nCount"},
    {"Settlement::MaxAffordCount", "int, Settlement set, str cmd"},
    {"Settlement::CanResearch", "bool, Settlement set, str research"},
    {"Settlement::Research", "void, Settlement set, str research"},
    {"Settlement::Reserve", "int, Settlement set"},
    {"Settlement::StopReserving", "void, Settlement set"},
    {"Settlement::ReserveFor", "bool, Settlement set, str tech, int percent"},
    {"Settlement::GoldSpentOnArmy", "int, Settlement set"},
    {"Settlement::SpentGoldOnArmy", "void, Settlement set, int amount"},
    {"Settlement::GoldSpentOnTech", "int, Settlement set"},
    {"Settlement::SpentGoldOnTech", "void, Settlement set, int amount"},
    {"Settlement::CheckTechBudget", "bool, Settlement set, str tech, int budget"},
    {"MilUnits", "int, int idPlayer"},
    {"MilEval", "int, int idPlayer"},
    {"AllyMilUnits", "int, int idPlayer"},
    {"AllyMilEval", "int, int idPlayer"},
    {"EnemyMilUnits", "int, int idPlayer"},
    {"EnemyMilEval", "int, int idPlayer"},
    {"EnemyPlayersEval", "int, int idPlayer, int *pMinEval, int *pMaxEval, int *pAverEval"},
    {"Strongholds", "int, int idPlayer"},
    {"AllyStrongholds", "int, int idPlayer"},
    {"EnemyStrongholds", "int, int idPlayer"},
    {"Villages", "int, int idPlayer"},
    {"AllyVillages", "int, int idPlayer"},
    {"EnemyVillages", "int, int idPlayer"},
    {"Outposts", "int, int idPlayer"},
    {"AllyOutposts", "int, int idPlayer"},
    {"EnemyOutposts", "int, int idPlayer"},
    {"Count", "int, int idPlayer, str class"},
    {"AllyCount", "int, int idPlayer, str class"},
    {"EnemyCount", "int, int idPlayer, str class"},
    {"GetClassHealt", "int, str"},
    {"GetTrainGold", "int, str"},
    {"GAIKA::Neighbors", "int, GAIKA g"},
    {"GAIKA::Neighbor", "GAIKA, GAIKA g, int idx"},
    {"NearestHospital", "GAIKA, Squad sq"},
    {"NearestStronghold", "Settlement, point pt, int idPlayer, int fltPlayer"},
    {"NearestStronghold", "Settlement, point pt, int idPlayer"},
    {"NearestStronghold", "Settlement, point pt"},
    {"NearestSet", "Settlement, point pt, str type, int idPlayer, int fltPlayer"},
    {"NearestSet", "Settlement, point pt, str type, int idPlayer"},
    {"NearestSet", "Settlement, point pt"},
    {"GetSettlements", "ObjList, str, int"},
    {"Settlement::GetEconomyScript", "int, Settlement, int"},
    {"Settlement::RunEconomyScript", "void, Settlement, int"},
    {"Settlement::EconomyScript", "int, Settlement"},
    {"Settlement::GetGaika", "GAIKA, Settlement"},
    {"Settlement::CancelSupply", "void, Settlement"},
    {"Settlement::UpgradeBestBarrack", "bool, Settlement, int"},
    {"Settlement::RepairAll", "void, Settlement"},
    {"Eval", "void, int idPlayer, point pt, int range, int *own, int *ally, int *enemy"},
    {"EvalGroup", "int, str group"},
    {"AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight"},
    {"AIH_UnitBuilt", "void, Unit unit"},
    {"AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight"},
    {"ViewSlot", "point"},
    {"Squadize", "void, ObjList ol, SquadList *sl, int nState"},
    {"AIAssist", "void"},
    {"AIStart", "void, int"},
    {"AIStart", "void, int, str"},
    {"AIStart", "void, int, str, int"},
    {"AIStop", "void, int"},
    {"UType", "str, int nType, int nRace"},
    {"UTech", "str, int nType, int nRace"},
    {"UTrainCmd", "str, int nType, int nRace"},
    {"UEnabled", "bool, int mask, int bit"},
    {"CheckUEnabled", "bool, int *mask, int idPlayer, int max, int nType, int nRace"},
    {"IsProtected", "bool, int player, point pos, str class"},
    {"NeedTraining", "bool, int"},
    {"GetCounterUnits", "void, Settlement pSet, IntArray *pW"},
    {"IsAIPlayer", "bool, int"},
    // Registered by the game's own registrar in the table's notes.
    {"Squad::GetLastAttacker", "Obj, Squad"},
};

// The types of a row's text: the result, then each argument (a '*' makes it
// a reference); false for a type the machine does not know.
bool RowTypes(const char* signature, std::vector<TScriptType>& out) {
  // A std::string copy gives the searches below a known length and find results that can be
  // clamped to it.
  std::string text = signature;
  size_t at = 0;
  // The bound is "at most the size" because the step at the end of the loop goes one past the
  // comma or the end. For "int, int" (8 characters) the parts start at 0 and 4, then the position
  // becomes 9 and the loop stops.
  while (at <= text.size()) {
    // The last part has no comma after it, so find gives npos, and the minimum brings that down to
    // the end of the text.
    const size_t end = std::min(text.find(',', at), text.size());
    // The part keeps the space after the comma: the second part of "int, int" is " int". That
    // space is skipped further down.
    std::string part = text.substr(at, end - at);
    // The star has to be looked for before the next line blanks it out. Its place does not matter,
    // so "SquadList *", "SquadList*" and "int *nAvail" are all references.
    const bool ref = part.find('*') != std::string::npos;
    // Blanking the star lets a space end the type name in each spelling. Without it "SquadList*"
    // would be looked up with the star attached, and no such type would be found.
    for (char& c : part) c = c == '*' ? ' ' : c;
    // Skips the space left by the comma. Each part must hold a type name, so a signature may have
    // no empty part and no trailing comma.
    const size_t first = part.find_first_not_of(' ');
    // The type is the first word, and what follows it is the parameter's name. In " int  nAvail",
    // which is left of " int *nAvail", the word starts at 1 and ends before 4, which gives "int".
    // When no space follows, the length becomes very large and substr stops at the end of the
    // part.
    const std::string name = part.substr(first, part.find(' ', first) - first);
    // void is answered here without asking the type table, so that a function without a result
    // still gets an entry at position 0 and its arguments keep their places.
    if (name == "void") {
      out.push_back(SCRIPT_TYPE_VOID);
    } else {
      // The lookup goes by the script's own type name, so rows must spell types as scripts do, for
      // example "str", "point" or "ObjList".
      const TScriptTypeRecord* type = g_ScriptVM.GetTables().FindType(name.c_str());
      // Gives up at the first unknown name. The output then holds only the types before it, so a
      // caller must not use it after false.
      if (!type) return false;
      // A reference is the plain type id with one more bit set, the form in which descriptors keep
      // it. "int *" therefore differs from "int" in the comparison, and swapping one for the other
      // in a row makes it match nothing.
      out.push_back(static_cast<TScriptType>(type->id | (ref ? SCRIPT_TYPE_REF : 0)));
    }
    // Steps over the comma. After the last part this goes past the end of the text and so ends the
    // loop.
    at = end + 1;
  }
  // The entries now number one more than the arguments, with the result first: "bool, Squad, int"
  // gives three.
  return true;
}

// Two checks work together for each row. Exactly one overload must have the row's types, and the
// name must have as many overloads as the table has rows for it. The first finds a missing,
// mistyped or doubled function, the second an overload that no row describes.
TEST_F(AIScriptTypesTest, EveryBuiltRowIsRegisteredOnceWithItsTypes) {
  const CScriptTables& tables = g_ScriptVM.GetTables();
  for (const TAIRow& row : AI_TABLE_BUILT) {
    // The signature is part of the trace because the name alone does not tell overloads apart,
    // such as the four rows of "GetGAIKA".
    SCOPED_TRACE(std::string(row.name) + " (" + row.signature + ")");
    // Declared inside the loop because RowTypes appends to it, so types left from an earlier row
    // would shift the positions.
    std::vector<TScriptType> want;
    // Fails when a row names a type the machine does not know, which keeps a misspelt row from
    // being reported as a missing function.
    ASSERT_TRUE(RowTypes(row.signature, want));
    // Gives the indexes of all overloads of the name in the table of functions, or null when the
    // name is unknown.
    const std::vector<u32>* found = tables.FunctionsNamed(row.name);
    ASSERT_NE(found, nullptr) << "not registered";
    i32 matches = 0;
    // The loop does not stop at the first match, because a second function with the same types has
    // to be counted too.
    for (u32 index : *found) {
      const TScriptFuncDesc& desc = tables.functions[index];
      // The wanted list includes the result, hence the added 1. A function with two arguments is
      // compared only with a list of three types.
      bool same = desc.resultType == want[0] && desc.argCount + 1u == want.size();
      // Testing the flag first keeps the loop from running when the counts differ, so it never
      // reads past the end of the wanted types. Argument i is compared with entry i + 1, as entry
      // 0 is the result.
      for (u16 i = 0; same && i < desc.argCount; ++i) same = desc.argTypes[i] == want[i + 1u];
      matches += same ? 1 : 0;
    }
    // 0 means that no overload has these types, and 2 or more that the same form was registered
    // repeatedly.
    EXPECT_EQ(matches, 1);
    // No overload beyond the table's, but for the runners' six "AIRun" forms
    // (idPlayer, script and up to five ints), registered with the AI's
    // configuration after the table.
    i32 rows = std::string(row.name) == "AIRun" ? 6 : 0;
    // Counts the current row as well, so a name without overloads gives 1. "AIRun" gives 6 + 1 =
    // 7. Names are compared as strings, since equal literals need not share an address.
    for (const TAIRow& other : AI_TABLE_BUILT) rows += std::string(other.name) == row.name ? 1 : 0;
    // Compared once for each row, so one overload too many is reported under each row that has the
    // name.
    EXPECT_EQ(static_cast<i32>(found->size()), rows);
  }
}

}  // namespace
}  // namespace ai_test
