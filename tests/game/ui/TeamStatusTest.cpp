// The team status panel's status lines and its saved form: lines grown on
// demand, refused indexes, the important flag alone, the announcements it
// empties and saves, entries saved from the last to the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "game/services/Announcements.h"
#include "game/ui/CVXStatusVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/BuildPaths.h"

namespace {

// ZV_WRITE_CORPUS=1 writes the panels of the save test as the seeds of the
// team status fuzzer.
void WriteTeamStatusSeed(const char* name, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/teamstatus/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The game's timer wheels a panel's saved part names; the panel's refresh
// runs on the synchronised wheel, as in a game.
struct TPanelTimers {
  TPanelTimers() : previous(g_GameTimers) { g_GameTimers = &timers; }
  ~TPanelTimers() { g_GameTimers = previous; }
  TPanelTimers(const TPanelTimers&) = delete;
  TPanelTimers& operator=(const TPanelTimers&) = delete;
  CGameTimers timers{nullptr};
  CGameTimers* previous;
};

TEST(TeamStatusLines, LinesGrowOnDemandAndRefuseBadIndexes) {
  CVXTeamStatus status;
  EXPECT_EQ(status.SetStatus(2, 5, "sixth", 7), 1);
  ASSERT_EQ(status.lists[2].size(), 6u);
  for (u32 n = 0; n < 5; ++n) EXPECT_EQ(status.lists[2][n], TVXStatusEntry{}) << n;
  EXPECT_EQ(status.lists[2][5], (TVXStatusEntry{"sixth", 1}));

  // The flag alone keeps the text; a text with the flag off.
  EXPECT_EQ(status.ClearStatus(2, 5, 0), 0);
  EXPECT_EQ(status.lists[2][5], (TVXStatusEntry{"sixth", 0}));
  EXPECT_EQ(status.ClearStatus(2, 7, 1), 1);
  EXPECT_EQ(status.lists[2].size(), 8u);
  EXPECT_EQ(status.lists[2][7], (TVXStatusEntry{"", 1}));

  struct Refused {
    i32 player, entry;
  };
  // Entries past 1,023 would only make a script's list huge.
  for (const Refused r : {Refused{-1, 0}, Refused{16, 0}, Refused{0, -1}, Refused{0, 1024}, Refused{1, 0x7FFFFFFF}}) {
    EXPECT_EQ(status.SetStatus(r.player, r.entry, "x", 1), 0);
    EXPECT_EQ(status.ClearStatus(r.player, r.entry, 1), 0);
  }
  EXPECT_EQ(status.SetStatus(3, 1023, "last", 0), 0);
  EXPECT_EQ(status.lists[3].size(), 1024u);
  for (u32 p = 0; p < CVXTeamStatus::PLAYERS; ++p) {
    if (p != 2 && p != 3) {
      EXPECT_TRUE(status.lists[p].empty()) << p;
    }
  }
}

TEST(TeamStatusLines, ANewPanelEmptiesTheAnnouncements) {
  g_AnnouncementSets[0].Show("a", "b");
  g_AnnouncementSets[16].Show("c", "d");
  const CVXTeamStatus status;
  for (const TVXAnnouncementSet& set : g_AnnouncementSets) {
    EXPECT_TRUE(set.Entries().empty());
    EXPECT_EQ(set.NextFree(), 1);
  }
}

// The refresh is thread 64 on the synchronised wheel, every 1000 units.
TEST(TeamStatusThread, RefreshesEverySecondOnTheSynchronisedWheel) {
  TPanelTimers wheels;
  CVXTeamStatus status(&wheels.timers.syncManager, THandleKind::NONE);
  status.Start();
  const u32 started = status.refreshCount;
  EXPECT_GE(started, 1u);
  TVXThread* thread = status.FindThread(TEAM_STATUS_THREAD_ID);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->time, 0u);
  wheels.timers.syncManager.AdvanceTo(0);
  EXPECT_EQ(status.refreshCount, started + 1);
  wheels.timers.syncManager.AdvanceTo(999);
  EXPECT_EQ(status.refreshCount, started + 1);
  wheels.timers.syncManager.AdvanceTo(3000);
  EXPECT_EQ(status.refreshCount, started + 4);
  // A second start (a loaded panel's) adds no thread.
  status.Start();
  EXPECT_EQ(status.GetThreadTableCount(), 1u);
}

TEST(TeamStatusPersist, SavesLoadsAndSavesTheSameBytes) {
  TPanelTimers wheels;
  CVXTeamStatus status(&wheels.timers.syncManager, THandleKind::NONE);
  WriteTeamStatusSeed("empty_panel.bin", PersistSave(status));
  status.Start();
  wheels.timers.syncManager.AdvanceTo(1500);
  status.scoreMode = 3;
  status.statusOnly = 1;
  (void)status.SetStatus(0, 0, "zero", 0);
  (void)status.SetStatus(0, 1, "one", 1);
  (void)status.SetStatus(0, 2, "two", 0);
  (void)status.SetStatus(15, 1, "last player", 1);
  g_AnnouncementSets[0].Show("all", "to all");
  g_AnnouncementSets[4].Show("$p", "player four");
  const Bytes saved = PersistSave(status);
  WriteTeamStatusSeed("lines.bin", saved);

  // The entries of player 0 go out from the last to the first.
  const auto findText = [&saved](const char* text) {
    const std::string needle(text);
    const auto at = std::search(saved.begin(), saved.end(), needle.begin(), needle.end());
    return at - saved.begin();
  };
  EXPECT_LT(findText("two"), findText("one"));
  EXPECT_LT(findText("one"), findText("zero"));

  ClearAnnouncementSets();
  CVXTeamStatus loaded;
  ASSERT_EQ(PersistLoad(loaded, saved), nullptr);
  EXPECT_EQ(loaded.scoreMode, 3);
  EXPECT_EQ(loaded.statusOnly, 1);
  EXPECT_EQ(loaded.lists, status.lists);
  EXPECT_EQ(g_AnnouncementSets[0].Entries().at("all").value, "to all");
  EXPECT_EQ(g_AnnouncementSets[4].Entries().at("$p").order, -1);
  TVXThread* thread = loaded.FindThread(TEAM_STATUS_THREAD_ID);
  ASSERT_NE(thread, nullptr) << "the refresh goes on after a load";
  EXPECT_EQ(thread->time, 2000u);
  EXPECT_EQ(loaded.GetThreadManager(), &wheels.timers.syncManager);
  EXPECT_EQ(PersistSave(loaded), saved);
}

TEST(TeamStatusPersist, DamagedListSizesAreRefused) {
  TPanelTimers wheels;
  CVXTeamStatus status(&wheels.timers.syncManager, THandleKind::NONE);
  (void)status.SetStatus(0, 0, "a", 1);
  Bytes saved = PersistSave(status);
  // Cut short, and every size word of the lists made negative or huge.
  for (const u32 cut : {1u, 5u}) {
    CVXTeamStatus loaded;
    EXPECT_NE(PersistLoad(loaded, Bytes(saved.begin(), saved.end() - cut)), nullptr) << cut;
  }
  // The last player's size is the last word written.
  for (const u32 size : {0xFFFFFFFFu, 0x7FFFFFFFu, 1025u}) {
    Bytes damaged = saved;
    for (u32 b = 0; b < 4; ++b) damaged[damaged.size() - 4 + b] = static_cast<u8>(size >> (8 * b));
    CVXTeamStatus loaded;
    EXPECT_NE(PersistLoad(loaded, damaged), nullptr) << size;
  }
  ClearAnnouncementSets();
}

// The lines of each display mode over one panel: player 2's entries (an
// important one, an empty important one, a plain one), everyone's and
// player 2's announcements of both kinds, and player 5's own.
TEST(TeamStatusLines, ModesShowTheirLinesInOrder) {
  CVXTeamStatus status;
  (void)status.SetStatus(2, 0, "plain", 0);
  (void)status.SetStatus(2, 1, "", 1);
  (void)status.SetStatus(2, 3, "urgent", 1);
  g_AnnouncementSets[0].Show("all", "to all");
  g_AnnouncementSets[0].Show("$all", "to all, newest");
  g_AnnouncementSets[3].Show("mine", "to two");
  g_AnnouncementSets[3].Show("$mine", "to two, newest");
  g_AnnouncementSets[6].Show("five", "to five");
  const u32 time = 3725000;  // 1:02:05
  struct Case {
    const char* what;
    TStatusLineState state;
    std::vector<std::string> lines;
    i32 count;
  };
  const Case cases[] = {
      {"short", {2, false, false, false, time}, {"urgent", "to all", "to two"}, 3},
      {"full",
       {2, true, false, false, time},
       {"Game time: 01:02:05", "plain", "urgent", "to all, newest", "to two, newest", "to all", "to two"},
       7},
      {"replay, short", {2, false, true, false, time}, {"urgent", "to all", "to two"}, 4},
      {"replay, full",
       {2, true, true, true, time},
       {"Game time: 01:02:05", "Replay (finished)", "plain", "urgent", "to all, newest", "to two, newest", "to all",
        "to two"},
       8},
      {"another player", {5, false, false, false, time}, {"to all", "to five"}, 2},
      {"no local player", {-1, true, false, false, 0}, {"Game time: 00:00:00", "to all, newest", "to all"}, 3},
      {"a spectator's full lines", {9, true, false, false, time}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StatusLines(status, c.state), c.lines);
    EXPECT_EQ(StatusLineCount(status, c.state), c.count);
  }
  EXPECT_EQ(StatusGameTimeLine(360000000u + 59999u), "Game time: 100:00:59");
  ClearAnnouncementSets();
}

}  // namespace
