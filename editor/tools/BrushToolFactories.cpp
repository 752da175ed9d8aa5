/*
 * Connects the tools dialog to the brush tools by placing factory lambdas in the shared
 * g_MapToolFactories and hooking the decoration and terrain tools up to the map tools tree. A pick
 * in the terrain painter comes back through the tree object, which finds the category node below
 * g_TerrainsItem and moves the browser's selection there. Leaving the decoration tool goes through
 * the desktop's message queue, so the view refresh runs from the queue and not inside the tool's
 * own call.
 */
#include "editor/tools/BrushToolFactories.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/tools/CVXDecorToolWnd.h"
#include "editor/tools/CVXHeightToolWnd.h"
#include "editor/tools/CVXTerrainToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/world/CVXMap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/COSApp.h"

namespace {

// The id of the posted switch back to "Edit objects" (a function message).
constexpr u32 DECOR_TOOL_LEAVE_MESSAGE = 0x2897140;

CMapToolsTerrainTree g_MapToolsTerrainTree;

// Runs from the queue: no tool is on the stack any more.
i32 LeaveDecorTool(TMessage*) {
  EditorRefreshView();
  return 1;
}

// The first category node under "Terrains" that passes the test.
template <class TTest>
CMapToolBrowseable* TerrainCategoryNode(TTest test) {
  if (!g_TerrainsItem) return nullptr;
  for (CUITreeBrowseable* c = g_TerrainsItem->GetFirstChild(); c; c = c->GetNextSibling()) {
    auto* node = dynamic_cast<CMapToolBrowseable*>(c);
    // Nodes without values are skipped before the test runs, so a test may call values.front()
    // unchecked.
    if (node && !node->GetValues().empty() && test(node->GetValues())) return node;
  }
  return nullptr;
}

// The path of the tree's current item, the display names joined by "/".
std::string SelectedToolPath() {
  std::string path;
  CUITreeBrowseable* item = g_MapToolsBrowser ? g_MapToolsBrowser->GetCurrent() : nullptr;
  // Climbs from the current item to the top, putting each name in front: "B", then "A/B". The
  // slash is left out while the path is still empty.
  for (; item; item = item->GetParent()) path = item->GetDisplayText() + (path.empty() ? "" : "/") + path;
  return path;
}

// A number that matches neither SMOOTH nor SET becomes RAISE_LOWER, so an unknown mode still
// yields a valid one.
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
        // Keeps types from 1 to 255: the list 0, 12, 300 leaves just 12.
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
  // Unlike the slots above, these hooks are set on every call; the tree object has static
  // lifetime, so the pointer stays valid.
  g_DecorToolStatusPath = &SelectedToolPath;
  g_DecorToolLeave = &PostDecorToolLeave;
  CVXTerrainToolWnd::SetTree(&g_MapToolsTerrainTree);
}

void CMapToolsTerrainTree::SelectTerrainLeaf(i32 type) {
  CMapToolBrowseable* node = TerrainCategoryNode(
      [type](const std::vector<i32>& values) { return std::find(values.begin(), values.end(), type) != values.end(); });
  if (!node || !g_MapToolsBrowser) return;
  // Expanding comes before the walk because it populates a node that has no children yet;
  // otherwise there might be no leaf to find.
  g_MapToolsBrowser->Expand(node, 0, 1);
  for (CUITreeBrowseable* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
    auto* leaf = dynamic_cast<CMapToolBrowseable*>(c);
    if (leaf && !leaf->GetValues().empty() && leaf->GetValues().front() == type) {
      MoveMapToolSelection(*leaf);
      return;
    }
  }
}

void CMapToolsTerrainTree::SelectTerrainCategory(i32 category) {
  CMapToolBrowseable* node = TerrainCategoryNode(
      [category](const std::vector<i32>& values) { return TerrainTypeCategory(values.front()) == category; });
  if (!node || !g_MapToolsBrowser) return;
  // The selection moves to the category first, so it no longer rests on a leaf inside the branch
  // when that closes.
  MoveMapToolSelection(*node);
  g_MapToolsBrowser->Collapse(node, 0, 1);
}

void PostDecorToolLeave() { (void)PostMapToolFunction(&LeaveDecorTool, DECOR_TOOL_LEAVE_MESSAGE, 0); }

bool PostMapToolFunction(TMessageFunction function, u32 id, std::uintptr_t param) {
  CMessageHeap* heap = g_Desktop ? g_Desktop->GetMessageHeap() : nullptr;
  if (!heap) return false;
  TMessage msg;
  msg.receiverKind = RECEIVER_FUNCTION;
  msg.receiver = reinterpret_cast<std::uintptr_t>(function);
  msg.id = id;
  msg.param1 = param;
  msg.serial = g_MessageSerial++;
  msg.postTime = g_Desktop->GetOSApp() ? g_Desktop->GetOSApp()->GetTime() : 0;
  // Due at its own post time, so no delay is added.
  msg.dueTime = msg.postTime;
  (void)heap->Post(msg);
  return true;
}
