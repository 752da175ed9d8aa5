/*
 * Draws game art through the normal renderer into memory bitmaps and averages it down, for two
 * separate jobs. The first walks the entity folders: each entity is drawn over different
 * backgrounds to recover its transparency, then shrunk and saved once per zoom. The second moves
 * the map view chunk by chunk over the scroll bounds and samples each rendered chunk into one
 * 15-bit picture, changing the manager's view and the fog while it runs. The first job reuses one
 * set of work bitmaps, so entities must be handled one after another.
 */
#include "engine/render/MiniMapRender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/render/CVXImage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/FolderList.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/script/ScriptStr.h"
#include "engine/world/CVXMap.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 WORK_SIZE = 1536;
// An entity's own (0, 0) lands in the middle of the work bitmap, so art reaching further than
// about 768 pixels from it is cut off.
constexpr i32 WORK_ORIGIN = 768;
// Two different background colours: a pixel that still shows both was not drawn on, while art that
// happens to use one of them is still recognised by the other bitmap.
constexpr u32 KEY_A = 0x7C1F;
constexpr u32 KEY_B = 0x7FE0;
// Half-opaque black, the value of a pixel touched by nothing but a shadow.
constexpr u32 SHADOW_ONLY = 0x80000000;
constexpr u32 ALPHA_COUNTS = 0x10;
constexpr i32 SHRINK_ZOOMS[] = {8, 16, 32};
constexpr i32 CHUNK = 1024;

// Answers null when creation fails. Sizes pass through i16, so neither side may exceed 32767.
std::unique_ptr<CBitmap> NewBitmap(i32 width, i32 height, TPixelType type) {
  auto bitmap = std::make_unique<CBitmap>();
  if (bitmap->Create(static_cast<i16>(width), static_cast<i16>(height), type, nullptr, ROW_TOP_DOWN, 0)) return nullptr;
  return bitmap;
}

void Fill(CBitmap& bitmap, u32 value) {
  CMemoryDC dc(&bitmap);
  dc.FillRect(bitmap.GetBounds(), value);
}

// Makes every folder of a file path's folder part through the file API.
void MakeFolders(const std::string& path) {
  // For "a/b/c.bmp" this makes "a" in "" and then "b" in "a"; the text after the last '/' is the
  // file name and is left alone. Results are dropped, so a folder that could not be made shows up
  // only when the file is saved.
  size_t start = 0;
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string parent = start ? path.substr(0, start - 1) : std::string();
    (void)FileMakeDir(parent.c_str(), path.substr(start, at - start).c_str());
    start = at + 1;
  }
}

// The 32-bit picture of one entity and the bounds of what it drew.
struct TShrinkWork {
  // a and b hold the same drawing over KEY_A and KEY_B, c holds it over KEY_B without shadows, and
  // out is the 32-bit picture combined from the three.
  std::unique_ptr<CBitmap> a, b, c, out;
  // Counts saved files, so one entity can add up to three.
  i32 count = 0;
};

// One shrunk image: each pixel averages an e x e block of the 32-bit work
// picture (alpha over all, colour over the pixels that are not nearly clear).
std::unique_ptr<CBitmap> ShrinkBlock(const CBitmap& work, const TRect& drawn, i32 e) {
  // The larger reach to either side is used for both, which keeps the entity's origin at the
  // centre of the shrunk image however lopsided the art is.
  i32 mx = std::max(drawn.right - WORK_ORIGIN, WORK_ORIGIN - drawn.left);
  i32 my = std::max(drawn.bottom - WORK_ORIGIN, WORK_ORIGIN - drawn.top);
  // Rounds up to a multiple of e strictly above the reach, so the last drawn pixel is covered.
  // With e = 8 and a reach of 20, mx becomes 24, the width 49 / 8 = 6 and x0 744, covering 744 to
  // 791.
  mx = (mx / e + 1) * e;
  my = (my / e + 1) * e;
  const i32 width = (2 * mx + 1) / e, height = (2 * my + 1) / e;
  auto image = NewBitmap(width, height, PIXEL_32);
  if (!image) return nullptr;
  TMemLock source(work.GetPixels());
  TMemLock target(image->GetPixels());
  if (!source || !target) return nullptr;
  const i32 x0 = WORK_ORIGIN - mx, y0 = WORK_ORIGIN - my;
  for (i32 j = 0; j < height; ++j) {
    u32* line = reinterpret_cast<u32*>(image->GetPixelAddress(0, j));
    for (i32 i = 0; i < width; ++i) {
      u32 alpha = 0, sums[3] = {0, 0, 0}, n = 0;
      for (i32 y = y0 + j * e; y < y0 + (j + 1) * e; ++y) {
        // The rounding can push the area past the work bitmap: a reach of 768 with e = 8 gives mx
        // = 776 and x0 = -8. Such pixels count as clear.
        if (y < 0 || y >= WORK_SIZE) continue;
        const u32* in = reinterpret_cast<const u32*>(work.GetPixelAddress(0, y));
        for (i32 x = x0 + i * e; x < x0 + (i + 1) * e; ++x) {
          if (x < 0 || x >= WORK_SIZE) continue;
          const u32 p = in[x];
          alpha += p >> 24;
          if ((p >> 24) > ALPHA_COUNTS) {
            sums[0] += p & 0xFF, sums[1] += p >> 8 & 0xFF, sums[2] += p >> 16 & 0xFF;
            ++n;
          }
        }
      }
      // Alpha is divided by the whole block but colour only by the n counted pixels, so edges fade
      // without darkening. With e = 8 and 32 opaque pixels, alpha is 32 * 255 / 64 = 127 and the
      // colour stays that of the art.
      const u32 a = alpha / static_cast<u32>(e * e);
      line[i] = n ? (a << 24 | (sums[2] / n) << 16 | (sums[1] / n) << 8 | sums[0] / n) : a << 24;
    }
  }
  return image;
}

// Draws the first frame of one entity into the three work bitmaps and the
// combined 32-bit picture; the bounds of its non-clear pixels (empty when
// it drew nothing).
TRect RenderEntity(TShrinkWork& work, const TVXEntityDescFull& entity) {
  Fill(*work.a, KEY_A);
  Fill(*work.b, KEY_B);
  Fill(*work.c, KEY_B);
  // All three passes must draw the same frame at the same place, since the pixels are compared one
  // by one below.
  for (auto [bitmap, shadows] : {std::pair{work.a.get(), true}, {work.b.get(), true}, {work.c.get(), false}}) {
    CMemoryDC dc(bitmap);
    dc.OffsetOrigin(WORK_ORIGIN, WORK_ORIGIN);
    DrawEntityFirstFrame(dc, entity, shadows);
  }
  TRect drawn;
  bool any = false;
  TMemLock la(work.a->GetPixels()), lb(work.b->GetPixels()), lc(work.c->GetPixels()), lo(work.out->GetPixels());
  if (!la || !lb || !lc || !lo) return TRect{};
  for (i32 y = 0; y < WORK_SIZE; ++y) {
    const u16* pa = reinterpret_cast<const u16*>(work.a->GetPixelAddress(0, y));
    const u16* pb = reinterpret_cast<const u16*>(work.b->GetPixelAddress(0, y));
    const u16* pc = reinterpret_cast<const u16*>(work.c->GetPixelAddress(0, y));
    u32* po = reinterpret_cast<u32*>(work.out->GetPixelAddress(0, y));
    for (i32 x = 0; x < WORK_SIZE; ++x) {
      u32 v;
      // Both backgrounds show through, so nothing was drawn here.
      if (pa[x] == KEY_A && pb[x] == KEY_B) {
        v = 0;
      } else if (pc[x] == KEY_B && pb[x] != KEY_B) {
        // Drawn on with shadows but still background without them. The test of b keeps art that
        // really has the colour KEY_B out of this case.
        v = SHADOW_ONLY;
      } else {
        // Everything else becomes fully opaque, with 5-bit channels stretched to 8 bits: 31 gives
        // 255 and 16 gives 131. The colour comes from a, so a shadow falling on the art stays in
        // it.
        const u32 p = pa[x];
        v = 0xFF000000u | ((p >> 10 & 31) * 255 / 31) << 16 | ((p >> 5 & 31) * 255 / 31) << 8 | (p & 31) * 255 / 31;
      }
      po[x] = v;
      if (v == 0) continue;
      if (!any) {
        drawn = {x, y, x, y};
        any = true;
      } else {
        // The edges are inclusive: right and bottom are the last drawn column and row.
        drawn.left = std::min(drawn.left, x), drawn.right = std::max(drawn.right, x);
        drawn.top = std::min(drawn.top, y), drawn.bottom = std::max(drawn.bottom, y);
      }
    }
  }
  return drawn;
}

void ShrinkEntity(TShrinkWork& work, const char* path) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("Shrink: %s", OutlineImageKey(path).c_str());
  TVXEntityDescFull* entity = nullptr;
  if (GetEntityDesc(path, &entity) || !entity) return;
  const TRect drawn = RenderEntity(work, *entity);
  // An entity that drew nothing gets no files at all.
  if (drawn.IsEmpty()) return;
  for (i32 e : SHRINK_ZOOMS) {
    std::unique_ptr<CBitmap> image = ShrinkBlock(*work.out, drawn, e);
    if (!image) continue;
    char name[640];
    // "Buildings/Hut.ent.xml" at e = 8 becomes "minimap/zoom8/entities/Buildings-Hut.bmp".
    std::snprintf(name, sizeof name, "minimap/zoom%d/entities/%s.bmp", e, EntityImageKey(path).c_str());
    MakeFolders(name);
    // A failed save is not counted and does not stop the remaining zooms.
    if (SaveBmp(name, image.get())) continue;
    ++work.count;
    if (log.enabled) log.Printf("%s (%d)\n", path, work.count);
  }
}

void WalkEntities(TShrinkWork& work, const std::string& folder) {
  for (const TFolderEntry& entry : ListFolder(folder)) {
    const std::string path = folder + "/" + entry.name;
    if (entry.isFolder) {
      WalkEntities(work, path);
    } else if (entry.name.size() > 8 && EntityImageKey(entry.name.c_str()).size() + 8 == entry.name.size()) {
      // The key drops exactly the ".ent.xml" ending (any case) of such a name.
      ShrinkEntity(work, path.c_str());
    }
  }
}

}  // namespace

// Sets the frame on the entity's own images and leaves it there, although the entity is passed as
// const.
void DrawEntityFirstFrame(CDC& surface, const TVXEntityDescFull& entity, bool shadows) {
  std::vector<i32> order;
  for (i32 i = 0; i < static_cast<i32>(TVXEntityDescFull::LAYER_SLOTS); ++i) {
    const TVXEntityLayer& layer = entity.layers[static_cast<size_t>(i)];
    if (!layer.name.empty() || layer.image >= 0) order.push_back(i);
  }
  // The sort is stable, so layers of equal z keep their slot order and every pass over an entity
  // overlaps them alike.
  std::stable_sort(order.begin(), order.end(), [&](i32 l, i32 r) {
    return entity.layers[static_cast<size_t>(l)].z < entity.layers[static_cast<size_t>(r)].z;
  });
  const TVXEntityState* initial = entity.stateCount > 0 ? &entity.states[0] : nullptr;
  for (i32 i : order) {
    const TVXEntityLayer& layer = entity.layers[static_cast<size_t>(i)];
    // A layer can be listed for its name alone; without a valid image index it draws nothing.
    if (layer.image < 0 || layer.image >= static_cast<i32>(TVXEntityDescFull::IMAGE_SLOTS)) continue;
    CVXImage* image = entity.images[static_cast<size_t>(layer.image)].get();
    if (!image || (image->GetDrawMode() == DRAW_SHADOW && !shadows)) continue;
    const i32 row = initial && initial->imageRow >= 0 ? initial->imageRow : 0;
    // If the initial state's row is refused, the image falls back to row 0.
    if (image->SetFrame(0, row)) (void)image->SetFrame(0, 0);
    image->DrawEffects(surface, layer.offsetX, layer.offsetY, nullptr);
  }
}

// The work bitmaps are allocated once for the whole walk. If one of them cannot be made, no folder
// is visited and the answer is 0.
i32 ShrinkEntities() {
  TShrinkWork work;
  work.a = NewBitmap(WORK_SIZE, WORK_SIZE, PIXEL_555);
  work.b = NewBitmap(WORK_SIZE, WORK_SIZE, PIXEL_555);
  work.c = NewBitmap(WORK_SIZE, WORK_SIZE, PIXEL_555);
  work.out = NewBitmap(WORK_SIZE, WORK_SIZE, PIXEL_32);
  if (work.a && work.b && work.c && work.out) {
    WalkEntities(work, "Buildings");
    WalkEntities(work, "MapObjects");
  }
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\nEntities shrinked: %d\n", work.count);
  return work.count;
}

TErrorId BuildMiniMapImage(const char* name) {
  CVXVisibleManager* manager = g_VisibleManager;
  if (!manager || !g_CurrentMap) return ERR_NOTFOUND;
  const TRect scroll = manager->GetScrollBounds();
  if (scroll.IsEmpty()) return ERR_BADPARAMS;
  const i32 scrollWidth = scroll.right - scroll.left + 1, scrollHeight = scroll.bottom - scroll.top + 1;
  // One less than the zoom picture's shift, so this picture has twice its resolution: a scroll
  // width of 8192 gives shift 4, s = 3 and 1024 columns.
  const i32 s = ZoomPictureShift(scrollWidth) - 1;
  // Wider maps skip pixels to limit the work: at 8192, 16384 and 32768 the blocks are 8, 16 and 32
  // wide and g is 1, 2 and 4, so each picture pixel reads 8 x 8 samples.
  const i32 g = scrollWidth <= 8192 ? 1 : scrollWidth <= 16384 ? 2 : 4;
  const i32 logG = g == 1 ? 0 : g == 2 ? 1 : 2;
  const i32 block = 1 << s;
  const i32 samples = std::max(1, block / g);
  std::unique_ptr<CBitmap> picture = NewBitmap(scrollWidth >> s, scrollHeight >> s, PIXEL_555);
  std::unique_ptr<CBitmap> work = NewBitmap(CHUNK, CHUNK, PIXEL_555);
  if (!picture || !work) return ERR_ALLOCFAIL;

  // From here to the restoring code below there must be no early return, or the player would be
  // left with a moved view and hidden fog.
  const TRect savedView = manager->GetViewRect();
  const bool fogWas = g_MiniMapHost->SetFogShown(false);
  g_MiniMapHost->ClearConsole();
  for (i32 top = scroll.top; top <= scroll.bottom; top += CHUNK) {
    for (i32 left = scroll.left; left <= scroll.right; left += CHUNK) {
      const TRect chunk{left, top, std::min(left + CHUNK - 1, scroll.right), std::min(top + CHUNK - 1, scroll.bottom)};
      manager->SetViewRect(chunk);
      // The view is read back and used for all offsets below, so the sampling follows what the
      // manager reports and not the chunk asked for.
      const TRect view = manager->GetViewRect();
      {
        // The device context ends with this block, before the pixels are locked for reading.
        CMemoryDC dc(work.get());
        // Clears what the previous chunk left, as the last chunks of a row or column may be
        // smaller than the bitmap.
        dc.FillRect(work->GetBounds(), 0);
        dc.OffsetOrigin(static_cast<i16>(-view.left), static_cast<i16>(-view.top));
        // Everything is marked dirty first, because DrawDirty would otherwise have no reason to
        // redraw the whole view.
        manager->InvalidateAll();
        (void)manager->DrawDirty(dc);
      }
      TMemLock in(work->GetPixels());
      TMemLock out(picture->GetPixels());
      if (!in || !out) continue;
      // Each picture pixel of the chunk from every g-th pixel of its block.
      for (i32 py = (view.top - scroll.top) >> s; py <= (view.bottom - scroll.top) >> s && py < picture->GetHeight(); ++py) {
        u16* line = reinterpret_cast<u16*>(picture->GetPixelAddress(0, py));
        for (i32 px = (view.left - scroll.left) >> s; px <= (view.right - scroll.left) >> s && px < picture->GetWidth();
             ++px) {
          u32 r = 0, gr = 0, b = 0;
          for (i32 j = 0; j < samples; ++j) {
            // Map position of the sample, turned into a work bitmap row; the clamp repeats the
            // edge pixel rather than reading outside the bitmap.
            const i32 wy = std::clamp(scroll.top + (py << s) + j * g - view.top, 0, CHUNK - 1);
            const u16* row = reinterpret_cast<const u16*>(work->GetPixelAddress(0, wy));
            for (i32 i = 0; i < samples; ++i) {
              const u16 p = row[std::clamp(scroll.left + (px << s) + i * g - view.left, 0, CHUNK - 1)];
              r += p >> 10 & 31, gr += p >> 5 & 31, b += p & 31;
            }
          }
          // Divides by the number of samples, 2^down: s = 3 with g = 1 gives 64 samples and a
          // shift of 6, s = 3 with g = 2 gives 16 and a shift of 4.
          const i32 down = 2 * s - 2 * logG;
          line[px] = static_cast<u16>((r >> down) << 10 | (gr >> down) << 5 | (b >> down));
        }
      }
    }
  }
  // An empty view, or one that fails the check against the scroll bounds, is not put back; the
  // last chunk's view then stays.
  if (!savedView.IsEmpty() && savedView.IsInside(scroll)) manager->SetViewRect(savedView);
  if (fogWas) (void)g_MiniMapHost->SetFogShown(true);

  TErrorId err = nullptr;
  if (!name || !*name) {
    g_ZoomMapPicture->TakePicture(std::move(picture));
    g_CurrentMap->OverviewImage.reset();
  } else {
    err = SaveBmp(name, picture.get());
  }
  return err;
}

// The build's error is dropped and the script simply goes on. The string is released only after
// the build has finished with its text.
i32 BuildMiniMapHandler(TScriptStack& stack, const void*) {
  TScriptStr* name = stack.PopStr();
  (void)BuildMiniMapImage(ScriptStrText(name));
  ScriptStrRelease(name);
  return SCRIPT_CONTINUE;
}
