#pragma once

#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/WorldServices.h"
#include "game/objects/FeedingSeams.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CVXMap;
class CVXUnit;

// The feeding keys of "GamePlay", read by each feeder's constructor; the
// values here stand for missing keys.
struct TVXFeederConstants {
  i32 quantum = 1000;               // "FeedinQuantIvl": game time of one quantum (Q)
  i32 foodInterval = 30000;         // "DropFoodByOneIvl": between two food steps of an entry
  i32 healthInterval = 5000;        // "HealthDropIvl": between two health steps of an entry
  i32 healthDecrease = 1;           // "HealthDecrease": health gained when fed, lost when starving
  i32 healthInHolderFactor = 3;     // "HealthInHolderFactor": the gain's multiplier inside a holder
  i32 healthDropBoundPercent = 40;  // "HealthDropBoundPercent": starving stops here (0..100)
  i32 foodSearchFreq = 3000;        // "FoodSearchFreq": least delay of a food search
  i32 foodSearchFreqVar = 2000;     // "FoodSearchFreqVar": bound of its random part
};
// The most slots a wheel may have; intervals that would make more are refused.
inline constexpr u32 FEEDER_MAX_SLOTS = 1u << 16;
// Reads the keys: a missing key keeps its default; an interval that is not
// positive, or intervals whose wheel exceeds FEEDER_MAX_SLOTS, are refused
// (logged with the key, the defaults of the three intervals kept); the bound
// percent is clamped to 0..100; a negative search delay is logged and becomes 0.
void LoadFeederConstants(const CHashIni* ini, TVXFeederConstants& out);

// The shape of a wheel: e = ceil(food interval / Q), d = ceil(health
// interval / Q), N = lcm(e, d).
struct TVXFeederShape {
  u32 foodCycle = 1;    // e
  u32 healthCycle = 1;  // d
  u32 slots = 1;        // N
};
// The shape of valid constants (positive intervals).
TVXFeederShape ComputeFeederShape(const TVXFeederConstants& constants);

// The feeding wheel of one map: every feeding unit stands in it
// "feeding_speed" times; each quantum the food step runs for N / e slots and
// the health step for N / d slots, so that every entry eats once per food
// interval and heals or starves once per health interval. Entries are unit
// handles. Made by the map (through IVXMapFeeding), saved by the game with
// the map's objects. Main thread only; synchronised.
class CVXFeeder : public CVXPersistent {
  ZV_CLASS(CVXFeeder, CVXPersistent)

 public:
  // Reads the constants of the game (g_CmdGame).
  CVXFeeder();
  explicit CVXFeeder(const TVXFeederConstants& constants);
  ~CVXFeeder() override = default;

  // Section "Feeder": "curr_quant", "cf_quant", "ch_quant", "next_tick",
  // "total_unit_count", the wheel's shape ("slot_count", "food_cycle",
  // "health_cycle": a load keeps the wheel it was saved with), then per
  // slot a section "unit_chain" with "properties"/"count" and per entry an
  // "object" tag holding the object reference "unit". A shape that does not
  // divide, counts beyond the bytes, an entry that is no unit or a unit the
  // handle table does not hold under its handle fail the load.
  void Persist(CVXPersistStream& stream) override;

  // total_unit_count + 1; a feeding unit of feeding_speed n > 0 that stands
  // in no slot is appended to the emptiest slot (the first of equal ones),
  // then every N / n slots on, n entries in all.
  void AddUnit(CVXUnit& unit);
  // total_unit_count - 1 (not below 0); a feeding unit's entries are erased
  // from the first slot on; once n went, its food search (thread 31) is killed.
  void RemoveUnit(CVXUnit& unit);
  // One quantum: next_tick += Q; the food step (each food slot balanced
  // against the next first) for N / e slots, the health step for N / d slots.
  void Tick();
  // Moves next_tick up to now when it lies behind (a wheel made or loaded
  // after the game's clock passed it would never be due otherwise).
  void CatchUp(u32 now);
  // Arms thread 31 of the unit after "FoodSearchFreq" + a synchronised draw
  // of 0.."FoodSearchFreqVar", unless the unit does not search (ships).
  void ScheduleFoodSearch(CVXUnit& unit) const;

  // Moves (larger - smaller) / 2 entries from the front of the larger of
  // slot i and slot i + 1 to the end of the smaller when they differ by 2 or more.
  void BalanceSlots(u32 i);
  // The food step of one entry: forage, the settlement's warehouse, carried
  // food (the last one arms the food search), a food wagon in the holder.
  void FoodStep(CVXUnit& unit);
  // The health step of one entry: fed by itself, fed by its holder, or starving.
  void HealthStep(CVXUnit& unit);

  u32 GetNextTick() const { return next_tick; }
  const TVXFeederShape& GetShape() const { return shape; }
  const TVXFeederConstants& GetConstants() const { return constants; }
  const std::vector<std::vector<THandle>>& GetSlots() const { return slots; }
  // How many entries the unit has in the wheel.
  u32 CountEntries(THandle unit) const;

  // ---- fields, in the order of the record

  std::vector<std::vector<THandle>> slots;  // the wheel: N lists of unit handles
  u32 curr_quant = 0;                       // quantum counter modulo N
  u32 cf_quant = 0;                         // next slot of the food step
  u32 ch_quant = 0;                         // next slot of the health step
  u32 total_unit_count = 0;                 // units registered, feeding or not
  u32 next_tick = 0;                        // game time of the next quantum

 private:
  // Runs step for every entry of slot index, in order, skipping entries a
  // step took out of the wheel meanwhile.
  template <class TStep>
  void VisitSlot(u32 index, TStep step);

  TVXFeederConstants constants;
  TVXFeederShape shape;
  u32 revision = 0;  // rises with every change of the slots
};

// The feeder of a map; null when it has none.
CVXFeeder* GetMapFeeder(CVXMap* map);

// What the buildings answer of feeding while the program runs: every new
// map gets its feeder (IVXMapFeeding); units reach the current map's feeder
// and the food search's sources through IVXUnitFeeding. Held by
// CVXBuildingServices for the program's life.
class CVXFeedingServices : public IVXMapFeeding, public IVXUnitFeeding {
 public:
  CVXFeedingServices() = default;
  CVXFeedingServices(const CVXFeedingServices&) = delete;
  CVXFeedingServices& operator=(const CVXFeedingServices&) = delete;

  std::unique_ptr<CVXPersistent> MakeFeeder(CVXMap& map) override;

  void AddUnit(CVXUnit& unit) override;
  void RemoveUnit(CVXUnit& unit) override;
  void ScheduleFoodSearch(CVXUnit& unit) override;

  // A garrisoned unit searches from its settlement's central building when
  // that is a catapult whose last failed search is old enough.
  CVXScriptObj* TowerSearcher(CVXUnit& unit) override;
  void TowerSearchFailed(CVXScriptObj& tower, u32 now) override;
  void FriendlySettlementBuildings(i32 player, std::vector<CVXScriptObj*>& out) override;
  THandle BuildingWarehouse(CVXScriptObj& object) override;
  i32 WarehouseFood(THandle warehouse) override;
  i32 TakeWarehouseFood(THandle warehouse, i32 amount) override;
  bool FoodWagon(CVXUnit& unit, i32& cargo) override;
  void SetWagonFood(CVXUnit& wagon, i32 amount) override;

 private:
  TServiceRegistration<IVXMapFeeding> mapRegistration{g_MapFeeding, *this};
  TServiceRegistration<IVXUnitFeeding> unitRegistration{g_UnitFeeding, *this};
};

// Whether the player (index 0..15) has learnt foraging: the environment's
// "/<current map folder>/Player<index + 1>/Foraging" key reads "researched".
// False while no environment is loaded.
bool ForagingResearched(i32 player);
