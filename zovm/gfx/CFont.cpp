/*
 * Measures 8-bit text and draws it from a bitmap holding one glyph per character, and reads and
 * writes that font as a header followed by a BMP. Both coloured entry points end in DrawText:
 * DrawTextColors turns colours into pixel values of the surface, and DrawTextMapped hands those on
 * as an index map or through the glyph bitmap's palette. The header and glyph bitmap are shared
 * state, so a font draws nothing until SetFontData or a successful Load has supplied glyphs.
 */
#include "zovm/gfx/CFont.h"

#include <cstring>
#include <memory>

#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/ScopedMemory.h"

namespace {

constexpr u32 MAX_COLOURS = 256;

}  // namespace

TErrorId FontReadExact(CFile* file, void* buffer, u32 n) {
  u32 done = 0;
  if (TErrorId err = file->Read(buffer, n, &done)) return err;
  return done == n ? nullptr : ERR_READFAIL;
}

TErrorId FontWriteExact(CFile* file, const void* buffer, u32 n) {
  u32 done = 0;
  if (TErrorId err = file->Write(buffer, n, &done)) return err;
  return done == n ? nullptr : ERR_WRITEFAIL;
}

// Sums are made in 32 bits so that clip plus origin cannot wrap. An empty clip (right below left)
// stays empty after the cut.
TWinRect SurfaceClipRect(CDC* dc, const CBitmap& bitmap) {
  const TWinPoint origin = dc->GetOrigin();
  const TWinRect clip = dc->GetClipRect();
  const i32 left = clip.left + origin.x, top = clip.top + origin.y;
  const i32 right = clip.right + origin.x, bottom = clip.bottom + origin.y;
  auto cut = [](i32 value, i32 low, i32 high) {
    return static_cast<i16>(value < low ? low : value > high ? high : value);
  };
  const i32 maxX = bitmap.GetWidth() - 1, maxY = bitmap.GetHeight() - 1;
  // The edges are inclusive, so 1,1,0,0 is an empty rectangle. Without this exit the cut would
  // pull an outside clip onto the border: columns 700 to 720 on a bitmap 640 wide would become
  // column 639.
  if (right < 0 || bottom < 0 || left > maxX || top > maxY) return TWinRect{1, 1, 0, 0};
  return TWinRect{cut(left, 0, maxX), cut(top, 0, maxY), cut(right, 0, maxX), cut(bottom, 0, maxY)};
}

TErrorId CFont::SetFontData(std::unique_ptr<CBitmap> bitmap, const TFontHeader& fontHeader) {
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFont::Load(CFile* file) { return ERR_NOTIMPLEMENTED; }

TErrorId CFont::Save(CFile* file) { return ERR_NOTIMPLEMENTED; }

// An explicit length is taken as given, without looking for a terminator, so the caller must have
// that many bytes and embedded zeros count as characters.
u32 CFont::TextLength(const char* text, i32 length) {
  if (!text) return 0;
  return length < 0 ? static_cast<u32>(std::strlen(text)) : static_cast<u32>(length);
}

u16 CFont::GetTextWidth(const char* text, i32 length) const {
  const u32 n = TextLength(text, length);
  if (n == 0) return 0;
  const i32 spacing = header.GetSpacing();
  i64 sum = 0;  // long texts with a large spacing stay defined
  // With widths 8 and 6 and a spacing of 1 the advances sum to 7 + 5 = 12, and adding the spacing
  // back returns 13.
  for (u32 i = 0; i < n; ++i) sum += GetCharWidth(static_cast<u8>(text[i])) - spacing;
  if (static_cast<u16>(sum) == 0) return 0;
  return static_cast<u16>(sum + spacing);
}

i32 CFont::FitChars(i16 width, const char* text, i32 length) const {
  const u32 n = TextLength(text, length);
  const i32 spacing = header.GetSpacing();
  i16 remaining = width;
  i32 count = 0;
  for (u32 i = 0; i < n; ++i) {
    // With a width of 12 and advances of 5 the remainder runs 7, 2, -3, so two characters fit.
    remaining = static_cast<i16>(remaining - (GetCharWidth(static_cast<u8>(text[i])) - spacing));
    if (remaining < 0) break;
    ++count;
  }
  return count;
}

TErrorId CBMPFont::SetFontData(std::unique_ptr<CBitmap> bitmap, const TFontHeader& fontHeader) {
  glyphs = std::move(bitmap);
  header = fontHeader;
  return nullptr;
}

// The old glyphs go first and the header is read straight into the member. After a failure the
// header may already have changed, but with no glyphs DrawText does nothing and Save answers
// ERR_NOFONTDATA.
TErrorId CBMPFont::Load(CFile* file) {
  glyphs.reset();
  transparent = TRANSPARENT_NONE;
  if (TErrorId err = FontReadExact(file, header.bytes, TFontHeader::SIZE)) return err;
  TErrorId error = nullptr;
  std::unique_ptr<CBitmap> bitmap = ReadBmp(file, &error);
  if (!bitmap) return error ? error : ERR_NOBMPFILE;
  // Glyphs are addressed by row; a count beyond the bitmap's rows would
  // promise glyphs that are not there.
  if (header.GetGlyphCount() > 0 && i32{header.GetGlyphCount()} * header.GetHeight() > i32{bitmap->GetHeight()}) {
    return ERR_BADFILEFORMAT;
  }
  glyphs = std::move(bitmap);
  // The top-left pixel of the bitmap defines the background, so the first glyph row must start
  // with a background pixel.
  transparent = glyphs->GetPixel(0, 0);
  return nullptr;
}

TErrorId CBMPFont::Save(CFile* file) {
  if (!glyphs) return ERR_NOFONTDATA;
  if (TErrorId err = FontWriteExact(file, header.bytes, TFontHeader::SIZE)) return err;
  return WriteBmp(file, glyphs.get());
}

void CBMPFont::DrawText(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colourMap) {
  if (!dc || !text || !glyphs) return;
  const u32 n = TextLength(text, length);
  const i32 height = header.GetHeight();
  const i32 count = header.GetGlyphCount();
  const i32 spacing = header.GetSpacing();
  for (u32 i = 0; i < n; ++i) {
    const u8 code = static_cast<u8>(text[i]);
    const i32 glyph = header.GetGlyphNumber(code);
    // Skipping happens before the advance, so such a code takes no room. A negative count skips
    // every character.
    if (glyph >= count) continue;
    const i16 width = header.GetWidth(code);
    dc->DrawBitmap(glyphs.get(), x, y, width, static_cast<i16>(height), 0, static_cast<i16>(glyph * height),
                   transparent, colourMap);
    x = static_cast<i16>(x + width - spacing);
  }
}

void CBMPFont::DrawTextColors(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colours, u32 count) {
  if (!dc || !colours) return;
  if (count > MAX_COLOURS) count = MAX_COLOURS;
  u32 values[MAX_COLOURS];
  for (u32 i = 0; i < count; ++i) {
    // ColorToPixel leaves its output alone for surface types it does not know, so the value needs
    // a start.
    values[i] = 0;
    dc->ColorToPixel(colours + 4 * i, &values[i]);
  }
  DrawTextMapped(dc, x, y, text, length, values, count);
}

void CBMPFont::DrawTextMapped(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u32* values, u32 count) {
  if (!dc || !values || !glyphs) return;
  CBitmap* surface = dc->GetBitmap();
  if (!surface) return;
  if (count > MAX_COLOURS) count = MAX_COLOURS;
  if (surface->GetType() == PIXEL_PAL8) {
    // Index 0 stays transparent, so at most 255 shades are mapped.
    u8 map[MAX_COLOURS] = {};
    // Values 12 and 200 give map[1] = 12 and map[2] = 200; shades beyond the count map to 0.
    for (u32 i = 0; i < count && i + 1 < MAX_COLOURS; ++i) map[i + 1] = static_cast<u8>(values[i]);
    DrawText(dc, x, y, text, length, map);
    return;
  }
  // Other surfaces convert through the glyph palette: make it carry the
  // colours of the shades.
  CPalette* palette = glyphs->GetPalette();
  if (!palette) {
    // Glyph bitmaps made in memory may come without one.
    auto made = std::make_unique<CPalette>();
    if (made->SetSize(count + 1) || made->SetEntry(0, 0)) return;
    palette = made.get();
    glyphs->AdoptPalette(std::move(made));
  }
  // The palette only grows, and its changes outlast this call: later draws that convert through it
  // see these colours.
  if (palette->GetCount() < count + 1 && palette->SetSize(count + 1)) return;
  for (u32 i = 0; i < count; ++i) {
    u8 colour[3] = {};
    dc->PixelToColor(values[i], colour);
    (void)palette->SetEntry(i + 1, u32{colour[0]} | u32{colour[1]} << 8 | u32{colour[2]} << 16);
  }
  // The converters look 16-bit values up in the table of the surface's type,
  // built once and not refreshed from the entries: put the values there.
  const u32 table = surface->GetType() == PIXEL_565 ? palette->Get565Table()
                    : surface->GetType() == PIXEL_555 ? palette->Get555Table()
                                                      : 0;
  if (table) {
    TMemLock lock(table);
    if (u8* entries = lock.Get()) {
      for (u32 i = 0; i < count; ++i) {
        const u16 value = static_cast<u16>(values[i]);
        // Entries are two bytes wide and slot 0 belongs to the background, so the first shade goes
        // to byte offset 2.
        std::memcpy(entries + 2 * (i + 1), &value, 2);
      }
    }
  }
  DrawText(dc, x, y, text, length, nullptr);
}
