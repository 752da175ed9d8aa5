// Notifications are local: a skirmish on the sample map played twice from
// the same start, once with the shipped notifications file (the attacked
// units post, print and play) and once without one, gives the same hash
// words at every tick. Both runs keep a team status panel refreshing on the
// synchronised wheel, as every machine of a game does.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/modes/CVXGame.h"
#include "game/services/CVXNotifications.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Random.h"

namespace {

constexpr u32 NOTICE_TICKS = 240;
constexpr TPoint NOTICE_GAULS{6150, 5600};
constexpr TPoint NOTICE_ROMANS{6450, 5600};
constexpr i32 NOTICE_FIGHTERS = 5;

struct TNoticeRun {
  std::vector<TVXGameHashes> hashes;
  bool posted = false;
  u32 refreshes = 0;
};

TNoticeRun PlayNoticedSkirmish(bool notifications) {
  TNoticeRun run;
  CrtSeed(1);
  CGameHarness harness;
  if (notifications) {
    std::filesystem::copy_file(SourceDir() + "/content/packs/data/data/vxNotifications.xml",
                               NOTIFICATIONS_FILE, std::filesystem::copy_options::overwrite_existing);
  }
  const TErrorId started = harness.Start();
  EXPECT_EQ(started, nullptr) << started;
  if (started) return run;
  EXPECT_EQ(GetNotifications() && !GetNotifications()->Definitions().empty(), notifications);
  // The game's own panel, refreshing on the synchronised wheel.
  CVXTeamStatus* status = g_TeamStatus;
  EXPECT_NE(status, nullptr);
  if (!status) return run;
  for (i32 i = 0; i < NOTICE_FIGHTERS; ++i) {
    const TPoint gaul{NOTICE_GAULS.x, NOTICE_GAULS.y + 40 * i};
    const TPoint roman{NOTICE_ROMANS.x, NOTICE_ROMANS.y + 40 * i};
    EXPECT_NE(harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), gaul, 20)), nullptr);
    EXPECT_NE(harness.Make("RomanLegionary", 1, harness_run::FreePlace(harness.Map(), roman, 20)), nullptr);
  }
  for (u32 tick = 1; tick <= NOTICE_TICKS; ++tick) {
    EXPECT_TRUE(harness.Tick()) << "tick " << tick;
    run.hashes.push_back(harness.Hashes());
    if (GetNotifications() && GetNotifications()->ShownCount("unit attacked") > 0) run.posted = true;
  }
  run.refreshes = status->refreshCount;
  return run;
}

TEST(NotificationsHarness, NotificationsLeaveTheGameHashesAlone) {
  const TNoticeRun silent = PlayNoticedSkirmish(false);
  const TNoticeRun noticed = PlayNoticedSkirmish(true);
  ASSERT_EQ(silent.hashes.size(), NOTICE_TICKS);
  ASSERT_EQ(noticed.hashes.size(), NOTICE_TICKS);
  EXPECT_FALSE(silent.posted);
  EXPECT_TRUE(noticed.posted) << "the skirmish posted no attack";
  EXPECT_GT(silent.refreshes, 10u) << "the panel's refresh ran on the game's wheel";
  EXPECT_EQ(silent.refreshes, noticed.refreshes);
  for (u32 tick = 0; tick < NOTICE_TICKS; ++tick) {
    ASSERT_TRUE(silent.hashes[tick] == noticed.hashes[tick]) << "tick " << tick + 1;
  }
}

}  // namespace

namespace {

// Notifications are not saved: after a load none shows and there is no last
// place to jump to.
TEST(NotificationsHarness, AfterALoadNoNotificationShows) {
  CGameHarness harness;
  std::filesystem::copy_file(SourceDir() + "/content/packs/data/data/vxNotifications.xml", NOTIFICATIONS_FILE,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(harness.Start(), nullptr);
  PostNotification("building attacked", "", 6000, 5600);
  ASSERT_NE(GetNotifications(), nullptr);
  ASSERT_EQ(GetNotifications()->ShownCount("building attacked"), 1u);
  const Bytes saved = harness.Save();
  ASSERT_EQ(harness.Load(saved), nullptr);
  ASSERT_NE(GetNotifications(), nullptr);
  EXPECT_EQ(GetNotifications()->ShownCount("building attacked"), 0u);
  EXPECT_EQ(GetNotifications()->LastX(), -1);
  EXPECT_EQ(GetNotifications()->LastY(), -1);
  EXPECT_NE(GetNotifications()->Find("building attacked"), nullptr) << "the definitions are read again";
}

}  // namespace
