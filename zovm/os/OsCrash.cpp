/*
 * Turns a fatal signal into one report and then ends the process, normally by that same signal.
 * OsInstallCrashHandler prepares a pipe, an alternate stack, the zone offset and the load bias
 * ahead of time. OnSignal claims the report for its thread, fills a TOsFault and calls the
 * installed function, which can look at a damaged process through OsGuardedCall, OsSafeRead and
 * OsForEachMapping. Handler, guard and pipe share g_Crash. The rest are largely thin layers over
 * system calls for files, times and system figures.
 */
#include "zovm/os/OsCrash.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr u32 SIGNAL_COUNT = sizeof(SIGNALS) / sizeof(SIGNALS[0]);
constexpr u32 ALT_STACK_SIZE = OS_ALT_STACK_SIZE;

// The installed handler's state: a named singleton of this layer, set by
// OsInstallCrashHandler.
struct TCrashState {
  TOsCrashFn fn = nullptr;
  u32 timeout = 10;
  // Entry i holds the earlier action of SIGNALS[i]; install and remove walk both arrays by the
  // same index.
  struct sigaction previous[SIGNAL_COUNT] = {};
  bool installed = false;
  void* altStack = nullptr;
  int probe[2] = {-1, -1};  // a pipe: writing from an address tells whether it reads
  // The handler does not give this back, since it never returns to the faulting code; a new
  // install sets it to 0.
  std::atomic<long> owner{0};  // the thread reporting, 0 when none
  // A valid jump target only while guarded is nonzero.
  sigjmp_buf guard;
  volatile sig_atomic_t guarded = 0;
  i64 localOffset = 0;
  u64 loadBias = 0;
};
TCrashState g_Crash;

long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

long RawRead(int fd, void* buffer, unsigned long n) { return syscall(SYS_read, fd, buffer, n); }
long RawWrite(int fd, const void* buffer, unsigned long n) { return syscall(SYS_write, fd, buffer, n); }

// Restores the default action and unblocks the signal before raising it, so the parent sees a
// death by that signal. Should raise return, the exit status follows the shell's custom: SIGSEGV,
// 11 on Linux, gives 139.
void EndBySignal(int sig) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void FillFault(TOsFault& fault, int sig, const siginfo_t* info, const void* context) {
  fault.signal = sig;
  fault.code = info ? info->si_code : 0;
  fault.address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  // Without a context only the signal, its code and the address are filled in.
  if (!uc) return;
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  fault.ip = static_cast<u64>(g[REG_RIP]);
  fault.sp = static_cast<u64>(g[REG_RSP]);
  fault.bp = static_cast<u64>(g[REG_RBP]);
  fault.flags = static_cast<u64>(g[REG_EFL]);
  fault.ax = static_cast<u64>(g[REG_RAX]);
  fault.bx = static_cast<u64>(g[REG_RBX]);
  fault.cx = static_cast<u64>(g[REG_RCX]);
  fault.dx = static_cast<u64>(g[REG_RDX]);
  fault.si = static_cast<u64>(g[REG_RSI]);
  fault.di = static_cast<u64>(g[REG_RDI]);
  const int high[8] = {REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 8; ++i) fault.r[i] = static_cast<u64>(g[high[i]]);
  // The page-fault error code: bit 1 set for a write.
  fault.write = sig == SIGSEGV && (g[REG_ERR] & 2) != 0;
  // The selectors are packed as 16-bit fields, cs lowest, then gs, then fs: 0x500060033 gives cs
  // 0x33, gs 6 and fs 5.
  const u64 segments = static_cast<u64>(g[REG_CSGSFS]);
  fault.cs = static_cast<u16>(segments);
  fault.gs = static_cast<u16>(segments >> 16);
  fault.fs = static_cast<u16>(segments >> 32);
  u16 selector = 0;
  // ss, ds and es are read from the processor while the handler runs, not from the saved context.
  asm volatile("mov %%ss, %0" : "=r"(selector));
  fault.ss = selector;
  asm volatile("mov %%ds, %0" : "=r"(selector));
  fault.ds = selector;
  asm volatile("mov %%es, %0" : "=r"(selector));
  fault.es = selector;
#elif defined(__aarch64__)
  fault.ip = uc->uc_mcontext.pc;
  fault.sp = uc->uc_mcontext.sp;
  fault.bp = uc->uc_mcontext.regs[29];
#endif
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  const long self = ThreadId();
  long expected = 0;
  // Only the first thread gets past this. On failure expected holds the owner's id, which tells a
  // fault nested in the report from one in another thread.
  if (!g_Crash.owner.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // A fault inside the report: a guarded call ends, anything else ends
      // the process at once.
      if (g_Crash.guarded) siglongjmp(g_Crash.guard, sig);
      _exit(128 + sig);
    }
    // Another thread is reporting: wait for it to end the process.
    for (;;) pause();
  }
  // A report that hangs (a lock held by the faulting code) ends by the alarm.
  struct sigaction alarmAction = {};
  // A SIGALRM handler set by the program could swallow the timeout, so the default action, which
  // ends the process, is put back.
  alarmAction.sa_handler = SIG_DFL;
  sigemptyset(&alarmAction.sa_mask);
  sigaction(SIGALRM, &alarmAction, nullptr);
  alarm(g_Crash.timeout);
  // Faults inside the report must reach this handler again (to end guarded
  // calls): unblock every crash signal.
  sigset_t set;
  sigemptyset(&set);
  for (int s : SIGNALS) sigaddset(&set, s);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  TOsFault fault;
  FillFault(fault, sig, info, context);
  if (g_Crash.fn) g_Crash.fn(fault);
  // Reached when fn returns. Returning to the faulting instruction instead would usually just
  // fault again.
  EndBySignal(sig);
}

int FindProgramBias(dl_phdr_info* info, size_t, void* data) {
  // The first object listed is the program itself.
  *static_cast<u64*>(data) = info->dlpi_addr;
  // A nonzero answer ends the walk after this first object. The bias is 0 for a program linked at
  // a fixed address.
  return 1;
}

// Moves p past the lowercase hex digits and leaves it on the first other character for the caller
// to test. "1f-" gives 31 and stops at the dash; no digits give 0.
u64 ParseHex(const char*& p) {
  u64 value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value << 4 | static_cast<u64>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value << 4 | static_cast<u64>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
bool ParseMapping(const char* line, TOsMapping& mapping) {
  const char* p = line;
  mapping.start = ParseHex(p);
  if (*p++ != '-') return false;
  mapping.end = ParseHex(p);
  if (*p++ != ' ') return false;
  // The tests run from left to right, so a line that ends early is not read past its zero. In
  // "r-xp" the third character marks the mapping executable.
  mapping.executable = p[0] && p[1] && p[2] == 'x';
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  mapping.offset = ParseHex(p);
  for (int field = 0; field < 2; ++field) {  // device, inode
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  u32 n = 0;
  while (*p && n + 1 < sizeof(mapping.path)) mapping.path[n++] = *p++;
  // A path too long for the field is cut, spaces inside it are kept, and a mapping without a name
  // gets an empty path.
  mapping.path[n] = 0;
  return true;
}

// The size must be at least 1, because the closing zero is written in every case. With size 4,
// "Linux" becomes "Lin".
void CopyText(char* target, u32 size, const char* source) {
  u32 n = 0;
  while (source[n] && n + 1 < size) {
    target[n] = source[n];
    ++n;
  }
  target[n] = 0;
}

}  // namespace

bool OsInstallCrashHandler(TOsCrashFn fn, u32 timeoutSeconds) {
  // Must come first: a second install would otherwise save OnSignal as the previous action, and
  // the old pipe's descriptors would be overwritten while open.
  OsRemoveCrashHandler();
  // Non-blocking, so that draining an empty pipe in OsSafeRead returns at once instead of hanging
  // the report.
  if (pipe2(g_Crash.probe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (!g_Crash.altStack) {
    // A mapping of its own, kept for the process's life: a sanitizer runtime
    // that unmaps "its" alternate stack at exit then takes nothing of the heap.
    void* stackMemory = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stackMemory == MAP_FAILED) return false;
    g_Crash.altStack = stackMemory;
  }
  stack_t stack = {};
  stack.ss_sp = g_Crash.altStack;
  stack.ss_size = ALT_STACK_SIZE;
  if (sigaltstack(&stack, nullptr) != 0) return false;
  g_Crash.fn = fn;
  // alarm(0) cancels an alarm rather than setting one, so a timeout of 0 becomes 1 second.
  g_Crash.timeout = timeoutSeconds ? timeoutSeconds : 1;
  g_Crash.owner = 0;
  // The zone and the program's place are read now: not in the handler.
  const time_t now = time(nullptr);
  struct tm local = {};
  // Seconds east of UTC: 3600 for a zone one hour ahead, 0 when the conversion fails.
  g_Crash.localOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  dl_iterate_phdr(FindProgramBias, &g_Crash.loadBias);
  struct sigaction action = {};
  action.sa_sigaction = OnSignal;
  // SA_ONSTACK lets an overflowed stack still be reported. SA_NODEFER leaves the signal unblocked
  // during its own handler, which nested faults in guarded calls depend on.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (u32 i = 0; i < SIGNAL_COUNT; ++i) sigaction(SIGNALS[i], &action, &g_Crash.previous[i]);
  g_Crash.installed = true;
  return true;
}

// An alternate stack belongs to one thread, so each thread that wants one calls this itself and
// later passes the record to OsRemoveThreadStack on the same thread. The stack that was set before
// is remembered in the record.
TOsThreadStack OsInstallThreadStack() {
  TOsThreadStack made;
  // A mapping of its own, as the installing thread's: nothing of the heap
  // that a sanitizer runtime might unmap as "its" stack.
  void* memory = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return made;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = ALT_STACK_SIZE;
  stack_t previous = {};
  if (sigaltstack(&stack, &previous) != 0) {
    munmap(memory, ALT_STACK_SIZE);
    return made;
  }
  made.memory = memory;
  made.previous = previous.ss_sp;
  made.previousSize = previous.ss_size;
  made.previousFlags = previous.ss_flags;
  return made;
}

void OsRemoveThreadStack(TOsThreadStack& made) {
  if (!made.memory) return;
  stack_t previous = {};
  previous.ss_sp = made.previous;
  previous.ss_size = static_cast<size_t>(made.previousSize);
  // The old flags may also hold SS_ONSTACK, which describes a state and is not a setting, so only
  // SS_DISABLE is kept.
  previous.ss_flags = made.previousFlags & SS_DISABLE;
  // An enabled stack needs an address; without one the alternate stack is turned off instead.
  if (!(previous.ss_flags & SS_DISABLE) && !previous.ss_sp) previous.ss_flags = SS_DISABLE;
  // The stack stays mapped when it cannot be left: a signal may still use it.
  if (sigaltstack(&previous, nullptr) != 0) return;
  munmap(made.memory, ALT_STACK_SIZE);
  made = TOsThreadStack();
}

void OsRemoveCrashHandler() {
  if (g_Crash.installed) {
    for (u32 i = 0; i < SIGNAL_COUNT; ++i) sigaction(SIGNALS[i], &g_Crash.previous[i], nullptr);
    g_Crash.installed = false;
  }
  for (int& fd : g_Crash.probe) {
    if (fd >= 0) close(fd);
    // Marks the descriptor as closed, so a second removal does not close a reused number and
    // OsSafeRead knows to open a new pipe.
    fd = -1;
  }
  g_Crash.fn = nullptr;
}

// Answers 0 when fn finishes and the signal's number when a fault cut it short. The jump does not
// unwind, so fn must not count on destructors or on locks being released after a fault.
i32 OsGuardedCall(void (*fn)(void* context), void* context) {
  // Only the reporting thread jumps back here; elsewhere a fault is a crash.
  if (g_Crash.owner.load() != ThreadId()) {
    fn(context);
    return 0;
  }
  const sig_atomic_t outer = g_Crash.guarded;
  sigjmp_buf saved;
  // Saving the outer call's jump target lets guarded calls nest: once the inner one ends, a later
  // fault lands in the outer one again.
  __builtin_memcpy(&saved, &g_Crash.guard, sizeof(saved));
  // Returns 0 at first and a second time, with the signal's number, when OnSignal jumps here. The
  // argument 1 has the signal mask saved and put back by the jump.
  const int sig = sigsetjmp(g_Crash.guard, 1);
  if (sig == 0) {
    g_Crash.guarded = 1;
    fn(context);
  }
  g_Crash.guarded = outer;
  __builtin_memcpy(&g_Crash.guard, &saved, sizeof(saved));
  return sig;
}

u32 OsSafeRead(void* target, u64 address, u32 n) {
  // The bytes pass through a pipe: the kernel answers EFAULT for an address
  // that does not read, where a plain load would fault. Raw system calls keep
  // sanitizer interceptors from checking the (foreign) bytes.
  u8* out = static_cast<u8*>(target);
  u32 done = 0;
  if (g_Crash.probe[0] < 0 && pipe2(g_Crash.probe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  char drain[256];
  // Bytes left from an earlier read that broke off would be taken for the new ones, so the pipe is
  // emptied first.
  while (RawRead(g_Crash.probe[0], drain, sizeof(drain)) > 0) {
  }
  while (done < n) {
    const u64 at = address + done;
    // Pieces end at page edges, since readability changes from page to page. Reading 32 bytes at
    // 0x1ff0 takes 16 and then 16; if the page at 0x2000 does not read, the answer is 16.
    u32 piece = 4096 - static_cast<u32>(at & 4095);
    if (piece > n - done) piece = n - done;
    const long written = RawWrite(g_Crash.probe[1], reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), piece);
    if (written <= 0) break;
    const long got = RawRead(g_Crash.probe[0], out + done, static_cast<unsigned long>(written));
    if (got <= 0) break;
    done += static_cast<u32>(got);
    if (got < piece) break;
  }
  return done;
}

// Works from a fixed buffer on the stack, without the heap, and carries an unfinished line over to
// the next read. A false from fn ends the walk. The mapping passed to it is reused, so fn copies
// what it wants to keep.
void OsForEachMapping(bool (*fn)(const TOsMapping& mapping, void* context), void* context) {
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return;
  char buffer[4096 + 512];
  // One byte is held back for the zero that ends a last line without a newline.
  constexpr u32 CAPACITY = sizeof(buffer) - 1;
  u32 filled = 0;
  bool atEnd = false;
  TOsMapping mapping;
  for (;;) {
    if (!atEnd) {
      const long got = RawRead(fd, buffer + filled, CAPACITY - filled);
      if (got <= 0) {
        atEnd = true;
      } else {
        filled += static_cast<u32>(got);
      }
    }
    u32 start = 0;
    for (u32 i = 0; i < filled; ++i) {
      if (buffer[i] != '\n') continue;
      buffer[i] = 0;
      mapping = TOsMapping();
      if (ParseMapping(buffer + start, mapping) && !fn(mapping, context)) {
        close(fd);
        return;
      }
      start = i + 1;
    }
    if (atEnd) {
      buffer[filled] = 0;
      mapping = TOsMapping();
      if (start < filled && ParseMapping(buffer + start, mapping)) fn(mapping, context);
      break;
    }
    if (start == 0 && filled == CAPACITY) start = filled;  // an overlong line is dropped
    // Moves the unfinished line to the front so the next read appends to it. With start 4000 and
    // filled 4100, 100 bytes move and filled becomes 100.
    for (u32 i = start; i < filled; ++i) buffer[i - start] = buffer[i];
    filled -= start;
  }
  close(fd);
}

void OsGetSystemFigures(TOsSystemFigures& figures) {
  struct utsname names = {};
  if (uname(&names) == 0) {
    CopyText(figures.system, sizeof(figures.system), names.sysname);
    CopyText(figures.release, sizeof(figures.release), names.release);
    CopyText(figures.version, sizeof(figures.version), names.version);
    CopyText(figures.machine, sizeof(figures.machine), names.machine);
  }
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  figures.processors = processors > 0 ? static_cast<u32>(processors) : 0;
  struct sysinfo info = {};
  if (sysinfo(&info) == 0) {
    // The memory figures count units of mem_unit bytes; a unit of 0 is taken as single bytes.
    const u64 unit = info.mem_unit ? info.mem_unit : 1;
    figures.totalMemory = info.totalram * unit;
    figures.freeMemory = info.freeram * unit;
    figures.totalSwap = info.totalswap * unit;
    figures.freeSwap = info.freeswap * unit;
  }
  struct statfs disk = {};
  // f_bavail counts the blocks open to unprivileged users, which can be fewer than all free
  // blocks.
  if (statfs("/", &disk) == 0) figures.diskFree = static_cast<u64>(disk.f_bavail) * static_cast<u64>(disk.f_bsize);
}

bool OsCpuId(u32 leaf, u32 regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
  return true;
#else
  return false;
#endif
}

// Only the difference of two readings is useful, and its unit depends on the platform: processor
// ticks on x86, nanoseconds elsewhere.
u64 OsReadTimeStamp() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec) * 1000000000u + static_cast<u64>(now.tv_nsec);
#endif
}

i32 OsRawCreate(const char* path) {
  return static_cast<i32>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

// One write may take only part of the data, so the loop goes on with the rest and repeats an
// interrupted call. After a false answer part of the data may already be written.
bool OsRawWrite(i32 fd, const void* data, u32 n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const long written = RawWrite(fd, p, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    n -= static_cast<u32>(written);
  }
  return true;
}

void OsRawClose(i32 fd) {
  if (fd >= 0) close(fd);
}

i32 OsRawOpenRead(const char* path) {
  return static_cast<i32>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
}

// Repeats only interrupted reads. The answer may be less than n; 0 is the end of the file and a
// negative value a failure.
i64 OsRawRead(i32 fd, void* data, u32 n) {
  for (;;) {
    const long got = RawRead(fd, data, n);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

i32 OsRawMakeDir(const char* path) {
  if (syscall(SYS_mkdirat, AT_FDCWD, path, 0755) == 0) return 0;
  // 1 says that the path already exists, which need not mean that it is a directory.
  return errno == EEXIST ? 1 : -1;
}

// Skips exit handlers, static destructors and the flushing of stdio buffers.
void OsExitNow(i32 status) { _exit(status); }

i64 OsRawFileSize(const char* path) {
  struct stat info = {};
  if (stat(path, &info) != 0) return -1;
  return static_cast<i64>(info.st_size);
}

i64 OsRawTime() { return static_cast<i64>(time(nullptr)); }

// Fixed at install time and 0 before it, so a later zone change does not show.
i64 OsLocalOffset() { return g_Crash.localOffset; }

i64 OsProgramFileTime() {
  struct stat info = {};
  if (stat("/proc/self/exe", &info) != 0) return 0;
  return static_cast<i64>(info.st_mtime);
}

u64 OsProgramLoadBias() {
  // A true bias of 0 looks the same as one not read yet; the walk is then repeated at each call
  // with the same result.
  if (!g_Crash.loadBias) dl_iterate_phdr(FindProgramBias, &g_Crash.loadBias);
  return g_Crash.loadBias;
}
