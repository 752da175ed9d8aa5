/*
 * Opens a font with FreeType, renders the wanted codes to 8-bit coverage and collects the metrics
 * and kerning in whole pixels. Glyphs are stored in the order of the ranges, so ranges must be
 * ascending and must not overlap if the codes are to ascend. The kerning pass runs last, over the
 * glyphs that were really kept.
 */
#include "tools/zfont/FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

namespace {

// FreeType gives 26.6 fixed point, 64 units to the pixel. Adding 32 rounds to the nearest pixel:
// 95 becomes 1 and 96, one and a half pixels, becomes 2.
i32 Round26(FT_Pos value) { return static_cast<i32>((value + 32) >> 6); }

class TLibrary {
 public:
  TLibrary() { failed = FT_Init_FreeType(&library) != 0; }
  ~TLibrary() {
    // The face belongs to the library, so it is released first; a library that did not start is
    // not released.
    if (face) FT_Done_Face(face);
    if (!failed) FT_Done_FreeType(library);
  }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool failed = false;
};

}  // namespace

std::string RasterizeFont(const char* path, i32 size, bool bold, const std::vector<TCodeRange>& ranges,
                          TRasterFont& out) {
  TLibrary lib;
  if (lib.failed) return "FreeType did not start";
  if (FT_New_Face(lib.library, path, 0, &lib.face)) return std::string("cannot read the font ") + path;
  FT_Face face = lib.face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size))) return "the font has no such size";
  // Reset only once the font is open and the size accepted, so the earlier failures leave out as
  // it was.
  out = TRasterFont{};
  out.family = face->family_name ? face->family_name : "";
  out.style = bold ? "Bold" : (face->style_name ? face->style_name : "");
  out.size = size;
  out.weight = bold ? 700 : 400;
  out.ascent = Round26(face->size->metrics.ascender);
  // FreeType's descender is negative below the baseline, and descent is kept positive. With 12, -3
  // and a height of 16 the line gap is 16 - 12 - 3 = 1.
  out.descent = -Round26(face->size->metrics.descender);
  out.lineGap = Round26(face->size->metrics.height) - out.ascent - out.descent;
  std::vector<FT_UInt> indices;
  for (const TCodeRange& range : ranges) {
    for (u32 code = range.first; code <= range.last; ++code) {
      const FT_UInt index = FT_Get_Char_Index(face, code);
      // Index 0 is the font's missing-glyph picture, not a glyph for this code.
      if (index == 0) continue;
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) continue;
      // Thickening works on the loaded outline, so it has to come before rendering.
      if (bold) FT_GlyphSlot_Embolden(face->glyph);
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) continue;
      const FT_GlyphSlot slot = face->glyph;
      TRasterGlyph glyph;
      glyph.code = code;
      glyph.advance = Round26(slot->advance.x);
      glyph.left = slot->bitmap_left;
      // From baseline-up to line-down: an ascent of 12 and a bitmap top of 9 put the first row at
      // 3.
      glyph.top = out.ascent - slot->bitmap_top;
      glyph.width = static_cast<i32>(slot->bitmap.width);
      glyph.rows = static_cast<i32>(slot->bitmap.rows);
      glyph.coverage.resize(static_cast<std::size_t>(glyph.width * glyph.rows));
      for (i32 y = 0; y < glyph.rows; ++y) {
        // Rows are pitch bytes apart, which can be more than the width, so each is copied without
        // its padding.
        const u8* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
        for (i32 x = 0; x < glyph.width; ++x) glyph.coverage[static_cast<std::size_t>(y * glyph.width + x)] = row[x];
      }
      if (glyph.advance > out.maxAdvance) out.maxAdvance = glyph.advance;
      out.glyphs.push_back(std::move(glyph));
      // Kept in step with out.glyphs: the kerning loops use one position for both lists.
      indices.push_back(index);
    }
  }
  if (out.glyphs.empty()) return "the font has none of the codes asked for";
  if (FT_HAS_KERNING(face)) {
    for (std::size_t i = 0; i < indices.size(); ++i) {
      // Both orders of a pair are asked for, as "AV" and "VA" may differ; the work grows with the
      // square of the glyph count.
      for (std::size_t j = 0; j < indices.size(); ++j) {
        FT_Vector delta{};
        if (FT_Get_Kerning(face, indices[i], indices[j], FT_KERNING_DEFAULT, &delta)) continue;
        const i32 amount = Round26(delta.x);
        if (amount != 0) out.kerning.push_back(TKerningPair{out.glyphs[i].code, out.glyphs[j].code, amount});
      }
    }
  }
  return std::string();
}
