#pragma once

#include <vector>

#include "game/buildings/CVXBuilding.h"

// The gate's thread: the grille's movement and the rest step.
inline constexpr u32 GATE_THREAD_ID = 52;
// The grille's rise when fully open, and the rise above which units pass.
inline constexpr i32 GATE_OPENING_FULL = 70;
inline constexpr i32 GATE_OPENING_PASSABLE = 20;
// Game time of a full movement, 0 to 70 or back.
inline constexpr i32 GATE_MOVE_TIME = 2000;
// Thread periods while moving (or broken) and at rest.
inline constexpr u32 GATE_MOVING_PERIOD = 70;
inline constexpr u32 GATE_REST_PERIOD = 67;
// The visible's layer that carries the grille.
inline constexpr i32 GATE_GRILLE_LAYER = 2;
// Target states.
inline constexpr i32 GATE_CLOSE = 0;
inline constexpr i32 GATE_OPEN = 1;

// The 16-unit passability cells of a passage line: a Bresenham walk from the
// cell of a to the cell of b, both included, along the longer axis; each step
// visits its cell and the one below it. visit(x, y) per cell, cell units.
template <class TVisit>
void WalkGateLine(TPoint a, TPoint b, TVisit&& visit) {
  i32 x = a.x / 16, y = a.y / 16;
  const i32 x1 = b.x / 16, y1 = b.y / 16;
  const i32 dx = x1 > x ? x1 - x : x - x1, dy = y1 > y ? y1 - y : y - y1;
  const i32 sx = x1 >= x ? 1 : -1, sy = y1 >= y ? 1 : -1;
  const bool alongX = dx >= dy;
  const i32 longer = alongX ? dx : dy, shorter = alongX ? dy : dx;
  i32 error = longer / 2;
  for (i32 step = 0; step <= longer; ++step) {
    visit(x, y);
    visit(x, y + 1);
    error -= shorter;
    if (error < 0) {
      error += longer;
      if (alongX) {
        y += sy;
      } else {
        x += sx;
      }
    }
    if (alongX) {
      x += sx;
    } else {
      y += sy;
    }
  }
}

// How many steps the walk between the cells of a and b takes.
i32 GateLineSteps(TPoint a, TPoint b);

// A gate in a settlement's wall: a building whose grille (layer 2 of its
// visible) rises from 0 (closed) to 70 (open) in 2000 time units on thread
// 52, passable above 20 or when broken. Its passage line runs between entity
// points 0 and 1 added to its position; the pathfinders block it while they
// search a way that must not lead through the gate. Class number 56, factory
// row "CVXGate", script type Gate (43). Main thread only.
class CVXGate : public CVXBuilding {
  ZV_CLASS(CVXGate, CVXBuilding)

 public:
  // The blank object of a load.
  CVXGate() = default;
  // A closed gate: target close, opening 0, nothing saved.
  explicit CVXGate(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                   ThreadManager* timerManager = nullptr)
      : CVXBuilding(scriptClass, handleKind, timerManager) {}

  // ---- virtual operations the gate overrides, in slot order

  // The building, then section "gate" and section "savedpass". A saved
  // list that is neither empty nor two bytes per step of the line refuses
  // the load (restoring it would read past the list), as does an opening
  // outside 0..70.
  void Persist(CVXPersistStream& stream) override;
  // 52 the gate's step; others as the building.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 4; }
  // The building's scripts, then thread 52 at delay 0 (not in the editor).
  void InitMaxScripts() override;
  // A new gate of the class with the building's state; its own fields fresh.
  CVXMapObj* Clone() override;
  // The building's update, then the grille raised by the opening (not in
  // the editor).
  void UpdateVisibleAnim() override;
  // Down and passable: closed, opening 0; no "broken" command, no fire.
  void Break() override;
  // The visible refreshed; the gate stays down.
  void OnRepaired() override;

  // ---- the gate

  bool IsFullyOpen() const { return targetState == GATE_OPEN && opening == GATE_OPENING_FULL; }
  bool IsClosed() const { return targetState == GATE_CLOSE && opening == 0; }
  // Broken, or the grille above 20.
  bool IsPassable() const { return damagestate == BUILDING_BROKEN || opening > GATE_OPENING_PASSABLE; }
  // The ends of the passage line: the position plus entity point 0 or 1;
  // g_NoPoint without an entity or the point's slot.
  TPoint GetPassPointA() const;
  TPoint GetPassPointB() const;
  // Saves each cell of the line (two a step, in walk order) and blocks it;
  // the list is emptied first. Cells off the grid are saved as blocked and
  // left alone.
  void BlockLine();
  // Writes the saved cells back, last first (a cell saved twice ends as it
  // was before the first save), then empties the list.
  void RestoreLine();
  // Whether no path leads from the unit to the central building of the
  // gate's settlement with this gate shut; false for no unit, a unit in a
  // holder or a gate without a settlement.
  bool IsOutsideWalls(CVXMapObj* unit);
  // Gate::LookAround: both flags anew from the units within the radius.
  void LookAround(i32 radius);
  // Gate::OpenNow and Gate::CloseNow: a new target unless broken or set already.
  void SetTarget(i32 state);
  // The thread's step for due time t; answers the delay to the next run
  // (70 moving or broken, 67 at rest).
  u32 GateStep(u32 t);

  // ---- fields, in the order of the record

  i32 targetState = GATE_CLOSE;  // 0 close, 1 open
  i32 opening = 0;               // 0..70, the grille's rise
  i32 enemiesAround = 0;         // the last LookAround met an enemy
  i32 friendsAround = 0;         // the last LookAround met a friend
  i32 moveStartTime = 0;         // game time the movement started
  i32 moveDuration = 0;          // game time the movement takes
  i32 moveStartOpening = 0;      // the opening when it started
  i32 moveDistance = 0;          // the opening units it covers
  i32 moving = 0;                // 1 while a movement runs
  i32 passApplied = 0;           // the crossing of 20 was seen
  std::vector<u8> savedPass;     // cells saved by BlockLine, walk order
  i32 firstRunDone = 0;          // 1 after the first thread run

 private:
  // The walk's ends; false without both points.
  bool PassLine(TPoint& a, TPoint& b) const;
};

// Makes a gate of a class (the factory row "CVXGate").
CVXMapObj* MakeGate(CVXScriptClass& scriptClass);
