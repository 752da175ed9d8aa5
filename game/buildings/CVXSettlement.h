#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/world/Geometry.h"
#include "engine/world/WorldServices.h"
#include "game/queries/ObjList.h"
#include "zovm/base/SeamServices.h"

class CFile;
class CVXClassRegistry;
class CVXImage;
class CVXMapObj;
class CVXBuilding;
class CVXHolder;
class CVXMap;
class CVXPlayer;
class CVXScriptClass;
class CVXScriptObj;
class CVXSettlement;
class CVXSettlementMarker;
class CVXWarehouse;

// Thread ids of a settlement on the game's synchronised manager.
inline constexpr u32 SETTLEMENT_THREAD_PRODUCTION = 3;
inline constexpr u32 SETTLEMENT_THREAD_REPAIR = 4;
inline constexpr u32 SETTLEMENT_THREAD_GROWTH = 5;
inline constexpr u32 SETTLEMENT_THREAD_DECREASE = 7;
inline constexpr u32 SETTLEMENT_THREAD_MARKER = 8;
inline constexpr u32 SETTLEMENT_THREAD_LOYALTY = 9;
inline constexpr u32 SETTLEMENT_THREAD_LOYALTY_CAP = 10;
// How many threads a settlement has at most (its table size).
inline constexpr u32 SETTLEMENT_THREAD_COUNT = 8;

// The map's settlement list grows to hold a file's id below this.
inline constexpr i32 SETTLEMENT_MAX_SLOTS = 1024;
// The key under which a settlement declares its building list embedded
// (script values find the list by the settlement's handle and this key).
inline constexpr u32 SETTLEMENT_BUILDINGLIST_OFFSET = 1;

// Loyalty is kept in tenths of a percent, 0..SETTLEMENT_LOYALTY_MAX.
inline constexpr i32 SETTLEMENT_LOYALTY_MAX = 1000;
// A capture test answers false for this long after the last query stamp.
inline constexpr u32 SETTLEMENT_CAPTURE_QUERY_PAUSE = 500;
// The owner slots whose settlements neither grow nor produce; a settlement
// of the first can be captured whatever its central building's health.
inline constexpr i32 SETTLEMENT_RESERVED_PLAYER_A = 14;
inline constexpr i32 SETTLEMENT_RESERVED_PLAYER_B = 15;

// Kinds of the map objects file's settlement records (the explicit constructor).
enum ESettlementKind : i32 {
  SETTLEMENT_KIND_OUTPOST = 0,
  SETTLEMENT_KIND_TOWN = 1,
  SETTLEMENT_KIND_VILLAGE = 2,
  SETTLEMENT_KIND_OUTPOST_B = 3,
};

// The settlement keys of the "GamePlay" section of "data/Const.ini", read
// once per process by CVXSettlement::ReadGamePlaySettings (in key order).
struct TVXSettlementConstants {
  i32 populationDecreasePercent = 0;   // "PopulationDecreasePercent"
  i32 populationDecreaseInterval = 0;  // "PopulationDecreaseInterval"
  i32 populationGrowthRate = 0;        // "PopulationGrowthRate"
  i32 populationGrowthInterval = 0;    // "PopulationGrowthInterval"
  i32 minPopulation = 0;               // "MinPopulation"
  i32 repairInterval = 0;              // "RepairInterval"
  i32 productionGoldBase = 0;          // "ProductionGoldBase"
  i32 productionFoodBase = 0;          // "ProductionFoodBase"
  i32 productionInterval = 0;          // "ProductionInterval"
  i32 baseFireRate = 0;                // "BaseFireRate"
  i32 loanInterestPercent = 0;         // "LoanInterestPercent"
  i32 loyaltyInterval = 0;             // "LoyaltyInterval"
  i32 loyaltyCapInterval = 0;          // "LoyaltyCapInterval"
  i32 loyaltyChangeCap = 0;            // "LoyaltyChangeCap"
  i32 loyaltyIncreasePerUnit = 0;      // "LoyaltyIncreasePerUnit"
  i32 damageAmplify = 0;               // "DamageAmplify"
  bool loaded = false;                 // set by the first ReadGamePlaySettings
};
// The process's settlement constants (tests may set them directly).
extern TVXSettlementConstants g_SettlementConstants;

// A town: the buildings of one settlement with its people and goods, a
// holder for its garrison and a warehouse for its gold and food. Not a map
// object: a threadable record with a synchronised handle whose threads run
// the economy. The map keeps it in its settlement list by id; buildings
// refer to it by handle. Class number 27. Main thread only.
class CVXSettlement : public CVXThreadable {
  ZV_CLASS(CVXSettlement, CVXThreadable)

 public:
  // The blank object of a load.
  CVXSettlement();
  // A settlement of the map objects file: kind 1 a town ("Townhall", gold),
  // 2 a village ("Village", food), 0 and 3 an outpost ("Outpost"). Makes the
  // holder and the warehouse; owner none for an index of 16 or more. The
  // icon is loaded when named ("Can't load Settlement Icon" when it fails).
  CVXSettlement(i32 id, i32 playerIndex, i32 kind, i32 maxPopulation, i32 maxUnits, i32 maxGold, i32 maxFood,
                i32 population, i32 gold, i32 food, const std::string& iconName);
  // A settlement founded by a central building of the class: the flags and
  // productions follow the class; each count of -1 takes the class's value.
  CVXSettlement(i32 id, i32 playerIndex, const CVXScriptClass& firstBuildingClass, i32 maxPopulation, i32 maxUnits,
                i32 maxGold, i32 maxFood, i32 population, i32 food, i32 gold);
  // With delete buildings set its buildings go first; then the holder, the
  // warehouse, the marker and the icon; the threads die with the base.
  ~CVXSettlement() override;

  // ---- virtual operations of CVXThreadable, in slot order

  // Deletes the settlement (the map's slot no longer holds it).
  virtual void Destroy();
  // Section "Settlement": threads, "properties", "BuildingList", the holder
  // and the warehouse as objects of the stream.
  void Persist(CVXPersistStream& stream) override;
  // The base dump, then one "name=value" line per value.
  void Dump(CFile& file) override;
  // Threads 3, 4, 5, 7, 8, 9, 10 to their operations; any other id is logged.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return SETTLEMENT_THREAD_COUNT; }
  void OnThreadDone(TVXThread& thread) override { (void)thread; }
  void PersistThreadParams(CVXPersistStream& stream, TVXThread& thread) override;

  // ---- virtual operations added by settlements, in slot order

  // Thread table; outside the editor threads 3, 4, 5, 7, 8, 9, 10 due now.
  virtual void StartThreads();
  // Thread 3 (economy): gold against the loan, then into the warehouse; food.
  virtual void ProductionThread(TVXThread& thread);
  // Thread 4 (economy): the holder's repair points over the buildings, in turn.
  virtual void RepairThread(TVXThread& thread);
  // Thread 5 (economy): population growth up to the maximum.
  virtual void GrowthThread(TVXThread& thread);
  // Thread 7 (economy): population above the maximum shrinks.
  virtual void DecreaseThread(TVXThread& thread);
  // Thread 8, once: the minimap marker or outline icon of the central building.
  virtual void MarkerThread(TVXThread& thread);
  // Thread 9 (economy): military around and inside raise the pending loyalty.
  virtual void LoyaltyThread(TVXThread& thread);
  // Thread 10 (economy): the pending change applied within the cap.
  virtual void LoyaltyCapThread(TVXThread& thread);

  // ---- operations

  // Reads the GamePlay keys once per process (economy).
  static void ReadGamePlaySettings();
  // The first empty slot of the current map's settlement list, or its length.
  static i32 GetFreeIndex();
  // The settlement in slot id of the current map, null for none or outside the list.
  static CVXSettlement* FromId(i32 id);
  // The settlement of a handle, null for none.
  static CVXSettlement* FromHandle(THandle handle);

  // Membership: a building of another settlement moves here (appended); a
  // central building becomes the central one. A handle of no object: nothing.
  void AddBuilding(THandle building);
  // Every occurrence leaves the list; its settlement handle becomes none.
  // The central building handle stays.
  void RemoveBuilding(THandle building);
  // The central building's position (g_NoPoint without one).
  TPoint GetCenterPos() const;
  // The central building, null when none or gone.
  CVXBuilding* GetCentralBuilding() const;
  // The first building whose CastTo answers the class id, or null.
  CVXBuilding* FindBuildingOfClassId(TClassId classId) const;
  // Change of owner: statistics, warehouse reset, owner, buildings, the AI.
  // The current owner's index changes nothing.
  void SetPlayer(i32 playerIndex);
  // The owner index 0..15, -1 without owner.
  i32 GetPlayerIndex() const;
  CVXPlayer* GetPlayer() const { return owner; }
  // The capture test, rule by rule.
  bool CanBeCaptured(CVXScriptObj* unit);
  // ISqrt(non-military up to 10 + military in the holder) x BaseFireRate / 100.
  i32 GetFireRate() const;
  // Game time until the next tower shot may leave (0: now).
  u32 GetReloadTime();
  void SetLastFired(u32 time) { lastFired = time; }
  // One garrison unit, drawn synchronously, takes amount x DamageAmplify / 100.
  void DamageGarrison(i32 amount);
  // OnUnitEntered / OnUnitLeft of every building of the list (the holder calls).
  void NotifyUnitEntered(THandle unit);
  void NotifyUnitLeft(THandle unit);
  bool HasLoan() const { return loan != 0; }
  // Economy: a loan of amount with its interest; the principal still owed.
  void SetLoan(i32 amount);
  i32 GetLoanPrincipal() const;
  // Scripts lower loyalty through the pending change (economy).
  void DecreaseLoyalty(i32 tenths);

  CVXHolder* GetHolder() const;
  CVXWarehouse* GetWarehouse() const;
  CVXSettlementMarker* GetMarker() const { return marker; }
  const ObjList& GetBuildings() const { return buildingList; }
  ObjList& GetBuildings() { return buildingList; }
  // Loads the icon image of iconName; false (no image) when it fails.
  bool LoadIcon();
  // The member buildings that still exist, in list order.
  std::vector<CVXBuilding*> GetBuildingObjects() const;

  // ---- the buildings by their entity points, the objects around
  // (CVXSettlement_Points.cpp)

  // The k-th of the buildings whose entity has a point of the type, k drawn
  // with the synchronised generator from 0 .. count - 1; null (nothing
  // drawn) when none has.
  CVXBuilding* PickBuildingWithPoint(i32 type) const;
  // Of the buildings whose entity has a point of type 2 or 3, the one with
  // the most damage taken above 0 (the earlier on a tie); null for none.
  CVXBuilding* MostDamagedBuilding() const;
  // Of the placed points with type bit 4 or 8 of those buildings, the one
  // nearest p (integer distance below 10000000); g_NoPoint for none.
  TPoint FindNearEnterExit(TPoint p) const;
  // Appends the holder's units whose class is a kind of the class named
  // (with holder units) and the live, not hidden objects of that kind in
  // the circle of each building's sight (with objects around), then sorts
  // the whole list by handle without repeats. A name of no class: nothing.
  void CollectObjects(bool withHolderUnits, bool withObjectsAround, const char* className, ObjList& list) const;

  // ---- fields, in the order of the record

  i32 id = -1;                        // slot in the map's settlement list; "id"
  std::string classOfFirstBuilding;   // "classoffirstbuilding"
  i32 canBeCaptured = 0;              // "canbecaptured"
  i32 canBeAttacked = 0;              // 0: its buildings are no targets; "canbeattacked"
  i32 goldProduction = 0;             // percent of the population as gold; "goldproduction"
  i32 foodProduction = 0;             // percent of the population as food; "foodproduction"
  i32 maxPopulation = 0;              // "maxpop"
  i32 population = 0;                 // "population"
  i32 loyalty = 0;                    // tenths of a percent 0..1000; "loyalty"
  i32 loyaltyCap = 0;                 // pending loyalty change in tenths; "loyaltycap"
  THandle warehouse = HANDLE_NONE;    // owned CVXWarehouse
  THandle holder = HANDLE_NONE;       // owned CVXHolder
  ObjList buildingList;               // member buildings in joining order
  THandle centralBuilding = HANDLE_NONE;  // "centralbuilding"
  CVXPlayer* owner = nullptr;         // none for an index of 16 or more; "player"
  u32 firstToRepair = 0;              // "firsttorepair"
  u32 lastFired = 0;                  // "lastfired"
  u32 lastExited = 0;                 // written by units leaving the holder; "lastexited"
  i32 exitInterval = 0;               // least time between two leaving units; "exitinterval"
  u32 lastCaptureQuery = 0;           // "lastcapturequery"
  std::unique_ptr<CVXImage> iconImage;  // loaded from the icon name; none when it failed
  CVXSettlementMarker* marker = nullptr;  // minimap marker (g_SettlementView makes and destroys it)
  std::string iconName;               // "iconname"
  std::string name;                   // script name; "name"
  i32 deleteBuildings = 1;            // "deletebuildings"
  i32 loan = 0;                       // owed, interest included; "loan"
  i32 popDied = 0;                    // "popdied"

 protected:
  // The common part of both constructors after the kind's values.
  void Init(i32 playerIndex, i32 maxUnits, i32 maxGold, i32 maxFood, i32 gold, i32 food);
  // Whether the central building's class draws an outline icon ("black"/"color").
  bool HasOutlineIconClass() const;
  // The outline icon, or the marker of a loaded icon, at the central building.
  void MakeMarks();

 private:
  // The player index of the owner kept while owner is none (16 and above).
  i32 ownerIndex = -1;
};

// Registers CVXSettlement under its class number (27).
void RegisterSettlementClasses(CVXClassRegistry& registry);

// What settlements tell the AI. Default: nothing.
class IVXSettlementAI {
 public:
  virtual ~IVXSettlementAI() = default;
  // The settlement changed owner (old or new may be null).
  virtual void OnSettlementOwnerChanged(CVXSettlement& settlement, CVXPlayer* oldOwner, CVXPlayer* newOwner) {
    (void)settlement, (void)oldOwner, (void)newOwner;
  }
};
extern TService<IVXSettlementAI> g_SettlementAI;

// The local view's marks of a settlement on the zoom map (the marker and
// the outline icon belong to the zoom map's window tree). Defaults: none.
class IVXSettlementView {
 public:
  virtual ~IVXSettlementView() = default;
  // A zoom-map outline icon for the settlement (its central building's
  // class draws "black" or "color" outlines). Default: none.
  virtual void MakeOutlineIcon(CVXSettlement& settlement) { (void)settlement; }
  // A marker of the icon at the central building, shown once its place is
  // explored; null without a zoom map. The settlement destroys it through
  // DestroyMarker.
  virtual CVXSettlementMarker* MakeMarker(CVXSettlement& settlement, TPoint pos, CVXImage* icon) {
    (void)settlement, (void)pos, (void)icon;
    return nullptr;
  }
  virtual void DestroyMarker(CVXSettlementMarker* marker) { (void)marker; }
};
extern TService<IVXSettlementView> g_SettlementView;

// The keeper of the map's settlements: makes them from the map objects
// file's records, lists them for writing, names a building's settlement.
class CVXMapSettlementsKeeper : public IVXMapSettlements {
 public:
  bool MakeSettlement(CVXMap& map, const TVXSettlementRecord& record) override;
  void ListSettlements(CVXMap& map, std::vector<TVXSettlementRecord>& out) override;
  i32 BuildingSettlementId(CVXMapObj& building) override;
  void DeleteSettlement(CVXMap& map, i32 id) override;
};

// What the settlements answer while the program runs: the map's settlement
// keeper. The buildings folder's services hold one.
class CVXSettlementServices {
 public:
  CVXSettlementServices();
  CVXSettlementServices(const CVXSettlementServices&) = delete;
  CVXSettlementServices& operator=(const CVXSettlementServices&) = delete;

 private:
  CVXMapSettlementsKeeper keeper;
  TServiceRegistration<IVXMapSettlements> keeperRegistration;
};
