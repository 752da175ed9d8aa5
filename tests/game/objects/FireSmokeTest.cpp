// Fire and smoke on a burning building: amounts, the burning step, the
// fire-and-smoke hash, persistence and refused saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXVisible.h"
#include "game/objects/CVXFireSmoke.h"
#include "tests/game/objects/FireTestSite.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace {

using fire_test::CFireTestGame;
using fire_test::CFireTestSite;
using fire_test::RegisterFireTestSite;

// A visible that draws nothing, to watch the smoke's hidden flag.
class CFireTestVisible : public CVXVisible {
 public:
  void Draw(CDC&, TVXZBinEntry&) override {}
};

class FireSmokeTest : public world_test::WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    DestroyClassRegistry();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterFireSmokeClasses, &RegisterFireTestSite};
    CreateClassRegistry(registrars);
    MakeMap(2048);
    // Flames and smoke play animations 0, 1 and 2 by their amount.
    for (u32 n = 0; n < 3; ++n) {
      entity.anims[n].present = true;
      entity.anims[n].duration = 100 + 50 * n;
    }
    AddClass(FIRE_CLASS_NAME, 0).entity = &entity;
    AddClass(SMOKE_CLASS_NAME, 0).entity = &entity;
    game.impl.random.Seed(7);
    g_FireSmokeSyncHash = 0;
  }
  void TearDown() override {
    site.reset();
    WorldTest::TearDown();
  }

  void RunTo(u32 time) { (void)Sync().AdvanceTo(time); }

  TVXEntityDesc entity;
  TServiceScope<IVXCmdGame, CFireTestGame> game{g_CmdGame};
  std::unique_ptr<CFireTestSite> site = std::make_unique<CFireTestSite>();
};

TEST(FireSmokeHashTest, MixesThePointAsXThenYThenX) {
  struct Case {
    u32 before;
    i32 x, y;
    u32 after;
  };
  const Case cases[] = {
      {0, 3, 5, 5},                  // 3, then rol 6 ^ 5 = 3, then rol 6 ^ 3 = 5
      {0x80000000u, 0, 0, 4},        // the top bit comes round: 1, 2, 4
      {0, -1, 0, 0},                 // all ones, rotated, then cleared by x again
      {0, 5, 3, 23},                 // swapped: 5, rol 10 ^ 3 = 9, rol 18 ^ 5 = 23
  };
  for (const Case& c : cases) {
    g_FireSmokeSyncHash = c.before;
    MixFireSmokeSyncHash(c.x, c.y);
    EXPECT_EQ(g_FireSmokeSyncHash, c.after) << c.x << "," << c.y;
  }
  g_FireSmokeSyncHash = 0;
}

TEST(FireSmokeHashTest, AnimationIndexByAmount) {
  const std::pair<i32, i32> cases[] = {{0, 0}, {24, 0}, {25, 1}, {64, 1}, {65, 2}, {95, 2}};
  for (auto [amount, index] : cases) EXPECT_EQ(FireSmokeAnimIndex(amount), index) << amount;
}

// A first feed on a new point: the fire starts at 1, stays in 0..95 and at
// most 60 on an intact building, so only a damaged one shows the third
// animation.
TEST_F(FireSmokeTest, FirstFeedIsCappedByTheDamageState) {
  struct Case {
    i32 damageState;
    i32 delta;
    i32 amount;
  };
  const Case cases[] = {{0, 90, 60}, {0, 200, 60}, {0, 30, 31}, {1, 90, 91},
                        {2, 200, 95}, {3, 63, 64}, {1, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.damageState << " delta " << c.delta);
    site->damageState = c.damageState;
    CVXFireSmokePoint* point = site->AddPoint(500, 500);
    point->AddAmount(c.delta);
    ASSERT_NE(point->GetFire(), nullptr);
    EXPECT_EQ(point->GetFire()->GetAmount(), c.amount);
    EXPECT_EQ(point->GetSmoke(), nullptr);
    delete point;
  }
  EXPECT_TRUE(site->points.empty());
}

// Five changes per animation run; the next run allows five again.
TEST_F(FireSmokeTest, ChangesBeyondFivePerRunAreLost) {
  site->damageState = 1;
  CVXFireSmokePoint* point = site->AddPoint(500, 500);
  point->AddAmount(10);  // made, run started, first change
  CVXFireSmoke* fire = point->GetFire();
  for (int n = 0; n < 5; ++n) fire->AddAmount(1);
  EXPECT_EQ(fire->GetAmount(), 15);
  EXPECT_EQ(fire->GetUpdates(), 0);
  // Animation 0 lasts 100, stretched by at most half.
  RunTo(151);
  EXPECT_EQ(fire->GetUpdates(), FIRESMOKE_UPDATES_PER_RUN);
  fire->AddAmount(1);
  EXPECT_EQ(fire->GetAmount(), 16);
}

// On a damaged building the smoke starts at 40 and never falls below;
// feeding 10 while it stands at 50 lowers it to 40. Repaired, it burns out,
// and the point goes with it.
TEST_F(FireSmokeTest, SmokeHoldsOnADamagedBuildingAndBurnsOutOnARepairedOne) {
  site->damageState = 1;
  CVXFireSmokePoint* point = site->AddPoint(640, 320);
  point->AddAmount(29);  // fire 30
  RunTo(0);  // the first burning step: one unit from the fire to new smoke
  ASSERT_NE(point->GetSmoke(), nullptr);
  EXPECT_EQ(point->GetSmoke()->GetAmount(), FIRESMOKE_DAMAGED_SMOKE_MIN);
  EXPECT_EQ(point->GetFire()->GetAmount(), 29);
  // Ten more steps: smoke 50, fire 19.
  RunTo(10 * FIRESMOKE_STEP_INTERVAL);
  ASSERT_EQ(point->GetSmoke()->GetAmount(), 50);
  ASSERT_EQ(point->GetFire()->GetAmount(), 19);
  // Two changes at most so far in any run: both take the feed.
  point->AddAmount(10);
  EXPECT_EQ(point->GetFire()->GetAmount(), 29);
  EXPECT_EQ(point->GetSmoke()->GetAmount(), 40);
  // The smoke cannot be pushed below 40 while the building is damaged.
  point->GetSmoke()->AddAmount(-30);
  EXPECT_EQ(point->GetSmoke()->GetAmount(), 40);

  // Long after the fire is out the smoke still stands on the damaged building.
  RunTo(150 * FIRESMOKE_STEP_INTERVAL);
  EXPECT_EQ(point->GetFire(), nullptr);
  ASSERT_NE(point->GetSmoke(), nullptr);
  EXPECT_EQ(point->GetSmoke()->GetAmount(), FIRESMOKE_DAMAGED_SMOKE_MIN);
  ASSERT_EQ(site->points.size(), 1u);

  site->damageState = 0;
  RunTo(250 * FIRESMOKE_STEP_INTERVAL);
  EXPECT_TRUE(site->points.empty());
}

// Smoke below 7 is hidden but still there; at 0 it goes at the end of its
// run, and the spent point leaves its building.
TEST_F(FireSmokeTest, ThinSmokeIsHiddenThenGone) {
  CVXFireSmokePoint* point = site->AddPoint(300, 300);
  point->AddAmount(9);  // fire 10 on an intact building
  CFireTestVisible visible;
  u32 t = 0;
  // The smoke peaks once the fire is out, then thins by one a step.
  while (!point->GetSmoke() || point->GetFire()) RunTo(t += 10);
  CVXFireSmoke* smoke = point->GetSmoke();
  smoke->Visible = &visible;
  bool sawHidden = false, sawSix = false;
  while (point->GetSmoke()) {
    RunTo(t += 10);
    if (!point->GetSmoke()) break;
    const i32 amount = smoke->GetAmount();
    // The flag follows the amount at each run's start, and the amount only
    // falls: hidden means below 7 now, 7 or more now means shown.
    if (visible.IsHidden()) {
      sawHidden = true;
      EXPECT_LT(amount, FIRESMOKE_SHOWN_FROM);
    }
    if (amount >= FIRESMOKE_SHOWN_FROM) {
      EXPECT_FALSE(visible.IsHidden()) << amount;
    }
    if (amount == 6) sawSix = true;  // still there, still counted
  }
  EXPECT_TRUE(sawHidden);
  EXPECT_TRUE(sawSix);
  ASSERT_EQ(site->points.size(), 1u);
  RunTo(t + 2 * FIRESMOKE_STEP_INTERVAL);  // the spent point ends at its next step
  EXPECT_TRUE(site->points.empty());
}

// A point whose classes are not registered makes nothing and ends at its
// first step.
TEST_F(FireSmokeTest, PointWithoutClassesEndsAtOnce) {
  auto* point = new CVXFireSmokePoint(10, 10, nullptr, nullptr, site.get());
  site->points.push_back(point);
  point->Start();
  point->AddAmount(50);
  EXPECT_EQ(point->GetFire(), nullptr);
  RunTo(0);
  EXPECT_TRUE(site->points.empty());
  EXPECT_EQ(g_FireSmokeSyncHash, 0u);
}

// ---- Runs, hashes and saves

struct TFireTick {
  u32 hash;
  std::string amounts;
  bool operator==(const TFireTick&) const = default;
};

class FireSmokeRunTest : public FireSmokeTest {
 public:
  // Three points on a damaged building fed every 1500 (5, 10 and 15) up to
  // 6000; point 1 gets oddFeed at 1500 instead of its 10.
  void Feed(u32 time, i32 oddFeed) {
    if (time % 1500 != 0 || time > 6000) return;
    if (time == 0) {
      site->AddPoint(100, 200);
      site->AddPoint(400, 200);
      site->AddPoint(700, 260);
    }
    for (CVXFireSmokePoint* point : std::vector<CVXFireSmokePoint*>(site->points)) {
      const i32 index = point->GetFirePoint().x / 300;
      point->AddAmount(index == 1 && time == 1500 ? oddFeed : 5 * (index + 1));
    }
  }
  TFireTick Tick() const {
    TFireTick tick{g_FireSmokeSyncHash, {}};
    for (CVXFireSmokePoint* point : site->points) {
      tick.amounts += std::to_string(point->GetFirePoint().x) + ":" +
                      std::to_string(point->GetFire() ? point->GetFire()->GetAmount() : -1) + "/" +
                      std::to_string(point->GetSmoke() ? point->GetSmoke()->GetAmount() : -1) + " ";
    }
    return tick;
  }
  // Ticks of 10 from..to (exclusive), feeding on the way.
  std::vector<TFireTick> Run(u32 from, u32 to, i32 oddFeed = 10) {
    std::vector<TFireTick> ticks;
    for (u32 t = from; t < to; t += 10) {
      Feed(t, oddFeed);
      RunTo(t);
      ticks.push_back(Tick());
    }
    return ticks;
  }
  // Starts again from nothing with the same seed.
  void Restart() {
    site = std::make_unique<CFireTestSite>();
    Sync().Reset();
    checksum = 0;
    g_FireSmokeSyncHash = 0;
    game.impl.random.Seed(7);
    site->damageState = 1;
  }
  // What a saved game holds of all this: the schedule, the site with its
  // points, the hashes and the generator.
  void PersistAll(CVXPersistStream& stream) {
    Sync().SetSaveFormat(EThreadSaveFormat::SERIALS);
    Sync().Persist(stream);
    stream.PersistUInt(g_FireSmokeSyncHash, "firehash");
    stream.PersistUInt(checksum, "threads");
    u32 state = game.impl.random.GetSeed();
    stream.PersistUInt(state, "random");
    if (stream.loading) game.impl.random.Seed(state);
    CFireTestSite* saved = site.get();
    PersistObjPointer(saved, stream, "site");
    if (stream.loading) {
      stream.ClaimOwnership(saved);
      site.reset(saved);
    }
  }
};

TEST_F(FireSmokeRunTest, SameSeedSameHashEveryTickAndOneOddFeedShows) {
  Restart();
  const std::vector<TFireTick> first = Run(0, 9000);
  Restart();
  const std::vector<TFireTick> second = Run(0, 9000);
  ASSERT_EQ(first.size(), second.size());
  for (size_t n = 0; n < first.size(); ++n) ASSERT_EQ(first[n], second[n]) << "tick " << n;
  EXPECT_NE(first.back().hash, 0u);

  // Point 1 not fed at 1500 burns out by 2000, and the feed at 3000 makes it
  // a new flame, which the run fed as usual never needs: the hashes agree up
  // to 3000 and part there.
  Restart();
  const std::vector<TFireTick> odd = Run(0, 9000, 0);
  size_t parted = 0;
  while (parted < odd.size() && odd[parted].hash == first[parted].hash) ++parted;
  EXPECT_EQ(parted, 300u);
  EXPECT_NE(first.back().hash, odd.back().hash);
}

TEST_F(FireSmokeRunTest, SavedAndLoadedRunsOnAsTheUninterruptedOne) {
  for (u32 saveAt : {1230u, 3010u, 6500u}) {
    SCOPED_TRACE(saveAt);
    Restart();
    const std::vector<TFireTick> whole = Run(0, 9000);
    const u32 wholeChecksum = checksum;

    Restart();
    (void)Run(0, saveAt);
    // ZV_WRITE_CORPUS=1 writes the burning site alone as a seed of the
    // saved-fire fuzzer.
    if (std::getenv("ZV_WRITE_CORPUS")) {
      const Bytes seed = Save([&](CVXPersistStream& s) {
        CVXPersistent* burning = site.get();
        (void)s.PersistObject(burning, "site");
      });
      std::ofstream(SourceDir() + "/fuzz/corpus/firesmokesave/site" + std::to_string(saveAt) + ".sav",
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    const Bytes bytes = Save([&](CVXPersistStream& s) { PersistAll(s); });
    site.reset();
    Sync().Reset();
    ASSERT_EQ(Load(bytes, [&](CVXPersistStream& s) { PersistAll(s); }), nullptr);
    const std::vector<TFireTick> rest = Run(saveAt, 9000);
    for (size_t n = 0; n < rest.size(); ++n) {
      ASSERT_EQ(rest[n], whole[saveAt / 10 + n]) << "tick " << saveAt / 10 + n;
    }
    EXPECT_EQ(checksum, wholeChecksum);
  }
}

// ---- Refused saves

// Writes a point as a point would, but with the flame, smoke and building
// references the test chooses.
class CFireForgedPoint : public CVXFireSmokePoint {
 public:
  using CVXFireSmokePoint::CVXFireSmokePoint;
  void Persist(CVXPersistStream& stream) override {
    CVXThreadable::Persist(stream);
    TPoint at = GetFirePoint();
    stream.PersistPoint(at, "firepoint");
    (void)stream.PersistObject(forgedFire, "fire");
    (void)stream.PersistObject(forgedSmoke, "smoke");
    (void)stream.PersistObject(forgedBuilding, "building");
    std::string fireName = FIRE_CLASS_NAME, smokeName = SMOKE_CLASS_NAME;
    stream.PersistString(fireName, "fireclass");
    stream.PersistString(smokeName, "smokeclass");
  }
  CVXPersistent* forgedFire = nullptr;
  CVXPersistent* forgedSmoke = nullptr;
  CVXPersistent* forgedBuilding = nullptr;
};

class FireSmokeLoadTest : public FireSmokeTest {
 public:
  // Loads a whole site, then a point alone (held by the test), as written
  // by Save below.
  TErrorId LoadSiteThenPoint(const Bytes& bytes) {
    return Load(bytes, [](CVXPersistStream& s) {
      std::unique_ptr<CFireTestSite> loadedSite;
      std::unique_ptr<CVXFireSmokePoint> loadedPoint;
      PersistOwnedPointer(loadedSite, s, "site");
      PersistOwnedPointer(loadedPoint, s, "point");
    });
  }
  Bytes SaveSiteThenPoint(CVXFireSmokePoint& point) {
    return Save([&](CVXPersistStream& s) {
      CVXPersistent* whole = site.get();
      (void)s.PersistObject(whole, "site");
      CVXPersistent* alone = &point;
      (void)s.PersistObject(alone, "point");
    });
  }
  // The site alone, as the saved-fire fuzzer loads it.
  Bytes SaveSite() {
    return Save([&](CVXPersistStream& s) {
      CVXPersistent* whole = site.get();
      (void)s.PersistObject(whole, "site");
    });
  }
  // Loads a site saved so; check (when given) sees it loaded.
  TErrorId LoadSite(const Bytes& bytes, const std::function<void(CFireTestSite&)>& check = nullptr) {
    return Load(bytes, [&](CVXPersistStream& s) {
      std::unique_ptr<CFireTestSite> loaded;
      PersistOwnedPointer(loaded, s, "site");
      if (loaded && check) check(*loaded);
    });
  }
};

TEST_F(FireSmokeLoadTest, RefusesPointsThatDoNotOwnTheirFlames) {
  site->damageState = 1;
  CVXFireSmokePoint* real = site->AddPoint(100, 100);
  real->AddAmount(20);
  RunTo(0);
  ASSERT_NE(real->GetSmoke(), nullptr);

  struct Case {
    const char* name;
    int fire;      // 0 none, 1 the real point's flame, 2 a flame saved as this point's, 3 one of no point
    int smoke;     // the same choices
    int building;  // 0 none, 1 a flame (no fire site)
    TErrorId result;
  };
  const Case cases[] = {
      {"a flame of its own loads", 2, 0, 0, nullptr},
      {"the flame of another point", 1, 0, 0, ERR_INVALIDFORMAT},
      {"one object as flame and smoke", 2, 2, 0, ERR_INVALIDFORMAT},
      {"a flame saved for no point", 3, 0, 0, ERR_INVALIDFORMAT},
      {"a building that is no fire site", 0, 0, 1, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFireForgedPoint forged(5, 5, nullptr, nullptr, nullptr);
    CVXFireSmoke own(g_SCRegistry->FindClass(FIRE_CLASS_NAME), 5, 5, &forged, &Sync());
    CVXFireSmoke stray(g_SCRegistry->FindClass(FIRE_CLASS_NAME), 6, 6, nullptr, &Sync());
    const auto pick = [&](int choice) -> CVXPersistent* {
      switch (choice) {
        case 1:
          return real->GetFire();
        case 2:
          return &own;
        case 3:
          return &stray;
        default:
          return nullptr;
      }
    };
    forged.forgedFire = pick(c.fire);
    forged.forgedSmoke = pick(c.smoke);
    forged.forgedBuilding = c.building ? static_cast<CVXPersistent*>(&stray) : nullptr;
    EXPECT_EQ(LoadSiteThenPoint(SaveSiteThenPoint(forged)), c.result);
  }
}

TEST_F(FireSmokeLoadTest, RefusesAPointSavedForAnotherBuilding) {
  CFireTestSite other;
  CVXFireSmokePoint* point = site->AddPoint(100, 100);
  // Listed by the test's site, saved as the other's.
  CFireForgedPoint forged(5, 5, nullptr, nullptr, nullptr);
  forged.forgedBuilding = &other;
  site->points.push_back(&forged);
  const Bytes bytes = SaveSite();
  site->points.pop_back();
  EXPECT_EQ(LoadSite(bytes), ERR_INVALIDFORMAT);
  EXPECT_EQ(site->points.front(), point);
}

TEST_F(FireSmokeLoadTest, RefusesAmountsOutOfRange) {
  CVXFireSmokePoint* point = site->AddPoint(100, 100);
  point->AddAmount(20);
  const Bytes good = SaveSite();
  const auto load = [&](const Bytes& bytes) {
    return LoadSite(bytes, [](CFireTestSite& loaded) {
      EXPECT_EQ(loaded.points.size(), 1u);
      EXPECT_EQ(loaded.points[0]->GetBuilding(), &loaded);
    });
  };
  ASSERT_EQ(load(good), nullptr);
  // The flame's amount 21 as a 4-byte value, then its point: 96 is too much.
  const u8 pattern[] = {21, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0};
  auto at = std::search(good.begin(), good.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(at, good.end());
  Bytes bad = good;
  bad[static_cast<size_t>(at - good.begin())] = 96;
  EXPECT_EQ(load(bad), ERR_INVALIDFORMAT);
}

// The point's one slot holds its burning step, which nothing arms again after
// a load: with another id there its fire would neither burn down nor end.
TEST_F(FireSmokeLoadTest, RefusesAPointWhoseSlotHoldsAnotherId) {
  CVXFireSmokePoint* point = site->AddPoint(100, 100);
  point->AddAmount(20);
  ASSERT_EQ(LoadSite(SaveSite(),
                     [](CFireTestSite& loaded) {
                       EXPECT_NE(loaded.points.at(0)->FindThread(FIRESMOKE_THREAD_ID), nullptr);
                     }),
            nullptr);
  // Another class's id, and the id every handler only reports.
  for (u32 foreign : {FIRESMOKE_THREAD_ID + 1, INVALID_THREAD_ID}) {
    SCOPED_TRACE(foreign);
    (void)point->KillAllThreads();
    ASSERT_NE(point->SetThreadDelay(foreign, 100), nullptr);
    const Bytes bytes = SaveSite();
    // ZV_WRITE_CORPUS=1 writes it as a seed of the saved-fire fuzzer.
    if (foreign == INVALID_THREAD_ID && std::getenv("ZV_WRITE_CORPUS")) {
      std::ofstream(SourceDir() + "/fuzz/corpus/firesmokesave/foreign_thread_ids.sav", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(LoadSite(bytes), ERR_INVALIDFORMAT);
  }
}

}  // namespace
