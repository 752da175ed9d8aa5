/*
 * Turns a palette and its draw effects into a 256-entry 5-5-5 colour table and keeps the results
 * for reuse. Get looks the key up in hash buckets; a hit becomes the newest entry, while a miss
 * takes an unused entry or evicts the oldest and has Build fill it. Each entry in use sits in two
 * structures at once, its bucket chain and the list from newest to oldest, so both must change
 * together. Reset and DumpStats empty both.
 */
#include "engine/render/CPaletteShaderCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "engine/render/Colours.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

std::unique_ptr<CPaletteShaderCache> g_PaletteShaderCache;

namespace {

constexpr i32 TABLE_ENTRIES = 256;

struct TChannels {
  i32 r, g, b;
};

// Five bits per channel, red highest; bit 15 is ignored, and Join leaves it clear.
TChannels Split(u16 v) { return {(v >> 10) & 31, (v >> 5) & 31, v & 31}; }
u16 Join(i32 r, i32 g, i32 b) {
  return static_cast<u16>(std::clamp(r, 0, 31) << 10 | std::clamp(g, 0, 31) << 5 | std::clamp(b, 0, 31));
}

// Brightening by a strength of 0..8 eighths of 40 % of the way to white.
i32 Brighten(i32 c, i32 strength) { return c + (strength * ((31 - c) * 40 / 100)) / 8; }

// Tints only near-grey colours brighter than 8; others, and levels below 6, pass unchanged. Grey
// 16,16,16 becomes 22,23,25 at levels 6 to 11, 20,15,10 at 12 to 17 and 21,18,8 from 18 on.
u16 LevelTint(u16 v, i32 level) {
  const TChannels c = Split(v);
  const float luminance = 0.212f * float(c.r) + 0.715f * float(c.g) + 0.0721f * float(c.b);
  const float dr = float(c.r) - luminance;
  const float dg = float(c.g) - luminance;
  const float db = float(c.b) - luminance;
  if (!(luminance > 8.0f) || !(std::sqrt(dr * dr + dg * dg + db * db) < 2.0f)) return v;
  if (level < 6) return v;
  if (level < 12) {
    // The cut-offs sit where the product would pass 31: red 22 gives 30, red 23 would give 32.
    return Join(c.r > 22 ? 31 : c.r * 45 / 32, c.g > 21 ? 31 : c.g * 95 / 64, c.b >= 21 ? 31 : c.b * 400 / 256);
  }
  if (level < 18) return Join(c.r > 25 ? 31 : c.r * 5 / 4, c.g * 240 / 256, c.b * 170 / 256);
  return Join(c.r > 24 ? 31 : c.r * 85 / 64, c.g > 27 ? 31 : c.g * 75 / 64, c.b * 140 / 256);
}

}  // namespace

CPaletteShaderCache::CPaletteShaderCache()
    : index(BUCKETS, nullptr), entries(std::make_unique<TEntry[]>(CAPACITY)) {
  for (i32 slot = 0; slot < PLAYER_SLOTS; ++slot) {
    MakeColourShades(ColourTo555(g_PlayerColors[slot % PLAYER_COLOR_COUNT]), playerShades[slot]);
  }
}

CPaletteShaderCache::~CPaletteShaderCache() = default;

void CPaletteShaderCache::SetPlayerShades(i32 slot, const u16* shades) {
  if (slot < 0 || slot >= PLAYER_SLOTS || !shades) return;
  std::memcpy(playerShades[slot], shades, sizeof playerShades[slot]);
}

const u16* CPaletteShaderCache::GetPlayerShades(i32 slot) const {
  return slot >= 0 && slot < PLAYER_SLOTS ? playerShades[slot] : nullptr;
}

u32 CPaletteShaderCache::Hash(const TKey& key) {
  const u32 palette = static_cast<u32>(reinterpret_cast<std::uintptr_t>(key.palette));
  // The count is left out of the hash, which is harmless because Get compares whole keys within
  // the bucket.
  const u32 h = static_cast<u32>(key.params[3]) ^ static_cast<u32>(key.params[2]) ^ static_cast<u32>(key.params[1]) ^
                static_cast<u32>(key.params[0]) ^ key.kinds ^ palette;
  return h % BUCKETS;
}

// Takes the entry out of the usage list only, moving newest or oldest along when it stood at an
// end. The bucket chain is left alone, so a hit can be reordered without touching the index.
void CPaletteShaderCache::Unlink(TEntry* entry) {
  if (entry->newer) entry->newer->older = entry->older;
  if (entry->older) entry->older->newer = entry->newer;
  if (newest == entry) newest = entry->older;
  if (oldest == entry) oldest = entry->newer;
  entry->newer = entry->older = nullptr;
}

// The entry must be outside the list, either fresh or just unlinked, since its old neighbours are
// overwritten without being told.
void CPaletteShaderCache::MakeNewest(TEntry* entry) {
  entry->older = newest;
  entry->newer = nullptr;
  if (newest) newest->newer = entry;
  newest = entry;
  if (!oldest) oldest = entry;
}

void CPaletteShaderCache::RemoveFromIndex(TEntry* entry) {
  // Walks the links rather than the entries, so the bucket head and a later entry are removed in
  // the same way. The bucket is found from the entry's key, which must still be the old one.
  for (TEntry** link = &index[Hash(entry->key)]; *link; link = &(*link)->nextInBucket) {
    if (*link == entry) {
      *link = entry->nextInBucket;
      entry->nextInBucket = nullptr;
      return;
    }
  }
}

const u16* CPaletteShaderCache::Get(const TVXDrawEffects& effects, CPalette& palette, bool playerColour) {
  if (!palette.GetCount()) return nullptr;
  // True after DumpStats, which also empties the index; both must be back before a bucket is
  // looked up.
  if (!entries) {
    entries = std::make_unique<TEntry[]>(CAPACITY);
    index.assign(BUCKETS, nullptr);
    used = 0;
    newest = oldest = nullptr;
  }
  calls += 1;
  TKey key;
  key.palette = &palette;
  key.kinds = effects.kinds;
  key.count = effects.count;
  // All parameters are copied, even those past the count, so two effect lists that differ only in
  // unused parameters get separate tables.
  std::copy(std::begin(effects.params), std::end(effects.params), key.params);
  // The flag is part of what a table shows, but a palette is always drawn
  // with one flag: it belongs to one image kind.
  TEntry** bucket = &index[Hash(key)];
  for (TEntry* entry = *bucket; entry; entry = entry->nextInBucket) {
    if (entry->key == key) {
      if (entry != newest) {
        Unlink(entry);
        MakeNewest(entry);
      }
      return entry->table;
    }
  }
  misses += 1;
  TEntry* entry;
  if (used < capacity) {
    entry = &entries[used++];
  } else {
    entry = oldest;
    // Must come before the new key is stored, which would send the search to the wrong bucket. If
    // the evicted entry led this same bucket, the head is changed in place, and the insertion
    // below reads the new head.
    RemoveFromIndex(entry);
    Unlink(entry);
  }
  // Stored before Build, which reads the effects from the entry's key.
  entry->key = key;
  Build(*entry, palette, playerColour);
  MakeNewest(entry);
  entry->nextInBucket = *bucket;
  *bucket = entry;
  return entry->table;
}

void CPaletteShaderCache::Build(TEntry& entry, CPalette& palette, bool playerColour) const {
  u16* table = entry.table;
  // A reused entry still holds its former table; clearing it leaves black beyond the end of a
  // shorter palette.
  std::fill(table, table + TABLE_ENTRIES, u16{0});
  if (!palette.Get555Table()) (void)palette.Build555Table();
  {
    TMemLock own(palette.Get555Table());
    if (own) std::memcpy(table, own.Get(), 2 * std::min<u32>(palette.GetCount(), TABLE_ENTRIES));
  }
  const i32 count = std::clamp(entry.key.count, 0, TVXDrawEffects::MAX_EFFECTS);
  for (i32 i = 0; i < count; ++i) {
    // One byte per effect, lowest first: kinds 0x0302 applies 2, then 3. Each effect works on the
    // table the previous one left, so their order matters.
    const u8 kind = static_cast<u8>(entry.key.kinds >> (8 * i));
    const i32 param = entry.key.params[i];
    switch (kind) {
      case EFFECT_PLAYER:
        // Replaces the first 64 entries outright, dropping what earlier effects did to them; the
        // other 192 stay.
        if (playerColour && param >= 0 && param < PLAYER_SLOTS) std::memcpy(table, playerShades[param], 2 * SHADES);
        break;
      case EFFECT_BRIGHTEN: {
        const i32 strength = std::clamp(param, 0, 8);
        for (i32 k = 0; k < TABLE_ENTRIES; ++k) {
          const TChannels c = Split(table[k]);
          // Channel 11 at strength 4 gains 4 * 8 / 8 and becomes 15.
          table[k] = Join(Brighten(c.r, strength), Brighten(c.g, strength), Brighten(c.b, strength));
        }
        break;
      }
      case EFFECT_RED_FLASH: {
        const i32 strength = std::clamp(param, 0, 8);
        for (i32 k = 0; k < TABLE_ENTRIES; ++k) {
          const TChannels c = Split(table[k]);
          // Only red moves, by up to 75 % of its way to 31: red 11 at strength 8 becomes 26.
          table[k] = Join(c.r + (strength * ((31 - c.r) * 75 / 100)) / 8, c.g, c.b);
        }
        break;
      }
      case EFFECT_RECOLOUR:
        MakeColourShades(static_cast<u16>(param & 0x7FFF), table);
        break;
      case EFFECT_LEVEL_TINT:
        for (i32 k = 0; k < TABLE_ENTRIES; ++k) table[k] = LevelTint(table[k], param);
        break;
      default:
        break;
    }
  }
}

void CPaletteShaderCache::Reset() {
  index.assign(BUCKETS, nullptr);
  // Frees the old tables, so pointers that Get returned earlier must not be used after this.
  entries = std::make_unique<TEntry[]>(CAPACITY);
  used = 0;
  newest = oldest = nullptr;
}

std::string CPaletteShaderCache::FormatStats() const {
  char line[128];
  std::string text = "\n[STAT] Palette Shader Cache:\n";
  if (used == capacity) {
    std::snprintf(line, sizeof line, "  Cache used at maximum capacity (%d entries)\n", capacity);
  } else {
    std::snprintf(line, sizeof line, "  %d (of %d) entries was used\n", used, capacity);
  }
  text += line;
  if (calls > 0) {
    // The counters are doubles, so the share keeps its fraction: 3 misses in 200 calls print 1.50.
    std::snprintf(line, sizeof line, "  %0.2f%% cache misses/calls\n", misses * 100 / calls);
    text += line;
  }
  return text;
}

void CPaletteShaderCache::DumpStats() {
  entries.reset();
  newest = oldest = nullptr;
  // Has to run before used is cleared, since the text reports it. The call and miss counters are
  // not reset and go on counting if the cache is used again.
  DebugTrace("%s", FormatStats().c_str());
  index.clear();
  used = 0;
}
