// The zoom map's pictures: exploration shading, object dots, supply arrows.

#include <algorithm>
#include <optional>
#include <cmath>
#include <numbers>

#include "engine/core/CHandleObject.h"
#include "engine/core/ISqrt.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/LocalSight.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/MiniMapServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/ColorTools.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The end of every column's list of toggle rows.
constexpr i32 ROW_LIST_END = 99999;
// Makes a diamond 11 pixels wide and high.
constexpr i32 CATAPULT_DOT_RADIUS = 5;

i32 LocalPlayer() { return g_LocalPlayer->Index(); }

u32 Relation(i32 from, i32 to) {
  return g_ZoomMapWorld->Relation(from, to);
}

// The world's own colour comes first, then the fixed palette. A player outside the palette,
// including the -1 that OwnerOf gives for an unowned object, gets white.
u16 PlayerColour(i32 player) {
  if (const std::optional<u16> colour = g_ZoomMapWorld->PlayerColour(player)) return *colour;
  if (player < 0 || player >= PLAYER_COLOR_COUNT) return 0x7FFF;
  return ColourTo555(g_PlayerColors[player] & 0xFFFFFF);
}

// The lowest player bit of an object's owner bits; -1 without one.
i32 OwnerOf(const CVXMapObj& object) {
  // Several owner bits may be set; with bits 1 and 2 set the answer is 1.
  const u32 owner = object.dwFlags & MAPOBJ_OWNER_MASK;
  for (i32 p = 0; p < 16; ++p) {
    if (owner & (1u << p)) return p;
  }
  return -1;
}

// The HANDLE_NONE test lets DotColour pass the hero of an object that has none.
bool IsSelected(THandle h) { return h != HANDLE_NONE && g_ZoomMapHost->IsSelected(h); }

// The slot's state settles the answer when it is uniform; otherwise the fine grid of that slot
// decides. Slots are 1024 units wide: x = 2500 lies in the slot at 2048, at offset 452. A partly
// explored slot without a grid counts as unexplored.
bool ExploredAt(const CVXExploration& e, i32 x, i32 y, u32 player) {
  const u32 state = e.GetState(x, y, player);
  if (state == EXPLORE_DONE) return true;
  if (state == EXPLORE_NONE) return false;
  const i32 slotX = (x >> 10) << 10, slotY = (y >> 10) << 10;
  const TFineGrid* grid = e.FindFine(player, slotX, slotY);
  return grid && CVXExploration::FineLevel(*grid, x - slotX, y - slotY) != 0;
}

}  // namespace

bool CVXZoomMap::ScanExplored(i32 x, i32* y, i32 limit) const {
  const i32 player = LocalPlayer();
  if (!g_CurrentMap || player < 0 || player >= static_cast<i32>(EXPLORE_PLAYERS)) {
    *y = limit;
    // Without a map or a valid player nothing is hidden, so the whole column reads as explored.
    return true;
  }
  const CVXExploration& e = g_CurrentMap->GetExploration();
  const i32 size = static_cast<i32>(e.GetSize());
  // Outside the grid nothing is explored.
  if (x < 0 || x >= size || *y < 0 || *y >= size) {
    *y = std::max(*y, limit);
    // The row is moved to the limit or beyond so that the loop in ShadeExploration, which
    // continues from it, comes to an end.
    return false;
  }
  limit = std::min(limit, size - 1);
  const u32 p = static_cast<u32>(player);
  const bool explored = ExploredAt(e, x, *y, p);
  i32 at = *y;
  for (;;) {
    // A whole slot of one state is stepped at once, a partly explored one by its cells.
    const u32 state = e.GetState(x, at, p);
    const i32 step = state == EXPLORE_NONE || state == EXPLORE_DONE ? EXPLORE_SLOT : EXPLORE_FINE;
    // The first row of the next cell. If the step were 64, row 130 would give (2 + 1) * 64 = 192.
    // Dividing first aligns the jump to the cells wherever the scan began.
    const i32 next = (at / step + 1) * step;
    if (next > limit) {
      at = limit;
      break;
    }
    if (ExploredAt(e, x, next, p) != explored) {
      // The state changes at next, so the stretch ends one row before it; the caller's ++y then
      // starts the next stretch exactly at the change.
      at = next - 1;
      break;
    }
    at = next;
  }
  *y = at;
  return explored;
}

// Works in two stages: it first lists, per picture column, the rows where darkness starts and
// stops, then fills the picture row by row from those lists. The map is thus scanned in long
// vertical stretches instead of once per pixel.
void CVXZoomMap::ShadeExploration(u16* work, i32 pitchWords, const u16* base, i32 basePitchWords) {
  const i32 w = imageWidth, h = imageHeight;
  // Per column: the picture rows at which the dark toggle flips.
  std::vector<std::vector<i32>> rows(static_cast<size_t>(w));
  const i32 player = LocalPlayer();
  const bool everything = !g_CurrentMap || player < 0 || player >= static_cast<i32>(EXPLORE_PLAYERS);
  for (i32 x = 0; x < w; ++x) {
    std::vector<i32>& list = rows[static_cast<size_t>(x)];
    if (!everything) {
      // The map x of the top pixel is used for the whole column.
      const TPoint top = ImageToMap({x, 0});
      const TPoint bottom = ImageToMap({x, h - 1});
      const i32 limit = std::min(bottom.y, g_CurrentMap->GetBounds().bottom);
      const i32 first = std::max(top.y, 0);
      // ScanExplored moves y to the end of the stretch, so each turn handles one stretch, not one
      // row.
      for (i32 y = first; y <= limit; ++y) {
        const i32 y0 = y;
        if (!ScanExplored(top.x, &y, limit)) {
          // A stretch from the column's top darkens its first row too, one
          // that reaches the limit the column's last row.
          list.push_back(y0 == first ? -1 : ScreenToImage(CVXVisibleManager::MapToScreen(top.x, y0)).y);
          list.push_back(y >= limit ? h - 1 : ScreenToImage(CVXVisibleManager::MapToScreen(top.x, y)).y);
        }
      }
    }
    // Larger than any picture row, so next[c] never passes the end of the list.
    list.push_back(ROW_LIST_END);
  }
  std::vector<size_t> next(static_cast<size_t>(w), 0);
  std::vector<u8> dark(static_cast<size_t>(w), 0);
  for (size_t c = 0; c < rows.size(); ++c) {
    if (rows[c][0] < 0) {
      dark[c] = 1;
      next[c] = 1;
    }
  }
  for (i32 y = 0; y < h; ++y) {
    u16* out = work + static_cast<std::ptrdiff_t>(y) * pitchWords;
    const u16* in = base + static_cast<std::ptrdiff_t>(y) * basePitchWords;
    for (i32 x = 0; x < w; ++x) {
      const size_t c = static_cast<size_t>(x);
      // The pixel is written before the toggle is tested, so a toggle takes effect one row later.
      // The list {20, 40} darkens rows 21 to 40; {-1, 40} darkens rows 0 to 40.
      out[x] = dark[c] ? emptyColour : in[x];
      // At most one toggle is used per row, so >= is needed: with {20, 20} the second is taken at
      // row 21. A test for equality would miss it and leave the column dark.
      if (y >= rows[c][next[c]]) {
        dark[c] ^= 1;
        ++next[c];
      }
    }
  }
}

u16 CVXZoomMap::DotColour(CVXMapObj& object) {
  // A unit also lights up when its hero is the selected one; other objects have no hero looked up.
  const THandle hero = (object.dwFlags & MAPOBJ_UNIT) ? g_ZoomMapWorld->Hero(object) : HANDLE_NONE;
  if (IsSelected(object.handle) || IsSelected(hero)) {
    return g_ZoomMapHost->SelectionColour();
  }
  const u16 c = g_MapObjectQueries->OwnerColour(object).value_or(PlayerColour(OwnerOf(object)));
  // Widens each 5-bit channel to the middle of its 8-bit range: 10 becomes 84, and 84 >> 3 gives
  // 10 again at the end.
  u8 bgr[4] = {static_cast<u8>((c & 0x1F) * 8 + 4), static_cast<u8>(((c >> 5) & 0x1F) * 8 + 4),
               static_cast<u8>(((c >> 10) & 0x1F) * 8 + 4), 0};
  THsv hsv;
  RgbToHsv(hsv, bgr);
  // Brightens the owner's colour so the dot stands out from the land: 3000 becomes 3682, while
  // 3800 stops at 4095.
  hsv.value = static_cast<u16>(std::min(4095, hsv.value + 682));
  HsvToRgb(bgr, hsv);
  return static_cast<u16>((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
}

void CVXZoomMap::DrawUnitDot(CBitmap& work, CVXMapObj& object) {
  if (imageWidth < 2 || imageHeight < 2) return;
  TPoint p = ScreenToImage(CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y));
  // Clamped to the last but one column, so the 2 x 2 dot fits: in a picture 800 wide it covers at
  // most columns 798 and 799.
  p.x = std::clamp(p.x, 0, imageWidth - 2);
  p.y = std::clamp(p.y, 0, imageHeight - 2);
  const u16 colour = DotColour(object);
  for (i32 dy = 0; dy < 2; ++dy) {
    auto* row = reinterpret_cast<u16*>(work.GetPixelAddress(p.x, p.y + dy));
    row[0] = colour;
    row[1] = colour;
  }
}

void CVXZoomMap::DrawCatapultDot(CBitmap& work, CVXMapObj& object) {
  if (imageWidth < 1 || imageHeight < 1) return;
  TPoint p = ScreenToImage(CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y));
  p.x = std::clamp(p.x, 0, imageWidth - 1);
  // The centre alone is clamped here; rows and columns of the diamond that fall outside are cut
  // off in the loop.
  p.y = std::clamp(p.y, 0, imageHeight - 1);
  const u16 colour = DotColour(object);
  for (i32 dy = -CATAPULT_DOT_RADIUS; dy <= CATAPULT_DOT_RADIUS; ++dy) {
    const i32 y = p.y + dy;
    if (y < 0 || y >= imageHeight) continue;
    // Half the row's width: 5 in the middle row, which is 11 pixels, and 0 in the outermost rows,
    // which are one pixel.
    const i32 span = CATAPULT_DOT_RADIUS - std::abs(dy);
    auto* row = reinterpret_cast<u16*>(work.GetPixelAddress(0, y));
    for (i32 x = std::max(0, p.x - span); x <= std::min(imageWidth - 1, p.x + span); ++x) row[x] = colour;
  }
}

void CVXZoomMap::DrawDots(CBitmap& work) {
  // Cleared before the map test, so marks of an earlier map don't linger when there is none.
  localMarks.clear();
  if (!g_CurrentMap) return;
  ForEachSeenDot(
      *g_CurrentMap, g_ZoomMapHost->FogVisible(),
      [&](CVXMapObj& o, EVXSeenDot kind) {
        if (kind == EVXSeenDot::UNIT) {
          DrawUnitDot(work, o);
        } else {
          DrawCatapultDot(work, o);
        }
      },
      &localMarks);
}

TErrorId CVXZoomMap::RebuildImage() {
  // Having no base picture counts as success: there is nothing to draw.
  if (!baseImage || imageWidth <= 0 || imageHeight <= 0) return nullptr;
  if (!workImage) {
    auto made = std::make_unique<CBitmap>();
    if (made->Create(baseImage->GetWidth(), baseImage->GetHeight(), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
      return ERR_ALLOCFAIL;
    }
    workImage = std::move(made);
  }
  // Both locks are held until the return because shading and dots write through raw pixel
  // addresses.
  TMemLock workLock(workImage->GetPixels());
  TMemLock baseLock(baseImage->GetPixels());
  if (!workLock || !baseLock) return ERR_ALLOCFAIL;
  // The pitch is in bytes, while the rows are walked in 16-bit pixels, hence the halving.
  ShadeExploration(reinterpret_cast<u16*>(workImage->GetPixelAddress(0, 0)), workImage->GetPitch() / 2,
                   reinterpret_cast<const u16*>(baseImage->GetPixelAddress(0, 0)), baseImage->GetPitch() / 2);
  // Must follow the shading, which overwrites every pixel of the work picture. Dots therefore also
  // show on dark land.
  DrawDots(*workImage);
  return nullptr;
}

// ---- Supply arrows ----

i32 VectorLength(TPoint v) {
  // Squares are summed in 64 bits and capped at the 32 bits ISqrt takes, so very long vectors come
  // out shortened instead of wrapping round.
  const u64 squared = static_cast<u64>(static_cast<i64>(v.x) * v.x + static_cast<i64>(v.y) * v.y);
  return static_cast<i32>(ISqrt(static_cast<u32>(std::min<u64>(squared, 0xFFFFFFFFu))));
}

// For v = (30, 40) and n = 10 the length is 50 and the result (6, 8). The zero vector is answered
// separately because the length is the divisor.
TPoint PointTowards(TPoint v, i32 n) {
  const i32 length = VectorLength(v);
  if (length == 0) return {0, n};
  return {static_cast<i32>(static_cast<i64>(v.x) * n / length), static_cast<i32>(static_cast<i64>(v.y) * n / length)};
}

i32 ArrowFrameFor(TPoint v, i32 frames) {
  if (frames <= 0) return 0;
  const i32 s = VectorLength(v);
  i32 best = 0, bestDistance = -1;
  for (i32 k = 0; k < frames; ++k) {
    // The direction of frame k, measured from +y towards +x at the middle of its sector: with 8
    // frames 22, 67, 112 degrees and so on.
    const i32 degrees = (k * 360 / frames + 180 / frames + 360) % 360;
    const double a = degrees * std::numbers::pi / 180.0;
    const TPoint f{static_cast<i32>(s * std::sin(a)), static_cast<i32>(s * std::cos(a))};
    const i32 d = VectorLength({f.x - v.x, f.y - v.y});
    // The strict comparison gives a tie to the lower frame: (0, 10) with 8 frames is equally near
    // to frames 0 and 7 and gets 0.
    if (bestDistance < 0 || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

// Requires arrowIcon, which PaintOver checks. The constructor drops strips lower than they are
// wide, so there is at least one frame.
void CVXZoomMap::DrawArrowHead(CDC& dc, TPoint at, TPoint direction) {
  const i32 w = arrowIcon->GetWidth();
  const i32 frame = ArrowFrameFor(direction, arrowIcon->GetHeight() / w);
  dc.DrawBitmap(arrowIcon.get(), static_cast<i16>(at.x - w / 2), static_cast<i16>(at.y - w / 2), static_cast<i16>(w),
                static_cast<i16>(w), 0, static_cast<i16>(frame * w), static_cast<u32>(arrowKey), nullptr);
}

void CVXZoomMap::DrawSupplyArrows(CDC& dc, TPoint origin) {
  IVXZoomMapWorld& world = *g_ZoomMapWorld;
  if (world.SettlementCount() == 0 || imageWidth <= 1) return;
  const i32 player = LocalPlayer();
  const i32 pw = pointIcon->GetWidth(), ph = pointIcon->GetHeight();
  auto dot = [&](TPoint p) {
    dc.DrawBitmap(pointIcon.get(), static_cast<i16>(origin.x + p.x - pw / 2), static_cast<i16>(origin.y + p.y - pw / 2),
                  static_cast<i16>(pw), static_cast<i16>(ph), 0, 0, static_cast<u32>(pointKey), nullptr);
  };
  auto picture = [&](TPoint mapPoint) { return ScreenToImage(CVXVisibleManager::MapToScreen(mapPoint.x, mapPoint.y)); };
  // Half the picture width of a building's footprint.
  auto halfWidth = [&](THandle building) {
    auto* o = ObjectCast<CVXMapObj>(HandleGet(building));
    const i32 radius = o && o->GetScriptClass() ? o->GetScriptClass()->radius : 0;
    if (!o) return 0;
    const TPoint a = picture({o->Pos.x - radius, o->Pos.y - radius});
    const TPoint b = picture({o->Pos.x + radius, o->Pos.y + radius});
    // Half of an inclusive width: corners at 100 and 109 give 5. A building that no longer exists
    // gives 0.
    return (b.x - a.x + 1) / 2;
  };
  auto add = [](TPoint a, TPoint b) { return TPoint{a.x + b.x, a.y + b.y}; };
  auto sub = [](TPoint a, TPoint b) { return TPoint{a.x - b.x, a.y - b.y}; };
  const u32 count = world.SettlementCount();
  for (u32 i = 0; i < count; ++i) {
    TVXZoomSettlement s, t;
    u32 target = 0;
    bool oneWay = false;
    if (!world.GetSettlement(i, &s) || !(Relation(s.owner, player) & 0x20)) continue;
    if (!world.SupplyLink(i, &target, &oneWay) || target == i || !world.GetSettlement(target, &t)) continue;
    if (s.centralBuilding == HANDLE_NONE || t.centralBuilding == HANDLE_NONE) continue;
    if (!(Relation(s.owner, t.owner) & 0x01)) continue;
    auto* b = ObjectCast<CVXMapObj>(HandleGet(s.centralBuilding));
    auto* c = ObjectCast<CVXMapObj>(HandleGet(t.centralBuilding));
    if (!b || !c) continue;
    TPoint u = picture(b->Pos), w = picture(c->Pos);
    const i32 hb = halfWidth(s.centralBuilding), hc = halfWidth(t.centralBuilding);
    // The ends are pulled out of the buildings just when more than 8 pixels or so remain between
    // them. With both halves at 10 the centres must be over 32 apart, and the ends then move in by
    // 12 each.
    if (VectorLength(sub(w, u)) > hb + hc + 12) {
      // Both new ends are computed from the unmoved u and w before either is replaced.
      const TPoint nu = add(u, PointTowards(sub(w, u), hb + 2));
      const TPoint nw = add(w, PointTowards(sub(u, w), hc + 2));
      u = nu;
      w = nw;
    }
    const i32 d = VectorLength(sub(w, u));
    // Too short for a dotted line, so a single head is drawn somewhat past the middle: for d = 16
    // it sits 13 pixels from the source.
    if (d <= 20) {
      const TPoint offset = PointTowards(sub(w, u), d / 2 + 5);
      DrawArrowHead(dc, add(origin, add(u, offset)), offset);
      continue;
    }
    const TPoint p1 = add(u, PointTowards(sub(w, u), 10));
    const TPoint p2 = add(w, PointTowards(sub(u, w), 10));
    const i32 length = VectorLength(sub(p2, p1));
    // Dots are laid from the left end whichever way the link runs; the later lines use forward to
    // find the source and target ends again.
    const bool forward = p1.x <= p2.x;
    const TPoint start = forward ? p1 : p2;
    const TPoint line = forward ? sub(p2, p1) : sub(p1, p2);
    i32 n = 0;
    // For ends 60 apart, length is 40, so dots fall at 0, 10, 20, 30 and 40 and n ends as 5, the
    // first free place.
    for (i32 k = 0; 10 * k <= length; ++k, ++n) dot(add(start, PointTowards(line, 10 * k)));
    // Adds one more dot at the source end: at u itself, or in the first free place beyond p1 when
    // the dots ran from the target.
    if (oneWay) dot(forward ? u : add(start, PointTowards(line, 10 * n)));
    // The head goes past the target end of the dots: in the forward case at the first free place,
    // 50 in the example above, otherwise 10 beyond p2.
    const TPoint head = forward ? add(p1, PointTowards(sub(p2, p1), 10 * n)) : add(p2, PointTowards(sub(p2, p1), 10));
    // The origin is added here because, unlike dot, DrawArrowHead takes a point already in desktop
    // coordinates.
    DrawArrowHead(dc, add(origin, head), sub(p2, p1));
  }
}
