// Ships: boarding reach and the waiting list, the fire rate, volleys and the
// attack pause, the launch slide (commands refused meanwhile), a voyage that
// boards, sails, unloads and comes back, saves in the middle of it, units
// that keep what they are across a voyage, the script functions' answers
// for bad arguments, the saved form.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/TerrainGrids.h"
#include "game/objects/CVXItemHolder.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/UnitNatives.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

namespace ship_test {
namespace {

using scriptobj_test::MarksOf;

// The ship tests' constants over the fixture's game (whose generator the
// saved games keep).
class CShipTestGame : public IVXCmdGame {
 public:
  // Draws go through to the fixture's game, so the ships use the same generator that saved games
  // keep and that records its draws. Without a base the low bound is returned.
  i32 SyncRange(i32 low, i32 high) override { return base ? base->SyncRange(low, high) : low; }
  const CHashIni* Constants() override { return ini.get(); }
  // Not owned: it points at the fixture's game, so this object must be gone before the fixture
  // destroys that game.
  IVXCmdGame* base = nullptr;
  std::unique_ptr<CHashIni> ini;
};

// The AI's transport orders as the ships give them.
class CShipTestAI : public IVXShipAI {
 public:
  struct TOrder {
    i32 player;
    u16 squad;
    TPoint at;
    std::string signature;
    // Lets a whole list of recorded orders be compared in one check, which catches a missing,
    // doubled or reordered order as well as a wrong field.
    bool operator==(const TOrder&) const = default;
  };
  void OrderSquad(i32 player, u16 squad, TPoint p, const std::string& signature) override {
    orders.push_back({player, squad, p, signature});
  }
  std::vector<TOrder> orders;
};

// The hull: eight directions; sailing 0 (64 units a cycle of 640), standing
// 1, the volley 4 (600, shot at 200), sinking 8, the launch 16 (ten frames
// in 1000).
constexpr i32 LAUNCH_FRAMES = 10;
constexpr u32 LAUNCH_DURATION = 1000;
// Equals the ShipBuildAnimTime that SetUp writes into the constants; the launch test uses it to
// work out how long to sample, so both must change together.
constexpr u32 SLIDE_TIME = 1000;

std::unique_ptr<TVXEntityDescFull> ShipEntity() {
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->directions = 8;
  // The launch is animation 16, so the count has to be 17 for that index to lie inside the range.
  entity->animCount = 17;
  entity->stateCount = 2;
  // Fills the short description and the detailed record of one animation from the same arguments.
  // The two must agree on duration and action time, because code may read either.
  auto anim = [&](i32 index, u32 duration, u32 action, i32 frames, i32 step) {
    TVXEntityDesc::TAnim& a = entity->anims[static_cast<size_t>(index)];
    a.present = true;
    a.startState = 1;
    a.endState = 1;
    a.duration = duration;
    a.actionTime = action;
    a.step = step;
    auto record = std::make_unique<TVXEntityAnim>();
    record->frames = frames;
    record->duration = static_cast<i32>(duration);
    record->actionTime = static_cast<i32>(action);
    entity->animRecords[static_cast<size_t>(index)] = std::move(record);
  };
  anim(0, 640, 0, 4, 64);
  anim(1, 1000, 0, 4, 1);
  anim(4, 600, 200, 4, 1);
  anim(8, 500, 0, 4, 1);
  anim(SHIP_ANIM_LAUNCH, LAUNCH_DURATION, 0, LAUNCH_FRAMES, 1);
  entity->layerCount = 1;
  entity->layers[0].name = "hull";
  return entity;
}

// Copies the handles into a plain vector, so lists can be compared and printed by the test macros.
std::vector<THandle> HandlesOf(const ObjList& list) { return {list.handles.begin(), list.handles.end()}; }

// The differences are widened to 64 bits before squaring, so distant points do not overflow. The
// root is rounded down: offsets of 106 and 106 give 22472, whose integer root is 149.
i32 DistanceBetween(TPoint a, TPoint b) {
  const i64 dx = i64{a.x} - b.x;
  const i64 dy = i64{a.y} - b.y;
  return static_cast<i32>(ISqrt64(static_cast<u64>(dx * dx + dy * dy)));
}

// Extends the building fixture with what ships need: a game with ship constants, a recording AI,
// the hull's animations, the ship classes and a pathfinder. It also widens the saved world to
// settlements and the map's feeder, so a game can be stopped in mid voyage and resumed.
class ShipTest : public bldg_test::BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterUnitBindings, &RegisterShipBindings}; }

  void SetUp() override {
    // Constants read by an earlier test would otherwise carry over. TearDown resets them again for
    // whatever test runs next.
    ResetShipConstants();
    BldgTest::SetUp();
    // A fatal failure in the base SetUp returns to this function without ending it, so the check
    // keeps the lines below from using a world that was not built.
    if (HasFatalFailure()) return;
    // Must follow the base SetUp, whose game becomes the base of this one, and must precede
    // SetConstants, which stores its values in it.
    shipGame = std::make_unique<TServiceScope<IVXCmdGame, CShipTestGame>>(g_CmdGame);
    shipGame->impl.base = game.get();
    shipAI = std::make_unique<TServiceScope<IVXShipAI, CShipTestAI>>(g_ShipAI);
    entities->entities["ship_hull"] = ShipEntity();
    AddFixtureClasses("ships");
    SetConstants("ShipRepairInterval=500\nShipEmptyAttackTime=3000\nShipFullAttackTime=1000\nShipBuildAnimTime=1000\n");
    g_Pathfinder = new CVXTilePathfinder;
    (void)TakeLog();
  }
  void TearDown() override {
    // Objects go first, while pathfinder, services and settlements still exist, as their
    // destruction may use them. The replaced services are then undone in reverse order, and the
    // base is torn down last because the ship game still points into it.
    DestroyObjects();
    // The map is null if the base SetUp failed before creating it, and TearDown runs in that case
    // as well.
    if (map) map->GetSettlements().clear();
    delete g_Pathfinder;
    g_Pathfinder = nullptr;
    g_ItemTypes.Reset();
    shipAI.reset();
    shipGame.reset();
    BldgTest::TearDown();
    ResetShipConstants();
  }

  void SetConstants(const std::string& lines) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // ini object reads it two lines below.
    std::ofstream("ship_const.ini") << "[GamePlay]\n" << lines;
    shipGame->impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(shipGame->impl.ini->Load("ship_const.ini"), nullptr);
  }

  CVXShip* MakeShip(i32 player = 0, TPoint at = {1000, 1000}) {
    // The cast gives null for a wrong class. A fatal assertion cannot be used in a function that
    // returns a value, so callers check the pointer before they use it.
    auto* ship = ObjectCast<CVXShip>(Make("ShipL", player, at));
    EXPECT_NE(ship, nullptr);
    return ship;
  }
  CVXUnit* MakeSailor(TPoint at, i32 player = 0, const char* className = "Sailor") {
    auto* unit = ObjectCast<CVXUnit>(Make(className, player, at));
    EXPECT_NE(unit, nullptr);
    return unit;
  }
  // Units put aboard without the reach test.
  std::vector<CVXUnit*> Crew(CVXShip& ship, i32 n) {
    std::vector<CVXUnit*> crew;
    for (i32 i = 0; i < n; ++i) {
      // Each sailor gets a place of its own beside the ship. BoardUnit then takes them in this
      // order, so the returned vector follows the order aboard.
      CVXUnit* unit = MakeSailor({ship.Pos.x + 10 * i, ship.Pos.y + 50});
      EXPECT_TRUE(ship.BoardUnit(*unit));
      crew.push_back(unit);
    }
    return crew;
  }
  static i32 Run(const std::string& text, const std::string& params, std::initializer_list<THandle> objects) {
    return scriptobj_test::RunTypedIntScript(text, params, objects);
  }
  // A town of the player around a "Yard" at (600, 1000).
  CVXSettlement* MakeYardTown(i32 player = 0) {
    CVXBuilding* yard = MakeBuilding("Yard", player, {600, 1000});
    EXPECT_NE(yard, nullptr);
    // The town starts with three zero amounts and the yard as its building, so a ship launched
    // from it leaves from the yard's surroundings.
    return MakeTown(player, 0, 0, 0, {yard});
  }
  CVXShip* ShipInHolder(const CVXSettlement& town) {
    // A new ship sits in the garrison as its latest entry, so the last handle is the one looked
    // at. Null comes back when there is no holder, no unit, or a last unit that is no ship.
    const CVXHolder* garrison = town.GetHolder();
    if (!garrison || garrison->unitList.handles.empty()) return nullptr;
    auto* ship = ObjectCast<CVXShip>(HandleGet(garrison->unitList.handles.back()));
    // The ship was made by a script and not by the fixture's own helper, so it is added to the
    // tracked objects here to be cleaned up with them.
    if (ship) made.emplace_back(ship->handle, ship);
    return ship;
  }

  // The saved games of these tests keep the settlements (with their
  // holders) and the map's feeding wheel too.
  void PersistMore(CVXPersistStream& stream) override {
    auto& slots = map->GetSettlements();
    i32 count = static_cast<i32>(slots.size());
    stream.PersistInt(count, "settlements");
    if (stream.loading) {
      // The count comes from the bytes being loaded. It is checked before the resize, so a damaged
      // value ends the load instead of allocating by it.
      if (count < 0 || count > 64) throw CVXPersistException(ERR_INVALIDFORMAT);
      slots.clear();
      slots.resize(static_cast<size_t>(count));
    }
    for (auto& slot : slots) {
      // Empty slots are written as well, which keeps each settlement at its index. On saving the
      // returned pointer is not used.
      CVXPersistent* settlement = stream.PersistObject(slot.get(), "settlement");
      if (stream.loading) {
        // The stream would otherwise still count the new settlement as its own, and it would be
        // deleted both there and by the slot.
        if (settlement) stream.ClaimOwnership(settlement);
        slot.reset(settlement);
      }
    }
    // The feeder belongs to the map and already exists at load time, so it is read into in place
    // rather than created.
    if (CVXPersistent* feeder = map->GetFeeder()) stream.PersistEmbedded(*feeder, "feeder");
  }
  // A load of SaveObjects' bytes; the settlements go first, while their
  // holders can still be found.
  TErrorId LoadWorld(const Bytes& bytes) {
    DestroyObjects();
    map->GetSettlements().clear();
    return LoadObjects(bytes);
  }

  std::unique_ptr<TServiceScope<IVXCmdGame, CShipTestGame>> shipGame;
  std::unique_ptr<TServiceScope<IVXShipAI, CShipTestAI>> shipAI;
};

// ------------------------------------------------------------ boarding

TEST_F(ShipTest, TakesInOnlyUnitsCloserThan150) {
  // The limit is strict: 149 boards and 150 does not. The diagonal cases show that the distance is
  // rounded down before it is compared, as 106 and 106 give 149 and count as within reach.
  struct Case {
    TPoint offset;
    bool aboard;
  };
  const Case cases[] = {
      {{0, 0}, true},     {{149, 0}, true},    {{150, 0}, false}, {{0, -149}, true},
      {{106, 106}, true},  // 149.9 away: the integer distance is 149
      {{107, 106}, false},  // 150.6
      {{800, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset.x << ", " << c.offset.y);
    CVXShip* ship = MakeShip();
    CVXUnit* unit = MakeSailor({1000 + c.offset.x, 1000 + c.offset.y});
    ASSERT_TRUE(ship && unit);
    // The script function applies the reach test. Calling the ship's own BoardUnit from C++, as
    // Crew does, skips it.
    const i32 answer = Run("if (s.BoardUnit(u)) { return 1; } return 0;", "Ship s, Unit u", {ship->handle, unit->handle});
    EXPECT_EQ(answer, c.aboard ? 1 : 0);
    EXPECT_EQ(unit->IsInHolder(), c.aboard);
    if (c.aboard) {
      EXPECT_EQ(unit->GetHolderShip(), ship->handle);
      // A unit aboard has no position of its own. Code that needs its place must ask GetMapPos,
      // which answers with the ship's.
      EXPECT_EQ(unit->Pos, g_NoPoint);
      EXPECT_EQ(ship->UnitsAboard(), std::vector<THandle>{unit->handle});
      TPoint seen;
      unit->GetMapPos(seen);
      EXPECT_EQ(seen, ship->Pos) << "a unit aboard stands where its ship stands";
    }
  }
}

TEST_F(ShipTest, WaitingListKeepsEachUnitOnceAndStartsTheBoarding) {
  CVXShip* ship = MakeShip();
  // Far from the ship: its boarding never reaches them.
  CVXUnit* a = MakeSailor({1900, 1900});
  CVXUnit* b = MakeSailor({1900, 1800});
  CVXUnit* c = MakeSailor({1800, 1900});
  ASSERT_TRUE(ship && a && b && c);
  RunTo(Now() + 10);
  ship->AddUnitToBoard(*a);
  ship->AddUnitToBoard(*a);
  ship->AddUnitToBoard(*b);
  // The unit announced twice appears once, and the order is that of the first announcements.
  EXPECT_EQ(HandlesOf(ship->unitstoboard), (std::vector<THandle>{a->handle, b->handle}));
  EXPECT_EQ(a->shiptoboard, ship->handle);
  RunTo(Now() + 10);
  EXPECT_EQ(ship->method, "boardunit");
  // A second announcement while boarding runs starts nothing new.
  ship->AddUnitToBoard(*c);
  // The ship is already boarding, so the third unit joins the list without a second command being
  // queued.
  EXPECT_EQ(ship->GetCommandCount(), 1);
  EXPECT_EQ(c->shiptoboard, ship->handle);

  // Single cancellations, ignored while everything is being cancelled.
  ship->CancelUnitBoarding(*c);
  EXPECT_EQ(c->shiptoboard, HANDLE_NONE);
  // While the flag is set a single cancellation does nothing, so b stays listed. CancelAllBoarding
  // relies on this: the commands it ends could otherwise change the list while it is being walked.
  ship->bShieldUnitCancel = 1;
  ship->CancelUnitBoarding(*b);
  ship->bShieldUnitCancel = 0;
  EXPECT_EQ(HandlesOf(ship->unitstoboard), (std::vector<THandle>{a->handle, b->handle}));

  // Aboard: out of the list; a cancellation or a new announcement changes nothing.
  ASSERT_TRUE(ship->BoardUnit(*a));
  EXPECT_EQ(HandlesOf(ship->unitstoboard), std::vector<THandle>{b->handle});
  ship->CancelUnitBoarding(*a);
  ship->AddUnitToBoard(*a);
  EXPECT_EQ(HandlesOf(ship->unitstoboard), std::vector<THandle>{b->handle});
  EXPECT_FALSE(ship->BoardUnit(*a));

  // Cancelling all: the waiting units' boarding commands end, the list empties.
  ASSERT_TRUE(b->ExecCommand(Cmd(b, "boardship"), true));
  RunTo(Now() + 10);
  // The command has to be running before everything is cancelled, otherwise its absence afterwards
  // would prove nothing.
  ASSERT_EQ(b->method, "boardship");
  ship->CancelAllBoarding();
  RunTo(Now() + 10);
  EXPECT_NE(b->method, "boardship");
  EXPECT_TRUE(ship->unitstoboard.handles.empty());
  EXPECT_EQ(ship->bShieldUnitCancel, 0);
}

TEST_F(ShipTest, FullShipEmptiesItsWaitingListAndRefusesMore) {
  CVXShip* ship = MakeShip();
  ASSERT_NE(ship, nullptr);
  const std::vector<CVXUnit*> crew = Crew(*ship, 3);
  CVXUnit* late = MakeSailor({1900, 1900});
  CVXUnit* gone = MakeSailor({1900, 1800});
  ship->AddUnitToBoard(*late);
  ship->AddUnitToBoard(*gone);
  // Not full: only the handles of units that are gone leave.
  gone->Erase();
  // Packs two answers into one number: the count is positive if the ship reports waiting units and
  // negated if it does not. The query also tidies the list, which the checks after it rely on.
  const char* waiting = "if (s.AreUnitsToBoard()) { return s.NumUnitsToBoard(); } return -s.NumUnitsToBoard();";
  EXPECT_EQ(Run(waiting, "Ship s", {ship->handle}), 1);
  EXPECT_EQ(HandlesOf(ship->unitstoboard), std::vector<THandle>{late->handle});
  // Full: the list empties and the answer is false.
  CVXUnit* fourth = MakeSailor({1000, 1050});
  // The fourth unit fills the ship. From here the next query drops the whole waiting list,
  // including a unit announced after the ship was full.
  ASSERT_TRUE(ship->BoardUnit(*fourth));
  ship->AddUnitToBoard(*late);
  EXPECT_EQ(Run(waiting, "Ship s", {ship->handle}), 0);
  EXPECT_TRUE(ship->unitstoboard.handles.empty());
  EXPECT_FALSE(ship->BoardUnit(*late)) << "a full holder refuses";
  // Units aboard times ten plus the capacity: 4 * 10 + 4 = 44.
  EXPECT_EQ(Run("return s.UnitsCount() * 10 + s.UnitsMax();", "Ship s", {ship->handle}), 44);
}

TEST_F(ShipTest, BestCandidateIsTheNearestWaitingUnitEarlierOnTies) {
  CVXShip* ship = MakeShip();
  CVXUnit* far = MakeSailor({1500, 1000});
  CVXUnit* near = MakeSailor({1000, 1300});
  CVXUnit* tie = MakeSailor({1300, 1000});
  ASSERT_TRUE(ship && far && near && tie);
  // Distances are 500, 300 and 300. Both near and tie stand 300 away, and near wins because it was
  // announced earlier. The farthest is announced first, so taking the head of the list would fail.
  for (CVXUnit* unit : {far, near, tie}) ship->AddUnitToBoard(*unit);
  EXPECT_EQ(ship->BestCandidate(), near);
  ASSERT_TRUE(ship->BoardUnit(*near));
  EXPECT_EQ(ship->BestCandidate(), tie);
  tie->Erase();
  EXPECT_EQ(ship->BestCandidate(), far);
  // Looking for a candidate also removes handles whose unit is gone, so the erased one has left
  // the list.
  EXPECT_EQ(HandlesOf(ship->unitstoboard), std::vector<THandle>{far->handle});
}

// ------------------------------------------------------------ fire rate, volleys, pause

TEST_F(ShipTest, FireRateAndAttackPauseFollowTheLoad) {
  struct Rate {
    i32 aboard, capacity, rate;
  };
  // The rate is 3 plus 20 * aboard / capacity: one of four gives 3 + 5 = 8, and one of three gives
  // 3 + 6 = 9. The number aboard is limited to 0 up to the capacity, and a capacity of 0 or less
  // gives the base rate of 3.
  const Rate rates[] = {{0, 4, 3},  {1, 4, 8},   {2, 4, 13}, {3, 4, 18}, {4, 4, 23}, {5, 10, 13},
                        {1, 3, 9},  // 20 / 3 rounds down
                        {-7, 4, 3}, {99, 4, 23},  // counts from a damaged save stay in range
                        {2, 0, 3},  {2, -5, 3}};
  for (const Rate& r : rates) {
    EXPECT_EQ(ShipFireRate(r.aboard, r.capacity), r.rate) << r.aboard << "/" << r.capacity;
  }
  struct Pause {
    i32 aboard, capacity, empty, full, pause;
  };
  // The pause moves from the empty to the full value in proportion to the load: one of four gives
  // 3000 - 2000 / 4 = 2500, and one of three gives 3000 - 666 = 2334.
  const Pause pauses[] = {
      {0, 4, 3000, 1000, 3000}, {1, 4, 3000, 1000, 2500}, {3, 4, 3000, 1000, 1500}, {4, 4, 3000, 1000, 1000},
      {1, 3, 3000, 1000, 2334},                             // 3000 - 2000 / 3
      {2, 4, 1000, 3000, 2000},                             // a slower full ship waits longer
      {4, 4, 100, -500, 0},                                 // never below 0
      {3, 0, 3000, 1000, 3000},                             // no places: the empty pause
  };
  for (const Pause& p : pauses) {
    EXPECT_EQ(ShipAttackPause(p.aboard, p.capacity, {500, p.empty, p.full, 1000}), p.pause)
        << p.aboard << "/" << p.capacity << " " << p.empty << ".." << p.full;
  }
}

// Unit::Attack's ship branch, entry by entry as the script calls it: the
// shots of 10000 time units from the first one, for loads 0 to 4.
TEST_F(ShipTest, VolleysFireThreeToTwentyThreeShotsPerTenThousand) {
  const struct {
    i32 aboard;
    i32 shots;
  } cases[] = {{0, 3}, {1, 8}, {2, 13}, {3, 18}, {4, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aboard);
    CVXShip* ship = MakeShip();
    CVXScriptObj* target = Make("Footman", 1, {1300, 1000});
    ASSERT_TRUE(ship && target);
    // Health far beyond what the volleys can do keeps the target alive, so the loop measures the
    // firing rhythm and not the target's end.
    target->maxhealth = target->health = 1000000;
    (void)Crew(*ship, c.aboard);
    // Each shot: its time and the shots of the volley after it (0: the volley ended).
    std::vector<std::pair<u32, i32>> fired;
    i32 state = 0;
    const u32 start = Now();
    // Twice the volley's span, so that the loop also sees the first shot of the next volley, which
    // the gap check at the end needs.
    while (Now() < start + 20000) {
      // A negative start value: the check further down fails if the ship asks to wait without
      // having written a time.
      i32 sleep = -5;
      const i32 result = ship->ShipAttack(*target, false, state, &sleep);
      // A negative result means wait for sleep and call again with the same state; zero or more is
      // the final answer. The state has to live outside the loop, since it tells the ship where it
      // stands between calls.
      if (result >= 0) {
        ASSERT_EQ(result, 1);
        EXPECT_NE(ship->action, 2) << "an answer ends the attack action";
        continue;  // the script calls again at once
      }
      // State 2 after a waiting call marks a shot just fired, so other waits are not counted as
      // shots.
      if (state == 2) fired.emplace_back(Now(), ship->shots);
      ASSERT_GE(sleep, 0);
      RunTo(Now() + static_cast<u32>(sleep));
    }
    // The first volley: c.shots shots 10000 / c.shots apart, the first at once.
    const u32 interval = 10000 / static_cast<u32>(c.shots);
    // One shot more than a volley is needed, because the gap check below reads the entry just
    // after the last shot of the first volley.
    ASSERT_GT(fired.size(), static_cast<size_t>(c.shots));
    EXPECT_EQ(fired.front().first, start);
    for (i32 k = 0; k < c.shots; ++k) {
      // The counter rises with each shot and returns to 0 at the last. For three shots it reads 1,
      // 2, 0, with shots 10000 / 3 = 3333 apart.
      EXPECT_EQ(fired[k].second, k + 1 == c.shots ? 0 : k + 1) << k;
      if (k > 0) {
        EXPECT_EQ(fired[k].first - fired[k - 1].first, interval) << k;
      }
    }
    // The next volley starts a third of an interval to an interval later.
    const u32 gap = fired[c.shots].first - fired[c.shots - 1].first;
    EXPECT_GE(gap, interval / 3);
    EXPECT_LE(gap, interval);
    EXPECT_LT(target->health, 1000000);
    // Ship and target go away before the next load is tried, as the following pair is placed at
    // the same points.
    ship->Erase();
    target->Erase();
  }
}

TEST_F(ShipTest, AttackEveryonePausesByTheLoad) {
  for (i32 aboard = 0; aboard <= 4; ++aboard) {
    CVXShip* ship = MakeShip();
    CVXScriptObj* target = Make("Footman", 1, {1300, 1000});
    ASSERT_TRUE(ship && target);
    (void)Crew(*ship, aboard);
    i32 state = 0;
    i32 sleep = -5;
    // In this mode the first call fires nothing that is counted here; it returns the pause to
    // wait. With 3 aboard that is 3000 - 1500 = 1500.
    EXPECT_EQ(ship->ShipAttack(*target, true, state, &sleep), -1);
    EXPECT_EQ(sleep, 3000 - aboard * 500) << aboard;
    EXPECT_EQ(ship->ShipAttack(*target, true, state, &sleep), 1) << "the re-entry answers true";
    ship->Erase();
    target->Erase();
  }
}

// Through the units' script function: the seam reaches the ship, and a target
// that dies ends the loop with the ship out of its attack action.
TEST_F(ShipTest, UnitAttackOfAShipFiresUntilTheTargetFalls) {
  CVXShip* ship = MakeShip();
  CVXScriptObj* target = Make("Footman", 1, {1300, 1000});
  ASSERT_TRUE(ship && target);
  // Little health, so the target falls within the time given and the script's loop reaches its end
  // by itself.
  target->health = 30;
  TVXCmdArgs args;
  args.target = target->handle;
  ASSERT_TRUE(ship->ExecCommand(Cmd(ship, "volley", CMDKIND_OBJECT, args), true));
  RunTo(Now() + 30000);
  const std::vector<i32> marks = MarksOf(ship->handle);
  EXPECT_NE(std::find(marks.begin(), marks.end(), 70), marks.end());
  EXPECT_NE(std::find(marks.begin(), marks.end(), 71), marks.end());
  EXPECT_NE(ship->action, 2);
  // Reached through the global combat seam, which is how the units' code recognises a ship without
  // knowing its class.
  EXPECT_TRUE(g_ShipCombat->IsShip(*ship));

  // A target erased while the ship waits between shots: the call answers
  // false and the ship leaves its attack action.
  CVXScriptObj* second = Make("Footman", 1, {1300, 1100});
  ASSERT_NE(second, nullptr);
  second->maxhealth = second->health = 1000000;
  args.target = second->handle;
  // Marks from the first half are removed, so the 71 looked for at the end must come from the
  // second attack.
  scriptobj_test::Marks().clear();
  ASSERT_TRUE(ship->ExecCommand(Cmd(ship, "volley", CMDKIND_OBJECT, args), true));
  RunTo(Now() + 3000);
  // Advances in steps of 10 until the ship is in its attack action, so the target is erased during
  // a wait between shots and not between two volleys. The limit of 1000 steps keeps a failing test
  // from running for ever.
  for (i32 step = 0; step < 1000 && ship->action != 2; ++step) RunTo(Now() + 10);
  ASSERT_EQ(ship->action, 2) << "waiting after a shot";
  second->Erase();
  RunTo(Now() + 5000);
  const std::vector<i32> after = MarksOf(ship->handle);
  EXPECT_NE(std::find(after.begin(), after.end(), 71), after.end());
  EXPECT_NE(ship->action, 2);
}

// ------------------------------------------------------------ repair

TEST_F(ShipTest, CrewMendsTheShipEveryInterval) {
  CVXShip* ship = MakeShip();
  ASSERT_NE(ship, nullptr);
  (void)Crew(*ship, 4);  // repair rates 4 x 16: 8 points
  // Four sailors mend 8 points each time: 100 becomes 108 at the first mending, 116 one interval
  // of 500 later. From 398 the same 8 points would give 406, so the result stops at the maximum of
  // 400.
  ship->SetHealth(100);
  RunTo(Now() + 1);
  const i32 first = ship->health;
  EXPECT_EQ(first, 108);
  RunTo(Now() + 500);
  EXPECT_EQ(ship->health, 116);
  EXPECT_FALSE(ship->HasFlag(UNITFLAG_FEEDS)) << "ships never feed";
  ship->SetHealth(398);
  RunTo(Now() + 500);
  EXPECT_EQ(ship->health, 400) << "up to the maximum only";
}

// ------------------------------------------------------------ launch

TEST_F(ShipTest, LaunchSlidesOutOfTheYardRefusingCommands) {
  CVXSettlement* town = MakeYardTown();
  ASSERT_NE(town, nullptr);
  // The script creates the ship inside the town's garrison. It reaches the map by the launch
  // command below, so until then it has to be found through the holder.
  ASSERT_EQ(Run("Ship s; s = t.CreateShip(); if (s) { return 1; } return 0;", "Settlement t", {town->handle}), 1);
  CVXShip* ship = ShipInHolder(*town);
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(ship->GetPlayerIndex(), town->GetPlayerIndex());
  // Commands work before the launch, which shows that the refusals recorded below come from the
  // launch itself.
  EXPECT_TRUE(ship->IsCommandEnabled(0));
  ASSERT_TRUE(ship->ExecCommand(Cmd(ship, "launch"), true));
  const u32 start = Now();
  std::vector<i32> xs;
  std::vector<i32> frames;
  for (u32 t = start + 50; t <= start + SLIDE_TIME + LAUNCH_DURATION + 200; t += 50) {
    RunTo(t);
    // Samples are taken just while the launch runs, so the vectors hold the slide and not the time
    // before or after it.
    if (ship->bBuildAnimation) {
      for (i32 id = 0; id < 8; ++id) EXPECT_FALSE(ship->IsCommandEnabled(id)) << "launching: command " << id;
      EXPECT_TRUE(ship->dwFlags & SHIP_LAUNCHING);
      xs.push_back(ship->Pos.x);
      frames.push_back(ship->BuildFrame);
    }
  }
  ASSERT_FALSE(xs.empty());
  EXPECT_FALSE(ship->IsInHolder());
  EXPECT_EQ(ship->lFixVariation, 2);
  // Slowly at both ends: non-decreasing, starting at the exit, ending 400 east.
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  EXPECT_LE(xs.front(), 600 + 10);
  EXPECT_GE(ship->Pos.x, 600 + 390);
  // Compares the way covered in the first 50 units with that of a step a quarter into the slide.
  // An even speed would make them equal and fail the check.
  EXPECT_LT(xs[1] - xs[0], xs[xs.size() / 4 + 1] - xs[xs.size() / 4]);
  // The frames run 1 .. frames - 2 + 1 over the animation's duration.
  EXPECT_EQ(frames.front(), 1);
  EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), LAUNCH_FRAMES - 2);
  EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
  // Done: flags off, commands back.
  EXPECT_EQ(ship->bBuildAnimation, 0);
  EXPECT_EQ(ship->bFixVariation, 0);
  EXPECT_EQ(ship->BuildFrame, 0);
  EXPECT_FALSE(ship->dwFlags & SHIP_LAUNCHING);
  EXPECT_TRUE(ship->IsCommandEnabled(0));
  const std::vector<i32> marks = MarksOf(ship->handle);
  EXPECT_NE(std::find(marks.begin(), marks.end(), 41), marks.end());
}

// ------------------------------------------------------------ a voyage

// Board two near units, sail east, put them ashore, come back; the AI's
// transport sends the carried squads on.
TEST_F(ShipTest, VoyageBoardsSailsUnloadsAndReturns) {
  CVXShip* ship = MakeShip(0, {600, 1000});
  CVXUnit* a = MakeSailor({650, 1100});
  CVXUnit* b = MakeSailor({560, 1080});
  ASSERT_TRUE(ship && a && b);
  // Both sailors share one squad, so the transport at the end must give one order and not one for
  // each unit.
  a->squad = 0x0010;
  b->squad = 0x0010;
  ship->AddUnitToBoard(*a);
  ship->AddUnitToBoard(*b);
  // By distance b comes first: it is 40 and 80 away, about 89, while a is 50 and 100 away, about
  // 111, although a was announced first.
  RunTo(Now() + 1000);
  // Nearest first.
  EXPECT_EQ(ship->UnitsAboard(), (std::vector<THandle>{b->handle, a->handle}));
  const std::vector<i32> boarded = MarksOf(ship->handle);
  EXPECT_NE(std::find(boarded.begin(), boarded.end(), 22), boarded.end());
  EXPECT_NE(std::find(boarded.begin(), boarded.end(), 30), boarded.end());

  TVXCmdArgs to;
  to.x = 1500;
  to.y = 1000;
  ASSERT_TRUE(ship->ExecCommand(Cmd(ship, "voyage", CMDKIND_POINT, to), true));
  RunTo(Now() + 30000);
  const std::vector<i32> marks = MarksOf(ship->handle);
  EXPECT_NE(std::find(marks.begin(), marks.end(), 50), marks.end()) << "everybody ashore";
  EXPECT_NE(std::find(marks.begin(), marks.end(), 60), marks.end()) << "back home";
  // The ship stops near its starting point and not exactly on it, so the check allows 100 units.
  EXPECT_LE(DistanceBetween(ship->Pos, {600, 1000}), 100);
  for (CVXUnit* unit : {a, b}) {
    EXPECT_FALSE(unit->IsInHolder());
    EXPECT_NE(unit->Pos, g_NoPoint);
    // Units are put ashore around the landing point at free places, so the bound is a wide square
    // and not a position.
    EXPECT_LE(std::abs(unit->Pos.x - 1500), 300);
    EXPECT_LE(std::abs(unit->Pos.y - 1000), 300);
  }
  EXPECT_EQ(ship->UnitsCount(), 0);

  // The AI's transport: unload and send each squad once.
  ASSERT_TRUE(ship->BoardUnit(*a));
  // Both sailors were left near x = 1500 while the ship went home. They can board all the same, as
  // this direct call has no reach test.
  ASSERT_TRUE(ship->BoardUnit(*b));
  ship->SetAiTransport("raid", {1800, 400});
  EXPECT_EQ(Run("if (s.HasAiTransport()) { return s.GetTransPt().x; } return 0;", "Ship s", {ship->handle}), 1800);
  (void)Run("s.ApplyAiTransport(); return 0;", "Ship s", {ship->handle});
  EXPECT_EQ(shipAI->impl.orders, (std::vector<CShipTestAI::TOrder>{{0, 0x0010, {1800, 400}, "raid"}}));
  // Applying the transport uses it up: signature and point return to their unset values, so a
  // second call has no order to repeat.
  EXPECT_EQ(ship->GetAiTransportSig(), "");
  EXPECT_EQ(ship->GetAiTransportPoint(), (TPoint{-1, -1}));
  EXPECT_EQ(ship->UnitsCount(), 0);
}

// A hero, its army member with an item, aboard across a save and a landing:
// the same handles, the army and the item.
TEST_F(ShipTest, ASunkShipLeavesNoHandleWithTheWaitingAndItsSailorsItemsOnTheShore) {
  g_ItemTypes.Reset();
  ASSERT_EQ(g_ItemTypes.LoadText("<items><item id=\"Oar\"/><item id=\"Seal\" important=\"yes\"/></items>",
                                 ITEMS_STANDARD_PATH),
            nullptr)
      << TakeLog();
  // Deep water over the terrain columns 14 to 18 (x 864 to 1183), the whole height.
  CVXTerrainGrids& terrain = map->GetTerrain();
  // Columns 14 to 18 span x 896 to 1215. Water is tested at a point shifted by 32, so for an
  // object's position the water runs from 864 to 1183, and the ship at 1000 lies inside it.
  for (u32 row = 0; row < terrain.GetHeightUnits() / 64; ++row) {
    for (u32 column = 14; column <= 18; ++column) terrain.SetType(column, row, TERRAIN_DEEP_WATER);
  }
  CVXShip* ship = MakeShip();
  CVXUnit* waiting = MakeSailor({1900, 1900});
  ASSERT_TRUE(ship && waiting);
  CVXUnit* sailor = Crew(*ship, 1)[0];
  ASSERT_TRUE(sailor->AddItem(CVXItem::CreateByName("Oar")));
  ASSERT_TRUE(sailor->AddItem(CVXItem::CreateByName("Seal")));
  ship->AddUnitToBoard(*waiting);
  ASSERT_EQ(waiting->shiptoboard, ship->handle);
  // The handle is kept because the sailor is deleted together with the ship, after which the
  // pointer may no longer be used.
  const THandle sailorHandle = sailor->handle;

  ship->Erase();
  EXPECT_EQ(waiting->shiptoboard, HANDLE_NONE);
  EXPECT_EQ(HandleGet(sailorHandle), nullptr) << "the crew went down with the ship";
  TMapObjList found;
  map->FindObjectsInRect(found, map->GetBounds(), ~0u, nullptr, nullptr, -1);
  std::vector<CVXItemHolder*> chests;
  for (CVXMapObj* object : found) {
    if (auto* chest = ObjectCast<CVXItemHolder>(object)) chests.push_back(chest);
  }
  // One chest for the whole crew. It is added to the tracked objects next, as the sinking ship
  // created it and not the fixture.
  ASSERT_EQ(chests.size(), 1u);
  made.emplace_back(chests[0]->handle, chests[0]);
  // The nearest land west of the water, on the ship's row.
  EXPECT_EQ(chests[0]->Pos, (TPoint{856, 1000}));
  // Of the two items just the one marked important reaches the shore; the Oar is lost with its
  // bearer.
  ASSERT_EQ(chests[0]->GetItemCount(), 1);
  EXPECT_EQ(chests[0]->GetItem(0)->GetType()->GetId(), "Seal");
}

TEST_F(ShipTest, BoardedUnitsKeepHandleArmyAndItems) {
  g_ItemTypes.Reset();
  ASSERT_EQ(g_ItemTypes.LoadText("<items><item id=\"Oar\"/></items>", ITEMS_STANDARD_PATH), nullptr) << TakeLog();
  CVXShip* ship = MakeShip();
  auto* leader = ObjectCast<CVXHero>(Make("HeroBase", 0, {1000, 1080}));
  CVXUnit* member = MakeSailor({1040, 1080}, 0, "HeroSwordsman");
  ASSERT_TRUE(ship && leader && member);
  ASSERT_TRUE(member->AttachHero(leader));
  ASSERT_TRUE(member->AddItem(CVXItem::CreateByName("Oar")));
  // Loading replaces the objects, so the pointers above go stale. The handles survive the save and
  // are used to find the new objects.
  const THandle leaderHandle = leader->handle;
  const THandle memberHandle = member->handle;
  ASSERT_TRUE(ship->BoardUnit(*leader));
  ASSERT_TRUE(ship->BoardUnit(*member));
  const THandle shipHandle = ship->handle;

  ASSERT_EQ(LoadObjects(SaveObjects()), nullptr);
  ship = ObjectCast<CVXShip>(HandleGet(shipHandle));
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(ship->UnitsAboard(), (std::vector<THandle>{leaderHandle, memberHandle}));
  // The ship moves before it unloads, so the units cannot simply reappear where they boarded.
  ship->SetPosition({1600, 600}, true, true);
  ship->UnboardAll();
  leader = ObjectCast<CVXHero>(HandleGet(leaderHandle));
  member = ObjectCast<CVXUnit>(HandleGet(memberHandle));
  ASSERT_TRUE(leader && member);
  EXPECT_FALSE(member->IsInHolder());
  EXPECT_EQ(member->hero, leaderHandle);
  // The army link is kept on both sides, the member's hero and the leader's army, and both have to
  // hold after the load and the landing.
  EXPECT_TRUE(leader->army.handles.Holds(memberHandle));
  ASSERT_EQ(member->GetItemCount(), 1);
  EXPECT_EQ(member->GetItem(0)->GetType()->GetId(), "Oar");
  EXPECT_EQ(member->GetPlayerIndex(), 0);
}

// Saves in the slide, during the boarding and while sailing: each load runs
// on as the uninterrupted game.
TEST_F(ShipTest, SavesDuringLaunchBoardingAndSailingRunOnUnchanged) {
  CVXSettlement* town = MakeYardTown();
  ASSERT_NE(town, nullptr);
  CVXShip* launched = CreateSettlementShip(*town);
  ASSERT_NE(launched, nullptr);
  made.emplace_back(launched->handle, launched);
  const THandle ship = launched->handle;
  std::vector<THandle> sailors;
  // Two sailors stand about 100 from where the launch ends and the third 700 away, so it is still
  // on its way when the ship sails. That gives the saves a unit that is waiting as well as units
  // aboard.
  for (TPoint at : {TPoint{1000, 1100}, TPoint{1060, 1080}, TPoint{1000, 1700}}) sailors.push_back(MakeSailor(at)->handle);
  // Every object's threads with their due times (the schedule a saved game keeps).
  auto threadsOf = [&]() {
    std::string out;
    std::vector<CVXThreadable*> owners;
    // Objects may have been erased while the game ran; the handle test leaves those out before
    // their pointers are used.
    for (auto& [h, o] : made) {
      if (Alive(o, h)) owners.push_back(o);
    }
    for (auto& slot : map->GetSettlements()) {
      if (auto* t = ObjectCast<CVXThreadable>(slot.get())) owners.push_back(t);
    }
    if (auto* carrier = ObjectCast<CVXShip>(HandleGet(ship))) {
      for (THandle h : carrier->UnitsAboard()) owners.push_back(ObjectCast<CVXThreadable>(HandleGet(h)));
    }
    for (CVXThreadable* o : owners) {
      out += " " + std::to_string(o->handle) + ":";
      for (u32 n = 0; n < o->GetThreadTableCount(); ++n) {
        TVXThread* t = o->GetThreadAt(n);
        out += std::to_string(t->id) + "@" + std::to_string(t->time) + ",";
      }
    }
    return out;
  };
  const u32 start = Now();
  ASSERT_TRUE(launched->ExecCommand(Cmd(launched, "launch"), true));
  // The odd 25 puts both events between two samples. Each falls into exactly one step of 50,
  // whichever save the run was resumed from: 2525 belongs to the step ending at 2550.
  const u32 announce = start + 2525;
  const u32 voyage = start + 3525;
  const u32 end = start + 16000;
  auto play = [&](u32 from, u32 to) {
    std::vector<std::string> trace;
    for (u32 t = from + 50; t <= to; t += 50) {
      // Looked up by handle in every step, because the same function runs on after a load, when
      // the ship is a different object.
      auto* s = ObjectCast<CVXShip>(HandleGet(ship));
      if (t - 50 < announce && announce <= t && s) {
        for (THandle h : sailors) s->AddUnitToBoard(*ObjectCast<CVXUnit>(HandleGet(h)));
      }
      if (t - 50 < voyage && voyage <= t && s) {
        TVXCmdArgs args;
        args.x = 1600;
        args.y = 1000;
        (void)s->ExecCommand(Cmd(s, "voyage", CMDKIND_POINT, args), true);
      }
      RunTo(t);
      // Looked up again after the clock has moved, since the ship may have ended meanwhile. A
      // missing ship is written as zeros and not followed through a null pointer.
      s = ObjectCast<CVXShip>(HandleGet(ship));
      char line[160];
      std::snprintf(line, sizeof line, "%u ship %d,%d h%d f%d in%d wait%d", t, s ? s->Pos.x : 0,
                    s ? s->Pos.y : 0, s ? s->health : 0, s ? s->BuildFrame : 0, s ? s->UnitsCount() : 0,
                    s ? static_cast<i32>(s->unitstoboard.handles.size()) : 0);
      std::string row = line;
      for (THandle h : sailors) {
        const auto* u = ObjectCast<CVXUnit>(HandleGet(h));
        row += u ? " " + std::to_string(u->Pos.x) + "," + std::to_string(u->Pos.y) + (u->IsInHolder() ? "*" : "")
                 : " gone";
      }
      row += threadsOf();
      trace.push_back(row);
    }
    return trace;
  };
  // 600 lies within the slide, 2700 just after the announcement at 2525 and 6000 after the order
  // to sail at 3525. They are multiples of 50, so a resumed run samples at the same moments.
  const u32 saves[] = {start + 600, start + 2700, start + 6000};
  std::vector<Bytes> saved;
  std::vector<std::vector<std::string>> parts;
  u32 at = start;
  // The game runs on through the saves. Each part holds the trace from one save to the next, and
  // the final part runs to the end.
  for (u32 s : saves) {
    parts.push_back(play(at, s));
    saved.push_back(SaveObjects());
    at = s;
  }
  parts.push_back(play(at, end));
  const Bytes after = SaveWithoutHandles();
  // The run did what it should: launched, boarded two, sailed and landed them.
  auto* s = ObjectCast<CVXShip>(HandleGet(ship));
  ASSERT_NE(s, nullptr);
  const std::vector<i32> marks = MarksOf(ship);
  for (i32 m : {41, 21, 22, 50}) EXPECT_NE(std::find(marks.begin(), marks.end(), m), marks.end()) << m;
  for (size_t k = 0; k < std::size(saves); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(LoadWorld(saved[k]), nullptr);
    std::vector<std::string> straight;
    // The expected trace of a load is made of the parts after its save: for the first save that is
    // parts 1, 2 and 3. Comparing it line by line shows the first moment at which a resumed game
    // differs.
    for (size_t p = k + 1; p < parts.size(); ++p) straight.insert(straight.end(), parts[p].begin(), parts[p].end());
    EXPECT_EQ(play(saves[k], end), straight);
    // The trace shows positions, counts and threads; the final save compared here covers the
    // remaining saved state.
    EXPECT_EQ(SaveWithoutHandles(), after);
  }
}

// ------------------------------------------------------------ checked arguments

TEST_F(ShipTest, ScriptFunctionsAnswerNeutrallyForBadArguments) {
  CVXShip* ship = MakeShip();
  CVXShip* dead = MakeShip(0, {400, 400});
  CVXUnit* sailor = MakeSailor({1000, 1050});
  ASSERT_TRUE(ship && dead && sailor);
  // Health 0 with the object still in the handle table: the handle resolves, so the script
  // functions have to notice the dead ship themselves.
  dead->health = 0;
  struct Case {
    const char* what;
    const char* body;
    THandle ship;
    i32 want;
  };
  const THandle none = HANDLE_NONE;
  const Case cases[] = {
      {"count of no ship", "return s.UnitsCount();", none, 0},
      {"max of a dead ship", "return s.UnitsMax();", dead->handle, 0},
      {"board for no ship", "if (s.BoardUnit(u)) { return 1; } return 0;", none, 0},
      {"waiting of no ship", "if (s.AreUnitsToBoard()) { return 1; } return 0;", none, 0},
      {"candidate of no ship", "if (s.BestCandidateToBoard()) { return 1; } return 0;", none, 0},
      {"transport point of no ship", "return s.GetTransPt().x * 1000 + s.GetTransPt().y;", none, -1001},
      {"stay of no ship", "return s.FindPointToStay().x;", none, -1},
      {"building of a dead ship", "if (s.IsBuilding()) { return 1; } return 0;", dead->handle, 0},
      {"list of no ship", "ObjList l; l = s.GetUnitsOnBoard(); return l.count();", none, 0},
      {"as ship of a sailor", "if (u.AsShip()) { return 1; } return 0;", none, 0},
  };
  // Each script gets both objects, even where it uses just one, so one parameter list fits all the
  // cases. The point of no ship is (-1, -1), which the script packs into -1 * 1000 - 1 = -1001.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.body, "Ship s, Unit u", {c.ship, sailor->handle}), c.want);
  }
  EXPECT_EQ(Run("if (u.AsShip()) { return 1; } return 0;", "Obj u", {ship->handle}), 1);
  // Nothing changed for the dead ship's calls.
  (void)Run("s.NotifyBoardUnit(u); s.UnboardAllUnits(); return 0;", "Ship s, Unit u", {dead->handle, sailor->handle});
  EXPECT_TRUE(dead->unitstoboard.handles.empty());
  // A unit argument that is gone or dead is refused.
  CVXUnit* ghost = MakeSailor({1000, 1040});
  // The same state as the dead ship above, this time for the unit passed as argument.
  ghost->health = 0;
  EXPECT_EQ(Run("if (s.BoardUnit(u)) { return 1; } return 0;", "Ship s, Unit u", {ship->handle, ghost->handle}), 0);
  (void)Run("s.NotifyBoardUnit(u); return 0;", "Ship s, Unit u", {ship->handle, ghost->handle});
  EXPECT_TRUE(ship->unitstoboard.handles.empty());

  // A ship never boards itself nor waits for itself; it cannot sit in its own holder.
  EXPECT_EQ(Run("if (s.BoardUnit(u)) { return 1; } return 0;", "Ship s, Unit u", {ship->handle, ship->handle}), 0);
  (void)Run("s.NotifyBoardUnit(u); return 0;", "Ship s, Unit u", {ship->handle, ship->handle});
  EXPECT_TRUE(ship->unitstoboard.handles.empty());
  EXPECT_FALSE(ship->IsInHolder());
  // Nor a ship that carries it.
  CVXShip* carrier = MakeShip(0, {1000, 1100});
  // With the ship inside the carrier, boarding the other way round would make each the holder of
  // the other, and looking up a position through the holders would never end.
  ASSERT_TRUE(carrier->BoardUnit(*ship));
  EXPECT_FALSE(ship->BoardUnit(*carrier));
  EXPECT_FALSE(carrier->IsInHolder());

  // The launch stays on the map whatever the direction.
  CVXShip* runaway = MakeShip(0, {1900, 1000});
  ASSERT_TRUE(runaway->ExecCommand(Cmd(runaway, "rest"), true));
  RunTo(Now() + 10);
  TVXShipLaunchState state;
  i32 sleep = 0;
  RunTo(Now() + 1);
  (void)runaway->LaunchStep({1000000, -1000000}, state, true, &sleep);
  // Most of the slide's 1000 units have passed, so the huge direction would carry the ship far
  // outside. The position is held to the map instead, x at 2047 and y at 0.
  RunTo(Now() + 900);
  (void)runaway->LaunchStep({1000000, -1000000}, state, false, &sleep);
  EXPECT_EQ(runaway->Pos, (TPoint{2047, 0}));

  // Water: the terrain at (x + 32, y + 32), never off the map.
  map->GetTerrain().SetType(1024 / 64, 1024 / 64, TERRAIN_DEEP_WATER);
  // Two water cells: (16, 16) and (31, 16). The point (992, 992) shifts to (1024, 1024) and hits
  // the first, (960, 960) shifts to 992 and stays in cell 15, and (2000, 1000) shifts to (2032,
  // 1032) and hits the second.
  map->GetTerrain().SetType(2047 / 64, 1024 / 64, TERRAIN_DEEP_WATER);
  const struct {
    TPoint p;
    i32 water;
  } points[] = {{{992, 992}, 1},   {{960, 960}, 0},   {{2000, 1000}, 1},
                {{2030, 1000}, 0},  // the cell is water, but (x + 32) lies off the map
                {{-40, -40}, 0},    {{INT32_MAX, 0}, 0}};
  EXPECT_EQ(Run("if (IsPointInWater(Point(992, 992))) { return 1; } return 0;", "", {}), 1);
  // The largest integer is among the points because adding 32 to it does not fit in 32 bits; the
  // answer has to be no water.
  for (const auto& w : points) {
    EXPECT_EQ(CVXShip::IsPointInWater(w.p), w.water != 0) << w.p.x << "," << w.p.y;
  }
}

// ------------------------------------------------------------ places and copies

TEST_F(ShipTest, FindsAFreePlaceToStayElseItsOwn) {
  CVXShip* ship = MakeShip(0, {1000, 1000});
  CVXScriptObj* neighbour = Make("Footman", 0, {1100, 1000});
  ASSERT_TRUE(ship && neighbour);
  // The place is drawn at random, so one lucky draw would prove little; twenty rounds are checked
  // for distance, blocked ground and room beside the neighbour.
  for (i32 round = 0; round < 20; ++round) {
    const TPoint p = ship->FindPointToStay();
    EXPECT_LE(std::abs(p.x - 1000), 500);
    EXPECT_LE(std::abs(p.y - 1000), 500);
    EXPECT_FALSE(map->IsPassBlocked(p.x, p.y));
    EXPECT_GE(DistanceBetween(p, neighbour->Pos), 60 + 20) << "room for both";
  }
  // Nowhere free: after 100 draws the ship's own position.
  for (i32 y = 0; y < 2048; y += 16) {
    // Blocks the whole map in steps of 16, so that no drawn point can be free.
    for (i32 x = 0; x < 2048; x += 16) map->SetPassBlocked(x, y, true);
  }
  game->draws.clear();
  EXPECT_EQ(ship->FindPointToStay(), (TPoint{1000, 1000}));
  // A hundred tries with two draws each, one for each coordinate. The count is fixed because each
  // draw moves the shared generator on.
  EXPECT_EQ(game->draws.size(), 200u);
}

TEST_F(ShipTest, CopyKeepsItsOwnHolder) {
  CVXShip* ship = MakeShip();
  ASSERT_NE(ship, nullptr);
  (void)Crew(*ship, 2);
  CVXUnit* waiting = MakeSailor({1900, 1900});
  ship->AddUnitToBoard(*waiting);
  ship->SetAiTransport("ferry", {5, 6});
  ship->fireRate = 13;
  auto* copy = ObjectCast<CVXShip>(ship->Clone());
  ASSERT_NE(copy, nullptr);
  made.emplace_back(copy->handle, copy);
  // The holder has to be a new one: if copy and ship shared it, the crew would be in both and
  // ending one ship would take the other's holder away.
  EXPECT_NE(copy->boardHolder, ship->boardHolder);
  EXPECT_EQ(copy->UnitsCount(), 0);
  EXPECT_EQ(copy->UnitsMax(), 4);
  // The waiting list, the transport order and the fire rate are copied, but not the crew, since a
  // unit can be in one holder at a time.
  EXPECT_EQ(HandlesOf(copy->unitstoboard), std::vector<THandle>{waiting->handle});
  EXPECT_EQ(copy->GetAiTransportSig(), "ferry");
  EXPECT_EQ(copy->fireRate, 13);
  EXPECT_EQ(ship->UnitsCount(), 2);
}

// ------------------------------------------------------------ saved form

TEST_F(ShipTest, SavedShipRoundTripsAndRefusesBrokenFields) {
  CVXShip* ship = MakeShip();
  ASSERT_NE(ship, nullptr);
  const std::vector<CVXUnit*> crew = Crew(*ship, 2);
  CVXUnit* waiting = MakeSailor({1900, 1900});
  ship->AddUnitToBoard(*waiting);
  ship->SetAiTransport("ferry", {300, 200});
  // The fields are set to values they do not have in a new ship, so one that is missing from the
  // saved form shows after the load.
  ship->lFixVariation = 3;
  ship->fireRate = 13;
  ship->rateStart = 4321;
  ship->shots = 5;
  const THandle waitingHandle = waiting->handle;
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(ship, "obj"); });
  CVXPersistent* loaded = nullptr;
  ASSERT_EQ(LoadInto(saved, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); }), nullptr);
  auto* copy = ObjectCast<CVXShip>(loaded);
  ASSERT_NE(copy, nullptr);
  made.emplace_back(copy->handle, copy);
  EXPECT_EQ(copy->UnitsCount(), 2);
  EXPECT_EQ(HandlesOf(copy->unitstoboard), std::vector<THandle>{waitingHandle});
  EXPECT_EQ(copy->GetAiTransportSig(), "ferry");
  EXPECT_EQ(copy->GetAiTransportPoint(), (TPoint{300, 200}));
  EXPECT_EQ(copy->lFixVariation, 3);
  EXPECT_EQ(copy->fireRate, 13);
  EXPECT_EQ(copy->rateStart, 4321);
  EXPECT_EQ(copy->shots, 5);
  // The second save must match the first byte for byte, which also covers the fields not compared
  // one by one.
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(copy, "obj"); }), saved);

  struct Case {
    const char* what;
    void (*spoil)(CVXShip&);
  };
  // Each case damages one field of an otherwise good ship. The fire rates 2 and 24 lie just
  // outside the range of 3 to 23 that the rate can take from an empty to a full ship.
  const Case cases[] = {
      {"launch flag 2", [](CVXShip& s) { s.bBuildAnimation = 2; }},
      {"fix flag -1", [](CVXShip& s) { s.bFixVariation = -1; }},
      {"shield 5", [](CVXShip& s) { s.bShieldUnitCancel = 5; }},
      {"fire rate 24", [](CVXShip& s) { s.fireRate = 24; }},
      {"fire rate 2", [](CVXShip& s) { s.fireRate = 2; }},
      {"shots -1", [](CVXShip& s) { s.shots = -1; }},
      {"frame -3", [](CVXShip& s) { s.BuildFrame = -3; }},
      {"holder of another ship", [](CVXShip& s) { s.GetBoardHolder()->ship = 0x1234; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXShip* spoilt = MakeShip(0, {500, 500});
    ASSERT_NE(spoilt, nullptr);
    // The field is spoilt in the living object before it is saved, so the bytes are well formed
    // and just the value is wrong. The load must refuse it by checking the value.
    c.spoil(*spoilt);
    const Bytes bytes = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(spoilt, "obj"); });
    EXPECT_NE(LoadInto(bytes, [](CVXPersistStream& s) { (void)s.PersistObject(nullptr, "obj"); }), nullptr);
    made.clear();
  }

  // ZV_WRITE_CORPUS=1 keeps ships as seeds of the saved ship fuzzer, without
  // their script threads (the fuzzer has no scripts).
  if (std::getenv("ZV_WRITE_CORPUS")) {
    // An output stream does not create missing folders, so the folder has to exist before the
    // seeds are opened.
    std::filesystem::create_directories(SourceDir() + "/fuzz/corpus/shipsave");
    auto write = [&](CVXShip* s, const char* name) {
      for (THandle h : s->UnitsAboard()) {
        auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
        // Units aboard are saved with the ship, so their script threads have to go as well as the
        // ship's own, which follow below.
        for (i32 slot = 0; unit && slot < unit->GetMaxScripts(); ++slot) (void)unit->KillThread(slot, 0, 0);
      }
      for (i32 slot = 0; slot < s->GetMaxScripts(); ++slot) (void)s->KillThread(slot, 0, 0);
      const Bytes seed = PersistSave([&](CVXPersistStream& st) { (void)st.PersistObject(s, "obj"); });
      std::ofstream(SourceDir() + "/fuzz/corpus/shipsave/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    };
    CVXShip* launching = MakeShip(0, {700, 700});
    // The launch state is set by hand, which gives a seed from the middle of a launch without
    // running one.
    launching->bBuildAnimation = 1;
    launching->bFixVariation = 1;
    launching->BuildFrame = 4;
    write(launching, "launching.sav");
    CVXShip* loadedShip = MakeShip(0, {900, 900});
    (void)Crew(*loadedShip, 3);
    loadedShip->AddUnitToBoard(*MakeSailor({1900, 1900}));
    loadedShip->SetAiTransport("ferry", {300, 200});
    // Matches the load: three of four aboard give 3 + 20 * 3 / 4 = 18, so the seed holds values
    // that could occur in play.
    loadedShip->fireRate = 18;
    loadedShip->shots = 2;
    write(loadedShip, "loaded.sav");
  }
}

}  // namespace
}  // namespace ship_test
