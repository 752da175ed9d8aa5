// Calls from translated code beside the bytecode: the ints natives leave,
// script functions run in their caller's loop (their binding, arguments,
// results, depth and recursion), and budgets that end a call inside.

#include "engine/script/ScriptFastCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptDiagnostics.h"
#include "tests/engine/script/ScriptFastCodeFixture.h"

namespace vmtest {
namespace {

// The int a native leaves, stored through the reference below it ("=",
// "+=", "-=", at the end of the code) or compared with a literal or a
// variable and branched on; natives that record, stop and save between.
TEST_F(ScriptFastCodeTest, NativeResultsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"fib", "// int OUT, int n\nif (n < 2) return n;\nreturn Fib(n - 1) + Fib(n - 2);\n", {"4"}},
      {"results stored and compared",
       "// int OUT, int n\nint i, x, s;\nfor (i = 0; i < n; i += 1) {\n  x = Fib(i);\n  s += FibS(i);\n"
       "  s -= Fib(i - 1);\n  if (Fib(i) <= 3) Record(x);\n  if (FibS(i) != s) Record(s);\n"
       "  if (Fib(i) > x) Where();\n  if (i == 5) SaveHere();\n}\nx = Fib(n);\nreturn s + x;\n",
       {"9"}},
      {"result stored last", "// void, int n\nint x;\nx = Fib(n);\n", {"6"}},
      // Each operation goes on at the one after it: a run of stores, plain
      // instructions, a compare, a void native last before the end.
      {"results run on into stores, plain code and the end",
       "// void, int n\nint i, x, y, z; str t;\nfor (i = 0; i < n; i += 1) {\n  x = Fib(i);\n"
       "  y = x + 1; z = y * 2; y -= z;\n  t = t + x;\n  if (Fib(i) >= 3) z += Fib(i);\n}\nRecord(z + y);\n",
       {"8"}},
      {"stop after a stored result",
       "// int OUT, int n\nint i, x;\nwhile (i < n) { x += Fib(i); if (Fib(x) >= 8) Halt(); i += 1; }\nreturn x;\n",
       {"7"}},
  };
  ExpectProgramsAlike(cases);
  // Both forms were translated in the last program.
  EXPECT_GE(resultStores, 1u);
  EXPECT_GE(resultBranches, 1u);
}

// The int a native leaves combined with the int below it (+ - *: another
// native's result, a variable, a literal) and stored through the reference
// below both: "=", "+=", "-=", wrapping arithmetic, a target that is the
// loop's own counter, natives that stop or save between, and the same
// arithmetic where no store follows (it runs as bytecode).
TEST_F(ScriptFastCodeTest, NativeResultArithmeticRunsAlikeWithAndWithoutTranslation) {
  // What Fib and FibS run: itself a sum of two results.
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibS(n - 1) + Fib(n - 2);\n");
  ASSERT_NE(fib, nullptr);
  struct TCase {
    TProgram program;
    bool combined;  // translated with a result combined and stored
  };
  const TCase cases[] = {
      {{"sums of results", "// int OUT, int n\nif (n < 2) return n;\nreturn FibS(n - 1) + Fib(n - 2);\n", {"6"}}, true},
      {{"every operation and store",
        "// int OUT, int n\nint i, x, s;\nfor (i = 0; i < n; i += 1) {\n  x = Fib(i) * FibS(i + 1);\n"
        "  s += i - Fib(i);\n  s -= 3 * FibS(i);\n  x = 2147483647 * Fib(i + 2);\n  if (x < 0) Record(x);\n"
        "  if (i == 4) SaveHere();\n  i = i + Fib(0);\n}\nreturn s + x;\n",
        {"9"}},
       true},
      {{"not stored",
        "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) if (i + Fib(i) > 5) s += 1;\nreturn s;\n",
        {"7"}},
       false},
      {{"stop between",
        "// int OUT, int n\nint x;\nwhile (x < 100) { x = x + FibS(n); if (x > 40) Halt(); }\nreturn x;\n",
        {"6"}},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.program.name);
    BlockPtr block = Compile(c.program.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = fib.get();
    derivedHasFast = nullptr;
    ExpectSameRuns(block.get(), c.program.args);
    g_FibBlock = nullptr;
    ASSERT_NE(derivedHasFast, nullptr);
    EXPECT_EQ(resultAriths != 0, c.combined);
  }
}

// A script function called from translated code runs the block bound to it
// at the time of the call: bound again after the caller's code was
// translated, or unbound (the caller stops), it runs as the bytecode does.
TEST_F(ScriptFastCodeTest, ScriptFunctionsRunTheBlockBoundAtTheCall) {
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = FibR(n);\nRecord(s);\ns += FibR(n + 1);\nreturn s;\n");
  BlockPtr twice = Compile("// int OUT, int n\nreturn n * 2;\n");
  BlockPtr square = Compile("// int OUT, int n\nreturn n * n;\n");
  ASSERT_NE(caller, nullptr);
  ASSERT_NE(twice, nullptr);
  ASSERT_NE(square, nullptr);
  struct TStep {
    TScriptBlock* bound;
    i32 want;
    std::vector<i32> records;
    EScriptEndState end;
  };
  const TStep steps[] = {
      {twice.get(), 6 + 8, {6}, SCRIPT_FINISHED},
      {square.get(), 9 + 16, {9}, SCRIPT_FINISHED},
      {nullptr, 0, {}, SCRIPT_STOPPED},
      {twice.get(), 6 + 8, {6}, SCRIPT_FINISHED},
  };
  for (const bool fast : {false, true}) {
    const CFastCodeSwitch fastSwitch(fast);
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(fast ? "translated" : "bytecode") + ", result " + std::to_string(step.want));
      ASSERT_EQ(vm->BindScriptFunction("FibR", step.bound), nullptr);
      g_Probe = ProbeLog{};
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(3)};
      CInterpreter in(*vm, caller.get(), args);
      (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in.GetEndState(), step.end);
      EXPECT_EQ(g_Probe.ints, step.records);
      i32 result = -1;
      ASSERT_EQ(in.GetResult(&result, 4), nullptr);
      if (step.end == SCRIPT_FINISHED) {
        EXPECT_EQ(result, step.want);
      }
    }
    if (fast) {
      EXPECT_NE(ScriptBlockGetDerived(caller.get())->fast, nullptr);
    }
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// A script function bound to another block while its caller runs: the next
// call runs the new block, whether its translated code was made by an
// earlier run or not (and inside a call of the old block as well).
TEST_F(ScriptFastCodeTest, AFunctionBoundAgainDuringItsCallersRunRunsTheNewBlock) {
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = FibR(n);\nSwap();\ns = s * 100 + FibR(n);\nreturn s;\n");
  ASSERT_NE(caller, nullptr);
  struct TCase {
    const char* name;
    const char* first;    // bound when the caller starts
    bool secondRunBefore;  // the block swapped in ran (and was translated) before
    i32 want;              // for n = 3
  };
  const TCase cases[] = {
      {"swap to a new block", "return n * 2;\n", false, 6 * 100 + 9},
      {"swap to a block run before", "return n * 2;\n", true, 6 * 100 + 9},
      {"swap from inside the old block", "Swap();\nreturn FibR(n - 1) + 1;\n", true, 5 * 100 + 9},
  };
  for (const TCase& c : cases) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", translated" : ", bytecode"));
      const CFastCodeSwitch fastSwitch(fast);
      BlockPtr first = Compile(std::string("// int OUT, int n\n") + c.first);
      BlockPtr second = Compile("// int OUT, int n\nreturn n * n;\n");
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      if (c.secondRunBefore) {
        const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(1)};
        CInterpreter warm(*vm, second.get(), args);
        (void)warm.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      }
      ASSERT_EQ(vm->BindScriptFunction("FibR", first.get()), nullptr);
      g_SwapVm = &*vm;
      g_SwapBlock = second.get();
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(3)};
      CInterpreter in(*vm, caller.get(), args);
      (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
      i32 result = -1;
      ASSERT_EQ(in.GetResult(&result, 4), nullptr);
      EXPECT_EQ(result, c.want);
      g_SwapVm = nullptr;
      g_SwapBlock = nullptr;
      ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
    }
  }
}

// Script functions (FibR, Note) run alike with and without translated code
// (their native reached by a fused call or by the loop's call). The called
// script builds and releases strings, loops, records, stops itself, shows a
// native where it stands, waits in a latent call and suspends (either ends
// its synchronous run), runs an atomic section, saves the interpreter the
// run started on from inside the call, and calls deeper; the callers call
// inside loops, conditions, expressions and atomic sections, keep strs
// across the call and drop results.
const char* const LOOP_FIB =
    "// int OUT, int n\nstr s; int i, k;\ns = \"n\" + n;\nfor (i = 0; i < n; i += 1) k += i;\n"
    "if (n == 3) Halt();\nif (n == 4) { Where(); SaveHere(); }\nif (n == 2) { k = Probe(n); Suspend(); }\n"
    "[ k += 1; Where(); ]\nif (n < 2) { Record(k); return n; }\nreturn FibR(n - 1) + FibR(n - 2);\n";
TEST_F(ScriptFastCodeTest, ScriptFunctionsRunAlikeWithAndWithoutTranslation) {
  BlockPtr fib = Compile(LOOP_FIB);
  BlockPtr note = Compile("// void, int n\nRecord(n * 100);\nif (n == 2) Suspend();\nRecord(FibR(n));\n");
  ASSERT_NE(fib, nullptr);
  ASSERT_NE(note, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Note", note.get()), nullptr);
  const TProgram callers[] = {
      {"fib", LOOP_FIB, {"7"}},
      {"loop", "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) { s += FibR(i) * 2; if (FibR(i) == 1) Record(i); }\n"
               "FibR(3);\nNote(i);\nreturn s;\n", {"6"}},
      {"atomic", "// int OUT, int n\nint s;\n[ s = FibR(n) + 1; Note(2); ]\nSaveHere();\nreturn s;\n", {"5"}},
      {"strs", "// int OUT, int n, str t\nstr u; int s;\nu = t + n;\ns = FibR(n);\nu = u + s;\nRecordStr(u);\n"
               "Note(1);\nreturn s;\n", {"6", "ab"}},
      // The caller suspends right after calls whose own suspensions were
      // dropped: its slice ends with its own sleep value.
      {"suspend after", "// int OUT, int n\nint s;\ns = FibR(n);\nSuspend();\nNote(2);\nSuspend();\nreturn s + FibR(1);\n",
       {"5"}},
  };
  for (const TProgram& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = fib.get();
    ExpectSameRuns(block.get(), c.args);
    g_FibBlock = nullptr;
  }
  ASSERT_EQ(vm->BindScriptFunction("Note", nullptr), nullptr);
}

// A script function whose code starts with a store runs that store, when
// its caller's loop runs the call, only where its stack has room for the
// store's temporaries at the depth the call starts it at (result and
// parameters placed): from no room to just enough, as the native runs it.
TEST_F(ScriptFastCodeTest, CalledFunctionsStartAlikeWhateverTheirStackRoom) {
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 record = Fn("Record", {INT});
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = Mix(n, 2, 3);\nRecord(s);\nNote(n);\nreturn n;\n");
  ASSERT_NE(caller, nullptr);
  struct TCallee {
    const char* name;
    TScriptType result;
    u16 params;
  };
  // Started 16 and 4 bytes deep.
  const TCallee callees[] = {{"Mix", INT | SCRIPT_TYPE_OUT, 3}, {"Note", 0, 1}};
  for (const TCallee& callee : callees) {
    for (const u32 stackBytes : {8u, 12u, 13u, 14u, 16u, 20u, 24u, 25u, 26u, 40u}) {
      SCOPED_TRACE(std::string(callee.name) + ", stack " + std::to_string(stackBytes));
      const u32 placed = (callee.result ? 4 : 0) + 4u * callee.params;
      if (stackBytes + 1 < placed) continue;
      // The first int placed (the result, or n) = 5; Record(the last parameter).
      ScriptAsm a;
      a.PushA(0).ConsI(IntLit(), 5).DbgCall(assign).ConsA(IntCopy(), placed - 4).Call(record).End();
      a.header.resultType = callee.result;
      a.header.paramCount = callee.params;
      for (u16 k = 0; k < callee.params; ++k) a.header.paramTypes[k] = INT;
      a.header.paramBytes = placed;
      a.header.stackBytes = stackBytes;
      BlockPtr block = a.Build();
      MarkAsRun(block.get());
      ASSERT_EQ(vm->BindScriptFunction(callee.name, block.get()), nullptr);
      ExpectSameRuns(caller.get(), {"3"});
      ASSERT_EQ(vm->BindScriptFunction(callee.name, nullptr), nullptr);
    }
  }
}

// Arguments pushed before calls in the forms calls are written in (a
// variable, a literal, a variable plus or minus a literal; with and without
// a source line and the result's reference in front; one to three of them)
// and in the forms that stay instruction by instruction (a product, a
// negated literal, four arguments, a sum of two variables): script
// functions and natives called so, recursions through them that save the
// run's interpreter and show where they stand from deep inside, and sums
// that wrap. Slices stop the calls at every point and saves are taken
// between; every program's pushes before its calls are translated.
const char* const MIX =
    "// int OUT, int a, int b, int c\nif (a <= 0) { if (b == 4) { SaveHere(); Where(); } return b - c; }\n"
    "if (a == 3) return Mix(a - 1, b, c + 1) * 2;\n"
    "return Mix(a - 1, b + 1, c) + Mix(a - 2, 7, c - 2147483647) + Mix4(a, b - 3, 5, c);\n";
TEST_F(ScriptFastCodeTest, CallArgumentFormsRunAlikeWithAndWithoutTranslation) {
  BlockPtr mix = Compile(MIX);
  BlockPtr note = Compile("// void, int n\nRecord(n);\nRecord(Mix(2, n + 3, 1));\n");
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(mix, nullptr);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(fib, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Mix", mix.get()), nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Note", note.get()), nullptr);
  const TProgram callers[] = {
      {"recursion", "// int OUT, int n\nreturn Mix(n, 0, 1);\n", {"6"}},
      {"every form",
       "// int OUT, int n\nint i, x, s;\nfor (i = 0; i < n; i += 1) {\n  x = Mix(i, n, 2);\n  s += Mix(1, 2, 3);\n"
       "  Record(i + 1);\n  Record(i - 2147483647);\n  s -= Mix4(i, x, s, 4);\n  s += Mix(i * 2, -1, i);\n"
       "  s = s + Mix(i, i + i, x);\n  if (i == 3) SaveHere();\n}\nreturn s + FibR(n - 1);\n",
       {"5"}},
      {"calls as arguments",
       "// int OUT, int n\nint x;\nx = Mix(Mix4(n, 1, -2, -3), n + 1, Mix(n - 1, 1, 2));\nNote(x);\nreturn x;\n", {"4"}},
  };
  for (const TProgram& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = fib.get();
    derivedHasFast = nullptr;
    ExpectSameRuns(block.get(), c.args,
                   {{1, 20000}, {2, 20000}, {3, 20000}, {5, 20000}, {7, 20000}, {13, 40000},
                    {SCRIPT_SLICE_BUDGET, 60000}, {SCRIPT_SYNC_BUDGET, 60000}, {2, 20000, 3}, {5, 20000, 1}});
    g_FibBlock = nullptr;
    ASSERT_NE(derivedHasFast, nullptr);
    EXPECT_GT(pushForms, 0u);
  }
  // The called function's own pushes run as forms too.
  derivedHasFast = nullptr;
  (void)RunSide(mix.get(), {"3", "1", "2"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, true);
  EXPECT_GE(pushForms, 3u);
  ASSERT_EQ(vm->BindScriptFunction("Note", nullptr), nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Mix", nullptr), nullptr);
}

// The int a script function's call leaves, used right after the call
// returns in its caller's loop: stored through a reference to the caller's
// stack (the caller keeping a str below it: the chain ends above the
// stack's base), stored into an array element (not the caller's stack),
// combined with the int below, compared. Hand-made callers where what the
// store reads below the int is missing or lies in a str, or where the
// stack has room for the call but not for what the compare pushes, stop
// alike; on a stack just large enough they go on alike.
TEST_F(ScriptFastCodeTest, ScriptFunctionResultsRunAlikeWhereverTheyGo) {
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(fib, nullptr);
  BlockPtr caller = Compile(
      "// int OUT, int n\nIntArray a; str t; int s;\nt = \"k\" + n;\na[1] = FibR(n);\na[0] += FibR(n - 1);\n"
      "s = FibR(n) + FibR(2);\nif (FibR(n) < 5) s -= 1;\nif (FibR(n - 4) < 5) s -= 10;\nRecordStr(t);\n"
      "return s + a[0] + a[1];\n");
  ASSERT_NE(caller, nullptr);
  g_FibBlock = fib.get();
  {
    SCOPED_TRACE("compiled");
    ExpectSameRuns(caller.get(), {"6"});
  }
  // Calls whose arguments are a variable with a literal added or taken
  // (their pushes run straight, the second after the first call's return)
  // and sums of two calls stored (run as the return finds them), with the
  // shapes beside them that run their own ways; FibR also runs a block that
  // shows its stack after such a sum. Marked programs are translated marked
  // (a sum whose store is refused runs its instructions and would never
  // mark its operation).
  struct Program {
    const char* name;
    const char* text;
    const char* fib;
    bool marked;
  };
  const char* const fibShowing =
      "// int OUT, int n\nint r;\nif (n < 2) return n;\nr = FibR(n - 1) - FibR(n + -2);\nStackBytes();\n"
      "return r;\n";
  // Calls with arguments below, at and above the ranges the called blocks below answer.
  const char* const entryCaller =
      "// int OUT, int n\nint s;\ns = FibR(n) + FibR(n - 7);\ns = s * 100 + FibR(n - 5) + FibR(n - 4);\n"
      "return s * 100 + FibR(n - 3) + FibR(n + 1);\n";
  const Program programs[] = {
      {"sums, differences and products stored",
       "// int OUT, int n\nint s;\nint t;\nif (n < 9) s = FibR(n - 1) - FibR(n + 1);\n"
       "s = s * 10 + FibR(n - 2) * FibR(n - 3);\ns -= FibR(n - 1);\nt = FibR(n - 4) * FibR(n - 3);\n"
       "return s + t + FibR(n - 1) + FibR(n - 2);\n",
       nullptr, false},
      {"a sum through a reference into another stack", "// int, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       nullptr, true},
      {"arguments of other shapes",
       "// int OUT, int n\nint s;\ns = FibR(n) + FibR(n * 2);\ns += FibR(3) + FibR(n - 1);\nreturn s + FibR(n - 1 - 1);\n",
       nullptr, true},
      {"a called block that shows its stack", "// int OUT, int n\nreturn FibR(n - 1) + FibR(n + 1);\n", fibShowing, false},
      // Called blocks that start with a compare of n and a literal (entered
      // through a form of their own where one range of n makes it true, the
      // lone "return n" on its true way run from there), the edges of those
      // ranges reached, and the near shapes that run the shared way.
      {"n <= 1 returning n", entryCaller, "// int OUT, int n\nif (n <= 1) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       true},
      {"n < 1 returning a literal, then n == 1",
       entryCaller, "// int OUT, int n\nif (n < 1) return 0;\nif (n == 1) return 1;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       false},
      {"n > 1 leading to the calls", entryCaller,
       "// int OUT, int n\nif (n > 1) return FibR(n - 1) + FibR(n - 2);\nreturn n;\n", true},
      {"n >= -1 leading to the calls", entryCaller,
       "// int OUT, int n\nif (n >= -1) return FibR(n - 2) + FibR(n - 3);\nreturn n;\n", true},
      {"n == 3 returning n", entryCaller, "// int OUT, int n\nif (n == 3) return n;\nreturn n * 2;\n", true},
      {"n < 2147483647 returning n", entryCaller, "// int OUT, int n\nif (n < 2147483647) return n;\nreturn 5;\n", true},
      {"n <= 2147483647, always true", entryCaller, "// int OUT, int n\nif (n <= 2147483647) return n;\nreturn 5;\n",
       true},
      {"n > 2147483647, never true", entryCaller, "// int OUT, int n\nif (n > 2147483647) return n;\nreturn 5;\n", true},
      {"n != 1, two ranges", entryCaller, "// int OUT, int n\nif (n != 1) return n;\nreturn 5;\n", true},
      {"a literal compared with n", entryCaller, "// int OUT, int n\nif (2 > n) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       true},
      // The leaf's compare and return recorded together, on lines of their own.
      {"n < 2 and return n on two lines", entryCaller,
       "// int OUT, int n\nif (n < 2)\n  return n;\nreturn FibR(n - 1) + FibR(n - 2);\n", true},
      {"n + 1 returned", entryCaller, "// int OUT, int n\nif (n < 2) return n + 1;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       true},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    BlockPtr block = Compile(p.text);
    ASSERT_NE(block, nullptr);
    if (p.marked) MarkAsRun(block.get());
    BlockPtr called = p.fib ? Compile(p.fib) : nullptr;
    g_FibBlock = called ? called.get() : fib.get();
    ASSERT_NE(g_FibBlock, nullptr);
    ExpectSameRuns(block.get(), {"6"});
  }
  g_FibBlock = fib.get();
  const u16 fibR = Fn("FibR", {INT});
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 lt = Fn("<", {INT, INT});
  const u16 record = Fn("Record", {INT});
  const u16 add = Fn("+", {INT, INT});
  const u16 sub = Fn("-", {INT, INT});
  const u16 mul = Fn("*", {INT, INT});
  const u16 addTo = Fn("+=", {INT | REF, INT});
  const u16 strDrop = TypeSlot(STR, SCRIPT_SLOT_DESTROY);
  // Ints s at 0 and n at 4 (n = 7), a str at 8 when asked (the reference
  // below the sum then lies in it); if (n < 9) s = FibR(n - 1) ARITH
  // FibR(n + 2), stored with STORE: the first pushes reached from the
  // compare, the second from the first call's return. The second pushes
  // run straight on a stack of 25 bytes (27 with the str), not on one less.
  auto sum = [&](ScriptAsm& a, u16 arith, u16 store, bool withStr, u32 stackBytes) {
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.PushA(4).ConsI(IntLit(), 7).DbgCall(assign);
    if (withStr) a.ConsS(StrLit(), "ab");
    a.SrcLine(2).ConsA(IntCopy(), 4).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done);
    if (!withStr) a.SrcLine(3).PushA(0);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), 1).DbgCall(sub).Call(fibR);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), 2).DbgCall(add).Call(fibR).DbgCall(arith).DbgCall(store);
    if (store == addTo) a.Call(IntDrop());
    a.Bind(done);
    if (withStr) a.Call(strDrop);
    a.ConsA(IntCopy(), 0).Call(record).Call(IntDrop()).Call(IntDrop()).End();
    a.header.stackBytes = stackBytes;
  };
  // Ints at 0 and 4, then FibR(5) pushed 12 bytes deep, compared with 2.
  auto compare = [&](ScriptAsm& a, u32 stackBytes) {
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.ConsI(IntLit(), 5).Call(fibR).ConsI(IntLit(), 2).DbgCall(lt).JFalse(BoolTruth(), done);
    a.ConsI(IntLit(), 1).Call(record).Bind(done).Call(IntDrop()).Call(IntDrop()).End();
    a.header.stackBytes = stackBytes;
  };
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> build;
  };
  const Case cases[] = {
      {"store with nothing below the int", [&](ScriptAsm& a) {
         a.ConsI(IntLit(), 5).Call(fibR).DbgCall(assign).End();
         a.header.stackBytes = 40;
       }},
      {"store whose reference lies in a str", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).ConsS(StrLit(), "ab").ConsI(IntLit(), 5).Call(fibR);
         a.DbgCall(assign).Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      {"store past the stack", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(38).ConsI(IntLit(), 5).Call(fibR).DbgCall(assign);
         a.ConsA(IntCopy(), 0).Call(record).End();
         a.header.stackBytes = 40;
       }},
      {"store on a stack just large enough", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).ConsI(IntLit(), 5).Call(fibR).DbgCall(assign);
         a.ConsA(IntCopy(), 0).Call(record).End();
         a.header.stackBytes = 13;
       }},
      {"compare without room for its operand", [&](ScriptAsm& a) { compare(a, 11); }},
      {"compare with room for its operand", [&](ScriptAsm& a) { compare(a, 15); }},
      {"sum stored", [&](ScriptAsm& a) { sum(a, add, assign, false, 40); }},
      {"difference stored", [&](ScriptAsm& a) { sum(a, sub, assign, false, 40); }},
      {"product stored on a stack just large enough", [&](ScriptAsm& a) { sum(a, mul, assign, false, 25); }},
      {"sum stored on a stack one byte short", [&](ScriptAsm& a) { sum(a, add, assign, false, 24); }},
      {"sum added to its target", [&](ScriptAsm& a) { sum(a, add, addTo, false, 40); }},
      {"sum stored through a reference that lies in a str", [&](ScriptAsm& a) { sum(a, add, assign, true, 40); }},
      {"pushes over a str on a stack just large enough", [&](ScriptAsm& a) { sum(a, add, assign, true, 27); }},
      {"pushes over a str on a stack one byte short", [&](ScriptAsm& a) { sum(a, add, assign, true, 26); }},
      // After a call's return, pushes of a plain variable and of a literal:
      // s = 3, bytes above dirtied first, then s = FibR(n - 1) + FibR(n) + FibR(6).
      {"pushes after a call of a plain variable and of a literal", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(4).ConsI(IntLit(), 7).DbgCall(assign).PushA(0).ConsI(IntLit(), 3).DbgCall(assign);
         for (u32 k = 0; k < 5; ++k) a.ConsI(IntLit(), 0x01020304);
         for (u32 k = 0; k < 5; ++k) a.Call(IntDrop());
         a.SrcLine(2).PushA(0).ConsA(IntCopy(), 4).ConsI(IntLit(), 1).DbgCall(sub).Call(fibR);
         a.SrcLine(3).ConsA(IntCopy(), 4).Call(fibR).SrcLine(4).ConsI(IntLit(), 6).Call(fibR);
         a.DbgCall(add).DbgCall(add).DbgCall(assign).ConsA(IntCopy(), 0).Call(record).Call(IntDrop()).Call(IntDrop()).End();
         a.header.stackBytes = 40;
       }},
      {"pushes of a plain variable and a literal", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(4).ConsI(IntLit(), 7).DbgCall(assign);
         a.SrcLine(2).PushA(0).ConsA(IntCopy(), 4).Call(fibR).ConsI(IntLit(), 6).Call(fibR).DbgCall(add).DbgCall(assign);
         a.ConsA(IntCopy(), 0).Call(record).Call(IntDrop()).Call(IntDrop()).End();
         a.header.stackBytes = 40;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    c.build(a);
    BlockPtr block = a.Build();
    MarkAsRun(block.get());
    g_FibBlock = fib.get();
    ExpectSameRuns(block.get());
  }
  g_FibBlock = nullptr;
}

// A called block that starts with a compare of n and a literal takes the
// forms of its entry compare (the lone "return n" on its true way, the
// straight pushes on its false way) whichever of the compare, the return and
// the calls have a line (a compiled block has all three) and whichever
// variable the first call's argument reads: the trace gets the lines the
// instructions record, the calls the arguments they push.
TEST_F(ScriptFastCodeTest, EntryComparesRunAlikeWhicheverOfTheirWaysHaveLines) {
  BlockPtr compiled = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(compiled, nullptr);
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = FibR(n) + FibR(n - 7);\nreturn s * 100 + FibR(n - 5);\n");
  ASSERT_NE(caller, nullptr);
  const u16 fibR = Fn("FibR", {INT});
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 lt = Fn("<", {INT, INT});
  const u16 add = Fn("+", {INT, INT});
  const u16 sub = Fn("-", {INT, INT});
  struct Case {
    const char* name;
    bool compareLine;
    bool returnLine;
    bool callsLine;
    i32 argument;  // the stack offset of the first call's variable
  };
  const Case cases[] = {
      {"all three", true, true, true, 4},
      {"no line on the return", true, false, true, 4},
      {"no line on the compare", false, true, true, 4},
      {"no line on the calls", true, true, false, 4},
      {"no lines", false, false, false, 4},
      {"the first call's argument from the result", true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The compiled block's code (the result at 0, n at 4), its lines and
    // first argument as asked.
    ScriptAsm a;
    a.header = ScriptBlockReadHeader(compiled.get());
    const ScriptAsm::Label calls = a.NewLabel();
    if (c.compareLine) a.SrcLine(2);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), 2).DbgCall(lt).JFalse(BoolTruth(), calls);
    if (c.returnLine) a.SrcLine(2);
    a.PushA(0).ConsA(IntCopy(), 4).DbgCall(assign).End();
    a.Bind(calls);
    if (c.callsLine) a.SrcLine(3);
    a.PushA(0).ConsA(IntCopy(), c.argument).ConsI(IntLit(), 1).DbgCall(sub).Call(fibR);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), 2).DbgCall(sub).Call(fibR).DbgCall(add).DbgCall(assign).End();
    BlockPtr called = a.Build();
    g_FibBlock = called.get();
    ExpectSameRuns(caller.get(), {"6"});
  }
  g_FibBlock = nullptr;
}

// Script functions calling script functions, many calls deep: the called
// block recurses far past the depths the other tests reach (the call frame
// pool grows during a slice), saves the interpreter the run started on from
// the deepest call, mixes the ways one script runs another (a script
// function, a native on a call frame, a native on the direct path, a native
// on a new interpreter) at every depth, stops itself or calls a function
// with nothing bound (either ends only its own run) and waits in a latent
// call at depth. Callers slice these calls with every budget of the plans,
// save and load between slices and go on after each call; with and without
// translated code they leave the same results, trace, records, saves and heap.
const char* const DEEP_CALLS =
    "// int OUT, int n\nint k; str s;\nif (n <= 0) { SaveHere(); Where(); return 0; }\ns = \"d\" + n;\n"
    "if (n == 5) return FibF(n - 1) + 1;\nif (n == 9) return FibS(n - 1) + 2;\nif (n == 13) return Fib(n - 1) + 3;\n"
    "if (n == 17) { Halt(); return 99; }\nif (n == 21) { Note(n); return FibR(n - 1) * 2; }\n"
    "if (n == 25) { k = Probe(n); return FibR(n - 1) + k; }\nreturn FibR(n - 1) + 1;\n";
TEST_F(ScriptFastCodeTest, DeepScriptFunctionCallsRunAlikeWithAndWithoutTranslation) {
  BlockPtr deep = Compile(DEEP_CALLS);
  ASSERT_NE(deep, nullptr);
  const TProgram callers[] = {
      // Straight down and back: no stop on the way below 17.
      {"deep", "// int OUT, int n\nreturn FibR(n);\n", {"16"}},
      // Far deeper than the rest: the stop at 17 ends that call only.
      {"deeper", "// int OUT, int n\nint s;\ns = FibR(n);\nRecord(s);\nreturn s + FibR(12);\n", {"160"}},
      // Calls of every depth from a loop, a latent wait inside some of them.
      {"loop", "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) { s += FibR(i); Record(s); }\nreturn s;\n",
       {"30"}},
      // Inside an atomic section: the calls' instructions are not the caller's.
      {"atomic", "// int OUT, int n\nint s;\n[ s = FibR(n) + FibR(n - 3); ]\nRecord(s);\nreturn s;\n", {"27"}},
  };
  // Note runs one level of the same recursion and leaves its result unused.
  BlockPtr note = Compile("// void, int n\nRecord(FibR(n - 18));\n");
  ASSERT_NE(note, nullptr);
  for (const TProgram& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = deep.get();
    ASSERT_EQ(vm->BindScriptFunction("Note", note.get()), nullptr);
    ExpectSameRuns(block.get(), c.args,
                   {{1, 20000}, {3, 20000}, {7, 20000}, {13, 40000}, {SCRIPT_SLICE_BUDGET, 60000},
                    {SCRIPT_SYNC_BUDGET, 60000}, {2, 20000, 3}, {5, 20000, 1}});
    g_FibBlock = nullptr;
    ASSERT_EQ(vm->BindScriptFunction("Note", nullptr), nullptr);
  }
  // Unbound Note: the call at depth 21 stops that call's run only.
  BlockPtr block = Compile("// int OUT, int n\nint s;\ns = FibR(n);\nRecord(s);\nreturn s;\n");
  ASSERT_NE(block, nullptr);
  g_FibBlock = deep.get();
  // Each depth on the way down counts: 1 each, 9 (through FibS) 2 and 13
  // (through Fib) 3; the bottom, reached through FibF at 5, saved once and
  // showed where it stood (three records) before the caller's record.
  for (const bool fast : {false, true}) {
    const std::vector<TSnapshot> runs = RunSide(block.get(), {"16"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, fast);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endState, SCRIPT_FINISHED);
    EXPECT_EQ(ScriptLoad<i32>(runs[0].stack.data()), 19);
    ASSERT_EQ(runs[0].records.size(), 4u);
    EXPECT_EQ(runs[0].records.back(), 19);
    EXPECT_EQ(runs[0].strs.size(), 1u);
  }
  ExpectSameRuns(block.get(), {"24"}, {{1, 20000}, {9, 20000}, {SCRIPT_SYNC_BUDGET, 60000}, {4, 20000, 2}});
  g_FibBlock = nullptr;
}

// Runaway recursion ends: the call that would nest past the depth bound is
// refused as a call of an unbound function is (its caller stops with the
// result it had), and every caller above goes on. The bottom of the
// recursion records its depth and saves the run's interpreter; with and
// without translated code the runs leave the same results, records and saves.
TEST_F(ScriptFastCodeTest, RunawayScriptRecursionStopsAtTheDepthBound) {
  const std::string depth = std::to_string(SCRIPT_MAX_CALL_DEPTH);
  BlockPtr endless = Compile("// int OUT, int n\nif (n == " + depth + " - 1) { Record(n); SaveHere(); }\n"
                    "return FibR(n + 1) + 1;\n");
  ASSERT_NE(endless, nullptr);
  const struct {
    const char* name;
    const char* text;
    i32 want;
  } callers[] = {
      // The caller's own run holds no frame: frames 1..bound run, the last stops.
      {"straight", "// int OUT, int n\nreturn FibR(n);\n", static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1},
      // Twice from a loop: the second descent is refused at the same depth.
      {"loop", "// int OUT, int n\nint i, s;\nfor (i = 0; i < 2; i += 1) s += FibR(n);\nRecord(s);\nreturn s;\n",
       2 * (static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1)},
  };
  for (const auto& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = endless.get();
    for (const bool fast : {false, true}) {
      const std::vector<TSnapshot> runs = RunSide(block.get(), {"0"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, fast);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].endState, SCRIPT_FINISHED);
      EXPECT_EQ(ScriptLoad<i32>(runs[0].stack.data()), c.want);
      ASSERT_FALSE(runs[0].records.empty());
      EXPECT_EQ(runs[0].records.front(), static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1);
    }
    ExpectSameRuns(block.get(), {"0"}, {{1, 20000}, {7, 20000}, {SCRIPT_SYNC_BUDGET, 60000}, {3, 20000, 2}});
    g_FibBlock = nullptr;
  }
}

// The same bound when the descent passes through a native that runs the
// function in a run of its own (FibS) and back into script functions called
// in that run's loop: the frames of both kinds count alike, and the frames
// waiting in the outer run and in the inner runs all end in order.
TEST_F(ScriptFastCodeTest, RecursionThroughNativeRunsStopsAtTheSameDepthBound) {
  const std::string depth = std::to_string(SCRIPT_MAX_CALL_DEPTH);
  BlockPtr endless = Compile("// int OUT, int n\nif (n == " + depth + " - 1) { Record(n); SaveHere(); }\n"
                             "if (n > 100 && n < 200) return FibS(n + 1) + 1;\n"
                             "return FibR(n + 1) + 1;\n");
  BlockPtr block = Compile("// int OUT, int n\nreturn FibR(n);\n");
  ASSERT_NE(endless, nullptr);
  ASSERT_NE(block, nullptr);
  g_FibBlock = endless.get();
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const std::vector<TSnapshot> runs = RunSide(block.get(), {"0"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, fast);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endState, SCRIPT_FINISHED);
    EXPECT_EQ(ScriptLoad<i32>(runs[0].stack.data()), static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1);
    ASSERT_FALSE(runs[0].records.empty());
    EXPECT_EQ(runs[0].records.front(), static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1);
  }
  ExpectSameRuns(block.get(), {"0"}, {{1, 20000}, {7, 20000}, {SCRIPT_SYNC_BUDGET, 60000}});
  g_FibBlock = nullptr;
}

// A native that throws inside script functions many calls deep: every
// frame on the way ends as it would have (the strs on their stacks are
// released, the current interpreter is the one before the run), and the
// same scripts run on afterwards with and without translated code.
TEST_F(ScriptFastCodeTest, NativeThrowingInsideScriptFunctionsEndsTheirFrames) {
  BlockPtr callee = Compile("// int OUT, int n\nstr s;\ns = \"k\" + n;\nif (n == 0) { Fail(); return 0; }\n"
                            "return FibR(n - 1) + 1;\n");
  BlockPtr caller = Compile("// int OUT, int n\nstr t;\nt = \"c\" + n;\nreturn FibR(n);\n");
  ASSERT_NE(callee, nullptr);
  ASSERT_NE(caller, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("FibR", callee.get()), nullptr);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const CFastCodeSwitch fastSwitch(fast);
    const u32 live = g_ScriptHeap.GetLiveCount();
    const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(6)};
    {
      CInterpreter in(*vm, caller.get(), args);
      g_FailThrows = true;
      EXPECT_THROW((void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), std::runtime_error);
      g_FailThrows = false;
      EXPECT_EQ(g_CurrentInterpreter, nullptr);
    }
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), live);
    CInterpreter again(*vm, caller.get(), args);
    (void)again.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(again.GetEndState(), SCRIPT_FINISHED);
    i32 result = 0;
    ASSERT_EQ(again.GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 6);
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// The engine's call of a script with a budget: a frame run for one slice
// that the budget ends anywhere (between the nested script calls of a loop,
// right after one, before the end), then ended. A save of the frame is taken
// from inside a nested call. With and without translated code the slice
// leaves the same count, positions, stack, marks, trace, records, saves and
// script heap.
TEST_F(ScriptFastCodeTest, FrameSlicesCutByTheirBudgetEndAlike) {
  BlockPtr fib = Compile(
      "// int OUT, int n\nstr s;\ns = \"f\" + n;\nif (n == 2) SaveHere();\nif (n < 2) return n;\n"
      "return FibR(n - 1) + FibR(n - 2);\n");
  BlockPtr behaviour = Compile(
      "// void, int id\nint i, x; str t;\nfor (i = 0; i < 3; i += 1) {\n  x = x + FibR(id + i);\n  t = t + x;\n"
      "  if (x > 3) Record(x);\n}\nRecordStr(t);\n");
  ASSERT_NE(fib, nullptr);
  ASSERT_NE(behaviour, nullptr);
  auto slice = [&](u32 budget, bool fast) {
    const CFastCodeSwitch fastSwitch(fast);
    StartSide();
    BlockPtr block = CopyBlock(behaviour.get());
    BlockPtr called = CopyBlock(fib.get());
    EXPECT_EQ(vm->BindScriptFunction("FibR", called.get()), nullptr);
    TSnapshot s;
    {
      const TScriptArg args[] = {TScriptArg::Int(2)};
      CScriptCallFrame frame(*vm, block.get(), args);
      g_FastSaveTarget = &*frame;
      s.count = frame->Run(budget, &s.sleep, nullptr);
      TakeState(s, *frame, block.get());
    }
    g_FastSaveTarget = nullptr;
    // The translated side ran translated code.
    if (fast) {
      EXPECT_NE(ScriptBlockGetDerived(block.get())->fast, nullptr);
    }
    // What the frame's end released shows in the heap.
    TakeEffects(s, block.get());
    EXPECT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
    return s;
  };
  const TSnapshot whole = slice(SCRIPT_SYNC_BUDGET, false);
  ASSERT_EQ(whole.endState, SCRIPT_FINISHED);
  ASSERT_FALSE(whole.strs.empty());  // saves from inside the nested calls, the text at the end
  for (u32 budget = 1; budget <= whole.count + 1; ++budget) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    const TSnapshot single = slice(budget, false);
    const TSnapshot fused = slice(budget, true);
    EXPECT_EQ(single.endState, budget >= whole.count ? SCRIPT_FINISHED : SCRIPT_RUNNING);
    ASSERT_EQ(fused, single);
  }
}

// Binding takes only blocks of the function's signature (result as OUT) that
// the direct path serves; a call of an unbound function stops the calling
// script, with and without translated code.
TEST_F(ScriptFastCodeTest, ScriptFunctionsBindOnlyBlocksOfTheirSignature) {
  BlockPtr fib = Compile("// int OUT, int n\nreturn n;\n");
  BlockPtr text = Compile("// int OUT, str t\nreturn 1;\n");
  BlockPtr byRef = Compile("// int, int n\nreturn n;\n");
  BlockPtr two = Compile("// int OUT, int a, int b\nreturn a;\n");
  BlockPtr boolParam = Compile("// int OUT, bool b\nreturn 1;\n");
  BlockPtr voidOne = Compile("// void, int n\nRecord(n);\n");
  for (const BlockPtr* b : {&fib, &text, &byRef, &two, &boolParam, &voidOne}) ASSERT_NE(*b, nullptr);
  struct TCase {
    const char* name;
    TScriptBlock* block;
    TErrorId want;
  };
  const TCase cases[] = {
      {"FibR", fib.get(), nullptr},       {"FibR", text.get(), ERR_BADPARAMS},  {"FibR", byRef.get(), ERR_BADPARAMS},
      {"FibR", two.get(), ERR_BADPARAMS}, {"FibR", boolParam.get(), ERR_BADPARAMS},
      {"FibR", voidOne.get(), ERR_BADPARAMS}, {"Note", voidOne.get(), nullptr}, {"Note", fib.get(), ERR_BADPARAMS},
      {"FibS", fib.get(), ERR_NOTFOUND},  {"Nothing", fib.get(), ERR_NOTFOUND}, {"FibR", nullptr, nullptr},
      {"Note", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vm->BindScriptFunction(c.name, c.block), c.want);
  }
  // Unbound now: the call stops the script after the first record.
  BlockPtr caller = Compile("// int OUT\nRecord(1);\nFibR(2);\nRecord(2);\nreturn 3;\n");
  ASSERT_NE(caller, nullptr);
  for (const bool fast : {false, true}) {
    std::vector<TSnapshot> runs = RunSide(caller.get(), {}, TRunPlan{SCRIPT_SYNC_BUDGET, 100, 0, 1}, fast);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endState, SCRIPT_STOPPED);
    EXPECT_EQ(runs[0].records, std::vector<i32>{1});
  }
}

}  // namespace
}  // namespace vmtest
