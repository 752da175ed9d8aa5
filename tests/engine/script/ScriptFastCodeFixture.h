#pragma once

// The VM of ScriptVmTest made again with the compiler and the natives the
// translated code's tests call (Fib on every kind of nested run, natives
// that show where they stand, save, stop, throw or bind FibR anew), and runs
// of one block sliced by budgets with translated code on and off, compared
// snapshot by snapshot.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptFastCode.h"
#include "engine/script/TScriptBlock.h"
#include "tests/engine/script/ScriptVmFixture.h"

namespace vmtest {

// Everything a slice leaves that the translated code could get wrong.
struct TSnapshot {
  u32 count = 0;
  u8 endState = 0;
  TErrorId error = nullptr;
  i32 srcLine = 0;
  u32 ip = 0;
  u32 sp = 0;
  u32 chain = 0;
  i32 pending = 0;
  u16 atomic = 0;
  i32 sleep = 0;
  Bytes stack;  // the whole raw stack
  Bytes code;   // with its executed marks
  u32 traceCount = 0;
  // The kept trace, oldest first: each line, negated where the entry names
  // another block than the one run.
  std::vector<i32> trace;
  std::vector<i32> records;  // what Record and Where saw so far
  std::vector<std::string> strs;  // what RecordStr saw so far
  TErrorId loadError = nullptr;
  // The script heap: live values, the next freed entries in the order new
  // values take them, cached string blocks (count and bytes).
  u32 heapLive = 0;
  std::vector<u32> heapFree;
  u32 cachedBlocks = 0;
  u32 cachedBytes = 0;
  Bytes saved;  // the interpreter's save after the slice, where the plan saves
  // The handle table's free lists (saved with a game): every call frame
  // takes a stack handle from the local list and gives it back at its end.
  u64 handleLists = 0;
  std::vector<u64> saveHandleLists;  // the same at each SaveHere so far
  bool operator==(const TSnapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TSnapshot& s);

// A digest of the handle table's free lists: their ends and every link a
// take or a release changed since the last reset (outside those stretches the
// links stand as the reset left them).
u64 HandleListsDigest();
// An interpreter's positions, raw stack and code (with its marks) after a slice.
void TakeState(TSnapshot& s, const CInterpreter& in, const TScriptBlock* block);
// What the runs so far left outside the interpreter: the trace (lines of
// other blocks than block negated), the probes' logs and the script heap.
void TakeEffects(TSnapshot& s, const TScriptBlock* block);

// The block Fib, FibF and FibS run (RunSide runs a copy, FibR bound to it).
extern TScriptBlock* g_FibBlock;
// HandleListsDigest at each SaveHere of a run.
extern std::vector<u64> g_SaveHandleLists;
// Fail() throws while this is set.
extern bool g_FailThrows;
// The interpreter SaveHere() saves: the one the run started on.
extern CInterpreter* g_FastSaveTarget;
// Swap() binds FibR on g_SwapVm to g_SwapBlock (nothing while g_SwapVm is null).
extern CScriptVM* g_SwapVm;
extern TScriptBlock* g_SwapBlock;

// Fib, FibF, FibS, FibR, Note, Mix, Mix4, SaveHere, Where, Leftover, Label,
// Halt, Fail, Swap, StackBytes and the probes.
i32 RegisterFastTestNatives(CScriptVM& vm);

struct TRunPlan {
  u32 budget = SCRIPT_SYNC_BUDGET;
  u32 maxInstructions = 4000;  // all slices together
  u32 saveEvery = 0;           // save and load after every n-th slice (0: never)
  u32 runs = 2;                // interpreters run one after the other on the same block
};

// The VM of ScriptVmTest, made again with the compiler and Fib.
class ScriptFastCodeTest : public ScriptVmTest {
 public:
  void SetUp() override;
  void TearDown() override;

  u16 IntCopy() const { return TypeSlot(INT, SCRIPT_SLOT_COPY); }
  u16 IntDrop() const { return TypeSlot(INT, SCRIPT_SLOT_DESTROY); }
  u16 BoolTruth() const { return TypeSlot(BOOL, SCRIPT_SLOT_TRUTH); }

  // Every instruction of block marked as run, as a block that ran before
  // comes: its fused operations are then made marked.
  static void MarkAsRun(TScriptBlock* block);

  // Compiles a script text whose first line is its signature comment.
  BlockPtr Compile(const std::string& text) const;

  // Save over one roomy buffer kept for all runs: these runs save thousands
  // of times, and a fresh zeroed buffer each time would cost most of it.
  static Bytes SaveState(const std::function<void(CVXPersistStream&)>& body);

  // The state every side of a comparison starts from: a fresh handle table,
  // the shared empty string, the heap in its canonical order with no cached
  // blocks, no probes, saved handle lists or trace.
  static void StartSide();

  // Runs a copy of block in slices with translated code on or off; one
  // snapshot per slice. args come from words (ints, "true"/"false", other
  // text for str); a result that is not OUT goes to a slot of its own.
  std::vector<TSnapshot> RunSide(const TScriptBlock* original, const std::vector<std::string>& words,
                                 const TRunPlan& plan, bool fast);

  // The same block, run with and without translated code under each plan,
  // gives the same snapshots.
  void ExpectSameRuns(const TScriptBlock* block, const std::vector<std::string>& words = {},
                      std::vector<TRunPlan> plans = {});

  // Compiled programs run alike with and without translated code, and some
  // of each is translated. A program named "fib" is what Fib() runs.
  struct TProgram {
    const char* name;
    const char* text;
    std::vector<std::string> args;
  };
  void ExpectProgramsAlike(std::span<const TProgram> programs);

  const TScriptFastCode* derivedHasFast = nullptr;
  u32 strBranches = 0;  // STR_BRANCH operations of the last translated block
  u32 strLoops = 0;     // and its STR_LOOP operations
  u32 strStores = 0;    // and its STR_STORE operations
  u32 mapBranches = 0;  // and its MAP_BRANCH operations
  u32 mapStores = 0;    // and its MAP_STORE operations
  u32 fixedSeqs = 0;    // and its SEQ operations with fixed arrays
  u32 roundsOps = 0;    // and its ROUNDS operations
  u32 lateRounds = 0;   // those of them that write the trace at the end of a run
  u32 seqTails = 0;     // those of them with a loop step run along
  u32 resultStores = 0;    // and its RESULT operations that store
  u32 resultBranches = 0;  // and those that compare and branch
  u32 resultAriths = 0;    // and those that combine it with the int below first
  u32 pushForms = 0;       // and its PUSHES operations that run as a FORM
};

}  // namespace vmtest
