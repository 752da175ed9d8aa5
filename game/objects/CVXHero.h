#pragma once

// Heroes: units that lead an army. The hero keeps the army list, the army's
// formation, the experience its members gain and the last attack on them,
// and offers the script type Hero (RegisterHeroBindings, HeroNatives.cpp).

#include <memory>
#include <string>

#include "game/objects/CVXUnit.h"
#include "game/queries/ObjList.h"

class CFileDebugLog;
class CScriptVM;
class CVXFormObj;
class CVXScriptClass;

// Map-object flag of heroes (on the object and its cell).
inline constexpr u32 HERO_MAPOBJ_FLAGS = MAPOBJ_UNIT | MAPOBJ_HERO;
// Thread ids of a hero beyond the unit's: the army experience step, and a
// slow tick that only reschedules itself.
inline constexpr u32 HERO_ARMY_EXP_THREAD_ID = 28;
inline constexpr u32 HERO_SLOW_THREAD_ID = 678;
inline constexpr u32 HERO_ARMY_EXP_FIRST_DELAY = 1011;
inline constexpr u32 HERO_ARMY_EXP_DELAY = 1013;
inline constexpr u32 HERO_SLOW_DELAY = 2017;
// The army experience bonus a new hero's members receive.
inline constexpr i32 HERO_FIRST_ARMY_EXP_BONUS = 15;
// Interface messages to the user-input window when a selected hero's army changes.
inline constexpr u32 HERO_MSG_UNIT_JOINED = 0x17050005;
inline constexpr u32 HERO_MSG_UNIT_LEFT = 0x17050006;
// The notification key of a hero's level-up and its text (translated).
inline constexpr char HERO_LEVEL_UP_KEY[] = "hero level up";
inline constexpr char HERO_LEVEL_UP_TEXT[] = "Your hero %s1 has reached level %d2";
// The folder the formation logs go to.
inline constexpr char HERO_LOG_FOLDER[] = "logs/";

// A unit that leads an army. Class number 21, factory row "CVXHero", script
// type Hero (24). Main thread only.
class CVXHero : public CVXUnit {
  ZV_CLASS(CVXHero, CVXUnit)

 public:
  // The blank object of a load.
  CVXHero();
  // The unit, then the hero flags, "max_army", a formation of the default
  // class and the formation log.
  explicit CVXHero(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                   ThreadManager* timerManager = nullptr);
  // Releases the army; the formation and the log go.
  ~CVXHero() override;

  // ---- virtual operations the hero overrides, in slot order

  // Section "Hero": the unit, "maxarmy", "lastarmyexpbonus", "armyexpgained",
  // "lastattack", "lastattacker", "army". Loading makes a new log, clears the
  // formation (the formation list attaches it back) and reads the divider.
  void Persist(CVXPersistStream& stream) override;
  // 28 the army experience step (again after 1013); 678 again after 2017;
  // others as the unit.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXUnit::GetThreadCount() + 2; }
  // As the unit, then threads 28 (after 1011) and 678 (after 2017).
  void InitMaxScripts() override;
  // A new hero of the same class with this hero's state.
  CVXMapObj* Clone() override;
  // The army released, the formation and the log deleted, then as the unit.
  void RemoveFromMap() override;
  // OnDeath, the army released (unless the erase waits for the hero's own
  // slice), then as the unit.
  void Erase() override;
  // OnDeath, the army released, then as the unit.
  void Die() override;
  // A new log, threads 28 and 678, the own slot record cleared, a new
  // formation of the default class, then as the unit.
  void RestartBehaviorScripts() override;
  // A hero never joins an army.
  bool AttachHero(CVXUnit* newHero) override;
  // As the unit; with announce, a level entering another band of five (at 5
  // or above) of the local player's hero is announced.
  void SetExperience(i32 value, bool announce) override;
  // Leaves a formation other than its own; never its own.
  void LeaveFormation() override;

  // ---- operations

  // The members' experience waiting to become the hero's.
  void AddArmyExperience(i32 points) { armyexpgained += static_cast<u32>(points); }
  // The hero's side of a member joining (formation, interface message, AI)
  // and leaving (after the handle left the list).
  void OnUnitJoined(CVXUnit& unit);
  void OnUnitLeft(CVXUnit& unit);
  // Every member leaves; handles of gone units or of units serving another
  // hero are dropped.
  void ReleaseArmy();
  // Runs the "attachedkill" item scripts of the hero's items (collected from
  // the last item to the first, run in ascending order) with killer and victim.
  void RunAttachedKillScripts(CVXScriptObj* killer, CVXScriptObj* victim);
  // Runs the "attacheddie" item scripts of the hero's items with the member
  // that died (same order).
  void RunAttachedDieScripts(CVXScriptObj* member);
  // The hero has a path, or a member follows a formation slot path.
  bool IsMoving() const;
  // Members aboard (or ashore) unlike the hero leave; the hero's boarding
  // is cancelled when it stays ashore.
  void CancelArmyBoard();
  // One round of "Hero::FormSetupAndMoveTo" to a point (toObject false) or
  // to the target: waits while aboard or stepping out of a holder, then sets
  // the formation's destination and walks the hero along its slot.
  TVXMoveRound FormSetupRound(TPoint dest, THandle targetHandle, bool toObject, i32 moveRange, i32 minRange, bool lock);
  // One round of "Hero::FormKeepMoving" (first: the formation keeps moving).
  TVXMoveRound HeroKeepMovingRound(i32 time, bool first);
  // The army experience step of thread 28.
  void ArmyExperienceStep();
  // A member joined (army list, hero field) or not; whether the army is full.
  bool InArmy(THandle unit) const { return army.Contains(unit); }
  bool IsArmyFull() const { return static_cast<i32>(army.handles.size()) >= maxarmy; }
  i32 ArmySize() const { return static_cast<i32>(army.handles.size()); }
  // True when no member is in a holder (an empty army too).
  bool IsArmyOutside() const;
  // The formation (owned; null between a load and its attachment).
  CVXFormObj* GetFormation() const { return formation.get(); }
  // Takes a loaded formation back (the formation list calls it).
  void AttachFormation(std::unique_ptr<CVXFormObj> loaded);
  // A new formation of the default class replaces the old one.
  void ResetFormation();
  // Writes a line to the formation log (nothing while the log is off).
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  CFileDebugLog* GetLog() const { return log.get(); }
  // The attacked unit (a member or the hero) at time.
  void NoteAttack(THandle attacked, i32 time) {
    lastattack = time;
    lastattacker = attacked;
  }

  // ---- fields, in the order of the record

  ObjList army;                                      // members' handles in join order
  i32 maxarmy = 0;                                   // the class's "max_army"
  std::unique_ptr<CVXFormObj> formation;             // the army's formation
  std::unique_ptr<CFileDebugLog> log;                // the formation log
  i32 lastattack = 0;                                // game time of the last attack on the army
  u16 lastattacker = HANDLE_NONE;                    // the unit attacked then
  i32 lastarmyexpbonus = HERO_FIRST_ARMY_EXP_BONUS;  // the members' experience bonus
  u32 armyexpgained = 0;                             // members' experience not yet converted

 private:
  // Makes the log on "logs/<handle>(<class>).log.txt" (name made safe).
  void MakeLog();
  // The hero flags on the object and its cell, the army list's embedding.
  void InitHeroRecord();
};

// A line of the hero's formation log (nothing when the unit is no hero or
// its log is off); the formation writes its trace through it.
void HeroFormationLog(CVXUnit& hero, const char* text);
// The experience bonus the unit's hero lends it (its "lastarmyexpbonus"); 0
// without a hero.
i32 HeroArmyExpBonus(const CVXUnit& unit);

// The hero a unit answers for: the unit itself when it is a hero, else its
// hero; null when neither.
CVXHero* HeroOf(CVXUnit& unit);
// The unit as a hero, or null.
CVXHero* AsHero(CVXMapObj* object);

// "ExpFromArmyDivider" of "data/Const.ini" section "GamePlay": read once by
// the first hero made or loaded; -1 while unread or missing.
i32 GetExpFromArmyDivider();
// Forgets the value read (the next hero reads it again) or sets it (tests).
void ResetExpFromArmyDivider(i32 value = -1, bool read = false);
// Whether formation logs write: "FormationLog" of "Config.ini" section
// "system", read once; tests set it.
bool FormationLogOn();
void SetFormationLogOn(bool on);
// The log file's name for a hero: "logs/<handle>(<class>).log.txt", every
// character of the class name other than a letter, a digit, '_' or '-'
// written as '_' (no separator, no "..").
std::string HeroLogPath(THandle handle, const std::string& className);

// Makes a hero of a class (the factory row "CVXHero").
CVXMapObj* MakeHero(CVXScriptClass& scriptClass);
// Registers CVXHero under its class number (21).
void RegisterHeroClasses(CVXClassRegistry& registry);
// The script functions of the type Hero and "GetRandomHeroClass".
i32 RegisterHeroBindings(CScriptVM& vm);
// "Hero::IsArmyOutside", in its turn of the further bindings
// (RegisterMiscBindings2). Answers 0.
i32 RegisterHeroArmyOutsideBinding(CScriptVM& vm);
