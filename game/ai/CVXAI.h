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
  // The scriptable part.
  void Persist(CVXPersistStream& stream) override;

  std::vector<THandle> squads;
  std::vector<THandle> targets;
  i32 orderCount = 0;
  i32 stepCount = 0;
};

// One squad of an AI. Class number 63.
class TVXSquad : public CVXThreadable {
  ZV_CLASS(TVXSquad, CVXThreadable)

 public:
  TVXSquad() = default;
  // The threadable part.
  void Persist(CVXPersistStream& stream) override;

  ObjList members;
  i32 id = 0;
  THandle target = HANDLE_NONE;
};

// The factory rows of the classes above (61, 62, 63).
void RegisterAIClasses(CVXClassRegistry& registry);
