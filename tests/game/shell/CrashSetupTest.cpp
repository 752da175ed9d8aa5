#include "game/shell/CrashSetup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/WorldLoadState.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXEnvironment.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellWindow.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CProfiler.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

namespace {

TEST(CrashSetup, ScriptLinesSectionListsTheLastLines) {
  g_ScriptTrace.Clear();
  CrashReportReset();
  CrashReportScriptLines(nullptr);
  EXPECT_STREQ(CrashReportText(), "\r\n--- [ Last 0 script lines executed] ---\r\n");
  // 130 lines recorded: the ring keeps 128, the report shows the last 100.
  for (i32 line = 1; line <= 130; ++line) g_ScriptTrace.Record(nullptr, line);
  CrashReportReset();
  CrashReportScriptLines(nullptr);
  const std::string text = CrashReportText();
  EXPECT_EQ(text.find("\r\n--- [ Last 100 script lines executed] ---\r\n<ID is NULL>(31)\r\n"), 0u) << text;
  EXPECT_NE(text.find("<ID is NULL>(130)\r\n"), std::string::npos);
  EXPECT_EQ(text.find("<ID is NULL>(30)\r\n"), std::string::npos);
  g_ScriptTrace.Clear();
  CrashReportReset();
}

TEST(CrashSetup, HumanPlayersAreOnePlusTheLobbyMask) {
  const u8 masks[] = {0x00, 0x01, 0x05, 0xFF};
  const u32 counts[] = {1, 2, 3, 9};
  EXPECT_EQ(CrashHumanPlayerCount(nullptr), 1u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(CrashHumanPlayerCount(&masks[i]), counts[i]) << i;
}

// Crash folders are folders, so the log clean-up of the next run keeps them;
// the single reports earlier builds left ("crash*.txt") stay as well.
TEST_F(CurrentFolderTest, LogCleanUpKeepsTheCrashFolders) {
  dir.Write("logs/14-05-09/vx.log", "a crash");
  dir.Write("logs/crash-2026-01-02-03-04-05.txt", "an older build's report");
  dir.Write("logs/old.txt", "x");
  ClearLogFolder();
  EXPECT_EQ(dir.Read("logs/14-05-09/vx.log"), "a crash");
  EXPECT_EQ(dir.Read("logs/crash-2026-01-02-03-04-05.txt"), "an older build's report");
  EXPECT_FALSE(std::filesystem::exists(dir / "logs/old.txt"));
}

// Each crash folder's report is named at one start only, oldest first; a
// folder without a report (or a file) is none.
TEST_F(CurrentFolderTest, EachWaitingCrashReportIsNamedOnce) {
  const std::string folder = dir.Path();
  EXPECT_TRUE(TakeWaitingCrashReports(folder).empty());
  dir.Write("logs/14-05-09/vx.log", "a crash");
  dir.Write("logs/09-01-02/vx.log", "an older crash");
  dir.Write("logs/10-00-00/screen.bmp", "a picture only");
  dir.Write("logs/vx.log", "the run's own log");
  EXPECT_EQ(TakeWaitingCrashReports(folder),
            (std::vector<std::string>{folder + "/logs/09-01-02/vx.log", folder + "/logs/14-05-09/vx.log"}));
  EXPECT_TRUE(TakeWaitingCrashReports(folder).empty());
  dir.Write("logs/15-00-00/vx.log", "a newer crash");
  EXPECT_EQ(TakeWaitingCrashReports(folder), (std::vector<std::string>{folder + "/logs/15-00-00/vx.log"}));
  EXPECT_EQ(dir.Read("logs/14-05-09/vx.log"), "a crash");
}

// ---- Faults forced in a child process ----

[[gnu::noinline]] void FaultBySegv() {
  asm volatile("movl $1, (%0)" : : "r"(reinterpret_cast<void*>(0x10)) : "memory");
}

// An address no object lives at: what a damaged pointer reads.
template <typename T>
T* Broken() {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0x40));
}

// The display modes of the OS application, noting each switch (and the mode
// the application is in after it) in a file, so the parent sees what the
// crash log did with the display before the child ended.
class CNotingDisplayModes : public COSAppDisplayModes {
 public:
  CNotingDisplayModes(CWin32App* osApp, const char* notePath) : COSAppDisplayModes(osApp), path(notePath) {}
  bool ChangeTo(u32 index) override {
    const bool done = COSAppDisplayModes::ChangeTo(index);
    const TVXDisplayMode now = GetCurrent();
    const std::string note = "switched to " + std::to_string(now.width) + "x" + std::to_string(now.height);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      (void)!::write(fd, note.data(), note.size());
      ::close(fd);
    }
    return done;
  }

 private:
  const char* path;
};

struct TCrashChild {
  std::string stem = "12-00-00";
  bool disableExceptionHandler = false;
  bool withGlobalLog = true;
  // The state the fault finds, set up in the child.
  std::function<void()> setUp;
};

struct TChildEnd {
  bool exited = false;  // ended in time
  int status = 0;
};

// The program's crash log in a child: an offscreen window with a picture of
// one colour, its display switched from 1024 x 768 (the mode saved at
// start-up) to 640 x 480, the profiler, "Config.ini"'s switches; then the
// case's state and a fault.
TChildEnd RunCrashChild(const std::string& folder, const TCrashChild& child) {
  // The global log folder is one that exists (a share of the team's).
  if (child.withGlobalLog) std::filesystem::create_directories(folder + "/global");
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    COSAppScope app("zvgame");
    if (app.GetError() || !g_OSWindow || g_OSWindow->SetSurfaceType(PIXEL_555)) _exit(90);
    CBitmap* picture = g_OSWindow->GetSurface();
    for (i32 y = 0; y < picture->GetHeight(); ++y) {
      for (i32 x = 0; x < picture->GetWidth(); ++x) picture->SetPixel(x, y, x < picture->GetWidth() / 2 ? 0x7C00 : 0x001F);
    }
    const std::string note = folder + "/display.txt";
    CNotingDisplayModes modes(g_OSApp, note.c_str());
    g_SavedDisplayMode = modes.GetCurrentIndex();
    if (SwitchDisplayMode(modes, g_DesktopMode, 640, 480)) _exit(91);
    (void)std::remove(note.c_str());
    CCrashLogScope crashLog(folder, child.stem, nullptr);
    if (crashLog.GetHandlerError()) _exit(92);
    TVXConfig config;
    config.disableExceptionHandler = child.disableExceptionHandler ? 1 : 0;
    if (child.withGlobalLog) config.globalLogPath = folder + "/global/";
    config.profileFile = folder + "/profile.xml";
    crashLog.SetConfig(config);
    crashLog.SetDisplayModes(&modes);
    // Whatever the tests before left behind is not this case's.
    g_Game = nullptr;
    (void)g_GameSettings.release();
    g_EditorMode = 0;
    g_LastSavedGame.clear();
    g_CrashLobbyPlayerMask = nullptr;
    g_ScriptTrace.Clear();
    g_Environment = nullptr;
    CreateProfiler();
    g_Profiler->Start();
    (void)g_Profiler->OpenSection("step: crash");
    if (child.setUp) child.setUp();
    FaultBySegv();
    _exit(98);
  }
  TChildEnd end;
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid, &end.status, WNOHANG) == pid) {
      end.exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!end.exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &end.status, 0);
  }
  return end;
}

bool EndedWithMinusOne(const TChildEnd& end) {
  return end.exited && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 255;
}

// A game the fault finds: a single game at game time 4321 on the map
// "coast" of an adventure, the settings of "games/isles", three synchronised
// and two local handles, two players in the lobby besides this one, and a
// saved game of version 101 loaded before.
void SetUpGame(bool editor, bool adventure) {
  static CVXGameSingle game;
  game.gameTime.gametime = 4321;
  game.gameData.adventure = adventure ? 1 : 0;
  game.mapName = "coast";
  g_Game = &game;
  g_GameSettings = std::make_unique<TVXGameSingleSettings>();
  g_GameSettings->gamepath = "games/isles";
  g_EditorMode = editor ? 1 : 0;
  HandleTableReset();
  static u8 fake;
  auto* object = reinterpret_cast<CHandleObject*>(&fake);
  for (THandle h : {THandle{0}, THandle{7}, THandle{49999}, THandle{50000}, THandle{65534}}) HandleSet(h, object);
  static const u8 lobby = 0x06;
  g_CrashLobbyPlayerMask = &lobby;
  static CVXEnvironment environment;
  environment.SetRaw("/coast/gold", "250");
  g_Environment = &environment;
}

void SetUpSavedGame() {
  g_LastSavedGame = "saves/quick.sav";
  g_LastSavedGameVersion = 101;
}

class CrashLogTest : public CurrentFolderTest {
 protected:
  std::string Folder() const { return dir.Path(); }
  std::string Read(const std::string& path) { return std::filesystem::exists(dir / path) ? dir.Read(path) : ""; }
};

const char BUILD_LINE[] = "Build number 1.02\r\n";
const char GAME_LINES[] =
    "Game time: 4321\r\nNumber of human players: 3\r\nSync handles 3, async handles 2\r\n"
    "Adventure/scenario: games/isles\r\n";
const char SAVED_GAME_LINES[] =
    "Last savegame loaded: saves/quick.sav\r\nLast savegame loaded version: 101\r\n"
    "Savegame version of this build: 109\r\n";

// The report begins with the build and what the program was doing, then the
// system, the fault and the script lines; the picture, the copies to the
// global log folder and the profiler's report come beside it, the display is
// back in its saved mode and the process ended with -1.
TEST_F(CrashLogTest, AFaultWritesTheCrashFolder) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string head;  // the report's text up to the system block
    bool environment;  // the game's script environment follows the script lines
  };
  const std::string system = "--------------------------------------------------------------\r\n-- System Information";
  const Case cases[] = {
      {"front end", nullptr, BUILD_LINE, false},
      {"front end after a load", [] { SetUpSavedGame(); }, std::string(BUILD_LINE) + SAVED_GAME_LINES, false},
      {"game", [] { SetUpGame(false, false); }, std::string(BUILD_LINE) + GAME_LINES, true},
      {"adventure from a saved game",
       [] {
         SetUpGame(false, true);
         SetUpSavedGame();
       },
       std::string(BUILD_LINE) + GAME_LINES + "Current map: coast\r\n" + SAVED_GAME_LINES, true},
      {"editor", [] { SetUpGame(true, false); }, std::string(BUILD_LINE) + "Editor\r\nAdventure/scenario: games/isles\r\n",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCrashChild child;
    child.stem = "10-00-0" + std::to_string(n++);
    child.setUp = c.setUp;
    const TChildEnd end = RunCrashChild(Folder(), child);
    EXPECT_TRUE(EndedWithMinusOne(end)) << end.status;
    const std::string report = Read("logs/" + child.stem + "/vx.log");
    EXPECT_EQ(report.substr(0, c.head.size() + system.size()), c.head + system) << report.substr(0, 400);
    EXPECT_NE(report.find("-- Exception Information"), std::string::npos);
    EXPECT_NE(report.find("Context:       \tZorMain \r\n"), std::string::npos);
    const std::size_t lines = report.find("\r\n--- [ Last 0 script lines executed] ---\r\n");
    EXPECT_NE(lines, std::string::npos);
    const std::size_t environment = report.find("\r\n--------[ Script environment ]--------\r\n/coast/gold = \"250\"\r\n");
    EXPECT_EQ(environment != std::string::npos, c.environment);
    if (c.environment) {
      EXPECT_GT(environment, lines);
    }
    EXPECT_EQ(Read("global/" + child.stem + "DEBUGvx.log"), report);
    const std::string profile = Read("profile.xml");
    EXPECT_NE(profile.find("name=\"step: crash\""), std::string::npos) << profile;
    EXPECT_EQ(Read("global/" + child.stem + "DEBUGprofile.xml"), profile);
    EXPECT_EQ(Read("display.txt"), "switched to 1024x768");
    TErrorId err = nullptr;
    std::unique_ptr<CBitmap> shot = LoadBmp((Folder() + "/logs/" + child.stem + "/screen.bmp").c_str(), &err);
    ASSERT_NE(shot, nullptr) << err;
    EXPECT_EQ(shot->GetWidth(), 400);
    EXPECT_EQ(shot->GetHeight(), 300);
    EXPECT_EQ(shot->GetPixel(10, 10), 0x7C00u);
    EXPECT_EQ(shot->GetPixel(390, 290), 0x001Fu);
    std::filesystem::remove(dir / "profile.xml");
    std::filesystem::remove(dir / "display.txt");
  }
}

// A fault inside one step ends that step only: the rest of the folder is
// there. A damaged game pointer loses the game lines (after the build line,
// which the same guard wrote first); a damaged window loses the picture.
TEST_F(CrashLogTest, AFaultInsideAStepSkipsOnlyThatStep) {
  TCrashChild game;
  game.stem = "11-00-00";
  game.setUp = [] {
    g_Game = Broken<CVXBasicGame>();
    SetUpSavedGame();
  };
  TChildEnd end = RunCrashChild(Folder(), game);
  EXPECT_TRUE(EndedWithMinusOne(end)) << end.status;
  std::string report = Read("logs/11-00-00/vx.log");
  EXPECT_EQ(report.find(std::string(BUILD_LINE) + "-----"), 0u) << report.substr(0, 300);
  EXPECT_EQ(report.find("Last savegame"), std::string::npos);
  EXPECT_NE(report.find("-- Exception Information"), std::string::npos);
  EXPECT_NE(report.find("--- [ Last 0 script lines executed] ---"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "logs/11-00-00/screen.bmp"));
  EXPECT_EQ(Read("display.txt"), "switched to 1024x768");
  std::filesystem::remove(dir / "display.txt");

  TCrashChild window;
  window.stem = "11-00-01";
  window.setUp = [] {
    SetUpGame(false, false);
    g_OSWindow = Broken<CWin32Window>();
  };
  end = RunCrashChild(Folder(), window);
  EXPECT_TRUE(EndedWithMinusOne(end)) << end.status;
  report = Read("logs/11-00-01/vx.log");
  EXPECT_EQ(report.find(std::string(BUILD_LINE) + GAME_LINES), 0u) << report.substr(0, 300);
  EXPECT_FALSE(std::filesystem::exists(dir / "logs/11-00-01/screen.bmp"));
  EXPECT_EQ(Read("global/11-00-01DEBUGvx.log"), report);
  EXPECT_EQ(Read("display.txt"), "switched to 1024x768");
}

// "DisableExceptionHandler" passes the fault on after the folder is written:
// the process dies by the signal itself.
TEST_F(CrashLogTest, DisableExceptionHandlerPassesTheFaultOn) {
  TCrashChild child;
  child.stem = "12-00-00";
  child.disableExceptionHandler = true;
  child.withGlobalLog = false;
  const TChildEnd end = RunCrashChild(Folder(), child);
  ASSERT_TRUE(end.exited);
  EXPECT_TRUE(WIFSIGNALED(end.status)) << end.status;
  if (WIFSIGNALED(end.status)) {
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
  }
  EXPECT_EQ(Read("logs/12-00-00/vx.log").find(BUILD_LINE), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / "logs/12-00-00/screen.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "global"));
}

// Two runs crashing a second apart have two stems, so two folders; two runs
// with the same stem (the same time of another day) do not share one either.
TEST_F(CrashLogTest, EveryCrashGetsAFolderOfItsOwn) {
  TCrashChild first;
  first.stem = TimeOfDayPart();
  first.withGlobalLog = false;
  TCrashChild second = first;
  while (second.stem == first.stem) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second.stem = TimeOfDayPart();
  }
  EXPECT_TRUE(EndedWithMinusOne(RunCrashChild(Folder(), first)));
  EXPECT_TRUE(EndedWithMinusOne(RunCrashChild(Folder(), second)));
  EXPECT_TRUE(EndedWithMinusOne(RunCrashChild(Folder(), second)));
  for (const std::string& folder : {first.stem, second.stem, second.stem + "-2"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Read("logs/" + folder + "/vx.log").find(BUILD_LINE), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / ("logs/" + folder + "/screen.bmp")));
  }
}

}  // namespace
