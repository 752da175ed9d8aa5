/*
 * Places single decorations, scatters them over a round brush or erases them, depending on whether
 * a type list was given and on the brush size. Mouse moves turn the screen point into a cell and a
 * spot, and that pair drives the preview, the marks on existing decorations and the brush ring. A
 * press, or a drag into a new cell, pushes an undo snapshot and then changes the grid through one
 * shared step that also rebuilds the preview and redraws the touched screen area. The snapshot has
 * to come before the change, or undo would bring back the changed state.
 */
#include "editor/tools/CVXDecorToolWnd.h"

#include <algorithm>
#include <cmath>

#include "editor/tools/BrushCells.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CTranslationTable.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "engine/world/Projection.h"
#include "game/modes/CVXBasicGame.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

TDecorToolLeave g_DecorToolLeave = nullptr;
TDecorToolStatusPath g_DecorToolStatusPath = nullptr;

namespace {

constexpr u8 BRUSH_COLOUR[3] = {255, 255, 255};
// Undo snapshots around the cell: the brush and six cells more.
constexpr i32 UNDO_EXTRA_CELLS = 6;
constexpr i32 DELETE_UNDO_RADIUS = 320;
constexpr i32 MARK_STRENGTH = 7;


// True when c lies a whole number of 64-unit cells from the centre and within the radius by the
// distance table. The square range check comes before the table lookup. With centre (640, 640) and
// radius 1, the cell (768, 640) gives i = 2 and is refused there.
bool InBrush(TPoint centre, i32 radius, TPoint c) {
  const i32 i = (c.x - centre.x) / 64, j = (c.y - centre.y) / 64;
  if ((c.x - centre.x) % 64 || (c.y - centre.y) % 64) return false;
  if (std::abs(i) > radius || std::abs(j) > radius) return false;
  return DistanceTable(i, j) <= radius;
}

// Clamps to the map bounds before projecting, so brush points past the map's edge are drawn on its
// border. Without a map the point is projected as it is.
TPoint ClampedScreen(TPoint p) {
  if (g_CurrentMap) (void)p.ClampToRect(g_CurrentMap->GetBounds());
  return CVXVisibleManager::MapToScreen(p.x, p.y);
}

}  // namespace

CVXDecorPreviewVisible::CVXDecorPreviewVisible(TPoint cell, u32 value, CVXDecorPreviewVisible** newHolder)
    : CVXVisibleDecorObj(cell, value), holder(newHolder) {}

CVXDecorPreviewVisible::~CVXDecorPreviewVisible() {
  // The tool's pointer is cleared only while it still names this object, so a later preview stored
  // there is left alone.
  if (holder && *holder == this) *holder = nullptr;
}

CVXDecorToolWnd::CVXDecorToolWnd(const u32* newTypes, i32 count) {
  if (newTypes && count > 0) types.assign(newTypes, newTypes + count);
  deleteMode = types.empty();
  undoEnabled = 1;
  if (!deleteMode) currentType = RandomType();
  if (g_VisibleManager) {
    const TPoint centre = g_VisibleManager->GetViewRect().GetCenter();
    const TPoint m = CVXVisibleManager::ScreenToMap(centre.x, centre.y);
    // Rounds down to the cell's corner, for negative values too: 200 gives 192 and -10 gives -64.
    cell = {m.x & ~63, m.y & ~63};
  }
}

CVXDecorToolWnd::~CVXDecorToolWnd() {
  DropPreview();
  RefreshDecorVisibles();
}

CRandom& CVXDecorToolWnd::Random() { return g_Game ? g_Game->GetSyncRandom() : fallbackRandom; }

u32 CVXDecorToolWnd::RandomType() {
  if (types.empty()) return 0;
  const i32 k = Random().Range(0, static_cast<i32>(types.size()) - 1);
  return types[static_cast<size_t>(k)];
}

void CVXDecorToolWnd::PickCell(i32 x, i32 y, TPoint& outCell, u32& outSpot) const {
  const TPoint m = CVXVisibleManager::ScreenToMap(x, y);
  // Single placement needs a spot inside the cell as well; the brush modes work on whole cells and
  // keep the spot at 0.
  if (!deleteMode && sizeStep == 0 && g_CurrentMap) {
    const CDecorGrid& grid = g_CurrentMap->GetDecorGrid();
    const TDecorSpot s = PickDecorSpot(m, grid.GetWidth(), grid.GetHeight());
    outCell = s.cell;
    outSpot = s.spot;
    return;
  }
  outCell = DecorBrushCell(m);
  outSpot = 0;
}

void CVXDecorToolWnd::DropPreview() {
  // The preview forgets itself on deletion.
  delete preview;
}

// A non-empty effect list serves as the mark itself, so a decoration is redrawn only when it
// enters or leaves the brush. In single mode the radius is 0 and just the decoration in the
// hovered cell is marked.
void CVXDecorToolWnd::RefreshMarks() {
  if (!g_VisibleManager) return;
  const i32 radius = IsSingleMode() ? 0 : GetBrushSize();
  for (TVXZBinEntry* entry : g_VisibleManager->AllEntries()) {
    auto* d = ObjectCast<CVXVisibleDecorObj>(entry->visible);
    // Visibles with a decoration object of their own, the tool's preview and entries with a zero
    // grid value are left unmarked.
    if (!d || d->GetDecorObj() || d == preview || d->gridValue == 0) continue;
    const bool inside = InBrush(cell, radius, d->gridCell);
    if (inside && d->effects.count == 0) {
      d->effects = TVXDrawEffects{};
      d->effects.Add(EFFECT_RED_FLASH, MARK_STRENGTH);
      d->Invalidate();
    } else if (!inside && d->effects.count != 0) {
      d->effects = TVXDrawEffects{};
      d->Invalidate();
    }
  }
}

void CVXDecorToolWnd::UpdatePreview() {
  RefreshMarks();
  if (deleteMode) return;
  // A type without an entity shows nothing at the cursor.
  if (IsSingleMode() && g_CurrentMap && g_DecorTypes.entities[currentType & 0xFF]) {
    const u32 value = DecorValue(currentType, spot);
    // The value combines type and spot, so a change of either needs a new preview.
    if (preview && preview->gridValue != value) DropPreview();
    if (!preview) {
      preview = new CVXDecorPreviewVisible(cell, value, &preview);
      preview->Start();
    }
    const TPoint at = ClampedScreen(cell.Add(DecorCellOffset(value)));
    // An existing preview is not moved: when its cell or screen position differs, its old place is
    // invalidated first and a new one is built.
    if (preview->gridCell != cell || preview->x != at.x || preview->y != at.y) {
      preview->Invalidate();
      DropPreview();
      // Passing the address of the member lets the destructor reset it, so the pointer does not
      // dangle when the preview is deleted elsewhere.
      preview = new CVXDecorPreviewVisible(cell, value, &preview);
      preview->Start();
    }
    preview->effects = TVXDrawEffects{};
    preview->effects.Add(EFFECT_BRIGHTEN, MARK_STRENGTH);
    preview->Invalidate();
  } else if (preview) {
    preview->Invalidate();
    DropPreview();
    RefreshDecorVisibles();
  }
}

// Marks the screen area of the brush around a cell as dirty; callers do this for the old cell and
// the new one, or the old ring would stay on screen. A radius of 2 gives 64 * 2 + 160 = 288 pixels
// to each side and 128 * 2 + 192 = 448 up and down.
void CVXDecorToolWnd::InvalidateBrush(TPoint at) {
  if (!g_VisibleManager || !g_CurrentMap) return;
  if (IsSingleMode()) {
    if (preview) preview->Invalidate();
    return;
  }
  const i32 r = GetBrushSize();
  const TPoint s = ClampedScreen(at);
  (void)g_VisibleManager->InvalidateRect({s.x - 64 * r - 160, s.y - 128 * r - 192, s.x + 64 * r + 160,
                                          s.y + 128 * r + 192});
}

void CVXDecorToolWnd::DrawFeedback(CDC& surface) {
  if (IsSingleMode() || !g_CurrentMap) return;
  const i32 r = GetBrushSize();
  // The ring runs half a cell outside the outermost cell centres: radius 2 gives 160 map units.
  const double big = 64.0 * r + 32;
  u32 pixel = 0;
  surface.ColorToPixel(BRUSH_COLOUR, &pixel);
  std::vector<TPoint> points;
  for (i32 k = 0; k <= 32; ++k) {
    // 32 steps of 0.19625 make 6.28, just under a full turn, so the last point practically meets
    // the first and closes the ring.
    const double a = k * 0.19625;
    points.push_back(ClampedScreen({cell.x + static_cast<i32>(big * std::cos(a)), cell.y + static_cast<i32>(big * std::sin(a))}));
  }
  for (size_t k = 1; k < points.size(); ++k) {
    surface.DrawLine(static_cast<i16>(points[k - 1].x), static_cast<i16>(points[k - 1].y), static_cast<i16>(points[k].x),
                     static_cast<i16>(points[k].y), pixel, 0xFFFF);
  }
  // A small cross, 10 map units long each way, marks each brush cell that lies inside the terrain.
  ForBrushOffsets(r, TBrushOrder::ROWS, [&](i32 i, i32 j) {
    const TPoint c{cell.x + 64 * i, cell.y + 64 * j};
    if (!IsInsideTerrain(*g_CurrentMap, c)) return;
    const TPoint a = ClampedScreen({c.x - 5, c.y}), b = ClampedScreen({c.x + 5, c.y});
    const TPoint u = ClampedScreen({c.x, c.y - 5}), v = ClampedScreen({c.x, c.y + 5});
    surface.DrawLine(static_cast<i16>(a.x), static_cast<i16>(a.y), static_cast<i16>(b.x), static_cast<i16>(b.y), pixel, 0xFFFF);
    surface.DrawLine(static_cast<i16>(u.x), static_cast<i16>(u.y), static_cast<i16>(v.x), static_cast<i16>(v.y), pixel, 0xFFFF);
  });
}

void CVXDecorToolWnd::Apply() {
  CVXMap* map = g_CurrentMap;
  if (!map) return;
  TRect screen;
  if (deleteMode) {
    screen = EraseDecor(*map, cell, GetBrushSize());
  } else if (IsSingleMode()) {
    screen = PlaceDecor(*map, cell, DecorValue(currentType, spot));
    // The next type is drawn right after placing, so the preview rebuilt below already shows what
    // the next click will place.
    currentType = RandomType();
  } else {
    screen = ScatterDecor(*map, cell, GetBrushSize(), density, types, Random());
  }
  DropPreview();
  RefreshDecorVisibles();
  UpdatePreview();
  // An empty rect means there is no terrain to redraw.
  if (!g_VisibleManager || screen.IsEmpty()) return;
  screen.Inflate(32, 32, 32, 32);
  if (CVXTerrainView* terrain = g_VisibleManager->GetTerrainView()) terrain->RedrawRect(screen);
  (void)g_VisibleManager->InvalidateRect(screen);
}

void CVXDecorToolWnd::OnMouseMove(i32 x, i32 y) {
  CVXBrushToolWnd::OnMouseMove(x, y);
  TPoint newCell;
  u32 newSpot = 0;
  PickCell(x, y, newCell, newSpot);
  // Movement inside the same cell and spot changes nothing shown, so it costs no redraw.
  if (newCell == cell && newSpot == spot) return;
  if (!IsSingleMode()) InvalidateBrush(cell);
  cell = newCell;
  spot = newSpot;
  UpdatePreview();
  if (!IsSingleMode()) InvalidateBrush(cell);
}

void CVXDecorToolWnd::OnLeftDown(i32 x, i32 y) {
  if (CDesktop* desk = GetDesktop()) desk->SetFocus(this);
  PickCell(x, y, cell, spot);
  // The snapshot reaches six cells past the brush: with radius 2 it is (2 + 6) * 64 = 512 map
  // units.
  EditorUndoPushAround(cell.x, cell.y, (GetBrushSize() + UNDO_EXTRA_CELLS) * 64, true,
                       UNDO_DECORATIONS | UNDO_PASSABILITY);
  Apply();
  NoteToolEdit();
}

void CVXDecorToolWnd::OnLeftDrag(i32 x, i32 y) {
  TPoint newCell;
  u32 newSpot = 0;
  PickCell(x, y, newCell, newSpot);
  // Only a new cell places again: a drag inside one cell places once.
  if (newCell == cell) return;
  InvalidateBrush(cell);
  cell = newCell;
  spot = newSpot;
  InvalidateBrush(cell);
  // A drag can leave the area saved at the press, so the surroundings of the new cell are saved
  // before Apply changes them.
  EditorUndoPushAround(cell.x, cell.y, (GetBrushSize() + UNDO_EXTRA_CELLS) * 64, false,
                       UNDO_DECORATIONS | UNDO_PASSABILITY);
  Apply();
}

void CVXDecorToolWnd::OnRightDown(i32 x, i32 y) {
  if (deleteMode) {
    // Set by the tools dialog: back to the default tool.
    if (g_DecorToolLeave) g_DecorToolLeave();
    return;
  }
  if (CDesktop* desk = GetDesktop()) desk->SetFocus(this);
  if (!IsSingleMode() || types.empty()) return;
  const auto at = std::find(types.begin(), types.end(), currentType);
  // Steps through the list and wraps round: with types 4, 7 and 9, type 7 gives 9 and 9 gives 4. A
  // current type missing from the list gives the first one.
  currentType = at == types.end() || at + 1 == types.end() ? types.front() : *(at + 1);
  DropPreview();
  RefreshDecorVisibles();
  UpdatePreview();
}

void CVXDecorToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (leftHeld || rightHeld) return;
  // The panel is read before the key is handled and written back after it, so values typed there
  // are taken over first and a change made by the key shows up. The brush is invalidated on both
  // sides of the key because its size may differ afterwards.
  ReadOptions(g_ToolOptionsPanel);
  InvalidateBrush(cell);
  CVXBrushToolWnd::OnKey(event, key, code);
  if (event == UIM_KEYUP && (key & 0xFFFF) == VKEY_DELETE && IsSingleMode() && g_CurrentMap &&
      g_CurrentMap->GetDecorGrid().Get(cell.x, cell.y) != 0) {
    // Placing the value 0 empties the cell, so its surroundings are saved first.
    EditorUndoPushAround(cell.x, cell.y, DELETE_UNDO_RADIUS, true, UNDO_DECORATIONS | UNDO_PASSABILITY);
    (void)PlaceDecor(*g_CurrentMap, cell, 0);
    DropPreview();
    RefreshDecorVisibles();
    NoteToolEdit();
  }
  UpdatePreview();
  InvalidateBrush(cell);
  WriteOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

// Undo comes here too. The map's decorations may have changed under the cursor, so the preview is
// built anew and the marks are set again.
void CVXDecorToolWnd::OnRedone() {
  CVXBrushToolWnd::OnRedone();
  DropPreview();
  UpdatePreview();
}

void CVXDecorToolWnd::UpdateStatus() {
  CVXBrushToolWnd::UpdateStatus();
  std::string line;
  if (deleteMode) {
    line = g_GameTranslationTable ? g_GameTranslationTable->Translate("Delete decorations", "editor") : "Delete decorations";
  } else if (g_DecorToolStatusPath) {
    line = g_DecorToolStatusPath();
  }
  WriteEditorStatus(1, line.c_str());
}

void CVXDecorToolWnd::Activate() {
  CVXBrushToolWnd::Activate();
  ReadOptions(g_ToolOptionsPanel);
}

void CVXDecorToolWnd::ReadOptions(CUIDialog* panel) {
  if (!deleteMode) density = ReadNumberText(panel, TOOL_PAGE_DENSITY, density, 0, 100);
  const i32 step = std::clamp(ReadSizeList(panel, sizeStep), 0, MAX_SIZE_STEP);
  if (step != sizeStep) {
    // Must run before the step changes, because the dirty rect is computed from the current brush
    // size and has to cover the old ring.
    InvalidateBrush(cell);
    sizeStep = step;
  }
  // Writes the accepted values back, so out-of-range input in the panel is replaced by what the
  // tool uses.
  WriteOptions(panel);
  UpdatePreview();
}

void CVXDecorToolWnd::WriteOptions(CUIDialog* panel) {
  if (!deleteMode) WriteNumberText(panel, TOOL_PAGE_DENSITY, density);
  WriteSizeList(panel, sizeStep);
}
