// Feeds bytes to the map objects file reader with classes whose objects are
// wagons (the factory row "CVXWagon"), so the wagons' attributes ("amount"
// and "type", any case) are read after the units' and the script objects'
// own, and checks the round trip of ObjXmlFuzzWorld.h: a type other than
// gold or food refuses the file; any amount reads, writes and reads back
// alike, and a read never empties (kills) a wagon; the carries-food flag
// follows the cargo read.
// Seeds: fuzz/corpus/wagonxml (written by hand: gold and food wagons, an
// empty and a negative cargo, a bad type, names in other cases).
#include "fuzz/game/objects/ObjXmlFuzzWorld.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/UnitLevels.h"

namespace {

// Every wagon on the map: a cargo of gold or food, alive, the flag following it.
void CheckWagons(CVXMap& map) {
  TMapObjList all;
  map.FindObjectsInRect(all, map.GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
  for (CVXMapObj* object : all) {
    const auto* wagon = ObjectCast<CVXWagon>(object);
    if (!wagon) continue;
    obj_xml_fuzz::Check(wagon->type == RESOURCE_GOLD || wagon->type == RESOURCE_FOOD);
    const bool carries = (wagon->dwFlags & MAPOBJ_CARRIES_FOOD) != 0;
    obj_xml_fuzz::Check(carries == (wagon->amount > 0 && wagon->type == RESOURCE_FOOD));
    obj_xml_fuzz::Check(!wagon->HasFlag(UNITFLAG_FEEDS));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_UnitConstants = TVXUnitConstants{.maxTrain1Level = 10, .healthPerLevel = 0, .heroHealthPerLevel = 0};
  static obj_xml_fuzz::TWorld world("CVXWagon");
  static std::unique_ptr<CVXKindServices> wagons = MakeWagonServices();
  WorldMapObjectsRoundTrip(world, data, size, [] { CheckWagons(*world.map); });
  obj_xml_fuzz::Check(!FuzzAnyHandleObject<CVXMapObj>());
  return 0;
}
