#pragma once

// Ghosts: units that drain the life of the enemy units around them, never
// below a fixed share of a victim's maximum health.

#include "game/objects/CVXUnit.h"

class CVXScriptClass;

// The ghost's death-magic step: thread 33, every 1000 time units.
inline constexpr u32 GHOST_THREAD_ID = 33;
inline constexpr u32 GHOST_STEP_DELAY = 1000;
// The mark a victim without one gets when it is hurt.
inline constexpr char GHOST_MARK_CLASS[] = "Death_Magic";
// The GamePlay keys and the values used when "data/Const.ini" lacks them.
inline constexpr char GHOST_MIN_HEALTH_KEY[] = "GhostMinHealthPercent";
inline constexpr char GHOST_DAMAGE_KEY[] = "GhostDamage";
inline constexpr i32 GHOST_DEFAULT_MIN_HEALTH_PERCENT = 50;
inline constexpr i32 GHOST_DEFAULT_DAMAGE = 20;

// The two values all ghosts share: the share of its maximum health below
// which no victim is taken, and the most one step takes from one victim.
struct TVXGhostConstants {
  i32 minHealthPercent = 0;
  i32 damage = 0;
};
// Read at every ghost's construction and Clone; a load reads a value that
// still holds 0.
extern TVXGhostConstants g_GhostConstants;
// Reads both values from the game's constants (a missing key: its default).
void ReadGhostConstants();

// The health a ghost's step takes from a victim: at most damage, never
// below minPercent of maxhealth (0 when the victim is at or below that).
i32 GhostDrainAmount(i32 health, i32 maxhealth, i32 minPercent, i32 damage);

// A unit that drains its enemies. Class number 60, factory row "CVXGhost",
// script type Ghost (37). Main thread only.
class CVXGhost : public CVXUnit {
  ZV_CLASS(CVXGhost, CVXUnit)

 public:
  // The blank object of a load.
  CVXGhost() = default;
  // The unit with the class, then the two shared values are read.
  explicit CVXGhost(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                    ThreadManager* timerManager = nullptr);
  // Every unit bound to the ghost's damage magic is freed.
  ~CVXGhost() override;

  // ---- virtual operations the ghost overrides, in slot order

  // The unit's record; then the shared values are read where they hold 0.
  void Persist(CVXPersistStream& stream) override;
  // 33 GhostThread; others as the unit.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXUnit::GetThreadCount() + 1; }
  // As the unit; ghosts do not eat; outside the editor the step starts
  // after 1000.
  void InitMaxScripts() override;
  // A new ghost of the same class (the shared values read), its
  // InitMaxScripts, then the unit's CopyStateTo.
  CVXMapObj* Clone() override;

  // ---- operations

  // One death-magic step: every vulnerable enemy unit within range that
  // answers to no other damage magic is bound to the ghost and drained; a
  // hidden ghost that hurt someone shows itself. Answers the victims hurt;
  // a template or dead ghost does nothing.
  i32 DeathMagicStep();

  // ---- virtual operations added by ghosts

  // Thread 33: the death-magic step, again after 1000 unless the ghost is a
  // template or dead (its record then ends).
  virtual void GhostThread(TVXThread& thread);
};

// Makes a ghost of a class (the factory row "CVXGhost").
CVXMapObj* MakeGhost(CVXScriptClass& scriptClass);
