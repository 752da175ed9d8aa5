#pragma once

#include <memory>
#include <vector>

#include "zovm/base/CObject.h"

class CVXPerlinMap;
class CRandom;

// The operations of the placement script on its named noise layers. Each
// answers BADPARAMS for a request that would divide by zero or never end,
// and "Unknown error" for sources that do not fit together; a refused
// operation leaves every layer as it was.

// Layers above this side are refused (a layer of 2048 x 2048 is 16 MiB).
inline constexpr u32 PLACEMENT_MAX_LAYER_SIDE = 2048;

// Layers a script no longer holds, kept for its next layers of the same side:
// a layer taken is a new one again (CVXPerlinMap::Clear), so a script sees no
// difference, but its grid is memory already in use rather than fresh pages.
// At most PLACEMENT_SPARES_PER_SIDE layers of a side are kept, without their
// working room: a layer given to a full side is freed. A pool that serves
// script after script and stands full for the sides the scripts use holds as
// many blocks after a script as before it.
inline constexpr size_t PLACEMENT_SPARES_PER_SIDE = 16;
class CPlacementLayerPool {
 public:
  CPlacementLayerPool();
  ~CPlacementLayerPool();
  CPlacementLayerPool(const CPlacementLayerPool&) = delete;
  CPlacementLayerPool& operator=(const CPlacementLayerPool&) = delete;

  // A new layer of the side, from the spares when one fits.
  std::unique_ptr<CVXPerlinMap> Take(u32 side);
  // Keeps a layer for a later Take (or frees it, see above).
  void Give(std::unique_ptr<CVXPerlinMap> layer);
  size_t GetSpareCount() const { return spare.size(); }

 private:
  std::vector<std::unique_ptr<CVXPerlinMap>> spare;
};

// The side of a script layer over a map: ((mapSize - 1) >> cellBits) + 1,
// cell bits clamped to 0..8; 0 for a map side below 1.
u32 PlacementLayerSide(i32 mapSize, i32 cellBits);

// The octave amplitudes of a new layer: a major run counted from the coarse
// end (first-major-oct) and a minor run counted from the finest octave
// (first-minor-oct), which replaces a major run given with it. Negative
// firsts give no run.
struct TLayerOctaves {
  i32 firstMajor = -1;
  i32 firstMinor = -1;
  i32 count = 0;
  float persistence = 0.0f;
};
void SetLayerOctaves(CVXPerlinMap& layer, const TLayerOctaves& octaves);

// Shares of cells pushed to the bottom (lowSurface) and the top (highSurface)
// tighten the fixed bounds below..above; with norm the range is stretched
// onto 0..1, else values are clamped into it. BADPARAMS when norm is asked
// and the bounds end equal.
struct TLayerCut {
  float lowSurface = 0.0f;
  float highSurface = 1.0f;
  float below = 0.0f;
  float above = 1.0f;
  bool norm = false;
};
[[nodiscard]] TErrorId CutLayer(CVXPerlinMap& layer, const TLayerCut& cut);

// out = coef * a + (1 - coef) * b, cell by cell. "Unknown error" for
// layers of different sides (out is not touched).
[[nodiscard]] TErrorId AddLayers(CVXPerlinMap& out, const CVXPerlinMap& a, const CVXPerlinMap& b, float coef);
// out = a * b.
[[nodiscard]] TErrorId MulLayers(CVXPerlinMap& out, const CVXPerlinMap& a, const CVXPerlinMap& b);
// out = c * a + (1 - c) * b with c a third layer.
[[nodiscard]] TErrorId CombineLayers(CVXPerlinMap& out, const CVXPerlinMap& a, const CVXPerlinMap& b,
                                     const CVXPerlinMap& c);
// v * (1 / (top - bottom)) + bottom, normalised first with norm; BADPARAMS
// for top equal to bottom.
[[nodiscard]] TErrorId ScaleLayer(CVXPerlinMap& layer, float bottom, float top, bool norm);
// v becomes 1 - v.
void InvertLayer(CVXPerlinMap& layer);
// v becomes the nearest of 0, 1/levels, 2/levels .. (halves up), at most 1.
// BADPARAMS for levels below 1.
[[nodiscard]] TErrorId LevelizeLayer(CVXPerlinMap& layer, i32 levels);
// out: each cell the mean of the source cells within radius of it that lie
// in the grid. Running sums make the cost independent of the radius: one
// pass over the rows, one over the columns. BADPARAMS for a negative radius,
// "Unknown error" for out of another side than src (out may be src).
[[nodiscard]] TErrorId BlurLayer(CVXPerlinMap& out, const CVXPerlinMap& src, i32 radius);
