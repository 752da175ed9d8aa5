#pragma once

#include "game/buildings/CVXBuilding.h"

// The thread that places an outpost's towers, once after its scripts start
// (the catapult's tower thread has the same id).
inline constexpr u32 OUTPOST_TOWER_THREAD_ID = 61;
// The class of the towers an outpost places.
inline constexpr char OUTPOST_TOWER_CLASS[] = "FakeTower";
// The notification a barrack's owner gets when its training is done.
inline constexpr char BARRACK_TRAIN_COMPLETED[] = "train completed";

// Whether a tribute runs from the building's settlement: its warehouse
// supplies another warehouse, and that warehouse's settlement has the same
// owner or its owner's relations entry for this owner carries bit 2 (4).
bool IsTributeRunning(const CVXBuilding& building);
// The tribute commands: "tribute" is off while a tribute runs, "stoptribute"
// while none does. Answers false when the command is one of them and off.
bool TributeCommandAllowed(const CVXBuilding& building, i32 id);

// A barrack: trains units and tells its owner when the queue is done. Adds no
// fields. Class number 19, factory row "CVXBarrack", script type Barrack.
class CVXBarrack : public CVXBuilding {
  ZV_CLASS(CVXBarrack, CVXBuilding)

 public:
  CVXBarrack() = default;
  explicit CVXBarrack(CVXScriptClass* scriptClass) : CVXBuilding(scriptClass) {}

  // ---- virtual operations a barrack overrides, in slot order

  // The building part, then the empty section "barrack".
  void Persist(CVXPersistStream& stream) override;
  // The script object's end of the slot; then, for slot 0 of the local
  // player's barrack after the game's start, "train completed" once the
  // queue's front is "idle" (not when the command that ended was an idle).
  void OnThreadEnd(i32 slot, i32 stopped) override;
  // A new barrack of the class, scripts started, state copied.
  CVXMapObj* Clone() override;
};

// An outpost: places "FakeTower" buildings at its tower points once its
// scripts start, and offers the tribute commands. Adds no fields. Class
// number 24, factory row "CVXOutpost".
class CVXOutpost : public CVXBuilding {
  ZV_CLASS(CVXOutpost, CVXBuilding)

 public:
  CVXOutpost() = default;
  explicit CVXOutpost(CVXScriptClass* scriptClass) : CVXBuilding(scriptClass) {}

  // ---- virtual operations an outpost overrides, in slot order

  // The building part only.
  void Persist(CVXPersistStream& stream) override;
  // 61 the towers; others as the building.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 4; }
  // The building's start, then thread 61 at delay 0 (not in the editor).
  void InitMaxScripts() override;
  // A new outpost of the class, scripts started, state copied.
  CVXMapObj* Clone() override;
  // The tribute commands (IsTributeRunning), then the building's test.
  bool IsCommandEnabled(i32 id) const override;

  // ---- virtual operations added by outposts, in slot order

  // Thread 61: a "FakeTower" at each tower point that lies on the map, owned
  // by the outpost's player and joined to its settlement.
  virtual void PlaceFakeTowers();
};

// A tavern: offers the loan commands. Adds no fields. Class number 58,
// factory row "CVXTavern".
class CVXTavern : public CVXBuilding {
  ZV_CLASS(CVXTavern, CVXBuilding)

 public:
  CVXTavern() = default;
  explicit CVXTavern(CVXScriptClass* scriptClass) : CVXBuilding(scriptClass) {}

  // ---- virtual operations a tavern overrides, in slot order

  // The building part only.
  void Persist(CVXPersistStream& stream) override;
  // A new tavern of the class, scripts started, state copied.
  CVXMapObj* Clone() override;
  // While not broken: "getloan" and "getloanR" off while the settlement has
  // a loan, "repayloan" off without one or with no gold in the warehouse;
  // then the building's test.
  bool IsCommandEnabled(i32 id) const override;
};
