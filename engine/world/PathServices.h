#pragma once

// What the paths, the pathfinders and the destination locks call of the game
// objects above the world: units, formations and gates. The game fills these
// in at start-up; the world never includes its folders. Each hook may be
// null, and the world then takes the plain answer given beside it (every
// object alive, no formations, no gates, no randomness).

#include <vector>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"

class CVXClassRegistry;
class CVXMapObj;
class CVXPathRetry;

// A formation as the paths read it (a hero's army moving together). The
// game's formation object implements it.
class CVXFormObj {
 public:
  virtual ~CVXFormObj() = default;

  virtual TPoint GetPos() = 0;
  virtual i32 GetRadius() = 0;
  // True without a sample path or when it is complete.
  virtual bool IsPathReady() = 0;
  // The current sample point of a slot owner.
  virtual TPoint GetSamplePoint(CVXMapObj& unit) = 0;
  virtual void UpdateMinSpeed(bool flag) = 0;
  // False when the sample path is finished.
  virtual bool CreateNextSample() = 0;
  virtual CVXMapObj* GetLeader() = 0;
  virtual i32 GetSampleNum() = 0;
  virtual i32 GetSampleEnd() = 0;
  virtual bool HasSample() = 0;
  // The speed pair (p, q).
  virtual void GetSpeed(i32& p, i32& q) = 0;
  // The direction units take at the end.
  virtual TPoint GetDirection() = 0;
  // The handle of the gate in the formation's way (0 none).
  virtual THandle GetGateInWay() = 0;
  virtual void SetGateInWay(THandle gate) = 0;
};

// A unit's place in its formation.
struct TFormationSlot {
  CVXFormObj* formation = nullptr;
  TPoint point{0, 0};
};

// The calls into units and the game.
struct TPathHooks {
  // "health" of a script object (0 dead). Null: every object lives.
  i32 (*getHealth)(CVXMapObj& object) = nullptr;
  // The unit's movement path, or null. Null hook: no unit has one.
  CVXPathRetry* (*getMovementPath)(CVXMapObj& unit) = nullptr;
  // The unit's formation slot record (formation null when in none).
  TFormationSlot (*getFormationSlot)(CVXMapObj& unit) = nullptr;
  // The formation word (0xFFFF in no formation) and the squad size (0 none).
  u32 (*getFormationWord)(CVXMapObj& unit) = nullptr;
  u32 (*getSquadSize)(CVXMapObj& unit) = nullptr;
  // Step length and step time of the unit's movement animation. Null: 0 and 1.
  i32 (*getStepSize)(CVXMapObj& unit) = nullptr;
  u32 (*getStepTime)(CVXMapObj& unit) = nullptr;
  // The game's synchronised random number in [low, high]. Null: low.
  i32 (*syncRandom)(i32 low, i32 high) = nullptr;
  // Whether the players of two objects are allied (relation bit 0). Null: allied.
  bool (*isAllied)(CVXMapObj& a, CVXMapObj& b) = nullptr;
  // The mover is marked for script debugging.
  bool (*isDebugMarked)(CVXMapObj& object) = nullptr;
  // A line on the game's console.
  void (*consolePrint)(const char* text) = nullptr;
  // The AI learns where a unit is heading.
  void (*aiOnPathSet)(CVXMapObj& unit, TPoint destination) = nullptr;
  // Script objects' map position (a unit in a holder gives the holder's). Null: Pos.
  TPoint (*getMapPos)(CVXMapObj& object) = nullptr;
  // A formation member whose way through a gate parts from its leader's drops
  // all its commands and leaves its hero. Null: nothing happens.
  void (*leaveFormation)(CVXMapObj& unit) = nullptr;
  // Clears unit flags (the formation step clears 0x10000 before a closed gate).
  void (*clearUnitFlags)(CVXMapObj& unit, u32 flags) = nullptr;
};

// A gate as the paths read it; the game's gate building answers these.
struct TGateHooks {
  // Every gate of the map, in the map's order.
  void (*getGates)(std::vector<CVXMapObj*>& out) = nullptr;
  // True for an object that is a gate.
  bool (*isGate)(CVXMapObj& object) = nullptr;
  TPoint (*getPassPointA)(CVXMapObj& gate) = nullptr;
  TPoint (*getPassPointB)(CVXMapObj& gate) = nullptr;
  bool (*isFullyOpen)(CVXMapObj& gate) = nullptr;
  bool (*isPassable)(CVXMapObj& gate) = nullptr;
  i32 (*getState)(CVXMapObj& gate) = nullptr;
  i32 (*getTargetState)(CVXMapObj& gate) = nullptr;
  i32 (*getHoldWord)(CVXMapObj& gate) = nullptr;
  // Saves and blocks the pass cells of the passage line, and writes them back.
  // Null: the pathfinder keeps the saved cells itself.
  void (*blockLine)(CVXMapObj& gate) = nullptr;
  void (*restoreLine)(CVXMapObj& gate) = nullptr;
  // The name of the current command ("" none).
  const char* (*getCommandName)(CVXMapObj& gate) = nullptr;
  // Whether the unit stands outside the gate's walls. Null: inside for all.
  bool (*isOutsideWalls)(CVXMapObj& gate, CVXMapObj& unit) = nullptr;
};

// The program's hooks; the start-up and the tests set them (main thread only).
extern TPathHooks g_PathHooks;
extern TGateHooks g_GateHooks;

// Answers through the hooks, with the plain answers when a hook is missing.
i32 PathObjHealth(CVXMapObj& object);
CVXPathRetry* PathObjMovementPath(CVXMapObj& unit);
TPoint PathObjMapPos(CVXMapObj& object);
// The object's script class "radius", 0 without a class.
i32 PathObjRadius(const CVXMapObj& object);
i32 PathSyncRandom(i32 low, i32 high);

// Registers the persistent classes of the paths (routes, locks, the tile pathfinder).
void RegisterPathClasses(CVXClassRegistry& registry);
