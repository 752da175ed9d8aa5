#pragma once

#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/base/Random.h"
#include "zovm/base/SeamServices.h"

class CVXMap;

// The timed thread of the water steps.
inline constexpr u32 WATER_STEPS_THREAD_ID = 66;
// Ripples placed per step at most.
inline constexpr u32 WATER_STEPS_PER_STEP = 20;
// The step period is this divided by the game speed.
inline constexpr u32 WATER_STEPS_PERIOD = 350000;
// How long a ripple whose entity has no animation 0 stays.
inline constexpr u32 WATER_STEP_DEFAULT_LIFE = 1000;
// The script class of the ripples.
inline constexpr char WATER_STEPS_CLASS[] = "Watersteps";

// Whether a ripple may lie at (x, y): (x + 32, y + 32) inside the map (edges
// included) on medium water, and not at the edge of its water cell next to
// another terrain.
bool IsWaterStepPoint(CVXMap& map, i32 x, i32 y);

// A ripple: a map object of the "Watersteps" class, made by the class
// registry, with a local handle on the real-time manager. It plays its entity's animation 0 once. It stays
// out of the map's cells and never feeds the position hash, so nothing the
// simulation scans or hashes can see it.
class CVXWaterStep : public CVXMapObj {
  ZV_CLASS(CVXWaterStep, CVXMapObj)

 public:
  CVXWaterStep(CVXScriptClass* scriptClass, ThreadManager* timerManager);

  // Moves the ripple and its visible; no cell link.
  void SetPosition(TPoint pos, bool redraw, bool animUpdate) override;
  // Starts animation 0 and answers the time the ripple ends.
  u32 Play();
};

// What the water steps ask of the game objects.
class IVXWaterStepQueries {
 public:
  virtual ~IVXWaterStepQueries() = default;
  // Whether a unit leaves no ripples (its script class switches them off, or
  // its unit flags say so). Default: every unit leaves them.
  virtual bool NoWaterSteps(CVXMapObj& unit) {
    (void)unit;
    return false;
  }
};
extern TService<IVXWaterStepQueries> g_WaterStepQueries;

// Every so often, places ripples under up to 20 units that walk through
// medium water in the view. Runs on the game's real-time manager, draws
// with its own random generator and makes local objects only: with or
// without it the simulation runs the same. Not persistent.
class CVXWaterSteps : public CVXThreadable {
 public:
  explicit CVXWaterSteps(ThreadManager* timerManager, u32 seed = 0x5EED);
  // Kills the thread and deletes the ripples.
  ~CVXWaterSteps() override;

  // Clears the schedule; outside the editor the first step runs at once.
  void Start();
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  // The units that may get a ripple now, in z-bin order: a unit once for
  // each layer of its entity.
  std::vector<CVXMapObj*> CollectCandidates() const;
  // One step: old ripples go, new ones are placed. False when the registry
  // makes no object of the ripple class (the steps then end).
  bool Step();
  // A ripple: an object of the "Watersteps" class of the script class
  // registry, local to this manager; null when the class is missing or no
  // engine class makes its objects.
  std::unique_ptr<CVXWaterStep> InstantiateRipple();

  u32 GetRippleCount() const { return static_cast<u32>(ripples.size()); }
  const CVXWaterStep& GetRipple(u32 i) const { return *ripples[i].object; }

  // The game's speed (the step period is 350000 / speed).
  i32 gameSpeed = 1000;

 private:
  struct TRipple {
    std::unique_ptr<CVXWaterStep> object;
    u32 endTime = 0;
  };
  void DropFinishedRipples();

  CLcgRandom random;
  std::vector<TRipple> ripples;
};
