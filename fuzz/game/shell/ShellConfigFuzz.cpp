// Feeds bytes as "Config.ini": every key reads without fault and the mount
// section keeps only entries within the path limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/shell/ShellConfig.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"

// Parses the input once, then checks two readers of the result in turn: ReadConfigValues, whose
// texts have a length limit, and CopyMountSection, which fills a second INI. Input that the parser
// or the copy refuses ends the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CHashIni ini(32, 128);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  TVXConfig config;
  ReadConfigValues(ini, config);
  if (config.scriptCompileStats.size() > CONFIG_TEXT_LIMIT || config.profileFile.size() > CONFIG_TEXT_LIMIT ||
      config.singleplayerMap.size() > CONFIG_TEXT_LIMIT) {
    std::abort();
  }
  // Whatever the file sets, at most one of these two may come out on.
  if (config.profileSmart && config.profileRunning) std::abort();
  CHashIni mounts(4, 16);
  if (CopyMountSection(ini, mounts)) return 0;
  // The limit is inclusive: exactly CONFIG_TEXT_LIMIT characters still pass.
  for (TIniKey* key = mounts.GetFirstKey("mount"); key; key = CHashIni::GetNext(key)) {
    if (std::strlen(CHashIni::GetKeyName(key)) > CONFIG_TEXT_LIMIT) std::abort();
    if (std::strlen(CHashIni::GetKeyValue(key)) > CONFIG_TEXT_LIMIT) std::abort();
  }
  return 0;
}
