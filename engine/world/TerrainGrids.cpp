#include "engine/world/TerrainGrids.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/GridCells.h"
#include "zovm/base/SyncGuard.h"

CVXTerrainGrids::CVXTerrainGrids(u32 w, u32 h)
    : heights(w, h), light(w, h), terrain(w, h), transitions(w, h), width(w), height(h == 0 ? w : h) {
  types[TERRAIN_MEDIUM_WATER].passable = 0;
  types[TERRAIN_DEEP_WATER].passable = 0;
}

void CVXTerrainGrids::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "Terrain");
  stream.PersistEmbedded(heights, "heights");
  stream.PersistEmbedded(light, "light");
  stream.PersistEmbedded(terrain, "terrain");
  stream.PersistEmbedded(transitions, "trans");
  if (!stream.loading) return;
  for (const VXGridBase* grid : {static_cast<const VXGridBase*>(&heights), static_cast<const VXGridBase*>(&light),
                                 static_cast<const VXGridBase*>(&terrain),
                                 static_cast<const VXGridBase*>(&transitions)}) {
    if (grid->GetWidth() != width || grid->GetHeight() != height) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

u32 CVXTerrainGrids::GetType(u32 column, u32 row) const { return GridGetCell(terrain, column, row); }
void CVXTerrainGrids::SetType(u32 column, u32 row, u32 type) { GridSetCell(terrain, column, row, type); }
u32 CVXTerrainGrids::GetHeight(u32 nx, u32 ny) const { return GridGetCell(heights, nx, ny); }
void CVXTerrainGrids::SetHeight(u32 nx, u32 ny, u32 h) { GridSetCell(heights, nx, ny, h); }
u32 CVXTerrainGrids::GetLight(u32 nx, u32 ny) const { return GridGetCell(light, nx, ny); }
void CVXTerrainGrids::SetLight(u32 nx, u32 ny, u32 l) { GridSetCell(light, nx, ny, l); }
