#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/LittleEndian.h"

class CDC;
class CFile;

// Answer of saving a font that has no glyphs.
ZV_ERROR_WORD(ERR_NOFONTDATA, "NOFONTDATA");

// The 562-byte header shared by bitmap and run-length fonts, in memory and in
// their files. Bytes the fonts do not interpret are kept as they came so a
// saved font writes them back unchanged. Fields are read and written
// little-endian through the accessors.
struct TFontHeader {
  static constexpr u32 SIZE = 562;
  static constexpr u32 HEIGHT_AT = 32;
  static constexpr u32 MAX_WIDTH_AT = 34;
  static constexpr u32 SPACING_AT = 46;
  static constexpr u32 GLYPH_COUNT_AT = 48;
  static constexpr u32 WIDTHS_AT = 50;
  static constexpr u32 GLYPH_NUMBERS_AT = 306;

  u8 bytes[SIZE] = {};

  u16 GetHeight() const { return U16At(HEIGHT_AT); }
  u16 GetMaxWidth() const { return U16At(MAX_WIDTH_AT); }
  u16 GetSpacing() const { return U16At(SPACING_AT); }
  i16 GetGlyphCount() const { return static_cast<i16>(U16At(GLYPH_COUNT_AT)); }
  u8 GetWidth(u8 code) const { return bytes[WIDTHS_AT + code]; }
  u8 GetGlyphNumber(u8 code) const { return bytes[GLYPH_NUMBERS_AT + code]; }

  void SetHeight(u16 value) { SetU16(HEIGHT_AT, value); }
  void SetMaxWidth(u16 value) { SetU16(MAX_WIDTH_AT, value); }
  void SetSpacing(u16 value) { SetU16(SPACING_AT, value); }
  void SetGlyphCount(i16 value) { SetU16(GLYPH_COUNT_AT, static_cast<u16>(value)); }
  void SetWidth(u8 code, u8 value) { bytes[WIDTHS_AT + code] = value; }
  void SetGlyphNumber(u8 code, u8 value) { bytes[GLYPH_NUMBERS_AT + code] = value; }

 private:
  u16 U16At(u32 at) const { return little_endian::GetU16(bytes + at); }
  void SetU16(u32 at, u16 value) {
    bytes[at] = static_cast<u8>(value);
    bytes[at + 1] = static_cast<u8>(value >> 8);
  }
};

// The interface of 8-bit-text fonts: every byte code has a width and a glyph;
// text runs left to right, each character advancing by width - spacing.
// Strings are byte strings; a length of -1 runs to the terminating zero.
class CFont : public CObject {
  ZV_CLASS(CFont, CObject)

 public:
  CFont() = default;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  ~CFont() override = default;

  // Takes the glyph bitmap (ownership passes) and copies the header.
  // "Not implemented yet" in fonts without glyph bitmaps.
  [[nodiscard]] virtual TErrorId SetFontData(std::unique_ptr<CBitmap> bitmap, const TFontHeader& fontHeader);
  // Reads the font from the current position of an open file.
  [[nodiscard]] virtual TErrorId Load(CFile* file);
  [[nodiscard]] virtual TErrorId Save(CFile* file);

  // 0 for a null or empty string; else the sum of (width - spacing) plus the
  // spacing (the last character counts its full width); 0 when that sum is 0.
  u16 GetTextWidth(const char* text, i32 length) const;
  u8 GetCharWidth(u32 code) const { return header.GetWidth(static_cast<u8>(code)); }
  u16 GetHeight() const { return header.GetHeight(); }
  // The number of leading characters whose advances fit the width (the
  // remainder may reach 0, never go below it).
  i32 FitChars(i16 width, const char* text, i32 length) const;

  // The colour map (indexed by the glyph bitmap's palette index) is handed to
  // the converters.
  virtual void DrawText(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colourMap) {}
  // Colours are 4 bytes each (blue, green, red, ignored); at most 256 used.
  virtual void DrawTextColors(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colours, u32 count) {}
  // Ink shade i + 1 of the glyphs appears as pixel value i.
  virtual void DrawTextMapped(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u32* values, u32 count) {}

  const TFontHeader& GetHeader() const { return header; }

 protected:
  // The characters of text as unsigned codes, length resolved.
  static u32 TextLength(const char* text, i32 length);

  TFontHeader header;
};

// A font whose glyphs are rows of one palettised bitmap: glyph g occupies rows
// g * height .. g * height + height - 1 from column 0. Palette index 0 is the
// background, indices 1..n the ink shades that text colours replace.
class CBMPFont : public CFont {
  ZV_CLASS(CBMPFont, CFont)

 public:
  CBMPFont() = default;
  ~CBMPFont() override = default;

  // The transparent value is not changed.
  [[nodiscard]] TErrorId SetFontData(std::unique_ptr<CBitmap> bitmap, const TFontHeader& fontHeader) override;
  // Header, then a BMP. The file's read error, or the BMP reader's error when
  // no bitmap could be read, or "BADFILEFORMAT" when the glyph count asks for
  // more rows than the bitmap has; the old glyphs are gone either way.
  [[nodiscard]] TErrorId Load(CFile* file) override;
  // "NOFONTDATA" without a glyph bitmap; else the first write error.
  [[nodiscard]] TErrorId Save(CFile* file) override;

  void DrawText(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colourMap) override;
  void DrawTextColors(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colours, u32 count) override;
  void DrawTextMapped(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u32* values, u32 count) override;

  CBitmap* GetGlyphBitmap() const { return glyphs.get(); }
  u32 GetTransparent() const { return transparent; }

 private:
  std::unique_ptr<CBitmap> glyphs;
  u32 transparent = 0xFFFFFFFF;
};

// The surface's clip rectangle in the coordinates of its bitmap, cut to the
// bitmap: the area that glyph renderers writing straight into the pixels may
// touch.
TWinRect SurfaceClipRect(CDC* dc, const CBitmap& bitmap);

// Reads and writes exactly n bytes; a short transfer is "READFAIL" or
// "WRITEFAIL", other errors come from the file.
[[nodiscard]] TErrorId FontReadExact(CFile* file, void* buffer, u32 n);
[[nodiscard]] TErrorId FontWriteExact(CFile* file, const void* buffer, u32 n);
