#include "zovm/file/CProfiler.h"

#include <cstdio>

#include "zovm/file/CFile.h"
#include "zovm/os/Clock.h"
#include "zovm/os/OsCrash.h"

CProfiler* g_Profiler = nullptr;

namespace {

constexpr u16 PROFILE_OPEN_MODE = FILE_WRITE | FILE_CREATE | FILE_TRUNCATE;

void AppendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

CProfiler::CProfiler(TMillisecondsFn milliseconds, TCyclesFn cycles)
    : millisecondsFn(milliseconds ? milliseconds : OsClockTicks), cyclesFn(cycles ? cycles : OsReadTimeStamp) {
  sections.reserve(16);
}

void CProfiler::Start() {
  if (running) return;
  startTime = millisecondsFn();
  startCycles = cyclesFn();
  running = true;
  for (TProfileSection& section : sections) {
    if (section.open) section.start = startCycles;
  }
}

void CProfiler::Stop() {
  if (!running) return;
  const u64 now = cyclesFn();
  for (TProfileSection& section : sections) {
    if (section.open) CloseInterval(section, now);
  }
  totalCycles += now - startCycles;
  totalMilliseconds += millisecondsFn() - startTime;
  running = false;
}

void CProfiler::CloseInterval(TProfileSection& section, u64 now) { AddSample(section, now - section.start); }

void CProfiler::AddSample(TProfileSection& section, u64 d) {
  if (d < section.minimum) section.minimum = d;
  if (d > section.maximum) section.maximum = d;
  section.total += d;
  ++section.count;
}

u32 CProfiler::FindSection(const char* name, const char* extra) {
  u32 index = 0;
  while (index < sections.size() && sections[index].name != name) ++index;
  if (index == sections.size()) {
    sections.push_back(TProfileSection());
    sections.back().name = name;
    sections.back().extra = extra ? extra : "";
  }
  return index;
}

u32 CProfiler::OpenSection(const char* name, const char* extra) {
  const u32 index = FindSection(name, extra);
  TProfileSection& section = sections[index];
  if (!section.open) {
    section.open = true;
    section.start = cyclesFn();
  }
  return index;
}

void CProfiler::AddInterval(const char* name, u64 cycles) {
  if (!running || !name) return;
  AddSample(sections[FindSection(name, "")], cycles);
}

void CProfiler::CloseSection(u32 index) {
  if (index >= sections.size() || !sections[index].open) return;
  TProfileSection& section = sections[index];
  // Only time measured while running counts.
  if (running) CloseInterval(section, cyclesFn());
  section.open = false;
}

std::string CProfiler::ReportText() {
  std::string text =
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n<profile>\n<global>\n";
  char line[8192];
  std::snprintf(line, sizeof(line), "<total>%10.2g</total>\n", totalMilliseconds * 0.001);
  text += line;
  if (totalMilliseconds) {
    std::snprintf(line, sizeof(line), "<mhz>%lld</mhz>\n",
                  static_cast<long long>(totalCycles / (static_cast<u64>(totalMilliseconds) * 1000)));
  } else {
    std::snprintf(line, sizeof(line), "<mhz>1</mhz>\n");
  }
  text += line;
  text += "</global>\n";
  if (totalMilliseconds) {
    u64 perMicrosecond = totalCycles / totalMilliseconds / 1000;
    // Below 1 MHz the cycles are counted as microseconds already.
    if (!perMicrosecond) perMicrosecond = 1;
    for (const TProfileSection& section : sections) {
      if (!section.count) continue;
      std::string name;
      AppendEscaped(name, section.name);
      const double part = totalCycles ? static_cast<double>(section.total) / static_cast<double>(totalCycles) : 0.0;
      std::snprintf(line, sizeof(line),
                    "<section%s name=\"%s\"  times=\"%d\" min=\"%lld\" max=\"%lld\" avg=\"%lld\" total=\"%lld\" "
                    "part=\"%1.5f\" part_percent=\"%2.2f\"/>\n",
                    section.extra.c_str(), name.c_str(), static_cast<int>(section.count),
                    static_cast<long long>(section.minimum / perMicrosecond),
                    static_cast<long long>(section.maximum / perMicrosecond),
                    static_cast<long long>(section.total / section.count / perMicrosecond),
                    static_cast<long long>(section.total / perMicrosecond), part, part * 100.0);
      text += line;
    }
  }
  text += "</profile>\n";
  return text;
}

TErrorId CProfiler::WriteReport(CFile* file) {
  if (!file) return nullptr;
  const bool wasRunning = running;
  Stop();
  const std::string text = ReportText();
  TErrorId error = file->Write(text.data(), static_cast<u32>(text.size()), nullptr);
  if (wasRunning) Start();
  return error;
}

void CreateProfiler(CProfiler::TMillisecondsFn milliseconds, CProfiler::TCyclesFn cycles) {
  if (!g_Profiler) g_Profiler = new CProfiler(milliseconds, cycles);
}

TErrorId WriteProfileReport(const char* path) {
  TErrorId error = nullptr;
  if (g_Profiler && path && path[0]) {
    TFilePtr file = FileOpen(path, PROFILE_OPEN_MODE, &error);
    if (file && !error) {
      g_Profiler->Stop();
      error = g_Profiler->WriteReport(file.get());
    } else if (!error) {
      error = ERR_OPENFAIL;
    }
  }
  delete g_Profiler;
  g_Profiler = nullptr;
  return error;
}
