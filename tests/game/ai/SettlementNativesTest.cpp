// The AI's settlement functions on real settlements: defence ratings and
// counts, relations to a player, the numbering of the map's settlements,
// barracks chosen by their queues, suppliers across land areas, buildings
// found by class, gates opened and calmed, the garrison's strength, counts
// near a point and ruins to search.

#include <climits>
#include <string>
#include <vector>

#include "game/ai/AIShared.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/SettlementKindNatives.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "tests/game/ai/SettlementWorld.h"

namespace settle_ai_test {
namespace {

using SettlementNativesTest = SettlementWorldTest;

// Calls the AI's settlement script functions by name and compares their answers with values worked
// out by hand. Each test puts up buildings with the fixture's Building, joins them with
// Settlement, and then goes through CallAINative, mostly over a table of cases. Objects travel as
// Ref arguments, so a null, or a building where a settlement belongs, can be passed to check the
// refusal. Complaints gather in reports, usually cleared just before the calls whose messages are
// compared. Creation order matters: settlement ids follow it, and ties go to the earlier entry.
TEST_F(SettlementNativesTest, DefenceRatingsAndCounts) {
  struct TCase {
    const char* what;
    bool tower, gate, barrack, garrison;
    i32 rating;
  };
  // The parts add up: a gate gives 4000, a tower 300, or 1000 once it counts as manned. So tower
  // and gate make 4300 empty and 5000 with a garrison, while units inside add nothing where there
  // is no tower.
  const TCase cases[] = {
      {"a tower and a gate, nobody inside", true, true, false, false, 4300},
      {"a tower and a gate with units inside", true, true, false, true, 5000},
      {"a gate only", false, true, false, true, 4000},
      {"a tower only", true, false, false, false, 300},
      {"a tower and a barrack count as manned", true, false, true, false, 1000},
      {"nothing", false, false, false, true, 0},
  };
  // Each case builds its own settlement in a fresh column, 150 further along x, because the
  // earlier ones stay on the map.
  i32 x = 100;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CVXBuilding*> members = {Building("AsHall", 0, {x, 200})};
    if (c.tower) members.push_back(Building("AsWatchtower", 0, {x, 300}));
    if (c.gate) members.push_back(Building("AsGate", 0, {x, 400}));
    if (c.barrack) members.push_back(Building("Barrack", 0, {x, 500}));
    CVXSettlement* s = Settlement(0, members);
    if (c.garrison) ASSERT_TRUE(s->GetHolder()->TakeIn(*Unit("Footman", 0, g_NoPoint), true));
    EXPECT_EQ(CallAINative("Settlement::EvalDefences", {Ref(s)}), c.rating);
    // The C++ function is asked as well, so the script binding and the direct call cannot drift
    // apart.
    EXPECT_EQ(EvalSettlementDefences(*s), c.rating);
    x += 150;
  }
  // Counts: two towers (one of them broken), three gates (two broken).
  CVXBuilding* brokenTower = Building("AsWatchtower", 0, {100, 900});
  std::vector<CVXBuilding*> gates = {Building("AsGate", 0, {200, 900}), Building("AsGate", 0, {300, 900}),
                                     Building("AsGate", 0, {400, 900})};
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {500, 900}), Building("Tower", 0, {600, 900}), brokenTower,
                                    gates[0], gates[1], gates[2]});
  Break(*brokenTower);
  Break(*gates[0]);
  Break(*gates[2]);
  // The plain counts include broken buildings: 2 towers with 1 broken, 3 gates with 2 broken. Both
  // "Tower" and "AsWatchtower" count as towers.
  EXPECT_EQ(CallAINative("Settlement::NumTowers", {Ref(s)}), 2);
  EXPECT_EQ(CallAINative("Settlement::NumTowersBroken", {Ref(s)}), 1);
  EXPECT_EQ(CallAINative("Settlement::NumGates", {Ref(s)}), 3);
  EXPECT_EQ(CallAINative("Settlement::NumGatesBroken", {Ref(s)}), 2);
  // No settlement: the towers' counts report it, the gates' and the rating do not.
  reports.clear();
  // A gate is passed where a settlement belongs. The reference is to a live object, so the
  // functions must check its kind and not just whether it exists.
  for (const char* name : {"Settlement::NumTowers", "Settlement::NumTowersBroken", "Settlement::NumGates",
                           "Settlement::NumGatesBroken", "Settlement::EvalDefences"}) {
    EXPECT_EQ(CallAINative(name, {Ref(gates[1])}), 0) << name;
  }
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "The function 'Settlement::NumTowers' called for an uninitialized or invalid object.",
                         "The function 'Settlement::NumTowersBroken' called for an uninitialized or invalid object."}));
}

TEST_F(SettlementNativesTest, RelationsFollowTheAskingPlayersDiplomacy) {
  // Owners are given here as indices from 0, but the script functions take player ids from 1:
  // index 2 is player 3 in the table below.
  CVXSettlement* own = Settlement(2, {Building("AsHall", 2, {300, 300})});
  CVXSettlement* free = Settlement(SETTLEMENT_RESERVED_PLAYER_B, {Building("AsHall", 15, {600, 300})});
  // Player 1 (index 0) has the ally bit for player index 2; player 2 has none.
  players->players[0].relations[2] |= RELATION_CEASE_FIRE;
  players->players[1].relations[2] &= ~RELATION_CEASE_FIRE;
  // Player 3 (index 2) has cleared its bit for itself: its own settlement is still own.
  players->players[2].relations[2] &= ~RELATION_CEASE_FIRE;
  struct TCase {
    const CVXSettlement* s;
    i32 id;
    i32 ally, enemy, own, rel;
  };
  // The relation codes are 1 own, 2 ally, 4 enemy and 0 for an id that is no player, such as 0 or
  // 17. For player 3, IsEnemy answers 1 because it follows the cleared bit alone, whereas GetRel
  // tests ownership first and gives 1, not 4.
  const TCase cases[] = {
      {own, 1, 1, 0, 0, 2}, {own, 2, 0, 1, 0, 4},  {own, 3, 0, 1, 1, 1},
      {own, 0, 0, 0, 0, 0}, {own, 17, 0, 0, 0, 0}, {free, 1, 0, 1, 0, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("player " + std::to_string(c.id));
    EXPECT_EQ(CallAINative("Settlement::IsAlly", {Ref(c.s), c.id}), c.ally);
    EXPECT_EQ(CallAINative("Settlement::IsEnemy", {Ref(c.s), c.id}), c.enemy);
    EXPECT_EQ(CallAINative("Settlement::IsOwn", {Ref(c.s), c.id}), c.own);
    EXPECT_EQ(CallAINative("Settlement::GetRel", {Ref(c.s), c.id}), c.rel);
  }
  EXPECT_EQ(CallAINative("Settlement::IsIndependent", {Ref(free)}), 1);
  EXPECT_EQ(CallAINative("Settlement::IsIndependent", {Ref(own)}), 0);
  // No settlement: false and 0 everywhere, without a report.
  reports.clear();
  for (const char* name : {"Settlement::IsAlly", "Settlement::IsEnemy", "Settlement::IsOwn", "Settlement::GetRel"}) {
    EXPECT_EQ(CallAINative(name, {Ref(nullptr), 1}), 0) << name;
  }
  // Unlike the tower counts, these four stay silent on a missing settlement, so scripts may ask
  // without checking first.
  EXPECT_TRUE(reports.empty());
  own->canBeCaptured = 0;
  // Any value but 0 must come back as exactly 1, hence the 3 here.
  free->canBeCaptured = 3;
  EXPECT_EQ(CallAINative("Settlement::CanBeCaptured", {Ref(own)}), 0);
  EXPECT_EQ(CallAINative("Settlement::CanBeCaptured", {Ref(free)}), 1);
  own->maxPopulation = 77;
  EXPECT_EQ(CallAINative("Settlement::MaxPopulation", {Ref(own)}), 77);
  EXPECT_EQ(CallAINative("Settlement::MaxPopulation", {Ref(nullptr)}), 0);
  EXPECT_EQ(reports.back(),
            "Parameter #1 in function 'Settlement::MaxPopulation' is uninitialized or invalid object.");
}

TEST_F(SettlementNativesTest, NumberingOfTheMapsSettlements) {
  CVXSettlement* first = Settlement(0, {Building("AsHall", 0, {300, 300})});
  CVXSettlement* second = Settlement(0, {Building("AsHall", 0, {600, 300})});
  CVXSettlement* third = Settlement(1, {Building("AsHall", 1, {900, 300})});
  // The numbering checks below rest on ids that start at 0 and follow creation order, so the test
  // stops here if they do not.
  ASSERT_EQ(first->id, 0);
  ASSERT_EQ(third->id, 2);
  // The middle entry goes: its slot stays, empty.
  const THandle secondHandle = second->handle;
  // The handle was read beforehand because second must not be used once its entry is released.
  // Resetting the entry instead of erasing it keeps third at index 2.
  map->GetSettlements()[1].reset();
  const i32 entries = static_cast<i32>(map->GetSettlements().size());
  // MaxSetIdx answers the number of entries, empty ones included, and not the last valid index. A
  // script loop must therefore stop before it, and must expect HANDLE_NONE on the way.
  EXPECT_EQ(CallAINative("MaxSetIdx", {}), entries);
  EXPECT_EQ(CallAINative("IdxToSet", {CallAINative("MaxSetIdx", {})}), HANDLE_NONE);
  EXPECT_EQ(CallAINative("IdxToSet", {0}), first->handle);
  EXPECT_EQ(CallAINative("SetToIdx", {TNativeArg::Ref({static_cast<THandle>(CallAINative("IdxToSet", {0})), 0})}), 0);
  EXPECT_EQ(CallAINative("IdxToSet", {1}), HANDLE_NONE);
  EXPECT_EQ(CallAINative("IdxToSet", {2}), third->handle);
  EXPECT_EQ(CallAINative("SetToIdx", {Ref(third)}), 2);
  // Index 2 is third, yet entries - 1 has to be empty, so the list is expected to be longer than
  // the three settlements made here. Negative and huge indices must be refused, not used for a
  // lookup.
  for (i32 index : {-1, INT_MIN, INT_MAX, entries - 1}) EXPECT_EQ(CallAINative("IdxToSet", {index}), HANDLE_NONE) << index;
  // The handle of a settlement that is gone yields -1, as 0 would be a valid index.
  EXPECT_EQ(CallAINative("SetToIdx", {TNativeArg::Ref({secondHandle, 0})}), -1);
}

TEST_F(SettlementNativesTest, BestBarrackTakesTheShortestQueueBelowTheLimit) {
  std::vector<CVXBuilding*> barracks = {Building("Barrack", 0, {100, 300}), Building("Barrack", 0, {200, 300}),
                                        Building("Barrack", 0, {300, 300}), Building("Barrack", 0, {400, 300})};
  // Queues of 3, 1 (broken), 2 and 2 behind each one's idling: 4, 2, 3 and 3.
  const i32 queued[] = {3, 1, 2, 2};
  // Each order is appended, so it adds one entry to the queue behind the idling. BestBarrack
  // compares these lengths.
  for (size_t b = 0; b < barracks.size(); ++b) {
    for (i32 n = 0; n < queued[b]; ++n) ASSERT_TRUE(barracks[b]->AddCommand(Cmd(barracks[b], "research"), true));
  }
  Break(*barracks[1]);
  // Member order settles the tie between barracks 2 and 3. The hall and the lab were given no
  // orders, so they would win with the shortest queues if the class were not checked; the limit of
  // 3 answering nobody shows that they are passed over.
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {500, 300}), barracks[0], barracks[1], barracks[2],
                                    barracks[3], Building("AsLab", 0, {600, 300})});
  struct TCase {
    i32 limit;
    THandle want;
  };
  const TCase cases[] = {
      {0, HANDLE_NONE},                // no count is below 0
      {3, HANDLE_NONE},                // the broken one's 2 would be, but it is never chosen
      {4, barracks[2]->handle},        // the first of the equal 3s
      {INT_MAX, barracks[2]->handle},  //
      {-1, barracks[2]->handle},       // compared without sign: every count is below
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative("Settlement::BestBarrack", {Ref(s), c.limit}), c.want) << c.limit;
  }
  EXPECT_EQ(CallAINative("Settlement::BestBarrack", {Ref(nullptr), 5}), HANDLE_NONE);
  EXPECT_EQ(CallAINative("Building::IsBarrack", {Ref(barracks[0])}), 1);
  EXPECT_EQ(CallAINative("Building::IsBarrack", {Ref(s->GetCentralBuilding())}), 0);
  EXPECT_EQ(CallAINative("Building::IsBarrack", {Ref(nullptr)}), 0);
}

TEST_F(SettlementNativesTest, SuppliersAreTheNearestOwnStrongholdsOnTheSameLand) {
  // Areas 1 and 3 lie on land 1, area 2 on land 2; area 4 has no land.
  globalAI.GAIKAs.resize(5);
  // Entry 0 is left alone, as area numbers start at 1 here. An LSA of 0 means no land, which is
  // what area 4 stands for.
  globalAI.GAIKAs[1].LSA = 1;
  globalAI.GAIKAs[2].LSA = 2;
  globalAI.GAIKAs[3].LSA = 1;
  globalAI.GAIKAs[4].LSA = 0;
  CVXSettlement* farHall = Settlement(0, {Building("AsHall", 0, {100, 100})});
  CVXSettlement* nearHall = Settlement(0, {Building("AsHall", 0, {900, 900})});
  CVXSettlement* otherLand = Settlement(0, {Building("AsHall", 0, {1000, 1000})});
  CVXSettlement* foreign = Settlement(1, {Building("AsHall", 1, {1010, 1010})});
  // The village has closer halls than nearHall, which is about 156 away: otherLand at 20 and
  // foreign at about 14. The first is ruled out by its land and the second by its owner, so
  // distance decides only among what is left, nearHall against farHall.
  CVXSettlement* village = Settlement(0, {Building("BaseVillage", 0, {1000, 1020})});
  CVXSettlement* lonely = Settlement(0, {Building("BaseVillage", 0, {1500, 1500})});
  // Areas are assigned apart from the coordinates. Village and nearHall get different areas, 1 and
  // 3, to show that the shared land counts and not the shared area.
  PlaceInArea(*farHall, 1);
  PlaceInArea(*nearHall, 3);
  PlaceInArea(*otherLand, 2);
  PlaceInArea(*foreign, 3);
  PlaceInArea(*village, 1);
  PlaceInArea(*lonely, 4);
  struct TCase {
    const char* what;
    const CVXSettlement* s;
    const CVXSettlement* want;
  };
  const TCase cases[] = {
      {"a stronghold supplies itself", farHall, farHall},
      {"the nearer stronghold of the owner on the same land", village, nearHall},
      {"the only one on its land", otherLand, otherLand},
      {"a foreign stronghold is its own owner's", foreign, foreign},
      {"no land: nobody", lonely, nullptr},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative("Settlement::BestToSupply", {Ref(c.s)}), c.want ? c.want->handle : HANDLE_NONE) << c.what;
  }
  // SupplyCount is BestToSupply seen from the other end: it counts the settlements of a class
  // whose best supplier is this one. The village goes to nearHall, so farHall has none, and lonely
  // is in nobody's count. A stronghold counts itself when the class fits.
  EXPECT_EQ(CallAINative("Settlement::SupplyCount", {Ref(nearHall), Text("BaseVillage")}), 1);
  EXPECT_EQ(CallAINative("Settlement::SupplyCount", {Ref(farHall), Text("BaseVillage")}), 0);
  EXPECT_EQ(CallAINative("Settlement::SupplyCount", {Ref(farHall), Text("BaseTownhall")}), 1) << "itself";
  EXPECT_EQ(CallAINative("Settlement::SupplyCount", {Ref(village), Text("BaseVillage")}), 0) << "no stronghold";
  reports.clear();
  EXPECT_EQ(CallAINative("Settlement::BestToSupply", {Ref(nullptr)}), HANDLE_NONE);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::BestToSupply' is uninitialized or invalid object."});
  // Without a global AI no settlement has land.
  g_GlobalAI = nullptr;
  // farHall supplied itself a moment ago; without its land even that answer goes.
  EXPECT_EQ(CallAINative("Settlement::BestToSupply", {Ref(farHall)}), HANDLE_NONE);
  // The pointer is global, so it is put back for whatever runs after this test.
  g_GlobalAI = &globalAI;
}

TEST_F(SettlementNativesTest, BuildingsByClassAndVeryBrokenOnes) {
  CVXBuilding* tower = Building("AsWatchtower", 0, {300, 400});
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {300, 300}), Building("AsLab", 0, {400, 300}), tower});
  // Classes match through their bases: the AsWatchtower is found as a "Tower".
  EXPECT_EQ(CallAINative("Settlement::FindBuilding", {Ref(s), Text("Tower")}), tower->handle);
  EXPECT_EQ(CallAINative("Settlement::FindBuilding", {Ref(s), Text("AsBlock")}), s->GetCentralBuilding()->handle);
  // A class with no building here and a class that does not exist get the same answer.
  EXPECT_EQ(CallAINative("Settlement::FindBuilding", {Ref(s), Text("Barrack")}), HANDLE_NONE);
  EXPECT_EQ(CallAINative("Settlement::FindBuilding", {Ref(s), Text("NoSuchClass")}), HANDLE_NONE);
  reports.clear();
  EXPECT_EQ(CallAINative("Settlement::FindBuilding", {Ref(tower), Text("Tower")}), HANDLE_NONE);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "The function 'Settlement::FindBuilding' called for an uninitialized or invalid object."});
  // Health below a twentieth of the maximum (1000 / 20 = 50).
  for (const auto& [health, broken] : {std::pair{49, 1}, std::pair{50, 0}, std::pair{0, 1}}) {
    // Only the health is written and the damage state is not refreshed, so the answer has to come
    // from the health itself. The limit is strict: 49 is very broken, 50 is not.
    tower->health = health;
    EXPECT_EQ(CallAINative("Building::IsVeryBroken", {Ref(tower)}), broken) << health;
  }
  EXPECT_EQ(CallAINative("Building::IsVeryBroken", {Ref(nullptr)}), 0);
  EXPECT_TRUE(IsTower(tower));
  EXPECT_FALSE(IsTower(s->GetCentralBuilding()));
  EXPECT_FALSE(IsTower(nullptr));
}

TEST_F(SettlementNativesTest, TheBestGateWeighsDistanceAndHealth) {
  CVXBuilding* near = Building("AsGate", 0, {1000, 1000});
  CVXBuilding* far = Building("AsGate", 0, {1300, 1000});
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {1000, 700}), near, far});
  // From (1150, 1000) both lie 150 away: the healthier loses.
  struct TCase {
    i32 nearHealth, farHealth;
    THandle want;
  };
  // A gate's score is its distance plus a fifth of its health, and the lowest wins. Both distances
  // are 150, so 1000 health gives 150 + 200 = 350 and 999 gives 150 + 199 = 349. The division
  // drops the remainder: 1004 also gives 200, and the tie stays with the gate listed first.
  const TCase cases[] = {
      {1000, 1000, near->handle},  // 350 against 350: the first of equal scores
      {1000, 500, far->handle},    // 350 against 250
      {500, 1000, near->handle},   // 250 against 350
      {1000, 999, far->handle},    // 350 against 349
      {1000, 1004, near->handle},  // 350 against 350 (the integer fifth)
  };
  for (const TCase& c : cases) {
    near->health = c.nearHealth;
    far->health = c.farHealth;
    EXPECT_EQ(CallAINative("Settlement::BestGate", {Ref(s), TNativeArg::Point(1150, 1000)}), c.want)
        << c.nearHealth << " " << c.farHealth;
  }
  // Distance counts as much: from (900, 1000) the near gate wins even at full health against none.
  near->health = 1000;
  far->health = 0;
  // Near scores 100 + 200 = 300, far 400 + 0 = 400. A gate with no health left is still weighed.
  EXPECT_EQ(CallAINative("Settlement::BestGate", {Ref(s), TNativeArg::Point(900, 1000)}), near->handle);
  CVXSettlement* gateless = Settlement(0, {Building("AsHall", 0, {300, 300})});
  EXPECT_EQ(CallAINative("Settlement::BestGate", {Ref(gateless), TNativeArg::Point(0, 0)}), HANDLE_NONE);
  EXPECT_EQ(CallAINative("Settlement::BestGate", {Ref(nullptr), TNativeArg::Point(0, 0)}), HANDLE_NONE);
}

TEST_F(SettlementNativesTest, GatesOpenOnlyWithTheCommandAndCalmDown) {
  auto* shut = ObjectCast<CVXGate>(Building("AsGate", 0, {1000, 1000}));
  auto* opening = ObjectCast<CVXGate>(Building("AsGate", 0, {1100, 1000}));
  ASSERT_NE(shut, nullptr);
  ASSERT_NE(opening, nullptr);
  // The wanted state alone marks this gate as opening; no opening order is in its queue.
  opening->targetState = GATE_OPEN;
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {1000, 700}), shut, opening});
  // Both gates get an order to lose, so that clearing a queue leaves a visible trace.
  ASSERT_TRUE(shut->AddCommand(Cmd(shut, "research"), true));
  ASSERT_TRUE(opening->AddCommand(Cmd(opening, "research"), true));
  reports.clear();
  CallAINative("Settlement::OpenAllGates", {Ref(s)});
  EXPECT_EQ(reports, std::vector<std::string>{"No such command: opengate"});
  // The command has to be looked up before any queue is cleared; otherwise the gate would lose its
  // research and get nothing in return.
  EXPECT_EQ(QueueOf(*shut), (std::vector<std::string>{"idle", "research"})) << "nothing cleared without the command";
  // With the command: the shut gate's queue gives way to it; the one opening already is left alone.
  Command({"opengate", "opengate", "", 0, 0, 0, false}, false);
  CallAINative("Settlement::OpenAllGates", {Ref(s)});
  // (The tests' dispatch queues behind the idling the clearing leaves.)
  EXPECT_EQ(QueueOf(*shut), (std::vector<std::string>{"idle", "opengate"}));
  EXPECT_EQ(QueueOf(*opening), (std::vector<std::string>{"idle", "research"}));
  // The calming clears every gate whose method is not "idle".
  shut->method = "opengate";
  opening->method = "idle";
  // Calming goes by the method and not by the queue: opening counts as idle and keeps its
  // research, while shut loses its opengate order.
  CallAINative("Settlement::IdleAllGates", {Ref(s)});
  EXPECT_EQ(QueueOf(*shut), std::vector<std::string>{"idle"}) << "the queue ends in idling";
  EXPECT_EQ(QueueOf(*opening), (std::vector<std::string>{"idle", "research"}));
  // These calls only have to return without harm; neither an answer nor a report is checked.
  CallAINative("Settlement::IdleAllGates", {Ref(nullptr)});
  CallAINative("Settlement::OpenAllGates", {Ref(nullptr)});
}

TEST_F(SettlementNativesTest, TheGarrisonsStrengthSumsItsUnits) {
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {300, 300})});
  EXPECT_EQ(CallAINative("Settlement::UnitsInHolderEval", {Ref(s)}), 0);
  for (i32 n = 0; n < 3; ++n) ASSERT_TRUE(s->GetHolder()->TakeIn(*Unit("Footman", 0, g_NoPoint), true));
  // All three units are of one kind and freshly made, so three times the first one's value must
  // equal the sum.
  EXPECT_EQ(CallAINative("Settlement::UnitsInHolderEval", {Ref(s)}), 3 * CalcUnitEvalByHandle(s->GetHolder()->unitList.handles[0]));
  reports.clear();
  EXPECT_EQ(CallAINative("Settlement::UnitsInHolderEval", {Ref(nullptr)}), 0);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SettlementNativesTest, SettlementsCountedNearAPoint) {
  // Measured from (1000, 1000) the settlements lie 0, 300 and 100 away. They belong to two
  // players, and the owner plays no part in the count.
  Settlement(0, {Building("AsHall", 0, {1000, 1000})});
  Settlement(1, {Building("AsHall", 1, {1000, 1300})});
  Settlement(0, {Building("BaseVillage", 0, {1000, 1100})});
  struct TCase {
    i32 dist;
    const char* cls;
    i32 want;
  };
  // The distance must be strictly below the limit, so a limit of 0 leaves out even the hall
  // standing on the point. As an unsigned number -1 is the largest limit there is and takes in all
  // three.
  const TCase cases[] = {
      {300, "BaseTownhall", 1},  // the second hall is 300 away: not closer
      {301, "BaseTownhall", 2}, {301, "AsBlock", 3}, {100, "BaseVillage", 0},
      {101, "BaseVillage", 1},  {0, "AsBlock", 0},   {-1, "AsBlock", 3},  // compared without sign
      {5000, "NoSuchClass", 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative("SettlementCount", {TNativeArg::Point(1000, 1000), c.dist, Text(c.cls)}), c.want)
        << c.dist << " " << c.cls;
  }
}

TEST_F(SettlementNativesTest, RuinsQualifyByLevelItemsAndLandAndAreDrawn) {
  // Land 1 west of x 1024 (area 1), land 2 east (area 2).
  globalAI.GAIKAs[1].LSA = 1;
  globalAI.GAIKAs[2].LSA = 2;
  std::vector<CVXBuilding*> ruins;
  // The ruins get the settlement ids 0 to 4 in this order, which the "Settlement1" in the path
  // below relies on.
  for (i32 x : {300, 500, 700, 900, 1500}) {
    ruins.push_back(Building("BaseRuins", 14, {x, 300}));
    Settlement(14, {ruins.back()});
  }
  for (CVXBuilding* ruin : {ruins[0], ruins[1], ruins[3], ruins[4]}) GiveItem(*ruin);
  // Ruin 1 wants level 5; ruin 2 holds nothing; ruin 4 lies on the other land.
  SetEnv("/G/Settlement1/Bld" + std::to_string(ruins[1]->handle) + "/minlevel", "5");
  // Predicts the answer by replaying the draws on a copy of the game's generator, so the real one
  // does not move. It has to run before the native call, while both are still in the same state.
  const auto expected = [&](i32 level) {
    // The qualifying ruins in list order, each taking the choice on a draw of 1.
    CLcgRandom copy = game->random;
    THandle choice = HANDLE_NONE;
    // Stops before ruin 4. That one is 1400 from the asking point and so within the 2000 searched;
    // only its land keeps it out.
    for (size_t r = 0; r < 4; ++r) {
      if (r == 2 || (r == 1 && level < 5)) continue;
      // A later ruin replaces an earlier choice. At level 4 ruins 0 and 3 qualify: draws of 1, 0
      // give ruin 0, draws of 1, 1 give ruin 3, and 0, 0 give none although two would do.
      if (copy.Range(0, 1) == 1) choice = ruins[r]->handle;
    }
    return std::pair{choice, level < 5 ? 2u : 3u};
  };
  // Levels repeat because the generator moves on with each call, so the same level can lead to
  // another ruin.
  for (i32 level : {4, 5, 4, 9, 5, 5}) {
    const auto [want, draws] = expected(level);
    game->draws.clear();
    EXPECT_EQ(CallAINative("FindRuins", {TNativeArg::Point(100, 300), 2000, level}), want) << level;
    // The number of draws shows how many ruins qualified, even when the choice alone would not: 2
    // below level 5, otherwise 3.
    EXPECT_EQ(game->draws.size(), draws) << level;
  }
  // Out of reach: nothing drawn, nothing found.
  game->draws.clear();
  // The nearest ruin is 200 away, beyond the 150 asked for, although level 9 would satisfy them
  // all.
  EXPECT_EQ(CallAINative("FindRuins", {TNativeArg::Point(100, 300), 150, 9}), HANDLE_NONE);
  EXPECT_TRUE(game->draws.empty());
}

}  // namespace
}  // namespace settle_ai_test
