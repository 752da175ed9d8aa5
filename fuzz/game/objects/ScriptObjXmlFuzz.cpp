// Feeds arbitrary bytes to the map objects file reader with classes whose
// objects are script objects (the factory row "CVXScriptObj"), so the script
// objects' own attributes ("player", "healthperc", "health", "slot*") are
// read, and checks the round trip of ObjXmlFuzzWorld.h.
#include "fuzz/game/objects/ObjXmlFuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static obj_xml_fuzz::TWorld world("CVXScriptObj");
  return obj_xml_fuzz::RoundTrip(world, data, size);
}
