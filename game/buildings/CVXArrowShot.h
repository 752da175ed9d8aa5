#pragma once

#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMapObj.h"
#include "game/objects/CombatSeams.h"

class CVXClassRegistry;
class CVXScriptObj;

// Arrow threads: 225 shows the arrow after ARROW_SHOW_DELAY, 255 is the
// height step of an arrow at a flying target, every ARROW_HEIGHT_DELAY.
inline constexpr u32 ARROW_SHOW_THREAD_ID = 225;
inline constexpr u32 ARROW_HEIGHT_THREAD_ID = 255;
inline constexpr u32 ARROW_SHOW_DELAY = 200;
inline constexpr u32 ARROW_HEIGHT_DELAY = 50;
// An arrow at a building aims within this many units of the destination on
// each axis.
inline constexpr i32 ARROW_BUILDING_SPREAD = 50;
// A hit building's fire and smoke at the destination rises by this much.
inline constexpr i32 ARROW_BUILDING_FIRE = 5;
// Layers of an arrow drawn deeper than this (in magnitude) follow the
// flying target's height.
inline constexpr i32 ARROW_HEIGHT_LAYER_DEPTH = 800;
// The hero hit chance in percent while "ArcherAgainstHeroChance" is missing.
inline constexpr i32 ARROW_HERO_CHANCE_DEFAULT = 100;

// "ArcherAgainstHeroChance" of the GamePlay section, read at the first call
// of the process and kept (out of 0..100 logged and clamped).
i32 GetArcherAgainstHeroChance();
// Forgets the read value so the next call reads again (tests, new data).
void ResetArcherAgainstHeroChance();

// An arrow or sling stone in flight: a map object of the shooter's
// projectile class on the game's synchronised manager, whose damage is fixed
// at launch and applied when its flight animation ends. Class number 36.
class CVXArrowShot : public CVXMapObj {
  ZV_CLASS(CVXArrowShot, CVXMapObj)

 public:
  // The blank object of a load.
  CVXArrowShot() = default;
  // Shooter (a unit or a building) and target; the damage from the blow
  // formula, the training flag, the player (-1 unless both are units), the
  // flying target's height; placed at the start. manager null: the running
  // game's synchronised manager.
  CVXArrowShot(CVXScriptClass* projectileClass, CVXScriptObj& shooter, CVXScriptObj& target, i32 startX, i32 startY,
               i32 destX, i32 destY, ThreadManager* timerManager = nullptr);
  ~CVXArrowShot() override;

  // Section "ArrowShot": the map object's part, then tag "properties" with
  // "targethandle", "archerhandle", "draw_it", "damage", "train", "player",
  // "srcx", "srcy", "destx", "desty", "targetz".
  void Persist(CVXPersistStream& stream) override;
  // 27 animation, 225 show, 255 height step; 0x12345678 logs; other ids are
  // script threads.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 3; }
  // The launch: the aim point (a building target: shifted by two draws of
  // the synchronised generator), the flight animation (a third draw picks
  // animation 2 or 0), thread 255 or 225.
  void InitMaxScripts() override;
  // The hit (or miss) when the flight ends; the arrow deletes itself.
  void OnAnimFinished() override;
  // The map object's update, the height step, shown or hidden.
  void UpdateVisibleAnim() override;

  // The hit without the arrow's end: hero chance, fire on a building,
  // training floor, statistics, damage, kill experience and kill scripts,
  // the shooter's curse lifted. True when the arrow hit.
  bool Hit();

  THandle GetTargetHandle() const { return targetHandle; }
  THandle GetArcherHandle() const { return archerHandle; }
  i32 GetDamage() const { return damage; }
  TPoint GetStart() const { return start; }
  TPoint GetDestination() const { return destination; }
  // The point the flight animation moves to (the destination, or shifted at
  // a building); set by the launch.
  TPoint GetAimPoint() const { return aimPoint; }
  bool IsTraining() const { return training != 0; }
  bool IsShown() const { return shown != 0; }
  i32 GetPlayer() const { return player; }
  i32 GetTargetHeight() const { return targetHeight; }

 private:
  // Offsets the deep layers of the visible by the flying target's height
  // over the flight so far.
  void HeightStep();

  THandle targetHandle = HANDLE_NONE;
  THandle archerHandle = HANDLE_NONE;
  i32 damage = 0;
  TPoint start{0, 0};
  TPoint destination{0, 0};
  i32 training = 0;
  i32 shown = 0;
  i32 player = -1;
  i32 targetHeight = -1;
  // Not saved: the flight animation keeps its own end point.
  TPoint aimPoint{0, 0};
};

// The units' shots: an arrow of the projectile class from the shooter at the
// target, from the launch point to the impact point, launched at once.
class CVXArrowLauncher : public IVXShotLauncher {
 public:
  bool LaunchShot(CVXScriptClass& projectileClass, CVXUnit& shooter, CVXScriptObj& target, TPoint launch,
                  TPoint impact) override;
};

// Registers CVXArrowShot for loading.
void RegisterArrowShotClasses(CVXClassRegistry& registry);
