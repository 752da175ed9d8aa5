// Translated code beside the bytecode in whole programs: loops and their
// rounds, element stores and sequences, str and map elements, hand-made
// blocks where fused operations must fall back, and the executed marks.

#include "engine/script/ScriptFastCode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/engine/script/ScriptFastCodeFixture.h"
#include "tests/engine/script/ScriptFixtureFiles.h"

namespace vmtest {
namespace {

TEST_F(ScriptFastCodeTest, FixtureScriptsRunAlikeWithAndWithoutTranslation) {
  const std::vector<std::filesystem::path> scripts = scriptfixture::ScriptFiles();
  ASSERT_GE(scripts.size(), 5u);
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.filename().string());
    const std::string text = scriptfixture::ReadText(script);
    BlockPtr block = Compile(text);
    if (block) ExpectSameRuns(block.get(), scriptfixture::ArgsOf(text));  // some fixtures show compile errors
  }
}

// The benchmark's programs, with smaller counts.
TEST_F(ScriptFastCodeTest, BenchmarkScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"fib", "// int OUT, int n\nif (n < 2) return n;\nreturn Fib(n - 1) + Fib(n - 2);\n", {"7"}},
      {"nested loop",
       "// int OUT\nint i, j, s;\nfor (i = 0; i < 12; i += 1) for (j = 0; j < 9; j += 1) s += j;\nreturn s;\n", {}},
      {"loop expressions",
       "// int OUT, int n\nint i, k;\nfor (i = n; i > -3; i -= 2) { k = i * 3 - 1; k = k + i; if (k != 4) k -= i; "
       "if (k == i) Record(k); if (i <= 1) Record(i * i); if (i >= 5) Record(k - 7); }\nreturn k;\n",
       {"11"}},
      {"strings", "// int OUT\nint i; str s;\nfor (i = 0; i < 30; i += 1) s = s + \"ab\";\nif (s == \"\") return 0;\nreturn i;\n",
       {}},
      {"containers",
       "// int OUT\nint i, s; IntArray a; StrMap m;\nfor (i = 0; i < 20; i += 1) { a[i] = i; m[\"k\" + i] = \"v\"; }\n"
       "for (i = 0; i < 20; i += 1) { s += a[i]; if (m[\"k\" + i] == \"v\") s += 1; }\nreturn s;\n",
       {}},
  };
  ExpectProgramsAlike(cases);
}

// Loops whose step, test and body run as one operation: every store form,
// the body writing the loop's own int, more rounds than the trace keeps.
TEST_F(ScriptFastCodeTest, LoopScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"long nested loop",
       "// int OUT\nint i, j, s;\nfor (i = 0; i < 30; i += 1) for (j = 0; j < 70; j += 1) s += j;\nreturn s;\n", {}},
      {"loop forms",
       "// int OUT, int n\nint i, j, s;\n"
       "for (i = n; i > 0; i -= 3) s = i;\n"
       "for (i = 0; i <= n; i += 2) s -= i;\n"
       "for (i = 0; i != n; i += 1) s += 5;\n"
       "for (i = 0; i < n; i += 1) s = 7;\n"
       "for (i = 0; i < n; i = i + 1) s = s + i;\n"
       "for (i = 0; i < 160; i += 1) i += 2;\n"
       "j = -30;\n"
       "for (i = 0; i >= j; i -= 1) s = j;\n"
       "for (i = 0; i < 500; i += 1) j -= 2;\n"
       "for (i = 2147483640; i > 100; i += 3) s += i;\n"
       "for (i = n; i > 0; i -= 3) s += i;\n"
       "for (i = 0; i < n; i += 1) j = i;\n"
       "for (i = 0; i < n; i = i + 2) s += i;\n"
       "for (i = n; i > 0; i -= 1) s = s + 1;\n"
       "for (i = 0; i < n; i = i + 1) j = s;\n"
       "return s + i + j;\n",
       {"41"}},
  };
  ExpectProgramsAlike(cases);
}

// Element stores and reads, alone and as loop bodies: growth by index,
// indexed sums, an array as a stack, negative indices, every store form,
// elements on both sides, loops that end inside a round; string arrays.
TEST_F(ScriptFastCodeTest, ContainerScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"array fill and sum",
       "// int OUT, int n\nint i, k, s; IntArray a;\nfor (i = 0; i < n; i += 1) a[i] = i * 3;\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < n; i += 1) s += a[i];\nreturn s + a.size();\n",
       {"11"}},
      {"array stack",
       "// int OUT\nint i, n, s; IntArray st;\nfor (i = 0; i < 12; i += 1) {\n  st[n] = i; n += 1;\n"
       "  st[n] = i + 1; n += 1;\n  n -= 1; s += st[n];\n  if (n >= 5) while (n > 0) { n -= 1; s -= st[n]; }\n}\n"
       "return s;\n",
       {}},
      {"element forms",
       "// int OUT, int n\nint i, j, s; IntArray a, b;\n"
       "for (i = 0; i < n; i += 1) a[i] = i - 5;\n"
       "for (i = 0; i < n; i += 1) a[i] += i;\n"
       "for (i = n; i > 0; i -= 2) a[i] -= 3;\n"
       "for (i = 0; i < n; i += 1) b[i] = a[i] * a[n - i];\n"
       "for (i = 0; i < n; i += 1) b[n + i] = a[i] + 7;\n"
       "for (i = 0; i < n; i += 1) j = a[i] - b[i];\n"
       "for (i = -2; i < n; i += 1) s -= a[i];\n"
       "a[-1] = 9; s += a[-1];\nb[2] = b[3]; a[0] = 4 - a[1];\n"
       "for (i = 0; i < n; i += 1) s = s + b[i];\n"
       "return s + j + a.size() + b.size();\n",
       {"7"}},
      // Int variables between two arrays: their stores check the chain.
      {"ints between arrays",
       "// int OUT, int n\nint i; IntArray a; int k, s; IntArray b;\n"
       "for (i = 0; i < n; i += 1) { a[i] = i; k += 1; b[k] = a[i] + k; s += b[k]; }\n"
       "for (i = 0; i < n; i += 1) s += b[i];\nreturn s + k;\n",
       {"9"}},
      {"string array",
       "// int OUT\nint i, k, s; StrArray a;\nfor (i = 0; i < 6; i += 1) a[i] = \"unit\";\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < 6; i += 1) if (a[i] == \"unit\") s += 1;\nreturn s;\n",
       {}},
  };
  ExpectProgramsAlike(cases);
}

// Shapes game scripts write: an array as an explicit stack with computed
// indices inside branches (st[sp + 1] = k - 2), computed indices on both
// sides and in loops, the index variable written by its own store, negative
// and refused computed indices; strings grown by appends chosen in
// branches; a StrMap keyed by built names.
TEST_F(ScriptFastCodeTest, GameScriptShapesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"explicit stack walk",
       "// int OUT, int n\nint sp, k, t; IntArray st;\nst[0] = n;\nwhile (sp >= 0) {\n  k = st[sp]; sp -= 1;\n"
       "  if (k < 2) t += k;\n  else { st[sp + 1] = k - 1; st[sp + 2] = k - 2; sp += 2; }\n}\nreturn t + st.size();\n",
       {"9"}},
      {"computed index forms",
       "// int OUT, int n\nint i, j, s; IntArray a, b;\n"
       "for (i = 0; i < n; i += 1) { a[i + 1] = a[i] + i; s += a[i - 1]; a[i + 2] -= a[i + 1]; }\n"
       "for (i = n; i > 0; i -= 1) b[i - 1] = a[i + 1] * 2 - b[i];\n"
       "j = 3; j = a[j - 1]; s += j;\ni = 2; i = b[i + 1] + i;\n"
       "a[i - 100] = 4; s += a[i - 100] + b[0 + 1];\n"
       "return s + i + a.size() + b.size();\n",
       {"8"}},
      {"growth refused by a computed index",
       "// int OUT\nint j, k; IntArray a;\nwhile (j < 3) { a[k + 5] = j; k += 16777215; j += 1; }\nreturn j;\n", {}},
      // Stores whose jump lands on further jumps: the end of an if, of the
      // if around it, and the loop's jump back.
      {"jumps onto jumps",
       "// int OUT, int n\nint i, s, t; IntArray a;\nwhile (i < n) {\n  i += 1;\n"
       "  if (i % 2 == 0) { if (i % 3 == 0) s += i; else t -= 1; }\n  else { if (i > 5) a[i] = s; else a[i + 1] = t; }\n"
       "}\nfor (i = 0; i < n; i += 1) { if (a[i] > 3) s -= a[i]; else { if (a[i] < 0) t += a[i]; } }\n"
       "return s * 1000 + t + a.size();\n",
       {"13"}},
      // Every kind of element store on an array used as a stack, inside
      // branches: an element from an element, element sums into elements,
      // "+=" and "-=" on elements, element targets with computed indices.
      {"element stores of every form in branches",
       "// int OUT, int n\nint sp, k, s; IntArray st, w;\nst[0] = n;\nwhile (sp >= 0 && k < 400) {\n  k += 1;\n"
       "  if (st[sp] < 2) { s += st[sp]; w[sp] -= st[sp]; sp -= 1; }\n"
       "  else if (sp % 3 == 0) { st[sp + 1] = st[sp] - 2; st[sp] = st[sp] - 1; w[sp] += st[sp + 1]; sp += 1; }\n"
       "  else { st[sp + 1] = st[sp] + w[sp]; st[sp + 1] -= 3; st[sp] -= 1; w[sp + 1] = st[sp] * st[sp + 1];"
       " sp += 1; }\n}\nreturn s + sp * 7 + w[0] + w.size();\n",
       {"9"}},
      {"appends in branches",
       "// int OUT, int n\nint i; str s, t;\nfor (i = 0; i < n; i += 1) {\n  if (i < 4) s = s + \"a\";\n"
       "  else s = s + \"bc\" + i;\n  if (s == \"aa\") t = s + t;\n}\nif (s == t) return 0;\nreturn i;\n",
       {"9"}},
      {"map keyed by built names",
       "// int OUT, int n\nint i, k, s; StrMap m;\nfor (i = 0; i < n; i += 1) m[\"unit\" + i] = \"u\" + (i % 3);\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < n; i += 1) if (m[\"unit\" + i] == \"u1\") s += 1;\nreturn s;\n",
       {"10"}},
  };
  ExpectProgramsAlike(cases);
}

// Loop bodies whose branches run as the rounds of one operation: arrays
// used as stacks, elements with computed indices on both sides, several
// arrays, a native called on one way (the rounds leave and come back), a
// way first taken late (its instructions unmarked until then), a loop
// inside the body (only the inner one runs in rounds), growth refused on
// one way, more branches on a way than a round's record of it holds (the
// trace written as the nodes run) and more rounds than the trace keeps. Slices cut rounds at every
// point and saves are taken in between.
TEST_F(ScriptFastCodeTest, LoopRoundsRunAlikeWithAndWithoutTranslation) {
  struct TCase {
    TProgram program;
    bool late;  // the rounds write the trace at the end of a run
  };
  // More branches on a way than a round's record of its way holds.
  std::string manyBranches = "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) {\n";
  for (u32 k = 0; k < SCRIPT_FAST_ROUND_BRANCHES + 1; ++k) {
    manyBranches += "  if (i > " + std::to_string(k) + ") s += " + std::to_string(k) + ";\n";
  }
  manyBranches += "}\nreturn s;\n";
  const TCase cases[] = {
      {{"more branches than a way's record holds", manyBranches.c_str(), {"40"}}, false},
      {{"tree walk",
        "// int OUT, int n\nint sp, node, k, total, leaves; IntArray st;\nst[0] = 1;\nwhile (sp >= 0) {\n"
        "  node = st[sp]; sp -= 1;\n  if (node >= n) { total += node; leaves += 1; }\n"
        "  else { k = node * 2; st[sp + 1] = k; st[sp + 2] = k + 1; sp += 2; }\n}\nreturn total - leaves;\n",
        {"64"}},
       true},
      {{"several arrays and element operands",
        "// int OUT, int n\nint i, k, s; IntArray a, b, c;\nfor (i = 0; i < n; i += 1) {\n  a[i + 1] = i * 3;\n"
        "  k = a[i + 1];\n  if (k > 20) { b[i] = a[i + 1] - a[i]; s += b[i]; }\n"
        "  else { c[i + 2] = k + s; s -= c[i + 2]; b[i] -= 2; }\n  if (s < 0) s = 0 - s;\n}\n"
        "return s + a.size() + b.size() + c.size();\n",
        {"40"}},
       true},
      {{"a native on one way",
        "// int OUT, int n\nint i, k, s; IntArray a;\nfor (i = 0; i < n; i += 1) {\n  a[i] = i * 7;\n  k = a[i];\n"
        "  if (k > 60) Record(k);\n  else s += k;\n}\nreturn s;\n",
        {"30"}},
       true},
      {{"a way first taken late",
        "// int OUT, int n\nint i, s, t; IntArray a;\nfor (i = 0; i < n; i += 1) {\n  s += i;\n"
        "  if (i == 37) { t += 1; a[t] = s; }\n  else a[0] = i;\n}\nreturn s + t + a[1];\n",
        {"60"}},
       true},
      {{"a loop inside",
        "// int OUT, int n\nint i, j, s; IntArray a;\nfor (i = 0; i < n; i += 1) {\n  j = 0;\n"
        "  while (j < i) {\n    if (j > 3) s += a[j];\n    else a[j] = s;\n    j += 1;\n  }\n}\nreturn s;\n",
        {"20"}},
       true},
      {{"growth refused on one way",
        "// int OUT\nint i, k, s; IntArray a;\nfor (i = 0; i < 40; i += 1) {\n  if (i < 30) { a[k] = i; k += 1; }\n"
        "  else { a[k + 16777000] = i; s += 1; }\n}\nreturn s + k;\n",
        {}},
       true},
      {{"long walk",
        "// int OUT, int n\nint sp, k, t; IntArray st;\nst[0] = n;\nwhile (sp >= 0) {\n  k = st[sp]; sp -= 1;\n"
        "  if (k < 2) t += k;\n  else { st[sp + 1] = k - 1; st[sp + 2] = k - 2; sp += 2; }\n}\nreturn t;\n",
        {"15"}},
       true},
  };
  for (const TCase& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c.program, 1));
    EXPECT_GT(roundsOps, 0u) << c.program.name;
    EXPECT_EQ(lateRounds != 0, c.late) << c.program.name;
  }
}

// Runs of element stores whose arrays stay put: their rounds loop in one
// operation (through the loop's own test, or through the step store and
// test of an enclosing loop), more rounds than the trace keeps, growth
// refused by "[" in the first round or a later one (the script stops: the
// temporaries of the round before and the parts run so far stay in view),
// more arrays than such a run follows (its parts run one by one), and a
// sequence inside a branch that runs once a dispatch (part by part too).
TEST_F(ScriptFastCodeTest, ElementSequencesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"long array stack",
       "// int OUT, int n\nint i, k, s; IntArray st;\nfor (i = 0; i < 300; i += 1) {\n  st[k] = i; k += 1;\n"
       "  st[k] = i * 3 + 1; k += 1;\n  k -= 1; s += st[k];\n  if (k >= n) while (k > 0) { k -= 1; s -= st[k]; }\n}\n"
       "return s + k;\n",
       {"90"}},
      {"growth refused in a later round",
       "// int OUT\nint j, k; IntArray a;\nwhile (j < 3) { a[k] = j; k += 16777215; j += 1; }\nreturn j;\n", {}},
      {"growth refused in a later part",
       "// int OUT\nint j, k; IntArray a;\nwhile (j < 3) { j += 1; a[j] = a[k] + 2; k += 16777215; }\nreturn j;\n",
       {}},
      {"growth refused after the loop step",
       "// int OUT\nint i, k, m, s; IntArray a;\nfor (i = 0; i < 5; i = i + 1) {\n  a[k] = i; k += m; m += 16777215;\n"
       "  a[0] += 1;\n  if (k < 0) s += 1;\n}\nreturn s;\n",
       {}},
      {"step loops with element sums",
       "// int OUT, int n\nint i, j, s; IntArray a, b;\nfor (i = 0; i < n; i += 1) {\n  a[i] = i - 4; b[i] = a[i] * 2;\n"
       "  s -= b[i] - a[i];\n  if (s > 1000) s = 0;\n}\n"
       "for (j = 0; j < 3; j += 1) for (i = n - 1; i >= 0; i -= 1) { s += a[i] + b[i]; a[i] += j; }\n"
       "return s + a.size() + b.size();\n",
       {"70"}},
      {"a sequence in a branch (run once a dispatch), growth refused part-way",
       "// int OUT, int n\nint i, k, m, sp, s; IntArray st;\nm = 1;\nfor (i = 0; i < n; i += 1) {\n"
       "  if (i % 3 != 2) { k = sp + m; st[sp] = i; st[k] = i * 2; sp += 2; }\n  else { sp -= 1; s += st[sp]; }\n"
       "  if (i == 7) m = 16777215;\n}\nreturn s + sp + st.size();\n",
       {"12"}},
      {"four arrays",
       "// int OUT, int n\nint i, s; IntArray a, b, c, d;\n"
       "for (i = 0; i < n; i += 1) { a[i] = i; b[i] = a[i] + 1; c[i] = b[i] + 1; d[i] = c[i] + 1; s += d[i]; }\n"
       "return s;\n",
       {"20"}},
  };
  u32 tails = 0;
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(fixedSeqs, 0u) << c.name;
    tails += seqTails;
  }
  EXPECT_GT(tails, 0u) << "no loop step ran along";
}

// A StrArray element compared with a literal: the compare runs fused where
// the literal's string would come from the heap's free lists and "[" finds
// the element; the heap's free entries and cached blocks, the stack and
// each save end up alike.
TEST_F(ScriptFastCodeTest, StrElementComparesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      // Texts of other lengths, the same length, the empty text (the null
      // string and the shared empty one), "!=", a 16-character literal and
      // a 17-character one (not fused), indices past the end and below 0
      // (growth: the plain instructions run).
      {"element compares",
       "// int OUT, int n\nint i, k, s; StrArray a; str t;\n"
       "a[0] = \"unit\"; a[1] = \"unix\"; a[2] = \"un\"; a[3] = \"\"; a[4] = \"abcdefghijklmnop\";\n"
       "a[5] = \"abcdefghijklmnopq\"; a.resize(9); t = a[0]; a[6] = t; a[7] = t;\n"
       "for (k = 0; k < 2; k += 1) for (i = -1; i < n; i += 1) {\n"
       "  if (a[i] == \"unit\") s += 1;\n  if (a[i] != \"unix\") s += 10;\n  if (a[i] == \"\") s += 100;\n"
       "  if (a[i] == \"abcdefghijklmnop\") s += 1000;\n  if (a[i] == \"abcdefghijklmnopq\") s += 10000;\n}\n"
       "return s + a.size();\n",
       {"11"}},
      // The literal's string made while other strings come and go: the
      // entries and blocks it takes depend on their order.
      {"compares among other strings",
       "// int OUT, int n\nint i, s; StrArray a; str t, u;\n"
       "for (i = 0; i < n; i += 1) { t = \"u\" + a[i]; a[i] = t; u = a[i] + \"x\"; if (a[i] == \"uu\") s += i; }\n"
       "return s;\n",
       {"6"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(strBranches, 0u) << c.name;
  }
}

// Loops whose body is a StrArray element compared with a literal and maybe a
// store: the rounds run as one operation until the loop ends, the budget
// runs short or an element or the literal's string would not come as the
// compare needs it (an index past the end grows the array; no cached block
// of the literal's size at first); more rounds than the trace keeps.
TEST_F(ScriptFastCodeTest, StrElementLoopsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"counting loops",
       "// int OUT, int n\nint i, k, s; StrArray a;\n"
       "for (i = 0; i < n; i += 1) a[i] = \"unit\";\na[3] = \"unix\"; a[5] = \"\"; a[6] = \"unitunitunitunitu\";\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < n; i += 1) if (a[i] == \"unit\") s += 1;\n"
       "for (i = 0; i < n; i += 1) if (a[i] != \"unit\") s += 100;\n"
       "for (i = n - 1; i >= 0; i -= 2) if (a[i] == \"\") s = s + i;\n"
       "for (i = 0; i < n; i += 1) if (a[i] == \"unix\") {}\n"
       "for (i = 0; i < n; i += 1) if (a[i] == \"unit\") i += 1;\n"
       "return s + i;\n",
       {"150"}},
      // The index runs past the end: "[" grows the array, the plain
      // instructions run that round; the literal is new to the heap's cache.
      {"loop past the end",
       "// int OUT, int n\nint i, s; StrArray a;\na[0] = \"x\"; a[1] = \"yy\";\n"
       "for (i = 0; i < n; i += 1) if (a[i] == \"yy\") s += i;\n"
       "for (i = 0; i < n + 4; i += 1) if (a[i] == \"abcdefghij\") s -= 1;\n"
       "return s + a.size();\n",
       {"9"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(strLoops, 0u) << c.name;
  }
}

// A str literal stored into a StrArray element: the new string's heap entry
// and block, the release of the element's old string (freed, or kept by
// another holder), growth by one slot, by many and into the reserved slot,
// the str's link over other strs on the chain; the heap's free order,
// cached blocks, stack and saves end up alike.
TEST_F(ScriptFastCodeTest, StrElementStoresRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"store forms",
       "// int OUT, int n\nint i, s; str t; StrArray a; str u;\n"
       "for (i = 0; i < n; i += 1) a[i] = \"unit\";\n"
       "t = a[2]; a[2] = \"x\"; a[3] = \"\"; a[4] = \"a literal longer than sixteen\";\n"
       "for (i = 0; i < n; i += 2) { u = t + a[i]; a[i] = \"y\"; }\n"
       "a[-1] = \"below\"; a[n + 5] = \"far\"; a[0] = \"y\";\n"
       "for (i = 0; i < n + 6; i += 1) if (a[i] == \"y\") s += 1;\n"
       "return s + a.size();\n",
       {"9"}},
      // Each round frees the string the round before stored: the entry and
      // block the next literal takes come from the free lists.
      {"stores over one element",
       "// int OUT, int n\nint i; StrArray a;\nfor (i = 0; i < n; i += 1) { a[0] = \"ab\"; a[1] = \"cd\"; a[0] = \"ef\"; }\n"
       "return a.size();\n",
       {"40"}},
      // Literals past the small size classes (their blocks come from the
      // pool, not the heap's slabs) stored over small ones and back.
      {"literals past the small classes",
       "// int OUT, int n\nint i, s; StrArray a;\n"
       "for (i = 0; i < n; i += 1) { a[i] = \"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\"; a[i + 1] = \"s\"; }\n"
       "for (i = 0; i < n; i += 1) { a[i] = \"s\"; a[i + 1] = \"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\"; }\n"
       "for (i = 0; i <= n; i += 1) if (a[i] == \"s\") s += 1;\n"
       "return s * 100 + a.size();\n",
       {"7"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(strStores, 0u) << c.name;
  }
}

// StrMap elements of names built from a literal and an int ("k" + i),
// compared with a literal or given one: new keys and held ones, values
// freed by a store or kept by another holder, "!=", negative and literal
// numbers, literals of the number's size class (the two strings' blocks
// from one class) and of another, names too long for the number's string
// and values past the small classes (not fused or from the pool), strs on
// the chain below; the heap's free order, cached blocks, the map, the
// stack and each save end up alike.
TEST_F(ScriptFastCodeTest, MapElementsOfBuiltNamesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"stores and compares",
       "// int OUT, int n\nint i, k, s; StrMap m; str t;\n"
       "for (i = 0; i < n; i += 1) m[\"unit\" + i] = \"u\";\n"
       "t = m[\"unit\" + 2]; m[\"unit\" + 2] = \"w\"; m[\"unit\" + 3] = \"w\";\n"
       "for (k = 0; k < 2; k += 1) for (i = -2; i < n + 2; i += 1) {\n"
       "  if (m[\"unit\" + i] == \"u\") s += 1;\n  if (m[\"unit\" + i] != \"w\") s += 10;\n"
       "  if (m[\"unit\" + i] == \"\") s += 100;\n}\n"
       "return s + m.size();\n",
       {"9"}},
      {"names of every length",
       "// int OUT, int n\nint i, j, k, s; StrMap m;\n"
       "for (i = 0; i < n; i += 1) {\n  j = i * 1000000000; k = i * 100000 - 3;\n"
       "  m[\"\" + i] = \"a\"; m[\"player\" + i] = \"bb\";\n"
       "  m[\"abcdefghijklmnop\" + k] = \"c\"; m[\"abcdefghi\" + j] = \"d\";\n"
       "  m[\"q\" + i] = \"a value longer than the small size classes of the heap's string blocks\";\n}\n"
       "for (i = 0; i < n; i += 1) {\n  j = i * 1000000000; k = i * 100000 - 3;\n"
       "  if (m[\"\" + i] == \"a\") s += 1;\n  if (m[\"player\" + i] == \"bb\") s += 10;\n"
       "  if (m[\"abcdefghijklmnop\" + k] == \"c\") s += 100;\n"
       "  if (m[\"abcdefghi\" + j] != \"d\") s += 1000;\n}\n"
       "return s + m.size();\n",
       {"7"}},
      // The compared literal's size class holds no block yet while the
      // name's strings find theirs (the literal's string comes from a slab).
      {"compared literal of another size class",
       "// int OUT, int n\nint i, s; StrMap m; str a, b, c;\n"
       "for (i = 0; i < n; i += 1) m[\"player\" + i] = \"abcdefgh\";\n"
       "a = \"abcdefgh\"; b = \"abcdefgh\"; c = \"abcdefgh\"; a = c; b = c;\n"
       "for (i = 0; i < n; i += 1) if (m[\"player\" + i] == \"bb\") s += 1;\n"
       "return s;\n",
       {"6"}},
      // Names built from str variables: a held name, an empty variable, a
      // name too long for some numbers, one shared with another variable
      // and one rebuilt each round.
      {"names built from variables",
       "// int OUT, int n\nint i, s; StrMap m; str name, none, far, same;\n"
       "name = \"unit\"; far = \"abcdefghijklmnopqrs\"; same = name;\n"
       "for (i = 0; i < n; i += 1) { m[name + i] = \"u\"; m[none + i] = \"v\"; m[far + i] = \"w\"; }\n"
       "for (i = -1; i <= n; i += 1) {\n  if (m[name + i] == \"u\") s += 1;\n  if (m[none + i] != \"v\") s += 10;\n"
       "  if (m[far + i] == \"w\") s += 100;\n  name = name + \"\";\n}\n"
       "return s + m.size();\n",
       {"12"}},
      // Each round frees the value the round before stored, while other
      // strings come and go around the lookups.
      {"stores over held keys among other strings",
       "// int OUT, int n\nint i, j, s; StrMap m; str t;\n"
       "for (i = 0; i < n; i += 1) { j = i % 3; m[\"k\" + j] = \"ab\"; t = t + \"x\"; m[\"k\" + j] = \"cd\";\n"
       "  if (m[\"k\" + 1] == \"cd\") s += i; t = m[\"k\" + 0]; }\n"
       "return s + m.size();\n",
       {"11"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(mapBranches, 0u) << c.name;
    EXPECT_GT(mapStores, 0u) << c.name;
  }
}

// Hand-made blocks where fused operations may not run as they stand.
TEST_F(ScriptFastCodeTest, FallbacksRunAlikeWithAndWithoutTranslation) {
  const u16 lt = Fn("<", {INT, INT});
  const u16 addTo = Fn("+=", {INT | REF, INT});
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 add = Fn("+", {INT, INT});
  const u16 record = Fn("Record", {INT});
  // A countdown loop over the int at `at`: while (x < 5) { x += 1; y = x + 2 }.
  auto loop = [&](ScriptAsm& a, i32 at, i32 other) {
    ScriptAsm::Label top = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.Bind(top).SrcLine(3).ConsA(IntCopy(), at).ConsI(IntLit(), 5).DbgCall(lt).JFalse(BoolTruth(), done);
    a.SrcLine(4).PushA(other).ConsA(IntCopy(), at).ConsI(IntLit(), 2).DbgCall(add).DbgCall(assign);
    a.PushA(at).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).Jump(top);
    a.Bind(done).ConsA(IntCopy(), other).Call(record);
  };
  // Pushes before calls: reads above the stack pointer and of bytes pushed
  // by the same run, + - * on what it pushed; 14 bytes deep at most. A
  // variable with a literal and + - * on them runs as one step: here the
  // variable is bytes the literal is about to cover, then the bytes the
  // result goes to.
  const u16 mul = Fn("*", {INT, INT});
  const u16 sub = Fn("-", {INT, INT});
  auto pushes = [&](ScriptAsm& a, u32 stackBytes) {
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsI(IntLit(), 0x01020304).Call(IntDrop());
    a.SrcLine(2).PushA(0).ConsA(IntCopy(), 12).ConsA(IntCopy(), 4).DbgCall(mul).Call(record);
    a.SrcLine(3).ConsI(IntLit(), 7).ConsA(IntCopy(), 0).DbgCall(sub).ConsI(IntLit(), 2).DbgCall(mul).DbgCall(add);
    a.Call(record);
    a.SrcLine(4).ConsI(IntLit(), 9).ConsA(IntCopy(), 12).ConsI(IntLit(), 3).DbgCall(sub).DbgCall(add).Call(record);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), -5).DbgCall(mul).ConsA(IntCopy(), 0).ConsI(IntLit(), 6).DbgCall(add);
    a.DbgCall(add).Call(record).End();
    a.header.stackBytes = stackBytes;
  };
  // Pushes before a native that pushes more than they did (an int made a
  // str): the call's room decides, not the pushes' own.
  u16 intToStr = 0;
  const TScriptTypeRecord* intType = vm->GetTables().GetType(INT);
  for (u16 k = 0; intType && k < intType->conversionCount; ++k) {
    if (intType->conversions[k].target == STR) intToStr = intType->conversions[k].slot;
  }
  ASSERT_NE(intToStr, 0);
  auto widening = [&](ScriptAsm& a, u32 stackBytes) {
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).SrcLine(2).ConsA(IntCopy(), 0).Call(intToStr);
    a.Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).ConsA(IntCopy(), 0).Call(record).End();
    a.header.stackBytes = stackBytes;
  };
  const u16 concat = Fn("+", {STR, STR});
  const u16 strEq = Fn("==", {STR, STR});
  const u16 strAssign = Fn("=", {STR | REF, STR});
  const u16 where = Fn("Where", {});
  const u16 halt = Fn("Halt", {});
  const u16 strDrop = TypeSlot(STR, SCRIPT_SLOT_DESTROY);
  // A str variable at 4 set from natives on strings pushed right above it.
  auto strNatives = [&](ScriptAsm& a, u32 stackBytes) {
    ScriptAsm::Label differ = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsS(StrLit(), "ab").SrcLine(2).PushA(4);
    a.ConsS(StrLit(), "c").ConsS(StrLit(), "d").DbgCall(concat).DbgCall(strAssign).Call(where);
    a.ConsA(TypeSlot(STR, SCRIPT_SLOT_COPY), 4).ConsS(StrLit(), "cd").DbgCall(strEq).JFalse(BoolTruth(), differ);
    a.ConsA(TypeSlot(STR, SCRIPT_SLOT_COPY), 4).Call(Fn("RecordStr", {STR}));
    a.Bind(differ).Call(where).Call(strDrop).Call(IntDrop()).End();
    a.header.stackBytes = stackBytes;
  };
  const u16 intIndex = Fn("[", {IARR | REF, INT});
  // An array at 0 (8 bytes), ints at 8 and 12: while (x < 6) { a[x] += x; x += 1 }.
  auto elemLoop = [&](ScriptAsm& a, u32 stackBytes) {
    ScriptAsm::Label top = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.Bind(top).ConsA(IntCopy(), 8).ConsI(IntLit(), 6).DbgCall(lt).JFalse(BoolTruth(), done);
    a.SrcLine(4).PushA(0).ConsA(IntCopy(), 8).DbgCall(intIndex).ConsA(IntCopy(), 8).DbgCall(addTo).DbgCall(IntDrop());
    a.PushA(8).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).Jump(top);
    a.Bind(done).PushA(12).PushA(0).ConsI(IntLit(), 5).DbgCall(intIndex).Deref(IntCopy()).DbgCall(assign);
    a.ConsA(IntCopy(), 12).Call(record).Call(IntDrop()).Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY));
    a.End();
    a.header.stackBytes = stackBytes;
  };
  // Ints x at 0 and y at 4: while (x < 5) { y = x; Record(y), or
  // Mix4(x, x, x, x); x += 1 }, each round leaving one int more on the
  // stack. On the small
  // stack a later round's compare still has room for its temporaries where
  // the store's or the pushes' it leads to have none: the single steps fail
  // there, and so must the translated run, whose compare answers the checks
  // of the way it takes (the block comes marked as run: its operations run
  // from the start).
  // With straight, the pushes are y = FibR(x + 2)'s: a line, the
  // reference and x + 2, run straight from the compare's checked way.
  const u16 mix4 = Fn("Mix4", {INT, INT, INT, INT});
  const u16 fibR = Fn("FibR", {INT});
  auto roomless = [&](ScriptAsm& a, u32 stackBytes, bool call, bool straight = false) {
    ScriptAsm::Label top = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.Bind(top).SrcLine(3).ConsA(IntCopy(), 0).ConsI(IntLit(), 5).DbgCall(lt).JFalse(BoolTruth(), done);
    if (straight) {
      a.SrcLine(4).PushA(4).ConsA(IntCopy(), 0).ConsI(IntLit(), 2).DbgCall(add).Call(fibR).DbgCall(assign);
    } else if (call) {
      a.SrcLine(4).ConsA(IntCopy(), 0).ConsA(IntCopy(), 0).ConsA(IntCopy(), 0).ConsA(IntCopy(), 0).Call(mix4);
      a.Call(IntDrop());
    } else {
      a.SrcLine(4).PushA(4).ConsA(IntCopy(), 0).DbgCall(assign).ConsA(IntCopy(), 4).Call(record);
    }
    a.PushA(0).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.Jump(top);
    a.Bind(done).ConsA(IntCopy(), 4).Call(record).End();
    a.header.stackBytes = stackBytes;
  };
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> build;
    bool marked = false;
  };
  const Case cases[] = {
      {"compare before a store that runs out of room, stack 27", [&](ScriptAsm& a) { roomless(a, 27, false); }, true},
      {"compare before a store with room, stack 41", [&](ScriptAsm& a) { roomless(a, 41, false); }, true},
      {"compare before pushes that run out of room, stack 29", [&](ScriptAsm& a) { roomless(a, 29, true); }, true},
      {"compare before pushes with room, stack 41", [&](ScriptAsm& a) { roomless(a, 41, true); }, true},
      {"compare before straight pushes that run out of room, stack 27",
       [&](ScriptAsm& a) { roomless(a, 27, true, true); }, true},
      {"compare before straight pushes with room, stack 41", [&](ScriptAsm& a) { roomless(a, 41, true, true); }, true},
      {"pushes, stack 16", [&](ScriptAsm& a) { pushes(a, 16); }},
      {"pushes, stack 17", [&](ScriptAsm& a) { pushes(a, 17); }},
      {"pushes, stack 40", [&](ScriptAsm& a) { pushes(a, 40); }},
      {"pushes before a wider push, stack 12", [&](ScriptAsm& a) { widening(a, 12); }},
      {"pushes before a wider push, stack 11", [&](ScriptAsm& a) { widening(a, 11); }},
      {"pushes at the end of the code", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).SrcLine(3).ConsI(IntLit(), 1).ConsA(IntCopy(), 0);
         a.header.stackBytes = 40;
       }},
      {"plain", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         loop(a, 0, 4);
         a.End();
         a.header.stackBytes = 40;
       }},
      // Stacks from too small for any temporary to just large enough.
      {"stack 9", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 9; }},
      {"stack 13", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 13; }},
      {"stack 20", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 20; }},
      {"stack 21", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 21; }},
      // Ints written into a str value (refused) and next to one (allowed).
      {"int target inside a str", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsS(vm->GetTables().strLiteral.slot, "text");
         loop(a, 0, 6);
         a.Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).Call(IntDrop()).End();
         a.header.stackBytes = 48;
       }},
      {"int below a str", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.ConsS(vm->GetTables().strLiteral.slot, "text");
         loop(a, 0, 4);
         a.Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).Call(IntDrop()).Call(IntDrop()).End();
         a.header.stackBytes = 48;
       }},
      // Operands above the stack pointer, past the stack, and a target past it.
      {"operand above sp", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 12); a.End(); a.header.stackBytes = 40; }},
      {"operand past the stack", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 38); a.End(); a.header.stackBytes = 40; }},
      {"target past the stack", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(1000).ConsI(IntLit(), 3).DbgCall(addTo).DbgCall(IntDrop());
         a.PushA(39).ConsI(IntLit(), 3).DbgCall(assign).End();
         a.header.stackBytes = 40;
       }},
      // Jumps into the middle of fused runs: after PUSH_A of a store (the
      // reference pushed elsewhere) and after the first operand of a compare.
      {"jumps into fused runs", [&](ScriptAsm& a) {
         ScriptAsm::Label midStore = a.NewLabel();
         ScriptAsm::Label midCompare = a.NewLabel();
         ScriptAsm::Label done = a.NewLabel();
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).Jump(midStore);
         a.PushA(0).Bind(midStore).ConsI(IntLit(), 4).DbgCall(addTo).DbgCall(IntDrop());
         a.ConsA(IntCopy(), 0).Jump(midCompare);
         a.ConsA(IntCopy(), 0).Bind(midCompare).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done);
         a.PushA(0).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).ConsA(IntCopy(), 0).Jump(midCompare);
         a.Bind(done).ConsA(IntCopy(), 0).Call(record).End();
         a.header.stackBytes = 40;
       }},
      // An atomic section around the loop: budgets 1..7 break it.
      {"atomic section", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).EnterAs();
         loop(a, 0, 4);
         a.LeaveAs().End();
         a.header.stackBytes = 40;
       }},
      // Single steps between fused operations leave the temporaries in view.
      {"temporaries between single steps", [&](ScriptAsm& a) {
         ScriptAsm::Label top = a.NewLabel();
         ScriptAsm::Label done = a.NewLabel();
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.Bind(top).PushA(0).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).Nop();
         a.ConsA(IntCopy(), 0).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done).Nop();
         a.ConsA(IntCopy(), 0).ConsA(IntCopy(), 4).DbgCall(Fn("*", {INT, INT})).Nop().Call(IntDrop());
         a.PushA(4).ConsA(IntCopy(), 0).DbgCall(Fn("-=", {INT | REF, INT})).DbgCall(IntDrop()).Nop().Jump(top);
         a.Bind(done).End();
         a.header.stackBytes = 40;
       }},
      // Native calls: str arguments right on top of the chain, stacks with
      // just room for them and one byte less, a native result kept as a variable.
      {"str natives, stack 40", [&](ScriptAsm& a) { strNatives(a, 40); }},
      {"str natives, stack 20", [&](ScriptAsm& a) { strNatives(a, 20); }},
      {"str natives, stack 19", [&](ScriptAsm& a) { strNatives(a, 19); }},
      // Pops that reach into the chain where it holds no value of theirs:
      // ints over a str, an int native on a str, a str native on an int.
      {"str native on ints above a str", [&](ScriptAsm& a) {
         a.ConsS(StrLit(), "a").ConsI(IntLit(), 1).ConsI(IntLit(), 2).DbgCall(concat).End();
         a.header.stackBytes = 40;
       }},
      {"int native on a str", [&](ScriptAsm& a) {
         a.ConsS(StrLit(), "a").ConsI(IntLit(), 5).Call(record).Call(record).End();
         a.header.stackBytes = 40;
       }},
      {"str native on a str and an int", [&](ScriptAsm& a) {
         a.ConsS(StrLit(), "a").ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsS(StrLit(), "b").DbgCall(concat);
         a.End();
         a.header.stackBytes = 40;
       }},
      {"native pops below the stack", [&](ScriptAsm& a) {
         a.ConsI(IntLit(), 1).DbgCall(concat).End();
         a.header.stackBytes = 40;
       }},
      // Natives that look at the interpreter, ask to run again, stop it.
      {"natives ask again and stop", [&](ScriptAsm& a) {
         a.SrcLine(5).Call(where).ConsI(IntLit(), 3).DbgCall(where).Call(record).SrcLine(6).Call(where);
         a.DbgCall(where).Call(where).Call(halt).Call(where).End();
         a.header.stackBytes = 8;
       }},
      // Element stores whose "[" cannot answer a reference that resolves:
      // the variable holds an int, not an array (the store is lost, the
      // read stops the script); an index past the container limit (growth
      // refused: the script stops).
      {"element of a variable without an array", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.SrcLine(2).PushA(0).ConsI(IntLit(), 3).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.PushA(0).ConsI(IntLit(), 1).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(addTo).DbgCall(IntDrop());
         a.PushA(4).PushA(0).ConsA(IntCopy(), 4).DbgCall(intIndex).Deref(IntCopy()).DbgCall(assign).End();
         a.header.stackBytes = 40;
       }},
      {"element past the container limit", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(0).ConsI(IntLit(), 2).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.PushA(8).PushA(0).ConsI(IntLit(), 2).DbgCall(intIndex).Deref(IntCopy()).DbgCall(addTo).DbgCall(IntDrop());
         a.PushA(0).ConsI(IntLit(), 1 << 24).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // A store into an int inside the array's own value is refused; stacks
      // from too small for the element temporaries to just large enough.
      {"element into the array value", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(0).PushA(0).ConsI(IntLit(), 0).DbgCall(intIndex).Deref(IntCopy()).DbgCall(assign);
         a.Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // An int variable holding the array's heap index is taken for the
      // array, until a store gives it another value.
      {"array index in an int variable", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(8).ConsA(IntCopy(), 0).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 2).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 0).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 1).DbgCall(intIndex).ConsI(IntLit(), 6).DbgCall(assign);
         a.PushA(8).ConsA(IntCopy(), 0).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 3).DbgCall(intIndex).ConsI(IntLit(), 7).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 2).DbgCall(intIndex).Deref(IntCopy()).Call(record);
         a.Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // Runs of stores that stop at an element whose variable holds no array.
      {"stores up to an element without an array", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.SrcLine(2).PushA(12).ConsI(IntLit(), 4).DbgCall(assign);
         a.SrcLine(3).PushA(0).ConsI(IntLit(), 1).DbgCall(intIndex).ConsA(IntCopy(), 12).DbgCall(assign);
         a.PushA(12).ConsI(IntLit(), 2).DbgCall(addTo).DbgCall(IntDrop());
         a.SrcLine(4).PushA(8).ConsI(IntLit(), 0).DbgCall(intIndex).ConsI(IntLit(), 6).DbgCall(assign);
         a.PushA(12).ConsI(IntLit(), 1).DbgCall(assign).ConsA(IntCopy(), 12).Call(record);
         a.Call(IntDrop()).Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // An element loop whose step writes the array's variable (an int
      // holding its heap index): the arrays are looked for every round.
      {"element loop stepping its array variable", [&](ScriptAsm& a) {
         ScriptAsm::Label top = a.NewLabel();
         ScriptAsm::Label done = a.NewLabel();
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(8).ConsA(IntCopy(), 0).DbgCall(assign);
         a.Bind(top).SrcLine(3).ConsA(IntCopy(), 12).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done);
         a.SrcLine(4).PushA(8).ConsA(IntCopy(), 12).DbgCall(intIndex).ConsA(IntCopy(), 12).DbgCall(assign);
         a.SrcLine(5).PushA(8).ConsA(IntCopy(), 12).DbgCall(addTo).DbgCall(IntDrop()).Jump(top);
         a.Bind(done).Call(IntDrop()).Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      {"element stack 17", [&](ScriptAsm& a) { elemLoop(a, 17); }},
      {"element stack 18", [&](ScriptAsm& a) { elemLoop(a, 18); }},
      {"element stack 27", [&](ScriptAsm& a) { elemLoop(a, 27); }},
      {"element stack 28", [&](ScriptAsm& a) { elemLoop(a, 28); }},
      // A block whose code ends right after a store that jumps to its end.
      {"store jumps to the end", [&](ScriptAsm& a) {
         ScriptAsm::Label end = a.NewLabel();
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).ConsI(IntLit(), 7).DbgCall(assign).Jump(end);
         a.Nop().Bind(end);
         a.header.stackBytes = 40;
       }},
  };
  // FibR runs this block (the straight pushes' calls).
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(fib, nullptr);
  g_FibBlock = fib.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    c.build(a);
    BlockPtr block = a.Build();
    if (c.marked) MarkAsRun(block.get());
    ExpectSameRuns(block.get());
  }
  g_FibBlock = nullptr;
}

// The executed marks are shared by every interpreter on a block: a fused
// operation marks its instructions once, and a block marked by single steps
// keeps running alike.
TEST_F(ScriptFastCodeTest, MarksAreSetOnceForAllInterpreters) {
  BlockPtr block = Compile("// int OUT\nint i, s;\nfor (i = 0; i < 4; i += 1) s += i;\nreturn s;\n");
  ASSERT_NE(block, nullptr);
  const u32 codeSize = ScriptBlockReadHeader(block.get()).codeSize;
  BlockPtr unmarked = CopyBlock(block.get());
  Bytes fusedCode, singleCode;
  for (bool fast : {true, false}) {
    const CFastCodeSwitch fastSwitch(fast);
    BlockPtr copy = CopyBlock(block.get());
    const TScriptArg args[] = {TScriptArg::Int(0)};
    CInterpreter in(*vm, copy.get(), args);
    in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
    i32 result = 0;
    EXPECT_EQ(in.GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 6);
    (fast ? fusedCode : singleCode).assign(ScriptBlockCode(copy.get()), ScriptBlockCode(copy.get()) + codeSize);
  }
  EXPECT_EQ(fusedCode, singleCode);
  EXPECT_NE(fusedCode, Bytes(ScriptBlockCode(unmarked.get()), ScriptBlockCode(unmarked.get()) + codeSize));
}

}  // namespace
}  // namespace vmtest
