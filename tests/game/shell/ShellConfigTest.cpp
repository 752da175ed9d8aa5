/*
 * Checks how text in Config.ini becomes a TVXConfig, and the helpers around it for mounts, logs
 * and the default player name. Most tests write a small file into the test's own folder, read it
 * back by relative name and compare the fields. The profiler trigger is driven by a fake clock
 * instead, so its frame times are exact. The translation test swaps a global table and has to put
 * the old one back.
 */
#include "game/shell/ShellConfig.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CProfiler.h"

namespace {

using ShellConfigTest = CurrentFolderTest;

TVXConfig ReadConfigText(TempDir& dir, const std::string& text) {
  dir.Write("Config.ini", text);
  CHashIni ini(32, 128);
  // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void and
  // this one returns the config.
  EXPECT_EQ(ini.Load("Config.ini"), nullptr);
  TVXConfig config;
  ReadConfigValues(ini, config);
  return config;
}

TEST_F(ShellConfigTest, DefaultsGarbageAndLimits) {
  const TVXConfig empty = ReadConfigText(dir, "");
  EXPECT_EQ(empty.noSplash, 1);
  EXPECT_FALSE(empty.splashEnabled);
  EXPECT_EQ(empty.mainMenu, 0);
  EXPECT_EQ(empty.debugKeys, 1);
  EXPECT_EQ(empty.defaultPlayerName, "noname");

  // The values cover number parsing and length: "banana" gives 0, "0x10" is read as hexadecimal
  // 16, and "7up" gives 7. The 300 letters are cut to CONFIG_TEXT_LIMIT instead of being dropped.
  // The key spelt SinglepalyerMap is the one that fills singleplayerMap.
  const TVXConfig config = ReadConfigText(dir,
                                          "[system]\n"
                                          "NoSplash=0\n"
                                          "MainMenu=banana\n"
                                          "DebugKeys=0x10\n"
                                          "Console=7up\n"
                                          "SinglepalyerMap=" + std::string(300, 'm') + "\n"
                                          "DefaultPlayerName=Ann\n"
                                          "AIEnabled=1\n"
                                          "[Network]\nGameSpySvc=svc\nUpdateServer=https://notes.test\n"
                                          "UpdateCAFile=ca.pem\n");
  // splashEnabled is the inverse of NoSplash: the empty file leaves noSplash at 1 and the splash
  // off, and NoSplash=0 turns it on.
  EXPECT_TRUE(config.splashEnabled);
  EXPECT_EQ(config.mainMenu, 0);  // not a number
  EXPECT_EQ(config.debugKeys, 16);
  EXPECT_EQ(config.console, 7);  // the digits before the garbage
  EXPECT_EQ(config.singleplayerMap, std::string(CONFIG_TEXT_LIMIT, 'm'));
  EXPECT_EQ(config.defaultPlayerName, "Ann");
  EXPECT_EQ(config.aiEnabled, 1);
  EXPECT_EQ(config.gameSpySvc, "svc");
  EXPECT_EQ(config.updateServer, "https://notes.test");
  EXPECT_EQ(config.updateCAFile, "ca.pem");
  EXPECT_TRUE(empty.updateServer.empty());
}

TEST_F(ShellConfigTest, ProfilerSwitches) {
  struct Case {
    const char* name;
    const char* text;
    bool smart;
    bool running;
  };
  // Smart mode leaves profileRunning false at first, since a slow frame has to start the profiler
  // later. It needs all three trigger keys: without FrameTimeTriggerOffStreak the last row ends
  // neither smart nor running. The upper-case SMART shows that the word is accepted in capitals.
  const Case cases[] = {
      {"no section", "[system]\n", false, false},
      {"no Start", "[profile]\nFile=p.xml\n", false, false},
      {"Start 1", "[profile]\nStart=1\n", false, true},
      {"Start 0", "[profile]\nStart=0\n", false, false},
      {"smart with triggers", "[profile]\nStart=SMART\nFrameTimeTriggerOn=50\nFrameTimeTriggerOff=20\n"
                              "FrameTimeTriggerOffStreak=3\n",
       true, false},
      {"smart without a trigger drops to off", "[profile]\nStart=smart\nFrameTimeTriggerOn=50\n"
                                               "FrameTimeTriggerOff=20\n",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXConfig config = ReadConfigText(dir, c.text);
    EXPECT_EQ(config.profileSmart, c.smart);
    EXPECT_EQ(config.profileRunning, c.running);
  }
}

// Both fake clocks read this one number, so milliseconds and cycles move together and only when
// the test sets it.
u32 g_FakeMs = 0;
u32 FakeMs() { return g_FakeMs; }
u64 FakeCycles() { return g_FakeMs; }

TEST(CProfilerTrigger, StartsOnASlowFrameAndStopsAfterAFastStreak) {
  TVXConfig config;
  config.profileSmart = true;
  config.frameTimeTriggerOn = 50;
  config.frameTimeTriggerOff = 20;
  config.frameTimeTriggerOffStreak = 3;
  CProfiler profiler(&FakeMs, &FakeCycles);
  // The trigger reports through config as well as through the profiler: profileRunning is read
  // back from the same object below, so config must outlive the trigger.
  CProfilerTrigger trigger(config, &profiler);
  struct Step {
    u32 now;
    bool running;
  };
  // The times are absolute; a frame lasts from the previous step to this one. After the start at
  // 1101 the frames take 9 and 10 ms, two fast ones, then 30 ms resets the count, and three of 10
  // ms reach the streak of 3 at 1180.
  const Step steps[] = {
      {1000, false},  // the first call only sets the clock
      {1050, false},  // 50 ms is not above the trigger
      {1101, true},   // 51 ms starts it
      {1110, true},   {1120, true},
      {1150, true},   // a slow frame (30 >= 20) breaks the streak
      {1160, true},   {1170, true}, {1180, false},  // third fast frame in a row stops it
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    // The clock is set before Frame so that the profiler reads the same time as the trigger is
    // given.
    g_FakeMs = step.now;
    trigger.Frame(step.now);
    EXPECT_EQ(config.profileRunning, step.running);
    EXPECT_EQ(profiler.IsRunning(), step.running);
  }
}

TEST_F(ShellConfigTest, MountSectionRefusesOverlongPaths) {
  dir.Write("Config.ini", "[mount]\nCurrentLang/=Trans Local/English/\n" + std::string(300, 'k') +
                              "/=Trans x/\nLong/=Trans " + std::string(300, 'v') + "/\n");
  CHashIni ini(32, 128);
  ASSERT_EQ(ini.Load("Config.ini"), nullptr);
  CHashIni kept(4, 16);
  // Entries that are too long are left out without an error, so the copy still succeeds.
  ASSERT_EQ(CopyMountSection(ini, kept), nullptr);
  EXPECT_STREQ(kept.GetString("mount", "CurrentLang/"), "Trans Local/English/");
  EXPECT_EQ(kept.GetString("mount", "Long/"), nullptr);
  u32 keys = 0;
  // Counting the keys also catches the 300-letter key being stored under a shortened name, which a
  // lookup by name would miss.
  for (TIniKey* key = kept.GetFirstKey("mount"); key; key = CHashIni::GetNext(key)) ++keys;
  EXPECT_EQ(keys, 1u);
}

TEST_F(ShellConfigTest, LogStemAndLogFolder) {
  std::string stem;
  MakeTimestampedLogName(stem, "14-05-09");
  // The stem is both input and output: an empty one takes the first part as it is, and later parts
  // are joined with a hyphen.
  MakeTimestampedLogName(stem, "net");
  EXPECT_EQ(stem, "14-05-09-net");
  const std::string part = TimeOfDayPart();
  // This has to stop the test on a wrong length, as the characters at 2 and 5 are read next.
  ASSERT_EQ(part.size(), 8u);
  EXPECT_EQ(part[2], '-');
  EXPECT_EQ(part[5], '-');

  dir.Write("logs/old.txt", "x");
  dir.Write("logs/keep.LOG.XML", "x");
  dir.Write("logs/.log.xml", "x");
  dir.Write("logs/sub/inner.txt", "x");
  // Clears only the top level of logs: files ending in .log.xml stay, whatever their case, and
  // subfolders are not entered.
  ClearLogFolder();
  EXPECT_FALSE(std::filesystem::exists("logs/old.txt"));
  EXPECT_TRUE(std::filesystem::exists("logs/keep.LOG.XML"));
  EXPECT_TRUE(std::filesystem::exists("logs/.log.xml"));
  EXPECT_TRUE(std::filesystem::exists("logs/sub/inner.txt"));
}

}  // namespace

namespace {

TEST_F(ShellConfigTest, OnlyNonameIsTranslated) {
  dir.Write("game.loc.xml",
            "<translationtable><translationtableentry text=\"noname\" result=\"Namenlos\"/></translationtable>");
  CTranslationTable table;
  ASSERT_EQ(table.Load("game.loc.xml"), nullptr);
  CTranslationTable* saved = g_GameTranslationTable;
  g_GameTranslationTable = &table;
  // Besides the exact word only the form with a capital N is translated; full capitals or a
  // trailing space leave the name as typed.
  const std::pair<const char*, const char*> cases[] = {
      {"noname", "Namenlos"}, {"Noname", "Namenlos"}, {"NONAME", "NONAME"}, {"noname ", "noname "}, {"Ann", "Ann"}};
  for (const auto& [given, want] : cases) {
    SCOPED_TRACE(given);
    std::string name = given;
    InitDefaultPlayerName(name);
    EXPECT_EQ(name, want);
  }
  // The local table dies with this test, so the global pointer must not keep it. The loop uses
  // only EXPECT, so a failed row still gets here.
  g_GameTranslationTable = saved;
}

TEST_F(ShellConfigTest, GlobalLogCopyIsNamedAfterTheStem) {
  dir.Write("logs/profile.xml", "<profile/>");
  dir.Write("global/keep", "");
  EXPECT_EQ(CopyToGlobalLog("global/", "14-05-09", "logs/profile.xml"), nullptr);
  // The file lies in logs/, so the bare name finds nothing in the current folder.
  EXPECT_EQ(CopyToGlobalLog("global/", "", "profile.xml"), ERR_FILENOTFOUND);
  // Without a global log folder nothing is copied.
  EXPECT_EQ(CopyToGlobalLog("", "14-05-09", "logs/profile.xml"), nullptr);
  TErrorId err = nullptr;
  // The copy's name is the stem, then DEBUG, then the source's name without its folder. The 10
  // bytes are the length of "<profile/>".
  TFilePtr copy = FileOpen("global/14-05-09DEBUGprofile.xml", FILE_MODE_READ_SHARED, &err);
  ASSERT_TRUE(copy) << err;
  EXPECT_EQ(copy->GetSize(), 10u);
}

}  // namespace
