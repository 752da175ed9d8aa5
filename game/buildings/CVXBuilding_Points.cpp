// A building's entity points on the map: enter and exit points, fire and
// smoke at its fire points, the pad layer.

#include <algorithm>
#include <vector>

#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Projection.h"
#include "game/buildings/CVXBuilding.h"
#include "game/commands/CmdDispatch.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The terrain type of deep water.
constexpr u32 BLDG_DEEP_WATER = 13;
// The passability cell and the terrain cell a point is tested by.
constexpr i32 BLDG_PASS_CELL = 16;
constexpr i32 BLDG_TERRAIN_PROBE = 32;

const TVXEntityDescFull* BldgFullEntity(const TVXEntityDesc* entity) {
  return static_cast<const TVXEntityDescFull*>(entity);
}

bool BldgIsWater(CVXMap& map, TPoint p) {
  return map.GetTerrain().GetTypeAt(p.x + BLDG_TERRAIN_PROBE, p.y + BLDG_TERRAIN_PROBE) == BLDG_DEEP_WATER;
}

// A shipyard's list that stayed empty gets the first neighbour cell, strictly
// inside the map, whose terrain is (or is not) water.
void BldgFillFromNeighbours(CVXMap& map, const std::vector<TPoint>& candidates, bool water, CVXPointList& list) {
  if (!list.GetPoints().empty()) return;
  static constexpr TPoint OFFSETS[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  const TRect& bounds = map.GetBounds();
  for (const TPoint& p : candidates) {
    for (const TPoint& o : OFFSETS) {
      const TPoint n{p.x + o.x * BLDG_PASS_CELL, p.y + o.y * BLDG_PASS_CELL};
      if (n.x <= 0 || n.y <= 0 || n.x >= bounds.right || n.y >= bounds.bottom) continue;
      if (BldgIsWater(map, n) != water) continue;
      (void)list.AddPoint(n.x, n.y);
      return;
    }
  }
}

}  // namespace

i32 BuildingEntityStateCount(const TVXEntityDesc& entity) { return BldgFullEntity(&entity)->animCount; }

u32 CVXBuilding::BuildingEntityPoints(i32 kind, TPoint* out, u32 n) const {
  return GetObjectEntityPoints(*this, kind, out, n);
}

bool CVXBuilding::EntityPointToMap(i32 dx, i32 dy, bool clamp, TPoint& out) const {
  return ::EntityPointToMap(Pos, dx, dy, clamp, out);
}

bool CVXBuilding::HasEntityPointTypes(u32 mask) const {
  const TVXEntityDesc* entity = GetEntity();
  return entity && (BldgFullEntity(entity)->pointTypes & mask) != 0;
}

TPoint CVXBuilding::GetSpecialPointPos(u32 index) const {
  const TVXEntityDesc* entity = GetEntity();
  if (!entity || index >= TVXEntityDescFull::POINT_SLOTS) return g_NoPoint;
  const TVXEntityPoint& point = BldgFullEntity(entity)->points[index];
  TPoint at;
  return EntityPointToMap(point.x, point.y, false, at) ? at : g_NoPoint;
}

TPoint CVXBuilding::PickSpecialPoint(i32 type) const {
  if (type < 0 || type > 31 || !HasEntityPointTypes(1u << type)) return g_NoPoint;
  const TVXEntityDescFull& full = *BldgFullEntity(GetEntity());
  std::vector<TPoint> placed;
  for (u32 i = 0; i < TVXEntityDescFull::POINT_SLOTS; ++i) {
    if (full.points[i].type != type) continue;
    const TPoint at = GetSpecialPointPos(i);
    if (at != g_NoPoint) placed.push_back(at);
  }
  if (placed.empty()) return g_NoPoint;
  const i32 last = static_cast<i32>(placed.size()) - 1;
  return placed[static_cast<size_t>(std::clamp(g_CmdGame->SyncRange(0, last), 0, last))];
}

// ------------------------------------------------------------ enter and exit

void CVXBuilding::CalcEntryPoints() {
  pointsComputed = 1;
  const TVXEntityDesc* entity = GetEntity();
  if (!entity || !g_CurrentMap) return;
  CVXMap& map = *g_CurrentMap;
  const TVXEntityDescFull& full = *BldgFullEntity(entity);
  std::vector<TPoint> candidates;
  std::vector<i32> kinds;
  for (const TVXEntityPoint& point : full.points) {
    if (point.type == 0) continue;
    TPoint at;
    if (!EntityPointToMap(point.x, point.y, false, at)) continue;
    candidates.push_back(at);
    kinds.push_back(point.type);
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const TPoint p = candidates[i];
    if (kinds[i] != ENTITY_POINT_ENTER && kinds[i] != ENTITY_POINT_EXIT) continue;
    if (map.IsPassBlocked(p.x, p.y)) continue;
    const bool water = BldgIsWater(map, p);
    CVXPointList& list = kinds[i] == ENTITY_POINT_ENTER ? (water ? waterEnter : groundEnter) : (water ? waterExit : groundExit);
    (void)list.AddPoint(p.x, p.y);
  }
  if (ScriptClass && ScriptClass->IsKindOfName("BaseShipyard")) {
    BldgFillFromNeighbours(map, candidates, true, waterEnter);
    BldgFillFromNeighbours(map, candidates, true, waterExit);
    BldgFillFromNeighbours(map, candidates, false, groundEnter);
    BldgFillFromNeighbours(map, candidates, false, groundExit);
  }
}

TPoint CVXBuilding::GetEnterPoint(bool water, i32 x, i32 y) {
  if (!pointsComputed) CalcEntryPoints();
  const CVXPointList& list = water ? waterEnter : groundEnter;
  return list.GetPoints().empty() ? Pos : list.FindNearest(x, y);
}

TPoint CVXBuilding::GetExitPoint(bool water, TPoint near) {
  if (!pointsComputed) CalcEntryPoints();
  const CVXPointList& list = water ? waterExit : groundExit;
  if (list.GetPoints().empty()) return Pos;
  return list.PickNearDrawn(near, g_CmdGame->SyncRange(0, 10000));
}

// ------------------------------------------------------------ fire and smoke

void CVXBuilding::SpreadFireSmoke(i32 amount) {
  if (amount == 0) return;
  TPoint points[BUILDING_FIRE_POINTS_SPREAD];
  const u32 count = BuildingEntityPoints(ENTITY_POINT_FIRE, points, BUILDING_FIRE_POINTS_SPREAD);
  if (count == 0) return;
  const i32 each = std::max(amount / static_cast<i32>(count), 1);
  for (u32 i = 0; i < count; ++i) {
    TPoint at;
    if (EntityPointToMap(points[i].x, points[i].y, true, at)) AddFireSmokeAt(at.x, at.y, each);
  }
}

void CVXBuilding::AddFireSmokeAt(i32 x, i32 y, i32 amount) {
  for (CVXFireSmokePoint* point : firesmokes) {
    if (point->GetFirePoint() == TPoint{x, y}) {
      point->AddAmount(amount);
      return;
    }
  }
  CVXScriptClass* fireClass = g_SCRegistry ? g_SCRegistry->FindClass(FIRE_CLASS_NAME) : nullptr;
  CVXScriptClass* smokeClass = g_SCRegistry ? g_SCRegistry->FindClass(SMOKE_CLASS_NAME) : nullptr;
  auto* point = new CVXFireSmokePoint(x, y, fireClass, smokeClass, this);
  // Listed before it starts: a point that burns out leaves the list itself.
  firesmokes.push_back(point);
  point->Start();
  point->AddAmount(amount);
}

void CVXBuilding::RemoveFirePoint(CVXFireSmokePoint& point) {
  const auto found = std::find(firesmokes.begin(), firesmokes.end(), &point);
  if (found == firesmokes.end()) return;
  *found = firesmokes.back();
  firesmokes.pop_back();
}

// ------------------------------------------------------------ pad layer

void CVXBuilding::UpdateVisibleAnim() {
  CVXScriptObj::UpdateVisibleAnim();
  if (padlayer == BUILDING_PAD_UNSEARCHED) {
    padlayer = BUILDING_PAD_NONE;
    if (const TVXEntityDesc* entity = GetEntity()) {
      const TVXEntityDescFull& full = *BldgFullEntity(entity);
      for (i32 i = 0; i < full.layerCount && i < static_cast<i32>(TVXEntityDescFull::LAYER_SLOTS); ++i) {
        if (full.layers[static_cast<size_t>(i)].z == BUILDING_PAD_LAYER_VALUE) {
          padlayer = i;
          break;
        }
      }
    }
  }
  if (padlayer < 0) return;
  if (auto* visible = ObjectCast<CVXVisibleEntity>(Visible)) visible->SetLayerHidden(padlayer, true);
}
