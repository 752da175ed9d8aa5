#include "editor/tools/BrushToolFactories.h"

#include <string>
#include <vector>

#include "editor/tools/CVXDecorToolWnd.h"
#include "editor/tools/CVXHeightToolWnd.h"
#include "editor/tools/CVXTerrainToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/world/CVXMap.h"

namespace {

// The path of the tree's current item, the display names joined by "/".
std::string SelectedToolPath() {
  std::string path;
  CUITreeBrowseable* item = g_MapToolsBrowser ? g_MapToolsBrowser->GetCurrent() : nullptr;
  for (; item; item = item->GetParent()) path = item->GetDisplayText() + (path.empty() ? "" : "/") + path;
  return path;
}

THeightMode HeightModeOf(i32 mode) {
  switch (mode) {
    case static_cast<i32>(THeightMode::SMOOTH): return THeightMode::SMOOTH;
    case static_cast<i32>(THeightMode::SET): return THeightMode::SET;
    default: return THeightMode::RAISE_LOWER;
  }
}

}  // namespace

void RegisterBrushToolFactories() {
  TMapToolFactories& f = g_MapToolFactories;
  if (!f.decoration) {
    f.decoration = [](const std::vector<i32>& types) -> CVXToolWnd* {
      std::vector<u32> list;
      for (i32 t : types) {
        if (t > 0 && t < 256) list.push_back(static_cast<u32>(t));
      }
      // An empty list erases: the delete-decorations item.
      return new CVXDecorToolWnd(list.data(), static_cast<i32>(list.size()));
    };
  }
  if (!f.height) {
    f.height = [](i32 mode) -> CVXToolWnd* {
      if (!g_CurrentMap) return nullptr;
      const THeightMode m = HeightModeOf(mode);
      return new CVXHeightToolWnd(m, m == THeightMode::SMOOTH);
    };
  }
  if (!f.terrain) {
    f.terrain = [](const std::vector<i32>& types) -> CVXToolWnd* {
      return new CVXTerrainToolWnd(types.data(), static_cast<i32>(types.size()));
    };
  }
  g_DecorToolStatusPath = &SelectedToolPath;
}
