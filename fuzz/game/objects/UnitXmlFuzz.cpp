// Feeds arbitrary bytes to the map objects file reader with classes whose
// objects are units (the factory row "CVXUnit"), so the units' attributes
// ("display_name", "Level", "Icon", "UnitFlags") are read after the script
// objects' own, and checks the round trip of ObjXmlFuzzWorld.h: levels
// outside the table, any flag word and any icon name read, write and read
// back alike.
// Health per level is 0 here: the script objects' "healthperc" is a whole
// percentage, and a maximum health that levels raise to other than a divisor
// of 100 loses a point of it at every read (the script objects' format, not
// the units' attributes).
#include "fuzz/game/objects/ObjXmlFuzzWorld.h"
#include "game/objects/UnitLevels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_UnitConstants = TVXUnitConstants{.maxTrain1Level = 10, .healthPerLevel = 0, .heroHealthPerLevel = 0};
  static obj_xml_fuzz::TWorld world("CVXUnit");
  return obj_xml_fuzz::RoundTrip(world, data, size);
}
