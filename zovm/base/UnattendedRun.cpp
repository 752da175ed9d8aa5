/*
 * Keeps one process-wide record of whether the run is unattended. FailUnattendedRun reports
 * through NoteUnattended and keeps the first failure text; SetUnattendedRun resets the record for
 * the next run.
 */
#include "zovm/base/UnattendedRun.h"

#include <cstdio>

namespace {

struct TUnattendedRun {
  bool on = false;
  void (*logLine)(const char* line) = nullptr;
  std::string failure;
};
TUnattendedRun g_Unattended;

}  // namespace

void SetUnattendedRun(bool unattended, void (*logLine)(const char* line)) {
  g_Unattended.on = unattended;
  g_Unattended.logLine = unattended ? logLine : nullptr;
  g_Unattended.failure.clear();
}

bool IsUnattendedRun() { return g_Unattended.on; }

bool NoteUnattended(const char* text) {
  if (!g_Unattended.on) return false;
  const char* shown = text ? text : "";
  std::fprintf(stderr, "zvgame: %s\n", shown);
  std::fflush(stderr);
  if (g_Unattended.logLine) g_Unattended.logLine(shown);
  return true;
}

bool FailUnattendedRun(const char* text) {
  if (!NoteUnattended(text)) return false;
  // A null or empty text is stored as "error", because an empty failure means that there was none.
  if (g_Unattended.failure.empty()) g_Unattended.failure = text && *text ? text : "error";
  return true;
}

const std::string& UnattendedRunFailure() { return g_Unattended.failure; }
