/*
 * Moves a formation's slots off blocked ground, and apart where two share a cell.
 * ComputeCollidedRect runs the pass: Prepare clips a square of cells to the map and reads
 * passability into the grid, Spread turns that into path distances from the centre, and
 * FindNearestLock walks the slots, asking FindFreeCell for a new cell when a slot's own is gone.
 * The grid, bounds and rowWidth carry the state between the steps, so Prepare has to run first.
 * Taking a cell overwrites its distance, so slot order decides who keeps a shared cell.
 */
#include "game/objects/FormCollision.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/world/CVXMap.h"
#include "game/objects/CVXFormObj.h"
#include "zovm/base/SyncGuard.h"

namespace {

// A radius past any map: the grid's distances then stay far inside 32 bits.
constexpr i64 MAX_RADIUS_CELLS = 1 << 14;

// The slot's distance measure: the longer side plus half the shorter.
i64 CellDistanceScore(i64 ex, i64 ey) { return ey < ex ? ex + ey / 2 : ey + ex / 2; }

}  // namespace

// The class is complete here, so an owner that uses this deleter can hold the pointer with only a
// forward declaration.
void TVXFormCollisionDelete::operator()(TVXFormUnitCollisionSystem* system) const { delete system; }

void TVXFormUnitCollisionSystem::Trace(const char* format, ...) const {
  // Without a log the arguments are never formatted; with one, vsnprintf cuts the line at 255
  // characters.
  if (!log) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log->Write(text);
}

void TVXFormUnitCollisionSystem::ComputeCollidedRect(const CVXMap& map, TPoint centre, i32 radius,
                                                     std::span<TVXCollisionSlot> slots, const IVXFormTrace* trace,
                                                     i32 classRadius) {
  if (slots.empty()) return;
  log = trace;
  Trace("TVXFormUnitCollisionSystem\n");
  Trace("Radius: %d\n", classRadius);
  Prepare(map, centre, radius);
  FindNearestLock(slots);
  // The trace belongs to the caller and is held for this pass only; a later direct call of Prepare
  // or FindNearestLock writes nothing.
  log = nullptr;
}

void TVXFormUnitCollisionSystem::Prepare(const CVXMap& map, TPoint centre, i32 radius) {
  centreX = centre.x / CELL;
  centreY = centre.y / CELL;
  const i64 radiusUnits = std::max<i64>(radius, 0);
  // Rounds up, so a radius of 40 gives (40 + 15) / 16 = 3 cells; a negative radius has become 0
  // and leaves the centre cell alone.
  radiusCells = static_cast<i32>(std::min<i64>((radiusUnits + CELL - 1) / CELL, MAX_RADIUS_CELLS));
  const TPassGrid& pass = map.GetPassGrid();
  const i32 mapCellsX = static_cast<i32>(map.GetWidth() / CELL);
  const i32 mapCellsY = static_cast<i32>(map.GetHeight() / CELL);
  Trace("ComputeCollidedRect - center: %d,%d  radius: %d  maxX: %d  maxY: %d\n", centreX, centreY, radiusCells,
        mapCellsX, mapCellsY);
  // Centre cells lie within +-2^27 and the radius within 2^14: no overflow.
  bounds.left = static_cast<i32>(std::max<i64>(i64{centreX} - radiusCells, 0));
  bounds.top = static_cast<i32>(std::max<i64>(i64{centreY} - radiusCells, 0));
  // The right and bottom cells are inclusive, hence the - 1: centre cell 2 with radius 5 on a wide
  // map gives columns 0 to 7, and rowWidth is 8.
  bounds.right = static_cast<i32>(std::min<i64>(i64{centreX} + radiusCells, mapCellsX - 1));
  bounds.bottom = static_cast<i32>(std::min<i64>(i64{centreY} + radiusCells, mapCellsY - 1));
  Trace("rect bound: %d,%d,%d,%d\n", bounds.left, bounds.top, bounds.right, bounds.bottom);
  if (bounds.IsEmpty()) {
    // A rowWidth of 0 marks that there is no grid; CellValue, FindNearestLock and FindFreeCell
    // test it before they index.
    rowWidth = 0;
    grid.clear();
    return;
  }
  rowWidth = bounds.right - bounds.left + 1;
  grid.resize(static_cast<size_t>(rowWidth) * static_cast<size_t>(bounds.bottom - bounds.top + 1));

  // One bit a cell, packed from the low bits of little-endian words; cells
  // the grid does not cover count as blocked.
  const u8* bits = pass.GetData();
  const i32 passColumns = static_cast<i32>(pass.GetWidth() / CELL);
  const i32 passRows = static_cast<i32>(pass.GetHeight() / CELL);
  i32* cell = grid.data();
  for (i32 y = bounds.top; y <= bounds.bottom; ++y) {
    const u8* row = bits ? bits + static_cast<size_t>(y) * pass.GetRowStride() * 4 : nullptr;
    for (i32 x = bounds.left; x <= bounds.right; ++x, ++cell) {
      bool blocked = true;
      if (row && x < passColumns && y < passRows) {
        u32 word;
        std::memcpy(&word, row + static_cast<size_t>(x / 32) * 4, 4);
        // Column 37, for example, is bit 5 of word 1, which starts 4 bytes into the row.
        blocked = ((word >> (x % 32)) & 1) != 0;
      }
      *cell = blocked ? BLOCKED : UNREACHABLE;
    }
  }
  Spread();
}

void TVXFormUnitCollisionSystem::Spread() {
  const bool centreInside = TPoint{centreX, centreY}.IsInRect(bounds);
  bool centreBlocked = false;
  if (centreInside) {
    i32& centre = At(centreX, centreY);
    centreBlocked = centre == BLOCKED;
    // The centre starts the spread even when it is blocked, so a formation centred on an obstacle
    // still finds the ground around it. Its blocked mark is put back after the walk, so no slot is
    // placed there. With the centre off the grid nothing spreads and every cell ends UNREACHABLE.
    centre = 0;
    queue.clear();
    queue.push_back(static_cast<u32>((centreY - bounds.top) * rowWidth + (centreX - bounds.left)));
    const i64 limit = i64{radiusCells} * STRAIGHT_COST;
    const i32 width = rowWidth;
    const i32 height = bounds.bottom - bounds.top + 1;
    // The queue only grows while it is walked: cells that improve again are
    // appended again, and a cell is expanded with its value when taken.
    for (size_t head = 0; head < queue.size(); ++head) {
      const u32 index = queue[head];
      const i32 value = grid[index];
      // A cell spreads only if a diagonal step from it stays under the limit. With 3 cells the
      // limit is 196608: a diagonal neighbour of the centre still spreads (92681 + 92681 =
      // 185362), a cell two straight steps away does not (131072 + 92681 = 223753). Values thus
      // stay below 2^30 and next cannot overflow.
      if (value + i64{DIAGONAL_COST} >= limit) continue;
      const i32 i = static_cast<i32>(index % static_cast<u32>(width));
      const i32 j = static_cast<i32>(index / static_cast<u32>(width));
      const auto relax = [&](i32 ni, i32 nj, i32 cost) {
        if (ni < 0 || nj < 0 || ni >= width || nj >= height) return;
        const u32 at = static_cast<u32>(nj * width + ni);
        const i32 next = value + cost;
        // BLOCKED is the smallest i32, so this one comparison also keeps the spread out of blocked
        // cells.
        if (next < grid[at]) {
          grid[at] = next;
          queue.push_back(at);
        }
      };
      relax(i - 1, j - 1, DIAGONAL_COST);
      relax(i - 1, j, STRAIGHT_COST);
      relax(i - 1, j + 1, DIAGONAL_COST);
      relax(i, j - 1, STRAIGHT_COST);
      relax(i, j + 1, STRAIGHT_COST);
      relax(i + 1, j - 1, DIAGONAL_COST);
      relax(i + 1, j, STRAIGHT_COST);
      relax(i + 1, j + 1, DIAGONAL_COST);
    }
    if (centreBlocked) centre = BLOCKED;
  }
  // From here on one value means "not free", which is the only one the slot search tests for.
  for (i32& value : grid) {
    if (value == BLOCKED) value = UNREACHABLE;
  }
}

i32 TVXFormUnitCollisionSystem::CellValue(i32 cellX, i32 cellY) const {
  if (rowWidth == 0 || !TPoint{cellX, cellY}.IsInRect(bounds)) return UNREACHABLE;
  return grid[static_cast<size_t>(cellY - bounds.top) * static_cast<size_t>(rowWidth) +
              static_cast<size_t>(cellX - bounds.left)];
}

void TVXFormUnitCollisionSystem::FindNearestLock(std::span<TVXCollisionSlot> slots) {
  for (TVXCollisionSlot& slot : slots) {
    const i32 ax = slot.sample.x / CELL;
    const i32 ay = slot.sample.y / CELL;
    if (rowWidth != 0 && TPoint{ax, ay}.IsInRect(bounds) && At(ax, ay) != UNREACHABLE) {
      // The first slot on a cell keeps its exact position and takes the cell; a later slot on the
      // same cell fails the test above and has to move.
      At(ax, ay) = UNREACHABLE;
      continue;
    }
    Trace("FindNearestLock - pt: %d,%d is ", slot.sample.x, slot.sample.y);
    TPoint cell;
    if (!FindFreeCell(ax, ay, cell)) cell = {slot.unitPos.x / CELL, slot.unitPos.y / CELL};
    // The new cell is not marked taken: a later slot may come to it too.
    slot.sample = {cell.x * CELL + CELL / 2, cell.y * CELL + CELL / 2};
    Trace("pt: %d,%d  orig: %d,%d\n", slot.sample.x, slot.sample.y, slot.orig.x, slot.orig.y);
  }
}

bool TVXFormUnitCollisionSystem::BestInRect(const TRect& rect, i32 ax, i32 ay, i64& bestScore, TPoint& best) const {
  bool found = false;
  for (i32 y = rect.top; y <= rect.bottom; ++y) {
    const i32* row = grid.data() + static_cast<size_t>(y - bounds.top) * static_cast<size_t>(rowWidth);
    const i64 ey = y > ay ? i64{y} - ay : i64{ay} - y;
    for (i32 x = rect.left; x <= rect.right; ++x) {
      const i32 value = row[x - bounds.left];
      if (value == UNREACHABLE) continue;
      const i64 ex = x > ax ? i64{x} - ax : i64{ax} - x;
      const i64 r = CellDistanceScore(ex, ey);
      // The shift turns the path cost into units of two cells, so closeness to the slot weighs far
      // more. A cell 3 across and 1 down has r = 3 + 0 = 3; with a path of four straight steps
      // (262144 >> 17 = 2) it scores 2 + 9 = 11.
      const i64 score = (value >> 17) + r * r;
      if (!found || score < bestScore) {
        found = true;
        bestScore = score;
        best = {x, y};
      }
    }
  }
  return found;
}

bool TVXFormUnitCollisionSystem::FindFreeCell(i32 ax, i32 ay, TPoint& cell) const {
  if (rowWidth == 0) return false;
  TRect rect{std::min(centreX, ax), std::min(centreY, ay), std::max(centreX, ax), std::max(centreY, ay)};
  rect.Intersect(bounds);
  i64 bestScore = 0;
  if (rect.IsEmpty()) {
    // Neither the centre nor the slot lies on the grid: every cell is outside.
    return BestInRect(bounds, ax, ay, bestScore, cell);
  }
  // A free cell between the centre and the slot wins even if a nearer one lies outside this
  // rectangle, which draws slots towards the centre.
  if (BestInRect(rect, ax, ay, bestScore, cell)) return true;
  // The strips cover the rest of the bounds without overlap. Where the rectangle touches an edge
  // of the bounds, that strip comes out empty and is skipped.
  const TRect strips[] = {
      {bounds.left, bounds.top, rect.left - 1, bounds.bottom},    // left, all rows
      {rect.right + 1, bounds.top, bounds.right, bounds.bottom},  // right, all rows
      {rect.left, bounds.top, rect.right, rect.top - 1},          // top, the rectangle's columns
      {rect.left, rect.bottom + 1, rect.right, bounds.bottom},    // bottom, the rectangle's columns
  };
  bool found = false;
  for (const TRect& strip : strips) {
    if (strip.IsEmpty()) continue;
    i64 score = 0;
    TPoint best;
    if (BestInRect(strip, ax, ay, score, best) && (!found || score < bestScore)) {
      found = true;
      bestScore = score;
      cell = best;
    }
  }
  return found;
}
