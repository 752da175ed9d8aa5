// The power score and the team scores in a real game on the sample map: the
// units, wagons, warehouses and settlements the tally walks, the strength of
// a unit, the frozen score of a player out of play, the team averages and
// their script functions.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameScores.h"
#include "game/modes/TVXGameStats.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitDamage.h"
#include "game/objects/UnitEval.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace {

// The sample map's settlements by id.
constexpr i32 POWERRUN_GAUL = 0;
constexpr i32 POWERRUN_ROMAN = 1;
constexpr i32 POWERRUN_VILLAGE = 2;

// The tests count a unit as the low 16 bits of its evaluation, so a value of 70000 would enter the
// sums as 4464. Expected sums have to go through this mask too, or they would part from the tally
// for very strong units.
u32 PowerRunStrength(const CVXUnit& unit) { return static_cast<u32>(CalcUnitEval(unit)) & 0xFFFFu; }

// Starts a fresh game for each test. The members are public because the case tables hold lambdas
// that take the fixture by reference and reach into it from outside the class.
class PowerScoreHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The shipped halls are town halls; this fixture class is of no town kind.
    harness.AddClassFolder(FixtureDir() + "/powerscore/data/classes");
    // Start answers null on success and otherwise an error id, which the assert prints.
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    gaul = CVXSettlement::FromId(POWERRUN_GAUL);
    roman = CVXSettlement::FromId(POWERRUN_ROMAN);
    village = CVXSettlement::FromId(POWERRUN_VILLAGE);
    ASSERT_NE(gaul, nullptr);
    ASSERT_NE(roman, nullptr);
    ASSERT_NE(village, nullptr);
    player = gaul->GetPlayerIndex();
    // The index is used as a shift count for the tally masks and as an array index, so a negative
    // owner must stop the test here.
    ASSERT_GE(player, 0);
    // The other two settlements must belong to somebody else, or the cases that garrison a unit
    // abroad or hand the village over would prove nothing.
    ASSERT_NE(roman->GetPlayerIndex(), player);
    ASSERT_NE(village->GetPlayerIndex(), player);
  }

  // A full tally of one player from zeroed counters. Both masks get the player's single bit, so
  // index 2 gives mask 4; they must be set before Collect, which reads them to choose what to
  // count.
  TVXPowerTally Tally(i32 index) {
    TVXPowerTally tally;
    tally.mask = tally.ownerMask = 1u << index;
    tally.Collect();
    return tally;
  }
  // The pointer is dereferenced unchecked, so the index must name an existing record.
  TVXGameStats& Record(i32 index) { return *harness.Game().GetStats().GetStatsByIndex(index); }
  CVXPlayer& Player(i32 index) { return *harness.Game().GetPlayer(static_cast<u32>(index)); }
  // Makes the unit near the Gaulish town whoever owns it. The result is null when the class is not
  // a unit or nothing was made, so callers that use the unit check it first.
  CVXUnit* MakeUnit(const char* className, i32 owner) {
    const TPoint at = harness_run::FreePlace(harness.Map(), gaul->GetCenterPos(), 20);
    return ObjectCast<CVXUnit>(harness.Make(className, owner, at));
  }

  CGameHarness harness;
  CVXSettlement* gaul = nullptr;
  CVXSettlement* roman = nullptr;
  CVXSettlement* village = nullptr;
  i32 player = 0;
};

TEST_F(PowerScoreHarnessTest, APlayerOfTheSampleMapHoldsPowerAndBothRoadsAgree) {
  TVXGameStats& record = Record(player);
  ASSERT_EQ(record.playerId, player);
  // A player out of play keeps its stored score, so the fresh count below needs a player who is
  // still playing.
  ASSERT_EQ(Player(player).status, PLAYER_STATUS_PLAYING);
  ASSERT_NE(MakeUnit("GaulAxeman", player), nullptr);
  const i32 power = record.CalcPowerScore();
  EXPECT_GT(power, 0);
  // The call both returns the score and stores it in the record; later checks read the stored
  // copy.
  EXPECT_EQ(record.powerScore, power);
  const TVXPowerTally whole = Tally(player);
  EXPECT_GT(whole.fieldUnits, 0u);
  EXPECT_EQ(static_cast<i32>(whole.Score()), power);

  // The map walked in two parts split off the cell grid (partly covered
  // cells test positions) and an area reaching past the map's edges.
  const TRect bounds = harness.Map()->GetBounds();
  // Rect edges are inclusive: the first part ends at split and the second begins at split + 1.
  // Starting both at split would count a unit standing on that column twice.
  const i32 split = gaul->GetCenterPos().x + 37;
  TVXPowerTally parts;
  parts.mask = parts.ownerMask = 1u << player;
  TallyUnitsInRect(*harness.Map(), {bounds.left, bounds.top, split, bounds.bottom}, parts);
  TallyUnitsInRect(*harness.Map(), {split + 1, bounds.top - 5000, bounds.right + 5000, bounds.bottom + 5000}, parts);
  // Settlements are not bound to a rect, so they are added once after both parts. Adding them with
  // each part would double stock, garrisons and points.
  TallySettlements(*harness.Map(), parts);
  EXPECT_EQ(parts.fieldUnits, whole.fieldUnits);
  EXPECT_EQ(parts.gold, whole.gold);
  EXPECT_EQ(parts.food, whole.food);
  EXPECT_EQ(parts.garrisonUnits, whole.garrisonUnits);
  EXPECT_EQ(parts.settlementPoints, whole.settlementPoints);

  // The overall score's road gives the same power score.
  const i32 overall = record.CalcOverallScore();
  EXPECT_EQ(record.powerScore, power);
  // The product is divided as a whole: military 10 and power 250 give 2500 / 100 = 25, and the
  // achievements are added after the division.
  EXPECT_EQ(overall, static_cast<i32>(record.CalcMilitaryScore()) * power / 100 +
                         static_cast<i32>(record.CalcAchievementsScore()));
}

// The tally's member walk against the cell scan it replaced: units of three
// players and wagons on both sides of cell edges and on the map's edges, the
// whole map and rects cutting through cells, for every player.
TEST_F(PowerScoreHarnessTest, TheMemberWalkCountsWhatTheCellScanCounts) {
  CVXMap& map = *harness.Map();
  // The last valid coordinate, one less than the width.
  const i32 last = static_cast<i32>(map.GetWidth()) - 1;
  const i32 owners[] = {player, roman->GetPlayerIndex(), village->GetPlayerIndex()};
  const i32 edges[] = {0, 1, 255, 256, 4095, 4096, last - 256, last - 255, last - 1, last};
  u32 made = 0;
  for (u32 n = 0; n < std::size(edges) * std::size(edges); ++n) {
    // n % 10 picks x, and y's index is shifted by one for each row, so the 100 steps visit each
    // pair of edge indices once. For n = 13, x is edges[3] = 256 and y is edges[(1 + 13) % 10] =
    // 4095.
    const TPoint at{edges[n % std::size(edges)], edges[(n / std::size(edges) + n) % std::size(edges)]};
    const i32 owner = owners[n % std::size(owners)];
    CVXScriptObj* object = harness.Make(n % 4 == 0 ? "Wagon" : "GaulAxeman", owner, at);
    // Each fourth object is a wagon, and the wagons alternate: n = 0 and 8 carry gold, 4 and 12
    // carry food. For an axeman the cast gives null and no cargo is set.
    if (auto* wagon = ObjectCast<CVXWagon>(object)) wagon->SetCargo(n % 8 == 0 ? RESOURCE_GOLD : RESOURCE_FOOD, 7);
    // An object counts only if it stands exactly where it was asked for. Some places may refuse
    // one, so the check below asks for more than half of the 100, enough to keep the edges
    // populated.
    made += object != nullptr && object->GetPos() == at;
  }
  ASSERT_GT(made, std::size(edges) * std::size(edges) / 2);
  const TRect bounds = map.GetBounds();
  // After the whole map come a rect drawn in from the edges, one reaching past the map on the left
  // and right, and a single point, which is a valid area because edges are inclusive.
  const TRect areas[] = {bounds, {255, 256, last - 256, last - 255}, {-100, 1, 4096, last + 100}, {256, 256, 256, 256}};
  for (const i32 owner : owners) {
    for (const TRect& area : areas) {
      SCOPED_TRACE(::testing::Message() << "player " << owner << " area " << area.left << "," << area.top);
      TVXPowerTally walked;
      walked.mask = walked.ownerMask = 1u << owner;
      TallyUnitsInRect(map, area, walked);
      TVXPowerTally scanned = {};
      scanned.mask = scanned.ownerMask = walked.mask;
      // The scan gets the area cut to the map while the walk above got it uncut, so the two agree
      // only if the walk does its own clipping.
      TRect clipped = area;
      clipped.Intersect(bounds);
      map.VisitObjectsInArea(TRectArea(clipped), scanned.mask, [&scanned](CVXMapObj* o) { return scanned.AddUnit(o); });
      EXPECT_EQ(walked.fieldUnits, scanned.fieldUnits);
      EXPECT_EQ(walked.gold, scanned.gold);
      EXPECT_EQ(walked.food, scanned.food);
      // Equal sums would also hold if both sides counted nothing. Where the area spans the map's
      // full width, units must have been found; the smaller areas may rightly be empty.
      if (area.left == bounds.left && area.right == bounds.right) {
        EXPECT_GT(walked.fieldUnits, 0u);
      }
    }
  }
}

// Every player tallied in one walk against a walk per player: units and
// wagons of three players, the whole map and a rect cutting through cells,
// then the records' scores, a player out of play keeping its own.
TEST_F(PowerScoreHarnessTest, OneWalkForEveryPlayerCountsWhatAWalkPerPlayerCounts) {
  const i32 owners[] = {player, roman->GetPlayerIndex(), village->GetPlayerIndex()};
  for (u32 n = 0; n < 12; ++n) {
    const TPoint at = harness_run::FreePlace(harness.Map(), gaul->GetCenterPos(), 20);
    CVXScriptObj* object = harness.Make(n % 3 == 0 ? "Wagon" : "GaulAxeman", owners[n % std::size(owners)], at);
    // Wagons come at n = 0, 3, 6 and 9 and carry gold, food, gold and food in turn.
    if (auto* wagon = ObjectCast<CVXWagon>(object)) wagon->SetCargo(n % 2 == 0 ? RESOURCE_GOLD : RESOURCE_FOOD, 9);
  }
  CVXMap& map = *harness.Map();
  const TRect bounds = map.GetBounds();
  const i32 split = gaul->GetCenterPos().x + 37;
  const TRect areas[] = {bounds, {bounds.left, bounds.top + 300, split, bounds.bottom - 41}};
  for (const TRect& area : areas) {
    TVXPowerTallies all{};
    // Only the three owners get a mask. The other slots stay at mask 0 and are compared below with
    // a tally of mask 0, so a walk that spilled counts into them would be caught.
    for (const i32 owner : owners) all[static_cast<u32>(owner)].mask = all[static_cast<u32>(owner)].ownerMask = 1u << owner;
    TallyPlayersUnitsInRect(map, area, all);
    // Settlements are added in full even for the smaller rect. The single tally below does the
    // same, so the sums stay comparable.
    TallyPlayersSettlements(map, all);
    for (i32 n = 0; n < PLAYER_COUNT; ++n) {
      SCOPED_TRACE(::testing::Message() << "player " << n << " area " << area.left << "," << area.top);
      TVXPowerTally one;
      one.mask = one.ownerMask = all[static_cast<u32>(n)].mask;
      TallyUnitsInRect(map, area, one);
      TallySettlements(map, one);
      const TVXPowerTally& got = all[static_cast<u32>(n)];
      EXPECT_EQ(got.fieldUnits, one.fieldUnits);
      EXPECT_EQ(got.gold, one.gold);
      EXPECT_EQ(got.food, one.food);
      EXPECT_EQ(got.garrisonUnits, one.garrisonUnits);
      EXPECT_EQ(got.settlementPoints, one.settlementPoints);
      // Slots without a mask have nothing to count, so the check for a non-empty result leaves
      // them out.
      if (one.mask != 0 && area.left == bounds.left && area.right == bounds.right) {
        EXPECT_GT(got.fieldUnits, 0u);
      }
    }
  }

  TVXGameStatsTable& stats = harness.Game().GetStats();
  const i32 out = village->GetPlayerIndex();
  // The status must change before the expected scores are taken, so that the stored score of this
  // player is the one that stands.
  Player(out).status = PLAYER_STATUS_LOST;
  i32 expected[PLAYER_COUNT];
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    TVXGameStats& record = *stats.GetStatsByIndex(n);
    // A marker no count produced: CalcPowerScore has to hand it back unchanged for the player out
    // of play.
    if (n == out) record.powerScore = 4321;
    expected[n] = record.CalcPowerScore();
    const CVXPlayer* playing = harness.Game().GetPlayer(static_cast<u32>(n));
    // The call above has just stored the right score. Spoiling it with -1 forces CalcPowerScores
    // to write it anew, or a call that did nothing would pass. Slots not in play are left alone,
    // since their stored score has to survive.
    if (playing && playing->status == PLAYER_STATUS_PLAYING) record.powerScore = -1;
  }
  stats.CalcPowerScores();
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    const TVXGameStats& record = *stats.GetStatsByIndex(n);
    EXPECT_EQ(record.powerScore, n == out ? 4321 : expected[n]) << "player " << n;
  }
  EXPECT_GT(Record(player).powerScore, 0);
}

// Every player's units and wagons on the map summed object by object from a
// full scan, through the casts: what the tallies' walk must match.
TVXPowerTallies PowerRunFreshField(CGameHarness& harness) {
  TVXPowerTallies fresh{};
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const auto* unit = ObjectCast<CVXUnit>(object);
    const u32 flags = object->dwFlags;
    // Hidden units are left out, as the tallies must leave them out; garrisoned units are off the
    // map and are counted elsewhere.
    if (!unit || (flags & MAPOBJ_UNIT) == 0 || (flags & MAPOBJ_HIDDEN) != 0) continue;
    const auto* wagon = ObjectCast<CVXWagon>(object);
    for (u32 slot = 0; slot < PLAYER_COUNT; ++slot) {
      // The low flag bits name the owner: bit n belongs to player slot n.
      if ((flags & (1u << slot)) == 0) continue;
      fresh[slot].fieldUnits += PowerRunStrength(*unit);
      // A wagon counts twice over: its strength went to the field units above, and its load goes
      // to gold or, for any other cargo type, to food.
      if (wagon) (wagon->type == RESOURCE_GOLD ? fresh[slot].gold : fresh[slot].food) += static_cast<u32>(wagon->amount);
    }
  }
  return fresh;
}

// The map's flag rows against the cells' objects: each cell's entry exactly
// the OR of its objects' flags, each row's summary holding them all.
void ExpectFlagRowsExact(CVXMap& map) {
  for (u32 cy = 0; cy < map.GetCellRows(); ++cy) {
    const u32* flagRow = map.GetFlagRow(cy);
    // A flag row has one entry per cell and one more, at index MAP_CELLS_PER_ROW, for the row's
    // summary.
    for (u32 cx = 0; cx < MAP_CELLS_PER_ROW; ++cx) {
      u32 flags = 0;
      for (const CVXMapObj* o = map.GetCell(cx, cy).Head; o; o = o->NextInCell) flags |= o->dwFlags;
      ASSERT_EQ(flagRow[cx], flags) << "cell " << cx << "," << cy;
      // The summary need only contain the cell's bits. It may hold extra ones, which cost a
      // needless look at the row, while a missing bit would let a walk skip units.
      ASSERT_EQ(flagRow[MAP_CELLS_PER_ROW] & flags, flags) << "row " << cy;
    }
  }
}

// The walk against a fresh count after each change a unit goes through:
// plain units, a wagon, a hero and a druid (classes derived from the unit's),
// their health, owner and cargo changed, hidden and shown again, moved and
// joined by another; the map's flag rows against the cells after each.
TEST_F(PowerScoreHarnessTest, TheWalkFollowsEveryChangeOfItsUnits) {
  const i32 other = roman->GetPlayerIndex();
  CVXUnit* axeman = MakeUnit("GaulAxeman", player);
  CVXUnit* legionary = MakeUnit("RomanLegionary", other);
  auto* wagon = ObjectCast<CVXWagon>(MakeUnit("Wagon", player));
  CVXUnit* hero = MakeUnit("GaulHero", player);
  CVXUnit* druid = MakeUnit("Druid", other);
  ASSERT_NE(axeman, nullptr);
  ASSERT_NE(legionary, nullptr);
  ASSERT_NE(wagon, nullptr);
  ASSERT_NE(hero, nullptr);
  ASSERT_NE(druid, nullptr);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // The cases build on each other: each change acts on the state the earlier ones left, so their
  // order matters. The units hidden in two cases are shown again by the third, and the wagon's
  // food replaces its gold before it changes sides.
  const Case cases[] = {
      {"as made", [] {}},
      {"a unit wounded", [&] { axeman->SetHealth(axeman->health / 3); }},
      {"a hero wounded", [&] { hero->SetHealth(hero->health / 2); }},
      {"a unit changes sides", [&] { legionary->SetPlayer(player); }},
      {"a druid changes sides", [&] { druid->SetPlayer(player); }},
      {"a wagon loads gold", [&] { wagon->SetCargo(RESOURCE_GOLD, 240); }},
      {"the wagon loads food instead", [&] { wagon->SetCargo(RESOURCE_FOOD, 90); }},
      {"the wagon changes sides", [&] { wagon->SetPlayer(other); }},
      {"a unit hidden", [&] { axeman->AddFlags(MAPOBJ_HIDDEN); }},
      {"a hero hidden", [&] { hero->AddFlags(MAPOBJ_HIDDEN); }},
      {"both shown again", [&] {
         axeman->ClearFlags(MAPOBJ_HIDDEN);
         hero->ClearFlags(MAPOBJ_HIDDEN);
       }},
      {"a unit healed past its start", [&] { axeman->SetHealth(axeman->maxhealth); }},
      {"a unit marches three cells on",
       [&] {
         // A copy taken before the move, since the check afterwards needs the cell the unit came
         // from.
         const TPoint from = axeman->Pos;
         axeman->SetPosition(harness_run::FreePlace(harness.Map(), {from.x + 3 * MAP_CELL_SIZE, from.y}, 20), true,
                             true);
         // The free place found could lie elsewhere than asked. Without a real change of cell this
         // case would not exercise the relinking between cells.
         ASSERT_NE(axeman->Cell, &harness.Map()->GetCell(static_cast<u32>(from.x) / MAP_CELL_SIZE,
                                                         static_cast<u32>(from.y) / MAP_CELL_SIZE));
       }},
      {"another unit joins", [&] { ASSERT_NE(MakeUnit("RomanLegionary", other), nullptr); }},
  };
  CVXMap& map = *harness.Map();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The rows are checked before the walks, so a wrong flag entry is reported at its cell and not
    // just as a wrong sum.
    ExpectFlagRowsExact(*harness.Map());
    const TVXPowerTallies fresh = PowerRunFreshField(harness);
    TVXPowerTallies walked{};
    for (u32 slot = 0; slot < PLAYER_COUNT; ++slot) walked[slot].mask = walked[slot].ownerMask = 1u << slot;
    TallyPlayersUnitsInRect(map, map.GetBounds(), walked);
    for (const i32 owner : {player, other}) {
      SCOPED_TRACE(::testing::Message() << "player " << owner);
      TVXPowerTally one;
      one.mask = one.ownerMask = 1u << owner;
      TallyUnitsInRect(map, map.GetBounds(), one);
      const TVXPowerTally& want = fresh[static_cast<u32>(owner)];
      // Both roads, the walk for all players at once and the walk for one, are held against the
      // same fresh count.
      for (const TVXPowerTally* got : {&walked[static_cast<u32>(owner)], &one}) {
        EXPECT_EQ(got->fieldUnits, want.fieldUnits);
        EXPECT_EQ(got->gold, want.gold);
        EXPECT_EQ(got->food, want.food);
      }
      // Both players must still hold something on the map, or the comparisons would be between
      // zeros.
      EXPECT_GT(want.fieldUnits, 0u);
    }
  }
}

TEST_F(PowerScoreHarnessTest, HoldingsMoveTheirCounters) {
  struct Delta {
    // What a case should add to each counter. The fields are unsigned, so a counter that drops
    // wraps to a huge difference and fails the comparison.
    u32 gold = 0, food = 0, fieldUnits = 0, garrisonUnits = 0;
  };
  struct Case {
    const char* what;
    std::function<Delta(PowerScoreHarnessTest&)> change;
  };
  // Nothing is undone between cases. Each one is measured between two tallies of its own, so what
  // earlier cases left behind cancels out.
  const Case cases[] = {
      {"own unit on the map",
       [](PowerScoreHarnessTest& t) {
         CVXUnit* unit = t.MakeUnit("GaulAxeman", t.player);
         // 0xDEAD stands in for a gain no case produces, so a unit that could not be made fails
         // the comparison and null is not dereferenced.
         return Delta{0, 0, unit ? PowerRunStrength(*unit) : 0xDEAD, 0};
       }},
      {"another player's unit", [](PowerScoreHarnessTest& t) {
         t.MakeUnit("GaulAxeman", t.roman->GetPlayerIndex());
         return Delta{};
       }},
      {"hidden own unit",
       [](PowerScoreHarnessTest& t) {
         // The unit is made visible and hidden before the second tally, so it must leave no trace
         // in the field count.
         if (CVXUnit* unit = t.MakeUnit("GaulAxeman", t.player)) unit->dwFlags |= MAPOBJ_HIDDEN;
         return Delta{};
       }},
      {"wagon of gold",
       [](PowerScoreHarnessTest& t) {
         auto* wagon = ObjectCast<CVXWagon>(t.MakeUnit("Wagon", t.player));
         if (!wagon) return Delta{0xDEAD};
         wagon->SetCargo(RESOURCE_GOLD, 150);
         // A wagon moves two counters: its cargo in gold and its own strength among the field
         // units.
         return Delta{150, 0, PowerRunStrength(*wagon), 0};
       }},
      {"wagon of food",
       [](PowerScoreHarnessTest& t) {
         auto* wagon = ObjectCast<CVXWagon>(t.MakeUnit("Wagon", t.player));
         if (!wagon) return Delta{0xDEAD};
         wagon->SetCargo(RESOURCE_FOOD, 70);
         return Delta{0, 70, PowerRunStrength(*wagon), 0};
       }},
      {"warehouse stock",
       [](PowerScoreHarnessTest& t) {
         CVXWarehouse* store = t.gaul->GetWarehouse();
         // The gain is read from the stock before and after, not assumed to be 5 and 8, so the
         // case holds even if the store accepts a different amount.
         const i32 gold = store->GetStock(RESOURCE_GOLD), food = store->GetStock(RESOURCE_FOOD);
         (void)store->TakeResource(5, RESOURCE_GOLD);
         (void)store->TakeResource(8, RESOURCE_FOOD);
         return Delta{static_cast<u32>(store->GetStock(RESOURCE_GOLD) - gold),
                      static_cast<u32>(store->GetStock(RESOURCE_FOOD) - food), 0, 0};
       }},
      {"own unit in another player's settlement",
       [](PowerScoreHarnessTest& t) {
         CVXUnit* unit = t.MakeUnit("GaulAxeman", t.player);
         // The unit keeps its owner inside the Roman settlement, so its strength must show up in
         // its owner's garrison count and not depend on who holds the walls.
         if (!unit || !t.roman->GetHolder()->TakeIn(*unit, true)) return Delta{0xDEAD};
         // Held units are off the map: the field gains nothing.
         return Delta{0, 0, 0, PowerRunStrength(*unit)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TVXPowerTally before = Tally(player);
    const Delta want = c.change(*this);
    const TVXPowerTally after = Tally(player);
    EXPECT_EQ(after.gold - before.gold, want.gold);
    EXPECT_EQ(after.food - before.food, want.food);
    EXPECT_EQ(after.fieldUnits - before.fieldUnits, want.fieldUnits);
    EXPECT_EQ(after.garrisonUnits - before.garrisonUnits, want.garrisonUnits);
    // None of the cases changes who owns a settlement or its central building, so the points must
    // stand still.
    EXPECT_EQ(after.settlementPoints, before.settlementPoints);
  }
}

TEST_F(PowerScoreHarnessTest, SettlementsScoreTwentyForATownElseThree) {
  const CVXBuilding* hall = gaul->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  ASSERT_TRUE(hall->GetScriptClass()->IsKindOfName("BaseTownhall"));
  // The hut comes from the class folder added in SetUp. The asserts around it prove that one
  // building is of the town hall kind and the other is not, which the expected points rest on.
  CVXScriptObj* hut = harness.Make("ScoreHut", player, gaul->GetCenterPos());
  ASSERT_NE(hut, nullptr);
  ASSERT_FALSE(hut->GetScriptClass()->IsKindOfName("BaseTownhall"));

  // Taken while the people's hall is in place, so it includes that settlement's 20. Subtracting 20
  // leaves the player's other settlements: with 23 before, the case without a central building
  // expects 23 - 20 + 3 = 6.
  const u32 before = Tally(player).settlementPoints;
  struct Case {
    const char* what;
    THandle central;  // the Gaulish settlement's central building
    bool villageJoins;
    u32 want;  // points beyond the player's other settlements
  };
  // The village case comes last because its change of owner is not undone. Its 23 is 20 for the
  // town hall and 3 for the village.
  const Case cases[] = {
      {"a building of no town kind", hut->handle, false, 3},
      {"the people's hall", hall->handle, false, 20},
      {"no central building", HANDLE_NONE, false, 3},
      {"a town hall and the village joined", hall->handle, true, 23},
  };
  // The handle is overwritten directly in each case and put back at the end, so the game is not
  // left with the hut or nothing as the town's centre.
  const THandle central = gaul->centralBuilding;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gaul->centralBuilding = c.central;
    if (c.villageJoins) village->SetPlayer(player);
    EXPECT_EQ(Tally(player).settlementPoints, before - 20 + c.want);
  }
  gaul->centralBuilding = central;
}

TEST_F(PowerScoreHarnessTest, ScoresOfRecordsAndTeams) {
  TVXGameStats& own = Record(player);
  const i32 power = own.CalcPowerScore();
  ASSERT_GT(power, 0);
  // Zero counters: military 10, achievements 0, overall power x 10 / 100.
  EXPECT_EQ(own.CalcMilitaryScore(), 10u);
  EXPECT_EQ(own.CalcAchievementsScore(), 0u);
  // The first power score is still valid here, as nothing was made or moved since. A power of 250
  // would give 2500 / 100 = 25.
  EXPECT_EQ(own.CalcOverallScore(), power * 10 / 100);

  // Without the "allied" flag a team of one: its team scores are its own.
  Player(player).allied = 0;
  // With these counters set, the four team scores are compared with values that are no longer the
  // plain defaults.
  own.goldSpent = 5000;
  own.killHealths = 3000;
  EXPECT_EQ(CalcTeamMilitaryScore(player), own.CalcMilitaryScore());
  EXPECT_EQ(CalcTeamPowerScore(player), static_cast<u32>(own.CalcPowerScore()));
  EXPECT_EQ(CalcTeamAchievementsScore(player), own.CalcAchievementsScore());
  EXPECT_EQ(CalcTeamOverallScore(player), static_cast<u32>(own.CalcOverallScore()));

  // Allied both ways with the Roman player: the average of the two.
  const i32 other = roman->GetPlayerIndex();
  ASSERT_GE(other, 0);
  ASSERT_LT(other, 8);
  Player(player).allied = Player(other).allied = 1;
  // The bit is added to the relations already there, and on both sides, since the alliance has to
  // be mutual to make a team.
  Player(player).relations[other] |= RELATION_CEASE_FIRE;
  Player(other).relations[player] |= RELATION_CEASE_FIRE;
  TVXGameStats& ally = Record(other);
  ally.goldSpent = 1000;
  // 5000 gold spent gives the player 10 points and 1000 gives the ally 2, so the average is 6. The
  // script call below expects the same 6.
  EXPECT_EQ(CalcTeamAchievementsScore(player), (10u + 2u) / 2);
  // The sum is halved once in whole numbers: scores of 5 and 6 average to 5.
  EXPECT_EQ(CalcTeamPowerScore(other),
            (static_cast<u32>(own.CalcPowerScore()) + static_cast<u32>(ally.CalcPowerScore())) / 2);

  // The script functions count players from 1; outside the players, 0.
  const std::vector<u32>* found = g_ScriptVM.GetTables().FunctionsNamed("GetTeamAchievementsScore");
  ASSERT_NE(found, nullptr);
  const TScriptFuncDesc& desc = g_ScriptVM.GetTables().functions[found->front()];
  std::vector<u8> buffer(256);
  // Number 0 would become index -1 and 17 lies past the last player. The lowest i32 is written as
  // a difference because its magnitude does not fit an int literal; taking one from it would
  // overflow, so the function must reject it before such a step matters.
  for (const i32 number : {player + 1, 0, 17, -2147483647 - 1}) {
    SCOPED_TRACE(number);
    // An empty stack over the buffer, with base and sp at its start and end one past it. The
    // buffer lives outside the loop and is reused for each number.
    TScriptStack s;
    s.base = s.sp = buffer.data();
    s.end = buffer.data() + buffer.size();
    s.Push<i32>(number);
    g_ScriptVM.GetHandler(desc.slot)(s, nullptr);
    EXPECT_EQ(s.Pop<i32>(), number == player + 1 ? 6 : 0);
    // The handler must take its argument and leave just one result, so after the pop the stack is
    // back where it began.
    EXPECT_EQ(s.sp, buffer.data());
  }
  // The other three are only looked up by name, to see that they are registered; their values are
  // tested through the direct calls above.
  for (const char* name : {"GetTeamMilitaryScore", "GetTeamPowerScore", "GetTeamOverallScore"}) {
    EXPECT_NE(g_ScriptVM.GetTables().FunctionsNamed(name), nullptr) << name;
  }
}

TEST_F(PowerScoreHarnessTest, APlayerOutOfPlayKeepsItsLastPowerScore) {
  TVXGameStats& record = Record(player);
  const i32 last = record.CalcPowerScore();
  Player(player).status = PLAYER_STATUS_LOST;
  // The score moves in steps of 100 strength, so a single axeman might not change it. Thirty are
  // meant to lift the tally clearly above the frozen score.
  for (int n = 0; n < 30; ++n) MakeUnit("GaulAxeman", player);
  // The tally itself pays no heed to the player's status; the freeze lies in the record's
  // CalcPowerScore.
  EXPECT_GT(Tally(player).Score(), static_cast<u32>(last));
  EXPECT_EQ(record.CalcPowerScore(), last);
  // The counters are zero, so military is 10 and achievements 0, and the overall score is built on
  // the frozen power.
  EXPECT_EQ(record.CalcOverallScore(), 10 * last / 100);
  Player(player).status = PLAYER_STATUS_PLAYING;
  // Back in play, the next call counts anew and takes in the units made meanwhile.
  EXPECT_GT(record.CalcPowerScore(), last);
}

TEST_F(PowerScoreHarnessTest, AUnitsStrength) {
  CVXUnit* unit = MakeUnit("GaulAxeman", player);
  ASSERT_NE(unit, nullptr);
  struct Case {
    i32 attack, defence, level, health, maxhealth;
    bool vampire;
    i32 want;
  };
  // The second case is 40 * 14 * 125 = 70000, over 1000 gives 70, plus 1 makes 71; with the
  // vampire blow 17 replaces 14 and the result is 86. For -1.4, truncation gives -1 and the added
  // 1 makes 0, where rounding down would end at -1. In the last case the product is 700000000000,
  // far beyond 32 bits.
  const Case cases[] = {
      {0, 0, 5, 100, 100, false, 1},                       // no attack or defence values
      {30, 10, 1, 100, 100, false, 40 * 14 * 125 / 1000 + 1},
      {30, 10, 1, 100, 100, true, 40 * 17 * 125 / 1000 + 1},  // the vampire blow weighs three levels more
      {-10, 0, 1, 10, 0, false, 0},                         // -1.4 truncates toward zero
      {200000, 200000, 1, 100000, 100000, false, 700000001},  // the products are taken in 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Half goes to each of the two fields so that they sum to the case's value: -10 becomes -5 and
    // -5. The values in the table must be even for this to hold.
    unit->minattack = unit->maxattack = c.attack / 2;
    unit->defensemelee = unit->defenserange = c.defence / 2;
    unit->level = c.level;
    unit->health = c.health;
    unit->maxhealth = c.maxhealth;
    // One unit serves all cases, so the bit is cleared as well as set, and its other flags are
    // kept.
    unit->dwUnitFlags = c.vampire ? (unit->dwUnitFlags | UNITSPEC_VAMPIRE_BLOW) : (unit->dwUnitFlags & ~UNITSPEC_VAMPIRE_BLOW);
    EXPECT_EQ(CalcUnitEval(*unit), c.want);
    EXPECT_EQ(CalcUnitEvalByHandle(unit->handle), c.want);
  }
  // A handle that names a building, or nothing at all, evaluates to 0, without the 1 that a real
  // unit of no attack or defence gets.
  EXPECT_EQ(CalcUnitEvalByHandle(gaul->centralBuilding), 0);
  EXPECT_EQ(CalcUnitEvalByHandle(HANDLE_NONE), 0);
}

// Food counts half, gold whole; settlement points stand outside the division.
TEST(PowerTallyScore, FoodCountsHalf) {
  struct Case {
    u32 gold, food, field, points, want;
  };
  // Gold, half the food and the field strength share one sum before the division by 100: 50 gold
  // and 100 food make 100 and score 1, while 199 food stays just short. With 99 strength and 20
  // points the division gives 0 and the points remain, 20 in all.
  const Case cases[] = {
      {100, 0, 0, 0, 1}, {0, 200, 0, 0, 1}, {0, 199, 0, 0, 0}, {50, 100, 0, 0, 1}, {0, 0, 99, 20, 20}, {0, 0, 0, 3, 3},
  };
  for (const Case& c : cases) {
    TVXPowerTally tally;
    tally.gold = c.gold;
    tally.food = c.food;
    tally.fieldUnits = c.field;
    tally.settlementPoints = c.points;
    EXPECT_EQ(tally.Score(), c.want) << c.gold << " " << c.food << " " << c.field << " " << c.points;
  }
}

}  // namespace
