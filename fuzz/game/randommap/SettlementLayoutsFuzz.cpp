// Reads the input as the settlement layouts map's objects file, finishes the
// layouts (boxes from a class with an entity, neighbourhoods), imports
// every layout onto a small map, as the generator does for its players, and
// puts them onto the finished map as the editor and scripts do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "zovm/base/SeamServices.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 kLayoutsMapSide = 4096;

struct TLayoutEntities final : IVXWorldEntities {
  TLayoutEntities() {
    for (i32 y = 976; y <= 1088; y += 16) {
      for (i32 x = 960; x <= 1072; x += 16) square.SetPassCell(x, y);
    }
  }
  TVXEntityDesc* LoadEntity(const char* name) override { return std::string(name) == "square" ? &square : nullptr; }
  TVXEntityDesc square;
};

struct TLayoutsWorld {
  TLayoutsWorld() : timers(&checksum), registration(g_WorldEntities, entities) {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    for (const char* name : {"Hut", "Rock"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      if (std::string(name) == "Hut") c->entityNames[0] = "square";
      classes.AddClass(std::move(c));
    }
  }
  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  TLayoutEntities entities;
  TServiceRegistration<IVXWorldEntities> registration;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static TLayoutsWorld world;
  std::vector<uint8_t> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXSettlementLayouts layouts;
  if (layouts.ReadObjects(file, "map.obj.xml")) {
    if (!layouts.GetFailure().word || layouts.GetFailure().file != "map.obj.xml") __builtin_trap();
    return 0;
  }
  layouts.FinishLayouts(static_cast<i32>(size % 512));
  for (const TSettlementLayout& l : layouts.GetLayouts()) {
    if (l.firstObject < 0 || l.objectCount < 0 ||
        static_cast<size_t>(l.firstObject) + static_cast<size_t>(l.objectCount) > layouts.GetSettlementObjects().size()) {
      __builtin_trap();
    }
  }
  {
    auto map = std::make_unique<CVXMap>(kLayoutsMapSide);
    g_CurrentMap = map.get();
    CVXPerlinMap heights(kLayoutsMapSide / 32);
    const i32 count = layouts.GetCount() < 8 ? layouts.GetCount() : 8;
    for (i32 i = 0; i < count; ++i) {
      TLayoutImport made;
      const TErrorId err = layouts.ImportMapObjects(*map, i % 2 ? &heights : nullptr, 0.1f, i, 512 * (i + 1),
                                                    2048, i + 1, nullptr, made);
      if (!err && made.positions.size() != static_cast<size_t>(layouts.GetLayouts()[static_cast<size_t>(i)].objectCount)) {
        __builtin_trap();
      }
    }
    // Onto the finished map as the editor and scripts put them: by index or
    // by name, with or without objects, the area refreshed or not, near the
    // map's edges too.
    for (i32 i = 0; i < count; ++i) {
      const TSettlementLayout& l = layouts.GetLayouts()[static_cast<size_t>(i)];
      const i32 x = i % 3 == 2 ? 64 : 700 * (i + 1);
      (void)layouts.ImportSettlement(*map, i % 2 ? -1 : i, l.name, x, static_cast<i32>(kLayoutsMapSide) - 1000 * i, i + 1,
                                     i % 2 == 0, i % 4 < 2);
    }
    map->ClearMap();
    g_CurrentMap = nullptr;
  }
  FuzzDropHandleObjects();
  return 0;
}
