// A hero's formation: membership, the rebuild (parts, slot geometry,
// assignment) and the answers about its place and size.

#include "game/objects/CVXFormObj.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "engine/core/CDebugLog.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"

#include "zovm/base/SyncGuard.h"

// Turns the members of a hero's formation into slots placed around the leader. AddUnit, RemoveUnit
// and SetShapeClass change the membership or the shape and set rebuild_flag; Rebuild then works
// out the new layout. It takes the records out of their units, shares them among the four parts by
// weight, gives each an offset with a random spread and hands them back to units of the same
// class. UnitList holds plain pointers to records that the units own through FormSlot, except
// during a rebuild, when the formation must free whatever no unit takes. The hero has a record of
// its own, which the constructor does not put in UnitList.
std::list<CVXFormObj*> g_FormationList;

namespace {

// A class value still at its "not set" marker counts as 0.
i32 FormLayClassValue(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// The "radius" of the leader's class: its own room at the centre.
i32 FormLayLeaderRadius(const CVXUnit* leader) {
  const CVXScriptClass* scriptClass = leader ? leader->GetScriptClass() : nullptr;
  return scriptClass ? FormLayClassValue(scriptClass->radius) : 0;
}

// The largest footprint sets the spacing of a whole part, so that two of its biggest units fit
// side by side. It reads unitClass, not the unit, because the records have no unit while the shape
// is built.
i32 FormLayMaxFootprint(const std::vector<TVXFormSlot*>& part) {
  i32 largest = 0;
  for (const TVXFormSlot* slot : part) largest = std::max(largest, FormFootprintRadius(slot->unitClass));
  return largest;
}

// A 64-bit value kept as a 32-bit one (modulo 2^32).
i32 FormLayWrap(i64 value) { return static_cast<i32>(static_cast<u32>(static_cast<u64>(value))); }

}  // namespace

// A formationRadius of 0 is a real answer and gives no room; a negative one falls back to the
// selection radius. With a selection radius of 30, a formationRadius of 0 gives 0 and one of -5
// gives 30.
i32 FormFootprintRadius(const CVXScriptClass* scriptClass) {
  if (!scriptClass) return 0;
  if (scriptClass->formationRadius >= 0) return scriptClass->formationRadius;
  return FormLayClassValue(scriptClass->selectionRadius);
}

// ---- life

CVXFormObj::CVXFormObj() = default;

CVXFormObj::CVXFormObj(CVXUnit* leader, const char* className, i32 shapeDist, i32 shapeChaos)
    : hero(leader), shape_dist(shapeDist), shape_chaos(shapeChaos) {
  if (hero) {
    // The hero leaves its old formation before the new record goes into FormSlot, so that leaving
    // deals with the old record and not with this one.
    hero->LeaveFormation();
    auto own = std::make_unique<TVXFormSlot>();
    own->unit = hero;
    own->unitClass = hero->GetScriptClass();
    own->formation = this;
    own->orig = {0, 0};
    hero->FormSlot = std::move(own);
    const TPoint direction = hero->GetDirection();
    sample_dir_x = direction.x;
    sample_dir_y = direction.y;
  }
  shape = g_FormationTable.Find(className ? className : "");
  g_FormationList.push_back(this);
}

CVXFormObj::~CVXFormObj() {
  // Removing an object that is not in the list does nothing, so a blank formation can be destroyed
  // the same way.
  g_FormationList.remove(this);
  // The hero's own record outlives the formation it names.
  if (hero && hero->FormSlot && hero->FormSlot->formation == this) hero->FormSlot->formation = nullptr;
}

void CVXFormObj::Log(const char* format, ...) const {
  if (!hero) return;
  char line[CDebugLog::LINE_SIZE];
  va_list args;
  va_start(args, format);
  // A line longer than the buffer is cut off, still with its terminating zero.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  HeroFormationLog(*hero, line);
}

// ---- membership

void CVXFormObj::AddUnit(CVXUnit* unit) {
  if (!unit) return;
  const CVXScriptClass* scriptClass = unit->GetScriptClass();
  Log("CVXFormObj :: AddUnit - %u(%s)\n", static_cast<u32>(unit->handle), scriptClass ? scriptClass->name.c_str() : "");
  unit->LeaveFormation();
  UnitCacheList.push_back(unit);
  rebuild_flag = 1;
  // The newcomer may be slower or faster than the remembered pair; null makes UpdateMinSpeed
  // compute both again.
  minunit = maxunit = nullptr;
}

void CVXFormObj::RemoveUnit(CVXUnit* unit) {
  if (!unit) return;
  const CVXScriptClass* scriptClass = unit->GetScriptClass();
  Log("CVXFormObj :: RemoveUnit - %u(%s)\n", static_cast<u32>(unit->handle),
      scriptClass ? scriptClass->name.c_str() : "");
  // A placed member is found by its record, a waiting one by its unit pointer, since a waiting
  // unit gets its record here only at the next rebuild.
  const auto placed =
      unit->FormSlot ? std::find(UnitList.begin(), UnitList.end(), unit->FormSlot.get()) : UnitList.end();
  if (placed != UnitList.end()) {
    UnitList.erase(placed);
    // The two counters move together, so their sum stays the number of members placed by the last
    // rebuild. Waiting units were never counted and change neither.
    --units_alive;
    ++units_died;
  } else if (const auto waiting = std::find(UnitCacheList.begin(), UnitCacheList.end(), unit);
             waiting != UnitCacheList.end()) {
    UnitCacheList.erase(waiting);
  }
  if (minunit == unit) minunit = nullptr;
  if (maxunit == unit) maxunit = nullptr;
  // This deletes the record, so it must come after the search and the erase above; UnitList would
  // otherwise keep a pointer to freed memory.
  unit->FormSlot.reset();
  unit->SetPath(nullptr);
  rebuild_flag = 1;
}

void CVXFormObj::SetShapeClass(const char* name) {
  Log("CVXFormObj :: SetShapeClass - %s\n", name ? name : "");
  shape = g_FormationTable.Find(name ? name : "");
  rebuild_flag = 1;
}

// ---- place and size

TPoint CVXFormObj::GetPos() {
  // Before the first sample the centre is still at its starting value, so the hero's position
  // answers instead. Without a hero the stored centre is all there is.
  if (sample_num != 0 || !hero) return {sample_center_x, sample_center_y};
  return hero->GetCurrentPos();
}

i32 CVXFormObj::GetRadius() {
  if (!UnitList.empty() && radius != 0) return radius;
  return FormLayLeaderRadius(hero);
}

CVXMapObj* CVXFormObj::GetLeader() { return hero; }

// ---- the rebuild

void CVXFormObj::Rebuild() {
  if (UnitList.empty() && UnitCacheList.empty()) {
    radius = 0;
    return;
  }
  // The records come back to the formation, each remembering its unit's class.
  std::vector<CVXUnit*> units;
  std::vector<TVXFormSlot*> work;
  units.reserve(UnitList.size() + UnitCacheList.size());
  work.reserve(UnitList.size() + UnitCacheList.size());
  // Members already placed come first and the waiting ones follow in joining order. This order
  // carries through to the parts and decides who gets the earlier places within a class.
  ReleaseSlots(units, work);
  UnitList.clear();
  for (CVXUnit* unit : UnitCacheList) {
    auto* slot = new TVXFormSlot;
    slot->unitClass = unit->GetScriptClass();
    slot->formation = this;
    units.push_back(unit);
    work.push_back(slot);
  }
  UnitCacheList.clear();

  std::vector<TVXFormSlot*> parts[FORMPART_COUNT];
  DistributeParts(work, parts);
  i32 maxSquare = 0;
  BuildShape(parts, maxSquare);
  // maxSquare starts at 0 and only grows, so the cast loses nothing. A farthest slot at (60, 80)
  // gives 10000 and a radius of 100.
  radius = static_cast<i32>(ISqrt(static_cast<u32>(maxSquare)));

  for (std::vector<TVXFormSlot*>& part : parts) UnitList.insert(UnitList.end(), part.begin(), part.end());
  // Records that went to no part are freed at once.
  for (TVXFormSlot* slot : work) {
    if (std::find(UnitList.begin(), UnitList.end(), slot) == UnitList.end()) delete slot;
  }
  units_alive = static_cast<i32>(UnitList.size());
  units_died = 0;
  rebuild_flag = 0;

  // With all samples at 0 every record of a class is equally near, so each unit simply takes the
  // first one left. Setting reassign_flag below leaves the choice by real distance to
  // UpdateReassign.
  for (TVXFormSlot* slot : UnitList) slot->sample = {0, 0};
  AssignByClass(units, {0, 0}, UnitList, {0, 0});
  // A record no unit took (a unit that joined twice) would name nobody: it goes.
  DropUnassignedSlots();
  // Counted again because dropping records may have shortened the list.
  units_alive = static_cast<i32>(UnitList.size());
  reassign_flag = 1;
}

void CVXFormObj::ReleaseSlots(std::vector<CVXUnit*>& units, std::vector<TVXFormSlot*>& records) {
  for (TVXFormSlot* slot : UnitList) {
    CVXUnit* unit = slot->unit;
    units.push_back(unit);
    records.push_back(slot);
    // Once the unit is cleared, unitClass is the only link that lets AssignByClass match the
    // record, so it is refreshed first. FormSlot then lets go without deleting, as the record
    // lives on in the caller's list.
    slot->unitClass = unit->GetScriptClass();
    slot->unit = nullptr;
    (void)unit->FormSlot.release();
  }
}

void CVXFormObj::DropUnassignedSlots() {
  // The record is deleted inside the test, which works because erase_if asks once per element and
  // does not read the record afterwards.
  std::erase_if(UnitList, [](TVXFormSlot* slot) {
    if (slot->unit) return false;
    delete slot;
    return true;
  });
}

// Shares the records out so that each part's count follows its weight in the shape. Entries are
// tried in order and an earlier one takes its units first; records that no entry matches end up in
// no part, and Rebuild frees them.
void CVXFormObj::DistributeParts(std::vector<TVXFormSlot*>& work, std::vector<TVXFormSlot*> (&parts)[FORMPART_COUNT]) {
  if (!shape) return;
  std::vector<TVXFormSlot*> pending = work;
  i32 counters[FORMPART_COUNT] = {};
  // Per part, buckets by the class's "formation_priority".
  std::map<i32, std::vector<TVXFormSlot*>> buckets[FORMPART_COUNT];
  for (const TVXFormationUnitClass& entry : shape->unitClasses) {
    // An entry without a class matches nobody; one without a positive weight
    // has no part to give and leaves its units to later entries.
    if (!entry.scriptClass) continue;
    // The wings' weight is split evenly between left and right.
    const float weights[FORMPART_COUNT] = {static_cast<float>(entry.CentralBlock), static_cast<float>(entry.FrontLine),
                                           static_cast<float>(entry.Wings) * 0.5f,
                                           static_cast<float>(entry.Wings) * 0.5f};
    if (weights[0] == 0.0f && weights[1] == 0.0f && weights[2] == 0.0f) continue;
    for (;;) {
      const auto first = std::find_if(pending.begin(), pending.end(), [&](const TVXFormSlot* slot) {
        return entry.scriptClass->IsBaseOf(slot->unitClass);
      });
      if (first == pending.end()) break;
      // The entry may match several derived classes. Taking one exact class at a time keeps equal
      // units together, and since the first match is always among those taken, the loop ends.
      CVXScriptClass* exact = (*first)->unitClass;
      const i32 priority = FormLayClassValue(exact->formationPriority);
      std::vector<TVXFormSlot*> taken;
      std::erase_if(pending, [&](TVXFormSlot* slot) {
        if (slot->unitClass != exact) return false;
        taken.push_back(slot);
        return true;
      });
      for (TVXFormSlot* slot : taken) {
        // The part with the smallest count per weight gets the record, and a tie goes to the
        // earlier part. With weights central 2, front 1 and no wings, six records go central,
        // front, central, central, front, central. The counters run on across classes and entries,
        // so later groups even out earlier ones.
        u32 best = FORMPART_COUNT;
        float bestQuotient = 0.0f;
        for (u32 part = 0; part < FORMPART_COUNT; ++part) {
          if (weights[part] == 0.0f) continue;
          const float quotient = static_cast<float>(counters[part]) / weights[part];
          if (best == FORMPART_COUNT || quotient < bestQuotient) {
            best = part;
            bestQuotient = quotient;
          }
        }
        ++counters[best];
        buckets[best][priority].push_back(slot);
      }
    }
  }
  for (u32 part = 0; part < FORMPART_COUNT; ++part) {
    auto append = [&](const std::vector<TVXFormSlot*>& bucket) {
      parts[part].insert(parts[part].end(), bucket.begin(), bucket.end());
    };
    // The central block fills from the inside out, so low priorities stand next to the leader. The
    // other parts fill their foremost row first, so there the high priorities go first.
    if (part == FORMPART_CENTRAL) {
      for (const auto& bucket : buckets[part]) append(bucket.second);
    } else {
      for (auto bucket = buckets[part].rbegin(); bucket != buckets[part].rend(); ++bucket) append(bucket->second);
    }
  }
}

void CVXFormObj::PlaceSlot(TVXFormSlot& slot, i64 x, i64 y, i32& maxSquare) {
  const i32 c = shape_chaos;
  // The two draws are separate statements so that x is always drawn before y. Both are made even
  // when the chaos is 0, and subtracting c centres the spread on the planned point.
  const i32 r = g_CmdGame->SyncRange(0, 2 * c);
  const i32 r2 = g_CmdGame->SyncRange(0, 2 * c);
  // Coordinates wrap to 32 bits as every machine keeps them (only absurd
  // sizes in the formations file get there).
  slot.orig.x = FormLayWrap(x + r - c);
  slot.orig.y = FormLayWrap(y + r2 - c);
  const i64 square = i64{slot.orig.x} * slot.orig.x + i64{slot.orig.y} * slot.orig.y;
  // A square that wraps to a negative number cannot win against maxSquare, which starts at 0.
  maxSquare = std::max(maxSquare, FormLayWrap(square));
}

// Offsets have the leader at (0, 0) and ahead is negative y. The parts build on each other: the
// block leaves its half sizes X and Y, the front line starts from these and leaves frontX and
// frontY for the wings. The order of the PlaceSlot calls is also the order of the random draws, so
// moving one changes the offsets of those after it.
void CVXFormObj::BuildShape(std::vector<TVXFormSlot*> (&parts)[FORMPART_COUNT], i32& maxSquare) {
  if (!shape) return;
  // ---- central block: square rings around the leader
  const std::vector<TVXFormSlot*>& central = parts[FORMPART_CENTRAL];
  const bool hasFront = !parts[FORMPART_FRONT].empty();
  // One step between rings. With shape_dist 20, a largest footprint of 15 and a leader radius of
  // 10, h is 50 and the rings lie at 60, 110, 160.
  const i64 h = i64{shape_dist} + 2 * i64{FormLayMaxFootprint(central)};
  const i64 firstHalf = FormLayLeaderRadius(hero) + h;
  i64 X = firstHalf, Y = firstHalf;
  size_t next = 0;
  for (i64 ring = 0; next < central.size(); ++ring) {
    const i64 l = firstHalf + ring * h;
    // Ring 0 holds 8 units, ring 1 holds 16, and so on; only the last ring can be partly filled.
    const size_t room = 8 * static_cast<size_t>(ring + 1);
    const i64 v = static_cast<i64>(std::min(central.size() - next, room));
    auto place = [&](i64 x, i64 y) { PlaceSlot(*central[next++], x, y, maxSquare); };
    if (v >= 4) {
      // Four units take the corners and the rest spread over the sides: nB behind, nA on each
      // flank, nF ahead. The leftover m is added so that nB + 2 * nA + nF + 4 is v again. For v =
      // 8 each side gets one unit at its middle.
      const i64 e = v - 4, q = e / 4, m = e % 4;
      i64 nB = q, nA = q, nF = q;
      if (m == 1) {
        ++nF;
      } else if (m == 2) {
        if (hasFront) {
          ++nA;
        } else {
          ++nB;
          ++nF;
        }
      } else if (m == 3) {
        ++nA;
        ++nF;
      }
      for (i64 i = 1; i <= nB; ++i) place(i * 2 * l / (nB + 1) - l, l);
      for (i64 i = 1; i <= nA; ++i) {
        const i64 y = i * 2 * l / (nA + 1) - l;
        place(-l, y);
        place(l, y);
      }
      for (i64 i = 1; i <= nF; ++i) place(i * 2 * l / (nF + 1) - l, -l);
      place(-l, l);
      place(l, l);
      place(-l, -l);
      place(l, -l);
      X = Y = l;
    } else if (v == 3) {
      place(-l, -l);
      place(l, -l);
      place(0, l);
      X = Y = l;
    } else if (v == 2) {
      X = Y = l;
      // With a front line the pair stands beside the leader and the block's depth shrinks by one
      // ring, letting the front line move closer. Without one the pair stands ahead and behind,
      // and the width shrinks instead.
      if (hasFront) {
        place(-l, 0);
        place(l, 0);
        Y = l - h;
      } else {
        place(0, -l);
        place(0, l);
        X = l - h;
      }
    } else {
      place(0, -l);
      X = l - h;
      Y = l;
    }
  }

  // ---- front line: rows of blocks of Width x Height ahead of the block
  const std::vector<TVXFormSlot*>& front = parts[FORMPART_FRONT];
  const i64 s = i64{shape_dist} + 2 * i64{FormLayMaxFootprint(front)};
  const i64 edge = Y + shape->OffsetFrontLineByY;
  i64 frontX = X, frontY = edge;
  if (!front.empty()) {
    const i64 n = static_cast<i64>(front.size());
    // At least 1 each, or the growing loop below would never end.
    const i64 width = std::max(shape->Width, 1), height = std::max(shape->Height, 1);
    i64 cols = width, rows = height;
    while (cols * rows < n) {
      cols += width;
      rows += height;
    }
    // Columns, then rows, dropped while the rest still hold everyone: what
    // stays is the least that does.
    cols = (n + rows - 1) / rows;
    rows = (n + cols - 1) / cols;
    i64 halfWidth = cols / 2 * s;
    if (cols % 2 == 0) halfWidth -= s / 2;
    // The line is at least as wide as the block behind it; a narrower one is stretched to X.
    frontX = std::max(std::max<i64>(halfWidth, 0), X);
    frontY = edge + rows * s;
    size_t placed = 0;
    for (i64 j = 0; j < rows && placed < front.size(); ++j) {
      // Row 0 is the farthest ahead, so a short last row ends up nearest the leader.
      const i64 y = -(edge + (rows - j) * s);
      i64 k = std::min(static_cast<i64>(front.size() - placed), cols);
      // An even row has no middle unit, so its inner pair stands half a spacing off the centre. An
      // odd row places one at 0 and starts its pairs a full spacing out.
      i64 a = -(s / 2), b = s - s / 2;
      if (k % 2 == 1) {
        PlaceSlot(*front[placed++], 0, y, maxSquare);
        --k;
        a = -s;
        b = s;
      }
      const i64 pairs = k / 2;
      // A single pair goes straight to the ends, which also keeps pairs - 1 below from being 0.
      if (pairs == 1) {
        PlaceSlot(*front[placed++], -frontX, y, maxSquare);
        PlaceSlot(*front[placed++], frontX, y, maxSquare);
      } else {
        for (i64 i = 0; i < pairs; ++i) {
          // Pairs run from the inside out, the last one at frontX. With s = 40 and frontX = 60,
          // four units stand at -20, 20, -60, 60.
          PlaceSlot(*front[placed++], a - i * (frontX + a) / (pairs - 1), y, maxSquare);
          PlaceSlot(*front[placed++], b + i * (frontX - b) / (pairs - 1), y, maxSquare);
        }
      }
    }
  }

  // ---- wings: squares beside the front line, the left one first
  for (u32 part : {static_cast<u32>(FORMPART_LEFT), static_cast<u32>(FORMPART_RIGHT)}) {
    const std::vector<TVXFormSlot*>& wing = parts[part];
    if (wing.empty()) continue;
    const i64 ws = i64{shape_dist} + 2 * i64{FormLayMaxFootprint(wing)};
    const i64 y0 = frontY + shape->OffsetWingsByY;
    const i64 side = part == FORMPART_LEFT ? -1 : 1;
    const i64 x0 = side * (frontX + shape->OffsetWingsByX);
    const i64 n = static_cast<i64>(wing.size());
    // The smallest near-square that holds everyone: 4 units make 2 x 2, 5 make 3 rows of 2, 7 make
    // 3 x 3.
    const i64 g = std::max<i64>(ISqrt(static_cast<u32>(n)), 1);
    i64 rows = g, cols = g;
    if (g * g < n) {
      rows = g + 1;
      cols = g * (g + 1) < n ? g + 1 : g;
    }
    size_t placed = 0;
    for (i64 j = 0; j < rows && placed < wing.size(); ++j) {
      // With no offset the first row is level with the foremost front row; later rows fall back
      // towards the leader and columns grow outwards.
      const i64 y = -(y0 - j * ws);
      for (i64 i = 1; i <= cols && placed < wing.size(); ++i)
        PlaceSlot(*wing[placed++], x0 + side * i * ws, y, maxSquare);
    }
  }
}

// ---- assignment

void CVXFormObj::AssignByClass(const std::vector<CVXUnit*>& units, TPoint a, const std::vector<TVXFormSlot*>& slots,
                               TPoint b) {
  // Copies, because both lists shrink as classes are handled while the caller still needs its own.
  std::vector<CVXUnit*> unitsLeft = units;
  std::vector<TVXFormSlot*> slotsLeft = slots;
  while (!unitsLeft.empty()) {
    const CVXScriptClass* scriptClass = unitsLeft.front()->GetScriptClass();
    std::vector<CVXUnit*> classUnits;
    std::erase_if(unitsLeft, [&](CVXUnit* unit) {
      if (unit->GetScriptClass() != scriptClass) return false;
      classUnits.push_back(unit);
      return true;
    });
    std::vector<TVXFormSlot*> candidates;
    std::erase_if(slotsLeft, [&](TVXFormSlot* slot) {
      if (slot->unitClass != scriptClass) return false;
      candidates.push_back(slot);
      return true;
    });
    for (CVXUnit* unit : classUnits) {
      // A unit named twice (it joined twice) keeps the record it already took.
      if (unit->FormSlot) continue;
      const TPoint p = unit->GetCurrentPos();
      // Moves the unit from around a to around b before measuring. A unit at (130, 50) with a =
      // (100, 50) and b = (0, 0) counts as (30, 0), so a sample at (25, 0) is 25 away in squared
      // distance. Doubles keep large squares from overflowing.
      const double px = static_cast<double>(p.x) - a.x + b.x;
      const double py = static_cast<double>(p.y) - a.y + b.y;
      double bestDistance = 1e36;
      auto best = candidates.end();
      // Each unit in turn takes the nearest record still free, so earlier units choose first and
      // the total distance need not be the smallest.
      for (auto candidate = candidates.begin(); candidate != candidates.end(); ++candidate) {
        const double dx = px - (*candidate)->sample.x;
        const double dy = py - (*candidate)->sample.y;
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = candidate;
        }
      }
      // No record of the class is left; the unit goes without one.
      if (best == candidates.end()) continue;
      TVXFormSlot* slot = *best;
      candidates.erase(best);
      slot->unit = unit;
      slot->formation = this;
      // From here the unit owns the record and will delete it; the formation keeps only the
      // pointer in UnitList.
      unit->FormSlot.reset(slot);
    }
  }
}
