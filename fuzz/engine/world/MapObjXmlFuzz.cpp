// Feeds arbitrary bytes to the map objects file reader on a 2048-unit map
// with a few classes. Whatever it reads writes out, reads back and writes out
// again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string Write(CVXMap& map) {
  std::vector<u8> out(1 << 22);
  CBufFile file(out.data(), static_cast<u32>(out.size()));
  MapObjectsXmlHandler handler(map);
  Check(handler.WriteMapObjectsXml(file) == nullptr);
  return std::string(reinterpret_cast<char*>(out.data()), file.GetPosition());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  HandleTableReset();
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  CVXSCRegistry classes;
  for (const char* name : {"Tree", "Unit", "a\"b"}) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->desyncHash = 1;
    classes.AddClass(std::move(c));
  }
  g_SCRegistry = &classes;
  {
    CVXMap map(2048);
    g_CurrentMap = &map;
    std::vector<u8> bytes(data, data + size);
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    MapObjectsXmlHandler handler(map);
    (void)handler.LoadMapObjectsXml(file);
    std::string first = Write(map);
    map.ClearCells();
    CBufFile again(first.data(), static_cast<u32>(first.size()));
    MapObjectsXmlHandler reader(map);
    Check(reader.LoadMapObjectsXml(again) == nullptr);
    Check(Write(map) == first);
    g_CurrentMap = nullptr;
  }
  g_SCRegistry = nullptr;
  g_GameTimers = nullptr;
  return 0;
}
