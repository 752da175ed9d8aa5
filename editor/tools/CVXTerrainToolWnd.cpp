/*
 * Turns mouse strokes into terrain painting and picking. A press or a long enough drag step saves
 * the area for undo, then PaintAt hands the current choice to PaintTerrain and redraws the screen
 * area that the result reports. The choice is held in pickedType while paintCategory is 0,
 * otherwise in paintCategory with its list categoryTypes; right-button picks change it and move
 * the tree's selection to match. The height workspace lives as long as the tool and carries its
 * node marks from step to step, until the release of a water stroke clears them.
 */
#include "editor/tools/CVXTerrainToolWnd.h"

#include <algorithm>
#include <cmath>

#include "editor/tools/BrushCells.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "game/modes/CVXBasicGame.h"
#include "zovm/base/Random.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The tree the painter's picks move (main thread; set by the tools dialog).
IVXTerrainToolTree* g_TerrainToolTree = nullptr;

// Indexed by category number, so the order must follow the terrainClass values.
constexpr const char* CATEGORY_NAMES[] = {"Invalid", "Grass", "Ground", "Sand", "Water", "Rocks", "Roads"};
// Drag steps closer than this to the last one paint or pick nothing.
constexpr i64 PAINT_STEP = 33;
constexpr i64 PICK_STEP = 65;

bool FartherThan(TPoint a, TPoint b, i64 step) {
  // Widened before subtracting so that far apart points can't overflow. With a step of 33 the
  // limit is 1089: an offset of (20, 26) gives 1076 and is too near, (20, 27) gives 1129 and
  // counts.
  const i64 dx = i64{a.x} - b.x, dy = i64{a.y} - b.y;
  // The integer square root reaches step exactly from step squared on.
  return dx * dx + dy * dy >= step * step;
}

TPoint SnapPoint(TPoint p) { return {SnapToTerrainCell(p.x), SnapToTerrainCell(p.y)}; }

// The screen rect of a map rect, flat rows lifted by the projection of its
// corners; top raised by lift.
TRect ScreenOfMapRect(const TRect& r, i32 lift) {
  const TPoint tl = CVXVisibleManager::MapToScreen(r.left, r.top), tr = CVXVisibleManager::MapToScreen(r.right, r.top);
  const TPoint bl = CVXVisibleManager::MapToScreen(r.left, r.bottom);
  const TPoint br = CVXVisibleManager::MapToScreen(r.right, r.bottom);
  // Corners can lie at different heights, so the higher top and the lower bottom are taken. With
  // top corners at rows 300 and 280 and a lift of 255 the rect starts at row 25.
  return {r.left, std::min(tl.y, tr.y) - lift, r.right, std::max(bl.y, br.y)};
}

// The session's synchronised generator; without a game (the tools' tests) a
// fixed one, so painting still draws the same cells every time.
CRandom& SessionRandom(CLcgRandom& fallback) { return g_Game ? g_Game->GetSyncRandom() : fallback; }

}  // namespace

i32 TerrainTypeCategory(i32 type) {
  if (!g_TerrainTypes || type < 0 || type >= static_cast<i32>(CVXTerrainTypeList::COUNT)) return 0;
  return (*g_TerrainTypes)[static_cast<u32>(type)].terrainClass;
}

// The pointer is kept for all painters and called on later picks, so null must be set before the
// tree is destroyed.
void CVXTerrainToolWnd::SetTree(IVXTerrainToolTree* tree) { g_TerrainToolTree = tree; }

CVXTerrainToolWnd::CVXTerrainToolWnd(const i32* types, i32 count) : work(std::make_unique<CHeightWorkspace>()) {
  // A count of zero or less leaves the tool with pickedType -1 and category 0.
  const i32 n = std::clamp(count, 0, 256);
  if (types) categoryTypes.assign(types, types + n);
  if (n == 1) {
    pickedType = categoryTypes[0];
  } else if (n > 1) {
    paintCategory = TerrainTypeCategory(categoryTypes[0]);
    if (paintCategory == TERRAIN_CATEGORY_WATER) paintCategory = 0, pickedType = PAINT_DEEP_WATER;
  }
  sizeStep = 2;
  undoEnabled = 1;
  if (g_CurrentMap) work->LoadWorkHeights(*g_CurrentMap);
}

CVXTerrainToolWnd::~CVXTerrainToolWnd() = default;

bool CVXTerrainToolWnd::ShiftHeld() const {
  CDesktop* desk = GetDesktop();
  COSApp* app = desk ? desk->GetOSApp() : nullptr;
  return app && app->IsKeyDown(VKEY_SHIFT);
}

i32 CVXTerrainToolWnd::TypeUnder(TPoint at) const {
  // Off the terrain the current pick is returned, so picking there changes nothing.
  if (!g_CurrentMap || !IsInsideTerrain(*g_CurrentMap, at)) return pickedType;
  return static_cast<i32>(g_CurrentMap->GetTerrain().GetTypeAt(at.x, at.y));
}

void CVXTerrainToolWnd::ReadOptions(CUIDialog* panel) {
  sizeStep = std::clamp(ReadSizeList(panel, sizeStep), 0, MAX_SIZE_STEP);
  WriteOptions(panel);
}

void CVXTerrainToolWnd::WriteOptions(CUIDialog* panel) { WriteSizeList(panel, sizeStep); }

void CVXTerrainToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (leftHeld || rightHeld) return;
  // Read before the base class handles the key, so that a brush size key steps from the size in
  // the panel; the new size is then written back.
  ReadOptions(g_ToolOptionsPanel);
  CVXBrushToolWnd::OnKey(event, key, code);
  WriteOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

void CVXTerrainToolWnd::UpdateStatus() {
  CVXBrushToolWnd::UpdateStatus();
  char line[256] = "";
  const auto format = [&](const char* key, const char* word) {
    if (g_GameTranslationTable) {
      g_GameTranslationTable->Format(line, sizeof line, key, word);
    } else {
      CTranslationTable none;
      none.Format(line, sizeof line, key, word);
    }
  };
  if (paintCategory == 0) {
    // A pick of -1 or past the list shows empty brackets instead of indexing the list.
    const bool named = g_TerrainTypes && pickedType >= 0 && pickedType < static_cast<i32>(CVXTerrainTypeList::COUNT);
    format("Terrain [ %s1 ]", named ? (*g_TerrainTypes)[static_cast<u32>(pickedType)].displayName.c_str() : "");
  } else {
    const bool named = paintCategory > 0 && paintCategory < static_cast<i32>(std::size(CATEGORY_NAMES));
    format("Terrain type [ %s1 ]", named ? CATEGORY_NAMES[paintCategory] : "");
  }
  WriteEditorStatus(1, line);
}

void CVXTerrainToolWnd::PaintAt(TPoint at) {
  CVXMap* map = g_CurrentMap;
  if (!map) return;
  CLcgRandom fallback;
  CRandom& random = SessionRandom(fallback);
  TTerrainPaint paint;
  paint.pickedType = pickedType;
  paint.paintCategory = paintCategory;
  paint.categoryTypes = categoryTypes;
  // Only the single-type mode lowers ground; OnLeftUp tests the same condition before clearing the
  // marks.
  paint.lowersGround = paintCategory == 0 && TerrainTypeCategory(pickedType) == TERRAIN_CATEGORY_WATER;
  paint.shift = ShiftHeld();
  const TTerrainPaintResult r = PaintTerrain(*map, *work, at, GetBrushSize(), paint, random);
  TRect screen = r.changed.IsEmpty() ? TRect{} : ScreenOfMapRect(r.changed, 255);
  if (!r.heightChanged.IsEmpty()) {
    RefreshDecorVisibles();
    TRect lowered = r.heightChanged;
    lowered.Intersect(map->GetBounds());
    if (!lowered.IsEmpty()) screen = UnionRect(screen, ScreenOfMapRect(lowered, 0));
  }
  // The removed area is already in screen coordinates, so it is joined unprojected, and before the
  // empty test so that a removal alone still redraws.
  screen = UnionRect(screen, r.removedScreen);
  if (!g_VisibleManager || screen.IsEmpty()) return;
  screen.Intersect(g_VisibleManager->GetScrollBounds());
  if (screen.IsEmpty()) return;
  if (CVXTerrainView* terrain = g_VisibleManager->GetTerrainView()) terrain->RedrawRect(screen);
  (void)g_VisibleManager->InvalidateRect(screen);
}

void CVXTerrainToolWnd::OnLeftDown(i32 x, i32 y) {
  lastPoint = SnapPoint(CVXVisibleManager::ScreenToMap(x, y));
  const i32 r = TerrainUndoRadius(GetBrushSize());
  // Must come before PaintAt, while the map still holds the old state. The flag is true for the
  // press and false for the drag steps that follow it.
  EditorUndoPush(lastPoint.x - r, lastPoint.y - r, lastPoint.x + r, lastPoint.y + r, true, UNDO_ALL_LAYERS);
  PaintAt(lastPoint);
  NoteToolEdit();
}

void CVXTerrainToolWnd::OnLeftDrag(i32 x, i32 y) {
  const TPoint p = CVXVisibleManager::ScreenToMap(x, y);
  // Skipped moves leave lastPoint alone, so slow small moves add up until they count.
  if (!FartherThan(lastPoint, p, PAINT_STEP)) return;
  const i32 r = TerrainUndoRadius(GetBrushSize());
  EditorUndoPush(p.x - r, p.y - r, p.x + r, p.y + r, false, UNDO_ALL_LAYERS);
  // The last step's lowered ground may settle again beside this one.
  for (u32 ny = 0; ny < WORK_NODES; ++ny) {
    for (u32 nx = 0; nx < WORK_NODES; ++nx) {
      if (work->Mark(nx, ny) == WORK_FIXED) work->Mark(nx, ny) = 2;
    }
  }
  PaintAt(p);
  lastPoint = SnapPoint(p);
  // While a button is held, moves come here instead of to OnMouseMove, so the outline has to be
  // moved here.
  UpdateOutline();
}

void CVXTerrainToolWnd::OnLeftUp(i32 x, i32 y) {
  if (paintCategory != 0 || TerrainTypeCategory(pickedType) != TERRAIN_CATEGORY_WATER) return;
  for (u32 ny = 0; ny < WORK_NODES; ++ny) {
    for (u32 nx = 0; nx < WORK_NODES; ++nx) work->Mark(nx, ny) = WORK_UNTOUCHED;
  }
}

void CVXTerrainToolWnd::RebuildCategoryTypes() {
  // Without a terrain list the result is empty. The cap of 256 matches the constructor's.
  categoryTypes.clear();
  if (!g_TerrainTypes) return;
  for (u32 t = 0; t < CVXTerrainTypeList::COUNT && categoryTypes.size() < 256; ++t) {
    if ((*g_TerrainTypes)[t].terrainClass == paintCategory) categoryTypes.push_back(static_cast<i32>(t));
  }
}

void CVXTerrainToolWnd::OnRightDown(i32 x, i32 y) {
  // Even in category mode only the single pick changes here; the category follows on a drag.
  pickedType = TypeUnder(CVXVisibleManager::ScreenToMap(x, y));
  if (g_TerrainToolTree) g_TerrainToolTree->SelectTerrainLeaf(pickedType);
}

void CVXTerrainToolWnd::OnRightDrag(i32 x, i32 y) {
  const TPoint p = CVXVisibleManager::ScreenToMap(x, y);
  if (!FartherThan(lastPoint, p, PICK_STEP)) return;
  lastPoint = p;
  pickedType = TypeUnder(p);
  if (paintCategory != 0) {
    // Set before the rebuild, which filters by it. Dragging from grass (1) onto a type of class 3
    // makes the category 3, collects the types of that class and shows "Sand" in the status line.
    paintCategory = TerrainTypeCategory(pickedType);
    RebuildCategoryTypes();
    if (g_TerrainToolTree) g_TerrainToolTree->SelectTerrainCategory(paintCategory);
  } else if (g_TerrainToolTree) {
    g_TerrainToolTree->SelectTerrainLeaf(pickedType);
  }
  UpdateStatus();
  UpdateOutline();
}

void CVXTerrainToolWnd::OnRightUp(i32 x, i32 y) {
  // In single-type mode the tree already stands on the picked leaf. In category mode the press
  // moved it to a leaf, so it is put back on the category node.
  if (paintCategory == 0) return;
  RebuildCategoryTypes();
  if (g_TerrainToolTree) g_TerrainToolTree->SelectTerrainCategory(paintCategory);
}
