/*
 * Encodes bitmaps as runs of skipped and opaque pixels, draws them on 16-bit bitmaps, and reads
 * and writes them as files. A data block starts with a table of row offsets, 2 or 4 bytes each; a
 * row is a series of skip and count bytes, each pair followed by count pixel values, or by none
 * for a shape. Encode and ReadRLE2 make images whose rows add up to exactly the width, and the
 * code that walks rows relies on that instead of checking bounds. Draw clips to the surface, Blit
 * clips to the bitmap and picks a blitter by target and image type, and the blitter passes a
 * per-run function to WalkRuns. InitRLE2Blitters must run before the shared table can draw
 * anything.
 */
#include "zovm/gfx/CRLE2Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/ScopedMemory.h"

// Used by Blit when the caller passes no table. A null entry means that pair of types draws
// nothing.
TRLE2Blitter g_RLE2Blitters[RLE2_BLITTER_COUNT] = {};

namespace {

using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::PutU16;
using little_endian::PutU32;

constexpr u8 MAGIC[4] = {'R', 'L', 'E', '2'};
constexpr u8 STORE_MAGIC[4] = {'p', 'a', 'm', 'm'};
// Largest block, in bytes, that can use 2-byte row offsets. A row starts before the end of its
// block, so its offset then fits in 16 bits.
constexpr u32 NARROW_LIMIT = 65536;
// Skip and count are stored in one byte each.
constexpr u32 MAX_RUN = 255;
// Also sizes the stack buffer for palette entries in ReadRLE2, so the count from the file has to
// be checked against it first.
constexpr u32 MAX_PALETTE = 256;


// Returns 0 for a type that ReadRLE2 must refuse. A shape has 1 bit, which divided by 8 gives 0
// bytes per value, matching runs that carry no pixel values.
u16 BitsForFileType(u16 type) {
  switch (type) {
    case PIXEL_PAL8:
      return 8;
    case PIXEL_555:
      return 16;
    case RLE2_SHAPE:
      return 1;
    default:
      return 0;
  }
}

// The source pixel at p as a value of its bit depth.
u32 SourceValue(const u8* p, u16 bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return GetU16(p);
    case 3:
      return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
    default:
      return GetU32(p);
  }
}

// 4 bytes are handled apart because shifting a 32-bit value by 32 is undefined. For 2 bytes the
// result is (1 << 16) - 1 = 0xFFFF.
u32 ValueMask(u16 bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// Walks rows of an already clipped request and hands every visible part of an
// opaque run to put(target pixels, source pixel values, count). Rows were
// checked when the image was made, so the walk stays in the block.
template <u32 VALUE_BYTES, class Put>
void WalkRuns(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width, i32 rows,
              Put put) {
  TMemLock lock(target.GetPixels());
  if (!lock) return;
  constexpr u32 valueBytes = VALUE_BYTES;
  // Source column just past the request. It must not exceed the image width, or the loop below
  // would read on past the row's last pair; the clipping in Blit ensures this.
  const i32 end = sourceX + width;
  // Rows follow each other at the signed pitch from the first one.
  const i32 pitch = target.GetPitch();
  // With a negative pitch the top row is the last in memory. For height 100, pitch -200 and y = 0,
  // the first row is 99, at byte 19800, and the next one lies at 19600. The factor 2 for x makes
  // this fit for 16-bit targets only.
  const i32 firstRow = pitch >= 0 ? y : target.GetHeight() - 1 - y;
  u8* first = lock.Get() + static_cast<std::ptrdiff_t>(firstRow) * std::abs(pitch) + static_cast<std::ptrdiff_t>(x) * 2;
  for (i32 row = 0; row < rows; ++row) {
    const u8* runs = image.RowRuns(sourceY + row);
    u16* line = reinterpret_cast<u16*>(first + static_cast<std::ptrdiff_t>(row) * pitch);
    i32 column = 0;
    while (column < end) {
      const i32 skip = runs[0];
      const i32 count = runs[1];
      const u8* values = runs + 2;
      runs = values + count * valueBytes;
      column += skip;
      // Skips longer than 255 are split into pairs with count 0, which have nothing to draw.
      if (count == 0) continue;
      // Cuts the run to the visible columns. With sourceX 10 and end 30, a skip of 5 and count of
      // 12 covers columns 5 to 16: from is 10, to is 17, so 7 pixels go to the start of the line,
      // read from the sixth value on.
      const i32 from = std::max(column, sourceX);
      const i32 to = std::min(column + count, end);
      if (from < to) put(line + (from - sourceX), values + (from - column) * valueBytes, to - from);
      column += count;
    }
  }
}

// Copies count 16-bit pixels.
void CopyPixels16(u16* out, const u8* values, i32 count) { std::memcpy(out, values, 2 * static_cast<size_t>(count)); }

// Mixes each 5-bit channel through a table of 32 * 32 bytes, with the source level choosing the
// row and the target level the column. Source red 31 over target red 10 reads entry 31 * 32 + 10 =
// 1002. Results are cut to 5 bits so that one channel cannot spill into the next.
u16 Blend555(const u8* mix, u32 s, u32 d) {
  const u32 r = mix[((s >> 10) & 31) * 32 + ((d >> 10) & 31)];
  const u32 g = mix[((s >> 5) & 31) * 32 + ((d >> 5) & 31)];
  const u32 b = mix[(s & 31) * 32 + (d & 31)];
  return static_cast<u16>((r & 31) << 10 | (g & 31) << 5 | (b & 31));
}

}  // namespace

// ---- CRLE2Image ----

CRLE2Image::~CRLE2Image() { DropData(); }

// Frees just the block the image owns; data supplied by a resolver is merely forgotten. Size, type
// and palette stay as they were, so callers have to set them anew.
void CRLE2Image::DropData() {
  GetDefaultPtrPool()->Free(ownedData);
  ownedData = nullptr;
  data = nullptr;
  dataSize = 0;
}

// Proves that each row can be walked without leaving the block: every pair and its values must end
// within size, and the columns must add up to exactly the width. In a row of 10, pairs (4,3) and
// (3,0) pass, while (4,3) and (4,0) reach 11 and fail. Row offsets need not be in order or
// distinct.
TErrorId CRLE2Image::CheckRuns(const u8* block, u32 size, u32 columns, u32 rowCount, u16 bytesPerPixel,
                               bool wide) {
  if (!block && size) return ERR_INVALIDFORMAT;
  const u64 tableBytes = u64{rowCount} * (wide ? 4 : 2);
  if (tableBytes > size) return ERR_INVALIDFORMAT;
  for (u32 row = 0; row < rowCount; ++row) {
    // Kept in 64 bits so that adding to a large offset cannot wrap around and pass the size tests.
    u64 at = wide ? GetU32(block + 4 * row) : GetU16(block + 2 * row);
    u32 column = 0;
    while (column < columns) {
      if (at + 2 > size) return ERR_INVALIDFORMAT;
      const u32 skip = block[at];
      const u32 count = block[at + 1];
      // Moves on by at least 2 bytes even for a (0,0) pair, so a row that makes no progress still
      // ends at the size test.
      at += 2 + u64{count} * bytesPerPixel;
      if (at > size) return ERR_INVALIDFORMAT;
      column += skip + count;
    }
    if (column != columns) return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

// Builds the block with 4-byte offsets. The old data is dropped only after the new block is
// complete, so an error leaves the image as it was.
TErrorId CRLE2Image::EncodeRuns(const CBitmap& bitmap, u32 transparentValue, const TWinRect* rect, ERLE2Kind kind) {
  const TWinRect area = rect ? *rect : bitmap.GetBounds();
  const TWinRect bounds = bitmap.GetBounds();
  if (area.IsEmpty() || area.left < bounds.left || area.top < bounds.top || area.right > bounds.right ||
      area.bottom > bounds.bottom) {
    return ERR_BADPARAMS;
  }
  const u16 sourceBytes = static_cast<u16>(bitmap.GetBytesPerPixel());
  if (sourceBytes < 1 || sourceBytes > 4) return ERR_BADPARAMS;
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return ERR_LOCKFAIL;

  const u32 columns = static_cast<u32>(area.Width());
  const u32 rowCount = static_cast<u32>(area.Height());
  const bool shape = kind == ERLE2Kind::SHAPE;
  const u32 valueBytes = shape ? 0 : sourceBytes;
  // Upper bound for the block: a pair covers at least one pixel, so a pixel costs at most 2 bytes
  // plus its value, and the 5 per row covers the 4-byte offset. For 10 x 2 pixels of 2 bytes this
  // is 2 * (10 * 4 + 5) = 90. The loops below write without further checks because of it.
  const u64 worst = u64{rowCount} * (u64{columns} * (valueBytes + 2) + 5);
  if (worst > 0x7FFFFFFF) return ERR_ALLOCFAIL;
  u8* block = static_cast<u8*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(worst)));
  if (!block) return ERR_ALLOCFAIL;

  // Bits above the pixel's depth are ignored in comparisons: for 2-byte pixels 0x00017C1F matches
  // 0x7C1F. The image itself keeps the full value.
  const u32 key = transparentValue & ValueMask(sourceBytes);
  // Run data begins right behind the row table.
  u32 at = 4 * rowCount;
  for (u32 row = 0; row < rowCount; ++row) {
    PutU32(block + 4 * row, at);
    const u8* pixels = bitmap.GetPixelAddress(area.left, area.top + static_cast<i32>(row));
    u32 column = 0;
    while (column < columns) {
      u32 skip = 0;
      while (column < columns && skip < MAX_RUN && SourceValue(pixels + column * sourceBytes, sourceBytes) == key) {
        ++skip;
        ++column;
      }
      u32 count = 0;
      u8* run = block + at;
      // Leaves room for the pair, which is filled in once both numbers are known.
      at += 2;
      // A full skip is closed with count 0, as more transparent pixels may follow. A gap of 300
      // before 5 opaque pixels becomes (255,0) and (45,5); 300 opaque pixels in a row become
      // (0,255) and (0,45).
      if (skip < MAX_RUN) {
        while (column < columns && count < MAX_RUN &&
               SourceValue(pixels + column * sourceBytes, sourceBytes) != key) {
          if (valueBytes) {
            std::memcpy(block + at, pixels + column * sourceBytes, valueBytes);
            at += valueBytes;
          }
          ++count;
          ++column;
        }
      }
      run[0] = static_cast<u8>(skip);
      run[1] = static_cast<u8>(count);
    }
  }
  u8* shrunk = static_cast<u8*>(GetDefaultPtrPool()->Realloc(block, at ? at : 1));
  // If shrinking fails, the larger block is simply kept.
  if (shrunk) block = shrunk;

  DropData();
  ownedData = block;
  data = block;
  dataSize = at;
  width = static_cast<i32>(columns);
  height = static_cast<i32>(rowCount);
  transparent = transparentValue;
  wideOffsets = true;
  if (shape) {
    pixelType = RLE2_SHAPE;
    bitsPerPixel = 1;
  } else {
    pixelType = bitmap.GetType();
    bitsPerPixel = static_cast<u16>(bitmap.GetBitsPerPixel());
  }
  // A shape has no colours, so it ends up without a palette; otherwise the image gets a CPalette
  // object of its own.
  palette.reset();
  if (!shape && bitmap.GetPalette()) palette = std::make_unique<CPalette>(*bitmap.GetPalette());
  return nullptr;
}

TErrorId CRLE2Image::Encode(const CBitmap& bitmap, u32 transparentValue, const TWinRect* rect, ERLE2Kind kind) {
  if (TErrorId err = EncodeRuns(bitmap, transparentValue, rect, kind)) return err;
  // A larger block keeps its 4-byte offsets, which is a valid result and not an error.
  if (dataSize > NARROW_LIMIT) return nullptr;
  // Narrow the row table: every offset drops by the 2 bytes per row saved.
  const u32 shift = 2 * static_cast<u32>(height);
  for (i32 row = 0; row < height; ++row) {
    // Works in place from the front: the write at 2 * row never passes an entry still to be read
    // at 4 * row. With 10 rows the shift is 20, so a first offset of 40 becomes 20, just behind
    // the narrower table.
    PutU16(ownedData + 2 * row, static_cast<u16>(GetU32(ownedData + 4 * row) - shift));
  }
  // Source and destination can overlap, hence memmove. It has to come after the table loop, since
  // it overwrites the second half of the old table.
  std::memmove(ownedData + 2 * height, ownedData + 4 * height, dataSize - 4 * height);
  dataSize -= shift;
  wideOffsets = false;
  return nullptr;
}

// Points outside the image, and an image without data, count as transparent.
int CRLE2Image::IsTransparentAt(i32 x, i32 y) const {
  if (!data || x < 0 || y < 0 || x >= width || y >= height) return 1;
  const u8* runs = RowRuns(y);
  const u32 valueBytes = bitsPerPixel / 8u;
  i32 column = 0;
  // Needs no end test: x is below the width and the row's pairs add up to the width, so one of the
  // two returns is reached. With pairs (4,3) and (3,0), x = 5 is not below 4 but is below 7, so it
  // is opaque.
  for (;;) {
    column += runs[0];
    if (x < column) return 1;
    column += runs[1];
    if (x < column) return 0;
    runs += 2 + runs[1] * valueBytes;
  }
}

namespace {

// A draw request in target coordinates, cut step by step.
struct TBlitRequest {
  i32 x, y, width, height, sourceX, sourceY;

  // A negative source corner moves the target instead; the size stays within
  // the image.
  void ClipSource(i32 imageWidth, i32 imageHeight) {
    // The part before the image is cut off the front: x 10, width 20 and sourceX -3 become x 13,
    // width 17 and sourceX 0.
    if (sourceX < 0) {
      x -= sourceX;
      width += sourceX;
      sourceX = 0;
    }
    if (sourceY < 0) {
      y -= sourceY;
      height += sourceY;
      sourceY = 0;
    }
    // May go to zero or below when the source corner lies past the image, which IsEmpty then
    // reports.
    width = std::min(width, imageWidth - sourceX);
    height = std::min(height, imageHeight - sourceY);
  }
  // Keeps the part inside the inclusive target rectangle.
  void ClipTarget(i32 left, i32 top, i32 right, i32 bottom) {
    // Target and source corners move together so the same pixels stay in the same place: with left
    // 0, x -5 and width 20 turn into x 0, width 15 and a source 5 further right.
    if (x < left) {
      sourceX += left - x;
      width -= left - x;
      x = left;
    }
    if (y < top) {
      sourceY += top - y;
      height -= top - y;
      y = top;
    }
    // The + 1 is there because right is still inside: x 0 and right 9 leave 10 columns.
    width = std::min(width, right - x + 1);
    height = std::min(height, bottom - y + 1);
  }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
};

}  // namespace

void CRLE2Image::Blit(CBitmap& target, i32 x, i32 y, i32 requestWidth, i32 requestHeight, i32 sourceX, i32 sourceY,
                      const void* extra, const TRLE2Blitter* table) const {
  if (!data) return;
  TBlitRequest request{x, y, requestWidth, requestHeight, sourceX, sourceY};
  request.ClipSource(width, height);
  // The target bitmap bounds the drawing too: run data never writes outside.
  request.ClipTarget(0, 0, i32{target.GetWidth()} - 1, i32{target.GetHeight()} - 1);
  if (request.IsEmpty()) return;
  // A caller's table is looked up with the same index as the shared one, so it must have the same
  // layout.
  TRLE2Blitter blitter = (table ? table : g_RLE2Blitters)[RLE2BlitterIndex(target.GetType(), pixelType)];
  if (blitter) {
    blitter(*this, target, request.x, request.y, request.sourceX, request.sourceY, request.width, request.height,
            extra);
  }
}

void CRLE2Image::Draw(CDC& surface, i32 x, i32 y, i32 requestWidth, i32 requestHeight, i32 sourceX, i32 sourceY,
                      const void* extra, const TRLE2Blitter* table) const {
  CBitmap* target = surface.GetBitmap();
  if (!target || !data) return;
  // Request and clip rectangle are both relative to the surface's origin; Blit expects bitmap
  // coordinates, so the origin is added to each before they are compared.
  const TWinPoint origin = surface.GetOrigin();
  const TWinRect clip = surface.GetClipRect();
  TBlitRequest request{x, y, requestWidth, requestHeight, sourceX, sourceY};
  request.ClipSource(width, height);
  request.x += origin.x;
  request.y += origin.y;
  request.ClipTarget(clip.left + origin.x, clip.top + origin.y, clip.right + origin.x, clip.bottom + origin.y);
  // Blit clips to the bitmap once more; the clip normally lies inside it.
  if (!request.IsEmpty()) {
    Blit(*target, request.x, request.y, request.width, request.height, request.sourceX, request.sourceY, extra,
         table);
  }
}

// ---- Files ----

std::unique_ptr<CRLE2Image> ReadRLE2(CFile* file, TErrorId* error, ERLE2Data mode, TRLE2Resolve resolve,
                                     void* user) {
  auto fail = [error](TErrorId err) -> std::unique_ptr<CRLE2Image> {
    if (error) *error = err;
    return nullptr;
  };
  if (error) *error = nullptr;
  if (!file) return fail(ERR_BADPARAMS);
  u8 header[RLE2_HEADER_SIZE];
  u32 done = 0;
  if (TErrorId err = file->Read(header, RLE2_HEADER_SIZE, &done)) return fail(err);
  if (done != RLE2_HEADER_SIZE) return fail(ERR_READFAIL);
  if (std::memcmp(header, MAGIC, 4) != 0) return fail(ERR_INVALIDFORMAT);
  const u32 width = GetU32(header + 4);
  const u32 height = GetU32(header + 8);
  const u16 type = GetU16(header + 12);
  const u32 dataSize = GetU32(header + 14);
  const u32 paletteCount = GetU32(header + 18);
  const u32 wideFlag = GetU32(header + 22);
  const u16 bits = BitsForFileType(type);
  // Everything below comes from the file: bound it before it is used.
  if (!bits || width > RLE2_MAX_SIDE || height > RLE2_MAX_SIDE || wideFlag > 1 || paletteCount > MAX_PALETTE) {
    return fail(ERR_INVALIDFORMAT);
  }
  const u32 position = file->GetPosition();
  const u32 size = file->GetSize();
  // Avoids an unsigned wrap when the position is at or past the end. The sizes claimed in the
  // header are measured against this before anything is allocated for them.
  const u64 left = size > position ? size - position : 0;
  if (u64{paletteCount} * 4 > left) return fail(ERR_INVALIDFORMAT);

  // From here an early return destroys the image, and with it the block it owns.
  auto image = std::make_unique<CRLE2Image>();
  image->width = static_cast<i32>(width);
  image->height = static_cast<i32>(height);
  image->pixelType = type;
  image->bitsPerPixel = bits;
  image->transparent = GetU32(header + 26);
  image->wideOffsets = wideFlag == 1;
  if (paletteCount) {
    auto palette = std::make_unique<CPalette>();
    if (TErrorId err = palette->SetSize(paletteCount)) return fail(err);
    u8 entries[MAX_PALETTE * 4];
    if (TErrorId err = file->Read(entries, paletteCount * 4, &done)) return fail(err);
    if (done != paletteCount * 4) return fail(ERR_READFAIL);
    for (u32 i = 0; i < paletteCount; ++i) {
      if (TErrorId err = palette->SetEntry(i, GetU32(entries + 4 * i))) return fail(err);
    }
    image->palette = std::move(palette);
  }
  if (mode == ERLE2Data::INLINE) {
    if (dataSize > left - u64{paletteCount} * 4) return fail(ERR_INVALIDFORMAT);
    // At least one byte is requested, so that data is non-null even for an empty block.
    image->ownedData = static_cast<u8*>(GetDefaultPtrPool()->Alloc(dataSize ? dataSize : 1));
    if (!image->ownedData) return fail(ERR_ALLOCFAIL);
    if (dataSize) {
      if (TErrorId err = file->Read(image->ownedData, dataSize, &done)) return fail(err);
      if (done != dataSize) return fail(ERR_READFAIL);
    }
    image->data = image->ownedData;
  } else {
    u8 tail[8];
    if (TErrorId err = file->Read(tail, 8, &done)) return fail(err);
    if (done != 8) return fail(ERR_READFAIL);
    if (std::memcmp(tail, STORE_MAGIC, 4) != 0) return fail(ERR_INVALIDFORMAT);
    // The resolver must supply dataSize readable bytes and keep them for the image's lifetime:
    // ownedData stays null, so they are neither copied nor freed here.
    const u8* resolved = resolve ? resolve(GetU32(tail + 4), dataSize, user) : nullptr;
    if (!resolved) return fail(ERR_WHATAMESS);
    image->data = resolved;
  }
  image->dataSize = dataSize;
  // Comes last because it walks the data, and must pass before the image is handed out.
  if (TErrorId err = CRLE2Image::CheckRuns(image->data, dataSize, width, height, static_cast<u16>(bits / 8),
                                           image->wideOffsets)) {
    return fail(err);
  }
  return image;
}

// Writes the layout ReadRLE2 expects: header, palette entries, then the data or an 8-byte tail
// with a reference to it. An error on the way leaves what was already written in the file.
TErrorId WriteRLE2(CFile* file, const CRLE2Image& image, ERLE2Data mode, TRLE2Store store, void* user) {
  if (!file) return ERR_BADPARAMS;
  const CPalette* palette = image.GetPalette();
  const u32 paletteCount = palette ? palette->GetCount() : 0;
  u8 header[RLE2_HEADER_SIZE];
  std::memcpy(header, MAGIC, 4);
  PutU32(header + 4, static_cast<u32>(image.GetWidth()));
  PutU32(header + 8, static_cast<u32>(image.GetHeight()));
  PutU16(header + 12, image.GetPixelType());
  // Fields are packed without padding: the 2-byte type at 12 puts the data size at 14.
  PutU32(header + 14, image.GetDataSize());
  PutU32(header + 18, paletteCount);
  PutU32(header + 22, image.HasWideOffsets() ? 1 : 0);
  PutU32(header + 26, image.GetTransparent());
  if (TErrorId err = file->Write(header, RLE2_HEADER_SIZE, nullptr)) return err;
  if (paletteCount) {
    TMemLock entries(palette->GetEntries());
    if (!entries) return ERR_LOCKFAIL;
    // Entries are kept as u32 values; the file holds them little-endian.
    for (u32 i = 0; i < paletteCount; ++i) {
      u32 entry = 0;
      std::memcpy(&entry, entries.Get() + 4 * i, 4);
      u8 bytes[4];
      PutU32(bytes, entry);
      if (TErrorId err = file->Write(bytes, 4, nullptr)) return err;
    }
  }
  if (!image.GetData()) return ERR_LOCKFAIL;
  if (mode == ERLE2Data::INLINE) return file->Write(image.GetData(), image.GetDataSize(), nullptr);
  if (!store) return ERR_WHATAMESS;
  const i64 reference = store(image.GetData(), image.GetDataSize(), user);
  // The tail has 32 bits for the reference, so negative and larger values are refused.
  if (reference < 0 || reference > 0xFFFFFFFF) return ERR_WHATAMESS;
  u8 tail[8];
  std::memcpy(tail, STORE_MAGIC, 4);
  PutU32(tail + 4, static_cast<u32>(reference));
  if (file->Write(tail, 8, nullptr)) return ERR_WHATAMESS;
  return nullptr;
}

// ---- Blitters ----

void InitRLE2Blitters() {
  // Clears the whole table, including entries set by others. The blending blitters are not
  // entered, because they draw nothing without their extra argument; a caller passes them in a
  // table of its own.
  std::fill(std::begin(g_RLE2Blitters), std::end(g_RLE2Blitters), nullptr);
  g_RLE2Blitters[RLE2BlitterIndex(PIXEL_555, PIXEL_PAL8)] = BlitRLE8;
  g_RLE2Blitters[RLE2BlitterIndex(PIXEL_555, PIXEL_555)] = BlitRLE16;
  g_RLE2Blitters[RLE2BlitterIndex(PIXEL_555, RLE2_SHAPE)] = BlitRLEShadow;
}

void BlitRLE16(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
               i32 rows, const void* extra) {
  (void)extra;
  // Values are copied unchanged, so the image must already have the target's pixel format.
  WalkRuns<2>(image, target, x, y, sourceX, sourceY, width, rows, CopyPixels16);
}

void BlitRLE8(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
              i32 rows, const void* extra) {
  // The extra argument, if given, replaces the palette with a table of target pixels. Values are
  // single bytes, so it needs 256 entries to cover them all.
  const u16* table = static_cast<const u16*>(extra);
  u32 handle = 0;
  if (!table) {
    const CPalette* palette = image.GetPalette();
    if (!palette) return;
    handle = target.GetType() == PIXEL_555 ? palette->Get555Table() : palette->Get565Table();
    if (!handle) return;
  }
  // Declared outside the branch so that the palette's table stays locked until WalkRuns has
  // finished.
  TMemLock lock(handle);
  if (!table) {
    if (!lock) return;
    table = reinterpret_cast<const u16*>(lock.Get());
  }
  WalkRuns<1>(image, target, x, y, sourceX, sourceY, width, rows, [table](u16* out, const u8* values, i32 count) {
    // Four at a time, all looked up before any is stored: the stores cannot
    // make the compiler read the table again.
    i32 i = 0;
    for (; i + 4 <= count; i += 4) {
      const u16 a = table[values[i]], b = table[values[i + 1]], c = table[values[i + 2]], d = table[values[i + 3]];
      out[i] = a, out[i + 1] = b, out[i + 2] = c, out[i + 3] = d;
    }
    for (; i < count; ++i) out[i] = table[values[i]];
  });
}

void BlitRLEShadow(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
                   i32 rows, const void* extra) {
  (void)extra;
  // Halves each channel by shifting the whole pixel, then clears the bits that slid into the
  // channel below. In 555, 0x7FFF becomes 0x3FFF and then 0x3DEF, which is 15 in each channel.
  const u16 mask = target.GetType() == PIXEL_555 ? 0x3DEF : 0x7BEF;
  WalkRuns<0>(image, target, x, y, sourceX, sourceY, width, rows, [mask](u16* out, const u8*, i32 count) {
    for (i32 i = 0; i < count; ++i) out[i] = static_cast<u16>((out[i] >> 1) & mask);
  });
}

void BlitRLE16Blend(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
                    i32 rows, const void* extra) {
  // Extra is the mix table described at Blend555; without it nothing is drawn.
  const u8* mix = static_cast<const u8*>(extra);
  if (!mix) return;
  WalkRuns<2>(image, target, x, y, sourceX, sourceY, width, rows, [mix](u16* out, const u8* values, i32 count) {
    for (i32 i = 0; i < count; ++i) out[i] = Blend555(mix, GetU16(values + 2 * i), out[i]);
  });
}

void BlitRLE8Blend(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
                   i32 rows, const void* extra) {
  const TRLE2Blend8* blend = static_cast<const TRLE2Blend8*>(extra);
  if (!blend || !blend->mix || !blend->colours) return;
  WalkRuns<1>(image, target, x, y, sourceX, sourceY, width, rows, [blend](u16* out, const u8* values, i32 count) {
    // The pixel value is first looked up as a 555 colour and then mixed with what the target
    // holds, so colours needs an entry for each value the image uses.
    for (i32 i = 0; i < count; ++i) out[i] = Blend555(blend->mix, blend->colours[values[i]], out[i]);
  });
}
