#pragma once

// A building as far as its fire points see it, for the fire tests and the
// saved-fire fuzzer: a damage state and the list of its points, saved with
// the points inline; and a synchronised generator whose state a save keeps.

#include <algorithm>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFireSmoke.h"
#include "zovm/base/Random.h"

namespace fire_test {

// A class number no shipped class has, for the test building.
inline constexpr u16 FIRE_TEST_SITE_NUMBER = 0x7F31;

// A building as far as its fire points see it: a damage state and the list
// of its points, saved with the points inline.
class CFireTestSite : public CVXPersistent, public IVXFireSite {
  ZV_CLASS(CFireTestSite, CVXPersistent)

 public:
  // A point that never linked to this site (a refused load) does not leave
  // the list by itself: delete from a taken copy.
  ~CFireTestSite() override {
    const std::vector<CVXFireSmokePoint*> owned = std::move(points);
    points.clear();
    for (CVXFireSmokePoint* point : owned) delete point;
  }
  i32 GetFireDamageState() override { return damageState; }
  void RemoveFirePoint(CVXFireSmokePoint& point) override {
    auto it = std::find(points.begin(), points.end(), &point);
    if (it == points.end()) return;
    *it = points.back();
    points.pop_back();
  }
  CVXPersistent* GetFireSiteObject() override { return this; }
  void Persist(CVXPersistStream& stream) override {
    stream.PersistInt(damageState, "damagestate");
    u32 count = static_cast<u32>(points.size());
    stream.PersistUInt(count, "count");
    if (stream.loading) stream.CheckCount(count, 2);
    for (u32 n = 0; n < count; ++n) {
      CVXFireSmokePoint* point = stream.loading ? nullptr : points[n];
      PersistObjPointer(point, stream, "point");
      if (!stream.loading) continue;
      if (!point) continue;
      stream.ClaimOwnership(point);
      points.push_back(point);
      if (!point->TakeLoadedSite(*this)) ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }

  // A new point at (x, y), listed and started, as a building makes one.
  CVXFireSmokePoint* AddPoint(i32 x, i32 y) {
    auto* point = new CVXFireSmokePoint(x, y, g_SCRegistry->FindClass(FIRE_CLASS_NAME),
                                        g_SCRegistry->FindClass(SMOKE_CLASS_NAME), this);
    points.push_back(point);
    point->Start();
    return point;
  }

  i32 damageState = 0;
  std::vector<CVXFireSmokePoint*> points;
};

inline void RegisterFireTestSite(CVXClassRegistry& registry) {
  registry.Register(FIRE_TEST_SITE_NUMBER, CFireTestSite::CLASS_ID,
                    [] { return static_cast<CVXPersistent*>(new CFireTestSite); });
}

// The game's synchronised generator; its state is saved with the tests' games.
class CFireTestGame : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

}  // namespace fire_test
