#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"

// Error words of bitmaps and palettes.
ZV_ERROR_WORD(ERR_PALNOMEM, "PALNOMEM");
ZV_ERROR_WORD(ERR_PALBIGINDEX, "PALBIGINDEX");
ZV_ERROR_WORD(ERR_BMPBADTYPE, "BMPBADTYPE");
ZV_ERROR_WORD(ERR_BMPNOMEM, "BMPNOMEM");

// The pixel format code stored in every bitmap and surface. It is a 16-bit
// code; values without an enumerator are possible (and refused where used).
enum TPixelType : u16 {
  PIXEL_NONE = 0,
  PIXEL_PAL8 = 1,  // 8-bit index into the bitmap's palette
  PIXEL_555 = 3,   // 16-bit: red 14-10, green 9-5, blue 4-0
  PIXEL_24 = 4,    // bytes blue, green, red
  PIXEL_32 = 5,    // 0x00RRGGBB: bytes blue, green, red, fourth byte
  PIXEL_565 = 6,   // 16-bit: red 15-11, green 10-5, blue 4-0
  PIXEL_4444 = 7,  // 16-bit: alpha 15-12, red 11-8, green 7-4, blue 3-0 (converter target only)
};

// Storage order of a bitmap's rows; the sign of its pitch.
enum TRowOrder : i16 {
  ROW_BOTTOM_UP = -1,
  ROW_KEEP = 0,
  ROW_TOP_DOWN = 1,
};

// The answer of pixel reads outside a picture.
inline constexpr u32 PIXEL_INVALID = 0xFFFFFFFF;

// 5-5-5 and 5-6-5 pixel values of a colour given as its three channels.
constexpr u16 Pixel555(u8 red, u8 green, u8 blue) {
  return static_cast<u16>((red >> 3) << 10 | (green & 0xF8) << 2 | blue >> 3);
}
constexpr u16 Pixel565(u8 red, u8 green, u8 blue) {
  return static_cast<u16>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// The colour table of palettised bitmaps. Entries are 32-bit: bytes blue,
// green, red and a fourth byte the palette does not interpret. All memory is
// held in memory handles. Derived tables (inverse table, cell lists, 5-5-5
// and 5-6-5 tables) are caches built on demand and NOT refreshed by SetEntry:
// after changing entries, call the build operation again.
// A colour argument points to three bytes blue, green, red.
class CPalette : public CObject {
  ZV_CLASS(CPalette, CObject)

 public:
  static constexpr u32 INVERSE_TABLE_SIZE = 32768;
  static constexpr u32 CELL_COUNT = 512;
  static constexpr u32 CELL_HEADER_SIZE = (CELL_COUNT + 1) * 4;
  static constexpr u16 NEAREST_LIMIT = 32000;

  CPalette() = default;
  // Copies the entries; no derived table is copied. On allocation failure the
  // copy has the count but no entries.
  CPalette(const CPalette& other);
  CPalette& operator=(const CPalette&) = delete;
  ~CPalette() override;

  // Resizes to n entries (contents undefined) and drops every derived table;
  // nothing happens when n is the current count. "PALNOMEM" when the block
  // cannot be had (the count is still n, without entries).
  [[nodiscard]] TErrorId SetSize(u32 n);
  // "PALBIGINDEX" when index >= count, ERR_UNKNOWN without an entry block.
  [[nodiscard]] TErrorId GetEntry(u32 index, u32* entry) const;
  [[nodiscard]] TErrorId SetEntry(u32 index, u32 entry);
  // The index of the entry nearest to the colour (largest channel difference;
  // the first of equals wins). Uses the cell lists when built. Leaves *index
  // alone when the palette has neither entries nor lists. Always returns null.
  TErrorId FindNearest(const u8* colour, u32* index);
  // Scans entries first..last (last lowered to count - 1) from the distance
  // *limit; when one beats it, *index and *limit receive it.
  // "INDEXOUTOFRANGE" when first >= count, "BADPARAMS" when last < first.
  [[nodiscard]] TErrorId FindNearestInRange(const u8* colour, u32 first, u32 last, u32* index, u16* limit);
  // ERR_UNKNOWN without entries, "ALLOCFAIL" when memory runs out.
  [[nodiscard]] TErrorId BuildInverseTable();
  [[nodiscard]] TErrorId BuildCellLists();
  // ERR_UNKNOWN without entries or memory. The tables hold max(count, 256)
  // values so that any 8-bit index can be looked up.
  [[nodiscard]] TErrorId Build555Table();
  [[nodiscard]] TErrorId Build565Table();

  u32 GetCount() const { return count; }
  // Memory handles (0 when absent).
  u32 GetEntries() const { return entries; }
  u32 GetInverseTable() const { return inverseTable; }
  u32 GetCellLists() const { return cellLists; }
  u32 Get555Table() const { return table555; }
  u32 Get565Table() const { return table565; }

 private:
  void FreeDerivedTables();
  [[nodiscard]] TErrorId Build16Table(u32& table, u16 (*pack)(u8, u8, u8));

  u32 entries = 0;
  u32 count = 0;
  u32 inverseTable = 0;
  u32 cellLists = 0;
  u32 table555 = 0;
  u32 table565 = 0;
};

// The engine's pixel buffer. Row y = 0 is always the top row of the picture;
// the sign of the pitch tells how rows are stored (positive: top-down).
// Pixels live in one memory handle; callers lock it before using
// GetPixelAddress.
class CBitmap : public CObject {
  ZV_CLASS(CBitmap, CObject)

 public:
  CBitmap() = default;
  // A copy of the palette, geometry, row order, extra bytes and pixels. On
  // allocation failure the copy has no pixels.
  CBitmap(const CBitmap& other);
  CBitmap& operator=(const CBitmap&) = delete;
  ~CBitmap() override;

  // Drops the old pixels and palette, then makes a pixel block of
  // |pitch| * height + extra bytes, all zero. The bitmap owns the palette from here
  // on, also when creation fails. "BMPBADTYPE" for types other than 1, 3, 4,
  // 5, 6; "BADPARAMS" for a negative size or a row too long for the 16-bit
  // pitch; "BMPNOMEM" when the block cannot be had.
  [[nodiscard]] TErrorId Create(i16 width, i16 height, TPixelType type, std::unique_ptr<CPalette> palette,
                                TRowOrder order, u32 extra);
  // Changes the storage order of the rows; the picture stays the same.
  TErrorId SetRowOrder(TRowOrder order);
  // A 5-5-5 bitmap becomes 5-6-5 (lowest green bit 0). "BMPBADTYPE" for
  // other types or without pixels.
  [[nodiscard]] TErrorId ConvertTo565();
  // The address of pixel (x, y) in the locked block; null when not locked.
  // No bounds check: callers stay inside the picture.
  u8* GetPixelAddress(i32 x, i32 y) const;
  // The raw pixel value (24-bit: first byte in bits 7-0), PIXEL_INVALID
  // outside the picture or without pixels.
  u32 GetPixel(i32 x, i32 y) const;
  // Ignored outside the picture.
  void SetPixel(i32 x, i32 y, u32 value);
  // (0, 0, width - 1, height - 1).
  TWinRect GetBounds() const;

  u32 GetPixels() const { return pixels; }  // memory handle, 0 when none
  i16 GetWidth() const { return width; }
  i16 GetHeight() const { return height; }
  i16 GetBitsPerPixel() const { return bitsPerPixel; }
  i16 GetBytesPerPixel() const { return static_cast<i16>(bitsPerPixel / 8); }
  i16 GetPitch() const { return pitch; }
  u32 GetSize() const { return size; }
  TPixelType GetType() const { return type; }
  // The palette in use: one lent by SetPalette, else the owned one.
  CPalette* GetPalette() const { return lentPalette ? lentPalette : palette.get(); }
  // Draws with the caller's palette (not owned: it must outlive its use
  // here) until the next SetPalette or Create; null returns to the owned one,
  // which stays kept meanwhile.
  void SetPalette(CPalette* lent) { lentPalette = lent; }
  // Gives the bitmap a palette of its own (the old one goes).
  void AdoptPalette(std::unique_ptr<CPalette> owned) { palette = std::move(owned); }

  // Bits per pixel of a type creatable by Create, else 0.
  static i16 BitsForType(TPixelType type);

 private:
  void Release();

  u32 pixels = 0;
  i16 width = 0;
  i16 height = 0;
  i16 bitsPerPixel = 0;
  i16 pitch = 0;
  u32 size = 0;
  TPixelType type = PIXEL_NONE;
  std::unique_ptr<CPalette> palette;
  CPalette* lentPalette = nullptr;
};
