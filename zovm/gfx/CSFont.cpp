/*
 * Loads, saves and draws single-colour fonts whose glyphs lie as run-length rows in one block,
 * found through 256 signed offsets. A row is a count byte and that many codes, each with the
 * pixels to skip in its high nibble and the pixels to ink in its low one. Load checks the glyphs
 * before it keeps a block, while blocks set through SetGlyphData and SetGlyphOffsets go unchecked,
 * so drawing bounds its reads again. The DrawText variants set the ink, which stays for later
 * calls, and share DrawString.
 */
#include "zovm/gfx/CSFont.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/base/LittleEndian.h"

namespace {

constexpr u8 MAGIC[4] = {'S', 'F', 'N', 'T'};

template <class TPixel>
void FillRun(u8* row, i32 from, i32 to, TPixel value) {
  // The positions count pixels, not bytes, so the cast has to come before the addition.
  TPixel* p = reinterpret_cast<TPixel*>(row) + from;
  for (i32 i = from; i < to; ++i) *p++ = value;
}

// Three-byte pixels have no integer type of their own, so the value goes out low byte first:
// 0x112233 becomes 33 22 11.
void FillRun24(u8* row, i32 from, i32 to, u32 value) {
  u8* p = row + 3 * from;
  for (i32 i = from; i < to; ++i, p += 3) {
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
    p[2] = static_cast<u8>(value >> 16);
  }
}

// Writes ink pixels [from, to) of a row whose start address is row.
void InkRun(u8* row, i32 from, i32 to, TPixelType type, u32 value) {
  switch (type) {
    case PIXEL_PAL8:
      FillRun<u8>(row, from, to, static_cast<u8>(value));
      break;
    case PIXEL_555:
    case PIXEL_565:
      FillRun<u16>(row, from, to, static_cast<u16>(value));
      break;
    case PIXEL_24:
      FillRun24(row, from, to, value);
      break;
    case PIXEL_32:
      FillRun<u32>(row, from, to, value);
      break;
    default:
      break;
  }
}

// What stays the same for all glyphs of one DrawString call. The bitmap must stay locked while
// this is in use.
struct TSFontTarget {
  CBitmap* bitmap;
  TPixelType type;
  TWinRect clip;  // surface coordinates, inclusive
  u32 ink;
};

// Draws one glyph with its top-left corner at surface (x, y). Every read is
// bounded by the data size; runs are cut to [left, right) where the glyph
// straddles the clip or claims more than the largest glyph width.
void DrawSFontGlyph(const TSFontTarget& target, const u8* data, u32 size, u32 offset, i32 height, i32 maxWidth, i32 x,
                    i32 y) {
  const TWinRect& clip = target.clip;
  if (x > clip.right || x + maxWidth <= clip.left) return;
  // The clip's right edge is inclusive while the glyph box ends before x + maxWidth, hence the +
  // 1.
  const bool inside = x >= clip.left && x + maxWidth <= clip.right + 1;
  const i32 left = inside ? x : clip.left;
  const i32 right = inside ? x + maxWidth : clip.right + 1;
  // With a clip of 0 to 99 and maxWidth 12, x = 95 draws in [0, 100) and x = -5 in [0, 7).
  const i32 limitRight = x + maxWidth < right ? x + maxWidth : right;
  u32 at = offset;
  for (i32 row = 0; row < height; ++row) {
    if (at >= size) return;
    const u32 count = data[at++];
    // Since at is at most size here, the subtraction cannot wrap, whereas at + count might.
    if (count > size - at) return;
    const i32 py = y + row;
    if (py > clip.bottom) return;
    // Rows above the clip are not drawn, but their count byte is still read, because it is the
    // only way to find the next row.
    if (py >= clip.top) {
      u8* line = target.bitmap->GetPixelAddress(0, py);
      i32 px = x;
      for (u32 i = 0; i < count; ++i) {
        const u8 code = data[at + i];
        // At px 10 the code 0x35 skips to 13, inks 13 to 17 and leaves px at 18. Longer runs take
        // several codes, as a nibble holds at most 15.
        px += code >> 4;
        const i32 end = px + (code & 0x0F);
        const i32 from = px < left ? left : px;
        const i32 to = end > limitRight ? limitRight : end;
        if (from < to) InkRun(line, from, to, target.type, target.ink);
        px = end;
      }
    }
    at += count;
  }
}

}  // namespace

// Walks the rows as the drawing does and demands that each lies in the block and that its skips
// and inks together stay within maxWidth. The codes 0x35 and 0x24 span 3 + 5 + 2 + 4 = 14 pixels.
bool CheckSFontGlyph(const u8* data, u32 size, u32 offset, u32 height, u32 maxWidth) {
  u32 at = offset;
  for (u32 row = 0; row < height; ++row) {
    if (at >= size) return false;
    const u32 count = data[at++];
    if (count > size - at) return false;
    u32 extent = 0;
    for (u32 i = 0; i < count; ++i) extent += (data[at + i] >> 4) + (data[at + i] & 0x0F);
    if (extent > maxWidth) return false;
    at += count;
  }
  return true;
}

CSFont::~CSFont() { FreeData(); }

// The block must come from the default pool, including one handed over through SetGlyphData.
void CSFont::FreeData() {
  GetDefaultPtrPool()->Free(data);
  data = nullptr;
}

TErrorId CSFont::Load(CFile* file) {
  u8 magic[4] = {};
  if (TErrorId err = FontReadExact(file, magic, 4)) return err;
  if (std::memcmp(magic, MAGIC, 4) != 0) return ERR_BADFILEFORMAT;
  // From here the old font is gone. If a later step fails, data stays null, so DrawString draws
  // nothing and Save answers ERR_NOFONTDATA.
  FreeData();
  dataSize = 0;
  if (TErrorId err = FontReadExact(file, header.bytes, TFontHeader::SIZE)) return err;
  u8 raw[512 + 4];
  if (TErrorId err = FontReadExact(file, raw, sizeof(raw))) return err;
  for (u32 i = 0; i < 256; ++i) offsets[i] = little_endian::GetI16(raw + 2 * i);
  const u32 size = little_endian::GetU32(raw + 512);
  // The size comes from the file: it cannot promise more bytes than remain.
  const u32 position = file->GetPosition();
  if (size > file->GetSize() || size > file->GetSize() - position) return ERR_BADFILEFORMAT;
  // An empty block still gets one byte, because null data means that no font is loaded.
  u8* block = static_cast<u8*>(GetDefaultPtrPool()->Alloc(size ? size : 1));
  if (!block) return ERR_ALLOCFAIL;
  if (TErrorId err = FontReadExact(file, block, size)) {
    GetDefaultPtrPool()->Free(block);
    return err;
  }
  // Codes of width 0 are skipped when drawing, so their offsets may hold anything. The block
  // becomes the font's only after this loop, and a failure frees it.
  for (u32 code = 0; code < 256; ++code) {
    if (header.GetWidth(static_cast<u8>(code)) == 0) continue;
    if (offsets[code] < 0 ||
        !CheckSFontGlyph(block, size, static_cast<u32>(offsets[code]), header.GetHeight(), header.GetMaxWidth())) {
      GetDefaultPtrPool()->Free(block);
      return ERR_BADFILEFORMAT;
    }
  }
  data = block;
  dataSize = size;
  return nullptr;
}

// Writes the layout Load reads: magic, header, 256 two-byte offsets, four-byte data size, then the
// glyph data.
TErrorId CSFont::Save(CFile* file) {
  if (!data) return ERR_NOFONTDATA;
  u8 raw[512 + 4];
  for (u32 i = 0; i < 256; ++i) {
    raw[2 * i] = static_cast<u8>(offsets[i]);
    raw[2 * i + 1] = static_cast<u8>(static_cast<u16>(offsets[i]) >> 8);
  }
  for (u32 i = 0; i < 4; ++i) raw[512 + i] = static_cast<u8>(dataSize >> (8 * i));
  if (TErrorId err = FontWriteExact(file, MAGIC, 4)) return err;
  if (TErrorId err = FontWriteExact(file, header.bytes, TFontHeader::SIZE)) return err;
  if (TErrorId err = FontWriteExact(file, raw, sizeof(raw))) return err;
  return FontWriteExact(file, data, dataSize);
}

// Takes ownership of the block, which must not be the one already held, as that is freed first.
// Offsets and size still describe the old block until SetGlyphOffsets is called.
TErrorId CSFont::SetGlyphData(u8* block, const TFontHeader& fontHeader) {
  FreeData();
  data = block;
  header = fontHeader;
  return nullptr;
}

// The table needs an entry for each of the 256 codes. The size bounds the reads in drawing and the
// bytes Save writes, so it must not exceed the block.
void CSFont::SetGlyphOffsets(const i16* glyphOffsets, u32 size) {
  std::memcpy(offsets, glyphOffsets, sizeof(offsets));
  dataSize = size;
}

void CSFont::DrawText(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colourMap) {
  // Only entry 1 is used, as glyphs have a single ink; a null map keeps the previous ink.
  if (colourMap) ink = colourMap[1];
  DrawString(dc, x, y, text, length);
}

void CSFont::DrawTextColors(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u8* colours, u32 count) {
  if (colours && dc) dc->ColorToPixel(colours, &ink);
  DrawString(dc, x, y, text, length);
}

void CSFont::DrawTextMapped(CDC* dc, i16 x, i16 y, const char* text, i32 length, const u32* values, u32 count) {
  if (values) ink = values[0];
  DrawString(dc, x, y, text, length);
}

void CSFont::DrawString(CDC* dc, i16 x, i16 y, const char* text, i32 length) {
  if (!dc || !text || !data) return;
  CBitmap* bitmap = dc->GetBitmap();
  if (!bitmap) return;
  // The lock is held until the function returns, as the glyphs write straight into the pixel
  // memory.
  TMemLock lock(bitmap->GetPixels());
  if (!lock) return;
  const TWinPoint origin = dc->GetOrigin();
  const TWinRect clip = SurfaceClipRect(dc, *bitmap);
  if (clip.IsEmpty()) return;
  const TSFontTarget target{bitmap, bitmap->GetType(), clip, ink};
  const i32 spacing = header.GetSpacing();
  i64 px = i64{x} + origin.x;  // a long text may run far outside the surface
  const i32 py = y + origin.y;
  const u32 n = TextLength(text, length);
  for (u32 i = 0; i < n; ++i) {
    // Without the cast, characters from 128 up could become negative indices where char is signed.
    const u8 code = static_cast<u8>(text[i]);
    const i32 width = header.GetWidth(code);
    if (width == 0) continue;
    // Glyphs are at most 65535 pixels wide: farther left they cannot show.
    if (offsets[code] >= 0 && px > clip.left - 65536 && px <= clip.right) {
      DrawSFontGlyph(target, data, dataSize, static_cast<u32>(offsets[code]), header.GetHeight(), header.GetMaxWidth(),
                     static_cast<i32>(px), py);
    }
    // The pen also moves past glyphs that were not drawn, so clipping does not shift the rest.
    // Spacing is an overlap: width 10 and spacing 2 advance by 8.
    px += width - spacing;
  }
}
