#pragma once

// The small map view the terrain targets draw, and the cells whose types it
// reads: a tile's corners lie up to a tile right of and below its pixels, and
// the map rows drawn reach 415 units below those the view's last row shows
// (raised ground can reach up into it). The types of other cells never show.
#include <cstddef>
#include <cstdint>

#include "engine/world/TerrainGrids.h"

inline constexpr i32 FUZZ_VIEW_RIGHT = 127;
inline constexpr i32 FUZZ_VIEW_BOTTOM = 95;
inline constexpr u32 FUZZ_TYPE_COLUMNS = FUZZ_VIEW_RIGHT / 64 + 2;
inline constexpr u32 FUZZ_TYPE_ROWS = (((FUZZ_VIEW_BOTTOM * 362) >> 8) + 415) / 64 + 2;

// Sets the cells the view reads to types 0..typeCount-1 taken from the input.
inline void FuzzSetViewTypes(CVXTerrainGrids& grids, const uint8_t* data, size_t size, u32 typeCount) {
  for (u32 cy = 0; cy < FUZZ_TYPE_ROWS; ++cy) {
    for (u32 cx = 0; cx < FUZZ_TYPE_COLUMNS; ++cx) grids.SetType(cx, cy, size ? data[(cx * 7 + cy * 13) % size] % typeCount : 0);
  }
}
