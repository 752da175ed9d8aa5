/*
 * Builds a coarse grid of how strongly settlements, water, the map border and ridges bear on a
 * place, and answers queries on it. Build writes the seeds into packed cells, later ones replacing
 * earlier ones, and Relax spreads them until the grid is stable. After that StampInfluence can add
 * a single source without another relaxation, and FindLowerInfluence follows falling values to a
 * quieter cell. The public queries check their bounds, while ValueAt relies on its callers for
 * that.
 */
#include "game/randommap/InfluenceMap.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/ISqrt.h"
#include "game/randommap/CVXPerlinMap.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The left shift moves the value's sign bit to bit 31 and the right shift brings it back with the
// sign extended: -3 is stored as 0x7FD0, becomes 0xFFA00000 and reads as -3.
i32 InfluenceValueOf(u32 cell) { return static_cast<i32>(cell << 17) >> 21; }
// Four signed bits hold 7 at most; a stored 8 would read back as -8.
i32 InfluenceFadeOf(u32 cell) { return static_cast<i32>(cell << 28) >> 28; }
// Values are masked, not clamped, so one outside the range wraps: 1024 would read back as -1024.
u32 WithInfluence(u32 cell, i32 value, i32 fade) {
  return (cell & ~0x7FFFu) | ((static_cast<u32>(value) & 0x7FFu) << 4) | (static_cast<u32>(fade) & 0xFu);
}

}  // namespace

// Stops at the first bad key. The keys before it are already written to `out`, so after an error
// the settings are a mix of old and new.
TErrorId ReadInfluenceSettings(const CHashIni& ini, TInfluenceSettings& out, std::string& badKey) {
  struct {
    const char* key;
    i32* value;
    i32 low, high;
  } const keys[] = {
      {"BuildingInfSeed", &out.buildingSeed, -1024, 1023}, {"BuildingInfFade", &out.buildingFade, 0, 7},
      {"WaterInfSeed", &out.waterSeed, -1024, 1023},       {"WaterInfFade", &out.waterFade, 0, 7},
      {"BorderInfSeed", &out.borderSeed, -1024, 1023},     {"BorderInfFade", &out.borderFade, 0, 7},
      {"MountainInfSeed", &out.mountainSeed, -1024, 1023}, {"MountainInfFade", &out.mountainFade, 0, 7},
  };
  for (const auto& k : keys) {
    i32 value = 0;
    TErrorId error = ini.GetInt("RandomMap", k.key, value);
    if (error == nullptr && (value < k.low || value > k.high)) error = ERR_INVALIDFORMAT;
    if (error != nullptr) {
      badKey = k.key;
      return error;
    }
    *k.value = value;
  }
  return nullptr;
}

void CInfluenceMap::Clear() {
  cells.clear();
  zeroCells.clear();
  columns = rows = zeroColumns = zeroRows = passes = minStep = 0;
}

i32 CInfluenceMap::ValueAt(i32 column, i32 row) const {
  return InfluenceValueOf(cells[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)]);
}

u32 CInfluenceMap::GetRawCell(i32 column, i32 row) const {
  if (column < 0 || row < 0 || column >= columns || row >= rows) return 0;
  return cells[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
}

// Writes off the grid are dropped, so a source outside the map leaves no seed.
void CInfluenceMap::SetCell(i32 column, i32 row, i32 value, i32 fade) {
  if (column < 0 || row < 0 || column >= columns || row >= rows) return;
  u32& cell = cells[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
  cell = WithInfluence(cell, value, fade);
}

i32 CInfluenceMap::GetValue(i32 x, i32 y) const {
  // Tested before dividing, because -5 / 128 is 0 and would pick the first column.
  if (x < 0 || y < 0) return 0;
  return InfluenceValueOf(GetRawCell(x / CELL, y / CELL));
}

i32 CInfluenceMap::GetFade(i32 x, i32 y) const {
  if (x < 0 || y < 0) return 0;
  return InfluenceFadeOf(GetRawCell(x / CELL, y / CELL));
}

u8 CInfluenceMap::IsZeroCell(i32 x, i32 y) const {
  if (x < 0 || y < 0 || x / 32 >= zeroColumns || y / 32 >= zeroRows) return 0;
  return zeroCells[static_cast<size_t>(y / 32) * static_cast<size_t>(zeroColumns) + static_cast<size_t>(x / 32)];
}

void CInfluenceMap::Seed(i32 column, i32 row, i32 value, i32 fade) { SetCell(column, row, value, fade); }

void CInfluenceMap::SeedPoint(i32 x, i32 y, i32 value, i32 fade) {
  if (x < 0 || y < 0) return;
  Seed(x / CELL, y / CELL, value, fade);
}

void CInfluenceMap::Build(const TInfluenceSources& sources, const TInfluenceSettings& given) {
  Clear();
  // Fades below 0 would let influence grow without end; the cells hold
  // fades to 7 and values from -1024 to 1023.
  TInfluenceSettings settings = given;
  for (i32* fade : {&settings.buildingFade, &settings.waterFade, &settings.borderFade, &settings.mountainFade}) {
    *fade = std::clamp(*fade, 0, 7);
  }
  for (i32* seed : {&settings.buildingSeed, &settings.waterSeed, &settings.borderSeed, &settings.mountainSeed}) {
    *seed = std::clamp(*seed, -1024, 1023);
  }
  // A map smaller than one cell either way stays unbuilt, and IsBuilt reports false.
  if (sources.mapWidth < CELL || sources.mapHeight < CELL) return;
  columns = sources.mapWidth / CELL;
  rows = sources.mapHeight / CELL;
  cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);

  // The top and bottom rows start two fades above the side columns and so reach two cells further:
  // seed 40 with fade 5 starts at 50 and is back at 40 two rows in.
  for (i32 c = 0; c < columns; ++c) {
    Seed(c, 0, settings.borderSeed + 2 * settings.borderFade, settings.borderFade);
    Seed(c, rows - 1, settings.borderSeed + 2 * settings.borderFade, settings.borderFade);
  }
  // Leaves out the first and last row, so the corners keep the higher seed.
  for (i32 r = 1; r < rows - 1; ++r) {
    Seed(0, r, settings.borderSeed, settings.borderFade);
    Seed(columns - 1, r, settings.borderSeed, settings.borderFade);
  }
  for (const TPoint& p : sources.buildings) SeedPoint(p.x, p.y, settings.buildingSeed, settings.buildingFade);

  const CVXPerlinMap* base = sources.base;
  const i32 side = base != nullptr ? static_cast<i32>(base->GetSize()) : 0;
  for (i32 r = 0; r < rows; ++r) {
    for (i32 c = 0; c < columns; ++c) {
      // A cell spans 4 base cells each way and is judged by its top-left one alone. Without a base
      // layer `side` is 0, so the test fails before the layer is read.
      if (c * 4 < side && r * 4 < side && *base->At(static_cast<u32>(c * 4), static_cast<u32>(r * 4)) <= sources.waterLevel) {
        Seed(c, r, settings.waterSeed, settings.waterFade);
      }
    }
  }
  zeroColumns = sources.mapWidth / 32;
  zeroRows = sources.mapHeight / 32;
  zeroCells.assign(static_cast<size_t>(zeroColumns) * static_cast<size_t>(zeroRows), 0);
  // Where the layer is smaller than the map, the cells beyond it stay 0, which means not a zero
  // cell.
  for (i32 r = 0; r < zeroRows && r < side; ++r) {
    for (i32 c = 0; c < zeroColumns && c < side; ++c) {
      zeroCells[static_cast<size_t>(r) * static_cast<size_t>(zeroColumns) + static_cast<size_t>(c)] =
          *base->At(static_cast<u32>(c), static_cast<u32>(r)) == 0.0f ? 1 : 0;
    }
  }
  for (const TRidgeSegment& s : sources.ridges) {
    SeedPoint(s.x1, s.y1, settings.mountainSeed, settings.mountainFade);
    SeedPoint(s.x2, s.y2, settings.mountainSeed, settings.mountainFade);
    const i64 dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const i64 square = dx * dx + dy * dy;
    // A ridge longer than one cell also gets a seed at its middle. The 32-bit check comes first so
    // that a huge square is not cut down before the root is taken.
    if (square > 0xFFFFFFFFll || ISqrt(static_cast<u32>(square)) > 128) {
      SeedPoint(static_cast<i32>((s.x1 + static_cast<i64>(s.x2)) / 2), static_cast<i32>((s.y1 + static_cast<i64>(s.y2)) / 2),
                settings.mountainSeed, settings.mountainFade);
    }
  }
  Relax();
  DebugTrace("\nInfluence map built for %d passes, max dist: %d\n", passes, minStep);
}

// Terminates: a cell only ever takes a value above its own, never above the
// largest seed, since fades are not negative.
void CInfluenceMap::Relax() {
  static constexpr i32 STEPS[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  bool changed = true;
  while (changed) {
    changed = false;
    // Cells are updated in place, so within one pass a value can run far to the right and down but
    // only one cell left or up. The last pass is the one that finds nothing to change.
    ++passes;
    for (i32 r = 0; r < rows; ++r) {
      for (i32 c = 0; c < columns; ++c) {
        const u32 cell = cells[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
        const i32 fade = InfluenceFadeOf(cell);
        const i32 j = InfluenceValueOf(cell) - fade;
        // Only positive values spread: 10 with fade 3 gives 7, 4 and 1, then stops.
        if (j <= 0) continue;
        if (minStep == 0 || j < minStep) minStep = j;
        for (const auto& step : STEPS) {
          const i32 nc = c + step[0], nr = r + step[1];
          // Equal values count as reached; otherwise a fade of 0 would keep the loop running
          // forever.
          if (nc < 0 || nr < 0 || nc >= columns || nr >= rows || ValueAt(nc, nr) >= j) continue;
          // The neighbour takes the fade along with the value, so influence keeps falling at its
          // source's rate.
          SetCell(nc, nr, j, fade);
          changed = true;
        }
      }
    }
  }
}

i32 CInfluenceMap::StampInfluence(i32 x, i32 y, i32 s, i32 f) {
  if (!IsBuilt() || x < 0 || y < 0) return f;
  const i32 cx = x / CELL, cy = y / CELL;
  for (i32 i = 0; i <= s; ++i) {
    // With s 10 and f 4 the rings offer 10, 6 and 2; the next offers -2, which changes nothing
    // where cells hold 0 or more, and the walk ends there.
    const i32 value = s - i * f;
    bool changed = false;
    // The ring of Manhattan distance i: dy from -i to i, two columns a row.
    for (i32 dy = -i; dy <= i; ++dy) {
      const i32 r = cy + dy;
      if (r < 0 || r >= rows) continue;
      const i32 dx = i - std::abs(dy);
      for (const i32 c : {cx - dx, cx + dx}) {
        if (c >= 0 && c < columns && ValueAt(c, r) < value) {
          SetCell(c, r, value, f);
          changed = true;
        }
        // At the top and bottom of the ring both columns are the same cell.
        if (dx == 0) break;
      }
    }
    if (!changed) break;
  }
  return f;
}

bool CInfluenceMap::FindLowerInfluence(i32& x, i32& y, i32 limit) const {
  if (!IsBuilt() || x < 0 || y < 0 || x / CELL >= columns || y / CELL >= rows) return false;
  i32 c = x / CELL, r = y / CELL;
  i32 value = ValueAt(c, r);
  if (value <= limit) return true;
  static constexpr i32 STEPS[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  // Ends because the value strictly falls with each move. Among equally low neighbours the first
  // in STEPS wins: left, up, right, down.
  for (;;) {
    i32 best = value, bestC = c, bestR = r;
    for (const auto& step : STEPS) {
      const i32 nc = c + step[0], nr = r + step[1];
      if (nc < 0 || nr < 0 || nc >= columns || nr >= rows) continue;
      const i32 v = ValueAt(nc, nr);
      if (v < best) best = v, bestC = nc, bestR = nr;
    }
    if (best == value) return false;
    c = bestC, r = bestR, value = best;
    if (value <= limit) {
      // Written only on success: cell (3, 2) gives (384, 256).
      x = c * CELL;
      y = r * CELL;
      return true;
    }
  }
}
