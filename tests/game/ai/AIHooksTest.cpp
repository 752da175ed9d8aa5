// The hook scripts: what each runner hands its script and answers, the
// defaults of a missing, failing, refused or looping hook, and the search
// for a blocking fight.

#include <string>
#include <vector>

#include "game/ai/AIHooks.h"
#include "tests/game/ai/AIFixture.h"

namespace ai_test {
namespace {

TEST_F(AITest, HooksAnswerTheirScriptsOrTheirDefaults) {
  MakeAI(0, "", 2);         // the shared hooks
  MakeAI(1, "LOOPING", 2);  // a looping GetArmyNeed, a CalcGAIKAPriority of the wrong signature
  MakeAI(2, "NOMAIN", 2);   // the shared hooks again
  i32 limit = -1;
  struct Case {
    const char* what;
    i32 answer;
    i32 expected;
  } const cases[] = {
      {"army need: enemy*2 - own + min*1000 + g*100 + idPlayer*10000",
       RunGetArmyNeedHook(3, 0, 1, 5, 2, 40), 80 - 5 + 1000 + 300 + 10000},
      {"army need of player 3", RunGetArmyNeedHook(1, 2, 0, 0, 0, 1), 2 + 100 + 30000},
      {"a looping hook is cut and answers 0", RunGetArmyNeedHook(3, 1, 1, 5, 2, 40), 0},
      {"priority g - 5", RunCalcGAIKAPriorityHook(0, 9), 4},
      {"a negative priority is 0", RunCalcGAIKAPriorityHook(0, 2), 0},
      {"a signature that does not fit: the default", RunCalcGAIKAPriorityHook(1, 9), 0},
      {"a missing hook: GetGAIKAStrat answers 0", RunGetGAIKAStratHook(2, 0), 0},
      {"a missing CheckMAIKA answers 1", RunCheckMAIKAHook(0, 1, 2, 3), 1},
      {"a missing SendSquad is false", RunSendSquadHook(0, 1, 2) ? 1 : 0, 0},
      {"a missing economy hook answers 0", RunGetEconomyScriptHook(nullptr, 0), 0},
      {"max take: a negative result is 0", RunCalcMaxTakeHook(0, 4, limit), 0},
      {"max take: the limit as the script left it", limit, 12},
      {"a player past 15 reads the shared folder", RunCalcGAIKAPriorityHook(20, 8), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
}

TEST_F(AITest, EvalRecruitKeepsItsSourceOnlyInsideTheMap) {
  MakeAI(0, "", 2);
  u16 source = 77;
  EXPECT_EQ(RunEvalRecruitHook(0, 3, 0, 2, 6, source), 0) << "a squad worth 0 runs nothing";
  EXPECT_EQ(source, 77);
  EXPECT_EQ(RunEvalRecruitHook(0, 3, 5, 2, 6, source), 0) << "not shipped in the fixture";
  EXPECT_EQ(source, 0) << "a failed run still stores the source";
}

TEST_F(AITest, NoBlockingFightWithoutTheHook) {
  MakeAI(0, "", 2);
  const TAIFightMemory fights[] = {{1, 2, 3}, {1, 2, 4}};
  EXPECT_EQ(FindBlockingMAIKA(0, 1, 2, fights, 2), 0) << "CheckMAIKA missing: every way stays open";
  EXPECT_EQ(FindBlockingMAIKA(0, 0, 0, fights, 0), 0);
}

}  // namespace
}  // namespace ai_test
