// The threads of the AI, its squads and the team status panel: each answers
// its own id with its step and period, and other ids as its class says: the
// AI's go to its scripts, a squad reports them, the team status drops them.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"
#include "game/ai/CVXAI.h"
#include "game/ai/TVXSquad.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/game/shell/DebugCapture.h"
#include "zovm/file/CLog.h"

namespace {

class StandInThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    wasEnabled = GetLog().enabled;
    GetLog().enabled = true;
  }
  void TearDown() override {
    GetLog().enabled = wasEnabled;
    HandleTableReset();
  }

  // Arms thread id on the object, lets it fall due and answers when the
  // object had it again (0: not re-armed) and whether the log named the id.
  struct TFired {
    u32 again = 0;
    bool logged = false;
  };
  TFired Fire(CVXThreadable& object, u32 id) {
    TFired fired;
    const u32 now = timers.syncManager.CurrentTime;
    EXPECT_NE(object.SetThread(id, now + 1), nullptr);
    DebugCapture log;
    (void)timers.syncManager.AdvanceTo(now + 1);
    if (const TVXThread* after = object.FindThread(id)) fired.again = after->time - (now + 1);
    fired.logged = log.text.find("Invalid thread ID: " + std::to_string(static_cast<i32>(id))) != std::string::npos;
    object.KillAllThreads();
    return fired;
  }

  u32 checksum = 0;
  CGameTimers timers{&checksum};
  bool wasEnabled = false;
};

TEST_F(StandInThreadsTest, EachAnswersItsOwnIdAndTheOthersAsItsClassSays) {
  CVXAI ai(&timers.syncManager, 0, 0);
  ai.SetMaxScripts(4);
  TVXSquad squad(&timers.syncManager, MakeSquadWord(0, 1));
  CVXTeamStatus status(&timers.syncManager, THandleKind::SYNC);
  squad.AllocThreadSlots();
  status.AllocThreadSlots();
  EXPECT_EQ(ai.GetThreadCount(), 5u);
  EXPECT_EQ(squad.GetThreadCount(), 1u);
  EXPECT_EQ(status.GetThreadCount(), 1u);

  struct Case {
    const char* name;
    CVXThreadable* object;
    u32 id;
    u32 again;
    bool logged;
  };
  const Case cases[] = {
      {"the AI's order step", &ai, AI_ORDER_THREAD_ID, AI_ORDER_DELAY, false},
      {"the AI's reserved id", &ai, INVALID_THREAD_ID, 0, true},
      {"another AI id goes to its scripts", &ai, 40, 0, false},
      {"the squad's look step", &squad, SQUAD_THREAD_ID, static_cast<u32>(GetSquadLookIvl()), false},
      {"another squad id", &squad, 1, 0, true},
      {"the team status refresh", &status, TEAM_STATUS_THREAD_ID, TEAM_STATUS_REFRESH_DELAY, false},
      {"another team status id", &status, 40, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFired fired = Fire(*c.object, c.id);
    EXPECT_EQ(fired.again, c.again);
    EXPECT_EQ(fired.logged, c.logged);
  }
  EXPECT_EQ(status.refreshCount, 1u);
}

}  // namespace
