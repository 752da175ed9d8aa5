/*
 * Keeps a grid of fog values, one for every 16 map units, over a window around the view, and lets
 * it fade towards what the local player can see. A recompute first writes target values into the
 * delta buffer, from sighted objects and then from exploration, and afterwards either copies them
 * to the current values or turns them into changes per step. The timer adds those changes four
 * times before the next recompute. When the view moves, the part of both buffers still in the
 * window is shifted and only the exposed strips are worked out. The current values also decide
 * which units, arrows and water steps are hidden.
 */
#include "engine/render/CVXFog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapCells.h"
#include "engine/world/Projection.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/ColorTools.h"
#include "zovm/base/SyncGuard.h"

CVXFog* g_Fog = nullptr;
TService<IVXFogQueries> g_FogQueries;

i32 IVXFogQueries::ObjectSight(CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  // An object without a script class has sight 0 and is therefore never collected as a source of
  // sight.
  return c ? c->sight : 0;
}

namespace {

// The coverage grid spans the largest map.
constexpr u32 COVERAGE_SIZE = 32768;
constexpr i32 COVERAGE_CELL = 256;
constexpr i32 SIGHT_MARGIN = 1024;
// The fade's steps between two recomputes.
constexpr i32 FADE_STEPS = 4;
constexpr u32 UNIT_RELATION_SHOWN = 0x10;

// Splits a 15-bit pixel into its low ten bits (green and blue) and its high five (red), so two
// small lookups per level cover every colour. The scale is in 32nds: with b = 16 a channel of 31
// becomes 31 * 16 >> 5 = 15. A scale above 32 leaves the colour unchanged.
TVXFogShadeTables BuildFogShadeTables() {
  TVXFogShadeTables t;
  for (i32 k = 0; k < TVXFogShadeTables::LEVELS; ++k) {
    const i32 b = FogShadeScale(k);
    const size_t level = static_cast<size_t>(k);
    for (u32 i = 0; i < 1024; ++i) {
      if (b > 32) {
        t.low[level][i] = static_cast<u16>(i);
        continue;
      }
      const u32 green = ((i >> 5) & 31) * static_cast<u32>(b) >> 5;
      const u32 blue = (i & 31) * static_cast<u32>(b) >> 5;
      t.low[level][i] = static_cast<u16>(((green << 5) | blue) & 0x3FF);
    }
    for (u32 r = 0; r < 32; ++r) {
      t.high[level][r] = static_cast<u16>((b > 32 ? r : r * static_cast<u32>(b) >> 5) << 10);
    }
  }
  return t;
}

// The result may be null when no manager is given and the game timers do not exist; Restart checks
// for that before it schedules anything.
ThreadManager* RealTimeManager(ThreadManager* given) {
  if (given) return given;
  return g_GameTimers ? &g_GameTimers->realTimeManager : nullptr;
}


bool IsWatersteps(const CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  return c && c->name == "Watersteps";
}

// Floor division by 16 (map points left of or above the origin).
i32 CellFloor(i32 v) { return v >> 4; }

// Floor and ceiling of a / FOG_CELL.
static_assert(FOG_CELL == 16);
i64 CellFloor16(i64 a) { return a >> 4; }
// Shifting rounds down, so negating before and after rounds up: 17 gives 2 and -17 gives -1. Plain
// division would round towards zero and pick wrong columns left of the origin.
i64 CellCeil16(i64 a) { return -(-a >> 4); }

// The largest m with m * m <= v, for 0 <= v < 2^52.
i64 CellISqrt(i64 v) {
  // The floating-point root is only a first guess; the two loops correct a result that rounding
  // left too high or too low.
  i64 m = static_cast<i64>(std::sqrt(static_cast<double>(v)));
  while (m > 0 && m * m > v) --m;
  while ((m + 1) * (m + 1) <= v) ++m;
  return m;
}

}  // namespace

const TVXFogShadeTables& GetFogShadeTables() {
  static const TVXFogShadeTables tables = BuildFogShadeTables();
  return tables;
}

u32 FogStepDelay(i32 gameSpeed) {
  if (gameSpeed <= 0) return FOG_STEP_DELAY;
  // At least 1: a step due at once would fire again in the same pass.
  return std::clamp<u32>(100000u / static_cast<u32>(gameSpeed), 1, FOG_STEP_DELAY);
}

// ---- Life ----

CVXFog::CVXFog(ThreadManager* timerManager)
    : CVXThreadable(RealTimeManager(timerManager), THandleKind::NONE), coverage(COVERAGE_SIZE, COVERAGE_SIZE) {
  g_Fog = this;
  Reset();
}

CVXFog::~CVXFog() {
  zEntry.Unlink();
  // Another fog may have taken over the global pointer by now, so it is cleared only if it still
  // names this one.
  if (g_Fog == this) g_Fog = nullptr;
}

void* CVXFog::CastTo(TClassId id) {
  if (id == CLASS_ID) return this;
  if (void* p = CVXVisible::CastTo(id)) return p;
  return CVXThreadable::CastTo(id);
}

// Brings the fog back to its starting state. The window and buffers are emptied, so the next
// OnViewMoved allocates them and fills the whole window at once.
void CVXFog::Reset() {
  i8 matrix[64];
  MakeDitherMatrix(matrix, 32);
  for (size_t r = 0; r < 8; ++r) {
    for (size_t c = 0; c < 16; ++c) {
      // The eight columns of the matrix are repeated to sixteen, so column 9 equals column 1.
      const i32 m = matrix[r * 8 + (c & 7)];
      ditherSigned[r][c] = m * 32;
      ditherPositive[r][c] = std::max(0, m) * 32;
    }
  }
  current.clear();
  delta.clear();
  window = TRect{};
  origin = TPoint{};
  stride = rowCount = 0;
  updateCount = 0;
  // Reset can run again on a fog that is already in the list, so the entry is inserted only when
  // it is not linked.
  if (!zEntry.IsLinked()) zEntry.Insert(this, FOG_Z, 0);
  SyncViewRect();
  sighted.reserve(256);
  visible = 1;
  explvisible = 1;
}

// Makes the fog thread due at once. The slots are rebuilt only if the thread is not found, and
// without a manager the fog has no timer at all.
void CVXFog::Restart() {
  if (!GetThreadManager()) return;
  if (!FindThread(FOG_THREAD_ID)) {
    (void)KillAllThreads();
    AllocThreadSlots();
  }
  (void)SetThreadDelay(FOG_THREAD_ID, 0);
}

void CVXFog::SyncViewRect() {
  FollowViewRect(*this, zEntry);
}

void CVXFog::Persist(CVXPersistStream& stream) {
  stream.PersistInt(visible, "visible");
  stream.PersistInt(explvisible, "explvisible");
  if (stream.loading) Reset();
}

void CVXFog::OnThread(TVXThread& thread) {
  if (thread.id == FOG_THREAD_ID) {
    Update(thread);
    return;
  }
  ReportInvalidThread(thread.id);
}

// ---- Window and buffers ----

TRect CVXFog::GetWindowForView(const TRect& view) {
  // Rounds the view to the 16-unit grid with some room to spare. A view from x = 100 to 1123 gives
  // left 96 and right (6 + 64 + 2) * 16 = 1152. The window's size depends on the view's size and
  // not on its position, which is what lets OnViewMoved shift the buffers instead of rebuilding
  // them.
  const i32 a = view.left, b = view.top, c = view.right, d = view.bottom;
  TRect w;
  w.left = a / 16 * 16;
  w.top = FlatMapY(b) / 16 * 16;
  w.right = (a / 16 + (c - a + 1) / 16 + 2) * 16;
  // Land below the view is drawn up to 400 units higher by its height.
  w.bottom = w.top + (FlatMapY(d - b + 1) / 16) * 16 + 400;
  return w;
}

void CVXFog::AllocateBuffers() {
  // Values sit on the grid points of both edges, so there is one more than there are cells: 96 to
  // 1152 spans 66 cells and needs 67 columns.
  stride = (window.right - window.left + 1) / FOG_CELL + 1;
  rowCount = (window.bottom - window.top + 1) / FOG_CELL + 1;
  const size_t n = static_cast<size_t>(std::max(stride, 0)) * static_cast<size_t>(std::max(rowCount, 0));
  current.assign(n, FOG_BLACK);
  delta.assign(n, 0);
  updateCount = 0;
}

// Converts a map rect to the inclusive range of grid cells it touches, limited to the buffer. With
// the origin at 96, map x from 100 to 130 becomes columns 0 to 2. The range is usable only when
// the answer is true.
bool CVXFog::CellRectOf(const TRect& mapRect, TCellRect* out) const {
  if (mapRect.IsEmpty() || !HasBuffers()) return false;
  out->left = std::max(0, CellFloor(mapRect.left - origin.x));
  out->top = std::max(0, CellFloor(mapRect.top - origin.y));
  out->right = std::min(stride - 1, CellFloor(mapRect.right - origin.x));
  out->bottom = std::min(rowCount - 1, CellFloor(mapRect.bottom - origin.y));
  return out->left <= out->right && out->top <= out->bottom;
}

void CVXFog::MoveCells(i32 srcCol, i32 srcRow, i32 dstCol, i32 dstRow, i32 cols, i32 rows) {
  // Keep the block inside the buffer at both ends.
  cols = std::min({cols, stride - srcCol, stride - dstCol});
  rows = std::min({rows, rowCount - srcRow, rowCount - dstRow});
  if (cols <= 0 || rows <= 0 || srcCol < 0 || srcRow < 0 || dstCol < 0 || dstRow < 0) return;
  const size_t bytes = static_cast<size_t>(cols) * sizeof(u16);
  // Source and target may overlap within a row on a sideways move, hence memmove. The changes move
  // along with the values, so a fade under way carries on at its new place.
  auto moveRow = [&](i32 r) {
    std::memmove(&current[Index(dstCol, dstRow + r)], &current[Index(srcCol, srcRow + r)], bytes);
    std::memmove(&delta[Index(dstCol, dstRow + r)], &delta[Index(srcCol, srcRow + r)], bytes);
  };
  // Rows are copied away from the side they move towards, so no source row
  // is overwritten before it is read.
  if (srcRow < dstRow) {
    for (i32 r = rows - 1; r >= 0; --r) moveRow(r);
  } else {
    for (i32 r = 0; r < rows; ++r) moveRow(r);
  }
}

bool CVXFog::OnViewMoved() {
  SyncViewRect();
  if (!g_VisibleManager) return false;
  const TRect old = window;
  const TRect next = GetWindowForView(g_VisibleManager->GetViewRect());
  TRect overlap = old;
  overlap.Intersect(next);
  // Window and origin change before any Recompute, since cell positions are measured from the new
  // origin.
  window = next;
  origin = {next.left, next.top};
  const bool sameSize = HasBuffers() && next.right - next.left == old.right - old.left &&
                        next.bottom - next.top == old.bottom - old.top;
  // On the first call or after a change of view size the old contents cannot be mapped onto the
  // new grid, so everything is rebuilt without a fade.
  if (!sameSize) {
    AllocateBuffers();
    Recompute(next, true);
    return false;
  }
  if (overlap.IsEmpty()) {
    Recompute(next, true);
    return false;
  }
  // If the window goes from 96..1152 to 128..1184, source column 2 lands in column 0 and 64
  // columns are kept. The right strip then starts at map x 1153, which is column 64, so it joins
  // the moved block without a gap.
  MoveCells((overlap.left - old.left) / FOG_CELL, (overlap.top - old.top) / FOG_CELL,
            (overlap.left - next.left) / FOG_CELL, (overlap.top - next.top) / FOG_CELL,
            (overlap.right - overlap.left + 1) / FOG_CELL, (overlap.bottom - overlap.top + 1) / FOG_CELL);
  // The four exposed strips take their final fog at once.
  const i32 rowsTop = std::max(old.top, next.top), rowsBottom = std::min(next.bottom, old.bottom);
  // The side strips use only the rows shared by both windows; the strips above and below span the
  // full width and so cover the corners. A strip on a side that was not exposed has its edges
  // reversed and is dropped at the start of Recompute.
  Recompute({next.left, rowsTop, std::min(old.left - 1, next.right), rowsBottom}, true);
  Recompute({next.left, next.top, next.right, std::min(next.bottom, old.top - 1)}, true);
  Recompute({std::max(next.left, old.right + 1), rowsTop, next.right, rowsBottom}, true);
  Recompute({next.left, std::max(next.top, old.bottom + 1), next.right, next.bottom}, true);
  return false;
}

// ---- Recompute ----

void CVXFog::Recompute(const TRect& area, bool immediate) {
  // While this runs, delta holds target values instead of changes. Only one of the two endings
  // below gives it back its usual meaning, so nothing may step the fade in between.
  if (area.right < area.left || area.bottom < area.top) return;
  if (!visible && !explvisible) return;
  TCellRect cells;
  if (!CellRectOf(area, &cells)) return;
  auto fillTarget = [this](const TCellRect& c, u16 value) {
    for (i32 row = c.top; row <= c.bottom; ++row) {
      std::fill_n(&delta[Index(c.left, row)], c.right - c.left + 1, value);
    }
  };
  if (!visible) {
    // With sight fog switched off, every cell starts out clear and only exploration can still
    // alter it.
    fillTarget(cells, FOG_CLEAR);
  } else {
    // Objects outside the area can see into it, so the search reaches SIGHT_MARGIN further on each
    // side, as far as the map goes.
    TRect around = area;
    around.Inflate(SIGHT_MARGIN, SIGHT_MARGIN, SIGHT_MARGIN, SIGHT_MARGIN);
    if (g_CurrentMap) around.Intersect(g_CurrentMap->GetBounds());
    const u32 seeFlags = LocalSeeFlags();
    // The fogged value is the floor from which the following steps raise cells; RevealCircles
    // relies on it when it leaves cells beyond a circle alone.
    fillTarget(cells, FOG_FOGGED);
    sighted.clear();
    CollectSighted(around, seeFlags);
    FillInteriorCells(area);
    RevealCircles(cells);
  }
  if (explvisible && g_CurrentMap) {
    const i32 player = g_LocalPlayer->Index();
    // A negative index means there is no local player whose exploration could be applied. The
    // exploration pass works on the targets, so it has to come before they are copied or turned
    // into changes.
    if (player >= 0) {
      g_CurrentMap->GetExploration().RenderToFogGrid(delta.data(), origin, static_cast<u32>(stride),
                                                     static_cast<u32>(rowCount), area, static_cast<u32>(player));
    }
  }
  if (immediate) {
    for (i32 row = cells.top; row <= cells.bottom; ++row) {
      const size_t at = Index(cells.left, row);
      const size_t n = static_cast<size_t>(cells.right - cells.left + 1);
      std::copy_n(&delta[at], n, &current[at]);
      // With the change at zero, later fade steps leave these cells as they are until the next
      // recompute.
      std::fill_n(&delta[at], n, u16{0});
    }
    return;
  }
  // Converts the whole buffer, not just the given cells, so a fading recompute must be given the
  // full window; otherwise old changes elsewhere would be read as targets. From 100 to 203 the
  // change is 103 / 4 = 25, and four steps reach 200. A remaining difference below 4 gives no
  // change. Negative changes are stored wrapped to 16 bits.
  for (size_t i = 0; i < delta.size(); ++i) {
    const i32 change = (static_cast<i32>(delta[i]) - static_cast<i32>(current[i])) / FADE_STEPS;
    delta[i] = static_cast<u16>(change);
  }
}

// Gathers the objects that give the local player sight by walking the map cells the area touches.
// Column and row ranges are limited to the map first, since the area may reach past it.
void CVXFog::CollectSighted(const TRect& area, u32 seeFlags) {
  CVXMap* map = g_CurrentMap;
  if (!map || area.IsEmpty()) return;
  const TRectArea inArea(area);
  const i32 c0 = std::max(0, area.left >> MAP_CELL_SHIFT);
  const i32 c1 = std::min(MAP_CELLS_PER_ROW - 1, area.right >> MAP_CELL_SHIFT);
  const i32 r0 = std::max(0, area.top >> MAP_CELL_SHIFT);
  const i32 r1 = std::min(static_cast<i32>(map->GetCellRows()) - 1, area.bottom >> MAP_CELL_SHIFT);
  for (i32 cy = r0; cy <= r1; ++cy) {
    for (i32 cx = c0; cx <= c1; ++cx) {
      TVXMapCell& cell = map->GetCell(static_cast<u32>(cx), static_cast<u32>(cy));
      // A cell without any of the wanted flags is skipped without walking its list. The objects
      // are still tested one by one, because the cell's flags do not tell which object they belong
      // to.
      if (!(cell.Flags & seeFlags)) continue;
      const TRect cellRect{cx << MAP_CELL_SHIFT, cy << MAP_CELL_SHIFT, (cx << MAP_CELL_SHIFT) + MAP_CELL_SIZE - 1,
                           (cy << MAP_CELL_SHIFT) + MAP_CELL_SIZE - 1};
      const TAreaClass kind = inArea.ClassifyRect(cellRect);
      if (kind == AREA_OUTSIDE) continue;
      for (CVXMapObj* o = cell.Head; o; o = o->NextInCell) {
        // Only a cell that the area cuts through needs a position test; in a cell wholly inside,
        // all objects are within the area.
        if (kind == AREA_OVERLAPS && !o->Pos.IsInRect(area)) continue;
        if (!(o->dwFlags & seeFlags) || (o->dwFlags & MAPOBJ_HIDDEN)) continue;
        if (g_FogQueries->ObjectSight(*o) <= 0) continue;
        sighted.push_back(o);
      }
    }
  }
}

// True when all eight neighbouring coverage cells hold a marked object. A neighbour outside the
// limits is not required, so the edge of the area or map does not keep a cell from being interior.
// For a point outside the area the limits are widened by SIGHT_MARGIN.
bool CVXFog::IsInteriorCell(TPoint p, const TRect& area) const {
  TRect limits = area;
  if (!p.IsInRect(area)) limits.Inflate(SIGHT_MARGIN, SIGHT_MARGIN, SIGHT_MARGIN, SIGHT_MARGIN);
  if (g_CurrentMap) limits.Intersect(g_CurrentMap->GetBounds());
  for (i32 dy = -1; dy <= 1; ++dy) {
    for (i32 dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const TPoint q{p.x + dx * COVERAGE_CELL, p.y + dy * COVERAGE_CELL};
      if (!q.IsInRect(limits)) continue;
      if (!GridContains(coverage, q.x, q.y) || GridGetAt(coverage, q.x, q.y) == 0) return false;
    }
  }
  return true;
}

// Saves work in crowds: where far-seeing objects fill a coverage cell and its neighbours, the
// whole cell is cleared at once instead of drawing a circle for each object. In the coverage grid
// 0 is empty, 1 is occupied and 2 is interior.
void CVXFog::FillInteriorCells(const TRect& area) {
  std::memset(coverage.GetData(), 0, coverage.GetDataSize());
  std::vector<TPoint> marked;
  for (CVXMapObj* o : sighted) {
    const CVXScriptClass* c = o->GetScriptClass();
    if (!c || c->sight <= FOG_WHOLESALE_SIGHT) continue;
    const TPoint p = o->GetCurrentPos();
    // One object is enough to mark a coverage cell, so further ones in the same cell are passed
    // over.
    if (!GridContains(coverage, p.x, p.y) || GridGetAt(coverage, p.x, p.y) != 0) continue;
    GridSetAt(coverage, p.x, p.y, 1);
    marked.push_back(p);
  }
  // The test needs the marks of all neighbours, so it runs only after the first loop is complete.
  // Raising a cell to 2 does not disturb later tests, which only ask for a value other than 0.
  for (const TPoint p : marked) {
    if (!IsInteriorCell(p, area)) continue;
    GridSetAt(coverage, p.x, p.y, 2);
    // Rounds to the corner of the coverage cell: the point 700, 300 gives the block from 512, 256
    // to 767, 511.
    const i32 cellX = p.x / COVERAGE_CELL * COVERAGE_CELL, cellY = p.y / COVERAGE_CELL * COVERAGE_CELL;
    TRect whole{cellX, cellY, cellX + COVERAGE_CELL - 1, cellY + COVERAGE_CELL - 1};
    whole.Intersect(area);
    TCellRect cells;
    if (!CellRectOf(whole, &cells)) continue;
    for (i32 row = cells.top; row <= cells.bottom; ++row) {
      std::fill_n(&delta[Index(cells.left, row)], cells.right - cells.left + 1, FOG_CLEAR);
    }
  }
  // Takes every object standing in an interior cell off the list, whatever its own sight, so
  // RevealCircles handles only the rest.
  std::erase_if(sighted, [this](CVXMapObj* o) {
    const TPoint p = o->GetCurrentPos();
    return GridContains(coverage, p.x, p.y) && GridGetAt(coverage, p.x, p.y) == 2;
  });
}

// Raises the cells around each remaining object to full sight, with a soft rim that falls to the
// fogged value. For each row it remembers one run of cells known to be in full sight, so
// overlapping circles skip work already done. The result does not depend on the order of the
// objects.
void CVXFog::RevealCircles(const TCellRect& cells) {
  // No run of full sight is known yet (an empty run far left of the window).
  sightSpans.assign(static_cast<size_t>(std::max(rowCount, 0)), {INT32_MIN / 2, INT32_MIN / 2 - 1});
  for (CVXMapObj* o : sighted) {
    const TPoint pos = o->GetCurrentPos();
    const i32 r = g_FogQueries->ObjectSight(*o);
    if (r <= 0) continue;
    // The extra cell makes up for the rounding of the object's position and sight to whole cells:
    // a sight of 100 searches 7 cells each way.
    const i32 n = r / FOG_CELL + 1;
    const i32 cx = (pos.x - origin.x) / FOG_CELL, cy = (pos.y - origin.y) / FOG_CELL;
    const i32 col0 = std::max(cells.left, cx - n), col1 = std::min(cells.right, cx + n);
    const i32 row0 = std::max(cells.top, cy - n), row1 = std::min(cells.bottom, cy + n);
    if (col0 > col1 || row0 > row1) continue;
    const float f = static_cast<float>(r) * static_cast<float>(r);
    const float g = static_cast<float>(r - FOG_RIM) * static_cast<float>(r - FOG_RIM);
    // A sight of 16 or less has no soft rim (f <= g): the rim formula is
    // never reached and must not divide by zero.
    const float h = f > g ? 7680.0f / (f - g) : 0.0f;
    // The value of a cell at squared distance t, the formula in single
    // precision; a cell already in full sight keeps it.
    auto reveal = [&](u16* cell, i64 t) {
      if (*cell == FOG_SIGHT) return;
      const float ft = static_cast<float>(t);
      i32 v;
      if (ft > f) {
        v = FOG_FOGGED;
      } else if (ft <= g) {
        v = FOG_SIGHT;
      } else {
        v = static_cast<i32>((f - ft) * h) + FOG_FOGGED;
      }
      // A cell is only ever raised, so the strongest of several overlapping circles wins.
      if (static_cast<i16>(v) > static_cast<i16>(*cell)) *cell = static_cast<u16>(v);
    };
    // Below 4096 both squares are exact in single precision, and a distance
    // compares with them as an integer: each row splits into cells beyond
    // the circle (left as they are: every cell holds at least FOG_FOGGED),
    // cells in full sight (FOG_SIGHT, the largest value) and the rim
    // between them, the only cells the formula has to be worked for.
    const bool exact = r < 4096;
    const i64 outer = static_cast<i64>(r) * r, inner = static_cast<i64>(r - FOG_RIM) * (r - FOG_RIM);
    // The horizontal distance from the object to a column is base + FOG_CELL * col, which
    // columnsWithin solves for the column. With base -100 and a root of 40 it gives columns 4 to
    // 8, at distances -36 to 28.
    const i64 base = static_cast<i64>(origin.x) - pos.x;
    // The columns whose |dx| is at most the root of limit (none below 0).
    auto columnsWithin = [&](i64 limit, i32* first, i32* last) {
      // A negative limit means the row lies wholly beyond that circle; the reversed range tells
      // the caller that no column qualifies.
      if (limit < 0) {
        *first = col1 + 1, *last = col1;
        return;
      }
      const i64 m = CellISqrt(limit);
      *first = static_cast<i32>(std::max<i64>(col0, CellCeil16(-m - base)));
      *last = static_cast<i32>(std::min<i64>(col1, CellFloor16(m - base)));
    };
    for (i32 row = row0; row <= row1; ++row) {
      const i64 dy = origin.y + FOG_CELL * row - pos.y;
      u16* line = &delta[Index(0, row)];
      std::pair<i32, i32>& known = sightSpans[static_cast<size_t>(row)];
      // Works the formula for a stretch of cells but leaves out the known run, evaluating the part
      // before it and the part after it.
      auto rim = [&](i32 from, i32 to) {
        auto evaluate = [&](i32 a, i32 b) {
          for (i32 col = a; col <= b; ++col) {
            const i64 dx = base + FOG_CELL * col;
            reveal(line + col, dx * dx + dy * dy);
          }
        };
        evaluate(from, std::min(to, known.first - 1));
        evaluate(std::max(from, known.second + 1), to);
      };
      // Nothing to do where the circle's row is all known full sight.
      if (col0 >= known.first && col1 <= known.second) continue;
      // For large sights the comparison in single precision is not exact, so the row is not split
      // by integers and the formula decides each cell.
      if (!exact) {
        rim(col0, col1);
        continue;
      }
      i32 out0, out1, in0, in1;
      columnsWithin(outer - dy * dy, &out0, &out1);
      if (out0 > out1 || (out0 >= known.first && out1 <= known.second)) continue;
      columnsWithin(inner - dy * dy, &in0, &in1);
      // For a very small sight the inner square can exceed the outer one. Limiting the inner run
      // to the outer one keeps cells beyond the circle out of full sight, as the order of tests in
      // reveal does.
      in0 = std::max(in0, out0), in1 = std::min(in1, out1);
      if (in0 > in1) {
        rim(out0, out1);
        continue;
      }
      // Circles overlap a great deal: the row's longest run of cells known
      // to be in full sight is not filled again.
      auto fill = [line](i32 a, i32 b) {
        if (a <= b) std::fill(line + a, line + b + 1, FOG_SIGHT);
      };
      // A run that neither overlaps nor touches the known one is filled completely, and the longer
      // of the two is remembered, as only one can be kept per row.
      if (in0 > known.second + 1 || in1 < known.first - 1) {
        fill(in0, in1);
        if (in1 - in0 > known.second - known.first) known = {in0, in1};
      } else {
        // Runs that meet are joined: with 10..20 known and 18..30 new, only 21..30 is filled and
        // 10..30 is remembered. There can be no gap inside the joined run, so it is right to skip
        // it later.
        fill(in0, known.first - 1);
        fill(known.second + 1, in1);
        known = {std::min(in0, known.first), std::max(in1, known.second)};
      }
      // The rim comes after the known run has been updated, so it also skips the cells that were
      // just filled.
      rim(out0, in0 - 1);
      rim(in1 + 1, out1);
    }
  }
}

// ---- Fade ----

void CVXFog::Update(TVXThread& thread) {
  // The call that recomputes also takes the first step and the next three calls take the rest, so
  // each set of changes is added exactly FADE_STEPS times, matching the division in Recompute.
  if (++updateCount >= FADE_STEPS) {
    updateCount = 0;
    if (visible || explvisible) {
      Recompute(window, false);
      // Reads the new changes, so it must follow Recompute. The rects are kept and invalidated on
      // all four steps.
      CollectChangedRects(window);
      RefreshFogHidden();
    } else {
      // Nothing is recomputed while both switches are off: the fade stops
      // instead of stepping the cells on with stale changes.
      std::fill(delta.begin(), delta.end(), u16{0});
      dirtyRects.clear();
    }
  }
  // The sum wraps at 16 bits, which is how a negative change takes effect: 200 plus 65511, the
  // stored form of -25, gives 175.
  for (size_t i = 0; i < current.size(); ++i) current[i] = static_cast<u16>(current[i] + delta[i]);
  InvalidateChanged();
  const i32 speed = g_ViewSettings->GameSpeed();
  (void)RescheduleThreadDelay(thread, FogStepDelay(speed));
}

// Turns the changing cells into screen rects to repaint. Each column is scanned downwards and
// neighbouring changes are joined into one run, so the list stays shorter than one rect per cell.
void CVXFog::CollectChangedRects(const TRect& area) {
  dirtyRects.clear();
  if (!HasBuffers()) return;
  TRect mapBounds{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  if (g_CurrentMap) mapBounds = g_CurrentMap->GetBounds();
  auto emit = [&](i32 mx, i32 start, i32 end) {
    const TRect m{std::max({mx, area.left, mapBounds.left}), std::max(start, mapBounds.top),
                  std::min({mx + FOG_CELL - 1, area.right, mapBounds.right}), std::min(end, mapBounds.bottom)};
    if (m.IsEmpty()) return;
    dirtyRects.push_back(CVXVisibleManager::MapRectToScreenRect(m.left, m.top, m.right, m.bottom));
  };
  auto changed = [this](i32 col, i32 row) {
    // The fog inside a cell is blended from its four corner values, so a change in one of them
    // alters the whole cell.
    return (delta[Index(col, row)] | delta[Index(col, row + 1)] | delta[Index(col + 1, row)] |
            delta[Index(col + 1, row + 1)]) != 0;
  };
  for (i32 mx = area.left; mx < area.right; mx += FOG_CELL) {
    const i32 col = CellFloor(mx - origin.x);
    if (col < 0 || col + 1 >= stride) continue;
    bool inRun = false;
    i32 start = 0, lastY = area.top;
    for (i32 my = area.top; my <= area.bottom; my += FOG_CELL) {
      lastY = my;
      const i32 row = CellFloor(my - origin.y);
      // The last row has no row below it to supply the lower corners. It counts as unchanged,
      // which also closes a run that is still open.
      const bool bottomRow = my + FOG_CELL > area.bottom || row + 1 >= rowCount;
      const bool changes = !bottomRow && row >= 0 && changed(col, row);
      if (changes && !inRun) start = my, inRun = true;
      // With changes at y 32 and 48 and none at 64, one rect from 32 to 64 is emitted for the
      // column.
      if (!changes && inRun) {
        emit(mx, start, my);
        inRun = false;
      }
      if (bottomRow) break;
    }
    if (inRun) emit(mx, start, lastY);
  }
}

void CVXFog::InvalidateChanged() {
  if (!g_VisibleManager) return;
  for (const TRect& r : dirtyRects) g_VisibleManager->InvalidateRect(r);
}

// ---- Hiding ----

u16 CVXFog::ValueAt(i32 px, i32 py) const {
  // Blends the four surrounding grid values by the point's position within its cell. With 0 on the
  // left, 160 on the right and fx = 4, a row gives 160 * 4 >> 4 = 40. Indices are held within the
  // buffer, so a point past the edge uses the edge values.
  if (!HasBuffers()) return 0;
  const i32 dx = px - origin.x, dy = py - origin.y;
  auto col = [this](i32 c) { return std::clamp(c, 0, stride - 1); };
  auto row = [this](i32 r) { return std::clamp(r, 0, rowCount - 1); };
  const i32 c0 = col(CellFloor(dx)), c1 = col(CellFloor(dx) + 1);
  const i32 r0 = row(CellFloor(dy)), r1 = row(CellFloor(dy) + 1);
  // The window starts on a multiple of 16, so the low four bits of the map position are also the
  // offset within the cell.
  const i32 fx = px & 15, fy = py & 15;
  const i32 tl = current[Index(c0, r0)];
  if (fx == 0 && fy == 0) return static_cast<u16>(tl);
  const i32 tr = current[Index(c1, r0)], bl = current[Index(c0, r1)], br = current[Index(c1, r1)];
  const i32 top = tl + ((tr - tl) * fx >> 4);
  const i32 bottom = bl + ((br - bl) * fx >> 4);
  return static_cast<u16>(top + ((bottom - top) * fy >> 4));
}

bool CVXFog::IsObjHidden(CVXVisible* target) const {
  if (!target || !visible) return false;
  const CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(target);
  CVXMapObj* o = vo ? vo->GetOwner() : nullptr;
  if (!o) return false;
  if (o->dwFlags & MAPOBJ_UNIT) {
    const u32 relation = g_FogQueries->OwnerRelation(*o);
    // This relation is tested first and keeps a unit visible even if it is restricted or stands in
    // deep fog.
    if (relation & UNIT_RELATION_SHOWN) return false;
    if (o->dwFlags & MAPOBJ_RESTRICTED) return true;
    const CVXScriptClass* c = o->GetScriptClass();
    if (c && c->IsKindOfName("Animal")) return false;
  } else if (!g_FogQueries->IsArrowShot(*o) && !IsWatersteps(*o)) {
    return false;
  }
  const TPoint pos = o->GetCurrentPos();
  // No fog values are kept outside the window, so an object there counts as hidden.
  if (!pos.IsInRect(window)) return true;
  return ValueAt(pos.x, pos.y) < FOG_HIDE_LIMIT;
}

void CVXFog::ApplyToVisible(CVXVisible& target) const {
  CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(&target);
  CVXMapObj* o = vo ? vo->GetOwner() : nullptr;
  if (!o) return;
  if (o->dwFlags & MAPOBJ_HIDDEN) {
    // Objects flagged as hidden are still shown in the editor. The fog flag is left as it was,
    // since the other one already decides.
    target.SetHidden(!g_WorldMode->IsEditor());
    return;
  }
  if ((o->dwFlags & MAPOBJ_DEST_LOCK) && !g_WorldMode->VisibleDestLocks()) return;
  // For other kinds of object the fog flag is not touched at all.
  if ((o->dwFlags & MAPOBJ_UNIT) || g_FogQueries->IsArrowShot(*o) || IsWatersteps(*o)) target.SetFogHidden(IsObjHidden(&target));
}

// Runs only when the targets are recomputed, not on every fade step, so an object appears or
// vanishes at that pace. Entries on layers other than 0 are passed over.
void CVXFog::RefreshFogHidden() {
  if (!g_VisibleManager) return;
  for (TVXZBinEntry* e = g_VisibleManager->BeginVisibles(); e; e = g_VisibleManager->IterNext(e)) {
    if (e->layer == 0 && e->visible) ApplyToVisible(*e->visible);
  }
}

void RegisterFogClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXFog::CLASS_ID, &MakeBlank<CVXFog>);
}
