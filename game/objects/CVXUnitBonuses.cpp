#include "game/objects/CVXUnitBonuses.h"

#include <memory>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "zovm/base/SyncGuard.h"

CVXUnitBonuses* g_UnitBonuses = nullptr;

namespace {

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
  auto [it, added] = records.try_emplace(unit, bonus);
  if (added) return;
  TVXUnitBonuses& record = it->second;
  record.minattack += bonus.minattack;
  record.maxattack += bonus.maxattack;
  record.maxhealth += bonus.maxhealth;
  record.defense_slash += bonus.defense_slash;
  record.defense_pierce += bonus.defense_pierce;
}

void CVXUnitBonuses::Remove(THandle unit, const TVXUnitBonuses& bonus) {
  auto it = records.find(unit);
  if (it == records.end()) return;
  TVXUnitBonuses& record = it->second;
  bool anyLeft = false;
  // Below 1 is kept as 0; the record stays while any value is 1 or more.
  auto subtract = [&anyLeft](i32& value, i32 amount) {
    value -= amount;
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

const TVXUnitBonuses* CVXUnitBonuses::Find(THandle unit) const {
  auto it = records.find(unit);
  return it == records.end() ? nullptr : &it->second;
}

void CVXUnitBonuses::Erase(THandle unit) { records.erase(unit); }

void CVXUnitBonuses::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "bonusmap");
  i32 count = static_cast<i32>(records.size());
  {
    CVXPersistTag properties(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    records.clear();
    if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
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
  g_UnitBonuses = nullptr;
  g_OwnedUnitBonuses.reset();
}
