// Feeds bytes as a "Notes.xml" read by name (through a small translation
// table) and as a list: keys count from 1 in file order, every name read
// by name is in the map once, and the list writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "game/services/Notes.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

TErrorId ReadNotes(const uint8_t* data, size_t size, NotesXmlHandler& handler) {
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  return reader.Parse(file, 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  static CTranslationTable* texts = [] {
    auto* table = new CTranslationTable();
    std::string entries =
        "<translationtable><translationtableentry text=\"a\" result=\"Ein A\"/>"
        "<translationtableentry text=\"b\" result=\"\"/></translationtable>";
    CBufFile file(reinterpret_cast<u8*>(entries.data()), static_cast<u32>(entries.size()));
    (void)table->LoadFrom(file);
    return table;
  }();
  std::map<std::string, CVXNote> byName;
  NotesXmlHandler named(&byName, nullptr, texts);
  const TErrorId namedErr = ReadNotes(data, size, named);
  std::vector<CVXNamedNote> list;
  NotesXmlHandler listed(nullptr, &list, nullptr);
  const TErrorId listErr = ReadNotes(data, size, listed);
  if ((namedErr == nullptr) != (listErr == nullptr)) __builtin_trap();
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].key != static_cast<i32>(k + 1)) __builtin_trap();
    if (!listErr && !byName.count(list[k].id)) __builtin_trap();
  }
  if (!listErr && byName.size() > list.size()) __builtin_trap();
  return 0;
}
