#pragma once

#include <functional>
#include <vector>

#include "zovm/base/Types.h"

class CRandom;

// Labels of the coast grid (one per 64-unit terrain cell): water and land
// not yet labelled, then water bodies, land masses and coast cells, each
// kind numbered upwards from its base. 32 bits leave room for every cell of
// the largest map to be a body of its own.
inline constexpr u32 COAST_WATER_CELL = 0;
inline constexpr u32 COAST_LAND_CELL = 1;
inline constexpr u32 COAST_WATER_BASE = 0x40000000;
inline constexpr u32 COAST_LAND_BASE = 0x80000000;
inline constexpr u32 COAST_CELL_BASE = 0xC0000000;

inline bool IsWaterBody(u32 label) { return label >= COAST_WATER_BASE && label < COAST_LAND_BASE; }
inline bool IsLandMass(u32 label) { return label >= COAST_LAND_BASE && label < COAST_CELL_BASE; }

struct TCoastCell {
  i32 x = 0;
  i32 y = 0;
};

// Where one land mass meets one water body.
struct TCoast {
  u32 land = 0;
  u32 water = 0;
  std::vector<TCoastCell> cells;
};

// A side x side grid of labels, row by row.
class CCoastLabels {
 public:
  // Water cells (`water` true) and land cells of a side x side grid.
  CCoastLabels(u32 gridSide, const std::vector<u8>& water);

  // Gives every 4-connected region of water its water body and every region
  // of land its land mass, in row order of their first cells, by queue
  // fills. A region of fewer than minArea cells is labelled again with the
  // next label of the other kind: a small lake joins no land mass, a small
  // island no water body, and neither makes a coast with its surroundings.
  void LabelBodies(i32 minArea);
  // The cells where a land mass meets a water body, right neighbour first,
  // else the one below (cells of the last row and column never count),
  // grouped by (land, water) in ascending order; each cell then holds
  // COAST_CELL_BASE + its coast's index. Each coast's cells are shuffled
  // with the generator (swap i with a draw of 0..i).
  std::vector<TCoast> CollectCoasts(CRandom& random);

  u32 GetSide() const { return side; }
  // The label of a cell inside the grid.
  u32 Get(i32 x, i32 y) const { return labels[Index(x, y)]; }
  // Every label, row by row.
  std::vector<u32> CopyLabels() const;

 private:
  // The grid is stored with a frame of one cell that no fill enters, so the
  // fills test no bounds.
  static constexpr u32 FRAME = 0xFFFFFFFF;
  size_t Index(i32 x, i32 y) const {
    return (static_cast<size_t>(y) + 1) * stride + static_cast<size_t>(x) + 1;
  }
  // Fills the region of `from` cells around (x, y) with `label`; its size.
  u32 Fill(i32 x, i32 y, u32 from, u32 label);

  u32 side = 0;
  u32 stride = 0;
  std::vector<u32> labels;
  std::vector<u32> queue;
};

// Places along the coasts: again and again the coast with the most cells
// left (the first on ties) gives up cells from the end of its list until
// `place` succeeds at one; then every coast loses its cells nearer to that
// one than its radius (a draw of 0..sameBound / 2 plus 3 * sameBound / 4
// for the coast used, diffBound for the others). Ends when every coast is
// empty. The number of places.
u32 PlaceAlongCoasts(std::vector<TCoast>& coasts, i32 sameBound, i32 diffBound, CRandom& random,
                     const std::function<bool(const TCoastCell&)>& place);
