// Barracks, outposts and taverns: their factory rows and class numbers,
// the barrack's notice, the outpost's towers, the tribute and loan commands
// and the saved forms of the five kinds.

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXCmd.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/buildings/SmallKindsFixture.h"

namespace kinds_test {
namespace {

// Checks each class against the kind its factory row must produce, then clones the object.
// Barrack, outpost, town hall and tavern give a copy with the same kind, script class and
// position, while a teleport answers Clone with null.
TEST_F(KindsTest, EachKindComesFromItsFactoryRowWithItsClassNumberAndClonesAsItself) {
  struct TCase {
    const char* cls;
    TClassId kind;
    u16 number;
    bool clones;
  };
  const TCase cases[] = {
      {"Barrack", CVXBarrack::CLASS_ID, 19, true},      {"Outpost", CVXOutpost::CLASS_ID, 24, true},
      {"BaseVillage", CVXTownHall::CLASS_ID, 28, true}, {"Tavern", CVXTavern::CLASS_ID, 58, true},
      {"Teleport", CVXTeleport::CLASS_ID, 59, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cls);
    CVXScriptObj* object = Make(c.cls);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassId(), c.kind);
    EXPECT_NE(ObjectCast<CVXBuilding>(object), nullptr);
    EXPECT_NE(object->dwFlags & MAPOBJ_BUILDING, 0u);
    // The number is looked up by class id in the registry, so this pins the id's registration and
    // not only the object that was made.
    EXPECT_EQ(g_ClassRegistry->GetNumber(c.kind), c.number);
    CVXMapObj* copy = object->Clone();
    if (!c.clones) {
      EXPECT_EQ(copy, nullptr);
      // A null clone is the right answer here, so there is no copy to compare and the next kind
      // follows.
      continue;
    }
    ASSERT_NE(copy, nullptr);
    auto* script = ObjectCast<CVXScriptObj>(copy);
    ASSERT_NE(script, nullptr);
    // The copy comes from Clone and not from the fixture's Make, so the test itself enters it,
    // with its handle, in the list of made objects.
    made.emplace_back(script->handle, script);
    EXPECT_EQ(copy->GetClassId(), c.kind);
    EXPECT_EQ(copy->GetScriptClass(), object->GetScriptClass());
    EXPECT_EQ(copy->GetPos(), object->GetPos());
  }
}

// Follows one training from order to notice. The barrack's queue must go from "train" back to
// "idle", and the notice must come with that change, once, and only when the owner is player index
// 0.
TEST_F(KindsTest, BarrackTellsOnlyTheLocalPlayerThatItsTrainingIsDone) {
  struct TCase {
    const char* what;
    i32 owner;
    std::vector<std::string> told;
  };
  // The local player is player index 0.
  const TCase cases[] = {
      {"the local player's barrack", 0, {"train completed"}},
      {"another player's barrack", 1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string>& lines = notices->impl.lines;
    // The recorder serves both cases, so the first barrack's notice has to go before the second
    // case starts. The first barrack itself stays in the world and must keep silent.
    lines.clear();
    // Made at the game's start: its idle starts, nobody is told.
    CVXBarrack* barrack = MakeAs<CVXBarrack>("Barrack", c.owner);
    ASSERT_NE(barrack, nullptr);
    EXPECT_TRUE(lines.empty());
    // Lets the first idle run for a while, so the order interrupts a barrack that is already
    // idling.
    RunTo(Now() + 100);
    CVXCmd* train = Cmd(barrack, "train");
    ASSERT_NE(train, nullptr);
    ASSERT_TRUE(barrack->ExecCommand(train, true));
    // Training takes 300, so after 150 it is half done and neither the queue nor the recorder may
    // show an end.
    RunTo(Now() + 150);
    EXPECT_TRUE(lines.empty()) << "still training";
    EXPECT_EQ(QueueOf(*barrack), (std::vector<std::string>{"train"}));
    // Now 550 have passed since the order, well beyond the 300 of the training, so the barrack is
    // idle again.
    RunTo(Now() + 400);
    EXPECT_EQ(QueueOf(*barrack), (std::vector<std::string>{"idle"}));
    EXPECT_EQ(lines, c.told);
    // The idle that runs on tells nothing more.
    RunTo(Now() + 3000);
    EXPECT_EQ(lines, c.told);
  }
}

// The notice belongs to the end of a training, not to every start of the idle command. This
// barrack's idle ends and restarts without a training between, so nothing may be printed.
TEST_F(KindsTest, BarrackWhoseIdleEndsAndStartsAgainTellsNothing) {
  CVXBarrack* barrack = MakeAs<CVXBarrack>("Drill", 0);
  ASSERT_NE(barrack, nullptr);
  RunTo(Now() + 3000);
  // At least two marks prove that the idle did restart; without them the empty recorder below
  // would show nothing.
  EXPECT_GE(scriptobj_test::MarksOf(barrack->handle).size(), 2u) << "the idle ran more than once";
  EXPECT_TRUE(notices->impl.lines.empty());
}

// The outpost's entity has three points: a tower point, an exit and another tower point. Only the
// two tower points get a tower, which join the outpost's settlement in the order of the points.
TEST_F(KindsTest, OutpostPutsFakeTowersOnItsTowerPointsOnceInItsSettlement) {
  const TPoint at{1000, 1000};
  CVXOutpost* post = MakeAs<CVXOutpost>("Outpost", 2, at);
  ASSERT_NE(post, nullptr);
  // The outpost is put in its settlement before time runs on, because the towers are expected
  // among that settlement's buildings.
  CVXSettlement* town = MakeTown(2, 0, 0, 0, {post});
  RunTo(Now() + 1);
  const std::vector<CVXBuilding*> members = town->GetBuildingObjects();
  // The outpost itself and one tower for each of its two tower points; the exit point adds none.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0], post);
  const TPoint points[] = {OUTPOST_TOWER_LEFT, OUTPOST_TOWER_RIGHT};
  for (u32 i = 0; i < 2; ++i) {
    CVXBuilding* tower = members[i + 1];
    ASSERT_NE(tower->GetScriptClass(), nullptr);
    EXPECT_EQ(tower->GetScriptClass()->name, "FakeTower");
    EXPECT_EQ(tower->GetPlayerIndex(), 2);
    EXPECT_EQ(tower->GetSettlement(), town);
    TPoint expected;
    ASSERT_TRUE(post->EntityPointToMap(points[i].x, points[i].y, true, expected));
    EXPECT_EQ(tower->GetPos(), expected);
    // Checks x without the help of EntityPointToMap: 1000 - 150 = 850 for the left tower and 1000
    // + 150 = 1150 for the right one.
    EXPECT_EQ(tower->GetPos().x, at.x + points[i].x);
    // A fake tower takes no damage.
    const i32 health = tower->health;
    (void)tower->Damage(50);
    EXPECT_EQ(tower->health, health);
  }
  // Gives the outpost plenty of time to place towers a second time, which would raise the count
  // above 3.
  RunTo(Now() + 5000);
  EXPECT_EQ(town->GetBuildingObjects().size(), 3u) << "placed once";
}

TEST_F(KindsTest, OutpostInTheEditorPlacesNoTowers) {
  TServiceScope<IVXWorldMode, TEditorMode> editor(g_WorldMode);
  CVXOutpost* post = MakeAs<CVXOutpost>("Outpost", 2);
  ASSERT_NE(post, nullptr);
  CVXSettlement* town = MakeTown(2, 0, 0, 0, {post});
  RunTo(Now() + 1000);
  // Even a direct call adds nothing in the editor, so the settlement still holds the outpost
  // alone.
  post->PlaceFakeTowers();
  EXPECT_EQ(town->GetBuildingObjects().size(), 1u);
}

// A town of player 0 holding the building, supplying (or not) a town of
// another owner whose relations towards player 0 are given.
TEST_F(KindsTest, TributeCommandsFollowTheSupplyTargetAndTheRelations) {
  struct TCase {
    const char* what;
    bool supplies;
    i32 targetOwner;
    u32 relation;  // the target owner's relations entry for player 0
    bool tributeOn, stopOn;
  };
  // The first row sets both bit 0 and bit 2, yet without a supply target no tribute runs. The
  // second row has no bits at all, and the common owner is enough. The last two rows separate the
  // bits: 0x04 makes supplying count as tribute, 0x01 does not.
  const TCase cases[] = {
      {"no supply target", false, 1, 0x05, true, false},
      {"supplies a town of the same owner", true, 0, 0x00, false, true},
      {"supplies a player that takes tribute (bit 2)", true, 1, 0x04, false, true},
      {"supplies an ally without bit 2", true, 1, 0x01, true, false},
  };
  const i32 tribute = CmdId("tribute");
  const i32 stop = CmdId("stoptribute");
  const i32 loan = CmdId("getloan");
  for (const char* cls : {"Outpost", "BaseVillage", "Forum"}) {
    // The tribute rules hold for the outpost and the village. The third class has no tribute kind,
    // so both commands stay enabled there whatever the town supplies.
    const bool rules = std::string(cls) != "Forum";
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(cls) + ": " + c.what);
      auto* building = ObjectCast<CVXBuilding>(Make(cls, 0));
      ASSERT_NE(building, nullptr);
      CVXSettlement* own = MakeTown(0, 100, 100, 10, {building});
      CVXSettlement* target = MakeTown(c.targetOwner, 0, 0, 10, {});
      players->players[c.targetOwner].relations[0] = c.relation;
      // The target is recorded in the warehouse of the building's own settlement, by the handle of
      // the other warehouse, so the building finds it through its settlement.
      if (c.supplies) own->GetWarehouse()->supplyTarget = TVXSupplyRecord(target->warehouse, RESOURCE_GOLD);
      // Whether tribute runs depends on the supply target and relations, not on the building's
      // kind, so this also holds for "Forum". The ally row supplies, but its tribute command is
      // on, so true && !true gives false.
      EXPECT_EQ(IsTributeRunning(*building), c.supplies && !c.tributeOn);
      EXPECT_EQ(building->IsCommandEnabled(tribute), rules ? c.tributeOn : true);
      EXPECT_EQ(building->IsCommandEnabled(stop), rules ? c.stopOn : true);
      EXPECT_TRUE(building->IsCommandEnabled(loan)) << "other commands go through the building's test";
      // The players outlive the row, so the entry goes back to 0 and no later row starts with
      // these relations.
      players->players[c.targetOwner].relations[0] = 0;
    }
  }
}

TEST_F(KindsTest, TavernLoanCommandsFollowTheLoanAndTheGold) {
  struct TCase {
    const char* what;
    i32 loan, gold;
    bool broken;
    bool getloanOn, getloanROn, repayOn, repairOn;
  };
  // A loan of 0 allows a new one, even with no gold. A loan of 50 blocks both loan commands and
  // allows repayment when there is gold. The last row has the same loan and gold as the third, so
  // its different answers come from the damage alone.
  const TCase cases[] = {
      {"no loan", 0, 100, false, true, true, false, false},
      {"no loan, no gold", 0, 0, false, true, true, false, false},
      {"a loan and gold to repay it", 50, 100, false, false, false, true, false},
      {"a loan and an empty warehouse", 50, 0, false, false, false, false, false},
      {"broken: only its repair", 50, 100, true, false, false, false, true},
  };
  const i32 getloan = CmdId("getloan");
  const i32 getloanR = CmdId("getloanR");
  const i32 repay = CmdId("repayloan");
  const i32 repair = CmdId("repair");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVXTavern* tavern = MakeAs<CVXTavern>("Tavern", 0);
    ASSERT_NE(tavern, nullptr);
    CVXSettlement* town = MakeTown(0, c.gold, 0, 10, {tavern});
    town->loan = c.loan;
    if (c.broken) {
      tavern->SetHealth(10);
      // SetHealth is followed by an explicit update of the damage state, and the assert confirms
      // that a health of 10 counts as broken before the commands are asked.
      tavern->UpdateDamageState();
      ASSERT_EQ(tavern->GetDamageState(), BUILDING_BROKEN);
    }
    EXPECT_EQ(tavern->IsCommandEnabled(getloan), c.getloanOn);
    EXPECT_EQ(tavern->IsCommandEnabled(getloanR), c.getloanROn);
    EXPECT_EQ(tavern->IsCommandEnabled(repay), c.repayOn);
    EXPECT_EQ(tavern->IsCommandEnabled(repair), c.repairOn);
  }
}

// Saves, loads and saves again, and expects equal bytes, so a field that is written but not read
// back the same shows up as a difference.
TEST_F(KindsTest, EveryKindSavesAndLoadsToTheSameBytes) {
  const char* kinds[] = {"Barrack", "Outpost", "Tavern", "BaseVillage", "Teleport"};
  std::vector<TClassId> expected;
  TPoint at{400, 400};
  for (const char* cls : kinds) {
    CVXScriptObj* object = Make(cls, 1, at);
    ASSERT_NE(object, nullptr) << cls;
    // The class ids are noted before the load, since afterwards the objects made here are no
    // longer the ones to ask.
    expected.push_back(object->GetClassId());
    // Keeps the buildings apart: they stand at x 400, 700, 1000, 1300 and 1600.
    at.x += 300;
  }
  RunTo(Now() + 500);
  Bytes first;
  const Bytes second = SaveLoadSave(first);
  EXPECT_EQ(second, first);
  std::vector<TClassId> loaded;
  for (auto& [handle, object] : made) {
    // Entries whose object is gone are skipped, so what remains must be the five kinds in the
    // order they were made.
    if (Alive(object, handle)) loaded.push_back(object->GetClassId());
  }
  EXPECT_EQ(loaded, expected);
  // The loaded game runs on and saves the same as the original would.
  RunTo(Now() + 500);
  // Only the size is compared, because another 500 of game time has passed since the second save
  // and values may have moved on.
  EXPECT_EQ(SaveObjects().size(), second.size());
}

}  // namespace
}  // namespace kinds_test
