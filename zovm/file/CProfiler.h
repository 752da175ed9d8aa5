#pragma once

#include <string>
#include <vector>

#include "zovm/base/CObject.h"

class CFile;

// One named interval statistic of the profiler, in processor cycles.
struct TProfileSection {
  std::string name;
  std::string extra;  // attribute text written right after the element name
  bool open = false;
  u64 minimum = ~0ull;
  u64 maximum = 0;
  u64 total = 0;
  u64 start = 0;
  u32 count = 0;
};

// Measures the run between Start and Stop in milliseconds and in processor
// cycles, and writes the result as a small XML document ("profile.xsl"
// renders it). One per process (g_Profiler); main thread only.
class CProfiler {
 public:
  using TMillisecondsFn = u32 (*)();
  using TCyclesFn = u64 (*)();

  // The clocks default to the system's; tests give their own.
  CProfiler(TMillisecondsFn milliseconds = nullptr, TCyclesFn cycles = nullptr);

  // Nothing while running. Restarts the interval of every open section.
  void Start();
  // Nothing while stopped. Closes every open section's interval.
  void Stop();
  bool IsRunning() const { return running; }

  // A named section, opened (measuring while the profiler runs) or closed;
  // answers its index. Sections with the same name are one section.
  u32 OpenSection(const char* name, const char* extra = "");
  void CloseSection(u32 index);
  // Adds an interval measured by the caller (in ReadCycles units) to the
  // named section; nothing while stopped.
  void AddInterval(const char* name, u64 cycles);
  u64 ReadCycles() const { return cyclesFn(); }

  // Writes the report to the file (the profiler is stopped for the
  // measurement and started again when it ran). Null for no file; the
  // file's write error.
  [[nodiscard]] TErrorId WriteReport(CFile* file);
  // The report text.
  std::string ReportText();
  // The same text formatted into buffer (cut to size, terminated) without
  // allocation, lock or stdio, so that a crash handler may call it; answers
  // the length written. The figures are rounded from the exact fractions,
  // where the text above rounds the nearest double.
  u32 ReportTextAtCrash(char* buffer, u32 size) const;
  // Stops the profiler and writes ReportTextAtCrash (at most 64 KB, through
  // a buffer of its own) to path with raw calls: OPENFAIL, WRITEFAIL.
  [[nodiscard]] TErrorId WriteReportAtCrash(const char* path);

  u32 GetTotalMilliseconds() const { return totalMilliseconds; }
  u64 GetTotalCycles() const { return totalCycles; }
  const std::vector<TProfileSection>& GetSections() const { return sections; }

 private:
  void CloseInterval(TProfileSection& section, u64 now);
  void AddSample(TProfileSection& section, u64 cycles);
  // The index of the named section, made when missing.
  u32 FindSection(const char* name, const char* extra);

  TMillisecondsFn millisecondsFn;
  TCyclesFn cyclesFn;
  u32 startTime = 0;
  u32 totalMilliseconds = 0;
  u64 startCycles = 0;
  u64 totalCycles = 0;
  bool running = false;
  std::vector<TProfileSection> sections;
};

// The process-wide profiler, null until CreateProfiler. A named singleton.
extern CProfiler* g_Profiler;
// Creates g_Profiler once (stopped, empty); later calls do nothing.
void CreateProfiler(CProfiler::TMillisecondsFn milliseconds = nullptr, CProfiler::TCyclesFn cycles = nullptr);
// Writes the report to path (created or replaced), stopping the profiler,
// then destroys it, also when there is no path or the file cannot be made
// (whose error is answered).
[[nodiscard]] TErrorId WriteProfileReport(const char* path);
