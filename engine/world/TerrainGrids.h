#pragma once

#include <array>

#include "engine/core/VXGrid.h"

// Terrain types with a fixed meaning: 11 shallow, 12 medium, 13 deep water.
inline constexpr u32 TERRAIN_SHALLOW_WATER = 11;
inline constexpr u32 TERRAIN_MEDIUM_WATER = 12;
inline constexpr u32 TERRAIN_DEEP_WATER = 13;
// Light of flat ground.
inline constexpr u32 LIGHT_FLAT = 16;

// What passability reads of a terrain type.
struct TTerrainType {
  u8 passable = 1;
  u8 passableWater = 0;
};

// The terrain's grids: heights and light per 32-unit node (8 bits), terrain
// types per 64-unit cell (8 bits) and transition marks per 64-unit cell (4
// bits), and the passability values of the types. The terrain view draws
// them; the world shapes them. Persisted embedded as four grids.
class CVXTerrainGrids : public CVXPersistent {
  ZV_CLASS(CVXTerrainGrids, CVXPersistent)

 public:
  CVXTerrainGrids(u32 width, u32 height);
  CVXTerrainGrids(const CVXTerrainGrids&) = delete;
  CVXTerrainGrids& operator=(const CVXTerrainGrids&) = delete;

  // Tag "Terrain": "heights", "light", "terrain", "trans". A load whose
  // grids differ in size from the map's throws INVALIDFORMAT.
  void Persist(CVXPersistStream& stream) override;

  // Terrain type of the 64-unit cell (column, row); the caller keeps it inside.
  u32 GetType(u32 column, u32 row) const;
  u32 GetTypeAt(i32 x, i32 y) const { return GetType(static_cast<u32>(x) / 64, static_cast<u32>(y) / 64); }
  void SetType(u32 column, u32 row, u32 type);
  // Height and light of the 32-unit node.
  u32 GetHeight(u32 nx, u32 ny) const;
  void SetHeight(u32 nx, u32 ny, u32 h);
  u32 GetLight(u32 nx, u32 ny) const;
  void SetLight(u32 nx, u32 ny, u32 l);
  u32 GetWidth() const { return width; }
  u32 GetHeightUnits() const { return height; }
  // Terrain height at a map point: 0 outside; bilinear between the 32-unit
  // nodes, a node past the last one repeating its neighbour.
  i32 HeightAt(i32 x, i32 y) const;
  // Counts the writes of the grids (the setters, a load, NoteWrites): a
  // picture drawn at one count shows older ground once the count moved on.
  // Derived: neither saved nor hashed.
  u64 GetWriteCount() const { return writes; }
  // For writers that fill the grids' data themselves (the map files' reader).
  void NoteWrites() { ++writes; }

  VXGrid<32, 8> heights;
  VXGrid<32, 8> light;
  VXGrid<64, 8> terrain;
  VXGrid<64, 4> transitions;
  // Land passable; 12 and 13 (medium and deep water) not; 13 is the
  // "passable_water" of the ships, open but at the edges of its cells.
  std::array<TTerrainType, 256> types;

 private:
  u32 width;
  u32 height;
  u64 writes = 0;
};

// Terrain type of a flat 64-unit cell in the developer's flat-ground view.
inline constexpr u32 TERRAIN_FLAT_MARK = 11;
// The developer's flat-ground view: each 64-unit cell becomes
// TERRAIN_FLAT_MARK where its sampled height node equals its west, north and
// north-west neighbours, else 0 (the later sample of a cell decides); the
// outermost nodes are left out. Maps below 96 units stay.
void MarkFlatTerrain(CVXTerrainGrids& terrain);
