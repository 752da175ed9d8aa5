/*
 * Measures named sections in clock cycles and writes the totals as an XML report. While the
 * profiler runs, OpenSection and CloseSection, or AddInterval with a ready duration, add samples
 * to one shared list of sections. Stop folds unfinished intervals and the elapsed time into the
 * totals, so it has to run before a report is built. ReportText builds a string for WriteReport,
 * while ReportTextAtCrash formats the same layout into a fixed buffer that WriteReportAtCrash
 * sends through raw OS calls. CreateProfiler sets up the global profiler, and WriteProfileReport
 * writes its report and deletes it.
 */
#include "zovm/file/CProfiler.h"

#include <cstdio>

#include "zovm/base/SafeFormat.h"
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

// The text a crash writes: formatted into a buffer of its own.
constexpr u32 CRASH_REPORT_TEXT_SIZE = 65536;
// Static storage, so a crash report needs neither the heap nor 64 KB of stack. A longer report is
// cut to fit.
char g_CrashProfileText[CRASH_REPORT_TEXT_SIZE];

using u128 = unsigned __int128;

u64 Power10(u32 n) {
  u64 value = 1;
  while (n--) value *= 10;
  return value;
}

// num / den rounded to the nearest integer, halves to even.
u128 RoundedQuotient(u128 num, u128 den) {
  // A tie goes up only when q is odd: 5 / 2 leaves twice == den with q = 2 and stays 2, while 7 /
  // 2 has q = 3 and becomes 4.
  const u128 q = num / den;
  const u128 twice = (num % den) * 2;
  return twice > den || (twice == den && (q & 1)) ? q + 1 : q;
}

// Appends text to the buffer at *used, cut at size.
void Put(char* buffer, u32 size, u32& used, const char* text) {
  if (used < size) used += SafeFormat(buffer + used, size - used, "%s", text);
  // After a cut, used rests on the terminator at size - 1, so later calls add nothing and size -
  // used never wraps below zero.
  if (used >= size) used = size ? size - 1 : 0;
}

// num * factor / den as "%<width>.<decimals>f".
void PutFixed(char* buffer, u32 size, u32& used, u64 num, u64 factor, u64 den, u32 decimals, u32 width) {
  const u64 scale = Power10(decimals);
  // The product needs 128 bits: with five decimals, a cycle total above about 1.8e14 would already
  // overflow u64. A zero den prints as zero. For num 1, factor 100, den 3 and two decimals, scaled
  // is 3333 and the text is 33.33.
  const u128 scaled = den ? RoundedQuotient(u128{num} * factor * scale, den) : 0;
  // The width covers the point and the decimals too, so the integer part gets what remains, at
  // least one place.
  const u32 integerWidth = width > decimals + 1 ? width - decimals - 1 : 1;
  char digits[64];
  SafeFormat(digits, sizeof(digits), "%*llu.%0*llu", static_cast<int>(integerWidth),
             static_cast<unsigned long long>(scaled / scale), static_cast<int>(decimals),
             static_cast<unsigned long long>(scaled % scale));
  Put(buffer, size, used, digits);
}

// milliseconds / 1000 as "%10.2g".
void PutSecondsG2(char* buffer, u32 size, u32& used, u32 milliseconds) {
  using ull = unsigned long long;
  char number[32] = "0";
  if (milliseconds) {
    // The decimal exponent x of the value, then its two leading digits d.
    i32 x = -3;
    // One millisecond is 10^-3 seconds, so x starts at -3 and grows by one for each further digit:
    // 1234 ms gives x = 0.
    for (u64 m = milliseconds; m >= 10; m /= 10) ++x;
    // One or two digits scale up exactly (5 ms gives d = 50); longer values are rounded down to
    // two digits (1234 ms gives d = 12, printed as 1.2).
    u64 d = x <= -2 ? milliseconds * Power10(static_cast<u32>(-2 - x))
                    : static_cast<u64>(RoundedQuotient(milliseconds, Power10(static_cast<u32>(x + 2))));
    // Rounding can carry into a third digit: 9960 ms gives 100, which becomes d = 10 with x = 1
    // and prints as 10.
    if (d == 100) {
      d = 10;
      ++x;
    }
    const ull trimmed = d % 10 ? d : d / 10;  // the digits without a trailing zero
    if (x >= 2) {
      if (d % 10) {
        SafeFormat(number, sizeof(number), "%llu.%llue+%02d", ull(d / 10), ull(d % 10), x);
      } else {
        SafeFormat(number, sizeof(number), "%llue+%02d", ull(d / 10), x);
      }
    } else if (x == 1) {
      SafeFormat(number, sizeof(number), "%llu", ull(d));
    } else if (x == 0) {
      SafeFormat(number, sizeof(number), d % 10 ? "%llu.%llu" : "%llu", ull(d / 10), ull(d % 10));
    } else {
      // Here x is -3 to -1, so at most two zeros follow the point: 5 ms prints as 0.005 and 250 ms
      // as 0.25.
      SafeFormat(number, sizeof(number), "0.%.*s%llu", -x - 1, "000", trimmed);
    }
  }
  char text[32];
  SafeFormat(text, sizeof(text), "%10s", number);
  Put(buffer, size, used, text);
}

}  // namespace

CProfiler::CProfiler(TMillisecondsFn milliseconds, TCyclesFn cycles)
    : millisecondsFn(milliseconds ? milliseconds : OsClockTicks), cyclesFn(cycles ? cycles : OsReadTimeStamp) {
  // Only avoids early reallocations; the list may grow past 16.
  sections.reserve(16);
}

void CProfiler::Start() {
  if (running) return;
  startTime = millisecondsFn();
  startCycles = cyclesFn();
  running = true;
  // Sections left open across a pause restart here, so the time between Stop and Start is not
  // counted in them.
  for (TProfileSection& section : sections) {
    if (section.open) section.start = startCycles;
  }
}

void CProfiler::Stop() {
  if (!running) return;
  // One reading serves all open sections and the total, so every interval ends at the same
  // instant. The sections stay open, and a later Start begins a new interval for each, which means
  // a section spanning a pause counts as two samples.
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

// Sections are matched by name alone, so extra is kept from the first call for a name and ignored
// afterwards. Sections are only ever appended, which keeps returned indices valid, but an append
// may move the elements, so references must be taken after this call.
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
  // Opening a section that is already open keeps its first start time. Opens do not nest: the
  // first CloseSection ends the interval.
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
  // An unknown index or a section already closed is ignored, so a second close adds no sample.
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
    // Cycles per millisecond over 1000 gives cycles per microsecond: 3,000,000,000 cycles in 1000
    // ms give 3000, and a section total of 6,000,000 is then reported as 2000. The enclosing test
    // keeps a zero time out of the division.
    u64 perMicrosecond = totalCycles / totalMilliseconds / 1000;
    // Below 1 MHz the cycles are counted as microseconds already.
    if (!perMicrosecond) perMicrosecond = 1;
    for (const TProfileSection& section : sections) {
      // A section without a finished interval has count 0, which would divide by zero in the
      // average.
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
  // Stopping first brings open sections into the report, and restarting only after the write keeps
  // the report's own cost out of the measurements. A null file returns nullptr, the same as
  // success, without stopping anything.
  const bool wasRunning = running;
  Stop();
  const std::string text = ReportText();
  TErrorId error = file->Write(text.data(), static_cast<u32>(text.size()), nullptr);
  if (wasRunning) Start();
  return error;
}

// Follows the layout of ReportText but builds no strings, using only the caller's buffer and small
// stack arrays. Call Stop first, since open intervals are not included. Returns the length without
// the terminator; text that does not fit is cut.
u32 CProfiler::ReportTextAtCrash(char* buffer, u32 size) const {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  u32 used = 0;
  Put(buffer, size, used,
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n<profile>\n<global>\n<total>");
  PutSecondsG2(buffer, size, used, totalMilliseconds);
  char line[512];
  SafeFormat(line, sizeof(line), "</total>\n<mhz>%lld</mhz>\n</global>\n",
             static_cast<long long>(totalMilliseconds ? totalCycles / (static_cast<u64>(totalMilliseconds) * 1000) : 1));
  Put(buffer, size, used, line);
  if (totalMilliseconds) {
    u64 perMicrosecond = totalCycles / totalMilliseconds / 1000;
    if (!perMicrosecond) perMicrosecond = 1;
    for (const TProfileSection& section : sections) {
      if (!section.count) continue;
      Put(buffer, size, used, "<section");
      Put(buffer, size, used, section.extra.c_str());
      Put(buffer, size, used, " name=\"");
      for (const char c : section.name) {
        // Each character goes through Put as a string of its own, with the same three replacements
        // as AppendEscaped.
        const char one[2] = {c, 0};
        Put(buffer, size, used, c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : one);
      }
      SafeFormat(line, sizeof(line), "\"  times=\"%d\" min=\"%lld\" max=\"%lld\" avg=\"%lld\" total=\"%lld\" part=\"",
                 static_cast<int>(section.count), static_cast<long long>(section.minimum / perMicrosecond),
                 static_cast<long long>(section.maximum / perMicrosecond),
                 static_cast<long long>(section.total / section.count / perMicrosecond),
                 static_cast<long long>(section.total / perMicrosecond));
      Put(buffer, size, used, line);
      PutFixed(buffer, size, used, section.total, 1, totalCycles, 5, 1);
      Put(buffer, size, used, "\" part_percent=\"");
      PutFixed(buffer, size, used, section.total, 100, totalCycles, 2, 2);
      Put(buffer, size, used, "\"/>\n");
    }
  }
  Put(buffer, size, used, "</profile>\n");
  return used;
}

TErrorId CProfiler::WriteReportAtCrash(const char* path) {
  // The profiler is left stopped afterwards, unlike in WriteReport.
  Stop();
  const u32 length = ReportTextAtCrash(g_CrashProfileText, sizeof(g_CrashProfileText));
  const i32 fd = OsRawCreate(path);
  if (fd < 0) return ERR_OPENFAIL;
  const bool written = OsRawWrite(fd, g_CrashProfileText, length);
  OsRawClose(fd);
  return written ? nullptr : ERR_WRITEFAIL;
}

// If a profiler already exists it is kept and both arguments are ignored.
void CreateProfiler(CProfiler::TMillisecondsFn milliseconds, CProfiler::TCyclesFn cycles) {
  if (!g_Profiler) g_Profiler = new CProfiler(milliseconds, cycles);
}

TErrorId WriteProfileReport(const char* path) {
  TErrorId error = nullptr;
  if (g_Profiler && path && path[0]) {
    TFilePtr file = FileOpen(path, PROFILE_OPEN_MODE, &error);
    if (file && !error) {
      // Already stopped here, so WriteReport does not start it again before it is deleted.
      g_Profiler->Stop();
      error = g_Profiler->WriteReport(file.get());
    } else if (!error) {
      error = ERR_OPENFAIL;
    }
  }
  // The profiler is deleted even when no path was given or the write failed, so its measurements
  // are gone after this call and a new CreateProfiler is needed to measure again.
  delete g_Profiler;
  g_Profiler = nullptr;
  return error;
}
