#pragma once

// Sacrifices: sacred places to which druids commit themselves for a while.
// A sacrifice's scripts consume health from its druids (a fair share each,
// never below a tenth of a druid's maximum), hurt the units around it with
// its mist, and (the protective kind) mark the units of its owner's side
// within its radius as protected.

#include <memory>
#include <vector>

#include "game/objects/CVXScriptObj.h"

class CVXClassRegistry;
class CVXDruid;
class CVXScriptClass;

// The GamePlay key of a druid's throughput (health per 1000 time units in
// one consumption) and the value used when the constants lack it.
inline constexpr char SACRIFICE_THROUGHPUT_KEY[] = "SacrificeThroughput";
inline constexpr i32 SACRIFICE_DEFAULT_THROUGHPUT = 10;
// The class name of the invisibility sacrifice (compared without case).
inline constexpr char SACRIFICE_INVISIBILITY_CLASS[] = "Hide";

// One committed druid: its handle and the game time it serves until.
struct TVXSacrificeEntry {
  u16 druid = HANDLE_NONE;
  i32 until = 0;
  bool operator==(const TVXSacrificeEntry&) const = default;
};

// What one druid gives in a consumption: its place in the list and the amount.
struct TVXSacrificeShare {
  u32 index = 0;
  i32 amount = 0;
  bool operator==(const TVXSacrificeShare&) const = default;
};

// The sharing of a consumption on plain numbers: each druid's health above a
// tenth of its maximum in list order, the amount asked, the cap per druid
// and the consumption count (already raised). Each druid gives the least of
// what it has above its tenth, the cap and its fair share; one that cannot
// give its share gives what it can and the others make up for it; the
// remainder of an uneven split goes round with the count. Answers the gifts
// in the order they are made (none of 0); nothing for an amount or a cap
// below 1.
std::vector<TVXSacrificeShare> SacrificeShares(const std::vector<i64>& above, i64 amount, i64 cap,
                                               i64 consumeCount);

// A sacred place. Class number 78, factory row "CVXSacrifice", script type
// Sacrifice (39). Main thread only.
class CVXSacrifice : public CVXScriptObj {
  ZV_CLASS(CVXSacrifice, CVXScriptObj)

 public:
  // The blank object of a load.
  CVXSacrifice() = default;
  // The script object with the class; "SacrificeThroughput" is read.
  explicit CVXSacrifice(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                        ThreadManager* timerManager = nullptr);
  // Units under its mist are freed; the listed druids serve nothing.
  ~CVXSacrifice() override;

  // Section "Sacrifice" ("consumecount", "empty", "throughput") and section
  // "Units" ("count", then a tag "UnitTime" per entry with "unit" and
  // "time"), after the script object's. A count beyond the stream or a
  // druid listed twice fails the load (INVALIDFORMAT).
  void Persist(CVXPersistStream& stream) override;

  // Commits the druid until the game time: leaves another sacrifice first;
  // an entry already listed gets the new time, else one goes to the back.
  bool AddDruid(CVXDruid& druid, i32 until);
  // Takes the druid's first entry out; the druid serves nothing.
  void RemoveDruid(CVXDruid& druid);
  // Takes out the entries of gone druids, of druids at a tenth of their
  // maximum health or below, and those whose time is before now; then the
  // empty flag tells whether the list is empty.
  void Prune(i32 now);
  // Takes up to amount health from the druids, each giving at most
  // throughput x time / 1000 (SacrificeShares); answers what was taken. A
  // negative amount, time or throughput takes nothing.
  i32 Consume(i32 amount, i32 time);
  // Every live unit within range whose damage magic names no existing
  // object or this sacrifice is bound to it and takes damage (a negative
  // damage takes nothing).
  void MistAction(i32 damage);
  // The class is the invisibility sacrifice.
  bool IsInvisibility() const;
  // The game time of the sacrifice's thread manager.
  i32 NowTime() const;

  const std::vector<TVXSacrificeEntry>& Entries() const { return druids; }

  // ---- fields, in record order

  std::vector<TVXSacrificeEntry> druids;  // in the order committed
  i32 consumecount = 0;                   // consumptions that found druids
  i32 throughput = 0;                     // health per 1000 time units per druid
  i32 empty = 0;                          // the list was empty at the last pruning
};

// The cover of mercy: a sacrifice that marks the units of its owner's side
// within its class radius as protected (unit flag 0x10000000), which the
// damage computation reads. Class number 88, factory row
// "CVXProtectiveSacrifice".
class CVXProtectiveSacrifice : public CVXSacrifice {
  ZV_CLASS(CVXProtectiveSacrifice, CVXSacrifice)

 public:
  CVXProtectiveSacrifice() = default;
  explicit CVXProtectiveSacrifice(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                                  ThreadManager* timerManager = nullptr);
  // The marked units that still exist lose the mark first.
  ~CVXProtectiveSacrifice() override;

  // The sacrifice's record, then section "protected_units": a tag
  // "properties" with "count", then a tag "object" with "unit" per unit.
  void Persist(CVXPersistStream& stream) override;

  // Unmarks the old units, then marks every unit (not a template) of a
  // player the owner is not at war with, that the owner may see, within
  // the class radius.
  void UpdateCoverOfMercy();

  std::vector<u16> protectedUnits;
};

// The factory rows.
CVXMapObj* MakeSacrifice(CVXScriptClass& scriptClass);
CVXMapObj* MakeProtectiveSacrifice(CVXScriptClass& scriptClass);
