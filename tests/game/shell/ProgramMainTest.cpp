#include "game/shell/ProgramMain.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/Updater.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/HeadlessProgram.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/TempDir.h"
#include "zovm/base/InstanceLock.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

// A scripted run in a folder without the sample map ends with this status
// once the rest has run.
constexpr int NO_MAP_STATUS = 1;

// The program runs headless in a fresh folder (its own lock folder too).
class ProgramMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHeadlessProgramEnvironment(dir.Path());
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    unsetenv("XDG_CONFIG_HOME");
  }

  int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "./zvgame");
    return ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  TempDir dir;
  std::filesystem::path old;
};

TEST_F(ProgramMainTest, StartsAndEndsInOrder) {
  // The update check asks a server of the test's own (whether it is asked
  // before the short run ends depends on the machine's pace).
  CHttpsTestServer server;
  ASSERT_EQ(server.Start(dir / "server.pem"), "");
  const std::string english = std::string(UPDATE_PATH) + ".english.xml";
  server.Answer(english, 200, "<notes/>");
  dir.Write("Config.ini", "[system]\nMainMenu=0\n[Network]\nUpdateServer=" + server.Origin() +
                              "\nUpdateCAFile=server.pem\n[mount]\nCurrentLang/=Trans Local/English/\n");
  dir.Write("data/Const.ini", "[VXTIME]\nGameSpeed=1000\n");
  dir.Write("data/cursors.xml", "<cursors><cursor name=\"default\" id=\"IDC_ARROW\"/></cursors>");
  CShellTraceScope trace;
  // The folder holds no map to show: the scripted run ends with its error,
  // after the whole start-up and shut-down.
  EXPECT_EQ(Run({"-frames=1"}), NO_MAP_STATUS);
  std::vector<std::string> events;
  for (const std::string& event : trace.GetEvents()) {
    if (event.rfind("registrar ", 0) != 0) events.push_back(event);
  }
  const std::vector<std::string> want = {
      "single-instance lock", "create OS application", "mount disk", "create resource cache",
      "create drag manager", "network start-up", "clear logs", "open log", "create profiler",
      "mount packs", "mount config section", "load Const.ini", "create desktop", "open window", "confine mouse",
      "create cursor set",
      "create sound manager", "add message filters", "create text shade cache", "load default font",
      "create class registry", "create script VM", "create script class registry", "create script registry",
      "create item readers", "create command registry", "start updater", "default player name",
      "register installation", "open profile noname", "start-mode loop", "close profile", "stop updater",
      "destroy item readers", "destroy command registry", "destroy script registry",
      "destroy script class registry", "clear entity cache", "destroy class registry", "shut down script VM",
      "delete Const.ini", "release default font", "delete sound manager", "delete cursor set", "delete desktop",
      "delete text shade cache", "free mouse", "unmount config section", "root: disk", "write profile report",
      "network shut-down", "delete drag manager", "delete resource cache", "unmount disk",
      "delete OS application"};
  EXPECT_EQ(events, want);
  for (const CHttpsTestServer::TRequest& request : server.Requests()) EXPECT_EQ(request.path, english);
  if (std::filesystem::exists("update.xml")) {
    EXPECT_EQ(dir.Read("update.xml"), "<notes/>");
  }
}

TEST_F(ProgramMainTest, NoUpdateServerMeansNoUpdateCheck) {
  dir.Write("Config.ini", "[system]\nMainMenu=0\n[Network]\nUpdateServer=\n");
  dir.Write("data/Const.ini", "[VXTIME]\nGameSpeed=1000\n");
  CShellTraceScope trace;
  EXPECT_EQ(Run({"-frames=1"}), NO_MAP_STATUS);
  for (const std::string& event : trace.GetEvents()) EXPECT_NE(event, "start updater");
}

// A switch value the run cannot follow ends it with status 2 and a message,
// before any window or scene.
TEST_F(ProgramMainTest, ABadSwitchValueEndsWithStatus2) {
  dir.Write("Config.ini", "[system]\nMainMenu=0\n");
  CShellTraceScope trace;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-frames=abc"}), 2);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("zvgame: -frames=abc: the frame count must be a decimal number below 2^32\n"),
            std::string::npos)
      << message;
  for (const std::string& event : trace.GetEvents()) EXPECT_NE(event, "start-mode loop");
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ProgramMainTest, SplashRecordsAndProfileReportWithoutUpdateCheck) {
  dir.Write("Config.ini",
            "[system]\nNoSplash=0\nUpdateCheck=0\nGlobalLogPath=glog/\n[profile]\nFile=profile.xml\nStart=1\n"
            "[mount]\nCurrentLang/=Trans Local/English/\n");
  dir.Write("Local/English/splash.ini", "[start]\nlast=0\n0=image,click,none.bmp\n[end]\nlast=-1\n");
  dir.Write("glog/keep.txt", "");
  CShellTraceScope trace;
  EXPECT_EQ(Run({"-frames=1"}), NO_MAP_STATUS);
  std::vector<std::string> events;
  for (const std::string& event : trace.GetEvents()) {
    if (event.find("updater") != std::string::npos || event.find("splash") != std::string::npos ||
        event.find("profile") != std::string::npos || event == "start-mode loop") {
      if (event == "create profiler") continue;
      events.push_back(event);
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"open profile noname", "splash start", "start-mode loop",
                                              "close profile", "splash end", "write profile report"}));

  const std::string record = ReadFile(dir.Path() + "/config/Vantor Games/Kelvane.ini");
  EXPECT_NE(record.find("[SOFTWARE\\Vantor Games\\Kelvane]"), std::string::npos) << record;
  const std::string installed = std::filesystem::path(dir.Path()).lexically_normal().string() + "/zvgame";
  EXPECT_NE(record.find("InstallPath=" + installed), std::string::npos) << record << installed;
  EXPECT_NE(record.find("Version=0x00010200"), std::string::npos) << record;

  // The report times the steps, and its copy goes to the global log folder.
  const std::string report = ReadFile(dir.Path() + "/profile.xml");
  EXPECT_NE(report.find("name=\"step: mount packs\""), std::string::npos) << report;
  EXPECT_NE(report.find("name=\"step: load Const.ini\""), std::string::npos) << report;
  std::string copy;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/glog")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 16 && name.substr(name.size() - 16) == "DEBUGprofile.xml") copy = ReadFile(entry.path());
  }
  EXPECT_EQ(copy, report);
}

TEST_F(ProgramMainTest, WithoutConfigTheFatalMessageEndsTheRun) {
  CShellTraceScope trace;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fatal Error"), std::string::npos) << err;
  EXPECT_NE(err.find("Error reading Config.ini file"), std::string::npos) << err;
  for (const std::string& event : trace.GetEvents()) {
    EXPECT_NE(event, "mount packs");
    EXPECT_NE(event, "create desktop");
  }
}

TEST_F(ProgramMainTest, SecondCopyEndsBeforeMakingAnything) {
  CSingleInstanceLock first;
  ASSERT_FALSE(first.OtherInstanceRuns("Kelvane"));
  CShellTraceScope trace;
  testing::internal::CaptureStderr();
  // Not 0: a script that started it must see that this copy did nothing.
  EXPECT_EQ(Run({"-frames=1"}), 3);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("zvgame: another copy is running\n"), std::string::npos);
  EXPECT_TRUE(trace.GetEvents().empty());
}

TEST_F(ProgramMainTest, MemoryMapRunSkipsTheConfiguration) {
  CShellTraceScope trace;
  EXPECT_EQ(Run({"-MEMORYMAP", "whatever"}), 0);
  for (const std::string& event : trace.GetEvents()) EXPECT_NE(event, "mount packs");
  EXPECT_EQ(trace.GetEvents().back(), "delete OS application");
}

}  // namespace

// The program plays the game of "data/settings.xml" (the build's run folder:
// its packs, game folder and configuration) and records it; the replay then
// makes the game of a second run, which records the same ticks again.
TEST_F(ProgramMainTest, RecordsTheGameAndPlaysTheReplayBack) {
  namespace fs = std::filesystem;
  CopyRunFolder(".");
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  // The shipped configuration starts in the main menu; the settings file
  // plays its game at once.
  ASSERT_EQ(Run({"-nosplash", "-frames=60", "-settings=data/settings.xml", "-record=first.rpl"}), 0);
  ASSERT_TRUE(fs::exists("first.rpl"));
  ASSERT_EQ(Run({"-nosplash", "-frames=60", "-replay=first.rpl", "-record=second.rpl"}), 0);
  ASSERT_TRUE(fs::exists("second.rpl"));
  // Both hold the recorded game's settings and its ticks (the second run
  // played the first's back, viewed as player 9, and recorded them again).
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  InstallCompressedFileHook();
  // The settings record is an object of its class.
  const TClassRegistrar settingsClasses[] = {&RegisterSettingsClasses};
  CreateClassRegistry(settingsClasses);
  auto read = [](const char* path, TVXTickLog& log) -> TErrorId {
    try {
      CVXPersistStreamLoad stream;
      stream.Open(path);
      const std::unique_ptr<TVXBasicGameSettings> played = ReadReplay(stream, log);
      stream.Close();
    } catch (const CVXPersistException& e) {
      return e.error;
    }
    return nullptr;
  };
  TVXTickLog first;
  TVXTickLog second;
  const TErrorId firstRead = read("first.rpl", first);
  EXPECT_EQ(firstRead, nullptr) << firstRead;
  EXPECT_EQ(read("second.rpl", second), nullptr);
  EXPECT_EQ(first.records.size(), second.records.size());
  auto* recorded = ObjectCast<TVXGameSettings>(first.settings.get());
  auto* again = ObjectCast<TVXGameSettings>(second.settings.get());
  ASSERT_TRUE(recorded && again);
  EXPECT_EQ(recorded->gamepath, "games/sample");
  EXPECT_EQ(again->gamepath, recorded->gamepath);
  EXPECT_EQ(again->syncseed, recorded->syncseed);
  DestroyClassRegistry();
  RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

// The running program's crash log: a fault in the middle of a game (sent to
// the main thread) leaves the folder logs/<stem> with the report of the game
// and its picture, and the run ends with -1.
// A scripted game of a named profile: the player surrenders, the game's
// record enters that profile's "player.ini", which loads again with one lost
// single-player game; a name the profile file cannot keep is refused.
TEST_F(ProgramMainTest, TheGameEntersTheNamedProfile) {
  namespace fs = std::filesystem;
  CopyRunFolder(".");
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  ASSERT_EQ(Run({"-name", "\"Tester\"", "-nosplash", "-frames=300", "-settings=data/settings.xml", "-surrenderat=3"}), 0);
  ASSERT_TRUE(fs::exists("profiles/Tester/player.ini"));
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  TVXProfile profile;
  EXPECT_EQ(profile.Load("profiles/Tester"), nullptr);
  EXPECT_EQ(profile.name, "Tester");
  EXPECT_EQ(profile.games, 1u);
  EXPECT_EQ(profile.summary.singleGames, 1u);
  EXPECT_EQ(profile.summary.singleWinPercent, 0u);
  (void)FileSystemShutdown();

  ASSERT_EQ(Run({"-name", "\"Semi;colon\"", "-frames=1"}), 0);
  EXPECT_FALSE(fs::exists("profiles/Semi;colon"));
  EXPECT_TRUE(fs::exists("profiles/Tester/player.ini"));
}

TEST_F(ProgramMainTest, AFaultInTheGameWritesTheCrashFolder) {
  namespace fs = std::filesystem;
  CopyRunFolder(".");
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("out.txt", "w", stdout)) _exit(90);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    _exit(Run({"-nosplash", "-frames=100000", "-settings=data/settings.xml"}) == 0 ? 91 : 92);
  }
  // The game has begun once its line is out; a moment later it draws.
  bool playing = false;
  for (int i = 0; i < 1200 && !playing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream out("out.txt");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    playing = text.find("  game: games/sample") != std::string::npos;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  syscall(SYS_tgkill, pid, pid, SIGSEGV);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(playing);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator("logs")) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  ASSERT_EQ(folders.size(), 1u);
  std::ifstream file(folders[0] / "vx.log", std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report.find("Build number 1.02\r\nGame time: "), 0u) << report.substr(0, 300);
  EXPECT_NE(report.find("Adventure/scenario: games/sample\r\n"), std::string::npos);
  EXPECT_NE(report.find("Remarks:       \tSIGSEGV sent by a process\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(folders[0] / "screen.bmp"));
  // The next start tells the user the report waits; the one after has
  // nothing new to tell.
  const std::string line = "  an earlier run crashed: its report is ";
  for (const bool named : {true, false}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"-nosplash", "-frames=1", "-map=maps/sample"}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(line) != std::string::npos, named) << out;
    if (named) {
      EXPECT_NE(out.find("/" + folders[0].string() + "/vx.log\n"), std::string::npos) << out;
    }
  }
}

namespace {

// A run a script started ends with a failure status as soon as an error
// comes, with the error on the standard error and in the log; no box waits
// for a click. "-test" is such a run whatever other switches it comes with.
TEST_F(ProgramMainTest, AnErrorEndsAnUnattendedRunAtOnceWithAFailureStatus) {
  CopyRunFolder(".");
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  dir.Write("bad.rpl", std::string(64, 'x'));
  struct Case {
    const char* name;
    std::vector<const char*> args;
  };
  const Case cases[] = {
      {"a replay that cannot be played", {"-nosplash", "-frames=100000", "-replay=bad.rpl"}},
      {"the batch game without its settings", {"-test", "-nosplash", "-frames=100000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(c.args), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // 100000 passes would take many minutes.
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_NE(err.find("zvgame: "), std::string::npos) << err;
    // The batch game, not the game of the settings file.
    EXPECT_EQ(out.find("  game: games/sample"), std::string::npos) << out;
    const std::string log = ReadFile(dir.Path() + "/logs/vx.log");
    const std::string first = err.substr(err.find("zvgame: ") + 8, 20);
    EXPECT_NE(log.find(first), std::string::npos) << first << "\n" << log;
  }
}

// A settings file whose game folder is missing is read: the folder is what
// the report names.
TEST_F(ProgramMainTest, AMissingGameFolderIsReportedAsSuch) {
  CopyRunFolder(".");
  dir.Write("data/nowhere.xml", "<test><game name=\"games/nowhere\" type=\"single\"/></test>");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-nosplash", "-frames=1", "-settings=data/nowhere.xml"}), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  game: the game folder games/nowhere that data/nowhere.xml names cannot be read ("),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("data/nowhere.xml not read"), std::string::npos) << out;
}

// "-settings=" plays the game its file names: the sample adventure's.
TEST_F(ProgramMainTest, SettingsSwitchPlaysTheAdventuresGame) {
  namespace fs = std::filesystem;
  CopyRunFolder(".");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-nosplash", "-frames=20", "-settings=data/settings-adventure.xml"}), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  game: games/adventure,"), std::string::npos) << out;
}

}  // namespace
