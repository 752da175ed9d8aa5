// The script functions of settlements and of the special points of buildings.

#include "game/buildings/SettlementNatives.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Short forms for the registration table at the end. The unnamed namespace gives them internal
// linkage, so ShipNatives.cpp can declare constants of the same names.
constexpr TScriptType SN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType SN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType SN_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType SN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType SN_STR = SCRIPT_TYPE_STR;
constexpr TScriptType SN_UNIT = SCRIPT_TYPE_UNIT;
constexpr TScriptType SN_BUILDING = SCRIPT_TYPE_BUILDING;
constexpr TScriptType SN_OBJLIST = SCRIPT_TYPE_OBJLIST;
constexpr TScriptType SN_SETTLEMENT = SCRIPT_TYPE_SETTLEMENT;

// Entity point types of the special points.
constexpr i32 SN_POINT_ENTER_EXIT = 12;
// These numbers go as template arguments to SettleBuildingPoint and SettleBuildingWithPoint, so
// the building's function and the settlement's function of one kind search for the same type.
constexpr i32 SN_POINT_WATER_SOURCE = 13;
constexpr i32 SN_POINT_GOODS_SOURCE = 14;
constexpr i32 SN_POINT_FIX_SITE = 15;

// Players as scripts count them.
constexpr i32 SN_FIRST_PLAYER = 1;
// Script numbers are one above the owner index: 1 is index 0 and 16 is index 15. SettlePlayer adds
// the one, SettleWritePlayer takes it off.
constexpr i32 SN_LAST_PLAYER = 16;

// The settlement a value names, null without a report.
CVXSettlement* SettleOf(const TScriptObjRef& ref) { return ObjectCast<CVXSettlement>(ScriptRefObject(ref)); }

// The settlement's holder or warehouse, null after the invalid-object report
// (a settlement always has both; a record without them counts as invalid).
CVXHolder* SettleHolder(const TScriptObjRef& ref, const char* function) {
  // NativeSelf already reports a bad reference, so the report below is limited to a settlement
  // that was found but has no holder. One call gives one report at most.
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(ref, function);
  CVXHolder* holder = settlement ? settlement->GetHolder() : nullptr;
  if (settlement && !holder) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return holder;
}

CVXWarehouse* SettleWarehouse(const TScriptObjRef& ref, const char* function) {
  // The same split as in SettleHolder: a bad reference is reported by NativeSelf, a missing
  // warehouse here.
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(ref, function);
  CVXWarehouse* store = settlement ? settlement->GetWarehouse() : nullptr;
  if (settlement && !store) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return store;
}

// The live unit of a parameter, null after "Parameter #1 in function ..." (a
// dead unit counts as invalid: it cannot enter or capture).
CVXUnit* SettleUnitParam(const TScriptObjRef& ref, const char* function) {
  // A failed cast and a dead unit end in the same report, so callers have a single null to test
  // and need not ask about death again.
  auto* unit = ObjectCast<CVXUnit>(ScriptRefObject(ref));
  if (CVXScriptObj::IsDeadOrNull(unit)) {
    NoOpReport("Parameter #1 in function '%s' is uninitialized or invalid object.", function);
    return nullptr;
  }
  return unit;
}

// A reference carries the handle, not the pointer, so a script's value is resolved anew at each
// use. No object becomes the empty reference, which is how "nothing found" reaches the script.
TScriptObjRef SettleRef(const CHandleObject* object) {
  return object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{};
}

// Callers add or multiply in i64 first and narrow here: 2147483647 + 10 arrives as 2147483657 and
// leaves as 2147483647, where a 32-bit sum would overflow.
i32 SettleClamp(i64 value) {
  return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// ------------------------------------------------------------ value operators

i32 SettleEqual(TScriptStack& s, const void*) {
  // Arguments lie on the stack in declared order, so the last one comes off first. The handlers
  // below all pop in this reverse order.
  const TScriptObjRef b = s.PopRef();
  const TScriptObjRef a = s.PopRef();
  // Two invalid values are equal: both resolve to no object.
  s.PushBool(ScriptRefObject(a) == ScriptRefObject(b));
  return SCRIPT_CONTINUE;
}

// Resolves through SettleOf, so a script can test a doubtful value without causing the
// invalid-object report.
i32 SettleIsValid(TScriptStack& s, const void*) {
  s.PushBool(SettleOf(s.PopRef()) != nullptr);
  return SCRIPT_CONTINUE;
}

i32 SettleGetSettlement(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  if (g_CurrentMap) {
    // The first settlement with exactly this name wins; a later one of the same name is not
    // reached. Slots that hold no settlement are passed over.
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      if (settlement && settlement->name == name) {
        s.PushRef(SettleRef(settlement));
        return SCRIPT_CONTINUE;
      }
    }
  }
  // Reached without a current map as well as for an unknown name. An empty reference is still
  // pushed, because the caller expects one result.
  NoOpReport("Could not find settlement named '%s' in function 'GetSettlement'. Check the spelling.", name.c_str());
  s.PushRef({});
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ plain values

// An int of the settlement, 0 for an invalid one (reported under NAME).
template <TNativeName NAME, i32 (*READ)(const CVXSettlement&)>
i32 SettleIntGet(TScriptStack& s, const void*) {
  // NAME and READ are template arguments, so each table row gets a plain function pointer and the
  // handler's data argument stays unused. The 0 is pushed even after a report, since a declared
  // int result must leave one value on the stack.
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), NAME.text);
  s.Push<i32>(settlement ? READ(*settlement) : 0);
  return SCRIPT_CONTINUE;
}

i32 SettleReadPopulation(const CVXSettlement& t) { return t.population; }
i32 SettleReadMaxPopulation(const CVXSettlement& t) { return t.maxPopulation; }
// Loyalty is stored in tenths of a percent and the division truncates: 875 reads as 87, and
// setting that 87 again stores 870.
i32 SettleReadLoyalty(const CVXSettlement& t) { return t.loyalty / 10; }
// Asks for the principal, which SettlementEconomy.h keeps apart from the stored loan with its
// interest.
i32 SettleReadLoan(const CVXSettlement& t) { return t.GetLoanPrincipal(); }
i32 SettleReadFoodProduction(const CVXSettlement& t) { return t.foodProduction; }
i32 SettleReadGoldProduction(const CVXSettlement& t) { return t.goldProduction; }

// A setter of the settlement, nothing for an invalid one (reported under NAME).
template <TNativeName NAME, void (*WRITE)(CVXSettlement&, i32)>
i32 SettleIntSet(TScriptStack& s, const void*) {
  // The value comes off before the settlement is checked, so the stack is balanced for an invalid
  // settlement too. Any limit on the value is up to WRITE.
  const i32 value = s.Pop<i32>();
  if (CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), NAME.text)) WRITE(*settlement, value);
  return SCRIPT_CONTINUE;
}

// Caps the upper end only: with a maximum of 100, 150 becomes 100 and 80 stays 80.
void SettleWritePopulation(CVXSettlement& t, i32 v) { t.population = std::min(v, t.maxPopulation); }
// Scripts may push the population past its maximum; the sums stop at the
// ends of the int range instead of wrapping.
void SettleAddPopulation(CVXSettlement& t, i32 v) { t.population = SettleClamp(i64{t.population} + v); }
// Moves the maximum alone. A negative value can take it below the current population, which is not
// pulled down here.
void SettleAddMaxPopulation(CVXSettlement& t, i32 v) { t.maxPopulation = SettleClamp(i64{t.maxPopulation} + v); }
void SettleWriteFoodProduction(CVXSettlement& t, i32 v) { t.foodProduction = v; }
void SettleWriteGoldProduction(CVXSettlement& t, i32 v) { t.goldProduction = v; }
void SettleWriteLoan(CVXSettlement& t, i32 v) { t.SetLoan(v); }

void SettleWriteLoyalty(CVXSettlement& t, i32 percent) {
  // Outside the range the old loyalty stays. The check also bounds the product below to 0..1000,
  // so it needs no clamp.
  if (percent < 0 || percent > 100) {
    NoOpReport("Settlement::SetLoyalty: Loyalty must be between 0 and 100");
    return;
  }
  t.loyalty = percent * 10;
}

void SettleLowerLoyalty(CVXSettlement& t, i32 percent) {
  if (percent < 0) {
    NoOpReport("Settlement::DecreaseLoyalty: Decrease amount must be positive");
    return;
  }
  // The product is taken in 64 bits: 300000000 gives 3000000000, which is clamped to 2147483647
  // before it is handed on. A percent of 0 passes the check and arrives as 0.
  t.DecreaseLoyalty(SettleClamp(i64{percent} * 10));
}

// Players 1..16 only: any other number leaves the owner as it is.
void SettleWritePlayer(CVXSettlement& t, i32 player) {
  // A 16 becomes index 15. Numbers such as 0, 17 or the -1 that SettlePlayer gives for an invalid
  // settlement are ignored without a report.
  if (player >= SN_FIRST_PLAYER && player <= SN_LAST_PLAYER) t.SetPlayer(player - 1);
}

// The statistics of the owner: an outpost's tribute and gold spent. The
// count wraps as the saved counter does, so a negative value takes off.
void SettleAddGoldConverted(CVXSettlement& t, i32 v) { g_BuildingGame->AddGoldOutpost(t.GetPlayerIndex(), v); }
void SettleAddGoldSpent(CVXSettlement& t, i32 v) {
  // The cast keeps the bits: -5 becomes 4294967291, and adding that to a 32-bit counter takes off
  // 5.
  g_BuildingGame->AddSpent(t.GetPlayerIndex(), static_cast<u32>(v), 0);
}

i32 SettlePlayer(TScriptStack& s, const void*) {
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::player");
  // Owner index 4 answers 5; -1 marks an invalid settlement.
  s.Push<i32>(settlement ? settlement->GetPlayerIndex() + 1 : -1);
  return SCRIPT_CONTINUE;
}

i32 SettleName(TScriptStack& s, const void*) {
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::GetName");
  s.PushStr(ScriptStrNew(settlement ? settlement->name.c_str() : ""));
  return SCRIPT_CONTINUE;
}

i32 SettleFirstBldClass(TScriptStack& s, const void*) {
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::FirstBldClass");
  // Reads a class name kept on the settlement itself rather than looking up a building now. An
  // invalid settlement answers empty text, so the result is still a string.
  s.PushStr(ScriptStrNew(settlement ? settlement->classOfFirstBuilding.c_str() : ""));
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ the garrison

template <TNativeName NAME, i32 (*READ)(const CVXHolder&)>
i32 SettleHolderGet(TScriptStack& s, const void*) {
  // Garrison figures live on the holder, so this getter resolves one step further than
  // SettleIntGet. A settlement without a holder answers 0, like an invalid one.
  CVXHolder* holder = SettleHolder(s.PopRef(), NAME.text);
  s.Push<i32>(holder ? READ(*holder) : 0);
  return SCRIPT_CONTINUE;
}

// Counts the entries of the unit list, whereas SettleIsFull compares the holder's units field.
i32 SettleReadUnitsCount(const CVXHolder& h) { return static_cast<i32>(h.unitList.handles.size()); }
i32 SettleReadMaxUnits(const CVXHolder& h) { return h.maxunits; }
i32 SettleReadHealth(const CVXHolder& h) { return h.health; }
i32 SettleReadMaxHealth(const CVXHolder& h) { return h.maxhealth; }

i32 SettleIsFull(TScriptStack& s, const void*) {
  // Without a holder the answer is true, so a script looking for room finds none.
  CVXHolder* holder = SettleHolder(s.PopRef(), "settlement::isfull");
  // Equality: a holder forced past its maximum is not full.
  s.PushBool(holder ? holder->units == holder->maxunits : true);
  return SCRIPT_CONTINUE;
}

template <bool FORCED>
i32 SettleAddUnit(TScriptStack& s, const void*) {
  // The two forms differ in more than the flag: the forced one is registered as void and must push
  // nothing, the plain one owes a bool.
  static constexpr const char* NAME = FORCED ? "settlement::forceaddunit" : "settlement::addunit";
  const TScriptObjRef unitRef = s.PopRef();
  CVXHolder* holder = SettleHolder(s.PopRef(), NAME);
  // The unit is looked at only once the holder is known, so a call with both arguments bad reports
  // the settlement alone.
  CVXUnit* unit = holder ? SettleUnitParam(unitRef, NAME) : nullptr;
  // A bad settlement or unit also answers true, so the bool alone does not prove that a unit went
  // in.
  const bool entered = unit ? unit->EnterHolder(holder->handle, FORCED) != 0 : true;
  if (!FORCED) s.PushBool(entered);
  return SCRIPT_CONTINUE;
}

i32 SettleAddUnits(TScriptStack& s, const void*) {
  // The popped list has to be given back, so the branches below run on to the single release at
  // the end instead of returning early.
  ObjList* list = ScriptPopObjList(s);
  CVXHolder* holder = SettleHolder(s.PopRef(), "settlement::addunits");
  i32 entered = 0;
  if (holder && !list) {
    NoOpReport("Parameter #1 in function 'settlement::addunits' is uninitialized or invalid object.");
  } else if (holder) {
    // A copy: units entering may change the list walked (the garrison's own).
    const std::vector<THandle> handles(list->handles.begin(), list->handles.end());
    // Each handle is resolved at its turn, because an earlier entry may have changed the world. Of
    // five handles, with one no longer naming a unit and one refused by EnterHolder, the answer is
    // 3.
    for (THandle handle : handles) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      if (!unit || !(unit->dwFlags & MAPOBJ_UNIT)) continue;
      if (unit->EnterHolder(holder->handle, false)) ++entered;
    }
  }
  ScriptReleaseObjList(list);
  s.Push<i32>(entered);
  return SCRIPT_CONTINUE;
}

i32 SettleUnits(TScriptStack& s, const void*) {
  CVXHolder* holder = SettleHolder(s.PopRef(), "settlement::getunits");
  // Hands over the holder's own list, not a copy, so a script can pass a garrison's list straight
  // back to SettleAddUnits. An invalid settlement gets a new empty list, so there is a list to
  // push either way.
  ScriptPushObjList(s, holder ? &holder->unitList : ScriptNewObjList());
  return SCRIPT_CONTINUE;
}

i32 SettleCanBeCaptured(TScriptStack& s, const void*) {
  const TScriptObjRef unitRef = s.PopRef();
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "settlement::CanBeCaptured");
  // The unit is resolved only for a valid settlement, so a non-null unit implies a non-null
  // settlement. The next line relies on that when it calls through settlement unchecked. Invalid
  // arguments answer true.
  CVXUnit* unit = settlement ? SettleUnitParam(unitRef, "settlement::CanBeCaptured") : nullptr;
  s.PushBool(unit ? settlement->CanBeCaptured(unit) : true);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ the warehouse

template <TNativeName NAME, i32 RESOURCE, bool MAX>
i32 SettleStockGet(TScriptStack& s, const void*) {
  CVXWarehouse* store = SettleWarehouse(s.PopRef(), NAME.text);
  // RESOURCE and MAX are fixed per table row, which lets the four getters for gold, food and their
  // maxima share this body.
  s.Push<i32>(store ? (MAX ? store->maxStock[RESOURCE] : store->stock[RESOURCE]) : 0);
  return SCRIPT_CONTINUE;
}

// The stock is set as given, past the maximum too.
template <TNativeName NAME, i32 RESOURCE>
i32 SettleStockSet(TScriptStack& s, const void*) {
  const i32 value = s.Pop<i32>();
  if (CVXWarehouse* store = SettleWarehouse(s.PopRef(), NAME.text)) store->stock[RESOURCE] = value;
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ buildings

i32 SettleCentralBuilding(TScriptStack& s, const void*) {
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::GetCentralBuilding");
  // A settlement without a central building and an invalid one both answer the empty reference,
  // but only the invalid one is reported.
  s.PushRef(SettleRef(settlement ? settlement->GetCentralBuilding() : nullptr));
  return SCRIPT_CONTINUE;
}

i32 SettleBuildings(TScriptStack& s, const void*) {
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "settlement::Buildings");
  // As in SettleUnits, the settlement's own list is handed over and only the invalid case gets a
  // new one.
  ScriptPushObjList(s, settlement ? &settlement->GetBuildings() : ScriptNewObjList());
  return SCRIPT_CONTINUE;
}

i32 SettleFind(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  // Resolved without a report: an invalid settlement walks an empty vector and gives the empty
  // reference, the same answer as for a class that is not there.
  CVXSettlement* settlement = SettleOf(s.PopRef());
  CVXBuilding* found = nullptr;
  for (CVXBuilding* building : settlement ? settlement->GetBuildingObjects() : std::vector<CVXBuilding*>{}) {
    // Compares the name of the building's own class, so a base class name does not find a building
    // of a derived class. The first match in list order wins.
    if (building->GetScriptClass() && building->GetScriptClass()->name == className) {
      found = building;
      break;
    }
  }
  s.PushRef(SettleRef(found));
  return SCRIPT_CONTINUE;
}

i32 SettleObjectsAround(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  CVXSettlement* settlement = SettleOf(s.PopRef());
  ObjList* list = ScriptNewObjList();
  // CollectObjects fills the list in place. For an invalid settlement it stays empty and is pushed
  // all the same.
  if (settlement) settlement->CollectObjects(true, true, className.c_str(), *list);
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

template <i32 TYPE>
i32 SettleBuildingPoint(TScriptStack& s, const void*) {
  const auto* building = ObjectCast<CVXBuilding>(ScriptRefObject(s.PopRef()));
  // An invalid building gives g_NoPoint without a report, so a script has to test the point before
  // using it.
  const TPoint at = building ? building->PickSpecialPoint(TYPE) : g_NoPoint;
  s.PushPoint({at.x, at.y});
  return SCRIPT_CONTINUE;
}

template <i32 TYPE>
i32 SettleBuildingWithPoint(TScriptStack& s, const void*) {
  CVXSettlement* settlement = SettleOf(s.PopRef());
  // Answers a building, not a position. The script then asks that building for the point with the
  // function of the same type: Settlement::GetWaterSource first, then Building::GetWaterSource.
  s.PushRef(SettleRef(settlement ? settlement->PickBuildingWithPoint(TYPE) : nullptr));
  return SCRIPT_CONTINUE;
}

i32 SettleMostDamaged(TScriptStack& s, const void*) {
  CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::MostDamagedBuilding");
  s.PushRef(SettleRef(settlement ? settlement->MostDamagedBuilding() : nullptr));
  return SCRIPT_CONTINUE;
}

i32 SettleClearDamageTaken(TScriptStack& s, const void*) {
  if (CVXSettlement* settlement = SettleOf(s.PopRef())) {
    // Resets each building the settlement lists, whether or not it took damage.
    for (CVXBuilding* building : settlement->GetBuildingObjects()) building->ClearDamageTaken();
  }
  return SCRIPT_CONTINUE;
}

i32 SettleFindNearEnterExit(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  CVXSettlement* settlement = SettleOf(s.PopRef());
  const TPoint at = settlement ? settlement->FindNearEnterExit({p.x, p.y}) : g_NoPoint;
  s.PushPoint({at.x, at.y});
  return SCRIPT_CONTINUE;
}

i32 SettleIsCity(TScriptStack& s, const void*) {
  CVXSettlement* settlement = SettleOf(s.PopRef());
  // Settlement, central building and class may each be null, and each null falls through to false.
  // Only the two exact class names count as a city.
  CVXBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
  const CVXScriptClass* cls = central ? central->GetScriptClass() : nullptr;
  s.PushBool(cls && (cls->name == "GTownhall" || cls->name == "RTownhall"));
  return SCRIPT_CONTINUE;
}

i32 SettlePopulationDied(TScriptStack& s, const void*) {
  CVXSettlement* settlement = SettleOf(s.PopRef());
  // Reads popDied without resetting it, so a script that wants the losses of a period has to
  // compare two readings.
  s.Push<i32>(settlement ? settlement->popDied : 0);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Registers the handlers from one table. The types in a row are a contract the compiler cannot
// check: a handler must pop exactly the listed arguments, last one first, and push one value of
// the result type, or nothing for SN_VOID. A name inside a template argument is only the text for
// reports and may differ from the script name beside it, as "scSPopulation" does from
// "Settlement::population".
i32 RegisterSettlementBindings(CScriptVM& vm) {
  constexpr TScriptType S = SN_SETTLEMENT;
  struct TSettleRow {
    TScriptHandler handler;
    const char* name;
    TScriptType result;
    // The arrays behind these lists live only as long as rows, so a row must not be kept after the
    // function returns.
    std::initializer_list<TScriptType> args;
  };
  // The "=" row marks its left side with SCRIPT_TYPE_REF because assignment has to reach the
  // script's variable, not just its value.
  const TSettleRow rows[] = {
      {&SettleEqual, "==", SN_BOOL, {S, S}},
      {&ScriptObjAssign, "=", SN_VOID, {S | SCRIPT_TYPE_REF, S}},
      {&SettleGetSettlement, "GetSettlement", S, {SN_STR}},
      {&SettleIntGet<"scSPopulation", &SettleReadPopulation>, "Settlement::population", SN_INT, {S}},
      {&SettleIntGet<"scSMaxPopulation", &SettleReadMaxPopulation>, "Settlement::max_population", SN_INT, {S}},
      {&SettleName, "Settlement::name", SN_STR, {S}},
      {&SettleAddUnit<true>, "Settlement::ForceAddUnit", SN_VOID, {S, SN_UNIT}},
      {&SettleAddUnit<false>, "Settlement::AddUnit", SN_BOOL, {S, SN_UNIT}},
      {&SettleIsFull, "Settlement::IsFull", SN_BOOL, {S}},
      {&SettleAddUnits, "Settlement::AddUnits", SN_INT, {S, SN_OBJLIST}},
      {&SettleUnits, "Settlement::Units", SN_OBJLIST, {S}},
      {&SettleHolderGet<"Settlement::UnitsCount", &SettleReadUnitsCount>, "Settlement::UnitsCount", SN_INT, {S}},
      {&SettleHolderGet<"settlement::maxcount", &SettleReadMaxUnits>, "Settlement::max_units", SN_INT, {S}},
      {&SettleHolderGet<"settlement::health", &SettleReadHealth>, "Settlement::health", SN_INT, {S}},
      {&SettleHolderGet<"settlement::maxhealth", &SettleReadMaxHealth>, "Settlement::max_health", SN_INT, {S}},
      {&SettleIntGet<"scSLoyalty", &SettleReadLoyalty>, "Settlement::loyalty", SN_INT, {S}},
      {&SettleIntSet<"Settlement::SetLoyalty", &SettleWriteLoyalty>, "Settlement::SetLoyalty", SN_VOID, {S, SN_INT}},
      {&SettleIntSet<"Settlement::DecreaseLoyalty", &SettleLowerLoyalty>,
       "Settlement::DecreaseLoyalty",
       SN_VOID,
       {S, SN_INT}},
      {&SettleStockGet<"settlement::gold", RESOURCE_GOLD, false>, "Settlement::gold", SN_INT, {S}},
      {&SettleStockGet<"settlement::maxgold", RESOURCE_GOLD, true>, "Settlement::max_gold", SN_INT, {S}},
      {&SettleStockGet<"settlement::food", RESOURCE_FOOD, false>, "Settlement::food", SN_INT, {S}},
      {&SettleStockGet<"settlement::maxfood", RESOURCE_FOOD, true>, "Settlement::max_food", SN_INT, {S}},
      {&SettleStockSet<"settlement::SetGold", RESOURCE_GOLD>, "Settlement::SetGold", SN_VOID, {S, SN_INT}},
      {&SettleStockSet<"settlement::SetFood", RESOURCE_FOOD>, "Settlement::SetFood", SN_VOID, {S, SN_INT}},
      {&SettleIntSet<"Settlement::SetPopulation", &SettleWritePopulation>,
       "Settlement::SetPopulation",
       SN_VOID,
       {S, SN_INT}},
      {&SettleIntSet<"Settlement::AddToPopulation", &SettleAddPopulation>,
       "Settlement::AddToPopulation",
       SN_VOID,
       {S, SN_INT}},
      {&SettleIntSet<"Settlement::AddToMaxPopulation", &SettleAddMaxPopulation>,
       "Settlement::AddToMaxPopulation",
       SN_VOID,
       {S, SN_INT}},
      {&SettlePlayer, "Settlement::player", SN_INT, {S}},
      {&SettleIntSet<"Settlement::SetPlayer", &SettleWritePlayer>, "Settlement::SetPlayer", SN_VOID, {S, SN_INT}},
      {&SettleIsValid, "Settlement::IsValid", SN_BOOL, {S}},
      {&SettleIntGet<"Settlement::GetLoan", &SettleReadLoan>, "Settlement::loan", SN_INT, {S}},
      {&SettleIntSet<"Settlement::RepayLoan", &SettleWriteLoan>, "Settlement::SetLoan", SN_VOID, {S, SN_INT}},
      {&SettleCentralBuilding, "Settlement::GetCentralBuilding", SN_BUILDING, {S}},
      {&SettleIntGet<"Settlement::FoodProduction", &SettleReadFoodProduction>,
       "Settlement::FoodProduction",
       SN_INT,
       {S}},
      {&SettleIntGet<"Settlement::GoldProduction", &SettleReadGoldProduction>,
       "Settlement::GoldProduction",
       SN_INT,
       {S}},
      {&SettleIntSet<"Settlement::SetFoodProduction", &SettleWriteFoodProduction>,
       "Settlement::SetFoodProduction",
       SN_VOID,
       {S, SN_INT}},
      {&SettleIntSet<"Settlement::SetGoldProduction", &SettleWriteGoldProduction>,
       "Settlement::SetGoldProduction",
       SN_VOID,
       {S, SN_INT}},
      {&SettleBuildings, "Settlement::Buildings", SN_OBJLIST, {S}},
      {&SettleFind, "Settlement::Find", SN_BUILDING, {S, SN_STR}},
      {&SettleFirstBldClass, "Settlement::FirstBldClass", SN_STR, {S}},
      {&SettleCanBeCaptured, "Settlement::CanBeCaptured", SN_BOOL, {S, SN_UNIT}},
      {&SettleObjectsAround, "Settlement::ObjectsAround", SN_OBJLIST, {S, SN_STR}},
      {&SettleBuildingPoint<SN_POINT_ENTER_EXIT>, "Building::GetEnterExit", SN_POINT, {SN_BUILDING}},
      {&SettleBuildingPoint<SN_POINT_WATER_SOURCE>, "Building::GetWaterSource", SN_POINT, {SN_BUILDING}},
      {&SettleBuildingPoint<SN_POINT_GOODS_SOURCE>, "Building::GetGoodsSource", SN_POINT, {SN_BUILDING}},
      {&SettleBuildingPoint<SN_POINT_FIX_SITE>, "Building::GetFixSite", SN_POINT, {SN_BUILDING}},
      {&SettleBuildingWithPoint<SN_POINT_ENTER_EXIT>, "Settlement::GetEnterExit", SN_BUILDING, {S}},
      {&SettleBuildingWithPoint<SN_POINT_WATER_SOURCE>, "Settlement::GetWaterSource", SN_BUILDING, {S}},
      {&SettleBuildingWithPoint<SN_POINT_GOODS_SOURCE>, "Settlement::GetGoodsSource", SN_BUILDING, {S}},
      {&SettleBuildingWithPoint<SN_POINT_FIX_SITE>, "Settlement::GetFixSite", SN_BUILDING, {S}},
      {&SettleMostDamaged, "Settlement::MostDamagedBuilding", SN_BUILDING, {S}},
      {&SettleClearDamageTaken, "Settlement::ClearDamageTaken", SN_VOID, {S}},
      {&SettleFindNearEnterExit, "Settlement::FindNearEnterExit", SN_POINT, {S, SN_POINT}},
      {&SettleIsCity, "Settlement::IsCity", SN_BOOL, {S}},
      {&SettlePopulationDied, "Settlement::PopulationDied", SN_INT, {S}},
      {&SettleIntSet<"Settlement::GoldConverted", &SettleAddGoldConverted>,
       "Settlement::GoldConverted",
       SN_VOID,
       {S, SN_INT}},
      {&SettleIntSet<"Settlement::GoldSpent", &SettleAddGoldSpent>, "Settlement::GoldSpent", SN_VOID, {S, SN_INT}},
  };
  // Each result goes to KeepFirstError and the loop carries on, so one failed row does not keep
  // the later ones from being registered. The return value does not reflect a failure.
  for (const TSettleRow& row : rows)
    KeepFirstError(vm, vm.RegisterFunction(row.handler, row.name, row.result, row.args));
  return 0;
}
