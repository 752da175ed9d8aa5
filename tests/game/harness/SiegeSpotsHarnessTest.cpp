// The places for catapults around the sample map's settlements: beyond the
// Roman town's gate at the catapult's range less 128, none for a village
// without gates, eight around an outpost; an occupied place and one facing a
// broken gate are passed over; the places travel with a saved game as they
// were found, even where a fresh search would now find others.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/SiegeSpots.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/GameAI.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"

namespace {

// The Romans hold the gated town.
constexpr i32 SIEGESPOTS_ROMANS = 1;

class SiegeSpotsHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* gate = ObjectCast<CVXGate>(object);
      if (gate && gate->GetPlayerIndex() == SIEGESPOTS_ROMANS && gate->GetSettlement()) {
        town = gate->GetSettlement();
      }
      if (auto* post = ObjectCast<CVXOutpost>(object); post && post->GetSettlement()) outpost = post->GetSettlement();
    }
    ASSERT_NE(town, nullptr) << "the Roman town has no gate";
    catapult = g_SCRegistry->FindClass(SIEGE_CATAPULT_CLASS);
    mover = g_SCRegistry->FindClass("GCatapult");
    ASSERT_NE(catapult, nullptr);
    ASSERT_NE(mover, nullptr);
    reach = catapult->range - SIEGE_RANGE_MARGIN;
  }

  // Twice the signed area of a, b, p: which side of the line a..b p is on.
  static i64 Side(TPoint a, TPoint b, TPoint p) {
    return (i64{b.x} - a.x) * (i64{p.y} - a.y) - (i64{b.y} - a.y) * (i64{p.x} - a.x);
  }

  // The program's AI services: the world's reset and the save's section.
  TServiceRegistration<IVXGameAI> aiServices{g_GameAI, GameAIServices()};
  CGameHarness harness;
  CVXSettlement* town = nullptr;
  CVXSettlement* outpost = nullptr;
  CVXScriptClass* catapult = nullptr;
  CVXScriptClass* mover = nullptr;
  i32 reach = 0;
};

TEST_F(SiegeSpotsHarnessTest, TheWorldStartsWithAnEmptyEntryPerSettlement) {
  EXPECT_EQ(GetSiegeSpotCacheSize(), harness.Map()->GetSettlements().size());
  for (u32 i = 0; i < GetSiegeSpotCacheSize(); ++i) EXPECT_EQ(GetSiegeSpots(static_cast<i32>(i)), nullptr);
}

TEST_F(SiegeSpotsHarnessTest, GateSpotsLieBeyondTheGateAtTheCatapultsReach) {
  const SiegeSpotList* spots = BuildSiegeSpots(*town);
  ASSERT_NE(spots, nullptr);
  ASSERT_FALSE(spots->empty());
  EXPECT_EQ(GetSiegeSpots(town->id), spots);
  const TPoint m = town->GetCentralBuilding()->GetPos();
  for (const SiegeSpot& spot : *spots) {
    const auto* gate = ObjectCast<CVXGate>(HandleGet(spot.object));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetSettlement(), town);
    const TPoint a = gate->GetPassPointA(), b = gate->GetPassPointB();
    const TPoint p{spot.x, spot.y};
    // Across the gate line from the hall, at the reach (integer rounding aside).
    EXPECT_LT(Side(a, b, p) * Side(a, b, m), 0) << p.x << "," << p.y;
    const double length = std::sqrt(double(Side(a, b, {a.x + (a.y - b.y), a.y + (b.x - a.x)})));
    EXPECT_NEAR(std::abs(double(Side(a, b, p))) / length, reach, 2.0);
    EXPECT_TRUE(TestPlacement(*harness.Map(), *catapult->GetEntity(), p));
  }
}

TEST_F(SiegeSpotsHarnessTest, SettlementsWithoutGatesOrOutpostHaveNone) {
  CVXSettlement* village = harness.Settlement("Brivodurum");
  ASSERT_NE(village, nullptr);
  const TPoint at = village->GetCenterPos();
  EXPECT_EQ(FindSiegeSpot(at.x, at.y, village, nullptr, mover), (TPoint{-1, -1}));
  ASSERT_NE(GetSiegeSpots(village->id), nullptr);
  EXPECT_TRUE(GetSiegeSpots(village->id)->empty());
}

TEST_F(SiegeSpotsHarnessTest, AnOutpostIsRingedAtTheReach) {
  ASSERT_NE(outpost, nullptr);
  const SiegeSpotList* spots = BuildSiegeSpots(*outpost);
  ASSERT_NE(spots, nullptr);
  ASSERT_FALSE(spots->empty());
  EXPECT_LE(spots->size(), 8u);
  const CVXBuilding* main = outpost->GetCentralBuilding();
  for (const SiegeSpot& spot : *spots) {
    EXPECT_EQ(spot.object, main->handle);
    const double dx = spot.x - main->GetPos().x, dy = spot.y - main->GetPos().y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), reach, 2.0);
  }
}

TEST_F(SiegeSpotsHarnessTest, AnOccupiedSpotIsSkippedForTheNextNearest) {
  const SiegeSpotList* spots = BuildSiegeSpots(*town);
  ASSERT_NE(spots, nullptr);
  ASSERT_GE(spots->size(), 2u);
  const TPoint from{spots->front().x, spots->front().y};
  const TPoint first = FindSiegeSpot(from.x, from.y, town, nullptr, mover);
  ASSERT_EQ(first, (TPoint{spots->front().x, spots->front().y}));
  // A barracks put down on it: no catapult fits there now.
  ASSERT_NE(harness.Make("GaulBarracks", 0, first), nullptr);
  ASSERT_FALSE(TestPlacement(*harness.Map(), *mover->GetEntity(), first));
  const TPoint second = FindSiegeSpot(from.x, from.y, town, nullptr, mover);
  ASSERT_NE(second, (TPoint{-1, -1}));
  EXPECT_NE(second, first);
  // Nothing that still fits lies nearer.
  const auto dist2 = [&](TPoint p) { return (i64{p.x} - from.x) * (p.x - from.x) + (i64{p.y} - from.y) * (p.y - from.y); };
  for (const SiegeSpot& spot : *spots) {
    const TPoint p{spot.x, spot.y};
    if (p == first || !TestPlacement(*harness.Map(), *mover->GetEntity(), p)) continue;
    EXPECT_GE(dist2(p), dist2(second)) << p.x << "," << p.y;
  }
}

TEST_F(SiegeSpotsHarnessTest, ABrokenGateIsNoLongerFacedAndNoHealthDividesNothing) {
  const SiegeSpotList* spots = BuildSiegeSpots(*town);
  ASSERT_NE(spots, nullptr);
  ASSERT_FALSE(spots->empty());
  auto* gate = ObjectCast<CVXGate>(HandleGet(spots->front().object));
  ASSERT_NE(gate, nullptr);
  const TPoint at{spots->front().x, spots->front().y};
  ASSERT_EQ(FindSiegeSpot(at.x, at.y, town, gate, mover), at);
  // A gate of no maximum health keeps its state: nothing is divided by it.
  const i32 maxhealth = gate->maxhealth;
  gate->maxhealth = 0;
  EXPECT_EQ(FindSiegeSpot(at.x, at.y, town, gate, mover), at);
  gate->maxhealth = maxhealth;
  gate->health = 0;
  EXPECT_EQ(FindSiegeSpot(at.x, at.y, town, gate, mover), (TPoint{-1, -1}));
}

TEST_F(SiegeSpotsHarnessTest, TheSpotsTravelWithTheSaveAsTheyWereFound) {
  const SiegeSpotList* built = BuildSiegeSpots(*town);
  ASSERT_NE(built, nullptr);
  ASSERT_FALSE(built->empty());
  const std::vector<SiegeSpot> before = *built;
  // Since found, the first spot is built over: a fresh search would leave it out.
  ASSERT_NE(harness.Make("GaulBarracks", 0, {before.front().x, before.front().y}), nullptr);
  const i32 index = town->id;
  const THarnessSave save = harness.SaveSettled();
  ResetSiegeSpotCache(0);
  ASSERT_EQ(harness.LoadSettled(save), nullptr);
  const SiegeSpotList* loaded = GetSiegeSpots(index);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ((*loaded)[i].x, before[i].x);
    EXPECT_EQ((*loaded)[i].y, before[i].y);
    EXPECT_EQ((*loaded)[i].object, before[i].object);
  }
  EXPECT_EQ(harness.Save(), save.bytes);
}

}  // namespace
