#pragma once

#include "game/randommap/CVXTerrainMix.h"

class CRaceGrid;
class CVXPerlinMap;
class CVXTerrainGrids;

// Terrain types of the generator's painting.
inline constexpr u32 TERRAIN_UNPAINTED = 15;
inline constexpr u32 TERRAIN_SHORE = 5;
// What a people without terrain ids in the mix paints.
inline constexpr u32 TERRAIN_MIX_FALLBACK = 3;

// Every 64-unit terrain cell becomes unpainted (15).
void ClearTerrainTypes(CVXTerrainGrids& terrain);

// Paints from a layer: each layer cell (column j, row i) stands for the
// 32-unit height cell at (32 j, 32 i); where its 64-unit terrain cell is still
// unpainted, low <= value <= high and, when flatOnly, its height equals its
// west and north neighbours', the terrain cell becomes base + q, q the
// value's band of `levels` equal bands between low and high.
void PaintTerrainByLevel(CVXTerrainGrids& terrain, const CVXPerlinMap& layer, u32 base, i32 levels, float low,
                         float high, bool flatOnly);

// Every still unpainted cell takes its people's band (race territory) of
// the layer's value at the cell, scaled to 0..1000. BADPARAMS, nothing
// painted, when the race grid does not cover the map.
[[nodiscard]] TErrorId ApplyTerrainMix(CVXTerrainGrids& terrain, const CVXPerlinMap& layer, const CRaceGrid& races,
                     const TTerrainMix& mix);

// Cells of type `type` with another type within `reach` cells (the square
// around them, clipped) become `newType`, all at once. "Unknown error" and
// nothing changed for types above 15 or a reach above 16.
[[nodiscard]] TErrorId MarkTerrainEdge(CVXTerrainGrids& terrain, u32 newType, u32 type, u32 reach);

// Cells of `type` off the grid's outer ring with any of the three types in
// their 3 x 3 neighbourhood become `newType`, row by row, each change seen by
// the cells after it.
void ReplaceNextTo(CVXTerrainGrids& terrain, u32 type, u32 newType, u32 first, u32 second, u32 third);

// The generator's last stage over cells left unpainted: water (13) where the
// base layer lies in 0..0.05 on flat ground, the peoples' mixes from the mix
// layer, shores (5) and shallows (12) along the water, then the fixed
// neighbour rules. BADPARAMS, nothing painted, when the race grid does not
// cover the map.
[[nodiscard]] TErrorId PaintRandomMapTerrain(CVXTerrainGrids& terrain, const CVXPerlinMap& base,
                                             const CVXPerlinMap& mixLayer, const CRaceGrid& races,
                                             const TTerrainMix& mix);
