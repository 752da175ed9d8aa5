/*
 * Paints a scaled picture of the current map, shows it in a dialog with a frame marking the view,
 * and moves the view when the picture is dragged. BuildMiniMapPicture draws in layers through
 * CMiniMapPainter: terrain, decorations and objects, then for the local side the unexplored shade
 * and the seen dots. The dialog rebuilds that bitmap on a message it posts to itself again each
 * time, and PaintOver only copies it and adds the view frame. mapArea, the picture's place, links
 * painting with mouse input. One dialog exists at a time, held in g_MiniMap, and its place
 * outlives it in g_MiniMapRect.
 */
#include "engine/render/CVXMiniMap.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/LightTables.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/LocalSight.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/RectList.h"
#include "zovm/base/SyncGuard.h"

CVXMiniMap* g_MiniMap = nullptr;
// The place for the next dialog. The destructor stores the last position here and SetMiniMapRect
// replaces it; FitRect takes only the top-left from it and works out the size itself.
TWinRect g_MiniMapRect{751, 80, 1024, 372};

TService<IVXMapObjectQueries> g_MapObjectQueries;
TService<IVXMiniMapHost> g_MiniMapHost;

bool IVXMapObjectQueries::IsScriptObj(CVXMapObj& object) { return object.GetScriptClass() != nullptr; }

// -1 stands for "no radius", and DrawObject then draws no diamond for the object.
i32 IVXMapObjectQueries::SelectionRadius(CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  return c && c->radius > 0 ? c->radius : -1;
}

namespace {

// Map units per cell of the terrain type grid and of the decoration grid.
constexpr i32 TERRAIN_CELL = 64;
// Map units per cell of the light grid, which is twice as fine as the terrain grid in each
// direction.
constexpr i32 NODE = 32;
// The band at the window's top-left that mouse moves repaint.
constexpr i16 HOVER_BAND_WIDTH = 141;
constexpr i16 HOVER_BAND_HEIGHT = 21;
// The view frame covers this many map units.
constexpr i32 VIEW_FRAME_UNITS = 1023;
constexpr u32 WHITE = 0x7FFF;
constexpr u32 PLAIN_FRAME = 0x294A;
constexpr u32 CAPTION_CHARS = 100;
// Entity points of this type are the two ends of a wall or gate.
constexpr i32 WALL_POINT_TYPE = 7;

// Both ends are inclusive; the starting value serves as a 1024 x 768 desktop while there is none.
TWinRect DesktopRect() {
  TWinRect r{0, 0, 1023, 767};
  if (g_Desktop) g_Desktop->GetRect(&r);
  return r;
}

TWinRect SizedRect(TWinRect rect, i32 size) {
  rect.right = static_cast<i16>(rect.left + size + MINIMAP_FRAME_WIDTH);
  rect.bottom = static_cast<i16>(rect.top + size + MINIMAP_FRAME_HEIGHT);
  return rect;
}

// Three quarters of a 5-5-5 pixel.
u16 Darken(u16 p) { return static_cast<u16>(((p >> 1) & 0x7DEF) + ((p >> 2) & 0x3CE7)); }

bool IsScriptObj(CVXMapObj& o) { return g_MapObjectQueries->IsScriptObj(o); }

// The service may name a colour itself. Otherwise the lowest set owner bit picks the player, so an
// object with several owners shows one colour: bits 2 and 5 set give entry 2 % PLAYER_COLOR_COUNT.
// No owner gives 0, tested first because countr_zero would return 32 for it.
u16 OwnerColour(CVXMapObj& o) {
  if (const std::optional<u16> colour = g_MapObjectQueries->OwnerColour(o)) return *colour;
  const u32 owners = o.dwFlags & MAPOBJ_OWNER_MASK;
  if (owners == 0) return 0;
  return ColourTo555(g_PlayerColors[std::countr_zero(owners) % PLAYER_COLOR_COUNT]);
}

i32 SelectionRadius(CVXMapObj& o) { return g_MapObjectQueries->SelectionRadius(o); }

// Draws into a locked 15-bit picture whose pixel i covers map units
// i * W / width onwards.
class CMiniMapPainter {
 public:
  // The map's bounds are inclusive, hence the + 1 in both sizes. They must not be empty, because
  // the sizes are divisors later on; BuildMiniMapPicture checks that first.
  CMiniMapPainter(CBitmap& target, i32 w, i32 h, CVXMap& world)
      : width(w), height(h), map(world), mapWidth(world.GetBounds().right - world.GetBounds().left + 1),
        mapHeight(world.GetBounds().bottom - world.GetBounds().top + 1) {
    // Row addresses from the first row and the pitch: the bitmap's own look-up
    // goes through the memory handle each time.
    first = target.GetPixelAddress(0, 0);
    // Measured as a signed distance, so rows may also lie backwards in memory. A picture of one
    // row has no second row to measure and needs no pitch.
    pitch = height > 1 ? target.GetPixelAddress(0, 1) - first : 0;
  }

  // Does no range check: y must be a row of the picture.
  u16* Row(i32 y) const { return reinterpret_cast<u16*>(first + static_cast<std::ptrdiff_t>(y) * pitch); }
  // The product is taken in 64 bits before the division. With 256 pixels for 8192 map units, x 100
  // past the left edge gives 100 * 256 / 8192 = pixel 3. A point outside the map can give a pixel
  // outside the picture, so callers clip or clamp.
  i32 ToPictureX(i32 x) const { return static_cast<i32>(i64{x - map.GetBounds().left} * width / mapWidth); }
  i32 ToPictureY(i32 y) const { return static_cast<i32>(i64{y - map.GetBounds().top} * height / mapHeight); }
  void Put(i32 x, i32 y, u16 colour) const {
    if (x >= 0 && y >= 0 && x < width && y < height) Row(y)[x] = colour;
  }

  // Colours each pixel from one terrain cell and one light cell. It overwrites what the bitmap
  // held, so it has to run before the other layers.
  void Terrain(const CVXTerrainTypeList& types) const {
    static const TVXLightTables LIGHT;
    const CVXTerrainGrids& grids = map.GetTerrain();
    const i32 typeColumns = grids.terrain.GetLastColumn() + 1, typeRows = grids.terrain.GetLastRow() + 1;
    const i32 lightColumns = grids.light.GetLastColumn() + 1, lightRows = grids.light.GetLastRow() + 1;
    if (typeColumns <= 0 || lightColumns <= 0) return;
    // The cell columns are the same for each row, so they are worked out once. With 256 pixels for
    // 8192 map units, pixel 10 covers map x 320: terrain column 5, light column 10.
    std::vector<u32> typeColumn(static_cast<size_t>(width)), lightColumn(static_cast<size_t>(width));
    for (i32 i = 0; i < width; ++i) {
      const i32 x = static_cast<i32>(i64{i} * mapWidth / width);
      // The last cell also serves a part of the map that reaches beyond the grid.
      typeColumn[static_cast<size_t>(i)] = static_cast<u32>(std::min(x / TERRAIN_CELL, typeColumns - 1));
      lightColumn[static_cast<size_t>(i)] = static_cast<u32>(std::min(x / NODE, lightColumns - 1));
    }
    for (i32 j = 0; j < height; ++j) {
      const i32 y = static_cast<i32>(i64{j} * mapHeight / height);
      const u32 typeRow = static_cast<u32>(std::min(y / TERRAIN_CELL, typeRows - 1));
      const u32 lightRow = static_cast<u32>(std::min(y / NODE, lightRows - 1));
      u16* out = Row(j);
      for (i32 i = 0; i < width; ++i) {
        const u32 type = GridGetCell(grids.terrain, typeColumn[static_cast<size_t>(i)], typeRow);
        // Light values above the last level are held to it, so the look-up stays within the table.
        const u32 light = std::min(GridGetCell(grids.light, lightColumn[static_cast<size_t>(i)], lightRow),
                                   LIGHT_LEVEL_COUNT - 1);
        out[i] = LIGHT.Lit(types[type].minimapColour, light);
      }
    }
  }

  void Decorations() const {
    const CDecorGrid& grid = map.GetDecorGrid();
    const i32 columns = grid.GetLastColumn() + 1, rows = grid.GetLastRow() + 1;
    // Counted in 32-bit words, hence the * 4 for the byte offset of a row.
    const u32 stride = grid.GetRowStride();
    for (i32 r = 0; r < rows; ++r) {
      const u8* line = grid.GetData() + static_cast<size_t>(r) * stride * 4;
      // Two 16-bit cells are read as one word, so a single test skips two empty cells. The low
      // half is the even column.
      for (i32 word = 0; word * 2 < columns; ++word) {
        u32 both;
        std::memcpy(&both, line + word * 4, 4);
        if (both == 0) continue;
        // With an odd number of columns the last word has a half that is no cell: for 5 columns,
        // word 2 holds column 4 and its high half is skipped.
        for (i32 half = 0; half < 2 && word * 2 + half < columns; ++half) {
          const u32 value = (both >> (16 * half)) & 0xFFFF;
          if (value == 0) continue;
          // The cell's corner plus an offset taken from the cell's value gives the decoration's
          // own point on the map.
          const TPoint at = TPoint{(word * 2 + half) * TERRAIN_CELL, r * TERRAIN_CELL}.Add(DecorCellOffset(value));
          const i32 px = ToPictureX(at.x), py = ToPictureY(at.y);
          for (i32 dy = 0; dy < 2; ++dy) {
            // Darkens what is there, so two decorations on one pixel leave 9/16 of the terrain
            // colour. Since the pixel is read as well as written, it is clipped here and not
            // through Put.
            if (px >= 0 && px < width && py + dy >= 0 && py + dy < height) Row(py + dy)[px] = Darken(Row(py + dy)[px]);
          }
        }
      }
    }
  }

  // Every object, or for the local side those that are neither units nor
  // catapults (SeenDots draws those).
  void Objects(CMemoryDC& dc, EVXMiniMapSight sight) const {
    const bool local = sight == EVXMiniMapSight::LOCAL_SIDE;
    const TRect& bounds = map.GetBounds();
    // Stops at the cell that holds the map's right edge, so the rest of the row is not walked.
    const i32 columns = std::min<i32>(MAP_CELLS_PER_ROW, (bounds.right >> MAP_CELL_SHIFT) + 1);
    for (u32 row = 0; row < map.GetCellRows(); ++row) {
      for (i32 column = 0; column < columns; ++column) {
        const TVXMapCell& cell = map.GetCell(static_cast<u32>(column), row);
        if (cell.Flags == 0) continue;
        for (CVXMapObj* o = cell.Head; o; o = o->NextInCell) {
          // The position is tested too, as an edge cell can reach past the map's bounds.
          if (o->dwFlags == 0 || !o->GetPos().IsInRect(bounds)) continue;
          // Drawn here, these would show whether or not the local side sees them, and
          // ShadeUnexplored would paint over some of them afterwards.
          if (local && ((o->dwFlags & MAPOBJ_UNIT) || g_ZoomMapWorld->IsCatapult(*o))) continue;
          DrawObject(*o, dc);
        }
      }
    }
  }

  // Land the local player has not explored takes the empty colour; a
  // pixel is judged by the map point at its centre.
  void ShadeUnexplored(u16 emptyColour) const {
    // An index past the exploration data leaves the picture unshaded; a negative one is judged as
    // player 0.
    const i32 player = g_LocalPlayer->Index();
    if (player >= static_cast<i32>(EXPLORE_PLAYERS)) return;
    const CVXExploration& exploration = map.GetExploration();
    const u32 explorer = static_cast<u32>(std::max(player, 0));
    const TRect& bounds = map.GetBounds();
    std::vector<i32> columnX(static_cast<size_t>(width));
    for (i32 i = 0; i < width; ++i) {
      // Doubling keeps the half pixel in whole numbers. With 256 pixels for 8192 map units, pixel
      // 0 is judged at 1 * 8192 / 512 = 16 and pixel 10 at 336.
      columnX[static_cast<size_t>(i)] = bounds.left + static_cast<i32>(i64{2 * i + 1} * mapWidth / (2 * width));
    }
    for (i32 j = 0; j < height; ++j) {
      const i32 y = bounds.top + static_cast<i32>(i64{2 * j + 1} * mapHeight / (2 * height));
      u16* out = Row(j);
      for (i32 i = 0; i < width; ++i) {
        if (!exploration.IsExplored({columnX[static_cast<size_t>(i)], y}, explorer)) out[i] = emptyColour;
      }
    }
  }

  // The units and catapults the local side may see.
  void SeenDots(CMemoryDC& dc) const {
    // The fog switch is handed to the walk, which picks the objects; DrawObject still leaves out
    // dead and hidden ones.
    ForEachSeenDot(map, g_ZoomMapHost->FogVisible(), [&](CVXMapObj& o, EVXSeenDot) { DrawObject(o, dc); });
  }

  // Picks one of three shapes: a 2 x 2 block for units, a line for walls and gates, a diamond for
  // others with a selection radius. The colour is the owner's for script objects and 0 for the
  // rest.
  void DrawObject(CVXMapObj& o, CMemoryDC& dc) const {
    const bool scriptObj = IsScriptObj(o);
    if (scriptObj && g_MapObjectQueries->IsDead(o)) return;
    // Hidden objects show in the editor only.
    if (scriptObj && (o.dwFlags & MAPOBJ_HIDDEN) && !g_WorldMode->IsEditor()) return;
    const u16 colour = scriptObj ? OwnerColour(o) : 0;
    const TPoint pos = o.GetPos();
    i32 px = ToPictureX(pos.x), py = ToPictureY(pos.y);
    if (o.dwFlags & MAPOBJ_UNIT) {
      // Moves a block at the right or bottom edge inwards so that it keeps its full size: in a
      // picture 256 wide, pixel 255 becomes 254.
      px = std::clamp(px, 0, width - 2), py = std::clamp(py, 0, height - 2);
      for (i32 dy = 0; dy < 2; ++dy) {
        for (i32 dx = 0; dx < 2; ++dx) Put(px + dx, py + dy, colour);
      }
      return;
    }
    const CVXScriptClass* scriptClass = o.GetScriptClass();
    if (scriptObj && scriptClass && (scriptClass->IsKindOfName("Wall") || scriptClass->IsKindOfName("Gate"))) {
      // The class's entity is a cached full description when it has a name there.
      TPoint ends[2];
      const TVXEntityDesc* entity = o.GetEntity();
      if (GetEntityDescNameOf(entity) &&
          static_cast<const TVXEntityDescFull*>(entity)->GetPoints(WALL_POINT_TYPE, ends, 2) == 2) {
        // The entity's points are offsets from the object's position.
        const TPoint a = pos.Add(ends[0]), b = pos.Add(ends[1]);
        dc.DrawLine(static_cast<i16>(ToPictureX(a.x)), static_cast<i16>(ToPictureY(a.y)),
                    static_cast<i16>(ToPictureX(b.x)), static_cast<i16>(ToPictureY(b.y)), colour, 0xFFFF);
      }
      // Walls and gates end here even if their two points were not found, so they don't fall
      // through to the diamond.
      return;
    }
    const i32 radius = SelectionRadius(o);
    if (radius < 0) return;
    // One pixel less than the scaled radius, but at least 1. A radius of 200 units at 256 pixels
    // for 8192 gives 6 - 1 = 5; a tiny one gives a plus sign of 5 pixels.
    const i32 n = std::max(1, static_cast<i32>(i64{radius} * width / mapWidth) - 1);
    for (i32 dy = -n; dy <= n; ++dy) {
      // The rows narrow by one pixel on each side away from the middle; Put cuts off what leaves
      // the picture.
      const i32 span = n - std::abs(dy);
      for (i32 dx = -span; dx <= span; ++dx) Put(px + dx, py + dy, colour);
    }
  }

 private:
  // Points into the target's pixels without owning them, so a painter must not outlive them or a
  // new Create on the bitmap.
  u8* first = nullptr;
  std::ptrdiff_t pitch = 0;
  i32 width;
  i32 height;
  CVXMap& map;
  i32 mapWidth;
  i32 mapHeight;
};

// "MiniMap": no parameters.
i32 MiniMapHandler(TScriptStack&, const void*) {
  // No parent is given, so the dialog goes on the desktop.
  ToggleMiniMap(nullptr, true);
  return SCRIPT_CONTINUE;
}

// "SetMiniMapRect" (rect).
i32 SetMiniMapRectHandler(TScriptStack& stack, const void*) {
  // The rect arrives as four integers with the last on top, so they are popped in reverse order.
  const i32 bottom = stack.Pop<i32>();
  const i32 right = stack.Pop<i32>();
  const i32 top = stack.Pop<i32>();
  const i32 left = stack.Pop<i32>();
  SetMiniMapRect(left, top, right, bottom);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Returns null on success. An error can leave the bitmap newly created but not drawn, so a caller
// should drop it, as BuildBitmap does.
TErrorId BuildMiniMapPicture(CBitmap& bitmap, i32 width, i32 height, CVXMap& map, const CVXTerrainTypeList& types,
                             EVXMiniMapSight sight, u16 emptyColour) {
  // The upper limit is what the i16 casts for Create can hold.
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return ERR_BADPARAMS;
  // A bitmap that already has the right size and format is drawn over without a new allocation.
  if (bitmap.GetWidth() != width || bitmap.GetHeight() != height || bitmap.GetType() != PIXEL_555) {
    if (TErrorId err = bitmap.Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_555, nullptr,
                                     ROW_TOP_DOWN, 0)) {
      return err;
    }
  }
  if (map.GetBounds().IsEmpty()) return ERR_BADPARAMS;
  CMemoryDC dc(&bitmap);
  if (!bitmap.GetPixelAddress(0, 0)) return ERR_LOCKFAIL;
  const CMiniMapPainter painter(bitmap, width, height, map);
  // The order matters: each layer covers the one before. The shade has to follow the objects to
  // hide those on unexplored land, and the seen dots come last so that the shade doesn't cover
  // them.
  painter.Terrain(types);
  painter.Decorations();
  painter.Objects(dc, sight);
  if (sight == EVXMiniMapSight::LOCAL_SIDE) {
    painter.ShadeUnexplored(emptyColour);
    painter.SeenDots(dc);
  }
  return nullptr;
}

// ---- The dialog ----

CVXMiniMap::CVXMiniMap(CWindow* newParent, EVXMiniMapSight shows) : CUIIniDialog(newParent), sight(shows) {
  // The old dialog goes first: its destructor clears g_MiniMap and saves its place in
  // g_MiniMapRect, which is read further down for this one.
  if (g_MiniMap) delete g_MiniMap;
  g_MiniMap = this;
  // A template that fails to load is only logged; the dialog goes on with its plain frame and the
  // computed picture area.
  if (TErrorId err = LoadFromIni(MINIMAP_TEMPLATE, nullptr, nullptr, g_UIControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Minimap: %s: %s", MINIMAP_TEMPLATE, err);
  }
  Open();
  // Until the template names the picture: where the frame puts it.
  TWinRect own;
  CUIIniDialog::GetRect(&own);
  // Must be set before SetRect below, which shifts this area along with the window when there is
  // no picture control. The ends are inclusive, hence the - 1.
  mapArea = {own.left + MINIMAP_PICTURE_LEFT, own.top + MINIMAP_PICTURE_TOP,
             own.left + MINIMAP_PICTURE_LEFT + GetSize() - 1, own.top + MINIMAP_PICTURE_TOP + GetSize() - 1};
  SetRect(FitRect(g_MiniMapRect), 1, 1);
  ReadMapArea();
  // SetRect rebuilds only a picture that exists, so the first one is made here.
  if (!bitmap || bitmap->GetWidth() != GetSize() || bitmap->GetHeight() != GetSize()) {
    (void)BuildBitmap(GetSize(), GetSize());
  }
  (void)PostMessage(this, UIM_MINIMAP_REFRESH, 0, 0, MINIMAP_REFRESH_MS);
}

CVXMiniMap::~CVXMiniMap() {
  if (g_MiniMap == this) g_MiniMap = nullptr;
  // Keeps the place for the next dialog.
  CUIIniDialog::GetRect(&g_MiniMapRect);
  bitmap.reset();
}

void CVXMiniMap::Open() {
  CUIIniDialog::Open();
  if (!loadErrors.empty() || !g_GameTranslationTable) return;
  char caption[CAPTION_CHARS];
  // The translation goes in as an argument, so a percent sign in it stays plain text; it is cut to
  // 99 characters.
  std::snprintf(caption, sizeof caption, "%s", g_GameTranslationTable->Translate("Minimap", ""));
  if (auto* text = static_cast<CUITextW*>(GetControl(INIDLG_CAPTION, CUITextW::CLASS_ID))) (void)text->SetText(caption, 1);
}

// Keeps the top-left of the given rect, replaces its size with that of picture plus frame, then
// moves the result inside the desktop. It changes nothing in the dialog itself.
TWinRect CVXMiniMap::FitRect(TWinRect place) const {
  place = SizedRect(place, GetSize());
  (void)WinRectMoveInside(&place, DesktopRect());
  return place;
}

// Refreshes mapArea from the picture control. Without one the last value stays, which SetRect
// keeps in step with the window.
const TRect& CVXMiniMap::ReadMapArea() {
  if (CWindow* picture = FindChild(MINIMAP_PICTURE_ID)) {
    TWinRect r;
    picture->GetRect(&r);
    mapArea.FromWinRect(r);
  }
  return mapArea;
}

void CVXMiniMap::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  TWinRect old;
  // The old corner has to be read before the base call moves the window; it gives the shift for
  // mapArea below.
  CUIIniDialog::GetRect(&old);
  CUIDialog::SetRect(newRect, invalidate, moveChildren);
  // Without a picture control the picture keeps its place in the frame.
  if (!FindChild(MINIMAP_PICTURE_ID)) mapArea.Offset(newRect.left - old.left, newRect.top - old.top);
  ReadMapArea();
  const i32 w = mapArea.right - mapArea.left + 1, h = mapArea.bottom - mapArea.top + 1;
  if (bitmap && (bitmap->GetWidth() != w || bitmap->GetHeight() != h)) (void)BuildBitmap(GetSize(), GetSize());
}

// Draws into the existing bitmap or a new one. On failure the bitmap is dropped, so PaintOver
// shows no picture instead of an unfinished one.
TErrorId CVXMiniMap::BuildBitmap(i32 width, i32 height) {
  if (!bitmap) bitmap = std::make_unique<CBitmap>();
  const CVXTerrainTypeList* types = CurrentTerrainTypes();
  if (!g_CurrentMap || !types) {
    bitmap.reset();
    return ERR_NOTFOUND;
  }
  // One reader of "MinimapEmptyColor": the zoom map's, when the game has one.
  const u16 emptyColour = g_ZoomMap ? g_ZoomMap->GetEmptyColour() : ZOOMMAP_DEFAULT_EMPTY_COLOUR;
  TErrorId err = BuildMiniMapPicture(*bitmap, width, height, *g_CurrentMap, *types, sight, emptyColour);
  if (err) bitmap.reset();
  return err;
}

void CVXMiniMap::Paint(CDC* dc, const TWinRect& clip) {
  // The template's frame paints over this; without one the picture sits on
  // a plain dark grey frame.
  dc->FillRect(clip, PLAIN_FRAME);
}

// Centres a frame of fixed map size on the map point under the view's centre. A picture 256 wide
// (w = 255) of a map from 0 to 8191 gives a width of 255 * 1023 / 8191 = 31. Without a view or a
// map the result is a default rect, which PaintOver tests with IsEmpty.
TRect CVXMiniMap::ViewFrame() const {
  if (!g_VisibleManager || !g_CurrentMap) return TRect{};
  const TRect& map = g_CurrentMap->GetBounds();
  const i32 w = mapArea.right - mapArea.left, h = mapArea.bottom - mapArea.top;
  // At least 1, as both are divisors.
  const i32 mw = std::max(1, map.right - map.left), mh = std::max(1, map.bottom - map.top);
  const TPoint centre = g_VisibleManager->GetViewRect().GetCenter();
  const TPoint at = CVXVisibleManager::ScreenToMap(centre.x, centre.y);
  const i32 px = mapArea.left + static_cast<i32>(i64{w} * (at.x - map.left) / mw);
  const i32 py = mapArea.top + static_cast<i32>(i64{at.y - map.top} * h / mh);
  TRect frame{0, 0, static_cast<i32>(i64{w} * VIEW_FRAME_UNITS / mw), static_cast<i32>(i64{VIEW_FRAME_UNITS} * h / mh)};
  const TPoint c = frame.GetCenter();
  frame.Offset(px - c.x, py - c.y);
  return frame;
}

void CVXMiniMap::PaintOver(CDC* dc, const TWinRect& clip) {
  // The base paints first, so the picture lies on top of what it draws.
  CUIIniDialog::PaintOver(dc, clip);
  ReadMapArea();
  if (bitmap) {
    dc->DrawBitmap(bitmap.get(), static_cast<i16>(mapArea.left), static_cast<i16>(mapArea.top), 32000, 32000, 0, 0,
                   TRANSPARENT_NONE, nullptr);
  }
  const TRect frame = ViewFrame();
  if (frame.IsEmpty()) return;
  // The frame stays on the picture.
  const TWinRect saved = dc->GetClipRect();
  // Cut with the current clip as well, so the frame doesn't reach outside the area being
  // repainted; the old clip is restored afterwards.
  TWinRect inside = WinRectIntersect(saved, TWinRect{static_cast<i16>(mapArea.left), static_cast<i16>(mapArea.top),
                                                     static_cast<i16>(mapArea.right), static_cast<i16>(mapArea.bottom)});
  if (!inside.IsEmpty()) {
    dc->SetClipRect(inside);
    dc->DrawRect(TWinRect{static_cast<i16>(frame.left), static_cast<i16>(frame.top), static_cast<i16>(frame.right),
                          static_cast<i16>(frame.bottom)},
                 WHITE, 0xFFFF);
    dc->SetClipRect(saved);
  }
}

i32 CVXMiniMap::OnMessage(TMessage* msg) {
  // Each refresh posts the next one, which keeps the cycle going once the constructor has started
  // it. The message still goes on to the base class.
  if (msg->id == UIM_MINIMAP_REFRESH) {
    bitmap.reset();
    ReadMapArea();
    (void)BuildBitmap(GetSize(), GetSize());
    Invalidate(nullptr, 1);
    (void)PostMessage(this, UIM_MINIMAP_REFRESH, 0, 0, MINIMAP_REFRESH_MS);
  } else if (msg->id == UIM_COMMAND && msg->param1 == MINIMAP_SIZE_BUTTON_ID) {
    // The switch comes before FitRect, so the new rect is worked out after it from the same
    // top-left, and moved if it no longer fits the desktop.
    large = !large;
    TWinRect own;
    CUIIniDialog::GetRect(&own);
    SetRect(FitRect(own), 1, 1);
  }
  return CUIIniDialog::OnMessage(msg);
}

// The way back from a picture point to the map. It scales last pixel to last unit: with the
// picture from 0 to 255 and the map from 0 to 8191, 255 gives 8191 and 128 gives 4111.
TPoint CVXMiniMap::PictureToMap(TPoint position) const {
  if (!g_CurrentMap) return {};
  const TRect& map = g_CurrentMap->GetBounds();
  const i32 w = std::max(1, mapArea.right - mapArea.left), h = std::max(1, mapArea.bottom - mapArea.top);
  TPoint p{map.left + static_cast<i32>(i64{map.right - map.left} * (position.x - mapArea.left) / w),
           map.top + static_cast<i32>(i64{map.bottom - map.top} * (position.y - mapArea.top) / h)};
  // A drag may leave the picture while the mouse is captured; such points are held at the map's
  // edge.
  p.ClampToRect(map);
  return p;
}

void CVXMiniMap::MoveViewTo(TPoint position) {
  if (!g_VisibleManager || !g_CurrentMap) return;
  const TPoint at = PictureToMap(position);
  // CenterView takes screen coordinates, so the map point is converted first.
  const TPoint screen = CVXVisibleManager::MapToScreen(at.x, at.y);
  g_VisibleManager->CenterView(screen.x, screen.y);
}

void CVXMiniMap::OnMouse(u32 event, const TWinPoint* point) {
  ReadMapArea();
  const TPoint position = point ? TPoint{point->x, point->y} : lastMouse;
  // The flag is removed only for the switch; the base class gets the event as it came.
  const u32 kind = event & ~UI_PASSED_UP;
  switch (kind) {
    case UIM_LBUTTONDOWN:
      // A drag starts only on the picture and outside the sizing border; other presses go to the
      // base class. The press itself doesn't move the view: the next move or the release does, so
      // a plain click works too.
      if (point && position.IsInRect(mapArea) && GetSizingArea(*point, nullptr) == 0) {
        if (desktop) desktop->SetCapture(this);
        dragging = 1;
        lastMouse = position;
        return;
      }
      CUIIniDialog::OnMouse(event, point);
      return;
    case UIM_MOUSEMOVE:
    case UIM_LBUTTONUP: {
      lastMouse = position;
      TWinRect band{rect.left, rect.top, static_cast<i16>(rect.left + HOVER_BAND_WIDTH - 1),
                    static_cast<i16>(rect.top + HOVER_BAND_HEIGHT - 1)};
      Invalidate(&band, 1);
      // The capture is checked as well as the flag, so the view follows only while this dialog
      // really holds the mouse.
      if (dragging && desktop && desktop->GetCapture() == this) {
        MoveViewTo(position);
        if (kind == UIM_LBUTTONUP) desktop->SetCapture(nullptr);
      }
      break;
    }
    case MOUSE_LEAVE: lastMouse = position; break;
    case MOUSE_CAPTURE_LOST:
      // The one place where a drag ends; the release above only gives up the capture.
      dragging = 0;
      if (desktop) (void)PostMessage(desktop, UIM_FOCUS_DESTROYED, 0, 0, 0);
      break;
    default: break;
  }
  // During a drag the base class doesn't see the events handled here.
  if (!dragging) CUIIniDialog::OnMouse(event, point);
}

// ---- Script functions ----

void ToggleMiniMap(CWindow* parent, bool postNotice, EVXMiniMapSight sight) {
  if (g_MiniMap) {
    // Asks for a repaint while the window still exists; the destructor then clears g_MiniMap, so
    // the next call opens a new dialog.
    g_MiniMap->Invalidate(nullptr, 1);
    delete g_MiniMap;
    return;
  }
  if (postNotice) g_MiniMapHost->PostNotice(MINIMAP_NOTICE);
  CWindow* owner = parent ? parent : g_Desktop;
  // The result can be dropped because the constructor stores the dialog in g_MiniMap.
  if (owner) (void)MakeWindow<CVXMiniMap>(owner, sight);
}

void SetMiniMapRect(i32 left, i32 top, i32 right, i32 bottom) {
  TWinRect r{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(right), static_cast<i16>(bottom)};
  const TWinRect desk = DesktopRect();
  (void)WinRectMoveInside(&r, desk);
  // Moving alone cannot fit a rect larger than the desktop, so what still sticks out is cut off.
  r.left = std::max(r.left, desk.left), r.top = std::max(r.top, desk.top);
  r.right = std::min(r.right, desk.right), r.bottom = std::min(r.bottom, desk.bottom);
  // Stored even when no dialog is open, so the next one uses it.
  g_MiniMapRect = r;
  // An open dialog takes over the position only; FitRect sets its size.
  if (g_MiniMap) g_MiniMap->SetRect(g_MiniMap->FitRect(r), 1, 1);
}

i32 RegisterMiniMapNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(MiniMapHandler, "MiniMap", SCRIPT_TYPE_VOID, {});
  (void)vm.RegisterFunction(SetMiniMapRectHandler, "SetMiniMapRect", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_RECT});
  return 0;
}
