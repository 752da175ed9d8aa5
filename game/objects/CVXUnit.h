#pragma once

#include <memory>
#include <string>

#include "game/objects/CVXScriptObj.h"
#include "game/objects/UnitLevels.h"

class CCachedBitmap;
class CVXFormObj;
class CVXPath;

class CVXScriptClass;
class CVXUnit;

// A unit's place in its hero's formation; the unit (or hero) owns it through
// FormSlot, the formation's UnitList refers to it.
struct TVXFormSlot {
  CVXUnit* unit = nullptr;              // the member; null while a rebuild holds the record
  CVXScriptClass* unitClass = nullptr;  // the class the record is kept for (set by rebuilds)
  CVXFormObj* formation = nullptr;      // the formation (not owned); null none
  TPoint orig{-1, -1};                  // offset from the leader in the formation's frame
  TPoint sample{-1, -1};                // the slot's map position at the current centre
};

// What one round of a latent movement call answers: wait and come back,
// complete with true or false, or stop the script thread.
enum class EMoveRound : u8 { WAIT, DONE_TRUE, DONE_FALSE, STOP };
struct TVXMoveRound {
  EMoveRound kind = EMoveRound::WAIT;
  i32 wait = 0;  // WAIT: the time to wait
};

// The arguments of Unit::Goto, Unit::GotoEnter and Unit::GotoAttack.
struct TVXGotoArgs {
  TPoint point{0, 0};        // the point form: the destination
  THandle target = HANDLE_NONE;  // the object form: the target
  bool toObject = false;     // the object form
  bool attack = false;       // GotoAttack: target kept, the unit's range and minrange
  bool enter = false;        // GotoEnter: destinations with flag 0
  i32 interval = 0;
  i32 range = 0;
  bool face = false;
  i32 timeout = -1;          // below 0: never stop
};

// Unit flag word (dwUnitFlags): the class's specialities in the low sixteen
// bits, per-unit states above.
inline constexpr u32 UNITFLAG_SPEC_MASK = 0x0000FFFF;
inline constexpr u32 UNITFLAG_SPEC_FREEDOM = 0x00001000;
inline constexpr u32 UNITFLAG_MOVING = 0x00010000;        // walking under a Goto-family call
inline constexpr u32 UNITFLAG_FEEDS = 0x00020000;         // eats food and searches for it
inline constexpr u32 UNITFLAG_NOAI = 0x00040000;          // the AI leaves the unit alone
inline constexpr u32 UNITFLAG_COMMANDED = 0x00080000;     // carries out a player's or the AI's order
inline constexpr u32 UNITFLAG_ENTERING = 0x00100000;      // walks into a building
inline constexpr u32 UNITFLAG_WOLF = 0x00200000;          // class of kind "Wolf"
inline constexpr u32 UNITFLAG_IN_AIR = 0x00400000;        // flying units
inline constexpr u32 UNITFLAG_NOSELECT = 0x00800000;      // not selectable
inline constexpr u32 UNITFLAG_FEEDBACK = 0x01000000;      // carries a feedback mark
inline constexpr u32 UNITFLAG_NO_TRANSPARENT = 0x02000000;  // drawn opaque when entering
inline constexpr u32 UNITFLAG_MINIMAP = 0x04000000;       // minimap flag
inline constexpr u32 UNITFLAG_CURSED = 0x08000000;        // next blow does minimum damage
inline constexpr u32 UNITFLAG_PROTECTED = 0x10000000;     // protected by a sacrifice
// The high bits a unit read from the map objects file gets without "UnitFlags".
inline constexpr u32 UNITFLAG_XML_DEFAULT_HIGH = UNITFLAG_FEEDS;

// Map-object flag bits a unit reads and sets beyond CVXMapObj.h / CVXScriptObj.h.
inline constexpr u32 MAPOBJ_WALKING = 0x00020000;
inline constexpr u32 MAPOBJ_CARRIES_FOOD = 0x20000000;

// Thread ids of a unit beyond those of script objects.
inline constexpr u32 UNIT_FOOD_THREAD_ID = 31;
inline constexpr u32 UNIT_DAMAGE_MAGIC_THREAD_ID = 371;
// The ids every unit's thread switch lists (see CVXMapObj.h).
#define ZV_UNIT_THREAD_CASES       \
  ZV_SCRIPTOBJ_THREAD_CASES        \
  case UNIT_FOOD_THREAD_ID:        \
    ArmyFeedingThread();           \
    return;                        \
  case UNIT_DAMAGE_MAGIC_THREAD_ID: \
    ClearDamageMagic();            \
    return;
inline constexpr u32 UNIT_DAMAGE_MAGIC_DELAY = 500;

// Kill experience stops at this level gap while the game's limit is on.
inline constexpr i32 KILL_EXP_LEVEL_GAP = 20;

// Selection colours (16-bit) of GetSelectionColor.
inline constexpr i32 UNIT_COLOUR_SPEAKER = 0x03E0;
inline constexpr i32 UNIT_COLOUR_HERO_SELECTED = 0x7FE0;
inline constexpr i32 UNIT_COLOUR_SELECTED = 0x7FFF;
inline constexpr i32 UNIT_COLOUR_SELECTED_MODE3 = 0x2FEF;

// A unit's own portrait: the file name and its bitmap (borrowed from the
// bitmap cache; null when it did not load).
struct TVXUnitIcon {
  TVXUnitIcon() = default;
  // Releases the bitmap.
  ~TVXUnitIcon();
  TVXUnitIcon(const TVXUnitIcon&) = delete;
  TVXUnitIcon& operator=(const TVXUnitIcon&) = delete;
  // Stores the name and loads its bitmap (the old one released).
  void Load(const std::string& file);

  std::string icon;
  CCachedBitmap* bitmap = nullptr;
};

// The script object that walks, fights, carries food, gains experience and
// levels, joins a hero's army, stands in a formation and goes inside a
// holder. Heroes, druids, ghosts, flying units, ships and wagons derive from
// it. Class number 16, factory row "CVXUnit", script type Unit. Main thread only.
class CVXUnit : public CVXScriptObj {
  ZV_CLASS(CVXUnit, CVXScriptObj)

 public:
  // The blank object of a load.
  CVXUnit();
  // Class values, the unit flag word and food, the feeding registry, the unit bit.
  explicit CVXUnit(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                   ThreadManager* timerManager = nullptr);
  // Counts as lost (military classes), leaves the unit bonuses, its holder,
  // hero and path; frees its records.
  ~CVXUnit() override;

  // ---- virtual operations of CVXScriptObj a unit overrides, in slot order

  // Section "Unit" (CVXUnit_Persist.cpp).
  void Persist(CVXPersistStream& stream) override;
  // The script object dump, the path, then the unit's values.
  void Dump(CFile& file) override;
  // 31 the food search; 371 ClearDamageMagic; others as CVXScriptObj.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 4; }
  // RecalcAttributes, then as CVXScriptObj.
  void InitMaxScripts() override;
  // A new unit of the same class with this unit's state (CopyStateTo).
  CVXMapObj* Clone() override;
  // As CVXScriptObj, then holder, food, experience, level, flags, name, icon.
  CVXMapObj* CopyStateTo(CVXMapObj& other) override;
  // Out of the holder unless placed at g_NoPoint; then as CVXScriptObj.
  void SetPosition(TPoint pos, bool redraw, bool animUpdate) override;
  // Off the map, out of the feeding registry, commands, animation and path dropped.
  void RemoveFromMap() override;
  // Nothing inside a holder; a dead unit not at 8 gets action 1; the step of
  // action 2 (AttackStep), 4 and 5 (IdleStep); then as CVXScriptObj.
  void OnAnimFinished() override;
  // Action 2: RangedAttackStep first; the animation's sound at priority 4 and
  // 4000 (walking: only the leader of a large squad, 10 and 4750); dead
  // units on the ground keep their layers' z at 999 or below (CVXUnit_Fight.cpp).
  void PlayAnimSound() override;
  // "display_name", "Level", "Icon", "UnitFlags" after the script object's.
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "display_name", "Level", "UnitFlags", "Icon", then the script object's.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;
  void SetDisplayName(const std::string& text) override { username = text; }
  // username, or the class's display name without one.
  std::string GetDisplayName() const override;
  // OnDeath; leaves the hero's army and its path; then as CVXScriptObj.
  void Erase() override;
  // Health through the AI's evaluation (out, set, back in).
  void SetHealth(i32 value) override;
  // Owner change with the owner's statistics; the AI drops the unit from the
  // old owner's counts first and counts it for the new one afterwards.
  void SetPlayer(i32 index) override;
  // The AI's notice, the hero's last attacker, an unarmed idler's flinch,
  // "unit attacked", a capture near a building dropped (CVXUnit_Fight.cpp).
  void OnAttacked(CVXScriptObj* attacker) override;
  // Inside a holder: Erase instead; else leaves feeding, hero, path, then as CVXScriptObj.
  void Die() override;
  // Attack, defence, range and health from class, level, bonuses and items.
  void RecalcAttributes() override;
  // The position; inside a holder its settlement's central building's or its
  // ship's (g_UnitHolders); off the map after its holder went, the holder's last.
  void GetMapPos(TPoint& out) const override;
  // As CVXScriptObj, then back into the feeding registry.
  void RestartBehaviorScripts() override;
  // The selection mark's colour; -1 none.
  i32 GetSelectionColor() const override;
  // As CVXScriptObj; an actor of the running conversation is shown turned
  // towards the point the actors face (g_ConvActors), its own direction kept.
  void UpdateVisibleAnim() override;
  // Clears the moving and entering flags and firstpathfail, then as CVXScriptObj.
  void OnThreadEnd(i32 slot, i32 stopped) override;

  // ---- virtual operations added by units, in slot order

  // Joins a hero's army: refused when the army is full or the unit is out
  // of the hero's sight; a member already answers true.
  virtual bool AttachHero(CVXUnit* newHero);
  virtual i32 GetLevel() const { return level; }
  // Sets experience; with recalc the attributes follow (CVXUnit_Levels.cpp).
  virtual void SetExperience(i32 value, bool recalc);
  // The end of an animation while attacking (action 2): the next attack
  // animation at the target, or the call's result handed to the command
  // script (CVXUnit_Fight.cpp).
  virtual void AttackStep();
  // The action moment of the attack animation: ShootAt(target), the call's
  // state (1 delivered, 2 not), attacks and lastattack; answers the state.
  virtual i32 RangedAttackStep();
  virtual bool IsInFormation() const { return FormSlot != nullptr; }
  // The formation removes the unit; the slot record is freed.
  virtual void LeaveFormation();
  // The sacrifice a druid serves; HANDLE_NONE for other units.
  virtual void GetSacrifice(THandle& out) const { out = HANDLE_NONE; }

  // ---- further operations

  u32 HasFlag(u32 mask) const { return dwUnitFlags & mask; }
  // Clears the mask bits, sets them when on; answers the new word.
  u32 SetFlag(u32 mask, bool on);
  // The hero whose army the unit belongs to, or null.
  CVXUnit* GetHero() const;
  // Whether the unit is inside a holder.
  bool IsInHolder() const { return holder != HANDLE_NONE; }
  // Carries-food map flag from food (0x20000000 while food > 0); wagons
  // take it from their cargo.
  virtual void UpdateFoodFlag();
  // Thread 31, the food search: a ration ("max_food") from the best friendly
  // warehouse, food wagon or unit within sight + 512 of the unit (or of the
  // catapult tower it sits in); nothing found reschedules it and, for the
  // local player's units, posts "army starving".
  void ArmyFeedingThread();
  // Whether the feeding wheel arms the unit's food search (ships do not).
  virtual bool SearchesFood() const { return true; }
  // Damage magic: a source may hurt the unit only while damage_magic is none
  // or names it; the source then records itself and arms thread 371.
  bool AcceptsDamageMagic(THandle source) const;
  void ArmDamageMagicReset(THandle source);
  void ClearDamageMagic();
  // Resets damage_magic of every unit on the map naming source.
  static void ForgetDamageMagicSource(THandle source);
  // ---- movement, holders and the army link (CVXUnit_Move.cpp)

  // Takes the path (owned); drops the old one. Null drops the path. The map
  // flag 0x00020000 follows; without a path the AI hears the unit's map
  // position as its destination. Nothing happens when both are none.
  void SetPath(CVXPath* newPath);
  // The action-3 step at an animation end: walks (or waits) one path step;
  // at the route's end drops the path, wakes the command thread or stands.
  void WalkStep();
  // The walk animation's cycle distance (walkanim's entity animation).
  i32 GetWalkDistance() const;
  // Distance * 1000 / class "speed" * 100 / speedfactor (in that order).
  u32 GetWalkDuration() const;
  // Both of the above.
  void GetMoveStep(i32& distance, u32& duration) const;
  // Leaves the old holder, then AddUnit(force) of the new; accepted: off the
  // map inside it, "onenter" runs. Answers AddUnit's answer (0 refused).
  i32 EnterHolder(THandle holderHandle, bool force);
  // Steps out of the holder at the exit point nearest (x, y): 0, or the time
  // to wait when the settlement's exit interval has not passed.
  i32 ExitHolder(i32 x, i32 y);
  // Leaves the holder without being placed: holder = none, the holder drops
  // the unit (destruction, placement on the map).
  void LeaveHolder();
  // The holder's settlement or ship (HANDLE_NONE when none or not in a holder).
  THandle GetHolderSettlement() const;
  THandle GetHolderShip() const;
  // Leaves the hero's army (formation log, list, attributes, marks, hero told).
  void DetachHero();
  // Both units are in the same formation.
  static bool InSameFormation(const CVXUnit* a, const CVXUnit* b);
  // Action 0, path dropped, visible invalidated, animation stopped, off the
  // map; a dead unit finishes dying instead.
  void Disappear();
  // Path queries of the scripts: HasPath (heroes: the army), dest,
  // TimeWithoutWalking, PathLeft (900000000 without path), PathDestFound.
  bool HasPathForScript() const;
  TPoint GetPathDest() const;
  i32 TimeWithoutWalking() const;
  i32 GetPathLeft() const;
  TPoint GetPathDestFound() const;
  // Length of a fresh route to the point / object within radius; -1 none,
  // 1000000 from a ship's holder.
  i32 PathTo(TPoint point, i32 radius);
  i32 PathTo(CVXScriptObj& target, i32 radius);
  // The map's impassability bit at the unit's position.
  bool IsOnImpassable() const;
  // A random passable unexplored point of suitable terrain near the unit, or (-1, -1).
  TPoint GetUnexploredPoint(i32 radius);
  // walkanim = n (SetWalkAnim(n) of the scripts passes n - 1); the carry
  // animations of the villager classes.
  void SetWalkAnim(i32 n) { walkanim = static_cast<u16>(n); }
  void SetCarryWaterAnim();
  void SetCarryGoodsAnim();
  // One round of a latent Goto-family call (first: the first round; state:
  // the call's state bytes). See TVXMoveRound.
  TVXMoveRound GotoRound(const TVXGotoArgs& args, u8* state, bool first);
  TVXMoveRound StopRound(i32 interval, bool first);
  TVXMoveRound FormAcceptMoveRound();
  TVXMoveRound FormKeepMovingRound(i32 interval, bool first);
  // The icon's file name; "" without one.
  std::string GetIconName() const { return icon ? icon->icon : std::string(); }
  // Stores the icon name and loads its bitmap; "" drops the record.
  void SetIcon(const std::string& file);

  // Levels (CVXUnit_Levels.cpp).
  static i32 GetLevelForExperience(i32 value) { return ::GetLevelForExperience(value); }
  static i32 GetExperienceForLevel(i32 lvl) { return ::GetExperienceForLevel(lvl); }
  static i32 AdjustLevel(i32 oldExperience, i32 oldLevel, i32 newExperience) {
    return ::AdjustLevel(oldExperience, oldLevel, newExperience);
  }
  // The unit's level by experience (not items).
  i32 GetInherentLevel() const { return ::GetLevelForExperience(experience); }
  // Clamps to 1..1000; sets the threshold experience when the level by experience differs.
  void SetLevel(i32 value);
  // The experience this unit gains for a blow at victim (before the blow).
  i32 KillExperienceFor(const CVXScriptObj* victim) const;
  // Applies a kill's experience: the owner's modifier (synchronised draws),
  // SetExperience with recalc; answers the amount added.
  i32 GainKillExperience(i32 gain);
  // The experience of one training blow at target (both training).
  void GainTrainingExperience(CVXScriptObj* target, i32 damage);
  // The best training partner in sight, or null (its danger rises by 1).
  CVXUnit* BestTrainingTarget();
  // Sets or clears the map-object training flag (mirrored into the cell).
  void SetTraining(bool on);
  bool IsTraining() const { return (dwFlags & SCRIPTOBJ_TRAINING) != 0; }

  // ---- combat (CVXUnit_Fight.cpp)

  // Danger 0..6, decayed by one per full 1024 time units since lastdangertime
  // (a read at least 1025 later decays and restamps).
  i32 GetDanger();
  // Decays, adds amount, clamps to 0..6.
  void AddDanger(i32 amount);
  // A blow or a shot at target (range + 150 at most): true when delivered.
  bool ShootAt(CVXScriptObj* target);
  // Whether attacker may attack target at all (life, hiding, air, water,
  // messengers, fake towers, the settlement, the damage type).
  static bool IsAttackAllowed(CVXScriptObj* attacker, CVXScriptObj* target);
  // The score of a candidate for this searcher; false when it is skipped.
  // filterClass: a class-name filter ("" none).
  bool ScoreTarget(CVXUnit& candidate, const char* filterClass, i64& score, bool& takeNow);
  // The searches; each picked unit's danger rises by 1. Null: none.
  CVXScriptObj* BestTargetInSquadSight(const char* filterClass);
  CVXScriptObj* BestTargetForPos();
  CVXScriptObj* BestTargetInRange(TPoint centre, i32 radius);
  bool IsEnemyInSquadSight();
  bool EnemiesInSight();
  // Not in a holder and minrange <= edge distance <= range.
  bool InRange(const CVXScriptObj& other) const;
  // The enemy unit in sight with the widest attack spread, not cursed.
  CVXUnit* GetBestCurseTarget();
  // Idle (action 4) and taunt (action 5): the end of each of their animations.
  void IdleStep();

  // ---- fields, in the order of the record

  CVXPath* path = nullptr;                   // owned; the current path
  std::string username;                      // own name; "" the class's
  u16 damage_magic = HANDLE_NONE;            // last damage-magic source
  i32 firstpathfail = -1;                    // time of the first failed path search
  u16 holder = HANDLE_NONE;                  // the CVXHolder the unit is inside
  i32 speed = 0;                             // script-visible speed
  i32 speedfactor = 100;                     // walking speed in percent of the class speed
  i32 energy = 100;
  i32 user = 0;                              // free value for scripts
  i32 repair_rate = 0;                       // the class's "repair_rate"
  i32 food = 0;                              // food carried
  u16 hero = HANDLE_NONE;                    // the hero whose army the unit is in
  u16 squad = 0;                             // AI squad: bits 4-15 number, 0-3 player
  i32 experience = 0;
  i32 level = 1;
  u16 shiptoboard = HANDLE_NONE;             // the ship the unit is to board
  std::unique_ptr<TVXUnitIcon> icon;         // own portrait
  u32 dwUnitFlags = 0;                       // UNITFLAG_*
  i32 lastattack = 0;                        // time of the last blow or shot
  u16 target = HANDLE_NONE;                  // the object the unit attacks
  i32 attacks = 0;                           // blows or shots at target
  i32 danger = 0;                            // 0..6
  i32 lastdangertime = 0;                    // time of the last danger decay
  i32 forceIdleAnim = 0;                     // 1: idle animation at the next idle step
  u16 walkanim = 0;                          // walk animation variant
  std::unique_ptr<TVXFormSlot> FormSlot;     // the unit's formation slot
  // Not saved: where the holder stood that went away with the unit inside.
  TPoint heldPlace = g_NoPoint;
  // Not saved: true while SetPlayer runs, when the AI has dropped the unit
  // from the old owner's counts and hears of it again only afterwards.
  bool ownerChanging = false;

 protected:
  // Game statistics after a level change or an owner change.
  void NoteBestUnit();
};

// Makes a unit of a class (the factory row "CVXUnit").
CVXMapObj* MakeUnit(CVXScriptClass& scriptClass);
// The portrait of a script object: a unit's own "Icon" when it has one, else
// its class's "icon"; null for neither.
CCachedBitmap* PortraitOf(const CVXScriptObj& object);
// Registers CVXUnit under its class number (16).
void RegisterUnitClasses(CVXClassRegistry& registry);
