/*
 * Builds a text report about a crash in a fixed buffer and writes it to a file piece by piece.
 * CrashHandlerInstall stores the settings and hands OnCrash to the operating system layer; on a
 * fault OnCrash adds the system figures, the exception details and the registered sections,
 * flushing after each part so that a later failure does not lose what came before. The parts
 * append through CrashReportPrintf, which cuts off what no longer fits. Steps that may fault
 * again, such as the symbol scan and the sections, run in guarded calls. CrashHandlerInstallLog
 * replaces the whole report with a single callback. Symbols must be loaded beforehand, since the
 * report only checks whether there are some.
 */
#include "zovm/file/CrashReport.h"

#include <csignal>
#include <cstdarg>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/SafeFormat.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/MapSymbols.h"
#include "zovm/os/Clock.h"
#include "zovm/os/OsCrash.h"

namespace {

constexpr char DASHES[] = "--------------------------------------------------------------";  // 62
constexpr char NO_MAP_PATH[] = "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED";
constexpr char NO_MAP_FILE[] = "COULDN'T FIND OR PARSE MAP FILE";
constexpr u32 STACK_DUMP_SIZE = 1024;
// How far above an unreadable stack pointer the dump looks for the stack: the
// kernel keeps a gap of 256 pages below a growing stack.
constexpr u64 STACK_GAP_SEARCH = 2u << 20;
constexpr u32 CODE_BYTES = 32;
constexpr u32 CRASH_CPU_SAMPLE_MS = 100;

// The report text and the handler's settings: named singletons of the crash
// report, preallocated so the handler never allocates.
struct TCrashReport {
  char text[CRASH_REPORT_SIZE] = {};
  // Stays below CRASH_REPORT_SIZE, so there is room for the terminator.
  u32 length = 0;
  char path[512] = {};
  // Not owned: the context given to CrashHandlerInstall must live until the handler is removed or
  // installed again.
  const TCrashContext* context = nullptr;
  struct {
    TCrashSectionFn fn;
    void* context;
  } sections[CRASH_SECTION_LIMIT] = {};
  u32 sectionCount = 0;
  i32 fd = -1;
  // How much of the text has already gone to fd; Flush writes only what lies beyond it.
  u32 flushed = 0;
  TCrashLogFn logFn = nullptr;
  void* logContext = nullptr;
  // Separate from the text, so copying a file does not overwrite a finished report.
  u8 copyBuffer[CRASH_REPORT_SIZE] = {};
};
TCrashReport g_Report;

void Line(const char* text) { CrashReportPrintf("%s\r\n", text); }

// The date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilDate(i64 days, i32& year, u32& month, u32& day) {
  // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last, and
  // the calendar repeats every 146097 days, or 400 years. Day 0 becomes 719468: era 4, day 135080
  // of the era, year 369 of the era, day 306 of that year. This gives month index 10, so January
  // 1, and the year 1600 + 369 + 1 = 1970.
  days += 719468;
  const i64 era = (days >= 0 ? days : days - 146096) / 146097;
  const u32 doe = static_cast<u32>(days - era * 146097);
  const u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const u32 mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<i32>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

struct TLocalTime {
  i32 year;
  u32 month, day, hour, minute, second, weekday;
};

TLocalTime LocalTime(i64 utc) {
  const i64 local = utc + OsLocalOffset();
  i64 days = local / 86400;
  i64 rest = local % 86400;
  // Division truncates toward zero, so times before 1970 need correcting: -1 gives day 0 and rest
  // -1, which becomes day -1 and 86399, or 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  TLocalTime t{};
  CivilDate(days, t.year, t.month, t.day);
  t.hour = static_cast<u32>(rest / 3600);
  t.minute = static_cast<u32>(rest / 60 % 60);
  t.second = static_cast<u32>(rest % 60);
  // Sunday is 0. Day 0 gives 11 % 7 = 4, Thursday. The 11 is 4 plus a full week, which keeps the
  // sum positive for negative days: day -1 gives 10 % 7 = 3, Wednesday.
  t.weekday = static_cast<u32>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return t;
}

// Rounds up, so a single byte counts as 1 MB and only zero shows as 0.
u32 Megabytes(u64 bytes) { return static_cast<u32>((bytes + 0xFFFFF) >> 20); }

// The error text and remarks of a fault, by signal and code.
const char* ErrorText(const TOsFault& fault) {
  switch (fault.signal) {
    case SIGSEGV: {
      // A fault next to the stack pointer is the stack's guard.
      const u64 distance = fault.address > fault.sp ? fault.address - fault.sp : fault.sp - fault.address;
      // Unmapped memory within 64 KB of the stack pointer, on either side, is taken as overflow. A
      // read through a null pointer is far from the stack and stays an access violation, as does a
      // hit on mapped but protected memory.
      return distance < 65536 && fault.code == SEGV_MAPERR ? "Stack overflow" : "Access violation";
    }
    case SIGBUS:
      return fault.code == BUS_ADRALN ? "Datatype misalignment" : "In page error";
    case SIGILL:
      return fault.code == ILL_PRVOPC || fault.code == ILL_PRVREG ? "Privilege instruction" : "Illegal instruction";
    case SIGFPE:
      switch (fault.code) {
        case FPE_INTDIV:
          return "Integer divide by zero";
        case FPE_INTOVF:
          return "Integer overflow";
        case FPE_FLTDIV:
          return "Float divide by zero";
        case FPE_FLTOVF:
          return "Float overflow";
        case FPE_FLTUND:
          return "Float underflow";
        case FPE_FLTRES:
          return "Float inexact result";
        case FPE_FLTINV:
          return "Float invalid operation";
        case FPE_FLTSUB:
          return "Array bounds exceeded";
        default:
          return "Unknown exception";
      }
    default:
      return "Unknown exception";
  }
}

const char* SignalName(i32 sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

const char* BaseName(const char* path) {
  const char* slash = StrRChr(path, '/');
  return slash ? slash + 1 : path;
}

// The mapping that holds an address.
struct TFindMapping {
  u64 address;
  TOsMapping found;
  bool ok;
};

bool FindMapping(const TOsMapping& mapping, void* context) {
  TFindMapping& find = *static_cast<TFindMapping*>(context);
  // The end is exclusive. Returning false ends the walk, so the first match is kept.
  if (find.address >= mapping.start && find.address < mapping.end) {
    find.found = mapping;
    find.ok = true;
    return false;
  }
  return true;
}

// The first mapping that starts above the address (the mappings come in
// address order).
bool FindNextMapping(const TOsMapping& mapping, void* context) {
  TFindMapping& find = *static_cast<TFindMapping*>(context);
  if (mapping.start <= find.address) return true;
  find.found = mapping;
  find.ok = true;
  return false;
}

bool ListModule(const TOsMapping& mapping, void* context) {
  u64& last = *static_cast<u64*>(context);
  // A module is listed by the mapping that starts at offset 0 of its file. Anonymous memory and
  // entries such as "[stack]" have no path beginning with '/'. The start last listed is kept so
  // that only mappings above it are considered.
  if (mapping.offset != 0 || mapping.path[0] != '/' || (last && mapping.start <= last)) return true;
  last = mapping.start;
  CrashReportModule(mapping.start, mapping.path);
  return true;
}

// The stack dump and the call scan run under one guard: the symbol table
// may be what the fault damaged.
struct TStackDump {
  const TOsFault* fault;
  u64 start;  // the stack pointer, or the next readable page above it
  bool symbols;
  // Printed in place of the call list when there are no symbols.
  const char* failure;
  u8 bytes[STACK_DUMP_SIZE];
  u32 count;
  // Whether all the bytes asked for could be read, not whether the full STACK_DUMP_SIZE was shown.
  bool complete;
};

void DumpStack(void* context) {
  TStackDump& dump = *static_cast<TStackDump*>(context);
  const u64 sp = dump.start;
  CrashReportPrintf("Stack:\r\n");
  // The start differs only when CrashReportException had to move it up to a readable mapping; the
  // original stack pointer is then shown as well.
  if (sp != dump.fault->sp) {
    CrashReportPrintf("(%08llx cannot be read; from the next readable page)\r\n",
                      static_cast<unsigned long long>(dump.fault->sp));
  }
  for (u32 at = 0; at < dump.count; at += 16) {
    const u32 n = dump.count - at < 16 ? dump.count - at : 16;
    CrashReportPrintf("%08llx: ", static_cast<unsigned long long>(sp + at));
    for (u32 i = 0; i < n; ++i) CrashReportPrintf("%02x ", dump.bytes[at + i]);
    // Pads a short last row so that its text column lines up: 16 bytes need 1 space, 10 bytes need
    // 3 * 6 + 1 = 19.
    CrashReportPrintf("%*s", static_cast<int>(3 * (16 - n) + 1), "");
    for (u32 i = 0; i < n; ++i) {
      const u8 c = dump.bytes[at + i];
      CrashReportPrintf("%c", c < 32 ? '.' : static_cast<char>(c));
    }
    CrashReportPrintf("\r\n");
  }
  if (!dump.complete) CrashReportPrintf("Error dumping stack!!!\r\n");
  CrashReportPrintf("\r\n\r\n");

  CrashReportPrintf("Calls:\r\n");
  if (!dump.symbols) {
    CrashReportPrintf("%s\r\n", dump.failure);
    return;
  }
  char text[SYM_NAME_SIZE + SYM_OBJECT_SIZE + 64];
  // SymFormat returns non-zero when it has no text for the address; the bare address is shown
  // instead, so this line is always printed.
  if (SymFormat(dump.fault->ip, SymFind(dump.fault->ip), text, sizeof(text), TSymStart::ACCEPT)) {
    SafeFormat(text, sizeof(text), "%08llx", static_cast<unsigned long long>(dump.fault->ip));
  }
  CrashReportPrintf("%s --> exception fired here.\r\n", text);
  // This is a scan, not an unwinding: each whole 8-byte word of the dump is looked up, and those
  // that match a symbol are listed. Old values left on the stack can therefore appear among the
  // real return addresses. A full dump of 1024 bytes gives 128 words.
  const u32 words = dump.count / 8;
  for (u32 i = 0; i < words; ++i) {
    u64 value = 0;
    // Puts the word together from its lowest byte up, as x86-64 stores it: 78 56 34 12 followed by
    // zeros gives 0x12345678.
    for (u32 b = 0; b < 8; ++b) value |= static_cast<u64>(dump.bytes[i * 8 + b]) << (8 * b);
    if (!SymFormat(value, SymFind(value), text, sizeof(text))) CrashReportPrintf("%s\r\n", text);
  }
}

void Flush() {
  if (g_Report.fd < 0 || g_Report.flushed >= g_Report.length) return;
  (void)OsRawWrite(g_Report.fd, g_Report.text + g_Report.flushed, g_Report.length - g_Report.flushed);
  // Moves on even if the write failed, so a failed piece is not tried again and later parts are
  // still attempted.
  g_Report.flushed = g_Report.length;
}

void OnCrash(const TOsFault& fault) {
  CrashReportReset();
  g_Report.flushed = 0;
  // Without a path, or if the file cannot be created, fd is negative: Flush then does nothing and
  // the report exists only in memory.
  g_Report.fd = g_Report.path[0] ? OsRawCreate(g_Report.path) : -1;
  CrashReportSystemInfo();
  Flush();
  CrashReportException(fault, g_Report.context ? g_Report.context->GetText() : nullptr);
  Flush();
  for (u32 i = 0; i < g_Report.sectionCount; ++i) {
    // A section that faults costs only the rest of its own text; what it had printed stays, the
    // error line follows, and the next section still runs.
    if (OsGuardedCall(g_Report.sections[i].fn, g_Report.sections[i].context)) {
      CrashReportPrintf("\r\nError writing report section!!!\r\n");
    }
    Flush();
  }
  OsRawClose(g_Report.fd);
  g_Report.fd = -1;
}

void OnCrashLog(const TOsFault& fault) {
  if (g_Report.logFn) g_Report.logFn(fault, g_Report.logContext);
}

}  // namespace

void CrashReportReset() {
  g_Report.length = 0;
  g_Report.text[0] = 0;
}

void CrashReportPrintf(const char* format, ...) {
  const u32 room = CRASH_REPORT_SIZE - g_Report.length;
  // One byte is needed for the terminator, so with a single byte left nothing more can be added.
  if (room <= 1) return;
  va_list args;
  va_start(args, format);
  const u32 wanted = SafeFormatV(g_Report.text + g_Report.length, room, format, args);
  va_end(args);
  // SafeFormatV's result is treated as the length the text wanted, which can exceed the room: with
  // 10 bytes left and 25 wanted, 9 characters count as stored. Adding 25 would push the length
  // past the buffer.
  g_Report.length += wanted < room ? wanted : room - 1;
}

const char* CrashReportText() { return g_Report.text; }

u32 CrashReportLength() { return g_Report.length; }

void CrashReportSystemInfo() {
  Line(DASHES);
  Line("-- System Information");
  Line("--");
  Line("");
  const TLocalTime now = LocalTime(OsRawTime());
  CrashReportPrintf("Date:        \t%02u/%02u/%02u %02u:%02u:%02u\r\n", now.month, now.day,
                    static_cast<u32>(now.year % 100), now.hour, now.minute, now.second);
  const i64 stamp = OsProgramFileTime();
  // A stamp of 0 means the program file's time could not be had.
  if (stamp) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const TLocalTime t = LocalTime(stamp);
    CrashReportPrintf("EXE time stamp:\t%08X == %s %s %2u %02u:%02u:%02u %d\n\r\n", static_cast<u32>(stamp),
                      DAYS[t.weekday], MONTHS[t.month - 1], t.day, t.hour, t.minute, t.second, t.year);
  } else {
    Line("EXE time stamp:\tCouldn't find the time stamp!");
  }
  Line("");

  TOsSystemFigures figures;
  OsGetSystemFigures(figures);
  TCpuInfo cpu;
  CpuIdentify(cpu);
  const bool x86 = StrCompare(figures.machine, "x86_64") == 0;
  CrashReportPrintf("Processor:   \t%d, count: %d\r\n", x86 ? 8664 : 0, static_cast<int>(figures.processors));
  CrashReportPrintf("CPU Descr:   \t%s %s\r\n", CpuVendorName(cpu), CpuModelName(cpu));
  CrashReportPrintf("CPU Speed:   \t%d MHz\r\n", static_cast<int>(CpuSpeedMHz(CRASH_CPU_SAMPLE_MS)));
  // Only the two low 4-bit fields of the signature are shown, without the extended ones: 0x306A9
  // gives family 6 and model 0a.
  CrashReportPrintf("CPU Info:    \tVendor: %s, Family: %02x, Model: %02x\r\n", cpu.vendor, (cpu.signature >> 8) & 15,
                    (cpu.signature >> 4) & 15);
  // Bit 23 of the feature word from CPUID leaf 1 is MMX.
  CrashReportPrintf("MMX Present: \t%s\r\n", (cpu.features >> 23) & 1 ? "Yes" : "No");
  Line("");

  CrashReportPrintf("Oper. system:\t%s %s\r\n", figures.system, figures.machine);
  u32 version[3] = {0, 0, 0};
  const char* p = figures.release;
  // Reads up to three numbers separated by dots and stops at the first other character:
  // "6.1.0-13-amd64" gives 6, 1 and 0. Parts that are missing stay 0.
  for (u32 part = 0; part < 3 && *p; ++part) {
    while (*p >= '0' && *p <= '9') version[part] = version[part] * 10 + static_cast<u32>(*p++ - '0');
    if (*p != '.') break;
    ++p;
  }
  CrashReportPrintf("Version Info:\t%u.%02u.%04u %s\r\n", version[0], version[1], version[2] & 0xFFFF, figures.version);
  Line("");

  // The test avoids a division by zero when the total is unknown. With 16 GB in all and 4 GB free
  // this gives 75.
  const u32 inUse = figures.totalMemory
                        ? static_cast<u32>((figures.totalMemory - figures.freeMemory) * 100 / figures.totalMemory)
                        : 0;
  CrashReportPrintf("Phys. Memory:  \t%u MBytes\r\n", Megabytes(figures.totalMemory));
  CrashReportPrintf("Memory In Use: \t%u %%\r\n", inUse);
  CrashReportPrintf("Max Swap File: \t%u MBytes\r\n", Megabytes(figures.totalSwap));
  CrashReportPrintf("Free Swap File:\t%u MBytes\r\n", Megabytes(figures.freeSwap));
  // Rounded down, unlike the memory figures, so the free space is not overstated.
  CrashReportPrintf("Disk Free:     \t%u MBytes\r\n", static_cast<u32>(figures.diskFree >> 20));
  Line("");
}

void CrashReportException(const TOsFault& fault, const char* context) {
  const bool symbols = SymCount() > 0;
  // Chosen whether or not it is needed: an empty map path means it was never set, otherwise the
  // map file gave no symbols.
  const char* failure = g_pMapFileLocation[0] ? NO_MAP_FILE : NO_MAP_PATH;
  Line(DASHES);
  Line("-- Exception Information");
  Line("--");
  Line("");
  TFindMapping module{fault.ip, {}, false};
  OsForEachMapping(FindMapping, &module);
  // The module stays "Unknown" if the instruction pointer is in no mapping, as after a jump
  // through a bad pointer, or in one without a path.
  CrashReportPrintf("Module:        \t%s\r\n", module.ok && module.found.path[0] ? BaseName(module.found.path) : "Unknown");
  CrashReportPrintf("Address:       \t%04x:%08llx\r\n", fault.cs, static_cast<unsigned long long>(fault.ip));
  char function[SYM_NAME_SIZE + SYM_OBJECT_SIZE + 64];
  if (!symbols) {
    Utf8CopyTruncated(function, failure, sizeof(function));
  } else if (SymFormat(fault.ip, SymFind(fault.ip), function, sizeof(function), TSymStart::ACCEPT)) {
    SafeFormat(function, sizeof(function), "%08llx", static_cast<unsigned long long>(fault.ip));
  }
  CrashReportPrintf("Function:      \t%s\r\n", function);
  CrashReportPrintf("Error:         \t%s\r\n", ErrorText(fault));
  // Tested before the code, because abort raises its signal from software with a code of zero or
  // less and would otherwise be described as sent by a process.
  if (fault.signal == SIGABRT) {
    CrashReportPrintf("Remarks:       \tabort (%s)\r\n", SignalName(fault.signal));
  } else if (fault.code <= 0) {
    // Sent by kill or raise: no faulting access to describe.
    CrashReportPrintf("Remarks:       \t%s sent by a process\r\n", SignalName(fault.signal));
  } else if (fault.signal == SIGSEGV || fault.signal == SIGBUS) {
    CrashReportPrintf("Remarks:       \t%s location %08llx\r\n", fault.write ? "Write to" : "Read from",
                      static_cast<unsigned long long>(fault.address));
  } else {
    CrashReportPrintf("Remarks:       \tnone\r\n");
  }
  CrashReportPrintf("Context:       \t%s\r\n", context ? context : "none");
  Line("");

  u8 code[CODE_BYTES];
  const u32 readable = OsSafeRead(code, fault.ip, CODE_BYTES);
  CrashReportPrintf("CS:RIP:\r\n");
  for (u32 i = 0; i < CODE_BYTES; ++i) {
    if (i < readable) {
      CrashReportPrintf("%02x ", code[i]);
    } else {
      CrashReportPrintf("?? ");
    }
    if (i == 15) CrashReportPrintf("\r\n");
  }
  CrashReportPrintf("\r\n\r\n");

  using ull = unsigned long long;
  CrashReportPrintf("Registers:\r\n");
  CrashReportPrintf("RAX=%016llx CS=%04x RIP=%016llx EFLAGS=%08llx\r\n", ull(fault.ax), fault.cs, ull(fault.ip),
                    ull(fault.flags));
  CrashReportPrintf("RBX=%016llx SS=%04x RSP=%016llx RBP=%016llx\r\n", ull(fault.bx), fault.ss, ull(fault.sp),
                    ull(fault.bp));
  CrashReportPrintf("RCX=%016llx DS=%04x RSI=%016llx FS=%04x\r\n", ull(fault.cx), fault.ds, ull(fault.si), fault.fs);
  CrashReportPrintf("RDX=%016llx ES=%04x RDI=%016llx GS=%04x\r\n", ull(fault.dx), fault.es, ull(fault.di), fault.gs);
  // The array r holds R8 to R15, so r[0] is R8 and r[4] is R12.
  CrashReportPrintf("R8 =%016llx R9 =%016llx R10=%016llx R11=%016llx\r\n", ull(fault.r[0]), ull(fault.r[1]),
                    ull(fault.r[2]), ull(fault.r[3]));
  CrashReportPrintf("R12=%016llx R13=%016llx R14=%016llx R15=%016llx\r\n", ull(fault.r[4]), ull(fault.r[5]),
                    ull(fault.r[6]), ull(fault.r[7]));
  Line("");

  // The stack from the stack pointer, up to 1 KB but not past the stack's mapping.
  static TStackDump dump;
  // The dump is static, which keeps its kilobyte off the handler's stack. It therefore has to be
  // cleared, since an earlier report may have filled it.
  dump = TStackDump();
  dump.fault = &fault;
  dump.symbols = symbols;
  dump.failure = failure;
  dump.start = fault.sp;
  TFindMapping stack{fault.sp, {}, false};
  OsForEachMapping(FindMapping, &stack);
  // Being inside a mapping is not enough, as that mapping may be unreadable, so one byte is read
  // as a test.
  if (!stack.ok || OsSafeRead(dump.bytes, fault.sp, 1) != 1) {
    // A stack that overflowed leaves the stack pointer below its mapping, in
    // the guard gap: the frames nearest the fault start at the next mapping.
    TFindMapping next{fault.sp, {}, false};
    OsForEachMapping(FindNextMapping, &next);
    // FindNextMapping only accepts mappings above the stack pointer, so the difference cannot
    // wrap. The limit of 2 MB keeps a wild stack pointer from picking up some unrelated mapping
    // far above it.
    if (next.ok && next.found.start - fault.sp <= STACK_GAP_SEARCH) {
      dump.start = next.found.start;
      stack = next;
    }
  }
  u32 wanted = STACK_DUMP_SIZE;
  // Stops at the top of the stack: with 512 bytes left in the mapping, 512 are asked for, and a
  // dump that gets them all counts as complete.
  if (stack.ok && stack.found.end - dump.start < wanted) wanted = static_cast<u32>(stack.found.end - dump.start);
  dump.count = OsSafeRead(dump.bytes, dump.start, wanted);
  dump.complete = dump.count == wanted;
  // DumpStack looks up symbols, and a damaged table can fault; the guard then ends only the dump,
  // and the module list still follows.
  if (OsGuardedCall(DumpStack, &dump)) CrashReportPrintf("\r\nError dumping stack!!!\r\n");

  Line("");
  Line("Modules:");
  u64 last = 0;
  OsForEachMapping(ListModule, &last);
  Line("");
}

void CrashReportModule(u64 base, const char* path) {
  u8 magic[4] = {};
  // Checks the loaded image itself for the ELF mark 7F 'E' 'L' 'F', so ordinary data files mapped
  // into memory are not listed as modules.
  if (OsSafeRead(magic, base, 4) != 4 || magic[0] != 0x7F || magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F') {
    return;
  }
  const i64 size = OsRawFileSize(path);
  // The size is that of the file on disk, not of the memory it takes; a file that can no longer be
  // queried shows 0.
  CrashReportPrintf("%-64s, loaded at 0x%08llx, size %8lld bytes\r\n", path, static_cast<unsigned long long>(base),
                    static_cast<long long>(size < 0 ? 0 : size));
}

TErrorId CrashReportWrite(const char* path) { return CrashWriteFile(path, g_Report.text, g_Report.length); }

TErrorId CrashWriteFile(const char* path, const void* data, u32 n) {
  const i32 fd = OsRawCreate(path);
  if (fd < 0) return ERR_OPENFAIL;
  const bool ok = OsRawWrite(fd, data, n);
  // Closed before the result is returned, so a failed write does not leak the descriptor. The file
  // itself stays, possibly incomplete.
  OsRawClose(fd);
  return ok ? nullptr : ERR_WRITEFAIL;
}

TErrorId CrashCopyFile(const char* from, const char* to) {
  // The source is opened first, so a missing source leaves the target untouched.
  const i32 in = OsRawOpenRead(from);
  if (in < 0) return ERR_OPENFAIL;
  const i32 out = OsRawCreate(to);
  if (out < 0) {
    OsRawClose(in);
    return ERR_OPENFAIL;
  }
  TErrorId error = nullptr;
  for (;;) {
    // Copies in pieces of up to CRASH_REPORT_SIZE until a read gives 0; an empty source thus makes
    // an empty target. The buffer is shared, so two copies must not run at once.
    const i64 got = OsRawRead(in, g_Report.copyBuffer, sizeof(g_Report.copyBuffer));
    if (got == 0) break;
    if (got < 0) {
      error = ERR_READFAIL;
      break;
    }
    if (!OsRawWrite(out, g_Report.copyBuffer, static_cast<u32>(got))) {
      error = ERR_WRITEFAIL;
      break;
    }
  }
  OsRawClose(in);
  OsRawClose(out);
  return error;
}

TErrorId CrashMakeDir(const char* path) { return OsRawMakeDir(path) < 0 ? ERR_PATHNOTFOUND : nullptr; }

i32 CrashGuardedCall(void (*fn)(void* context), void* context) { return OsGuardedCall(fn, context); }

void CrashExitProcess(i32 status) { OsExitNow(status); }

// ---- Processor ----

void CpuIdentify(TCpuInfo& info) {
  // Cleared first, so without CPUID the vendor is empty and the names fall back to "Unknown
  // processor" and "".
  info = TCpuInfo();
  u32 regs[4];
  if (!OsCpuId(0, regs)) return;
  info.maxLeaf = regs[0];
  // CPUID returns the vendor text in EBX, EDX, ECX order, which is why regs[3] comes before
  // regs[2]: "Genu", "ineI", "ntel".
  const u32 order[3] = {regs[1], regs[3], regs[2]};
  for (u32 i = 0; i < 3; ++i) {
    for (u32 b = 0; b < 4; ++b) info.vendor[i * 4 + b] = static_cast<char>(order[i] >> (8 * b));
  }
  if (info.maxLeaf >= 1) {
    OsCpuId(1, regs);
    info.signature = regs[0];
    info.features = regs[3];
  }
  // The extended range reports its own highest leaf, which must be checked before 0x80000001 is
  // read.
  OsCpuId(0x80000000u, regs);
  if (regs[0] >= 0x80000001u) {
    OsCpuId(0x80000001u, regs);
    // Bit 31 of the extended feature word is merged into the standard ones, so a set bit 31 in
    // features may come from either leaf.
    if (regs[3] & 0x80000000u) info.features |= 0x80000000u;
  }
  if (info.maxLeaf > 1) {
    OsCpuId(2, regs);
    for (u32 i = 0; i < 4; ++i) info.leaf2[i] = regs[i];
  }
}

const char* CpuVendorName(const TCpuInfo& info) {
  // The length 13 takes in the terminator after the 12 letters, so the whole text has to match and
  // not just its beginning.
  if (StrNICmp(info.vendor, "AuthenticAMD", 13) == 0) return "AMD";
  if (StrNICmp(info.vendor, "CyrixInstead", 13) == 0) return "Cyrix";
  if (StrNICmp(info.vendor, "GenuineIntel", 13) == 0) return "Intel";
  return "Unknown processor";
}

// The result is either a constant or points into info.modelText, so it must not be used after info
// is gone.
const char* CpuModelName(TCpuInfo& info) {
  const u32 family = (info.signature >> 8) & 15;
  const u32 model = (info.signature >> 4) & 15;
  const char* vendor = CpuVendorName(info);
  struct TName {
    const char* vendor;
    u32 family, model;
    const char* name;
  };
  static const TName NAMES[] = {
      {"AMD", 4, 0, "486 or 5X86"},
      {"AMD", 5, 0, "K5 (Model 0)"},
      {"AMD", 5, 1, "K5 (Model 1)"},
      {"AMD", 5, 2, "K5 (Model 2)"},
      {"AMD", 5, 3, "K5 (Model 3)"},
      {"AMD", 5, 6, "K6 (Model 6)"},
      {"AMD", 5, 7, "K6 (Model 7)"},
      {"AMD", 5, 8, "K6-2 (Model 8)"},
      {"AMD", 5, 9, "K6-3 (Model 9)"},
      {"AMD", 6, 0, "K7 (Model 0) Engineering sample"},
      {"AMD", 6, 1, "K7 (Model 1)"},
      {"Cyrix", 4, 4, "MediaGX (Model 4)"},
      {"Cyrix", 5, 2, "6x86 (L) (Model 5)"},
      {"Cyrix", 5, 4, "MediaGX MMX Enhaced (Model 4)"},
      {"Cyrix", 6, 0, "M II (Model 0)"},
  };
  const bool amd = StrCompare(vendor, "AMD") == 0;
  const bool cyrix = StrCompare(vendor, "Cyrix") == 0;
  const bool intel = StrCompare(vendor, "Intel") == 0;
  if (!amd && !cyrix && !intel) return "";
  if (intel) {
    if (family == 6 && model == 1) return "Pentium Pro";
    // Bit 25 is SSE and is tested before the family, so families 5 and 6 are told apart only for
    // processors without it. Pentium Pro was already settled above.
    if (info.features & (1u << 25)) {
      SafeFormat(info.modelText, sizeof(info.modelText), "Pentium III (Model %u)", model);
    } else if (family == 5) {
      SafeFormat(info.modelText, sizeof(info.modelText), "Pentium (Model %u)", model);
    } else if (family == 6) {
      SafeFormat(info.modelText, sizeof(info.modelText), "Pentium II (Model %u)", model);
    } else {
      return "unknown family and model";
    }
    return info.modelText;
  }
  // The table needs an exact match of vendor, family and model; AMD 5, 8 gives "K6-2 (Model 8)",
  // while AMD 5, 4 falls through to the unknown text.
  for (const TName& name : NAMES) {
    if (StrCompare(name.vendor, vendor) == 0 && name.family == family && name.model == model) return name.name;
  }
  return "unknown family and model";
}

u32 CpuSpeedMHz(u32 sampleMs) {
  if (!sampleMs) sampleMs = 1;
  // Spins until the tick changes, so the measurement begins on a fresh tick and not somewhere
  // inside one. The function keeps the processor busy for the whole sample.
  const u32 first = OsClockTicks();
  u32 start = first;
  while (start == first) start = OsClockTicks();
  const u64 cycles = OsReadTimeStamp();
  // The loop ends at the first tick difference above sampleMs, so the divisor below is never 0.
  // Unsigned subtraction gives the right difference even if the tick counter wraps.
  u32 now = start;
  while (now - start <= sampleMs) now = OsClockTicks();
  const u64 elapsed = OsReadTimeStamp() - cycles;
  // Scaled to a second as the system measured it, then rounded to MHz.
  const u64 perSecond = elapsed * 1000 / (now - start);
  // For a sample of 100 the loop ends at 101 ticks: 303,000,000 cycles * 1000 / 101 is
  // 3,000,000,000 per second, or 3000 MHz. Adding 500000 rounds to the nearest MHz.
  return static_cast<u32>((perSecond + 500000) / 1000000);
}

// ---- Context ----

TCrashContext::TCrashContext(u32 newCapacity) {
  text = static_cast<char*>(GetDefaultPtrPool()->Alloc(newCapacity));
  scratch = static_cast<char*>(GetDefaultPtrPool()->Alloc(4096));
  // Both buffers or neither: if one allocation fails the other is given back, and with text null
  // Append does nothing.
  if (!text || !scratch) {
    Release();
    return;
  }
  capacity = newCapacity;
  text[0] = 0;
  Append("ZorMain ");
}

void TCrashContext::Release() {
  GetDefaultPtrPool()->Free(text);
  GetDefaultPtrPool()->Free(scratch);
  text = scratch = nullptr;
  capacity = used = 0;
}

void TCrashContext::Append(const char* more) {
  if (!text) return;
  while (*more && used + 1 < capacity) text[used++] = *more++;
  text[used] = 0;
}

// ---- Handler ----

TErrorId CrashHandlerAddSection(TCrashSectionFn fn, void* context) {
  if (g_Report.sectionCount >= CRASH_SECTION_LIMIT) return ERR_BUFFERTOOSMALL;
  // Sections run in the order they were added, and one added twice runs twice. The context pointer
  // is kept as it is, so it must stay valid until the sections are cleared.
  g_Report.sections[g_Report.sectionCount++] = {fn, context};
  return nullptr;
}

void CrashHandlerClearSections() { g_Report.sectionCount = 0; }

TErrorId CrashHandlerInstall(const char* path, const TCrashContext* context, u32 timeoutSeconds) {
  // The settings are in place before the handler is installed, because a fault can arrive as soon
  // as it is. The path is copied and cut to its buffer, so the caller may free it; a null path
  // means no file.
  Utf8CopyTruncated(g_Report.path, path ? path : "", sizeof(g_Report.path));
  g_Report.context = context;
  return OsInstallCrashHandler(OnCrash, timeoutSeconds) ? nullptr : ERR_UNKNOWN;
}

TErrorId CrashHandlerInstallLog(TCrashLogFn fn, void* context, u32 timeoutSeconds) {
  // Drops the path and context of an earlier report installation; in this mode only the callback
  // runs.
  g_Report.path[0] = 0;
  g_Report.context = nullptr;
  g_Report.logFn = fn;
  g_Report.logContext = context;
  return OsInstallCrashHandler(OnCrashLog, timeoutSeconds) ? nullptr : ERR_UNKNOWN;
}

void CrashHandlerRemove() {
  // The handler goes first, so a fault during the clearing does not meet half-cleared settings.
  // The sections are forgotten too and must be added again before another installation.
  OsRemoveCrashHandler();
  g_Report.logFn = nullptr;
  g_Report.logContext = nullptr;
  g_Report.context = nullptr;
  CrashHandlerClearSections();
}

TErrorId CrashHandlerLoadSymbols() {
  // A position-independent program is loaded away from its link addresses, and the bias is that
  // shift between the map file's addresses and those seen at run time.
  SymSetLoadBias(OsProgramLoadBias());
  return SymLoadMapFile(g_pMapFileLocation);
}
