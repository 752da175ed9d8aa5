#pragma once

// What the script-thread tests and the script-save fuzzer share: a
// scriptable that records its slots' slices and ends, a few test natives
// (registered in this order, which fixes their handler slots in saved code)
// and the scripts of the saved worlds.

#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"

namespace script_test {

// A number outside the program's own 11..90.
inline constexpr u16 SCRIPTABLE_NUMBER = 210;

// What the test natives saw: Out(v) records the synchronised time and v.
struct TOut {
  u32 time;
  i32 value;
  bool operator==(const TOut&) const = default;
};

inline std::vector<TOut>& Outputs() {
  static std::vector<TOut> outputs;
  return outputs;
}

inline u32 SyncNow() { return g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0; }

// A scriptable that keeps what happened to its slots.
class CTestScriptable : public CVXScriptable {
  ZV_CLASS(CTestScriptable, CVXScriptable)

 public:
  CTestScriptable() = default;
  CTestScriptable(ThreadManager* threadManager, i32 slots, bool hashedState = false)
      : CVXScriptable(threadManager, THandleKind::SYNC, hashedState) {
    SetMaxScripts(slots);
  }

  struct TEnd {
    i32 slot;
    i32 stopped;
    bool operator==(const TEnd&) const = default;
  };
  struct TSlice {
    i32 slot;
    u32 time;
    u32 executed;
    bool operator==(const TSlice&) const = default;
  };

  int OnScriptEnd(i32 slot, i32 stopped) override {
    ends.push_back({slot, stopped});
    return 7;
  }
  int AfterScriptSlice(i32 slot, u32 executed) override {
    slices.push_back({slot, SyncNow(), executed});
    return afterAnswer;
  }

  std::vector<TEnd> ends;
  std::vector<TSlice> slices;
  int afterAnswer = 0;
};

// Out(int): records the value with the time.
inline i32 NativeOut(TScriptStack& stack, const void*) {
  Outputs().push_back({SyncNow(), stack.Pop<i32>()});
  return SCRIPT_CONTINUE;
}
// KillMe(): ends the calling slot from inside its own slice, and stops the script.
inline i32 NativeKillMe(TScriptStack&, const void*) {
  if (g_CurrentScriptable) (void)g_CurrentScriptable->KillThread(g_CurrentScriptSlot, 1, 1);
  return SCRIPT_STOP;
}
// Restart(): replaces the calling slot's thread with the script "after".
inline i32 NativeRestart(TScriptStack&, const void*) {
  if (g_CurrentScriptable) (void)g_CurrentScriptable->StartScript(g_CurrentScriptSlot, "after", 10, 100);
  return SCRIPT_CONTINUE;
}
// Suspend(): a latent call that answers 3 at once (the thread is suspended).
inline i32 NativeSuspend(TScriptStack& stack, const void*) {
  stack.sp -= 1;  // the flag byte
  return SCRIPT_LATENT_SUSPEND;
}

inline i32 RegisterTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(&NativeOut, "Out", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
  (void)vm.RegisterFunction(&NativeKillMe, "KillMe", SCRIPT_TYPE_VOID, {});
  (void)vm.RegisterFunction(&NativeRestart, "Restart", SCRIPT_TYPE_VOID, {});
  (void)vm.RegisterLatentFunction(&NativeSuspend, "Suspend", 0, SCRIPT_TYPE_VOID, {});
  return 0;
}

inline void RegisterTestClasses(CVXClassRegistry& registry) {
  registry.Register(SCRIPTABLE_NUMBER, CTestScriptable::CLASS_ID,
                    []() -> CVXPersistent* { return new CTestScriptable; });
}

// A counter that keeps a string and an int across its sleeps; started with two
// ids it shows two threads sharing one block.
inline constexpr char COUNTER_TEXT[] =
    "int i = 0;\n"
    "str s = \"x\";\n"
    "while (i < 12) {\n"
    "  s = s + i;\n"
    "  Out(id * 1000 + i * 10 + StrLen(s));\n"
    "  i += 1;\n"
    "  Sleep(40 + id * 7);\n"
    "}\n";
// Never sleeps: every slice ends on the budget, in the middle of its loop.
inline constexpr char LOUD_TEXT[] = "int n = 0;\nwhile (1) {\n  n += 1;\n  if (n % 4000 == 0) Out(n);\n}\n";
// Started as a block without a name.
inline constexpr char ANONYMOUS_TEXT[] = "int k = 0;\nwhile (k < 12) {\n  Out(-k);\n  k += 1;\n  Sleep(33);\n}\n";
inline constexpr char WAITER_TEXT[] = "Out(7);\nSuspend();\nOut(8);\n";

}  // namespace script_test
