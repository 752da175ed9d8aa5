/*
 * Keeps one record of five attribute bonuses per unit handle and lets scripts add to it or
 * subtract from it. A script call pops its arguments, checks the unit, changes the registry behind
 * g_UnitBonuses and then has the unit recompute its attributes, so the change takes effect at
 * once. CreateUnitBonuses must have run before such a call can change anything. Saving and loading
 * share one Persist path, which rebuilds the map from a count and key/value pairs.
 */
#include "game/objects/CVXUnitBonuses.h"

#include <memory>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/ObjectScriptTypes.h"
#include "zovm/base/SyncGuard.h"

CVXUnitBonuses* g_UnitBonuses = nullptr;

namespace {

// Owns the registry; g_UnitBonuses is a plain pointer to the same object, so the two must be set
// and cleared together.
std::unique_ptr<CVXUnitBonuses> g_OwnedUnitBonuses;

// The bytes of one saved record at least: the handle and five values.
constexpr u32 UNIT_BONUS_RECORD_BYTES = 2 + 5 * 4;

}  // namespace

// ------------------------------------------------------------ one record

void TVXUnitBonuses::CopyValues(const TVXUnitBonuses& other) {
  minattack = other.minattack;
  maxattack = other.maxattack;
  maxhealth = other.maxhealth;
  defense_slash = other.defense_slash;
  defense_pierce = other.defense_pierce;
}

bool TVXUnitBonuses::operator==(const TVXUnitBonuses& other) const {
  return minattack == other.minattack && maxattack == other.maxattack && maxhealth == other.maxhealth &&
         defense_slash == other.defense_slash && defense_pierce == other.defense_pierce;
}

void TVXUnitBonuses::Persist(CVXPersistStream& stream) {
  stream.PersistInt(minattack, "minattack");
  stream.PersistInt(maxattack, "maxattack");
  stream.PersistInt(maxhealth, "maxhealth");
  stream.PersistInt(defense_slash, "defense_slash");
  stream.PersistInt(defense_pierce, "defense_pierce");
}

// ------------------------------------------------------------ the registry

void CVXUnitBonuses::Add(THandle unit, const TVXUnitBonuses& bonus) {
  // try_emplace copies the bonus only when the unit has no record, so a first bonus is stored as
  // given, zeros and negative values included.
  auto [it, added] = records.try_emplace(unit, bonus);
  if (added) return;
  TVXUnitBonuses& record = it->second;
  record.minattack = BonusWrappedSum(record.minattack, bonus.minattack);
  record.maxattack = BonusWrappedSum(record.maxattack, bonus.maxattack);
  record.maxhealth = BonusWrappedSum(record.maxhealth, bonus.maxhealth);
  record.defense_slash = BonusWrappedSum(record.defense_slash, bonus.defense_slash);
  record.defense_pierce = BonusWrappedSum(record.defense_pierce, bonus.defense_pierce);
}

void CVXUnitBonuses::Remove(THandle unit, const TVXUnitBonuses& bonus) {
  auto it = records.find(unit);
  if (it == records.end()) return;
  TVXUnitBonuses& record = it->second;
  // Set by the lambda below as soon as one value stays at 1 or more. With minattack 5 and
  // maxattack 8, removing 5 and 3 leaves 0 and 5, so the record stays.
  bool anyLeft = false;
  // Below 1 is kept as 0; the record stays while any value is 1 or more.
  auto subtract = [&anyLeft](i32& value, i32 amount) {
    // The clamp below also applies when the amount is 0: a stored -3 becomes 0 on a removal that
    // does not name that attribute.
    value = BonusWrappedDifference(value, amount);
    if (value < 1) {
      value = 0;
    } else {
      anyLeft = true;
    }
  };
  subtract(record.minattack, bonus.minattack);
  subtract(record.maxattack, bonus.maxattack);
  subtract(record.maxhealth, bonus.maxhealth);
  subtract(record.defense_slash, bonus.defense_slash);
  subtract(record.defense_pierce, bonus.defense_pierce);
  if (!anyLeft) records.erase(it);
}

// The pointer leads into the map. It survives additions for other units but dangles once this
// unit's record is erased or the map is cleared.
const TVXUnitBonuses* CVXUnitBonuses::Find(THandle unit) const {
  auto it = records.find(unit);
  return it == records.end() ? nullptr : &it->second;
}

void CVXUnitBonuses::Erase(THandle unit) { records.erase(unit); }

void CVXUnitBonuses::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "bonusmap");
  // The number to write when saving; loading overwrites it with the stored count.
  i32 count = static_cast<i32>(records.size());
  {
    CVXPersistTag properties(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    // Emptied before the checks, so a load that fails leaves none of the former records behind.
    records.clear();
    // Must come before the cast below, which would turn -1 into a huge unsigned count.
    if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
    // At 22 bytes a record, a count of 10 needs at least 220 more bytes; checking first keeps a
    // bad count from driving the loop.
    stream.CheckCount(static_cast<u32>(count), UNIT_BONUS_RECORD_BYTES);
    for (i32 i = 0; i < count; ++i) {
      THandle unit = HANDLE_NONE;
      {
        CVXPersistTag key(stream, "key");
        stream.PersistUShort(unit, "unitbonus");
      }
      TVXUnitBonuses record;
      {
        CVXPersistTag value(stream, "value");
        stream.PersistEmbedded(record, "unitbonus");
      }
      // One record a unit.
      if (!records.emplace(unit, record).second) ThrowPersistError(ERR_INVALIDFORMAT);
    }
    return;
  }
  for (auto& [handle, record] : records) {
    // A copy, because the map's key is const while PersistUShort takes a variable that it fills
    // when loading.
    THandle unit = handle;
    {
      CVXPersistTag key(stream, "key");
      stream.PersistUShort(unit, "unitbonus");
    }
    CVXPersistTag value(stream, "value");
    stream.PersistEmbedded(record, "unitbonus");
  }
}

// ------------------------------------------------------------ the game's

void CreateUnitBonuses() {
  g_OwnedUnitBonuses = std::make_unique<CVXUnitBonuses>();
  g_UnitBonuses = g_OwnedUnitBonuses.get();
}

void DestroyUnitBonuses() {
  // Cleared first, so nobody can reach the registry through the global while it is being deleted.
  g_UnitBonuses = nullptr;
  g_OwnedUnitBonuses.reset();
}

// ------------------------------------------------------------ script functions

namespace {

// The five values as the scripts pass them (the health last), after the unit.
template <bool ADD>
i32 UnitBonusChange(TScriptStack& s, const void*) {
  // Arguments come off the stack in reverse order. All six are popped before the first early
  // return, so a rejected call leaves the stack balanced.
  const i32 maxhealth = s.Pop<i32>();
  const i32 defensePierce = s.Pop<i32>();
  const i32 defenseSlash = s.Pop<i32>();
  const i32 maxattack = s.Pop<i32>();
  const i32 minattack = s.Pop<i32>();
  CVXScriptObj* unit = ObjectCast<CVXScriptObj>(ScriptRefObject(s.PopRef()));
  if (!unit || !(unit->dwFlags & MAPOBJ_UNIT) || unit->IsDead()) {
    NoOpReport("The function '%s' called for an uninitialized or invalid object.",
               ADD ? "Unit::AddBonus" : "Unit::RemoveBonus");
    return SCRIPT_CONTINUE;
  }
  if (!g_UnitBonuses) return SCRIPT_CONTINUE;
  // The constructor takes the health third, ahead of the defences, unlike the script's order;
  // swapping them would still compile.
  const TVXUnitBonuses bonus(minattack, maxattack, maxhealth, defenseSlash, defensePierce);
  if constexpr (ADD) {
    g_UnitBonuses->Add(unit->handle, bonus);
  } else {
    g_UnitBonuses->Remove(unit->handle, bonus);
  }
  unit->RecalcAttributes();
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterUnitBonusBindings(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  const std::initializer_list<TScriptType> args = {SCRIPT_TYPE_UNIT, INT, INT, INT, INT, INT};
  CScriptTables& tables = vm.GetTables();
  for (const auto& [function, name] : {std::pair{&UnitBonusChange<true>, "Unit::AddBonus"},
                                       std::pair{&UnitBonusChange<false>, "Unit::RemoveBonus"}}) {
    if (TErrorId err = vm.RegisterFunction(function, name, SCRIPT_TYPE_VOID, args)) {
      // Keeps the first error and still tries the other function; the return value is 0 either
      // way, so failures show up in tables.state.
      if (!tables.state) tables.state = err;
    }
  }
  return 0;
}
