// The interpreter on compiled scripts beside Lua 5.4 running the same
// programs: recursive fib(27) (each script call a script function call, or
// a native that runs the block synchronously on a call frame, beside Lua
// calling through a C function that runs the Lua function), a
// nested integer loop of 10^7 steps, string building, container fill plus
// lookup, and containers as game scripts use them (arrays grown one element
// at a time, indexed sums, an array grown to a million elements by
// assignment and summed, an array as an explicit stack, string arrays).
// Also the raw dispatch rate on a hand-assembled loop.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/script/LuaPeer.h"
#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/script/ScriptAsm.h"
#include "zovm/file/CLog.h"

namespace {

TScriptBlock* g_FibBlock = nullptr;
// Instructions run by the nested interpreters of Fib: the outer run counts
// each Fib call as one instruction only.
u64 g_NestedInstructions = 0;

// Fib(int n) -> int: runs the fib script on the call frame of its depth,
// its parameter taken from the calling script's stack.
i32 FibNative(TScriptStack& s, const void*) {
  u32 instructions = 0;
  if (!ScriptCallFromStack(g_ScriptVM, g_FibBlock, s, &instructions)) return SCRIPT_STOP;
  g_NestedInstructions += instructions;
  return 0;
}

// Inc(int n) -> int: the cheapest native, for the cost of calling one.
i32 IncNative(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  s.Push(n + 1);
  return 0;
}

// The objects of the behaviour tick: a position, a goal and hit points,
// read and written by the behaviour script through natives by object id.
struct BenchObj {
  i32 x = 0;
  i32 goal = 0;
  i32 hp = 0;
};
std::vector<BenchObj> g_BenchObjs;
BenchObj* BenchObjAt(i32 id) {
  return id >= 0 && static_cast<size_t>(id) < g_BenchObjs.size() ? &g_BenchObjs[static_cast<size_t>(id)] : nullptr;
}
i32 ObjXNative(TScriptStack& s, const void*) {
  const BenchObj* o = BenchObjAt(s.Pop<i32>());
  s.Push(o ? o->x : 0);
  return 0;
}
i32 ObjGoalNative(TScriptStack& s, const void*) {
  const BenchObj* o = BenchObjAt(s.Pop<i32>());
  s.Push(o ? o->goal : 0);
  return 0;
}
i32 ObjHpNative(TScriptStack& s, const void*) {
  const BenchObj* o = BenchObjAt(s.Pop<i32>());
  s.Push(o ? o->hp : 0);
  return 0;
}
i32 ObjSetXNative(TScriptStack& s, const void*) {
  const i32 x = s.Pop<i32>();
  if (BenchObj* o = BenchObjAt(s.Pop<i32>())) o->x = x;
  return 0;
}

i32 RegisterBenchNatives(CScriptVM& vm) {
  (void)vm.RegisterFunctionSig(FibNative, "Fib", "int, int n");
  // The same calls as a script function (the engine's own native runs the bound block).
  (void)vm.RegisterScriptFunction("FibR", "int, int n");
  (void)vm.RegisterFunctionSig(IncNative, "Inc", "int, int n");
  (void)vm.RegisterFunctionSig(ObjXNative, "ObjX", "int, int id");
  (void)vm.RegisterFunctionSig(ObjGoalNative, "ObjGoal", "int, int id");
  (void)vm.RegisterFunctionSig(ObjHpNative, "ObjHp", "int, int id");
  (void)vm.RegisterFunctionSig(ObjSetXNative, "ObjSetX", "void, int id, int x");
  return 0;
}

// The VM with the compiler, made once for all benchmarks.
struct BenchVM {
  BenchVM() {
    GetLog().enabled = 0;
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {RegisterBenchNatives};
    if (g_ScriptVM.Init(registrars, 1, nullptr)) std::fprintf(stderr, "script VM init failed\n");
  }
};

TScriptBlock* Compile(const char* signature, const char* text) {
  static BenchVM vm;
  i32 size = 0;
  TScriptBlock* block = ScriptCompile(text, signature, &size);
  if (!block || ScriptVerifyBlock(g_ScriptVM, block, static_cast<u32>(size))) {
    std::fprintf(stderr, "compile failed: %s\n", text);
    return nullptr;
  }
  return block;
}

// Runs a block with an int OUT result to completion; answers the result.
// Out of line, as the per-iteration work of the Lua peers (lua_pcallk),
// so that callgrind can count one iteration of each alone.
[[gnu::noinline]] i32 RunInt(TScriptBlock* block, i32 arg, bool withArg, u64* instructions) {
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(arg)};
  CInterpreter in(g_ScriptVM, block, std::span<const TScriptArg>(args, withArg ? 2 : 1));
  *instructions += in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  i32 result = 0;
  (void)in.GetResult(&result, 4);
  return result;
}

void RunScript(benchmark::State& state, const char* signature, const char* text, i32 arg, bool withArg, i32 want) {
  TScriptBlock* block = Compile(signature, text);
  if (!block) {
    state.SkipWithError("compile failed");
    return;
  }
  if (std::string(text).find("Fib(") != std::string::npos) g_FibBlock = block;
  const bool scriptFunction = std::string(text).find("FibR(") != std::string::npos;
  if (scriptFunction && g_ScriptVM.BindScriptFunction("FibR", block)) {
    state.SkipWithError("bind failed");
    ScriptBlockFree(block);
    return;
  }
  u64 instructions = 0;
  g_NestedInstructions = 0;
  for (auto _ : state) {
    const i32 result = RunInt(block, arg, withArg, &instructions);
    if (result != want) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  instructions += g_NestedInstructions;
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  g_FibBlock = nullptr;
  if (scriptFunction) (void)g_ScriptVM.BindScriptFunction("FibR", nullptr);
  ScriptBlockFree(block);
}

const char* const FIB = "if (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n";
// The same through a native that runs the script (ScriptCallFromStack).
const char* const FIB_VIA_NATIVE = "if (n < 2) return n;\nreturn Fib(n - 1) + Fib(n - 2);\n";
const char* const LOOP =
    "int i, j, s;\n"
    "for (i = 0; i < 10000; i += 1) for (j = 0; j < 1000; j += 1) s += j;\n"
    "return s;\n";
const char* const STRINGS =
    "int i; str s;\n"
    "for (i = 0; i < 10000; i += 1) s = s + \"ab\";\n"
    "if (s == \"\") return 0;\n"
    "return i;\n";
const char* const CONTAINERS =
    "int i, s; IntArray a; StrMap m;\n"
    "for (i = 0; i < 10000; i += 1) { a[i] = i; m[\"k\" + i] = \"v\"; }\n"
    "for (i = 0; i < 10000; i += 1) { s += a[i]; if (m[\"k\" + i] == \"v\") s += 1; }\n"
    "return s;\n";

void BM_Script_Fib27(benchmark::State& state) { RunScript(state, "int OUT, int n", FIB, 27, true, 196418); }
void BM_Script_Fib27ViaNative(benchmark::State& state) {
  RunScript(state, "int OUT, int n", FIB_VIA_NATIVE, 27, true, 196418);
}
void BM_Lua_Fib27(benchmark::State& state) {
  RunLuaChunk(state, "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end return fib(27)",
              196418);
}
// The peer of Fib27ViaNative: each recursive call is a C function that runs
// the Lua function through lua_call, as Fib runs the script on a call frame.
int LuaFibViaC(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}
void BM_Lua_Fib27ViaC(benchmark::State& state) {
  RunLuaChunk(state,
              "local function fib(n) if n < 2 then return n end return Fib(n-1) + Fib(n-2) end "
              "SetFib(fib) return fib(27)",
              196418, [](lua_State* L) {
                lua_register(L, "SetFib", [](lua_State* S) {
                  luaL_checktype(S, 1, LUA_TFUNCTION);
                  lua_pushvalue(S, 1);
                  lua_pushcclosure(S, LuaFibViaC, 1);
                  lua_setglobal(S, "Fib");
                  return 0;
                });
              });
}
void BM_Script_NestedLoop1e7(benchmark::State& state) {
  RunScript(state, "int OUT", LOOP, 0, false, static_cast<i32>(10000LL * 499500));
}
void BM_Lua_NestedLoop1e7(benchmark::State& state) {
  RunLuaChunk(state,
              "local s = 0 for i = 0, 9999 do for j = 0, 999 do s = s + j end end "
              "return s & 0xFFFFFFFF",
              static_cast<lua_Integer>(static_cast<u32>(10000LL * 499500)));
}
void BM_Script_StringBuild(benchmark::State& state) { RunScript(state, "int OUT", STRINGS, 0, false, 10000); }
void BM_Lua_StringBuild(benchmark::State& state) {
  RunLuaChunk(state, "local s = '' for i = 1, 10000 do s = s .. 'ab' end return #s // 2", 10000);
}
void BM_Script_Containers(benchmark::State& state) {
  RunScript(state, "int OUT", CONTAINERS, 0, false, 49995000 + 10000);
}
void BM_Lua_Containers(benchmark::State& state) {
  RunLuaChunk(state,
              "local a, m, s = {}, {}, 0 for i = 0, 9999 do a[i] = i m['k' .. i] = 'v' end "
              "for i = 0, 9999 do s = s + a[i] if m['k' .. i] == 'v' then s = s + 1 end end return s",
              49995000 + 10000);
}

// Containers as game scripts use them; each Lua peer runs the same algorithm
// on a table (indices from 1, as Lua programs write them).
const char* const ARRAY_FILL =
    "int i; IntArray a;\n"
    "for (i = 0; i < 100000; i += 1) a[i] = i * 3;\n"
    "return a[99999];\n";
const char* const ARRAY_SUM =
    "int i, k, s; IntArray a;\n"
    "for (i = 0; i < 10000; i += 1) a[i] = i;\n"
    "for (k = 0; k < 20; k += 1) for (i = 0; i < 10000; i += 1) s += a[i];\n"
    "return s;\n";
const char* const ARRAY_STACK =
    "int i, n, s; IntArray st;\n"
    "for (i = 0; i < 100000; i += 1) {\n"
    "  st[n] = i; n += 1;\n"
    "  st[n] = i + 1; n += 1;\n"
    "  n -= 1; s += st[n];\n"
    "  if (n >= 1000) while (n > 0) { n -= 1; s -= st[n]; }\n"
    "}\n"
    "return s;\n";
const char* const STR_ARRAY =
    "int i, k, s; StrArray a;\n"
    "for (i = 0; i < 10000; i += 1) a[i] = \"unit\";\n"
    "for (k = 0; k < 10; k += 1) for (i = 0; i < 10000; i += 1) if (a[i] == \"unit\") s += 1;\n"
    "return s;\n";

// The stack program's answer, worked out as the script does it.
i32 ArrayStackWant() {
  std::vector<i32> st(2000);
  i32 n = 0, s = 0;
  for (i32 i = 0; i < 100000; ++i) {
    st[n++] = i;
    st[n++] = i + 1;
    s += st[--n];
    if (n >= 1000) {
      while (n > 0) s -= st[--n];
    }
  }
  return s;
}

void BM_Script_ArrayFill(benchmark::State& state) { RunScript(state, "int OUT", ARRAY_FILL, 0, false, 299997); }
void BM_Lua_ArrayFill(benchmark::State& state) {
  RunLuaChunk(state, "local a = {} for i = 1, 100000 do a[i] = (i - 1) * 3 end return a[100000]", 299997);
}
void BM_Script_ArraySum(benchmark::State& state) { RunScript(state, "int OUT", ARRAY_SUM, 0, false, 20 * 49995000); }
void BM_Lua_ArraySum(benchmark::State& state) {
  RunLuaChunk(state,
              "local a, s = {}, 0 for i = 1, 10000 do a[i] = i - 1 end "
              "for k = 1, 20 do for i = 1, 10000 do s = s + a[i] end end return s",
              20 * 49995000);
}
void BM_Script_ArrayStack(benchmark::State& state) {
  RunScript(state, "int OUT", ARRAY_STACK, 0, false, ArrayStackWant());
}
void BM_Lua_ArrayStack(benchmark::State& state) {
  RunLuaChunk(state,
              "local st, n, s = {}, 0, 0 for i = 0, 99999 do "
              "n = n + 1 st[n] = i n = n + 1 st[n] = i + 1 "
              "s = s + st[n] n = n - 1 "
              "if n >= 1000 then while n > 0 do s = s - st[n] n = n - 1 end end end return s",
              ArrayStackWant());
}
// An array grown one assignment at a time to a million elements, then summed
// (the sum wraps to 32 bits in both).
const char* const ARRAY_GROW_SUM =
    "int i, s; IntArray a;\n"
    "for (i = 0; i < 1000000; i += 1) a[i] = i;\n"
    "for (i = 0; i < 1000000; i += 1) s += a[i];\n"
    "return s;\n";
constexpr i64 ARRAY_GROW_SUM_TOTAL = 999999LL * 1000000 / 2;
void BM_Script_ArrayGrowSum1e6(benchmark::State& state) {
  RunScript(state, "int OUT", ARRAY_GROW_SUM, 0, false, static_cast<i32>(static_cast<u32>(ARRAY_GROW_SUM_TOTAL)));
}
void BM_Lua_ArrayGrowSum1e6(benchmark::State& state) {
  RunLuaChunk(state,
              "local a, s = {}, 0 for i = 0, 999999 do a[i + 1] = i end "
              "for i = 1, 1000000 do s = s + a[i] end return s & 0xFFFFFFFF",
              static_cast<lua_Integer>(static_cast<u32>(ARRAY_GROW_SUM_TOTAL)));
}
void BM_Script_StrArray(benchmark::State& state) { RunScript(state, "int OUT", STR_ARRAY, 0, false, 100000); }
void BM_Lua_StrArray(benchmark::State& state) {
  RunLuaChunk(state,
              "local a, s = {}, 0 for i = 1, 10000 do a[i] = 'unit' end "
              "for k = 1, 10 do for i = 1, 10000 do if a[i] == 'unit' then s = s + 1 end end end return s",
              100000);
}

// Shapes game scripts write: a tree walked with an array as an explicit
// stack (computed indices inside branches), a string grown by appends
// chosen in a branch, a StrMap keyed by names built from a prefix and a
// number.
const char* const STACK_WALK =
    "int sp, n, total; IntArray st;\n"
    "st[0] = 24;\n"
    "while (sp >= 0) {\n"
    "  n = st[sp]; sp -= 1;\n"
    "  if (n < 2) total += n;\n"
    "  else { st[sp + 1] = n - 1; st[sp + 2] = n - 2; sp += 2; }\n"
    "}\n"
    "return total;\n";
void BM_Script_StackWalk(benchmark::State& state) { RunScript(state, "int OUT", STACK_WALK, 0, false, 46368); }
void BM_Lua_StackWalk(benchmark::State& state) {
  RunLuaChunk(state,
              "local st, sp, total = {}, 0, 0 st[0] = 24 "
              "while sp >= 0 do local n = st[sp] sp = sp - 1 "
              "if n < 2 then total = total + n else st[sp + 1] = n - 1 st[sp + 2] = n - 2 sp = sp + 2 end end "
              "return total",
              46368);
}
// The same kind of walk in another form: a heap-ordered tree of 65,535
// nodes, both children pushed through a variable, two stores on a leaf.
const char* const TREE_WALK =
    "int sp, node, k, total, leaves; IntArray st;\n"
    "st[0] = 1;\n"
    "while (sp >= 0) {\n"
    "  node = st[sp]; sp -= 1;\n"
    "  if (node >= 32768) { total += node; leaves += 1; }\n"
    "  else { k = node * 2; st[sp + 1] = k; st[sp + 2] = k + 1; sp += 2; }\n"
    "}\n"
    "return total - leaves;\n";
void BM_Script_TreeWalk(benchmark::State& state) { RunScript(state, "int OUT", TREE_WALK, 0, false, 1610563584); }
void BM_Lua_TreeWalk(benchmark::State& state) {
  RunLuaChunk(state,
              "local st, sp, total, leaves = {}, 0, 0, 0 st[0] = 1 "
              "while sp >= 0 do local node = st[sp] sp = sp - 1 "
              "if node >= 32768 then total = total + node leaves = leaves + 1 "
              "else local k = node * 2 st[sp + 1] = k st[sp + 2] = k + 1 sp = sp + 2 end end "
              "return total - leaves",
              1610563584);
}
const char* const STR_APPEND =
    "int i; str s;\n"
    "for (i = 0; i < 10000; i += 1) { if (i < 5000) s = s + \"a\"; else s = s + \"bc\"; }\n"
    "if (s == \"\") return 0;\n"
    "return i;\n";
void BM_Script_StrAppend(benchmark::State& state) { RunScript(state, "int OUT", STR_APPEND, 0, false, 10000); }
void BM_Lua_StrAppend(benchmark::State& state) {
  RunLuaChunk(state,
              "local s = '' for i = 0, 9999 do if i < 5000 then s = s .. 'a' else s = s .. 'bc' end end "
              "if s == '' then return 0 end return 10000",
              10000);
}
const char* const NAMED_MAP =
    "int i, k, s; StrMap m;\n"
    "for (i = 0; i < 1000; i += 1) m[\"unit\" + i] = \"u\";\n"
    "for (k = 0; k < 5; k += 1) for (i = 0; i < 1000; i += 1) if (m[\"unit\" + i] == \"u\") s += 1;\n"
    "return s;\n";
void BM_Script_NamedMap(benchmark::State& state) { RunScript(state, "int OUT", NAMED_MAP, 0, false, 5000); }
void BM_Lua_NamedMap(benchmark::State& state) {
  RunLuaChunk(state,
              "local m, s = {}, 0 for i = 0, 999 do m['unit' .. i] = 'u' end "
              "for k = 1, 5 do for i = 0, 999 do if m['unit' .. i] == 'u' then s = s + 1 end end end return s",
              5000);
}

// A native called from a script 1,000,000 times; the peer calls a C function from Lua.
const char* const NATIVE_CALLS =
    "int i, s;\n"
    "for (i = 0; i < 1000000; i += 1) s = Inc(s);\n"
    "return s;\n";
void BM_Script_NativeCall1e6(benchmark::State& state) {
  RunScript(state, "int OUT", NATIVE_CALLS, 0, false, 1000000);
}
int LuaInc(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
  return 1;
}
void BM_Lua_NativeCall1e6(benchmark::State& state) {
  RunLuaChunk(state, "local inc, s = inc, 0 for i = 0, 999999 do s = inc(s) end return s", 1000000,
              [](lua_State* L) { lua_register(L, "inc", LuaInc); });
}

// The engine calling a small script 1,000,000 times (one iteration = all of
// them); the peer calls a Lua function through lua_call.
// Calls the block 1,000,000 times, each with the last result; answers the last.
[[gnu::noinline]] i32 ScriptEngineCalls(TScriptBlock* block) {
  i32 n = 0;
  for (i32 k = 0; k < 1000000; ++k) {
    const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
    CScriptCallFrame in(g_ScriptVM, block, args);
    (void)in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    (void)in->GetResult(&n, 4);
  }
  return n;
}
// Compiles the small script once and runs calls (1,000,000 engine calls of
// it, answering the last result) per iteration.
void RunEngineCallBench(benchmark::State& state, i32 (*calls)(TScriptBlock*)) {
  TScriptBlock* block = Compile("int OUT, int n", "return n + 1;\n");
  if (!block) {
    state.SkipWithError("compile failed");
    return;
  }
  for (auto _ : state) {
    if (calls(block) != 1000000) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  ScriptBlockFree(block);
}
void BM_Script_EngineCall1e6(benchmark::State& state) { RunEngineCallBench(state, ScriptEngineCalls); }
// The same calls with the parameter given as its stack bytes (an engine
// caller that knows the block's parameter list).
[[gnu::noinline]] i32 ScriptEngineCallsWithBytes(TScriptBlock* block) {
  i32 n = 0;
  for (i32 k = 0; k < 1000000; ++k) {
    u8 params[4];
    std::memcpy(params, &n, 4);
    CScriptCallFrame in(g_ScriptVM, block, params, 4);
    (void)in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    (void)in->GetResult(&n, 4);
  }
  return n;
}
void BM_Script_EngineCallBytes1e6(benchmark::State& state) { RunEngineCallBench(state, ScriptEngineCallsWithBytes); }
[[gnu::noinline]] lua_Integer LuaEngineCalls(lua_State* L, int ref) {
  lua_Integer n = 0;
  for (i32 k = 0; k < 1000000; ++k) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, n);
    lua_call(L, 1, 1);
    n = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  return n;
}
void BM_Lua_EngineCall1e6(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, "return function(n) return n + 1 end") != LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return;
  }
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    if (LuaEngineCalls(L, ref) != 1000000) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  lua_close(L);
}

// One tick of 2,000 objects, each running its short behaviour script: read
// its hit points, position and goal through natives, step one towards the
// goal. The peer runs the same behaviour as a Lua function per object.
constexpr i32 BENCH_OBJECTS = 2000;
const char* const BEHAVIOUR =
    "int x, goal;\n"
    "if (ObjHp(id) <= 0) return;\n"
    "x = ObjX(id); goal = ObjGoal(id);\n"
    "if (x < goal) ObjSetX(id, x + 1);\n"
    "else if (x > goal) ObjSetX(id, x - 1);\n";
void BenchObjsReset() {
  g_BenchObjs.assign(BENCH_OBJECTS, BenchObj{});
  for (i32 k = 0; k < BENCH_OBJECTS; ++k) {
    g_BenchObjs[static_cast<size_t>(k)] = BenchObj{k % 100, (k * 7) % 100, k % 10};
  }
}
// The sum of the positions after a tick, worked out as the behaviour does.
i64 BenchObjsSum() {
  i64 sum = 0;
  for (const BenchObj& o : g_BenchObjs) sum += o.x;
  return sum;
}
// The sum of the positions after one tick from the start, as the behaviour works it out.
i64 BenchObjsSumAfterOneTick() {
  BenchObjsReset();
  i64 sum = 0;
  for (const BenchObj& o : std::vector<BenchObj>(g_BenchObjs)) sum += o.hp <= 0 ? o.x : o.x < o.goal ? o.x + 1 : o.x > o.goal ? o.x - 1 : o.x;
  return sum;
}
[[gnu::noinline]] void ScriptBehaviourTick(TScriptBlock* block) {
  for (i32 id = 0; id < BENCH_OBJECTS; ++id) {
    const TScriptArg args[] = {TScriptArg::Int(id)};
    CScriptCallFrame in(g_ScriptVM, block, args);
    (void)in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  }
}
void BM_Script_BehaviourTick2000(benchmark::State& state) {
  TScriptBlock* block = Compile("void, int id", BEHAVIOUR);
  if (!block) {
    state.SkipWithError("compile failed");
    return;
  }
  const i64 want = BenchObjsSumAfterOneTick();
  ScriptBehaviourTick(block);
  if (BenchObjsSum() != want) state.SkipWithError("wrong behaviour");
  for (auto _ : state) ScriptBehaviourTick(block);
  benchmark::DoNotOptimize(BenchObjsSum());
  ScriptBlockFree(block);
}
int LuaObjX(lua_State* L) {
  const BenchObj* o = BenchObjAt(static_cast<i32>(luaL_checkinteger(L, 1)));
  lua_pushinteger(L, o ? o->x : 0);
  return 1;
}
int LuaObjGoal(lua_State* L) {
  const BenchObj* o = BenchObjAt(static_cast<i32>(luaL_checkinteger(L, 1)));
  lua_pushinteger(L, o ? o->goal : 0);
  return 1;
}
int LuaObjHp(lua_State* L) {
  const BenchObj* o = BenchObjAt(static_cast<i32>(luaL_checkinteger(L, 1)));
  lua_pushinteger(L, o ? o->hp : 0);
  return 1;
}
int LuaObjSetX(lua_State* L) {
  if (BenchObj* o = BenchObjAt(static_cast<i32>(luaL_checkinteger(L, 1)))) {
    o->x = static_cast<i32>(luaL_checkinteger(L, 2));
  }
  return 0;
}
[[gnu::noinline]] void LuaBehaviourTick(lua_State* L, int ref) {
  for (i32 id = 0; id < BENCH_OBJECTS; ++id) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, id);
    lua_call(L, 1, 0);
  }
}
void BM_Lua_BehaviourTick2000(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "ObjX", LuaObjX);
  lua_register(L, "ObjGoal", LuaObjGoal);
  lua_register(L, "ObjHp", LuaObjHp);
  lua_register(L, "ObjSetX", LuaObjSetX);
  if (luaL_dostring(L,
                    "local ObjX, ObjGoal, ObjHp, ObjSetX = ObjX, ObjGoal, ObjHp, ObjSetX "
                    "return function(id) if ObjHp(id) <= 0 then return end "
                    "local x, goal = ObjX(id), ObjGoal(id) "
                    "if x < goal then ObjSetX(id, x + 1) elseif x > goal then ObjSetX(id, x - 1) end end") !=
      LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return;
  }
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  const i64 want = BenchObjsSumAfterOneTick();
  LuaBehaviourTick(L, ref);
  if (BenchObjsSum() != want) state.SkipWithError("wrong behaviour");
  for (auto _ : state) LuaBehaviourTick(L, ref);
  benchmark::DoNotOptimize(BenchObjsSum());
  lua_close(L);
}

// Dispatch alone: a hand-assembled countdown through the dedicated int opcodes.
void BM_Interpreter_Dispatch(benchmark::State& state) {
  static BenchVM vm;
  using namespace vmtest;
  const u16 intLit = g_ScriptVM.GetTables().intLiteral.slot;
  ScriptAsm a;
  ScriptAsm::Label loop = a.NewLabel();
  ScriptAsm::Label done = a.NewLabel();
  a.ConsI(intLit, 1000000).Bind(loop).ConsAInt(0).JFalseInt(done);
  a.PushA(0).ConsI(intLit, 1).DbgCall(FnSlot(g_ScriptVM, "-=", {SCRIPT_TYPE_INT | SCRIPT_TYPE_REF, SCRIPT_TYPE_INT}));
  a.Call(ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_DESTROY)).Jump(loop).Bind(done).End();
  a.header.stackBytes = 32;
  BlockPtr block = a.Build();
  u64 instructions = 0;
  for (auto _ : state) {
    CInterpreter in(g_ScriptVM, block.get(), {});
    instructions += in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  }
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

// The fixed cost of a synchronous call: construct an interpreter with an int
// argument, run a block that only returns it, read the result, destroy.
void BM_Interpreter_CallOverhead(benchmark::State& state) {
  TScriptBlock* block = Compile("int OUT, int n", "return n;\n");
  if (!block) {
    state.SkipWithError("compile failed");
    return;
  }
  u64 instructions = 0;
  i32 n = 0;
  for (auto _ : state) {
    if (RunInt(block, n, true, &instructions) != n) {
      state.SkipWithError("wrong result");
      break;
    }
    ++n;
  }
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  ScriptBlockFree(block);
}

}  // namespace

BENCHMARK(BM_Interpreter_CallOverhead);
BENCHMARK(BM_Script_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_Fib27ViaNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib27ViaC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_NestedLoop1e7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_NestedLoop1e7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_StringBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_StringBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_Containers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Containers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_ArrayFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_ArrayFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_ArraySum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_ArraySum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_ArrayStack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_ArrayStack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_ArrayGrowSum1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_ArrayGrowSum1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_StrArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_StrArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_StackWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_StackWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_TreeWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_TreeWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_StrAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_StrAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_NamedMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_NamedMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script_NativeCall1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_NativeCall1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_EngineCall1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_EngineCall1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_EngineCallBytes1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_BehaviourTick2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_BehaviourTick2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interpreter_Dispatch)->Unit(benchmark::kMillisecond);
