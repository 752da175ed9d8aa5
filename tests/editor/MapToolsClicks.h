#pragma once

// The map tools dialog's tree as a user picks from it in the running editor:
// an item found by its shown names from the top, the point of its row and a
// left click there pushed as SDL events.

#include <initializer_list>

#include "editor/tools/MapToolsDialog.h"
#include "tests/zovm/ui/SdlTestSupport.h"

// The item at the end of the names from the top item's children down
// ("Height", "Raise/lower"); null when one is missing.
inline CMapToolBrowseable* MapToolsItem(std::initializer_list<const char*> names) {
  auto* item = g_MapToolsBrowser ? dynamic_cast<CMapToolBrowseable*>(g_MapToolsBrowser->GetRoot()) : nullptr;
  for (const char* name : names) item = item ? item->FindChild(name) : nullptr;
  return item;
}

// A point of a tree that the tree answers with the item (its row in view,
// right of its indentation); (-1, -1) when there is none.
inline TWinPoint TreeItemRowPoint(const CUITree* tree, const TTreeItem* item) {
  if (!tree || !item) return {-1, -1};
  TWinRect r;
  tree->GetRect(&r);
  const auto x = static_cast<i16>(r.left + r.Width() / 3);
  i32 first = -1, last = -1;
  for (i32 y = r.top; y <= r.bottom; ++y) {
    if (tree->ItemFromPoint({x, static_cast<i16>(y)}) != item) continue;
    if (first < 0) first = y;
    last = y;
  }
  // The row's middle.
  if (first < 0) return {-1, -1};
  return {x, static_cast<i16>((first + last) / 2)};
}

inline TWinPoint MapToolsItemPoint(const CMapToolBrowseable* item) { return TreeItemRowPoint(g_MapToolsBrowser, item); }

// Whether the item's row can be clicked now.
inline bool MapToolsItemShown(std::initializer_list<const char*> names) {
  return MapToolsItemPoint(MapToolsItem(names)).x >= 0;
}

// A left click on the item's row (which selects it, and opens or closes an
// item with children); a row out of the tree's view is scrolled into it
// first, as the user drags the tree's bar. False when there is no such item.
inline bool ClickMapToolsItem(u32 windowId, std::initializer_list<const char*> names) {
  CMapToolBrowseable* item = MapToolsItem(names);
  if (item && MapToolsItemPoint(item).x < 0) g_MapToolsBrowser->ScrollToItem(item, 0, 1);
  const TWinPoint p = MapToolsItemPoint(item);
  if (p.x < 0) return false;
  PushMotion(windowId, p.x, p.y);
  PushButton(windowId, SDL_BUTTON_LEFT, 1, p.x, p.y, true);
  PushButton(windowId, SDL_BUTTON_LEFT, 1, p.x, p.y, false);
  return true;
}
