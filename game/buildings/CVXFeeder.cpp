// The feeding wheel of a map: registration, the quanta with their food and
// health steps, persistence, and the feeding services units and maps reach.

#include "game/buildings/CVXFeeder.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr char FEED_SECTION[] = "GamePlay";

void FeedLogInvalid(const char* key) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw("\r\n ");
  log.Printf("Invalid Parameter Value : %s", key);
}

// A class value that still holds its "not set" marker counts as 0.
i32 FeedClassValue(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// No class, or a class that leaves the value unset, does not feed.
bool FeedClassFeeds(const CVXScriptClass* cls) { return cls && FeedClassValue(cls->feeds) != 0; }

// The number of entries a unit gets in the wheel, and so its food and health steps per full turn.
i32 FeedSpeed(const CVXScriptClass* cls) { return cls ? FeedClassValue(cls->feedingSpeed) : 0; }

// The foraging gain of a class; false when the class has none.
bool FeedForagingGain(const CVXScriptClass* cls, i32& gain) {
  // The marker decides, not the amount: a class with a gain of 0 still counts as a forager. The
  // gain is written only when the answer is true.
  if (!cls || cls->shamanFoodGain == CLASS_INT_UNSET) return false;
  gain = cls->shamanFoodGain;
  return true;
}

// Null both for a unit outside a holder and for a handle that no longer leads to one.
CVXHolder* FeedHolderOf(const CVXUnit& unit) {
  return unit.holder == HANDLE_NONE ? nullptr : ObjectCast<CVXHolder>(HandleGet(unit.holder));
}

// Null when any link of the chain from holder to settlement to warehouse is absent.
CVXWarehouse* FeedWarehouseOf(const CVXHolder* holder) {
  const CVXSettlement* settlement = holder ? holder->GetSettlement() : nullptr;
  return settlement ? settlement->GetWarehouse() : nullptr;
}

// The first unit of the holder's list that is a wagon with food cargo above 0.
CVXUnit* FeedFirstFoodWagon(const CVXHolder& holder) {
  // List order decides, so the same wagon is drawn on until its cargo reaches 0 or the list
  // changes. Handles that lead to no unit are passed over.
  for (THandle h : holder.unitList.handles) {
    auto* wagon = ObjectCast<CVXUnit>(HandleGet(h));
    if (wagon && g_CarrierCargo->CargoType(*wagon) == RESOURCE_FOOD && g_CarrierCargo->CargoAmount(*wagon) > 0) {
      return wagon;
    }
  }
  return nullptr;
}

void FeedCountFoodUsed(i32 player) {
  // Units without a valid player index are left out of the count, which keeps the index in range.
  if (player >= 0 && player < PLAYER_COUNT) g_BuildingGame->AddSpent(player, 0, 1);
}

// The upper limit is raised to the lower one when it lies below it, because std::clamp needs an
// ordered range: limits 0 and -5 give 0.
i32 FeedClamp(i64 value, i64 low, i64 high) { return static_cast<i32>(std::clamp(value, low, std::max(low, high))); }

// The filter for loading a wheel entry: objects other than units do not fit.
bool FeedFitsUnit(CVXPersistent* object) { return ObjectCast<CVXUnit>(object) != nullptr; }

}  // namespace

bool ForagingResearched(i32 player) {
  if (!g_Environment) return false;
  // Player indexes start at 0 and the keys at 1, so index 0 reads the entry under "Player1" of the
  // current map's folder.
  const std::string key = "/" + g_InnsGame->CurrentMapFolder() + "/Player" + std::to_string(player + 1) + "/Foraging";
  return g_Environment->ReadString(key.c_str()) == "researched";
}

// ------------------------------------------------------------ constants

TVXFeederShape ComputeFeederShape(const TVXFeederConstants& constants) {
  // Values below 1 count as 1, so the divisions below never divide by zero.
  const u64 q = static_cast<u64>(std::max(constants.quantum, 1));
  TVXFeederShape shape;
  // Rounded up to whole quanta: a food interval of 1000 with a quantum of 300 gives (1000 + 299) /
  // 300 = 4.
  shape.foodCycle = static_cast<u32>((static_cast<u64>(std::max(constants.foodInterval, 1)) + q - 1) / q);
  shape.healthCycle = static_cast<u32>((static_cast<u64>(std::max(constants.healthInterval, 1)) + q - 1) / q);
  // The least common multiple, so that the wheel divides evenly into both cycles. Cycles of 4 and
  // 6 give 4 / 2 * 6 = 12 slots. Dividing first and working in 64 bits keeps the product from
  // overflowing.
  const u64 lcm = static_cast<u64>(shape.foodCycle) / std::gcd(shape.foodCycle, shape.healthCycle) * shape.healthCycle;
  // 0 slots tells the caller that these intervals cannot be used; callers must replace them before
  // building a wheel.
  shape.slots = lcm > FEEDER_MAX_SLOTS ? 0 : static_cast<u32>(lcm);
  return shape;
}

void LoadFeederConstants(const CHashIni* ini, TVXFeederConstants& out) {
  // Starting from the defaults means a missing key, or no ini at all, leaves a usable value.
  out = TVXFeederConstants{};
  const TVXFeederConstants defaults;
  auto read = [&](const char* key, i32& field) {
    i32 value = 0;
    // GetInt answers an error code, so a nonzero result leaves the field as it was. True means
    // that the ini supplied the value, which is why the range checks run just then.
    if (!ini || ini->GetInt(FEED_SECTION, key, value)) return false;
    field = value;
    return true;
  };
  const struct {
    const char* key;
    i32 TVXFeederConstants::*field;
  } intervals[] = {{"FeedinQuantIvl", &TVXFeederConstants::quantum},
                   {"DropFoodByOneIvl", &TVXFeederConstants::foodInterval},
                   {"HealthDropIvl", &TVXFeederConstants::healthInterval}};
  for (const auto& k : intervals) {
    // The wheel needs cycles of at least one quantum.
    if (read(k.key, out.*k.field) && out.*k.field <= 0) {
      FeedLogInvalid(k.key);
      out.*k.field = defaults.*k.field;
    }
  }
  if (ComputeFeederShape(out).slots == 0) {
    // Cycles whose common multiple is too large would make an endless wheel.
    FeedLogInvalid("FeedinQuantIvl");
    // All three go back together, since it is their combination that makes the wheel too large and
    // each may be valid alone.
    for (const auto& k : intervals) out.*k.field = defaults.*k.field;
  }
  (void)read("HealthDecrease", out.healthDecrease);
  (void)read("HealthInHolderFactor", out.healthInHolderFactor);
  if (read("HealthDropBoundPercent", out.healthDropBoundPercent) &&
      (out.healthDropBoundPercent < 0 || out.healthDropBoundPercent > 100)) {
    FeedLogInvalid("HealthDropBoundPercent");
    // Keeps the bound in HealthStep between nothing and full health; 150 becomes 100.
    out.healthDropBoundPercent = std::clamp(out.healthDropBoundPercent, 0, 100);
  }
  for (auto [key, field] : {std::pair{"FoodSearchFreq", &TVXFeederConstants::foodSearchFreq},
                            std::pair{"FoodSearchFreqVar", &TVXFeederConstants::foodSearchFreqVar}}) {
    if (read(key, out.*field) && out.*field < 0) {
      FeedLogInvalid(key);
      out.*field = 0;
    }
  }
}

// ------------------------------------------------------------ the wheel

CVXFeeder::CVXFeeder() {
  // The order matters: the shape is worked out from the constants, and the slots are sized by the
  // shape.
  LoadFeederConstants(g_CmdGame->Constants(), constants);
  shape = ComputeFeederShape(constants);
  slots.resize(shape.slots);
}

CVXFeeder::CVXFeeder(const TVXFeederConstants& given) : constants(given), shape(ComputeFeederShape(given)) {
  if (shape.slots == 0) {
    // Refused like a bad key: the default intervals.
    const TVXFeederConstants defaults;
    // Just the intervals are replaced; the other given values stay in force.
    constants.quantum = defaults.quantum;
    constants.foodInterval = defaults.foodInterval;
    constants.healthInterval = defaults.healthInterval;
    shape = ComputeFeederShape(constants);
  }
  slots.resize(shape.slots);
}

u32 CVXFeeder::CountEntries(THandle unit) const {
  u32 n = 0;
  // A unit normally has several entries, one for each step of its feeding speed, and all of them
  // are counted.
  for (const std::vector<THandle>& slot : slots) n += static_cast<u32>(std::count(slot.begin(), slot.end(), unit));
  return n;
}

void CVXFeeder::AddUnit(CVXUnit& unit) {
  // Counts units that do not feed as well; RemoveUnit lowers it on the same terms, before its own
  // class check.
  ++total_unit_count;
  const CVXScriptClass* cls = unit.GetScriptClass();
  const i32 n = FeedSpeed(cls);
  if (!FeedClassFeeds(cls) || n <= 0) return;
  // A unit already in the wheel must not get a second set of entries, or it would eat and heal at
  // a multiple of its speed.
  for (const std::vector<THandle>& slot : slots) {
    if (std::find(slot.begin(), slot.end(), unit.handle) != slot.end()) return;
  }
  const u32 count = static_cast<u32>(slots.size());
  u32 k = 0;
  // Begins at the emptiest slot; on a tie the lowest index wins, which makes the choice
  // repeatable.
  for (u32 i = 1; i < count; ++i) {
    if (slots[i].size() < slots[k].size()) k = i;
  }
  // Spreads the entries evenly over the turn: 12 slots and a speed of 3 give a step of 4, so a
  // start at slot 5 fills slots 5, 9 and 1.
  const u32 step = count / static_cast<u32>(n);
  for (i32 i = 0; i < n; ++i) {
    slots[k].push_back(unit.handle);
    k = (k + step) % count;
  }
  // Tells a visit in progress that its copy of the entries may be out of date.
  ++revision;
}

void CVXFeeder::RemoveUnit(CVXUnit& unit) {
  // Held at 0, since an unsigned count would wrap around.
  if (total_unit_count > 0) --total_unit_count;
  const CVXScriptClass* cls = unit.GetScriptClass();
  if (!FeedClassFeeds(cls)) return;
  const u32 n = static_cast<u32>(std::max(FeedSpeed(cls), 0));
  u32 erased = 0;
  for (std::vector<THandle>& slot : slots) {
    // Takes out every entry of the unit in this slot and keeps the order of the rest.
    const auto from = std::remove(slot.begin(), slot.end(), unit.handle);
    erased += static_cast<u32>(slot.end() - from);
    slot.erase(from, slot.end());
    // BalanceSlots moves entries without changing their number, so once as many are out as the
    // speed put in, the remaining slots need no search.
    if (erased >= n) {
      // A unit out of the wheel must not start a food search that was set earlier. The qualified
      // name calls the base version directly, past any override.
      if (unit.GetThreadManager()) unit.CVXThreadable::KillThread(UNIT_FOOD_THREAD_ID);
      break;
    }
  }
  ++revision;
}

void CVXFeeder::BalanceSlots(u32 i) {
  const u32 count = static_cast<u32>(slots.size());
  std::vector<THandle>& a = slots[i % count];
  std::vector<THandle>& b = slots[(i + 1) % count];
  // In a wheel of one slot both names mean the same list, which has no neighbour to level with.
  if (&a == &b) return;
  std::vector<THandle>& larger = a.size() >= b.size() ? a : b;
  std::vector<THandle>& smaller = a.size() >= b.size() ? b : a;
  const size_t diff = larger.size() - smaller.size();
  // A difference of 1 cannot be evened out; moving an entry would only swap the two sizes.
  if (diff < 2) return;
  const auto moved = static_cast<std::ptrdiff_t>(diff / 2);
  // Half the difference moves, from the front of the larger list to the end of the smaller: sizes
  // 7 and 2 become 5 and 4. The copy comes before the erase, which would shift the entries.
  smaller.insert(smaller.end(), larger.begin(), larger.begin() + moved);
  larger.erase(larger.begin(), larger.begin() + moved);
  ++revision;
}

template <class TStep>
void CVXFeeder::VisitSlot(u32 index, TStep step) {
  // The entries as the visit starts: a step may take a unit out of the wheel
  // (an emptied wagon dies), so each entry is checked again when the wheel
  // changed meanwhile.
  const std::vector<THandle> entries = slots[index];
  const u32 seen = revision;
  for (THandle h : entries) {
    // The search through the slot is made only after a change, so a visit that alters nothing
    // costs no more than a walk over the list.
    if (revision != seen) {
      const std::vector<THandle>& now = slots[index];
      if (std::find(now.begin(), now.end(), h) == now.end()) continue;
    }
    if (auto* unit = ObjectCast<CVXUnit>(HandleGet(h))) step(*unit);
  }
}

// One quantum of the wheel. Food steps run before health steps, so a unit that has just eaten its
// last food is already hungry when its health turn comes in the same call.
void CVXFeeder::Tick() {
  const u32 count = static_cast<u32>(slots.size());
  // Advances from its own last value, not from the current time, so a late call does not shift the
  // rhythm.
  next_tick += static_cast<u32>(constants.quantum);
  curr_quant = (curr_quant + 1) % count;
  // Enough slots for a full turn within one cycle: 12 slots with a food cycle of 4 make 3 slots
  // per quantum, and with a health cycle of 6 the loop below takes 2. This is why the slot count
  // must be a multiple of both.
  for (u32 i = count / shape.foodCycle; i > 0; --i) {
    // Levelled before the visit, which works on a copy of the list. An entry moved between this
    // slot and the next is fed one slot earlier or later.
    BalanceSlots(cf_quant);
    VisitSlot(cf_quant, [this](CVXUnit& unit) { FoodStep(unit); });
    cf_quant = (cf_quant + 1) % count;
  }
  for (u32 i = count / shape.healthCycle; i > 0; --i) {
    // No levelling here; the health position runs over the same lists the food round keeps even.
    VisitSlot(ch_quant, [this](CVXUnit& unit) { HealthStep(unit); });
    ch_quant = (ch_quant + 1) % count;
  }
}

void CVXFeeder::CatchUp(u32 now) {
  // Moves the mark forward but not back: at time 5000 a next_tick of 0 becomes 5000, while 6000
  // stays.
  if (next_tick < now) next_tick = now;
}

void CVXFeeder::ScheduleFoodSearch(CVXUnit& unit) const {
  // Checked before the draw, so a unit that does not search takes no number from SyncRange.
  if (!unit.SearchesFood() || !unit.GetThreadManager()) return;
  // The varying part spreads out the searches of units that run empty together. A negative sum
  // counts as 0 below, since as unsigned it would be an enormous delay.
  const i32 delay = constants.foodSearchFreq + g_CmdGame->SyncRange(0, constants.foodSearchFreqVar);
  (void)unit.SetThreadDelay(UNIT_FOOD_THREAD_ID, static_cast<u32>(std::max(delay, 0)));
}

// One food turn. The first source that applies settles it: foraging, the settlement's warehouse,
// the unit's own food, then a food wagon in the holder. Health is left to HealthStep, which reads
// the food state this leaves behind.
void CVXFeeder::FoodStep(CVXUnit& unit) {
  const CVXScriptClass* cls = unit.GetScriptClass();
  const i32 owner = unit.GetPlayerIndex();
  i32 gain = 0;
  if (FeedForagingGain(cls, gain)) {
    // Foragers gather instead of eating, once their owner has learnt how.
    if (owner >= 0 && ForagingResearched(owner)) {
      // Limited to the class's maximum: food 18 with a gain of 5 and a maximum of 20 gives 20.
      unit.food = FeedClamp(static_cast<i64>(unit.food) + gain, 0, FeedClassValue(cls->maxFood));
      unit.UpdateFoodFlag();
    }
    // Foragers stop here even when their owner has not learnt foraging: they gain nothing and use
    // nothing up.
    return;
  }
  CVXHolder* holder = FeedHolderOf(unit);
  // The answer is the amount really taken, so anything but 1 means the store could not pay and the
  // next source is tried.
  if (CVXWarehouse* store = FeedWarehouseOf(holder); store && store->TakeResource(1, RESOURCE_FOOD) == 1) {
    // Charged to the owner of the settlement whose store paid, not to the unit's owner.
    FeedCountFoodUsed(holder->GetSettlement()->GetPlayerIndex());
    return;
  }
  if (unit.food > 0) {
    --unit.food;
    FeedCountFoodUsed(owner);
    // Reached at the drop from 1 to 0, so the search is set once; later turns with no food pass
    // this block by.
    if (unit.food == 0) {
      ScheduleFoodSearch(unit);
      unit.UpdateFoodFlag();
    }
    return;
  }
  // With no food of its own and no holder there is nothing left to eat; the loss of health follows
  // in HealthStep.
  if (!holder) return;
  if (CVXUnit* wagon = FeedFirstFoodWagon(*holder)) {
    // Taking the last cargo may end the wagon, and the wagon can be the very unit being fed. The
    // owner was read at the start, so the count below does not touch the unit.
    g_CarrierCargo->SetCargo(*wagon, RESOURCE_FOOD, g_CarrierCargo->CargoAmount(*wagon) - 1);
    FeedCountFoodUsed(owner);
  }
}

// One health turn: a fed unit regains health, a hungry one loses it down to a bound. It takes no
// food itself. The sums run in 64 bits so that large constants cannot overflow before the limit is
// applied.
void CVXFeeder::HealthStep(CVXUnit& unit) {
  const CVXScriptClass* cls = unit.GetScriptClass();
  const i64 maxHealth = unit.maxhealth;
  const i64 health = unit.health;
  const i64 decrease = constants.healthDecrease;
  CVXHolder* holder = FeedHolderOf(unit);
  i32 gain = 0;
  // Foragers count as fed whatever their food, since FoodStep never makes them eat.
  if (unit.food > 0 || FeedForagingGain(cls, gain)) {
    THandle sacrifice = HANDLE_NONE;
    unit.GetSacrifice(sacrifice);
    // A druid serving a sacrifice keeps its health.
    if (sacrifice != HANDLE_NONE && HandleGet(sacrifice)) return;
    // With a decrease of 2 and a holder factor of 5 the unit regains 10 inside a holder and 2
    // outside.
    const i64 factor = holder ? constants.healthInHolderFactor : 1;
    unit.SetHealth(FeedClamp(health + decrease * factor, 0, maxHealth));
    return;
  }
  if (holder) {
    const CVXWarehouse* store = FeedWarehouseOf(holder);
    // A unit with no food of its own still recovers in a holder while the warehouse or a wagon
    // there has some, at the holder's rate.
    const bool fed = store && store->GetStock(RESOURCE_FOOD) > 0 ? true : FeedFirstFoodWagon(*holder) != nullptr;
    if (fed) {
      unit.SetHealth(FeedClamp(health + decrease * constants.healthInHolderFactor, 0, maxHealth));
      return;
    }
  }
  // The health that hunger cannot go below, rounded down: a maximum of 255 at 30 percent gives 76.
  const i64 bound = maxHealth * constants.healthDropBoundPercent / 100;
  // A unit already at or under the bound is left alone, not raised to it. The feeding flag is
  // asked for only here, so it has no say in recovery.
  if (health <= bound || !unit.HasFlag(UNITFLAG_FEEDS)) return;
  // With health 80, a decrease of 10 and a bound of 76 the result is 76, not 70.
  i64 h = health - decrease;
  if (h < bound) h = bound;
  if (h > maxHealth) h = maxHealth;
  unit.SetHealth(static_cast<i32>(h));
}

// ------------------------------------------------------------ persistence

void CVXFeeder::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Feeder");
  stream.PersistUInt(curr_quant, "curr_quant");
  stream.PersistUInt(cf_quant, "cf_quant");
  stream.PersistUInt(ch_quant, "ch_quant");
  stream.PersistUInt(next_tick, "next_tick");
  stream.PersistUInt(total_unit_count, "total_unit_count");
  // The wheel's shape goes with it: recomputed from the constants, a save
  // made under other values would index slots it does not have.
  TVXFeederShape saved = shape;
  // The real number of lists is written, since it is what the positions and the chains below refer
  // to.
  saved.slots = static_cast<u32>(slots.size());
  stream.PersistUInt(saved.slots, "slot_count");
  stream.PersistUInt(saved.foodCycle, "food_cycle");
  stream.PersistUInt(saved.healthCycle, "health_cycle");
  if (stream.loading) {
    // Tick divides by both cycles and indexes with the positions, so zero cycles, uneven multiples
    // and positions past the end are refused before the wheel is rebuilt.
    if (saved.slots == 0 || saved.slots > FEEDER_MAX_SLOTS || saved.foodCycle == 0 || saved.healthCycle == 0 ||
        saved.slots % saved.foodCycle != 0 || saved.slots % saved.healthCycle != 0 || curr_quant >= saved.slots ||
        cf_quant >= saved.slots || ch_quant >= saved.slots) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    stream.CheckCount(saved.slots, 4);
    shape = saved;
    slots.assign(saved.slots, {});
  }
  // One chain per slot, empty ones included, so a load puts each list back in its own place.
  for (std::vector<THandle>& slot : slots) {
    CVXPersistSection chain(stream, "unit_chain");
    u32 count = static_cast<u32>(slot.size());
    {
      CVXPersistTag properties(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      stream.CheckCount(count, 1);
      slot.clear();
      slot.reserve(count);
    }
    for (u32 i = 0; i < count; ++i) {
      CVXPersistTag object(stream, "object");
      if (!stream.loading) {
        // An entry whose unit is gone is saved as no object and dropped on load.
        (void)stream.PersistObject(ObjectCast<CVXUnit>(HandleGet(slot[i])), "unit");
        continue;
      }
      // An entry that loads as no object is skipped, so a list may end up shorter than its stored
      // count.
      if (auto* unit = ObjectCast<CVXUnit>(stream.PersistObject(nullptr, "unit", &FeedFitsUnit))) {
        // The wheel reaches its units by handle only: a unit the table does
        // not hold under its handle (saved without one) would leave an entry
        // that leads nowhere once the stream ends the unit.
        if (unit->handle == HANDLE_NONE || HandleGet(unit->handle) != unit) {
          throw CVXPersistException(ERR_INVALIDFORMAT);
        }
        slot.push_back(unit->handle);
      }
    }
  }
  ++revision;
}

// ------------------------------------------------------------ services

CVXFeeder* GetMapFeeder(CVXMap* map) { return map ? ObjectCast<CVXFeeder>(map->GetFeeder()) : nullptr; }

std::unique_ptr<CVXPersistent> CVXFeedingServices::MakeFeeder(CVXMap& map) {
  (void)map;
  // The wheel takes its constants from the game's settings; ownership goes to the caller.
  auto feeder = std::make_unique<CVXFeeder>();
  // A map made while the game runs starts its wheel at the game's time.
  if (g_GameTimers) feeder->CatchUp(g_GameTimers->syncManager.CurrentTime);
  return feeder;
}

void CVXFeedingServices::AddUnit(CVXUnit& unit) {
  // Units are entered in the wheel of the current map; without a map or feeder nothing happens.
  if (CVXFeeder* feeder = GetMapFeeder(g_CurrentMap)) feeder->AddUnit(unit);
}

void CVXFeedingServices::RemoveUnit(CVXUnit& unit) {
  if (CVXFeeder* feeder = GetMapFeeder(g_CurrentMap)) feeder->RemoveUnit(unit);
}

void CVXFeedingServices::ScheduleFoodSearch(CVXUnit& unit) {
  if (CVXFeeder* feeder = GetMapFeeder(g_CurrentMap)) feeder->ScheduleFoodSearch(unit);
}

CVXScriptObj* CVXFeedingServices::TowerSearcher(CVXUnit& unit) {
  const CVXSettlement* settlement = CVXSettlement::FromHandle(unit.GetHolderSettlement());
  // The central building must itself be a catapult; other settlements have no tower to search for
  // the unit.
  auto* catapult = settlement ? ObjectCast<CVXCatapult>(settlement->GetCentralBuilding()) : nullptr;
  if (!catapult) return nullptr;
  const ThreadManager* timers = unit.GetThreadManager();
  const i32 now = timers ? static_cast<i32>(timers->CurrentTime) : 0;
  // Null also when the tower exists but its search is not due, so a caller cannot tell the two
  // apart. A unit without a manager asks with time 0.
  return catapult->IsFoodSearchDue(now) ? catapult : nullptr;
}

void CVXFeedingServices::TowerSearchFailed(CVXScriptObj& tower, u32 now) {
  if (auto* catapult = ObjectCast<CVXCatapult>(&tower)) catapult->SetFoodSearchTime(static_cast<i32>(now));
}

void CVXFeedingServices::FriendlySettlementBuildings(i32 player, std::vector<CVXScriptObj*>& out) {
  // Buildings are added to what the list already holds; it is not emptied here.
  if (!g_CurrentMap || player < 0 || player >= PLAYER_COUNT) return;
  for (std::unique_ptr<CVXPersistent>& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    const CVXPlayer* owner = settlement ? settlement->GetPlayer() : nullptr;
    // The relation is read from the settlement's owner towards the player, not the other way
    // round. Settlements without an owner are skipped.
    if (!owner || !(owner->relations[player] & 0x4)) continue;
    for (CVXBuilding* building : settlement->GetBuildingObjects()) out.push_back(building);
  }
}

THandle CVXFeedingServices::BuildingWarehouse(CVXScriptObj& object) {
  const auto* building = ObjectCast<CVXBuilding>(&object);
  const CVXSettlement* settlement = building ? building->GetSettlement() : nullptr;
  // Answers a handle, not a pointer, so the caller can keep it; the two functions below look it up
  // afresh.
  return settlement ? settlement->warehouse : HANDLE_NONE;
}

i32 CVXFeedingServices::WarehouseFood(THandle warehouse) {
  const auto* store = warehouse == HANDLE_NONE ? nullptr : ObjectCast<CVXWarehouse>(HandleGet(warehouse));
  // A warehouse that has gone counts as empty.
  return store ? store->GetStock(RESOURCE_FOOD) : 0;
}

i32 CVXFeedingServices::TakeWarehouseFood(THandle warehouse, i32 amount) {
  auto* store = warehouse == HANDLE_NONE ? nullptr : ObjectCast<CVXWarehouse>(HandleGet(warehouse));
  // Answers what was taken, 0 when the warehouse no longer exists.
  return store ? store->TakeResource(amount, RESOURCE_FOOD) : 0;
}

bool CVXFeedingServices::FoodWagon(CVXUnit& unit, i32& cargo) {
  // A food wagon with a cargo of 0 still answers true here, unlike in FeedFirstFoodWagon. The
  // cargo is written only on true.
  if (g_CarrierCargo->CargoType(unit) != RESOURCE_FOOD) return false;
  cargo = g_CarrierCargo->CargoAmount(unit);
  return true;
}

void CVXFeedingServices::SetWagonFood(CVXUnit& wagon, i32 amount) {
  // Sets the new total rather than adding to it, and makes food the cargo type.
  g_CarrierCargo->SetCargo(wagon, RESOURCE_FOOD, amount);
}
