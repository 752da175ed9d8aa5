// Feeds bytes to the items file reader: the first byte chooses the standard
// file ("data/items.xml", scripts from "data/") or the scenario's custom file
// (".../itemsCustom.xml", scripts also from "CurrentGame/"); the rest is the
// file. Script texts compile with the object types and the item functions;
// "file://" scripts are read from the mounted item scripts of the sample
// content ("data/items/") and a scenario script ("CurrentGame/scen.vs"),
// or refused. What reads is written and read again; from the second writing
// on the bytes stay the same (the first may still turn a tab of a value into
// the blank the XML parser reads it as). Then the types are looked up,
// marked against each other and listed. Seeds: fuzz/corpus/itemsxml
// (written by hand: the sample file's items, "file://" paths in and out of
// bounds, nested and capitalised tags, stray end tags).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "tests/game/buildings/ItemSeedTypes.h"
#include "zovm/file/CLog.h"

namespace {

struct TItemsXmlProcess {
  TItemsXmlProcess() {
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "content/packs/data/data/items", "data/items/");
    files.push_back({"CurrentGame/scen.vs", "content/packs/data/data/items/scouts_flare.vs"});
    (void)FuzzMountSourcePack(files, "", bytes);
    ready = ItemSeedInitVM() == nullptr;
    g_ScriptRegistry = &scripts;
  }
  std::vector<u8> bytes;
  CScriptRegistry scripts;
  bool ready = false;
};

std::string ItemsXmlWriteRead(CVXItemsReader& reader, const std::string& text, const char* path) {
  if (reader.LoadText(text, path)) __builtin_trap();  // what the writer makes always reads
  return reader.Serialise();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TItemsXmlProcess* process = new TItemsXmlProcess;  // kept to the end on purpose
  if (size < 1 || size > (1u << 16) || !process->ready) return 0;
  const char* path = (data[0] & 1) ? ITEMS_CUSTOM_PATH : ITEMS_STANDARD_PATH;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CVXItemsReader first;
  if (!first.LoadText(text, path)) {
    const std::string once = first.Serialise();
    CVXItemsReader second;
    CVXItemsReader third;
    const std::string twice = ItemsXmlWriteRead(second, once, path);
    if (ItemsXmlWriteRead(third, twice, path) != twice) __builtin_trap();
    if (second.GetTypeCount() != first.GetTypeCount()) __builtin_trap();
    // Look-ups and the marking on what was read.
    for (i32 i = 0; i < first.GetTypeCount(); ++i) {
      const TVXItemType* type = first.GetItemType(i);
      if (first.FindTypeIndex(type->id) > i || type->index != i + 1) __builtin_trap();
    }
    second.MarkNewTypes(first);
    (void)first.SerialiseTranslationTable();
    (void)first.GetLastIndex();
    second.Reset();
    third.Reset();
  }
  first.Reset();
  return 0;
}
