#pragma once

#include <string>
#include <vector>

#include "game/objects/CVXUnit.h"
#include "game/queries/ObjList.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CVXHolder;
class CVXSettlement;

// The repair thread of a ship (its crew mends it).
inline constexpr u32 SHIP_REPAIR_THREAD_ID = 53;
// A unit is taken aboard only when it stands closer than this.
inline constexpr i32 SHIP_BOARD_DISTANCE = 150;
// The fire rate: this many shots per 10000 time units when empty, up to
// SHIP_BASE_RATE + SHIP_ADD_RATE with a full holder.
inline constexpr i32 SHIP_BASE_RATE = 3;
inline constexpr i32 SHIP_ADD_RATE = 20;
inline constexpr i32 SHIP_RATE_PERIOD = 10000;
// Entity animations: standing, the attack (a ship's entity may draw its
// volley as the general attack animation instead), the launch slide.
inline constexpr i32 SHIP_ANIM_STAND = 1;
inline constexpr i32 SHIP_ANIM_ATTACK = 12;
inline constexpr i32 SHIP_ANIM_VOLLEY = 4;
inline constexpr i32 SHIP_ANIM_LAUNCH = 16;
// The map-object flag of a ship in its launch: its visible shows the frame.
inline constexpr u32 SHIP_LAUNCHING = MAPOBJ_VISIBLE_FROZEN;
// The factory row and the class the settlements' shipyards make.
inline constexpr char SHIP_CPP_CLASS[] = "CVXShip";
inline constexpr char SHIP_CREATED_CLASS[] = "ShipL";
// The methods of the boarding handshake.
inline constexpr char SHIP_BOARD_METHOD[] = "boardunit";
// Unload points: a square of 25 x 25 points 16 apart around the ship.
inline constexpr i32 SHIP_UNLOAD_REACH = 192;
inline constexpr i32 SHIP_UNLOAD_STEP = 16;
inline constexpr i32 SHIP_UNLOAD_COUNT = 25;
// The draws of FindPointToStay and their range.
inline constexpr i32 SHIP_STAY_TRIES = 100;
inline constexpr i32 SHIP_STAY_RANGE = 500;
// The launch steps every so often while it runs.
inline constexpr i32 SHIP_LAUNCH_STEP = 50;

// The "GamePlay" keys of ships, -1 until read. Missing keys (and a repair
// period below 1, which would run the thread without end at one time) take
// the defaults of SHIP_DEFAULT_CONSTANTS.
struct TVXShipConstants {
  i32 repairInterval = -1;    // ShipRepairInterval
  i32 emptyAttackTime = -1;   // ShipEmptyAttackTime
  i32 fullAttackTime = -1;    // ShipFullAttackTime
  i32 buildAnimTime = -1;     // ShipBuildAnimTime (read at every launch step)
};
inline constexpr TVXShipConstants SHIP_DEFAULT_CONSTANTS{1000, 3000, 1000, 2000};
extern TVXShipConstants g_ShipConstants;
// Reads the first three keys (null: the defaults).
void LoadShipConstants(const CHashIni* ini);
// "ShipBuildAnimTime" now (missing or below 1: the default).
i32 ShipBuildAnimTime();
void ResetShipConstants();

// Shots per 10000 time units with `aboard` units in a holder of `capacity`:
// 3 + 20 x aboard / capacity; a count outside 0..capacity is taken at its
// nearest end, a capacity of 0 or less gives 3.
i32 ShipFireRate(i32 aboard, i32 capacity);
// The pause after a shot of "Unit::AttackEveryone": empty - aboard x (empty -
// full) / capacity in 64 bits, never below 0; empty for a capacity of 0 or less.
i32 ShipAttackPause(i32 aboard, i32 capacity, const TVXShipConstants& constants);

// What ships ask of the AI: its map analysis and its transport orders. The
// bodies are the answers while no AI fills it.
class IVXShipAI {
 public:
  virtual ~IVXShipAI() = default;
  // Whether p lies in the same connected area of the map analysis as the
  // ship. Default: true (without an analysis every point counts).
  virtual bool SameArea(const CVXUnit& ship, TPoint p) {
    (void)ship, (void)p;
    return true;
  }
  // The player's squad is ordered to p under the signature. Default: nothing.
  virtual void OrderSquad(i32 player, u16 squad, TPoint p, const std::string& signature) {
    (void)player, (void)squad, (void)p, (void)signature;
  }
  // The AI stops (true) or resumes (false) taking notice of new units while
  // a settlement makes a ship. Default: nothing.
  virtual void PauseNotices(bool paused) { (void)paused; }
};
extern TService<IVXShipAI> g_ShipAI;

// The state bytes of the launch on the calling script's stack.
struct TVXShipLaunchState {
  i32 start = -1;        // game time the slide began; -1 before
  TPoint exit{0, 0};     // where the slide starts
  u8 begun = 0;          // the first step ran
};

// A unit that sails on water, carries units in its own holder, mends itself
// from the crew aboard, shoots faster the more it carries and is launched
// from a shipyard. Class number 57, factory row "CVXShip", script type Ship.
// Main thread only.
class CVXShip : public CVXUnit {
  ZV_CLASS(CVXShip, CVXUnit)

 public:
  // The blank object of a load (its holder comes with the save).
  CVXShip();
  // The unit, its own holder (capacity "max_units_to_board"), the constants.
  explicit CVXShip(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                   ThreadManager* timerManager = nullptr);
  // Destroys the holder (the units inside with it).
  ~CVXShip() override;

  // ---- virtual operations, in slot order

  // Section "Ship": the unit, the ship's fields, the holder as an object.
  // A flag other than 0/1, a holder that is missing, not its own or saved
  // without a handle, or a fire rate outside 3..23 fails the load.
  void Persist(CVXPersistStream& stream) override;
  // 53 the repair; others as the unit.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXUnit::GetThreadCount() + 1; }
  // The unit's scripts, then (not in the editor) thread 53 at delay 0.
  void InitMaxScripts() override;
  // A new ship of the class with this one's state; it keeps its own holder.
  CVXMapObj* Clone() override;
  // The unit's; while launching the fixed variation and the launch frame.
  void UpdateVisibleAnim() override;
  // The units aboard clear all their commands, then the ship's queue.
  void ClearCommands(bool all) override;
  // No command while the launch runs.
  bool IsCommandEnabled(i32 id) const override;
  CHandleObject* GetHolder() override;
  // A variant of the attack animation; no blow of its own.
  void AttackStep() override;
  // attacks + 1, lastattack now; no missile of its own.
  i32 RangedAttackStep() override;
  // An idle wait of "Ship::Idle" ends with its command: the pending idle
  // step is dropped so the next action starts at once. Then as the unit.
  void OnThreadEnd(i32 slot, i32 stopped) override;
  // Ships never search for food.
  bool SearchesFood() const override { return false; }

  // ---- boarding

  // Announces a unit that wants to board (see the handshake in the .cpp).
  void AddUnitToBoard(CVXUnit& unit);
  // The unit no longer wants to board.
  void CancelUnitBoarding(CVXUnit& unit);
  // Every waiting unit's boarding ends.
  void CancelAllBoarding();
  // Takes the unit aboard (not forced); false when it is aboard or refused.
  bool BoardUnit(CVXUnit& unit);
  // Drops the waiting handles that are gone (all of them on a full ship);
  // whether any remain.
  bool PruneBoarding();
  // The nearest waiting unit not aboard; null for none.
  CVXUnit* BestCandidate();
  // Whether the unit's position lies closer than SHIP_BOARD_DISTANCE.
  bool IsInBoardingReach(const CVXUnit& unit) const;

  // ---- unloading

  // The free land points around the ship, row by row.
  std::vector<TPoint> UnloadPoints() const;
  // Draws one of the points (synchronised) and removes it.
  static TPoint TakePoint(std::vector<TPoint>& points);
  // Every unit aboard steps out while points remain.
  void UnboardAll();
  // The listed units aboard step out while points remain.
  void UnboardUnits(const std::vector<THandle>& listed);
  // The units aboard, in the holder's order.
  std::vector<THandle> UnitsAboard() const;
  i32 UnitsCount() const;
  i32 UnitsMax() const;
  CVXHolder* GetBoardHolder() const;

  // ---- the AI's transport

  void SetAiTransport(const std::string& signature, TPoint p);
  const std::string& GetAiTransportSig() const { return aitranssig; }
  TPoint GetAiTransportPoint() const { return aitrans; }
  // Unloads every unit and sends their squads on to aitrans.
  void ApplyAiTransport();
  void ClearAiTransport();
  // A free point within 500 where the ship may wait; its position after 100 draws.
  TPoint FindPointToStay();

  // ---- fighting

  // The rate for the load; true (and stored) when it changed.
  bool UpdateFireRate();
  // One entry of "Unit::Attack" (everyone false) or "Unit::AttackEveryone":
  // -1 to wait *sleep, else the call's answer.
  i32 ShipAttack(CVXScriptObj& target, bool everyone, i32& state, i32* sleep);

  // ---- launch

  // One entry of "Ship::ShowBuildAnimation": true when it waits *sleep.
  bool LaunchStep(TPoint dir, TVXShipLaunchState& state, bool first, i32* sleep);
  // "Ship::Idle": the ship stands idle with no target (not while launching).
  // Whether the caller suspends.
  bool StandIdle();

  // ---- repair

  // Thread 53: health from the crew's repair points; the feeding flag off.
  void RepairThread();

  // Whether the terrain at (p.x + 32, p.y + 32) is water (false off the map).
  static bool IsPointInWater(TPoint p);

  // ---- fields, in the order of the record

  i32 bBuildAnimation = 0;        // 1 while the launch runs
  i32 bFixVariation = 0;          // 1 while the visible shows the launch
  i32 lFixVariation = -1;         // the launch's image variation
  i32 bShieldUnitCancel = 0;      // 1 while every boarding is being cancelled
  THandle boardHolder = HANDLE_NONE;  // the ship's own holder (owned)
  ObjList unitstoboard;           // units waiting to board, in announcement order
  std::string aitranssig;         // the AI transport's signature; "" none
  TPoint aitrans{-1, -1};         // its destination
  i32 BuildFrame = 0;             // the launch frame shown; above 0 while launching
  i32 fireRate = 0;               // shots per 10000 time units at the current load
  i32 rateStart = 0;              // game time the volley started
  i32 shots = 0;                  // shots of the volley so far

 private:
  // Whether the unit sits in the ship's holder.
  bool IsAboard(const CVXUnit& unit) const;
  // The launch's shown frame, refreshed on the visible.
  void ShowLaunchFrame();
};

// Makes a ship of a class (the factory row "CVXShip").
CVXMapObj* MakeShip(CVXScriptClass& scriptClass);
// "Settlement::CreateShip": a "ShipL" of the settlement's owner at its
// central building's water enter point, forced into its holder. Null
// without the class, a central building or a holder.
CVXShip* CreateSettlementShip(CVXSettlement& settlement);
