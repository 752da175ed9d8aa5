#include "game/shell/ShellTrace.h"

#include "zovm/file/CProfiler.h"

namespace {

// The scope being filled, or null.
CShellTraceScope* g_ShellTraceScope = nullptr;

// The profiler the last step was timed with and the cycle count then.
struct TStepClock {
  const CProfiler* profiler = nullptr;
  u64 last = 0;
};
TStepClock g_StepClock;

void TimeStep(const char* event) {
  CProfiler* profiler = g_Profiler;
  if (!profiler) {
    g_StepClock = TStepClock{};
    return;
  }
  const u64 now = profiler->ReadCycles();
  // The first step after the profiler came (or another profiler) has no
  // previous stamp: it starts the clock only.
  if (g_StepClock.profiler == profiler) profiler->AddInterval((std::string("step: ") + event).c_str(), now - g_StepClock.last);
  g_StepClock = TStepClock{profiler, now};
}

}  // namespace

CShellTraceScope::CShellTraceScope() : previous(g_ShellTraceScope) { g_ShellTraceScope = this; }

CShellTraceScope::~CShellTraceScope() { g_ShellTraceScope = previous; }

void ShellTrace(const char* event) {
  if (!event) return;
  TimeStep(event);
  if (g_ShellTraceScope) {
    g_ShellTraceScope->events.emplace_back(event);
    if (g_ShellTraceScope->onEvent) g_ShellTraceScope->onEvent(g_ShellTraceScope->events.back());
  }
}

void ShellTrace(const std::string& event) { ShellTrace(event.c_str()); }

void ShellTimeStep(const char* event) {
  if (event) TimeStep(event);
}
