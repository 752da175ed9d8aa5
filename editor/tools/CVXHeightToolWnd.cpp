/*
 * Turns mouse strokes into edits of the map's heights. A left press or drag reads the brush size
 * and level from the options panel, lets the stroke object change heights around the nodes it
 * passes, and hands the changed rect to ApplyHeightRect, which limits slopes, saves undo data,
 * stores the result and redraws that area. The right button and two keys adjust the level instead.
 * Panel and level mirror each other: strokes and mouse moves read the panel back, so code that
 * changes the level must also write it there, or the next read replaces it.
 */
#include "editor/tools/CVXHeightToolWnd.h"

#include <algorithm>

#include "editor/tools/EditorUndo.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/ui/CDesktop.h"

// Outlives the single tool, so the level and size step carry over to the next height tool, whose
// constructor clamps both.
THeightToolShared g_HeightToolShared;

namespace {

// The characters that step the level by 20 on their release.
constexpr std::uintptr_t LEVEL_UP_CHAR = '*';
constexpr std::uintptr_t LEVEL_DOWN_CHAR = '/';
constexpr i32 LEVEL_KEY_STEP = 20;
// A stored step's redraw: its rows lifted by the highest ground.
constexpr i32 GROUND_LIFT = 255;

CVXMap& HeightMap() { return *g_CurrentMap; }

// A null word selects the short form without a level, as smoothing has none to show. Without a
// game table, an empty local one does the formatting.
void FormatStatus(char* line, u32 size, const char* key, const char* mode, i32 step, const char* word, i32 level) {
  CTranslationTable none;
  CTranslationTable& table = g_GameTranslationTable ? *g_GameTranslationTable : none;
  if (word) {
    table.Format(line, size, key, mode, step, word, level);
  } else {
    table.Format(line, size, key, mode, step);
  }
}

}  // namespace

// Needs a current map, since HeightMap() dereferences it unchecked for the stroke.
CVXHeightToolWnd::CVXHeightToolWnd(THeightMode mode, bool smoothing) : stroke(HeightMap(), mode) {
  g_HeightToolShared.level = std::clamp(g_HeightToolShared.level, 0, 255);
  sizeStep = std::clamp(g_HeightToolShared.sizeStep, 0, MAX_SIZE_STEP);
  stroke.SetSmoothing(smoothing);
  undoEnabled = 1;
  UpdateStatus();
}

// The size step is handed on only here, so a tool constructed before this one is destroyed still
// starts with the older size.
CVXHeightToolWnd::~CVXHeightToolWnd() { g_HeightToolShared.sizeStep = sizeStep; }

void CVXHeightToolWnd::SetSmoothing(bool on) {
  stroke.SetSmoothing(on);
  UpdateStatus();
}

// A node covers 32 map units: x = 100 gives node 3. Division truncates towards zero, so x = -20
// gives node 0, not -1.
TPoint CVXHeightToolWnd::NodeAt(i32 x, i32 y) {
  const TPoint p = CVXVisibleManager::ScreenToMap(x, y);
  return {p.x / 32, p.y / 32};
}

void CVXHeightToolWnd::ReadOptions(CUIDialog* panel) {
  sizeStep = std::clamp(ReadSizeList(panel, sizeStep), 0, MAX_SIZE_STEP);
  g_HeightToolShared.level =
      ReadNumberText(panel, TOOL_LEVEL_TEXT_ID, g_HeightToolShared.level, LevelMinimum(), HEIGHT_LEVEL_MAXIMUM);
}

void CVXHeightToolWnd::WriteOptions(CUIDialog* panel) {
  WriteSizeList(panel, sizeStep);
  SetNumberTextRange(panel, TOOL_LEVEL_TEXT_ID, LevelMinimum(), HEIGHT_LEVEL_MAXIMUM);
  WriteNumberText(panel, TOOL_LEVEL_TEXT_ID, g_HeightToolShared.level);
}

void CVXHeightToolWnd::UpdateStatus() {
  char line[256] = "";
  const i32 level = g_HeightToolShared.level;
  switch (GetMode()) {
    case THeightMode::RAISE_LOWER:
      FormatStatus(line, sizeof line, "Mode: %s1, Size: %d2, %s3: %d4", "Raise/lower", sizeStep, "amount", level);
      break;
    case THeightMode::SMOOTH:
      FormatStatus(line, sizeof line, "Mode: %s1, Size: %d2", "Smooth", sizeStep, nullptr, 0);
      break;
    case THeightMode::SET:
      FormatStatus(line, sizeof line, "Mode: %s1, Size: %d2, %s3: %d4", "Set height", sizeStep, "level", level);
      break;
  }
  WriteEditorStatus(1, line);
  CVXBrushToolWnd::UpdateStatus();
}

void CVXHeightToolWnd::Activate() {
  CVXBrushToolWnd::Activate();
  WriteOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

void CVXHeightToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // Keys are ignored while a button is held, so they can't change the level in the middle of a
  // stroke.
  if (leftHeld || rightHeld) return;
  if (event == UIM_KEYUP) {
    const std::uintptr_t c = code & 0xFFFF;
    // Stops at the limit instead of overshooting: 240 becomes 255, not 260.
    if (c == LEVEL_UP_CHAR) g_HeightToolShared.level = std::min(g_HeightToolShared.level + LEVEL_KEY_STEP, 255);
    if (c == LEVEL_DOWN_CHAR) g_HeightToolShared.level = std::max(g_HeightToolShared.level - LEVEL_KEY_STEP, 0);
  }
  CVXBrushToolWnd::OnKey(event, key, code);
  UpdateStatus();
  WriteOptions(g_ToolOptionsPanel);
}

void CVXHeightToolWnd::OnMouseMove(i32 x, i32 y) {
  ReadOptions(g_ToolOptionsPanel);
  CVXBrushToolWnd::OnMouseMove(x, y);
}

void CVXHeightToolWnd::ApplyHeightRect(const TRect& changed, bool newGroup) {
  if (!g_CurrentMap) return;
  CVXMap& map = *g_CurrentMap;
  const TRect limited = stroke.LimitSlopes(changed);
  if (limited.IsEmpty()) return;
  // The snapshot reaches as far as the store's light, passability and water do.
  TRect snapshot = limited;
  snapshot.Inflate(HEIGHT_UNDO_MARGIN, HEIGHT_UNDO_MARGIN, HEIGHT_UNDO_MARGIN, HEIGHT_UNDO_MARGIN);
  snapshot.Intersect(map.GetBounds());
  // Must come before Store, while the map still holds the old heights. A press opens a new group
  // and its drag steps join it, so one stroke is undone as a whole.
  EditorUndoPush(snapshot.left, snapshot.top, snapshot.right, snapshot.bottom, newGroup,
                 UNDO_TERRAIN | UNDO_HEIGHTS | UNDO_PASSABILITY);
  const TRect stored = stroke.Store(limited);
  RefreshDecorVisibles();
  if (!g_VisibleManager || stored.IsEmpty()) return;
  TRect screen = CVXVisibleManager::MapRectToScreenRect(stored.left, stored.top, stored.right, stored.bottom);
  // Raised ground is drawn further up the screen, so only the top edge moves: 600 becomes 345.
  screen.top -= GROUND_LIFT;
  screen.Intersect(g_VisibleManager->GetScrollBounds());
  if (screen.IsEmpty()) return;
  if (CVXTerrainView* terrain = g_VisibleManager->GetTerrainView()) terrain->RedrawRect(screen);
  (void)g_VisibleManager->InvalidateRect(screen);
}

void CVXHeightToolWnd::OnLeftDown(i32 x, i32 y) {
  ReadOptions(g_ToolOptionsPanel);
  const TPoint node = NodeAt(x, y);
  stroke.BeginStroke();
  // Starts empty at the node; the kernel grows it by reference to cover what it changes.
  TRect changed = CHeightStroke::EmptyChangedRect(node);
  stroke.ApplyKernel(node, GetBrushSize(), g_HeightToolShared.level, changed);
  ApplyHeightRect(changed, true);
  lastNode = node;
  NoteToolEdit();
}

void CVXHeightToolWnd::OnLeftDrag(i32 x, i32 y) {
  ReadOptions(g_ToolOptionsPanel);
  const TPoint node = NodeAt(x, y);
  stroke.AgeMarks();
  TRect changed = CHeightStroke::EmptyChangedRect(node);
  // Works along the path from the previous node, so a fast drag leaves no gaps between mouse
  // events.
  stroke.ApplyAlong(lastNode, node, GetBrushSize(), g_HeightToolShared.level, changed);
  lastNode = node;
  ApplyHeightRect(changed, false);
}

void CVXHeightToolWnd::OnRightDown(i32 x, i32 y) {
  rightDragPoint = {x, y};
  if (GetMode() == THeightMode::SET && g_CurrentMap) {
    const TPoint p = CVXVisibleManager::ScreenToMap(x, y);
    // The bounds test also keeps negative coordinates from turning into huge unsigned node indices
    // below.
    if (p.IsInRect(g_CurrentMap->GetBounds())) {
      const u32 h = g_CurrentMap->GetTerrain().GetHeight(static_cast<u32>(p.x) / 32, static_cast<u32>(p.y) / 32);
      g_HeightToolShared.level = LevelOfHeight(static_cast<i32>(h));
    }
  }
  WriteOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

void CVXHeightToolWnd::OnRightDrag(i32 x, i32 y) {
  if (GetMode() != THeightMode::SMOOTH && rightDragPoint.x != -1) {
    // Averages both axes: 10 right and 20 down give 15, so level 100 drops to 85. Moving up or
    // left raises it.
    const i32 moved = ((x - rightDragPoint.x) + (y - rightDragPoint.y)) / 2;
    g_HeightToolShared.level = std::clamp(g_HeightToolShared.level - moved, LevelMinimum(), HEIGHT_LEVEL_MAXIMUM);
  }
  rightDragPoint = {x, y};
  UpdateStatus();
  WriteOptions(g_ToolOptionsPanel);
}

void CVXHeightToolWnd::OnRightUp(i32 x, i32 y) {
  // An x of -1 marks that no right drag is under way; OnRightDrag then leaves the level alone.
  rightDragPoint = {-1, -1};
  WriteOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

// The stroke keeps heights of its own, so it reloads the rect the undo stack changed; otherwise
// the next edit would build on outdated heights.
void CVXHeightToolWnd::OnRedone() {
  CVXBrushToolWnd::OnRedone();
  if (g_UndoStack) stroke.Reload(g_UndoStack->GetChangedRect());
}
