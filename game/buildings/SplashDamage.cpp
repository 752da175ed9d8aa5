/*
 * Deals the blow of an area impact to the units and buildings around a point. The search takes in
 * objects whose centre lies beyond the splash radius and keeps their handles, and each handle is
 * looked up again just before its blow. The step for one object turns the distance to its edge
 * into a falloff, scales it by the class bonus and deals it. A building that survives then catches
 * fire at its nearby fire points.
 */
#include "game/buildings/SplashDamage.h"

#include <algorithm>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/UnitDamage.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The unset marker must not enter the arithmetic as a number, so it counts as 0.
i32 SplashClassInt(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// Whether a building's settlement lets it be attacked (no settlement: yes).
bool SplashMayHitBuilding(const CVXBuilding& building) {
  const CVXSettlement* town = building.GetSettlement();
  return !town || town->canBeAttacked != 0;
}

// The impact sets fire to the building's fire points near it.
void SplashSetFire(CVXBuilding& building, i32 x, i32 y) {
  TPoint points[ENTITY_POINTS_MAX];
  const u32 count = GetObjectEntityPoints(building, ENTITY_POINT_FIRE, points, ENTITY_POINTS_MAX);
  const TPoint at = building.GetPos();
  EntityPointsToMap(points, count, at.x, at.y);
  for (u32 i = 0; i < count; ++i) {
    // The division truncates before the comparison: at e = 212 the quotient is 70 and the fire is
    // 90 - 70 = 20; at e = 213 it is 71 and no fire is added.
    const i32 e = static_cast<i32>(PointDistance({x, y}, points[i]));
    if (e / 3 < SPLASH_FIRE_REACH) building.AddFireSmokeAt(points[i].x, points[i].y, SPLASH_FIRE_BASE - e / 3);
  }
}

}  // namespace

i32 SplashDamageAt(i32 strength, i32 radius, i64 r) {
  if (radius <= 0 || r >= radius) return 0;
  if (r <= 0) return strength;
  // Here 0 < r < radius, so left is at least 1 and below radius, and the result never exceeds
  // strength in size. For strength 100, radius 200 and r 50: 100 × 150² / 200² = 56.
  const i64 left = i64{radius} - r;
  const i64 a2 = i64{radius} * radius;
  // strength × left² fits 64 bits for any 32-bit strength and radius.
  const i64 product = static_cast<i64>(static_cast<__int128>(strength) * left * left / a2);
  return static_cast<i32>(product);
}

void ApplySplashDamageTo(CVXScriptClass& catapultClass, i32 x, i32 y, CVXScriptObj& object) {
  const bool unit = (object.dwFlags & MAPOBJ_UNIT) != 0;
  CVXBuilding* building = (object.dwFlags & MAPOBJ_BUILDING) ? ObjectCast<CVXBuilding>(&object) : nullptr;
  if (!unit && !building) return;
  if (building && !SplashMayHitBuilding(*building)) return;
  const i32 a = SplashClassInt(catapultClass.splashRadius);
  CVXScriptClass* victimClass = object.GetScriptClass();
  const i64 edge = victimClass ? SplashClassInt(victimClass->radius) : 0;
  // Distance counts from the object's edge: 120 units to the centre of an object of radius 30
  // gives r = 90. An impact inside the object makes r negative, which means full strength.
  const i64 r = i64{PointDistance({x, y}, object.GetPos())} - edge;
  if (r >= a) return;
  const i64 damage = SplashDamageAt(SplashClassInt(catapultClass.maxAttack), a, r);
  const i64 percent = g_AttackBonusTable.GetClassBonus(&catapultClass, victimClass);
  // Damage 56 at 150 percent gives 84. The clamp turns a negative product into 0 and keeps the
  // cast to i32 exact.
  const i64 amount = std::clamp<i64>(damage * percent / 100, 0, INT32_MAX);
  // A building's fire points are read before the blow: a building that
  // dies of it may be gone after.
  const THandle handle = object.handle;
  (void)object.Damage(static_cast<i32>(amount));
  if (!building) return;
  // The old pointer is only compared, not read, until the handle proves that the same building
  // still exists.
  if (auto* still = ObjectCast<CVXBuilding>(HandleGet(handle)); still == building) SplashSetFire(*building, x, y);
}

void ApplySplashDamage(CVXScriptClass& catapultClass, i32 x, i32 y) {
  if (!g_CurrentMap) return;
  const i32 reach =
      static_cast<i32>(std::min<i64>(i64{SplashClassInt(catapultClass.splashRadius)} + SPLASH_SEARCH_MARGIN, INT32_MAX));
  TMapObjList found;
  g_CurrentMap->FindObjectsInCircle(found, {x, y}, reach, MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr, -1);
  // By handle: a blow may erase an object (and others with it) at once.
  std::vector<THandle> handles;
  handles.reserve(found.size());
  for (CVXMapObj* object : found) {
    if (ObjectCast<CVXScriptObj>(object)) handles.push_back(object->handle);
  }
  for (THandle handle : handles) {
    if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle))) ApplySplashDamageTo(catapultClass, x, y, *object);
  }
}
