/*
 * Cuts a bitmap into a grid of equal frames and draws the current one. LoadBitmap hands its
 * picture to SetBitmap, which replaces the old one, returns to the first frame and works out the
 * frame size; Draw uses that size to find the source rectangle. The bitmap pointer is the picture
 * in use, and owned is set beside it only when the image must free it.
 */
#include "engine/render/CImage.h"

#include <algorithm>

#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

CBitmapImage::~CBitmapImage() = default;

void CBitmapImage::DropBitmap() {
  bitmap = nullptr;
  owned.reset();
}

TErrorId CBitmapImage::LoadBitmap(const char* path, i32 columnCount, i32 rowCount) {
  // Checked before the file is read; a failed load also returns early, so the current picture
  // stays in both cases.
  if (columnCount < 1 || rowCount < 1) return ERR_BADPARAMS;
  TErrorId error = nullptr;
  std::unique_ptr<CBitmap> loaded = LoadBmp(path, &error);
  if (!loaded) return error ? error : ERR_NOTFOUND;
  return SetBitmap(std::move(loaded), columnCount, rowCount);
}

TErrorId CBitmapImage::SetBitmap(CBitmap* picture, i32 columnCount, i32 rowCount, EBitmapOwner owner) {
  // Ownership is taken before the counts are checked, so that the early return frees the picture
  // too.
  std::unique_ptr<CBitmap> taken(owner == EBitmapOwner::IMAGE ? picture : nullptr);
  if (columnCount < 1 || rowCount < 1) return ERR_BADPARAMS;
  DropBitmap();
  bitmap = picture;
  owned = std::move(taken);
  columns = columnCount;
  rows = rowCount;
  column = 0;
  row = 0;
  // Integer division: a bitmap 100 wide in 3 columns gives frames of 33, and the last pixel column
  // belongs to no frame.
  frameWidth = bitmap ? bitmap->GetWidth() / columns : 0;
  frameHeight = bitmap ? bitmap->GetHeight() / rows : 0;
  return nullptr;
}

void CBitmapImage::Draw(CDC& surface, i32 x, i32 y, i32 width, i32 height, i32 sourceX, i32 sourceY) {
  if (!bitmap || sourceX < 0 || sourceY < 0) return;
  // Cuts the request to what is left of the frame, so a neighbouring frame never shows: 32000
  // asked of a 64-wide frame from sourceX 10 gives 54.
  const i32 drawWidth = std::min(width, frameWidth - sourceX);
  const i32 drawHeight = std::min(height, frameHeight - sourceY);
  if (drawWidth <= 0 || drawHeight <= 0) return;
  // Surfaces take 16-bit coordinates; a frame placed beyond them is not seen.
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return;
  surface.DrawBitmap(bitmap, static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(drawWidth),
                     static_cast<i16>(drawHeight), static_cast<i16>(column * frameWidth + sourceX),
                     static_cast<i16>(row * frameHeight + sourceY), transparent, nullptr);
}

i32 CBitmapImage::GetWidth() const { return frameWidth; }
i32 CBitmapImage::GetHeight() const { return frameHeight; }

TErrorId CBitmapImage::SetFrame(i32 newColumn, i32 newRow) {
  if (newColumn < 0 || newColumn >= columns || newRow < 0 || newRow >= rows) return ERR_OUTOFRANGE;
  column = newColumn;
  row = newRow;
  return nullptr;
}

TErrorId CBitmapImage::SetGrid(i32 columnCount, i32 rowCount) {
  if (columnCount < 1 || rowCount < 1) return ERR_BADPARAMS;
  columns = columnCount;
  rows = rowCount;
  // The current frame is pulled back into a smaller grid: column 7 becomes 3 when 4 columns
  // remain.
  column = std::min(column, columns - 1);
  row = std::min(row, rows - 1);
  frameWidth = bitmap ? bitmap->GetWidth() / columns : 0;
  frameHeight = bitmap ? bitmap->GetHeight() / rows : 0;
  return nullptr;
}

TErrorId CBitmapImage::SetProperty(u32 id, u32 value) {
  switch (id) {
    case PROPERTY_TRANSPARENT:
      transparent = value;
      return nullptr;
    case PROPERTY_SECOND_COLOUR:
      secondColour = value;
      return nullptr;
    default:
      return ERR_NOTIMPLEMENTED;
  }
}

u32 CBitmapImage::GetProperty(u32 id) const {
  switch (id) {
    case PROPERTY_TRANSPARENT:
      return transparent;
    case PROPERTY_SECOND_COLOUR:
      return secondColour;
    default:
      return 0;
  }
}
