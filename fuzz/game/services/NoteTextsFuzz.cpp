// Feeds bytes as a note translation file ("LocalGameData/Notes.xml"): the
// table loads or is refused, and titles and texts looked up through it are
// answered, a missing or empty entry by the key itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CTranslationTable table;
  const bool loaded = table.LoadFrom(file) == nullptr;
  for (const char* key : {"a", "note", "A \\'q\\'", "", "123", "cave@Map"}) {
    const char* text = table.Translate(key, nullptr);
    if (!text) __builtin_trap();
    if (!loaded && std::strcmp(text, key) != 0) __builtin_trap();
  }
  return 0;
}
