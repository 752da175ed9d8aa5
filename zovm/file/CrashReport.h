#pragma once

#include "zovm/base/CObject.h"
#include "zovm/os/OsCrash.h"  // TOsFault, the machine state a crash log reads

// The crash report: a 64 KB text that grows by formatted appends, its
// system-information and exception blocks, and the fatal-signal handler
// that writes it into a file. Everything the handler runs formats into the
// preallocated text and writes with raw system calls: no allocation, no
// lock, no stdio.

inline constexpr u32 CRASH_REPORT_SIZE = 65536;

// The write position goes back to the start; the text becomes empty.
void CrashReportReset();
// Appends formatted text (SafeFormat's conversions); what does not fit the
// 64 KB is cut, and the text stays terminated.
void CrashReportPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* CrashReportText();
u32 CrashReportLength();
// Appends the "System Information" block.
void CrashReportSystemInfo();
// Appends the "Exception Information" block of the fault, with the context
// text (or "none"). Function names come from the symbols loaded before
// (MapSymbols); without them the lines that need them carry the reason.
void CrashReportException(const TOsFault& fault, const char* context);
// Appends one module line for the image at base (nothing unless it starts
// with the ELF magic): path, base and the file's size.
void CrashReportModule(u64 base, const char* path);
// Creates the file (replacing an old one) and writes the whole text; the
// open's failure as OPENFAIL, a short write as WRITEFAIL.
[[nodiscard]] TErrorId CrashReportWrite(const char* path);

// What a crash log may call besides the report, all async-signal-safe.
// Creates the file (replacing an old one) with n bytes: OPENFAIL, WRITEFAIL.
[[nodiscard]] TErrorId CrashWriteFile(const char* path, const void* data, u32 n);
// Copies a file (the target created or replaced) through a buffer of the
// report's own: OPENFAIL for either file, READFAIL, WRITEFAIL.
[[nodiscard]] TErrorId CrashCopyFile(const char* from, const char* to);
// Creates a folder: null also when it exists already; else PATHNOTFOUND.
[[nodiscard]] TErrorId CrashMakeDir(const char* path);
// Runs fn (context) under its own guard: a fault inside the crash log's
// handler ends fn at once and answers the signal; 0 when fn returned.
// Outside the handler it simply calls fn.
i32 CrashGuardedCall(void (*fn)(void* context), void* context);
// Ends the process at once with the status.
[[noreturn]] void CrashExitProcess(i32 status);

// The processor's identification.
struct TCpuInfo {
  char modelText[64] = {};  // CpuModelName formats here
  u32 maxLeaf = 0;
  char vendor[13] = {};
  u32 signature = 0;  // stepping 0-3, model 4-7, family 8-11
  u32 features = 0;   // leaf 1 EDX; bit 31 from extended leaf 0x80000001
  u32 leaf2[4] = {};
};
void CpuIdentify(TCpuInfo& info);
// "AMD", "Cyrix", "Intel" or "Unknown processor".
const char* CpuVendorName(const TCpuInfo& info);
// The model by vendor, family and model; "" for another vendor.
const char* CpuModelName(TCpuInfo& info);
// Time-stamp counter ticks over sampleMs milliseconds, in MHz (the default
// of a second as the system always measured; the crash report samples less).
u32 CpuSpeedMHz(u32 sampleMs = 1000);

// The context text the start-up prepares for the handler: a 64 KB text,
// starting "ZorMain ", and a 4 KB scratch block from the default pool.
class TCrashContext {
 public:
  explicit TCrashContext(u32 capacity = 65536);
  ~TCrashContext() { Release(); }
  TCrashContext(const TCrashContext&) = delete;
  TCrashContext& operator=(const TCrashContext&) = delete;

  void Release();
  // Appends what fits.
  void Append(const char* text);
  const char* GetText() const { return text; }
  u32 GetUsed() const { return used; }
  char* GetScratch() const { return scratch; }

 private:
  char* text = nullptr;
  char* scratch = nullptr;
  u32 capacity = 0;
  u32 used = 0;
};

// A piece the handler appends after the exception block (the last script
// lines, the state of game services). Each runs under its own guard: a fault
// inside ends that piece with a note and the report goes on. Only
// async-signal-safe work, appending through CrashReportPrintf.
using TCrashSectionFn = void (*)(void* context);
inline constexpr u32 CRASH_SECTION_LIMIT = 8;
// BUFFERTOOSMALL past the limit.
[[nodiscard]] TErrorId CrashHandlerAddSection(TCrashSectionFn fn, void* context);
void CrashHandlerClearSections();

// Installs the fatal-signal handler that writes the report to path (cut at
// 511 characters): the system information, the exception block with
// context's text, then the sections; the file is written after each block,
// so a report that dies later keeps what came before. Afterwards the process
// ends with the signal's default action. The symbols should be loaded and
// their load bias set before (CrashHandlerLoadSymbols). ERR_UNKNOWN when the
// platform refuses the handler.
[[nodiscard]] TErrorId CrashHandlerInstall(const char* path, const TCrashContext* context, u32 timeoutSeconds = 10);
// Installs the program's own crash log in place of that report: fn runs once
// with the fault (on the faulting thread, on the handler's stack); when it
// returns, the fault is passed on: the process ends by the signal's default
// action. fn ends the process itself to end it otherwise. A fault inside fn
// outside a guarded call ends the process at once. ERR_UNKNOWN when the
// platform refuses the handler.
using TCrashLogFn = void (*)(const TOsFault& fault, void* context);
[[nodiscard]] TErrorId CrashHandlerInstallLog(TCrashLogFn fn, void* context, u32 timeoutSeconds = 10);
void CrashHandlerRemove();
// The threads the program starts get their alternate signal stacks from
// StartProgramThread (zovm/base/ProgramThread.h).

// Loads the symbols of g_pMapFileLocation for the running program (with its
// load bias); the loader's error word.
[[nodiscard]] TErrorId CrashHandlerLoadSymbols();
