// The AI's shared routines: the squad list pool (allocation, holders, its
// saved form), the area read-outs and the route search across land and
// water areas with the ship search it leans on.

#include "game/ai/AIShared.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/objects/CVXUnit.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/SeamScopes.h"

namespace {

// Exercises the AI's shared free functions, which work on global state: the pool of squad lists,
// the registry of script classes, the script machine and the global AI with its LSAs. The fixtures
// put that state into a known form before a test and clear it afterwards, so the tests do not
// depend on their order. List tests go from allocation through holders to the saved bytes and
// back. Route tests build a tiny graph of LSAs, register ships in it and look at both the route
// and the ship need that a failed search leaves behind.
class SquadListPoolTest : public ::testing::Test {
 protected:
  // The pool outlives a test, and the tests below count on the first allocation giving index 0.
  void SetUp() override { ResetSquadLists(); }
  void TearDown() override { ResetSquadLists(); }
};

TEST_F(SquadListPoolTest, RefusesThe1025thListAndReusesAFreedSlot) {
  // Slots are handed out from the lowest index upwards, which later tests use to know where a list
  // lies in the saved bytes.
  for (i32 i = 0; i < SQUAD_LIST_POOL_SIZE; ++i) ASSERT_EQ(SquadListAlloc(), i);
  // A full pool answers with a marker value and does not grow.
  EXPECT_EQ(SquadListAlloc(), SQUAD_LIST_NONE);
  // Indexes outside the pool change nothing.
  for (i32 index : {-1, SQUAD_LIST_POOL_SIZE, INT_MIN, INT_MAX}) {
    SquadListFree(index);
    SquadListAdd(index, 1);
    EXPECT_EQ(SquadListGet(index), nullptr) << index;
  }
  // Still full, so none of the frees with a foreign index released a real slot.
  EXPECT_EQ(SquadListAlloc(), SQUAD_LIST_NONE);
  SquadListFree(7);
  // Slot 7 is the only free one, so the allocation has to search the pool and cannot simply count
  // on.
  EXPECT_EQ(SquadListAlloc(), 7);
}

TEST_F(SquadListPoolTest, ASlotGoesWithItsLastHolder) {
  // Allocation itself counts as the first holder: after one retain it takes two frees to release
  // the slot.
  const i32 index = SquadListAlloc();
  SquadListAdd(index, 0x10);
  SquadListRetain(index);  // a copy of the value
  SquadListFree(index);    // one copy destroyed: the other still reads the list
  // Asserted because the next line reads the list that a released slot no longer has.
  ASSERT_TRUE(SquadListGet(index)->InUse());
  EXPECT_EQ(SquadListGet(index)->Size(), 1u);
  SquadListFree(index);
  EXPECT_FALSE(SquadListGet(index)->InUse());
  // The last free also gives up the deque itself, so a slot that is not in use has a null pointer
  // here.
  EXPECT_EQ(SquadListGet(index)->squads, nullptr);
  // Freeing a free slot again, or retaining it, does not bring it back.
  SquadListFree(index);
  SquadListRetain(index);
  EXPECT_FALSE(SquadListGet(index)->InUse());
  SquadListAdd(index, 0x20);
  // The add was ignored and did not create a deque. Size answers 0 for a slot without one.
  EXPECT_EQ(SquadListGet(index)->Size(), 0u);
}

// Saving and loading go through the same PersistSquadLists, and the stream's direction decides
// which it is. The order of the fields therefore cannot differ between the two.
Bytes SavePool() {
  return PersistSave([](CVXPersistStream& s) { PersistSquadLists(s); });
}
TErrorId LoadPool(const Bytes& bytes) {
  // Null means success, and a damaged save gives an error id.
  return PersistLoad(bytes, [](CVXPersistStream& s) { PersistSquadLists(s); });
}

// Three slots cover the forms a saved slot can have: free, in use but empty, and in use with words
// and a cursor.
TEST_F(SquadListPoolTest, SavedListsResumeAtTheirCursorWithSixteenBitWords) {
  const i32 first = SquadListAlloc();
  const i32 empty = SquadListAlloc();
  const i32 walked = SquadListAlloc();
  // 0x12345 does not fit in 16 bits. It is saved as 0x2345, the bytes 45 23 in the golden data,
  // while the other words keep their value.
  for (u32 word : {0x10u, 0x12345u, 0x21u, 0x33u}) SquadListAdd(walked, word);
  SquadListGet(walked)->cursor = 2;  // on the third squad
  // The second holder makes the first field of the slot 2, so that field is a count of holders and
  // not just a flag.
  SquadListRetain(walked);
  SquadListFree(first);
  const Bytes saved = SavePool();
  // Golden: the bytes of the first slots ("valid", "count", words, "index").
  const Bytes head(saved.begin(), saved.begin() + 38);
  // The 38 bytes are 8 for slot 0, 8 for slot 1, 20 for slot 2 (8 of header, 4 words of 2 bytes, 4
  // of cursor) and the first 2 of slot 3. A cursor is written only after words.
  const Bytes want = {0, 0, 0, 0, 0, 0, 0, 0,                          // slot 0: free, no words
                      1, 0, 0, 0, 0, 0, 0, 0,                          // slot 1: in use, no words, no cursor
                      2, 0, 0, 0, 4, 0, 0, 0,                          // slot 2: two holders, four words
                      0x10, 0, 0x45, 0x23, 0x21, 0, 0x33, 0, 2, 0, 0, 0,  // the words, the cursor
                      0, 0};
  EXPECT_EQ(head, want);
  // Emptying the pool first makes sure that what is checked below came from the bytes.
  ResetSquadLists();
  ASSERT_EQ(LoadPool(saved), nullptr);
  const TSquadListSlot* slot = SquadListGet(walked);
  ASSERT_TRUE(slot->InUse());
  EXPECT_EQ(slot->holders, 2u);
  EXPECT_EQ(*slot->squads, (std::deque<u32>{0x10, 0x2345, 0x21, 0x33}));
  EXPECT_EQ(slot->cursor, 2u);
  EXPECT_TRUE(SquadListGet(empty)->InUse());
  EXPECT_FALSE(SquadListGet(first)->InUse());
  // The words were already cut to 16 bits by the first save, so a second save must give the same
  // bytes throughout.
  EXPECT_EQ(SavePool(), saved);
}

TEST_F(SquadListPoolTest, ADamagedSaveIsRefusedOrHeldInBounds) {
  // This is slot 0, which fixes the offsets used below: holders at 0, count at 4, the single word
  // at 8 and the cursor at 10.
  const i32 index = SquadListAlloc();
  SquadListAdd(index, 0x10);
  Bytes saved = SavePool();
  {
    // A count past the bytes that follow.
    Bytes huge = saved;
    // Together with the two lines below this makes the count 0x00FFFFFF, about 16.7 million words,
    // far more than the save holds.
    huge[4] = 0xFF;
    huge[5] = 0xFF;
    huge[6] = 0xFF;
    EXPECT_NE(LoadPool(huge), nullptr);
  }
  // A cursor past the end stands at the end.
  saved[10] = 9;
  // Clears whatever the refused load may have left, so that only the second load is judged.
  ResetSquadLists();
  ASSERT_EQ(LoadPool(saved), nullptr);
  // The saved 9 is cut to the list's size of 1, which is the end position and so leaves the list
  // not open.
  EXPECT_EQ(SquadListGet(index)->cursor, 1u);
  EXPECT_FALSE(SquadListGet(index)->IsOpen());
}

// ---- kind tests

class KindTest : public ::testing::Test {
 protected:
  // Objects made by the tests register handles, so the table starts empty, and the kind tests look
  // up classes through the global registry.
  void SetUp() override {
    HandleTableReset();
    g_SCRegistry = &first;
  }
  void TearDown() override {
    // The registries are members of the fixture and die after this, so the global pointer must let
    // go of them first.
    g_SCRegistry = nullptr;
    HandleTableReset();
  }
  // Stores the parent only as a name. The link is made by ResolveParents, so a child may be added
  // before its parent. The registry owns the class, and the reference stays usable for building
  // objects.
  static CVXScriptClass& Add(CVXSCRegistry& registry, const char* name, const char* parent = "") {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->parentName = parent;
    return registry.AddClass(std::move(c));
  }

  CVXSCRegistry first;
  CVXSCRegistry second;
};

TEST_F(KindTest, ClassesAndTheirDescendantsAnswerTrue) {
  // "IBarracks" does not exist yet at this point, which is fine until the parents are resolved
  // below.
  CVXScriptClass& camp = Add(first, "Camp", "IBarracks");
  Add(first, "IBarracks");
  CVXScriptClass& sheep = Add(first, "Sheep", "Animal");
  Add(first, "Animal");
  CVXScriptClass& soldier = Add(first, "Soldier");
  CVXScriptClass& hall = Add(first, "Hall", "BaseTownhall");
  Add(first, "BaseTownhall");
  ASSERT_EQ(first.ResolveParents(), nullptr);
  CVXBuilding barracks(&camp);
  CVXBuilding townHall(&hall);
  CVXUnit animal(&sheep);
  CVXUnit fighter(&soldier);
  CVXUnit classless(nullptr);
  CVXSettlement town;
  // A settlement has no kind of its own in these tests: the answer comes from the class of its
  // central building, found through the handle.
  town.centralBuilding = townHall.handle;
  CVXSettlement empty;
  struct Case {
    const char* name;
    bool got, want;
  };
  // The kind tests run while this array is being filled, and the loop below only compares their
  // stored answers.
  const Case cases[] = {
      {"a class derived from a barrack", IsBarracks(&barracks), true},
      {"a hall is no barrack", IsBarracks(&townHall), false},
      {"no building", IsBarracks(nullptr), false},
      {"a derived animal", IsPeacefulOrAnimal(&animal), true},
      {"a soldier", IsPeacefulOrAnimal(&fighter), false},
      {"a unit without class", IsPeacefulOrAnimal(&classless), false},
      {"the town's main building", IsBaseTownhall(&town), true},
      {"a town hall is no village", IsBaseVillage(&town), false},
      {"no class of that name: false", IsOutpost(&town), false},
      {"a settlement without main building", IsBaseTownhall(&empty), false},
      {"no settlement", IsBaseShipyard(nullptr), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The kind tests remember the class records they looked up. This test changes the registry under
// them and then adds a class that was missing, and in both cases the remembered answer must not
// win.
TEST_F(KindTest, TheCacheFollowsAnotherRegistryAndAClassAddedLater) {
  CVXScriptClass& oldCamp = Add(first, "Barrack");
  CVXBuilding before(&oldCamp);
  // Fills the cache from the first registry. The name here is "Barrack", while the test above used
  // "IBarracks", and both count as barracks.
  EXPECT_TRUE(IsBarracks(&before));
  EXPECT_FALSE(IsPeacefulOrAnimal(nullptr));
  // Another registry (a new game's classes): its own records count.
  CVXScriptClass& newCamp = Add(second, "Barrack");
  CVXScriptClass& cow = Add(second, "Cow");
  g_SCRegistry = &second;
  CVXBuilding after(&newCamp);
  CVXUnit unit(&cow);
  EXPECT_TRUE(IsBarracks(&after));
  // Both classes are called "Barrack", but this one belongs to the first registry. Records are
  // compared, not names.
  EXPECT_FALSE(IsBarracks(&before));
  EXPECT_FALSE(IsPeacefulOrAnimal(&unit));
  // "Animal" was absent: it is looked up again once it exists.
  Add(second, "Animal");
  // Setting the name is not enough, so the parents are resolved again before the unit can count as
  // an animal.
  cow.parentName = "Animal";
  ASSERT_EQ(second.ResolveParents(), nullptr);
  EXPECT_TRUE(IsPeacefulOrAnimal(&unit));
}

// ---- command verifier

class CmdVerifierTest : public ai_test::AITest {
 protected:
  // Returns an owned block, or null after reporting the compiler's message. That report does not
  // stop the test, so callers have to check the result themselves.
  static TScriptBlockPtr Compile(const char* text, const char* signature) {
    TScriptBlockPtr block(ScriptCompile(text, signature, nullptr));
    const CScriptCompiler* compiler = CScriptCompiler::From(g_ScriptVM);
    if (!block && compiler) ADD_FAILURE() << compiler->GetMessage();
    return block;
  }
};

// When a command has both verifiers, only the research verifier's answer counts.
TEST_F(CmdVerifierTest, TheResearchVerifierDecidesBeforeTheGroupVerifier) {
  TVXCmdInfo plain;
  TVXCmdInfo grouped;
  grouped.compiledGroupVerifier = Compile("reasonText = \"busy\";\nreturn false;", CMD_GROUP_VERIFIER_SIGNATURE);
  TVXCmdInfo researched;
  // The script compares with 3, yet the case that passes uses player 2: the verifier is given the
  // player's index plus one. Player 0 arrives as 1 and is refused.
  researched.compiledResearchVerifier =
      Compile("reasonText = \"not yet\";\nreturn player == 3;", CMD_RESEARCH_VERIFIER_SIGNATURE);
  // Refuses whatever it is given, so the case that lets player 2 through would fail if this
  // verifier were asked as well.
  researched.compiledGroupVerifier = Compile("return false;", CMD_GROUP_VERIFIER_SIGNATURE);
  ASSERT_TRUE(grouped.compiledGroupVerifier && researched.compiledResearchVerifier && researched.compiledGroupVerifier);
  const THandle objects[] = {1, 2};
  struct Case {
    const char* name;
    // A reference, because the command owns its compiled blocks and the cases only need to look at
    // it.
    const TVXCmdInfo& command;
    i32 player;
    bool want;
    const char* reason;
  };
  const Case cases[] = {
      {"no verifier", plain, 0, true, ""},
      {"the group verifier refuses", grouped, 0, false, "busy"},
      {"the research verifier lets the player through", researched, 2, true, ""},
      {"and refuses another", researched, 0, false, "not yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(RunCmdVerifierForAI(c.command, objects, c.player, reason), c.want);
    // The research script sets its reason before it decides, so the empty reason wanted for player
    // 2 shows that the text is passed on only with a refusal.
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_EQ(g_CurrentCmdParam, "");
}

// ---- areas, ships and routes

// Players with cease fires where a case wants them.
struct TAIPlayers : IVXGamePlayers {
  CVXPlayer records[PLAYER_COUNT];
  CVXPlayer* PlayerOfIndex(i32 index) override {
    // Indexes outside the table give null, as in the case with player 16 further down.
    return index >= 0 && index < PLAYER_COUNT ? &records[index] : nullptr;
  }
};

// LSA 1 land, 2 water (between 1 and 3), 3 land, 4 water off 1 only, 5 land
// that no water reaches.
class LSARouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    ai = std::make_unique<CVXGlobalAI>();
    // Position 0 is a blank entry, so that the numbers used in the tests are also the indexes into
    // the table.
    const u32 types[] = {LSA_BLANK, LSA_LAND, LSA_WATER, LSA_LAND, LSA_WATER, LSA_LAND};
    // Neighbours are listed from both sides, as in LSA 1 with {2, 4} and LSA 2 with {1, 3}. The
    // route is walked back through these lists, so one-sided entries break it.
    const std::vector<u16> adj[] = {{}, {2, 4}, {1, 3}, {2}, {1}, {}};
    for (u32 i = 0; i < std::size(types); ++i) {
      TVXLSA lsa;
      lsa.type = types[i];
      lsa.adj = adj[i];
      lsa.adjcount = static_cast<u16>(adj[i].size());
      ai->LSAs.push_back(std::move(lsa));
    }
    g_GlobalAI = ai.get();
  }
  void TearDown() override {
    // The global pointer is cleared before the AI it points to is destroyed, and the handle table
    // goes last, after the objects registered in it.
    g_GlobalAI = nullptr;
    ships.clear();
    ai.reset();
    HandleTableReset();
  }

  // A living, idle ship of a player registered in a water LSA.
  CVXShip& AddShip(u32 lsa, i32 player) {
    // Ships are held by pointer so that the returned reference stays valid when the vector grows.
    ships.push_back(std::make_unique<CVXShip>(nullptr, THandleKind::SYNC));
    CVXShip& ship = *ships.back();
    ship.health = 100;
    // The owner is one bit of the flags: player 3 sets 1 << 3 = 8.
    ship.dwFlags |= 1u << player;
    ai->GetShips(lsa)->Add(ship.handle);
    // The count is kept apart from the list of handles, so a ship has to be entered in both.
    ai->LSAs[lsa].shipcount[player] += 1;
    return ship;
  }

  std::unique_ptr<CVXGlobalAI> ai;
  std::vector<std::unique_ptr<CVXShip>> ships;
  TServiceScope<IVXGamePlayers, TAIPlayers> players{g_GamePlayers};
};

TEST_F(LSARouteTest, RoutesCrossWaterOnlyWhereAShipIsFree) {
  AddShip(2, 3);  // another player's ship does not carry player 0
  struct Case {
    const char* name;
    u16 from, to;
    bool shipOfPlayer;
    // The number of LSAs on the route with both ends included, so 1 to 3 over 2 gives 3 and an LSA
    // to itself gives 1. 0 means no route.
    i32 want;
    std::deque<u16> route;
    u16 needRises;  // the water LSA whose need for player 0 rises, 0 none
  };
  const Case cases[] = {
      {"an LSA to itself", 3, 3, false, 1, {3}, 0},
      {"land to water", 1, 2, false, 0, {}, 0},
      {"land, water, land without a free ship", 1, 3, false, 0, {}, 2},
      {"land, water, land with an idle ship", 1, 3, true, 3, {1, 2, 3}, 0},
      {"and back", 3, 1, true, 3, {3, 2, 1}, 0},
      {"land no water reaches: the nearest shipless water learns", 1, 5, true, 0, {}, 4},
      {"an LSA outside the table", 1, 99, true, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ship stays for the cases that follow, so those that want no free ship have to come first
    // in the table.
    if (c.shipOfPlayer && ai->LSAs[2].shipcount[0] == 0) AddShip(2, 0);
    for (TVXLSA& lsa : ai->LSAs) lsa.shipneed[0] = 0;
    // Filled with foreign numbers to show that the search clears an old route even when it finds
    // none.
    std::deque<u16> route{7, 7};
    EXPECT_EQ(FindLSARoute(c.from, c.to, 0, "", -1, -1, &route), c.want);
    EXPECT_EQ(route, c.route);
    // The route is optional, and leaving it out must not change the result.
    EXPECT_EQ(FindLSARoute(c.from, c.to, 0, "", -1, -1), c.want);
    // Each of the two failed searches raised the need once.
    for (u16 l = 0; l < ai->LSAs.size(); ++l) EXPECT_EQ(ai->LSAs[l].shipneed[0], c.needRises && l == c.needRises ? 2 : 0) << l;
  }
}

TEST_F(LSARouteTest, DeadShipsLeaveTheListAndDamagedAdjacencyEndsTheWalk) {
  CVXShip& dead = AddShip(2, 0);
  dead.health = 0;
  CVXShip& living = AddShip(2, 0);
  // Looking for a ship also tidies the list: the dead one, registered first, is passed over and
  // its handle removed.
  EXPECT_EQ(FindBoardingShip(2, "", -1, -1, 0), &living);
  EXPECT_FALSE(ai->GetShips(2)->Contains(dead.handle));
  EXPECT_EQ(ai->GetShips(2)->handles.size(), 1u);
  EXPECT_EQ(FindBoardingShip(2, "", -1, -1, 1), nullptr);
  EXPECT_EQ(FindBoardingShip(77, "", -1, -1, 0), nullptr);
  // One-sided adjacency (a damaged table): the walk back finds no step.
  ai->LSAs[3].adj = {9};
  // LSA 2 still lists 3, so the search gets there, but 3 no longer lists 2. The result is 0 and
  // not a partial route.
  EXPECT_EQ(FindLSARoute(1, 3, 0, "", -1, -1), 0);
  // Self-loops and foreign indexes do not send the search in circles.
  ai->LSAs[3].adj = {3, 2, 500};
  ai->LSAs[2].adj = {2, 1, 3, 600};
  // The entries for the LSA itself and for 500 and 600 are passed over, and the route through LSA
  // 2 is found as before.
  EXPECT_EQ(FindLSARoute(1, 3, 0, "", -1, -1), 3);
}

TEST_F(LSARouteTest, ShipCountsByRelationAreClamped) {
  // Players 1 and 2 become allies of player 0, while 3 and 4 keep their initial relation and count
  // as enemies.
  players.impl.records[0].relations[1] = RELATION_CEASE_FIRE;
  players.impl.records[0].relations[2] = RELATION_CEASE_FIRE;
  TVXLSA& water = ai->LSAs[2];
  water.shipcount[0] = 5;
  // Two allies at INT_MAX would overflow a plain i32 sum, and the two enemies at INT_MIN would do
  // so downwards. The totals have to stop at the limits.
  water.shipcount[1] = INT_MAX;
  water.shipcount[2] = INT_MAX;
  water.shipcount[3] = INT_MIN;
  water.shipcount[4] = INT_MIN;
  water.shipneed[0] = 6;
  struct Case {
    const char* name;
    i32 got, want;
  };
  const Case cases[] = {
      {"own ships", GetLSAShipCount(0, 2), 5},
      {"need", GetShipNeed(0, 2), 6},
      {"allies held at the top", GetAlliedShipCount(0, 2), INT_MAX},
      {"enemies held at the bottom", GetEnemyShipCount(0, 2), INT_MIN},
      {"a player outside 0..15", GetAlliedShipCount(16, 2), 0},
      {"an LSA outside the table", GetLSAShipCount(0, 60), 0},
      {"GAIKA 0 has no LSA", GetGAIKALSA(0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
