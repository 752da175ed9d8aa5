// The harbour of the sample map in the real game: Onoba, the Iberians'
// harbour town on the lake's north shore, is a settlement whose hall is its
// shipyard, standing on the shore with its slip's water points on open deep
// water; the quay and the south landing are areas the scripts find by name,
// each moored on deep water that joins the other's, with dry land in a
// ship's reach; and the ferry the quay runs carries the townsfolk waiting
// there across the lake, puts them ashore at the south landing and sails
// back.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjList.h"
#include "tests/harness/GameHarness.h"

namespace {

// How far a ship puts units out around it (the unloading square's half side).
constexpr i32 HARBOUR_UNLOAD_REACH = 192;
// The quay's people and the landing where the ferry puts them.
constexpr i32 HARBOUR_PLAYER = 3;
// Ticks the ferry gets for the crossing there and back (it takes about
// 500).
constexpr u32 HARBOUR_FERRY_TICKS = 1500;

class HarbourHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(harness.Map(), nullptr);
  }

  // The running game's map (a load puts a new one in its place).
  CVXMap* map() { return harness.Map(); }
  bool DeepWater(TPoint p) {
    const i32 x = p.x + 32, y = p.y + 32;
    if (x < 0 || y < 0 || x >= static_cast<i32>(map()->GetWidth()) || y >= static_cast<i32>(map()->GetHeight())) {
      return false;
    }
    return map()->GetTerrain().GetTypeAt(x, y) == TERRAIN_DEEP_WATER;
  }
  // Open ground of the kind (water for ships, land for the rest).
  bool Open(TPoint p, bool water) { return HarnessOpenCell(*map(), p, water); }
  // Whether `to` is reached from `from` over open cells of the kind
  // (16-unit cells, side-connected).
  bool Reaches(TPoint from, TPoint to, bool water) {
    const std::vector<u8> seen = HarnessOpenReach(*map(), from, water);
    const size_t at = static_cast<size_t>(to.y / 16) * (map()->GetWidth() / 16) + static_cast<size_t>(to.x / 16);
    return to.IsInRect(map()->GetBounds()) && at < seen.size() && seen[at];
  }
  // Open dry cells within a ship's unloading reach of the point.
  i32 ShoreCells(TPoint at) {
    i32 n = 0;
    for (i32 dy = -HARBOUR_UNLOAD_REACH; dy <= HARBOUR_UNLOAD_REACH; dy += 16) {
      for (i32 dx = -HARBOUR_UNLOAD_REACH; dx <= HARBOUR_UNLOAD_REACH; dx += 16) n += Open({at.x + dx, at.y + dy}, false);
    }
    return n;
  }
  // The units of the player standing in the area (not in a holder).
  std::vector<CVXUnit*> UnitsIn(const CVXArea& area, i32 player) {
    std::vector<CVXUnit*> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* unit = ObjectCast<CVXUnit>(object);
      if (!unit || unit->GetPlayerIndex() != player || unit->IsInHolder() || unit->IsDead()) continue;
      const CVXScriptClass* cls = unit->GetScriptClass();
      if (cls && cls->waterUnit != CLASS_INT_UNSET && cls->waterUnit != 0) continue;
      if (area.ContainsPoint(unit->GetPos())) out.push_back(unit);
    }
    return out;
  }

  CGameHarness harness;
};

// Onoba is the Iberians' settlement; its hall is the shipyard, a town hall
// of the shipyard kind, whose slip puts its ships out on open deep water and
// whose exit vector (the launch slide) ends on open deep water too.
TEST_F(HarbourHarnessTest, TheShipyardIsTheHallOfOnobaOnTheShore) {
  CVXSettlement* onoba = harness.Settlement("Onoba");
  ASSERT_NE(onoba, nullptr);
  EXPECT_EQ(onoba->GetPlayerIndex(), HARBOUR_PLAYER);
  const std::vector<CVXBuilding*> buildings = onoba->GetBuildingObjects();
  EXPECT_EQ(buildings.size(), 4u);
  auto* yard = ObjectCast<CVXTownHall>(onoba->GetCentralBuilding());
  ASSERT_NE(yard, nullptr);
  const CVXScriptClass* cls = yard->GetScriptClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->name, "Shipyard");
  EXPECT_TRUE(cls->IsKindOfName("BaseShipyard"));
  EXPECT_FALSE(DeepWater(yard->GetPos())) << "the shipyard stands on land";
  yard->CalcEntryPoints();
  ASSERT_FALSE(yard->waterExit.GetPoints().empty());
  ASSERT_FALSE(yard->waterEnter.GetPoints().empty());
  for (const TPoint p : yard->waterExit.GetPoints()) {
    SCOPED_TRACE(testing::Message() << "exit " << p.x << ", " << p.y);
    EXPECT_TRUE(Open(p, true));
    ASSERT_NE(cls->exitVectorX, CLASS_INT_UNSET);
    ASSERT_NE(cls->exitVectorY, CLASS_INT_UNSET);
    EXPECT_TRUE(Open({p.x + cls->exitVectorX, p.y + cls->exitVectorY}, true)) << "the launch slide's end";
  }
  EXPECT_FALSE(yard->groundEnter.GetPoints().empty()) << "the town's people go in from the land";
}

// The quay and the south landing are found by name; each is moored on open
// deep water, with dry open land in a ship's reach; the two moorings are
// joined by open water, the quay's people stand on the quay, and the south
// landing's shore leads by land to the Iberians' hill fort.
TEST_F(HarbourHarnessTest, TheLandingPlacesAreReachable) {
  CVXArea* quay = FindAreaByName("OnobaQuay");
  CVXArea* landing = FindAreaByName("SouthLanding");
  ASSERT_NE(quay, nullptr);
  ASSERT_NE(landing, nullptr);
  for (const CVXArea* area : {quay, landing}) {
    const TPoint mooring = area->GetCenter();
    SCOPED_TRACE(testing::Message() << "mooring " << mooring.x << ", " << mooring.y);
    EXPECT_TRUE(Open(mooring, true));
    EXPECT_GT(ShoreCells(mooring), 0);
  }
  EXPECT_TRUE(Reaches(quay->GetCenter(), landing->GetCenter(), true));
  const std::vector<CVXUnit*> folk = UnitsIn(*quay, HARBOUR_PLAYER);
  EXPECT_EQ(folk.size(), 3u);
  CVXSettlement* oretum = harness.Settlement("Oretum");
  ASSERT_NE(oretum, nullptr);
  TPoint shore = g_NoPoint;
  const TPoint m = landing->GetCenter();
  for (i32 dy = 0; dy <= HARBOUR_UNLOAD_REACH && shore == g_NoPoint; dy += 16) {
    if (Open({m.x, m.y + dy}, false)) shore = {m.x, m.y + dy};
  }
  ASSERT_NE(shore, g_NoPoint) << "dry land south of the landing's mooring";
  const TPoint fort = oretum->GetCenterPos();
  TPoint before = g_NoPoint;
  for (i32 dy = -200; dy >= -600 && before == g_NoPoint; dy -= 16) {
    if (Open({fort.x, fort.y + dy}, false)) before = {fort.x, fort.y + dy};
  }
  ASSERT_NE(before, g_NoPoint);
  EXPECT_TRUE(Reaches(shore, before, false));
}

// The ferry: at the start of the game the shipyard launches a ship, the
// quay's three people board it (all of them aboard at once), it crosses the
// lake and puts them ashore within reach of the south landing's mooring,
// then sails back to its mooring by the quay. Saves taken during the launch
// slide, while the people board and during the crossing, each loaded into a
// fresh game, run on with the uninterrupted run's hash words at every tick,
// and the loaded ferry puts the people ashore at the same tick.
TEST_F(HarbourHarnessTest, TheFerryCarriesTheQuaysPeopleToTheSouthLanding) {
  CVXArea* quay = FindAreaByName("OnobaQuay");
  CVXArea* landing = FindAreaByName("SouthLanding");
  ASSERT_NE(quay, nullptr);
  ASSERT_NE(landing, nullptr);
  const TPoint home = quay->GetCenter(), across = landing->GetCenter();
  std::vector<THandle> folk;
  for (CVXUnit* unit : UnitsIn(*quay, HARBOUR_PLAYER)) folk.push_back(unit->handle);
  ASSERT_EQ(folk.size(), 3u);
  const auto ferry = [&]() -> CVXUnit* {
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (object->GetScriptClass() && object->GetScriptClass()->name == "ShipL" &&
          object->GetPlayerIndex() == HARBOUR_PLAYER) {
        return ObjectCast<CVXUnit>(object);
      }
    }
    return nullptr;
  };
  const auto near = [](TPoint p, TPoint at, i32 reach) {
    const i64 dx = p.x - at.x, dy = p.y - at.y;
    return dx * dx + dy * dy <= i64{reach} * reach;
  };
  const auto aboard = [&] {
    i32 n = 0;
    for (THandle h : folk) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
      n += unit && unit->IsInHolder();
    }
    return n;
  };
  const auto ashore = [&] {
    for (THandle h : folk) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
      if (!unit || unit->IsDead() || unit->IsInHolder()) return false;
      if (!near(unit->GetPos(), across, 2 * HARBOUR_UNLOAD_REACH) || DeepWater(unit->GetPos())) return false;
    }
    return true;
  };
  // The straight run: the words of every tick and the ticks of each stage.
  std::vector<TVXGameHashes> straight{harness.Hashes()};
  std::map<u32, THarnessSave> saves;
  u32 launching = 0, boarding = 0, sailing = 0, landed = 0, moored = 0;
  for (u32 tick = 1; tick <= HARBOUR_FERRY_TICKS && !moored; ++tick) {
    ASSERT_TRUE(harness.Tick());
    straight.push_back(harness.Hashes());
    CVXUnit* ship = ferry();
    const std::string method = ship ? ship->method : std::string();
    const i32 in = aboard();
    if (!launching && method == "launch") launching = tick, saves[tick + 5] = {};
    if (!boarding && in > 0 && in < 3) boarding = tick, saves[tick] = harness.SaveSettled();
    if (!sailing && in == 3 && method == "move") sailing = tick, saves[tick + 40] = {};
    if (saves.count(tick) && saves[tick].bytes.empty()) saves[tick] = harness.SaveSettled();
    if (!landed && ashore()) landed = tick;
    if (landed && ship && near(ship->GetPos(), home, HARBOUR_UNLOAD_REACH)) moored = tick;
  }
  ASSERT_NE(launching, 0u) << "the shipyard launched no ship";
  ASSERT_NE(sailing, 0u) << "the ferry never set out with all three aboard";
  ASSERT_NE(landed, 0u) << "the quay's people were not put ashore at the south landing";
  ASSERT_NE(moored, 0u) << "the ferry did not sail back to the quay";
  EXPECT_LT(launching, boarding);
  EXPECT_LT(sailing, landed);
  EXPECT_TRUE(ashore()) << "the people stay where they landed";
  ASSERT_EQ(saves.size(), 3u);

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(testing::Message() << "save at tick " << saveTick);
    ASSERT_FALSE(save.bytes.empty());
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    u32 landedAgain = 0;
    for (u32 tick = saveTick + 1; tick <= moored; ++tick) {
      ASSERT_TRUE(harness.Tick());
      if (!landedAgain && ashore()) landedAgain = tick;
      if (harness.Hashes() != straight[tick]) {
        ADD_FAILURE() << "first difference at tick " << tick;
        break;
      }
    }
    EXPECT_EQ(landedAgain, landed);
  }
}

// The orders of the harbour through the command pump, once the ferry lies
// at the quay again: a townsman ordered to "board" it goes aboard; ordered
// aboard onto the south shore, the ship sails him there ("unboard") and puts
// him ashore, and he walks on to the place; the shipyard ordered to
// "build_large_ship" is paid, and after the order's delay a second ship
// slides down its slip and floats on open deep water, its orders refused
// while it slides; ordered to "build_small_ship" it sends out a boat laden
// with the town's food, which nobody may board.
// A bay painted on open land (64-unit terrain cells; rows run south): a
// west basin and an east pocket of deep water, parted by a headland of
// medium water that the way between them rounds far to the south; mud
// flats of medium water all round, so that the only dry land in a ship's
// reach is the east pocket's north shore. A ship in the west basin carrying
// two warriors ordered onto that shore sails out of the basin, first away
// from the place, round the headland, and puts them out there, for a walk
// ("landat": they walk on to the place, the second aside of the first) as
// for the engine's unboarding of other orders ("unboard"). (A ship that gave
// up once it came no nearer stopped in the basin, out of reach of any
// shore, and kept them aboard.)
struct TBayRect {
  i32 left, top, right, bottom;  // cells, inclusive
  u32 type;
};
constexpr i32 BAY_COLUMNS = 36, BAY_ROWS = 30;
const TBayRect BAY_PAINT[] = {
    {0, 0, BAY_COLUMNS - 1, BAY_ROWS - 1, TERRAIN_MEDIUM_WATER},
    {0, 0, BAY_COLUMNS - 1, 3, 0},  // the dry land north of the flats
    {20, 4, 31, 7, 0},              // the east pocket's shore
    {4, 8, 31, 25, TERRAIN_DEEP_WATER},
    {14, 8, 17, 19, TERRAIN_MEDIUM_WATER},  // the headland
};

struct TLandingCase {
  const char* name;
  bool walk;     // ordered to "move" (else the ship is given "unboard")
  i32 distance;  // how near the place they end
};
const TLandingCase LANDING_CASES[] = {
    {"a walk", true, 128},
    {"unboarding", false, 2 * HARBOUR_UNLOAD_REACH},
};

TEST_F(HarbourHarnessTest, AShipRoundsAHeadlandToPutItsPassengersAshore) {
  // Open land in the north of the map with nothing standing on it.
  const TPoint origin{3072, 512};
  const TRect bay{origin.x, origin.y, origin.x + BAY_COLUMNS * 64 - 1, origin.y + BAY_ROWS * 64 - 1};
  TMapObjList standing;
  map()->FindObjectsInRect(standing, bay, 0xFFFFFFFFu, nullptr, nullptr, -1);
  ASSERT_TRUE(standing.empty()) << standing.size() << " objects stand where the bay goes";
  for (const TBayRect& r : BAY_PAINT) {
    for (i32 row = r.top; row <= r.bottom; ++row) {
      for (i32 column = r.left; column <= r.right; ++column) {
        map()->GetTerrain().SetType(static_cast<u32>(origin.x / 64 + column), static_cast<u32>(origin.y / 64 + row), r.type);
      }
    }
  }
  RecalcPassabilityRect(*map(), bay);
  const auto at = [&](i32 column, i32 row) { return TPoint{origin.x + column * 64 + 32, origin.y + row * 64 + 32}; };
  const TPoint basin = at(8, 12), place = at(25, 6);
  ASSERT_TRUE(Open(basin, true));
  ASSERT_TRUE(Open(place, false));
  ASSERT_EQ(ShoreCells(basin), 0);

  for (const TLandingCase& row : LANDING_CASES) {
    SCOPED_TRACE(row.name);
    auto* ship = ObjectCast<CVXShip>(harness.Make("ShipL", HARBOUR_PLAYER, basin));
    ASSERT_NE(ship, nullptr);
    std::vector<CVXUnit*> passengers;
    ObjList listed;
    for (i32 i = 0; i < 2; ++i) {
      auto* unit = ObjectCast<CVXUnit>(harness.Make("IberianWarrior", HARBOUR_PLAYER, at(8, 1)));
      ASSERT_NE(unit, nullptr);
      ASSERT_TRUE(ship->BoardUnit(*unit));
      passengers.push_back(unit);
      listed.Add(unit->handle);
    }
    if (row.walk) {
      for (CVXUnit* unit : passengers) ASSERT_EQ(harness.Order(HARBOUR_PLAYER, unit, "move", place), nullptr);
    } else {
      TVXCmdArgs args;
      args.x = place.x, args.y = place.y, args.list = &listed;
      CVXCmd* unboard = CVXScriptObj::CreateCommand(ship, "unboard", CMDKIND_OBJLIST_POINT, args);
      ASSERT_NE(unboard, nullptr);
      ASSERT_TRUE(ship->ExecCommand(unboard, true));
    }
    const auto ashore = [&](const CVXUnit* unit) {
      const i64 dx = unit->GetPos().x - place.x, dy = unit->GetPos().y - place.y;
      return !unit->IsInHolder() && dx * dx + dy * dy <= i64{row.distance} * row.distance;
    };
    EXPECT_TRUE(harness.TickUntil(1500, [&] { return ashore(passengers[0]) && ashore(passengers[1]); }))
        << "aboard: " << passengers[0]->IsInHolder() + passengers[1]->IsInHolder() << "; the ship lies at "
        << ship->GetPos().x << ", " << ship->GetPos().y << " and the place is " << place.x << ", " << place.y;
    for (CVXUnit* unit : passengers) EXPECT_FALSE(DeepWater(unit->GetPos()));
  }
}

TEST_F(HarbourHarnessTest, TheShipsAndTheShipyardTakeTheirOrders) {
  CVXArea* quay = FindAreaByName("OnobaQuay");
  ASSERT_NE(quay, nullptr);
  const TPoint home = quay->GetCenter();
  const auto ships = [&] {
    std::vector<CVXUnit*> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (object->GetScriptClass() && object->GetScriptClass()->name == "ShipL") out.push_back(ObjectCast<CVXUnit>(object));
    }
    return out;
  };
  const auto near = [](TPoint p, TPoint at, i32 reach) {
    const i64 dx = p.x - at.x, dy = p.y - at.y;
    return dx * dx + dy * dy <= i64{reach} * reach;
  };
  // The ferry's round trip first.
  CVXUnit* ferry = nullptr;
  ASSERT_TRUE(harness.TickUntil(HARBOUR_FERRY_TICKS, [&] {
    const std::vector<CVXUnit*> found = ships();
    ferry = found.empty() ? nullptr : found[0];
    return ferry && ferry->method == "idle" && near(ferry->GetPos(), home, HARBOUR_UNLOAD_REACH) &&
           harness.GameTime() > 60000;
  }));
  const THandle ferryHandle = ferry->handle;

  // Up the quay, out of the ship's reach: he walks down to it.
  const TPoint upQuay{8560, 10040};
  ASSERT_TRUE(Open(upQuay, false));
  CVXScriptObj* townsman = harness.Make("IberianWarrior", HARBOUR_PLAYER, upQuay);
  ASSERT_NE(townsman, nullptr);
  auto* walker = ObjectCast<CVXUnit>(townsman);
  ASSERT_NE(walker, nullptr);
  ASSERT_EQ(harness.Order(HARBOUR_PLAYER, townsman, "board", ferry->GetPos(), true, ferryHandle), nullptr);
  ASSERT_TRUE(harness.TickUntil(600, [&] { return walker->IsInHolder(); })) << "the townsman did not go aboard";

  const TPoint shore{8480, 13420};
  ASSERT_TRUE(Open(shore, false));
  ASSERT_EQ(harness.Order(HARBOUR_PLAYER, townsman, "move", shore), nullptr);
  ASSERT_TRUE(harness.TickUntil(1500, [&] { return !walker->IsInHolder() && near(walker->GetPos(), shore, 64); }))
      << "the townsman was not put ashore and did not walk on to " << shore.x << ", " << shore.y;
  EXPECT_FALSE(DeepWater(walker->GetPos()));

  CVXSettlement* onoba = harness.Settlement("Onoba");
  ASSERT_NE(onoba, nullptr);
  CVXBuilding* yard = onoba->GetCentralBuilding();
  ASSERT_NE(yard, nullptr);
  const auto gold = [&] { return onoba->GetWarehouse()->GetStock(RESOURCE_GOLD); };
  const i32 before = gold();
  ASSERT_GE(before, 80);
  ASSERT_EQ(harness.Order(HARBOUR_PLAYER, yard, "build_large_ship", yard->GetPos()), nullptr);
  ASSERT_TRUE(harness.TickUntil(20, [&] { return gold() < before; })) << "the shipyard's order was not paid";
  // Its 80 gold, less what the town made meanwhile.
  EXPECT_LE(gold(), before - 70);
  CVXUnit* built = nullptr;
  ASSERT_TRUE(harness.TickUntil(200, [&] {
    for (CVXUnit* ship : ships()) {
      if (ship->handle != ferryHandle) built = ship;
    }
    return built != nullptr;
  })) << "no ship came of the order";
  const THandle builtHandle = built->handle;
  bool refused = false;
  ASSERT_TRUE(harness.TickUntil(200, [&] {
    auto* ship = ObjectCast<CVXUnit>(HandleGet(builtHandle));
    if (!ship) return false;
    refused = refused || (ship->method == "launch" && !ship->IsCommandEnabled(0));
    return ship->method != "launch" && !ship->IsInHolder();
  }));
  EXPECT_TRUE(refused) << "the sliding ship took orders";
  auto* floating = ObjectCast<CVXUnit>(HandleGet(builtHandle));
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(floating->GetPlayerIndex(), HARBOUR_PLAYER);
  EXPECT_TRUE(Open(floating->GetPos(), true)) << floating->GetPos().x << ", " << floating->GetPos().y;

  // A boat: laden with the town's food, it puts out from the slip.
  const auto food = [&] { return onoba->GetWarehouse()->GetStock(RESOURCE_FOOD); };
  const i32 stores = food();
  ASSERT_GT(stores, 0);
  ASSERT_EQ(harness.Order(HARBOUR_PLAYER, yard, "build_small_ship", yard->GetPos()), nullptr);
  CVXUnit* boat = nullptr;
  ASSERT_TRUE(harness.TickUntil(200, [&] {
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* unit = ObjectCast<CVXUnit>(object);
      if (unit && object->GetScriptClass()->name == "ShipS" && !unit->IsInHolder()) boat = unit;
    }
    return boat != nullptr;
  })) << "no boat put out";
  EXPECT_EQ(boat->GetPlayerIndex(), HARBOUR_PLAYER);
  EXPECT_TRUE(DeepWater(boat->GetPos())) << boat->GetPos().x << ", " << boat->GetPos().y;
  EXPECT_LT(food(), stores);
  // Nobody boards a boat: it carries goods.
  CVXScriptObj* stowaway = harness.Make("IberianWarrior", HARBOUR_PLAYER, upQuay);
  ASSERT_NE(stowaway, nullptr);
  ASSERT_EQ(harness.Order(HARBOUR_PLAYER, stowaway, "board", boat->GetPos(), true, boat->handle), nullptr);
  for (u32 n = 0; n < 100; ++n) ASSERT_TRUE(harness.Tick());
  EXPECT_FALSE(ObjectCast<CVXUnit>(stowaway)->IsInHolder());
  EXPECT_NE(stowaway->method, "board");
}

}  // namespace
