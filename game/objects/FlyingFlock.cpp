// The flock's choices: direction angles and costs, the next point to fly to,
// landing points and spots, the nearest bird of the flock and the turn away
// from the map's edges. Every floating-point step here is a fixed sequence
// of double operations (our own sine, cosine and arcsine; the square root is
// exact), so each machine reaches the same whole numbers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/script/ScriptBuiltinFuncs.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/queries/QueryHooks.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The constants the flock's angles have always used (not quite pi).
constexpr double FLY_PI = 3.1415;
constexpr double FLY_TWO_PI = 6.283;
constexpr double FLY_DEGREES_PER_RADIAN = 57.297469361769856;
constexpr double FLY_CANDIDATE_RADIANS_PER_DEGREE = 0.017444444444444446;
constexpr double FLY_SCRIPT_RADIANS_PER_DEGREE = 0.01745277777777778;
constexpr double FLY_EDGE_TURN = 0.26179938779166667;
// Twelve candidate directions, 30 degrees apart.
constexpr i32 FLY_CANDIDATES = 12;
constexpr i32 FLY_CANDIDATE_STEP = 30;
constexpr i32 FLY_COST_START = 10000;
constexpr i32 FLY_COST_GOOD = 60;
constexpr i32 FLY_CROWD_RADIUS = 100;
constexpr i32 FLY_CROWD_COST = 50;
// Candidates up to this far share one gathering of the units around them.
constexpr i32 FLY_GATHER_REACH = 600;
// Landing near a flock member: five tries within 100 along each axis, at a
// distance of 50 to 200 ahead (cosine above 0.57).
constexpr i32 FLY_LANDING_TRIES = 5;
constexpr i32 FLY_LANDING_SPREAD = 100;
constexpr i32 FLY_LANDING_NEAR = 50;
constexpr i32 FLY_LANDING_FAR = 200;
constexpr i32 FLY_AHEAD_COS = 57;
constexpr i32 FLY_LANDING_CELL_HALF = 32;
constexpr u32 FLY_WATER_TERRAIN = 13;
// What a default sight query leaves out of the sight.
constexpr i64 FLY_SIGHT_MARGIN = 100;

// Arcsine of x in [0, 1] by the classic rational approximation around 0 and
// the half-angle form near 1.
double FlyAsin(double x) {
  constexpr double pio2Hi = 1.57079632679489655800e+00;
  constexpr double pio2Lo = 6.12323399573676603587e-17;
  constexpr double pio4Hi = 7.85398163397448278999e-01;
  constexpr double pS0 = 1.66666666666666657415e-01;
  constexpr double pS1 = -3.25565818622400915405e-01;
  constexpr double pS2 = 2.01212532134862925881e-01;
  constexpr double pS3 = -4.00555345006794114027e-02;
  constexpr double pS4 = 7.91534994289814532176e-04;
  constexpr double pS5 = 3.47933107596021167570e-05;
  constexpr double qS1 = -2.40339491173441421878e+00;
  constexpr double qS2 = 2.02094576023350569471e+00;
  constexpr double qS3 = -6.88283971605453293030e-01;
  constexpr double qS4 = 7.70381505559019352791e-02;
  if (!(x > 0.0)) return 0.0;
  if (x >= 1.0) return pio2Hi + pio2Lo;
  auto ratio = [&](double t) {
    const double p = t * (pS0 + t * (pS1 + t * (pS2 + t * (pS3 + t * (pS4 + t * pS5)))));
    const double q = 1.0 + t * (qS1 + t * (qS2 + t * (qS3 + t * qS4)));
    return p / q;
  };
  if (x < 0.5) return x + x * ratio(x * x);
  const double t = (1.0 - x) * 0.5;
  const double r = ratio(t);
  const double s = std::sqrt(t);
  if (x >= 0.975) return pio2Hi - (2.0 * (s + s * r) - pio2Lo);
  // s split into a head with a short mantissa and the rest, for accuracy.
  u64 bits;
  std::memcpy(&bits, &s, sizeof bits);
  bits &= 0xFFFFFFFF00000000ull;
  double w;
  std::memcpy(&w, &bits, sizeof w);
  const double c = (t - w * w) / (s + w);
  const double p = 2.0 * s * r - (pio2Lo - 2.0 * c);
  const double q = pio4Hi - 2.0 * w;
  return pio4Hi - (p - q);
}

// The integer length of a vector (floor of the square root), in 64 bits.
i32 FlyLength(i64 x, i64 y) {
  const u64 squared = static_cast<u64>(x * x) + static_cast<u64>(y * y);
  return static_cast<i32>(ISqrt64(squared));
}

i32 FlyClampToInt(i64 value) { return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX)); }

TPoint FlyOffset(TPoint p, i64 dx, i64 dy) { return {FlyClampToInt(p.x + dx), FlyClampToInt(p.y + dy)}; }

// Two synchronised draws in [-j, j] (a negative j counts as its size): the
// first moves y, the second x.
TPoint FlySpread(i32 j) {
  const i32 size = j < 0 ? (j == INT32_MIN ? INT32_MAX : -j) : j;
  const i32 r1 = g_CmdGame->SyncRange(-size, size);
  const i32 r2 = g_CmdGame->SyncRange(-size, size);
  return {r2, r1};
}

// The turn from `fromAngle` to w's angle, 0..180 degrees.
i32 FlyTurn(i32 fromAngle, TPoint w) {
  i32 d = GetVectorAngle(w.x, w.y) - fromAngle;
  if (d < 0) d += 360;
  if (d > 180) d = 360 - d;
  return d;
}

// The turn plus the crowd of units within 100 of pos + w.
i32 FlyCostFrom(i32 fromAngle, TPoint pos, TPoint w) {
  const i32 d = FlyTurn(fromAngle, w);
  if (!g_CurrentMap) return d;
  const TPoint at = FlyOffset(pos, w.x, w.y);
  i32 crowd = 0;
  g_CurrentMap->VisitObjectsInArea(TCircleArea(at.x, at.y, FLY_CROWD_RADIUS), MAPOBJ_UNIT, [&](CVXMapObj*) {
    ++crowd;
    return true;
  });
  return d + FLY_CROWD_COST * crowd;
}

// The positions of the units a crowd test around any point within `reach`
// of pos can count, gathered in one walk of the map's cells.
std::vector<TPoint> FlyGatherUnits(TPoint pos, i32 reach) {
  std::vector<TPoint> found;
  g_CurrentMap->VisitObjectsInArea(TCircleArea(pos.x, pos.y, reach + FLY_CROWD_RADIUS + 1), MAPOBJ_UNIT,
                                   [&](CVXMapObj* object) {
                                     found.push_back(object->Pos);
                                     return true;
                                   });
  return found;
}

// The crowd at a point counted among gathered positions (edges included,
// as the map's circle counts them).
i32 FlyCrowdAmong(const std::vector<TPoint>& units, TPoint at) {
  constexpr i64 radiusSq = i64{FLY_CROWD_RADIUS} * FLY_CROWD_RADIUS;
  i32 crowd = 0;
  for (const TPoint& p : units) {
    const i64 dx = i64{p.x} - at.x, dy = i64{p.y} - at.y;
    crowd += dx * dx + dy * dy <= radiusSq ? 1 : 0;
  }
  return crowd;
}

bool FlyInAir(CVXMapObj& object) {
  const auto* unit = ObjectCast<CVXUnit>(&object);
  return unit && unit->HasFlag(UNITFLAG_IN_AIR);
}

bool FlyInBounds(const TRect& bounds, i64 x, i64 y) {
  return x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom;
}

TPoint FlyQuarterTurn(TPoint p) { return {FlyClampToInt(-i64{p.y}), p.x}; }

// A flock member a bird may follow: flying a step in the air.
bool FlyFollowable(CVXMapObj& object) { return !object.IsAnimDone() && FlyInAir(object); }

}  // namespace

// ------------------------------------------------------------ arithmetic

i32 GetVectorAngle(i32 x, i32 y) {
  const double dx = x;
  const double dy = y;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r < 0.0001) return 0;
  const double s = FlyAsin(std::min(1.0, std::fabs(dy) / r));
  double angle = 0.0;
  if (x >= 0) {
    angle = y >= 0 ? s : FLY_TWO_PI - s;
  } else {
    angle = y >= 0 ? FLY_PI - s : FLY_PI + s;
  }
  return ScriptFloatToInt(angle * FLY_DEGREES_PER_RADIAN);
}

i32 CosPercent(TPoint a, TPoint b) {
  const i64 dot = i64{a.x} * b.x + i64{a.y} * b.y;
  i64 lengths = i64{FlyLength(a.x, a.y)} * FlyLength(b.x, b.y);
  if (lengths == 0) lengths = 1;
  return FlyClampToInt(dot * 100 / lengths);
}

TPoint ScaleVector(TPoint v, i32 length, TPoint zero) {
  const i32 l = FlyLength(v.x, v.y);
  if (l == 0) return zero;
  return {FlyClampToInt(i64{length} * v.x / l), FlyClampToInt(i64{length} * v.y / l)};
}

TPoint GetDirByAngle(i32 degrees) {
  double sine = 0.0;
  double cosine = 0.0;
  ScriptSinCos(degrees * FLY_SCRIPT_RADIANS_PER_DEGREE, sine, cosine);
  return {ScriptFloatToInt(100.0 * cosine), ScriptFloatToInt(100.0 * sine)};
}

i32 FlyDirectionCost(const CVXMapObj& unit, TPoint w) {
  const TPoint dir = unit.GetDirection();
  return FlyCostFrom(GetVectorAngle(dir.x, dir.y), unit.Pos, w);
}

bool IsLandingSpot(const CVXMapObj& object, TPoint p) {
  if (!g_CurrentMap) return false;
  const TRect& bounds = g_CurrentMap->GetBounds();
  const i64 cx = i64{p.x} + FLY_LANDING_CELL_HALF, cy = i64{p.y} + FLY_LANDING_CELL_HALF;
  if (!FlyInBounds(bounds, cx, cy) || !FlyInBounds(bounds, p.x, p.y)) return false;
  const bool water = g_CurrentMap->GetTerrain().GetTypeAt(static_cast<i32>(cx), static_cast<i32>(cy)) ==
                     FLY_WATER_TERRAIN;
  // A class that leaves "water_unit" out lands on land.
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  const i32 waterUnit = scriptClass && scriptClass->waterUnit != CLASS_INT_UNSET ? scriptClass->waterUnit : 0;
  if (waterUnit != (water ? 1 : 0)) return false;
  return !g_CurrentMap->IsPassBlocked(p.x, p.y);
}

// ------------------------------------------------------------ the flock

template <class TVisit>
void CVXFlyingUnit::VisitFlock(TVisit&& visit, bool (*first)(CVXMapObj& object)) {
  if (!ScriptClass) return;
  const i64 seen = g_QueryKinds->GetSight(this);
  const i32 radius = static_cast<i32>(std::max<i64>(seen - FLY_SIGHT_MARGIN, INT32_MIN));
  VisitObjsInSight(*this, TVXClassList{ScriptClass}, radius, false, visit, first);
}

TPoint CVXFlyingUnit::PickFlyingPoint(i32 distance) {
  // The first flock member flying a step gives the direction.
  bool following = false;
  TPoint v{0, 0};
  // The member's own test runs before the flock's: in a resting flock it
  // refuses every bird at the cost of a flag or two.
  VisitFlock(
      [&](CVXMapObj* other) {
        v = other->GetDirection();
        following = true;
        return false;
      },
      FlyFollowable);
  if (!following) {
    // When every direction is crowded v stays (0, 0): the bird flies along (0, g).
    const i32 fromAngle = GetVectorAngle(DirX, DirY);
    // Near candidates share one walk of the map's cells for their crowds.
    const bool gather = g_CurrentMap && distance >= -FLY_GATHER_REACH && distance <= FLY_GATHER_REACH;
    const std::vector<TPoint> units = gather ? FlyGatherUnits(Pos, std::abs(distance)) : std::vector<TPoint>{};
    i32 best = FLY_COST_START;
    for (i32 k = 0; k < FLY_CANDIDATES; ++k) {
      double sine = 0.0;
      double cosine = 0.0;
      ScriptSinCos(k * FLY_CANDIDATE_STEP * FLY_CANDIDATE_RADIANS_PER_DEGREE, sine, cosine);
      const TPoint w{ScriptFloatToInt(distance * cosine), ScriptFloatToInt(distance * sine)};
      const i32 cost = gather ? FlyTurn(fromAngle, w) + FLY_CROWD_COST * FlyCrowdAmong(units, FlyOffset(Pos, w.x, w.y))
                              : FlyCostFrom(fromAngle, Pos, w);
      if (cost >= best) continue;
      v = w;
      best = cost;
      if (cost < FLY_COST_GOOD) break;
    }
  }
  v = ScaleVector(v, distance, {0, distance});
  const TPoint spread = FlySpread(distance / 5);
  return FlyOffset(Pos, i64{v.x} + spread.x, i64{v.y} + spread.y);
}

TPoint CVXFlyingUnit::PickLandingPoint(i32 distance) {
  const TPoint p = Pos;
  const TPoint dir{DirX, DirY};
  i32 ahead = 0;
  bool found = false;
  TPoint chosen = g_NoPoint;
  VisitFlock([&](CVXMapObj* other) {
    const TPoint at = other->Pos;
    if (CosPercent(FlyOffset(at, -i64{p.x}, -i64{p.y}), dir) > FLY_AHEAD_COS) ++ahead;
    const auto* flying = ObjectCast<CVXFlyingUnit>(other);
    const bool landing = flying && flying->targetonground != 0;
    if (FlyInAir(*other) && !landing) return true;
    found = true;
    for (i32 attempt = 0; attempt < FLY_LANDING_TRIES; ++attempt) {
      const TPoint spread = FlySpread(FLY_LANDING_SPREAD);
      const TPoint spot = FlyOffset(at, spread.x, spread.y);
      const TPoint toSpot = FlyOffset(spot, -i64{p.x}, -i64{p.y});
      const i32 length = FlyLength(toSpot.x, toSpot.y);
      if (IsLandingSpot(*other, spot) && length >= FLY_LANDING_NEAR && length <= FLY_LANDING_FAR &&
          CosPercent(toSpot, dir) > FLY_AHEAD_COS) {
        chosen = spot;
        return false;
      }
    }
    return true;
  });
  if (chosen != g_NoPoint) return chosen;
  // Not alone while the flock lands, has landed or flies ahead, but for one
  // time in six.
  if ((found || ahead > 0) && g_CmdGame->SyncRange(0, 5) != 0) return g_NoPoint;
  const TPoint v = ScaleVector(dir, distance, {0, distance});
  const TPoint spread = FlySpread(distance / 5);
  const TPoint spot = FlyOffset(p, i64{v.x} + spread.x, i64{v.y} + spread.y);
  return IsLandingSpot(*this, spot) ? spot : g_NoPoint;
}

CVXMapObj* CVXFlyingUnit::FindNearBird() {
  if (!g_CurrentMap) return nullptr;
  CVXMapObj* found = nullptr;
  g_CurrentMap->VisitObjectsInArea(TCircleArea(Pos.x, Pos.y, FLYING_NEAR_BIRD_RADIUS), 0xFFFFFFFFu,
                                   [&](CVXMapObj* other) {
                                     if (other == this || other->GetScriptClass() != ScriptClass) return true;
                                     found = other;
                                     return false;
                                   });
  return found;
}

void CVXFlyingUnit::AdjustFlyDir(TPoint& v) const {
  if (!g_CurrentMap) return;
  const TRect& b = g_CurrentMap->GetBounds();
  const i64 x = Pos.x, y = Pos.y;
  const i64 left = i64{b.left} + FLYING_EDGE_MARGIN, right = i64{b.right} - FLYING_EDGE_MARGIN;
  const i64 top = i64{b.top} + FLYING_EDGE_MARGIN, bottom = i64{b.bottom} - FLYING_EDGE_MARGIN;
  if (left <= x && x <= right && top <= y && y <= bottom) return;
  // The near edge, right or left before bottom or top; turned k quarters the
  // map's inside lies towards +y.
  const i32 k = x > right ? 3 : x < left ? 1 : y > bottom ? 2 : 0;
  TPoint d{DirX, DirY};
  TPoint turned = v;
  for (i32 i = 0; i < k; ++i) {
    d = FlyQuarterTurn(d);
    turned = FlyQuarterTurn(turned);
  }
  if (turned.y > 0) return;
  const double theta = d.x > 0 ? -FLY_EDGE_TURN : FLY_EDGE_TURN;
  double sine = 0.0;
  double cosine = 0.0;
  ScriptSinCos(theta, sine, cosine);
  const double dx = d.x;
  const double dy = d.y;
  const TPoint t{ScriptFloatToInt(dx * cosine + dy * sine), ScriptFloatToInt(dy * cosine - dx * sine)};
  if (t.y > 0 || (d.x > 0 && t.x > turned.x) || (d.x <= 0 && t.x < turned.x)) turned = t;
  for (i32 i = 0; i < (4 - k) % 4; ++i) turned = FlyQuarterTurn(turned);
  v = turned;
}
