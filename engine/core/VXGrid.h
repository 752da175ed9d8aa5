#pragma once

#include "engine/core/CVXPersistStream.h"

// The packed grid of the game world: a rectangle of map units cut into square
// cells of `cell` units, each cell `bits` bits wide, stored row after row with
// each row rowStride 32-bit words long. Grids are persisted embedded in their
// owner as the record "DIRG", cell size, bits per cell, width, height
// (little-endian u32 each, the raw block "gridheader"), then the cells (the
// raw block "griddata"), inside the tag "VXGrid". A grid has no class number
// and answers with the CVXPersistent word.
//
// The shared part; the instances differ only in their two constants.
class VXGridBase : public CVXPersistent {
 public:
  ~VXGridBase() override;
  VXGridBase(const VXGridBase&) = delete;
  VXGridBase& operator=(const VXGridBase&) = delete;

  // Data bytes for a grid of these measures, in 64 bits (a stream may hold any).
  static u64 DataSize(u32 cell, u32 bits, u32 width, u32 height);

  u8* GetData() const { return data; }
  u32 GetDataSize() const { return dataSize; }
  u32 GetWidth() const { return width; }
  u32 GetHeight() const { return height; }
  u32 GetRowStride() const { return rowStride; }
  i32 GetLastColumn() const { return lastColumn; }
  i32 GetLastRow() const { return lastRow; }

 protected:
  // The blank grid that loading fills: no cells, last column and row -1.
  VXGridBase() = default;
  // A grid of zeroed cells; a height of 0 takes the width. When the cells
  // cannot be allocated the grid stays blank.
  VXGridBase(u32 cell, u32 bits, u32 width, u32 height);
  // Saving or loading. Loading throws BADFILEFORMAT for another magic and
  // INVALIDFORMAT for another cell size or bit depth (the grid is then
  // unchanged), or for measures whose data cannot exist.
  void PersistGrid(CVXPersistStream& stream, u32 cell, u32 bits);
  // Sets the measures and a fresh zeroed allocation of their data size;
  // INVALIDFORMAT for measures whose data cannot exist, ALLOCFAIL (the grid
  // unchanged) when the memory cannot be had.
  [[nodiscard]] TErrorId Allocate(u32 cell, u32 bits, u32 newWidth, u32 newHeight);

 private:
  void Release();

  u8* data = nullptr;  // 32-byte aligned inside allocation
  void* allocation = nullptr;
  u32 dataSize = 0;
  u32 width = 0;
  u32 height = 0;
  u32 rowStride = 0;
  i32 lastColumn = -1;
  i32 lastRow = -1;
};

template <u32 CELL, u32 BITS>
class VXGrid : public VXGridBase {
  static_assert(CELL > 0 && BITS > 0 && BITS <= 32, "a cell has a size and 1 to 32 bits");

 public:
  static constexpr u32 CELL_SIZE = CELL;
  static constexpr u32 BITS_PER_CELL = BITS;

  VXGrid() = default;
  VXGrid(u32 newWidth, u32 newHeight) : VXGridBase(CELL, BITS, newWidth, newHeight) {}

  // New measures with zeroed cells (see Allocate).
  [[nodiscard]] TErrorId Resize(u32 newWidth, u32 newHeight) { return Allocate(CELL, BITS, newWidth, newHeight); }

  void Persist(CVXPersistStream& stream) override { PersistGrid(stream, CELL, BITS); }
};
