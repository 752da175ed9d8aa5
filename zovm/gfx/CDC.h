#pragma once

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/PixelConverters.h"
#include "zovm/gfx/TWinRect.h"

// The record a surface draws as the mouse cursor. The image is not owned by
// the record; subclasses (OS cursors, drag images) manage it.
class CCursor : public CObject {
  ZV_CLASS(CCursor, CObject)

 public:
  CBitmap* image = nullptr;
  i16 hotX = 0;
  i16 hotY = 0;
  u32 transparent = TRANSPARENT_NONE;
};

// A drawing surface: a clip rectangle, the bounds of the surface and a
// movable origin. Coordinates given to drawing operations are relative to the
// origin; the clip and bounds are in surface coordinates with inclusive edges.
// Pixel values are raw values of the surface's pixel type; colours are three
// bytes blue, green, red. The base class draws nothing; surfaces override.
class CDC : public CObject {
  ZV_CLASS(CDC, CObject)

 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  ~CDC() override = default;

  virtual TWinPoint GetOrigin() const { return origin; }
  virtual void OffsetOrigin(i16 dx, i16 dy);
  // The clip rectangle relative to the origin.
  virtual TWinRect GetClipRect() const;
  // Stores rect + origin limited to the bounds (an empty result too).
  virtual void SetClipRect(const TWinRect& rect);
  virtual TWinRect GetBounds() const { return bounds; }

  // Colour <-> raw pixel value of this surface; leave the output alone for
  // types they do not know.
  virtual void ColorToPixel(const u8* colour, u32* pixel) {}
  // Writes three bytes blue, green, red.
  virtual void PixelToColor(u32 pixel, u8* colour) {}
  // PIXEL_INVALID outside the bounds (the clip does not limit reading).
  virtual u32 GetPixel(i16 x, i16 y) { return 0; }
  // Writes inside the clip rectangle only.
  virtual void SetPixel(i16 x, i16 y, u32 value) {}
  // A pixel is drawn where the top bit of the 16-bit pattern is set; the
  // pattern rotates left per pixel (0xFFFF: solid). Equal end points draw one
  // pixel regardless of the pattern.
  virtual void DrawLine(i16 x1, i16 y1, i16 x2, i16 y2, u32 value, u16 pattern) {}
  virtual void FillRect(const TWinRect& rect, u32 value) {}
  virtual void DrawCircle(i16 x, i16 y, i16 radius, u32 value) {}
  // A raw row copy, only when bitmap and surface have the same bits per pixel.
  virtual void CopyBitmap(const CBitmap* bitmap, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) {}
  // BlitBitmap through the shared converter table.
  virtual void DrawBitmap(const CBitmap* bitmap, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY,
                          u32 transparent, const u8* colourMap) {}
  // Clips, then puts the bitmap's pixels through table[bitmap type * 8 +
  // surface type]; unsupported pairs draw nothing.
  virtual void BlitBitmap(const CBitmap* bitmap, const TPixelConverter* table, i16 x, i16 y, i16 width, i16 height,
                          i16 sourceX, i16 sourceY, u32 transparent, const u8* colourMap) {}
  virtual CBitmap* GetBitmap() { return nullptr; }

  // Shapes and composites built on the operations above (all surfaces).
  // The outline clockwise from the top-left corner; the dash pattern runs on
  // around the corners.
  virtual void DrawRect(const TWinRect& rect, u32 value, u16 pattern);
  // Solid outline: top and left in colour a, right and bottom in colour b.
  virtual void DrawFrame(const TWinRect& rect, const u8* colourA, const u8* colourB);
  // The cursor's image with its hot spot at the point.
  virtual void DrawCursor(const CCursor* cursor, TWinPoint point);
  // Fills the area with copies of the source rectangle of the bitmap on a
  // grid anchored at area's top-left minus |phase|.
  virtual void DrawTiled(const TWinRect& area, const CBitmap* bitmap, const TWinRect& source, u32 transparent,
                         const u8* colourMap, i16 phaseX, i16 phaseY);
  // Nine-slice: corners once, edges and centre tiled.
  virtual void DrawFrameTiled(const TWinRect& target, const CBitmap* bitmap, const TWinRect& source, i16 leftWidth,
                              i16 middleWidth, i16 topHeight, i16 middleHeight, u32 transparent,
                              const u8* colourMap);

 protected:
  // Narrows the clip to the area, calls drawTile(x, y, width, height) in
  // surface coordinates for every tile of the grid that meets it, rows top to
  // bottom, and restores the clip.
  template <class DrawTile>
  void ForEachTile(const TWinRect& area, const TWinRect& source, i16 phaseX, i16 phaseY, DrawTile drawTile);

  TWinRect clip{0, 0, 0, 0};
  TWinRect bounds{0, 0, 0, 0};
  TWinPoint origin;
};

// The software surface over a bitmap. The bitmap's pixel block stays locked
// for the life of the surface: the bitmap must outlive the surface and must
// not be re-created meanwhile.
class CMemoryDC : public CDC {
  ZV_CLASS(CMemoryDC, CDC)

 public:
  explicit CMemoryDC(CBitmap* bitmap);
  ~CMemoryDC() override;

  void ColorToPixel(const u8* colour, u32* pixel) override;
  void PixelToColor(u32 pixel, u8* colour) override;
  u32 GetPixel(i16 x, i16 y) override;
  void SetPixel(i16 x, i16 y, u32 value) override;
  void DrawLine(i16 x1, i16 y1, i16 x2, i16 y2, u32 value, u16 pattern) override;
  void FillRect(const TWinRect& rect, u32 value) override;
  void DrawCircle(i16 x, i16 y, i16 radius, u32 value) override;
  void CopyBitmap(const CBitmap* bitmap, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) override;
  void DrawBitmap(const CBitmap* bitmap, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY,
                  u32 transparent, const u8* colourMap) override;
  void BlitBitmap(const CBitmap* bitmap, const TPixelConverter* table, i16 x, i16 y, i16 width, i16 height,
                  i16 sourceX, i16 sourceY, u32 transparent, const u8* colourMap) override;
  CBitmap* GetBitmap() override { return bitmap; }
  // Same picture as CDC::DrawTiled; tiles wholly inside the clip skip the
  // per-tile clipping.
  void DrawTiled(const TWinRect& area, const CBitmap* bitmap, const TWinRect& source, u32 transparent,
                 const u8* colourMap, i16 phaseX, i16 phaseY) override;

 private:
  // The converter for drawing source here, or null when nothing is drawn.
  TPixelConverter ConverterFor(const CBitmap* source, const TPixelConverter* table, const u8* colourMap) const;
  // Runs the converter over an already clipped rectangle (surface coordinates).
  void BlitClipped(const CBitmap* source, TPixelConverter converter, i32 x, i32 y, i32 width, i32 height,
                   i32 sourceX, i32 sourceY, u32 transparent, const u8* colourMap);

  CBitmap* bitmap = nullptr;
  u8* pixels = nullptr;
};
