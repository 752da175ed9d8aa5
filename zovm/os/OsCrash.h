#pragma once

#include "zovm/base/Types.h"

// The platform side of the crash report: the fatal-signal handler on its own
// stack, the machine state at the fault, reads of memory that may not be
// there, the process's mappings, system figures and a raw file writer.
// Everything a handler calls here is async-signal-safe: system calls only,
// no allocation, no lock.

// The machine state at a fault. Register values are those of x86-64; on
// other machines only ip, sp and bp are filled.
struct TOsFault {
  i32 signal = 0;
  i32 code = 0;             // si_code
  u64 address = 0;          // si_addr: the address that faulted
  bool write = false;       // a page fault while writing
  u64 ip = 0, sp = 0, bp = 0, flags = 0;
  u64 ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  u64 r[8] = {};            // r8..r15
  u16 cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

// The size of each alternate signal stack the handler runs on.
inline constexpr u32 OS_ALT_STACK_SIZE = 256 * 1024;

// Called once, on the faulting thread, on the handler's stack.
using TOsCrashFn = void (*)(const TOsFault& fault);

// Installs fn for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack of the calling thread. After fn returns, or when the
// handler itself faults outside a guarded call, the process ends by the
// signal's default action (a failure status). A fault on another thread
// while one is being reported waits for that report; an alarm of
// timeoutSeconds ends a report that hangs. False when the stack or the
// memory-probe pipe cannot be had.
bool OsInstallCrashHandler(TOsCrashFn fn, u32 timeoutSeconds);
// Restores the previous handlers.
void OsRemoveCrashHandler();

// The alternate signal stack of a thread other than the installing one: the
// handler runs on the faulting thread's alternate stack, and a thread without
// one that overflows its stack dies without a report. Install gives the
// calling thread a stack of its own (remembering the one it had); Remove,
// on the same thread, restores that one and frees the stack.
struct TOsThreadStack {
  void* memory = nullptr;  // null: none could be made
  void* previous = nullptr;
  u64 previousSize = 0;
  i32 previousFlags = 0;
};
TOsThreadStack OsInstallThreadStack();
void OsRemoveThreadStack(TOsThreadStack& stack);

// Runs fn (context); a fault inside it ends fn at once. Answers 0, or the
// signal of the fault. Outside the crash handler it simply calls fn.
i32 OsGuardedCall(void (*fn)(void* context), void* context);

// Copies up to n bytes from the address, stopping at the first byte that
// cannot be read; answers the count copied. Never faults.
u32 OsSafeRead(void* target, u64 address, u32 n);

// One mapping of the process (a line of /proc/self/maps).
struct TOsMapping {
  u64 start = 0;
  u64 end = 0;
  u64 offset = 0;
  bool executable = false;
  char path[256] = {};
};
// Calls fn for each mapping in address order until it answers false.
void OsForEachMapping(bool (*fn)(const TOsMapping& mapping, void* context), void* context);

// System figures for the report.
struct TOsSystemFigures {
  char system[65] = {};   // kernel name
  char release[65] = {};  // kernel release
  char version[65] = {};  // kernel version text
  char machine[65] = {};
  u32 processors = 0;
  u64 totalMemory = 0, freeMemory = 0, totalSwap = 0, freeSwap = 0;
  u64 diskFree = 0;       // bytes free on the root file system
};
void OsGetSystemFigures(TOsSystemFigures& figures);

// CPUID leaf into regs (eax, ebx, ecx, edx); false without CPUID.
bool OsCpuId(u32 leaf, u32 regs[4]);
// The processor's time-stamp counter (nanoseconds where there is none).
u64 OsReadTimeStamp();

// Raw file writing for the handler: -1 on failure.
i32 OsRawCreate(const char* path);
bool OsRawWrite(i32 fd, const void* data, u32 n);
void OsRawClose(i32 fd);
// Opens an existing file for reading: -1 on failure.
i32 OsRawOpenRead(const char* path);
// Reads up to n bytes: the count read, 0 at the end, -1 on failure.
i64 OsRawRead(i32 fd, void* data, u32 n);
// Creates a folder (mode 0755): 0, or 1 when it exists already, -1 on failure.
i32 OsRawMakeDir(const char* path);
// Ends the process at once with the status, running nothing of its own.
[[noreturn]] void OsExitNow(i32 status);
// The size of a file in bytes, -1 when it cannot be read.
i64 OsRawFileSize(const char* path);
// Calendar seconds now, and the local offset from UTC in seconds as it was
// when the handler was installed (the zone is not read in the handler).
i64 OsRawTime();
i64 OsLocalOffset();
// The modification time of the running program's file, 0 when unknown.
i64 OsProgramFileTime();
// The difference between the running program's addresses and its file's.
u64 OsProgramLoadBias();
