/*
 * Tests the cache that hands out 256-entry 5-5-5 colour tables made from a palette and a list of
 * draw effects. PaletteOf builds palettes with known colours, OwnTable copies their unchanged
 * table, and the effect cases compare what Get returns with tables computed here. The miss and
 * call counters show whether a table was found or made anew, and so which entry was evicted. The
 * last test replays a crowd of units to bound the miss rate.
 */
#include "engine/render/CPaletteShaderCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/Colours.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"

namespace {

// A palette whose 5-5-5 table holds the given values first, then grey.
std::unique_ptr<CPalette> PaletteOf(const std::vector<u16>& values) {
  auto palette = std::make_unique<CPalette>();
  EXPECT_EQ(palette->SetSize(256), nullptr);
  for (u32 i = 0; i < 256; ++i) {
    const u16 v = i < values.size() ? values[i] : 0x4210;
    // Widens each 5-bit channel to 8 bits by a shift of 3: 0x7C00 has red 31, so its entry is
    // 0xF80000. The three added bits are zero, so cutting back to 5 bits gives the same value.
    const u32 entry = (u32{(v >> 10) & 31u} << 3) << 16 | (u32{(v >> 5) & 31u} << 3) << 8 | (u32{v & 31u} << 3);
    EXPECT_EQ(palette->SetEntry(i, entry), nullptr);
  }
  EXPECT_EQ(palette->Build555Table(), nullptr);
  return palette;
}

std::vector<u16> Table(const u16* table) { return std::vector<u16>(table, table + 256); }

// The copy is made before the lock goes out of scope, so the result does not depend on the palette
// staying locked.
std::vector<u16> OwnTable(const CPalette& palette) {
  TMemLock lock(palette.Get555Table());
  return Table(lock.As<const u16>());
}

TVXDrawEffects Effects(std::initializer_list<std::pair<u8, i32>> list) {
  TVXDrawEffects effects;
  for (const auto& [kind, param] : list) effects.Add(kind, param);
  return effects;
}

}  // namespace

TEST(PaletteShaderCache, EvictsTheLeastRecentlyUsedEntry) {
  auto palette = PaletteOf({});
  CPaletteShaderCache cache;
  // Keys that differ only in a parameter beyond the effect count are apart.
  auto key = [](i32 i) {
    TVXDrawEffects effects;
    effects.params[2] = i;
    return effects;
  };
  for (i32 i = 0; i < 256; ++i) ASSERT_TRUE(cache.Get(key(i), *palette, false));
  EXPECT_EQ(cache.GetMisses(), 256);
  EXPECT_EQ(cache.GetUsed(), 256);
  // Key 0 was made first but is used again: key 1 is now the oldest.
  const u16* first = cache.Get(key(0), *palette, false);
  EXPECT_EQ(cache.GetMisses(), 256);
  cache.Get(key(256), *palette, false);
  EXPECT_EQ(cache.GetMisses(), 257);
  EXPECT_EQ(cache.Get(key(0), *palette, false), first);
  EXPECT_EQ(cache.GetMisses(), 257);
  cache.Get(key(1), *palette, false);
  EXPECT_EQ(cache.GetMisses(), 258);
  // Key 2 went for key 1; keys 3 and up stayed.
  cache.Get(key(3), *palette, false);
  EXPECT_EQ(cache.GetMisses(), 258);
  cache.Get(key(2), *palette, false);
  EXPECT_EQ(cache.GetMisses(), 259);
  // 256 calls fill the cache and six more follow, for keys 0, 256, 0, 1, 3 and 2. Hits count as
  // calls too.
  EXPECT_EQ(cache.GetCalls(), 262);
  // Another palette is another key.
  auto other = PaletteOf({});
  cache.Get(key(3), *other, false);
  EXPECT_EQ(cache.GetMisses(), 260);

  cache.Reset();
  EXPECT_EQ(cache.GetUsed(), 0);
  cache.Get(key(3), *palette, false);
  // Reset drops the entries but not the counters: the misses go on from 260.
  EXPECT_EQ(cache.GetMisses(), 261);
}

TEST(PaletteShaderCache, AppliesEachEffectKind) {
  const std::vector<u16> values = {0x0000, 0x7FFF, 0x4210, 0x7C00, 0x03E0};
  auto palette = PaletteOf(values);
  const std::vector<u16> own = OwnTable(*palette);
  u16 shades[64];
  // The largest shade, 63 * 0x111 = 0x432F, fits in 15 bits, and all 64 differ.
  for (i32 i = 0; i < 64; ++i) shades[i] = static_cast<u16>(i * 0x111);
  u16 recolour[64];
  MakeColourShades(0x03FF, recolour);

  // Takes the table by value, so the tables passed in stay unchanged for the other cases.
  auto with = [&](std::vector<u16> table, std::initializer_list<std::pair<i32, u16>> changes) {
    for (const auto& [i, v] : changes) table[i] = v;
    return table;
  };
  std::vector<u16> player = own;
  // Player and recolour shades take the first 64 entries; entries 64 to 255 keep the palette's own
  // colours.
  std::copy(shades, shades + 64, player.begin());
  std::vector<u16> recoloured = own;
  std::copy(recolour, recolour + 64, recoloured.begin());
  std::vector<u16> brightAll(256);
  for (i32 i = 0; i < 256; ++i) {
    // Moves a channel 40 percent of its way to 31, rounded down: 0 gains 1240 / 100 = 12, and 16
    // gains 600 / 100 = 6 to become 22.
    const auto up = [](i32 c) { return c + (8 * ((31 - c) * 40 / 100)) / 8; };
    const u16 v = own[i];
    brightAll[i] = static_cast<u16>(up(v >> 10 & 31) << 10 | up(v >> 5 & 31) << 5 | up(v & 31));
  }
  std::vector<u16> redAll(256);
  for (i32 i = 0; i < 256; ++i) {
    const u16 v = own[i];
    const i32 r = v >> 10 & 31;
    // Only red moves, by 75 percent of its distance to 31: 0 becomes 23 and 16 becomes 27. The
    // mask 0x3FF keeps green and blue.
    redAll[i] = static_cast<u16>((r + (8 * ((31 - r) * 75 / 100)) / 8) << 10 | (v & 0x3FF));
  }
  struct Case {
    const char* name;
    TVXDrawEffects effects;
    bool playerColour;
    std::vector<u16> want;
  };
  const Case cases[] = {
      {"nothing", {}, true, own},
      {"player slot on an index image", Effects({{EFFECT_PLAYER, 5}}), false, own},
      {"player slot 5", Effects({{EFFECT_PLAYER, 5}}), true, player},
      {"player slot out of range", Effects({{EFFECT_PLAYER, 16}}), true, own},
      {"brighten 0", Effects({{EFFECT_BRIGHTEN, 0}}), false, own},
      {"brighten 8: 0 becomes 12, 31 stays", Effects({{EFFECT_BRIGHTEN, 8}}), false,
       with(brightAll, {{0, 0x318C}, {1, 0x7FFF}})},
      {"red flash 8", Effects({{EFFECT_RED_FLASH, 8}}), false,
       with(redAll, {{0, 23 << 10}, {1, 0x7FFF}, {3, 0x7C00}, {4, 0x03E0 | 23 << 10}})},
      {"recolour", Effects({{EFFECT_RECOLOUR, 0x03FF}}), false, recoloured},
      // Grey 16 is tinted, pure colours and black are not.
      {"level 5", Effects({{EFFECT_LEVEL_TINT, 5}}), false, own},
      {"level 6", Effects({{EFFECT_LEVEL_TINT, 6}}), false, [&] {
         std::vector<u16> t = own;
         // Entry 2 and the filler from 5 to 255 hold this grey, so the tint must reach all of
         // them.
         for (u16& v : t) {
           if (v == 0x4210) v = static_cast<u16>(22 << 10 | 23 << 5 | 25);
         }
         t[1] = 0x7FFF;
         return t;
       }()},
      {"level 12", Effects({{EFFECT_LEVEL_TINT, 12}}), false, [&] {
         std::vector<u16> t = own;
         for (u16& v : t) {
           if (v == 0x4210) v = static_cast<u16>(20 << 10 | 15 << 5 | 10);
         }
         // White is tinted at this level, to (31, 29, 20), while at level 6 it stayed 0x7FFF.
         t[1] = static_cast<u16>(31 << 10 | 29 << 5 | 20);
         return t;
       }()},
      {"level 18", Effects({{EFFECT_LEVEL_TINT, 18}}), false, [&] {
         std::vector<u16> t = own;
         for (u16& v : t) {
           if (v == 0x4210) v = static_cast<u16>(21 << 10 | 18 << 5 | 8);
         }
         t[1] = static_cast<u16>(31 << 10 | 31 << 5 | 16);
         return t;
       }()},
      // Effects run in order: the recolour replaces the brightened shades.
      {"brighten then recolour", Effects({{EFFECT_BRIGHTEN, 8}, {EFFECT_RECOLOUR, 0x03FF}}), false, [&] {
         // Entries 64 to 255 stay brightened: their grey 0x4210 has become 0x5AD6, 22 in each
         // channel.
         std::vector<u16> t = brightAll;
         std::copy(recolour, recolour + 64, t.begin());
         return t;
       }()},
      {"unknown kind", Effects({{9, 3}}), true, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One cache per case: a palette belongs to one image kind, so the flag
    // is not part of the key.
    CPaletteShaderCache cache;
    // Only slot 5 gets shades, and it gets them before Get, which builds the table from them.
    cache.SetPlayerShades(5, shades);
    const u16* table = cache.Get(c.effects, *palette, c.playerColour);
    ASSERT_TRUE(table);
    EXPECT_EQ(Table(table), c.want);
  }
}

TEST(PaletteShaderCache, FormatsItsStatistics) {
  auto palette = PaletteOf({});
  CPaletteShaderCache cache;
  // With no calls yet the percentage line is left out, as there is nothing to divide by.
  EXPECT_EQ(cache.FormatStats(), "\n[STAT] Palette Shader Cache:\n  0 (of 256) entries was used\n");
  TVXDrawEffects effects;
  for (i32 i = 0; i < 3; ++i) {
    // The parameters run 0, 1, 0, so three calls make two tables and the third call is a hit: 2 /
    // 3 is 66.67%.
    effects.params[0] = i % 2;
    cache.Get(effects, *palette, false);
  }
  EXPECT_EQ(cache.FormatStats(),
            "\n[STAT] Palette Shader Cache:\n  2 (of 256) entries was used\n  66.67% cache misses/calls\n");
  for (i32 i = 0; i < 300; ++i) {
    effects.params[0] = i;
    cache.Get(effects, *palette, false);
  }
  EXPECT_NE(cache.FormatStats().find("  Cache used at maximum capacity (256 entries)\n"), std::string::npos);
  cache.DumpStats();
  // A cache dumped and still asked starts afresh.
  EXPECT_TRUE(cache.Get(effects, *palette, false));
}

// Units of twelve kinds for eight players, some selected, a few flashing
// when hit, drawn frame after frame: almost every table is found again.
TEST(PaletteShaderCache, HitsWhileDrawingUnits) {
  std::vector<std::unique_ptr<CPalette>> kinds;
  // k * 0x421 puts k in all three channels, so the palettes differ in entry 0 alone; kind 11 has
  // (11, 11, 11) there.
  for (u16 k = 0; k < 12; ++k) kinds.push_back(PaletteOf({static_cast<u16>(k * 0x421)}));
  struct TUnit {
    i32 kind, player;
    bool selected;
    i32 flash;
  };
  std::vector<TUnit> units;
  // The fixed seed gives the same units in each run. The shift by 8 drops the low bits, which
  // repeat after short periods in a generator modulo 2^32.
  u32 state = 7;
  auto next = [&state](u32 n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  for (i32 i = 0; i < 400; ++i) units.push_back({static_cast<i32>(next(12)), static_cast<i32>(next(8)), false, 0});
  CPaletteShaderCache cache;
  for (i32 frame = 0; frame < 600; ++frame) {
    // Now and then the selection changes and a unit is hit.
    if (frame % 40 == 0) {
      for (TUnit& unit : units) unit.selected = next(10) == 0;
    }
    if (frame % 25 == 0) units[next(units.size())].flash = 8;
    for (TUnit& unit : units) {
      TVXDrawEffects effects;
      effects.Add(EFFECT_PLAYER, unit.player);
      if (unit.selected) effects.Add(EFFECT_BRIGHTEN, 4);
      // The post-decrement passes 8, 7 and so on down to 1, so one hit asks for eight different
      // tables. It is over before the next hit, 25 frames later.
      if (unit.flash > 0) effects.Add(EFFECT_RED_FLASH, unit.flash--);
      ASSERT_TRUE(cache.Get(effects, *kinds[unit.kind], true));
    }
  }
  const double hitRate = 1 - cache.GetMisses() / cache.GetCalls();
  RecordProperty("hit_rate", std::to_string(hitRate));
  // 12 kinds, 8 players and selected or not make at most 192 keys without a flash, which fit the
  // 256 entries. Of the 400 * 600 = 240000 calls fewer than 12000 may miss.
  EXPECT_GT(hitRate, 0.95) << cache.FormatStats();
}
