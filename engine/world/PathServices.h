#pragma once

// What the paths, the pathfinders and the destination locks call of the game
// objects above the world: units, formations and gates. The game registers
// its implementations; the world never includes its folders. An empty slot
// answers with the plain answers written in the interface (every object
// alive, no formations, no gates, no randomness).

#include <vector>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CVXClassRegistry;
class CVXMapObj;
class CVXPathRetry;

// A formation as the paths read it (a hero's army moving together). The
// game's formation object implements it.
class IVXFormPath {
 public:
  virtual ~IVXFormPath() = default;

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
  IVXFormPath* formation = nullptr;
  TPoint point{0, 0};
};

// What the paths ask of units and the game. The game objects implement it;
// an empty slot answers with the defaults written here.
class IVXPathObjects {
 public:
  virtual ~IVXPathObjects() = default;
  // "health" of a script object (0 dead). Default: 1, every object lives.
  virtual i32 Health(CVXMapObj& object) {
    (void)object;
    return 1;
  }
  // The unit's movement path, or null. Default: null, no unit has one.
  virtual CVXPathRetry* MovementPath(CVXMapObj& unit) {
    (void)unit;
    return nullptr;
  }
  // The unit's formation slot record (formation null when in none); false
  // when the game keeps no formation slots (the default).
  virtual bool FormationSlot(CVXMapObj& unit, TFormationSlot& out) {
    (void)unit, (void)out;
    return false;
  }
  // The formation word (0xFFFF in no formation) and the squad size (0 none).
  // Defaults: 0xFFFF and 0.
  virtual u32 FormationWord(CVXMapObj& unit) {
    (void)unit;
    return 0xFFFF;
  }
  virtual u32 SquadSize(CVXMapObj& unit) {
    (void)unit;
    return 0;
  }
  // Step length and step time of the unit's movement animation. Defaults: 0 and 1.
  virtual i32 StepSize(CVXMapObj& unit) {
    (void)unit;
    return 0;
  }
  virtual u32 StepTime(CVXMapObj& unit) {
    (void)unit;
    return 1;
  }
  // The game's synchronised random number in [low, high]. Default: low.
  virtual i32 SyncRandom(i32 low, i32 high) {
    (void)high;
    return low;
  }
  // Whether the players of two objects are allied (relation bit 0). Default: allied.
  virtual bool IsAllied(CVXMapObj& a, CVXMapObj& b) {
    (void)a, (void)b;
    return true;
  }
  // The mover is marked for script debugging. Default: false.
  virtual bool IsDebugMarked(CVXMapObj& object) {
    (void)object;
    return false;
  }
  // The AI learns where a unit is heading.
  virtual void OnPathSet(CVXMapObj& unit, TPoint destination) { (void)unit, (void)destination; }
  // Script objects' map position (a unit in a holder gives the holder's). Default: Pos.
  virtual TPoint MapPos(CVXMapObj& object);
  // A formation member whose way through a gate parts from its leader's drops
  // all its commands and leaves its hero. Default: nothing happens.
  virtual void LeaveFormation(CVXMapObj& unit) { (void)unit; }
  // Clears unit flags (the formation step clears 0x10000 before a closed gate).
  virtual void ClearUnitFlags(CVXMapObj& unit, u32 flags) { (void)unit, (void)flags; }
};
extern TService<IVXPathObjects> g_PathObjects;

// Where the paths' debugging lines go (the game's console registers itself
// while it lives). Default: nowhere.
class IVXPathConsole {
 public:
  virtual ~IVXPathConsole() = default;
  virtual void Print(const char* text) { (void)text; }
};
extern TService<IVXPathConsole> g_PathConsole;

// A gate as the paths read it; the game's gate buildings answer these. An
// empty slot: the map has no gates.
class IVXPathGates {
 public:
  virtual ~IVXPathGates() = default;
  // Every gate of the map, in the map's order. Default: none.
  virtual void Gates(std::vector<CVXMapObj*>& out) { (void)out; }
  // True for an object that is a gate. Default: true (a saved gate is kept).
  virtual bool IsGate(CVXMapObj& object) {
    (void)object;
    return true;
  }
  // The two ends of the gate's passage line; false when it has none (the default).
  virtual bool PassPoints(CVXMapObj& gate, TPoint& a, TPoint& b) {
    (void)gate, (void)a, (void)b;
    return false;
  }
  // Default: false.
  virtual bool IsFullyOpen(CVXMapObj& gate) {
    (void)gate;
    return false;
  }
  // Default: true.
  virtual bool IsPassable(CVXMapObj& gate) {
    (void)gate;
    return true;
  }
  // The gate's state and the state it moves to. Defaults: 0 and 1 (opening).
  virtual i32 State(CVXMapObj& gate) {
    (void)gate;
    return 0;
  }
  virtual i32 TargetState(CVXMapObj& gate) {
    (void)gate;
    return 1;
  }
  // Default: 0, not held.
  virtual i32 HoldWord(CVXMapObj& gate) {
    (void)gate;
    return 0;
  }
  // Saves and blocks the pass cells of the passage line, and writes them
  // back; false when the pathfinder is to keep the saved cells itself (the default).
  virtual bool BlockLine(CVXMapObj& gate) {
    (void)gate;
    return false;
  }
  virtual bool RestoreLine(CVXMapObj& gate) {
    (void)gate;
    return false;
  }
  // The name of the current command. Default: "", none.
  virtual const char* CommandName(CVXMapObj& gate) {
    (void)gate;
    return "";
  }
  // Whether the unit stands outside the gate's walls. Default: inside for all.
  virtual bool IsOutsideWalls(CVXMapObj& gate, CVXMapObj& unit) {
    (void)gate, (void)unit;
    return false;
  }
};
extern TService<IVXPathGates> g_PathGates;

// Answers through the services.
i32 PathObjHealth(CVXMapObj& object);
CVXPathRetry* PathObjMovementPath(CVXMapObj& unit);
TPoint PathObjMapPos(CVXMapObj& object);
// The object's script class "radius", 0 without a class.
i32 PathObjRadius(const CVXMapObj& object);
i32 PathSyncRandom(i32 low, i32 high);

// Registers the persistent classes of the paths (routes, locks, the tile pathfinder).
void RegisterPathClasses(CVXClassRegistry& registry);
