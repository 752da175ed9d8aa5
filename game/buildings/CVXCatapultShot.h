#pragma once

#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMapObj.h"

class CVXClassRegistry;

// The flight step of a catapult shot: the first 1 time unit after launch,
// then every CATAPULT_SHOT_STEP_INTERVAL, each CATAPULT_SHOT_STEP_LENGTH
// units of ground distance further.
inline constexpr u32 CATAPULT_SHOT_THREAD_ID = 51;
inline constexpr u32 CATAPULT_SHOT_FIRST_DELAY = 1;
inline constexpr u32 CATAPULT_SHOT_STEP_INTERVAL = 100;
inline constexpr float CATAPULT_SHOT_STEP_LENGTH = 10.0f;
// The sound of the explosion, heard when it is near the view.
inline constexpr char CATAPULT_SHOT_EXPLOSION_SOUND[] = "GuleExplosion";
// The view rectangle is widened by this much on every side for that test.
inline constexpr i32 CATAPULT_SHOT_SOUND_MARGIN = 1024;

// The flight of a catapult shot in plain numbers: the arc
// h(x) = a·x² + b·x + c over the ground distance x, from the start height c
// with the launch slope b, ending at the destination's ground height.
// Single precision, no fused operations: the same on every machine.
struct TVXShotArc {
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  float total = 0.0f;  // ground distance from start to destination
  TPoint start{0, 0};
  TPoint destination{0, 0};

  // c = start ground height + shot height, b = slope / 1000, total =
  // sqrt(dx² + dy²); a meets the destination's height. A shot without
  // distance (total 0) gets a = 0.
  static TVXShotArc Make(TPoint start, TPoint destination, float startGround, i32 shotHeight, float destGround,
                         i32 slopeThousandths);
  // a·x² + b·x + c.
  float Height(float x) const;
  // start × (1 − t) + destination × t with t = x / total, each coordinate
  // truncated toward zero; the destination when total is 0.
  TPoint PointAt(float x) const;
};

// A stone thrown by a catapult: flies its arc step by step with a shadow on
// the ground and a trail of marks, and explodes with splash damage at the
// destination. A map object of the catapult's projectile class on the
// game's synchronised manager. Class number 86.
class CVXCatapultShot : public CVXMapObj {
  ZV_CLASS(CVXCatapultShot, CVXMapObj)

 public:
  // The blank object of a load.
  CVXCatapultShot() = default;
  // From (x, y + shot height) to the destination, of the class named by the
  // catapult class's "projectile_class" (none without one); the shadow of
  // its "projectile_shadow" is made. manager null: the running game's
  // synchronised manager.
  CVXCatapultShot(i32 x, i32 y, i32 shotHeight, i32 destX, i32 destY, CVXScriptClass* catapultClass,
                  ThreadManager* timerManager = nullptr);
  // Destroys the shadow object.
  ~CVXCatapultShot() override;

  // Section "CatapultShot": the map object's part, the catapult class's name
  // (none when the registry does not know it), "Shadow", "A", "B", "C", "D"
  // (total), "X" (travelled), "Src", "Dest", "FireSteps". Numbers that are
  // not finite, a total below 0 or beyond 10^6, a travelled distance off
  // 0..total or points beyond 2^20 fail the load.
  void Persist(CVXPersistStream& stream) override;
  // 51 the flight step, 27 animation, 0x12345678 logs; others script threads.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 2; }
  // Placed at the start, animation 0 in place (looping), thread 51 after 1.
  void InitMaxScripts() override;
  // The map object's move without resync; the visible made once the shot
  // comes near the view; the shadow follows.
  void SetPosition(TPoint pos, bool redraw, bool animUpdate) override;
  // The flight animation starts again.
  void OnAnimFinished() override;
  // The visible at the map point, lifted by the arc's height.
  void UpdateVisibleAnim() override;
  // One step: a trail mark, 10 units further; at the end the explosion, and
  // the shot deletes itself (false then, true while it flies on).
  virtual bool FlightStep();

  const TVXShotArc& GetArc() const { return arc; }
  float GetTravelled() const { return travelled; }
  u8 GetFireSteps() const { return fireSteps; }
  THandle GetShadowHandle() const { return shadow; }
  CVXScriptClass* GetCatapultClass() const { return catapultClass; }

 private:
  // The explosion object, the sound near the view, the splash damage.
  void Explode();
  // Leaves a trail mark of the "projectile_fire" class under the shot.
  void DropTrailMark();
  // The shadow object the handle names, or null (gone, or not a plain map
  // object).
  CVXMapObj* ShadowObject() const;

  TVXShotArc arc;
  float travelled = 0.0f;
  u8 fireSteps = 0;
  THandle shadow = HANDLE_NONE;
  CVXScriptClass* catapultClass = nullptr;
};

// Registers CVXCatapultShot for loading.
void RegisterCatapultShotClasses(CVXClassRegistry& registry);
