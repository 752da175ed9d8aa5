// Feeds bytes as the game-play constants INI to the readers that take their
// values from it: the catapult's fire rates
// (then its fire interval for crews of 0 to 12), ships, wagons, buildings'
// damage thresholds, settlements' economy, the feeder, conversion marks,
// blows and the units' constants. Each reader starts from its defaults, so
// an input leaves nothing a later one reads.
#include <cstddef>
#include <cstdint>

#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXFeeder.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/objects/UnitDamage.h"
#include "game/objects/UnitLevels.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  CHashIni ini(32, 128);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  LoadCatapultConstants(&ini);
  for (i32 crew = 0; crew <= 12; ++crew) {
    if (CatapultFireInterval(crew, g_CatapultConstants) < 0) __builtin_trap();
  }
  LoadShipConstants(&ini);
  LoadWagonConstants(&ini);
  LoadBuildingConstants(&ini);
  TVXSettlementConstants settlement;
  LoadSettlementConstants(&ini, settlement);
  TVXFeederConstants feeder;
  LoadFeederConstants(&ini, feeder);
  (void)ReadConvMarkConstants(&ini);
  TVXDamageConstants damage;
  LoadDamageConstants(&ini, damage);
  TVXUnitConstants units;
  const char* badKey = nullptr;
  (void)LoadUnitConstants(&ini, units, &badKey);
  return 0;
}
