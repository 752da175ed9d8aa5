// Gates: the grille's thread, the passage line on the passability grid, the
// walls test, look around, persistence, the factory row and the paths' gates.

#include "game/buildings/CVXGate.h"

#include <algorithm>
#include <memory>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/GridCells.h"
#include "engine/world/PathServices.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/BuildingThreadIds.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Whether the cell (column, row) lies on the passability grid.
bool GateCellOnGrid(const TPassGrid& grid, i32 x, i32 y) {
  // The bounds from GetWidth and GetHeight are in the units of positions, 16 to a cell: with a
  // width of 1600, column 99 passes (1584) and column 100 does not. The product is taken in 64
  // bits so that a far-off cell cannot overflow into the valid range.
  return x >= 0 && y >= 0 && static_cast<i64>(x) * 16 < grid.GetWidth() && static_cast<i64>(y) * 16 < grid.GetHeight();
}

}  // namespace

// Counts cells along the longer axis, both ends included. Each end is turned into a cell before
// subtracting: (100, 40) and (180, 72) lie in cells (6, 2) and (11, 4), so 5 and 2 apart, which
// gives 6 steps. The result is at least 1, even when both points share a cell.
i32 GateLineSteps(TPoint a, TPoint b) {
  const i32 dx = a.x / 16 - b.x / 16, dy = a.y / 16 - b.y / 16;
  return std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) + 1;
}

// ------------------------------------------------------------ the passage line

bool CVXGate::PassLine(TPoint& a, TPoint& b) const {
  // Both outputs are written even when the answer is false, so a caller must test the result
  // before using them.
  a = GetPassPointA();
  b = GetPassPointB();
  return a != g_NoPoint && b != g_NoPoint;
}

namespace {

// The entity's points are offsets from the gate's position. A gate without an entity, or with too
// few points, yields g_NoPoint, which PassLine turns into false.
TPoint GatePassPoint(const CVXGate& gate, i32 slot) {
  const TVXEntityDesc* entity = gate.GetEntity();
  if (!entity) return g_NoPoint;
  const auto& full = *static_cast<const TVXEntityDescFull*>(entity);
  if (slot >= full.pointCount) return g_NoPoint;
  const TVXEntityPoint& point = full.points[static_cast<size_t>(slot)];
  return {gate.Pos.x + point.x, gate.Pos.y + point.y};
}

}  // namespace

TPoint CVXGate::GetPassPointA() const { return GatePassPoint(*this, 0); }
TPoint CVXGate::GetPassPointB() const { return GatePassPoint(*this, 1); }

// Saves the cells under the line, then overwrites them with 1. Each call needs its RestoreLine
// before the next one: a second call in a row would save the 1s and lose the real values.
void CVXGate::BlockLine() {
  // Cleared before the early return, so that without a map or line the list stays empty;
  // RestoreLine then finds a length that cannot match and writes nothing.
  savedPass.clear();
  TPoint a, b;
  if (!g_CurrentMap || !PassLine(a, b)) return;
  TPassGrid& grid = g_CurrentMap->GetPassGrid();
  savedPass.reserve(static_cast<size_t>(GateLineSteps(a, b)) * 2);
  WalkGateLine(a, b, [&](i32 x, i32 y) {
    if (!GateCellOnGrid(grid, x, y)) {
      // A placeholder for a cell off the grid. It keeps the list in step with the walk, and
      // RestoreLine skips the same cell, so the value never reaches the grid.
      savedPass.push_back(1);
      return;
    }
    savedPass.push_back(static_cast<u8>(GridGetCell(grid, static_cast<u32>(x), static_cast<u32>(y))));
    GridSetCell(grid, static_cast<u32>(x), static_cast<u32>(y), 1);
  });
}

// Writes back only when the saved length fits the present line, 12 bytes for 6 steps; otherwise
// the bytes are dropped, since they could not be matched to cells.
void CVXGate::RestoreLine() {
  TPoint a, b;
  if (g_CurrentMap && PassLine(a, b) && savedPass.size() == static_cast<size_t>(GateLineSteps(a, b)) * 2) {
    TPassGrid& grid = g_CurrentMap->GetPassGrid();
    std::vector<TPoint> cells;
    cells.reserve(savedPass.size());
    // The walk only runs forwards, so its cells are collected first. If a cell of value v comes
    // third and fourth, the list holds v, 1; going backwards writes the 1 first and v last.
    WalkGateLine(a, b, [&](i32 x, i32 y) { cells.push_back({x, y}); });
    // Last first: where the walk met a cell twice its first byte is the
    // cell's own and must be written last.
    for (size_t i = cells.size(); i-- > 0;) {
      const TPoint c = cells[i];
      if (GateCellOnGrid(grid, c.x, c.y)) GridSetCell(grid, static_cast<u32>(c.x), static_cast<u32>(c.y), savedPass[i]);
    }
  }
  // Emptied in either case, so a second restore cannot write old values over later changes of the
  // grid.
  savedPass.clear();
}

// ------------------------------------------------------------ the thread

void CVXGate::InitMaxScripts() {
  CVXBuilding::InitMaxScripts();
  // Starts the grille's thread without delay; from then on each GateStep result sets the next run.
  // The editor does not start it here.
  if (GetThreadManager() && !g_WorldMode->IsEditor()) (void)SetThreadDelay(GATE_THREAD_ID, 0);
}

void CVXGate::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_BUILDING_THREAD_CASES
    case GATE_THREAD_ID:
      (void)RescheduleThreadDelay(thread, GateStep(thread.time));
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

// One step of the grille; returns the delay until the next. The opening is computed from the
// movement's start time, not added up per step, so late or uneven runs do not alter the speed.
u32 CVXGate::GateStep(u32 t) {
  if (!firstRunDone) {
    firstRunDone = 1;
    passApplied = 1;
  }
  // A broken gate does not move, but keeps running at the short period and so takes up its target
  // soon after a repair.
  if (damagestate == BUILDING_BROKEN) return GATE_MOVING_PERIOD;
  if (targetState == GATE_OPEN && opening < GATE_OPENING_FULL) {
    // The start values are taken once per movement. SetTarget clears the flag, so a gate turned
    // round halfway starts again from where the grille stands.
    if (!moving) {
      moving = 1;
      moveStartTime = static_cast<i32>(t);
      moveStartOpening = opening;
      moveDistance = GATE_OPENING_FULL - opening;
      // The time shrinks with the distance left, which keeps the speed even: from half open, the
      // rest takes half of GATE_MOVE_TIME.
      moveDuration = moveDistance * GATE_MOVE_TIME / GATE_OPENING_FULL;
      passApplied = opening > GATE_OPENING_PASSABLE;
      PlaySound("GateOpen");
    }
    const u32 now = t - static_cast<u32>(moveStartTime);
    // A saved movement without duration has ended.
    u32 reached = GATE_OPENING_FULL;
    if (moveDuration != 0) {
      // Linear in time: from 20 with 50 to go, half the duration gives 25 + 20 = 45. A late run
      // may overshoot, which the minimum below cuts off.
      reached =
          now * static_cast<u32>(moveDistance) / static_cast<u32>(moveDuration) + static_cast<u32>(moveStartOpening);
    }
    opening = static_cast<i32>(std::min<u32>(reached, GATE_OPENING_FULL));
    if (opening > GATE_OPENING_PASSABLE && !passApplied) passApplied = 1;
    UpdateVisibleAnim();
    // Also returned by the step that arrives; only the following one reaches the rest branch,
    // which clears the movement and resumes thread 0.
    return GATE_MOVING_PERIOD;
  }
  // Any target other than GATE_OPEN closes the gate.
  if (targetState != GATE_OPEN && opening > 0) {
    if (!moving) {
      moving = 1;
      moveStartTime = static_cast<i32>(t);
      moveStartOpening = opening;
      moveDistance = opening;
      moveDuration = opening * GATE_MOVE_TIME / GATE_OPENING_FULL;
      passApplied = opening < GATE_OPENING_PASSABLE;
      PlaySound("GateClose");
    }
    const u32 now = t - static_cast<u32>(moveStartTime);
    // Signed, because a late run can subtract more than there was: 30 - 40 gives -10, clamped to
    // 0. Without a duration it stays 0, fully closed.
    i64 reached = 0;
    if (moveDuration != 0) {
      reached = i64{moveStartOpening} - i64{now * static_cast<u32>(moveDistance) / static_cast<u32>(moveDuration)};
    }
    opening = static_cast<i32>(std::clamp<i64>(reached, 0, GATE_OPENING_FULL));
    if (opening < GATE_OPENING_PASSABLE && !passApplied) passApplied = 1;
    UpdateVisibleAnim();
    return GATE_MOVING_PERIOD;
  }
  moving = 0;
  // A command script that suspended itself goes on once the gate stopped.
  if (!IsThreadRunning(0)) ResumeThread(0);
  return GATE_REST_PERIOD;
}

// ------------------------------------------------------------ the building's slots

CVXMapObj* CVXGate::Clone() {
  auto* copy = new CVXGate(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

void CVXGate::UpdateVisibleAnim() {
  CVXBuilding::UpdateVisibleAnim();
  if (g_WorldMode->IsEditor()) return;
  // The grille layer moves by the opening in negative y; at 0 it sits in its own place.
  if (auto* visible = ObjectCast<CVXVisibleEntity>(Visible)) visible->SetLayerOffset(GATE_GRILLE_LAYER, 0, -opening);
}

// Shuts the grille at once, without a movement. The target is changed too, so a repaired gate
// stays closed until SetTarget asks for something else.
void CVXGate::Break() {
  targetState = GATE_CLOSE;
  opening = 0;
  passApplied = 1;
  UpdateVisibleAnim();
}

void CVXGate::OnRepaired() { UpdateVisibleAnim(); }

// ------------------------------------------------------------ scripts' operations

void CVXGate::SetTarget(i32 state) {
  // Repeating the current target changes nothing, so scripts may call this again and again without
  // restarting a running movement.
  if (damagestate == BUILDING_BROKEN || targetState == state) return;
  targetState = state;
  moving = 0;
}

// Sets two flags, not counts. Both are cleared first, so a missing map or a negative radius reads
// as nobody around.
void CVXGate::LookAround(i32 radius) {
  enemiesAround = 0;
  friendsAround = 0;
  if (!g_CurrentMap || radius < 0) return;
  g_CurrentMap->VisitObjectsInArea(TCircleArea(Pos.x, Pos.y, radius), MAPOBJ_UNIT, [&](CVXMapObj* object) {
    auto* unit = ObjectCast<CVXScriptObj>(object);
    if (!unit || !(unit->dwFlags & MAPOBJ_UNIT) || unit->IsDead()) return true;
    const CVXScriptClass* kind = unit->GetScriptClass();
    // Animals are ignored only when they have no attack; one with a minattack other than 0 is
    // judged like any other unit.
    if (kind && kind->IsKindOfName("Animal") && unit->minattack == 0) return true;
    if (kind && kind->IsKindOfName("PeasantAmbient")) return true;
    // Friends are tested first, so a restricted friend still counts. A gate without a player has
    // no friends: every unit that gets here counts as an enemy unless it is restricted.
    if (GetPlayer() && !IsEnemy(*unit)) {
      friendsAround = 1;
    } else if (!(unit->dwFlags & MAPOBJ_RESTRICTED)) {
      enemiesAround = 1;
    }
    return true;
  });
}

// False also when the question cannot be put: no unit, a unit inside a holder, no settlement, no
// central building or no map.
bool CVXGate::IsOutsideWalls(CVXMapObj* unit) {
  if (!unit) return false;
  if (const auto* member = ObjectCast<CVXUnit>(unit); member && member->IsInHolder()) return false;
  const CVXSettlement* town = GetSettlement();
  auto* central = town ? ObjectCast<CVXMapObj>(HandleGet(town->centralBuilding)) : nullptr;
  if (!central || !g_CurrentMap) return false;
  // The way to the town's centre with every gate taken as it stands but
  // this one shut: no way means the unit stands outside.
  CVXPathRetry route(unit);
  route.ClearFlags(RETRY_RESERVE);
  route.AddFlags(RETRY_IGNORE_GATES);
  // The block must be undone on every path, so nothing may return between here and RestoreGate.
  if (g_Pathfinder) g_Pathfinder->BlockGate(*this);
  const bool found = route.SetDestObject(false, central, 0, 0, nullptr, false);
  if (g_Pathfinder) g_Pathfinder->RestoreGate(*this);
  // A route that was found but stops short of the centre counts as outside too.
  return !found || route.GetSuccess() != PATH_REACHED;
}

// ------------------------------------------------------------ persistence

void CVXGate::Persist(CVXPersistStream& stream) {
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {GATE_THREAD_ID});
  {
    // The inner block closes this section before "savedpass" opens, so the two stand side by side
    // in the record.
    CVXPersistSection section(stream, "gate");
    stream.PersistInt(targetState, "state");
    stream.PersistInt(opening, "grilley");
    stream.PersistInt(enemiesAround, "enemiesaround");
    stream.PersistInt(friendsAround, "friendsaround");
    stream.PersistInt(moveStartTime, "vtmovestart");
    stream.PersistInt(moveDuration, "vtmovetime");
    stream.PersistInt(moveStartOpening, "cmovestart");
    stream.PersistInt(moveDistance, "cmovedist");
    stream.PersistInt(moving, "bmovestarted");
    stream.PersistInt(passApplied, "bPassAplied");
    stream.PersistInt(firstRunDone, "bFirstInit");
  }
  // A grille outside 0..70 would overflow the next movement's arithmetic.
  if (stream.loading && (opening < 0 || opening > GATE_OPENING_FULL)) throw CVXPersistException(ERR_INVALIDFORMAT);
  CVXPersistSection section(stream, "savedpass");
  i32 count = static_cast<i32>(savedPass.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    savedPass.clear();
    if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    // Restoring writes two bytes for each step of the line: any other
    // length would run past the list.
    TPoint a, b;
    // A count of 0 is accepted for any gate, as nothing was blocked when it was saved. PassLine
    // relies on the base part having been read already.
    const i32 expected = PassLine(a, b) ? GateLineSteps(a, b) * 2 : 0;
    if (count != 0 && count != expected) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(count), 1);
    savedPass.resize(static_cast<size_t>(count));
  }
  for (u8& cell : savedPass) {
    CVXPersistTag tag(stream, "object");
    stream.PersistUChar(cell, "gate");
  }
}

CVXMapObj* MakeGate(CVXScriptClass& scriptClass) { return new CVXGate(&scriptClass); }

// ------------------------------------------------------------ the paths' gates

namespace {

CVXGate* AsGate(CVXMapObj& object) { return ObjectCast<CVXGate>(&object); }

// The paths' view of the gates: every question answered by the gate itself.
class CVXPathGatesService : public IVXPathGates {
 public:
  // Appends without clearing the list. Gates are found through their settlements, so one that
  // belongs to none is not reported.
  void Gates(std::vector<CVXMapObj*>& out) override {
    if (!g_CurrentMap) return;
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      const auto* town = ObjectCast<CVXSettlement>(slot.get());
      if (!town) continue;
      for (CVXBuilding* member : town->GetBuildingObjects()) {
        if (auto* gate = ObjectCast<CVXGate>(member)) out.push_back(gate);
      }
    }
  }
  bool IsGate(CVXMapObj& object) override { return AsGate(object) != nullptr; }
  bool PassPoints(CVXMapObj& object, TPoint& a, TPoint& b) override {
    CVXGate* gate = AsGate(object);
    if (!gate) return false;
    a = gate->GetPassPointA();
    b = gate->GetPassPointB();
    return a != g_NoPoint && b != g_NoPoint;
  }
  bool IsFullyOpen(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    return gate && gate->IsFullyOpen();
  }
  // An object that is no gate counts as passable here, though IsFullyOpen answers false for it.
  bool IsPassable(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    return !gate || gate->IsPassable();
  }
  // The damage state (3: broken).
  i32 State(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    return gate ? gate->GetDamageState() : 0;
  }
  i32 TargetState(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    return gate ? gate->targetState : GATE_OPEN;
  }
  // The word after the opening: the enemies flag of the last look around.
  i32 HoldWord(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    return gate ? gate->enemiesAround : 0;
  }
  // True says only that the object is a gate; with no passage line nothing was blocked.
  bool BlockLine(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    if (gate) gate->BlockLine();
    return gate != nullptr;
  }
  bool RestoreLine(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    if (gate) gate->RestoreLine();
    return gate != nullptr;
  }
  // The text may belong to the running command, so it should be used at once and not kept beyond
  // the command's life.
  const char* CommandName(CVXMapObj& object) override {
    CVXGate* gate = AsGate(object);
    const CVXCmd* running = gate ? gate->GetCommand(0) : nullptr;
    if (!running) return "";
    return running->cmd ? running->cmd->GetName() : running->method.c_str();
  }
  bool IsOutsideWalls(CVXMapObj& object, CVXMapObj& unit) override {
    CVXGate* gate = AsGate(object);
    return gate && gate->IsOutsideWalls(&unit);
  }
};

// The factory row and the paths' gates, for the services' life.
class CVXGateServices : public CVXKindServices {
 public:
  CVXGateServices() : row("CVXGate", &MakeGate), gates(g_PathGates, service) {}

 private:
  // Declared before the registration that refers to it, so it is built earlier and destroyed
  // later.
  CVXPathGatesService service;
  CVXClassFactoryRegistration row;
  TServiceRegistration<IVXPathGates> gates;
};

}  // namespace

void RegisterGateClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXGate::CLASS_ID, &MakeBlank<CVXGate>);
}

std::unique_ptr<CVXKindServices> MakeGateServices() { return std::make_unique<CVXGateServices>(); }
