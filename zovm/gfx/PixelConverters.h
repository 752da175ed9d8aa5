#pragma once

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"

// A colour-map argument that asks the 8-bit to 8-bit converter to build the
// map from the source and target palettes (nearest colours). Compared by
// address; it holds no map itself.
inline constexpr u8 COLOR_MAP_FROM_PALETTES_TAG[1] = {0};
inline constexpr const u8* COLOR_MAP_FROM_PALETTES = COLOR_MAP_FROM_PALETTES_TAG;

// No transparent value: every source pixel is written.
inline constexpr u32 TRANSPARENT_NONE = 0xFFFFFFFF;

// Copies a rectangle of pixels from one format into another. Pitches are the
// signed byte distances between row starts (negative for bottom-up storage);
// rows are walked top to bottom of the picture. Source pixels equal to the
// transparent value (compared in the source's width) are skipped. The colour
// map (256 index bytes, or null, or COLOR_MAP_FROM_PALETTES) applies to 8-bit
// sources only. Palettes are the source bitmap's and the target surface's;
// converters may build their derived tables.
using TPixelConverter = TErrorId (*)(const u8* source, u8* target, i16 sourcePitch, i16 targetPitch, u16 width,
                                     u16 height, u32 transparent, const u8* colourMap, CPalette* sourcePalette,
                                     CPalette* targetPalette);

inline constexpr u32 PIXEL_CONVERTER_COUNT = 64;

// The slot of a source/target pair; types above 7 have no slot.
constexpr u32 PixelConverterIndex(TPixelType source, TPixelType target) { return u32{source} * 8 + target; }

// The process-wide converter table, filled by InitPixelConverters when the
// first memory surface is made. An empty slot means the pair is not drawn.
extern TPixelConverter g_PixelConverters[PIXEL_CONVERTER_COUNT];

// Zeroes the table and fills the 20 supported pairs.
void InitPixelConverters(TPixelConverter* table);

// The converter for a pair, or null (also for types beyond the table).
TPixelConverter FindPixelConverter(const TPixelConverter* table, TPixelType source, TPixelType target);

// For each of the first min(source count, 256) source entries, the index of
// the nearest target entry. With first 0 and last = source count - 1 the whole
// target palette is searched (FindNearest), else the range first..last.
[[nodiscard]] TErrorId BuildPaletteMap(u8* map, CPalette* source, CPalette* target, u32 first, u32 last);
