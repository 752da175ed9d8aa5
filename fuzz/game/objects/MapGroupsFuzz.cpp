// Feeds arbitrary bytes (after a first byte: odd runs as the editor) to the
// map objects file reader with the game's keeper of groups and named objects
// over fresh name registries and classes whose objects are units. Outside
// the editor every group the file made is then spawned and levelled and
// every named template spawned: each copy is a live member of its group.
// The groups listed for the writer name only objects that exist; once the
// registries are ended and the map cleared, no object is left.
#include <vector>

#include "fuzz/game/objects/ObjXmlFuzzWorld.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "game/objects/UnitLevels.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryHooks.h"

namespace {

class TFuzzMode final : public IVXWorldMode {
 public:
  bool IsEditor() override { return editor; }
  bool editor = false;
};

void SpawnAll() {
  using obj_xml_fuzz::Check;
  for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) {
    const ObjList& spawned = group->Spawn();
    for (THandle h : spawned.handles) {
      CHandleObject* copy = HandleGet(h);
      Check(copy && group->HasObject(copy) && !(QueryGetFlags(copy) & OBJFLAG_TEMPLATE));
    }
    group->ModLevel(1);
  }
  for (CVXGroupQuery* query : g_pTemplateNamedObjRegistry->GetQueries()) {
    if (auto* named = ObjectCast<CVXNamedObjQuery>(query)) {
      CHandleObject* copy = named->Spawn();
      Check(!copy || !(QueryGetFlags(copy) & OBJFLAG_TEMPLATE));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using obj_xml_fuzz::Check;
  g_UnitConstants = TVXUnitConstants{.maxTrain1Level = 10, .healthPerLevel = 0, .heroHealthPerLevel = 0};
  static obj_xml_fuzz::TWorld world("CVXUnit");
  static TFuzzMode mode;
  static TServiceRegistration<IVXWorldMode> modeRegistration(g_WorldMode, mode);
  if (size == 0) return 0;
  mode.editor = (data[0] & 1) != 0;
  CreateNameRegistries();
  std::vector<u8> bytes(data + 1, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  {
    MapObjectsXmlHandler handler(*world.map);
    (void)handler.LoadMapObjectsXml(file);
  }
  if (!mode.editor) SpawnAll();
  std::vector<TVXMapGroupRecord> listed;
  g_MapGroups->ListGroups(listed);
  for (const TVXMapGroupRecord& group : listed) {
    for (CVXMapObj* member : group.members) Check(HandleGet(member->handle) == member);
  }
  ClearNameRegistries();
  world.Clear();
  Check(!FuzzAnyHandleObject<CVXMapObj>());
  return 0;
}
