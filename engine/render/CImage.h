#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"

class CDC;

// The abstract image of the window system: a picture cut into a grid of
// frames with one current frame. The operations below are its interface in
// order; an image answers what it can and "Not implemented yet" for the rest.
class CImage : public CObject {
  ZV_CLASS(CImage, CObject)

 public:
  CImage() = default;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;
  ~CImage() override = default;

  // Draws the current frame at (x, y), at most width x height pixels of it
  // from (sourceX, sourceY) of the frame; 32000 means "all".
  virtual void Draw(CDC& surface, i32 x, i32 y, i32 width, i32 height, i32 sourceX, i32 sourceY) {}
  virtual i32 GetWidth() const { return 0; }
  virtual i32 GetHeight() const { return 0; }
  [[nodiscard]] virtual TErrorId SetFrame(i32 column, i32 row) { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] virtual TErrorId SetColumn(i32 column) { return SetFrame(column, GetRow()); }
  [[nodiscard]] virtual TErrorId SetRow(i32 row) { return SetFrame(GetColumn(), row); }
  virtual i32 GetColumn() const { return 0; }
  virtual i32 GetRow() const { return 0; }
  [[nodiscard]] virtual TErrorId SetGrid(i32 columns, i32 rows) { return ERR_NOTIMPLEMENTED; }
  virtual i32 GetColumns() const { return 1; }
  virtual i32 GetRows() const { return 1; }
  [[nodiscard]] virtual TErrorId SetProperty(u32 id, u32 value) { return ERR_NOTIMPLEMENTED; }
  virtual u32 GetProperty(u32 id) const { return 0; }
  virtual bool HasTransparency() const { return false; }
};

// Who frees the bitmap handed to a CBitmapImage.
enum class EBitmapOwner : u8 { CALLER, IMAGE };

// A CImage over a CBitmap cut into equal frames (bitmap size / counts).
class CBitmapImage : public CImage {
  ZV_CLASS(CBitmapImage, CImage)

 public:
  static constexpr u32 NO_TRANSPARENT = 0xFFFFFFFF;

  CBitmapImage() = default;
  ~CBitmapImage() override;

  // Loads a BMP through the file API and owns it. The BMP reader's error
  // words; BADPARAMS for counts below 1.
  [[nodiscard]] TErrorId LoadBitmap(const char* path, i32 columns, i32 rows);
  // Takes the bitmap (null drops the current one) with its frame grid; with
  // EBitmapOwner::IMAGE the image frees it. Frame 0, 0. BADPARAMS for counts
  // below 1 (nothing changes then; an IMAGE-owned bitmap is still freed).
  [[nodiscard]] TErrorId SetBitmap(CBitmap* bitmap, i32 columns, i32 rows, EBitmapOwner owner);
  [[nodiscard]] TErrorId SetBitmap(std::unique_ptr<CBitmap> picture, i32 columnCount, i32 rowCount) {
    return SetBitmap(picture.release(), columnCount, rowCount, EBitmapOwner::IMAGE);
  }

  // The current frame through the surface's bitmap drawing, with the
  // transparent value as key; clipped by the surface.
  void Draw(CDC& surface, i32 x, i32 y, i32 width, i32 height, i32 sourceX, i32 sourceY) override;
  i32 GetWidth() const override;
  i32 GetHeight() const override;
  // Refuses a frame outside the grid with OUTOFRANGE.
  [[nodiscard]] TErrorId SetFrame(i32 column, i32 row) override;
  i32 GetColumn() const override { return column; }
  i32 GetRow() const override { return row; }
  [[nodiscard]] TErrorId SetGrid(i32 columns, i32 rows) override;
  i32 GetColumns() const override { return columns; }
  i32 GetRows() const override { return rows; }
  // Property 1 is the transparent value, property 2 the second colour.
  [[nodiscard]] TErrorId SetProperty(u32 id, u32 value) override;
  u32 GetProperty(u32 id) const override;
  bool HasTransparency() const override { return transparent != NO_TRANSPARENT; }

  CBitmap* GetBitmap() const { return bitmap; }
  bool OwnsBitmap() const { return owned != nullptr; }
  u32 GetTransparent() const { return transparent; }
  void SetTransparent(u32 value) { transparent = value; }
  i32 GetFrameWidth() const { return frameWidth; }
  i32 GetFrameHeight() const { return frameHeight; }

  static constexpr u32 PROPERTY_TRANSPARENT = 1;
  static constexpr u32 PROPERTY_SECOND_COLOUR = 2;

 private:
  void DropBitmap();

  CBitmap* bitmap = nullptr;
  std::unique_ptr<CBitmap> owned;  // bitmap, when the image frees it
  u32 transparent = NO_TRANSPARENT;
  i32 column = 0;
  i32 row = 0;
  i32 columns = 1;
  i32 rows = 1;
  i32 frameWidth = 0;
  i32 frameHeight = 0;
  u32 secondColour = 0;
};
