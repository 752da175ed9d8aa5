#pragma once

#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMapObj.h"

class CVXClassRegistry;
class CVXFireSmokePoint;
class CVXPersistent;
class CVXScriptClass;

// The burning step of a fire point.
inline constexpr u32 FIRESMOKE_THREAD_ID = 59;
inline constexpr u32 FIRESMOKE_STEP_INTERVAL = 200;
// Amounts are kept in 0..95.
inline constexpr i32 FIRESMOKE_MAX_AMOUNT = 95;
// The most an intact building shows (no third animation on it).
inline constexpr i32 FIRESMOKE_INTACT_MAX = 60;
// Smoke on a damaged building never falls below this.
inline constexpr i32 FIRESMOKE_DAMAGED_SMOKE_MIN = 40;
// Feeding a point thins its smoke while the smoke stands above this.
inline constexpr i32 FIRESMOKE_FEED_SMOKE_ABOVE = 45;
// Smoke below this amount is hidden (it still counts).
inline constexpr i32 FIRESMOKE_SHOWN_FROM = 7;
// Amount changes allowed per animation run.
inline constexpr i32 FIRESMOKE_UPDATES_PER_RUN = 5;
// The first amount of a new flame or smoke.
inline constexpr i32 FIRESMOKE_START_AMOUNT = 1;
// The script classes buildings burn with.
inline constexpr char FIRE_CLASS_NAME[] = "Fire";
inline constexpr char SMOKE_CLASS_NAME[] = "FireSmoke";

// The hash of the flames and smoke made so far: every new one folds its
// point in (x, y, x). Part of the tick record peers compare (the "extra"
// word of the game hashes). Reset by the game; saved with the game hashes.
extern u32 g_FireSmokeSyncHash;
// h = rol1(h) ^ x, then rol1(h) ^ y, then rol1(h) ^ x.
void MixFireSmokeSyncHash(i32 x, i32 y);
// The animation an amount plays: 0 up to 24, 1 for 25..64, 2 from 65.
i32 FireSmokeAnimIndex(i32 amount);

// What a fire point asks of the building it burns on. Buildings implement it.
class IVXFireSite {
 public:
  virtual ~IVXFireSite() = default;
  // The building's damage state: 0 intact, 1 and 2 damaged, 3 broken.
  virtual i32 GetFireDamageState() = 0;
  // Takes the point out of the building's list of fire points (the last
  // entry takes its place); called by the point's destructor.
  virtual void RemoveFirePoint(CVXFireSmokePoint& point) = 0;
  // The building as a saved object: the point's "building" reference. A
  // loaded point finds its site again by casting the object read back.
  virtual CVXPersistent* GetFireSiteObject() = 0;
};

// One flame or one smoke over a fire point: a map object without handle on
// the game's synchronised manager, playing the animation of its amount.
// Class number 54.
class CVXFireSmoke : public CVXMapObj {
  ZV_CLASS(CVXFireSmoke, CVXMapObj)

 public:
  // The blank object of a load.
  CVXFireSmoke() = default;
  // Amount 1, updates 5, shown at (x, y); folds the point into the hash.
  // manager null: the running game's synchronised manager.
  CVXFireSmoke(CVXScriptClass* scriptClass, i32 x, i32 y, CVXFireSmokePoint* owner,
               ThreadManager* timerManager = nullptr);
  // Clears the owner's fire or smoke when it names this object.
  ~CVXFireSmoke() override;

  // Section "firesmoke": the map object's part, "amount", "visual_point",
  // "updates", "owner".
  void Persist(CVXPersistStream& stream) override;
  // The map object's set-up, placed at its point, then the first run.
  void InitMaxScripts() override;
  // A run ended: updates back to 5; below amount 1 the object deletes itself
  // (its owner forgets it), else the next run of its amount's animation,
  // lengthened by -20..+50 percent from the synchronised generator.
  void OnAnimFinished() override;
  // The map object's; the point's smoke is hidden below amount 7 (checked
  // at every run's start too).
  void UpdateVisibleAnim() override;
  // A flame or smoke of a fire point is saved by that point, not by its cell.
  bool IsSavedByOwner() const override { return owner || loadedOwner; }

  // Changes the amount by delta within 0..95 while the run allows updates;
  // at most 60 on an intact building, smoke at least 40 on a damaged one.
  void AddAmount(i32 delta);

  i32 GetAmount() const { return amount; }
  i32 GetUpdates() const { return updates; }
  TPoint GetVisualPoint() const { return visualPoint; }
  CVXFireSmokePoint* GetOwner() const { return owner; }
  // Whether this is its owner's smoke.
  bool IsSmoke() const;

 private:
  friend class CVXFireSmokePoint;

  // The point's smoke is hidden below amount 7, shown from 7.
  void ShowSmokeByAmount();

  i32 amount = FIRESMOKE_START_AMOUNT;
  TPoint visualPoint{0, 0};
  CVXFireSmokePoint* owner = nullptr;
  i32 updates = FIRESMOKE_UPDATES_PER_RUN;
  // The owner a load read, until that point takes this object; not saved.
  CVXFireSmokePoint* loadedOwner = nullptr;
};

// A fire point of a burning building: an invisible timed object without
// handle on the game's synchronised manager that owns at most one flame and
// one smoke. Fire burns into smoke, smoke thins once the fire is out, and
// the point deletes itself when both are gone. The building keeps it in its
// list and saves it there. Class number 55.
class CVXFireSmokePoint : public CVXThreadable {
  ZV_CLASS(CVXFireSmokePoint, CVXThreadable)

 public:
  // The blank object of a load.
  CVXFireSmokePoint() = default;
  // No fire, no smoke. Classes may be null (nothing is then made of them).
  // manager null: the running game's synchronised manager.
  CVXFireSmokePoint(i32 x, i32 y, CVXScriptClass* fireClass, CVXScriptClass* smokeClass, IVXFireSite* building,
                    ThreadManager* timerManager = nullptr);
  // Deletes its flame and smoke, leaves the building's list, ends its thread.
  ~CVXFireSmokePoint() override;

  // Section "firesmokepoint": the threadable part, "firepoint", "fire",
  // "smoke", "building", "fireclass", "smokeclass" (names; a class the
  // registry does not know loads as none).
  void Persist(CVXPersistStream& stream) override;
  // Thread 59: the burning step; other ids log "Invalid thread ID: %d".
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // The thread table, then the burning step at once.
  virtual void Start();

  // A loaded point calls into its building only once that building takes
  // it back into its list: true (and the link made) when the building saved
  // with the point is this one. A building that loads its list calls it for
  // each point and refuses the load on false.
  bool TakeLoadedSite(IVXFireSite& site);

  // Feeds the fire by delta (made first when there is none); smoke above 45
  // loses as much.
  void AddAmount(i32 delta);
  // One burning step; false when the point is spent (nothing left burning).
  bool BurnStep();

  TPoint GetFirePoint() const { return firePoint; }
  CVXFireSmoke* GetFire() const { return fire; }
  CVXFireSmoke* GetSmoke() const { return smoke; }
  IVXFireSite* GetBuilding() const { return building; }
  CVXScriptClass* GetFireClass() const { return fireClass; }
  CVXScriptClass* GetSmokeClass() const { return smokeClass; }
  // The damage state of the building; 0 without one.
  i32 GetDamageState() const;

 private:
  friend class CVXFireSmoke;

  // A new flame or smoke of the class at the fire point, set up; null
  // without a class.
  CVXFireSmoke* MakeFireSmoke(CVXScriptClass* scriptClass);
  // Saves the flame or smoke, or loads it and takes it as this point's own.
  void PersistPart(CVXPersistStream& stream, CVXFireSmoke*& part, const char* name);

  IVXFireSite* building = nullptr;
  // The building a load read, until that building takes the point; not saved.
  IVXFireSite* loadedBuilding = nullptr;
  TPoint firePoint{0, 0};
  CVXFireSmoke* fire = nullptr;
  CVXFireSmoke* smoke = nullptr;
  CVXScriptClass* fireClass = nullptr;
  CVXScriptClass* smokeClass = nullptr;
};

// Registers CVXFireSmoke (54) and CVXFireSmokePoint (55) for loading.
void RegisterFireSmokeClasses(CVXClassRegistry& registry);
