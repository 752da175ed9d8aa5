#pragma once

// Druids: units that heal, teach and learn, serve a sacrifice or a
// Stonehenge, and remember who attacked them last.

#include "game/objects/CVXUnit.h"

class CVXScriptClass;

// The GamePlay key of the heal amount (added to the druid's level).
inline constexpr char DRUID_HEAL_AMOUNT_KEY[] = "HealAmount";
// The heal search's score of a patient that misses less than one heal.
inline constexpr u32 DRUID_SCORE_SMALL_WOUND = 1000;
// The heal search's weight of the health share (300 x health / maxhealth).
inline constexpr i64 DRUID_SCORE_HEALTH_WEIGHT = 300;
// The search modes of FindPatientOrPeer.
inline constexpr i32 DRUID_MODE_HEAL = 1;
inline constexpr i32 DRUID_MODE_TEACH = 2;
// The method during which every command of a druid is disabled.
inline constexpr char DRUID_GLOBAL_SPELL_METHOD[] = "globalspell";

// A unit that heals. Class number 41, factory row "CVXDruid", script type
// Druid (35). Main thread only.
class CVXDruid : public CVXUnit {
  ZV_CLASS(CVXDruid, CVXUnit)

 public:
  // The blank object of a load.
  CVXDruid() = default;
  // The unit with the class; the three handles none.
  explicit CVXDruid(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                    ThreadManager* timerManager = nullptr);

  // ---- virtual operations the druid overrides

  // Section "Druid": "sacrifice_handle", "stonehenge_handle", "last_attacker"
  // (16 bits each), then the unit.
  void Persist(CVXPersistStream& stream) override;
  // A new druid of the same class (handles none), its InitMaxScripts, then
  // the unit's CopyStateTo: the handles are not copied.
  CVXMapObj* Clone() override;
  // As the unit; a druid that comes under a player counts in its statistics.
  void SetPlayer(i32 index) override;
  // Only records the attacker: druids do not react as other units do.
  void OnAttacked(CVXScriptObj* attacker) override;
  // Every command is disabled while the current method is "globalspell".
  bool IsCommandEnabled(i32 id) const override;
  // The sacrifice the druid serves.
  void GetSacrifice(THandle& out) const override { out = sacrifice_handle; }

  // ---- searches (0xFFFF: nothing found)

  // Mode 1: the friendly patient with the lowest heal score within sight
  // (range is not used). Other modes: the first qualifying unit met after
  // the first object within range (2: a military unit below half the
  // druid's experience; others: a unit above the druid's experience).
  THandle FindPatientOrPeer(i32 mode, i32 searchRange) const;
  // A friendly military or mage unit whose level by experience is below
  // level, within range; the same first-met rule.
  THandle FindUnitBelowLevel(i32 belowLevel, i32 searchRange) const;
  // The heal search's score of a candidate (lower is better) with the heal
  // amount given; false when the candidate is passed over.
  bool HealScore(const CVXMapObj& candidate, i32 heal, u32& score) const;
  // The heal amount: the druid's level plus "HealAmount" of "GamePlay"
  // (read at every call; missing: 0).
  i32 HealAmount() const;

  // ---- fields, in record order

  u16 sacrifice_handle = HANDLE_NONE;   // set and cleared by the sacrifice
  u16 stonehenge_handle = HANDLE_NONE;  // "Druid::SetStonehenge"
  u16 last_attacker = HANDLE_NONE;      // the Jupiter's Anger target
};

// Makes a druid of a class (the factory row "CVXDruid").
CVXMapObj* MakeDruid(CVXScriptClass& scriptClass);
