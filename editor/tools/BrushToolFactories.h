#pragma once

#include "editor/tools/CVXTerrainToolWnd.h"
#include "zovm/ui/CMessageHeap.h"

// Fills the tools dialog's slots for the decoration tool, the height tools
// and the terrain painter (slots already filled stay as they are), the
// decoration tool's status path and way back to "Edit objects", and the tree
// the painter's picks move. The editor session calls it before it builds the
// dialog.
void RegisterBrushToolFactories();

// The map tools tree as the terrain painter moves it: a picked type's leaf
// (its category opened) or a category's node (closed) becomes the selection,
// the page passing along and the painter staying.
class CMapToolsTerrainTree final : public IVXTerrainToolTree {
 public:
  void SelectTerrainLeaf(i32 type) override;
  void SelectTerrainCategory(i32 category) override;
};

// The decoration eraser's way back to "Edit objects": posted, so that the
// switch, which deletes the tool, runs after the tool's mouse handling has
// returned. Nothing without a desktop queue.
void PostDecorToolLeave();
// Posts a function message (id, param1) to run once the current input is
// handled; false without a desktop queue.
bool PostMapToolFunction(TMessageFunction function, u32 id, std::uintptr_t param);
