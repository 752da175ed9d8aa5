// Feeds bytes as "data/vxAction.xml": bad shortcuts are skipped, the table
// answers lookups for every key code.
#include <cstddef>
#include <cstdint>

#include "game/modes/ActionShortcuts.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CXmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TVXActionShortcuts table;
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  CXmlReader reader(&table, GetDefaultPtrPool(), false);
  (void)reader.Parse(file, 2048);
  for (u32 code = 0; code < 0x100; ++code) {
    for (u32 modifiers = 0; modifiers < 8; ++modifiers) {
      const i32 action = table.Find(modifiers, static_cast<u16>(code));
      if (action < ACTION_NONE || action > ACTION_NO) __builtin_trap();
    }
  }
  return 0;
}
