/*
 * Flashes map objects by redrawing them on a timer, with at most one blink per object. BlinkMapObj
 * chooses kind, rate and count and passes them to Add, which starts a timed thread. Each run of
 * OnThread raises the counter, redraws the object and schedules the next run until the count is
 * reached. The last run, or one whose object no longer resolves, has the manager delete the blink.
 */
#include "engine/render/Blink.h"

#include <algorithm>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

CVXBlinkManager* g_BlinkManager = nullptr;

namespace {

CVXMapObj* ResolveMapObj(THandle target) {
  if (target == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXMapObj>(HandleGet(target));
}

}  // namespace

void LoadBlinkConstants(const CHashIni& ini, TVXBlinkConstants& out) {
  (void)ini.GetInt("GamePlay", "RateEnemy", out.rateEnemy);
  (void)ini.GetInt("GamePlay", "RateFriend", out.rateFriend);
  (void)ini.GetInt("GamePlay", "RateBuilding", out.rateBuilding);
  (void)ini.GetInt("GamePlay", "RateBuildingSel", out.rateBuildingSel);
  (void)ini.GetInt("GamePlay", "BuildingSelBright", out.buildingSelBright);
}

CVXBlink::CVXBlink(CVXBlinkManager& owner, ThreadManager* timerManager, i32 flashRate, i32 flashCount)
    : CVXThreadable(timerManager, THandleKind::NONE), rate(flashRate), maxCount(flashCount), blinks(owner) {}

void CVXBlink::OnThread(TVXThread& thread) {
  if (thread.id != BLINK_THREAD_ID) {
    ReportInvalidThread(thread.id);
    return;
  }
  if (CVXMapObj* object = ResolveMapObj(target)) {
    ++counter;
    // Redrawn after the counter has moved, because its parity decides what shows: with six
    // flashes, run six is even and leaves the object plain before the blink goes.
    object->RefreshVisible();
    // With a count of 6 and a rate of 150, counters 1 to 5 reschedule and 6 falls through, so the
    // last run is due 750 units after the first.
    if (counter < maxCount) {
      // A rate below 1 would fire every flash in one pass: at least one unit apart.
      (void)RescheduleThread(thread, thread.time + static_cast<u32>(std::max(rate, 1)));
      return;
    }
  }
  // Deletes this blink; nothing may touch it afterwards.
  blinks.Remove(target);
}

CVXBlinkManager::CVXBlinkManager(ThreadManager* manager) : timerManager(manager) {}

CVXBlinkManager::~CVXBlinkManager() { Clear(); }

void CVXBlinkManager::Add(CVXMapObj& object, i32 kind, i32 rate, i32 count) {
  const THandle target = object.handle;
  auto it = std::find_if(blinks.begin(), blinks.end(), [&](const auto& b) { return b->target == target; });
  CVXBlink* blink = nullptr;
  if (it != blinks.end()) {
    blink = it->get();
    blink->kind = kind;
    blink->rate = rate;
    blink->counter = 0;
    // Drops the flash still pending from the old schedule, so that the restart goes on from the
    // delay set below.
    blink->KillThread(BLINK_THREAD_ID);
  } else {
    blinks.push_back(std::make_unique<CVXBlink>(*this, timerManager, rate, count));
    blink = blinks.back().get();
    blink->target = target;
    blink->kind = kind;
    blink->counter = 0;
    // Done for a new blink only, and before the delay is set; a restarted blink already has its
    // slots.
    blink->AllocThreadSlots();
  }
  // The counter is 0 here, so this redraw wipes a tint that a restarted blink had left at an odd
  // counter.
  object.RefreshVisible();
  (void)blink->SetThreadDelay(BLINK_THREAD_ID, 0);
}

i32 CVXBlinkManager::Find(THandle target, i32* kind, i32* counter) const {
  for (const auto& b : blinks) {
    if (b->target != target) continue;
    if (kind) *kind = b->kind;
    if (counter) *counter = b->counter;
    return 1;
  }
  if (kind) *kind = BLINK_NONE;
  if (counter) *counter = -1;
  return 0;
}

void CVXBlinkManager::Remove(THandle target) {
  auto it = std::find_if(blinks.begin(), blinks.end(), [&](const auto& b) { return b->target == target; });
  if (it == blinks.end()) return;
  // Out of the list first: the blink may be the one whose thread is running.
  std::unique_ptr<CVXBlink> gone = std::move(*it);
  blinks.erase(it);
}

void CVXBlinkManager::Clear() {
  // The list is emptied before the blinks are destroyed, so code reached from their destructors
  // finds no half-deleted entries.
  std::vector<std::unique_ptr<CVXBlink>> gone;
  gone.swap(blinks);
}

void BlinkMapObj(CVXMapObj& object) {
  CVXBlinkManager* manager = g_BlinkManager;
  if (!manager) return;
  const TVXBlinkConstants& c = manager->constants;
  const bool holder = manager->isItemHolder && manager->isItemHolder(object);
  // Buildings and item holders are sorted out before the enemy test, so an enemy building
  // brightens and does not turn red.
  if (!(object.dwFlags & MAPOBJ_BUILDING) && !holder) {
    if (object.dwFlags & manager->enemyMask) {
      manager->Add(object, BLINK_ENEMY, c.rateEnemy, BLINK_DEFAULT_FLASHES);
    } else {
      manager->Add(object, BLINK_FRIEND, c.rateFriend, BLINK_DEFAULT_FLASHES);
    }
  } else if (object.dwFlags & MAPOBJ_SELECTED) {
    // Here buildingSelBright serves as the flash count: the defaults of 4 and 100 give runs at 0,
    // 100, 200 and 300.
    manager->Add(object, BLINK_BUILDING_SELECTED, c.rateBuildingSel, c.buildingSelBright);
  } else {
    manager->Add(object, BLINK_BUILDING, c.rateBuilding, BLINK_DEFAULT_FLASHES);
  }
}
