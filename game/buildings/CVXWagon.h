#pragma once

#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXUnit.h"

class CHashIni;
class CScriptVM;
class CVXTownHall;

// The wagon's threads: the capture scan and the loyalty step (only while a
// capture runs), and the command bar's refresh while the wagon is selected.
inline constexpr u32 WAGON_CAPTURE_THREAD_ID = 9;
inline constexpr u32 WAGON_LOYALTY_THREAD_ID = 10;
inline constexpr u32 WAGON_COMMANDS_THREAD_ID = 71;
inline constexpr u32 WAGON_COMMANDS_INTERVAL = 1000;
// The factory row of wagons.
inline constexpr char WAGON_CPP_CLASS[] = "CVXWagon";
// The saved games from this version on hold the capture flag.
inline constexpr int WAGON_CAPTURE_SAVE_VERSION = 101;

// The loyalty keys of "GamePlay", read together once per process by the
// first wagon made (or loaded). A missing key, an interval below 1 and a
// negative cap or full loyalty keep the default (the refusals are logged).
struct TVXWagonConstants {
  bool loaded = false;
  i32 loyaltyInterval = 1000;     // WagonLoyaltyInterval: period of the capture scan
  i32 loyaltyCapInterval = 1000;  // WagonLoyaltyCapInterval: period of the loyalty step
  i32 changeCap = 5;              // WagonLoyaltyChangeCap: the most one step changes, in whole points
  i32 increasePerUnit = 5;        // WagonLoyaltyIncreasePerUnit: tenths per own military unit and scan
  i32 initial = 1000;             // LoyaltyWagonsInitial: full loyalty in tenths
};
extern TVXWagonConstants g_WagonConstants;
// Reads the keys (null: the defaults) and marks them read.
void LoadWagonConstants(const CHashIni* ini);
// Forgets them (a new process, or a test with other values).
void ResetWagonConstants();

// A unit that carries one load of gold or food between settlements, and
// that enemy military units around can win over: while a capture runs the
// wagon's loyalty follows the military units near it, and its scripts read
// the loyalty and change its owner. Mules and boats of the warehouses are
// wagons. Class number 29, factory row "CVXWagon", script type Wagon. Main
// thread only.
class CVXWagon : public CVXUnit {
  ZV_CLASS(CVXWagon, CVXUnit)

 public:
  // The blank object of a load.
  CVXWagon();
  // The unit part; never eats (the feeds flag cleared); the keys read.
  explicit CVXWagon(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                    ThreadManager* timerManager = nullptr);

  // ---- virtual operations a wagon overrides, in slot order

  // Section "Wagon": the unit part, then "amount", "type", "loyalty",
  // "loyalty-cap" and "capture" (not in saves before version 101). A cargo
  // type other than gold or food, or a thread of an id the wagon does not
  // own, fails the load; a loyalty outside 0..full loads clamped.
  void Persist(CVXPersistStream& stream) override;
  // The script object dump, then the cargo.
  void Dump(CFile& file) override;
  // 9 CaptureScan, 10 LoyaltyStep, 71 the command bar; others as the unit.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXUnit::GetThreadCount() + 3; }
  // The unit's; then (outside the editor and loads) thread 71 after 1000;
  // full loyalty, nothing collected.
  void InitMaxScripts() override;
  // A new wagon of the class with this wagon's state.
  CVXMapObj* Clone() override;
  // The unit's, then the cargo, the loyalty and the capture flag.
  CVXMapObj* CopyStateTo(CVXMapObj& other) override;
  // The unit's attributes, then "amount" and "type"; a type other than gold
  // or food is refused (invalid format). The wagon still never eats.
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "amount" and "type", then the unit's attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;
  // The load commands ("loadgold1", "loadgold2", "loadfood1", "loadfood2")
  // only while the wagon is empty or carries that goods and a source is
  // near; others as the script object.
  bool IsCommandEnabled(i32 id) const override;
  // The wagon never searches for food.
  bool SearchesFood() const override { return false; }
  // The carries-food flag follows the cargo, never the unit's own food.
  void UpdateFoodFlag() override;

  // ---- virtual operations added by wagons

  // Thread 9: counts the military units around; with enemies near, the own
  // ones add to the collected change; without, the capture ends.
  virtual void CaptureScan(TVXThread& thread);
  // Thread 10: the collected change, capped, moves the loyalty.
  virtual void LoyaltyStep(TVXThread& thread);

  // ---- operations

  // amount = value; the carries-food flag follows; an emptied wagon dies.
  void SetAmount(i32 value);
  // type = resource (gold or food), then SetAmount.
  void SetCargo(i32 resource, i32 value);
  // Loads up to `wanted` of the resource from the warehouse of the town hall
  // near the wagon, at most "max_load" in all; nothing without a source or
  // while the wagon carries the other goods. Answers what it took.
  i32 Load(i32 resource, i32 wanted);
  // The friendly town hall the wagon may load from: its holder's central
  // building, or the first one in sight on the map; null for none.
  CVXTownHall* FindLoadSource() const;
  // Loyalty for the scripts: whole points.
  i32 GetLoyaltyPoints() const { return loyalty / 10; }
  // 0..100 whole points; other values change nothing.
  void SetLoyaltyPoints(i32 points);
  // A non-negative amount of whole points: the capture starts when it does
  // not run, then the collected change drops by ten times it.
  void DecreaseLoyalty(i32 points);
  // Threads 9 and 10 armed, capture on (nothing while it runs).
  void StartCapture();
  // Threads 9 and 10 killed, full loyalty, capture off.
  void StopCapture();

  // ---- fields, in the order of the record

  i32 amount = 0;      // the cargo amount
  u8 capture = 0;      // 1 while threads 9 and 10 run
  i32 type = RESOURCE_GOLD;  // the cargo type: RESOURCE_GOLD or RESOURCE_FOOD
  i32 loyalty = 0;     // tenths: 0..LoyaltyWagonsInitial
  i32 loyaltyCap = 0;  // change collected since the last step, in tenths

 private:
  // Arms a thread unless the table has no room for another id.
  void ArmThread(u32 id, i32 delay);
  // The empty wagon rule after a change of the amount.
  void DieWhenEmpty();
};

// Makes a wagon of a class (the factory row "CVXWagon").
CVXMapObj* MakeWagon(CVXScriptClass& scriptClass);
// The loyalty after one step: the collected change clamped to ten times the
// cap either way, then the loyalty clamped to 0..full.
i32 WagonSteppedLoyalty(i32 loyalty, i32 collected, i32 changeCap, i32 full);

