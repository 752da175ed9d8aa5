/*
 * Builds the settlement tests' world on top of the squad tests' world and takes it down again.
 * SetUp lets the base class make its world first, then adds classes, services and registries and
 * points the engine's globals at members of the fixture. TearDown puts back the saved globals and
 * releases the additions before the base world goes. The helpers change that world directly, so
 * they need a finished SetUp.
 */
#include "tests/game/ai/SettlementWorld.h"

#include <filesystem>

#include "engine/core/CVXClassRegistry.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXMap.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GoldReserves.h"
#include "game/ai/ResearchNatives.h"
#include "game/ai/SettlementKindNatives.h"
#include "game/ai/SettlementQueryNatives.h"
#include "game/ai/StrengthNatives.h"
#include "tests/game/buildings/TestTowns.h"
#include "tests/support/BuildPaths.h"

namespace settle_ai_test {

namespace {

i32 RegisterSettlementWorldNatives(CScriptVM& vm) {
  (void)RegisterAIScriptTypes(vm);
  (void)RegisterSettlementHolderEvalNative(vm);
  (void)RegisterSettlementKindNatives(vm);
  (void)RegisterSettlementBarrackNative(vm);
  (void)RegisterSettlementFindBuildingNative(vm);
  (void)RegisterResearchLabNative(vm);
  (void)RegisterSettlementIndexNatives(vm);
  (void)RegisterUpgradeStateNatives(vm);
  (void)RegisterAffordNatives(vm);
  (void)RegisterResearchStartNatives(vm);
  (void)RegisterReserveNatives(vm);
  (void)RegisterCostQueryNatives(vm);
  (void)RegisterAreaNeighbourNatives(vm);
  (void)RegisterSettlementQueryNatives(vm);
  (void)RegisterRepairAllNative(vm);
  (void)RegisterIsAIPlayerNative(vm);
  (void)RegisterStrengthCountNatives(vm);
  (void)RegisterStrengthEvalNatives(vm);
  return 0;
}

void SettlementWorldReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

}  // namespace

CVXCmd* CSettleAIDispatch::CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  if (!scriptObject || target.kind != ECmdTargetKind::VOID) return nullptr;
  return CVXScriptObj::CreateCommandFor(scriptObject, method, target);
}

void CSettleAIDispatch::AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) {
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) (void)scriptObject->AddCommand(command, atFront);
}

bool CSettleAIDispatch::IsCommandEnabled(CHandleObject* object, i32 cmdIndex) {
  const auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  return scriptObject && scriptObject->IsCommandEnabled(cmdIndex);
}

std::vector<TScriptRegistrar> SettlementWorldTest::MoreNatives() const { return {&RegisterSettlementWorldNatives}; }

void SettlementWorldTest::SetUp() {
  // Saved before the base SetUp, which can fail: TearDown runs even then and writes savedConstants
  // back.
  savedConstants = g_BuildingConstants;
  g_BuildingConstants = TVXBuildingConstants{{75, 50, 25}, 5, 50};
  SquadWorldTest::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so it has to be checked
  // here before dir is used.
  if (HasFatalFailure()) return;
  buildingServices = std::make_unique<CVXBuildingServices>();
  RegisterBuildingFolderClasses(*g_ClassRegistry);
  // The base SetUp has already filled this folder with the squad classes; the settlement classes
  // join them, and a file of the same name is replaced.
  std::filesystem::copy(FixtureDir() + "/aisettle", std::filesystem::path(dir->Path()) / "squads",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  // The assignment to classes destroys the registry the base SetUp loaded, so the global lets go
  // of it first. The new registry then reads the joined folder from the start.
  g_SCRegistry = nullptr;
  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  ASSERT_EQ(classes->LoadAll("squads"), nullptr) << TakeLog();
  (void)TakeLog();
  previousEnvironment = g_Environment;
  g_Environment = &environment;
  envGameRegistration = std::make_unique<TServiceRegistration<IVXEnvironmentGame>>(g_EnvironmentGame, envGame);
  commands = std::make_unique<CCmdRegistry>();
  g_CmdRegistry = commands.get();
  dispatchRegistration = std::make_unique<TServiceRegistration<IVXObjListObjects>>(g_ObjListObjects, dispatch);
  itemType.id = "Relic";
  // Installed last, so reports holds only what comes after the world is built.
  previousSink = SetScriptReportSink(&SettlementWorldReport, &reports, &previousContext);
}

void SettlementWorldTest::TearDown() {
  SetScriptReportSink(previousSink, previousContext);
  // Objects go while the dispatch, the command registry and the building services are still in
  // place; those are taken away below.
  DestroyObjects();
  if (map) map->GetSettlements().clear();
  dispatchRegistration.reset();
  g_CmdRegistry = nullptr;
  commands.reset();
  envGameRegistration.reset();
  g_Environment = previousEnvironment;
  buildingServices.reset();
  SquadWorldTest::TearDown();
  g_BuildingConstants = savedConstants;
}

CVXBuilding* SettlementWorldTest::Building(const char* className, i32 player, TPoint at) {
  auto* building = ObjectCast<CVXBuilding>(Make(className, player, at));
  // A wrong class name fails the test here but does not stop it: the null pointer is still
  // returned.
  EXPECT_NE(building, nullptr) << className;
  return building;
}

CVXSettlement* SettlementWorldTest::Settlement(i32 player, std::vector<CVXBuilding*> members, i32 population, i32 gold,
                                               i32 food) {
  return FoundTestTown(*map, player, gold, food, population, members);
}

const TVXCmdInfo& SettlementWorldTest::Command(const TSettleAICmd& c, bool offered) {
  auto info = std::make_unique<TVXCmdInfo>();
  info->name = c.name;
  info->method = c.method;
  info->param = c.param;
  info->costGold = c.gold;
  info->costFood = c.food;
  info->costPop = c.pop;
  info->research = c.research ? 1 : 0;
  // The registry takes ownership; from here on the description is reached through the returned
  // reference, whose index is what the lab's class offers.
  const TVXCmdInfo& added = commands->AddDescription(std::move(info));
  if (offered) classes->FindClass("AsLab")->AddOfferedCmd(added.index);
  return added;
}

void SettlementWorldTest::Break(CVXBuilding& building) {
  building.health = 1;
  building.UpdateDamageState();
  EXPECT_EQ(building.GetDamageState(), BUILDING_BROKEN);
}

void SettlementWorldTest::GiveItem(CVXBuilding& building) {
  EXPECT_TRUE(building.InsertItem(new CVXItem(&itemType, false)));
}

void SettlementWorldTest::PlaceInArea(const CVXSettlement& settlement, u16 gaika) {
  const size_t index = static_cast<size_t>(settlement.id);
  // The list is indexed by settlement id and grows on demand: id 4 on an empty list makes five
  // entries, the first four 0. A list that is long enough keeps its size.
  if (globalAI.SettlementGAIKA.size() <= index) globalAI.SettlementGAIKA.resize(index + 1, 0);
  globalAI.SettlementGAIKA[index] = gaika;
}

}  // namespace settle_ai_test
