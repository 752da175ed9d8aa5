#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/ThreadManager.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/TVXGameTime.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

using Bytes = std::vector<u8>;

// Game-play constants with the given "GameSpeed" text (none: no key).
class TConstants {
 public:
  explicit TConstants(const char* speed) {
    if (speed) {
      EXPECT_EQ(ini.SetString("VXTIME", "GameSpeed", speed), nullptr);
    }
  }
  CHashIni ini{8, 8};
};

// Clears the globals the game time reads and keeps the log quiet.
class GameTimeTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    g_GameEndTick = 0;
  }
  void TearDown() override {
    g_GameEndTick = 0;
    GetLog().enabled = savedLog;
  }

  // A running clock at speed 1000: tick [1000, 1150) of real time covering
  // game time [150, 300), game time at 150, smoothed clock at the tick start.
  static TVXGameTime Running() {
    TVXGameTime t;
    t.speed = 1000;
    t.paused = 0;
    t.lastRealTime = t.smoothedRealTime = t.tickStartRealTime = 1000;
    t.tickEndRealTime = 1150;
    t.gametime = t.gametimeTickStart = 150;
    t.gametimeTickEnd = 300;
    t.tickCount = 2;
    return t;
  }

  u8 savedLog = 1;
};

// A threadable that notes the game time of every firing and fires again
// after its period.
class CPeriodic : public CVXThreadable {
 public:
  CPeriodic(ThreadManager* wheel, u32 newPeriod, std::vector<u32>* newFired)
      : CVXThreadable(wheel, THandleKind::NONE), period(newPeriod), fired(newFired) {
    AllocThreadSlots();
    SetThreadDelay(1, period);
  }
  u32 GetThreadCount() override { return 1; }
  void OnThread(TVXThread& thread) override {
    fired->push_back(GetThreadManager()->CurrentTime);
    RescheduleThreadDelay(thread, period);
  }

  u32 period;
  std::vector<u32>* fired;
};

TEST_F(GameTimeTest, InitReadsTheSpeedAndSizesTheFirstTick) {
  struct Case {
    const char* speed;
    TErrorId want;
    i32 wantSpeed;
    u32 wantTickEnd;
  };
  const Case cases[] = {
      {"1000", nullptr, 1000, 1},  {"1999", nullptr, 1999, 1},      {"2000", nullptr, 2000, 2},
      {"3000", nullptr, 3000, 3},  {"0", nullptr, 0, 1},            {"100000", nullptr, 100000, 100},
      {nullptr, ERR_NOTFOUND, -1, 0}, {"fast", ERR_INVALIDFORMAT, -1, 0}, {"-5", ERR_INVALIDFORMAT, -1, 0},
      // Above the game's highest speed: cut to it, so that its saves load again.
      {"150994945", nullptr, 100000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed ? c.speed : "(missing)");
    TConstants constants(c.speed);
    TVXGameTime t;
    EXPECT_EQ(t.Init(5000, &constants.ini), c.want);
    EXPECT_EQ(t.speed, c.wantSpeed);
    EXPECT_EQ(t.gametimeTickEnd, c.wantTickEnd);
    if (c.want) {
      // A failed read leaves the clocks as they were.
      EXPECT_EQ(t.lastRealTime, 0u);
      EXPECT_EQ(t.paused, 0);
      continue;
    }
    EXPECT_EQ(t.paused, 1);
    EXPECT_EQ(t.gametime, 0u);
    EXPECT_EQ(t.gametimeTickStart, 0u);
    EXPECT_EQ(t.lastRealTime, 5000u);
    EXPECT_EQ(t.smoothedRealTime, 5000u);
    EXPECT_EQ(t.tickStartRealTime, 5000u);
    EXPECT_EQ(t.tickEndRealTime, 5001u);
  }
  TVXGameTime t;
  EXPECT_EQ(t.Init(0, nullptr), ERR_NOTFOUND);
}

TEST_F(GameTimeTest, UpdateFollowsTheSmoothedClock) {
  struct Case {
    const char* name;
    u32 smoothed;  // the smoothed clock before the update (the last real time is 1000)
    u32 realEnd;   // the tick's real-time end; its game time ends at 150 + realEnd - 1000
    u32 now;
    bool paused;
    u32 endTick;  // g_GameEndTick; the tick count is 2
    u32 wantSmoothed;
    u32 wantGameTime;
  };
  const Case cases[] = {
      {"in step with the clock", 1000, 1150, 1050, false, 0, 1050, 200},
      // Lagging 100 ms behind, 50 ms of clock give 60 ms of smoothed time.
      {"catches up at 1.2 times", 900, 1150, 1050, false, 0, 960, 186},
      {"at most 200 ms a frame", 1000, 2000, 1900, false, 0, 1200, 350},
      {"never past the clock", 1000, 1150, 1010, false, 0, 1010, 160},
      {"never past the tick end", 1100, 1150, 1300, false, 0, 1150, 299},
      {"paused: game time stands", 1000, 1150, 1100, true, 0, 1100, 150},
      {"end tick not yet passed", 1000, 1150, 1050, false, 2, 1050, 200},
      {"end tick passed", 1000, 1150, 1050, false, 1, 1050, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXGameTime t = Running();
    t.smoothedRealTime = c.smoothed;
    if (c.smoothed < t.tickStartRealTime) t.tickStartRealTime = c.smoothed;
    t.tickEndRealTime = c.realEnd;
    t.gametimeTickEnd = 150 + c.realEnd - 1000;
    t.paused = c.paused ? 1 : 0;
    g_GameEndTick = c.endTick;
    EXPECT_EQ(t.Update(c.now), c.wantGameTime);
    EXPECT_EQ(t.gametime, c.wantGameTime);
    EXPECT_EQ(t.smoothedRealTime, c.wantSmoothed);
    EXPECT_EQ(t.lastRealTime, c.now);
  }
}

TEST_F(GameTimeTest, StartTickOpensTheNextWindow) {
  struct Case {
    const char* name;
    u32 lastRealTime;  // the smoothed clock stands at the old tick end, 1150
    bool paused;
    i32 speed;
    u32 wantRealStart;
    u32 wantGameEnd;
  };
  const Case cases[] = {
      {"follows on", 1150, false, 1000, 1150, 450},
      {"clock 2000 ms ahead: still follows on", 3150, false, 1000, 1150, 450},
      {"stall of 2001 ms re-bases at the clock", 3151, false, 1000, 3151, 450},
      {"paused: the game window stays", 1150, true, 1000, 1150, 300},
      {"speed 100000", 1150, false, 100000, 1150, 15300},
      {"speed 0", 1150, false, 0, 1150, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXGameTime t = Running();
    t.smoothedRealTime = 1150;
    t.lastRealTime = c.lastRealTime;
    t.paused = c.paused ? 1 : 0;
    t.speed = c.speed;
    t.StartTick(150, 7);
    EXPECT_EQ(t.tickCount, 3u);
    EXPECT_EQ(t.tickStartRealTime, c.wantRealStart);
    EXPECT_EQ(t.tickEndRealTime, c.wantRealStart + 157);
    EXPECT_EQ(t.gametimeTickStart, c.paused ? 150u : 300u);
    EXPECT_EQ(t.gametimeTickEnd, c.wantGameEnd);
    if (c.wantRealStart != 1150) {
      EXPECT_EQ(t.smoothedRealTime, c.lastRealTime);
    }
  }
}

// A whole single game's frames: one tick at most per frame.
TEST_F(GameTimeTest, FramesUnderAFakeClock) {
  struct Case {
    const char* name;
    i32 speed;
    u32 frameMs;
    u32 frames;
    u32 wantGameTime;
    u32 wantTicks;
  };
  const Case cases[] = {
      {"steady 10 ms frames", 1000, 10, 100, 1000, 7},
      {"speed 2000", 2000, 10, 100, 2000, 7},
      // 500 ms frames: one tick a frame at most, so the game runs at 150
      // units a frame; past 2000 ms behind, the next tick re-bases.
      {"slow frames", 1000, 500, 10, 1350, 10},
      {"speed 0 never divides", 0, 10, 100, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TConstants constants(std::to_string(c.speed).c_str());
    TVXGameTime t;
    u32 now = 40000;
    ASSERT_EQ(t.Init(now, &constants.ini), nullptr);
    t.Resume();
    u32 last = 0;
    for (u32 f = 0; f < c.frames; ++f) {
      now += c.frameMs;
      const u32 gameTime = t.Update(now);
      EXPECT_GE(gameTime, last);
      if (t.gametimeTickEnd > t.gametimeTickStart) {
        EXPECT_LT(gameTime, t.gametimeTickEnd);
      }
      last = gameTime;
      if (t.smoothedRealTime >= t.tickEndRealTime) t.StartTick(150, 0);
    }
    EXPECT_EQ(t.gametime, c.wantGameTime);
    EXPECT_EQ(t.tickCount, c.wantTicks);
  }
}

TEST_F(GameTimeTest, ResumeKeepsTheGameTimeInItsWindow) {
  struct Case {
    const char* name;
    u32 smoothed;
    u32 gameTime;
    i32 speed;
    u32 wantStart;
    u32 wantEnd;
    u32 wantSmoothed;
  };
  // The clock stands at 9000 on resuming; the tick was [1000, 1150) for game
  // time [150, 300).
  const Case cases[] = {
      // 61 of 150 units used: ceil(61 * 150 / 150) = 61 ms.
      {"inside the window", 1061, 211, 1000, 8939, 9089, 9000},
      {"nothing used", 1000, 150, 1000, 9000, 9150, 9000},
      // The window ends at the clock and keeps its length.
      {"window complete: closed at the clock", 1150, 299, 1000, 8850, 9000, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXGameTime t = Running();
    t.paused = 1;
    t.smoothedRealTime = c.smoothed;
    t.gametime = c.gameTime;
    t.lastRealTime = 9000;
    t.Resume();
    EXPECT_EQ(t.paused, 0);
    EXPECT_EQ(t.tickStartRealTime, c.wantStart);
    EXPECT_EQ(t.tickEndRealTime, c.wantEnd);
    EXPECT_EQ(t.smoothedRealTime, c.wantSmoothed);
  }
  // The used real time is a ceiling: 1 unit of a 149-unit window over 150 ms.
  TVXGameTime t = Running();
  t.gametimeTickEnd = 299;
  t.gametime = 151;
  t.smoothedRealTime = 1001;
  t.lastRealTime = 9000;
  t.Resume();
  EXPECT_EQ(t.tickStartRealTime, 9000u - 2);
  // Speed 0: a window without game time counts as used, nothing divides.
  TVXGameTime z = Running();
  z.gametimeTickEnd = 150;
  z.gametime = 151;
  z.lastRealTime = 9000;
  z.Resume();
  EXPECT_EQ(z.tickStartRealTime, 9000u - 150);
  EXPECT_EQ(z.tickEndRealTime, 9000u);
}

TEST_F(GameTimeTest, EndTickStopsGameTimeOnceTheTickCountPassesIt) {
  TConstants constants("1000");
  TVXGameTime t;
  u32 now = 0;
  ASSERT_EQ(t.Init(now, &constants.ini), nullptr);
  t.Resume();
  g_GameEndTick = 3;
  std::vector<u32> gameTimes;
  for (int f = 0; f < 150; ++f) {
    now += 10;
    t.Update(now);
    if (t.smoothedRealTime >= t.tickEndRealTime) {
      t.StartTick(150, 0);
      gameTimes.push_back(t.gametime);
      EXPECT_EQ(t.IsPastEndTick(), t.tickCount > 3);
    }
  }
  // Ticks 1 to 3 still advance game time; from tick 4 on it stands at the
  // last unit of tick 3.
  ASSERT_GE(gameTimes.size(), 6u);
  EXPECT_LT(gameTimes[1], gameTimes[2]);
  EXPECT_LT(gameTimes[2], gameTimes[3]);
  EXPECT_EQ(gameTimes[3], 450u);
  EXPECT_EQ(gameTimes[4], 450u);
  EXPECT_EQ(t.gametime, 450u);
}

TEST_F(GameTimeTest, AdvanceToStepsBothWheelsUnitByUnit) {
  ThreadManager local(1000, 32), sync(1000, 32);
  std::vector<u32> localFired, syncFired;
  CPeriodic a(&local, 7, &localFired), b(&sync, 5, &syncFired);
  TVXGameTime t;
  t.links.localWheel = &local;
  t.links.syncWheel = &sync;
  t.AdvanceTo(20);
  EXPECT_EQ(t.gametime, 20u);
  EXPECT_EQ(localFired, (std::vector<u32>{7, 14}));
  EXPECT_EQ(syncFired, (std::vector<u32>{5, 10, 15, 20}));
  t.AdvanceTo(12);  // a target behind the game time does nothing
  EXPECT_EQ(t.gametime, 20u);
}

// Events in order: "s<time>" for a wheel step, "f<time>" for a feeding step,
// "r<time>" for a replayed tick.
struct TEventLog {
  std::vector<std::string> events;
};

class CFakeFeeding : public CVXGameTimeFeeding {
 public:
  CFakeFeeding(TVXGameTime& newTime, TEventLog& newLog, u32 firstDue, u32 newInterval)
      : gameTime(newTime), log(newLog), due(firstDue), interval(newInterval) {}
  u32 GetNextDueTime() const override { return due; }
  void Step() override {
    log.events.push_back("f" + std::to_string(gameTime.gametime));
    due += interval;
  }
  TVXGameTime& gameTime;
  TEventLog& log;
  u32 due;
  u32 interval;
};

class CFakeRecords : public CVXRecordedTicks {
 public:
  CFakeRecords(TEventLog& newLog, std::vector<u32> newTimes) : log(newLog), times(std::move(newTimes)) {}
  bool IsNextDueAt(u32 gameTime) const override { return next < times.size() && times[next] == gameTime; }
  void PlayNext() override { log.events.push_back("r" + std::to_string(times[next++])); }
  TEventLog& log;
  std::vector<u32> times;
  size_t next = 0;
};

class CStepLogger : public CVXThreadable {
 public:
  CStepLogger(ThreadManager* wheel, TEventLog& newLog) : CVXThreadable(wheel, THandleKind::NONE), log(newLog) {
    AllocThreadSlots();
    SetThreadDelay(1, 1);
  }
  u32 GetThreadCount() override { return 1; }
  void OnThread(TVXThread& thread) override {
    log.events.push_back("s" + std::to_string(GetThreadManager()->CurrentTime));
    RescheduleThreadDelay(thread, 1);
  }
  TEventLog& log;
};

TEST_F(GameTimeTest, FeedingRunsOnceGameTimePassesItsDueTime) {
  struct Case {
    const char* name;
    u32 start;
    u32 firstDue;
    u32 interval;
    u32 target;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"due inside the stretch", 0, 2, 3, 6, {"s1", "s2", "s3", "f3", "s4", "s5", "s6", "f6"}},
      {"due at the target: not yet", 0, 4, 3, 4, {"s1", "s2", "s3", "s4"}},
      {"due time already passed", 5, 2, 3, 7, {"s6", "s7"}},
      {"a step that does not move on ends the loop", 0, 1, 0, 4, {"s1", "s2", "f2", "s3", "s4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEventLog log;
    ThreadManager wheel(1000, 32);
    wheel.CurrentTime = c.start;
    CStepLogger logger(&wheel, log);
    TVXGameTime t;
    t.gametime = c.start;
    CFakeFeeding feeding(t, log, c.firstDue, c.interval);
    t.links.syncWheel = &wheel;
    t.links.feeding = &feeding;
    t.AdvanceTo(c.target);
    EXPECT_EQ(log.events, c.want);
  }
}

TEST_F(GameTimeTest, RecordedTicksPlayAtTheirGameTimeAfterTheWheels) {
  TEventLog log;
  ThreadManager wheel(1000, 32);
  CStepLogger logger(&wheel, log);
  CFakeRecords records(log, {2, 2, 4});
  TVXGameTime t;
  t.links.syncWheel = &wheel;
  t.links.recordedTicks = &records;
  t.AdvanceTo(5);
  EXPECT_EQ(log.events, (std::vector<std::string>{"s1", "s2", "r2", "r2", "s3", "s4", "r4", "s5"}));
}

TEST_F(GameTimeTest, PersistsFiveWordsAndRebuildsTheWindowOnLoad) {
  TVXGameTime t = Running();
  t.gametime = 211;  // 61 of the tick's 150 units used
  Bytes buffer(64);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    CVXPersistStreamSave save;
    save.Attach(&file);
    t.Persist(save);
  }
  ASSERT_EQ(file.GetPosition(), 20u);
  const u8 want[20] = {0xE8, 0x03, 0, 0, 211, 0, 0, 0, 150, 0, 0, 0, 0x2C, 0x01, 0, 0, 150, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer.data(), want, sizeof want), 0);

  // A game loading at clock 70000: Init first, then the block.
  TConstants constants("1000");
  TVXGameTime back;
  ASSERT_EQ(back.Init(70000, &constants.ini), nullptr);
  back.paused = 0;
  CBufFile in(buffer.data(), 20);
  {
    CVXPersistStreamLoad load;
    load.Attach(&in);
    back.Persist(load);
    EXPECT_EQ(load.GetBytesLeft(), 0u);
  }
  EXPECT_EQ(back.paused, 1);
  EXPECT_EQ(back.gametime, 211u);
  EXPECT_EQ(back.gametimeTickStart, 150u);
  EXPECT_EQ(back.gametimeTickEnd, 300u);
  EXPECT_EQ(back.lastRealTime, 70000u);
  EXPECT_EQ(back.smoothedRealTime, 70000u);
  EXPECT_EQ(back.tickStartRealTime, 70000u - 61);
  EXPECT_EQ(back.tickEndRealTime, 70000u + 150 - 61);
  // Resumed, the game time goes on from where it was saved.
  back.Resume();
  EXPECT_EQ(back.Update(70010), 221u);
}

// Saved windows come from files: only those that hold their game time and
// cannot make one frame step for minutes are taken.
TEST_F(GameTimeTest, LoadRefusesWindowsThatCannotHoldTheGameTime) {
  struct Case {
    const char* name;
    i32 speed;
    u32 gametime, start, end, ticksize;
    bool ok;
  };
  const Case cases[] = {
      {"inside", 1000, 211, 150, 300, 150, true},
      {"at the tick end", 1000, 300, 150, 300, 150, true},
      {"speed 0, empty window", 0, 300, 300, 300, 150, true},
      {"negative speed", -1, 211, 150, 300, 150, false},
      {"the top speed", 100000, 211, 150, 300, 150, true},
      {"above the top speed", 100001, 211, 150, 300, 150, false},
      {"far above it", 150994945, 211, 150, 300, 150, false},
      // A frame that opened a tick leaves the time one unit short of it; a
      // decided game's time stays behind the ticks that go on opening.
      {"just before the tick", 1000, 149, 150, 300, 150, true},
      {"ticks behind", 1000, 5, 1500, 1650, 150, true},
      {"after the tick", 1000, 301, 150, 300, 150, false},
      {"window backwards", 1000, 200, 300, 150, 150, false},
      {"a minute of real time", 1000, 5, 0, 300, 60000, true},
      {"longer", 1000, 5, 0, 300, 60001, false},
      {"a minute at the top speed", 100000, 5, 0, 6000000, 150, true},
      {"more units", 100000, 5, 0, 6000001, 150, false},
  };
  TConstants constants("1000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer(64);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    {
      CVXPersistStreamSave save;
      save.Attach(&file);
      i32 speed = c.speed;
      u32 words[] = {c.gametime, c.start, c.end, c.ticksize};
      save.PersistInt(speed, "speed");
      for (u32& w : words) save.PersistUInt(w, "word");
    }
    TVXGameTime t;
    ASSERT_EQ(t.Init(1000, &constants.ini), nullptr);
    CBufFile in(buffer.data(), 20);
    CVXPersistStreamLoad load;
    load.Attach(&in);
    if (c.ok) {
      EXPECT_NO_THROW(t.Persist(load));
      t.Resume();
      EXPECT_LE(t.Update(1100), t.gametimeTickEnd);
    } else {
      EXPECT_THROW(t.Persist(load), CVXPersistException);
    }
  }
}

TEST_F(GameTimeTest, DumpTexts) {
  TVXGameTime t = Running();
  t.gametime = 0x1234;
  t.paused = 1;
  std::string text;
  t.AppendDump(text);
  EXPECT_EQ(text,
            "\n[GAMETIME]\ngamespeed = 1000\ngametime = 00001234\ngametimetickstart = 00000096\n"
            "gametimetickend = 0000012c\npaused = 1\n");

  TVXGameHashes h;
  h.slots = 1;
  h.threads = 2;
  h.pathfinder = 4;
  h.exploration = 8;
  h.scriptstate = 0x10;
  h.netcmds = 0x20;
  h.extra = 0x40;
  h.ai = 0xABCDEF80;
  EXPECT_EQ(h.Combined(), 0xABCDEFFFu);
  text.clear();
  h.AppendDump(text);
  EXPECT_EQ(text,
            "\n[HASHES]\nslots = 00000001\nthreads = 00000002\npathfinder = 00000004\nexploration = 00000008\n"
            "scriptstate = 00000010\nnetcmds = 00000020\nextrahash = 00000040\naihash = abcdef80\n"
            "hashofthehashes = abcdefff\n\n[HASHHISTORY]\n");

  // The file forms write the same text and report a full file.
  Bytes buffer(400);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  ASSERT_EQ(h.Dump(file), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), file.GetPosition()), text);
  CBufFile small(buffer.data(), 10);
  EXPECT_NE(t.Dump(small), nullptr);
}

TEST_F(GameTimeTest, HashesPersistEightWordsInOrder) {
  TVXGameHashes h;
  u32* words[] = {&h.slots, &h.threads, &h.pathfinder, &h.exploration, &h.scriptstate, &h.netcmds, &h.extra, &h.ai};
  for (u32 n = 0; n < 8; ++n) *words[n] = 0x11111111u * (n + 1);
  Bytes buffer(64);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    CVXPersistStreamSave save;
    save.Attach(&file);
    h.Persist(save);
  }
  ASSERT_EQ(file.GetPosition(), 32u);
  for (u32 n = 0; n < 8; ++n) EXPECT_EQ(buffer[n * 4], 0x11 * (n + 1)) << n;
  TVXGameHashes back;
  CBufFile in(buffer.data(), 32);
  CVXPersistStreamLoad load;
  load.Attach(&in);
  back.Persist(load);
  EXPECT_EQ(back, h);
  back.Clear();
  EXPECT_EQ(back, TVXGameHashes{});
}

}  // namespace
