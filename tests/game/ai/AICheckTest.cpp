// The check of the AI's accounts against the units: a world the
// notifications kept agrees, and each account put wrong by hand is named as
// the first difference, in the part that checks it.
#include "game/ai/AICheck.h"

#include <functional>
#include <string>
#include <vector>

#include "game/ai/CVXGlobalAI.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {

class AICheckTest : public SquadWorldTest {
 public:
  void SetUp() override {
    SquadWorldTest::SetUp();
    if (HasFatalFailure()) return;
    savedInitted = AIInitted;
    AIInitted = 1;
    // Player 1: three footmen in one squad and a peasant in GAIKA 1; player 2:
    // two footmen in GAIKA 2.
    for (CVXUnit* unit : Row("Footman", 0, {100, 100}, 3, 40)) Army(0).AddUnit(*unit);
    peasant = Unit("Peasant", 0, {100, 700});
    Army(0).AddUnit(*peasant);
    for (CVXUnit* unit : Row("Footman", 1, {1500, 300}, 2, 40)) Army(1).AddUnit(*unit);
    footmen = GetPlayerSquad(0, 1);
  }
  void TearDown() override {
    AIInitted = savedInitted;
    SquadWorldTest::TearDown();
  }

  CVXUnit& Member(u32 at) { return *ObjectCast<CVXUnit>(HandleGet(footmen->Units.handles[at])); }

  i32 savedInitted = 0;
  CVXUnit* peasant = nullptr;
  TVXSquad* footmen = nullptr;
};

TEST_F(AICheckTest, EachAccountPutWrongIsTheFirstDifference) {
  ASSERT_NE(footmen, nullptr);
  ASSERT_EQ(footmen->Units.handles.size(), 3u);
  ASSERT_EQ(FindAIDifference(), "") << "the notifications' accounts agree with the units";
  const std::string second = std::to_string(Member(1).handle);
  struct Case {
    const char* what;
    u32 part;
    std::function<void()> spoil, mend;
    std::string difference;
  };
  i32 saved = 0;
  const Case cases[] = {
      {"a unit's word cleared", AICHECK_MEMBERS, [&] { Member(1).squad = 0; }, [&] { Member(1).squad = footmen->Id; },
       "squad 1 of player 1 lists unit " + second + " (Footman of player 1), whose squad word is 0000"},
      {"a unit's word of a squad that lacks it", AICHECK_MEMBERS, [&] { Member(1).squad = 0x20; },
       [&] { Member(1).squad = footmen->Id; },
       "unit " + second + " (Footman of player 1) has squad word 0020, whose squad does not list it"},
      {"a unit's word of another player", AICHECK_MEMBERS, [&] { Member(1).squad = 0x11; },
       [&] { Member(1).squad = footmen->Id; },
       "unit " + second + " (Footman of player 1) has squad word 0011 of another player"},
      {"a unit listed twice", AICHECK_MEMBERS, [&] { footmen->Units.handles.push_back(Member(0).handle); },
       [&] { footmen->Units.handles.pop_back(); }, "squad 1 of player 1 lists a unit twice"},
      {"a dead unit kept", AICHECK_MEMBERS, [&] { saved = Member(2).health, Member(2).health = 0; },
       [&] { Member(2).health = saved; }, "(Footman of player 1) is dead but keeps squad word 0010"},
      {"one unit too many", AICHECK_MEMBERS, [&] { ++Army(0).MilUnits; }, [&] { --Army(0).MilUnits; },
       "army of player 1: MilUnits 4 kept, 3 from the units"},
      {"a civil unit too few", AICHECK_MEMBERS, [&] { --Army(0).CivUnits; }, [&] { ++Army(0).CivUnits; },
       "army of player 1: CivUnits 0 kept, 1 from the units"},
      {"a class counted short", AICHECK_MEMBERS, [&] { --Army(1).ClassCount["Footman"]; },
       [&] { ++Army(1).ClassCount["Footman"]; }, "army of player 2: 1 Footman kept, 2 from the units"},
      {"a class never seen", AICHECK_MEMBERS, [&] { Army(1).ClassCount["Scout"] = 1; },
       [&] { Army(1).ClassCount.erase("Scout"); }, "army of player 2: 1 Scout kept, 0 from the units"},
      {"military strength", AICHECK_STRENGTH, [&] { Army(0).MilEval += 7; }, [&] { Army(0).MilEval -= 7; },
       "army of player 1: MilEval 109 kept, 102 from the units"},
      {"civil strength", AICHECK_STRENGTH, [&] { Army(0).CivEval = 0; }, [&] { Army(0).CivEval = 34; },
       "army of player 1: CivEval 0 kept, 34 from the units"},
      {"a squad's strength", AICHECK_STRENGTH, [&] { footmen->Eval += 1; }, [&] { footmen->Eval -= 1; },
       "squad 1 of player 1: Eval 103 kept, 102 from its units"},
      {"a standing area", AICHECK_AREAS, [&] { footmen->GAIKAIn = 2; }, [&] { footmen->GAIKAIn = 1; },
       "squad 1 of player 1 is kept in area 2, its leader stands in area 1"},
      {"an area's list short", AICHECK_AREAS, [&] { globalAI.GAIKAs[2].squads->pop_back(); },
       [&] { globalAI.GAIKAs[2].squads->push_back(0x11); }, "area 2 lists {}, the squads say {0011}"},
      {"a destination left listed", AICHECK_AREAS, [&] { globalAI.GAIKAs[2].squads->push_back(0x10); },
       [&] { globalAI.GAIKAs[2].squads->pop_back(); }, "area 2 lists {0010 0011}, the squads say {0011}"},
      {"a destination not listed", AICHECK_AREAS, [&] { footmen->DestGAIKA = 2; },
       [&] { footmen->DestGAIKA = 1; }, "area 2 lists {0011}, the squads say {0010 0011}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    const std::string found = FindAIDifference();
    EXPECT_NE(found.find(c.difference), std::string::npos) << found;
    // Without its part the difference goes unnamed (a unit out of its
    // squad may still show in the sums of another part).
    EXPECT_EQ(FindAIDifference(AICHECK_ALL & ~c.part).find(c.difference), std::string::npos);
    c.mend();
    ASSERT_EQ(FindAIDifference(), "");
  }
}

TEST_F(AICheckTest, HeroesMenWaitWithoutSquadUntilTheirHeroHasOne) {
  CVXUnit* captain = Unit("Captain", 0, {400, 1400});
  CVXUnit* man = Unit("Footman", 0, {440, 1400});
  ASSERT_TRUE(man->AttachHero(captain));
  // The man came first: counted, waiting for his hero's squad.
  Army(0).AddUnit(*man);
  EXPECT_EQ(man->squad, 0);
  EXPECT_EQ(FindAIDifference(), "");
  // The hero in a squad that did not take his army.
  ASSERT_TRUE(footmen->AddUnit(captain->handle));
  EXPECT_NE(FindAIDifference().find("has no squad though its hero leads squad word 0010"), std::string::npos);
  captain->squad = 0;
  ASSERT_TRUE(footmen->RemoveUnit(captain->handle));
  Army(0).AddUnit(*captain);
  EXPECT_EQ(man->squad, captain->squad) << "the hero's squad took his army";
  EXPECT_EQ(FindAIDifference(), "");
}

// A leader that left its squad and joined it again within one move has its
// squad standing in the new area already when the move is told.
TEST_F(AICheckTest, AMoveToldFromAStaleAreaListsTheSquadOnce) {
  TVXSquad* far = GetPlayerSquad(1, 1);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(far->GAIKAIn, 2);
  AISetSquadDest(far->Id, far->DestGAIKA, 1);
  far->DestGAIKA = 1;
  ASSERT_EQ(FindAIDifference(), "");
  AIMoveSquadGAIKAIn(far->Id, 1, 2);
  EXPECT_EQ(Listed(2), std::vector<u32>{far->Id});
  EXPECT_EQ(FindAIDifference(), "");
}

TEST_F(AICheckTest, NothingIsCheckedWithoutTheAI) {
  ++Army(0).MilUnits;
  AIInitted = 0;
  EXPECT_EQ(FindAIDifference(), "");
}

}  // namespace
}  // namespace squad_test
