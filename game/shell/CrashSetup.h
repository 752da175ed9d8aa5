#pragma once

#include <string>

#include "zovm/file/CrashReport.h"

// The crash report of the running program, for as long as it lives: the
// symbols of "zvgame.map" beside the program, the context text, the handler
// writing "logs/crash.txt" in the program's folder, and the section of the
// last script lines.
class CCrashReportScope {
 public:
  explicit CCrashReportScope(const std::string& programFolder);
  ~CCrashReportScope();
  CCrashReportScope(const CCrashReportScope&) = delete;
  CCrashReportScope& operator=(const CCrashReportScope&) = delete;

  // Why the symbols are missing (null when loaded).
  TErrorId GetSymbolError() const { return symbolError; }
  // Why the handler is missing (null when installed).
  TErrorId GetHandlerError() const { return handlerError; }
  const std::string& GetReportPath() const { return reportPath; }

 private:
  TCrashContext context;
  std::string reportPath;
  TErrorId symbolError = nullptr;
  TErrorId handlerError = nullptr;
};

// A report the last run left ("logs/crash.txt" in the program's folder) is
// moved to a name of its own, "logs/crash-" + stamp + ".txt" (stamp: the
// caller's text, "-2", "-3"... added while that name is taken), so that this
// run's report cannot replace it and the log folder's clean-up keeps it.
// Answers the kept path; empty when no report waits (or it cannot be moved:
// then it stays where it is).
std::string KeepWaitingCrashReport(const std::string& programFolder, const std::string& stamp);
// The local date and time now as "YYYY-MM-DD-HH-MM-SS", for kept reports.
std::string CrashReportStamp();

// The report section of the last script lines executed (at most 100),
// oldest first, each as "path(line)": async-signal-safe, so the line texts
// are not read from the scripts' files.
void CrashReportScriptLines(void* context);
