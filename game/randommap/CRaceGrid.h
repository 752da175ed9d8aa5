#pragma once

#include "engine/core/VXGrid.h"

class CFile;

// The generator's race territory: for each 128 x 128 map units the people
// (0..3) whose trees and terrain the cell takes, two bits a cell. Persisted as
// the grid block with cell size 128 and 2 bits.
class CRaceGrid : public VXGrid<128, 2> {
 public:
  CRaceGrid() = default;
  CRaceGrid(u32 gridWidth, u32 gridHeight) : VXGrid<128, 2>(gridWidth, gridHeight) {}

  // The people of the cell of a map point inside the grid.
  u32 Get(i32 x, i32 y) const;
  void Set(i32 x, i32 y, u32 people);
};

// The terrain types of a settlement layouts map: a grid file of 64-unit cells
// of 8 bits whose measures the grid takes (sides up to the largest map). The
// grid keeps its old cells on any failure (see ReadGridFileCells).
[[nodiscard]] TErrorId LoadTerrainGridFile(VXGrid<64, 8>& grid, CFile& file);
