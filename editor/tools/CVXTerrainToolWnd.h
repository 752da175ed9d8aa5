#pragma once

#include <memory>
#include <vector>

#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/TerrainPainter.h"

class CHeightWorkspace;

// What the terrain painter asks of the map tools tree: moving its selection
// to the leaf of a picked type or to a category node without making a new
// tool. The tools dialog fills it; unset, picks only change the painter.
class IVXTerrainToolTree {
 public:
  virtual ~IVXTerrainToolTree() = default;
  virtual void SelectTerrainLeaf(i32 type) {}
  // The category node of the category, collapsed.
  virtual void SelectTerrainCategory(i32 category) {}
};

// The terrain painter: a brush writing terrain types (one type, or per cell a
// random type of a category) with water kept consistent, the ground lowered
// under painted water; the right button picks the type under the cursor.
// Every step is pushed on the undo stack first.
class CVXTerrainToolWnd : public CVXBrushToolWnd {
 public:
  // One type: single-type mode; more: the category of the first (water's
  // category paints deep water as one type).
  CVXTerrainToolWnd(const i32* types, i32 count);
  ~CVXTerrainToolWnd() override;

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void UpdateStatus() override;
  void ReadOptions(CUIDialog* panel) override;
  void WriteOptions(CUIDialog* panel) override;
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override;
  void OnLeftUp(i32 x, i32 y) override;
  void OnRightDown(i32 x, i32 y) override;
  void OnRightDrag(i32 x, i32 y) override;
  void OnRightUp(i32 x, i32 y) override;
  i32 GetCellSize() override { return 64; }
  i32 GetBrushSize() override { return TerrainBrushRadius(sizeStep); }

  i32 GetPickedType() const { return pickedType; }
  i32 GetPaintCategory() const { return paintCategory; }
  const std::vector<i32>& GetCategoryTypes() const { return categoryTypes; }
  TPoint GetLastPoint() const { return lastPoint; }

  // The tree the picks move; null for none (not owned).
  static void SetTree(IVXTerrainToolTree* tree);

 private:
  // Paints at a map point and redraws what changed.
  void PaintAt(TPoint at);
  // The categories' types taken again from the terrain list.
  void RebuildCategoryTypes();
  i32 TypeUnder(TPoint at) const;
  bool ShiftHeld() const;

  i32 pickedType = -1;
  i32 paintCategory = 0;
  TPoint lastPoint;
  std::vector<i32> categoryTypes;
  std::unique_ptr<CHeightWorkspace> work;
};

// A terrain type's category (0 without the terrain list or past it).
i32 TerrainTypeCategory(i32 type);
