#pragma once

#include "zovm/file/CLog.h"

// One line of the engine log after the separator, while the log is on: how
// the services report what they refused or could not do.
template <typename... TArgs>
void ServiceLogLine(const char* format, TArgs... args) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw(LOG_SEPARATOR);
  log.PrintLine(format, args...);
}
