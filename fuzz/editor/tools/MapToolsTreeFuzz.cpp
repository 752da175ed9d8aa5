// Builds the map tools' tree from crafted sources: the bytes are three parts
// split by a line "--": decoration types ("type|group|subgroup|name" a line),
// a terrain list file (its "layer" elements) and script classes
// ("name|edit tree path|wall set" a line). Every item is walked, selected
// (no tool kind is registered: each leads back to "Edit objects") and freed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXSCRegistry.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t next = text.find(by, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + by.size();
  }
}

void Walk(CUITreeBrowser& browser, CUITreeBrowseable* item, size_t& seen) {
  for (; item && seen < 4096; item = item->GetNextSibling()) {
    ++seen;
    browser.SetCurrent(item);
    Walk(browser, item->GetFirstChild(), seen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  GetLog().enabled = 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> parts = Split(text, "\n--\n");
  auto decor = std::make_unique<TDecorTypes>();
  for (const std::string& line : Split(parts[0], "\n")) {
    const std::vector<std::string> f = Split(line, "|");
    if (f.size() < 4 || f[0].empty()) continue;
    const u32 type = static_cast<u8>(f[0][0]);
    decor->groups[type] = f[1];
    decor->subGroups[type] = f[2];
    decor->names[type] = f[3];
    decor->typeOrder.push_back(type);
  }
  auto terrains = std::make_unique<CVXTerrainTypeList>();
  if (parts.size() > 1) {
    CGrowFile file;
    file.bytes.assign(parts[1].begin(), parts[1].end());
    (void)terrains->Load(file);
  }
  CVXSCRegistry classes;
  if (parts.size() > 2) {
    for (const std::string& line : Split(parts[2], "\n")) {
      const std::vector<std::string> f = Split(line, "|");
      if (f.size() < 3 || f[0].empty()) continue;
      auto made = std::make_unique<CVXScriptClass>();
      made->name = f[0];
      made->editTreePos = f[1];
      made->wallSet = f[2];
      classes.AddClass(std::move(made));
    }
  }
  {
    auto browser = std::make_unique<CUITreeBrowser>(nullptr, nullptr, 0, BROWSER_TREE_ID);
    CMapToolBrowseable* root = BuildMapToolsTree(*browser, {decor.get(), terrains.get(), &classes, (size & 1) != 0});
    size_t seen = 0;
    Walk(*browser, root, seen);
    SetCurrentTool(nullptr, nullptr);
    g_MapToolsBrowser = nullptr;
  }
  DeleteAllBrowseables();
  return 0;
}
