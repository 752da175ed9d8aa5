/*
 * Turns the loaded configuration file into a TVXConfig and does the start-up and logging chores
 * that depend on it. ReadConfigValues fills the switches, and CProfilerTrigger later keeps a
 * reference to the same object: it reads the frame-time limits from it and flips profileRunning as
 * it starts and stops the profiler, so the configuration must outlive the trigger. The remaining
 * functions copy mount entries, compose log file names, empty the log folder and copy a finished
 * log elsewhere. Functions that return TErrorId give null for success.
 */
#include "game/shell/ShellConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CTranslationTable.h"
#include "game/shell/OSApp.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CFileCopy.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CProfiler.h"
#include "zovm/ui/CWin32App.h"

namespace {

constexpr char SYSTEM[] = "system";
constexpr char PROFILE[] = "profile";
constexpr char MOUNT[] = "mount";
constexpr char LOG_FOLDER[] = "logs";
constexpr char KEPT_LOG_SUFFIX[] = ".log.xml";
constexpr char CRASH_REPORT_PREFIX[] = "crash";
constexpr char CRASH_REPORT_SUFFIX[] = ".txt";

void ReadInt(const CHashIni& ini, const char* section, const char* key, i32& value) {
  // A value that is no number reads as 0 (GetInt stores the digits before the
  // first other character); a missing key leaves the default.
  (void)ini.GetInt(section, key, value);
}

// A text key, cut to limit characters; a missing key leaves the value.
void ReadText(const CHashIni& ini, const char* section, const char* key, std::string& value, u32 limit) {
  const char* text = ini.GetString(section, key);
  if (!text) return;
  value.assign(text, std::min<std::size_t>(std::strlen(text), limit));
}

// "crash*.txt": the report a crash writes and the names it is kept under.
bool IsCrashReportName(const char* name, std::size_t length) {
  constexpr std::size_t PREFIX = sizeof(CRASH_REPORT_PREFIX) - 1;
  constexpr std::size_t SUFFIX = sizeof(CRASH_REPORT_SUFFIX) - 1;
  // The length test comes first so that the suffix pointer cannot land before the start of the
  // name. "crash.txt", with 5 + 4 = 9 characters, is the shortest match.
  return length >= PREFIX + SUFFIX && StrNICmp(name, CRASH_REPORT_PREFIX, PREFIX) == 0 &&
         StrICmp(name + length - SUFFIX, CRASH_REPORT_SUFFIX) == 0;
}

constexpr u32 NO_LIMIT = 0xFFFFFFFF;
constexpr u32 GLOBAL_LOG_CHUNK = 0x100000;

}  // namespace

CProfilerTrigger* g_ProfilerTrigger = nullptr;

void ReadConfigValues(const CHashIni& ini, TVXConfig& config) {
  ReadInt(ini, SYSTEM, "NoSplash", config.noSplash);
  config.splashEnabled = config.noSplash == 0;
  ReadInt(ini, SYSTEM, "DisableExceptionHandler", config.disableExceptionHandler);
  ReadInt(ini, SYSTEM, "FormationLog", config.formationLog);
  ReadInt(ini, SYSTEM, "VisibleDestLocks", config.visibleDestLocks);
  ReadInt(ini, SYSTEM, "NewPF", config.newPF);
  ReadText(ini, SYSTEM, "ScriptCompileStats", config.scriptCompileStats, CONFIG_TEXT_LIMIT);
  ReadText(ini, PROFILE, "File", config.profileFile, CONFIG_TEXT_LIMIT);
  ReadInt(ini, SYSTEM, "MainMenu", config.mainMenu);
  ReadInt(ini, SYSTEM, "DebugKeys", config.debugKeys);
  ReadInt(ini, SYSTEM, "Console", config.console);
  ReadText(ini, SYSTEM, "SinglepalyerMap", config.singleplayerMap, CONFIG_TEXT_LIMIT);
  ReadInt(ini, SYSTEM, "InvalidTerrains", config.invalidTerrains);
  ReadInt(ini, SYSTEM, "RestartOnEndGame", config.restartOnEndGame);
  ReadInt(ini, SYSTEM, "GameSpyButton", config.gameSpyButton);
  ReadInt(ini, SYSTEM, "GameSpyInGame", config.gameSpyInGame);
  ReadInt(ini, SYSTEM, "DisableHelp", config.disableHelp);

  // Both profiler flags are reset before reading, so without a profile section they end up false
  // whatever config held on entry.
  config.profileSmart = false;
  config.profileRunning = false;
  if (ini.FindSection(PROFILE)) {
    const char* start = ini.GetString(PROFILE, "Start");
    i32 startValue = 0;
    ReadInt(ini, PROFILE, "Start", startValue);
    if (start && StrICmp(start, "smart") == 0) {
      config.profileSmart = true;
      ReadInt(ini, PROFILE, "FrameTimeTriggerOn", config.frameTimeTriggerOn);
      ReadInt(ini, PROFILE, "FrameTimeTriggerOff", config.frameTimeTriggerOff);
      ReadInt(ini, PROFILE, "FrameTimeTriggerOffStreak", config.frameTimeTriggerOffStreak);
      // A limit of 0 would make the trigger useless: with FrameTimeTriggerOff at 0 every frame
      // counts as long, and the profiler would never be stopped. If one of the three is missing or
      // 0, smart mode is given up.
      if (!config.frameTimeTriggerOn || !config.frameTimeTriggerOff || !config.frameTimeTriggerOffStreak) {
        config.profileSmart = false;
        config.profileRunning = startValue == 1;  // "smart" reads as 0
      }
    } else {
      config.profileRunning = startValue == 1;
    }
  }
  // Unlike most keys, a missing AIEnabled gives 0 here even if config already held another value.
  config.aiEnabled = 0;
  ReadInt(ini, SYSTEM, "AIEnabled", config.aiEnabled);

  ReadText(ini, SYSTEM, "LogFile", config.logFile, NO_LIMIT);
  ReadText(ini, SYSTEM, "DefaultPlayerName", config.defaultPlayerName, NO_LIMIT);
  ReadText(ini, SYSTEM, "GlobalLogPath", config.globalLogPath, NO_LIMIT);
  ReadText(ini, "Network", "GameSpySvc", config.gameSpySvc, NO_LIMIT);
  ReadText(ini, SYSTEM, "BatchRunLogPath", config.batchRunLogPath, NO_LIMIT);
  ReadInt(ini, SYSTEM, "ClickSelectDebug", config.clickSelectDebug);
  ReadInt(ini, SYSTEM, "UpdateCheck", config.updateCheck);
  ReadText(ini, "Network", "UpdateServer", config.updateServer, NO_LIMIT);
  ReadText(ini, "Network", "UpdateCAFile", config.updateCAFile, NO_LIMIT);
}

TErrorId CopyMountSection(const CHashIni& from, CHashIni& to) {
  CLog& log = GetLog();
  for (TIniKey* key = from.GetFirstKey(MOUNT); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    const char* value = CHashIni::GetKeyValue(key);
    if (!name || !*name) continue;  // a comment line
    // An entry of exactly 255 characters is still copied. One that is too long is skipped and the
    // call can still succeed, whereas a failing SetString ends the copy and leaves the earlier
    // keys in place.
    if (std::strlen(name) > CONFIG_TEXT_LIMIT || (value && std::strlen(value) > CONFIG_TEXT_LIMIT)) {
      if (log.enabled) log.PrintLine("Mount %.40s...: path too long", name);
      continue;
    }
    if (TErrorId err = to.SetString(MOUNT, name, value ? value : "")) return err;
  }
  return nullptr;
}

// Say On is 100, Off is 50 and the streak limit is 3. A frame of 120 ms starts the profiler.
// Frames of 40, 30, 60, 40, 40 and 40 ms then give streaks of 1, 2, 0, 1, 2 and 3, and the last
// one stops it. The first call measures 0 ms, because there is no earlier time to compare with.
void CProfilerTrigger::Frame(u32 now) {
  if (!started) {
    started = true;
    last = now;
  }
  // Unsigned subtraction keeps the difference right when the millisecond clock wraps around to 0.
  const u32 dt = now - last;
  if (config.profileSmart && config.profileRunning) {
    if (dt >= static_cast<u32>(config.frameTimeTriggerOff)) {
      streak = 0;
    } else if (++streak >= config.frameTimeTriggerOffStreak) {
      streak = 0;
      if (profiler) profiler->Stop();
      config.profileRunning = false;
    }
  } else if (config.profileSmart && dt > static_cast<u32>(config.frameTimeTriggerOn)) {
    if (profiler) profiler->Start();
    config.profileRunning = true;
  }
  last = now;
}

void MakeTimestampedLogName(std::string& stem, const char* part) {
  // An empty stem takes the part without a dash: "game" and then "12-30-05" give "game-12-30-05".
  if (!stem.empty()) stem += '-';
  stem += part ? part : "";
}

std::string TimeOfDayPart() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::snprintf(text, sizeof(text), "%02d-%02d-%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void ClearLogFolder() {
  TFindData find;
  if (FileFindFirst(find, LOG_FOLDER)) return;
  // Names are collected first and deleted after the search is closed, so the folder does not
  // change while it is being walked.
  std::vector<std::string> doomed;
  const std::size_t keptLength = sizeof(KEPT_LOG_SUFFIX) - 1;
  do {
    if (!find.name || (find.attributes & (FILE_ATTR_DIRECTORY | FILE_ATTR_READONLY))) continue;
    std::size_t n = std::strlen(find.name);
    if (n >= keptLength && StrICmp(find.name + n - keptLength, KEPT_LOG_SUFFIX) == 0) continue;
    // Crash reports wait for the user (or a developer) to read them.
    if (IsCrashReportName(find.name, n)) continue;
    doomed.push_back(std::string(LOG_FOLDER) + "/" + find.name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  for (const std::string& path : doomed) (void)FileDelete(path.c_str());
}

void ProfilerFrameTrigger() {
  if (g_ProfilerTrigger && g_OSApp) g_ProfilerTrigger->Frame(g_OSApp->GetTime());
}

std::string GlobalLogTarget(const std::string& globalLogPath, const std::string& logStem, const char* path) {
  if (globalLogPath.empty() || !path) return std::string();
  const char* slash = std::strrchr(path, '/');
  // No separator is added, so a folder in globalLogPath must end with its own slash: "share/",
  // "run" and "logs/game.txt" give "share/runDEBUGgame.txt".
  return globalLogPath + logStem + "DEBUG" + (slash ? slash + 1 : path);
}

TErrorId CopyToGlobalLog(const std::string& globalLogPath, const std::string& logStem, const char* path) {
  if (globalLogPath.empty() || !path) return nullptr;
  const std::string target = GlobalLogTarget(globalLogPath, logStem, path);
  CFileCopy copy(target.c_str(), path, GLOBAL_LOG_CHUNK, nullptr, TCopyForm::PLAIN);
  // Each Step does part of the copy; the loop has no body because the outcome is read from
  // GetError once Step returns false.
  while (copy.Step()) {
  }
  return copy.GetError();
}

void InitDefaultPlayerName(std::string& name) {
  if (name != "noname" && name != "Noname") return;
  // Without a translation table the name stays as it is.
  if (g_GameTranslationTable) name = g_GameTranslationTable->Translate("noname");
}
