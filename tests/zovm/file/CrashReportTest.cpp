/*
 * Tests the crash report in two ways: forked copies of the test program really fault, and made-up
 * fault records go straight to the report writer. A child installs the handler, adds its sections
 * and runs one fault function; the parent collects the exit status and reads the report file left
 * behind. The direct tests share one global report buffer, so they reset it, write, and read the
 * text back. Function names come from a map file beside the program, which the fixture loads
 * before any fork so that the children inherit it.
 */
#include "zovm/file/CrashReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/FileSystemFixture.h"
#include "zovm/base/ProgramThread.h"
#include "zovm/file/MapSymbols.h"
#include "zovm/os/OsCrash.h"

// Outside the anonymous namespace, so the map names it as a class member.
struct CCrashProbe {
  // Kept out of line so that it has an address of its own to look up in the map.
  [[gnu::noinline]] static int Method(int value) { return value * 3 + 1; }
};

namespace {

std::string ProgramPath() {
  char path[4096] = {};
  // readlink adds no terminator, so the length comes from its return value. A failure gives an
  // empty string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Each fault is a few instructions of its own, so the sanitizers cannot
// step in before the processor does.
[[gnu::noinline]] void FaultBySegv() {
  // Writes to address 0x10, in the unmapped lowest page; the report must name this address and say
  // that it was a write.
  asm volatile("movl $1, (%0)" : : "r"(reinterpret_cast<void*>(0x10)) : "memory");
}
[[gnu::noinline]] void FaultByIllegal() { asm volatile("ud2"); }
[[gnu::noinline]] void FaultByDivision() {
  // Divides 1 by a zeroed ecx; cltd extends eax into edx first, as idivl takes its dividend from
  // both. In C++ a division by zero is undefined and could be compiled away. Linux delivers the
  // processor's divide error as SIGFPE.
  asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" : : : "eax", "ecx", "edx");
}
[[gnu::noinline]] void FaultByAbort() { std::abort(); }

// Recursion that no optimiser turns into a loop: each frame keeps bytes that
// the caller reads after the call returns. The limit is never reached.
[[gnu::noinline]] int Recurse(int depth, int limit) {
  if (depth == limit) return 0;
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  return Recurse(depth + 1, limit) + frame[(depth * 7) % 512];
}
[[gnu::noinline]] void FaultByOverflow() {
  // Volatile hides the -1 from the compiler, which therefore cannot work out that depth, counting
  // up from 0, does not meet it.
  volatile int limit = -1;
  (void)Recurse(0, limit);
}
// A thread the program starts overflows its stack.
void FaultByThreadOverflow() {
  // A full stack cannot run a signal handler, and an alternate signal stack belongs to a single
  // thread, so the thread is started through StartProgramThread and not directly.
  std::thread thread = StartProgramThread([] { FaultByOverflow(); });
  thread.join();
}

void SectionWithText(void*) { CrashReportPrintf("custom section line\r\n"); }
void SectionThatFaults(void*) { FaultBySegv(); }
void SectionThatHangs(void*) {
  // The volatile counter keeps the loop: the compiler may assume that a loop without side effects
  // ends.
  volatile unsigned spin = 0;
  for (;;) spin = spin + 1;
}

// When exited is false the child was killed by the parent, and status describes that kill and not
// the fault.
struct TChild {
  bool exited = false;  // ended in time
  int status = 0;
  std::string report;
};

// Forks a child that installs the handler (with the sections given), then
// faults; waits for it at most a minute and reads its report.
[[gnu::noinline]] TChild RunChild(const std::string& reportPath, void (*fault)(), TCrashSectionFn first,
                                  TCrashSectionFn second, u32 timeout) {
  // Cases reuse one path, so a report left by an earlier child must not pass for this one's.
  std::remove(reportPath.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    // Static, so it does not live on the stack that some faults exhaust; the handler gets its
    // address.
    static TCrashContext context;
    context.Append("test child");
    // _exit leaves without running the destructors and exit handlers copied from the parent. 97
    // means that the setup failed, 98 that the fault function returned; both are normal exits, so
    // the callers' WIFSIGNALED check fails on them.
    if (CrashHandlerInstall(reportPath.c_str(), &context, timeout)) _exit(97);
    if (first && CrashHandlerAddSection(first, nullptr)) _exit(97);
    if (second && CrashHandlerAddSection(second, nullptr)) _exit(97);
    fault();
    _exit(98);
  }
  TChild child;
  // 600 polls 100 ms apart make the minute. WNOHANG returns at once while the child is still
  // running.
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid, &child.status, WNOHANG) == pid) {
      child.exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!child.exited) {
    // SIGKILL cannot be caught, so the blocking wait that follows ends and collects the child.
    kill(pid, SIGKILL);
    waitpid(pid, &child.status, 0);
  }
  if (FILE* file = std::fopen(reportPath.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) child.report.append(buffer, n);
    std::fclose(file);
  }
  return child;
}

class CrashReportTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    saved = g_pMapFileLocation;
    const std::string map = ProgramPath() + ".map";
    std::snprintf(g_pMapFileLocation, sizeof(g_pMapFileLocation), "%s", map.c_str());
    // The path has to be set before this call. The result is stored, not asserted, so that tests
    // which need names can check it and the others run without a map.
    symbolError = CrashHandlerLoadSymbols();
  }
  // Handler, symbols, load bias and map path are global to the process and would otherwise carry
  // over into later tests.
  void TearDown() override {
    CrashHandlerRemove();
    SymRelease();
    SymSetLoadBias(0);
    std::snprintf(g_pMapFileLocation, sizeof(g_pMapFileLocation), "%s", saved.c_str());
    FileSystemTest::TearDown();
  }
  std::string saved;
  TErrorId symbolError = nullptr;
  TempDir dir;
};

TEST_F(CrashReportTest, BuildWritesTheMapOfTheProgram) {
  ASSERT_EQ(symbolError, nullptr) << g_pMapFileLocation;
  EXPECT_GT(SymCount(), 100u);
  const u64 method = reinterpret_cast<u64>(&CCrashProbe::Method);
  char text[256] = {};
  // One byte past the start of the function must be shown as offset +0x0001 of the same symbol.
  ASSERT_EQ(SymFormat(method + 1, SymFind(method + 1), text, sizeof(text)), nullptr);
  EXPECT_NE(std::strstr(text, " CCrashProbe::Method+0x0001 (CrashReportTest.cpp.o)"), nullptr) << text;
  EXPECT_EQ(CCrashProbe::Method(2), 7);
}

TEST_F(CrashReportTest, ForcedFaultsLeaveAFullReport) {
  struct Case {
    const char* name;
    void (*fault)();
    int signal;
    // Null for abort: the signal is raised inside the C library, so the faulting function is not
    // one from this program.
    const char* function;
    const char* error;
    const char* remarks;
  };
  const Case cases[] = {
      {"segmentation fault", FaultBySegv, SIGSEGV, "FaultBySegv+0x", "Access violation",
       "Write to location 00000010"},
      {"illegal instruction", FaultByIllegal, SIGILL, "FaultByIllegal+0x", "Illegal instruction", "none"},
      {"division by zero", FaultByDivision, SIGFPE, "FaultByDivision+0x", "Integer divide by zero", "none"},
      {"abort", FaultByAbort, SIGABRT, nullptr, "Unknown exception", "abort (SIGABRT)"},
  };
  ASSERT_EQ(symbolError, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TChild child = RunChild(dir / "crash.txt", c.fault, SectionWithText, nullptr, 20);
    ASSERT_TRUE(child.exited);
    // The process ends by the signal itself: a failure status.
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
    EXPECT_EQ(WTERMSIG(child.status), c.signal);
    const std::string& r = child.report;
    // The parts are looked up one by one, so their presence is tested but not their order.
    for (const char* part : {"-- System Information\r\n", "Date:        \t", "CPU Speed:   \t", "Phys. Memory:  \t",
                             "Disk Free:     \t", "-- Exception Information\r\n", "Context:       \tZorMain test child\r\n",
                             "CS:RIP:\r\n", "Registers:\r\nRAX=", "Stack:\r\n", "Calls:\r\n",
                             " --> exception fired here.\r\n", "Modules:\r\n", "custom section line\r\n"}) {
      EXPECT_NE(r.find(part), std::string::npos) << part << "\n" << r;
    }
    EXPECT_NE(r.find(std::string("Error:         \t") + c.error + "\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find(std::string("Remarks:       \t") + c.remarks + "\r\n"), std::string::npos) << r;
    if (c.function) {
      EXPECT_NE(r.find("Module:        \ttest_zovm_file\r\n"), std::string::npos) << r;
      const size_t line = r.find("Function:      \t");
      ASSERT_NE(line, std::string::npos);
      // Cut at the line's end, so that a match further down, in the list of calls, does not count
      // for the faulting function.
      const std::string function = r.substr(line, r.find('\r', line) - line);
      EXPECT_NE(function.find(c.function), std::string::npos) << function;
      EXPECT_NE(function.find("(CrashReportTest.cpp.o)"), std::string::npos) << function;
      // The call scan finds the function that called the faulting one.
      EXPECT_NE(r.find("RunChild+0x", r.find("Calls:")), std::string::npos) << r;
    }
    // The program itself is among the modules.
    EXPECT_NE(r.find("test_zovm_file"), std::string::npos);
    EXPECT_NE(r.find(", loaded at 0x", r.find("Modules:")), std::string::npos) << r;
  }
}

TEST_F(CrashReportTest, SecondFaultInsideTheReportEndsOnlyItsSection) {
  // The first section faults while the report is being written. The error line must take its place
  // and the second section must still run, so its text has to come after that line.
  const TChild child = RunChild(dir / "crash.txt", FaultBySegv, SectionThatFaults, SectionWithText, 20);
  ASSERT_TRUE(child.exited);
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  const size_t error = child.report.find("Error writing report section!!!");
  ASSERT_NE(error, std::string::npos) << child.report;
  const size_t after = child.report.find("custom section line");
  ASSERT_NE(after, std::string::npos) << child.report;
  EXPECT_GT(after, error);
}

TEST_F(CrashReportTest, HangingReportEndsByTheAlarm) {
  // The section never returns, so the short timeout is what ends the child. SIGALRM as the final
  // signal, in place of the SIGILL of the fault, proves it.
  const TChild child = RunChild(dir / "crash.txt", FaultByIllegal, SectionThatHangs, nullptr, 1);
  ASSERT_TRUE(child.exited);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << std::hex << child.status << "\n" << child.report;
  EXPECT_EQ(WTERMSIG(child.status), SIGALRM);
  // What came before the hanging section is on disk.
  EXPECT_NE(child.report.find("Modules:\r\n"), std::string::npos) << child.report;
}

TEST_F(CrashReportTest, StackDumpStopsAtTheEndOfTheStack) {
  // Three pages, the last inaccessible: the stack "ends" 8 bytes after sp.
  const long page = sysconf(_SC_PAGESIZE);
  void* block = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  u8* bytes = static_cast<u8*>(block);
  ASSERT_EQ(mprotect(bytes + 2 * page, page, PROT_NONE), 0);
  // Eight readable bytes remain between sp and the protected page; reading a ninth would fault.
  u8* sp = bytes + 2 * page - 8;
  // The literal is split because D, E and F are hex digits and would otherwise be taken into the
  // \x01 escape.
  std::memcpy(sp, "AB\x01" "DEFGH", 8);
  TOsFault fault;
  fault.signal = SIGSEGV;
  fault.ip = 0x10;  // unreadable code bytes
  fault.sp = reinterpret_cast<u64>(sp);
  CrashReportReset();
  CrashReportException(fault, nullptr);
  const std::string r = CrashReportText();
  char line[128];
  // A dump line has room for 16 bytes at three characters each. The 8 missing ones leave 24
  // blanks, and one more separates the text column, which makes 25. The byte 01 is not printable
  // and shows as a dot.
  std::snprintf(line, sizeof(line), "%08llx: 41 42 01 44 45 46 47 48 %25sAB.DEFGH\r\n",
                static_cast<unsigned long long>(fault.sp), "");
  EXPECT_NE(r.find(line), std::string::npos) << r;
  EXPECT_NE(r.find("Context:       \tnone\r\n"), std::string::npos);
  EXPECT_NE(r.find("CS:RIP:\r\n?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? \r\n?? "), std::string::npos) << r;
  munmap(block, 3 * page);
}

// A stack overflow, on the main thread or on one the program started, leaves
// a report whose stack dump shows the frames nearest the fault.
TEST_F(CrashReportTest, StackOverflowLeavesAReportWithTheStack) {
  struct Case {
    const char* name;
    void (*fault)();
  };
  const Case cases[] = {{"main thread", FaultByOverflow}, {"started thread", FaultByThreadOverflow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TChild child = RunChild(dir / "crash.txt", c.fault, nullptr, nullptr, 20);
    ASSERT_TRUE(child.exited);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    const std::string& r = child.report;
    const size_t stack = r.find("Stack:\r\n");
    ASSERT_NE(stack, std::string::npos) << r;
    // Past an optional note, the dump's first line: an address and bytes.
    size_t line = stack + 8;
    // Stack: and its line break are 8 characters. If the next line opens with a bracket it is the
    // note about an unreadable stack pointer, and the dump starts one line further down.
    if (r.compare(line, 1, "(") == 0) line = r.find("\r\n", line) + 2;
    EXPECT_NE(r.find(": ", line), std::string::npos);
    // The colon must come before the line ends, otherwise it belongs to some later part of the
    // report.
    EXPECT_LT(r.find(": ", line), r.find("\r\n", line)) << r.substr(stack, 400);
    EXPECT_NE(r.find("Modules:\r\n"), std::string::npos) << r;
  }
}

// A stack pointer that cannot be read (a stack that overflowed into its
// guard) starts the dump at the next readable page above it.
TEST_F(CrashReportTest, StackDumpOfAnUnreadableStackPointerStartsAtTheNextPage) {
  const long page = sysconf(_SC_PAGESIZE);
  void* block = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  u8* bytes = static_cast<u8*>(block);
  ASSERT_EQ(mprotect(bytes, page, PROT_NONE), 0);
  std::memcpy(bytes + page, "AB\x01" "DEFGH", 8);
  TOsFault fault;
  fault.signal = SIGSEGV;
  fault.ip = 0x10;
  // Points to the middle of the protected page. With 4096-byte pages that is offset 2048, and the
  // dump must start at 4096, half a page higher.
  fault.sp = reinterpret_cast<u64>(bytes + page / 2);
  CrashReportReset();
  CrashReportException(fault, nullptr);
  const std::string r = CrashReportText();
  char line[128];
  std::snprintf(line, sizeof(line), "Stack:\r\n(%08llx cannot be read; from the next readable page)\r\n%08llx: 41 42 01 44 45 46 47 48 ",
                static_cast<unsigned long long>(fault.sp), static_cast<unsigned long long>(fault.sp + page / 2));
  EXPECT_NE(r.find(line), std::string::npos) << r.substr(0, 2000);
  munmap(block, 3 * page);
}

TEST_F(CrashReportTest, WithoutSymbolsTheFunctionLinesSayWhy) {
  TOsFault fault;
  fault.signal = SIGSEGV;
  // A real address inside a known function, so that the missing symbols are the sole reason for it
  // to go unnamed.
  fault.ip = reinterpret_cast<u64>(&CCrashProbe::Method) + 2;
  // Drops the symbols that SetUp loaded; with them in place the report would still find the name.
  SymRelease();
  struct Case {
    const char* location;
    const char* want;
  };
  const Case cases[] = {
      {"", "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED"},
      {"missing.map", "COULDN'T FIND OR PARSE MAP FILE"},
  };
  for (const Case& c : cases) {
    std::snprintf(g_pMapFileLocation, sizeof(g_pMapFileLocation), "%s", c.location);
    CrashReportReset();
    CrashReportException(fault, "ctx");
    const std::string r = CrashReportText();
    EXPECT_NE(r.find(std::string("Function:      \t") + c.want + "\r\n"), std::string::npos) << r;
    // The same message stands in for the list of calls, which also needs the symbols.
    EXPECT_NE(r.find(std::string("Calls:\r\n") + c.want + "\r\n"), std::string::npos) << r;
    // Registers and modules are there all the same.
    EXPECT_NE(r.find("Registers:"), std::string::npos);
    EXPECT_NE(r.find(", loaded at 0x"), std::string::npos);
  }
}

TEST(CrashReport, TextStaysInsideItsBuffer) {
  CrashReportReset();
  const std::string chunk(1000, 'z');
  // 100,000 characters are offered in total. What does not fit is cut off, and the last byte of
  // the buffer stays reserved for the terminator.
  for (int i = 0; i < 100; ++i) CrashReportPrintf("%s", chunk.c_str());
  EXPECT_EQ(CrashReportLength(), CRASH_REPORT_SIZE - 1);
  EXPECT_EQ(std::strlen(CrashReportText()), CRASH_REPORT_SIZE - 1);
  CrashReportReset();
  EXPECT_EQ(CrashReportLength(), 0u);
}

TEST(CrashReport, NamesProcessors) {
  struct Case {
    const char* vendor;
    u32 family, model, features;
    const char* vendorName;
    const char* modelName;
  };
  // The vendor is matched without regard to case, as the lower-case row shows. A known vendor with
  // an unlisted model still gets its name, whereas an unknown vendor gets an empty model name.
  const Case cases[] = {
      {"AuthenticAMD", 5, 8, 0, "AMD", "K6-2 (Model 8)"},
      {"AuthenticAMD", 6, 1, 0, "AMD", "K7 (Model 1)"},
      {"AuthenticAMD", 15, 1, 0, "AMD", "unknown family and model"},
      {"CyrixInstead", 5, 4, 0, "Cyrix", "MediaGX MMX Enhaced (Model 4)"},
      {"GenuineIntel", 6, 1, 1u << 25, "Intel", "Pentium Pro"},
      {"GenuineIntel", 6, 7, 1u << 25, "Intel", "Pentium III (Model 7)"},
      {"GenuineIntel", 5, 2, 0, "Intel", "Pentium (Model 2)"},
      {"GenuineIntel", 6, 3, 0, "Intel", "Pentium II (Model 3)"},
      {"genuineintel", 4, 3, 0, "Intel", "unknown family and model"},
      {"SomeoneElse!", 6, 1, 0, "Unknown processor", ""},
  };
  for (const Case& c : cases) {
    TCpuInfo info;
    std::memcpy(info.vendor, c.vendor, 12);
    // Family sits from bit 8 and model from bit 4, so family 6, model 7 becomes 0x670.
    info.signature = c.family << 8 | c.model << 4;
    info.features = c.features;
    EXPECT_STREQ(CpuVendorName(info), c.vendorName) << c.vendor;
    EXPECT_STREQ(CpuModelName(info), c.modelName) << c.vendor << " " << c.family << "/" << c.model;
  }
  TCpuInfo here;
  CpuIdentify(here);
  // The processor running the test can be anything, so the checks ask for no more than nonzero
  // values.
  EXPECT_GT(here.maxLeaf, 0u);
  EXPECT_GT(CpuSpeedMHz(20), 0u);
}

TEST(CrashReport, ContextTextStartsWithTheProgramWord) {
  TCrashContext context(16);
  EXPECT_STREQ(context.GetText(), "ZorMain ");
  context.Append("abcdefghij");
  // The 16 bytes include the terminator: 8 go to the program word and its space, which leaves 7 of
  // the 10 letters.
  EXPECT_STREQ(context.GetText(), "ZorMain abcdefg");
  EXPECT_NE(context.GetScratch(), nullptr);
  context.Release();
  EXPECT_EQ(context.GetText(), nullptr);
}

}  // namespace
