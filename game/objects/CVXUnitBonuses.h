#pragma once

// Lasting attribute bonuses of single units, given by scripts (spells,
// events): one record per unit, keyed by its handle, added to the class
// values by the unit's attribute recalculation and kept in saved games.

#include <map>

#include "engine/core/CVXPersistStream.h"
#include "engine/script/CScriptVM.h"

// The bonus of one unit. Negative values lower the attribute.
// 32-bit sums and differences of bonus values wrap as the machine's do:
// scripts may pass any value, and an overflow must not be undefined.
inline i32 BonusWrappedSum(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 BonusWrappedDifference(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }

class TVXUnitBonuses : public CVXPersistent {
 public:
  TVXUnitBonuses() = default;
  TVXUnitBonuses(i32 minAttack, i32 maxAttack, i32 maxHealth, i32 defenseSlash, i32 defensePierce)
      : minattack(minAttack),
        maxattack(maxAttack),
        maxhealth(maxHealth),
        defense_slash(defenseSlash),
        defense_pierce(defensePierce) {}
  TVXUnitBonuses(const TVXUnitBonuses& other) : CVXPersistent() { CopyValues(other); }
  TVXUnitBonuses& operator=(const TVXUnitBonuses& other) {
    CopyValues(other);
    return *this;
  }
  bool operator==(const TVXUnitBonuses& other) const;

  // "minattack", "maxattack", "maxhealth", "defense_slash", "defense_pierce":
  // each a 4-byte integer.
  void Persist(CVXPersistStream& stream) override;

  i32 minattack = 0;       // added to the minimum attack
  i32 maxattack = 0;       // added to the maximum attack
  i32 maxhealth = 0;       // added to the maximum health
  i32 defense_slash = 0;   // added to the melee defence
  i32 defense_pierce = 0;  // added to the ranged defence

 private:
  void CopyValues(const TVXUnitBonuses& other);
};

// The game's bonus records by unit handle, in handle order.
class CVXUnitBonuses : public CVXPersistent {
 public:
  using TRecords = std::map<THandle, TVXUnitBonuses>;

  // A first bonus is copied as the unit's record; later ones add to it value
  // by value.
  void Add(THandle unit, const TVXUnitBonuses& bonus);
  // Subtracts value by value; a result below 1 is kept as 0, and the record
  // goes when all five results were below 1. Nothing for a unit without one.
  void Remove(THandle unit, const TVXUnitBonuses& bonus);
  // The unit's record, null when it has none (read by the attribute
  // recalculation).
  const TVXUnitBonuses* Find(THandle unit) const;
  // Forgets the unit's record (a unit's destructor: a later unit with the
  // same handle starts without bonuses).
  void Erase(THandle unit);
  void Clear() { records.clear(); }
  const TRecords& Records() const { return records; }

  // "bonusmap": a tag "properties" with "count", then per record in handle
  // order a tag "key" with "unitbonus" (the handle) and a tag "value" with
  // the record embedded as "unitbonus". Loading empties the map first; a
  // count the bytes left cannot hold, or a handle twice, fails the load.
  void Persist(CVXPersistStream& stream) override;

 private:
  TRecords records;
};

// The running game's registry, made with its world; null without one.
extern CVXUnitBonuses* g_UnitBonuses;

// Makes the game's registry and points g_UnitBonuses at it (an existing one
// is replaced); DestroyUnitBonuses deletes it.
void CreateUnitBonuses();
void DestroyUnitBonuses();

// "Unit::AddBonus" and "Unit::RemoveBonus" (Unit, int minattack, int
// maxattack, int defense_slash, int defense_pierce, int maxhealth: the
// health last): change the unit's record in g_UnitBonuses, then its
// attributes are computed again (CVXUnit::RecalcAttributes). The game's
// registrar slot "unit bonus functions".
i32 RegisterUnitBonusBindings(CScriptVM& vm);
