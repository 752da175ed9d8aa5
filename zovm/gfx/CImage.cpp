/*
 * Implements three images that draw one current frame at a time: a bitmap cut into a grid, a text
 * over another image, and a bevelled box. CTextImage keeps no size, grid or frame position itself:
 * it forwards those calls to its background and uses the answers to pick a per-frame record. Text
 * and box colours are held as blue, green, red and turned into surface pixel values by the first
 * Draw that needs them. The value 0xFFFFFFFF marks a pixel still to be converted, and setters that
 * change a colour put that marker back.
 */
#include "zovm/gfx/CImage.h"

#include <algorithm>
#include <utility>

#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

namespace {

// Numbers frames row by row. With 4 columns, column 1 of row 2 is 4 * 2 + 1 = 9, the last of the
// 10 records; column 2 of that row is 10 and has none.
i32 FrameRecord(i32 columns, i32 column, i32 row) { return columns * row + column; }

}  // namespace

// --- CBitmapImage ---

CBitmapImage::CBitmapImage() = default;

CBitmapImage::~CBitmapImage() { ReleaseBitmap(); }

void CBitmapImage::ReleaseBitmap() {
  // The flag describes the bitmap held now, so this must run before SetBitmap stores the flag of
  // the new one.
  if (ownsBitmap) delete bitmap;
  bitmap = nullptr;
}

TErrorId CBitmapImage::CheckGrid(const CBitmap* image, i32 newColumns, i32 newRows) {
  // Ruling out counts below 1 first keeps the divisions on the next line from dividing by zero.
  // Without a bitmap this range is the whole check.
  if (newColumns < 1 || newRows < 1 || newColumns > 0x7FFF || newRows > 0x7FFF) return ERR_BADPARAMS;
  if (image && (image->GetWidth() / newColumns < 1 || image->GetHeight() / newRows < 1)) return ERR_BADPARAMS;
  return nullptr;
}

TErrorId CBitmapImage::SetBitmap(CBitmap* newBitmap, i32 newColumns, i32 newRows, i32 owns) {
  if (TErrorId err = CheckGrid(newBitmap, newColumns, newRows)) {
    // An owned bitmap is destroyed even on failure, so the caller never has to clean up. The one
    // already held is spared, because the image goes on using it.
    if (owns && newBitmap != bitmap) delete newBitmap;
    return err;
  }
  // Passing the held bitmap again changes just its grid and ownership; releasing it here would
  // leave a dangling pointer.
  if (newBitmap != bitmap) ReleaseBitmap();
  bitmap = newBitmap;
  ownsBitmap = owns != 0;
  columns = newColumns;
  rows = newRows;
  // The division rounds down: a bitmap 100 pixels wide in 3 columns gives frames of 33, and the
  // last pixel column is never part of a frame.
  frameWidth = bitmap ? static_cast<i16>(bitmap->GetWidth() / columns) : 0;
  frameHeight = bitmap ? static_cast<i16>(bitmap->GetHeight() / rows) : 0;
  column = 1;
  row = 1;
  return nullptr;
}

TErrorId CBitmapImage::LoadBitmap(const char* path, i32 newColumns, i32 newRows) {
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> loaded = LoadBmp(path, &err);
  if (!loaded) return err ? err : ERR_UNKNOWN;
  // Ownership leaves the unique_ptr here. SetBitmap deletes the bitmap if the grid is refused, so
  // nothing leaks on that path.
  return SetBitmap(loaded.release(), newColumns, newRows, 1);
}

void CBitmapImage::Draw(CDC* dc, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) {
  if (!bitmap || !dc) return;
  // Limits the request to what is left of the frame, so the neighbouring frame does not show. With
  // frameWidth 32, column 2, sourceX 10 and width 40, w is min(40, 22) = 22 and the bitmap is read
  // from 10 + 2 * 32 = 74.
  const i32 w = std::min<i32>(width, frameWidth - sourceX);
  const i32 h = std::min<i32>(height, frameHeight - sourceY);
  if (w <= 0 || h <= 0) return;
  dc->DrawBitmap(bitmap, x, y, static_cast<i16>(w), static_cast<i16>(h),
                 static_cast<i16>(sourceX + column * frameWidth), static_cast<i16>(sourceY + row * frameHeight),
                 transparent, colourMap);
}

TErrorId CBitmapImage::SetFrame(i32 newColumn, i32 newRow) {
  // Stored without a range check: the caller has to stay inside the grid.
  column = newColumn;
  row = newRow;
  return nullptr;
}

TErrorId CBitmapImage::SetGrid(i32 newColumns, i32 newRows) {
  // Checked before anything is stored, so a refused grid leaves the image unchanged.
  if (TErrorId err = CheckGrid(bitmap, newColumns, newRows)) return err;
  columns = newColumns;
  rows = newRows;
  if (bitmap) {
    frameWidth = static_cast<i16>(bitmap->GetWidth() / columns);
    frameHeight = static_cast<i16>(bitmap->GetHeight() / rows);
  }
  // Wraps the position into the new grid: column 5 becomes 1 when there are 4 columns.
  column %= columns;
  row %= rows;
  return nullptr;
}

TErrorId CBitmapImage::SetProperty(u32 id, std::uintptr_t value) {
  switch (id) {
    case IMAGE_PROP_TRANSPARENT:
      transparent = static_cast<u32>(value);
      return nullptr;
    case IMAGE_PROP_COLOURMAP:
      // Just the address is kept, so the map has to outlive its use by Draw.
      colourMap = reinterpret_cast<const u8*>(value);
      return nullptr;
    case IMAGE_PROP_PALETTE:
      // Lent to the bitmap: the caller keeps owning it (one player-colour
      // palette serves many images).
      if (!bitmap) return ERR_WHATAMESS;
      bitmap->SetPalette(reinterpret_cast<CPalette*>(value));
      return nullptr;
    default:
      return ERR_NOTIMPLEMENTED;
  }
}

// A result of 0 is ambiguous: it stands for an unknown id and for a missing bitmap, but can also
// be a real value.
std::uintptr_t CBitmapImage::GetProperty(u32 id) const {
  switch (id) {
    case IMAGE_PROP_BLOCKSIZE:
      return bitmap ? bitmap->GetSize() : 0;
    case IMAGE_PROP_TRANSPARENT:
      return transparent;
    case IMAGE_PROP_COLOURMAP:
      return reinterpret_cast<std::uintptr_t>(colourMap);
    case IMAGE_PROP_PALETTE:
      return bitmap ? reinterpret_cast<std::uintptr_t>(bitmap->GetPalette()) : 0;
    case IMAGE_PROP_PIXELTYPE:
      return bitmap ? static_cast<std::uintptr_t>(bitmap->GetType()) : 0;
    case IMAGE_PROP_PIXELS:
      return bitmap ? bitmap->GetPixels() : 0;
    default:
      return 0;
  }
}

// --- CTextImage ---

CTextImage::CTextImage() = default;

CTextImage::~CTextImage() { ReleaseFont(); }

void CTextImage::ReleaseFont() {
  if (ownsFont) delete font;
  font = nullptr;
}

void CTextImage::Init(const char* newText, CGlyphFont* newFont, std::unique_ptr<CImage> newBackground) {
  // Handing in the font already held keeps it alive. A null font releases the old one, after which
  // Draw shows the background alone.
  if (newFont != font) ReleaseFont();
  font = newFont;
  background = std::move(newBackground);
  text = newText ? newText : "";
  for (TFrameText& frame : frames) frame = TFrameText{};
}

void CTextImage::SetText(const char* newText, CGlyphFont* newFont, i32 count, const i16* offsets,
                         const TImageColour* colours) {
  // Unlike Init, a null font or text here means "keep the present one".
  if (newFont && newFont != font) {
    ReleaseFont();
    font = newFont;
  }
  if (newText) text = newText;
  // A negative count makes the loop do nothing. Offsets are pairs, so frame 3 takes offsets[6] and
  // offsets[7]; either array may be null to leave that part of the records as it is.
  const i32 n = std::min(count, IMAGE_FRAME_RECORDS);
  for (i32 i = 0; i < n; ++i) {
    if (offsets) {
      frames[i].x = offsets[2 * i];
      frames[i].y = offsets[2 * i + 1];
    }
    if (colours) {
      frames[i].colour = colours[i];
      // Drops the converted value, or Draw would go on using the old colour.
      frames[i].pixel = 0xFFFFFFFF;
    }
  }
}

CTextImage::TFrameText* CTextImage::CurrentRecord() {
  // Without a background the grid getters return 0, so the number is 0 and the first record is
  // used.
  const i32 number = FrameRecord(GetColumns(), GetColumn(), GetRow());
  return number >= 0 && number < IMAGE_FRAME_RECORDS ? &frames[number] : nullptr;
}

const CTextImage::TFrameText* CTextImage::GetFrameText() const {
  // The cast just shares the lookup; nothing is written through it.
  return const_cast<CTextImage*>(this)->CurrentRecord();
}

void CTextImage::SetFrameText(i16 x, i16 y, TImageColour colour) {
  TFrameText* frame = CurrentRecord();
  if (!frame) return;
  frame->x = x;
  frame->y = y;
  frame->colour = colour;
  frame->pixel = 0xFFFFFFFF;
}

// The offsets are worked out once and stored, so call this again after changing the text, font or
// background. A background 100 wide and a text 40 wide give x = 30; a text wider than the
// background gives a negative x.
void CTextImage::CenterText() {
  if (!background) return;
  float metrics[GLYPH_METRIC_COUNT] = {};
  if (font) font->GetMetrics(metrics);
  const i32 textHeight = static_cast<i32>(metrics[0] + metrics[4]);
  const i32 textWidth = FontMeasureText(font, text.c_str(), -1);
  const i16 x = static_cast<i16>((background->GetWidth() - textWidth) / 2);
  const i16 y = static_cast<i16>((background->GetHeight() - textHeight) / 2);
  for (TFrameText& frame : frames) {
    frame.x = x;
    frame.y = y;
  }
}

void CTextImage::Draw(CDC* dc, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) {
  if (!dc) return;
  // The background goes first so that the text lands on top of it.
  if (background) background->Draw(dc, x, y, width, height, sourceX, sourceY);
  TFrameText* frame = CurrentRecord();
  if (!frame || !font || text.empty()) return;
  if (frame->pixel == 0xFFFFFFFF) {
    const u8 colour[3] = {frame->colour.blue, frame->colour.green, frame->colour.red};
    dc->ColorToPixel(colour, &frame->pixel);
  }
  // Record offsets count from the frame's corner, so the source corner is subtracted to keep the
  // text in place when part of a frame is drawn. Width and height limit the background but are not
  // passed on for the text.
  FontDrawText(dc, font, x + frame->x - sourceX, y + frame->y - sourceY, text.c_str(), -1, frame->pixel);
}

i16 CTextImage::GetWidth() const { return background ? background->GetWidth() : 0; }
i16 CTextImage::GetHeight() const { return background ? background->GetHeight() : 0; }
TErrorId CTextImage::SetSize(i16 width, i16 height) {
  return background ? background->SetSize(width, height) : ERR_NOTIMPLEMENTED;
}
TErrorId CTextImage::SetFrame(i32 column, i32 row) {
  return background ? background->SetFrame(column, row) : ERR_NOTIMPLEMENTED;
}
i32 CTextImage::GetColumn() const { return background ? background->GetColumn() : 0; }
i32 CTextImage::GetRow() const { return background ? background->GetRow() : 0; }
TErrorId CTextImage::SetGrid(i32 columns, i32 rows) {
  return background ? background->SetGrid(columns, rows) : ERR_NOTIMPLEMENTED;
}
i32 CTextImage::GetColumns() const { return background ? background->GetColumns() : 0; }
i32 CTextImage::GetRows() const { return background ? background->GetRows() : 0; }
TErrorId CTextImage::SetProperty(u32 id, std::uintptr_t value) {
  return background ? background->SetProperty(id, value) : ERR_NOTIMPLEMENTED;
}
std::uintptr_t CTextImage::GetProperty(u32 id) const { return background ? background->GetProperty(id) : 0; }
// With no background there is just text, which leaves pixels uncovered, hence 1.
i32 CTextImage::HasTransparency() const { return background ? background->HasTransparency() : 1; }

// --- CButtonImage ---

void CButtonImage::Init(i16 newWidth, i16 newHeight, i32 newColumns, i32 newRows) {
  width = newWidth;
  height = newHeight;
  columns = newColumns;
  rows = newRows;
}

TErrorId CButtonImage::SetSize(i16 newWidth, i16 newHeight) {
  width = newWidth;
  height = newHeight;
  return nullptr;
}

TErrorId CButtonImage::SetFrame(i32 newColumn, i32 newRow) {
  column = newColumn;
  row = newRow;
  // There is one set of converted pixels for the current frame, not one per record, so a change of
  // frame has to discard it.
  pixels[0] = pixels[1] = pixels[2] = 0xFFFFFFFF;
  return nullptr;
}

TErrorId CButtonImage::SetGrid(i32 newColumns, i32 newRows) {
  columns = newColumns;
  rows = newRows;
  // Going through SetFrame also discards the converted pixels.
  return SetFrame(0, 0);
}

CButtonImage::TFrameColours* CButtonImage::CurrentRecord() {
  const i32 number = FrameRecord(columns, column, row);
  return number >= 0 && number < IMAGE_FRAME_RECORDS ? &frames[number] : nullptr;
}

void CButtonImage::SetFrameColours(TImageColour light, TImageColour dark, TImageColour fill) {
  TFrameColours* frame = CurrentRecord();
  // A frame without a record ignores the colours silently.
  if (!frame) return;
  *frame = TFrameColours{light, dark, fill};
  pixels[0] = pixels[1] = pixels[2] = 0xFFFFFFFF;
}

void CButtonImage::Draw(CDC* dc, i16 x, i16 y, i16, i16, i16 sourceX, i16 sourceY) {
  if (!dc || width < 1 || height < 1) return;
  // The three pixels are reset and converted together, so testing the first is enough.
  if (pixels[0] == 0xFFFFFFFF) {
    const TFrameColours* frame = CurrentRecord();
    const TFrameColours none{};
    // Frames without a record are drawn with all three colours zero.
    if (!frame) frame = &none;
    const TImageColour* colours[3] = {&frame->light, &frame->dark, &frame->fill};
    for (int i = 0; i < 3; ++i) {
      const u8 bgr[3] = {colours[i]->blue, colours[i]->green, colours[i]->red};
      dc->ColorToPixel(bgr, &pixels[i]);
    }
  }
  const i32 left = x - sourceX;
  const i32 top = y - sourceY;
  const i32 right = left + width - 1;
  const i32 bottom = top + height - 1;
  auto at = [](i32 v) { return static_cast<i16>(v); };
  // Line ends are staggered so that light and dark do not overlap: the light lines include the
  // bottom-left corner, the dark ones the top-right. For a box 10 wide at 0, the top line ends at
  // 8 and the right one stands at 9.
  dc->DrawLine(at(left), at(top), at(right - 1), at(top), pixels[0], 0xFFFF);
  dc->DrawLine(at(left), at(top), at(left), at(bottom), pixels[0], 0xFFFF);
  dc->DrawLine(at(left + 1), at(bottom), at(right), at(bottom), pixels[1], 0xFFFF);
  dc->DrawLine(at(right), at(top), at(right), at(bottom - 1), pixels[1], 0xFFFF);
  const TWinRect fill{at(left + 1), at(top + 1), at(right - 1), at(bottom - 1)};
  // A box one or two pixels wide or high has no inside left to fill.
  if (!fill.IsEmpty()) dc->FillRect(fill, pixels[2]);
}
