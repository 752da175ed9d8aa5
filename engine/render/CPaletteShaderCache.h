#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/TVXDrawEffects.h"
#include "zovm/base/CObject.h"

class CPalette;

// The shaded 5-5-5 tables of palette images, keyed by palette and draw
// effects, the last 256 kept with least-recently-used replacement. A table
// answered by Get stays valid until a later miss reuses its entry.
class CPaletteShaderCache {
 public:
  static constexpr i32 CAPACITY = 256;
  static constexpr u32 BUCKETS = 100;
  static constexpr i32 PLAYER_SLOTS = 16;
  static constexpr i32 SHADES = 64;

  // Player slots start with the shades of the player colours (slot i: colour
  // i mod 13); the game sets its own with SetPlayerShades.
  CPaletteShaderCache();
  CPaletteShaderCache(const CPaletteShaderCache&) = delete;
  CPaletteShaderCache& operator=(const CPaletteShaderCache&) = delete;
  ~CPaletteShaderCache();

  // The shaded table (256 values) of the palette under the effects; the flag
  // is set for player-colour images. Null only when the palette has no
  // entries.
  const u16* Get(const TVXDrawEffects& effects, CPalette& palette, bool playerColour);
  // Forgets every entry; the counters stay.
  void Reset();
  // Writes the statistics (FormatStats) through the developer trace and
  // frees the entries.
  void DumpStats();
  // The statistics lines: the use of the entries and the share of misses.
  std::string FormatStats() const;

  // The 64 shades a player slot's pixels get (slot 0..15); the game sets
  // them when player colours change, then resets the cache.
  void SetPlayerShades(i32 slot, const u16* shades);
  const u16* GetPlayerShades(i32 slot) const;

  i32 GetUsed() const { return used; }
  double GetCalls() const { return calls; }
  double GetMisses() const { return misses; }

 private:
  struct TKey {
    const CPalette* palette = nullptr;
    u32 kinds = 0;
    i32 count = 0;
    i32 params[TVXDrawEffects::MAX_EFFECTS] = {0, 0, 0, 0};
    bool operator==(const TKey&) const = default;
  };
  struct TEntry {
    TKey key;
    u16 table[256] = {};
    TEntry* newer = nullptr;
    TEntry* older = nullptr;
    TEntry* nextInBucket = nullptr;
  };

  static u32 Hash(const TKey& key);
  void Unlink(TEntry* entry);
  void MakeNewest(TEntry* entry);
  void RemoveFromIndex(TEntry* entry);
  void Build(TEntry& entry, CPalette& palette, bool playerColour) const;

  i32 capacity = CAPACITY;
  i32 used = 0;
  std::vector<TEntry*> index;  // bucket heads
  std::unique_ptr<TEntry[]> entries;
  TEntry* newest = nullptr;
  TEntry* oldest = nullptr;
  double calls = 0;
  double misses = 0;
  u16 playerShades[PLAYER_SLOTS][SHADES] = {};
};

// The running game's cache; null while no game runs (palette images then
// draw through their own tables).
extern std::unique_ptr<CPaletteShaderCache> g_PaletteShaderCache;

