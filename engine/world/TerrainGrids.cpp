/*
 * Holds a map's ground as four grids with per-type passability, and answers height queries between
 * the stored nodes. The setters and a load raise the write count, by which a drawn picture can
 * tell that it is out of date. Code that writes a grid directly has to call NoteWrites itself.
 */
#include "engine/world/TerrainGrids.h"

#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/GridCells.h"
#include "zovm/base/SyncGuard.h"

// A height of 0 makes the map square, taking the width.
CVXTerrainGrids::CVXTerrainGrids(u32 w, u32 h)
    : heights(w, h), light(w, h), terrain(w, h), transitions(w, h), width(w), height(h == 0 ? w : h) {
  types[TERRAIN_MEDIUM_WATER].passable = 0;
  types[TERRAIN_DEEP_WATER].passable = 0;
  // Deep water is the ships' terrain: open inside, closed where its cells
  // meet other terrain (the edge test of "passable_water").
  types[TERRAIN_DEEP_WATER].passableWater = 1;
}

void CVXTerrainGrids::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "Terrain");
  stream.PersistEmbedded(heights, "heights");
  stream.PersistEmbedded(light, "light");
  stream.PersistEmbedded(terrain, "terrain");
  stream.PersistEmbedded(transitions, "trans");
  if (!stream.loading) return;
  // Counted before the size check, because the grids have already been read even when the load
  // then throws.
  NoteWrites();
  for (const VXGridBase* grid : {static_cast<const VXGridBase*>(&heights), static_cast<const VXGridBase*>(&light),
                                 static_cast<const VXGridBase*>(&terrain),
                                 static_cast<const VXGridBase*>(&transitions)}) {
    if (grid->GetWidth() != width || grid->GetHeight() != height) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

i32 CVXTerrainGrids::HeightAt(i32 x, i32 y) const {
  if (x < 0 || y < 0 || static_cast<u32>(x) >= width || static_cast<u32>(y) >= height) return 0;
  const u32 nx = static_cast<u32>(x) / 32, ny = static_cast<u32>(y) / 32;
  // At the far edge the neighbour is clamped to the last node: with width 256, node 7 pairs with
  // itself and the ground stays level there.
  const u32 nx1 = std::min(nx + 1, width / 32 - 1), ny1 = std::min(ny + 1, height / 32 - 1);
  const i32 fx = x % 32, fy = y % 32;
  // Signed, since a falling slope gives a negative difference that would wrap in u32.
  const i32 h00 = static_cast<i32>(GetHeight(nx, ny)), h10 = static_cast<i32>(GetHeight(nx1, ny));
  const i32 h01 = static_cast<i32>(GetHeight(nx, ny1)), h11 = static_cast<i32>(GetHeight(nx1, ny1));
  // Multiplies before dividing to keep the fraction, then truncates toward zero: nodes 10 and 20
  // at fx 8 give 10 + 80 / 32 = 12, the reverse slope 20 - 2 = 18.
  const i32 top = h00 + (h10 - h00) * fx / 32;
  const i32 bottom = h01 + (h11 - h01) * fx / 32;
  return top + (bottom - top) * fy / 32;
}

u32 CVXTerrainGrids::GetType(u32 column, u32 row) const { return GridGetCell(terrain, column, row); }
void CVXTerrainGrids::SetType(u32 column, u32 row, u32 type) {
  GridSetCell(terrain, column, row, type);
  NoteWrites();
}
u32 CVXTerrainGrids::GetHeight(u32 nx, u32 ny) const { return GridGetCell(heights, nx, ny); }
void CVXTerrainGrids::SetHeight(u32 nx, u32 ny, u32 h) {
  GridSetCell(heights, nx, ny, h);
  NoteWrites();
}
u32 CVXTerrainGrids::GetLight(u32 nx, u32 ny) const { return GridGetCell(light, nx, ny); }
void CVXTerrainGrids::SetLight(u32 nx, u32 ny, u32 l) {
  GridSetCell(light, nx, ny, l);
  NoteWrites();
}

void MarkFlatTerrain(CVXTerrainGrids& terrain) {
  const u32 width = terrain.GetWidth();
  const u32 height = terrain.GetHeightUnits();
  // Below three nodes an axis has no inner node.
  if (width < 96 || height < 96) return;
  for (u32 ny = 1; ny + 1 < height / 32; ++ny) {
    for (u32 nx = 1; nx + 1 < width / 32; ++nx) {
      const u32 h = terrain.GetHeight(nx, ny);
      const bool flat =
          h == terrain.GetHeight(nx - 1, ny) && h == terrain.GetHeight(nx, ny - 1) && h == terrain.GetHeight(nx - 1, ny - 1);
      // Two nodes per axis share a cell, and the odd one, visited later, overwrites the even one
      // unless it is outermost: with width 128, node 1 decides column 0 and node 2 column 1. The
      // former types are lost, and each call raises the write count.
      terrain.SetType(nx / 2, ny / 2, flat ? TERRAIN_FLAT_MARK : 0);
    }
  }
}
