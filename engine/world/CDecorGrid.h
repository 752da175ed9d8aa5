#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/core/VXGrid.h"
#include "engine/world/Geometry.h"
#include "engine/world/WorldServices.h"

class CFile;

// The decoration grid: one 16-bit value per 64 x 64 map units, two to a
// 32-bit word. 0 is no decoration; otherwise the low byte is the type 1..255
// and the high byte k places it at (k mod 16, k / 16) x 4 units inside the
// cell. Persisted as the grid block with cell size 64 and 16 bits.
class CDecorGrid : public VXGrid<64, 16> {
 public:
  CDecorGrid() = default;
  CDecorGrid(u32 gridWidth, u32 gridHeight) : VXGrid<64, 16>(gridWidth, gridHeight) {}

  // The word index and the shift (0 or 16) of the cell of a map point.
  void CellRef(i32 x, i32 y, u32& word, u32& shift) const;
  u32 Get(i32 x, i32 y) const;
  void Set(i32 x, i32 y, u32 value);
  // Takes the measures and cells of a ".decor.grid" file (64-unit cells of
  // 16 bits, sides up to the largest map); the grid keeps its old cells on
  // any failure (see ReadGridFileCells).
  [[nodiscard]] TErrorId LoadFile(CFile& file);
};

class CHashIni;

// Offset of a decoration inside its cell: entry v >> 8 of the 16 x 16 lattice
// of 4-unit steps.
inline TPoint DecorCellOffset(u32 value) {
  const u32 k = (value >> 8) & 0xFF;
  return {static_cast<i32>((k % 16) * 4), static_cast<i32>((k / 16) * 4)};
}

// The decoration types of one season: entity, names and animation phases per
// type, the order of the file's sections and the highest type.
struct TDecorTypes {
  std::array<TVXEntityDesc*, 256> entities{};
  std::array<std::string, 256> names;
  std::array<std::string, 256> groups;
  std::array<std::string, 256> subGroups;
  std::array<std::array<u32, 64>, 256> animPhases{};
  // 1 for a type that makes a wood: one of its entity names (spring, autumn
  // and winter, each falling back to "Entity") holds "tree" or "bush", the
  // first letter small or capital.
  std::array<u8, 256> forest{};
  std::vector<u32> typeOrder;
  u32 maxType = 0;
  bool loaded = false;
  i32 season = -1;
};

// The decoration types of the game's folder.
inline constexpr const char* DECOR_TYPES_PATH = "MapObjects/decors/decors.ini";

// The program's decoration types (main thread only).
extern TDecorTypes g_DecorTypes;

// Whether an entity name names a tree or a bush: it holds "tree", "Tree",
// "bush" or "Bush".
bool IsForestEntityName(const char* name);

// Reads the types from the INI file ("Entity", "Entity_spring"/"_autumn"/
// "_winter" for seasons 1-3, "type" 1..255, "Name", "Group", "SubGroup"),
// loading each entity through g_WorldEntities->LoadEntity. Nothing when already
// loaded for the season. The INI reader's error; sections with a missing
// entity or a type outside 1..255 are skipped.
[[nodiscard]] TErrorId LoadDecorTypes(const char* path, i32 season);
// The same from an INI file already read, whatever was loaded before.
void SetDecorTypes(const CHashIni& ini, i32 season);

// Marks every visible of the map view for redrawing once (editor tools).
void InvalidateVisibleObjects();
