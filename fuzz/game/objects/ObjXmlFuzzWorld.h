#pragma once
// The world of the map objects file fuzzers of game objects: players, timers,
// a 2048 x 2048 map and three classes of one engine class ("Soldier" with
// health, "Hall" with none, "Odd" with a negative one), and the round trip
// every target runs: whatever the bytes read writes out and reads back; from
// then on writing and reading give the same bytes (the first health
// percentage may round the health down once), and no object is left once
// the map is cleared. The classes have no methods: the objects start no
// scripts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/world/MapObjectsFuzzWrite.h"
#include "game/objects/ScriptObjServices.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace obj_xml_fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class TFuzzPlayers final : public IVXGamePlayers {
 public:
  TFuzzPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

struct TWorld {
  explicit TWorld(const char* cppClass) : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    const struct {
      const char* name;
      i32 maxHealth;
    } kinds[] = {{"Soldier", 100}, {"Hall", 0}, {"Odd", -7}};
    for (const auto& kind : kinds) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = kind.name;
      c->cppClass = cppClass;
      c->maxHealth = kind.maxHealth;
      c->desyncHash = 1;
      classes.AddClass(std::move(c));
    }
    g_SCRegistry = &classes;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    out.resize(1u << 22);
  }

  void Clear() { map->ClearMap(); }

  std::string Write() { return WriteFuzzedMapObjects(*map, out); }

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> out;
  TFuzzPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CVXScriptObjServices services;
};

// Reads the bytes, then writes and reads back until the text writes itself
// again (MapObjectsRoundTrip); firstRead asks the map what the input read,
// before the first write.
template <class FirstRead>
int RoundTrip(TWorld& world, const uint8_t* data, size_t size, FirstRead firstRead) {
  bool first = true;
  WorldMapObjectsRoundTrip(world, data, size, [&] {
    if (first) firstRead(*world.map);
    first = false;
  });
  Check(!FuzzAnyHandleObject<CVXMapObj>());  // nothing an input read stays behind
  return 0;
}

inline int RoundTrip(TWorld& world, const uint8_t* data, size_t size) {
  return RoundTrip(world, data, size, [](CVXMap&) {});
}

}  // namespace obj_xml_fuzz
