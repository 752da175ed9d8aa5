#pragma once

#include "game/buildings/CVXBuilding.h"

class CHashIni;
class CVXHolder;

// The thread that puts the catapult's towers up, once, after the scripts start.
inline constexpr u32 CATAPULT_TOWER_THREAD_ID = 61;
// The map-object flag of a catapult under construction: its visible shows
// the build frame, not the animation state.
inline constexpr u32 CATAPULT_UNDER_CONSTRUCTION = MAPOBJ_VISIBLE_FROZEN;
// The actions of the animation steps: throwing and turning.
inline constexpr i32 CATAPULT_ACTION_ATTACK = 2;
inline constexpr i32 CATAPULT_ACTION_ROTATE = 7;
// Entity animations: the throw (and its variants 5..7), the turns.
inline constexpr i32 CATAPULT_ANIM_THROW = 4;
inline constexpr i32 CATAPULT_ANIM_TURN_PLUS = 17;
inline constexpr i32 CATAPULT_ANIM_TURN_MINUS = 18;
// The standing animation of a finished catapult.
inline constexpr i32 CATAPULT_STANDING_BUILT = 1;
// A failed food search of the crew is repeated only this much later.
inline constexpr i32 CATAPULT_FOOD_SEARCH_GAP = 500;
// The classes: the buildings on the tower points, the factory row.
inline constexpr char CATAPULT_TOWER_CLASS[] = "CatapultTower";
inline constexpr char CATAPULT_CPP_CLASS[] = "CVXCatapult";
// The script classes of the four races.
inline constexpr const char* CATAPULT_RACE_CLASSES[4] = {"GCatapult", "RCatapult", "CCatapult", "ICatapult"};
// The sound of a turn's start.
inline constexpr char CATAPULT_ROTATE_SOUND[] = "CatapultRotate";

// The fire rates of "GamePlay", read at every catapult's construction
// (-1 until read). Zero or negative values are refused where they are read
// (logged); missing or refused keys keep the defaults 100 and 50.
struct TVXCatapultConstants {
  i32 baseFireRate = -1;  // CatapultBaseFireRate
  i32 addFireRate = -1;   // CatapultAddFireRate
};
extern TVXCatapultConstants g_CatapultConstants;
inline constexpr TVXCatapultConstants CATAPULT_DEFAULT_CONSTANTS{100, 50};
// Reads both rates (null: the defaults).
void LoadCatapultConstants(const CHashIni* ini);
// Forgets them (a new process, or a test with other values).
void ResetCatapultConstants();

// The wait between two shots for a crew of c before the throw's duration:
// 600000 / (base + (c - 1) x add), 64-bit; 0 for no crew and for a rate
// that is not positive.
i32 CatapultFireInterval(i32 crew, const TVXCatapultConstants& constants);

// A siege catapult: a building placed by a script, built up over time,
// worked by the units of its own one-building settlement's holder, turning on
// the spot and throwing catapult shots at points; its entity's tower points
// may carry "CatapultTower" buildings (then it neither turns nor throws).
// Dies when its crew is gone. Class number 85, factory row "CVXCatapult",
// script type Catapult. Main thread only.
class CVXCatapult : public CVXBuilding {
  ZV_CLASS(CVXCatapult, CVXBuilding)

 public:
  // The blank object of a load.
  CVXCatapult();
  // The building part, under construction (flag CATAPULT_UNDER_CONSTRUCTION),
  // the fire rates read.
  explicit CVXCatapult(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                       ThreadManager* timerManager = nullptr);
  // Leaves its settlement and deletes it from the map.
  ~CVXCatapult() override;

  // ---- virtual operations, in slot order

  // Section "Catapult": the building part, then the catapult's fields. A
  // flag other than 0/1, a build frame below -1 or a point beyond 2^20
  // fails the load.
  void Persist(CVXPersistStream& stream) override;
  // 61 PlaceTowers; others as the building.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 4; }
  // The building's scripts, then (not in the editor) thread 61 at delay 0.
  void InitMaxScripts() override;
  // Action 7: a rotation step; action 2: the throw; else as the script object.
  void OnAnimFinished() override;
  // The throw's sound moment (action 2): the shot leaves from the launch
  // point; then the class sound.
  void PlayAnimSound() override;
  // Under construction: animation 0 standing, showing the build frame.
  void UpdateVisibleAnim() override;
  // Off the map (the footprint recomputed), then the script object's erase.
  void Erase() override;
  // The script object's damage, without the building rules.
  bool Damage(i32 amount) override;
  // Finished, the crew killed, then the script object's death.
  void Die() override;
  bool IsDead() const override { return health == 0; }
  // Nothing under construction or without crew; the current mode's command
  // ("autofire" or "stop") off; else as the building.
  bool IsCommandEnabled(i32 id) const override;
  // A catapult has no damage states.
  void UpdateDamageState() override {}
  // The last crew member gone: the catapult dies.
  void OnUnitLeft(THandle unit) override;

  // ---- virtual operations added by catapults

  // Thread 61: the "CatapultTower" buildings at the tower points, once.
  virtual void PlaceTowers();

  // ---- further operations

  // Construction ends: built, finished visible, standing animation 1,
  // facing (1, 0), the command bar rebuilt.
  void SetBuilt();
  // The build frame for a progress value (clamped into the animation).
  void SetBuildFrame(i32 progress);
  // Starts turning towards p; whether the caller must wait for the turn.
  // Nothing for a dead catapult.
  bool RotateTo(TPoint p);
  // Starts the throw at p (clamped into the map's bounds); whether the
  // caller must wait for it. Nothing for a dead catapult.
  bool Attack(TPoint p);
  // The rotation step of action 7.
  void RotationStep();
  // The time until the next shot.
  i32 AttackWait();
  // The best target (buildings first; units only with towers); null for none.
  CVXScriptObj* BestTarget();
  // A point on the target within range.
  TPoint GetPointOnTarget(CVXScriptObj& target);
  // A direction away from the nearest enemy tower or outpost (length 1000).
  TPoint CalcEscapeDirection();
  // The target, and with towers the towers' UI target.
  void SetTarget(THandle object);
  // The towers' UI targets become none.
  void ClearTowerTarget();
  // How many units work the catapult (its holder's).
  i32 CrewCount() const;
  // The holder of its settlement, null without.
  CVXHolder* GetCrew() const;
  // Whether the crew may search for food from the catapult again.
  bool IsFoodSearchDue(i32 now) const { return now - lastFoodSearch >= CATAPULT_FOOD_SEARCH_GAP; }
  void SetFoodSearchTime(i32 now) { lastFoodSearch = now; }
  // The direction index of a vector (x east, y north) for n directions.
  static i32 DirectionIndex(TPoint v, i32 n);
  // The entity's direction count (1 without entity).
  i32 DirectionCount() const;

  // ---- fields, in the order of the record

  i32 built = 0;                   // 1 once construction is finished
  i32 buildframe = 0;              // construction frame; -1 when built
  TPoint attackpoint = g_NoPoint;  // where the next shot goes
  TPoint rotatepoint = g_NoPoint;  // where the catapult turns to
  i32 rotatefirstrun = 1;          // the next rotation step starts a turn
  i32 attackfirstrun = 1;          // the throw has not started yet
  u16 target = HANDLE_NONE;        // what the scripts aim at
  i32 hastowers = 0;               // 1 after the towers were placed
  i32 lastFoodSearch = 0;          // game time of the crew's last failed search (not saved)

 private:
  // The end of construction or of life: flags, frame, standing animation.
  void FinishConstruction();
  // Every "CatapultTower" building of the settlement gets the UI target.
  void SetTowerTargets(THandle object);
};

// Makes a catapult of a class (the factory row "CVXCatapult").
CVXMapObj* MakeCatapult(CVXScriptClass& scriptClass);
// A random point around p ("GetCatapultAttackPoint"): offsets drawn with the
// synchronised generator, each in -d..d, until their integer length is at
// most d = "CatapultVariationRadius" (missing or negative: 0), clamped into
// the map's bounds.
TPoint CatapultAttackPoint(TPoint p);
// Places a catapult of the race (0..3) for the player (0-based) at (x, y):
// its settlement founded, health 1. Null for a race outside 0..3, a player
// outside 0..15 or a class that does not make a catapult.
CVXCatapult* PlaceCatapult(i32 x, i32 y, i32 player, i32 race);
// The same for a script class by name.
CVXCatapult* PlaceCatapultOfClass(i32 x, i32 y, i32 player, const char* className);
