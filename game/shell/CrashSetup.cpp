#include "game/shell/CrashSetup.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "game/services/CVXEnvironment.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/MapSymbols.h"

namespace {
constexpr i32 SCRIPT_LINES_SHOWN = 100;
}

void CrashReportScriptLines(void* context) {
  (void)context;
  const u32 kept = g_ScriptTrace.GetCount();
  const u32 shown = kept < SCRIPT_LINES_SHOWN ? kept : SCRIPT_LINES_SHOWN;
  CrashReportPrintf("\r\n--- [ Last %d script lines executed] ---\r\n", static_cast<int>(shown));
  for (u32 i = kept - shown; i < kept; ++i) {
    const TScriptTraceEntry& entry = g_ScriptTrace.GetEntry(i);
    const char* name = g_ScriptRegistry ? g_ScriptRegistry->FindNameByBlock(entry.block) : nullptr;
    CrashReportPrintf("%s(%d)\r\n", name ? name : "<ID is NULL>", static_cast<int>(entry.line));
  }
}

std::string CrashReportStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Room for six full ints, so no field of a strange clock is cut.
  char text[80];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string KeepWaitingCrashReport(const std::string& programFolder, const std::string& stamp) {
  const std::string report = programFolder + "/logs/crash.txt";
  if (!FileExists(report.c_str())) return std::string();
  const std::string stem = programFolder + "/logs/crash-" + stamp;
  std::string kept = stem + ".txt";
  for (int n = 2; FileExists(kept.c_str()); ++n) kept = stem + "-" + std::to_string(n) + ".txt";
  if (FileRename(report.c_str(), kept.c_str())) return std::string();
  return kept;
}

CCrashReportScope::CCrashReportScope(const std::string& programFolder)
    : reportPath(programFolder + "/logs/crash.txt") {
  const std::string map = programFolder + "/zvgame.map";
  Utf8CopyTruncated(g_pMapFileLocation, map.c_str(), sizeof(g_pMapFileLocation));
  symbolError = CrashHandlerLoadSymbols();
  handlerError = CrashHandlerInstall(reportPath.c_str(), &context);
  if (!handlerError) handlerError = CrashHandlerAddSection(CrashReportScriptLines, nullptr);
  if (!handlerError) handlerError = CrashHandlerAddSection(EnvCrashSection, nullptr);
}

CCrashReportScope::~CCrashReportScope() {
  CrashHandlerRemove();
  SymRelease();
}
