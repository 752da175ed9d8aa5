// Feeds bytes as a random-map template to the setup lists' template reader:
// a template that reads has a name; the limits it leaves are answered for
// every size, and a second read of the same bytes answers the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/frontend/GameSetupLists.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    GetLog().enabled = 0;
    return FileSystemInit(8) == nullptr;
  }();
  if (!ready || size > (1u << 18)) return 0;
  ResetTemplateList();
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  const TErrorId err = ReadRandomMapTemplateFrom(file, "data/RandomMap/fuzz.rm.xml");
  if (!err && g_RandomMapTemplates.name.empty()) __builtin_trap();
  i32 first[8];
  for (i32 s = 0; s < 8; ++s) first[s] = GetTemplateMaxPlayers("data/RandomMap/fuzz.rm.xml", s);
  for (i32 s = 3; s < 8; ++s) {
    if (first[s] != 0) __builtin_trap();  // sizes without a name have no limit
  }
  CBufFile again(bytes.data(), static_cast<u32>(bytes.size()));
  if (ReadRandomMapTemplateFrom(again, "data/RandomMap/fuzz.rm.xml") != err) __builtin_trap();
  for (i32 s = 0; s < 3; ++s) {
    if (GetTemplateMaxPlayers("data/RandomMap/fuzz.rm.xml", s) != first[s]) __builtin_trap();
  }
  return 0;
}
