#pragma once

#include <functional>
#include <string>
#include <vector>

// A record of what start-up and shut-down make, mount and release, in order,
// kept while a CShellTraceScope lives (tests compare it with the expected
// order). While the profiler runs, each step is also timed: the profiler's
// section "step: <event>" receives the time since the previous step.
void ShellTrace(const char* event);
void ShellTrace(const std::string& event);
// Times a step as ShellTrace does without recording it: for the steps inside
// a scene, which the recorded order leaves out.
void ShellTimeStep(const char* event);

class CShellTraceScope {
 public:
  CShellTraceScope();
  ~CShellTraceScope();
  CShellTraceScope(const CShellTraceScope&) = delete;
  CShellTraceScope& operator=(const CShellTraceScope&) = delete;

  const std::vector<std::string>& GetEvents() const { return events; }
  // Called with each event as it is recorded (a test steps in at a point of
  // the start-up).
  std::function<void(const std::string&)> onEvent;

 private:
  friend void ShellTrace(const char* event);
  std::vector<std::string> events;
  CShellTraceScope* previous;
};
