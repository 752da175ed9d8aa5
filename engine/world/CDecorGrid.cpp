/*
 * Looks up and stores packed decoration cells by map point, and fills the global table of
 * decoration types from an INI file. LoadDecorTypes skips the work when the wanted season is
 * already in place; otherwise it parses the file and hands it to SetDecorTypes, which rebuilds the
 * table and records the season. SetDecorTypes loads entities through g_WorldEntities, so that
 * service must be set up first.
 */
#include "engine/world/CDecorGrid.h"

#include <algorithm>
#include <cstring>

#include "engine/world/CVXMap.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "zovm/file/CHashIni.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

TDecorTypes g_DecorTypes;

// A word covers 128 units of x, its low half the even cell and its high half the odd one. Point
// (200, 70) is in row 1, word 1 of that row, and cell 3 is odd, so the shift is 16.
void CDecorGrid::CellRef(i32 x, i32 y, u32& word, u32& shift) const {
  word = static_cast<u32>(y / 64) * GetRowStride() + static_cast<u32>(x / 128);
  shift = (x / 64) % 2 ? 16 : 0;
}

u32 CDecorGrid::Get(i32 x, i32 y) const { return GridGetAt(*this, x, y); }
void CDecorGrid::Set(i32 x, i32 y, u32 value) { GridSetAt(*this, x, y, value); }

TErrorId CDecorGrid::LoadFile(CFile& file) { return ReadSizedGridFile(file, *this, CVXMap::MAX_SIZE); }

TErrorId LoadDecorTypes(const char* path, i32 season) {
  TDecorTypes& t = g_DecorTypes;
  if (t.loaded && t.season == season) return nullptr;
  t.entities.fill(nullptr);
  t.forest.fill(0);
  CHashIni ini(64, 16);
  if (TErrorId err = ini.Load(path)) {
    GetLog().PrintLine("Coudn't load: %s", path);
    return err;
  }
  SetDecorTypes(ini, season);
  return nullptr;
}

bool IsForestEntityName(const char* name) {
  if (!name) return false;
  // A plain substring test: "oak_tree" matches, "TREE" does not.
  for (const char* word : {"tree", "Tree", "bush", "Bush"}) {
    if (std::strstr(name, word)) return true;
  }
  return false;
}

void SetDecorTypes(const CHashIni& ini, i32 season) {
  TDecorTypes& t = g_DecorTypes;
  t.entities.fill(nullptr);
  t.forest.fill(0);
  static constexpr const char* SEASON_KEYS[4] = {"Entity", "Entity_spring", "Entity_autumn", "Entity_winter"};
  t.maxType = 0;
  t.typeOrder.clear();
  CCrtRandom random;
  u32 sections = 0;
  for (TIniSection* s = ini.GetFirstSection(); s && sections < 256; s = CHashIni::GetNext(s), ++sections) {
    const char* name = CHashIni::GetSectionName(s);
    // A season outside 0..3 uses the plain "Entity" key, and so does a section without a name for
    // its season.
    const char* entityName = ini.GetString(name, SEASON_KEYS[season >= 0 && season < 4 ? season : 0]);
    if (!entityName) entityName = ini.GetString(name, "Entity");
    TVXEntityDesc* entity = entityName ? g_WorldEntities->LoadEntity(entityName) : nullptr;
    if (!entity) {
      GetLog().PrintLine("Coudn't load: %s", entityName ? entityName : "");
      continue;
    }
    i32 type = 0;
    (void)ini.GetInt(name, "type", type);
    // Type 0 means no decoration in a grid cell, so it cannot name a type.
    if (type < 1 || type > 255) continue;
    const u32 index = static_cast<u32>(type);
    t.entities[index] = entity;
    t.typeOrder.push_back(index);
    // All three seasonal names are examined, not just the season being loaded, so a type counts as
    // forest even if only its winter name says so.
    for (i32 k = 1; k < 4; ++k) {
      const char* seasonal = ini.GetString(name, SEASON_KEYS[k]);
      if (!seasonal) seasonal = ini.GetString(name, "Entity");
      if (seasonal && IsForestEntityName(seasonal)) t.forest[index] = 1;
    }
    if (const char* v = ini.GetString(name, "Name")) t.names[index] = v;
    if (const char* v = ini.GetString(name, "Group")) t.groups[index] = v;
    if (const char* v = ini.GetString(name, "SubGroup")) t.subGroups[index] = v;
    u32 duration = 0;
    for (const TVXEntityDesc::TAnim& anim : entity->anims) {
      if (anim.present) {
        duration = anim.duration;
        break;
      }
    }
    // Each type gets 64 random phases drawn from the duration of its first present animation;
    // without a duration they are all 0.
    for (u32& phase : t.animPhases[index]) phase = duration ? static_cast<u32>(random.Range(0, static_cast<i32>(duration))) : 0;
    t.maxType = std::max(t.maxType, index);
  }
  // Set last; these two fields are what LoadDecorTypes tests to return early.
  t.loaded = true;
  t.season = season;
}

void InvalidateVisibleObjects() {
  g_WorldVisibles->InvalidateAllVisibles();
}
