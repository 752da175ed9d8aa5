// The SquadList script type and its functions: walking a list with its
// cursor, size and strength of an open list, locks, adding to a variable,
// copies that share their slot, and the selection of the local player.

#include "game/ai/SquadListNatives.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <vector>

#include "engine/render/LocalPlayer.h"
#include "game/ai/AIHooks.h"
#include "game/ai/AIRunners.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXShip.h"
#include "game/modes/UserInput.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/support/SeamScopes.h"

namespace ai_test {
namespace {

// Squads of player 3 (index 2): their words are 0x02, 0x12, 0x22, ...
constexpr i32 LIST_PLAYER = 2;
constexpr u32 Word(i32 index) { return static_cast<u32>(LIST_PLAYER | (index << 4)); }

class SquadListNativesTest : public AITest {
 protected:
  const char* Fixture() const override { return "runners"; }
  void SetUp() override {
    AITest::SetUp();
    ResetSquadLists();
    auto army = std::make_unique<CVXArmy>();
    for (i32 eval : {100, 250, 0}) {
      auto squad = std::make_unique<TVXSquad>();
      squad->Eval = eval;
      squad->Id = static_cast<u16>(Word(static_cast<i32>(army->Squads.size())));
      army->Squads.push_back(std::move(squad));
    }
    players.impl.records[LIST_PLAYER].army = std::move(army);
  }
  void TearDown() override {
    ResetSquadLists();
    for (CVXPlayer& p : players.impl.records) p.army.reset();
    AITest::TearDown();
  }
  TVXSquad& Squad(i32 index) { return *GetPlayerSquad(LIST_PLAYER, static_cast<u32>(index)); }

  TServiceScope<IVXGamePlayers, TAIPlayerRecords> players{g_GamePlayers};

  // A list function called with a copy of the variable's value, as a script
  // passes it (the copy is one more holder, which the call drops).
  i32 Call(const char* name, i32 list, std::vector<TNativeArg> more = {}) {
    SquadListRetain(list);
    std::vector<TNativeArg> args{list};
    args.insert(args.end(), more.begin(), more.end());
    return CallAINative(name, args);
  }
  void Add(CAIScriptCell& variable, u32 word) {
    (void)CallAINative("SquadList::Add", {TNativeArg::Ref(variable.Ref().ref), static_cast<i32>(word)});
  }
};

TEST_F(SquadListNativesTest, IndexesOfNoListAnswerTheDefaults) {
  const i32 unused = 5;  // a slot of the pool that no list holds
  struct Case {
    i32 list;
    bool valid;
  };
  const Case cases[] = {{SQUAD_LIST_NONE, false}, {SQUAD_LIST_POOL_SIZE, false}, {INT_MIN, false}, {unused, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(Call("SquadList::IsValid", c.list), c.valid ? 1 : 0);
    EXPECT_EQ(Call("SquadList::EOL", c.list), 1);
    EXPECT_EQ(Call("SquadList::Size", c.list), 0);
    EXPECT_EQ(Call("SquadList::Cur", c.list), 0);
    EXPECT_EQ(Call("SquadList::Eval", c.list), 0);
    EXPECT_EQ(Call("SquadList::Rewind", c.list), 0);
    EXPECT_EQ(Call("SquadList::Next", c.list), 0);
    EXPECT_EQ(Call("SquadList::Lock", c.list), 0);
    EXPECT_FALSE(SquadListGet(unused)->InUse());
  }
}

TEST_F(SquadListNativesTest, AListOfThreeIsWalkedToItsEndAndLockedThere) {
  CAIScriptCell list(SQUAD_LIST_NONE);
  for (i32 i = 0; i < 3; ++i) Add(list, Word(i));
  ASSERT_EQ(list.value, 0);
  EXPECT_EQ(Call("SquadList::Rewind", list.value), 1);
  EXPECT_EQ(Call("SquadList::Size", list.value), 3);
  EXPECT_EQ(Call("SquadList::Eval", list.value), 350);
  const std::array<i32, 3> cursorAfter = {1, 1, 0};
  for (i32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Call("SquadList::Cur", list.value), static_cast<i32>(Word(i)));
    EXPECT_EQ(Call("SquadList::Next", list.value), cursorAfter[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(Call("SquadList::EOL", list.value), 1);
  EXPECT_EQ(Call("SquadList::Size", list.value), 0);
  EXPECT_EQ(Call("SquadList::Eval", list.value), 0);
  EXPECT_EQ(Call("SquadList::Next", list.value), 0);
  Call("SquadList::Lock", list.value);
  for (i32 i = 0; i < 3; ++i) EXPECT_EQ(Squad(i).Flags, SF_LOCKED) << i;
  Call("SquadList::Unlock", list.value);
  for (i32 i = 0; i < 3; ++i) EXPECT_EQ(Squad(i).Flags, 0) << i;
  // Every call dropped the holder its copy added: the variable's one is left.
  EXPECT_EQ(SquadListGet(list.value)->holders, 1u);
}

// Adding never moves the cursor: it stays on the squad it stood on, and one
// that stood at the end stands on the squad added there (the cursor counts
// from the start). A list in use without squads stands at its end.
TEST_F(SquadListNativesTest, TheCursorStaysWhereItStoodWhileSquadsAreAdded) {
  CAIScriptCell list(SQUAD_LIST_NONE);
  Add(list, Word(0));
  ASSERT_EQ(list.value, 0);
  SquadListGet(list.value)->squads->clear();  // in use, no squads
  EXPECT_EQ(Call("SquadList::Rewind", list.value), 0);
  EXPECT_EQ(Call("SquadList::EOL", list.value), 1);
  EXPECT_EQ(Call("SquadList::Size", list.value), 0);
  EXPECT_EQ(Call("SquadList::Next", list.value), 0);
  EXPECT_EQ(Call("SquadList::IsValid", list.value), 1);

  Add(list, Word(0));  // the cursor at 0 now stands on it
  Add(list, Word(1));
  EXPECT_EQ(Call("SquadList::Cur", list.value), static_cast<i32>(Word(0)));
  EXPECT_EQ(Call("SquadList::Next", list.value), 1);
  Add(list, Word(2));
  EXPECT_EQ(Call("SquadList::Cur", list.value), static_cast<i32>(Word(1))) << "an addition moved the cursor";
  EXPECT_EQ(Call("SquadList::Size", list.value), 3);
  EXPECT_EQ(Call("SquadList::Next", list.value), 1);
  EXPECT_EQ(Call("SquadList::Next", list.value), 0);
  EXPECT_EQ(Call("SquadList::EOL", list.value), 1);
  Add(list, Word(1));  // at the end: the cursor stands on the squad added
  EXPECT_EQ(Call("SquadList::EOL", list.value), 0);
  EXPECT_EQ(Call("SquadList::Cur", list.value), static_cast<i32>(Word(1)));
  EXPECT_EQ(Call("SquadList::Size", list.value), 4);
}

// The lock bit alone changes, and only on squads that exist; the other flags
// stay. A freed slot locks nothing.
TEST_F(SquadListNativesTest, LockAndUnlockTouchOnlyTheLockBitOfSquadsThatExist) {
  Squad(0).Flags = SF_NOAI;
  Squad(1).Flags = SF_PEACEFUL | SF_LOCKED;
  CAIScriptCell list(SQUAD_LIST_NONE);
  for (u32 word : {Word(0), Word(40), 0x0Fu, Word(1)}) Add(list, word);  // squad 40 and player 16's: none
  Call("SquadList::Lock", list.value);
  EXPECT_EQ(Squad(0).Flags, SF_NOAI | SF_LOCKED);
  EXPECT_EQ(Squad(1).Flags, SF_PEACEFUL | SF_LOCKED);
  EXPECT_EQ(Squad(2).Flags, 0) << "a squad not in the list was locked";
  Call("SquadList::Unlock", list.value);
  EXPECT_EQ(Squad(0).Flags, SF_NOAI);
  EXPECT_EQ(Squad(1).Flags, SF_PEACEFUL);
  SquadListFree(list.value);
  ASSERT_FALSE(SquadListGet(list.value)->InUse());
  Call("SquadList::Lock", list.value);
  EXPECT_EQ(Squad(0).Flags, SF_NOAI);
}

TEST_F(SquadListNativesTest, StrengthSumsAreHeldWithin32Bits) {
  Squad(0).Eval = INT_MAX;
  Squad(1).Eval = INT_MAX;
  CAIScriptCell list(SQUAD_LIST_NONE);
  for (u32 word : {Word(0), Word(1), Word(2), Word(40), 0x0Fu}) Add(list, word);  // squads 40 and of player 16: none
  EXPECT_EQ(Call("SquadList::Eval", list.value), INT_MAX);
  Squad(0).Eval = INT_MIN;
  Squad(1).Eval = -5;
  EXPECT_EQ(Call("SquadList::Eval", list.value), INT_MIN);
}

TEST_F(SquadListNativesTest, AddTakesASlotForAVariableThatHoldsNone) {
  CAIScriptCell stale(9);  // names a slot no holder keeps
  Add(stale, Word(1));
  EXPECT_EQ(stale.value, 0);
  EXPECT_FALSE(SquadListGet(9)->InUse());
  CAIScriptCell second(SQUAD_LIST_NONE);
  Add(second, Word(2));
  EXPECT_EQ(second.value, 1);
  // With the pool full the variable stays without list.
  while (SquadListAlloc() != SQUAD_LIST_NONE) {
  }
  CAIScriptCell full(SQUAD_LIST_NONE);
  Add(full, Word(0));
  EXPECT_EQ(full.value, SQUAD_LIST_NONE);
  // A reference that resolves to nothing changes nothing.
  EXPECT_EQ(CallAINative("SquadList::Add", {TNativeArg::Ref({HANDLE_NONE, 0}), 1}), 0);
}

TEST_F(SquadListNativesTest, CopiesShareTheSlotAndItGoesWithTheLast) {
  const TScriptTypeRecord* type = g_ScriptVM.GetTables().GetType(SCRIPT_TYPE_SQUADLIST);
  ASSERT_NE(type, nullptr);
  std::array<u8, 64> bytes{};
  TScriptStack s;
  s.base = s.sp = bytes.data();
  s.end = bytes.data() + bytes.size();
  g_ScriptVM.GetHandler(type->constructSlot)(s, nullptr);
  EXPECT_EQ(s.Pop<i32>(), SQUAD_LIST_NONE);
  const i32 index = SquadListAlloc();
  SquadListAdd(index, Word(1));
  g_ScriptVM.GetHandler(type->copySlot)(s, &index);  // the copy
  g_ScriptVM.GetHandler(type->destroySlot)(s, nullptr);
  ASSERT_TRUE(SquadListGet(index)->InUse());  // the original still names its list
  EXPECT_EQ(SquadListGet(index)->Size(), 1u);
  s.Push<i32>(index);
  g_ScriptVM.GetHandler(type->destroySlot)(s, nullptr);  // the original goes too
  EXPECT_FALSE(SquadListGet(index)->InUse());
  EXPECT_EQ(s.sp, s.base);

  // A script handed a list: every call takes a copy, and the list is freed
  // when the script's own value goes at its end.
  const i32 handed = SquadListAlloc();
  for (i32 i = 0; i < 3; ++i) SquadListAdd(handed, Word(i));
  const TScriptArg args[] = {TScriptArg::Int(handed)};
  EXPECT_EQ(RunAIScriptByName(0, "Lists.vs", args), 3 * 100 + 350);
  EXPECT_FALSE(SquadListGet(handed)->InUse());
}

TEST_F(SquadListNativesTest, AScriptsOwnListGoesWithItsVariable) {
  // "ListsBuild.vs" adds n squads to a list variable of its own, rewinds it
  // and answers its size: passing the variable to "SquadList::Add" names
  // the variable, and no holder is left behind when the script ends.
  for (i32 n : {0, 1, 5}) {
    SCOPED_TRACE(n);
    const TScriptArg args[] = {TScriptArg::Int(n)};
    EXPECT_EQ(RunAIScriptByName(0, "ListsBuild.vs", args), n);
    for (i32 i = 0; i < SQUAD_LIST_POOL_SIZE; ++i) ASSERT_FALSE(SquadListGet(i)->InUse()) << i;
  }
}

// The selection calls the list makes.
struct TSelectionLog : IVXUserInput {
  void ClearSelection(bool) override { ++clears; }
  void AddToSelection(CVXMapObj* object, bool) override { added.push_back(object); }
  i32 clears = 0;
  std::vector<CVXMapObj*> added;
};
struct TLocalIsSecond : IVXLocalPlayer {
  i32 Index() override { return 1; }
};

TEST_F(SquadListNativesTest, SelectShowsTheUnitsOnlyForTheLocalPlayer) {
  TServiceScope<IVXUserInput, TSelectionLog> input(g_UserInput);
  TServiceScope<IVXLocalPlayer, TLocalIsSecond> local(g_LocalPlayer);
  CVXShip unit(nullptr, THandleKind::SYNC);
  Squad(1).Units.Add(unit.handle);
  Squad(1).Units.Add(HANDLE_NONE);
  CAIScriptCell list(SQUAD_LIST_NONE);
  for (i32 i = 0; i < 3; ++i) Add(list, Word(i));
  for (i32 other : {1, 3, 0, 17, -1}) Call("SquadList::Select", list.value, {other});
  EXPECT_EQ(input.impl.clears, 0);
  EXPECT_TRUE(input.impl.added.empty());
  Call("SquadList::Select", list.value, {2});
  EXPECT_EQ(input.impl.clears, 1);
  EXPECT_EQ(input.impl.added, std::vector<CVXMapObj*>{&unit});
  // At the end of the list the selection is only cleared.
  for (i32 i = 0; i < 3; ++i) Call("SquadList::Next", list.value);
  Call("SquadList::Select", list.value, {2});
  EXPECT_EQ(input.impl.clears, 2);
  EXPECT_EQ(input.impl.added.size(), 1u);
}

}  // namespace
}  // namespace ai_test
