#pragma once
// The persistent objects of the AI, as far as the object model needs them:
// their class rows, blank objects for a load, their saved base parts and
// their destruction. The AI's own members, steps and saved fields come with
// the AI.

#include <map>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/script/CVXScriptable.h"
#include "game/queries/ObjList.h"

class CVXClassRegistry;

// The AI's thread ids and the order step's period.
inline constexpr u32 AI_ORDER_THREAD_ID = 1;
inline constexpr u32 AI_ORDER_DELAY = 500;
inline constexpr u32 SQUAD_THREAD_ID = 40;

// A player's army evaluation. Class number 61.
class CVXArmy : public CVXPersistent {
  ZV_CLASS(CVXArmy, CVXPersistent)

 public:
  CVXArmy() = default;
  // Nothing of its own is saved yet.
  void Persist(CVXPersistStream& stream) override;

  std::vector<THandle> units;
  std::map<i32, i32> strengths;
};

// The AI of one player. Class number 62.
class CVXAI : public CVXScriptable {
  ZV_CLASS(CVXAI, CVXScriptable)

 public:
  CVXAI() = default;
  CVXAI(ThreadManager* wheel, THandleKind handleKind) : CVXScriptable(wheel, handleKind, false) {}
  // The AI of a player (0-based) on the wheel, without a handle, hashed, with
  // one area record per GAIKA.
  CVXAI(ThreadManager* wheel, i32 player, u16 gaikaCount);
  // Starts the AI's threads.
  void Start();
  // The scriptable part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 1 runs the order step; the engine's reserved id is reported; every
  // other id is a script thread.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 1; }
  // One step of the order queue, again AI_ORDER_DELAY later. The queue itself
  // comes with the AI; until then the step only counts.
  virtual void OrderStep(TVXThread& thread);

  std::vector<THandle> squads;
  std::vector<THandle> targets;
  i32 orderCount = 0;
  i32 stepCount = 0;
  i32 Player = 0;
  // One entry per GAIKA of the map analysis.
  std::vector<u16> LAIKAs;
};

// One squad of an AI. Class number 63.
class TVXSquad : public CVXThreadable {
  ZV_CLASS(TVXSquad, CVXThreadable)

 public:
  TVXSquad() = default;
  TVXSquad(ThreadManager* wheel, THandleKind handleKind) : CVXThreadable(wheel, handleKind) {}
  // The threadable part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 40 runs the squad's update step; any other id is reported.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // The squad's update (the AI fills it in); until then it does nothing.
  virtual void UpdateStep(TVXThread& thread);

  ObjList members;
  i32 id = 0;
  THandle target = HANDLE_NONE;
};

// The factory rows of the classes above (61, 62, 63).
void RegisterAIClasses(CVXClassRegistry& registry);
