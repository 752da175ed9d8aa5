// Reads bytes as a dialog file and expands every value of every section
// with the file's first section as constants, then makes the controls of
// the first section's Objects list. A resource cache over a small pack of
// the sample content's control pictures (under "data/ui/controls/") and one
// font ("data/fonts/UiSmall.abcf") lets the readers that follow a picture or
// a font run to their end; other names take the failure paths. Expansion
// must stay within its buffer and end, whatever the constants and
// expressions say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

std::vector<u8> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pack, mounted under the empty prefix, and the cache, for the life of
// the process (a fuzz target has no other place to keep them).
struct TUiPack {
  TUiPack() {
    if (FileSystemInit(32)) return;
    std::vector<TPackSource> sources;
    const std::filesystem::path controls = std::filesystem::path(ZV_SOURCE_DIR) / "content/packs/data/data/ui/controls";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(controls, error)) {
      if (entry.is_regular_file()) {
        sources.push_back({"data/ui/controls/" + entry.path().filename().string(), ReadWhole(entry.path())});
      }
    }
    sources.push_back(
        {"data/fonts/UiSmall.abcf", ReadWhole(std::filesystem::path(ZV_SOURCE_DIR) / "fuzz/corpus/abcf/dejavu8.abcf")});
    if (PackBuild(std::move(sources), EPackCompression::NONE, bytes)) return;
    auto file = std::make_unique<CBufFile>(bytes.data(), static_cast<u32>(bytes.size()));
    file->openFlag = 1;  // a memory block is a usable stream from the start
    if (MountPackFile(std::move(file), "")) return;
    cache = std::make_unique<TResourceCacheScope>();
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUiPack pack;
  if (size > (1u << 16)) return 0;
  CHashIni ini(7, 13);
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
