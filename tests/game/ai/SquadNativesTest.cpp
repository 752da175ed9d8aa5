// The squad script functions on real armies: squad words and players, words
// that name no squad, flags, state and commands given to every unit, empty
// squads, saturated sums, the order queue, classes counted and a hero's
// attachment score.

#include "game/ai/SquadNatives.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/objects/CVXHero.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {

using ai_test::CallAINative;
using ai_test::CallAINativePoint;
using ai_test::TNativeArg;

// Drives the squad natives through script calls and checks both the answers and the C++ squad and
// unit state left behind. The registrar here bundles the AI types and four groups of squad
// natives, and the fixture hands it to its base through MoreNatives. Each test builds armies with
// real units, names squads by the word in their Id, and calls natives by script name through
// CallAINative or CallAINativePoint. Script reports are diverted into a vector for the length of a
// test, so error texts can be compared. Player numbers passed to natives count from 1, while Army
// and Unit take indices from 0.
i32 RegisterSquadTestNatives(CScriptVM& vm) {
  (void)RegisterAIScriptTypes(vm);
  (void)RegisterSquadNatives(vm);
  (void)RegisterSquadOrderNatives(vm);
  (void)RegisterSquadCenterNative(vm);
  (void)RegisterSquadAttackerNative(vm);
  return 0;
}

// The context is the fixture's reports vector. The text is copied into a string, so a report can
// be read after the native has returned.
void CollectReport(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->emplace_back(text); }

class SquadNativesTest : public SquadWorldTest {
 protected:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterSquadTestNatives}; }
  void SetUp() override {
    SquadWorldTest::SetUp();
    // The sink gets a pointer to a member of this fixture, so the former sink and its context are
    // kept for TearDown to put back.
    previousSink = SetScriptReportSink(&CollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    // The sink goes back first, since reports dies with the fixture and a later report would write
    // to a dead vector.
    SetScriptReportSink(previousSink, previousContext);
    // The player's AI is unregistered before it is destroyed, so the player table does not keep a
    // pointer to a freed object. Tests that made no AI pass through here harmlessly with an empty
    // ai.
    SetPlayerAI(0, nullptr);
    ai.reset();
    SquadWorldTest::TearDown();
  }

  // A new squad of player 0 holding the units, in order.
  TVXSquad& Squad(const std::vector<CVXUnit*>& units) {
    TVXSquad* squad = Army(0).AllocSquad();
    EXPECT_NE(squad, nullptr);
    // The order of adding matters: tests expect the first unit to be the leader and to give
    // Squad::pos, and the command walk follows the same order.
    for (CVXUnit* unit : units) EXPECT_TRUE(squad->AddUnit(unit->handle));
    return *squad;
  }
  // A handle at offset 0 names the object itself. Tests pass an empty reference, Ref({}), where
  // they want an invalid object.
  static TNativeArg Ref(const CVXScriptObj* object) { return TNativeArg::Ref({object->handle, 0}); }
  static TNativeArg Word(const TVXSquad& squad) { return TNativeArg(squad.Id); }

  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  // Owned here but registered as a raw pointer with SetPlayerAI; stays null except in the test of
  // orders.
  std::unique_ptr<CVXAI> ai;
};

TEST_F(SquadNativesTest, WordsNamePlayersAndIndices) {
  struct TCase {
    const char* name;
    std::vector<TNativeArg> args;
    i32 want;
  };
  // A word holds the player's index in its low 4 bits and the squad index in the 12 above. Player
  // 1, squad 3 gives 3 * 16 + 0 = 48; player 16, squad 1 gives 16 + 15 = 31. Bits from 16 up are
  // dropped, so 0x10031 reads as 0x31, squad 3. Index 4096 does not fit in 12 bits and players
  // outside 1 to 16 do not exist, so both answer 0.
  const TCase cases[] = {
      {"GetSquad", {1, 3}, 48},        {"Squad::Player", {48}, 1},  {"GetSquad", {16, 1}, 31},
      {"Squad::No", {31}, 1},          {"Squad::Player", {31}, 16}, {"GetSquad", {17, 0}, 0},
      {"Squad::No", {0x10031}, 3},     {"NumSquads", {0}, 0},       {"NumSquads", {17}, 0},
      {"NumSquads", {-1}, 0},          {"GetSquad", {1, 4096}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallAINative(c.name, c.args), c.want);
  }
  (void)Army(0).AllocSquad();
  // NumSquads answers the length of the Squads list, which must hold at least two entries after
  // the one AllocSquad call above.
  EXPECT_EQ(CallAINative("NumSquads", {1}), static_cast<i32>(Army(0).Squads.size()));
  EXPECT_GE(Army(0).Squads.size(), 2u);
}

TEST_F(SquadNativesTest, AWordNamingNoSquadAnswersTheDefaultsAndChangesNothing) {
  TVXSquad& real = Squad({Unit("Footman", 0, {100, 100})});
  // Values unlike the defaults: a native that fell back to this squad for a bad word would answer
  // 77 or 5 instead of 0, or overwrite them.
  real.Eval = 77;
  real.State = 5;
  // Past the army, and its word with high bits a script may carry.
  const i32 missing = static_cast<i32>(MakeSquadWord(0, static_cast<u32>(Army(0).Squads.size() + 3)));
  // -1 reads as player index 15 and squad 4095 in its low 16 bits. The third word has the same low
  // bits as the first, so it must miss in the same way.
  for (const i32 word : {missing, -1, missing | 0x7FFF0000}) {
    SCOPED_TRACE(word);
    // InHolder and HasFreedom answer 0 for a missing squad but 1 for an existing empty one, as
    // EmptySquadsAndSums shows; the two cases must stay apart.
    for (const char* reader : {"Squad::Eval", "Squad::State", "Squad::Size", "Squad::GetFlags", "Squad::health",
                               "Squad::InHolder", "Squad::HasFreedom", "Squad::FoodComing", "Squad::AIDest"}) {
      EXPECT_EQ(CallAINative(reader, {word}), 0) << reader;
    }
    EXPECT_EQ(CallAINative("Squad::Leader", {word}), HANDLE_NONE);
    EXPECT_EQ(CallAINative("Squad::GetLastAttacker", {word}), HANDLE_NONE);
    const TScriptPoint pos = CallAINativePoint("Squad::pos", {word});
    EXPECT_EQ(pos.x, -1);
    EXPECT_EQ(pos.y, -1);
    EXPECT_EQ(CallAINative("Squad::SendFoodWagon", {word, 100, 5000}), 0);
    EXPECT_EQ(CallAINative("Squad::EvalAttach", {word, Ref(real.GetLeader()), 3}), 0);
    (void)CallAINative("Squad::SetState", {word, 9, 15, 0});
    (void)CallAINative("Squad::SetCmd", {word, 9, 15, 0, TNativeArg::Text("move"), TNativeArg::Ref({})});
    (void)CallAINative("Squad::SetFlags", {word, 0xFFFF, 0});
    (void)CallAINative("Squad::SendTo", {word, 1, 5});
  }
  // The writers above asked for state 9 and flags 15 or 0xFFFF, so any of them reaching the real
  // squad would show here.
  EXPECT_EQ(real.State, 5);
  EXPECT_EQ(real.Flags, 0);
  // High bits are not read: the word still names the squad.
  EXPECT_EQ(CallAINative("Squad::Eval", {static_cast<i32>(real.Id | 0x12340000)}), 77);
  // GetSquadCenter takes a player and an index instead of a word: here an index past the army,
  // then players 0 and 17. Each answers the point (-1, -1).
  const TScriptPoint none = CallAINativePoint("GetSquadCenter", {1, 4000});
  EXPECT_EQ(none.x, -1);
  EXPECT_EQ(CallAINativePoint("GetSquadCenter", {0, 0}).x, -1);
  EXPECT_EQ(CallAINativePoint("GetSquadCenter", {17, 0}).x, -1);
}

TEST_F(SquadNativesTest, FlagsAreTestedSetAndLocked) {
  struct TCase {
    u16 flags;
    i32 mask;
    bool want;
  };
  // The test passes only when all bits of the mask are set: 13 & 9 is 9 and passes, 8 & 9 is 8 and
  // fails. Mask 0 asks for nothing and so passes even on flags 0. Only 16 bits of the mask count,
  // so 0x10009 acts as 9.
  const TCase cases[] = {{0, 0, true},   {0, 9, false}, {1, 9, false}, {8, 9, false},
                         {9, 9, true},   {13, 9, true}, {9, 0x10009, true}, {1, 1, true}};
  TVXSquad& squad = Squad({});
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " mask " << c.mask);
    squad.Flags = c.flags;
    EXPECT_EQ(CallAINative("Squad::TestFlags", {Word(squad), c.mask}), c.want ? 1 : 0);
  }
  squad.Flags = SF_PEACEFUL;
  (void)CallAINative("Squad::SetFlags", {Word(squad), SF_NOAI | SF_WANTDRUIDS, SF_PEACEFUL});
  // The arguments are the flags to set, then the flags to clear, so SF_PEACEFUL goes and the other
  // two come in.
  EXPECT_EQ(squad.Flags, SF_NOAI | SF_WANTDRUIDS);
  (void)CallAINative("Squad::Lock", {Word(squad)});
  // Lock and Unlock change SF_LOCKED alone, and SF_NOAI on the squad does not hold them back.
  EXPECT_EQ(CallAINative("Squad::GetFlags", {Word(squad)}), SF_NOAI | SF_WANTDRUIDS | SF_LOCKED);
  (void)CallAINative("Squad::Unlock", {Word(squad)});
  EXPECT_EQ(squad.Flags, SF_NOAI | SF_WANTDRUIDS);
}

TEST_F(SquadNativesTest, StatesKeepTheirTime) {
  TVXSquad& squad = Squad({Unit("Footman", 0, {100, 100})});
  RunTo(1000);
  (void)CallAINative("Squad::SetState", {Word(squad), 4});
  RunTo(1700);
  EXPECT_EQ(CallAINative("Squad::State", {Word(squad)}), 4);
  // Time in the state runs from the SetState call: 1700 - 1000 = 700.
  EXPECT_EQ(CallAINative("Squad::StateTime", {Word(squad)}), 700);
  squad.Flags = SF_NOAI;
  // The form with flags does not ask for SF_NOAI.
  (void)CallAINative("Squad::SetState", {Word(squad), 6, SF_PEACEFUL, SF_NOAI});
  EXPECT_EQ(squad.State, 6);
  EXPECT_EQ(squad.Flags, SF_PEACEFUL);
  // The second SetState restarts the count at the current time, and the clock has not moved since.
  EXPECT_EQ(CallAINative("Squad::StateTime", {Word(squad)}), 0);
}

TEST_F(SquadNativesTest, CommandsReachEveryUnitAndLeaveTheFlagsAsAsked) {
  // Each form picks the trailing argument of SetCmd: none, a point, a valid object or an empty
  // reference. CLEAR calls ClrCmd, which takes no method name.
  enum class EForm { PLAIN, POINT, OBJECT, NO_OBJECT, CLEAR };
  struct TCase {
    const char* what;
    EForm form;
    const char* method;
    u16 flags, set, clear;
    u16 wantFlags;
    const char* wantFront;  // the command every unit runs next; null: none given
    const char* report;     // a report expected, or null
  };
  // Expected flags are the old ones less clear, plus set, even when the command itself fails: the
  // invalid object case still loses SF_PEACEFUL. With SF_NOAI nothing changes, not even the flags
  // the call asks to clear. The object form reports under the name Squad::SetCmdObj although
  // scripts call Squad::SetCmd, and its #5 is the object, fifth after the squad word.
  const TCase cases[] = {
      {"a point command", EForm::POINT, "move", 0, SF_PEACEFUL, 0, SF_PEACEFUL, "move", nullptr},
      {"a plain command, locked before", EForm::PLAIN, "work", SF_LOCKED, 0, 0, SF_LOCKED, "work", nullptr},
      {"an object command", EForm::OBJECT, "greet", SF_WANTDRUIDS, SF_LOCKED, SF_WANTDRUIDS, SF_LOCKED, "greet",
       nullptr},
      {"an invalid object", EForm::NO_OBJECT, "greet", SF_PEACEFUL, 0, SF_PEACEFUL, 0, nullptr,
       "Parameter #5 in function 'Squad::SetCmdObj' is uninitialized or invalid object."},
      {"a method the class lacks", EForm::PLAIN, "dance", 0, 0, 0, 0, nullptr,
       "Squad::SetCmd - Command dance not found"},
      {"an object method the class lacks", EForm::OBJECT, "dance", 0, 0, 0, 0, nullptr,
       "Squad::SetCmdObj - Command dance not found"},
      {"the point form reports nothing", EForm::POINT, "dance", 0, 0, 0, 0, nullptr, nullptr},
      {"stop", EForm::CLEAR, nullptr, SF_LOCKED, 0, SF_LOCKED, 0, nullptr, nullptr},
      {"no AI", EForm::POINT, "move", SF_NOAI, SF_PEACEFUL, SF_NOAI, SF_NOAI, nullptr, nullptr},
  };
  const CVXUnit* other = Unit("Scout", 1, {900, 900});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    std::vector<CVXUnit*> units = Row("Footman", 0, {200, 300}, 3, 40);
    // Units start with work queued, so move or greet at the front shows that the new command got
    // ahead of it, and stop has something to remove.
    for (CVXUnit* u : units) u->ExecCommand(Cmd(u, "work"), true);
    TVXSquad& squad = Squad(units);
    squad.Flags = c.flags;
    // A start value other than the 7 passed below, so a refused call shows as 1.
    squad.State = 1;
    const TNativeArg word = Word(squad);
    switch (c.form) {
      case EForm::PLAIN:
        (void)CallAINative("Squad::SetCmd", {word, 7, c.set, c.clear, TNativeArg::Text(c.method)});
        break;
      case EForm::POINT:
        (void)CallAINative("Squad::SetCmd",
                           {word, 7, c.set, c.clear, TNativeArg::Text(c.method), TNativeArg::Point(640, 480)});
        break;
      case EForm::OBJECT:
        (void)CallAINative("Squad::SetCmd", {word, 7, c.set, c.clear, TNativeArg::Text(c.method), Ref(other)});
        break;
      case EForm::NO_OBJECT:
        (void)CallAINative("Squad::SetCmd", {word, 7, c.set, c.clear, TNativeArg::Text(c.method), TNativeArg::Ref({})});
        break;
      case EForm::CLEAR:
        (void)CallAINative("Squad::ClrCmd", {word, 7, c.set, c.clear});
        break;
    }
    EXPECT_EQ(squad.Flags, c.wantFlags);
    EXPECT_EQ(squad.State, (c.flags & SF_NOAI) ? 1 : 7);
    for (CVXUnit* u : units) {
      const std::vector<std::string> queue = QueueOf(*u);
      if (c.wantFront) {
        // Ends the test before front() is called on an empty queue, which would be undefined.
        ASSERT_FALSE(queue.empty());
        EXPECT_EQ(queue.front(), c.wantFront);
      }
      if (c.form == EForm::CLEAR) {
        // A stopped unit may already have fallen back to idle, so both outcomes pass. The streamed
        // front() is evaluated only on failure, when the queue cannot be empty.
        EXPECT_TRUE(queue.empty() || queue.front() == "idle") << queue.front();
      }
      // The flag marks units the walk reached, not commands that succeeded: it is set for stop and
      // for a method the class lacks. An invalid object is refused before any unit is touched.
      EXPECT_EQ(u->HasFlag(UNITFLAG_COMMANDED) != 0, !(c.flags & SF_NOAI) && c.form != EForm::NO_OBJECT);
    }
    if (c.report) {
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.front(), c.report);
    } else {
      EXPECT_TRUE(reports.empty()) << reports.front();
    }
  }
}

TEST_F(SquadNativesTest, AHeroEndsTheCommandWalk) {
  CVXUnit* first = Unit("Footman", 0, {200, 200});
  CVXUnit* hero = Unit("Captain", 0, {240, 200});
  CVXUnit* after = Unit("Footman", 0, {280, 200});
  TVXSquad& squad = Squad({first, hero, after});
  (void)CallAINative("Squad::SetCmd", {Word(squad), 2, 0, 0, TNativeArg::Text("work")});
  EXPECT_EQ(QueueOf(*first).front(), "work");
  EXPECT_EQ(QueueOf(*hero).front(), "work");
  // The hero takes the command itself and the walk stops after it, so a unit added later is left
  // unmarked even though it is of the same class as the first.
  EXPECT_FALSE(after->HasFlag(UNITFLAG_COMMANDED));
}

TEST_F(SquadNativesTest, EmptySquadsAndSums) {
  TVXSquad& empty = Squad({});
  const i32 index = static_cast<i32>(empty.GetIndex());
  // With no units nothing contradicts either question, so both answer 1, while positions fall back
  // to -1 and the leader to HANDLE_NONE.
  EXPECT_EQ(CallAINative("Squad::InHolder", {Word(empty)}), 1);
  EXPECT_EQ(CallAINative("Squad::HasFreedom", {Word(empty)}), 1);
  EXPECT_EQ(CallAINativePoint("Squad::pos", {Word(empty)}).x, -1);
  EXPECT_EQ(CallAINativePoint("GetSquadCenter", {1, index}).y, -1);
  EXPECT_EQ(CallAINative("Squad::Leader", {Word(empty)}), HANDLE_NONE);

  // Health beyond what 32 bits hold saturates; the centre is the units' average.
  std::vector<CVXUnit*> units = {Unit("Footman", 0, {100, 100}), Unit("Scout", 0, {301, 200}),
                                 Unit("Peasant", 0, {200, 600})};
  TVXSquad& full = Squad(units);
  // Two units at INT_MAX already sum to twice the limit; a plain 32-bit sum would wrap round
  // instead of staying at INT_MAX.
  units[0]->health = units[1]->health = INT_MAX;
  units[0]->maxhealth = units[1]->maxhealth = INT_MAX;
  units[2]->food = 40;
  units[1]->food = 2;
  EXPECT_EQ(CallAINative("Squad::health", {Word(full)}), INT_MAX);
  EXPECT_EQ(CallAINative("Squad::maxhealth", {Word(full)}), INT_MAX);
  EXPECT_EQ(CallAINative("Squad::food", {Word(full)}), 42);
  EXPECT_EQ(CallAINative("Squad::Size", {Word(full)}), 3);
  EXPECT_EQ(CallAINative("Squad::Leader", {Word(full)}), units[0]->handle);
  const TScriptPoint centre = CallAINativePoint("GetSquadCenter", {1, static_cast<i32>(full.GetIndex())});
  // x is (100 + 301 + 200) / 3 = 601 / 3, truncated to 200; y is 900 / 3 = 300. Squad::pos below
  // answers the first unit's place instead, (100, 100).
  EXPECT_EQ(centre.x, 200);
  EXPECT_EQ(centre.y, 300);
  const TScriptPoint pos = CallAINativePoint("Squad::pos", {Word(full)});
  EXPECT_EQ(pos.x, 100);
  EXPECT_EQ(pos.y, 100);
  EXPECT_EQ(CallAINative("Squad::InHolder", {Word(full)}), 0);
  EXPECT_EQ(CallAINative("Squad::HasFreedom", {Word(full)}), 0);
  for (CVXUnit* u : units) (void)u->SetFlag(UNITFLAG_SPEC_FREEDOM, true);
  EXPECT_EQ(CallAINative("Squad::HasFreedom", {Word(full)}), 1);

  struct TCount {
    const char* cls;
    i32 want;
  };
  // Classes count through their bases: SqThing takes in all three units though none was created
  // under that name. An unknown class counts 0.
  for (const TCount& c : {TCount{"SqThing", 3}, TCount{"Peaceful", 1}, TCount{"Scout", 1}, TCount{"Nothing", 0}}) {
    EXPECT_EQ(CallAINative("Squad::Count", {Word(full), TNativeArg::Text(c.cls)}), c.want) << c.cls;
  }
}

TEST_F(SquadNativesTest, OrdersGoThroughThePlayersQueue) {
  ai = std::make_unique<CVXAI>(&timers->syncManager, 0, static_cast<u16>(globalAI.GAIKAs.size()));
  SetPlayerAI(0, ai.get());
  TVXSquad& squad = Squad({Unit("Footman", 0, {100, 100})});
  squad.DestGAIKA = 1;
  // Without an order OrderDest is 0, while AIDest falls back to the squad's own DestGAIKA.
  EXPECT_EQ(CallAINative("Squad::OrderDest", {Word(squad)}), 0);
  EXPECT_EQ(CallAINative("Squad::AIDest", {Word(squad)}), 1);
  // An area past the player's view is refused.
  (void)CallAINative("Squad::SendTo", {Word(squad), 99, 5});
  EXPECT_EQ(squad.Order, -1);
  (void)CallAINative("Squad::SendTo", {Word(squad), 2, 40000});
  ASSERT_GE(squad.Order, 0);
  // The priority is held in 16 bits, so 40000 is capped at 32767 instead of wrapping to a negative
  // number.
  EXPECT_EQ(ai->ExecutionAI->Todo[static_cast<size_t>(squad.Order)].Priority, INT16_MAX);
  EXPECT_EQ(CallAINative("Squad::OrderDest", {Word(squad)}), 2);
  EXPECT_EQ(CallAINative("Squad::AIDest", {Word(squad)}), 2);
  (void)CallAINative("Squad::DelOrder", {Word(squad)});
  EXPECT_EQ(squad.Order, -1);
  // Deleting the order brings back the fallback: AIDest was 2 while the order stood and is 1 again
  // from DestGAIKA.
  EXPECT_EQ(CallAINative("Squad::AIDest", {Word(squad)}), 1);
  squad.Flags = SF_NOAI;
  (void)CallAINative("Squad::SendTo", {Word(squad), 2, 5});
  EXPECT_EQ(squad.Order, -1);
}

TEST_F(SquadNativesTest, AHerosSquadScoresForAttachingByItsSizeAndLevel) {
  struct TCase {
    const char* what;
    size_t size;  // e: the hero's squad with the hero
    i32 n;
    u16 heroDest;
    bool hero;
    i32 level;
    i32 want;
  };
  // Level multiplies the score that size against n gives: 98 at level 1 becomes 196 at level 7,
  // and 3 becomes 9 at level 10. The score is 0 when the hero's squad heads for a different area
  // from the target's 2, or when the unit is no hero.
  const TCase cases[] = {
      {"smaller than wanted", 4, 6, 2, true, 1, 98},  {"larger than wanted", 6, 4, 2, true, 1, 3},
      {"level 7 doubles", 4, 6, 2, true, 7, 196},     {"level 10 triples", 6, 4, 2, true, 10, 9},
      {"another destination", 4, 6, 1, true, 1, 0},  {"no hero", 4, 6, 2, false, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TVXSquad& target = Squad({Unit("Footman", 0, {1500, 1500})});
    target.DestGAIKA = 2;
    CVXUnit* head = Unit(c.hero ? "Captain" : "Footman", 0, {100, 100});
    head->SetLevel(c.level);
    std::vector<CVXUnit*> members = {head};
    // Starts at 1 because the head already counts towards size: size 4 adds three footmen.
    for (size_t i = 1; i < c.size; ++i) members.push_back(Unit("Footman", 0, {100 + static_cast<i32>(i) * 30, 100}));
    TVXSquad& own = Squad(members);
    own.DestGAIKA = c.heroDest;
    // Only the target's word and the unit are passed, so the size and destination of the hero's
    // squad must be found through the unit.
    EXPECT_EQ(CallAINative("Squad::EvalAttach", {Word(target), Ref(head), c.n}), c.want);
  }
  reports.clear();
  EXPECT_EQ(CallAINative("Squad::EvalAttach", {Word(Squad({})), TNativeArg::Ref({}), 3}), 0);
}

TEST_F(SquadNativesTest, AUnitAnswersItsSquadAndAnInvalidOneIsReported) {
  CVXUnit* unit = Unit("Footman", 0, {100, 100});
  TVXSquad& squad = Squad({unit});
  EXPECT_EQ(CallAINative("Unit::GetSquad", {Ref(unit)}), squad.Id);
  // An invalid unit answers 0 and also leaves a report, of which only the function name is
  // checked.
  EXPECT_EQ(CallAINative("Unit::GetSquad", {TNativeArg::Ref({})}), 0);
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.front().find("'Unit::GetSquad'"), std::string::npos);
  CVXUnit* attacker = Unit("Footman", 1, {150, 100});
  squad.LastAttacker = attacker->handle;
  EXPECT_EQ(CallAINative("Squad::GetLastAttacker", {Word(squad)}), attacker->handle);
}

}  // namespace
}  // namespace squad_test
