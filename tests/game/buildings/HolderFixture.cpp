/*
 * Builds and takes down the world the holder tests run in. Setup runs on top of the script object
 * fixture: it registers the persistent classes, writes script and class files to disk, loads them
 * into the class registry and only then puts its own services in place. Teardown removes the
 * objects and settlements while those services still stand, then hands over to the base fixture.
 * The two helpers put towns into the map's list and make units off the map.
 */
#include "tests/game/buildings/HolderFixture.h"

#include <fstream>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"

namespace holder_test {

namespace {

void HolderWriteFile(const char* path, const char* text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

void HolderTest::SetUp() {
  scriptobj_test::ScriptObjTest::SetUp();
  if (HasFatalFailure()) return;
  CVXHolder::ResetGamePlaySettings();
  g_HolderList.clear();
  RegisterHolderClasses(*g_ClassRegistry);
  RegisterWarehouseClasses(*g_ClassRegistry);
  RegisterSettlementClasses(*g_ClassRegistry);
  HolderWriteFile("data/classes/scripts/holder_unload.vs",
                  "// void, Obj this, Obj other\n/* Marks its target's handle. */\nMark(this, 30);\n");
  HolderWriteFile("data/classes/Trader.sc.xml",
                  "<class id=\"Trader\" parent=\"Military\" cpp_class=\"CVXUnit\">\n"
                  "  <properties max_load=\"100\" repair_rate=\"0\"/>\n"
                  "  <method sig=\"unload\" vs=\"data/classes/scripts/holder_unload.vs\"/>\n</class>\n");
  HolderWriteFile("data/classes/ShipS.sc.xml",
                  "<class id=\"ShipS\" parent=\"Military\" cpp_class=\"CVXUnit\">\n"
                  "  <properties max_load=\"250\" repair_rate=\"0\"/>\n"
                  "  <method sig=\"unload\" vs=\"data/classes/scripts/holder_unload.vs\"/>\n</class>\n");
  HolderWriteFile("data/classes/HolderHall.sc.xml",
                  "<class id=\"HolderHall\" parent=\"Soldier\" cpp_class=\"CVXScriptObj\">\n"
                  "  <properties repair_rate=\"56\"/>\n</class>\n");
  for (const char* id : {"Trader", "ShipS", "HolderHall"}) {
    const std::string path = std::string("data/classes/") + id + ".sc.xml";
    // A failed assertion leaves SetUp here with the services still unset; TearDown copes, since
    // resetting an empty pointer does nothing.
    ASSERT_EQ(classes->AddClassFile(path.c_str(), id), nullptr) << id << TakeLog();
  }
  CVXWarehouse::ResolveCarrierClasses();
  holderServices = std::make_unique<CVXHolderServices>();
  // Set before the registration, so that SyncRange already forwards to the fixture's game once
  // this object is reachable; without a base it returns the low bound.
  constants.base = game.get();
  constantsRegistration = std::make_unique<TServiceRegistration<IVXCmdGame>>(g_CmdGame, constants);
  cargoRegistration = std::make_unique<TServiceRegistration<IVXCarrierCargo>>(g_CarrierCargo, cargo);
  (void)TakeLog();
}

void HolderTest::TearDown() {
  // The settlements go with their holders, warehouses and garrisons first.
  DestroyObjects();
  if (map) map->GetSettlements().clear();
  cargoRegistration.reset();
  holderServices.reset();
  constantsRegistration.reset();
  // These globals outlive the fixture, so they are cleared before the next test.
  g_TraderClass = nullptr;
  g_ShipSClass = nullptr;
  CVXHolder::ResetGamePlaySettings();
  scriptobj_test::ScriptObjTest::TearDown();
  g_HolderList.clear();
}

CVXSettlement* HolderTest::MakeTown(i32 player, i32 maxUnits, i32 gold, i32 food, i32 population) {
  auto& slots = map->GetSettlements();
  // Read before the append, so the id equals the town's index: with two towns in the list, the
  // third gets id 2.
  const i32 id = static_cast<i32>(slots.size());
  auto* town = new CVXSettlement(id, player, SETTLEMENT_KIND_TOWN, 1000, maxUnits, 1000, 1000, population, gold, food, "");
  slots.emplace_back(town);
  return town;
}

CVXUnit* HolderTest::MakeUnit(const char* className, i32 player) {
  return ObjectCast<CVXUnit>(Make(className, player, g_NoPoint));
}

}  // namespace holder_test
