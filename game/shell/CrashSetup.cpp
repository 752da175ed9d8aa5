/*
 * Writes a crash log when the program faults: a text report, a small screenshot, optional copies
 * in a global log and a profiler report. CCrashLogScope prepares what this needs beforehand in the
 * global g_CrashLog (paths, a prefilled picture buffer, pointers to the context text and the
 * instance lock) and then installs OnCrashLog, so only one scope can be in use at a time. On a
 * fault WriteCrashLog runs the steps in a fixed order, and they share data through g_CrashLog and
 * the report text. At a later start TakeWaitingCrashReports lists reports not yet shown and marks
 * them.
 */
#include "game/shell/CrashSetup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/WorldLoadState.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXSequenceManager.h"
#include "game/shell/Installation.h"
#include "game/shell/MainLoop.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellWindow.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/InstanceLock.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CProfiler.h"
#include "zovm/file/MapSymbols.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWin32Window.h"

// Null until something points it at a lobby's player mask; the report then counts one human
// player.
const volatile u8* g_CrashLobbyPlayerMask = nullptr;

namespace {

constexpr i32 SCRIPT_LINES_SHOWN = 100;
constexpr u32 CONTEXT_COPY_SIZE = 4096;  // 4095 characters and the end
constexpr u32 CRASH_PATH_SIZE = 1024;
// WriteCrashLog returns this when the configuration disables the exception handler; otherwise it
// ends the process with END_STATUS.
constexpr i32 PASS_ON = 0;
constexpr i32 END_STATUS = -1;
constexpr char REPORT_NAME[] = "vx.log";
constexpr char SCREEN_NAME[] = "screen.bmp";
// Beside a crash report once a start named it to the user.
constexpr char SHOWN_NAME[] = "shown";

// The screenshot: 400 x 300 at 16 bits, rows bottom-up, behind the 54 bytes
// of the file and information headers.
constexpr i32 SHOT_WIDTH = 400;
constexpr i32 SHOT_HEIGHT = 300;
constexpr u32 BMP_HEADER_SIZE = 54;
constexpr u32 SHOT_ROW_BYTES = SHOT_WIDTH * 2;  // a multiple of 4: no padding
// 54 + 800 * 300 = 240054 bytes, which is also the size of the buffer allocated in advance.
constexpr u32 SHOT_FILE_SIZE = BMP_HEADER_SIZE + SHOT_ROW_BYTES * SHOT_HEIGHT;

// What the handler reads, made before the fault: the named singleton of the
// crash log, filled by CCrashLogScope.
struct TCrashLog {
  char logsFolder[CRASH_PATH_SIZE] = {};
  char folder[CRASH_PATH_SIZE] = {};
  char reportPath[CRASH_PATH_SIZE] = {};
  char screenPath[CRASH_PATH_SIZE] = {};
  char globalReportPath[CRASH_PATH_SIZE] = {};   // empty: no copy
  char profilePath[CRASH_PATH_SIZE] = {};        // empty: no report
  char globalProfilePath[CRASH_PATH_SIZE] = {};  // empty: no copy
  bool disableExceptionHandler = false;
  CDisplayModeList* displayModes = nullptr;
  CSingleInstanceLock* instance = nullptr;
  // Points at the scope's own member, so it is valid only as long as the scope lives.
  const TCrashContext* context = nullptr;
  char contextCopy[CONTEXT_COPY_SIZE] = {};
  // Taken from the default pointer pool by CCrashLogScope and freed by its destructor. Null if the
  // allocation failed; then there is no screenshot, but the report is still written.
  u8* shot = nullptr;  // SHOT_FILE_SIZE bytes
  // Set only while WriteCrashLog runs; it refers to the caller's fault record.
  const TOsFault* fault = nullptr;
};
TCrashLog g_CrashLog;

// The array reference accepts only buffers of exactly CRASH_PATH_SIZE, so the limit passed on
// always fits the target. A longer path is cut.
void CopyPath(char (&target)[CRASH_PATH_SIZE], const std::string& path) {
  Utf8CopyTruncated(target, path.c_str(), CRASH_PATH_SIZE);
}

// Low byte first, as BMP files need, whatever the alignment of the target: SHOT_FILE_SIZE,
// 0x3A9B6, goes out through PutU32 as B6 A9 03 00.
void PutU16(u8* p, u32 value) {
  p[0] = static_cast<u8>(value);
  p[1] = static_cast<u8>(value >> 8);
}

void PutU32(u8* p, u32 value) {
  PutU16(p, value);
  PutU16(p + 2, value >> 16);
}

// The headers of the screenshot's file, once.
void FillShotHeader(u8* shot) {
  shot[0] = 'B';
  shot[1] = 'M';
  PutU32(shot + 2, SHOT_FILE_SIZE);
  PutU32(shot + 10, BMP_HEADER_SIZE);
  u8* info = shot + 14;
  // The information header's own size; with the 14 bytes before it this makes the 54 of
  // BMP_HEADER_SIZE.
  PutU32(info, 40);
  PutU32(info + 4, SHOT_WIDTH);
  PutU32(info + 8, SHOT_HEIGHT);  // positive: bottom-up
  PutU16(info + 12, 1);
  // 16 bits per pixel. The compression field is not written and stays 0 from the cleared buffer,
  // which for BMP means 5-5-5 colour, the layout PixelAs555 delivers.
  PutU16(info + 14, 16);
}

// ---- The steps; each is one guarded call ----

void LetInstanceGo(void*) {
  if (g_CrashLog.instance) g_CrashLog.instance->Release();
}

// "logs" too: a run whose log folder could not be made before.
void MakeFolder(void*) {
  (void)CrashMakeDir(g_CrashLog.logsFolder);
  (void)CrashMakeDir(g_CrashLog.folder);
}

// Takes at most 4095 characters and always ends the copy with a zero; a missing context gives an
// empty string. AppendException later reads this copy, not the live text.
void CopyContext() {
  const char* text = g_CrashLog.context ? g_CrashLog.context->GetText() : nullptr;
  u32 n = 0;
  if (text) {
    while (n + 1 < CONTEXT_COPY_SIZE && text[n]) {
      g_CrashLog.contextCopy[n] = text[n];
      ++n;
    }
  }
  g_CrashLog.contextCopy[n] = 0;
}

// Used entries of the handle table in [first, end).
u32 UsedHandles(u32 first, u32 end) {
  u32 used = 0;
  for (u32 h = first; h < end; ++h) used += HandleGet(static_cast<THandle>(h)) != nullptr;
  return used;
}

void AppendBuildAndGame(void*) {
  const u32 v = PROGRAM_VERSION;
  // The version is packed as major above bit 16, then two bytes. 0x010203 prints as 1.02.03; with
  // a last byte of 0, as in 0x010200, only 1.02 is printed.
  if (v & 0xFF) {
    CrashReportPrintf("Build number %d.%02d.%02d\r\n", static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>(v & 0xFF));
  } else {
    CrashReportPrintf("Build number %d.%02d\r\n", static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF));
  }
  if (CVXBasicGame* game = g_Game) {
    if (g_EditorMode) {
      CrashReportPrintf("Editor\r\n");
    } else {
      CrashReportPrintf("Game time: %d\r\n", static_cast<int>(game->GetGameTimeNow()));
      CrashReportPrintf("Number of human players: %d\r\n",
                        static_cast<int>(CrashHumanPlayerCount(g_CrashLobbyPlayerMask)));
      CrashReportPrintf("Sync handles %d, async handles %d\r\n", static_cast<int>(UsedHandles(0, HANDLE_FIRST_ASYNC)),
                        static_cast<int>(UsedHandles(HANDLE_FIRST_ASYNC, HANDLE_NONE)));
    }
    const TVXBasicGameSettings* settings = g_GameSettings.get();
    CrashReportPrintf("Adventure/scenario: %s\r\n", settings ? settings->gamepath.c_str() : "");
    if (game->gameData.adventure) CrashReportPrintf("Current map: %s\r\n", game->mapName.c_str());
  }
  // Outside the test for a running game, so a loaded savegame is named even when no game exists at
  // the moment of the fault.
  if (!g_LastSavedGame.empty()) {
    CrashReportPrintf("Last savegame loaded: %s\r\n", g_LastSavedGame.c_str());
    CrashReportPrintf("Last savegame loaded version: %d\r\n", g_LastSavedGameVersion);
    CrashReportPrintf("Savegame version of this build: %d\r\n", SAVED_GAME_VERSION);
  }
}

void AppendSystemInfo(void*) { CrashReportSystemInfo(); }

// Dereferences the fault pointer, so it may run only between the lines of WriteCrashLog that set
// and clear it.
void AppendException(void*) { CrashReportException(*g_CrashLog.fault, g_CrashLog.contextCopy); }

void AppendEnvironment(void*) { EnvDump(); }

void AppendSequenceStatus(void*) { DumpSequenceStatus(); }

void WriteReport(void*) { (void)CrashReportWrite(g_CrashLog.reportPath); }

void WriteScreen(void*) { (void)WriteCrashScreenshot(g_CrashLog.screenPath); }

// Copies the file on disk, so it has to come after WriteReport. An empty target means no copy is
// wanted.
void CopyReportToGlobalLog(void*) {
  if (g_CrashLog.globalReportPath[0]) (void)CrashCopyFile(g_CrashLog.reportPath, g_CrashLog.globalReportPath);
}

// Must follow WriteReport, which needs the collected text.
void RewindReport(void*) { CrashReportReset(); }

// The profiler is stopped even when no report path is set. A nonzero result from writing the
// report skips the global copy, as there is no complete file to copy.
void WriteProfile(void*) {
  if (!g_Profiler) return;
  g_Profiler->Stop();
  if (!g_CrashLog.profilePath[0]) return;
  if (g_Profiler->WriteReportAtCrash(g_CrashLog.profilePath)) return;
  if (g_CrashLog.globalProfilePath[0]) (void)CrashCopyFile(g_CrashLog.profilePath, g_CrashLog.globalProfilePath);
}

void RestoreDisplay(void*) {
  if (g_CrashLog.displayModes) (void)RestoreSavedDisplayMode(*g_CrashLog.displayModes);
}

}  // namespace

// Counts one player plus one for each bit set in the lobby's mask.
u32 CrashHumanPlayerCount(const volatile u8* lobbyMask) {
  if (!lobbyMask) return 1;
  u32 count = 1;
  // The mask is read once into a local, as the volatile byte may change meanwhile. Each round
  // clears the lowest set bit: 1101 becomes 1100, 1000, then 0, three rounds, so the result is 4.
  for (u8 mask = *lobbyMask; mask; mask = static_cast<u8>(mask & (mask - 1))) ++count;
  return count;
}

// Has the signature of a guarded step, hence the unused parameter.
void CrashReportScriptLines(void* context) {
  (void)context;
  const u32 kept = g_ScriptTrace.GetCount();
  const u32 shown = kept < SCRIPT_LINES_SHOWN ? kept : SCRIPT_LINES_SHOWN;
  CrashReportPrintf("\r\n--- [ Last %d script lines executed] ---\r\n", static_cast<int>(shown));
  // Starts so that the newest entries are the ones shown: with 250 kept, 100 are printed, from
  // index 150 to 249. With fewer than 100 kept it starts at 0.
  for (u32 i = kept - shown; i < kept; ++i) {
    const TScriptTraceEntry& entry = g_ScriptTrace.GetEntry(i);
    const char* name = g_ScriptRegistry ? g_ScriptRegistry->FindNameByBlock(entry.block) : nullptr;
    CrashReportPrintf("%s(%d)\r\n", name ? name : "<ID is NULL>", static_cast<int>(entry.line));
  }
}

// Shrinks or stretches the window's picture to 400 x 300 by taking one source pixel for each
// target pixel, without blending. It works in the buffer allocated in advance, and returns
// ERR_BADPARAMS if the buffer, the picture, its pixels or the path is absent.
TErrorId WriteCrashScreenshot(const char* path) {
  u8* shot = g_CrashLog.shot;
  const CBitmap* picture = g_OSWindow ? g_OSWindow->GetSurface() : nullptr;
  if (!shot || !picture || !path) return ERR_BADPARAMS;
  const i32 fromWidth = picture->GetWidth();
  const i32 fromHeight = picture->GetHeight();
  if (fromWidth <= 0 || fromHeight <= 0) return ERR_BADPARAMS;
  // The picture's memory held for the whole copy, not pixel by pixel.
  const TMemLock lock(picture->GetPixels());
  if (!lock) return ERR_BADPARAMS;
  u8* pixels = shot + BMP_HEADER_SIZE;
  for (i32 y = 0; y < SHOT_HEIGHT; ++y) {
    // BMP rows run bottom-up, so the top line y = 0 goes into the last row, 299.
    u8* row = pixels + static_cast<u32>(SHOT_HEIGHT - 1 - y) * SHOT_ROW_BYTES;
    const i32 fromY = y * fromHeight / SHOT_HEIGHT;
    for (i32 x = 0; x < SHOT_WIDTH; ++x) PutU16(row + 2 * x, PixelAs555(*picture, x * fromWidth / SHOT_WIDTH, fromY));
  }
  return CrashWriteFile(path, shot, SHOT_FILE_SIZE);
}

// Results of the guarded steps are dropped, so a step that reports failure does not keep the later
// ones from running. The order matters: the folder must exist before files go into it, and the
// report must be written before it is copied and reset.
i32 WriteCrashLog(const TOsFault& fault) {
  g_CrashLog.fault = &fault;
  // A new copy may start at once; then the folder and the context text (the
  // paths were formed at start-up).
  LetInstanceGo(nullptr);
  (void)CrashGuardedCall(MakeFolder, nullptr);
  CopyContext();
  // The report's text; the build line and the game lines share a guard.
  CrashReportReset();
  (void)CrashGuardedCall(AppendBuildAndGame, nullptr);
  (void)CrashGuardedCall(AppendSystemInfo, nullptr);
  (void)CrashGuardedCall(AppendException, nullptr);
  (void)CrashGuardedCall(CrashReportScriptLines, nullptr);
  (void)CrashGuardedCall(AppendEnvironment, nullptr);
  (void)CrashGuardedCall(AppendSequenceStatus, nullptr);
  // The files, the copies and the display.
  (void)CrashGuardedCall(WriteReport, nullptr);
  (void)CrashGuardedCall(WriteScreen, nullptr);
  (void)CrashGuardedCall(CopyReportToGlobalLog, nullptr);
  (void)CrashGuardedCall(RewindReport, nullptr);
  (void)CrashGuardedCall(WriteProfile, nullptr);
  (void)CrashGuardedCall(RestoreDisplay, nullptr);
  g_CrashLog.fault = nullptr;
  // The only way back to the caller; without this setting the process ends here.
  if (g_CrashLog.disableExceptionHandler) return PASS_ON;
  CrashExitProcess(END_STATUS);
}

namespace {

void OnCrashLog(const TOsFault& fault, void*) { (void)WriteCrashLog(fault); }

}  // namespace

// Everything the handler reads is in place before CrashHandlerInstallLog, the last step. Failures
// to load symbols or install the handler do not stop the start; they are kept in symbolError and
// handlerError.
CCrashLogScope::CCrashLogScope(const std::string& folder, const std::string& stem, CSingleInstanceLock* instance)
    : programFolder(folder), logStem(stem) {
  g_CrashLog = TCrashLog();
  g_CrashLog.instance = instance;
  g_CrashLog.context = &context;
  g_CrashLog.shot = static_cast<u8*>(GetDefaultPtrPool()->Alloc(SHOT_FILE_SIZE));
  if (g_CrashLog.shot) {
    // The header code writes only some of the fields and relies on the rest being 0.
    for (u32 i = 0; i < SHOT_FILE_SIZE; ++i) g_CrashLog.shot[i] = 0;
    FillShotHeader(g_CrashLog.shot);
  }
  FormPaths();
  const std::string map = programFolder + "/zvgame.map";
  Utf8CopyTruncated(g_pMapFileLocation, map.c_str(), sizeof(g_pMapFileLocation));
  symbolError = CrashHandlerLoadSymbols();
  handlerError = CrashHandlerInstallLog(OnCrashLog, nullptr);
}

// The handler goes first: a fault after the buffer is freed would otherwise still draw into it.
// Resetting g_CrashLog then drops the pointers to this scope's context and to the caller's
// objects.
CCrashLogScope::~CCrashLogScope() {
  CrashHandlerRemove();
  SymRelease();
  GetDefaultPtrPool()->Free(g_CrashLog.shot);
  g_CrashLog = TCrashLog();
}

// Returns the report paths in sorted folder order and marks them as shown in the same pass, so a
// second call normally returns none of them. The caller must therefore use the list it gets.
std::vector<std::string> TakeWaitingCrashReports(const std::string& programFolder) {
  const std::string logs = programFolder + "/logs";
  std::vector<std::string> folders;
  TFindData find;
  // A nonzero result means nothing was found, for instance because no run has made the logs folder
  // yet.
  if (FileFindFirst(find, logs.c_str())) return {};
  do {
    if (!find.name || !(find.attributes & FILE_ATTR_DIRECTORY)) continue;
    if (std::strcmp(find.name, ".") == 0 || std::strcmp(find.name, "..") == 0) continue;
    folders.push_back(logs + "/" + find.name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> waiting;
  for (const std::string& folder : folders) {
    const std::string report = folder + "/" + REPORT_NAME;
    const std::string shown = folder + "/" + SHOWN_NAME;
    // A folder with only a screenshot is passed over, since there is no report to name.
    if (!FileExists(report.c_str()) || FileExists(shown.c_str())) continue;
    // A mark that cannot be made names the report again at the next start.
    (void)FileOpen(shown.c_str(), FILE_MODE_CREATE_ALWAYS, nullptr);
    waiting.push_back(report);
  }
  return waiting;
}

// The folder planned for a crash of this run. It need not exist, as it is made only when a crash
// is written, and SetLogStem or SetConfig can change it.
std::string CCrashLogScope::GetFolder() const { return g_CrashLog.folder; }

void CCrashLogScope::SetLogStem(const std::string& stem) {
  logStem = stem;
  FormPaths();
}

// Takes over the settings that become known only after the scope exists. Until then there is no
// global log or profile path, and the process ends after a crash.
void CCrashLogScope::SetConfig(const TVXConfig& config) {
  globalLogPath = config.globalLogPath;
  profileFile = config.profileFile;
  g_CrashLog.disableExceptionHandler = config.disableExceptionHandler != 0;
  FormPaths();
}

// Only the pointer is kept, so the list must stay alive until the scope ends or another pointer is
// set.
void CCrashLogScope::SetDisplayModes(CDisplayModeList* modes) { g_CrashLog.displayModes = modes; }

// Rebuilds all paths from the current members, so it must run again whenever the stem or the
// configuration changes.
void CCrashLogScope::FormPaths() {
  const std::string logs = programFolder + "/logs";
  CopyPath(g_CrashLog.logsFolder, logs);
  const std::string base = logs + "/" + logStem;
  std::string folder = base;
  // A folder that holds a crash log of an earlier run is that run's.
  const auto taken = [](const std::string& path) {
    return FileExists((path + "/" + REPORT_NAME).c_str()) || FileExists((path + "/" + SCREEN_NAME).c_str());
  };
  // If logs/run already holds a report or a screenshot, logs/run-2 is tried, then logs/run-3,
  // until one is free. Earlier crash logs are thus never overwritten.
  for (int n = 2; taken(folder); ++n) folder = base + "-" + std::to_string(n);
  CopyPath(g_CrashLog.folder, folder);
  const std::string report = folder + "/" + REPORT_NAME;
  CopyPath(g_CrashLog.reportPath, report);
  CopyPath(g_CrashLog.screenPath, folder + "/" + SCREEN_NAME);
  CopyPath(g_CrashLog.globalReportPath, GlobalLogTarget(globalLogPath, logStem, report.c_str()));
  CopyPath(g_CrashLog.profilePath, profileFile);
  CopyPath(g_CrashLog.globalProfilePath, GlobalLogTarget(globalLogPath, logStem, profileFile.c_str()));
  // Without a profile file there is nothing to copy, whatever target was formed above.
  if (profileFile.empty()) g_CrashLog.globalProfilePath[0] = 0;
}
