// Reads bytes as a dialog file and expands every value of every section
// with the file's first section as constants, then makes the controls of
// the first section's Objects list. A resource cache over a small pack of
// the sample content's control pictures (under "data/ui/controls/") and one
// font ("data/fonts/UiSmall.abcf") lets the readers that follow a picture or
// a font run to their end; other names take the failure paths. Expansion
// must stay within its buffer and end, whatever the constants and
// expressions say. The file is indexed as the dialog loader indexes one (100
// sections, 1000 keys): lookups then walk the chains the game's do, not
// chains of dozens of keys. libFuzzer's entropic schedule is off unless the
// command line asks for it: with the thousands of edges an input reaches, it
// took more time than the target itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

constexpr u32 SECTION_BUCKETS = 100;
constexpr u32 KEY_BUCKETS = 1000;

// The pack, mounted under the empty prefix, and the cache, for the life of
// the process (a fuzz target has no other place to keep them).
struct TUiPack {
  TUiPack() {
    // The controls log every picture or font they miss: printed, those
    // lines cost more than the reading.
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "content/packs/data/data/ui/controls", "data/ui/controls/");
    files.push_back({"data/fonts/UiSmall.abcf", "fuzz/corpus/abcf/dejavu8.abcf"});
    if (FuzzMountSourcePack(files, "", bytes)) cache = std::make_unique<TResourceCacheScope>();
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUiPack pack;
  if (size > (1u << 16)) return 0;
  CHashIni ini(SECTION_BUCKETS, KEY_BUCKETS);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  TIniSection* first = ini.GetFirstSection();
  if (!first) return 0;
  const char* params = CHashIni::GetSectionName(first);
  CUIIniReader reader(&ini, params, params);
  for (TIniSection* s = first; s; s = CHashIni::GetNext(s)) {
    if (reader.SetSection(CHashIni::GetSectionName(s))) continue;
    for (TIniKey* k = CHashIni::GetSectionKeys(s); k; k = CHashIni::GetNext(k)) {
      const char* key = CHashIni::GetKeyName(k);
      if (!*key) continue;
      char value[UI_INI_VALUE_SIZE];
      if (reader.GetString(key, value, sizeof value) == nullptr && std::strlen(value) >= sizeof value) std::abort();
      u32 style = 0;
      (void)UIParseStyle(value, &style, UI_TEXT_STYLES);
    }
  }
  CWindow parent(nullptr, nullptr, WS_VISIBLE);
  if (reader.SetSection(params) == nullptr) (void)UICreateDialogControls(&parent, &reader, nullptr, nullptr, g_UIControlTypes);
  reader.Close();
  return 0;
}
