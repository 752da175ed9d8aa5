// Feeds bytes as the argument text: the parse stays inside the text and the
// address table, and the pack folders keep their length limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/shell/CommandLine.h"
#include "game/shell/MountPacks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TStartOptions options = ParseCommandLine(text.c_str());
  if (options.addressCount > START_MAX_ADDRESSES) std::abort();
  if (options.mode == START_MULTIPLAYER && options.addressCount == 0) std::abort();
  for (const std::string& folder : ParsePackFolders(text.c_str())) {
    if (folder.empty() || folder.size() > 255) std::abort();
  }
  (void)IsWholeSwitch(text.c_str(), "-test");
  (void)IsMemoryMapRun(text.c_str());
  return 0;
}
