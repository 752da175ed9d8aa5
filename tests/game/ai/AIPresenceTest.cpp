// How squads stand to areas, how an enemy's squad is judged from a computer
// player's view, and the presence the notices keep in the players' views of
// the areas; the area grid's debug picture.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "game/ai/AINotifications.h"
#include "game/ai/AIPresence.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/GameAIServices.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {

// Players 0 and 1 are computer players over the fixture's three areas;
// player 2 is an enemy of both; player 3 shares its view with player 0.
class PresenceTest : public SquadWorldTest {
 public:
  void SetUp() override {
    SquadWorldTest::SetUp();
    if (HasFatalFailure()) return;
    AIEnabled = 1;
    AIInitted = 1;
    globalAI.GAIKAs[1].ptm = {512, 1024};
    globalAI.GAIKAs[2].ptm = {1536, 1024};
    for (i32 p : {0, 1}) {
      ais[p] = std::make_unique<CVXAI>(&timers->syncManager, p, 3);
      SetPlayerAI(p, ais[p].get());
    }
    players->players[0].relations[3] |= RELATION_SHARE_VIEW;
  }
  void TearDown() override {
    for (i32 p : {0, 1}) {
      SetPlayerAI(p, nullptr);
      ais[p].reset();
    }
    AIEnabled = 0;
    AIInitted = 0;
    SquadWorldTest::TearDown();
  }

  // A squad of one unit of the class for the player at a point, counted by the AI.
  TVXSquad& SquadAt(const char* className, i32 player, TPoint at) {
    CVXUnit* unit = Unit(className, player, at);
    AIOnUnitAdded(unit);
    TVXSquad* squad = GetUnitSquad(unit);
    EXPECT_NE(squad, nullptr);
    return *squad;
  }
  // Gives the squad a send order to target in its player's queue.
  void GiveOrder(TVXSquad& squad, u16 target, i16 priority) {
    auto& todo = ais[squad.GetPlayer()]->ExecutionAI->Todo;
    AIOrder order;
    order.Kind = AIORDER_SEND_SQUAD;
    order.Source = static_cast<u16>(squad.GetIndex());
    order.Target = target;
    order.Priority = priority;
    squad.Order = static_cast<i16>(todo.size());
    todo.push_back(order);
  }
  // Moves a unit as the game moves it, with its notice.
  void Move(CVXUnit& unit, TPoint to) {
    const TPoint from = unit.Pos;
    unit.SetPosition(to, false, false);
    AIOnUnitMoved(unit, from, to);
  }
  LAIKA& View(i32 player, u16 g) { return ais[player]->LAIKAs[ais[player]->PositionOf(g)]; }

  std::unique_ptr<CVXAI> ais[2];
};

TEST_F(PresenceTest, ASquadStandsToAnAreaByWhereItIsAndWhereItIsBound) {
  TVXSquad& squad = SquadAt("Footman", 2, {100, 100});  // stands in area 1
  struct TCase {
    const char* what;
    u16 dest;
    i32 orderTarget;  // -1: no order
    u16 flags;
    bool keepPeaceful;
    i32 toArea1, toArea2;
  };
  const TCase cases[] = {
      {"bound nowhere", 0, -1, 0, false, AI_LEAVING, AI_NOT_THERE},
      {"bound for where it stands", 1, -1, 0, false, AI_STAYING, AI_NOT_THERE},
      {"bound for the other area", 2, -1, 0, false, AI_LEAVING, AI_COMING},
      {"its order's target wins over DestGAIKA", 1, 2, 0, false, AI_LEAVING, AI_COMING},
      {"an order without target leaves DestGAIKA", 1, 0, 0, false, AI_STAYING, AI_NOT_THERE},
      {"peaceful squads are not there", 1, -1, SF_PEACEFUL, false, AI_NOT_THERE, AI_NOT_THERE},
      {"unless they are kept", 1, -1, SF_PEACEFUL, true, AI_STAYING, AI_NOT_THERE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    squad.DestGAIKA = c.dest;
    squad.Flags = c.flags;
    squad.Order = -1;
    if (c.orderTarget >= 0) {
      // The order queue is player 2's, who has no AI: give it one for the case.
      CVXAI owner(&timers->syncManager, 2, 3);
      SetPlayerAI(2, &owner);
      AIOrder order;
      order.Kind = AIORDER_SEND_SQUAD;
      order.Target = static_cast<u32>(c.orderTarget);
      owner.ExecutionAI->Todo.push_back(order);
      squad.Order = 0;
      EXPECT_EQ(SquadAreaRelation(&squad, 1, c.keepPeaceful), c.toArea1);
      EXPECT_EQ(SquadAreaRelation(&squad, 2, c.keepPeaceful), c.toArea2);
      squad.Order = -1;
      SetPlayerAI(2, nullptr);
      continue;
    }
    EXPECT_EQ(SquadAreaRelation(&squad, 1, c.keepPeaceful), c.toArea1);
    EXPECT_EQ(SquadAreaRelation(&squad, 2, c.keepPeaceful), c.toArea2);
  }
  EXPECT_EQ(SquadAreaRelation(nullptr, 1, true), AI_NOT_THERE);
}

TEST_F(PresenceTest, AComingEnemyCountsWithinTheReachOfTheViewersDifficulty) {
  TVXSquad& squad = SquadAt("Footman", 2, {100, 100});
  squad.DestGAIKA = 2;
  const TPoint leader = squad.GetLeader()->Pos;
  struct TCase {
    const char* what;
    u16 difficulty;
    TPoint offset;  // of area 2's centre from the leader
    i32 want;
  };
  const TCase cases[] = {
      {"easy at 1000", AI_DIFFICULTY_EASY, {600, 800}, AI_COMING},
      {"easy at 1001", AI_DIFFICULTY_EASY, {1001, 0}, AI_NOT_THERE},
      {"normal at exactly 6000", AI_DIFFICULTY_NORMAL, {3600, 4800}, AI_COMING},
      {"normal at 6001", AI_DIFFICULTY_NORMAL, {6001, 0}, AI_NOT_THERE},
      {"hard at 32000", AI_DIFFICULTY_HARD, {0, -32000}, AI_COMING},
      {"hard at 32001", AI_DIFFICULTY_HARD, {-32001, 0}, AI_NOT_THERE},
      {"far beyond any map", AI_DIFFICULTY_HARD, {2000000000, 2000000000}, AI_NOT_THERE},
      {"difficulty 0 judges nothing", 0, {6001, 0}, AI_COMING},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ais[0]->Difficulty = c.difficulty;
    globalAI.GAIKAs[2].ptm = {leader.x + c.offset.x, leader.y + c.offset.y};
    EXPECT_EQ(RefineEnemyRelation(AI_COMING, &squad, 2, 0), c.want);
  }
}

TEST_F(PresenceTest, RefiningFollowsTheStartedOrderAndLeavesOtherViewersAlone) {
  TVXSquad& squad = SquadAt("Footman", 2, {100, 100});  // in area 1
  CVXAI owner(&timers->syncManager, 2, 3);
  SetPlayerAI(2, &owner);
  struct TCase {
    const char* what;
    u16 dest;
    i32 orderTarget;  // -1: none
    i16 priority;
    i32 relation;
    i32 player;
    i32 want;
  };
  const TCase cases[] = {
      {"staying stays", 2, -1, 0, AI_STAYING, 0, AI_STAYING},
      {"leaving but still bound here stays", 1, -1, 0, AI_LEAVING, 0, AI_STAYING},
      {"a waiting order elsewhere does not count yet", 1, 2, 5, AI_LEAVING, 0, AI_STAYING},
      {"a started order elsewhere leaves", 1, 2, 0, AI_LEAVING, 0, AI_LEAVING},
      {"without DestGAIKA the area it stands in", 0, -1, 0, AI_LEAVING, 0, AI_STAYING},
      {"coming to another area is not there", 2, -1, 0, AI_COMING, 0, AI_NOT_THERE},
      {"a viewer without an AI", 1, -1, 0, AI_LEAVING, 3, AI_LEAVING},
      {"viewer 16", 1, -1, 0, AI_LEAVING, 16, AI_LEAVING},
      {"viewer -1", 1, -1, 0, AI_LEAVING, -1, AI_LEAVING},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    owner.ExecutionAI->Todo.clear();
    squad.Order = -1;
    squad.DestGAIKA = c.dest;
    if (c.orderTarget >= 0) {
      AIOrder order;
      order.Kind = AIORDER_SEND_SQUAD;
      order.Target = static_cast<u32>(c.orderTarget);
      order.Priority = c.priority;
      owner.ExecutionAI->Todo.push_back(order);
      squad.Order = 0;
    }
    EXPECT_EQ(RefineEnemyRelation(c.relation, &squad, 1, c.player), c.want);
  }
  owner.ExecutionAI->Todo.clear();
  squad.Order = -1;
  SetPlayerAI(2, nullptr);
}

TEST_F(PresenceTest, OwnOrAlliedForcesRevealAnAreaAndTheirLeavingStampsTheEnemyStrength) {
  // Player 0's scout stands in area 2: explored and revealed for 0, not for 1.
  CVXUnit* scout = Unit("Footman", 0, {1100, 100});
  AIOnUnitAdded(scout);
  EXPECT_EQ(View(0, 2).flags & (LAIKA_EXPLORED | LAIKA_REVEALED), LAIKA_EXPLORED | LAIKA_REVEALED);
  EXPECT_EQ(View(1, 2).flags & (LAIKA_EXPLORED | LAIKA_REVEALED), 0);

  // Enemies of player 0 (player 2) in area 2: one staying, one standing
  // there with a waiting order elsewhere, one leaving on a started order,
  // one only coming (it stands in area 1), one peaceful.
  TVXSquad& staying = SquadAt("Footman", 2, {1300, 600});
  staying.DestGAIKA = 2;
  TVXSquad& waiting = SquadAt("Footman", 2, {1300, 1200});
  CVXAI owner(&timers->syncManager, 2, 3);
  SetPlayerAI(2, &owner);
  waiting.DestGAIKA = 2;
  AIOrder order;
  order.Kind = AIORDER_SEND_SQUAD;
  order.Target = 1;
  order.Priority = 3;
  owner.ExecutionAI->Todo.push_back(order);
  waiting.Order = 0;
  TVXSquad& leaving = SquadAt("Footman", 2, {1300, 1800});
  leaving.DestGAIKA = 2;
  order.Priority = 0;
  owner.ExecutionAI->Todo.push_back(order);
  leaving.Order = 1;
  TVXSquad& coming = SquadAt("Footman", 2, {300, 1800});
  coming.DestGAIKA = 2;
  globalAI.SetSquadDest(coming.Id, 0, 2);
  TVXSquad& peaceful = SquadAt("Peasant", 2, {1800, 1800});
  peaceful.DestGAIKA = 2;
  peaceful.Flags |= SF_PEACEFUL;
  ASSERT_NE(staying.Eval, 0);

  // The scout goes to area 1: area 2 is no longer revealed, seen now.
  RunTo(Now() + 40);
  Move(*scout, {900, 100});
  LAIKA& seen = View(0, 2);
  EXPECT_EQ(seen.flags & (LAIKA_EXPLORED | LAIKA_REVEALED), LAIKA_EXPLORED);
  EXPECT_EQ(seen.LastSeen, Now());
  EXPECT_EQ(seen.enemies, static_cast<u32>(staying.Eval) + static_cast<u32>(waiting.Eval));
  // Area 1, where the scout now stands, is revealed for player 0.
  EXPECT_NE(View(0, 1).flags & LAIKA_REVEALED, 0);

  // Only the change from revealed stamps: a second update keeps the stamp.
  RunTo(Now() + 40);
  const u32 stamped = seen.LastSeen;
  UpdateGAIKAPresence(2);
  EXPECT_EQ(seen.LastSeen, stamped);

  // Player 3 shares its view with 0: its squad in area 2 reveals it for 0.
  SquadAt("Footman", 3, {1900, 100});
  EXPECT_NE(View(0, 2).flags & LAIKA_REVEALED, 0);
  EXPECT_EQ(View(1, 2).flags & LAIKA_REVEALED, 0) << "player 1 shares nothing with 3";
  owner.ExecutionAI->Todo.clear();
  for (TVXSquad* s : {&waiting, &leaving}) s->Order = -1;
  SetPlayerAI(2, nullptr);
}

// The console's count of enemy squads in an area: every squad the area
// lists with a presence there, less those allied with the first player,
// narrowed by the second player's view when one is named.
TEST_F(PresenceTest, TheConsoleCountsTheSquadsInAnAreaNotAlliedWithAPlayer) {
  SquadAt("Footman", 0, {1100, 100}).DestGAIKA = 2;   // player 0's own, staying
  SquadAt("Footman", 2, {1300, 600}).DestGAIKA = 2;   // an enemy staying
  TVXSquad& peaceful = SquadAt("Peasant", 2, {1800, 1800});
  peaceful.DestGAIKA = 2;
  peaceful.Flags |= SF_PEACEFUL;
  TVXSquad& coming = SquadAt("Footman", 2, {300, 1800});  // 1,459 from area 2's centre
  coming.DestGAIKA = 2;
  globalAI.SetSquadDest(coming.Id, 0, 2);
  SquadAt("Footman", 3, {1900, 100}).DestGAIKA = 2;  // player 3 keeps a cease-fire with 0
  players->players[3].relations[0] |= RELATION_CEASE_FIRE;
  ais[0]->Difficulty = AI_DIFFICULTY_EASY;           // player 0's view reaches 1,000
  CVXConsoleAIServices console;
  struct TCase {
    const char* what;
    i32 gaika, player1, player2;
    i32 want;
  };
  const TCase cases[] = {
      {"not allied with player 1: the three of player 2", 2, 1, 0, 3},
      {"player 1's easy view drops the far coming squad", 2, 1, 1, 2},
      {"a view without an AI judges nothing", 2, 1, 3, 3},
      {"not allied with player 3: players 0 and 3", 2, 3, 0, 2},
      {"not allied with player 4: players 0 and 2", 2, 4, 0, 4},
      {"no such player: allied with none", 2, 0, 0, 5},
      {"player 17 is no player either", 2, 17, 0, 5},
      {"area 1 lists the coming squad as leaving", 1, 1, 0, 1},
      {"area 0", 0, 1, 0, 0},
      {"an area past the list", 3, 1, 0, 0},
      {"a negative area", -1, 1, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(console.EnemySquadsIn(c.gaika, c.player1, c.player2), c.want);
  }
  g_GlobalAI = nullptr;
  EXPECT_EQ(console.EnemySquadsIn(2, 1, 0), 0) << "no global AI";
  g_GlobalAI = &globalAI;
}

TEST_F(PresenceTest, UpdatesOutsideTheAreasChangeNothing) {
  const std::vector<LAIKA> before = ais[0]->LAIKAs;
  for (u16 g : {u16{0}, u16{3}, u16{0xFFFF}}) UpdateGAIKAPresence(g);
  ASSERT_EQ(ais[0]->LAIKAs.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ais[0]->LAIKAs[i].flags, before[i].flags) << i;
  g_GlobalAI = nullptr;
  UpdateGAIKAPresence(1);
  g_GlobalAI = &globalAI;
}

TEST_F(PresenceTest, TheSquadsSightServesItsUnitsOnTheMap) {
  TVXSquad& squad = SquadAt("Footman", 0, {100, 100});
  CVXUnit* member = squad.GetLeader();
  CVXUnit* enemy = Unit("Footman", 2, {200, 100});
  CVXUnit* fallen = Unit("Footman", 2, {220, 100});
  squad.Enemies.handles.push_back(enemy->handle);
  squad.Enemies.handles.push_back(fallen->handle);
  fallen->health = 0;
  TMapObjList seen;
  ASSERT_TRUE(AISquadSees(*member, seen));
  EXPECT_EQ(seen, TMapObjList{enemy}) << "the fallen are left out";

  CVXUnit* loner = Unit("Footman", 0, {1500, 1500});
  seen.clear();
  EXPECT_FALSE(AISquadSees(*loner, seen)) << "no squad";
  AIInitted = 0;
  EXPECT_FALSE(AISquadSees(*member, seen)) << "no AI";
  AIInitted = 1;
}

// The grid's picture, pinned pixel by pixel: a 3 x 2 grid of areas 0..5.
TEST_F(PresenceTest, TheGridPictureHoldsTheAreasColours) {
  CVXGlobalAI grid;
  grid.slotresx = 3;
  grid.slotresy = 2;
  grid.GAIKASlots = {0, 1, 2, 3, 4, 5};
  ASSERT_EQ(grid.DumpSlotsBmp("grid.bmp"), nullptr);
  std::ifstream in("grid.bmp", std::ios::binary);
  const std::vector<u8> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GE(file.size(), 54u);
  const u32 offset = file[10] | file[11] << 8 | file[12] << 16 | u32{file[13]} << 24;
  const i32 height = static_cast<i32>(file[22] | file[23] << 8 | file[24] << 16 | u32{file[25]} << 24);
  EXPECT_EQ(file[28], 16) << "16 bits a pixel";
  // Rows of 3 pixels padded to 8 bytes; bottom-up unless the height is negative.
  const std::vector<u16> top = {0x0000, 0x0629, 0x0852};
  const std::vector<u16> bottom = {0x0E7B, 0x1084, 0x16AD};
  const u32 firstRow = offset, secondRow = offset + 8;
  ASSERT_GE(file.size(), secondRow + 6);
  auto pixel = [&](u32 at) { return static_cast<u16>(file[at] | file[at + 1] << 8); };
  for (u32 x = 0; x < 3; ++x) {
    EXPECT_EQ(pixel((height < 0 ? firstRow : secondRow) + 2 * x), top[x]) << x;
    EXPECT_EQ(pixel((height < 0 ? secondRow : firstRow) + 2 * x), bottom[x]) << x;
  }
  EXPECT_EQ(grid.DumpSlotsBmp(""), ERR_BADPARAMS);
}

}  // namespace
}  // namespace squad_test
