#include "game/shell/CrashSetup.h"

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "zovm/base/Strings.h"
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

CCrashReportScope::CCrashReportScope(const std::string& programFolder)
    : reportPath(programFolder + "/logs/crash.txt") {
  const std::string map = programFolder + "/zvgame.map";
  Utf8CopyTruncated(g_pMapFileLocation, map.c_str(), sizeof(g_pMapFileLocation));
  symbolError = CrashHandlerLoadSymbols();
  handlerError = CrashHandlerInstall(reportPath.c_str(), &context);
  if (!handlerError) handlerError = CrashHandlerAddSection(CrashReportScriptLines, nullptr);
}

CCrashReportScope::~CCrashReportScope() {
  CrashHandlerRemove();
  SymRelease();
}
