/*
 * Implements two image kinds behind one interface: a bitmap sheet cut into a grid of frames, and a
 * wrapper that translates frame numbers and passes the work to an inner image it owns. The chosen
 * frame is kept as state, so SetFrame has to come before a transparency test that depends on it. A
 * null TErrorId means success throughout. The wrapper can exist without an inner image; its
 * setters then report ERR_NOTFOUND, and its drawing calls do nothing.
 */
#include "engine/render/CVXImage.h"

#include <cstring>

#include "engine/render/ImageLoad.h"
#include "engine/render/ImageRecord.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Write puts these six bytes before the bitmap. Read starts at the bitmap itself, so its caller
// must already have consumed them.
constexpr u8 BMP_MAGIC[6] = {'I', 'M', 'G', 'B', 'M', 'P'};
constexpr i16 NO_LIMIT = 32000;
// Grids read from a record are bounded like those of RLE images.
constexpr i32 MAX_GRID = 1 << 16;

}  // namespace

// ---- CVXBmpImage ----

TErrorId CVXBmpImage::LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) {
  if (TErrorId err = Image.LoadBitmap(name, columns, rows)) return err;
  if (Image.GetBitmap()->GetType() != PIXEL_555) return ERR_BADPARAMS;
  // The pixel at (0, 0) of the whole sheet sets the transparent colour for all frames.
  DrawMode = drawMode;
  (void)Image.SetProperty(IMAGE_PROP_TRANSPARENT, Image.GetBitmap()->GetPixel(0, 0));
  OwnsFlag = true;
  return Image.SetFrame(0, 0);
}

// Right and bottom are inclusive: a frame 64 pixels wide ends at 63.
TRect CVXBmpImage::GetFrameRect() const { return {0, 0, Image.GetWidth() - 1, Image.GetHeight() - 1}; }

void CVXBmpImage::DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const {
  // Surfaces take 16-bit coordinates; a frame placed beyond them is not seen.
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return;
  // Without the range check above, the cast would wrap: x = 40000 would become -25536.
  Image.Draw(&surface, static_cast<i16>(x), static_cast<i16>(y), NO_LIMIT, NO_LIMIT, 0, 0);
}

// Coordinates are relative to the current frame: with frames 64 wide, x = 5 in column 2 reads
// bitmap column 133. They are checked against the bitmap, not the frame.
bool CVXBmpImage::IsTransparentAt(i32 x, i32 y) const {
  const CBitmap* bitmap = Image.GetBitmap();
  if (!Image.HasTransparency() || !bitmap) return false;
  // A point outside the bitmap reads as PIXEL_INVALID, never the key.
  const i64 px = i64{x} + i64{Image.GetWidth()} * Image.GetColumn();
  const i64 py = i64{y} + i64{Image.GetHeight()} * Image.GetRow();
  if (px < 0 || py < 0 || px >= bitmap->GetWidth() || py >= bitmap->GetHeight()) return false;
  return bitmap->GetPixel(static_cast<i32>(px), static_cast<i32>(py)) == GetTransparent();
}

TErrorId CVXBmpImage::Write(CFile& file, EVXImageData data) const {
  CBitmap* bitmap = Image.GetBitmap();
  if (!bitmap) return ERR_BADPARAMS;
  if (TErrorId err = image_record::WriteBytes(file, BMP_MAGIC, sizeof BMP_MAGIC)) return err;
  if (TErrorId err = WriteBmp(&file, bitmap)) return err;
  return image_record::WriteWords(file, {GetTransparent(), static_cast<u32>(Image.GetColumns()),
                                         static_cast<u32>(Image.GetRows()), OwnsFlag ? 1u : 0u});
}

TErrorId CVXBmpImage::Read(CFile& file, EVXImageData data) {
  TErrorId error = nullptr;
  std::unique_ptr<CBitmap> bitmap = ReadBmp(&file, &error);
  // The fallback matters because returning a null error would signal success.
  if (!bitmap) return error ? error : ERR_INVALIDFORMAT;
  u8 tail[16];
  if (TErrorId err = image_record::ReadBytes(file, tail, sizeof tail)) return err;
  u32 words[4];
  for (u32 i = 0; i < 4; ++i) words[i] = little_endian::GetU32(tail + 4 * i);
  // A stored count above 0x7FFFFFFF turns negative here and fails the lower bound below.
  const i32 columns = static_cast<i32>(words[1]);
  const i32 rows = static_cast<i32>(words[2]);
  // Counts come from the file: each frame must keep at least one pixel.
  if (columns < 1 || rows < 1 || columns > MAX_GRID || rows > MAX_GRID || columns > bitmap->GetWidth() ||
      rows > bitmap->GetHeight()) {
    return ERR_INVALIDFORMAT;
  }
  // The bitmap just read has no other owner: the image always frees it and
  // keeps the stored flag for the next write.
  if (TErrorId err = Image.SetBitmap(bitmap.release(), columns, rows, 1)) return err;
  (void)Image.SetProperty(IMAGE_PROP_TRANSPARENT, words[0]);
  (void)Image.SetFrame(0, 0);
  OwnsFlag = words[3] != 0;
  return nullptr;
}

// Succeeds with an empty result, so callers must test out as well as the error.
TErrorId CVXBmpImage::Clone(std::unique_ptr<CVXImage>& out) const {
  out.reset();
  return nullptr;
}

// ---- CVXRemapImage ----

TErrorId CVXRemapImage::SetFrame(i32 column, i32 row) {
  // The requested, unmapped frame is remembered even when there is no inner image.
  Column = column;
  Row = row;
  if (!Inner) return ERR_NOTFOUND;
  return Inner->SetFrame(MapColumn(column), MapRow(row));
}

TErrorId CVXRemapImage::SetGrid(i32 columns, i32 rows) {
  Columns = columns;
  Rows = rows;
  if (!Inner) return ERR_NOTFOUND;
  return Inner->SetGrid(GetInnerColumns(), GetInnerRows());
}

TErrorId CVXRemapImage::LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) {
  // Tested before any member changes, so a refused load keeps the current image.
  if (GetInnerRows() < 0) return ERR_NOTIMPLEMENTED;
  Columns = columns;
  Rows = rows;
  // From here on a failed load leaves no inner image.
  Inner.reset();
  if (TErrorId err = LoadImage(name, columns, GetInnerRows(), drawMode, Inner)) return err;
  if (!Inner) return ERR_NOTFOUND;
  return SetFrame(0, 0);
}

TRect CVXRemapImage::GetFrameRect() const { return Inner ? Inner->GetFrameRect() : TRect{}; }
TRect CVXRemapImage::GetBounds() const { return Inner ? Inner->GetBounds() : TRect{}; }

void CVXRemapImage::DrawToBitmap(CBitmap& bitmap, i32 x, i32 y, const TVXDrawEffects* effects) const {
  if (Inner) Inner->DrawToBitmap(bitmap, x, y, effects);
}

void CVXRemapImage::DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const {
  if (Inner) Inner->DrawEffects(surface, x, y, effects);
}

bool CVXRemapImage::IsTransparentAt(i32 x, i32 y) const { return Inner && Inner->IsTransparentAt(x, y); }

TErrorId CVXRemapImage::Clone(std::unique_ptr<CVXImage>& out) const {
  std::unique_ptr<CVXRemapImage> copy = MakeEmpty();
  CopyTo(*copy);
  out = std::move(copy);
  return nullptr;
}

CVXImage& CVXRemapImage::CopyTo(CVXImage& other) const {
  CVXRemapImage* target = ObjectCast<CVXRemapImage>(&other);
  // Copying onto itself must stop here, since the reset below would destroy the source's own inner
  // image.
  if (!target || target == this) return other;
  target->Columns = Columns;
  target->Rows = Rows;
  target->Column = Column;
  target->Row = Row;
  target->Inner.reset();
  // An inner CVXBmpImage clones to nothing, which leaves the copy without an inner image.
  if (Inner) (void)Inner->Clone(target->Inner);
  return other;
}
