// The computer players' training: a list of squads sorted into units
// training, able to train and the rest, the round started, continued or
// ended and every unit regrouped; a unit inside a holder sent out first to
// a point drawn from the synchronised generator through the pinned angles;
// new squads of an object list; the comparison of a player's levels with its
// enemies'; and the next barrack level bought for the barrack with the
// longest queue.
#include "game/ai/Training.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "game/ai/AIShared.h"
#include "game/buildings/CVXHolder.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/UnitLevels.h"
#include "tests/game/ai/SettlementWorld.h"

namespace settle_ai_test {
namespace {

class TrainingTest : public SettlementWorldTest {
 protected:
  std::vector<TScriptRegistrar> MoreNatives() const override {
    std::vector<TScriptRegistrar> natives = SettlementWorldTest::MoreNatives();
    natives.push_back(&RegisterSquadListTrainNative);
    natives.push_back(&RegisterSquadizeNative);
    natives.push_back(&RegisterUpgradeBestBarrackNative);
    natives.push_back(&RegisterNeedTrainingNative);
    return natives;
  }
  void TearDown() override {
    ResetSquadLists();
    SettlementWorldTest::TearDown();
  }

  // The player's training limit, as its scripts write it.
  void SetLimit(i32 player, i32 value) { SetEnv("/G/Player" + std::to_string(player + 1) + "/maxtrainlevel", std::to_string(value)); }

  // One squad of the units (all of one player) and a list slot naming it.
  i32 ListOf(const std::vector<CVXUnit*>& units) {
    ObjList group;
    for (CVXUnit* unit : units) group.Add(unit->handle);
    std::deque<u32> made;
    Army(units.front()->GetPlayerIndex()).Squadize(group, made, 1);
    const i32 list = SquadListAlloc();
    for (u32 word : made) SquadListAdd(list, word);
    return list;
  }

  // Objects, armies and lists of a table row before.
  void FreshWorld() {
    DestroyObjects();
    ResetSquadLists();
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) {
      players->players[p].ReleaseArmy();
      players->players[p].army = std::make_unique<CVXArmy>(&timers->syncManager, p);
    }
  }

  static void Give(CVXUnit& unit, const char* method, THandle target = HANDLE_NONE) {
    TVXCmdArgs args;
    args.target = target;
    CVXCmd* command = CVXScriptObj::CreateCommand(&unit, method, target == HANDLE_NONE ? CMDKIND_VOID : CMDKIND_OBJECT, args);
    ASSERT_NE(command, nullptr) << method;
    ASSERT_TRUE(unit.ExecCommand(command, true));
  }

  // The methods of the unit's queue, "-" for none.
  static std::string Queue(const CVXUnit& unit) {
    std::string out;
    for (const CVXCmd* command : unit.GetCommands()) out += (out.empty() ? "" : " ") + command->method;
    return out.empty() ? "-" : out;
  }

  static i32 StateOf(const CVXUnit& unit) {
    const TVXSquad* squad = GetUnitSquad(&unit);
    return squad ? squad->State : -1;
  }
};

// A unit of the decision table: its class, health, level by experience and
// whether it trains or enters already.
struct TTrainee {
  const char* cls = "Trainee";
  i32 health = 100;
  i32 level = 1;
  bool training = false;
  bool entering = false;
};

TEST_F(TrainingTest, SortsTheUnitsAndDecidesTheRound) {
  // A unit's queue afterwards and the state of its squad (1 before; 7 for
  // the trainees' squads, 8 for those sent to enter).
  struct TAfter {
    const char* queue;
    i32 state;
  };
  struct TCase {
    const char* what;
    i32 limit;  // 0: no key
    std::vector<TTrainee> units;
    i32 stopOn, startOn;
    i32 code;
    std::vector<TAfter> after;
  };
  const TCase cases[] = {
      {"two can train: the round starts", 3, {{}, {}}, 0, 2, TRAIN_STARTED, {{"train", 7}, {"train", 7}}},
      {"too few to start: nothing happens", 3, {{}}, 0, 2, TRAIN_NOTHING, {{"idle", 1}}},
      {"exactly half health trains, below half enters", 3, {{"Trainee", 50}, {"Trainee", 49}}, 0, 1, TRAIN_STARTED,
       {{"train", 7}, {"enter", 8}}},
      {"limit 1: nobody trains, all enter", 1, {{}, {}}, 0, 1, TRAIN_REGROUPED, {{"enter", 8}, {"enter", 8}}},
      {"no limit: nobody trains, all enter", 0, {{}}, 0, 1, TRAIN_REGROUPED, {{"enter", 8}}},
      {"a unit at the limit's level enters", 3, {{"Trainee", 100, 2}, {}}, 0, 1, TRAIN_STARTED,
       {{"enter", 8}, {"train", 7}}},
      {"a mage enters", 3, {{"BaseMage"}, {}}, 0, 1, TRAIN_STARTED, {{"enter", 8}, {"train", 7}}},
      {"a class offering neither: regrouped where it stands", 3, {{"Footman"}}, 0, 1, TRAIN_REGROUPED, {{"idle", 8}}},
      {"more than stopOn: the round goes on", 3, {{"Trainee", 100, 1, true}, {}}, 1, 9, TRAIN_GOES_ON,
       {{"train", 1}, {"train", 7}}},
      {"going on with nobody new: nothing", 3, {{"Trainee", 100, 1, true}}, 0, 9, TRAIN_NOTHING, {{"train", 1}}},
      {"code 3: the trainees enter too", 3, {{"Trainee", 100, 1, true}, {}}, 2, 9, TRAIN_STOPPED,
       {{"enter", 8}, {"enter", 8}}},
      {"a unit entering already keeps its command: nothing new", 0, {{"Trainee", 100, 1, false, true}}, 0, 1,
       TRAIN_NOTHING, {{"enter", 8}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    FreshWorld();
    CVXBuilding* hall = Building("AsHall", 0, {300, 300});
    environment.Clear();
    if (c.limit != 0) SetLimit(0, c.limit);
    std::vector<CVXUnit*> units;
    for (const TTrainee& t : c.units) {
      CVXUnit* unit = Unit(t.cls, 0, {400 + 20 * static_cast<i32>(units.size()), 400});
      unit->health = t.health;
      unit->experience = g_ExpThresholds[static_cast<size_t>(t.level - 1)];
      if (t.training) Give(*unit, "train");
      if (t.entering) Give(*unit, "enter", hall->handle);
      units.push_back(unit);
    }
    const i32 list = ListOf(units);
    EXPECT_EQ(TrainSquadList(list, 7, 8, c.stopOn, c.startOn, hall->handle), c.code);
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(Queue(*units[i]), c.after[i].queue) << "unit " << i;
      EXPECT_EQ(StateOf(*units[i]), c.after[i].state) << "unit " << i;
    }
    SquadListFree(list);
  }
}

TEST_F(TrainingTest, AListAtItsEndDoesNothingAndItsNoAISquadsStayAlone) {
  CVXBuilding* hall = Building("AsHall", 0, {300, 300});
  SetLimit(0, 3);
  CVXUnit* a = Unit("Trainee", 0, {400, 400});
  const i32 list = ListOf({a});
  TSquadListSlot* slot = SquadListGet(list);
  slot->cursor = slot->Size();
  EXPECT_EQ(TrainSquadList(list, 7, 8, 0, 1, hall->handle), TRAIN_NOTHING);
  EXPECT_EQ(Queue(*a), "idle");
  EXPECT_EQ(slot->cursor, slot->Size()) << "an unused call leaves the cursor";
  slot->cursor = 0;
  EXPECT_EQ(TrainSquadList(list, 7, 8, 0, 1, hall->handle), TRAIN_STARTED);
  EXPECT_EQ(Queue(*a), "train");

  // A squad the AI leaves alone: neither trained nor regrouped.
  CVXUnit* b = Unit("Trainee", 0, {800, 400});
  const i32 other = ListOf({b});
  TVXSquad* squad = GetUnitSquad(b);
  ASSERT_NE(squad, nullptr);
  squad->Flags |= SF_NOAI;
  EXPECT_EQ(TrainSquadList(other, 7, 8, 0, 0, hall->handle), TRAIN_STARTED) << "no unit, start at 0";
  EXPECT_EQ(Queue(*b), "idle");
  EXPECT_EQ(GetUnitSquad(b), squad);
  // No list, or a freed one.
  EXPECT_EQ(TrainSquadList(SQUAD_LIST_NONE, 7, 8, 0, 0, hall->handle), TRAIN_NOTHING);
  SquadListFree(other);
  EXPECT_EQ(TrainSquadList(other, 7, 8, 0, 0, hall->handle), TRAIN_NOTHING);
  SquadListFree(list);
}

TEST_F(TrainingTest, AUnitInsideAHolderWalksOutBeyondTheHallFirst) {
  CVXBuilding* hall = Building("AsHall", 0, {1000, 1000});
  CVXSettlement* town = Settlement(0, {hall});
  ASSERT_NE(town, nullptr);
  SetLimit(0, 3);
  CVXUnit* inside = Unit("Trainee", 0, {900, 900});
  CVXUnit* outside = Unit("Trainee", 0, {950, 900});
  const i32 list = ListOf({inside, outside});
  ASSERT_TRUE(town->GetHolder()->TakeIn(*inside, true));
  game->draws.clear();
  const u32 seed = game->random.GetSeed();
  EXPECT_EQ(TrainSquadList(list, 7, 8, 0, 1, hall->handle), TRAIN_STARTED);
  // One pair of draws, for the unit inside only: distance, then angle.
  ASSERT_EQ(game->draws, (std::vector<std::pair<i32, i32>>{{64, 128}, {0, 359}}));
  CLcgRandom again;
  again.Seed(seed);
  const i32 d = hall->GetScriptClass()->radius + again.Range(64, 128);
  const i32 angle = again.Range(0, 359);
  const TPoint to = TrainingExitPoint(town->GetCenterPos(), d, angle);
  ASSERT_EQ(inside->GetCommandCount(), 2);
  EXPECT_EQ(Queue(*inside), "move train") << "the walk, then the training";
  const auto* move = dynamic_cast<const CVXCmdPoint*>(inside->GetCommand(0));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->pt.x, to.x);
  EXPECT_EQ(move->pt.y, to.y);
  EXPECT_EQ(Queue(*outside), "train");
  SquadListFree(list);
}

TEST(TrainingExitTest, ThePinnedAnglesAreTheCosineAndSineOfTheFactor) {
  for (i32 a = 0; a < 360; ++a) {
    EXPECT_NEAR(TrainingCos(a), std::cos(a * 0.01745277777777778), 1e-15) << a;
    EXPECT_NEAR(TrainingSin(a), std::sin(a * 0.01745277777777778), 1e-15) << a;
  }
  struct TCase {
    i32 distance, angle;
    TPoint offset;
  };
  // The factor is a little below pi / 180: 90 degrees leaves a cosine of
  // 4.6e-5, 180 a sine of 9.3e-5; negative products truncate toward zero.
  const TCase cases[] = {{200, 0, {200, 0}},        {200, 90, {0, 199}},       {200, 180, {-199, 0}},
                         {200, 270, {0, -199}},     {100, 135, {-70, 70}},     {100, 225, {-70, -70}},
                         {30000, 90, {1, 29999}},   {192, 360, {192, 0}},      {192, -90, {0, -191}}};
  for (const TCase& c : cases) {
    EXPECT_EQ(TrainingExitPoint({1000, 2000}, c.distance, c.angle), (TPoint{1000 + c.offset.x, 2000 + c.offset.y}))
        << c.distance << " at " << c.angle;
  }
}

TEST_F(TrainingTest, SquadizeReplacesTheListByNewSquads) {
  std::vector<CVXUnit*> units = Row("Trainee", 0, {400, 400}, 3, 20);
  units.push_back(Unit("Trainee", 1, {420, 400}));
  ObjList objects;
  for (CVXUnit* unit : units) objects.Add(unit->handle);
  // The variable names a list already: it goes, a new one comes.
  i32 variable = SquadListAlloc();
  const i32 old = variable;
  SquadListAdd(old, 0x10);
  variable = SquadizeIntoNewList(objects, variable, 5);
  const TSquadListSlot* slot = SquadListGet(variable);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->Size(), 2u) << "one squad per army, the old word gone";
  for (u32 word : *slot->squads) EXPECT_EQ(GetSquadOfWord(word)->State, 5);
  EXPECT_EQ(GetUnitSquad(units[0]), GetUnitSquad(units[2]));
  EXPECT_NE(GetUnitSquad(units[0]), GetUnitSquad(units[3]));

  // A full pool: no list, no squads.
  const TVXSquad* before = GetUnitSquad(units[0]);
  std::vector<i32> taken;
  for (i32 s = SquadListAlloc(); s != SQUAD_LIST_NONE; s = SquadListAlloc()) taken.push_back(s);
  ObjList again;
  again.Add(units[0]->handle);
  SquadListFree(taken.back());
  taken.pop_back();
  const i32 last = SquadListAlloc();
  EXPECT_EQ(SquadizeIntoNewList(again, last, 9), last) << "its own slot is freed first, then taken again";
  const TVXSquad* formed = GetUnitSquad(units[0]);
  EXPECT_NE(formed, before);
  EXPECT_EQ(SquadizeIntoNewList(again, SQUAD_LIST_NONE, 9), SQUAD_LIST_NONE);
  EXPECT_EQ(GetUnitSquad(units[0]), formed) << "no slot: no squads formed";
}

TEST_F(TrainingTest, NeedTrainingWeighsTheFirstEightOfLargeSquads) {
  // Squads of eight (or seven) of a level, one army each.
  const auto squadOf = [&](i32 player, i32 count, i32 level, i32 x) {
    std::vector<CVXUnit*> units = Row("Trainee", player, {x, 400 + 40 * player}, count, 20);
    for (CVXUnit* unit : units) unit->level = level;
    ObjList group;
    for (CVXUnit* unit : units) group.Add(unit->handle);
    std::deque<u32> made;
    Army(player).Squadize(group, made, 1);
    return units;
  };
  struct TCase {
    const char* what;
    i32 enemyPlayer, enemyCount, enemyLevel;
    i32 ownCount, ownLevel;
    bool need;
  };
  const TCase cases[] = {
      {"level 9 against 3: 3 + 5 < 9", 1, 8, 9, 8, 3, true},
      {"level 9 against 4: 4 + 5 is not below 9", 1, 8, 9, 8, 4, false},
      {"enemies of level 5 never count", 1, 8, 5, 8, 1, false},
      {"an enemy squad of seven is ignored", 1, 7, 9, 8, 1, false},
      {"an enemy of player index 8 is ignored", 8, 8, 9, 8, 1, false},
      {"an own squad of seven: no own units", 1, 8, 9, 7, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    FreshWorld();
    (void)squadOf(c.enemyPlayer, c.enemyCount, c.enemyLevel, 200);
    (void)squadOf(0, c.ownCount, c.ownLevel, 1200);
    EXPECT_EQ(CallAINative("NeedTraining", {1}), c.need ? 1 : 0);
  }
  for (i32 id : {0, 17, -1}) EXPECT_EQ(CallAINative("NeedTraining", {id}), 0) << id;
}

TEST_F(TrainingTest, TheBarrackWithTheLongestQueueAboveTheMinimumGetsTheNextLevel) {
  const TVXCmdInfo& level2 = Command({"Barrack Level 2", "research", "", 0, 0, 0, true}, false);
  CVXBuilding* hall = Building("AsHall", 0, {300, 300});
  CVXBuilding* three = Building("Barrack", 0, {600, 300});
  CVXBuilding* four = Building("Barrack", 0, {900, 300});
  CVXSettlement* town = Settlement(0, {hall, three, four});
  // Up to n commands, the running "idle" counted.
  const auto fill = [](CVXBuilding& building, i32 n) {
    while (building.GetCommandCount() < n) {
      CVXCmd* command = CVXScriptObj::CreateCommand(&building, "research", CMDKIND_VOID);
      ASSERT_NE(command, nullptr);
      ASSERT_TRUE(building.AddCommand(command, false));
    }
  };
  fill(*three, 3);
  fill(*four, 4);
  ASSERT_EQ(three->GetCommandCount(), 3);
  struct TCase {
    const char* what;
    u32 time;
    i32 minQueue;
    const CVXBuilding* chosen;
  };
  // "Barrack Level 1" is not described here, so level 2 is the first the
  // barracks may take once its time comes.
  const TCase cases[] = {
      {"time 60,000 is too early", 60000, 0, nullptr},
      {"before level 2's time: no level to take", 60001, 0, nullptr},
      {"minimum 4: neither", 300000, 4, nullptr},
      {"minimum 3: the queue of 4", 300000, 3, four},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    timers->syncManager.CurrentTime = c.time;
    const i32 before3 = three->GetCommandCount();
    const i32 before4 = four->GetCommandCount();
    EXPECT_EQ(CallAINative("Settlement::UpgradeBestBarrack", {Ref(town), c.minQueue}), c.chosen ? 1 : 0);
    EXPECT_EQ(three->GetCommandCount(), before3);
    EXPECT_EQ(four->GetCommandCount(), before4 + (c.chosen == four ? 1 : 0));
    if (c.chosen == four) EXPECT_EQ(four->GetCommands().back()->method, level2.method);
  }
  reports.clear();
  EXPECT_EQ(CallAINative("Settlement::UpgradeBestBarrack", {Ref(nullptr), 0}), 0);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::UpgradeBestBarrack' is uninitialized or invalid object."});
}

}  // namespace
}  // namespace settle_ai_test
