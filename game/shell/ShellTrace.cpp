#include "game/shell/ShellTrace.h"

namespace {

// The scope being filled, or null.
CShellTraceScope* g_ShellTraceScope = nullptr;

}  // namespace

CShellTraceScope::CShellTraceScope() : previous(g_ShellTraceScope) { g_ShellTraceScope = this; }

CShellTraceScope::~CShellTraceScope() { g_ShellTraceScope = previous; }

void ShellTrace(const char* event) {
  if (g_ShellTraceScope && event) g_ShellTraceScope->events.emplace_back(event);
}

void ShellTrace(const std::string& event) { ShellTrace(event.c_str()); }
