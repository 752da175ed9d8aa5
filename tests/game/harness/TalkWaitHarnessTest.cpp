// The talk handshake and the Wait functions in the real game over the sample
// map: a watcher's order (tests/fixtures/talkwait) waits in turn on a settlement, the hero's idleness,
// health and the environment (each running out or met), then for a talk
// between the hero and a guard; the player's right click on the guard (a
// default command through the pump) sends the hero with "go_talk", whose
// script ends in EndConvSetup; the waiting script collects the pair, writes
// the environment and waits on. Saves at ticks drawn from a fixed seed,
// loaded into a fresh game, run on to the words of the uninterrupted run at
// every later tick, whichever wait the script stood in (its timeout left,
// its first-call flag and state bytes are on the saved stack) and whatever
// the talk wait list held ("WaitList").
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXAQuery.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXTalkWaitList.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace {

// Ticks of 150 ms: the script ends near tick 80.
constexpr u32 TALK_TICKS = 96;
constexpr u32 TALK_SAVE_SEED = 1166;
constexpr u32 TALK_SAVES = 6;
constexpr TPoint TALK_HERO_AT{6200, 5600};
constexpr TPoint TALK_GUARD_AT{6500, 5700};
constexpr TPoint TALK_WATCHER_AT{5800, 5300};

class TalkWaitHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.AddClassFolder(FixtureDir() + "/talkwait/data/classes"); }

  void StartRun() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    CVXScriptObj* hero = harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), TALK_HERO_AT, 12));
    CVXScriptObj* guard = harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), TALK_GUARD_AT, 12));
    ASSERT_TRUE(hero && guard);
    heroHandle = hero->handle;
    guardHandle = guard->handle;
    hero->SetName("TalkHero");
    guard->SetName("TalkGuard");
    // The waiting script: the watcher's order, a thread with a script of
    // the registry, as a save keeps it.
    CVXScriptObj* watcher = harness.Make("TalkWatcher", 0, harness_run::FreePlace(harness.Map(), TALK_WATCHER_AT, 12));
    ASSERT_NE(watcher, nullptr);
    CVXCmd* watch = CVXScriptObj::CreateCommand(watcher, "watch", CMDKIND_POINT, TVXCmdArgs{});
    ASSERT_NE(watch, nullptr) << "the watcher's class has no watch";
    ASSERT_TRUE(watcher->ExecCommand(watch, true));
  }

  // The local player selects the hero and right-clicks the guard: the
  // commands a click posts, run at the next tick.
  void ClickGuard() {
    ASSERT_EQ(harness_run::RightClickWith(harness.Game(), 0, heroHandle, guardHandle, TALK_GUARD_AT), nullptr);
  }

  std::string Env(const char* key) const { return g_Environment ? g_Environment->ReadString(key) : std::string(); }

  harness_run::TTickWords Observe() {
    harness_run::TTickWords out;
    out.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    if (g_TalkWaitList) {
      for (const TVXWaitInfo& e : g_TalkWaitList->Entries()) {
        for (i64 v : {i64{e.cango}, i64{e.querysrc}, i64{e.querytarget}, i64{e.objsource}, i64{e.objtarget}})
          word = HarnessFold(word, v);
      }
    }
    for (const char* key : {"/Talk/Source", "/Talk/Done"}) word = HarnessFold(word, static_cast<i64>(Env(key).size()));
    out.watched = word;
    return out;
  }

  // The watcher's entry in the talk wait list (the sample map's own talk at
  // the ford waits there too); null while it has none.
  const TVXWaitInfo* WatcherEntry() const {
    if (!g_TalkWaitList) return nullptr;
    for (const TVXWaitInfo& entry : g_TalkWaitList->Entries()) {
      // Its side as last computed: a look from the test refreshes nothing.
      auto* target = ObjectCast<CVXAQuery>(HandleGet(entry.querytarget));
      if (entry.querytarget == guardHandle || (target && target->result.Contains(guardHandle))) return &entry;
    }
    return nullptr;
  }

  // The first tick with the hero on its way, and with the pair met but not
  // yet collected (the uninterrupted run notes them).
  void NoteTalkState(u32 tick) {
    const TVXWaitInfo* entry = WatcherEntry();
    if (!entry) return;
    if (walkTick == 0 && entry->cango == 0 && entry->objsource != HANDLE_NONE) walkTick = tick;
    if (metTick == 0 && entry->cango == 1) metTick = tick;
  }

  void RunTick(u32 tick) {
    if (tick == clickTick) {
      ClickGuard();
      ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  // A run from the start, the click at clickTick (0: the first tick the
  // script waits for the talk, which this run records); at the save tick a
  // save is taken.
  void Run(std::vector<harness_run::TTickWords>& out, u32 saveTick, THarnessSave* save) {
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    out.assign(1, harness_run::TTickWords{});
    for (u32 tick = 1; tick <= TALK_TICKS; ++tick) {
      if (clickTick == 0 && WatcherEntry()) clickTick = tick;
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      out.push_back(Observe());
      NoteTalkState(tick);
      if (save && tick == saveTick) *save = harness.SaveSettled();
    }
  }

  CGameHarness harness;
  THandle heroHandle = HANDLE_NONE;
  THandle guardHandle = HANDLE_NONE;
  u32 clickTick = 0;
  u32 walkTick = 0;
  u32 metTick = 0;
};

TEST_F(TalkWaitHarnessTest, AClickTalksAndWaitsRunOnAcrossSaves) {
  std::vector<harness_run::TTickWords> first;
  Run(first, 0, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  // What happened: the script came to the talk, the click sent the hero to
  // talk (not to the guard's default order), they met and the script took
  // the two and went on to its end.
  ASSERT_NE(clickTick, 0u) << "the script never waited for the talk";
  EXPECT_EQ(Env("/Talk/Source"), "$$" + std::to_string(heroHandle) + "$$") << "collected at tick " << clickTick;
  EXPECT_EQ(Env("/Talk/Target"), "$$" + std::to_string(guardHandle) + "$$");
  EXPECT_EQ(Env("/Talk/Done"), "yes");
  EXPECT_EQ(WatcherEntry(), nullptr);

  ASSERT_NE(walkTick, 0u) << "nobody went to talk";
  ASSERT_NE(metTick, 0u) << "the two never met";
  std::vector<u32> saveTicks = harness_run::SaveTicks(TALK_SAVE_SEED, TALK_TICKS, TALK_SAVES);
  saveTicks.push_back(walkTick);
  saveTicks.push_back(metTick);
  for (u32 saveTick : saveTicks) {
    SCOPED_TRACE(saveTick);
    std::vector<harness_run::TTickWords> again;
    THarnessSave save;
    Run(again, saveTick, &save);
    ASSERT_FALSE(HasFatalFailure());
    for (u32 tick = 1; tick <= saveTick; ++tick) ASSERT_EQ(again[tick], first[tick]) << "the runs part at " << tick;
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    harness_run::RunOnAndCompare(
        saveTick + 1, TALK_TICKS, first, [&](u32 tick) { RunTick(tick); }, [&] { return Observe(); },
        [](const harness_run::TTickWords& now, const harness_run::TTickWords& want) {
          return ::testing::Message() << "watched " << (now.watched == want.watched) << ", slots "
                                      << now.hashes.slots << " vs " << want.hashes.slots;
        });
  }
}

// The same right click without a talk waited for is the unit's default
// order, and a talk under way is not sent again.
TEST_F(TalkWaitHarnessTest, AClickOnSomeoneNobodyWaitsForIsTheDefaultOrder) {
  StartRun();
  ASSERT_FALSE(HasFatalFailure());
  ClickGuard();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(harness.Tick());
  auto* hero = ObjectCast<CVXScriptObj>(HandleGet(heroHandle));
  ASSERT_NE(hero, nullptr);
  const CVXCmd* running = hero->GetCommand(0);
  EXPECT_TRUE(!running || running->method != "go_talk");
}

}  // namespace
