#pragma once

// Flying units: units that rise from the ground, fly at a height and land
// again (birds that flock together). The unit (CVXFlyingUnit.cpp), the
// flock's choices (FlyingFlock.cpp) and the script functions of the type
// Flying with a few general direction and terrain functions
// (FlyingNatives.cpp).

#include <memory>

#include "game/objects/CVXUnit.h"

class CScriptVM;
class CVXClassFactoryRegistration;
class CVXClassRegistry;

// The height refresh of the drawn body.
inline constexpr u32 FLYING_HEIGHT_THREAD_ID = 256;
inline constexpr u32 FLYING_HEIGHT_DELAY = 50;
// What a flight step accepts as its target height (-1: the ground under the
// destination).
inline constexpr i32 FLYING_Z_GROUND = -1;
inline constexpr i32 FLYING_Z_MAX = 1024;
// The visible of a flying unit updates at least this often while it moves.
inline constexpr i32 FLYING_VISIBLE_STEP = 40;
// Above this height over the ground the air set of draw depths applies.
inline constexpr i32 FLYING_AIR_HEIGHT = 10;
// Draw depths of the visible's own entry, the body (layer 0) and the shadow
// (layer 1): on the ground and in the air.
inline constexpr i32 FLYING_DEPTH_OWN_GROUND = 850;
inline constexpr i32 FLYING_DEPTH_BODY_GROUND = 1000;
inline constexpr i32 FLYING_DEPTH_SHADOW_GROUND = 800;
inline constexpr i32 FLYING_DEPTH_OWN_AIR = 1025;
inline constexpr i32 FLYING_DEPTH_BODY_AIR = 1050;
inline constexpr i32 FLYING_DEPTH_SHADOW_AIR = 1010;
// The flock's search radius around a bird.
inline constexpr i32 FLYING_NEAR_BIRD_RADIUS = 2048;
// How far from the map's edges a bird starts turning inwards.
inline constexpr i32 FLYING_EDGE_MARGIN = 800;

// A unit that flies. Class number 82, factory row "CVXFlyingUnit", script
// type Flying (46). While a flight step runs (an animation started by
// StartFlightStep) the unit moves on the ground plane and its height runs
// linearly from z to targetz. Main thread only.
class CVXFlyingUnit : public CVXUnit {
  ZV_CLASS(CVXFlyingUnit, CVXUnit)

 public:
  // The blank object of a load: its heights come from the stream.
  CVXFlyingUnit();
  // The unit; a class with "initial_z" starts in the air at that height,
  // landing with its first animation's end.
  explicit CVXFlyingUnit(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                         ThreadManager* timerManager = nullptr);
  ~CVXFlyingUnit() override;

  // ---- virtual operations of the unit a flying unit overrides

  // The unit's section, then "z", "targetz" and "targetonground". A load
  // whose thread table holds an id the unit does not own is refused
  // (INVALIDFORMAT).
  void Persist(CVXPersistStream& stream) override;
  // 256 the height refresh; others as the unit.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXUnit::GetThreadCount() + 1; }
  // As the unit, then the height refresh after 50 (in the editor too).
  void InitMaxScripts() override;
  // A new flying unit of the class with this unit's state and heights.
  CVXMapObj* Clone() override;
  // The step's end (landing or arrival at the target height), then as the unit.
  void OnAnimFinished() override;
  // As the unit, then the drawn height and the draw depths.
  void UpdateVisibleAnim() override;

  // ---- flight

  bool IsInAir() const { return HasFlag(UNITFLAG_IN_AIR) != 0; }
  bool IsLanding() const { return IsInAir() && targetonground != 0; }
  // The current height: the terrain under the drawn position on the ground;
  // in the air z, or between z and targetz while an animation runs.
  i32 GetZ() const;
  // Starts one flight step of the animation to dest (clamped to the map)
  // ending at height targetHeight (FLYING_Z_GROUND: landing on the ground
  // there). Answers the time until the step ends; the caller has checked
  // the animation and the height.
  u32 StartFlightStep(i32 anim, TPoint dest, i32 targetHeight);
  // Applies the end of the running step when its time has come but its
  // animation has not yet reported it (a script woken at the step's end
  // runs before the animation's own end in the same tick).
  void ApplyDueStepEnd();
  // The body layers raised by the height, the shadow left on the ground.
  void UpdateLayerOffsets();
  // The height refresh of thread 256.
  void OnHeightThread();

  // ---- the flock (FlyingFlock.cpp)

  // The next point to fly to at about distance g: along a flying flock
  // member, else the cheapest of twelve directions; a random spread of g / 5.
  TPoint PickFlyingPoint(i32 distance);
  // A landing point near a landed or landing flock member, or g ahead of
  // the unit; (-1, -1) when the unit should not land now.
  TPoint PickLandingPoint(i32 distance);
  // The first other unit of the same class within 2048, in the walk of the
  // map's cells; null when none.
  CVXMapObj* FindNearBird();
  // Turns the direction v away from a near map edge (nothing in the middle).
  void AdjustFlyDir(TPoint& v) const;

  i32 z = 0;               // height at the running step's start, or of the flight
  i32 targetz = 0;         // height at the running (or last) step's end
  i32 targetonground = 1;  // the running (or last) step ends on the ground

 private:
  // The step's end: landed (flag cleared) or at the target height.
  void ApplyStepEnd();
  // The draw depths of the visible's own entry and its first two layers.
  void SetDrawDepths(i32 own, i32 body, i32 shadow);
  // Visits the flock as the unit's sight query for its class would list it
  // now (within sight - 100, in the map's cell order); visit answers false
  // to stop. Scanned at each pick: a loaded game holds no query results.
  // A non-null first test passes over the members it refuses before the
  // query's own tests (a pure test visit would make anyway).
  template <class TVisit>
  void VisitFlock(TVisit&& visit, bool (*first)(CVXMapObj& object) = nullptr);
};

// Whether a unit of the object's class may land at the point: inside the
// map, on water exactly when the class is a water unit, passable.
bool IsLandingSpot(const CVXMapObj& object, TPoint p);
// The direction angle of a vector in whole degrees 0..359, measured from the
// x axis towards y; 0 for (0, 0). The same on every machine.
i32 GetVectorAngle(i32 x, i32 y);
// (a . b) * 100 / (|a| |b|) in integers; the lengths' product 0 counts as 1.
i32 CosPercent(TPoint a, TPoint b);
// The cost of flying along w: the turn from the unit's direction in degrees
// plus 50 for each unit within 100 of the point reached.
i32 FlyDirectionCost(const CVXMapObj& unit, TPoint w);
// (length * v.x / L, length * v.y / L) with L the integer length of v in 32
// bits; zero answers when L is 0.
TPoint ScaleVector(TPoint v, i32 length, TPoint zero);
// (100 cos a, 100 sin a) of an angle in degrees, truncated.
TPoint GetDirByAngle(i32 degrees);

// Makes a flying unit of a class (the factory row "CVXFlyingUnit").
CVXMapObj* MakeFlyingUnit(CVXScriptClass& scriptClass);
// Registers CVXFlyingUnit under its class number (82).
void RegisterFlyingClasses(CVXClassRegistry& registry);

// The flying units' block of services: their class factory's row, held by
// the script objects' services from their start to their end.
class CVXFlyingServices {
 public:
  CVXFlyingServices();
  ~CVXFlyingServices();
  CVXFlyingServices(const CVXFlyingServices&) = delete;
  CVXFlyingServices& operator=(const CVXFlyingServices&) = delete;

 private:
  std::unique_ptr<CVXClassFactoryRegistration> factory;
};
std::unique_ptr<CVXFlyingServices> MakeFlyingServices();

// The script functions of the type Flying and the general ones that come
// with them (the game's registrar slot "flying unit functions"). Answers 0;
// registration errors land in the tables' state.
i32 RegisterFlyingBindings(CScriptVM& vm);
