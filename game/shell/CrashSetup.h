#pragma once

#include <string>
#include <vector>

#include "zovm/file/CrashReport.h"

class CDisplayModeList;
class CSingleInstanceLock;
struct TVXConfig;

// The crash log of the running program. A fatal signal between the scope's
// making and its end writes the folder "logs/" + log stem (beside the
// program) with "vx.log" (the build, the game, the saved game, the system,
// the fault, the last script lines, the script environment and the sequence
// status) and "screen.bmp" (the window scaled to 400 x 300), copies the
// report and the profiler report to the global log folder, switches the
// display back to the mode saved at start-up and ends the process with
// status 255, or with "DisableExceptionHandler" passes the fault on (the
// signal's default action). Each step runs under its own guard: a fault
// inside one skips the rest of that step only.
//
// Everything the handler needs is made here, before the fault: the paths,
// the copy of the context text, the picture's buffer. The handler itself
// allocates nothing and writes with raw system calls; it reads the game's
// state as it finds it (a damaged state faults inside its step's guard).
// The display mode's switch goes through the display layer, which is not
// async-signal-safe: it runs last, after every file is written, and the
// handler's alarm ends it should it hang.
class CCrashLogScope {
 public:
  // programFolder: the folder that holds "logs"; instance: the
  // single-instance lock the crash log lets go at once (null: none).
  CCrashLogScope(const std::string& programFolder, const std::string& logStem, CSingleInstanceLock* instance);
  ~CCrashLogScope();
  CCrashLogScope(const CCrashLogScope&) = delete;
  CCrashLogScope& operator=(const CCrashLogScope&) = delete;

  // The log stem grew (the network transport adds its part): the folder and
  // the global log names follow.
  void SetLogStem(const std::string& logStem);
  // What "Config.ini" says: "GlobalLogPath", "profile"/"File",
  // "DisableExceptionHandler".
  void SetConfig(const TVXConfig& config);
  // The display modes the mode saved at start-up (g_SavedDisplayMode) is
  // restored through; null while there are none.
  void SetDisplayModes(CDisplayModeList* modes);

  // Why the symbols are missing (null when loaded).
  TErrorId GetSymbolError() const { return symbolError; }
  // Why the handler is missing (null when installed).
  TErrorId GetHandlerError() const { return handlerError; }
  // The crash folder: programFolder + "/logs/" + the stem, or that with
  // "-2", "-3"... when a folder of that name holds a crash log already (a
  // run of another day at the same time of day), so no report replaces
  // another.
  std::string GetFolder() const;

 private:
  void FormPaths();

  TCrashContext context;
  std::string programFolder;
  std::string logStem;
  std::string globalLogPath;
  std::string profileFile;
  TErrorId symbolError = nullptr;
  TErrorId handlerError = nullptr;
};

// The crash reports that wait for the user: "logs/<folder>/vx.log" below
// programFolder in each crash folder not yet named at a start, oldest name
// first. Each one answered is marked as named ("shown" beside it), so the
// next start names only newer crashes.
std::vector<std::string> TakeWaitingCrashReports(const std::string& programFolder);

// The crash log's body, as the handler runs it: every step in order, each
// under its own guard. Answers 0 when the fault is to be passed on
// ("DisableExceptionHandler" set); otherwise it ends the process with
// status 255 (-1) and does not return. Outside a fault (the benchmark) the
// guards simply call their steps.
i32 WriteCrashLog(const TOsFault& fault);

// The network transport's lobby record's 8-bit player mask while a lobby
// record exists, for the crash log's count of human players; null while
// there is none (the transport sets it).
extern const volatile u8* g_CrashLobbyPlayerMask;
// 1 plus the set bits of the mask; 1 without one.
u32 CrashHumanPlayerCount(const volatile u8* lobbyMask);

// The report section of the last script lines executed (at most 100),
// oldest first, each as "path(line)": async-signal-safe, so the line texts
// are not read from the scripts' files.
void CrashReportScriptLines(void* context);
// The window's picture scaled to 400 x 300, 16-bit, written as a BMP file to
// path from a buffer made at start-up (by CCrashLogScope); BADPARAMS without
// a window picture or a buffer, else the write's error. Async-signal-safe
// but for the lock of the picture's memory.
[[nodiscard]] TErrorId WriteCrashScreenshot(const char* path);
