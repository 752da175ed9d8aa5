// The area evaluations over the squad world's areas (1: x below 1024, 2 the
// rest, 3 a neighbour without squads): sums and counts by side with the
// remembered enemies of an area out of sight, the squad lists, distances to
// strongholds across land and water areas and to friendly armies, recruiting
// through hook scripts written for the test (both worked examples, source
// limits, an overflow, a way through a remembered fight, an area under fire),
// and the fight memory.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/AreaEvaluation.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXAI.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/ai/SquadFixture.h"
#include "zovm/file/CLog.h"

namespace squad_test {
namespace {

using ai_test::CallAINative;
using ai_test::TNativeArg;

// The hook scripts the recruiting asks: a squad's worth 9, 5 or 1 by its
// strength, an odd strength coming out of area 2 (which lets 250 go, 100 of
// them freely); a sent squad is locked; every remembered way is avoided.
constexpr const char* EVAL_RECRUIT =
    "// int, Squad sq, GAIKA g, int* source\n"
    "source = 0;\n"
    "if (sq.Eval() % 2 == 1) source = 2;\n"
    "if (sq.Eval() >= 300) return 9;\n"
    "if (sq.Eval() >= 200) return 5;\n"
    "return 1;\n";
constexpr const char* CALC_MAX_TAKE =
    "// int, int idPlayer, GAIKA g, int* limit\n"
    "limit = 100;\n"
    "return 250;\n";
constexpr const char* SEND_SQUAD =
    "// int, Squad sq, GAIKA g\n"
    "sq.Lock();\n"
    "return 1;\n";
constexpr const char* CHECK_MAIKA =
    "// int, int idPlayer, GAIKA src, GAIKA dst, GAIKA via\n"
    "return 0;\n";

class AreaEvaluationTest : public SquadWorldTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterAIBindings}; }

  void SetUp() override {
    SquadWorldTest::SetUp();
    if (HasFatalFailure()) return;
    globalAI.GAIKAs.resize(4);
    globalAI.GAIKAs[1].ptm = {500, 1000};
    globalAI.GAIKAs[2].ptm = {1500, 1000};
    globalAI.GAIKAs[3].ptm = {1500, 1900};
    globalAI.GAIKAs[1].adj = {2, 3};
    globalAI.GAIKAs[1].adjcount = 2;
    globalAI.GAIKAs[1].LSA = globalAI.GAIKAs[2].LSA = 1;
    globalAI.GAIKAs[3].LSA = 2;
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) players->players[p].ID = p;
  }
  void TearDown() override {
    g_Environment = nullptr;
    SetPlayerAI(0, nullptr);
    ai.reset();
    settlementBuildings.clear();
    SquadWorldTest::TearDown();
  }

  // A squad of count Footmen of the player from at, bound for dest (0:
  // none), worth eval (0: what its units are worth).
  TVXSquad& SquadOf(i32 player, TPoint at, i32 count, u16 dest = 0, i32 eval = 0) {
    TVXSquad& squad = *Army(player).AllocSquad();
    for (CVXUnit* unit : Row("Footman", player, at, count, 20)) EXPECT_TRUE(squad.AddUnit(unit->handle));
    if (dest != 0) {
      AIChangeSquadDest(squad.Id, 0, dest);
      squad.DestGAIKA = dest;
    }
    if (eval != 0) squad.Eval = eval;
    squad.Flags = 0;
    return squad;
  }
  // Every squad of the player's army but squad 0 left empty, so that the
  // next squads made take indices from 1 again.
  void EmptySquads(i32 player) {
    for (size_t i = 1; i < Army(player).Squads.size(); ++i) {
      TVXSquad& squad = *Army(player).Squads[i];
      for (THandle handle : HandlesOf(squad.Units)) (void)squad.RemoveUnit(handle);
    }
  }

  // Player 0 as a computer player; its view of area g.
  CVXAI& ComputerPlayer() {
    if (!ai) {
      ai = std::make_unique<CVXAI>(&timers->syncManager, 0, static_cast<u16>(globalAI.GAIKAs.size()));
      SetPlayerAI(0, ai.get());
    }
    return *ai;
  }
  LAIKA& View(u16 g) { return ComputerPlayer().LAIKAs[ComputerPlayer().PositionOf(g)]; }

  // A settlement of the map whose main building is of the class (made
  // once, derived from base) at a point, owned by the player (-1: none), in
  // area gaika of the analysis; answers its index.
  i32 SettlementAt(const char* className, const char* base, TPoint at, i32 owner, u16 gaika) {
    CVXScriptClass* c = classes->FindClass(className);
    if (!c) {
      if (!classes->FindClass(base)) {
        auto root = std::make_unique<CVXScriptClass>();
        root->name = base;
        classes->AddClass(std::move(root));
      }
      auto made = std::make_unique<CVXScriptClass>();
      made->name = className;
      made->parentName = base;
      c = &classes->AddClass(std::move(made));
      EXPECT_EQ(classes->ResolveParents(), nullptr);
    }
    settlementBuildings.push_back(std::make_unique<CVXBuilding>(c));
    CVXBuilding& main = *settlementBuildings.back();
    main.Pos = at;
    auto settlement = std::make_unique<CVXSettlement>();
    settlement->centralBuilding = main.handle;
    settlement->owner = owner >= 0 ? &players->players[owner] : nullptr;
    const i32 index = static_cast<i32>(map->GetSettlements().size());
    map->GetSettlements().push_back(std::move(settlement));
    globalAI.SettlementGAIKA.resize(static_cast<size_t>(index) + 1);
    globalAI.SettlementGAIKA[static_cast<size_t>(index)] = gaika;
    return index;
  }

  // The hook scripts above, compiled for every player's shared folder.
  void WriteHooks() {
    std::filesystem::create_directories("data/ai");
    for (const auto& [name, text, signature] :
         {std::tuple{"EvalRecruit.vs", EVAL_RECRUIT, "int, Squad sq, GAIKA g, int* source"},
          std::tuple{"CalcMaxTake.vs", CALC_MAX_TAKE, "int, int idPlayer, GAIKA g, int* limit"},
          std::tuple{"SendSquad.vs", SEND_SQUAD, "int, Squad sq, GAIKA g"},
          std::tuple{"CheckMAIKA.vs", CHECK_MAIKA, "int, int idPlayer, GAIKA src, GAIKA dst, GAIKA via"}}) {
      std::ofstream(std::string("data/ai/") + name) << text;
      ASSERT_TRUE(CompileAIScript((std::string("data/ai/") + name).c_str(), signature)) << name << TakeLog();
    }
  }

  std::unique_ptr<CVXAI> ai;
  std::vector<std::unique_ptr<CVXBuilding>> settlementBuildings;
};

// A script variable for the reference arguments: four ints under a handle.
class CScriptCells {
 public:
  CScriptCells() {
    memory.bytes = reinterpret_cast<u8*>(cells);
    memory.size = sizeof cells;
    HandleAllocAsync(&memory.handle, &memory);
  }
  ~CScriptCells() { HandleFree(memory.handle); }
  TNativeArg Ref(i32 i) const { return TNativeArg::Ref({memory.handle, static_cast<u16>(4 * i)}); }
  i32 cells[4] = {};

 private:
  CScriptMemory memory;
};

TEST_F(AreaEvaluationTest, SumsBySideCountStayingSquadsAndRememberEnemiesOutOfSight) {
  players->players[0].relations[2] |= RELATION_CEASE_FIRE;
  (void)SquadOf(0, {100, 100}, 2, 1, 50);             // own, staying
  (void)SquadOf(0, {1500, 100}, 1, 1, 7);             // own, coming from area 2
  (void)SquadOf(1, {100, 500}, 3, 1, 300);            // enemy, staying
  (void)SquadOf(3, {100, 700}, 2, 1, 200);            // enemy, staying
  (void)SquadOf(2, {100, 900}, 1, 0, 40);             // ally, leaving (bound nowhere)
  TVXSquad& peaceful = SquadOf(1, {300, 300}, 1, 1, 1000);
  peaceful.Flags |= SF_PEACEFUL;

  LAIKA& view = View(1);
  view.flags = 0;
  view.enemies = 900;
  ASSERT_FALSE(view.IsRevealed());
  struct TCase {
    const char* what;
    u32 mask;
    i32 idPlayer;
    u32 rel;
    i64 want;
  };
  const TCase cases[] = {
      {"staying squads of every player", AI_STAYING, 0, 1, 550},
      {"only player 1's own", AI_STAYING, 1, 1, 50},
      {"coming and staying, own", AI_COMING | AI_STAYING, 1, 1, 57},
      {"enemies out of sight: the remembered 900, not 500", AI_STAYING, 1, 4, 900},
      {"remembered enemies beside the ally who is leaving", AI_STAYING | AI_LEAVING, 1, 6, 940},
      {"no staying in the mask: nothing remembered", AI_LEAVING, 1, 4, 0},
      {"a player beyond 16 sees nobody", AI_STAYING, 17, 7, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AreaEval(1, c.mask, c.idPlayer, c.rel), c.want) << c.what;
  }
  const TAreaSides sides = AreaEvalSides(1, AI_STAYING | AI_LEAVING, 1);
  EXPECT_EQ(sides.own, 50);
  EXPECT_EQ(sides.ally, 40);
  EXPECT_EQ(sides.enemy, 900);
  // In sight again the enemies standing there count.
  view.flags = LAIKA_EXPLORED | LAIKA_REVEALED;
  ASSERT_TRUE(view.IsRevealed());
  EXPECT_EQ(AreaEval(1, AI_STAYING, 1, 4), 500);
  // Units by side: nothing remembered.
  const TAreaSides units = AreaCountSides(1, AI_STAYING, 1);
  EXPECT_EQ(units.own, 2);
  EXPECT_EQ(units.ally, 0);
  EXPECT_EQ(units.enemy, 5);
  // Units of a class, peaceful squads too; no class, nothing.
  EXPECT_EQ(AreaCountClass(1, 4, 1, "Footman"), 6);
  EXPECT_EQ(AreaCountClass(1, 4, 1, "SqThing"), 6) << "derived classes count";
  EXPECT_EQ(AreaCountClass(1, 4, 1, "Nobody"), 0);
  // Without a global AI, or past the areas: 0.
  EXPECT_EQ(AreaEval(9, AI_STAYING, 0, 1), 0);
  g_GlobalAI = nullptr;
  EXPECT_EQ(AreaEval(1, AI_STAYING, 0, 1), 0);
  EXPECT_EQ(AreaEvalSides(1, AI_STAYING, 1).enemy, 0);
  g_GlobalAI = &globalAI;
}

TEST_F(AreaEvaluationTest, NeighboursAddTheirSidesAndSkipStrongholdsAndTents) {
  (void)SquadOf(1, {1500, 500}, 1, 2, 120);  // enemy staying in 2
  (void)SquadOf(0, {1200, 300}, 1, 2, 30);   // own staying in 2
  View(2).flags = LAIKA_EXPLORED | LAIKA_REVEALED;
  View(3).flags = 0;
  View(3).enemies = 400;
  // Area 3 holds no squad: out of sight, its remembered 400 count.
  TAreaSides all = AreaEvalNeighbours(1, AI_STAYING, 1, false);
  EXPECT_EQ(all.own, 30);
  EXPECT_EQ(all.enemy, 520);
  TAreaSides revealed = AreaEvalNeighbours(1, AI_STAYING, 1, true);
  EXPECT_EQ(revealed.enemy, 120) << "area 3 is not revealed";
  // A stronghold in area 2 and a tent camp in area 3 take both out.
  globalAI.GAIKAs[2].settlement = SettlementAt("Hall", "BaseTownhall", {1500, 600}, 1, 2);
  globalAI.GAIKAs[3].settlement = SettlementAt("Camp", "TTent", {1500, 1900}, 1, 3);
  all = AreaEvalNeighbours(1, AI_STAYING, 1, false);
  EXPECT_EQ(all.own + all.ally + all.enemy, 0);
}

TEST_F(AreaEvaluationTest, ListsTheAreasSquadsAndReplacesTheVariablesList) {
  const TVXSquad& own = SquadOf(0, {100, 100}, 1, 1);
  const TVXSquad& enemy = SquadOf(1, {100, 500}, 1, 1);
  CScriptCells cells;
  const auto inUse = [] {
    i32 n = 0;
    for (i32 i = 0; i < SQUAD_LIST_POOL_SIZE; ++i) n += SquadListGet(i)->InUse() ? 1 : 0;
    return n;
  };
  cells.cells[0] = SquadListAlloc();
  const i32 before = inUse();
  (void)CallAINative("GAIKA::GetSquads", {1, cells.Ref(0)});
  EXPECT_EQ(inUse(), before) << "the variable's old list is given back";
  const TSquadListSlot* all = SquadListGet(cells.cells[0]);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(std::vector<u32>(all->squads->begin(), all->squads->end()), (std::vector<u32>{own.Id, enemy.Id}));
  struct TCase {
    const char* what;
    std::vector<TNativeArg> args;
    std::vector<u32> want;
  };
  const TCase cases[] = {
      {"mask 0: no list", {1, cells.Ref(1), 0}, {}},
      {"staying, any player", {1, cells.Ref(1), 4}, {own.Id, enemy.Id}},
      {"staying, player 2's own", {1, cells.Ref(1), 4, 2}, {enemy.Id}},
      {"enemies of player 1", {1, cells.Ref(1), 7, 1, 4}, {enemy.Id}},
      {"allies of player 1: none", {1, cells.Ref(1), 7, 1, 2}, {}},
      {"an area past the table", {99, cells.Ref(1), 7}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    cells.cells[1] = SquadListAlloc();
    (void)CallAINative("GAIKA::GetSquads", c.args);
    const TSquadListSlot* slot = SquadListGet(cells.cells[1]);
    if (c.want.empty()) {
      EXPECT_EQ(cells.cells[1], SQUAD_LIST_NONE);
    } else {
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(std::vector<u32>(slot->squads->begin(), slot->squads->end()), c.want);
      SquadListFree(cells.cells[1]);
    }
  }
  SquadListFree(cells.cells[0]);
  // An area that never had squads has no list at all.
  (void)CallAINative("GAIKA::GetSquads", {3, cells.Ref(0)});
  EXPECT_EQ(cells.cells[0], SQUAD_LIST_NONE);
}

TEST_F(AreaEvaluationTest, DistancesToStrongholdsDoubleAcrossWaterAndArmiesMustBeStrongAndFriendly) {
  players->players[0].relations[2] |= RELATION_CEASE_FIRE;
  // Area 1's centre is (500, 1000). A stronghold of the enemy 1000 away on
  // another land area (area 3, LSA 2), one of player 3 600 away on the same,
  // the player's own 300 away, and a village that is no stronghold.
  (void)SettlementAt("Hall", "BaseTownhall", {1500, 1000}, 1, 3);
  const i32 second = SettlementAt("Hall", "BaseTownhall", {1100, 1000}, 3, 2);
  (void)SettlementAt("Hall", "BaseTownhall", {500, 700}, 0, 1);
  (void)SettlementAt("Farm", "BaseVillage", {500, 1010}, 1, 1);
  const TAreaSides d = AreaDistToPlayers(1, 1);
  EXPECT_EQ(d.own, 300);
  EXPECT_EQ(d.ally, -1);
  EXPECT_EQ(d.enemy, 600) << "2000 across the water loses to 600";
  const TAreaSides fromFour = AreaDistToPlayers(1, 4);
  EXPECT_EQ(fromFour.own, 600);
  EXPECT_EQ(fromFour.enemy, 300);
  // An unknown area for a stronghold doubles too.
  globalAI.SettlementGAIKA[static_cast<size_t>(second)] = 0;
  EXPECT_EQ(AreaDistToPlayers(1, 1).enemy, 1200);
  EXPECT_EQ(AreaDistToPlayers(1, 0).enemy, -1) << "no player names no side";
  EXPECT_EQ(AreaDistToPlayers(99, 1).own, -1);

  // Armies: above 4000, not an enemy, measured to the leader.
  (void)SquadOf(0, {500, 1500}, 1, 0, 4000);   // own, not above 4000
  (void)SquadOf(1, {500, 1100}, 1, 0, 9000);   // enemy
  (void)SquadOf(2, {500, 1700}, 1, 0, 4001);   // ally, 700 away
  EXPECT_EQ(AreaDistToArmies(1, 1), 700);
  EXPECT_EQ(AreaDistToArmies(1, 2), 100) << "player 2 counts its own";
  EXPECT_EQ(AreaDistToArmies(1, 17), 100) << "beyond 16 nobody is hostile";
  EXPECT_EQ(AreaDistToArmies(1, 0), AREA_NO_ARMY);
  EXPECT_EQ(AreaDistToArmies(1, 4), AREA_NO_ARMY) << "player 4 has only enemies";
  EXPECT_EQ(CallAINative("GAIKA::GetDistToArmies", {99, 1}), AREA_NO_ARMY);
}

TEST_F(AreaEvaluationTest, PresenceHoldersAndApproachingSquads) {
  // Area 1 with an enemy settlement.
  globalAI.GAIKAs[1].settlement = SettlementAt("Hall", "BaseTownhall", {400, 1000}, 1, 1);
  EXPECT_FALSE(AreaMilitaryPresence(1, 1));
  EXPECT_TRUE(AreaAllEnemiesInHolder(1, 1)) << "no enemy force at all";
  TVXSquad& peaceful = SquadOf(0, {100, 100}, 1, 1);
  peaceful.Flags |= SF_PEACEFUL;
  EXPECT_FALSE(AreaMilitaryPresence(1, 1)) << "a peaceful squad is no presence";
  (void)SquadOf(0, {200, 100}, 1);
  EXPECT_TRUE(AreaMilitaryPresence(1, 1));
  EXPECT_FALSE(AreaMilitaryPresence(1, 0));
  EXPECT_FALSE(AreaMilitaryPresence(1, 17));
  TVXSquad& enemy = SquadOf(1, {100, 500}, 2, 1);
  EXPECT_FALSE(AreaAllEnemiesInHolder(1, 1));
  // The settlement's owner granting the ally bit: false whatever stands there.
  players->players[1].relations[0] |= RELATION_CEASE_FIRE;
  EXPECT_FALSE(AreaAllEnemiesInHolder(1, 1));
  players->players[1].relations[0] &= ~RELATION_CEASE_FIRE;
  enemy.GetLeader()->holder = 1;
  EXPECT_TRUE(AreaAllEnemiesInHolder(1, 1)) << "the enemy's leader sits in a holder";
  enemy.GetLeader()->holder = HANDLE_NONE;
  EXPECT_FALSE(AreaAllEnemiesInHolder(2, 1)) << "no settlement";

  // Approaching: the player's squads bound for area 1 from elsewhere, the
  // leader nearer than the range to the settlement (400, 1000).
  (void)SquadOf(2, {1100, 1000}, 1, 1, 70);   // another player's
  (void)SquadOf(2, {1200, 1000}, 1, 1, 80);
  EXPECT_EQ(AreaApproaching(1, 3, 801), 80 + 70);
  EXPECT_EQ(AreaApproaching(1, 3, 800), 70) << "exactly the range is not nearer";
  EXPECT_EQ(AreaApproaching(1, 1, 5000), 0) << "player 1's squads stand in the area";
  EXPECT_EQ(AreaApproaching(1, 17, 5000), 0);
}

TEST_F(AreaEvaluationTest, RecruitingSendsTheBestSquadsWithinLimitsAndAvoidsRememberedFights) {
  WriteHooks();
  ComputerPlayer();
  struct TSquadSpec {
    i32 eval;
    TPoint at;
  };
  constexpr TPoint IN_ONE{100, 100};
  constexpr TPoint IN_TWO{1500, 100};
  struct TCase {
    const char* what;
    std::vector<TSquadSpec> squads;
    i32 nMin, nMax, avail;
    bool fight;        // a fight remembered on the way from area 2 to 1
    bool underFire;    // area 1 named under fire for player 1
    i64 want;
    i32 wantAvail;
    std::vector<i32> sent;  // the strengths sent
  };
  const TCase cases[] = {
      {"the first pass stops at nMax", {{300, IN_ONE}, {200, IN_ONE}, {100, IN_ONE}}, 250, 400, 1000, false, false,
       500, 500, {300, 200}},
      {"too little available: nothing, avail kept", {{300, IN_ONE}, {200, IN_ONE}, {100, IN_ONE}}, 200, 400, 100,
       false, false, 0, 100, {}},
      {"the second pass reaches nMin", {{300, IN_ONE}, {200, IN_ONE}, {100, IN_ONE}}, 450, 250, 1000, false, false,
       500, 500, {300, 200}},
      {"a source's limit: 301 is too much for it; 201 goes second", {{301, IN_ONE}, {201, IN_ONE}, {100, IN_ONE}},
       250, 1000, 1000, false, false, 301, 699, {201, 100}},
      {"an overflow: the second of one source stays", {{201, IN_ONE}, {151, IN_ONE}}, 200, 1000, 1000, false, false,
       201, 799, {201}},
      {"a remembered fight keeps the squad of area 2", {{300, IN_TWO}, {200, IN_ONE}, {100, IN_ONE}}, 250, 400, 1000,
       true, false, 300, 700, {200, 100}},
      {"without it nMin cannot be reached", {{300, IN_TWO}, {200, IN_ONE}, {100, IN_ONE}}, 350, 400, 1000, true,
       false, 0, 1000, {}},
      {"under fire the way is taken", {{300, IN_TWO}, {200, IN_ONE}, {100, IN_ONE}}, 250, 400, 1000, true, true, 500,
       500, {300, 200}},
      {"avail never goes below 0", {{300, IN_ONE}}, 100, 100, 200, false, false, 300, 0, {300}},
  };
  CVXEnvironment environment;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EmptySquads(0);
    std::vector<TVXSquad*> squads;
    for (const TSquadSpec& s : c.squads) squads.push_back(&SquadOf(0, s.at, 1, 0, s.eval));
    globalAI.MAIKAs.clear();
    if (c.fight) AreaSetFightMemory(2, 1, 3);
    g_Environment = c.underFire ? &environment : nullptr;
    environment.WriteIntS(EnvPlayerKey("", 1, "AssUnderFireGaika"), 1);
    i32 avail = c.avail;
    EXPECT_EQ(AreaRecruit(1, 1, c.nMin, c.nMax, avail), c.want);
    EXPECT_EQ(avail, c.wantAvail);
    std::vector<i32> sent;
    for (const TVXSquad* squad : squads) {
      if (squad->IsLocked()) sent.push_back(squad->Eval);
    }
    EXPECT_EQ(sent, c.sent);
  }
  // A player without an AI recruits nothing; nor one outside 1..16.
  (void)SquadOf(1, IN_ONE, 1, 0, 300);
  i32 avail = 1000;
  EXPECT_EQ(AreaRecruit(1, 2, 0, 10, avail), 0);
  EXPECT_EQ(AreaRecruit(1, 17, 0, 10, avail), 0);
  EXPECT_EQ(avail, 1000);
  // Through the script function the variable is lowered.
  EmptySquads(0);
  (void)SquadOf(0, IN_ONE, 1, 0, 300);
  CScriptCells cells;
  cells.cells[0] = 1000;
  EXPECT_EQ(CallAINative("GAIKA::Recruit", {1, 1, 100, 100, cells.Ref(0)}), 300);
  EXPECT_EQ(cells.cells[0], 700);
}

TEST_F(AreaEvaluationTest, TheFightMemoryTakesThreeDifferentAreasAndListsByFightArea) {
  struct TCase {
    i32 src, dst, via;
    bool kept;
  };
  for (const TCase& c : {TCase{3, 3, 5, false}, TCase{0, 2, 5, false}, TCase{1, 2, 2, false}, TCase{1, 2, 5, true},
                         TCase{4, 6, 5, true}, TCase{1, 6, 7, true}}) {
    const size_t before = globalAI.MAIKAs.size();
    AreaSetFightMemory(c.src, c.dst, c.via);
    EXPECT_EQ(globalAI.MAIKAs.size() > before, c.kept) << c.src << " " << c.dst << " " << c.via;
  }
  // The second argument is the fight area, the third the destination.
  EXPECT_EQ(AreaFightMemoryText(0, 5, 0), "\r\n MAIKA(0,5,0):\r\n   4 -> 5 -> 6\r\n   1 -> 5 -> 2\r\n Count: 2");
  EXPECT_EQ(AreaFightMemoryText(0, 0, 6), "\r\n MAIKA(0,0,6):\r\n   1 -> 7 -> 6\r\n   4 -> 5 -> 6\r\n Count: 2");
  EXPECT_EQ(AreaFightMemoryText(9, 0, 0), "\r\n MAIKA(9,0,0):\r\n Count: 0");
  // The script function writes it to the debug log.
  (void)TakeLog();
  (void)CallAINative("DumpMAIKA", {1, 0, 0});
  EXPECT_NE(TakeLog().find("1 -> 7 -> 6"), std::string::npos);
  g_GlobalAI = nullptr;
  AreaSetFightMemory(1, 2, 5);
  g_GlobalAI = &globalAI;
  EXPECT_EQ(globalAI.MAIKAs.size(), 3u);
}

}  // namespace
}  // namespace squad_test
