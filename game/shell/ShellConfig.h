#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CHashIni;
class CProfiler;

// Longest text value kept of the keys limited to 255 characters, and of a
// "mount" key or value.
inline constexpr u32 CONFIG_TEXT_LIMIT = 255;

// The program's configuration file.
inline constexpr char CONFIG_INI[] = "Config.ini";

// The process-wide switches of "Config.ini". A missing key keeps its default;
// a value that is not a number reads as 0.
struct TVXConfig {
  i32 noSplash = 1;
  bool splashEnabled = false;  // only when NoSplash is 0
  i32 disableExceptionHandler = 0;
  i32 formationLog = 0;
  i32 visibleDestLocks = 0;
  i32 newPF = 0;
  std::string scriptCompileStats;
  std::string profileFile;
  i32 mainMenu = 0;
  i32 debugKeys = 1;
  i32 console = 1;
  std::string singleplayerMap;  // key "SinglepalyerMap"
  i32 invalidTerrains = 0;
  i32 restartOnEndGame = 0;
  i32 gameSpyButton = 1;
  i32 gameSpyInGame = 0;
  i32 disableHelp = 0;
  // Profiler switches.
  bool profileSmart = false;
  bool profileRunning = false;
  i32 frameTimeTriggerOn = 0;
  i32 frameTimeTriggerOff = 0;
  i32 frameTimeTriggerOffStreak = 0;
  i32 aiEnabled = 0;
  std::string logFile;  // empty: no log file
  std::string defaultPlayerName = "noname";
  std::string globalLogPath;
  std::string gameSpySvc;
  std::string batchRunLogPath;
  i32 clickSelectDebug = 0;
  i32 updateCheck = 1;  // 0: no update check
  // "Network"/"UpdateServer": the update server ("https://host[:port]");
  // empty: no update check.
  std::string updateServer;
  // "Network"/"UpdateCAFile": a PEM file of the authorities the update check
  // trusts in place of the system's (a test server's); empty: the system's.
  std::string updateCAFile;
};

// Reads the keys of the loaded "Config.ini" into config, in the file's key
// order of the start-up.
void ReadConfigValues(const CHashIni& ini, TVXConfig& config);

// Copies the "mount" section of from into to, leaving out (and logging) keys
// and values longer than CONFIG_TEXT_LIMIT characters.
[[nodiscard]] TErrorId CopyMountSection(const CHashIni& from, CHashIni& to);

// The frame-time trigger of the smart profiler: it starts the profiler when a
// frame takes longer than FrameTimeTriggerOn ms and stops it after
// FrameTimeTriggerOffStreak frames in a row shorter than FrameTimeTriggerOff.
class CProfilerTrigger {
 public:
  CProfilerTrigger(TVXConfig& settings, CProfiler* target) : config(settings), profiler(target) {}
  // Once per frame with the OS time in milliseconds.
  void Frame(u32 now);
  CProfiler* GetProfiler() const { return profiler; }

 private:
  TVXConfig& config;
  CProfiler* profiler;
  bool started = false;
  u32 last = 0;
  i32 streak = 0;
};

// The trigger of this run, set by start-up while its configuration lives
// (null otherwise).
extern CProfilerTrigger* g_ProfilerTrigger;
// Called once per frame by the running game: the trigger with the OS
// application's time (nothing without a trigger or an application).
void ProfilerFrameTrigger();

// The log stem of this run's log files: "-" + part appended when not empty.
void MakeTimestampedLogName(std::string& stem, const char* part);
// The time of day as "HH-MM-SS".
std::string TimeOfDayPart();
// Deletes the old files of "logs" (not folders, not read-only files, not
// "*.log.xml", not the crash reports "crash*.txt"). Errors are ignored.
void ClearLogFolder();

// Copies the file at path into the global log folder as globalLogPath +
// logStem + "DEBUG" + the path's last component, in chunks of 1 MB. Nothing
// when globalLogPath is empty; else the copy's error word.
[[nodiscard]] TErrorId CopyToGlobalLog(const std::string& globalLogPath, const std::string& logStem,
                                       const char* path);
// The name CopyToGlobalLog copies path to; empty when globalLogPath is.
std::string GlobalLogTarget(const std::string& globalLogPath, const std::string& logStem, const char* path);

// The default player name "noname" or "Noname" (exactly) becomes the game
// translation table's text for "noname"; any other name stays.
void InitDefaultPlayerName(std::string& name);
