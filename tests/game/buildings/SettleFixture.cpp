/*
 * Builds a repeatable world for settlement tests and takes it down again. Set-up fixes the global
 * constants, registers the building classes, writes small class files to disk and loads them, then
 * puts recording fakes in place of the statistics and the AI. The helpers make settlements,
 * garrisons and buildings in that world; settlements are owned by the map's slot list and the
 * pointers handed out are only borrowed. Much of the state is global, so tear-down removes the
 * objects first, then the fakes and services, and restores the constants last.
 */
#include "tests/game/buildings/SettleFixture.h"

#include <fstream>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "game/services/CVXPlayer.h"

namespace settle_test {

namespace {

// Replaces an existing file, and binary mode keeps the line ends as written on every platform. The
// folder must exist, since a stream does not create it; the file is closed on return and can be
// read at once.
void SettleWriteFile(const char* path, const char* text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

i32 SettleOwnerIndex(const CVXPlayer* player) { return player ? player->ID : -1; }

}  // namespace

void CSettleTestAI::OnSettlementOwnerChanged(CVXSettlement& settlement, CVXPlayer* oldOwner, CVXPlayer* newOwner) {
  // Stores numbers and not pointers, so a test can still compare a notice after the settlement or
  // player has gone.
  notices.emplace_back(settlement.id, SettleOwnerIndex(oldOwner), SettleOwnerIndex(newOwner));
}

void SettleTest::SetUp() {
  scriptobj_test::ScriptObjTest::SetUp();
  if (HasFatalFailure()) return;
  // Kept before the overwrite below, so that tear-down can put the former values back.
  savedConstants = g_SettlementConstants;
  TVXSettlementConstants& k = g_SettlementConstants;
  // Starts from the defaults, so a field not set below has the same value in each test.
  k = TVXSettlementConstants{};
  k.productionGoldBase = 20;
  k.productionFoodBase = 30;
  k.baseFireRate = 150;
  k.damageAmplify = 50;
  k.populationDecreaseInterval = k.populationGrowthInterval = k.repairInterval = 1000;
  k.productionInterval = k.loyaltyInterval = k.loyaltyCapInterval = 1000;
  k.loaded = true;
  // The holder settings and the holder list are global and may still carry what an earlier test
  // left.
  CVXHolder::ResetGamePlaySettings();
  g_HolderList.clear();
  // The C++ classes are registered before the class files that name them in `cpp_class` are added.
  RegisterHolderClasses(*g_ClassRegistry);
  RegisterWarehouseClasses(*g_ClassRegistry);
  RegisterSettlementClasses(*g_ClassRegistry);
  RegisterBuildingClasses(*g_ClassRegistry);
  buildingServices = std::make_unique<CVXBuildingServices>();
  // Made as a plain CVXScriptObj, so Build, which casts to CVXBuilding, gives null for it.
  // SettleTownHall is the central building to use there.
  SettleWriteFile("data/classes/SettleHall.sc.xml",
                  "<class id=\"SettleHall\" parent=\"Soldier\" cpp_class=\"CVXScriptObj\">\n"
                  "  <properties is_central_building=\"1\" can_be_captured=\"1\" can_be_attacked=\"0\"\n"
                  "    produces_gold=\"1\" population=\"12\" max_population=\"40\" max_units=\"7\"\n"
                  "    settlement_maxgold=\"500\" settlement_maxfood=\"600\" settlement_gold=\"50\"\n"
                  "    settlement_food=\"60\" exit_interval=\"250\" capture_health_percent=\"30\"/>\n</class>\n");
  SettleWriteFile("data/classes/SettleFarm.sc.xml",
                  "<class id=\"SettleFarm\" parent=\"Soldier\" cpp_class=\"CVXScriptObj\">\n"
                  "  <properties produces_food=\"1\" can_be_captured=\"0\" can_be_attacked=\"1\"/>\n</class>\n");
  SettleWriteFile("data/classes/Catapult.sc.xml",
                  "<class id=\"Catapult\" parent=\"Military\" cpp_class=\"CVXUnit\">\n"
                  "  <properties sight=\"200\"/>\n</class>\n");
  SettleWriteFile("data/classes/SettlePeasant.sc.xml",
                  "<class id=\"SettlePeasant\" parent=\"Soldier\" cpp_class=\"CVXUnit\"/>\n");
  SettleWriteFile("data/classes/SettleTownHall.sc.xml",
                  "<class id=\"SettleTownHall\" parent=\"Soldier\" cpp_class=\"CVXBuilding\">\n"
                  "  <properties is_central_building=\"1\" capture_health_percent=\"30\" sight=\"300\"\n"
                  "    maxhealth=\"200\" radius=\"40\"/>\n</class>\n");
  SettleWriteFile("data/classes/SettleOutlineHall.sc.xml",
                  "<class id=\"SettleOutlineHall\" parent=\"SettleTownHall\" cpp_class=\"CVXBuilding\">\n"
                  "  <properties minimap_icon_type=\"black\"/>\n</class>\n");
  SettleWriteFile("data/classes/SettleHouse.sc.xml",
                  "<class id=\"SettleHouse\" parent=\"Soldier\" cpp_class=\"CVXBuilding\">\n"
                  "  <properties maxhealth=\"80\"/>\n</class>\n");
  // Each name is both the file's name and the class id inside it. SettleOutlineHall comes after
  // SettleTownHall, its parent.
  for (const char* file : {"SettleHall", "SettleFarm", "Catapult", "SettlePeasant", "SettleTownHall",
                           "SettleOutlineHall", "SettleHouse"}) {
    const std::string path = std::string("data/classes/") + file + ".sc.xml";
    ASSERT_EQ(classes->AddClassFile(path.c_str(), file), nullptr) << file << TakeLog();
  }
  // The fakes stay in the global service pointers for as long as these registrations live.
  statsRegistration = std::make_unique<TServiceRegistration<IVXBuildingGame>>(g_BuildingGame, stats);
  aiRegistration = std::make_unique<TServiceRegistration<IVXSettlementAI>>(g_SettlementAI, ai);
  (void)TakeLog();
}

void SettleTest::TearDown() {
  // The settlements go with their holders, warehouses and garrisons first.
  DestroyObjects();
  // The map can be missing when the base's set-up failed. The fakes are released only after this,
  // so calls made while settlements go still reach them.
  if (map) map->GetSettlements().clear();
  aiRegistration.reset();
  statsRegistration.reset();
  buildingServices.reset();
  CVXHolder::ResetGamePlaySettings();
  scriptobj_test::ScriptObjTest::TearDown();
  g_HolderList.clear();
  g_SettlementConstants = savedConstants;
}

CVXSettlement* SettleTest::MakeKindSettlement(i32 player, i32 kind, i32 maxUnits, i32 gold, i32 food) {
  auto& slots = map->GetSettlements();
  const i32 slotId = CVXSettlement::GetFreeIndex();
  auto* settlement = new CVXSettlement(slotId, player, kind, 100, maxUnits, 1000, 2000, 50, gold, food, "");
  // An index equal to the size means a new slot at the end, a lower one an emptied slot: with
  // three slots, 3 appends and 1 refills.
  if (static_cast<size_t>(slotId) == slots.size()) slots.emplace_back();
  slots[static_cast<size_t>(slotId)].reset(settlement);
  return settlement;
}

// The unit is made at no point of the map and then taken in. The holder's answer is ignored, so a
// refused unit is returned as well and a test must check `holder` itself.
CVXUnit* SettleTest::Garrison(CVXSettlement& settlement, const char* className, i32 player) {
  auto* unit = ObjectCast<CVXUnit>(Make(className, player, g_NoPoint));
  if (unit && settlement.GetHolder()) (void)settlement.GetHolder()->TakeIn(*unit, true);
  return unit;
}

CVXBuilding* SettleTest::Build(const char* className, i32 player, TPoint pos, CVXSettlement* settlement) {
  auto* building = ObjectCast<CVXBuilding>(Make(className, player, pos));
  // The settlement gets the building's handle, not its pointer.
  if (building && settlement) settlement->AddBuilding(building->handle);
  return building;
}

void SettleTest::DropSettlement(CVXSettlement* settlement) {
  for (auto& slot : map->GetSettlements()) {
    // Empties the slot but keeps it in the list, so the other settlements stay at the index they
    // were made with.
    if (slot.get() == settlement) slot.reset();
  }
}

}  // namespace settle_test
