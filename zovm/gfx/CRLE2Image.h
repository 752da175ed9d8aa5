#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/gfx/CBitmap.h"

class CDC;
class CRLE2Image;
class CFile;

// Run-length pictures: each row is a sequence of runs {u8 skip, u8 count,
// count pixel values}; skips are transparent, counts opaque; a row's skips and
// counts add up to the width. The run data block starts with a row table of
// one offset per row (u32, or u16 when the block is at most 64 KiB), each from
// the start of the block. Shapes (type 7) store no pixel values.
//
// The "RLE2" file, little-endian: "RLE2", u32 width, u32 height, u16 pixel
// type (1, 3 or 7), u32 data size, u32 palette count, u32 row-offset width
// (1: 32-bit), u32 transparent value, palette entries (4 bytes each), then the
// run data block, or "pamm" and a u32 reference into a separate store.
inline constexpr u16 RLE2_SHAPE = 7;
inline constexpr u32 RLE2_HEADER_SIZE = 30;
inline constexpr u32 RLE2_MAX_SIDE = 0x7FFF;

enum class ERLE2Kind : u8 { PIXELS, SHAPE };
enum class ERLE2Data : u8 { STORE, INLINE };

// Maps a store reference to size bytes of run data that live as long as the
// image; null when the reference is unknown or the range does not fit.
using TRLE2Resolve = const u8* (*)(u32 reference, u32 size, void* user);
// The reference under which data (size bytes) is stored, or -1.
using TRLE2Store = i64 (*)(const u8* data, u32 size, void* user);

// One blitter: image, target bitmap, target x, y, first source column, first
// source row, width, rows, extra. Arguments are already clipped.
using TRLE2Blitter = void (*)(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY,
                              i32 width, i32 rows, const void* extra);

class CRLE2Image : public CObject {
 public:
  CRLE2Image() = default;
  ~CRLE2Image() override;
  CRLE2Image(const CRLE2Image&) = delete;
  CRLE2Image& operator=(const CRLE2Image&) = delete;

  // Encodes the rectangle (null: the whole bitmap; it must lie inside) of a
  // bitmap; pixels equal to transparent become skips. Data of at most 65536
  // bytes gets 16-bit row offsets. BADPARAMS, LOCKFAIL, ALLOCFAIL.
  [[nodiscard]] TErrorId Encode(const CBitmap& bitmap, u32 transparent, const TWinRect* rect, ERLE2Kind kind);
  // As Encode, always with 32-bit row offsets.
  [[nodiscard]] TErrorId EncodeRuns(const CBitmap& bitmap, u32 transparent, const TWinRect* rect, ERLE2Kind kind);

  // 1 outside the image or in a skip, 0 in a count.
  int IsTransparentAt(i32 x, i32 y) const;
  // Draws through the blitter table (null: g_RLE2Blitters) onto the
  // surface's bitmap, clipped to the surface's clip rectangle; a missing table
  // entry draws nothing.
  void Draw(CDC& surface, i32 x, i32 y, i32 width, i32 height, i32 sourceX, i32 sourceY,
            const void* extra = nullptr, const TRLE2Blitter* table = nullptr) const;
  // As Draw straight onto a bitmap; also clipped to the bitmap.
  void Blit(CBitmap& target, i32 x, i32 y, i32 width, i32 height, i32 sourceX, i32 sourceY,
            const void* extra = nullptr, const TRLE2Blitter* table = nullptr) const;

  // Checks a run data block against the geometry: the row table fits, every
  // row lies in the block and its runs add up to exactly the width.
  // INVALIDFORMAT otherwise.
  [[nodiscard]] static TErrorId CheckRuns(const u8* data, u32 size, u32 width, u32 height, u16 bytesPerPixel,
                                          bool wideOffsets);

  const u8* GetData() const { return data; }
  u32 GetDataSize() const { return dataSize; }
  i32 GetWidth() const { return width; }
  i32 GetHeight() const { return height; }
  u16 GetBitsPerPixel() const { return bitsPerPixel; }
  u16 GetPixelType() const { return pixelType; }
  u32 GetTransparent() const { return transparent; }
  bool HasWideOffsets() const { return wideOffsets; }
  CPalette* GetPalette() const { return palette.get(); }
  void SetPalette(std::unique_ptr<CPalette> table) { palette = std::move(table); }
  // The runs of row y (0 <= y < height).
  const u8* RowRuns(i32 y) const {
    return data + (wideOffsets ? little_endian::GetU32(data + 4 * y) : little_endian::GetU16(data + 2 * y));
  }

 private:
  friend std::unique_ptr<CRLE2Image> ReadRLE2(CFile*, TErrorId*, ERLE2Data, TRLE2Resolve, void*);
  void DropData();

  u8* ownedData = nullptr;  // from GetDefaultPtrPool
  const u8* data = nullptr;
  i32 width = 0;
  i32 height = 0;
  u16 bitsPerPixel = 0;
  u16 pixelType = 0;
  u32 dataSize = 0;
  std::unique_ptr<CPalette> palette;
  u32 transparent = 0xFFFFFFFF;
  bool wideOffsets = true;
};

// Reads an "RLE2" file from the current position; the run data is read
// (INLINE) or resolved through the store. Everything read is checked before
// use. Null with BADPARAMS, the file's read error, INVALIDFORMAT, ALLOCFAIL,
// or WHATAMESS when a store reference cannot be resolved.
std::unique_ptr<CRLE2Image> ReadRLE2(CFile* file, TErrorId* error, ERLE2Data mode = ERLE2Data::INLINE,
                                     TRLE2Resolve resolve = nullptr, void* user = nullptr);
// Writes the header, palette and the run data (INLINE) or "pamm" and the
// store's reference. LOCKFAIL without data or palette entries, WHATAMESS when
// the store answers -1 or is missing, write errors as they come.
[[nodiscard]] TErrorId WriteRLE2(CFile* file, const CRLE2Image& image, ERLE2Data mode = ERLE2Data::INLINE,
                                 TRLE2Store store = nullptr, void* user = nullptr);

inline constexpr u32 RLE2_BLITTER_COUNT = 64;
// Index: target pixel type + image pixel type * 8.
inline constexpr u32 RLE2BlitterIndex(u16 targetType, u16 imageType) { return (targetType + imageType * 8u) & 63u; }

// The process-wide blitter table, built once at start-up.
extern TRLE2Blitter g_RLE2Blitters[RLE2_BLITTER_COUNT];
// Clears the table and sets the standard entries (all for 5-5-5 targets).
void InitRLE2Blitters();

// 16-bit values copied. extra unused.
void BlitRLE16(const CRLE2Image&, CBitmap&, i32, i32, i32, i32, i32, i32, const void*);
// 8-bit values through 256 pixel values: extra (a const u16[256]) when given,
// else the palette's 5-5-5 table (5-6-5 table on other targets), which must
// have been built; without one nothing is drawn.
void BlitRLE8(const CRLE2Image&, CBitmap&, i32, i32, i32, i32, i32, i32, const void*);
// Every covered pixel has its channels halved.
void BlitRLEShadow(const CRLE2Image&, CBitmap&, i32, i32, i32, i32, i32, i32, const void*);
// extra is a 32 x 32 byte mixing table T: each 5-bit channel d of the target
// becomes T[s * 32 + d] with s the image's channel.
void BlitRLE16Blend(const CRLE2Image&, CBitmap&, i32, i32, i32, i32, i32, i32, const void*);
// extra is a TRLE2Blend8: the indices turn into 5-5-5 values, then blend.
struct TRLE2Blend8 {
  const u8* mix = nullptr;      // 32 x 32
  const u16* colours = nullptr;  // 256 5-5-5 values
};
void BlitRLE8Blend(const CRLE2Image&, CBitmap&, i32, i32, i32, i32, i32, i32, const void*);
