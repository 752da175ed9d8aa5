#pragma once

#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"

class CHashIni;
class CVXBlinkManager;
class CVXMapObj;

// The timed thread of a blink.
inline constexpr u32 BLINK_THREAD_ID = 65;
// Flashes of an enemy, a friend and an unselected building.
inline constexpr i32 BLINK_DEFAULT_FLASHES = 6;

// What a flashing object shows while the flash counter is odd.
enum EVXBlinkKind : i32 {
  BLINK_NONE = 0,
  BLINK_ENEMY = 1,              // red tint
  BLINK_FRIEND = 2,             // green tint
  BLINK_BUILDING = 3,           // brightened
  BLINK_BUILDING_SELECTED = 4,  // brightness pulsing with the counter
};

// The blink values of the constants file, section "GamePlay". A key the file
// lacks keeps the value given here.
struct TVXBlinkConstants {
  i32 rateEnemy = 150;
  i32 rateFriend = 150;
  i32 rateBuilding = 150;
  i32 rateBuildingSel = 100;
  i32 buildingSelBright = 4;
};
// Reads "RateEnemy", "RateFriend", "RateBuilding", "RateBuildingSel" and
// "BuildingSelBright" of "GamePlay" over the values in out.
void LoadBlinkConstants(const CHashIni& ini, TVXBlinkConstants& out);

// One flashing object: thread 65 counts its flashes and redraws it. Runs on
// a manager that is not saved; it has no handle of its own.
class CVXBlink : public CVXThreadable {
 public:
  CVXBlink(CVXBlinkManager& owner, ThreadManager* timerManager, i32 flashRate, i32 flashCount);

  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  THandle target = 0xFFFF;  // the flashing object
  i32 counter = -1;         // flashes done
  i32 kind = BLINK_NONE;
  i32 rate = 0;             // game time between flashes
  i32 maxCount = 0;

 private:
  CVXBlinkManager& blinks;
};

// The blinks of one game, in order of creation.
class CVXBlinkManager {
 public:
  // manager: where the blinks run (the game's real-time one).
  explicit CVXBlinkManager(ThreadManager* manager);
  ~CVXBlinkManager();
  CVXBlinkManager(const CVXBlinkManager&) = delete;
  CVXBlinkManager& operator=(const CVXBlinkManager&) = delete;

  // Starts or restarts the flashing of an object (counter 0, first flash at
  // once). A restart takes the new kind and rate and keeps the count.
  void Add(CVXMapObj& object, i32 kind, i32 rate, i32 count);
  // 1 with the first blink's kind and counter; 0 with kind 0 and counter -1.
  i32 Find(THandle target, i32* kind, i32* counter) const;
  // Deletes the first blink of the object.
  void Remove(THandle target);
  void Clear();
  u32 GetCount() const { return static_cast<u32>(blinks.size()); }

  TVXBlinkConstants constants;
  // The owner bits of the local player's enemies.
  u32 enemyMask = 0;
  // Whether an object is an item holder (blinks like a building); null: none is.
  bool (*isItemHolder)(CVXMapObj& object) = nullptr;

 private:
  ThreadManager* timerManager;
  std::vector<std::unique_ptr<CVXBlink>> blinks;
};

// The game's blinks, null when no game data is loaded.
extern CVXBlinkManager* g_BlinkManager;

// Flashes an object the player ordered something onto: enemies red, friends
// green, buildings and item holders brighter (a selected one pulsing).
// Nothing without g_BlinkManager.
void BlinkMapObj(CVXMapObj& object);
