/*
 * Arithmetic on square grids of noise values. Each operation that can refuse tests its arguments
 * before the first write, then hands the raw cell arrays to a small kernel that does the loop.
 * Cutting has two stages: a histogram turns surface shares into bounds, then the cells are
 * stretched or clamped to them. The blur reads neighbouring cells, so it needs a copy when source
 * and target are one layer. The layer pool stands apart from this and recycles whole grids by
 * their side.
 */
#include "game/randommap/PlacementLayers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/randommap/CVXPerlinMap.h"
#include "zovm/base/SyncGuard.h"

namespace {

size_t LayerCells(const CVXPerlinMap& layer) {
  return static_cast<size_t>(layer.GetSize()) * layer.GetSize();
}

// The histogram bin of a value: trunc(1000 v) kept inside 0..1000, so values
// a script pushed outside 0..1 (or NaN) land in the end bins. Always part of
// the pass that calls it (CountBins), which carries no coverage hooks.
[[gnu::always_inline]] inline u32 CutBin(float v) {
  const float scaled = 1000.0f * v;
  // Written as a negated comparison so that NaN, which compares false with everything, returns
  // here and does not reach the integer cast, which is undefined for it.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 1000.0f) return 1000;
  return static_cast<u32>(scaled);
}

// 0.001 times the first bin at which the running count reaches k; 1.001
// when it never does.
float CutLevel(const std::vector<u32>& bins, u64 k) {
  u64 sum = 0;
  for (u32 i = 0; i < bins.size(); ++i) {
    sum += bins[i];
    // A k of 0 is met by the first bin and gives level 0. With 10, 0 and 30 cells in bins 0, 1 and
    // 2, k = 20 sees the sums 10, 10 and 40 and gives 0.002.
    if (sum >= k) return 0.001f * static_cast<float>(i);
  }
  return 0.001f * 1001.0f;
}

// The per-cell passes of the operations (see ZV_CELL_KERNEL).
ZV_CELL_KERNEL void CountBins(const float* values, size_t cells, std::vector<u32>& bins) {
  for (size_t i = 0; i < cells; ++i) ++bins[CutBin(values[i])];
}

ZV_CELL_KERNEL void StretchCut(float* values, size_t cells, float below, float above) {
  // Needs above != below, which CutLayer tests first. Bounds that have crossed, such as below 0.6
  // and above 0.4, turn the stretch into a step: values under 0.6 become 0 and other numbers
  // become 1.
  const float f = 1.0f / (above - below);
  for (size_t i = 0; i < cells; ++i) {
    const float v = values[i];
    values[i] = v < below ? 0.0f : v > above ? 1.0f : (v - below) * f;
  }
}

ZV_CELL_KERNEL void ClampCut(float* values, size_t cells, float below, float above) {
  for (size_t i = 0; i < cells; ++i) {
    float v = values[i];
    if (v < below) v = below;
    // The upper bound is applied last, so if the bounds have crossed it wins and the cells all end
    // at above.
    if (v > above) v = above;
    values[i] = v;
  }
}

// out may be a or b itself, because cell i is computed from cell i of the sources alone. The same
// holds for MulKernel and CombineKernel.
ZV_CELL_KERNEL void AddKernel(float* out, const float* a, const float* b, size_t cells, float coef) {
  const float rest = 1.0f - coef;
  for (size_t i = 0; i < cells; ++i) out[i] = coef * a[i] + rest * b[i];
}

ZV_CELL_KERNEL void MulKernel(float* out, const float* a, const float* b, size_t cells) {
  for (size_t i = 0; i < cells; ++i) out[i] = a[i] * b[i];
}

ZV_CELL_KERNEL void CombineKernel(float* out, const float* a, const float* b, const float* c, size_t cells) {
  for (size_t i = 0; i < cells; ++i) {
    const float w = c[i];
    out[i] = w * a[i] + (1.0f - w) * b[i];
  }
}

ZV_CELL_KERNEL void ScaleKernel(float* values, size_t cells, float f, float bottom) {
  for (size_t i = 0; i < cells; ++i) values[i] = values[i] * f + bottom;
}

ZV_CELL_KERNEL void InvertKernel(float* values, size_t cells) {
  for (size_t i = 0; i < cells; ++i) values[i] = 1.0f - values[i];
}

ZV_CELL_KERNEL void LevelizeKernel(float* values, size_t cells, float s) {
  for (size_t i = 0; i < cells; ++i) {
    // Adding half a step before truncating rounds to the nearest level. With 4 levels s is 0.25,
    // so 0.4 gives trunc(0.525 / 0.25) = 2 and becomes 0.5; 1.2 would become 1.25 and is capped at
    // 1 below.
    const float v = s * std::trunc((values[i] + s / 2.0f) / s);
    values[i] = v > 1.0f ? 1.0f : v;
  }
}

}  // namespace

CPlacementLayerPool::CPlacementLayerPool() = default;
CPlacementLayerPool::~CPlacementLayerPool() = default;

std::unique_ptr<CVXPerlinMap> CPlacementLayerPool::Take(u32 side) {
  // Searches from the back, so the layer given most recently is reused first. The pointer is moved
  // out before its slot is erased, or the erase would free the layer.
  for (size_t i = spare.size(); i-- > 0;) {
    if (spare[i]->GetSize() != side) continue;
    std::unique_ptr<CVXPerlinMap> layer = std::move(spare[i]);
    spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(i));
    layer->Clear();
    return layer;
  }
  return std::make_unique<CVXPerlinMap>(side);
}

// Takes ownership in every case: a layer that is not kept is freed when the parameter goes out of
// scope. Empty layers are dropped, so Take(0) makes a new one.
void CPlacementLayerPool::Give(std::unique_ptr<CVXPerlinMap> layer) {
  if (!layer || layer->GetSize() == 0) return;
  const u32 side = layer->GetSize();
  const auto sameSide = [side](const std::unique_ptr<CVXPerlinMap>& kept) { return kept->GetSize() == side; };
  if (static_cast<size_t>(std::count_if(spare.begin(), spare.end(), sameSide)) >= PLACEMENT_SPARES_PER_SIDE) return;
  layer->ReleaseWorkRoom();
  spare.push_back(std::move(layer));
}

u32 PlacementLayerSide(i32 mapSize, i32 cellBits) {
  if (mapSize < 1) return 0;
  const i32 bits = std::clamp(cellBits, 0, 8);
  // Rounds up to whole cells: with 6 cell bits a map side of 8192 gives (8191 >> 6) + 1 = 128, and
  // 8193 gives 129.
  return static_cast<u32>(((mapSize - 1) >> bits) + 1);
}

void SetLayerOctaves(CVXPerlinMap& layer, const TLayerOctaves& octaves) {
  const i32 k = static_cast<i32>(layer.GetOctaveCount());
  i32 count = octaves.count;
  if (octaves.firstMajor >= 0) {
    // Cuts the run off at the last octave. The shortened count also limits a minor run given in
    // the same request.
    count = std::min(count, k - octaves.firstMajor);
    layer.SetPersistence(octaves.firstMajor, count, octaves.persistence);
  }
  if (octaves.firstMinor >= 0) {
    const i32 r = std::min(octaves.firstMinor, k);
    count = std::min(count, k - r + 1);
    // Turns a position counted from the fine end into a start index. With k = 8, firstMinor = 1
    // and count = 3 the run starts at 8 + 1 - 3 - 1 = 5 and covers indices 5 to 7.
    layer.SetPersistence(k + 1 - count - r, count, octaves.persistence);
  }
}

TErrorId CutLayer(CVXPerlinMap& layer, const TLayerCut& cut) {
  const size_t cells = LayerCells(layer);
  float* values = layer.GetValues();
  float below = cut.below;
  float above = cut.above;
  if (cut.lowSurface > 0.0f || cut.highSurface < 1.0f) {
    std::vector<u32> bins(1001, 0);
    CountBins(values, cells, bins);
    if (cut.lowSurface > 0.0f) {
      // The cap at cells + 1 keeps the conversion to an integer in range for shares far above 1,
      // and is still a count that CutLevel cannot reach.
      const u64 k = static_cast<u64>(std::min(static_cast<double>(cells) * cut.lowSurface, static_cast<double>(cells) + 1));
      below = std::max(below, CutLevel(bins, k));
    }
    if (cut.highSurface < 1.0f) {
      // The histogram is counted from the low end here too, so the share is turned round:
      // highSurface 0.75 over 100 cells gives k = 25, and the upper bound drops to the level where
      // the 25 lowest cells have been counted.
      const double share = 1.0 - static_cast<double>(cut.highSurface);
      const u64 k = static_cast<u64>(std::min(static_cast<double>(cells) * share, static_cast<double>(cells) + 1));
      above = std::min(above, CutLevel(bins, k));
    }
  }
  if (cut.norm) {
    // Tested after the shares have moved the bounds, since they can make two different bounds
    // equal, and before any cell is written.
    if (!(above != below)) return ERR_BADPARAMS;
    StretchCut(values, cells, below, above);
  } else {
    ClampCut(values, cells, below, above);
  }
  return nullptr;
}

TErrorId AddLayers(CVXPerlinMap& out, const CVXPerlinMap& a, const CVXPerlinMap& b, float coef) {
  if (a.GetSize() != b.GetSize() || out.GetSize() != a.GetSize()) return ERR_UNKNOWN;
  AddKernel(out.GetValues(), a.GetValues(), b.GetValues(), LayerCells(a), coef);
  return nullptr;
}

TErrorId MulLayers(CVXPerlinMap& out, const CVXPerlinMap& a, const CVXPerlinMap& b) {
  if (a.GetSize() != b.GetSize() || out.GetSize() != a.GetSize()) return ERR_UNKNOWN;
  MulKernel(out.GetValues(), a.GetValues(), b.GetValues(), LayerCells(a));
  return nullptr;
}

TErrorId CombineLayers(CVXPerlinMap& out, const CVXPerlinMap& a, const CVXPerlinMap& b, const CVXPerlinMap& c) {
  if (a.GetSize() != b.GetSize() || c.GetSize() != a.GetSize() || out.GetSize() != a.GetSize()) return ERR_UNKNOWN;
  CombineKernel(out.GetValues(), a.GetValues(), b.GetValues(), c.GetValues(), LayerCells(a));
  return nullptr;
}

TErrorId ScaleLayer(CVXPerlinMap& layer, float bottom, float top, bool norm) {
  // Must come before Normalize, which would already have changed the layer when the request is
  // refused.
  if (!(top != bottom)) return ERR_BADPARAMS;
  if (norm) layer.Normalize();
  ScaleKernel(layer.GetValues(), LayerCells(layer), 1.0f / (top - bottom), bottom);
  return nullptr;
}

void InvertLayer(CVXPerlinMap& layer) { InvertKernel(layer.GetValues(), LayerCells(layer)); }

TErrorId LevelizeLayer(CVXPerlinMap& layer, i32 levels) {
  if (levels < 1) return ERR_BADPARAMS;
  LevelizeKernel(layer.GetValues(), LayerCells(layer), 1.0f / static_cast<float>(levels));
  return nullptr;
}

namespace {

ZV_CELL_KERNEL void BlurCells(CVXPerlinMap& out, const CVXPerlinMap& src, i32 n, i32 radius) {
  // Past the side every window holds the whole row or column.
  const i32 r = std::min(radius, n);
  // Rows leave the window after the output row above them is written, so a
  // blur in place reads from a copy.
  std::vector<float> copy;
  const float* values = src.GetValues();
  if (&out == &src) {
    copy.assign(values, values + static_cast<size_t>(n) * n);
    values = copy.data();
  }
  auto row = [&](i32 y) { return values + static_cast<size_t>(y) * n; };
  // Column sums of the window's rows, kept running down the grid, then a
  // running sum along each row of them; doubles keep the adds and
  // subtracts of the running sums exact enough.
  std::vector<double> columns(static_cast<size_t>(n), 0.0);
  // Primes the sums with rows 0 to r - 1. The main loop adds row y + r on reaching y, so row 0
  // starts with its full window of rows 0 to r.
  for (i32 y = 0; y < r && y < n; ++y) {
    const float* add = row(y);
    for (i32 x = 0; x < n; ++x) columns[x] += add[x];
  }
  std::vector<double> widths(static_cast<size_t>(n));
  // Windows are cut at the grid's edges, so the divisor varies: with n = 5 and r = 1, column 0 has
  // width 2 and column 2 has width 3.
  for (i32 x = 0; x < n; ++x) widths[x] = std::min(x + r, n - 1) - std::max(x - r, 0) + 1;
  for (i32 y = 0; y < n; ++y) {
    if (y + r < n) {
      const float* add = row(y + r);
      for (i32 x = 0; x < n; ++x) columns[x] += add[x];
    }
    if (y - r - 1 >= 0) {
      // This row left the window and its output may already be written. The subtraction has to see
      // the same values that were added, or the error would stay in all later sums.
      const float* sub = row(y - r - 1);
      for (i32 x = 0; x < n; ++x) columns[x] -= sub[x];
    }
    const double height = std::min(y + r, n - 1) - std::max(y - r, 0) + 1;
    float* line = out.At(0, static_cast<u32>(y));
    double run = 0.0;
    for (i32 x = 0; x < r && x < n; ++x) run += columns[x];
    for (i32 x = 0; x < n; ++x) {
      if (x + r < n) run += columns[x + r];
      if (x - r - 1 >= 0) run -= columns[x - r - 1];
      line[x] = static_cast<float>(run / (widths[x] * height));
    }
  }
}

}  // namespace

TErrorId BlurLayer(CVXPerlinMap& out, const CVXPerlinMap& src, i32 radius) {
  if (radius < 0) return ERR_BADPARAMS;
  if (out.GetSize() != src.GetSize()) return ERR_UNKNOWN;
  const i32 n = static_cast<i32>(src.GetSize());
  if (n == 0) return nullptr;
  BlurCells(out, src, n, radius);
  return nullptr;
}
