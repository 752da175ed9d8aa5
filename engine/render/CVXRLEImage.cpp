/*
 * Holds a grid of run-length tiles, draws the current one in one of several modes, and saves or
 * loads the whole grid with its palette. Drawing goes through one routine that picks colours,
 * blend table and blitter table, then hands them to either a surface or a bitmap. Tile data sits
 * inside the record or in a separate store, which must be open for reading or writing at that
 * moment. RLEImagesInit has to run before blended drawing, because it fills the effect blitter
 * slots and empties the shared blend tables. Those tables are then built on first use and stay
 * until the next init or shutdown.
 */
#include "engine/render/CVXRLEImage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/ImageRecord.h"
#include "engine/render/TVXDrawEffects.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMappedFile.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

// Passed to a tile's draw only when a blend table is involved. RLEImagesInit fills just the two
// slots for 15-bit targets, with 15-bit and 8-bit sources; the others stay null.
TRLE2Blitter g_RLEEffectBlitters[RLE2_BLITTER_COUNT] = {};
// Null when RLEImagesInit got no path; RLEStoreResolve then returns null.
std::unique_ptr<CMappedReader> g_RLEStoreRead;
std::unique_ptr<COffsetWriter> g_RLEStoreWrite;

namespace {

using little_endian::GetU32;
using image_record::BytesLeft;
using image_record::ReadBytes;
using image_record::WriteBytes;
using image_record::WriteWords;

constexpr u8 RLE_MAGIC[6] = {'I', 'M', 'G', 'R', 'L', 'E'};
constexpr i32 NO_LIMIT = 32000;
// Strengths are percentages from 0 to 100 inclusive, hence 101 slots.
constexpr i32 STRENGTHS = 101;
// One byte for each pair of 5-bit channel levels, source by destination.
constexpr u32 TABLE_SIZE = 32 * 32;
// Also sizes the stack buffer in ReadPalette, so the count check there must come before any read.
constexpr u32 MAX_PALETTE = 256;
// Tile rects read from a record stay far from overflow when offset by a
// drawing position.
constexpr i32 MAX_RECT_COORD = 1 << 20;

// The three families of blend tables, one slot per strength.
struct TBlendTables {
  std::unique_ptr<u8[]> alpha[STRENGTHS];
  std::unique_ptr<u8[]> lighten[STRENGTHS];
  std::unique_ptr<u8[]> darken[STRENGTHS];
};
TBlendTables g_RLEBlendTables;

// Returns the family's table for a strength, building it on the first request. The result for
// source s over destination d is at s * 32 + d, with fractions cut off by the cast. A strength
// outside 0 to 100 gives null. The pointer belongs to the slot and dies when RLEImagesInit or
// RLEImagesShutdown resets it.
template <class Entry>
const u8* BlendTable(std::unique_ptr<u8[]>* family, i32 strength, Entry entry) {
  if (strength < 0 || strength >= STRENGTHS) return nullptr;
  std::unique_ptr<u8[]>& slot = family[strength];
  if (!slot) {
    slot = std::make_unique<u8[]>(TABLE_SIZE);
    const double t = strength;
    for (i32 s = 0; s < 32; ++s) {
      for (i32 d = 0; d < 32; ++d) slot[s * 32 + d] = static_cast<u8>(entry(double(s), double(d), t));
    }
  }
  return slot.get();
}

// Both effect blitters take a TRLE2Blend8; 15-bit tiles use only its table.
void BlitEffect16(const CRLE2Image& image, CBitmap& target, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
                  i32 rows, const void* extra) {
  const TRLE2Blend8* blend = static_cast<const TRLE2Blend8*>(extra);
  if (blend) BlitRLE16Blend(image, target, x, y, sourceX, sourceY, width, rows, blend->mix);
}

// These two adapt the store functions to the callback shape that ReadRLE2 and WriteRLE2 take; the
// context pointer is unused.
const u8* ResolveStore(u32 reference, u32 size, void*) { return RLEStoreResolve(reference, size); }
i64 AppendStore(const u8* data, u32 size, void*) { return RLEStoreAppend(data, size); }

// Both limits are exclusive. With coordinates this small, a width or height fits easily in 32
// bits.
bool PlausibleRect(const TRect& r) {
  auto inside = [](i32 v) { return v > -MAX_RECT_COORD && v < MAX_RECT_COORD; };
  return inside(r.left) && inside(r.top) && inside(r.right) && inside(r.bottom);
}

// A deep copy of a tile through its own record: the copy owns its run data.
std::unique_ptr<CRLE2Image> CopyTile(const CRLE2Image& tile) {
  const u32 paletteBytes = tile.GetPalette() ? 4 * tile.GetPalette()->GetCount() : 0;
  // Summed in 64 bits so that large run data cannot wrap before the limit test.
  const u64 size = u64{RLE2_HEADER_SIZE} + paletteBytes + tile.GetDataSize();
  if (size > 0x7FFFFFFF) return nullptr;
  std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[size]);
  if (!buffer) return nullptr;
  CBufFile out(buffer.get(), static_cast<u32>(size));
  if (WriteRLE2(&out, tile)) return nullptr;
  // A second file over the same buffer starts reading at the beginning, while the first one stands
  // at its end.
  CBufFile in(buffer.get(), static_cast<u32>(size));
  return ReadRLE2(&in, nullptr);
}

}  // namespace

// ---- Blend tables ----

const u8* RLEAlphaTable(i32 strength) {
  // Plain mix: at strength 50, source 31 over destination 0 gives 15.5, stored as 15.
  return BlendTable(g_RLEBlendTables.alpha, strength,
                    [](double s, double d, double t) { return (s * t + d * (100 - t)) / 100; });
}

const u8* RLELightenTable(i32 strength) {
  // Moves the destination towards 31 in proportion to the source level. At strength 50, source 31
  // over destination 10 gives 10 + 21 * 31 * 50 / 3100 = 20.5, stored as 20; source 0 leaves the
  // destination as it is.
  return BlendTable(g_RLEBlendTables.lighten, strength,
                    [](double s, double d, double t) { return d + (31 - d) * s * t / 3100; });
}

const u8* RLEDarkenTable(i32 strength) {
  // The reverse of lightening: a dark source darkens most and source 31 changes nothing. At
  // strength 50, source 0 over destination 20 gives 20 - 20 * 50 * 31 / 3100 = 10.
  return BlendTable(g_RLEBlendTables.darken, strength,
                    [](double s, double d, double t) { return d - d * t * (31 - s) / 3100; });
}

// The top bit chooses darkening and the low seven bits give the strength, capped at 100. So 0xB2
// darkens at 50, 0x32 lightens at 50, and 0x7F lightens at 100.
const u8* RLECloudTable(u8 strengthByte) {
  const i32 strength = std::min<i32>(strengthByte & 0x7F, 100);
  return (strengthByte & 0x80) ? RLEDarkenTable(strength) : RLELightenTable(std::min<i32>(strengthByte, 100));
}

// ---- Store ----

void RLEImagesInit(const char* storePath) {
  InitRLE2Blitters();
  std::fill(std::begin(g_RLEEffectBlitters), std::end(g_RLEEffectBlitters), nullptr);
  g_RLEEffectBlitters[RLE2BlitterIndex(PIXEL_555, PIXEL_555)] = BlitEffect16;
  g_RLEEffectBlitters[RLE2BlitterIndex(PIXEL_555, PIXEL_PAL8)] = BlitRLE8Blend;
  // Drops tables from an earlier run; pointers obtained from the table functions before this are
  // no longer valid.
  for (i32 i = 0; i < STRENGTHS; ++i) {
    g_RLEBlendTables.alpha[i].reset();
    g_RLEBlendTables.lighten[i].reset();
    g_RLEBlendTables.darken[i].reset();
  }
  g_RLEStoreRead = storePath ? CMappedReader::Create(storePath) : nullptr;
}

void RLEImagesShutdown() {
  for (i32 i = 0; i < STRENGTHS; ++i) {
    g_RLEBlendTables.alpha[i].reset();
    g_RLEBlendTables.lighten[i].reset();
    g_RLEBlendTables.darken[i].reset();
  }
  g_RLEStoreRead.reset();
}

// Replaces the current writer even when opening fails, in which case appends return -1.
TErrorId RLEStoreOpenWrite(const char* path) {
  g_RLEStoreWrite = COffsetWriter::Create(path);
  return g_RLEStoreWrite ? nullptr : ERR_OPENFAIL;
}

void RLEStoreCloseWrite() {
  if (g_RLEStoreWrite) (void)g_RLEStoreWrite->Flush();
  g_RLEStoreWrite.reset();
}

// Returns -1 when no store is open for writing, otherwise what the writer returns.
i64 RLEStoreAppend(const u8* data, u32 size) { return g_RLEStoreWrite ? g_RLEStoreWrite->Write(data, size) : -1; }

const u8* RLEStoreResolve(u32 offset, u32 size) {
  if (!g_RLEStoreRead) return nullptr;
  // An empty block still needs a place inside the store.
  return g_RLEStoreRead->At(offset, size ? size : 1);
}

// ---- CVXRLEImage ----

CVXRLEImage::~CVXRLEImage() = default;

// An empty bounds is replaced, not merged, so the default rect does not pull the origin into the
// result. For example, {0, 0, 9, 9} widened by {-2, 3, 5, 12} becomes {-2, 0, 9, 12}.
void CVXRLEImage::WidenBounds(TRect& bounds, const TRect& rect) {
  if (bounds.IsEmpty()) {
    bounds = rect;
    return;
  }
  bounds.left = std::min(bounds.left, rect.left);
  bounds.top = std::min(bounds.top, rect.top);
  bounds.right = std::max(bounds.right, rect.right);
  bounds.bottom = std::max(bounds.bottom, rect.bottom);
}

// Leaves DrawMode, Column and Row alone. With no columns or rows, GetTile answers null whatever
// frame is still selected.
void CVXRLEImage::Clear() {
  Tiles.clear();
  Columns = 0;
  Rows = 0;
  Bounds = TRect{};
  Palette.reset();
}

// The frame is not checked here and the call always succeeds; a frame outside the grid is caught
// by GetTile, and drawing it does nothing.
TErrorId CVXRLEImage::SetFrame(i32 column, i32 row) {
  Column = column;
  Row = row;
  return nullptr;
}

TErrorId CVXRLEImage::SetColumn(i32 column) {
  Column = column;
  return nullptr;
}

TErrorId CVXRLEImage::SetRow(i32 row) {
  Row = row;
  return nullptr;
}

void CVXRLEImage::SetPalette(std::unique_ptr<CPalette> palette) { Palette = std::move(palette); }

// Tiles are stored row by row: with 8 columns, column 3 of row 2 is index 3 + 2 * 8 = 19.
const TVXRLETile* CVXRLEImage::GetTile(i32 column, i32 row) const {
  if (column < 0 || row < 0 || column >= Columns || row >= Rows) return nullptr;
  return &Tiles[static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(Columns)];
}

TRect CVXRLEImage::GetFrameRect() const {
  const TVXRLETile* tile = GetCurrentTile();
  return tile ? tile->Rect : TRect{};
}

// The point is in the image's coordinates and is shifted to the tile's own: with Rect.left at 10,
// x = 12 tests tile column 2. A missing tile counts as transparent.
bool CVXRLEImage::IsTransparentAt(i32 x, i32 y) const {
  const TVXRLETile* tile = GetCurrentTile();
  if (!tile || !tile->Image) return true;
  return tile->Image->IsTransparentAt(x - tile->Rect.left, y - tile->Rect.top) != 0;
}

// Shared by DrawEffects and DrawToBitmap. It works out the position and colours, then calls blit
// with an extra argument whose type depends on the table: with a null table it is a colour table
// or null, with g_RLEEffectBlitters it must be a TRLE2Blend8.
template <class Blit>
void CVXRLEImage::DrawTile(const TVXDrawEffects* effects, i32 x, i32 y, Blit blit) const {
  const TVXRLETile* tile = GetCurrentTile();
  if (!tile || !tile->Image) return;
  const CRLE2Image& image = *tile->Image;
  x += tile->Rect.left;
  y += tile->Rect.top;
  // The palette's own 5-5-5 table, built once and locked for this draw.
  u32 tableHandle = 0;
  if (Palette) {
    if (!Palette->Get555Table()) (void)Palette->Build555Table();
    tableHandle = Palette->Get555Table();
  }
  // Must stay in scope until blit returns, since own points into the locked memory.
  TMemLock tableLock(tableHandle);
  const u16* own = tableLock ? tableLock.As<const u16>() : nullptr;

  switch (DrawMode) {
    case DRAW_NORMAL:
      blit(image, x, y, nullptr, nullptr);
      return;
    case DRAW_SHADOW:
      blit(image, x, y, own, nullptr);
      return;
    case DRAW_CLOUDS: {
      // Without effects the layer byte is 100, which means lightening at full strength.
      const TRLE2Blend8 pair{RLECloudTable(effects ? effects->layerPercent : 100), own};
      if (pair.mix) blit(image, x, y, &pair, g_RLEEffectBlitters);
      return;
    }
    case DRAW_INDEX:
    case DRAW_PLAYER_COLOR: {
      // Tiles without a palette are drawn with their own colours, and the effects are ignored.
      if (!Palette) {
        blit(image, x, y, nullptr, nullptr);
        return;
      }
      const u16* colours = own;
      const u8* alpha = nullptr;
      if (effects) {
        // At 100 or more the tile is opaque, so the cheaper path without a blend table is taken.
        if (effects->alpha < 100) alpha = RLEAlphaTable(effects->alpha);
        if (g_PaletteShaderCache) {
          const u16* shaded = g_PaletteShaderCache->Get(*effects, *Palette, DrawMode == DRAW_PLAYER_COLOR);
          // Shaded colours replace the palette's own table; if the cache gives none, the own table
          // is used.
          if (shaded) colours = shaded;
        }
      }
      // Reached with null when the 5-5-5 table could not be built or locked and no shaded one was
      // found.
      if (!colours) return;
      if (alpha) {
        const TRLE2Blend8 pair{alpha, colours};
        blit(image, x, y, &pair, g_RLEEffectBlitters);
      } else {
        blit(image, x, y, colours, nullptr);
      }
      return;
    }
    default:
      return;
  }
}

// Draws from the tile's top left corner, with NO_LIMIT as width and height so the whole tile is
// asked for.
void CVXRLEImage::DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const {
  DrawTile(effects, x, y, [&surface](const CRLE2Image& image, i32 tx, i32 ty, const void* extra,
                                     const TRLE2Blitter* table) {
    image.Draw(surface, tx, ty, NO_LIMIT, NO_LIMIT, 0, 0, extra, table);
  });
}

void CVXRLEImage::DrawToBitmap(CBitmap& bitmap, i32 x, i32 y, const TVXDrawEffects* effects) const {
  DrawTile(effects, x, y, [&bitmap](const CRLE2Image& image, i32 tx, i32 ty, const void* extra,
                                    const TRLE2Blitter* table) {
    image.Blit(bitmap, tx, ty, NO_LIMIT, NO_LIMIT, 0, 0, extra, table);
  });
}

// Writes the magic, five header words, the tiles, the palette count, its entries and, for player
// colours, the 5-5-5 table. An error stops at once and leaves what was already written in the
// file. For SIDE_FILE the run data goes to the store, so RLEStoreOpenWrite must come first.
TErrorId CVXRLEImage::Write(CFile& file, EVXImageData data) const {
  if (TErrorId err = WriteBytes(file, RLE_MAGIC, sizeof RLE_MAGIC)) return err;
  if (TErrorId err = WriteWords(file, {static_cast<u32>(DrawMode), static_cast<u32>(Column), static_cast<u32>(Row),
                                       static_cast<u32>(Columns), static_cast<u32>(Rows)})) {
    return err;
  }
  const ERLE2Data mode = data == EVXImageData::SIDE_FILE ? ERLE2Data::STORE : ERLE2Data::INLINE;
  for (const TVXRLETile& tile : Tiles) {
    const TRect& r = tile.Rect;
    if (TErrorId err = WriteWords(file, {static_cast<u32>(r.left), static_cast<u32>(r.top), static_cast<u32>(r.right),
                                         static_cast<u32>(r.bottom)})) {
      return err;
    }
    // An empty tile is only its rect; Read skips the record under the same test, so the two must
    // agree.
    if (r.IsEmpty()) continue;
    if (!tile.Image) return ERR_LOCKFAIL;
    if (TErrorId err = WriteRLE2(&file, *tile.Image, mode, mode == ERLE2Data::STORE ? AppendStore : nullptr)) {
      return err;
    }
  }
  const u32 count = Palette ? Palette->GetCount() : 0;
  if (TErrorId err = WriteWords(file, {count})) return err;
  if (!count) return nullptr;
  {
    TMemLock entries(Palette->GetEntries());
    if (!entries) return ERR_LOCKFAIL;
    for (u32 i = 0; i < count; ++i) {
      u32 entry = 0;
      std::memcpy(&entry, entries.Get() + 4 * i, 4);
      if (TErrorId err = WriteWords(file, {entry})) return err;
    }
  }
  // Only this mode saves the 5-5-5 table, as its values may differ from what the entries would
  // give. ReadPalette expects the table under the same condition.
  if (DrawMode != DRAW_PLAYER_COLOR) return nullptr;
  if (!Palette->Get555Table() && Palette->Build555Table()) return ERR_LOCKFAIL;
  TMemLock table(Palette->Get555Table());
  if (!table) return ERR_LOCKFAIL;
  const u16* values = table.As<const u16>();
  for (u32 i = 0; i < count; ++i) {
    u8 bytes[2];
    little_endian::PutU16(bytes, values[i]);
    if (TErrorId err = WriteBytes(file, bytes, 2)) return err;
  }
  return nullptr;
}

// Starts at the header words, so the caller must already have consumed the six magic bytes that
// Write puts first. Tiles are collected in a local vector and moved in once all are valid; a later
// palette error clears them again. SIDE_FILE needs the store opened by RLEImagesInit.
TErrorId CVXRLEImage::Read(CFile& file, EVXImageData data) {
  Clear();
  u8 header[20];
  if (TErrorId err = ReadBytes(file, header, sizeof header)) return err;
  const i32 drawMode = static_cast<i32>(GetU32(header));
  const i32 column = static_cast<i32>(GetU32(header + 4));
  const i32 row = static_cast<i32>(GetU32(header + 8));
  const i32 columns = static_cast<i32>(GetU32(header + 12));
  const i32 rows = static_cast<i32>(GetU32(header + 16));
  // Counts come from the file: each cell takes at least 16 bytes of it.
  if (drawMode < DRAW_NORMAL || drawMode > DRAW_CLOUDS || columns < 0 || rows < 0 || columns > MAX_CELLS ||
      rows > MAX_CELLS || i64{columns} * rows > MAX_CELLS || u64(i64{columns} * rows) * 16 > BytesLeft(file)) {
    return ERR_INVALIDFORMAT;
  }
  auto fail = [this](TErrorId err) {
    Clear();
    return err;
  };
  // Set before the palette is read, because ReadPalette uses DrawMode to decide whether a colour
  // table follows.
  DrawMode = drawMode;
  Column = column;
  Row = row;
  std::vector<TVXRLETile> tiles(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  TRect bounds;
  const ERLE2Data mode = data == EVXImageData::SIDE_FILE ? ERLE2Data::STORE : ERLE2Data::INLINE;
  for (TVXRLETile& tile : tiles) {
    u8 words[16];
    if (TErrorId err = ReadBytes(file, words, sizeof words)) return fail(err);
    tile.Rect = {static_cast<i32>(GetU32(words)), static_cast<i32>(GetU32(words + 4)),
                 static_cast<i32>(GetU32(words + 8)), static_cast<i32>(GetU32(words + 12))};
    if (!PlausibleRect(tile.Rect)) return fail(ERR_INVALIDFORMAT);
    if (tile.Rect.IsEmpty()) continue;
    TErrorId err = nullptr;
    tile.Image = ReadRLE2(&file, &err, mode, mode == ERLE2Data::STORE ? ResolveStore : nullptr);
    if (!tile.Image) return fail(err ? err : ERR_INVALIDFORMAT);
    // The rect is where the tile is drawn: it must be the tile's own size.
    if (i64{tile.Rect.right} - tile.Rect.left + 1 != tile.Image->GetWidth() ||
        i64{tile.Rect.bottom} - tile.Rect.top + 1 != tile.Image->GetHeight()) {
      return fail(ERR_INVALIDFORMAT);
    }
    // Empty tiles were skipped above, so they do not affect the bounds.
    WidenBounds(bounds, tile.Rect);
  }
  Tiles = std::move(tiles);
  Columns = columns;
  Rows = rows;
  Bounds = bounds;
  if (TErrorId err = ReadPalette(file)) return fail(err);
  return nullptr;
}

TErrorId CVXRLEImage::ReadPalette(CFile& file) {
  u8 word[4];
  if (TErrorId err = ReadBytes(file, word, 4)) return err;
  const u32 count = GetU32(word);
  if (!count) return nullptr;
  // Doubling a huge count could wrap, but the next line rejects any count above 256 before looking
  // at this value.
  const u32 tableBytes = DrawMode == DRAW_PLAYER_COLOR ? 2 * count : 0;
  if (count > MAX_PALETTE || u64{count} * 4 + tableBytes > BytesLeft(file)) return ERR_INVALIDFORMAT;
  auto palette = std::make_unique<CPalette>();
  if (TErrorId err = palette->SetSize(count)) return err;
  u8 bytes[MAX_PALETTE * 4];
  if (TErrorId err = ReadBytes(file, bytes, 4 * count)) return err;
  for (u32 i = 0; i < count; ++i) {
    if (TErrorId err = palette->SetEntry(i, GetU32(bytes + 4 * i))) return err;
  }
  // Builds the table from the entries first, so that the saved player colours below have memory to
  // overwrite.
  if (palette->Build555Table()) return ERR_ALLOCFAIL;
  if (tableBytes) {
    if (TErrorId err = ReadBytes(file, bytes, tableBytes)) return err;
    TMemLock table(palette->Get555Table());
    if (!table) return ERR_LOCKFAIL;
    u16* values = table.As<u16>();
    for (u32 i = 0; i < count; ++i) values[i] = little_endian::GetU16(bytes + 2 * i);
  }
  // Assigned only after everything was read, so a failure leaves no half-filled palette behind.
  Palette = std::move(palette);
  return nullptr;
}

TErrorId CVXRLEImage::Clone(std::unique_ptr<CVXImage>& out) const {
  auto copy = std::make_unique<CVXRLEImage>();
  CopyTo(*copy);
  out = std::move(copy);
  return nullptr;
}

// Replaces the target's whole content. A target of another class is returned untouched, and
// copying onto itself is stopped early because Clear would wipe the source.
CVXImage& CVXRLEImage::CopyTo(CVXImage& other) const {
  CVXRLEImage* target = ObjectCast<CVXRLEImage>(&other);
  if (!target || target == this) return other;
  target->Clear();
  target->DrawMode = DrawMode;
  target->Columns = Columns;
  target->Rows = Rows;
  target->Column = Column;
  target->Row = Row;
  target->Bounds = Bounds;
  target->Tiles.resize(Tiles.size());
  for (size_t i = 0; i < Tiles.size(); ++i) {
    target->Tiles[i].Rect = Tiles[i].Rect;
    // Goes through CopyTile so that the copy does not depend on the source's run data.
    if (Tiles[i].Image) target->Tiles[i].Image = CopyTile(*Tiles[i].Image);
  }
  if (Palette) {
    target->Palette = std::make_unique<CPalette>(*Palette);
    // The 5-5-5 table may differ from the entries (player colours): copy it.
    if (Palette->Get555Table() && !target->Palette->Build555Table()) {
      TMemLock from(Palette->Get555Table());
      TMemLock to(target->Palette->Get555Table());
      if (from && to) std::memcpy(to.Get(), from.Get(), 2 * std::max<u32>(Palette->GetCount(), 256));
    }
  }
  return other;
}
