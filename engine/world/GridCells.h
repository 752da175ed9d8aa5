#pragma once

#include <cstring>

#include "engine/core/VXGrid.h"

// Cell access of packed grids by cell column and row (not map units). Cells
// are packed from the low bits of little-endian 32-bit words; callers keep
// column and row inside the grid.
template <u32 CELL, u32 BITS>
inline u32 GridGetCell(const VXGrid<CELL, BITS>& grid, u32 column, u32 row) {
  const u32 bit = column * BITS;
  u32 word;
  std::memcpy(&word, grid.GetData() + (static_cast<size_t>(row) * grid.GetRowStride() + bit / 32) * 4, 4);
  if constexpr (BITS == 32) {
    return word;
  } else {
    return (word >> (bit % 32)) & ((1u << BITS) - 1);
  }
}

template <u32 CELL, u32 BITS>
inline void GridSetCell(VXGrid<CELL, BITS>& grid, u32 column, u32 row, u32 value) {
  const u32 bit = column * BITS;
  u8* at = grid.GetData() + (static_cast<size_t>(row) * grid.GetRowStride() + bit / 32) * 4;
  u32 word;
  std::memcpy(&word, at, 4);
  if constexpr (BITS == 32) {
    word = value;
  } else {
    const u32 mask = ((1u << BITS) - 1) << (bit % 32);
    word = (word & ~mask) | ((value << (bit % 32)) & mask);
  }
  std::memcpy(at, &word, 4);
}

// Writers through a cell reference (the word and the bit shift of a cell, as
// CDecorGrid::CellRef gives them): the cell's bits are cleared, then the
// value is OR-ed in at the shift.
inline void SetCell2(u32& word, u32 shift, u32 value) { word = (word & ~(3u << shift)) | ((value & 3u) << shift); }
inline void SetCell16(u32& word, u32 shift, u32 value) {
  word = (word & ~(0xFFFFu << shift)) | ((value & 0xFFFFu) << shift);
}

// Cell of a map point; the point must lie inside the grid.
template <u32 CELL, u32 BITS>
inline u32 GridGetAt(const VXGrid<CELL, BITS>& grid, i32 x, i32 y) {
  return GridGetCell(grid, static_cast<u32>(x) / CELL, static_cast<u32>(y) / CELL);
}
template <u32 CELL, u32 BITS>
inline void GridSetAt(VXGrid<CELL, BITS>& grid, i32 x, i32 y, u32 value) {
  GridSetCell(grid, static_cast<u32>(x) / CELL, static_cast<u32>(y) / CELL, value);
}
template <u32 CELL, u32 BITS>
inline bool GridContains(const VXGrid<CELL, BITS>& grid, i32 x, i32 y) {
  return x >= 0 && y >= 0 && static_cast<u32>(x) < grid.GetWidth() && static_cast<u32>(y) < grid.GetHeight();
}
