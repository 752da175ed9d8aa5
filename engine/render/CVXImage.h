#pragma once

#include <memory>

#include "zovm/gfx/CImage.h"
#include "engine/world/Geometry.h"

class CBitmap;
class CDC;
class CFile;
struct TVXDrawEffects;

// How an image is built and drawn (the entity files name them "normal",
// "index", "player_color", "shadow" and "clouds"; 3 draws nothing).
enum EVXDrawMode : i32 {
  DRAW_NORMAL = 0,
  DRAW_INDEX = 1,
  DRAW_PLAYER_COLOR = 2,
  DRAW_NOTHING = 3,
  DRAW_SHADOW = 4,
  DRAW_CLOUDS = 5,
};

// Where an RLE image's run data lives in its record: inline, or in the
// shared side-file store "rle.mmp" with a reference in the record.
enum class EVXImageData : u8 { INLINE, SIDE_FILE };

// The images of the map view: frames in a grid with one current frame, drawn
// with draw effects, hit-tested, written to and read from a stream, cloned.
// Frame rects are relative to the frame's origin, the point given to the
// draw operations.
class CVXImage : public CImage {
  ZV_CLASS(CVXImage, CImage)

 public:
  CVXImage() = default;
  ~CVXImage() override = default;

  // Builds the image from a file cut into columns x rows frames.
  [[nodiscard]] virtual TErrorId LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) = 0;
  virtual TRect GetFrameRect() const = 0;
  virtual TRect GetBounds() const = 0;
  // Draws the current frame with its origin at (x, y) into the bitmap;
  // clipped to the bitmap. effects may be null.
  virtual void DrawToBitmap(CBitmap& bitmap, i32 x, i32 y, const TVXDrawEffects* effects) const = 0;
  // The same on a surface, clipped to its clip rectangle.
  virtual void DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const = 0;
  // The image's record ("IMGBMP", "IMGRLE") from the current position.
  [[nodiscard]] virtual TErrorId Write(CFile& file, EVXImageData data) const = 0;
  // Reads the record after its 6-byte magic. On error the image keeps what
  // it read so far and stays safe to draw and delete.
  [[nodiscard]] virtual TErrorId Read(CFile& file, EVXImageData data) = 0;
  // A new image of the same class with the same state in *out (null when
  // the class does not clone).
  [[nodiscard]] virtual TErrorId Clone(std::unique_ptr<CVXImage>& out) const = 0;
  // Copies this image's state into other, which must be of the same class
  // (else nothing is copied); returns other.
  virtual CVXImage& CopyTo(CVXImage& other) const = 0;
  // Whether the pixel (x, y) of the current frame is transparent.
  virtual bool IsTransparentAt(i32 x, i32 y) const { return false; }

  i32 GetDrawMode() const { return DrawMode; }

 protected:
  i32 DrawMode = DRAW_INDEX;
};

// An uncompressed 15-bit bitmap cut into frames.
class CVXBmpImage : public CVXImage {
  ZV_CLASS(CVXBmpImage, CVXImage)

 public:
  CVXBmpImage() = default;
  ~CVXBmpImage() override = default;

  [[nodiscard]] TErrorId SetFrame(i32 column, i32 row) override { return Image.SetFrame(column, row); }
  i32 GetColumn() const override { return Image.GetColumn(); }
  i32 GetRow() const override { return Image.GetRow(); }
  [[nodiscard]] TErrorId SetGrid(i32 columns, i32 rows) override { return Image.SetGrid(columns, rows); }
  i32 GetColumns() const override { return Image.GetColumns(); }
  i32 GetRows() const override { return Image.GetRows(); }
  [[nodiscard]] TErrorId SetProperty(u32 id, std::uintptr_t value) override { return Image.SetProperty(id, value); }
  std::uintptr_t GetProperty(u32 id) const override { return Image.GetProperty(id); }
  i32 HasTransparency() const override { return Image.HasTransparency(); }

  // The BMP must be 15-bit (BADPARAMS otherwise); the pixel at (0, 0) is the
  // transparent value.
  [[nodiscard]] TErrorId LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) override;
  TRect GetFrameRect() const override;
  TRect GetBounds() const override { return GetFrameRect(); }
  void DrawToBitmap(CBitmap& bitmap, i32 x, i32 y, const TVXDrawEffects* effects) const override {}
  void DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const override;
  [[nodiscard]] TErrorId Write(CFile& file, EVXImageData data) const override;
  [[nodiscard]] TErrorId Read(CFile& file, EVXImageData data) override;
  // Bitmap images are not cloned: *out is null.
  [[nodiscard]] TErrorId Clone(std::unique_ptr<CVXImage>& out) const override;
  CVXImage& CopyTo(CVXImage& other) const override { return other; }
  bool IsTransparentAt(i32 x, i32 y) const override;

  const CBitmapImage& GetImage() const { return Image; }
  u32 GetTransparent() const { return static_cast<u32>(Image.GetProperty(IMAGE_PROP_TRANSPARENT)); }
  // The owns flag as the record stores it.
  bool GetOwnsFlag() const { return OwnsFlag; }

 private:
  // Drawing goes through the frame image, which holds no drawing state.
  mutable CBitmapImage Image;
  bool OwnsFlag = true;
};

// Shows another image's frames in another order. Owns the inner image.
class CVXRemapImage : public CVXImage {
  ZV_CLASS(CVXRemapImage, CVXImage)

 public:
  CVXRemapImage() = default;
  ~CVXRemapImage() override = default;

  // Stores the frame and shows (MapColumn(column), MapRow(row)) of the inner
  // image; NOTFOUND without an inner image.
  [[nodiscard]] TErrorId SetFrame(i32 column, i32 row) override;
  i32 GetColumn() const override { return Column; }
  i32 GetRow() const override { return Row; }
  // Stores the counts and gives the inner image its stored grid.
  [[nodiscard]] TErrorId SetGrid(i32 columns, i32 rows) override;
  i32 GetColumns() const override { return Columns; }
  i32 GetRows() const override { return Rows; }

  // Loads the inner image through LoadImage with GetInnerRows of rows.
  [[nodiscard]] TErrorId LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) override;
  TRect GetFrameRect() const override;
  TRect GetBounds() const override;
  void DrawToBitmap(CBitmap& bitmap, i32 x, i32 y, const TVXDrawEffects* effects) const override;
  void DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const override;
  [[nodiscard]] TErrorId Write(CFile& file, EVXImageData data) const override { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] TErrorId Read(CFile& file, EVXImageData data) override { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] TErrorId Clone(std::unique_ptr<CVXImage>& out) const override;
  // Copies the counters and gives other a clone of the inner image.
  CVXImage& CopyTo(CVXImage& other) const override;
  bool IsTransparentAt(i32 x, i32 y) const override;

  // The inner frame shown for a column and a row; -1 for the plain wrapper.
  virtual i32 MapColumn(i32 column) const { return -1; }
  virtual i32 MapRow(i32 row) const { return -1; }
  // The grid the inner image stores; -1 for the plain wrapper.
  virtual i32 GetInnerColumns() const { return -1; }
  virtual i32 GetInnerRows() const { return -1; }

  CVXImage* GetInner() const { return Inner.get(); }
  // Takes an inner image made elsewhere (the loader, an import).
  void SetInner(std::unique_ptr<CVXImage> inner) { Inner = std::move(inner); }

 protected:
  // A new wrapper of the same class, empty.
  virtual std::unique_ptr<CVXRemapImage> MakeEmpty() const { return std::make_unique<CVXRemapImage>(); }

  i32 Column = -1;
  i32 Row = -1;
  i32 Columns = -1;
  i32 Rows = -1;
  std::unique_ptr<CVXImage> Inner;
};

// Plays its stored rows forward and back: 5 rows store 3 and show 0 1 2 1 0.
class CVXPingPongImage : public CVXRemapImage {
  ZV_CLASS(CVXPingPongImage, CVXRemapImage)

 public:
  i32 MapColumn(i32 column) const override { return column; }
  i32 MapRow(i32 row) const override { return row < (Rows + 1) / 2 ? row : Rows - row - 1; }
  i32 GetInnerColumns() const override { return Columns; }
  i32 GetInnerRows() const override { return (Rows + 1) / 2; }

 protected:
  std::unique_ptr<CVXRemapImage> MakeEmpty() const override { return std::make_unique<CVXPingPongImage>(); }
};

// Plays its stored rows backwards.
class CVXReverseImage : public CVXRemapImage {
  ZV_CLASS(CVXReverseImage, CVXRemapImage)

 public:
  i32 MapColumn(i32 column) const override { return column; }
  i32 MapRow(i32 row) const override { return Rows - row - 1; }
  i32 GetInnerColumns() const override { return Columns; }
  i32 GetInnerRows() const override { return Rows; }

 protected:
  std::unique_ptr<CVXRemapImage> MakeEmpty() const override { return std::make_unique<CVXReverseImage>(); }
};
