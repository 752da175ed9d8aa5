// The translation of compiled blocks into fused operations, as the first run
// of each block of a loading game does it: three scripts written as the
// game's behaviour, rules and command scripts are (natives of objects by id,
// loops over units and arrays, names compared and built, counters), each
// translated from its compiled block per iteration, with the bytes each
// block's translation keeps allocated. Beside it, for scale, the compile of
// the same three texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptLexer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptFastCode.h"
#include "engine/script/TScriptBlock.h"
#include "zovm/file/CLog.h"

namespace {

// Natives of the scripts, by object id; the translation only reads their
// slots, so they do nothing of note.
i32 FastBenchIntOfId(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  s.Push(id & 7);
  return 0;
}
i32 FastBenchCount(TScriptStack& s, const void*) {
  s.Push(12);
  return 0;
}
i32 FastBenchOrder(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  (void)s.Pop<i32>();
  (void)s.Pop<i32>();
  return 0;
}

i32 RegisterFastBenchNatives(CScriptVM& vm) {
  for (const char* name : {"UnitHp", "UnitX", "UnitY", "UnitPlayer", "UnitKind"}) {
    (void)vm.RegisterFunctionSig(FastBenchIntOfId, name, "int, int id");
  }
  (void)vm.RegisterFunctionSig(FastBenchCount, "UnitCount", "int");
  (void)vm.RegisterFunctionSig(FastBenchOrder, "Order", "void, int id, int x, int y");
  return 0;
}

// A guard's round: the nearest hurt unit of its side, the spots of a patrol
// walked in turn, a tally of kinds.
const char* const GUARD_SCRIPT =
    "int i, n, best, bestDist, dx, dy, d, spot, round, hurt;\n"
    "IntArray spotX; IntArray spotY; IntArray kinds;\n"
    "spotX[0] = 100; spotY[0] = 100; spotX[1] = 900; spotY[1] = 100;\n"
    "spotX[2] = 900; spotY[2] = 900; spotX[3] = 100; spotY[3] = 900;\n"
    "while (round < 40) {\n"
    "  n = UnitCount();\n"
    "  best = -1; bestDist = 1000000; hurt = 0;\n"
    "  for (i = 0; i < n; i += 1) {\n"
    "    if (UnitPlayer(i) != 1) continue;\n"
    "    kinds[UnitKind(i)] += 1;\n"
    "    if (UnitHp(i) >= 100) continue;\n"
    "    hurt += 1;\n"
    "    dx = UnitX(i) - spotX[spot]; dy = UnitY(i) - spotY[spot];\n"
    "    d = dx * dx + dy * dy;\n"
    "    if (d < bestDist) { bestDist = d; best = i; }\n"
    "  }\n"
    "  if (best >= 0 && hurt > 2) Order(best, spotX[spot], spotY[spot]);\n"
    "  else { spot += 1; if (spot > 3) spot = 0; Order(0, spotX[spot], spotY[spot]); }\n"
    "  round += 1;\n"
    "  Sleep(500);\n"
    "}\n"
    "return hurt;\n";

// A game's rules: players' scores kept in arrays and a map of names, a
// winner when one side is left.
const char* const RULES_SCRIPT =
    "int p, alive, winner, i, n, score, tick;\n"
    "IntArray units; IntArray scores; StrArray names; StrMap state;\n"
    "names[0] = \"red\"; names[1] = \"blue\"; names[2] = \"green\"; names[3] = \"gold\";\n"
    "for (p = 0; p < 4; p += 1) state[\"player\" + p] = \"playing\";\n"
    "while (tick < 100) {\n"
    "  for (p = 0; p < 4; p += 1) units[p] = 0;\n"
    "  n = UnitCount();\n"
    "  for (i = 0; i < n; i += 1) { p = UnitPlayer(i); units[p] += 1; scores[p] += UnitHp(i) / 10; }\n"
    "  alive = 0;\n"
    "  for (p = 0; p < 4; p += 1) {\n"
    "    if (units[p] == 0 && state[\"player\" + p] == \"playing\") state[\"player\" + p] = \"lost\";\n"
    "    if (state[\"player\" + p] == \"playing\") { alive += 1; winner = p; }\n"
    "  }\n"
    "  if (alive == 1) { state[\"player\" + winner] = \"won\"; return winner; }\n"
    "  for (p = 0; p < 4; p += 1) if (names[p] == \"gold\") score += scores[p];\n"
    "  tick += 1;\n"
    "  Sleep(1000);\n"
    "}\n"
    "return score;\n";

// A command's dispatch: the units of a selection sent to places in a
// formation, row by row.
const char* const COMMAND_SCRIPT =
    "int i, n, row, col, x, y, sent, width;\n"
    "IntArray chosen;\n"
    "n = UnitCount();\n"
    "for (i = 0; i < n; i += 1) if (UnitPlayer(i) == 1 && UnitHp(i) > 0) { chosen[sent] = i; sent += 1; }\n"
    "width = 4;\n"
    "if (sent > 16) width = 6;\n"
    "for (i = 0; i < sent; i += 1) {\n"
    "  row = i / width; col = i - row * width;\n"
    "  x = 500 + col * 40 - width * 20; y = 500 + row * 40;\n"
    "  Order(chosen[i], x, y);\n"
    "}\n"
    "return sent;\n";

const char* const GAME_SCRIPTS[] = {GUARD_SCRIPT, RULES_SCRIPT, COMMAND_SCRIPT};
constexpr u32 GAME_SCRIPT_COUNT = 3;

// A VM of its own with the compiler and the natives above, made once.
struct TFastBenchVm {
  TFastBenchVm() {
    GetLog().enabled = 0;
    vm.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {RegisterFastBenchNatives};
    if (vm.Init(registrars, 1, nullptr)) std::fprintf(stderr, "script VM init failed\n");
  }
  CScriptVM vm;
};
CScriptVM& FastBenchVm() {
  static TFastBenchVm made;
  return made.vm;
}

TScriptBlock* FastBenchCompile(const char* text) {
  CScriptCompiler* compiler = CScriptCompiler::From(FastBenchVm());
  if (!compiler) return nullptr;
  CScriptLexer lexer(text, CScriptLexer::EOwnership::BORROWED, 2);
  u32 size = 0;
  TScriptBlock* block = compiler->CompileWithSignature(lexer, size, nullptr, "int OUT");
  if (!block) std::fprintf(stderr, "compile failed: %s\n", compiler->GetMessage());
  return block;
}

// The bytes a translation keeps allocated for its arrays (their room, not only their sizes).
u64 KeptBytes(const TScriptFastCode& fast) {
  u64 bytes = 0;
  const auto add = [&](const auto& array) { bytes += array.capacity() * sizeof(array[0]); };
  add(fast.ops);
  add(fast.opAt);
  add(fast.marks);
  add(fast.steps);
  add(fast.elems);
  add(fast.seqParts);
  add(fast.seqInfo);
  add(fast.seqLines);
  add(fast.nodes);
  return bytes;
}

void BM_ScriptFastCode_TranslateGameScripts(benchmark::State& state) {
  CScriptVM& vm = FastBenchVm();
  TScriptBlock* blocks[GAME_SCRIPT_COUNT] = {};
  const TScriptBlockDerived* derived[GAME_SCRIPT_COUNT] = {};
  i64 codeBytes = 0;
  u64 ops = 0;
  u64 keptBytes = 0;
  for (u32 k = 0; k < GAME_SCRIPT_COUNT; ++k) {
    blocks[k] = FastBenchCompile(GAME_SCRIPTS[k]);
    derived[k] = blocks[k] ? ScriptBlockDerivedFor(vm, blocks[k]) : nullptr;
    if (!derived[k]) {
      state.SkipWithError("compile failed");
      for (TScriptBlock* block : blocks) ScriptBlockFree(block);
      return;
    }
    codeBytes += derived[k]->header.codeSize;
  }
  for (auto _ : state) {
    for (u32 k = 0; k < GAME_SCRIPT_COUNT; ++k) {
      TScriptFastCode* fast = ScriptFastCodeBuild(vm, *derived[k], ScriptBlockCode(blocks[k]));
      if (!fast) {
        state.SkipWithError("nothing translated");
        break;
      }
      ops += fast->ops.size();
      keptBytes += KeptBytes(*fast);
      ScriptFastCodeFree(fast);
    }
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * codeBytes);
  const double translated = static_cast<double>(std::max<i64>(1, static_cast<i64>(state.iterations()) * GAME_SCRIPT_COUNT));
  state.counters["ops/block"] = static_cast<double>(ops) / translated;
  state.counters["keptBytes/block"] = static_cast<double>(keptBytes) / translated;
  for (TScriptBlock* block : blocks) ScriptBlockFree(block);
}
BENCHMARK(BM_ScriptFastCode_TranslateGameScripts);

void BM_ScriptFastCode_CompileGameScripts(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* text : GAME_SCRIPTS) {
      TScriptBlock* block = FastBenchCompile(text);
      if (!block) {
        state.SkipWithError("compile failed");
        break;
      }
      ScriptBlockFree(block);
    }
  }
}
BENCHMARK(BM_ScriptFastCode_CompileGameScripts);

}  // namespace
