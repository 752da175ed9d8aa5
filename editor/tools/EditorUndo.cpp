#include "editor/tools/EditorUndo.h"

#include <algorithm>
#include <cstring>

#include "engine/world/CVXMap.h"
#include "engine/world/Passability.h"

CVXUndoStack* g_UndoStack = nullptr;

namespace {

constexpr u32 PASS_STEP = 16;

// How many cells of a grid the span low..high (inclusive, not negative)
// touches: every cell with a point in it, so that a rectangle that does not
// start on a cell's edge still holds the cell its right part lies in.
u32 Steps(i32 low, i32 high, u32 cell) {
  return high < low ? 0 : static_cast<u32>(high) / cell - static_cast<u32>(low) / cell + 1;
}

// The cells r touches in a grid of whole bytes per cell, row by row from
// the top, each row from the left: consecutive columns, one copy a row. A
// grid smaller than the rectangle gives nothing.
template <class TValue, u32 CELL, u32 BITS>
bool CellRows(const VXGrid<CELL, BITS>& grid, const TRect& r, u32& firstColumn, u32& firstRow, u32& columns,
              u32& rows) {
  static_assert(BITS == 8 * sizeof(TValue), "whole bytes per cell");
  columns = Steps(r.left, r.right, CELL);
  rows = Steps(r.top, r.bottom, CELL);
  if (!columns || !rows || !grid.GetData()) return false;
  firstColumn = static_cast<u32>(r.left) / CELL;
  firstRow = static_cast<u32>(r.top) / CELL;
  return static_cast<i64>(firstColumn) + columns - 1 <= grid.GetLastColumn() &&
         static_cast<i64>(firstRow) + rows - 1 <= grid.GetLastRow();
}

template <class TValue, u32 CELL, u32 BITS>
u8* RowAt(const VXGrid<CELL, BITS>& grid, u32 row, u32 column) {
  return grid.GetData() + static_cast<size_t>(row) * grid.GetRowStride() * 4 + static_cast<size_t>(column) * sizeof(TValue);
}

// A row's bytes: rows of a brush's rectangle are a few bytes long, which
// fixed-size overlapping copies move without a call into the library.
void CopyRow(u8* to, const u8* from, size_t n) {
  if (n >= 4 && n <= 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    std::memcpy(to, from, n);
  }
}

template <class TValue, u32 CELL, u32 BITS>
void ReadCells(const VXGrid<CELL, BITS>& grid, const TRect& r, std::vector<TValue>& out) {
  u32 firstColumn = 0, firstRow = 0, columns = 0, rows = 0;
  if (!CellRows<TValue>(grid, r, firstColumn, firstRow, columns, rows)) return;
  out.resize(static_cast<size_t>(columns) * rows);
  for (u32 row = 0; row < rows; ++row) {
    CopyRow(reinterpret_cast<u8*>(out.data() + static_cast<size_t>(row) * columns),
            RowAt<TValue>(grid, firstRow + row, firstColumn), columns * sizeof(TValue));
  }
}

template <class TValue, u32 CELL, u32 BITS>
void WriteCells(VXGrid<CELL, BITS>& grid, const TRect& r, const std::vector<TValue>& in) {
  u32 firstColumn = 0, firstRow = 0, columns = 0, rows = 0;
  if (!CellRows<TValue>(grid, r, firstColumn, firstRow, columns, rows)) return;
  if (in.size() != static_cast<size_t>(columns) * rows) return;
  for (u32 row = 0; row < rows; ++row) {
    CopyRow(RowAt<TValue>(grid, firstRow + row, firstColumn),
            reinterpret_cast<const u8*>(in.data() + static_cast<size_t>(row) * columns), columns * sizeof(TValue));
  }
}

// The passability cells r touches, one bit each, row by row from the top:
// visit(bits, firstBit, columns) gets the row's bytes (cells packed from the
// low bit of little-endian words, so byte c / 8 holds cell c at bit c % 8).
// A grid smaller than the rectangle gives nothing.
template <class TVisit>
void ForEachPassRow(const TPassGrid& pass, const TRect& r, TVisit&& visit) {
  const u32 columns = Steps(r.left, r.right, PASS_STEP), rows = Steps(r.top, r.bottom, PASS_STEP);
  if (!columns || !rows || !pass.GetData()) return;
  const u32 firstColumn = static_cast<u32>(r.left) / PASS_STEP, firstRow = static_cast<u32>(r.top) / PASS_STEP;
  if (static_cast<i64>(firstColumn) + columns - 1 > pass.GetLastColumn() ||
      static_cast<i64>(firstRow) + rows - 1 > pass.GetLastRow()) {
    return;
  }
  for (u32 row = 0; row < rows; ++row) {
    visit(pass.GetData() + static_cast<size_t>(firstRow + row) * pass.GetRowStride() * 4, firstColumn, columns);
  }
}

TRect ClampToMap(CVXMap& map, const TRect& rect) {
  // Both edges are inclusive: the last point of the map is width - 1.
  return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, static_cast<i32>(map.GetWidth()) - 1),
          std::min(rect.bottom, static_cast<i32>(map.GetHeight()) - 1)};
}

}  // namespace

u64 TVXUndoRecord::GetSize() const {
  return terrain.size() + heights.size() + light.size() + passability.size() + 2 * u64{decorations.size()};
}

std::unique_ptr<TVXUndoRecord> CaptureUndoRecord(CVXMap& map, const TRect& rect, u32 group, u32 layers) {
  auto record = std::make_unique<TVXUndoRecord>();
  const TRect r = ClampToMap(map, rect);
  record->left = r.left, record->top = r.top, record->right = r.right, record->bottom = r.bottom;
  record->layers = layers & UNDO_ALL_LAYERS;
  record->group = group;
  CVXTerrainGrids& grids = map.GetTerrain();
  if (layers & UNDO_TERRAIN) ReadCells(grids.terrain, r, record->terrain);
  if (layers & UNDO_HEIGHTS) {
    ReadCells(grids.heights, r, record->heights);
    ReadCells(grids.light, r, record->light);
  }
  if (layers & UNDO_DECORATIONS) ReadCells<u16>(map.GetDecorGrid(), r, record->decorations);
  if (layers & UNDO_PASSABILITY) {
    std::vector<u8>& out = record->passability;
    out.resize(static_cast<size_t>(Steps(r.left, r.right, PASS_STEP)) * Steps(r.top, r.bottom, PASS_STEP));
    size_t at = 0;
    ForEachPassRow(map.GetPassGrid(), r, [&](const u8* bits, u32 first, u32 columns) {
      for (u32 c = first; c < first + columns; ++c) out[at++] = static_cast<u8>((bits[c / 8] >> (c % 8)) & 1u);
    });
    out.resize(at);  // nothing when the grid does not hold the rectangle
  }
  return record;
}

void RestoreUndoRecord(CVXMap& map, const TVXUndoRecord& record) {
  const TRect r = record.GetRect();
  CVXTerrainGrids& grids = map.GetTerrain();
  if (record.layers & UNDO_TERRAIN) WriteCells(grids.terrain, r, record.terrain);
  if (record.layers & UNDO_HEIGHTS) {
    WriteCells(grids.heights, r, record.heights);
    WriteCells(grids.light, r, record.light);
  }
  if (record.layers & (UNDO_TERRAIN | UNDO_HEIGHTS)) grids.NoteWrites();
  if (record.layers & UNDO_DECORATIONS) WriteCells<u16>(map.GetDecorGrid(), r, record.decorations);
  if ((record.layers & UNDO_TERRAIN) && !(record.layers & UNDO_PASSABILITY) && !r.IsEmpty()) {
    MarkTerrainBlockedRect(map, r);
  }
  if ((record.layers & UNDO_PASSABILITY) &&
      record.passability.size() == static_cast<size_t>(Steps(r.left, r.right, PASS_STEP)) *
                                       Steps(r.top, r.bottom, PASS_STEP)) {
    const u8* in = record.passability.data();
    ForEachPassRow(map.GetPassGrid(), r, [&](u8* row, u32 first, u32 columns) {
      for (u32 c = first; c < first + columns; ++c, ++in) {
        const u32 shift = c % 8;
        row[c / 8] = static_cast<u8>((row[c / 8] & ~(1u << shift)) | (u32{*in != 0} << shift));
      }
    });
  }
}

CVXUndoStack::CVXUndoStack(u64 budgetBytes) : budget(budgetBytes) {}

CVXUndoStack::~CVXUndoStack() = default;

void CVXUndoStack::Clear() {
  undoList.clear();
  redoList.clear();
  heldBytes = 0;
  undoneCount = 0;
  changed = TRect{};
  recordsMap = nullptr;
}

void CVXUndoStack::DropUndone() {
  for (; undoneCount > 0 && !undoList.empty(); --undoneCount) {
    heldBytes -= undoList.front()->GetSize();
    undoList.pop_front();
  }
  undoneCount = 0;
  for (const auto& record : redoList) heldBytes -= record->GetSize();
  redoList.clear();
}

bool CVXUndoStack::KeepsRecordsOf(const CVXMap& map) {
  if (recordsMap == &map) return true;
  // Records of another map must never be written into this one.
  Clear();
  recordsMap = &map;
  return false;
}

void CVXUndoStack::Push(CVXMap& map, const TRect& rect, bool newGroup, u32 layers) {
  (void)KeepsRecordsOf(map);
  DropUndone();
  const u32 group = (undoList.empty() ? 0 : undoList.front()->group) + (newGroup ? 1 : 0);
  std::unique_ptr<TVXUndoRecord> record = CaptureUndoRecord(map, rect, group, layers);
  heldBytes += record->GetSize();
  // The new record is not in the list yet: it stays even when it alone is
  // above the budget.
  while (heldBytes > budget && !undoList.empty()) {
    heldBytes -= undoList.back()->GetSize();
    undoList.pop_back();
  }
  undoList.push_front(std::move(record));
}

namespace {

// Grows the changed area by a record's rectangle: an empty area takes it,
// an empty rectangle adds nothing.
void AddChanged(TRect& changed, const TRect& r) {
  if (r.IsEmpty()) return;
  if (changed.IsEmpty()) {
    changed = r;
    return;
  }
  changed.Set(std::min(changed.left, r.left), std::min(changed.top, r.top), std::max(changed.right, r.right),
              std::max(changed.bottom, r.bottom));
}

}  // namespace

bool CVXUndoStack::Undo(CVXMap& map, bool wholeGroup) {
  if (!KeepsRecordsOf(map)) return false;
  if (undoneCount >= undoList.size()) return false;
  changed = TRect{};
  const u32 group = undoList[undoneCount]->group;
  while (undoneCount < undoList.size()) {
    const TVXUndoRecord& record = *undoList[undoneCount];
    if (record.group != group) break;
    std::unique_ptr<TVXUndoRecord> now = CaptureUndoRecord(map, record.GetRect(), record.group, record.layers);
    heldBytes += now->GetSize();
    redoList.push_front(std::move(now));
    AddChanged(changed, record.GetRect());
    RestoreUndoRecord(map, record);
    ++undoneCount;
    if (!wholeGroup) break;
  }
  return true;
}

bool CVXUndoStack::Redo(CVXMap& map, bool wholeGroup) {
  if (!KeepsRecordsOf(map)) return false;
  if (undoneCount == 0 || redoList.empty()) return false;
  const u32 group = redoList.front()->group;
  while (undoneCount > 0 && !redoList.empty()) {
    std::unique_ptr<TVXUndoRecord> record = std::move(redoList.front());
    if (record->group != group) {
      redoList.front() = std::move(record);
      break;
    }
    redoList.pop_front();
    AddChanged(changed, record->GetRect());
    RestoreUndoRecord(map, *record);
    heldBytes -= record->GetSize();
    --undoneCount;
    if (!wholeGroup) break;
  }
  return true;
}

void EditorUndoPush(i32 left, i32 top, i32 right, i32 bottom, bool newGroup, u32 layers) {
  if (g_UndoStack && g_CurrentMap) g_UndoStack->Push(*g_CurrentMap, {left, top, right, bottom}, newGroup, layers);
}

void EditorUndoPushAround(i32 x, i32 y, i32 radius, bool newGroup, u32 layers) {
  // In 64 bits: a point near the 32-bit edge plus a radius must not wrap.
  const auto edge = [](i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
  EditorUndoPush(edge(i64{x} - radius), edge(i64{y} - radius), edge(i64{x} + radius), edge(i64{y} + radius), newGroup,
                 layers);
}

i32 EditorUndo(bool wholeGroup) {
  return g_UndoStack && g_CurrentMap && g_UndoStack->Undo(*g_CurrentMap, wholeGroup) ? 1 : 0;
}

i32 EditorRedo(bool wholeGroup) {
  return g_UndoStack && g_CurrentMap && g_UndoStack->Redo(*g_CurrentMap, wholeGroup) ? 1 : 0;
}
