// Feeds bytes as "data/Const.ini" to the setup lists: every item of a list
// has its data text before the first comma of its entry and a display text
// without leading blanks; a lookup answers the display text of an item of
// the first item of the list read with the same name that has the value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/frontend/GameSetup.h"
#include "game/frontend/GameSetupLists.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CHashIni ini(16, 64);
  if (ini.Read(&file)) return 0;
  for (const char* prefix : {"Gold", "Start Gold", "Elimination", "1 Elimination"}) {
    bool found = false;
    const std::vector<TSetupListItem> items = ConstIniItems(&ini, prefix, found);
    if (!found && !items.empty()) __builtin_trap();
    for (const TSetupListItem& item : items) {
      if (item.data.find(',') != std::string::npos) __builtin_trap();
      if (!item.display.empty() && item.display[0] == ' ') __builtin_trap();
      // The lookup drops the text up to the first blank, which the list
      // keeps; it answers the first item with that data text.
      const std::string shown = LookupConstIniText(&ini, std::string("0 ") + prefix, item.data);
      for (const TSetupListItem& first : items) {
        if (first.data != item.data) continue;
        if (shown != first.display) __builtin_trap();
        break;
      }
    }
  }
  for (i32 speed : {-1, 0, 1, 1000, 2147483647}) (void)GameSpeedName(&ini, speed);
  return 0;
}
