// Holders: the garrison of a settlement or the cargo of a ship, the
// notifications to the settlement's buildings, repair points, persistence.
#include "game/buildings/CVXHolder.h"

#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnit.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

std::vector<THandle> g_HolderList;
i32 CVXHolder::s_PopulationRepairBase = -1;
bool CVXHolder::s_GamePlayRead = false;

// Walks the holders through g_HolderList and keeps a handle only when the unit's own holder field
// points back at the holder listing it, so a stale entry adds nothing. Sorting comes first because
// std::unique removes only adjacent repeats: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
std::vector<THandle> HeldUnitHandles() {
  std::vector<THandle> held;
  for (THandle h : g_HolderList) {
    const auto* holder = ObjectCast<CVXHolder>(HandleGet(h));
    if (!holder) continue;
    for (THandle u : holder->unitList.handles) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(u));
      if (unit && unit->holder == h) held.push_back(u);
    }
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

namespace {

// The embedded unit list's slot in its holder, for script values naming it.
constexpr u32 HOLDER_UNIT_LIST_SLOT = 0;

// Adding is idempotent because two paths lead here, the constructor and the loading branch of
// Persist. HANDLE_NONE is dropped, since a holder without a handle could not be looked up from the
// list.
void HolderListAdd(THandle handle) {
  if (handle == HANDLE_NONE) return;
  if (std::find(g_HolderList.begin(), g_HolderList.end(), handle) == g_HolderList.end()) g_HolderList.push_back(handle);
}

void HolderListRemove(THandle handle) {
  auto it = std::find(g_HolderList.begin(), g_HolderList.end(), handle);
  if (it != g_HolderList.end()) g_HolderList.erase(it);
}

// Saved units must be units.
bool HolderFitsUnit(CVXPersistent* object) { return ObjectCast<CVXUnit>(object) != nullptr; }

// Sums that stay within 32 bits whatever the class values are.
i64 HolderClassRepairRate(const CVXScriptClass* scriptClass) {
  // CLASS_INT_UNSET is a marker and not a rate, so it has to count as 0 before it reaches the sum
  // in GetRepairPoints.
  if (!scriptClass || scriptClass->repairRate == CLASS_INT_UNSET) return 0;
  return scriptClass->repairRate;
}

}  // namespace

CVXHolder::CVXHolder() { unitList.owned = 1; }

CVXHolder::CVXHolder(THandle settlementHandle, i32 maxUnitCount) : settlement(settlementHandle), maxunits(maxUnitCount) {
  // The holder owns its list, as a loaded one does (the flag is saved).
  unitList.owned = 1;
  // The handle must exist first: the embedded list is tied to it on the next line, and
  // g_HolderList stores it.
  HandleAllocSync(&handle, this);
  unitList.EmbedIn(handle, HOLDER_UNIT_LIST_SLOT);
  HolderListAdd(handle);
}

CVXHolder::~CVXHolder() {
  // A copy: erasing a unit may reach back into the list.
  const std::vector<THandle> inside(unitList.handles.begin(), unitList.handles.end());
  // Emptied before any unit goes, so a RemoveUnit call coming back for one of them finds nothing
  // to erase and leaves the count at 0.
  unitList.Clear();
  units = 0;
  const bool destroying = !g_CurrentMap || g_CurrentMap->IsClearing();
  TPoint place = dropPlace;
  // Without a preset dropPlace the holder's present position is used. When GetPlace fails it
  // leaves place untouched, so the units then receive g_NoPoint.
  if (place == g_NoPoint) (void)GetPlace(place);
  for (THandle h : inside) {
    CVXUnit* unit = ObjectCast<CVXUnit>(HandleGet(h));
    // A holder without a handle (a load that failed) holds nobody: every
    // unit in no holder would match it.
    if (!unit || handle == HANDLE_NONE || unit->holder != handle) continue;
    // The link is cut and the place handed over before the unit is destroyed or erased, because
    // from here on the unit can no longer ask this holder where it stands.
    unit->holder = HANDLE_NONE;
    unit->heldPlace = place;
    if (destroying) {
      delete unit;
    } else {
      unit->Erase();
    }
  }
  HolderListRemove(handle);
}

void CVXHolder::ReadGamePlaySettings() {
  if (s_GamePlayRead) return;
  LoadGamePlaySettings(g_CmdGame->Constants());
}

// A null ini gives a base of 0. The read flag is set in that case too, so ReadGamePlaySettings
// does not try again until ResetGamePlaySettings clears it.
void CVXHolder::LoadGamePlaySettings(const CHashIni* ini) {
  i32 value = 0;
  if (ini) (void)ini->GetInt("GamePlay", "PopulationRepairBase", value);
  if (value < 0) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Invalid Parameter Value : PopulationRepairBase");
  }
  s_PopulationRepairBase = value;
  s_GamePlayRead = true;
}

void CVXHolder::ResetGamePlaySettings() {
  s_PopulationRepairBase = -1;
  s_GamePlayRead = false;
}

// The duplicate test precedes the capacity test, so a unit already inside a full holder still gets
// true. Forcing can push units past maxunits: with 10 of 10 inside, a forced entry makes 11, and
// later unforced ones are refused until the count falls below 10.
bool CVXHolder::AddUnit(THandle unit, bool forced) {
  if (unitList.handles.Holds(unit)) return true;
  if (units >= maxunits && !forced) return false;
  // The settlement is notified while the unit is still absent from unitList and units, so code
  // reached from this call sees the garrison as it was before the entry.
  if (CVXSettlement* owner = GetSettlement()) owner->NotifyUnitEntered(unit);
  unitList.handles.push_back(unit);
  ++units;
  return true;
}

void CVXHolder::RemoveUnit(THandle unit) {
  // The count drops only when an entry was really erased, which keeps units in step with the list
  // when the same unit is removed twice. The settlement is told afterwards and so finds the list
  // already without the unit.
  if (unitList.handles.EraseFirst(unit)) --units;
  if (CVXSettlement* owner = GetSettlement()) owner->NotifyUnitLeft(unit);
}

// Adds up in 64 bits and takes the integer root at the end. Unit rates 30 and 40, a population of
// 10 with base 5 and a central building rate of 24 give 70 + 50 + 24 = 144, so 12 points. Units
// whose holder field names another holder are not counted.
i32 CVXHolder::GetRepairPoints() const {
  i64 sum = 0;
  for (THandle h : unitList.handles) {
    const CVXUnit* unit = ObjectCast<CVXUnit>(HandleGet(h));
    if (unit && unit->holder == handle) sum += unit->repair_rate;
  }
  if (const CVXSettlement* owner = GetSettlement()) {
    // The base is -1 until the settings are read, and would then subtract one per inhabitant. The
    // widening to i64 comes before the multiplication, so the product cannot overflow 32 bits.
    sum += i64{owner->population} * s_PopulationRepairBase;
    if (owner->centralBuilding != HANDLE_NONE) {
      if (auto* central = ObjectCast<CVXMapObj>(HandleGet(owner->centralBuilding))) {
        sum += HolderClassRepairRate(central->GetScriptClass());
      }
    }
  }
  // A negative base may take the sum below 0: no points then.
  sum = std::clamp<i64>(sum, 0, UINT32_MAX);
  // The clamp above makes the narrowing to u32 lossless, and the root of the largest u32 is 65535,
  // which fits an i32.
  return static_cast<i32>(ISqrt(static_cast<u32>(sum)));
}

CVXScriptObj* CVXHolder::GetOwnerObj() const {
  if (ship == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXScriptObj>(HandleGet(ship));
}

CVXSettlement* CVXHolder::GetSettlement() const {
  if (settlement == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXSettlement>(HandleGet(settlement));
}

// Moves the unit between lists first and touches its position and holder field only after AddUnit
// has accepted it. A unit that already names this holder skips the removal, and AddUnit then
// answers true if it is listed.
bool CVXHolder::TakeIn(CVXUnit& unit, bool forced) {
  if (unit.holder != HANDLE_NONE && unit.holder != handle) {
    if (auto* old = ObjectCast<CVXHolder>(HandleGet(unit.holder))) old->RemoveUnit(unit.handle);
  }
  if (!AddUnit(unit.handle, forced)) return false;
  if (unit.Pos != g_NoPoint) unit.SetPosition(g_NoPoint, true, true);
  unit.holder = handle;
  return true;
}

// Saving and loading share this one sequence, so the order of the calls is the order of the saved
// data. The base class comes first because the loading branch needs the restored handle to list
// the holder and embed the unit list.
void CVXHolder::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Holder");
  CHandleObject::Persist(stream);
  if (stream.loading) {
    // A loaded game makes its holders without the settlement's call.
    ReadGamePlaySettings();
    HolderListAdd(handle);
    unitList.EmbedIn(handle, HOLDER_UNIT_LIST_SLOT);
  }
  stream.PersistHandle(settlement, "settlement");
  stream.PersistHandle(ship, "ship");
  stream.PersistInt(maxunits, "maxunits");
  stream.PersistInt(units, "units");
  stream.PersistInt(maxhealth, "maxhealth");
  stream.PersistInt(health, "health");
  unitList.Persist(stream);
  // Persisting the list also carries its owned flag, so the flag is set again here whatever the
  // data held.
  unitList.owned = 1;
  // The units inside are off the map: their holder saves them.
  const std::vector<THandle> inside(unitList.handles.begin(), unitList.handles.end());
  // One object is passed to the stream per listed handle, in both directions. A stale handle still
  // saves a null object, which keeps the number of objects equal to the number of handles that the
  // loading loop walks.
  for (THandle h : inside) {
    // Only a unit that sits here is saved here (a stale handle saves none).
    CVXUnit* unit = stream.loading ? nullptr : ObjectCast<CVXUnit>(HandleGet(h));
    if (unit && unit->holder != handle) unit = nullptr;
    (void)stream.PersistObject(unit, "unit", stream.loading ? &HolderFitsUnit : nullptr);
  }
}

void CVXHolderServices::LeaveHolder(u16 holder, u16 unit) {
  if (holder == HANDLE_NONE) return;
  if (auto* left = ObjectCast<CVXHolder>(HandleGet(holder))) left->RemoveUnit(unit);
}

bool CVXHolderServices::HolderPosition(u16 holder, TPoint& out) {
  const auto* inside = holder == HANDLE_NONE ? nullptr : ObjectCast<CVXHolder>(HandleGet(holder));
  return inside && inside->GetPlace(out);
}

// A settlement takes precedence over a ship. When the answer is false, out is left unwritten, and
// the destructor relies on that.
bool CVXHolder::GetPlace(TPoint& out) const {
  if (const CVXSettlement* owner = GetSettlement()) {
    const auto* central = owner->centralBuilding == HANDLE_NONE
                              ? nullptr
                              : ObjectCast<CVXMapObj>(HandleGet(owner->centralBuilding));
    // A settlement without a live central building ends the search here; the ship is not tried as
    // a fallback.
    if (!central) return false;
    out = central->Pos;
    return true;
  }
  if (const CVXScriptObj* owner = GetOwnerObj()) {
    out = owner->Pos;
    return true;
  }
  return false;
}

// ---- what a unit entering or leaving asks of its holder

namespace {

CVXHolder* HolderOfHandle(u16 holder) {
  return holder == HANDLE_NONE ? nullptr : ObjectCast<CVXHolder>(HandleGet(holder));
}

}  // namespace

bool CVXHolderServices::AddUnit(u16 holder, u16 unit, bool force) {
  CVXHolder* inside = HolderOfHandle(holder);
  return inside && inside->AddUnit(unit, force);
}

// Returns the stored handle only while it still resolves to a settlement, so callers never get the
// handle of one that is gone. HolderShip applies the same rule to the ship.
u16 CVXHolderServices::HolderSettlement(u16 holder) {
  const CVXHolder* inside = HolderOfHandle(holder);
  return inside && inside->GetSettlement() ? inside->settlement : HANDLE_NONE;
}

u16 CVXHolderServices::HolderShip(u16 holder) {
  const CVXHolder* inside = HolderOfHandle(holder);
  return inside && inside->GetOwnerObj() ? inside->ship : HANDLE_NONE;
}

// Both outputs stay unwritten when there is no settlement, so callers must test the answer first.
// The clock is stored unsigned, and NoteExit applies the reverse cast when it writes the new time.
bool CVXHolderServices::ExitClock(u16 holder, i32& lastExited, i32& exitInterval) {
  const CVXHolder* inside = HolderOfHandle(holder);
  const CVXSettlement* owner = inside ? inside->GetSettlement() : nullptr;
  if (!owner) return false;
  lastExited = static_cast<i32>(owner->lastExited);
  exitInterval = owner->exitInterval;
  return true;
}

void CVXHolderServices::NoteExit(u16 holder, i32 time) {
  const CVXHolder* inside = HolderOfHandle(holder);
  if (CVXSettlement* owner = inside ? inside->GetSettlement() : nullptr) owner->lastExited = static_cast<u32>(time);
}

bool CVXHolderServices::ExitPoint(u16 holder, bool water, TPoint near, TPoint& out) {
  const CVXHolder* inside = HolderOfHandle(holder);
  const CVXSettlement* owner = inside ? inside->GetSettlement() : nullptr;
  CVXBuilding* central = owner ? owner->GetCentralBuilding() : nullptr;
  if (!central) return false;
  out = central->GetExitPoint(water, near);
  return true;
}

// Each missing link in the chain from holder to settlement to warehouse yields 0 food, and so does
// an amount of zero or less, which never reaches the warehouse.
i32 CVXHolderServices::TakeFood(u16 holder, i32 amount) {
  const CVXHolder* inside = HolderOfHandle(holder);
  const CVXSettlement* owner = inside ? inside->GetSettlement() : nullptr;
  CVXWarehouse* store = owner ? owner->GetWarehouse() : nullptr;
  return store && amount > 0 ? store->TakeResource(amount, RESOURCE_FOOD) : 0;
}

void RegisterHolderClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXHolder::CLASS_ID, &MakeBlank<CVXHolder>);
}
