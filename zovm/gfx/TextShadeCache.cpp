/*
 * Builds and caches lookup tables that blend a text colour into surface pixels at eight coverage
 * levels. A request is reduced to a packed colour and a pixel type, tried against the last table
 * used, then against all entries; on a miss the entry with the lowest stamp is rebuilt by the
 * builder for that type. Stamps come from one running counter, and 0 marks a free entry. A
 * returned pointer holds only until its entry is rebuilt or the cache is cleared or destroyed.
 */
#include "zovm/gfx/TextShadeCache.h"

#include "zovm/base/ScopedMemory.h"

TextShadeCache* g_TextShadeCache = nullptr;

void CreateTextShadeCache() {
  if (!g_TextShadeCache) g_TextShadeCache = new TextShadeCache();
}

void DestroyTextShadeCache() {
  delete g_TextShadeCache;
  g_TextShadeCache = nullptr;
}

namespace {

constexpr u32 LEVELS = 8;

u32 ColourKey(const u8* colour) { return u32{colour[0]} | u32{colour[1]} << 8 | u32{colour[2]} << 16; }

// 8-bit channels of palette entries mix with finer rounding before the
// inverse-table lookup.
i32 MixFine(i32 v, i32 t, i32 level, i32 scale) {
  // The scale adds fraction bits and the half before the final division rounds. From 100 to 200 at
  // level 3 with scale 32: 3200 + 1371 + 16 = 4587, and 4587 / 32 gives 143. Level 0 returns v and
  // level 7 returns t exactly.
  return (scale * v + scale * (t - v) * level / 7 + scale / 2) / scale;
}

bool Build8(u8* table, const u8* colour, CPalette* palette) {
  if (!palette || !palette->GetEntries()) return false;
  // The inverse table is built on first need; a non-null result from the build counts as failure.
  if (!palette->GetInverseTable() && palette->BuildInverseTable()) return false;
  TMemLock entries(palette->GetEntries());
  TMemLock inverse(palette->GetInverseTable());
  if (!entries || !inverse) return false;
  const u32 count = palette->GetCount();
  for (u32 index = 0; index < 256; ++index) {
    // Indices past the palette's count are mixed as black, so all 256 rows of the table are
    // filled.
    u32 entry = 0;
    if (index < count) {
      const u8* e = entries.Get() + 4 * index;
      entry = u32{e[0]} | u32{e[1]} << 8 | u32{e[2]} << 16;
    }
    for (i32 level = 0; level < static_cast<i32>(LEVELS); ++level) {
      const i32 blue = MixFine(entry & 0xFF, colour[0], level, 32);
      const i32 green = MixFine((entry >> 8) & 0xFF, colour[1], level, 32);
      const i32 red = MixFine((entry >> 16) & 0xFF, colour[2], level, 1024);
      // The inverse table is indexed by a 15-bit 5-5-5 colour, hence the top five bits of each
      // mixed channel.
      table[index * LEVELS + level] = inverse.Get()[((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)];
    }
  }
  return true;
}

void Build16(u16* table, const u8* colour, bool is565) {
  const i32 red = colour[2] >> 3;
  const i32 green = is565 ? colour[1] >> 2 : colour[1] >> 3;
  const i32 blue = colour[0] >> 3;
  const i32 redShift = is565 ? 11 : 10;
  const u32 greenBits = is565 ? 6 : 5;
  for (i32 r = 0; r < 32; ++r) {
    for (i32 level = 0; level < 8; ++level)
      table[r * 8 + level] = static_cast<u16>(MixChannel(r, red, level) << redShift);
  }
  // The red part takes 32 * 8 = 256 elements. Green and blue share one index, so a reader needs
  // two lookups and an OR for a whole pixel.
  u16* greenBlue = table + 256;
  const u32 count = 1u << (greenBits + 5);
  for (u32 value = 0; value < count; ++value) {
    const i32 g = static_cast<i32>(value >> 5);
    const i32 b = static_cast<i32>(value & 0x1F);
    for (i32 level = 0; level < 8; ++level) {
      greenBlue[value * 8 + level] = static_cast<u16>(MixChannel(g, green, level) << 5 | MixChannel(b, blue, level));
    }
  }
}

void Build24(u8* table, const u8* colour) {
  const i32 targets[3] = {colour[2], colour[1], colour[0]};  // red, green, blue parts
  for (i32 part = 0; part < 3; ++part) {
    for (i32 level = 0; level < 8; ++level) {
      for (i32 value = 0; value < 256; ++value) {
        // Each part holds 8 levels of 256 values, 2048 bytes; one level's values lie together.
        table[part * 2048 + level * 256 + value] = static_cast<u8>(MixChannel(value, targets[part], level));
      }
    }
  }
}

}  // namespace

// Sizes must match what the builders write: for 5-5-5, 32 * 8 red and 1024 * 8 green-blue values
// of two bytes give 512 + 16384.
u32 TextShadeCache::TableSize(TPixelType type) {
  switch (type) {
    case PIXEL_PAL8:
      return 2048;
    case PIXEL_555:
      return 512 + 16384;
    case PIXEL_565:
      return 512 + 32768;
    case PIXEL_24:
    case PIXEL_32:
      return 6144;
    default:
      return 0;
  }
}

const void* TextShadeCache::Get(const u8* colour, TPixelType type, CPalette* palette) {
  // 24-bit and 32-bit surfaces share one table.
  const TPixelType keyType = type == PIXEL_32 ? PIXEL_24 : type;
  const u32 size = TableSize(keyType);
  if (size == 0) return nullptr;
  const u32 key = ColourKey(colour);
  // The stamp need not rise here, as the last table used already has the highest one.
  if (last && last->colour == key && last->type == keyType) return last->table.data();
  TEntry* found = nullptr;
  for (TEntry& entry : entries) {
    if (entry.stamp != 0 && entry.colour == key && entry.type == keyType) {
      found = &entry;
      break;
    }
  }
  if (!found) {
    TEntry* oldest = &entries[0];
    for (TEntry& entry : entries) {
      if (entry.stamp < oldest->stamp) oldest = &entry;
    }
    // Freed before the build, so a failed 8-bit build leaves an entry that no search matches and
    // that is reused first.
    oldest->stamp = 0;
    oldest->table.assign((size + 1) / 2, 0);
    u8* bytes = reinterpret_cast<u8*>(oldest->table.data());
    switch (keyType) {
      case PIXEL_PAL8:
        if (!Build8(bytes, colour, palette)) {
          oldest->table.clear();
          return nullptr;
        }
        break;
      case PIXEL_555:
        Build16(oldest->table.data(), colour, false);
        break;
      case PIXEL_565:
        Build16(oldest->table.data(), colour, true);
        break;
      default:
        Build24(bytes, colour);
        break;
    }
    oldest->colour = key;
    oldest->type = keyType;
    found = oldest;
  }
  found->stamp = ++counter;
  last = found;
  return found->table.data();
}

void TextShadeCache::Clear() {
  // The counter runs on, so later stamps stay above earlier ones.
  for (TEntry& entry : entries) entry = TEntry{};
  last = nullptr;
}

u32 TextShadeCache::GetStamp(const u8* colour, TPixelType type) const {
  const TPixelType keyType = type == PIXEL_32 ? PIXEL_24 : type;
  for (const TEntry& entry : entries) {
    if (entry.stamp != 0 && entry.colour == ColourKey(colour) && entry.type == keyType) return entry.stamp;
  }
  return 0;
}
