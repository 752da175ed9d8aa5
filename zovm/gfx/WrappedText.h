#pragma once

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"

class CDC;
class CGlyphFont;

// How DrawWrappedText places lines.
enum TWrapFlags : u8 {
  WRAP_NONE = 0,
  WRAP_CENTRE = 0x1,     // centre each line (its outer blanks do not count)
  WRAP_RIGHT = 0x2,      // right-align (ignored with WRAP_CENTRE)
  WRAP_LINEFEEDS = 0x4,  // a line feed (10) ends a line
  WRAP_WORDS = 0x8,      // break at the last blank that fits
};

// No pixel: that part is not drawn.
inline constexpr u32 WRAP_NO_PIXEL = 0xFFFFFFFF;

// Lays out UTF-16 text (length < 0: to the terminator) inside rect (in the
// surface's coordinates) in lines of rect width - 4 pixels and lineHeight =
// ascent + descent; lines stop once a line's top reaches rect.bottom. With a
// surface, draws the lines (background pixel: a fill behind each line's text;
// text pixel: the glyphs); without one only measures. sizeOut (width,
// height), when given, receives the size of the lines laid out. A word wider
// than a line is cut at the last character that fits (at least one
// character per line, so the text always advances).
void DrawWrappedText(const TWinRect& rect, i16* sizeOut, CGlyphFont* font, const char16_t* text, i32 length, CDC* dc,
                     u32 textPixel, u32 backgroundPixel, u8 flags);

// The same with two fonts: every toggle character switches to the other font
// (the first font at the start) and is neither drawn nor measured; line feeds
// always end a line. Width and line height come from the first font.
void DrawWrappedTextTwoFonts(const TWinRect& rect, i16* sizeOut, CGlyphFont* font, CGlyphFont* secondFont,
                             char16_t toggle, const char16_t* text, i32 length, CDC* dc, u32 textPixel,
                             u32 backgroundPixel, u8 flags);
