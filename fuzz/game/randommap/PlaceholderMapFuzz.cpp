// Reads the input as a map objects file onto a 2048-unit map whose classes
// include the placeholder settlements ("MutableStronghold" under
// "BaseTownhall", "MutableVillage" under "BaseVillage"), then starts a new
// game on it as the game does: the placeholders' owners marked in the
// game description, every
// placeholder replaced by a layout of its owner's people, with the players'
// peoples and controls taken from the input's length. The map, the classes
// and the layouts are made once per process; what an input made goes with
// the map's objects.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapFiles.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/MutableSettlements.h"
#include "zovm/base/Random.h"
#include "zovm/base/SeamServices.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// Every class's entity: one pass cell at the origin.
struct TDotEntities final : IVXWorldEntities {
  TDotEntities() { dot.SetPassCell(1016, 1032); }
  TVXEntityDesc* LoadEntity(const char*) override { return &dot; }
  TVXEntityDesc dot;
};

// The settlements of the current input: the file's and the layouts' records,
// a building counted in the first one of its owner (the game's buildings
// keep their settlement themselves).
struct TFuzzSettlements final : IVXMapSettlements {
  bool MakeSettlement(CVXMap&, const TVXSettlementRecord& record) override {
    for (const TVXSettlementRecord& s : records) {
      if (s.id == record.id) return false;
    }
    records.push_back(record);
    return true;
  }
  void ListSettlements(CVXMap&, std::vector<TVXSettlementRecord>& out) override { out = records; }
  i32 BuildingSettlementId(CVXMapObj& building) override {
    for (const TVXSettlementRecord& s : records) {
      if (s.player >= 0 && s.player < 16 && (building.dwFlags & (1u << s.player))) return s.id;
    }
    return -1;
  }
  void DeleteSettlement(CVXMap&, i32 id) override {
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].id == id) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }
  std::vector<TVXSettlementRecord> records;
};

struct TPlaceholderWorld {
  TPlaceholderWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    CVXScriptClass* town = AddClass("BaseTownhall", nullptr);
    CVXScriptClass* village = AddClass("BaseVillage", nullptr);
    AddClass(MUTABLE_STRONGHOLD_CLASS, town);
    AddClass(MUTABLE_VILLAGE_CLASS, village);
    AddClass("Hall", nullptr);
    AddClass("Unit", nullptr);
    // A town and a village layout of each people, the hall its first building.
    std::string xml = "<mapobject>\n";
    for (const char* people : {"Gaul", "Rome", "Carthage", "Iberia"}) {
      for (const char* kind : {" Town A", " Village A"}) {
        xml += std::string("<settlement name=\"") + people + kind +
               "\" classoffirstbuilding=\"Hall\" population=\"3\" maxpopulation=\"20\">\n"
               "<scriptobj class=\"Hall\" x=\"1000\" y=\"1000\"/>\n"
               "<scriptobj class=\"Unit\" x=\"1060\" y=\"1000\"/>\n</settlement>\n";
      }
    }
    xml += "</mapobject>\n";
    CBufFile file(xml.data(), static_cast<u32>(xml.size()));
    if (layouts.ReadObjects(file, "layouts")) __builtin_trap();
    layouts.FinishLayouts(0);
    map = std::make_unique<CVXMap>(2048u);
    g_CurrentMap = map.get();
  }
  CVXScriptClass* AddClass(const char* name, CVXScriptClass* parent) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->entityNames[0] = "dot";
    c->parent = parent;
    return &classes.AddClass(std::move(c));
  }

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  TDotEntities entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
  TFuzzSettlements settlements;
  TServiceRegistration<IVXMapSettlements> settlementsRegistration{g_MapSettlements, settlements};
  CVXSettlementLayouts layouts;
  std::unique_ptr<CVXMap> map;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static TPlaceholderWorld world;
  std::vector<uint8_t> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  {
    MapObjectsXmlHandler handler(*world.map);
    (void)handler.LoadMapObjectsXml(file);
  }
  std::vector<CVXMapObj*> placeholders;
  CollectMutableBuildings(*world.map, placeholders);
  TMutablePlayers players;
  // Each player a people of its own; one playing owner, by the length, out.
  for (u32 i = 0; i < 16; ++i) {
    players.race[i] = static_cast<u8>((size + i) % 4);
    players.control[i] = i == size % 16 ? PLAYER_CONTROL_DISABLED : 0;
  }
  // The game description's races: the placeholders' owners marked.
  u8 described[16];
  for (u32 i = 0; i < 16; ++i) described[i] = players.race[i];
  MarkMutablePlayers(*world.map, described);
  for (u32 i = 0; i < 16; ++i) {
    if (described[i] != players.race[i] && described[i] != MUTABLE_RACE) __builtin_trap();
  }
  CLcgRandom random;
  random.Seed(static_cast<u32>(size));
  const u32 replaced = ReplaceMutableSettlements(*world.map, world.layouts, players, random);
  if (replaced > placeholders.size()) __builtin_trap();
  // Every placeholder here is of a kind that is replaced: whatever the
  // replacement made is no placeholder, so a second pass finds none it can
  // replace beyond those that failed the first time.
  std::vector<CVXMapObj*> left;
  CollectMutableBuildings(*world.map, left);
  if (left.size() + replaced > placeholders.size()) __builtin_trap();
  world.map->ClearMap();
  world.settlements.records.clear();
  return 0;
}
