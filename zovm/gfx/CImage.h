#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zovm/base/CObject.h"

class CBitmap;
class CDC;
class CGlyphFont;

// Property ids of images.
inline constexpr u32 IMAGE_PROP_BLOCKSIZE = 1;    // bytes of the pixel block
inline constexpr u32 IMAGE_PROP_TRANSPARENT = 2;  // see-through pixel value, 0xFFFFFFFF: none
inline constexpr u32 IMAGE_PROP_COLOURMAP = 3;    // address of a colour map
inline constexpr u32 IMAGE_PROP_PALETTE = 4;      // address of the bitmap's CPalette
inline constexpr u32 IMAGE_PROP_PIXELTYPE = 5;
inline constexpr u32 IMAGE_PROP_PIXELS = 6;       // the pixel block's memory handle

// A colour as images keep it: blue, green, red and an unused byte.
struct TImageColour {
  u8 blue = 0;
  u8 green = 0;
  u8 red = 0;
  u8 unused = 0;
};

// Something with a size that draws one frame of itself; the frames form a
// grid of columns (button states) and rows (check states, animation cells).
// The base draws nothing and refuses every setter with "Not implemented yet".
class CImage : public CObject {
  ZV_CLASS(CImage, CObject)

 public:
  CImage() = default;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;
  ~CImage() override = default;

  // The part of the current frame from (sourceX, sourceY) within the frame,
  // at most width x height pixels, with its corner at (x, y).
  virtual void Draw(CDC* dc, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) {}
  virtual i16 GetWidth() const { return 0; }
  virtual i16 GetHeight() const { return 0; }
  [[nodiscard]] virtual TErrorId SetSize(i16 width, i16 height) { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] virtual TErrorId SetFrame(i32 column, i32 row) { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] virtual TErrorId SetColumn(i32 column) { return SetFrame(column, GetRow()); }
  [[nodiscard]] virtual TErrorId SetRow(i32 row) { return SetFrame(GetColumn(), row); }
  virtual i32 GetColumn() const { return 0; }
  virtual i32 GetRow() const { return 0; }
  [[nodiscard]] virtual TErrorId SetGrid(i32 columns, i32 rows) { return ERR_NOTIMPLEMENTED; }
  virtual i32 GetColumns() const { return 1; }
  virtual i32 GetRows() const { return 1; }
  [[nodiscard]] virtual TErrorId SetProperty(u32 id, std::uintptr_t value) { return ERR_NOTIMPLEMENTED; }
  virtual std::uintptr_t GetProperty(u32 id) const { return 0; }
  virtual i32 HasTransparency() const { return 0; }
};

// A bitmap cut into a grid of equal frames (width / columns by height /
// rows, the rest of a division unused).
class CBitmapImage : public CImage {
  ZV_CLASS(CBitmapImage, CImage)

 public:
  CBitmapImage();
  ~CBitmapImage() override;

  // Takes the bitmap (owned when owns is set; the old one goes when it was
  // owned) and the grid; the current frame becomes (1, 1) until SetFrame or
  // SetGrid. BADPARAMS for a grid below 1 x 1 or one with frames of no
  // pixels; the image is then left as it was (an owned bitmap given is
  // destroyed).
  [[nodiscard]] TErrorId SetBitmap(CBitmap* bitmap, i32 columns, i32 rows, i32 owns);
  // Reads a BMP file of the file tree; its errors as they come.
  [[nodiscard]] TErrorId LoadBitmap(const char* path, i32 columns, i32 rows);

  void Draw(CDC* dc, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) override;
  i16 GetWidth() const override { return frameWidth; }
  i16 GetHeight() const override { return frameHeight; }
  [[nodiscard]] TErrorId SetFrame(i32 column, i32 row) override;
  i32 GetColumn() const override { return column; }
  i32 GetRow() const override { return row; }
  // The current frame is brought into the new grid. BADPARAMS as SetBitmap.
  [[nodiscard]] TErrorId SetGrid(i32 columns, i32 rows) override;
  i32 GetColumns() const override { return columns; }
  i32 GetRows() const override { return rows; }
  // Ids 2 and 3 set the fields; 4 lends a palette to the bitmap (see
  // CBitmap::SetPalette; WHATAMESS without a bitmap).
  [[nodiscard]] TErrorId SetProperty(u32 id, std::uintptr_t value) override;
  std::uintptr_t GetProperty(u32 id) const override;
  i32 HasTransparency() const override { return transparent != 0xFFFFFFFF; }

  CBitmap* GetBitmap() const { return bitmap; }

 private:
  static TErrorId CheckGrid(const CBitmap* bitmap, i32 columns, i32 rows);
  void ReleaseBitmap();

  CBitmap* bitmap{nullptr};
  u32 transparent{0xFFFFFFFF};
  bool ownsBitmap{true};
  i32 column{0};
  i32 row{0};
  i32 columns{1};
  i32 rows{1};
  i16 frameWidth{0};
  i16 frameHeight{0};
  const u8* colourMap{nullptr};
};

// Frames of images that keep per-frame records.
inline constexpr i32 IMAGE_FRAME_RECORDS = 10;

// A text drawn over a background image, with an offset and colour per frame
// (frame number columns * row + column of the background's grid; only the
// first 10 frames have records). Owns its background; owns its font unless
// told otherwise.
class CTextImage : public CImage {
  ZV_CLASS(CTextImage, CImage)

 public:
  struct TFrameText {
    i16 x = 0;
    i16 y = 0;
    TImageColour colour;
    u32 pixel = 0xFFFFFFFF;  // colour converted for the surface; 0xFFFFFFFF: not yet
  };

  CTextImage();
  ~CTextImage() override;

  // Font and background are taken over; every frame record is reset.
  void Init(const char* text, CGlyphFont* font, std::unique_ptr<CImage> background);
  // A given font replaces the old one, a given text the old text; the first
  // min(count, 10) frames take the offsets (x, y pairs) and colours given.
  void SetText(const char* text, CGlyphFont* font, i32 count, const i16* offsets, const TImageColour* colours);
  // Offset and colour of the current frame.
  void SetFrameText(i16 x, i16 y, TImageColour colour);
  // Centres the text in the background in every frame.
  void CenterText();
  void SetOwnsFont(bool owns) { ownsFont = owns; }
  const char* GetText() const { return text.c_str(); }
  // Null when the current frame has no record.
  const TFrameText* GetFrameText() const;

  void Draw(CDC* dc, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) override;
  i16 GetWidth() const override;
  i16 GetHeight() const override;
  [[nodiscard]] TErrorId SetSize(i16 width, i16 height) override;
  [[nodiscard]] TErrorId SetFrame(i32 column, i32 row) override;
  i32 GetColumn() const override;
  i32 GetRow() const override;
  [[nodiscard]] TErrorId SetGrid(i32 columns, i32 rows) override;
  i32 GetColumns() const override;
  i32 GetRows() const override;
  [[nodiscard]] TErrorId SetProperty(u32 id, std::uintptr_t value) override;
  std::uintptr_t GetProperty(u32 id) const override;
  i32 HasTransparency() const override;

 private:
  TFrameText* CurrentRecord();
  void ReleaseFont();

  std::unique_ptr<CImage> background;
  CGlyphFont* font{nullptr};
  bool ownsFont{true};
  TFrameText frames[IMAGE_FRAME_RECORDS];
  std::string text;
};

// A bevelled rectangle in per-frame light, dark and fill colours.
class CButtonImage : public CImage {
  ZV_CLASS(CButtonImage, CImage)

 public:
  struct TFrameColours {
    TImageColour light;
    TImageColour dark;
    TImageColour fill;
  };

  CButtonImage() = default;
  ~CButtonImage() override = default;

  void Init(i16 width, i16 height, i32 columns, i32 rows);
  // The current frame's colours (frames past the 10th have none).
  void SetFrameColours(TImageColour light, TImageColour dark, TImageColour fill);

  // Draws the whole bevel at (x - sourceX, y - sourceY); width and height
  // are not used.
  void Draw(CDC* dc, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) override;
  i16 GetWidth() const override { return width; }
  i16 GetHeight() const override { return height; }
  [[nodiscard]] TErrorId SetSize(i16 newWidth, i16 newHeight) override;
  [[nodiscard]] TErrorId SetFrame(i32 newColumn, i32 newRow) override;
  i32 GetColumn() const override { return column; }
  i32 GetRow() const override { return row; }
  [[nodiscard]] TErrorId SetGrid(i32 newColumns, i32 newRows) override;
  i32 GetColumns() const override { return columns; }
  i32 GetRows() const override { return rows; }

 private:
  TFrameColours* CurrentRecord();

  TFrameColours frames[IMAGE_FRAME_RECORDS];
  u32 pixels[3]{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};  // light, dark, fill; 0xFFFFFFFF: not converted
  i16 width{0};
  i16 height{0};
  i32 column{0};
  i32 row{0};
  i32 columns{1};
  i32 rows{1};
};
