#pragma once

#include <string>
#include <vector>

#include "engine/world/CVXPointList.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/UnitDamage.h"

class CHashIni;
class CVXHolder;
class CVXSettlement;
class CVXWarehouse;

// Building damage states.
inline constexpr i32 BUILDING_INTACT = 0;
inline constexpr i32 BUILDING_BROKEN = 3;

// The thread that spreads the missing health as fire once, at the start.
inline constexpr u32 BUILDING_FIRE_THREAD_ID = 58;
// The ids every building's thread switch lists (see CVXMapObj.h).
#define ZV_BUILDING_THREAD_CASES \
  ZV_SCRIPTOBJ_THREAD_CASES      \
  case BUILDING_FIRE_THREAD_ID:  \
    FireSmokeThread();           \
    return;
// How many fire points Break and SpreadFireSmoke take from the entity.
inline constexpr u32 BUILDING_FIRE_POINTS_BREAK = 64;
inline constexpr u32 BUILDING_FIRE_POINTS_SPREAD = 128;
// The entity layer value of a building's pad (hidden on the visible).
inline constexpr i32 BUILDING_PAD_LAYER_VALUE = 500;
// Pad layer cache: not searched yet, searched and absent.
inline constexpr i32 BUILDING_PAD_UNSEARCHED = -1;
inline constexpr i32 BUILDING_PAD_NONE = -2;
// No AI land or water area.
inline constexpr u16 BUILDING_NO_AREA = 0xFFFF;

// The damage-state values of the "GamePlay" constants, read once per
// process (LoadBuildingConstants): below threshold[i] percent a building is
// at least in state i + 1; a one-step change needs the hysteresis margin.
struct TVXBuildingConstants {
  i32 threshold[3] = {-1, -1, -1};  // BuildingStateThreshold0..2
  i32 hysteresis = -1;               // BuildingStateHysteresis
  i32 bestTargetTrigger = -1;        // BestTargetBuildingTriggerPercent (read, unused)
  bool Loaded() const { return threshold[0] != -1; }
};
extern TVXBuildingConstants g_BuildingConstants;
// Reads the keys still unread from the constants (null: nothing read); a
// value outside 0..100 or missing is logged and the value kept (a missing
// key keeps the built-in default: 75, 50, 25, 5, 0).
void LoadBuildingConstants(const CHashIni* ini);
// Forgets the values (a new process, or a test with other constants).
void ResetBuildingConstants();

// The damage state for health percent p starting from state old, with the
// thresholds and hysteresis of the constants.
i32 NextDamageState(i32 old, i32 percent, const TVXBuildingConstants& constants);

// The class of the most recently made "FakeTower" building (by name or
// altid); null before the first. Fake towers take no damage.
extern CVXScriptClass* g_FakeTowerClass;

// Why a command's costs were refused: the key of the notification posted.
inline constexpr char BUILDING_GOLD_LACK[] = "gold lack";
inline constexpr char BUILDING_FOOD_LACK[] = "food lack";
inline constexpr char BUILDING_POP_LACK[] = "pop lack";
inline constexpr char BUILDING_ATTACKED[] = "building attacked";

// The script object of every building: houses, halls, towers, barracks,
// gates, teleports, taverns and outposts. Adds membership in a settlement,
// four damage states with hysteresis (3: broken; a building never dies),
// fire and smoke emitters that follow the missing health, enter and exit
// points from its entity, command costs paid from the settlement's
// warehouse, an own display name. Sets the building bit 0x800000. Class
// number 20, factory row "CVXBuilding", script type Building. Main thread only.
class CVXBuilding : public CVXScriptObj, public IVXFireSite {
  ZV_CLASS(CVXBuilding, CVXScriptObj)

 public:
  // The blank object of a load.
  CVXBuilding();
  // The script object part, damage state from health, the building bit,
  // the constants read when unread, the fake-tower class recorded.
  explicit CVXBuilding(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                       ThreadManager* timerManager = nullptr);
  // Leaves the settlement, destroys the emitters.
  ~CVXBuilding() override;

  // ---- virtual operations of CVXScriptObj a building overrides, in slot order

  // Section "building" (CVXBuilding_Persist.cpp).
  void Persist(CVXPersistStream& stream) override;
  // The script object dump, then the building's values.
  void Dump(CFile& file) override;
  // 58 the fire spread; others as CVXScriptObj.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 3; }
  // The script object's scripts, then thread 58 at delay 0.
  void InitMaxScripts() override;
  // A new building of the class, scripts started, state copied.
  CVXMapObj* Clone() override;
  // Script object state; a central building's copy founds a new settlement,
  // any other joins this one's; the damage state is taken over.
  CVXMapObj* CopyStateTo(CVXMapObj& other) override;
  // As CVXScriptObj, then the pad layer (value 500) hidden.
  void UpdateVisibleAnim() override;
  // Script object attributes, damage state recomputed, "display_name", the
  // parent "settlement" element's "id" joined.
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "display_name" when set, then the script object attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;
  // See flags, hidden or off the map, object sight or exploration.
  bool IsVisibleToPlayer(i32 player) override;
  void SetDisplayName(const std::string& text) override { username = text; }
  // username (translated by the adventure when it can be), else the class's.
  std::string GetDisplayName() const override;
  // Gold, food and population from the settlement ("gold lack", "food
  // lack", "pop lack" posted for the local player); nothing taken on refusal.
  bool PayCommandCost(CVXCmd& command) override;
  // Gives the costs back to the settlement's warehouse and population.
  void RefundCommandCost(CVXCmd& command) override;
  // Only with the whole settlement; without one as CVXScriptObj.
  void SetPlayer(i32 index) override;
  // "building attacked" for the local player's buildings.
  void OnAttacked(CVXScriptObj* attacker) override;
  // Fake towers take nothing; a central building splits with its garrison;
  // population follows "house_pop_bonus"; the damage state follows. Never
  // dies: answers false.
  bool Damage(i32 amount) override;
  // Buildings do not die.
  void Die() override {}
  bool IsDead() const override { return false; }
  // Broken: only "repair" (no "auto_repair", not repairing); else never
  // "repair"; then the script object's test.
  bool IsCommandEnabled(i32 id) const override;
  // The settlement's holder (a CVXHolder); null without a settlement.
  CHandleObject* GetHolder() override;

  // ---- virtual operations added by buildings, in slot order

  // The four point lists, once.
  virtual void CalcEntryPoints();
  // The damage state from health with hysteresis; animation, command bar,
  // Break and OnRepaired on a change.
  virtual void UpdateDamageState();
  // The "broken" command replacing the queue; fire at the fire points in view.
  virtual void Break();
  // The building left the broken state; nothing here.
  virtual void OnRepaired() {}
  // A unit entered or left the settlement's holder; nothing here.
  virtual void OnUnitEntered(THandle unit) { (void)unit; }
  virtual void OnUnitLeft(THandle unit) { (void)unit; }

  // ---- further operations

  // The nearest stored enter point to (x, y); the position when none.
  TPoint GetEnterPoint(bool water, i32 x, i32 y);
  // An exit point picked near `near` (synchronised draw); the position when none.
  TPoint GetExitPoint(bool water, TPoint near);
  // Joins the map's settlement of that index (nothing when the slot is empty).
  void SetSettlement(i32 index);
  // The settlement whose list holds the building; null for none.
  CVXSettlement* GetSettlement() const;
  // The settlement's warehouse; null without one.
  CVXWarehouse* GetWarehouse() const;
  // Spreads amount over the entity's fire points (at least 1 each).
  void SpreadFireSmoke(i32 amount);
  // Feeds the emitter at exactly (x, y), made and started when absent.
  void AddFireSmokeAt(i32 x, i32 y, i32 amount);
  // What a fire point asks of its building: the damage state, leaving the
  // list (the last emitter moves into its place; not deleted), the building
  // as the saved object.
  i32 GetFireDamageState() override { return damagestate; }
  void RemoveFirePoint(CVXFireSmokePoint& point) override;
  CVXPersistent* GetFireSiteObject() override { return this; }
  const std::vector<CVXFireSmokePoint*>& GetFireSmokes() const { return firesmokes; }
  // The settlement's repair: nothing for a broken building without
  // "auto_repair"; else up to maxhealth; answers the health gained.
  i32 Repair(i32 points);
  i32 GetDamageState() const { return damagestate; }
  // Whether the class is a settlement's central building ("is_central_building").
  bool IsCentralBuilding() const;
  // Building::ClearDamageTaken.
  void ClearDamageTaken() { damagetaken = 0; }
  // Entity points as map points: screen x = x + dx, screen y = (y * 181 >> 8)
  // - height + dy, then back to the map; false when off the view's bounds
  // (clamp: moved into them instead) or off the map.
  bool EntityPointToMap(i32 dx, i32 dy, bool clamp, TPoint& out) const;
  // Up to n entity points of a kind (screen offsets), in slot order.
  u32 BuildingEntityPoints(i32 kind, TPoint* out, u32 n) const;
  // Whether the point-type mask of the entity (bit 1 << type for each type
  // present) shares a bit with mask; false without entity.
  bool HasEntityPointTypes(u32 mask) const;
  // The entity point in slot index placed on the map as EntityPointToMap
  // does without clamping; g_NoPoint when it leaves the view's bounds or the
  // map, or without entity or slot.
  TPoint GetSpecialPointPos(u32 index) const;
  // One of the entity points of the type that are placed, drawn with the
  // synchronised generator; g_NoPoint when none is placed (nothing drawn).
  TPoint PickSpecialPoint(i32 type) const;

  // ---- fields, in the order of the record

  u16 settlement = HANDLE_NONE;                // the CVXSettlement listing the building
  std::vector<CVXFireSmokePoint*> firesmokes;  // owned emitters
  std::string username;                        // own display name (translation key); "" the class's
  CVXPointList groundEnter{0};                 // where land units enter
  CVXPointList groundExit{0};                  // where land units leave
  CVXPointList waterEnter{0};                  // where ships enter
  CVXPointList waterExit{0};                   // where ships leave
  i32 pointsComputed = 0;                      // 1 once CalcEntryPoints ran
  i32 padlayer = BUILDING_PAD_UNSEARCHED;      // the visible's pad layer index
  u16 lsaGround = BUILDING_NO_AREA;            // the AI's land area
  u16 lsaWater = BUILDING_NO_AREA;             // the AI's water area
  i32 damagetaken = 0;                         // since the last ClearDamageTaken
  u16 uitarget = HANDLE_NONE;                  // Building::SetUITarget
  i32 gt_lastfired = 0;                        // game time of the last arrow
  i32 damagestate = BUILDING_INTACT;           // 0 intact, 1-2 damaged, 3 broken

 protected:
  // Thread 58: the missing health spread as fire (not in the editor).
  void FireSmokeThread();
  // Deletes every emitter, the list emptied first.
  void DeleteFireSmokes();
};

// The standing states of a building's entity (one per damage state).
i32 BuildingEntityStateCount(const TVXEntityDesc& entity);

// The points around a building at which exploration makes it visible: ten
// angles 0.628 radians apart on the circle of the class's radius.
inline constexpr u32 BUILDING_SIGHT_RING_POINTS = 10;
// The offset of ring point index (0..9) from the building: sin and cos of
// the angle times radius, each truncated towards zero, from a table of fixed
// integers so that every machine finds the same points.
TPoint BuildingSightRingOffset(u32 index, i32 radius);

// Makes a building of a class (the factory row "CVXBuilding").
CVXMapObj* MakeBuilding(CVXScriptClass& scriptClass);
// Registers CVXBuilding under its class number (20).
void RegisterBuildingClasses(CVXClassRegistry& registry);
