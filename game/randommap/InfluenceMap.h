#pragma once

#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CVXMapTemplateHandler.h"

class CHashIni;
class CVXPerlinMap;

// The "RandomMap" keys of the influence map: seed and fade of each source.
struct TInfluenceSettings {
  i32 buildingSeed = 0, buildingFade = 0;
  i32 waterSeed = 0, waterFade = 0;
  i32 borderSeed = 0, borderFade = 0;
  i32 mountainSeed = 0, mountainFade = 0;
};

// Reads the eight keys, none of which has a default: NOTFOUND for a missing
// key, INVALIDFORMAT for a value that is no number, a seed outside
// -1024..1023 or a fade outside 0..7 (a fade below 0 would let influence grow
// without end), `badKey` naming the key.
[[nodiscard]] TErrorId ReadInfluenceSettings(const CHashIni& ini, TInfluenceSettings& out, std::string& badKey);

// What the influence map is built from (map units, base layer of 32-unit
// cells).
struct TInfluenceSources {
  i32 mapWidth = 0;
  i32 mapHeight = 0;
  const CVXPerlinMap* base = nullptr;
  float waterLevel = 0.0f;
  // Every object of the players' settlements.
  std::vector<TPoint> buildings;
  std::vector<TRidgeSegment> ridges;
};

// How near settlements, water, the map border and mountain ridges are: one
// 32-bit cell per 128 x 128 map units, the influence value (signed 11 bits)
// in bits 4-14 and its fade per cell (signed 4 bits) in bits 0-3; the other
// bits are kept. Influence falls by each source's fade per step away from it
// and each cell keeps the largest that reaches it. Also the grid of 32-unit
// cells whose base height is exactly 0. Every query on a map never built, or
// outside it, reports no influence.
class CInfluenceMap {
 public:
  static constexpr i32 CELL = 128;

  // Seeds the sources (border, buildings, water, ridges, a later one over
  // an earlier one) and relaxes until nothing changes. Fades are taken as
  // 0..7 and seeds as -1024..1023.
  void Build(const TInfluenceSources& sources, const TInfluenceSettings& settings);
  void Clear();

  bool IsBuilt() const { return !cells.empty(); }
  i32 GetColumns() const { return columns; }
  i32 GetRows() const { return rows; }
  i32 GetPasses() const { return passes; }
  // The smallest positive step value met while relaxing (0 when none).
  i32 GetMinStep() const { return minStep; }

  // The value and fade of the cell of a map point; 0 outside.
  i32 GetValue(i32 x, i32 y) const;
  i32 GetFade(i32 x, i32 y) const;
  u32 GetRawCell(i32 column, i32 row) const;
  void SetCell(i32 column, i32 row, i32 value, i32 fade);
  // The zero-cell byte of the 32-unit cell of (x, y); 0 outside.
  u8 IsZeroCell(i32 x, i32 y) const;

  // Rings of Manhattan distance 0, 1, .. s around the cell of (x, y) take
  // s - i * f where they are lower, until a ring changes nothing. Returns f.
  i32 StampInfluence(i32 x, i32 y, i32 s, i32 f);
  // Walks downhill from the cell of (x, y) to a cell of at most `limit`
  // (then x, y become that cell's top-left corner, unchanged when the start
  // cell is low enough); false, x and y unchanged, at a local minimum above
  // the limit or off the map.
  bool FindLowerInfluence(i32& x, i32& y, i32 limit) const;

 private:
  i32 ValueAt(i32 column, i32 row) const;
  void Seed(i32 column, i32 row, i32 value, i32 fade);
  void SeedPoint(i32 x, i32 y, i32 value, i32 fade);
  void Relax();

  std::vector<u32> cells;
  std::vector<u8> zeroCells;
  i32 columns = 0;
  i32 rows = 0;
  i32 zeroColumns = 0;
  i32 zeroRows = 0;
  i32 passes = 0;
  i32 minStep = 0;
};
