#pragma once

#include "zovm/gfx/CFont.h"

// A font of one-colour run-length glyphs read from "SFNT" files:
//   "SFNT", the 562-byte font header, 256 signed 16-bit glyph offsets, the
//   u32 glyph data size n, then n bytes of glyph data.
// A glyph is height rows from the top; a row is a count byte c and c code
// bytes, each code byte skipping its high nibble of pixels and then drawing
// its low nibble of ink pixels. Text is drawn in one ink pixel value straight
// into the surface's bitmap; surfaces without a bitmap get nothing.
class CSFont : public CFont {
  ZV_CLASS(CSFont, CFont)

 public:
  static constexpr u32 OFFSETS_AT = 4 + TFontHeader::SIZE;
  static constexpr u32 DATA_SIZE_AT = OFFSETS_AT + 512;
  static constexpr u32 DATA_AT = DATA_SIZE_AT + 4;

  CSFont() = default;
  ~CSFont() override;

  // "BADFILEFORMAT" without the letters or for glyph data that a drawn
  // character would read or draw beyond (an offset outside the data, a row
  // running past it or wider than the largest glyph width); "ALLOCFAIL"; the
  // file's errors as they come. Old glyph data is dropped first.
  [[nodiscard]] TErrorId Load(CFile* file) override;
  // "NOFONTDATA" without glyph data; else the first write error.
  [[nodiscard]] TErrorId Save(CFile* file) override;
  // Takes a block of the default pointer pool (ownership passes) and copies
  // the header. The offsets and the data size stay as they were; drawing never
  // reads past that size.
  TErrorId SetGlyphData(u8* data, const TFontHeader& fontHeader);
  // Sets the offsets and the size of the data (for fonts built in memory).
  void SetGlyphOffsets(const i16* offsets, u32 size);

  // A colour map's entry 1 (the ink shade of 8-bit glyphs) becomes the ink.
  void DrawText(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colourMap) override;
  // The first colour, converted for the surface, becomes the ink.
  void DrawTextColors(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colours, u32 count) override;
  // The first value becomes the ink.
  void DrawTextMapped(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u32* values, u32 count) override;

  i16 GetGlyphOffset(u8 code) const { return offsets[code]; }
  u32 GetGlyphDataSize() const { return dataSize; }
  const u8* GetGlyphData() const { return data; }

 private:
  void FreeData();
  // Draws with the ink kept in the font.
  void DrawString(CDC* dc, i16 x, i16 y, const char* text, i32 length);

  u8* data = nullptr;
  i16 offsets[256] = {};
  u32 dataSize = 0;
  u32 ink = 0;
};

// Walks the glyph rows of one character. Answers false when the rows would run
// past size bytes or a row reaches beyond maxWidth pixels.
bool CheckSFontGlyph(const u8* data, u32 size, u32 offset, u32 height, u32 maxWidth);
