/*
 * Renders a whole map into a small 15-bit picture, and loads and blends the outline images of
 * entities. The build paints flat terrain at twice the final resolution, shifts its columns by the
 * ground heights while lighting them, halves the result, draws objects and decorations from back
 * to front, then dithers and cuts out the scroll bounds. Prepared images are used where they load;
 * textures and masks have computed replacements, while an entity without an image is left out. The
 * art, its tally and the entity image cache live for a single build.
 */
#include "engine/render/MiniMapPicture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/ImageScale.h"
#include "engine/render/LightTables.h"
#include "engine/render/MiniMapServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "engine/world/Projection.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/ColorTools.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 TERRAIN_CELL = 64;
// Map units between two neighbouring nodes of the height and light grids, so two node steps make
// one terrain cell.
constexpr i32 NODE = 32;
// One mask for each combination of the four corners of a cell, 2^4 = 16.
constexpr u32 CORNER_MASKS = 16;
constexpr i32 DITHER_STRENGTH = 8;
// The outline value at which a pixel takes the outline colour completely.
constexpr i32 OUTLINE_FULL = 4096;

// A 24-bit picture, bytes blue, green, red, rows top-down without padding.
struct TPicture24 {
  i32 width = 0;
  i32 height = 0;
  std::vector<u8> bytes;

  // Fills the picture with zeros, so pixels that no later step writes stay black.
  bool Allocate(i32 w, i32 h) {
    width = w, height = h;
    bytes.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    return true;
  }
  // Does no range check: the caller keeps x and y inside the picture.
  u8* At(i32 x, i32 y) { return bytes.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3; }
  const u8* At(i32 x, i32 y) const {
    return bytes.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

// An 8-bit mask: the weight 0..255 of the upper texture.
struct TMask8 {
  i32 width = 0;
  i32 height = 0;
  std::vector<u8> values;
  // Coordinates outside are pulled to the nearest edge, so a prepared mask smaller than its cell
  // goes on with its last row and column instead of reading past the end.
  u8 At(i32 x, i32 y) const {
    return values[static_cast<size_t>(std::clamp(y, 0, height - 1)) * static_cast<size_t>(width) +
                  static_cast<size_t>(std::clamp(x, 0, width - 1))];
  }
};

// A shrunk entity image: 32-bit blue, green, red, alpha.
struct TShrunkImage {
  i32 width = 0;
  i32 height = 0;
  std::vector<u8> bgra;
};

void Report(TZoomPictureProgress progress, void* context) {
  if (progress) progress(context);
}

// Spreads 0..31 over 0..255, rounding down: 31 becomes 255 and 16 becomes 131.
u8 Expand5(u32 c) { return static_cast<u8>(c * 255 / 31); }

// The three bytes blue, green, red of a bitmap pixel of any readable type.
void PixelBgr(const CBitmap& bitmap, i32 x, i32 y, u8 out[3]) {
  const u32 v = bitmap.GetPixel(x, y);
  switch (bitmap.GetType()) {
    case PIXEL_555:
      out[0] = Expand5(v & 31), out[1] = Expand5(v >> 5 & 31), out[2] = Expand5(v >> 10 & 31);
      break;
    case PIXEL_565:
      // Green has six bits in this format, so it is spread from 63 instead of 31.
      out[0] = Expand5(v & 31), out[1] = static_cast<u8>((v >> 5 & 63) * 255 / 63), out[2] = Expand5(v >> 11 & 31);
      break;
    case PIXEL_PAL8: {
      u32 entry = 0;
      // GetEntry answers null on success. Without a palette, or when the lookup fails, the index
      // itself serves as a grey.
      if (bitmap.GetPalette() && !bitmap.GetPalette()->GetEntry(v, &entry)) {
        out[0] = static_cast<u8>(entry), out[1] = static_cast<u8>(entry >> 8), out[2] = static_cast<u8>(entry >> 16);
      } else {
        out[0] = out[1] = out[2] = static_cast<u8>(v);
      }
      break;
    }
    default:
      out[0] = static_cast<u8>(v), out[1] = static_cast<u8>(v >> 8), out[2] = static_cast<u8>(v >> 16);
      break;
  }
}

TPicture24 PictureFromBitmap(const CBitmap& bitmap) {
  TPicture24 picture;
  picture.Allocate(bitmap.GetWidth(), bitmap.GetHeight());
  for (i32 y = 0; y < picture.height; ++y) {
    for (i32 x = 0; x < picture.width; ++x) PixelBgr(bitmap, x, y, picture.At(x, y));
  }
  return picture;
}

// The prepared file name of a type's texture: "%season%" replaced when the
// game names the season, ".bmp" added to a name without an extension.
std::string TerrainTextureName(const std::string& minimapName) {
  std::string name = minimapName;
  const char* season = g_MiniMapHost->SeasonName();
  if (season) {
    static constexpr char TOKEN[] = "%season%";
    // The search resumes behind the inserted season, so the inserted text is not searched again.
    // With "winter", "%season%_grass" becomes "winter_grass" and then "winter_grass.bmp".
    for (size_t at = 0; (at = name.find(TOKEN, at)) != std::string::npos; at += std::strlen(season)) {
      name.replace(at, sizeof TOKEN - 1, season);
    }
  }
  // A dot anywhere in the name counts as an extension, not just one near its end.
  if (name.find('.') == std::string::npos) name += ".bmp";
  return name;
}

// The type's own texture shrunk by 2^a (its first frame), or its flat colour.
TPicture24 ShrunkTypeTexture(const TVXTerrainType& type, i32 a) {
  TPicture24 picture;
  const i32 factor = 1 << a;
  if (!type.HasTexture() || type.GetTextureWidth() <= 0) {
    // One pixel is enough for a flat colour, because the terrain painter repeats a texture by
    // taking coordinates modulo its size.
    picture.Allocate(1, 1);
    u8* p = picture.At(0, 0);
    p[0] = Expand5(type.minimapColour & 31u), p[1] = Expand5(type.minimapColour >> 5 & 31u);
    p[2] = Expand5(type.minimapColour >> 10 & 31u);
    return picture;
  }
  const i32 w = type.GetTextureWidth();
  const i32 h = type.frameHeight > 0 ? std::min(type.frameHeight, type.GetTextureHeight()) : type.GetTextureHeight();
  // At least one pixel each way, even when the texture is smaller than the shrink factor; the
  // modulo in the loop then reads the same texels repeatedly.
  picture.Allocate(std::max(1, w / factor), std::max(1, h / factor));
  for (i32 y = 0; y < picture.height; ++y) {
    for (i32 x = 0; x < picture.width; ++x) {
      u32 sum[3] = {0, 0, 0};
      for (i32 j = 0; j < factor; ++j) {
        for (i32 i = 0; i < factor; ++i) {
          const u16 t = type.TexelAt((x * factor + i) % w, (y * factor + j) % h);
          sum[0] += t & 31u, sum[1] += t >> 5 & 31u, sum[2] += t >> 10 & 31u;
        }
      }
      const u32 n = static_cast<u32>(factor * factor);
      u8* p = picture.At(x, y);
      // Averages and widens to 8 bits in a single division, so rounding happens once. With factor
      // 2, four texels of 31 add up to 124, and 124 * 255 / (31 * 4) = 255.
      for (i32 c = 0; c < 3; ++c) p[c] = static_cast<u8>(sum[c] * 255 / (31 * n));
    }
  }
  return picture;
}

// A straight blend for corner pattern k (bits: 8 top-left, 4 top-right, 2
// bottom-right, 1 bottom-left; a set bit is a corner of the lower type).
TMask8 MakeCornerMask(u32 k, i32 width, i32 height) {
  TMask8 mask;
  mask.width = width, mask.height = height;
  mask.values.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const i32 tl = (k & 8) ? 0 : 255, tr = (k & 4) ? 0 : 255, br = (k & 2) ? 0 : 255, bl = (k & 1) ? 0 : 255;
  // The last column and row get the full corner weight, hence size - 1; the floor of 1 avoids a
  // division by zero for a mask one pixel wide or high.
  const i32 dw = std::max(1, width - 1), dh = std::max(1, height - 1);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      const i32 top = tl + (tr - tl) * x / dw, bottom = bl + (br - bl) * x / dw;
      mask.values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<u8>(top + (bottom - top) * y / dh);
    }
  }
  return mask;
}

// The four digits follow the corner bits from 8 down to 1: zoom 16, set 'c' and k = 8 name
// "minimap/zoom16/terrain/transitions/c1000.bmp".
std::string MaskPath(i32 zoom, char set, u32 k) {
  char path[96];
  std::snprintf(path, sizeof path, "minimap/zoom%d/terrain/transitions/%c%c%c%c%c.bmp", zoom, set, (k & 8) ? '1' : '0',
                (k & 4) ? '1' : '0', (k & 2) ? '1' : '0', (k & 1) ? '1' : '0');
  return path;
}

TMask8 LoadMask(i32 zoom, char set, u32 k, i32 cellWidth, i32 cellHeight, TZoomPictureArt& tally) {
  // A prepared mask keeps its own size, whatever the cell measures; the cell size is used just for
  // a computed one. The tally records which of the two was taken.
  std::unique_ptr<CBitmap> bitmap = LoadBmp(MaskPath(zoom, set, k).c_str());
  if (!bitmap || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) {
    ++tally.madeMasks;
    return MakeCornerMask(k, cellWidth, cellHeight);
  }
  ++tally.preparedMasks;
  TMask8 mask;
  mask.width = bitmap->GetWidth(), mask.height = bitmap->GetHeight();
  mask.values.resize(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height));
  for (i32 y = 0; y < mask.height; ++y) {
    for (i32 x = 0; x < mask.width; ++x) {
      u8 bgr[3];
      PixelBgr(*bitmap, x, y, bgr);
      // 8-bit masks hold the weight as the index; others as their grey.
      const u32 raw = bitmap->GetType() == PIXEL_PAL8 ? bitmap->GetPixel(x, y) : bgr[1];
      mask.values[static_cast<size_t>(y) * static_cast<size_t>(mask.width) + static_cast<size_t>(x)] =
          static_cast<u8>(raw);
    }
  }
  return mask;
}

// The art of one build: a texture per type used, the "c" (even rows) and
// "d" (odd rows) masks.
struct TTerrainArt {
  // Filled on first use by TextureOf. References into a std::map stay valid while further types
  // are added.
  std::map<u32, TPicture24> textures;
  TMask8 masks[2][CORNER_MASKS];
  TZoomPictureArt tally;
};

// Tries the prepared picture of the type first and falls back to its own texture or flat colour.
// Either result is stored, so a failed load is neither repeated nor counted twice in a build.
const TPicture24& TextureOf(TTerrainArt& art, const CVXTerrainTypeList& types, u32 type, i32 zoom, i32 a) {
  auto it = art.textures.find(type);
  if (it != art.textures.end()) return it->second;
  TPicture24 picture;
  const TVXTerrainType& record = types[type];
  char path[320];
  std::unique_ptr<CBitmap> bitmap;
  if (!record.minimapName.empty()) {
    std::snprintf(path, sizeof path, "minimap/zoom%d/terrain/%s", zoom, TerrainTextureName(record.minimapName).c_str());
    bitmap = LoadBmp(path);
  }
  if (bitmap && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0) {
    picture = PictureFromBitmap(*bitmap);
    ++art.tally.preparedTextures;
  } else {
    picture = ShrunkTypeTexture(record, a);
    ++art.tally.madeTextures;
  }
  return art.textures.emplace(type, std::move(picture)).first->second;
}

struct TTerrainSource {
  const CVXTerrainGrids& grids;
  i32 columns;  // 64-unit cells
  i32 rows;
  // Cells on the right and bottom edge ask for a corner one step beyond the grid and get the last
  // column or row again. There is no lower limit, so c and r must not be negative.
  u32 Type(i32 c, i32 r) const {
    return GridGetCell(grids.terrain, static_cast<u32>(std::min(c, columns - 1)), static_cast<u32>(std::min(r, rows - 1)));
  }
};

// The flat terrain at 2^a map units a pixel.
void BuildTerrainPicture(TPicture24& out, const TTerrainSource& terrain, const CVXTerrainTypeList& types,
                         TTerrainArt& art, i32 zoom, i32 a) {
  // Picture pixels across a terrain cell: with a = 3 it is 64 >> 3 = 8.
  const i32 cellPx = TERRAIN_CELL >> a;
  i32 rowStart = 0;
  for (i32 r = 0; r < terrain.rows && rowStart < out.height; ++r) {
    // The last projected position of the cell row, still carrying the 8 fraction bits of
    // PROJECT_NUM. Shifting by a + 8 drops them and the picture scale together, and the + 1 makes
    // the end exclusive. Rows may differ in height by a pixel, but each starts where the previous
    // one ended, so no gap opens.
    const i64 last = (static_cast<i64>(TERRAIN_CELL) * r + TERRAIN_CELL) * PROJECT_NUM - 1;
    const i32 rowEnd = static_cast<i32>(std::min<i64>(out.height, (last >> (a + 8)) + 1));
    const TMask8* masks = art.masks[r & 1];
    for (i32 c = 0; c < terrain.columns; ++c) {
      const i32 x0 = c * cellPx;
      const i32 x1 = std::min(out.width, x0 + cellPx);
      const u32 corner[4] = {terrain.Type(c, r), terrain.Type(c + 1, r), terrain.Type(c + 1, r + 1), terrain.Type(c, r + 1)};
      // The lowest type covers the whole cell; the higher ones are then blended over it in
      // ascending order. Neighbouring cells use the same order, which keeps their shared corners
      // consistent.
      const u32 lowest = *std::min_element(corner, corner + 4);
      const TPicture24& base = TextureOf(art, types, lowest, zoom, a);
      for (i32 y = rowStart; y < rowEnd; ++y) {
        // Texture coordinates come from the picture position and not from the cell, so the pattern
        // runs on across cell borders.
        for (i32 x = x0; x < x1; ++x) std::memcpy(out.At(x, y), base.At(x % base.width, y % base.height), 3);
      }
      u32 previous = lowest;
      for (;;) {
        // 256 means that no higher type is left, so type numbers have to stay below it to be
        // painted.
        u32 next = 256;
        for (u32 t : corner) {
          if (t > previous) next = std::min(next, t);
        }
        if (next == 256) break;
        previous = next;
        const u32 w = (corner[0] == next ? 8u : 0u) | (corner[1] == next ? 4u : 0u) | (corner[2] == next ? 2u : 0u) |
                      (corner[3] == next ? 1u : 0u);
        // Mask bits name the corners that do not have this type, hence the inversion. Corners 3,
        // 5, 5, 3 give w = 4 + 2 = 6 for type 5 and mask 9, whose weight is 0 on the left and 255
        // on the right. At least one corner is lower and at least one matches, so w lies in 1..14.
        const TMask8& mask = masks[15 ^ w];
        const TPicture24& upper = TextureOf(art, types, next, zoom, a);
        for (i32 y = rowStart; y < rowEnd; ++y) {
          for (i32 x = x0; x < x1; ++x) {
            const u32 m = mask.At(x - x0, y - rowStart);
            if (m == 0) continue;
            u8* dst = out.At(x, y);
            const u8* src = upper.At(x % upper.width, y % upper.height);
            // Weights are taken out of 256 to make the division a shift: 200 over 100 at weight
            // 128 gives (25600 + 12800) >> 8 = 150.
            for (i32 k = 0; k < 3; ++k) dst[k] = static_cast<u8>((src[k] * m + dst[k] * (256 - m)) >> 8);
          }
        }
      }
    }
    rowStart = rowEnd;
  }
}

// Stretches each column between the screen rows of its 32-unit nodes and
// lights it.
void ProjectTerrainPicture(TPicture24& out, const TPicture24& flat, const CVXTerrainGrids& grids, i32 a) {
  const i32 nodeColumns = grids.heights.GetLastColumn() + 1;
  const i32 nodeRows = grids.heights.GetLastRow() + 1;
  const i32 lightColumns = grids.light.GetLastColumn() + 1;
  const i32 lightRows = grids.light.GetLastRow() + 1;
  // Clamps both indices, so the node right of the last column and the one below the last row
  // repeat the edge value.
  auto node = [](const auto& grid, i32 columns, i32 rows, i32 nx, i32 ny) {
    return static_cast<i32>(GridGetCell(grid, static_cast<u32>(std::clamp(nx, 0, columns - 1)),
                                        static_cast<u32>(std::clamp(ny, 0, rows - 1))));
  };
  // 8 bits for the fraction of PROJECT_NUM and a bits for the picture scale.
  const i32 shift = a + 8;
  for (i32 px = 0; px < out.width; ++px) {
    const i32 x = px << a;
    const i32 nx = x / NODE, fx = x % NODE;
    i32 prevRow = 0, prevSource = 0, prevLight = LIGHT_LEVEL_NEUTRAL;
    // Runs one step past the last node row, so the strip below that row is drawn as well.
    for (i32 k = 0; k <= nodeRows; ++k) {
      const i32 y = k * NODE;
      const i32 h0 = node(grids.heights, nodeColumns, nodeRows, nx, k);
      const i32 h1 = node(grids.heights, nodeColumns, nodeRows, nx + 1, k);
      const i32 l0 = node(grids.light, lightColumns, lightRows, nx, k);
      const i32 l1 = node(grids.light, lightColumns, lightRows, nx + 1, k);
      // Linear between the two node columns: heights 10 and 26 at fx = 8 give 10 + 16 * 8 / 32 =
      // 14.
      const i32 h = h0 + (h1 - h0) * fx / NODE;
      const i32 light = l0 + (l1 - l0) * fx / NODE;
      // Higher ground moves up the screen, so the height is subtracted; it is multiplied by 256 to
      // match the fraction bits of the first term.
      const i32 row = (y * PROJECT_NUM - h * 256) >> shift;
      const i32 source = (y * PROJECT_NUM) >> shift;
      // A strip that folds back upwards is hidden and draws nothing; the test also keeps span
      // above 0 for the divisions. With node rows 0, 10, 6, 12 the second strip is skipped, and
      // the third overwrites rows 6 to 9 with the nearer ground.
      if (k > 0 && row > prevRow) {
        const i32 span = row - prevRow;
        for (i32 d = std::max(prevRow, 0); d < std::min(row, out.height); ++d) {
          // Counted from the unclipped start, so a strip that begins above the picture still
          // samples the right source rows.
          const i32 t = d - prevRow;
          const i32 s = std::clamp(prevSource + (source - prevSource) * t / span, 0, flat.height - 1);
          const i32 l = prevLight + (light - prevLight) * t / span;
          const u8* src = flat.At(px, s);
          u8* dst = out.At(px, d);
          for (i32 c = 0; c < 3; ++c) dst[c] = static_cast<u8>(LightChannel(src[c], l, 255));
        }
      }
      // Kept up to date for hidden strips too, because the next strip starts at this node whether
      // or not it was drawn.
      prevRow = row, prevSource = source, prevLight = light;
    }
  }
}

// Averages blocks of 2 by 2 pixels, rounding down: 10, 11, 11, 12 give 44 >> 2 = 11. The input
// must be at least twice as wide and high as the output.
void HalvePicture(TPicture24& out, const TPicture24& in) {
  for (i32 y = 0; y < out.height; ++y) {
    for (i32 x = 0; x < out.width; ++x) {
      const u8* a = in.At(2 * x, 2 * y);
      const u8* b = in.At(2 * x + 1, 2 * y);
      const u8* c = in.At(2 * x, 2 * y + 1);
      const u8* d = in.At(2 * x + 1, 2 * y + 1);
      u8* o = out.At(x, y);
      for (i32 k = 0; k < 3; ++k) o[k] = static_cast<u8>((a[k] + b[k] + c[k] + d[k]) >> 2);
    }
  }
}

struct TPlacedEntity {
  TPoint point;
  const TVXEntityDesc* entity;
};

// Map point to zoom picture point, projected with the map's heights.
struct TPictureScale {
  TRect scroll;
  i32 zoom;
  // Maps the scroll rect linearly onto its own part of the zoomed picture, in 64 bits against
  // overflow. With a scroll rect from 0 to 8191 and zoom 16, x = 4096 becomes 4096 * 511 / 8192 =
  // 255. The row comes from MapToScreen, so entities follow the raised terrain.
  TPoint Place(const CVXMap& map, TPoint p) const {
    const i32 sy = MapToScreen(map, p).y;
    const i64 sw = scroll.right - scroll.left + 1, sh = scroll.bottom - scroll.top + 1;
    const i64 px = (static_cast<i64>(p.x) - scroll.left) * (scroll.right / zoom - scroll.left / zoom) / sw + scroll.left / zoom;
    const i64 py = (static_cast<i64>(sy) - scroll.top) * (scroll.bottom / zoom - scroll.top / zoom) / sh + scroll.top / zoom;
    return {static_cast<i32>(px), static_cast<i32>(py)};
  }
};

void CollectObjects(std::vector<TPlacedEntity>& out, CVXMap& map, const TPictureScale& scale) {
  const TRect& bounds = map.GetBounds();
  const i32 columns = std::min<i32>(MAP_CELLS_PER_ROW, (bounds.right >> MAP_CELL_SHIFT) + 1);
  for (u32 row = 0; row < map.GetCellRows(); ++row) {
    for (i32 column = 0; column < columns; ++column) {
      // Follows the chain of objects in the cell, which must not change during the walk.
      for (CVXMapObj* o = map.GetCell(static_cast<u32>(column), row).Head; o; o = o->NextInCell) {
        // Units are left out of the picture, and so is an object whose position lies outside the
        // map bounds.
        if ((o->dwFlags & MAPOBJ_UNIT) || !o->GetPos().IsInRect(bounds)) continue;
        if (const TVXEntityDesc* entity = o->GetEntity()) out.push_back({scale.Place(map, o->GetPos()), entity});
      }
    }
  }
}

void CollectDecorations(std::vector<TPlacedEntity>& out, CVXMap& map, const TDecorTypes& decor,
                        const TPictureScale& scale) {
  const CDecorGrid& grid = map.GetDecorGrid();
  const i32 columns = grid.GetLastColumn() + 1, rows = grid.GetLastRow() + 1;
  for (i32 r = 0; r < rows; ++r) {
    for (i32 c = 0; c < columns; ++c) {
      // 0 is an empty cell. The low byte selects the decoration type, and the whole value gives
      // DecorCellOffset the shift from the cell's corner.
      const u32 value = GridGetCell(grid, static_cast<u32>(c), static_cast<u32>(r));
      if (value == 0) continue;
      const TVXEntityDesc* entity = decor.entities[value & 0xFF];
      if (!entity) continue;
      const TPoint at = TPoint{c * TERRAIN_CELL, r * TERRAIN_CELL}.Add(DecorCellOffset(value));
      out.push_back({scale.Place(map, at), entity});
    }
  }
}

// The shrunk image of an entity at a zoom, loaded once per build; null when
// it has none.
const TShrunkImage* ShrunkImageOf(std::map<const TVXEntityDesc*, std::unique_ptr<TShrunkImage>>& cache,
                                  const TVXEntityDesc* entity, i32 zoom, TZoomPictureArt& tally) {
  const auto it = cache.find(entity);
  // A stored null counts as an answer, so a missing image is looked up on disk once and tallied
  // once.
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<TShrunkImage> image;
  if (const char* name = GetEntityDescNameOf(entity)) {
    char path[640];
    std::snprintf(path, sizeof path, "minimap/zoom%d/entities/%s.bmp", zoom, EntityImageKey(name).c_str());
    std::unique_ptr<CBitmap> bitmap = LoadBmp(path);
    // Other pixel formats are refused because the blending needs the alpha byte.
    if (bitmap && bitmap->GetType() == PIXEL_32 && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0) {
      image = std::make_unique<TShrunkImage>();
      image->width = bitmap->GetWidth(), image->height = bitmap->GetHeight();
      image->bgra.resize(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4);
      TMemLock lock(bitmap->GetPixels());
      if (lock) {
        for (i32 y = 0; y < image->height; ++y) {
          // Copied row by row through the bitmap's own addressing, so its row order and padding do
          // not reach the packed copy.
          std::memcpy(&image->bgra[static_cast<size_t>(y) * static_cast<size_t>(image->width) * 4],
                      bitmap->GetPixelAddress(0, y), static_cast<size_t>(image->width) * 4);
        }
      } else {
        image.reset();
      }
    }
  }
  ++(image ? tally.shrunkImages : tally.missingImages);
  // The images are held by pointer, so the address returned stays good while the cache grows.
  return cache.emplace(entity, std::move(image)).first->second.get();
}

void DrawShrunk(TPicture24& picture, const TShrunkImage& image, TPoint centre) {
  const i32 left = centre.x - image.width / 2, top = centre.y - image.height / 2;
  // Starts at the first image row and column that fall inside the picture: an image 10 wide
  // centred on x = 2 has left = -3, so i starts at 3.
  for (i32 j = std::max(0, -top); j < image.height && top + j < picture.height; ++j) {
    for (i32 i = std::max(0, -left); i < image.width && left + i < picture.width; ++i) {
      const u8* src = &image.bgra[(static_cast<size_t>(j) * static_cast<size_t>(image.width) + static_cast<size_t>(i)) * 4];
      const u32 alpha = src[3];
      if (alpha == 0) continue;
      u8* dst = picture.At(left + i, top + j);
      for (i32 k = 0; k < 3; ++k) dst[k] = static_cast<u8>((src[k] * alpha + dst[k] * (256 - alpha)) >> 8);
    }
  }
}

// Bounds given by the caller win. Those of the view come next, but just when the view shows this
// very map; otherwise they are derived from the map's own bounds.
TRect ScrollBoundsFor(const TZoomPictureSources& sources, const CVXMap& map) {
  if (!sources.scrollBounds.IsEmpty()) return sources.scrollBounds;
  if (g_VisibleManager && !g_VisibleManager->GetScrollBounds().IsEmpty() && g_CurrentMap == &map) {
    return g_VisibleManager->GetScrollBounds();
  }
  return CVXVisibleManager::ScrollBoundsOf(map.GetBounds());
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 may be.
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The registered list goes first, then the one of the terrain view; null when there is neither,
// which makes BuildZoomPicture fail unless its sources name a list.
const CVXTerrainTypeList* CurrentTerrainTypes() {
  if (g_TerrainTypes) return g_TerrainTypes;
  if (g_VisibleManager && g_VisibleManager->GetTerrainView()) return &g_VisibleManager->GetTerrainView()->GetTypes();
  return nullptr;
}

// Finds the smallest shift from 1 up that brings the width below 1024 pixels: 8192 / 1024 = 8
// passes 2, 4 and 8 and stops at 16, so the answer is 4 and the picture 512 wide. Starting at 1
// leaves room for the terrain step at half that zoom.
i32 ZoomPictureShift(i32 scrollWidth) {
  i32 n = 1;
  while (n < 30 && scrollWidth / 1024 >= (1 << n)) ++n;
  return n;
}

// Takes the inclusive right edge, so 8191 means a map 8192 wide. The three sizes all come to 1024
// pixels. 0 means no outlines for this size. These zooms are not those of ZoomPictureShift, which
// gives 16 for a width of 8192.
i32 OutlineZoomOf(i32 mapRight) {
  switch (mapRight) {
    case 8191:
      return 8;
    case 16383:
      return 16;
    case 32767:
      return 32;
    default:
      return 0;
  }
}

// Flattens a path into one file name and keeps its case: "Units/Ram.ent.xml" becomes "Units-Ram".
// A null path gives an empty key.
std::string EntityImageKey(const char* entityPath) {
  std::string key = entityPath ? entityPath : "";
  if (EndsWithNoCase(key, ".ent.xml")) key.resize(key.size() - 8);
  std::replace(key.begin(), key.end(), '/', '-');
  return key;
}

std::string OutlineImageKey(const char* entityPath) {
  // The bare ".ent.xml" has to stay last: it matches all the others too, and taking it first would
  // leave their endings in the key. "Units/Ram_AS.ent.xml" loses "_AS.ent.xml" and becomes
  // "units-ram".
  static constexpr const char* SUFFIXES[] = {" as.ent.xml", " w.ent.xml", "_as.ent.xml", "_w.ent.xml",
                                             "_a.ent.xml",  " a.ent.xml", ".ent.xml"};
  std::string key = entityPath ? entityPath : "";
  for (const char* suffix : SUFFIXES) {
    if (EndsWithNoCase(key, suffix)) {
      key.resize(key.size() - std::strlen(suffix));
      break;
    }
  }
  for (char& c : key) {
    if (c == '/') c = '-';
    // Lowers ASCII letters alone, so other bytes of the name stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Sets out on success alone; on an error it keeps what it held. Progress is reported ten times in
// a complete run, and fewer times when an error ends the build early.
TErrorId BuildZoomPicture(const TZoomPictureSources& sources, std::unique_ptr<CBitmap>& out,
                          TZoomPictureProgress progress, void* context) {
  CVXMap* map = sources.map ? sources.map : g_CurrentMap;
  const CVXTerrainTypeList* types = sources.types ? sources.types : CurrentTerrainTypes();
  const TDecorTypes& decor = sources.decorTypes ? *sources.decorTypes : g_DecorTypes;
  if (!map || !types) return ERR_NOTFOUND;
  const TRect& bounds = map->GetBounds();
  const CVXTerrainGrids& grids = map->GetTerrain();
  const i32 mapWidth = bounds.right + 1, mapHeight = bounds.bottom + 1;
  // The grids are read by cell index below: they must cover the map.
  if (grids.terrain.GetLastColumn() + 1 < mapWidth / TERRAIN_CELL ||
      grids.terrain.GetLastRow() + 1 < mapHeight / TERRAIN_CELL || grids.heights.GetLastColumn() < 0 ||
      grids.light.GetLastColumn() < 0 || mapWidth < 2 * TERRAIN_CELL) {
    return ERR_BADPARAMS;
  }
  const TRect scroll = ScrollBoundsFor(sources, *map);
  const i32 n = ZoomPictureShift(scroll.right - scroll.left + 1);
  // zoom is the number of map units to a finished pixel. a is one less than n because terrain is
  // painted and projected at double resolution.
  const i32 zoom = 1 << n, a = n - 1;
  const i32 width = mapWidth >> n;
  const i32 height = (FlatScreenY(bounds.bottom) - FlatScreenY(bounds.top) + 1) >> n;
  if (width <= 0 || height <= 0) return ERR_BADPARAMS;

  // 1. The art.
  TTerrainArt art;
  // The + 1 covers the tallest cell row, since rounding makes some rows a pixel higher than
  // others.
  const i32 cellWidth = TERRAIN_CELL >> a, cellHeight = ((TERRAIN_CELL * PROJECT_NUM) >> (a + 8)) + 1;
  for (u32 k = 1; k < CORNER_MASKS - 1; ++k) {
    art.masks[0][k] = LoadMask(zoom, 'c', k, cellWidth, cellHeight, art.tally);
    art.masks[1][k] = LoadMask(zoom, 'd', k, cellWidth, cellHeight, art.tally);
  }
  // Patterns 0 and 15 never blend; keep them valid all the same.
  for (TMask8* set : {art.masks[0], art.masks[1]}) {
    set[0] = MakeCornerMask(0, 1, 1);
    set[15] = MakeCornerMask(15, 1, 1);
  }
  Report(progress, context);

  // 2-4. Terrain at twice the resolution, projected and lit, halved.
  TPicture24 flat, projected, picture;
  flat.Allocate(2 * width, 2 * height);
  const TTerrainSource terrain{grids, mapWidth / TERRAIN_CELL, mapHeight / TERRAIN_CELL};
  BuildTerrainPicture(flat, terrain, *types, art, zoom, a);
  Report(progress, context);
  projected.Allocate(2 * width, 2 * height);
  ProjectTerrainPicture(projected, flat, grids, a);
  // Frees the flat picture before the next one is allocated, which keeps the peak memory down; the
  // projected one is dropped the same way.
  flat = TPicture24{};
  Report(progress, context);
  picture.Allocate(width, height);
  HalvePicture(picture, projected);
  projected = TPicture24{};
  Report(progress, context);

  // 5-8. Objects and decorations, sorted by row then column, drawn.
  const TPictureScale scale{scroll, zoom};
  std::vector<TPlacedEntity> placed;
  CollectObjects(placed, *map, scale);
  Report(progress, context);
  CollectDecorations(placed, *map, decor, scale);
  Report(progress, context);
  // Upper rows come first, so what stands further down the screen is drawn over what is behind it.
  // Entities at the very same point have no fixed order, as std::sort is not stable.
  std::sort(placed.begin(), placed.end(), [](const TPlacedEntity& l, const TPlacedEntity& r) {
    return l.point.y != r.point.y ? l.point.y < r.point.y : l.point.x < r.point.x;
  });
  Report(progress, context);
  std::map<const TVXEntityDesc*, std::unique_ptr<TShrunkImage>> shrunk;
  for (const TPlacedEntity& p : placed) {
    if (const TShrunkImage* image = ShrunkImageOf(shrunk, p.entity, zoom, art.tally)) DrawShrunk(picture, *image, p.point);
  }
  Report(progress, context);
  // Handed over before the dithering, so the caller has the tally even if a later step fails.
  if (sources.art) *sources.art = art.tally;

  // 9. Down to 15 bits.
  std::vector<u16> dithered(static_cast<size_t>(width) * static_cast<size_t>(height));
  i8 matrix[64];
  MakeDitherMatrix(matrix, DITHER_STRENGTH);
  // The strides are in bytes: three to a pixel going in, two coming out.
  if (TErrorId err = DitherTo555(picture.bytes.data(), reinterpret_cast<u8*>(dithered.data()), width * 3, width * 2,
                                 width, height, -1, matrix)) {
    return err;
  }
  Report(progress, context);

  // 10. The scroll bounds' part.
  const i32 left = std::max(0, scroll.left / zoom), top = std::max(0, scroll.top / zoom);
  const i32 outWidth = std::min(width, scroll.right / zoom + 1) - left;
  const i32 outHeight = std::min(height, scroll.bottom / zoom + 1) - top;
  if (outWidth <= 0 || outHeight <= 0) return ERR_BADPARAMS;
  auto result = std::make_unique<CBitmap>();
  if (TErrorId err = result->Create(static_cast<i16>(outWidth), static_cast<i16>(outHeight), PIXEL_555, nullptr,
                                    ROW_TOP_DOWN, 0)) {
    return err;
  }
  {
    // The lock ends with this block, before the bitmap is handed to the caller.
    TMemLock lock(result->GetPixels());
    if (!lock) return ERR_ALLOCFAIL;
    for (i32 y = 0; y < outHeight; ++y) {
      std::memcpy(result->GetPixelAddress(0, y), &dithered[static_cast<size_t>(top + y) * static_cast<size_t>(width) + static_cast<size_t>(left)],
                  static_cast<size_t>(outWidth) * 2);
    }
  }
  Report(progress, context);
  out = std::move(result);
  return nullptr;
}

TErrorId BuildZoomMapImage(const char* name, TZoomPictureProgress progress, void* context) {
  std::unique_ptr<CBitmap> picture;
  if (TErrorId err = BuildZoomPicture(TZoomPictureSources{}, picture, progress, context)) return err;
  TErrorId err = nullptr;
  // Without a name the picture becomes the current map's overview image; with one it goes to a
  // bitmap file and is freed on return. A failed save still sends the last progress report before
  // its error is returned.
  if (!name || !*name) {
    g_CurrentMap->OverviewImage = std::move(picture);
  } else {
    err = SaveBmp(name, picture.get());
  }
  Report(progress, context);
  return err;
}

std::unique_ptr<CBitmap> LoadOutlineImage(const char* entityPath, const char* variant, const TWinRect& zoomRect,
                                          const TWinRect& sourceRect) {
  if (!entityPath || !variant || !g_CurrentMap || sourceRect.right == sourceRect.left) return nullptr;
  const i32 zoom = OutlineZoomOf(g_CurrentMap->GetBounds().right);
  if (zoom == 0) return nullptr;
  char path[640];
  std::snprintf(path, sizeof path, "outlines/zoom%d/%s_%s.bmp", zoom, variant, OutlineImageKey(entityPath).c_str());
  std::unique_ptr<CBitmap> loaded = LoadBmp(path);
  // Outlines have to be stored as 16-bit pixels, because DrawOutlineImage reads each one as a
  // blending weight and not as a colour.
  if (!loaded || loaded->GetType() != PIXEL_555 || loaded->GetWidth() <= 0 || loaded->GetHeight() <= 0) return nullptr;
  const i32 zoomWidth = zoomRect.right - zoomRect.left + 1, zoomHeight = zoomRect.bottom - zoomRect.top + 1;
  const i32 sourceWidth = sourceRect.right - sourceRect.left + 1, sourceHeight = sourceRect.bottom - sourceRect.top + 1;
  if (sourceWidth <= 0 || sourceHeight <= 0) return nullptr;
  // Scales by the ratio of the two rects: an outline 40 wide, with 1024 source units shown on 256
  // pixels, becomes 40 * 256 / 1024 = 10 wide.
  const i32 width = loaded->GetWidth() * zoomWidth / sourceWidth;
  const i32 height = loaded->GetHeight() * zoomHeight / sourceHeight;
  // Create takes 16-bit sizes, so anything above 0x7FFF would not survive the casts.
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
  auto scaled = std::make_unique<CBitmap>();
  if (scaled->Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    return nullptr;
  }
  ImageScaleRect(*scaled, scaled->GetBounds(), *loaded, loaded->GetBounds(), scaled->GetBounds());
  return scaled;
}

std::unique_ptr<CBitmap> LoadOutlineImage(const TVXEntityDesc* entity, const char* variant, const TWinRect& zoomRect,
                                          const TWinRect& sourceRect) {
  // An entity without a name yields null, because the overload called here rejects a null path.
  return LoadOutlineImage(GetEntityDescNameOf(entity), variant, zoomRect, sourceRect);
}

void DrawOutlineImage(CBitmap& bitmap, const TWinRect& area, TPoint centre, const CBitmap& outline, u32 colour) {
  if (bitmap.GetType() != PIXEL_555 || outline.GetBitsPerPixel() != 16) return;
  const i32 left = centre.x - outline.GetWidth() / 2, top = centre.y - outline.GetHeight() / 2;
  // Intersects the outline, the area and the bitmap. All edges here are inclusive, which is why
  // the far ones subtract 1 and the loops run up to and including x1 and y1.
  const i32 x0 = std::max({left, i32{area.left}, 0});
  const i32 y0 = std::max({top, i32{area.top}, 0});
  const i32 x1 = std::min({left + outline.GetWidth() - 1, i32{area.right}, bitmap.GetWidth() - 1});
  const i32 y1 = std::min({top + outline.GetHeight() - 1, i32{area.bottom}, bitmap.GetHeight() - 1});
  if (x1 < x0 || y1 < y0) return;
  // Channels in pixel order (blue, green, red); the colour keeps red in
  // bits 3-7, green in 11-15 and blue in 19-23.
  const i32 key[3] = {static_cast<i32>(colour >> 19 & 31), static_cast<i32>(colour >> 11 & 31),
                      static_cast<i32>(colour >> 3 & 31)};
  TMemLock target(bitmap.GetPixels());
  TMemLock source(outline.GetPixels());
  if (!target || !source) return;
  for (i32 y = y0; y <= y1; ++y) {
    const u16* in = reinterpret_cast<const u16*>(outline.GetPixelAddress(0, y - top));
    u16* line = reinterpret_cast<u16*>(bitmap.GetPixelAddress(0, y));
    for (i32 x = x0; x <= x1; ++x) {
      // Capped at full strength, so a larger value cannot push a channel past the outline colour.
      const i32 v = std::min<i32>(in[x - left], OUTLINE_FULL);
      if (v == 0) continue;
      const u16 p = line[x];
      i32 ch[3] = {p & 31, p >> 5 & 31, p >> 10 & 31};
      // Moves each channel towards the outline colour in proportion to v: from 10 towards 30 at v
      // = 2048 it becomes 10 - (10 - 30) * 2048 / 4096 = 20. The result stays between the two
      // values, so it fits its five bits.
      for (i32 k = 0; k < 3; ++k) ch[k] -= (ch[k] - key[k]) * v / OUTLINE_FULL;
      line[x] = static_cast<u16>(ch[2] << 10 | ch[1] << 5 | ch[0]);
    }
  }
}
