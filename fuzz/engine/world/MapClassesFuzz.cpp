// Feeds arbitrary bytes to the reader of a map's "classes.ini". Every class
// it adds is found by its name, makes an object, and that object stands on
// a small map, is written to a map objects file and read back. libFuzzer's
// entropic schedule is off unless the command line asks for it: weighing
// every feature after each run took a seventh of the run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/Heights.h"
#include "engine/world/MapFiles.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Names the XML parser takes back as they were written: printable ASCII.
bool IsPlainName(const char* name) {
  for (; *name; ++name) {
    if (*name < 0x20 || *name > 0x7E) return false;
  }
  return true;
}

// The map and the output buffer, made once.
struct TProcess {
  TProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    out.resize(1u << 20);
    // Deep water on the left half, for the misplaced-object sweep.
    for (u32 y = 0; y < 32; ++y) {
      for (u32 x = 0; x < 16; ++x) map->GetTerrain().SetType(x, y, 13);
    }
  }
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TProcess process;
  if (size > (1u << 16)) return 0;
  CHashIni ini(16, 16);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  CVXSCRegistry classes;
  AddMapClasses(ini, classes);
  g_SCRegistry = &classes;
  CVXMap& map = *process.map;
  i32 n = 0;
  bool plain = true;
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s), ++n) {
    const char* name = CHashIni::GetSectionName(s);
    plain = plain && IsPlainName(name);
    Check(classes.FindClass(name) != nullptr);
    CVXMapObj* object = nullptr;
    Check(classes.Instantiate(name, &object) == nullptr);
    object->SetPosition({(n * 97) % 2048, (n * 389) % 2048}, true, true);
  }
  CBufFile written(process.out.data(), static_cast<u32>(process.out.size()));
  {
    MapObjectsXmlHandler writer(map);
    Check(writer.WriteMapObjectsXml(written) == nullptr);
  }
  map.ClearCells();
  CBufFile back(process.out.data(), written.GetPosition());
  {
    MapObjectsXmlHandler reader(map);
    const TErrorId err = reader.LoadMapObjectsXml(back);
    Check(!plain || (err == nullptr && reader.GetMissingClasses().empty()));
  }
  TRect screen;
  (void)RemoveMisplacedObjects(map, map.GetBounds(), screen);
  map.ClearCells();
  g_SCRegistry = nullptr;
  return 0;
}
