// The builders of RLE images: BMP files prepared per draw mode, then cut into
// tiles.
#include "engine/render/CVXRLEImage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "engine/render/Colours.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/ColorTools.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 INDEX_COLOURS = 256;
// The fixed colours and the 64 shade entries together fill the 256-entry palette exactly: 64 + 192
// = 256. Changing one count means changing the other.
constexpr u32 PLAYER_FIXED_COLOURS = 192;
constexpr u32 PLAYER_SHADE_ENTRIES = 64;
// Stands in the index bitmap for a fixed pixel between the two passes of BuildPlayerColour. It is
// the first value past the 64 shades, so the passes rely on ShadeIndexOf staying below 64.
constexpr u8 FIXED_MARKER = 64;
constexpr u16 PLACEHOLDER_555 = 0x6666;

// Raw pixel values of one row compared with a key, at any depth.
bool DiffersFromKey(const u8* pixel, const u8* key, i32 bytes) { return std::memcmp(pixel, key, bytes) != 0; }

std::unique_ptr<CBitmap> LoadOrNull(const char* path) { return path ? LoadBmp(path) : nullptr; }

// The index of the palette entry nearest to a colour (0x00RRGGBB) among
// first..last, remembered per colour.
class CNearest {
 public:
  // Both ends of the range are inclusive. The palette is held by reference and must outlive this
  // object.
  CNearest(CPalette& table, u32 from, u32 to) : palette(table), first(from), last(to) {}
  u8 Find(u32 colour) {
    auto it = known.find(colour);
    if (it != known.end()) return it->second;
    // Splits the colour blue first, so 0x00102030 becomes {0x30, 0x20, 0x10}.
    const u8 bgr[3] = {static_cast<u8>(colour), static_cast<u8>(colour >> 8), static_cast<u8>(colour >> 16)};
    // Starts at the low end of the range, so a search that leaves index untouched still yields an
    // entry inside it.
    u32 index = first;
    u16 limit = CPalette::NEAREST_LIMIT;
    (void)palette.FindNearestInRange(bgr, first, last, &index, &limit);
    const u8 found = static_cast<u8>(index);
    known.emplace(colour, found);
    return found;
  }

 private:
  CPalette& palette;
  u32 first;
  u32 last;
  std::map<u32, u8> known;
};

// The colour of a pixel as 0x00RRGGBB, 15-bit channels widened by 3 bits.
u32 ColourAt(const u8* p, TPixelType type) {
  if (type == PIXEL_555) {
    const u32 v = u32{p[0]} | u32{p[1]} << 8;
    // Each 5-bit channel lands in the top bits of its byte with the low 3 bits zero, so full red,
    // 0x7C00, becomes 0x00F80000 and not 0x00FF0000.
    return (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
  }
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
}

[[nodiscard]] TErrorId MakeIndexBitmap(CBitmap& indices, i32 width, i32 height) {
  return indices.Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_PAL8, nullptr, ROW_TOP_DOWN, 0);
}

}  // namespace

// Works on a local tile list and assigns the members only at the end, so an error part way leaves
// the previous tiles, grid and bounds in place. Column and Row are not touched; LoadFile sets them
// to 0 before it gets here.
TErrorId CVXRLEImage::BuildTiles(const CBitmap& bitmap, i32 columns, i32 rows, ERLE2Kind kind) {
  if (columns < 1 || rows < 1 || i64{columns} * rows > MAX_CELLS) return ERR_BADPARAMS;
  const i32 bytes = bitmap.GetBytesPerPixel();
  if (bytes < 1 || bytes > 4) return ERR_BADPARAMS;
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return ERR_LOCKFAIL;
  // The division drops any remainder: a bitmap 100 wide cut into 3 columns gives cells 33 wide,
  // and pixel column 99 belongs to no cell. More columns than pixels gives cells of width 0, which
  // come out as empty tiles.
  const i32 cellWidth = bitmap.GetWidth() / columns;
  const i32 cellHeight = bitmap.GetHeight() / rows;
  // An empty bitmap has no pixel to read and keeps the zero key, which no pixel is then compared
  // with, as its cells are empty too.
  u8 key[4] = {};
  if (bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0) std::memcpy(key, bitmap.GetPixelAddress(0, 0), bytes);

  std::vector<TVXRLETile> tiles(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  TRect bounds;
  for (i32 c = 0; c < columns; ++c) {
    for (i32 r = 0; r < rows; ++r) {
      TVXRLETile& tile = tiles[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(columns)];
      const i32 left = c * cellWidth;
      const i32 top = r * cellHeight;
      TRect found{cellWidth, cellHeight, 0, 0};
      bool any = false;
      for (i32 y = 0; y < cellHeight; ++y) {
        const u8* row = bitmap.GetPixelAddress(left, top + y);
        for (i32 x = 0; x < cellWidth; ++x) {
          if (!DiffersFromKey(row + x * bytes, key, bytes)) continue;
          if (!any) {
            // Rows are scanned downwards, so the first hit fixes the top for good and each later
            // hit can set the bottom directly; only left and right need comparing. Hits at (5, 2)
            // and then (3, 4) give {5, 2, 5, 2} and then {3, 2, 5, 4}.
            found = {x, y, x, y};
            any = true;
          } else {
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.bottom = y;
          }
        }
      }
      tile.Rect = found;
      if (!any) continue;
      // The tile's rect is relative to its cell, but the encoder reads the whole bitmap, so the
      // cell's origin is added: a cell starting at 64 with found.left 3 gives 67.
      const TWinRect area{static_cast<i16>(left + found.left), static_cast<i16>(top + found.top),
                          static_cast<i16>(left + found.right), static_cast<i16>(top + found.bottom)};
      auto image = std::make_unique<CRLE2Image>();
      u32 keyValue = 0;
      std::memcpy(&keyValue, key, bytes);
      if (TErrorId err = image->Encode(bitmap, keyValue, &area, kind)) return err;
      // Tiles of RLE images keep no palette of their own.
      image->SetPalette(nullptr);
      tile.Image = std::move(image);
      WidenBounds(bounds, found);
    }
  }
  Tiles = std::move(tiles);
  Columns = columns;
  Rows = rows;
  Bounds = bounds;
  return nullptr;
}

TErrorId CVXRLEImage::LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) {
  // Checked ahead of Clear, so bad counts leave the loaded image as it was. Any later failure
  // finds the old image already cleared and the new draw mode set. The product is taken in 64 bits
  // so that large counts cannot wrap past the limit.
  if (columns < 1 || rows < 1 || i64{columns} * rows > MAX_CELLS) return ERR_BADPARAMS;
  Clear();
  DrawMode = drawMode;
  Column = 0;
  Row = 0;
  switch (drawMode) {
    case DRAW_NORMAL:
    case DRAW_CLOUDS: {
      std::unique_ptr<CBitmap> bitmap = LoadOrNull(name);
      if (!bitmap) return ERR_NOTFOUND;
      // The plain and blend blitters draw 15-bit tiles only.
      if (bitmap->GetType() != PIXEL_555) return ERR_BADPARAMS;
      return BuildTiles(*bitmap, columns, rows, ERLE2Kind::PIXELS);
    }
    case DRAW_SHADOW: {
      std::unique_ptr<CBitmap> bitmap = LoadOrNull(name);
      if (!bitmap) return ERR_NOTFOUND;
      // A mask needs only the difference from the key, so no pixel type is demanded here, unlike
      // the modes that draw the tile's own colours.
      return BuildTiles(*bitmap, columns, rows, ERLE2Kind::SHAPE);
    }
    case DRAW_INDEX:
      return BuildIndexed(name, columns, rows);
    case DRAW_PLAYER_COLOR:
      return BuildPlayerColour(name, columns, rows);
    default:
      return ERR_WHATAMESS;
  }
}

// Reduces the picture to a palette of at most 256 colours, replaces each pixel by the index of its
// nearest entry, and cuts the tiles from that index bitmap.
TErrorId CVXRLEImage::BuildIndexed(const char* name, i32 columns, i32 rows) {
  std::unique_ptr<CBitmap> bitmap = LoadOrNull(name);
  if (!bitmap) return ERR_NOTFOUND;
  const TPixelType type = bitmap->GetType();
  if (type != PIXEL_24 && type != PIXEL_555) return ERR_BADPARAMS;
  TQuantColors colours;
  if (TErrorId err = type == PIXEL_24 ? CountColors24(*bitmap, colours) : CountColors16(*bitmap, colours)) {
    return err == ERR_UNKNOWN ? ERR_BADPARAMS : err;  // no pixels
  }
  TQuantColors boxes;
  if (TErrorId err = SplitColorBoxes(boxes, colours.Get(), colours.GetCount(), INDEX_COLOURS)) return err;
  std::unique_ptr<CPalette> palette;
  if (TErrorId err = MakeQuantPalette(palette, boxes.Get(), boxes.GetCount())) return err;
  if (palette->Build555Table()) return ERR_ALLOCFAIL;

  CBitmap indices;
  if (TErrorId err = MakeIndexBitmap(indices, bitmap->GetWidth(), bitmap->GetHeight())) return err;
  {
    // The enclosing block ends both locks before BuildTiles takes its own on indices.
    TMemLock from(bitmap->GetPixels());
    TMemLock to(indices.GetPixels());
    if (!from || !to) return ERR_LOCKFAIL;
    CNearest nearest(*palette, 0, palette->GetCount() - 1);
    const i32 bytes = bitmap->GetBytesPerPixel();
    for (i32 y = 0; y < bitmap->GetHeight(); ++y) {
      const u8* in = bitmap->GetPixelAddress(0, y);
      u8* out = indices.GetPixelAddress(0, y);
      for (i32 x = 0; x < bitmap->GetWidth(); ++x) out[x] = nearest.Find(ColourAt(in + x * bytes, type));
    }
  }
  Palette = std::move(palette);
  // The key is now an index, so pixels sharing the palette entry of pixel (0, 0) count as
  // transparent, even where their source colours differed slightly.
  return BuildTiles(indices, columns, rows, ERLE2Kind::PIXELS);
}

// Compares three renderings of one picture, in red, green and blue. Pixels that agree across them
// keep a fixed colour from entry 64 up; those that differ become a shade index. A null name turns
// into an empty string, has no dot and ends as NOTFOUND.
TErrorId CVXRLEImage::BuildPlayerColour(const char* name, i32 columns, i32 rows) {
  const std::string base = name ? name : "";
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return ERR_NOTFOUND;
  // Puts the part in place of the last dot: "unit.bmp" with ".red." gives "unit.red.bmp".
  auto variant = [&](const char* part) { return base.substr(0, dot) + part + base.substr(dot + 1); };
  std::unique_ptr<CBitmap> red = LoadOrNull(variant(".red.").c_str());
  std::unique_ptr<CBitmap> blue = LoadOrNull(variant(".blue.").c_str());
  std::unique_ptr<CBitmap> green = LoadOrNull(variant(".green.").c_str());
  if (!red || !blue || !green) return ERR_NOTFOUND;
  const CBitmap* sources[3] = {red.get(), green.get(), blue.get()};
  for (const CBitmap* source : sources) {
    if (source->GetType() != PIXEL_24 || source->GetWidth() != red->GetWidth() ||
        source->GetHeight() != red->GetHeight()) {
      return ERR_BADPARAMS;
    }
  }
  const i32 width = red->GetWidth();
  const i32 height = red->GetHeight();

  // Pass 1: each pixel is fixed (marker, colour R) or a shade (index, the
  // red file's key colour).
  CBitmap picture;
  if (TErrorId err = picture.Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_24, nullptr,
                                    ROW_TOP_DOWN, 0)) {
    return err;
  }
  CBitmap indices;
  if (TErrorId err = MakeIndexBitmap(indices, width, height)) return err;
  TMemLock lockR(red->GetPixels());
  TMemLock lockG(green->GetPixels());
  TMemLock lockB(blue->GetPixels());
  TMemLock lockPicture(picture.GetPixels());
  TMemLock lockIndices(indices.GetPixels());
  if (!lockR || !lockG || !lockB || !lockPicture || !lockIndices) return ERR_LOCKFAIL;
  // Must come before the key pixels are read, since an empty bitmap has no pixel at (0, 0).
  if (width <= 0 || height <= 0) return ERR_BADPARAMS;
  const u8* keyR = red->GetPixelAddress(0, 0);
  const u8* keyG = green->GetPixelAddress(0, 0);
  const u8* keyB = blue->GetPixelAddress(0, 0);
  u8 keyRed[3];
  std::memcpy(keyRed, keyR, 3);
  for (i32 y = 0; y < height; ++y) {
    const u8* rowR = red->GetPixelAddress(0, y);
    const u8* rowG = green->GetPixelAddress(0, y);
    const u8* rowB = blue->GetPixelAddress(0, y);
    u8* out = picture.GetPixelAddress(0, y);
    u8* index = indices.GetPixelAddress(0, y);
    for (i32 x = 0; x < width; ++x) {
      const u8* r = rowR + 3 * x;
      const u8* g = rowG + 3 * x;
      const u8* b = rowB + 3 * x;
      // Each file is compared with its own corner pixel, so the three backgrounds may differ in
      // colour. A pixel is background only when all three files agree that it is.
      bool fixed = !std::memcmp(r, keyR, 3) && !std::memcmp(g, keyG, 3) && !std::memcmp(b, keyB, 3);
      if (!fixed) {
        fixed = true;
        for (i32 c = 0; c < 3 && fixed; ++c) {
          const i32 rg = r[c] - g[c];
          const i32 rb = r[c] - b[c];
          const i32 bg = b[c] - g[c];
          // A pixel is fixed when the files nearly agree in each channel. Values 100, 90 and 95 in
          // red, green and blue give differences 10, 5 and 5 and pass; 120 against 100 gives 20
          // and makes the pixel a shade.
          fixed = rg >= -8 && rg <= 15 && rb >= -8 && rb <= 15 && bg >= -8 && bg <= 15;
        }
      }
      if (fixed) {
        std::memcpy(out + 3 * x, r, 3);
        index[x] = FIXED_MARKER;
        continue;
      }
      THsv hr;
      THsv hg;
      THsv hb;
      RgbToHsv(hr, r);
      RgbToHsv(hg, g);
      RgbToHsv(hb, b);
      const i32 saturation = (hr.saturation + hg.saturation + hb.saturation) / 3;
      const i32 value = (hr.value + hg.value + hb.value) / 3;
      index[x] = static_cast<u8>(ShadeIndexOf(saturation, value));
      // The key colour is already in the picture at (0, 0), so shade pixels add no colour of their
      // own to the count in pass 2.
      std::memcpy(out + 3 * x, keyRed, 3);
    }
  }

  // Pass 2: the colours, at most 192, go to entries 64 and up.
  TQuantColors colours;
  if (TErrorId err = CountColors24(picture, colours)) return err == ERR_UNKNOWN ? ERR_BADPARAMS : err;
  TQuantColors boxes;
  if (TErrorId err = SplitColorBoxes(boxes, colours.Get(), colours.GetCount(), PLAYER_FIXED_COLOURS)) return err;
  auto palette = std::make_unique<CPalette>();
  if (TErrorId err = palette->SetSize(INDEX_COLOURS)) return err;
  for (u32 i = 0; i < INDEX_COLOURS; ++i) {
    u32 entry = 0;
    if (i < PLAYER_SHADE_ENTRIES) {
      // The shade entries repeat the fixed colours in turn: with 10 boxes, entry 13 gets box 3, as
      // does entry 67. Entries 74 and up then stay 0.
      entry = QuantColorValue(boxes[i % boxes.GetCount()]);
    } else if (i - PLAYER_SHADE_ENTRIES < boxes.GetCount()) {
      entry = QuantColorValue(boxes[i - PLAYER_SHADE_ENTRIES]);
    }
    if (TErrorId err = palette->SetEntry(i, entry)) return err;
  }
  if (palette->Build555Table()) return ERR_ALLOCFAIL;
  {
    TMemLock table(palette->Get555Table());
    if (!table) return ERR_LOCKFAIL;
    u16* values = table.As<u16>();
    // Overwrites the table just built, so the shade entries and the unused ones hold the
    // placeholder and only the fixed colours keep real 5-5-5 values.
    std::fill(values, values + INDEX_COLOURS, PLACEHOLDER_555);
    for (u32 i = 0; i < boxes.GetCount(); ++i) values[PLAYER_SHADE_ENTRIES + i] = ColourTo555(QuantColorValue(boxes[i]));
  }
  // The search starts past the shades, so a fixed pixel cannot land on an entry that stands for a
  // player shade.
  CNearest nearest(*palette, PLAYER_SHADE_ENTRIES, PLAYER_SHADE_ENTRIES + boxes.GetCount() - 1);
  for (i32 y = 0; y < height; ++y) {
    const u8* in = picture.GetPixelAddress(0, y);
    u8* index = indices.GetPixelAddress(0, y);
    for (i32 x = 0; x < width; ++x) {
      // Entry 64 is also a valid result, equal to the marker; that does no harm because each pixel
      // is visited once.
      if (index[x] == FIXED_MARKER) index[x] = nearest.Find(ColourAt(in + 3 * x, PIXEL_24));
    }
  }
  Palette = std::move(palette);
  return BuildTiles(indices, columns, rows, ERLE2Kind::PIXELS);
}
