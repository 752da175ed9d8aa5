/*
 * Binds script functions to the running game and lets scripts start other scripts. A handler takes
 * its arguments off the script stack, last one first, asks the game through g_ControlScriptGame,
 * and pushes its result if the signature has one. To run a script, its block is first compiled
 * into g_ScriptRegistry under the script's own name, then started by that name, either through the
 * registry or through the game's StartMapScript. RegisterGameControlFunctions at the end ties the
 * script names and signatures to the handlers, so a change in a handler's pops must be matched
 * there.
 */
#include "game/services/GameControlNatives.h"

#include <array>
#include <limits>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/ConsoleBindings.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXControlScriptGame> g_ControlScriptGame;
i32 g_SpeedBeforePause = 0;

namespace {

// Speed 1 stands for the pause itself. A game that reached speed 1 through SetSpeed therefore
// counts as paused for TogglePause too.
constexpr i32 PAUSED_SPEED = 1;
constexpr char CONSTANTS_SECTION[] = "GamePlay";
constexpr i32 LOWEST_DIFFICULTY = 0;
constexpr i32 HIGHEST_DIFFICULTY = 2;
// The most ints a Run or IRun form passes on. The tables below have one row more, for the form
// without ints, so the row index equals the number of ints.
constexpr i32 MAX_RUN_INTS = 5;

// What the started script itself must look like. The script name is missing here because Run uses
// it up: Run<2> compiles with "void, int i1, int i2".
constexpr std::array<const char*, MAX_RUN_INTS + 1> RUN_SIGNATURES = {
    "void",
    "void, int i1",
    "void, int i1, int i2",
    "void, int i1, int i2, int i3",
    "void, int i1, int i2, int i3, int i4",
    "void, int i1, int i2, int i3, int i4, int i5",
};
// The leading int is the script's result. IRun supplies the place for it as an extra first
// argument ahead of the ints.
constexpr std::array<const char*, MAX_RUN_INTS + 1> IRUN_SIGNATURES = {
    "int",
    "int, int i1",
    "int, int i1, int i2",
    "int, int i1, int i2, int i3",
    "int, int i1, int i2, int i3, int i4",
    "int, int i1, int i2, int i3, int i4, int i5",
};
// What scripts call them with (the odd "int i" is the form scripts know).
constexpr std::array<const char*, MAX_RUN_INTS + 1> RUN_FORMS = {
    "void, str script",
    "void, str script, int i1",
    "void, str script, int i1, int i2",
    "void, str script, int i1, int i, int i3",
    "void, str script, int i1, int i2, int i3, int i4",
    "void, str script, int i1, int i2, int i3, int i4, int i5",
};
constexpr std::array<const char*, MAX_RUN_INTS + 1> IRUN_FORMS = {
    "int, str script",
    "int, str script, int i1",
    "int, str script, int i1, int i2",
    "int, str script, int i1, int i, int i3",
    "int, str script, int i1, int i2, int i3, int i4",
    "int, str script, int i1, int i2, int i3, int i4, int i5",
};

// Asked for anew at each use, since a game is registered only while it lives and the script
// functions may outlast it.
IVXControlScriptGame& Game() { return *g_ControlScriptGame; }

void LogLine(const std::string& text) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("\r\n ");
  // The text goes in as an argument and not as the format, so a percent sign in a script name or
  // key is printed as it is.
  log.PrintLine("%s", text.c_str());
}

i32 SetSpeed(TScriptStack& s, const void*) {
  // Popped before the check, so the argument leaves the stack even when a fixed speed makes the
  // call do nothing.
  const i32 speed = s.Pop<i32>();
  if (!Game().SpeedFixed()) Game().PostSpeed(speed);
  return SCRIPT_CONTINUE;
}

i32 GetSpeed(TScriptStack& s, const void*) {
  // SetSpeed only posts a command for the next tick, so a script that reads the speed straight
  // after setting it can still get the old one.
  s.Push<i32>(Game().Speed());
  return SCRIPT_CONTINUE;
}

// A fixed speed does not stop it: the command asks all the same.
i32 TogglePause(TScriptStack&, const void*) {
  // With speed 5, the first call stores 5 and posts 1; once the speed is 1, the next call posts 5
  // again. The stored speed is written only on the way into the pause, so it is not replaced by 1.
  const i32 speed = Game().Speed();
  if (speed == PAUSED_SPEED) {
    Game().PostSpeed(g_SpeedBeforePause);
  } else {
    g_SpeedBeforePause = speed;
    Game().PostSpeed(PAUSED_SPEED);
  }
  return SCRIPT_CONTINUE;
}

i32 GetTime(TScriptStack& s, const void*) {
  // The unsigned time becomes a signed script int, so from 2147483648 units on a script sees
  // negative numbers.
  s.Push<i32>(static_cast<i32>(Game().GameTime()));
  return SCRIPT_CONTINUE;
}

// The compiled block of a script named by a map's script: the name is the
// registry name and the path, which stays inside the game's files. Once
// compiled under a name, later calls reuse the block whatever they ask for.
bool Compile(const std::string& name, const char* signature) {
  // Both tests come before LoadFile: the registry must exist to be called, and a path leading
  // outside must not be opened. Either failure is logged as access denied.
  if (!g_ScriptRegistry || !ScriptPathStaysInside(name)) {
    LogLine("Error compiling " + name + ": " + ERR_ACCESSDENIED);
    return false;
  }
  // An error id that tests true means failure; the caller then must not run the name.
  if (TErrorId err = g_ScriptRegistry->LoadFile(name.c_str(), name.c_str(), signature, false)) {
    LogLine("Error compiling " + name + ": " + err);
    return false;
  }
  return true;
}

// Starts the script on the current map. A block in the registry is not
// compiled anew: a thread may be running it, and a new compile frees it.
i32 RunOnMap(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  // An empty name answers false without a log line; the other failures below share one line.
  if (name.empty()) {
    s.PushBool(false);
    return SCRIPT_CONTINUE;
  }
  // The order matters: each step runs only if the one before it succeeded, so StartMapScript is
  // reached only when a block is registered under the name. LoadFile answers an error, hence the
  // negation.
  const bool started = g_ScriptRegistry && ScriptPathStaysInside(name) &&
                       !g_ScriptRegistry->LoadFile(name.c_str(), name.c_str(), "void", false) &&
                       Game().StartMapScript(name);
  if (!started) LogLine("Cannot run '" + name + "' script");
  s.PushBool(started);
  return SCRIPT_CONTINUE;
}

// The ints of a Run or IRun form, in order.
template <i32 COUNT>
std::vector<TScriptArg> PopInts(TScriptStack& s) {
  std::vector<TScriptArg> args(COUNT);
  // The last int lies on top of the stack, so the list is filled from its end: for the ints 7 and
  // 8, 8 goes to index 1 first, then 7 to index 0. With COUNT 0 nothing is popped.
  for (i32 n = COUNT - 1; n >= 0; --n) args[static_cast<size_t>(n)] = TScriptArg::Int(s.Pop<i32>());
  return args;
}

template <i32 COUNT>
i32 Run(TScriptStack& s, const void*) {
  // The ints lie above the script name, so they have to be popped before it.
  const std::vector<TScriptArg> args = PopInts<COUNT>(s);
  const std::string name = NativePopText(s);
  // A script that fails to compile leaves only its log line; the calling script goes on either
  // way.
  if (Compile(name, RUN_SIGNATURES[COUNT])) (void)g_ScriptRegistry->Run(name.c_str(), args);
  return SCRIPT_CONTINUE;
}

// The script's result lands in a local int lent to the run by a handle.
template <i32 COUNT>
i32 IRun(TScriptStack& s, const void*) {
  std::vector<TScriptArg> args = PopInts<COUNT>(s);
  const std::string name = NativePopText(s);
  // Stays 0, and is pushed as 0, when the script does not compile or no handle can be had.
  i32 result = 0;
  if (Compile(name, IRUN_SIGNATURES[COUNT])) {
    // Describes the bytes of result as script memory, so that the script can write its return
    // value straight into this local.
    CScriptMemory cell;
    cell.bytes = reinterpret_cast<u8*>(&result);
    cell.size = sizeof result;
    HandleAllocAsync(&cell.handle, &cell);
    if (cell.handle != HANDLE_NONE) {
      // The reference goes in front because the return slot comes before the parameters: a call
      // with the int 7 passes the reference, then 7.
      args.insert(args.begin(), TScriptArg::Ref({cell.handle, 0}));
      (void)g_ScriptRegistry->Run(name.c_str(), args);
      // The handle must go before this function returns, since both cell and result end with it
      // and the handle would lead to dead memory.
      HandleFree(cell.handle);
    }
  }
  s.Push<i32>(result);
  return SCRIPT_CONTINUE;
}

// Runs a script that takes one settlement. Both arguments are popped before the object is checked,
// so the early return leaves the stack balanced. The id is fetched only to prove that the
// reference leads to a settlement.
i32 RunForSettlement(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const TScriptObjRef settlement = s.PopRef();
  i32 id = 0;
  if (!g_EnvironmentGame->SettlementIdOf(ScriptRefObject(settlement), id)) {
    NoOpReport("The function 'Settlement::Run' called for an uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  if (Compile(name, "void, Settlement set")) {
    // The settlement parameter is passed as the raw bytes of a script reference, built from the
    // handle that was popped.
    u8 bytes[SCRIPT_REF_SIZE] = {};
    ScriptRefWrite(bytes, {settlement.handle, 0});
    (void)g_ScriptRegistry->Run(name.c_str(), {TScriptArg::Bytes(bytes, sizeof bytes)});
  }
  return SCRIPT_CONTINUE;
}

i32 ToggleFps(TScriptStack&, const void*) {
  Game().ToggleFps();
  return SCRIPT_CONTINUE;
}

// A key that is missing or no number gives 0, noted in the log: scripts
// that count on a constant should not run on garbage.
i32 GetConst(TScriptStack& s, const void*) {
  const std::string key = NativePopText(s);
  i32 value = 0;
  const CHashIni* constants = Game().Constants();
  // Having no constants at all counts as a missing key and takes the same path.
  const TErrorId err = constants ? constants->GetInt(CONSTANTS_SECTION, key.c_str(), value) : ERR_NOTFOUND;
  if (err) {
    // Set again so that the answer is 0 whatever GetInt left in value.
    value = 0;
    LogLine("GetConst: " + key + ": " + err);
  }
  s.Push<i32>(value);
  return SCRIPT_CONTINUE;
}

// A missing key, or no constants, gives an empty string; unlike GetConst, nothing is logged.
i32 GetConstStr(TScriptStack& s, const void*) {
  const std::string key = NativePopText(s);
  const CHashIni* constants = Game().Constants();
  const char* text = constants ? constants->GetString(CONSTANTS_SECTION, key.c_str()) : nullptr;
  // The null has to be replaced first, as a std::string cannot be built from a null pointer.
  const std::string value = text ? text : "";
  s.PushStr(ScriptStrNewN(value.data(), value.size()));
  return SCRIPT_CONTINUE;
}

// The argument is one above the highest number asked for: rand(6) draws from the range 0 to 5. The
// draw comes from the synchronised generator, so it must happen alike on every machine. Without a
// generator the answer is 0.
i32 Rand(TScriptStack& s, const void*) {
  const i32 max = s.Pop<i32>();
  CRandom* random = Game().SyncRandom();
  // The lowest int has no int below it: it stands for itself.
  const i32 high = max == std::numeric_limits<i32>::min() ? max : max - 1;
  s.Push<i32>(random ? random->Range(0, high) : 0);
  return SCRIPT_CONTINUE;
}

// Two draws in this order, y first, so every machine stays in step.
i32 RandomOffset(TScriptStack& s, const void*) {
  const i32 r = s.Pop<i32>();
  CRandom* random = Game().SyncRandom();
  // Remains (0, 0) without a generator. With r = 3, each coordinate is drawn from the range -3 to
  // 3.
  TScriptPoint offset{0, 0};
  if (random) {
    // The lowest int has no opposite: the highest stands for it.
    const i32 low = r == std::numeric_limits<i32>::min() ? std::numeric_limits<i32>::max() : -r;
    offset.y = random->Range(low, r);
    offset.x = random->Range(low, r);
  }
  s.PushPoint(offset);
  return SCRIPT_CONTINUE;
}

i32 BlockUserInput(TScriptStack&, const void*) {
  Game().SetInputBlocked(true);
  return SCRIPT_CONTINUE;
}

i32 UnblockUserInput(TScriptStack&, const void*) {
  Game().SetInputBlocked(false);
  return SCRIPT_CONTINUE;
}

i32 IsMultiplayer(TScriptStack& s, const void*) {
  s.PushBool(Game().IsMultiplayer());
  return SCRIPT_CONTINUE;
}

i32 SetDifficulty(TScriptStack& s, const void*) {
  const i32 difficulty = s.Pop<i32>();
  // A value outside 0 to 2, such as 3 or -1, is reported and dropped, and the game is not asked to
  // change its difficulty.
  if (difficulty < LOWEST_DIFFICULTY || difficulty > HIGHEST_DIFFICULTY) {
    NoOpReport("SetDifficulty: The difficulties allowed are 0, 1 and 2 (easy/normal/hard)");
    return SCRIPT_CONTINUE;
  }
  Game().SetDifficulty(difficulty);
  return SCRIPT_CONTINUE;
}

i32 GetDifficulty(TScriptStack& s, const void*) {
  s.Push<i32>(Game().Difficulty());
  return SCRIPT_CONTINUE;
}

// Registers Run<0> with form 0, Run<1> with form 1 and so on, in that order. All share the script
// name "Run" and differ only in their signatures.
template <i32... N>
void RegisterRunForms(CScriptVM& vm, std::integer_sequence<i32, N...>) {
  (KeepFirstError(vm, vm.RegisterFunctionSig(&Run<N>, "Run", RUN_FORMS[N])), ...);
}

template <i32... N>
void RegisterIRunForms(CScriptVM& vm, std::integer_sequence<i32, N...>) {
  (KeepFirstError(vm, vm.RegisterFunctionSig(&IRun<N>, "IRun", IRUN_FORMS[N])), ...);
}

}  // namespace

// A failed registration does not stop the ones after it, and the answer is 0 regardless. The
// parameters in a signature must stand in the reverse order of the handler's pops:
// RunForSettlement pops the script name first and the settlement second.
i32 RegisterGameControlFunctions(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SetSpeed, "SetSpeed", "void, int speed"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetSpeed, "GetSpeed", "int"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&TogglePause, "TogglePause", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&RunOnMap, "_Run", "bool, str script"));
  // The sequence counts from 0 to MAX_RUN_INTS, which gives six forms.
  RegisterRunForms(vm, std::make_integer_sequence<i32, MAX_RUN_INTS + 1>{});
  KeepFirstError(vm, vm.RegisterFunctionSig(&RunForSettlement, "Settlement::Run", "void, Settlement set, str script"));
  RegisterIRunForms(vm, std::make_integer_sequence<i32, MAX_RUN_INTS + 1>{});
  KeepFirstError(vm, vm.RegisterFunctionSig(&ToggleFps, "ToggleFPS", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetConst, "GetConst", "int, str id"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetConstStr, "GetConstStr", "str, str id"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Rand, "rand", "int, int max"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&BlockUserInput, "BlockUserInput", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&UnblockUserInput, "UnblockUserInput", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetTime, "GetTime", "int"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&IsMultiplayer, "IsMultiplayer", "bool"));
  // These last three give their types as codes, the result first and then the parameter list,
  // where the rows above use signature text.
  RegisterNative(vm, &SetDifficulty, "SetDifficulty", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
  RegisterNative(vm, &GetDifficulty, "GetDifficulty", SCRIPT_TYPE_INT, {});
  RegisterNative(vm, &RandomOffset, "RandomOffset", SCRIPT_TYPE_POINT, {SCRIPT_TYPE_INT});
  return 0;
}
