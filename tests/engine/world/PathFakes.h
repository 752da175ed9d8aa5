/*
 * Lets a test decide what the path code hears from its object and gate services. TPathWorld holds
 * plain values that CTestPathObjects reads at each call, so a change in mid-test takes effect at
 * once. The other answers are std::function members, and an empty one leads to a fallback.
 * CTestPathGates works the same way, with its list of gates held as a plain vector.
 */
#pragma once

// The tests' implementations of the paths' services: each answer a test sets
// is taken, every other one is the interface's own.

#include <functional>
#include <map>
#include <vector>

#include "engine/world/PathServices.h"
#include "tests/support/SeamScopes.h"

namespace world_test {

// What the path objects answer, per test (set in the fixtures below).
struct TPathWorld {
  // An object without an entry has health 100.
  std::map<const CVXMapObj*, i32> health;
  // The pointers are not owned; an object without an entry has no movement path.
  std::map<const CVXMapObj*, CVXPathRetry*> paths;
  std::vector<i32> randoms;  // answered in turn; then the low bound
  size_t nextRandom = 0;
  i32 stepSize = 200;
  u32 stepTime = 100;
};

class CTestPathObjects : public IVXPathObjects {
 public:
  explicit CTestPathObjects(TPathWorld& w) : world(w) {}

  i32 Health(CVXMapObj& o) override {
    auto it = world.health.find(&o);
    return it == world.health.end() ? 100 : it->second;
  }
  CVXPathRetry* MovementPath(CVXMapObj& o) override {
    auto it = world.paths.find(&o);
    return it == world.paths.end() ? nullptr : it->second;
  }
  i32 StepSize(CVXMapObj&) override { return world.stepSize; }
  u32 StepTime(CVXMapObj&) override { return world.stepTime; }
  // The high bound is ignored and scripted values are not clamped. With randoms {5, 9} and low 2,
  // the calls give 5, 9, 2, 2.
  i32 SyncRandom(i32 low, i32) override {
    return world.nextRandom < world.randoms.size() ? world.randoms[world.nextRandom++] : low;
  }
  bool FormationSlot(CVXMapObj& unit, TFormationSlot& out) override {
    if (!formationSlot) return IVXPathObjects::FormationSlot(unit, out);
    out = formationSlot(unit);
    return true;
  }
  bool IsAllied(CVXMapObj& a, CVXMapObj& b) override {
    return isAllied ? isAllied(a, b) : IVXPathObjects::IsAllied(a, b);
  }
  // Unlike the queries above, this does nothing when unset; the interface's own method is not
  // called.
  void LeaveFormation(CVXMapObj& unit) override {
    if (leaveFormation) leaveFormation(unit);
  }
  void ClearUnitFlags(CVXMapObj& unit, u32 flags) override {
    if (clearUnitFlags) clearUnitFlags(unit, flags);
  }

  // Held by reference, so the TPathWorld must outlive this object.
  TPathWorld& world;
  std::function<TFormationSlot(CVXMapObj&)> formationSlot;
  std::function<bool(CVXMapObj&, CVXMapObj&)> isAllied;
  std::function<void(CVXMapObj&)> leaveFormation;
  std::function<void(CVXMapObj&, u32)> clearUnitFlags;
};

class CTestPathGates : public IVXPathGates {
 public:
  // Replaces what the caller had in out instead of appending to it.
  void Gates(std::vector<CVXMapObj*>& out) override { out = gates; }
  bool IsGate(CVXMapObj& o) override { return isGate ? isGate(o) : IVXPathGates::IsGate(o); }
  bool PassPoints(CVXMapObj& gate, TPoint& a, TPoint& b) override {
    // The two points are answered as a pair: with just one function set, it is ignored.
    if (!passA || !passB) return IVXPathGates::PassPoints(gate, a, b);
    a = passA(gate);
    b = passB(gate);
    return true;
  }
  bool IsFullyOpen(CVXMapObj& g) override { return isFullyOpen ? isFullyOpen(g) : IVXPathGates::IsFullyOpen(g); }
  bool IsPassable(CVXMapObj& g) override { return isPassable ? isPassable(g) : IVXPathGates::IsPassable(g); }
  i32 TargetState(CVXMapObj& g) override { return targetState ? targetState(g) : IVXPathGates::TargetState(g); }
  bool IsOutsideWalls(CVXMapObj& g, CVXMapObj& unit) override {
    return isOutsideWalls ? isOutsideWalls(g, unit) : IVXPathGates::IsOutsideWalls(g, unit);
  }

  std::vector<CVXMapObj*> gates;
  std::function<bool(CVXMapObj&)> isGate;
  std::function<TPoint(CVXMapObj&)> passA, passB;
  std::function<bool(CVXMapObj&)> isFullyOpen, isPassable;
  std::function<i32(CVXMapObj&)> targetState;
  std::function<bool(CVXMapObj&, CVXMapObj&)> isOutsideWalls;
};

}  // namespace world_test
