// Handing a side to the computer and the AI's control and utility functions
// in the squad world: take-overs (a profile in capitals, the difficulty kept
// or set, the old AI replaced, through the game's seam), the unit tables, the
// enabled-unit masks, protected places, whether the AI leads a unit, the
// best target in a unit's area, commands given at once, the view functions
// that must answer alike on every machine, and "ScrollTo" waiting its time.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/ai/AIControl.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXAI.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/objects/PlaceNatives.h"
#include "game/services/CVXPlayer.h"
#include "game/services/ViewNatives.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {

using ai_test::CallAINative;
using ai_test::TNativeArg;

// Drives the AI control functions directly and by script name through CallAINative, then reads the
// outcome from the players' records, GetPlayerAI and the captured script reports. SetUp numbers
// the players, makes fresh game settings and redirects reports into a vector; TearDown restores
// the sink and removes the AIs before the base world goes. Mind the two ways of counting: the
// records, AITakeOverPlayer and AIAssistPlayer count players from 0, while script functions count
// from 1, so script player 3 is record 2. Several tests also change global state such as the
// profile list or the global AI, and put it back themselves.
class AIControlTest : public SquadWorldTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterAIBindings}; }

  void SetUp() override {
    SquadWorldTest::SetUp();
    // A fatal failure in the base set-up leaves only that function, so it has to be tested here
    // before the player records are used. TearDown still runs after this early return, which is
    // why it checks the records again.
    if (HasFatalFailure()) return;
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) players->players[p].ID = p;
    g_GameSettings = std::make_unique<TVXBasicGameSettings>();
    // The sink is a plain function pointer, so the lambda captures nothing and gets the vector
    // through the context argument. The earlier sink and its context are stored together, because
    // TearDown must restore them as a pair.
    previousSink = SetScriptReportSink(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &reports, &previousContext);
  }
  void TearDown() override {
    // Restored first, so that nothing reported during the rest of the clean-up reaches this
    // fixture's vector, which is about to be destroyed.
    SetScriptReportSink(previousSink, previousContext);
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) {
      // The table behind GetPlayerAI holds the same pointer that the player's record owns.
      // Clearing the table entry before the record releases the AI keeps it from pointing at a
      // destroyed object.
      SetPlayerAI(p, nullptr);
      if (players) players->players[p].ai.reset();
    }
    g_GameSettings.reset();
    SquadWorldTest::TearDown();
  }

  // The index is not checked, so callers pass 0 to 15 only. The result is null while the player
  // has no AI, and it becomes stale as soon as another take-over replaces the AI.
  CVXAI* AIOf(i32 player) { return static_cast<CVXAI*>(players->players[player].ai.get()); }

  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

TEST_F(AIControlTest, ATakeOverReplacesThePlayersAIWithAFreshOne) {
  // Set before the take-over because the new AI reads its difficulty from the settings. The
  // argument 0 below then leaves this 2 in place.
  g_GameSettings->playerdata[2].difficulty = 2;
  AITakeOverPlayer(2, "default", 0);
  CVXAI* first = AIOf(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetPlayerAI(2), first);
  EXPECT_EQ(first->Profile, "DEFAULT");
  EXPECT_EQ(first->Difficulty, 2) << "difficulty 0 keeps what the construction chose";
  EXPECT_TRUE(first->IsStarted());
  EXPECT_EQ(first->GetGAIKACount(), globalAI.GetGAIKACount());
  // Again, through the game's seam: the old AI goes, the profile's letters
  // only are raised, a difficulty is set.
  CVXTakeOverServices seam;
  // Declared after the seam, so it is destroyed first and the global service never outlives the
  // object behind it.
  TServiceRegistration<IVXBuildingSpellGame> registration(g_BuildingSpellGame, seam);
  // The handle is kept instead of the pointer: a new AI could be allocated at the old address, so
  // comparing pointers would prove nothing, whereas looking up the old handle must give null.
  const THandle old = first->handle;
  g_BuildingSpellGame->AITakeOverPlayer(2, "_teuton9", 3);
  EXPECT_EQ(HandleGet(old), nullptr) << "the old AI is destroyed";
  ASSERT_NE(AIOf(2), nullptr);
  EXPECT_EQ(AIOf(2)->Profile, "_TEUTON9");
  EXPECT_EQ(AIOf(2)->Difficulty, 3);
  EXPECT_TRUE(g_BuildingSpellGame->AIRunsPlayer(2));
  // No profile keeps the settings' one.
  g_GameSettings->playerdata[4].aiscript = "RAIDER";
  AITakeOverPlayer(4, nullptr, 0);
  EXPECT_EQ(AIOf(4)->Profile, "RAIDER");
  // Players outside 0..15, and a game without a global AI, change nothing.
  for (i32 p : {-1, 16, 99}) {
    AITakeOverPlayer(p, "x", 1);
    EXPECT_FALSE(g_BuildingSpellGame->AIRunsPlayer(p));
  }
  // The global AI is taken away for one call only and put back before the checks, so that a failed
  // expectation cannot leave it missing for the clean-up.
  g_GlobalAI = nullptr;
  AITakeOverPlayer(5, nullptr, 0);
  g_GlobalAI = &globalAI;
  EXPECT_EQ(AIOf(5), nullptr);
  EXPECT_FALSE(g_BuildingSpellGame->AIRunsPlayer(5));
}

TEST_F(AIControlTest, AIStartChecksPlayerProfileAndDifficultyAndAIStopEndsTheAI) {
  // AIStart looks names up in this global list, which holds them in capitals: "rAider" matches
  // "RAIDER", and "Builder" matches nothing. It is cleared at the end because it outlives the
  // test.
  g_AIProfiles = {"DEFAULT", "RAIDER"};
  g_GameSettings->playerdata[2].difficulty = 1;
  constexpr const char* PLAYER = "Function \"AIStart\": Player number should be between 1 and 16";
  struct TCase {
    const char* what;
    std::vector<TNativeArg> args;
    const char* report;  // null: none; taken over otherwise
    const char* profile;
    u16 difficulty;
  };
  // The script's difficulty is one lower than the AI's: 0 gives 1 and 2 gives 3, while -1 and 3
  // are refused. The shift matters because AITakeOverPlayer reads 0 as "keep the settings'
  // difficulty". With the argument left out, the settings' 1 stays.
  const TCase cases[] = {
      {"player 0", {0}, PLAYER, nullptr, 0},
      {"player 17", {17}, PLAYER, nullptr, 0},
      {"the settings' profile and difficulty", {3}, nullptr, "", 1},
      {"a registered profile in any case", {3, TNativeArg::Text("rAider")}, nullptr, "RAIDER", 1},
      {"an unknown profile", {3, TNativeArg::Text("Builder")}, "AIStart: invalid AI profile", nullptr, 0},
      {"difficulty 2 is Hard", {3, TNativeArg::Text("default"), 2}, nullptr, "DEFAULT", 3},
      {"difficulty 0 is Easy", {3, TNativeArg::Text("default"), 0}, nullptr, "DEFAULT", 1},
      {"difficulty 3", {3, TNativeArg::Text("default"), 3}, "AIStart: invalid diffivulty", nullptr, 0},
      {"difficulty -1", {3, TNativeArg::Text("default"), -1}, "AIStart: invalid diffivulty", nullptr, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without an AI; otherwise a refused start would find the one left by the
    // case before and the null check would fail. This function takes the index 2, the script's
    // player 3.
    AIStopPlayer(2);
    reports.clear();
    (void)CallAINative("AIStart", c.args);
    if (c.report) {
      EXPECT_EQ(reports, std::vector<std::string>{c.report});
      EXPECT_EQ(AIOf(2), nullptr);
      continue;
    }
    EXPECT_TRUE(reports.empty());
    ASSERT_NE(AIOf(2), nullptr);
    EXPECT_EQ(AIOf(2)->Profile, c.profile);
    EXPECT_EQ(AIOf(2)->Difficulty, c.difficulty);
  }
  (void)CallAINative("AIStart", {3});
  EXPECT_EQ(CallAINative("IsAIPlayer", {3}), 1);
  reports.clear();
  (void)CallAINative("AIStop", {0});
  EXPECT_EQ(reports, std::vector<std::string>{"Function \"AIStop\": Player number should be between 1 and 16"});
  // A refused "AIStop" leaves the running AI alone.
  EXPECT_EQ(CallAINative("IsAIPlayer", {3}), 1);
  (void)CallAINative("AIStop", {3});
  EXPECT_EQ(AIOf(2), nullptr);
  EXPECT_EQ(GetPlayerAI(2), nullptr);
  for (i32 id : {0, 3, 17}) EXPECT_EQ(CallAINative("IsAIPlayer", {id}), 0) << id;
  g_AIProfiles.clear();
}

// Only a side its own player handed over by "AIAssist" shows the AI's work:
// not a computer player of the setup, nor a side taken by "AIStart" or as a
// dropped player, and not once another take-over or "AIStop" replaced it.
TEST_F(AIControlTest, TheAIShowsItsWorkOnlyForASideHandedOverByItsPlayer) {
  players->players[1].control = ctrComputer;
  g_AIProfiles = {"DEFAULT", "RAIDER"};
  struct TStep {
    const char* what;
    // Plain function pointers, so the steps capture nothing and work on the global game state.
    void (*act)();
    bool shown[3];  // players 1, 3, 5
  };
  // The steps build on one another, so their order matters, and each row gives the state after all
  // steps so far. AIStartPlayer and AIStopPlayerById count from 1, so their 4 and 6 reach the
  // players at indexes 3 and 5; the other calls count from 0.
  const TStep steps[] = {
      {"a computer player of the setup", [] { AITakeOverPlayer(1, nullptr, 0); }, {false, false, false}},
      {"player 3 asks for the computer", [] { AIAssistPlayer(3); }, {false, true, false}},
      {"a dropped player", [] { AITakeOverPlayer(5, nullptr, 0); }, {false, true, false}},
      {"player 5 asks too", [] { AIAssistPlayer(5); }, {false, true, true}},
      {"AIStart replaces the assistant", [] { (void)AIStartPlayer(4, "raider", AI_START_KEEP); }, {false, false, true}},
      {"asked again", [] { AIAssistPlayer(3); }, {false, true, true}},
      {"AIStop ends it", [] { (void)AIStopPlayerById(6); }, {false, true, false}},
      {"a take-over with the same profile and difficulty is no assist", [] { AITakeOverPlayer(1, "Default", 3); },
       {false, true, false}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(AIShowsItsWork(1), step.shown[0]);
    EXPECT_EQ(AIShowsItsWork(3), step.shown[1]);
    EXPECT_EQ(AIShowsItsWork(5), step.shown[2]);
  }
  // An assistant gets the profile "DEFAULT" and difficulty 3, the same pair the last step gave
  // player 1. Since player 1 still shows nothing, the answer cannot be derived from profile and
  // difficulty.
  ASSERT_NE(AIOf(3), nullptr);
  EXPECT_EQ(AIOf(3)->Profile, "DEFAULT");
  EXPECT_EQ(AIOf(3)->Difficulty, 3);
  for (i32 p : {-1, 16}) {
    AIAssistPlayer(p);
    EXPECT_FALSE(AIShowsItsWork(p));
  }
  // Outside an AI script: false.
  EXPECT_EQ(CallAINative("IsAIShow", {}), 0);
  g_AIProfiles.clear();
}

// "AIAssist" hands nothing over at once: it posts the local player's command,
// which every machine runs at the same tick; a local player outside 0..15
// (no game) posts nothing.
TEST_F(AIControlTest, AIAssistPostsTheLocalPlayersCommand) {
  // One object plays both services: it names the local player and collects what is posted. It
  // stores an index but answers with a number counted from 1, so -1 becomes 0 and 16 becomes 17,
  // both outside the valid range.
  struct TPosts : IVXScriptCommandPost, IVXViewScriptGame {
    void PostCommand(std::unique_ptr<CVXCmdBase> command) override { posted.push_back(std::move(command)); }
    i32 LocalPlayerNumber() override { return local + 1; }
    std::vector<std::unique_ptr<CVXCmdBase>> posted;
    i32 local = 0;
  } posts;
  TServiceRegistration<IVXScriptCommandPost> postRegistration(g_ScriptCommandPost, posts);
  TServiceRegistration<IVXViewScriptGame> localRegistration(g_ViewScriptGame, posts);
  // -1: no local player (number 0).
  for (const i32 local : {4, 0, 15, 16, -1}) {
    SCOPED_TRACE(local);
    posts.local = local;
    posts.posted.clear();
    (void)CallAINative("AIAssist", {});
    if (local < 0 || local > 15) {
      EXPECT_TRUE(posts.posted.empty());
      continue;
    }
    ASSERT_EQ(posts.posted.size(), 1u);
    EXPECT_EQ(posts.posted[0]->GetClassId(), CVXCmdAIAssist::CLASS_ID);
    EXPECT_EQ(posts.posted[0]->player, local);
    EXPECT_EQ(AIOf(local), nullptr) << "taken over only when the command runs";
  }
}

TEST_F(AIControlTest, UnitTablesAndEnabledMasks) {
  struct TText {
    EAIUnitTable table;
    i32 type, race;
    const char* want;
  };
  // Types 0 to 5 and peoples 0 to 3 are looked up; anything outside gives an empty text, as do
  // some pairs inside, such as TECH 0, 0. EXPECT_STREQ would fail on a null pointer, so the empty
  // answer must be a real string.
  for (const TText& c : {TText{EAIUnitTable::TYPE, 2, 1, "RGladiator"}, TText{EAIUnitTable::TECH, 0, 0, ""},
                         TText{EAIUnitTable::TRAIN, 6, 0, ""}, TText{EAIUnitTable::TRAIN, 0, 1, "trainRSwordsman"},
                         TText{EAIUnitTable::TECH, 5, 2, "Sacred Legion"}, TText{EAIUnitTable::TYPE, 4, 3, "ISlinger"},
                         TText{EAIUnitTable::TYPE, 0, 4, ""}, TText{EAIUnitTable::TYPE, -1, 0, ""},
                         TText{EAIUnitTable::TECH, 0, -1, ""}}) {
    EXPECT_STREQ(UnitTypeText(c.table, c.type, c.race), c.want) << c.type << " " << c.race;
  }
  struct TBit {
    i32 mask, bit;
    bool want;
  };
  // The bit number wraps at 32. Bit 33 is read as bit 1, which is clear in 5 (binary 101), and bit
  // -1 is read as bit 31.
  for (const TBit& c : {TBit{5, 2, true}, TBit{5, 33, false}, TBit{5, 0, true}, TBit{5, 1, false},
                        TBit{i32(0x80000000u), 31, true}, TBit{i32(0x80000000u), -1, true}}) {
    EXPECT_EQ(CallAINative("UEnabled", {c.mask, c.bit}), c.want ? 1 : 0) << c.mask << " " << c.bit;
  }
  // The army counts two Roman gladiators (type 2, people 1).
  Army(0).ClassCount["RGladiator"] = 2;
  struct TCheck {
    const char* what;
    i32 mask, idPlayer, max, type, race;
    bool want;
    i32 wantMask;
  };
  // The mask has one bit per type, so type 2 is the value 4: allowing it turns 0 into 4, refusing
  // it turns 0xFF into 0xFB. The people only selects which class is counted. With two gladiators
  // present, a maximum of 3 allows another and a maximum of 2 does not.
  const TCheck checks[] = {
      {"max -1: allowed without counting", 0, 1, -1, 2, 1, true, 4},
      {"max 0: never", 0xFF, 1, 0, 2, 1, false, 0xFB},
      {"fewer than max", 0, 1, 3, 2, 1, true, 4},
      {"as many as max", 4, 1, 2, 2, 1, false, 0},
      {"another player counts none", 0, 2, 1, 2, 1, true, 4},
      {"type 6: mask unchanged", 7, 1, -1, 6, 1, false, 7},
      {"people 4: mask unchanged", 7, 1, -1, 0, 4, false, 7},
      {"player 0: mask unchanged", 7, 0, -1, 0, 0, false, 7},
      {"player 17: mask unchanged", 7, 17, -1, 0, 0, false, 7},
  };
  for (const TCheck& c : checks) {
    // The function writes the new mask into its first argument, so each constant case needs a
    // copy.
    i32 mask = c.mask;
    EXPECT_EQ(CheckUnitTypeEnabled(mask, c.idPlayer, c.max, c.type, c.race), c.want) << c.what;
    EXPECT_EQ(mask, c.wantMask) << c.what;
  }
}

TEST_F(AIControlTest, APlaceIsProtectedByAnotherPlayersObjectOfExactlyTheClass) {
  // Footman: radius 10, so within 20 of the point.
  (void)Unit("Footman", 1, {500, 500});
  (void)Unit("Scout", 1, {800, 800});
  (void)Unit("Footman", 0, {1200, 1200});
  struct TCase {
    const char* what;
    i32 idPlayer;
    TPoint at;
    const char* className;
    bool want;
  };
  // The asking player is counted from 1, the owner given to Unit from 0, so player 2 asks about
  // its own footman at (500, 500).
  const TCase cases[] = {
      {"another player's footman 20 away", 1, {520, 500}, "Footman", true},
      {"21 away", 1, {521, 500}, "Footman", false},
      {"the player's own", 2, {500, 500}, "Footman", false},
      {"the player's own elsewhere", 1, {1200, 1200}, "Footman", false},
      {"a scout is no footman", 1, {800, 800}, "Footman", false},
      {"the root class is not the exact one", 1, {500, 500}, "SqThing", false},
      {"a point off the map is clamped", 1, {-50, -50}, "Footman", false},
      {"player 0", 0, {0, 0}, "Tower", true},
      {"player 17", 17, {500, 500}, "Footman", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsPlaceProtected(c.idPlayer, c.at, c.className), c.want) << c.what;
  // "Tower" is no known class, yet the player 0 case reported nothing: a bad player number is
  // answered with true before the class is looked up.
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(IsPlaceProtected(1, {500, 500}, "Tower")) << "no such class";
  EXPECT_EQ(reports, (std::vector<std::string>{"IsProtected called with invalid class name"}));
  EXPECT_EQ(CallAINative("IsProtected", {1, TNativeArg::Point(520, 500), TNativeArg::Text("Footman")}), 1);
}

TEST_F(AIControlTest, TheAILeadsUnitsOfItsPlayerOutsideNoAISquadsAndFindsTargetsInTheirArea) {
  TVXSquad& mine = *Army(0).AllocSquad();
  CVXUnit* leader = Unit("Footman", 0, {300, 300});
  ASSERT_TRUE(mine.AddUnit(leader->handle));
  EXPECT_FALSE(AILeadsUnit(*leader)) << "no AI for the owner";
  AITakeOverPlayer(0, nullptr, 0);
  EXPECT_TRUE(AILeadsUnit(*leader));
  mine.Flags |= SF_NOAI;
  EXPECT_FALSE(AILeadsUnit(*leader));
  // Both calls answer 0, but only the second adds a report: a valid unit the AI does not lead is
  // an ordinary answer, an empty reference is an error.
  EXPECT_EQ(CallAINative("Unit::AI", {TNativeArg::Ref({leader->handle, 0})}), 0);
  EXPECT_EQ(CallAINative("Unit::AI", {TNativeArg::Ref({})}), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"Parameter #1 in function 'Unit::AI' is uninitialized or invalid object."}));

  // The fixture's footmen fight hand to hand.
  classes->FindClass("Footman")->damageType = 0;
  // Enemies only in area 2: nothing in the unit's area.
  TVXSquad& far = *Army(1).AllocSquad();
  ASSERT_TRUE(far.AddUnit(Unit("Footman", 1, {1500, 300})->handle));
  EXPECT_EQ(BestTargetInUnitArea(*leader), nullptr);
  // An enemy squad in area 1: one of its units.
  TVXSquad& near = *Army(1).AllocSquad();
  CVXUnit* a = Unit("Footman", 1, {340, 300});
  CVXUnit* b = Unit("Footman", 1, {360, 300});
  ASSERT_TRUE(near.AddUnit(a->handle));
  ASSERT_TRUE(near.AddUnit(b->handle));
  const CVXScriptObj* target = BestTargetInUnitArea(*leader);
  // Either enemy is accepted, since the test fixes the area and not which unit of the squad is
  // picked.
  EXPECT_TRUE(target == a || target == b);
  const i32 handle = CallAINative("Unit::BestTargetInGAIKA", {TNativeArg::Ref({leader->handle, 0})});
  EXPECT_TRUE(handle == a->handle || handle == b->handle);
  // An allied player's squad is no target.
  players->players[0].relations[1] |= RELATION_CEASE_FIRE;
  EXPECT_EQ(BestTargetInUnitArea(*leader), nullptr);
}

TEST_F(AIControlTest, ACommandGivenAtOnceReplacesTheQueueOrIsReported) {
  CVXUnit* unit = Unit("Footman", 0, {300, 300});
  (void)CallAINative("AIExecCmd", {TNativeArg::Ref({unit->handle, 0}), TNativeArg::Text("work")});
  // Fatal on purpose, since calling front() on an empty queue is undefined.
  ASSERT_FALSE(QueueOf(*unit).empty());
  EXPECT_EQ(QueueOf(*unit).front(), "work");
  (void)CallAINative("AIExecCmd", {TNativeArg::Ref({unit->handle, 0}), TNativeArg::Text("dance")});
  (void)CallAINative("AIExecCmd", {TNativeArg::Ref({}), TNativeArg::Text("work")});
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "AIExecCmd: This object does not have a 'dance' command! Command not added.\n",
                         "The function 'AIExecCmd' called for an uninitialized or invalid object."}));
  // Neither refused call disturbed the queue; the earlier command is still at its front.
  EXPECT_EQ(QueueOf(*unit).front(), "work");
}

// ScrollTo's handler called as the interpreter calls a latent native: the
// point and the time, twelve bytes of state and the first-call flag.
TEST_F(AIControlTest, ScrollToWaitsItsFullTimeInStepsOfAtMostFifty) {
  const TScriptFuncDesc* desc = nullptr;
  for (const TScriptFuncDesc& f : g_ScriptVM.GetTables().functions) {
    if (std::strcmp(f.name, "ScrollTo") == 0) desc = &f;
  }
  ASSERT_NE(desc, nullptr);
  // The distance must not affect the waiting time. A time of 300 needs at least six steps of 50,
  // while 30 fits in one and must not be rounded up to 50.
  for (const auto& [distance, time] : {std::pair{1000, 300}, std::pair{10000, 300}, std::pair{0, 30}}) {
    SCOPED_TRACE(distance);
    std::array<u8, 64> buffer{};
    TScriptStack s;
    s.base = s.sp = buffer.data();
    s.end = buffer.data() + buffer.size();
    s.PushPoint({distance, 0});
    s.Push<i32>(time);
    // Reserves the handler's state above the arguments. The buffer was zeroed, so the state starts
    // as zeros.
    s.sp += 12;
    *s.sp++ = 1;
    i32 sleep = 0;
    // The handler leaves its requested sleep through this global pointer. It is aimed at a local
    // variable here and must be put back before that variable goes out of scope.
    i32* const previousSleep = g_ScriptSleepOut;
    g_ScriptSleepOut = &sleep;
    const u32 start = Now();
    std::vector<i32> steps;
    // The same stack is passed on every call, because the handler keeps its progress there. The
    // limit of 100 steps turns a handler that never finishes into a failed check instead of a
    // hang.
    while (g_ScriptVM.GetHandler(desc->slot)(s, nullptr) == SCRIPT_LATENT_WAIT && steps.size() < 100) {
      steps.push_back(sleep);
      // The flag is the top byte, just below the stack pointer. Clearing it tells the next call to
      // resume the wait instead of starting a new one.
      s.sp[-1] = 0;
      RunTo(Now() + static_cast<u32>(sleep));
    }
    g_ScriptSleepOut = previousSleep;
    EXPECT_EQ(s.sp, s.base) << "the arguments and the state are dropped at the end";
    // Time advances by exactly the sleeps asked for, so they must add up to the full time, with
    // the last one cut to what remains.
    EXPECT_EQ(Now() - start, static_cast<u32>(time)) << "the same wait on every machine";
    for (i32 step : steps) EXPECT_LE(step, 50);
  }
}

}  // namespace
}  // namespace squad_test
