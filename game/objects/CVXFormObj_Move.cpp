// A formation on the move: its sample path, the centre points it takes along
// it, the slots laid onto free ground at each, reassignment, speed and timing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FormCollision.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr const char* FORM_MOVE_METHOD = "form_move";
// The collision grid never covers less than this radius (129 x 129 cells).
constexpr i32 FORM_MIN_COLLISION_RADIUS = 1024;
// Half the side of the squares around the centre and the hero searched for gates.
constexpr i32 FORM_GATE_SEARCH = 1600;
// What a moving formation's members may still lack of their slots.
constexpr i32 FORM_MOVING_DISCOUNT = 133;

// The collision pass's lines go to the formation's hero's log.
class CFormMoveTrace final : public IVXFormTrace {
 public:
  explicit CFormMoveTrace(const CVXFormObj& owner) : formation(owner) {}
  void Write(const char* text) const override { formation.Log("%s", text); }

 private:
  const CVXFormObj& formation;
};

u32 FormMoveNow() {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  return sync ? sync->CurrentTime : 0;
}

// The time left of the unit's running animation; 0 when none runs.
i64 FormMoveAnimLeft(const CVXMapObj& unit, u32 now) {
  u32 times[4];
  unit.GetAnimTimes(times);
  if (times[3] == 0xFFFFFFFFu || times[3] <= now) return 0;
  return times[3] - now;
}

// isqrt of a squared distance, kept inside 32 bits.
i64 FormMoveDistance(TPoint a, TPoint b) {
  const i64 dx = i64{a.x} - b.x, dy = i64{a.y} - b.y;
  return ISqrt(static_cast<u32>(std::min<i64>(dx * dx + dy * dy, 0xFFFFFFFFll)));
}

// Members walking with the formation stop: path dropped, command ended.
void FormMoveStopMembers(CVXFormObj& form) {
  for (TVXFormSlot* record : form.UnitList) {
    CVXUnit* unit = record ? record->unit : nullptr;
    if (!unit || unit->method != FORM_MOVE_METHOD) continue;
    unit->SetPath(nullptr);
    (void)unit->KillThread(0, 1, 0);
  }
}

// The start of a change of destination: the centre is where the hero stands.
void FormMoveBeginDest(CVXFormObj& form, bool lock) {
  const TPoint at = form.hero ? form.hero->GetCurrentPos() : TPoint{form.sample_center_x, form.sample_center_y};
  form.sample_center_x = at.x, form.sample_center_y = at.y;
  form.should_lock = lock ? 1 : 0;
  form.sample_num = 0;
  form.blocking_gate = HANDLE_NONE;
}

// The end of a change of destination: the members follow, or stop and the
// sample path goes.
i32 FormMoveFinishDest(CVXFormObj& form, bool found, bool quiet) {
  if (found) {
    if (!quiet) {
      form.Log("formation path length is %d\n", form.samplepath->GetRemaining());
      form.Log("formation path type is %d\n", form.samplepath->GetKind());
    }
    form.samplePathOpen = 1;
    form.AllUnitsRunScript(FORM_MOVE_METHOD);
    return 1;
  }
  form.samplePathOpen = 0;
  if (!quiet) form.Log("unable to change dest for the formation path!\n");
  FormMoveStopMembers(form);
  form.samplepath.reset();
  form.Log("unable to change dest - returning\n");
  return 0;
}

// A pending rebuild, after which the units that had just joined start walking.
void FormMoveRebuildStep(CVXFormObj& form) {
  form.Log("CVXFormObj :: UpdateRebuild\n");
  const std::vector<CVXUnit*> joined = form.UnitCacheList;
  form.Rebuild();
  for (CVXUnit* unit : joined) {
    if (CVXCmd* command = CVXScriptObj::CreateCommand(unit, FORM_MOVE_METHOD, CMDKIND_VOID)) {
      (void)unit->ExecCommand(command, true);
    }
  }
}

// Every slot turned to the direction of movement around the centre p.
void FormMoveLaySamples(CVXFormObj& form, TPoint p, TPoint dir) {
  // A standing direction gives no frame: the formation then faces up the map.
  if (dir.x == 0 && dir.y == 0) dir = {0, -1};
  const double n = std::sqrt(static_cast<double>(i64{dir.x} * dir.x + i64{dir.y} * dir.y));
  // The unit vector's parts are kept in single precision, the products in double.
  const double c = static_cast<float>(-dir.y / n);
  const double s = static_cast<float>(dir.x / n);
  for (TVXFormSlot* record : form.UnitList) {
    if (!record) continue;
    const double ox = record->orig.x, oy = record->orig.y;
    record->sample = {p.x + static_cast<i32>(std::trunc(ox * c - oy * s)),
                      p.y + static_cast<i32>(std::trunc(oy * c + ox * s))};
  }
}

// The gates near the centre and the hero that the slots must not pass: an
// enemy's, or one shut and not opening.
void FormMoveGatesInWay(const CVXFormObj& form, TPoint p, std::vector<CVXMapObj*>& gates) {
  gates.clear();
  const TPoint h = form.hero ? form.hero->Pos : p;
  const TRect rect{std::min(p.x, h.x) - FORM_GATE_SEARCH, std::min(p.y, h.y) - FORM_GATE_SEARCH,
                   std::max(p.x, h.x) + FORM_GATE_SEARCH, std::max(p.y, h.y) + FORM_GATE_SEARCH};
  std::vector<CVXMapObj*> all;
  g_PathGates->Gates(all);
  for (CVXMapObj* gate : all) {
    if (!gate || !gate->Pos.IsInRect(rect)) continue;
    const auto* owner = ObjectCast<CVXScriptObj>(gate);
    const bool enemy = owner && form.hero && owner->IsEnemy(*form.hero);
    if (enemy || (!g_PathGates->IsPassable(*gate) && g_PathGates->TargetState(*gate) != 1)) gates.push_back(gate);
  }
}

}  // namespace

// ------------------------------------------------------------ destination

i32 CVXFormObj::ChangeDest(i32 x, i32 y, i32 range, i32 minRange, bool lock) {
  Log("CVXFormObj :: ChangeDest - pt: %d,%d  range: %d  minrange: %d\n", x, y, range, minRange);
  FormMoveBeginDest(*this, lock);
  Log("sample initial center - pt: %d,%d\n", sample_center_x, sample_center_y);
  if (!samplepath) samplepath = std::make_unique<CVXPathRetry>(nullptr);
  return FormMoveFinishDest(*this, samplepath->SetDestPoint(false, x, y, range, minRange, this, true), false);
}

i32 CVXFormObj::ChangeDestToObject(CVXMapObj* target, i32 range, i32 minRange, bool lock) {
  FormMoveBeginDest(*this, lock);
  if (!samplepath) samplepath = std::make_unique<CVXPathRetry>(nullptr);
  const bool found = target && samplepath->SetDestObject(false, target, range, minRange, this, true);
  return FormMoveFinishDest(*this, found, true);
}

void CVXFormObj::AllUnitsRunScript(const char* name) {
  // The same text whatever the method.
  Log("CVXFormObj :: AllUnitsRunScript - unit_form_move.vs\n");
  for (TVXFormSlot* record : UnitList) {
    if (!record) continue;
    record->sample = {-1, -1};
    CVXUnit* unit = record->unit;
    if (!unit) continue;
    unit->SetPath(nullptr);
    if (CVXCmd* command = CVXScriptObj::CreateCommand(unit, name, CMDKIND_VOID)) (void)unit->ExecCommand(command, true);
  }
}

// ------------------------------------------------------------ samples

bool CVXFormObj::CreateNextSample() {
  Log("CVXFormObj :: CreateNextSample\n");
  UpdateMinSpeed(false);
  const TPoint old{sample_center_x, sample_center_y};
  TPoint next = old;
  u32 duration = 0;
  const bool stepped = samplepath && samplepath->GetNextStep(next, duration);
  sample_center_x = next.x, sample_center_y = next.y;
  if (!stepped || next == old) {
    if (sample_num == 0) FormMoveStopMembers(*this);
    Log("Sample path finished!\n");
    samplePathOpen = 0;
    return false;
  }
  samplepath->AdvanceStep();
  if (!samplepath->GetInner()) {
    samplePathOpen = 1;
  } else {
    if (samplepath->GetInner()->GetRemaining() <= 0) (void)samplepath->RecastPathfind(next);
    CVXPath* inner = samplepath->GetInner();
    samplePathOpen = inner && inner->GetRemaining() > 0 ? 1 : 0;
  }
  const TPoint d{next.x - old.x, next.y - old.y};
  if (i64{sample_dir_x} * d.x + i64{sample_dir_y} * d.y < 0) {
    Log("Reassign forced because of too radical change in direction\n");
    reassign_flag = 1;
  }
  sample_dir_x = d.x, sample_dir_y = d.y;
  PlaceSample(next, d);
  ++sample_num;
  UpdateSampleTimes();
  return true;
}

void CVXFormObj::PlaceSample(TPoint p, TPoint dir) {
  Log("CVXFormObj :: PlaceSample - pt: %d,%d  dir: %d,%d\n", p.x, p.y, dir.x, dir.y);
  if (hero && hero->FormSlot) hero->FormSlot->sample = p;
  sample_center_x = p.x, sample_center_y = p.y;
  if (rebuild_flag) FormMoveRebuildStep(*this);
  FormMoveLaySamples(*this, p, dir);
  const i32 r = GetRadius();
  Log("radius before clipping: %d\n", r);
  const i32 collisionRadius = r > FORM_MIN_COLLISION_RADIUS - 1 ? r : FORM_MIN_COLLISION_RADIUS;
  Log("radius after clipping: %d\n", collisionRadius);
  if (CVXMap* map = g_CurrentMap) {
    std::vector<CVXMapObj*> gates;
    FormMoveGatesInWay(*this, p, gates);
    // The gates' passage lines count as closed while the slots are laid.
    if (g_Pathfinder) {
      for (CVXMapObj* gate : gates) g_Pathfinder->BlockGate(*gate);
    }
    std::vector<TVXCollisionSlot> slots;
    slots.reserve(UnitList.size());
    for (const TVXFormSlot* record : UnitList) {
      const TPoint unitAt = record->unit ? record->unit->GetCurrentPos() : record->sample;
      slots.push_back({record->sample, record->orig, unitAt});
    }
    if (!collision) collision.reset(new TVXFormUnitCollisionSystem);
    const CFormMoveTrace trace(*this);
    collision->ComputeCollidedRect(*map, p, collisionRadius, slots, &trace, hero ? PathObjRadius(*hero) : 0);
    for (size_t i = 0; i < slots.size(); ++i) UnitList[i]->sample = slots[i].sample;
    if (g_Pathfinder) {
      for (CVXMapObj* gate : gates) g_Pathfinder->RestoreGate(*gate);
    }
  }
  UpdateReassign();
}

void CVXFormObj::UpdateReassign() {
  if (!reassign_flag || UnitList.empty()) return;
  Log("CVXFormObj :: UpdateReassign\n");
  i64 sumX = 0, sumY = 0, count = 0;
  const auto addUnit = [&](const CVXUnit* unit) {
    if (!unit) return;
    const TPoint at = unit->GetCurrentPos();
    sumX += at.x, sumY += at.y, ++count;
  };
  for (const TVXFormSlot* record : UnitList) addUnit(record->unit);
  for (const CVXUnit* unit : UnitCacheList) addUnit(unit);
  const TPoint c = count ? TPoint{static_cast<i32>(sumX / count), static_cast<i32>(sumY / count)} : TPoint{0, 0};
  std::vector<CVXUnit*> units;
  std::vector<TVXFormSlot*> records;
  ReleaseSlots(units, records);
  i64 sampleX = 0, sampleY = 0;
  for (const TVXFormSlot* record : records) sampleX += record->sample.x, sampleY += record->sample.y;
  const i64 n = static_cast<i64>(records.size());
  const TPoint s{static_cast<i32>(sampleX / n), static_cast<i32>(sampleY / n)};
  AssignByClass(units, c, records, s);
  UnitList = records;
  DropUnassignedSlots();
  reassign_flag = 0;
}

void CVXFormObj::UpdateMove() {
  Log("CVXFormObj :: UpdateMove\n");
  if (!samplepath) return;
  const bool rebuilt = rebuild_flag != 0;
  if (rebuilt) FormMoveRebuildStep(*this);
  if (sample_num > 0 && rebuilt) {
    PlaceSample({sample_center_x, sample_center_y}, {sample_dir_x, sample_dir_y});
    for (const TVXFormSlot* record : UnitList) {
      CVXUnit* unit = record->unit;
      if (auto* own = unit ? ObjectCast<CVXPathRetry>(unit->path) : nullptr) (void)own->RecastPathfind({-1, -1});
    }
  } else {
    UpdateReassign();
  }
}

// ------------------------------------------------------------ speed and timing

void CVXFormObj::UpdateMinSpeed(bool flag) {
  if (flag || !minunit || !maxunit) RecalcMinSpeed();
}

void CVXFormObj::RecalcMinSpeed() {
  Log("CVXFormObj :: RecalcMinSpeed\n");
  if (!hero) return;
  i32 d0 = 0;
  u32 t0 = 0;
  hero->GetMoveStep(d0, t0);
  i32 d1 = d0;
  u32 t1 = t0;
  minunit = maxunit = hero;
  float sum = t0 ? static_cast<float>(d0) / static_cast<float>(t0) : 0.0f;
  i32 gone = 0;
  const auto visit = [&](CVXUnit* unit) {
    if (!unit) return;
    i32 d = 0;
    u32 t = 0;
    unit->GetMoveStep(d, t);
    ++gone;
    if (d0 == 0 || i64{d} * t0 < i64{d0} * t) d0 = d, t0 = t, minunit = unit;
    if (d1 == 0 || i64{d} * t1 > i64{d1} * t) d1 = d, t1 = t, maxunit = unit;
    if (t != 0) sum += static_cast<float>(d) / static_cast<float>(t);
  };
  // The hero counts twice: once in the sum's start, once here.
  visit(hero);
  for (const TVXFormSlot* record : UnitList) visit(record->unit);
  for (CVXUnit* unit : UnitCacheList) visit(unit);
  min_duration = static_cast<i32>((i64{t0} + t1) / 2);
  min_step = static_cast<i32>(sum / static_cast<float>(gone + 1) * static_cast<float>(min_duration));
  // No faster than half again the slowest member.
  if (i64{min_step} * t0 > 3 * i64{min_duration} * d0 / 2) {
    min_step = 3 * d0 / 2;
    min_duration = static_cast<i32>(t0);
  }
}

void CVXFormObj::UpdateSampleTimes() {
  Log("CVXFormObj :: UpdateMinSpeed\n");
  if (!minunit || !maxunit) RecalcMinSpeed();
  const i64 discount = IsMoving() ? FORM_MOVING_DISCOUNT : 0;
  const u32 now = FormMoveNow();
  // A formation without speed (no member walks) only waits for animations.
  const auto timeTo = [&](const CVXUnit& unit, TPoint slot) {
    const i64 d = FormMoveDistance(unit.Pos, slot) - discount;
    const i64 walk = min_step > 0 ? d * min_duration / min_step : 0;
    return FormMoveAnimLeft(unit, now) + walk;
  };
  i64 total = 0;
  if (hero && hero->FormSlot) total += timeTo(*hero, hero->FormSlot->sample);
  for (const TVXFormSlot* record : UnitList) {
    if (record->unit) total += timeTo(*record->unit, record->sample);
  }
  const i64 m = static_cast<i64>(UnitList.size());
  sample_start_time = static_cast<i32>(now);
  sample_end_time = static_cast<i32>(now + (total + (m + 1) / 2) / (m + 1));
}

i32 CVXFormObj::ClampStepDuration(i32 a, i32 w, i32 c, i32 d, i32 e, i32 f) {
  return ClampFormationStep(a, w, c, d, e, f);
}

bool CVXFormObj::IsMoving() { return !samplepath || samplePathOpen != 0; }

TPoint CVXFormObj::GetDestPoint() { return samplepath ? samplepath->GetDestPoint() : GetPos(); }

// ------------------------------------------------------------ what the paths read

bool CVXFormObj::IsPathReady() { return IsMoving(); }

TPoint CVXFormObj::GetSamplePoint(CVXMapObj& unit) {
  const auto* member = ObjectCast<CVXUnit>(&unit);
  return member && member->FormSlot ? member->FormSlot->sample : unit.Pos;
}

i32 CVXFormObj::GetSampleNum() { return sample_num; }
i32 CVXFormObj::GetSampleEnd() { return sample_end_time; }
bool CVXFormObj::HasSample() { return samplepath != nullptr; }

void CVXFormObj::GetSpeed(i32& p, i32& q) {
  p = min_step;
  q = min_duration;
}

TPoint CVXFormObj::GetDirection() { return {sample_dir_x, sample_dir_y}; }
THandle CVXFormObj::GetGateInWay() { return blocking_gate; }
void CVXFormObj::SetGateInWay(THandle gate) { blocking_gate = gate; }
