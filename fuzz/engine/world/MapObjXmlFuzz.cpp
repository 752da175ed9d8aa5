// Feeds arbitrary bytes to the map objects file reader on a 2048-unit map
// with a few classes and stand-ins for settlements and groups. Whatever it
// reads writes out, reads back and writes out again to the same bytes, but
// for groups written without members: a group whose members were not written
// (off the map) is written empty, and the reader makes a group only from its
// members, so the second file lacks it. The map, the classes and the output
// buffer are made once per process.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "fuzz/engine/world/MapObjectsFuzzWrite.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// What the settlement classes and the queries would keep of one input.
struct TContent {
  std::vector<TVXSettlementRecord> settlements;
  std::vector<TVXMapGroupRecord> groups;
};

// Keeps the settlements and groups of the current input in `content`.
class TFuzzKeepers final : public IVXMapSettlements, public IVXMapGroups {
 public:
  explicit TFuzzKeepers(TContent& kept) : content(kept) {}
  bool MakeSettlement(CVXMap&, const TVXSettlementRecord& r) override {
    // One settlement per id, as the map's slots hold them.
    for (const TVXSettlementRecord& s : content.settlements) {
      if (s.id == r.id) return false;
    }
    content.settlements.push_back(r);
    return true;
  }
  void ListSettlements(CVXMap&, std::vector<TVXSettlementRecord>& list) override { list = content.settlements; }
  i32 BuildingSettlementId(CVXMapObj&) override {
    return content.settlements.empty() ? -1 : content.settlements[0].id;
  }
  void AddToGroup(const std::string& name, i32 type, CVXMapObj& object) override {
    for (TVXMapGroupRecord& g : content.groups) {
      if (g.name == name && g.type == type) return g.members.push_back(&object);
    }
    content.groups.push_back({name, type, {&object}});
  }
  void ListGroups(std::vector<TVXMapGroupRecord>& list) override { list = content.groups; }

 private:
  TContent& content;
};

struct TWorld {
  TWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    for (const char* name : {"Tree", "Unit", "House", "a\"b", ""}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      c->desyncHash = 1;
      classes.AddClass(std::move(c));
    }
    g_SCRegistry = &classes;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    out.resize(1u << 22);
  }

  static TWorld& World() {
    static TWorld world;
    return world;
  }

  void Clear() {
    map->ClearMap();
    content = TContent{};
  }

  // The map's objects file; empty when the map cannot be written whole.
  std::string Write() {
    return WriteFuzzedMapObjects(*map, out);
  }

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> out;
  TContent content;
  TFuzzKeepers keepers{content};
  TServiceRegistration<IVXMapSettlements> settlementsRegistration{g_MapSettlements, keepers};
  TServiceRegistration<IVXMapGroups> groupsRegistration{g_MapGroups, keepers};
};

// The file without its groups that name no member.
std::string WithoutEmptyGroups(std::string text) {
  static const std::string START = "\t\t<group\r\n";
  static const std::string END = "\t\t</group>\r\n";
  for (size_t at = text.find(START); at != std::string::npos; at = text.find(START, at)) {
    const size_t end = text.find(END, at);
    if (end == std::string::npos) break;
    if (text.substr(at, end - at).find("<obj") == std::string::npos) {
      text.erase(at, end + END.size() - at);
    } else {
      at = end;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = TWorld::World();
  // Whatever one input made goes before the next: each input frees what it
  // allocated, so libFuzzer's leak check (run when they differ) stays idle.
  struct TClearAtEnd {
    ~TClearAtEnd() { TWorld::World().Clear(); }
  } clearAtEnd;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  {
    MapObjectsXmlHandler handler(*world.map);
    (void)handler.LoadMapObjectsXml(file);
  }
  const std::string first = world.Write();
  if (first.empty()) return 0;
  world.Clear();
  CBufFile again(const_cast<char*>(first.data()), static_cast<u32>(first.size()));
  MapObjectsXmlHandler reader(*world.map);
  Check(reader.LoadMapObjectsXml(again) == nullptr);
  Check(world.Write() == WithoutEmptyGroups(first));
  return 0;
}
