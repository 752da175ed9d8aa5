/*
 * Copies pixel rectangles between bitmap formats through a table of converter functions indexed by
 * source and target type. InitPixelConverters fills the table, FindPixelConverter looks a pair up,
 * and the converter found walks the rows, mostly through ForEachPixel, which applies the
 * transparent test before a per-pixel rule. Conversions from 8-bit pixels prepare a 256-entry
 * table first, while those into 8-bit pixels from true colour go through the target palette's
 * inverse table. Derived palette tables are built on first need and stay with the palette, so a
 * converter can change the palettes it is given.
 */
#include "zovm/gfx/PixelConverters.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/ScopedMemory.h"

// Empty at start, so lookups find null until InitPixelConverters has run.
TPixelConverter g_PixelConverters[PIXEL_CONVERTER_COUNT] = {};

namespace {

// Assembles the value byte by byte, low byte first, so pixels may lie at any address: bytes 1F 7C
// read as 0x7C1F.
template <int N>
u32 Load(const u8* p) {
  if constexpr (N == 1) return p[0];
  if constexpr (N == 2) return u32{p[0]} | u32{p[1]} << 8;
  if constexpr (N == 3) return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
  if constexpr (N == 4) return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

// Writes the low N bytes and drops the rest, leaving memory beyond them untouched.
template <int N>
void Store(u8* p, u32 v) {
  for (int i = 0; i < N; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The transparent value as compared with a source pixel of N bytes.
template <int N>
constexpr u32 KeyOf(u32 transparent) {
  // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined. For two
  // bytes, 0x00FF7C1F becomes 0x7C1F.
  return N == 4 ? transparent : transparent & ((1u << (8 * N)) - 1);
}

// Walks the rows top to bottom of the picture and hands every source pixel
// that is not transparent to op(value, target address).
template <int SourceBytes, int TargetBytes, class Op>
void ForEachPixel(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                  u32 transparent, Op op) {
  // Tested on the full value before masking: TRANSPARENT_NONE cut to one byte would be 0xFF, a
  // real palette index.
  const bool keyed = transparent != TRANSPARENT_NONE;
  const u32 key = KeyOf<SourceBytes>(transparent);
  // The pitches are added with their sign, so bottom-up storage works as long as the pointers
  // start at the top picture row.
  for (u16 y = 0; y < height; ++y, source += sourcePitch, target += targetPitch) {
    const u8* s = source;
    u8* t = target;
    if (keyed) {
      for (u16 x = 0; x < width; ++x, s += SourceBytes, t += TargetBytes) {
        const u32 v = Load<SourceBytes>(s);
        if (v != key) op(v, t);
      }
    } else {
      for (u16 x = 0; x < width; ++x, s += SourceBytes, t += TargetBytes) op(Load<SourceBytes>(s), t);
    }
  }
}

// Same format on both sides: whole rows without a transparent value.
template <int N>
TErrorId CopyPixels(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                    u32 transparent, const u8*, CPalette*, CPalette*) {
  // The colour map and the palettes are ignored here. memcpy requires that a source row and its
  // target row do not overlap.
  if (transparent == TRANSPARENT_NONE) {
    for (u16 y = 0; y < height; ++y, source += sourcePitch, target += targetPitch) {
      std::memcpy(target, source, size_t{width} * N);
    }
    return nullptr;
  }
  if constexpr (N == 2) {
    // Keyed 16-bit sprites are the hot path: a branch-free select (the target
    // rewritten with its own value under the key) lets the compiler vectorise.
    const u16 key = static_cast<u16>(transparent);
    for (u16 y = 0; y < height; ++y, source += sourcePitch, target += targetPitch) {
      for (u16 x = 0; x < width; ++x) {
        u16 v;
        u16 old;
        // memcpy allows odd addresses, which reading through a u16 pointer would not.
        std::memcpy(&v, source + x * 2, 2);
        std::memcpy(&old, target + x * 2, 2);
        const u16 out = v == key ? old : v;
        std::memcpy(target + x * 2, &out, 2);
      }
    }
    return nullptr;
  }
  ForEachPixel<N, N>(source, target, sourcePitch, targetPitch, width, height, transparent,
                     [](u32 v, u8* t) { Store<N>(t, v); });
  return nullptr;
}

// A converter whose per-pixel rule is a function of the source value only.
template <int SourceBytes, int TargetBytes, u32 (*Rule)(u32)>
TErrorId ConvertPixels(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                       u32 transparent, const u8*, CPalette*, CPalette*) {
  // Rule is a template argument, so each source and target pair gets its own loop, in which the
  // rule can be inlined.
  ForEachPixel<SourceBytes, TargetBytes>(source, target, sourcePitch, targetPitch, width, height, transparent,
                                         [](u32 v, u8* t) { Store<TargetBytes>(t, Rule(v)); });
  return nullptr;
}

u32 R555(u32 p) { return (p >> 10) & 0x1F; }
u32 G555(u32 p) { return (p >> 5) & 0x1F; }
u32 B555(u32 p) { return p & 0x1F; }
u32 R24(u32 p) { return (p >> 16) & 0xFF; }
u32 G24(u32 p) { return (p >> 8) & 0xFF; }
u32 B24(u32 p) { return p & 0xFF; }

// Adding the upper bits to themselves moves red and green up one place, and p & 0x20 fills the gap
// with a copy of green's lowest bit. Thus 0x0020 becomes 0x0060 and white 0x7FFF becomes 0xFFFF.
// Source bit 15 falls out through the mask.
u32 Rule555To565(u32 p) { return (p + (p & 0xFFE0) + (p & 0x20)) & 0xFFFF; }
// Drops the lowest green bit, which makes it the inverse of Rule555To565 for values with bit 15
// clear: 0x0060 returns to 0x0020.
u32 Rule565To555(u32 p) { return ((p >> 1) & 0x7FE0) | (p & 0x1F); }
// The low three bits of each channel stay zero, so full white becomes 248, not 255. With a 32-bit
// target the fourth byte is written as 0.
u32 Rule555To24(u32 p) { return B555(p) << 3 | G555(p) << 11 | R555(p) << 19; }
// 0xFF8040 becomes 31 << 10 | 16 << 5 | 8 = 0x7E08.
u32 Rule24To555(u32 p) { return (R24(p) >> 3) << 10 | (G24(p) >> 3) << 5 | B24(p) >> 3; }
u32 Rule24To565(u32 p) { return (R24(p) >> 3) << 11 | (G24(p) >> 2) << 5 | B24(p) >> 3; }
// The top nibble of the result is 0, as 24-bit pixels have nothing to fill it with.
u32 Rule24To4444(u32 p) { return (R24(p) >> 4) << 8 | (G24(p) >> 4) << 4 | B24(p) >> 4; }
// The top nibble comes from the source's fourth byte: 0xF0804020 becomes 0xF842.
u32 Rule32To4444(u32 p) { return (p >> 28) << 12 | Rule24To4444(p); }

// 24-bit into 32-bit: the target's fourth byte keeps its value.
TErrorId Convert24To32(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                       u32 transparent, const u8*, CPalette*, CPalette*) {
  // Steps four bytes per target pixel but stores three, which is what spares the fourth.
  ForEachPixel<3, 4>(source, target, sourcePitch, targetPitch, width, height, transparent,
                     [](u32 v, u8* t) { Store<3>(t, v); });
  return nullptr;
}

// A palette table seen through a colour map: t'[i] = t[map[i]]. A null map
// leaves the table as it is.
template <class T>
void RemapTable(T (&table)[256], const u8* colourMap) {
  if (!colourMap) return;
  // A separate copy is needed, because remapping in place would read entries already replaced.
  T mapped[256];
  for (int i = 0; i < 256; ++i) mapped[i] = table[colourMap[i]];
  std::memcpy(table, mapped, sizeof(table));
}

TErrorId ConvertPal8ToPal8(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                           u32 transparent, const u8* colourMap, CPalette* sourcePalette, CPalette* targetPalette) {
  if (!colourMap) {
    return CopyPixels<1>(source, target, sourcePitch, targetPitch, width, height, transparent, nullptr, nullptr,
                         nullptr);
  }
  u8 built[256];
  // The marker must be recognised by address before any lookup, since it points at a single byte
  // and not at 256.
  if (colourMap == COLOR_MAP_FROM_PALETTES) {
    // Starts from the identity, because BuildPaletteMap writes only as many entries as the source
    // palette has; higher indices pass through unchanged.
    for (int i = 0; i < 256; ++i) built[i] = static_cast<u8>(i);
    if (TErrorId err = BuildPaletteMap(built, sourcePalette, targetPalette, 0, 255)) return err;
    colourMap = built;
  }
  ForEachPixel<1, 1>(source, target, sourcePitch, targetPitch, width, height, transparent,
                     [colourMap](u32 v, u8* t) { t[0] = colourMap[v]; });
  return nullptr;
}

// 8-bit through the palette's 5-5-5 or 5-6-5 table (256 values or more).
template <bool Is565>
TErrorId ConvertPal8To16(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                         u32 transparent, const u8* colourMap, CPalette* sourcePalette, CPalette*) {
  if (!sourcePalette || !width || !height) return ERR_UNKNOWN;
  if (colourMap == COLOR_MAP_FROM_PALETTES) return ERR_BADPARAMS;
  u32 handle = Is565 ? sourcePalette->Get565Table() : sourcePalette->Get555Table();
  // The palette keeps the table it builds, so later conversions skip this step. The handle has to
  // be fetched again after building.
  if (!handle) {
    if (TErrorId err = Is565 ? sourcePalette->Build565Table() : sourcePalette->Build555Table()) return err;
    handle = Is565 ? sourcePalette->Get565Table() : sourcePalette->Get555Table();
  }
  TMemLock lock(handle);
  if (!lock) return ERR_UNKNOWN;
  // A local copy, so that the colour map changes this call's table and not the one shared through
  // the palette.
  u16 table[256];
  std::memcpy(table, lock.Get(), sizeof(table));
  RemapTable(table, colourMap);
  ForEachPixel<1, 2>(source, target, sourcePitch, targetPitch, width, height, transparent,
                     [&table](u32 v, u8* t) { Store<2>(t, table[v]); });
  return nullptr;
}

// 8-bit through the palette entries into 24 or 32 bits.
template <int TargetBytes>
TErrorId ConvertPal8ToTrue(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                           u32 transparent, const u8* colourMap, CPalette* sourcePalette, CPalette*) {
  // A missing palette or an empty size counts as success with nothing drawn, whereas
  // ConvertPal8To16 answers ERR_UNKNOWN. This test precedes the one for the marker map.
  if (!sourcePalette || !sourcePalette->GetEntries() || !width || !height) return nullptr;
  if (colourMap == COLOR_MAP_FROM_PALETTES) return ERR_BADPARAMS;
  TMemLock lock(sourcePalette->GetEntries());
  if (!lock) return nullptr;
  // Indices past the palette read black.
  u32 entries[256] = {};
  const u32 count = std::min(sourcePalette->GetCount(), 256u);
  // The mask clears the top byte, so 32-bit targets receive 0 in their fourth byte.
  for (u32 i = 0; i < count; ++i) entries[i] = Load<4>(lock.Get() + i * 4) & 0x00FFFFFF;
  // Runs after the table is filled, so a map entry that points past the palette also gives black.
  RemapTable(entries, colourMap);
  ForEachPixel<1, TargetBytes>(source, target, sourcePitch, targetPitch, width, height, transparent,
                               [&entries](u32 v, u8* t) { Store<TargetBytes>(t, entries[v]); });
  return nullptr;
}

// True colour to palette indices through the target's inverse table.
template <int SourceBytes>
TErrorId ConvertTrueToPal8(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width, u16 height,
                           u32 transparent, const u8*, CPalette*, CPalette* targetPalette) {
  if (width < 1 || height < 1 || !targetPalette) return ERR_UNKNOWN;
  // Built once per palette and reused while the palette holds it.
  if (!targetPalette->GetInverseTable()) {
    if (TErrorId err = targetPalette->BuildInverseTable()) return err;
  }
  TMemLock lock(targetPalette->GetInverseTable());
  if (!lock) return ERR_UNKNOWN;
  const u8* inverse = lock.Get();
  // The table is indexed by 15-bit colour, so 24-bit colours that differ only in the low three
  // bits of a channel get the same index. The transparent test still sees the whole source value:
  // with key 0, a 5-5-5 pixel 0x8000 is drawn.
  ForEachPixel<SourceBytes, 1>(source, target, sourcePitch, targetPitch, width, height, transparent,
                               [inverse](u32 v, u8* t) {
                                 // Bit 15 of a 5-5-5 pixel carries no colour.
                                 t[0] = inverse[SourceBytes == 2 ? v & 0x7FFF : Rule24To555(v)];
                               });
  return nullptr;
}

}  // namespace

// table must have room for PIXEL_CONVERTER_COUNT entries. Pairs not set below stay null;
// PIXEL_4444, for instance, appears only as a target.
void InitPixelConverters(TPixelConverter* table) {
  std::fill(table, table + PIXEL_CONVERTER_COUNT, nullptr);
  auto set = [table](TPixelType source, TPixelType target, TPixelConverter converter) {
    table[PixelConverterIndex(source, target)] = converter;
  };
  set(PIXEL_PAL8, PIXEL_PAL8, ConvertPal8ToPal8);
  set(PIXEL_PAL8, PIXEL_555, ConvertPal8To16<false>);
  set(PIXEL_PAL8, PIXEL_24, ConvertPal8ToTrue<3>);
  set(PIXEL_PAL8, PIXEL_32, ConvertPal8ToTrue<4>);
  set(PIXEL_PAL8, PIXEL_565, ConvertPal8To16<true>);
  set(PIXEL_555, PIXEL_PAL8, ConvertTrueToPal8<2>);
  set(PIXEL_555, PIXEL_555, CopyPixels<2>);
  set(PIXEL_555, PIXEL_24, ConvertPixels<2, 3, Rule555To24>);
  set(PIXEL_555, PIXEL_32, ConvertPixels<2, 4, Rule555To24>);
  set(PIXEL_555, PIXEL_565, ConvertPixels<2, 2, Rule555To565>);
  set(PIXEL_24, PIXEL_PAL8, ConvertTrueToPal8<3>);
  set(PIXEL_24, PIXEL_555, ConvertPixels<3, 2, Rule24To555>);
  set(PIXEL_24, PIXEL_24, CopyPixels<3>);
  set(PIXEL_24, PIXEL_32, Convert24To32);
  set(PIXEL_24, PIXEL_565, ConvertPixels<3, 2, Rule24To565>);
  set(PIXEL_24, PIXEL_4444, ConvertPixels<3, 2, Rule24To4444>);
  set(PIXEL_32, PIXEL_32, CopyPixels<4>);
  set(PIXEL_32, PIXEL_4444, ConvertPixels<4, 2, Rule32To4444>);
  set(PIXEL_565, PIXEL_555, ConvertPixels<2, 2, Rule565To555>);
  set(PIXEL_565, PIXEL_565, CopyPixels<2>);
}

TPixelConverter FindPixelConverter(const TPixelConverter* table, TPixelType source, TPixelType target) {
  // Without the range test a pair could land in another's slot: source 0 with target 8 gives index
  // 8, which belongs to source 1 with target 0.
  if (!table || source > 7 || target > 7) return nullptr;
  return table[PixelConverterIndex(source, target)];
}

// Entries of map past the source count are left alone, so the caller must preset them. An error
// partway leaves the earlier entries written.
TErrorId BuildPaletteMap(u8* map, CPalette* source, CPalette* target, u32 first, u32 last) {
  if (!source || !target) return ERR_BADPARAMS;
  TMemLock sourceLock(source->GetEntries());
  TMemLock targetLock(target->GetEntries());
  if (!sourceLock || !targetLock) return ERR_LOCKFAIL;
  const u32 count = std::min(source->GetCount(), 256u);
  // The test uses the unclipped source count. The call from ConvertPal8ToPal8 with 0..255 is
  // therefore a whole search only for a source of exactly 256 entries; a 16-entry source takes the
  // range search.
  const bool whole = first == 0 && last == source->GetCount() - 1;
  for (u32 i = 0; i < count; ++i) {
    const u8* colour = sourceLock.Get() + i * 4;
    u32 index = 0;
    if (whole) {
      (void)target->FindNearest(colour, &index);
    } else {
      // Set afresh for each entry because the search receives it by address.
      u16 limit = CPalette::NEAREST_LIMIT;
      if (TErrorId err = target->FindNearestInRange(colour, first, last, &index, &limit)) return err;
    }
    map[i] = static_cast<u8>(index);
  }
  return nullptr;
}
