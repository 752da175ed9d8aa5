// Feeds arbitrary bytes to the map objects file reader with classes whose
// objects are adventure areas (the factory row "CVXAdvArea"), so the area
// attributes ("type", "left", "top", "right", "bottom", "ptx", "pty", "r")
// and the adventure ones ("nextmap", "targetarea") are read after the script
// objects' own, and checks the round trip of ObjXmlFuzzWorld.h: any shape,
// type or radius read writes and reads back alike. Each area read is asked
// for its centre, containment, distance and a random passable point.
#include "fuzz/game/objects/ObjXmlFuzzWorld.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXArea.h"
#include "zovm/base/Random.h"

namespace {

// A synchronised generator, so that random points are drawn for real.
class TAreaFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

void AreaFuzzProbe(CVXMap& map) {
  const TRect& b = map.GetBounds();
  TMapObjList objects;
  map.FindObjectsInRect(objects, b, ~0u, nullptr, nullptr, -1);
  for (CVXMapObj* o : objects) {
    auto* area = ObjectCast<CVXArea>(o);
    if (!area) continue;
    const TPoint centre = area->GetCenter();
    (void)area->ContainsPoint(centre);
    (void)area->DistanceTo({b.right, b.bottom});
    (void)area->Contains(*area, 1, nullptr);
    const TPoint p = area->GetRandomPassablePoint(3);
    obj_xml_fuzz::Check(p == centre || p.IsInRect(b));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static obj_xml_fuzz::TWorld world("CVXAdvArea");
  static TAreaFuzzGame game;
  static TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  game.random.Seed(1);
  // Every area the input read is asked before the round trip.
  return obj_xml_fuzz::RoundTrip(world, data, size, AreaFuzzProbe);
}
