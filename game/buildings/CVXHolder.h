#pragma once

#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMapObj.h"
#include "game/objects/UnitGame.h"
#include "game/queries/ObjList.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CVXScriptObj;
class CVXSettlement;
class CVXUnit;

// Handles of every holder alive, in creation order: constructors append,
// destructors remove, loading puts a holder back when it is missing. Walk it
// to visit every holder. Main thread only.
extern std::vector<THandle> g_HolderList;

// The handles of every unit inside a holder (that names the holder back), in
// handle order: the same on every machine, whatever order the holders were
// loaded in.
std::vector<THandle> HeldUnitHandles();

// The container of the units inside a settlement (its garrison) or aboard a
// ship. A unit inside is off the map and lives only as a handle in the unit
// list; the holder saves it. Class number 22. Main thread only.
class CVXHolder : public CHandleObject {
  ZV_CLASS(CVXHolder, CHandleObject)

 public:
  // The blank object of a load (no handle, not listed).
  CVXHolder();
  // Takes a synchronised handle and joins g_HolderList.
  CVXHolder(THandle settlementHandle, i32 maxUnitCount);
  // Units inside lose their holder and are erased (destroyed at once while
  // the map is being destroyed); the holder leaves g_HolderList.
  ~CVXHolder() override;

  // ---- virtual operations, in slot order

  // Section "Holder": the handle, "settlement", "ship", "maxunits", "units",
  // "maxhealth", "health", the unit list, then every unit inside as object "unit".
  void Persist(CVXPersistStream& stream) override;
  // "PopulationRepairBase" of the "GamePlay" section, once per process (the
  // settlement calls it right after construction).
  virtual void ReadGamePlaySettings();

  // ---- operations

  // Appends unit (settlement told first); a unit already inside answers true
  // and changes nothing; a full holder refuses unless forced.
  bool AddUnit(THandle unit, bool forced);
  // The first occurrence leaves the list; the settlement is told in any case.
  void RemoveUnit(THandle unit);
  // ISqrt of the units' repair rates plus, with a settlement, its population
  // times "PopulationRepairBase" and its central building class's "repair_rate".
  i32 GetRepairPoints() const;
  // The ship that owns the holder (HANDLE_NONE: none).
  void SetOwnerObj(THandle owner) { ship = owner; }
  CVXScriptObj* GetOwnerObj() const;
  // The owning settlement, null for none.
  CVXSettlement* GetSettlement() const;
  // Where the units inside stand: the settlement's central building's
  // position, else the ship's; false for neither.
  bool GetPlace(TPoint& out) const;
  // Puts unit inside, as a unit entering does: out of its old holder, in
  // through AddUnit, off the map. Answers AddUnit's answer.
  bool TakeIn(CVXUnit& unit, bool forced);

  // Reads "PopulationRepairBase" from ini (a negative value is logged and
  // used). Tests call it directly; ReadGamePlaySettings calls it once.
  static void LoadGamePlaySettings(const CHashIni* ini);
  // Forgets the constants read, so the next ReadGamePlaySettings reads again.
  static void ResetGamePlaySettings();
  // "PopulationRepairBase"; -1 until read; s_GamePlayRead once read.
  static i32 s_PopulationRepairBase;
  static bool s_GamePlayRead;

  // ---- fields, in the order of the record

  THandle settlement = HANDLE_NONE;  // the owning settlement
  THandle ship = HANDLE_NONE;        // the ship that owns the holder
  i32 maxunits = 0;                  // capacity
  i32 units = 0;                     // units inside, kept with the list
  i32 maxhealth = 0;                 // counter read by scripts
  i32 health = 0;                    // counter read by scripts
  ObjList unitList;                  // handles inside, in entering order (owned)
  // Not saved: where the units' items fall when they go with the holder; set
  // by an owner that leaves the map before the holder goes. (-1, -1): where
  // the holder stands then.
  TPoint dropPlace = g_NoPoint;
};

// What holders answer while the program runs: a unit leaving its holder
// (stepping out, erased, destroyed) leaves the holder's list; a unit inside
// stands where the holder's building or ship stands. The buildings'
// services hold one for the program's life.
class CVXHolderServices : public IVXUnitHolders {
 public:
  CVXHolderServices() = default;
  CVXHolderServices(const CVXHolderServices&) = delete;
  CVXHolderServices& operator=(const CVXHolderServices&) = delete;
  // CVXHolder::RemoveUnit of the holder (nothing when it is gone).
  void LeaveHolder(u16 holder, u16 unit) override;
  // The position of the settlement's central building, else of the ship.
  bool HolderPosition(u16 holder, TPoint& out) override;
  // CVXHolder::AddUnit of the holder (refused when it is gone).
  bool AddUnit(u16 holder, u16 unit, bool force) override;
  // The owning settlement or ship, HANDLE_NONE when gone.
  u16 HolderSettlement(u16 holder) override;
  u16 HolderShip(u16 holder) override;
  // The settlement's "lastexited" and "exitinterval"; its new "lastexited".
  bool ExitClock(u16 holder, i32& lastExited, i32& exitInterval) override;
  void NoteExit(u16 holder, i32 time) override;
  // CVXBuilding::GetExitPoint of the settlement's central building.
  bool ExitPoint(u16 holder, bool water, TPoint near, TPoint& out) override;
  // CVXWarehouse::TakeResource (food) of the settlement's warehouse.
  i32 TakeFood(u16 holder, i32 amount) override;

 private:
  TServiceRegistration<IVXUnitHolders> registration{g_UnitHolders, *this};
};

// Registers CVXHolder under its class number (22).
void RegisterHolderClasses(CVXClassRegistry& registry);
