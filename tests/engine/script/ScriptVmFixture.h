#pragma once

// A script VM with the built-ins and a few probe natives, a fresh handle
// table, a quiet log and a heap-leak check; helpers for saving and loading
// over memory.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptFastCode.h"
#include "tests/engine/core/PersistFixture.h"
#include "tests/engine/script/ScriptAsm.h"
#include "zovm/file/CLog.h"

namespace vmtest {

constexpr TScriptType INT = SCRIPT_TYPE_INT;
constexpr TScriptType FLOAT = SCRIPT_TYPE_FLOAT;
constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType RECT = SCRIPT_TYPE_RECT;
constexpr TScriptType PSTR = SCRIPT_TYPE_PSTR;
constexpr TScriptType STR = SCRIPT_TYPE_STR;
constexpr TScriptType IARR = SCRIPT_TYPE_INTARRAY;
constexpr TScriptType SARR = SCRIPT_TYPE_STRARRAY;
constexpr TScriptType SMAP = SCRIPT_TYPE_STRMAP;
constexpr TScriptType REF = SCRIPT_TYPE_REF;
constexpr TScriptType OUT = SCRIPT_TYPE_OUT;

using Bytes = std::vector<u8>;

// What the probe natives saw.
struct ProbeLog {
  std::vector<i32> ints;
  std::vector<std::string> strs;
  std::vector<u8> flags;     // first-call flags seen by Probe
  std::vector<i32> states;   // Probe's state on each call
  i32 repeatLeft = 0;        // Repeat answers "again" this many times
  i32 probeWaits = 1;        // Probe answers "not yet" this many times after its first call
  i32 slotAtFirstNative = 0; // next free slot when the probe registrar started
};
inline ProbeLog g_Probe;

// Record(int): logs the value.
inline i32 ProbeRecord(TScriptStack& s, const void*) {
  g_Probe.ints.push_back(s.Pop<i32>());
  return 0;
}
// RecordStr(str): logs the text.
inline i32 ProbeRecordStr(TScriptStack& s, const void*) {
  TScriptStr* str = s.PopStr();
  g_Probe.strs.push_back(ScriptStrText(str));
  ScriptStrRelease(str);
  return 0;
}
// Repeat(): asks to be run again repeatLeft times, then continues.
inline i32 ProbeRepeat(TScriptStack&, const void*) {
  g_Probe.ints.push_back(-1);
  return g_Probe.repeatLeft-- > 0 ? 5 : 0;
}
// Probe(int n) -> int, latent with 4 state bytes: the first call stores n*10
// in its state and waits; later calls wait probeWaits times, then pop
// everything and push the state.
inline i32 ProbeLatent(TScriptStack& s, const void*) {
  const u8 flag = s.sp[-1];
  i32 state = s.Peek<i32>(1 + 4);
  g_Probe.flags.push_back(flag);
  g_Probe.states.push_back(state);
  if (flag) {
    const i32 n = s.Peek<i32>(1 + 4 + 4);
    state = n * 10;
    std::memcpy(s.sp - 1 - 4, &state, 4);
    *g_ScriptSleepOut = 7;
    return SCRIPT_LATENT_WAIT;
  }
  if (g_Probe.probeWaits-- > 1) return SCRIPT_LATENT_WAIT;
  s.sp -= 1 + 4 + 4;
  s.Push(state);
  return 0;
}
// Suspend(): finishes and suspends the thread.
inline i32 ProbeSuspend(TScriptStack& s, const void*) {
  s.sp -= 1;
  return SCRIPT_LATENT_SUSPEND;
}

inline i32 RegisterProbes(CScriptVM& vm) {
  g_Probe.slotAtFirstNative = vm.GetNextFreeSlot();
  (void)vm.RegisterFunction(ProbeRecord, "Record", 0, {INT});
  (void)vm.RegisterFunction(ProbeRecordStr, "RecordStr", 0, {STR});
  (void)vm.RegisterFunction(ProbeRepeat, "Repeat", 0, {});
  (void)vm.RegisterLatentFunction(ProbeLatent, "Probe", 4, INT, {INT});
  (void)vm.RegisterLatentFunction(ProbeSuspend, "Suspend", 0, 0, {});
  return 7;
}

// Turns translated code on or off for a scope.
class CFastCodeSwitch {
 public:
  explicit CFastCodeSwitch(bool on) : previous(g_ScriptFastCodeEnabled) { g_ScriptFastCodeEnabled = on; }
  ~CFastCodeSwitch() { g_ScriptFastCodeEnabled = previous; }
  CFastCodeSwitch(const CFastCodeSwitch&) = delete;
  CFastCodeSwitch& operator=(const CFastCodeSwitch&) = delete;

 private:
  bool previous;
};

class ScriptVmTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedLogEnabled = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    g_Probe = ProbeLog{};
    (void)ScriptStrEmpty();
    heapBase = g_ScriptHeap.GetLiveCount();
    vm = std::make_unique<CScriptVM>();
    const TScriptRegistrar registrars[] = {RegisterProbes};
    ASSERT_EQ(vm->Init(registrars, 1, nullptr), nullptr);
  }
  void TearDown() override {
    vm->Shutdown();
    vm.reset();
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase) << "script heap values leaked";
    HandleTableReset();
    GetLog().enabled = savedLogEnabled;
  }

  u16 Fn(const char* name, std::initializer_list<TScriptType> args) const { return FnSlot(*vm, name, args); }
  u16 Copy(u16 type) const { return TypeSlot(type, SCRIPT_SLOT_COPY); }
  u16 Cons(u16 type) const { return TypeSlot(type, SCRIPT_SLOT_CONSTRUCT); }
  u16 Destroy(u16 type) const { return TypeSlot(type, SCRIPT_SLOT_DESTROY); }
  u16 Truth(u16 type) const { return TypeSlot(type, SCRIPT_SLOT_TRUTH); }
  u16 IntLit() const { return vm->GetTables().intLiteral.slot; }
  u16 StrLit() const { return vm->GetTables().strLiteral.slot; }
  u16 FloatLit() const { return vm->GetTables().floatLiteral.slot; }
  u16 BoolLit() const { return vm->GetTables().boolLiteral.slot; }

  std::unique_ptr<CInterpreter> Make(TScriptBlock* block, std::span<const TScriptArg> args = {}) const {
    return std::make_unique<CInterpreter>(*vm, block, args);
  }

  // Saves and loads over memory, as the persistence tests do.
  static Bytes Save(const std::function<void(CVXPersistStream&)>& body) { return PersistFixture::Save(body); }
  static TErrorId Load(const Bytes& bytes, const std::function<void(CVXPersistStream&)>& body) {
    return PersistFixture::Load(bytes, body);
  }

  std::unique_ptr<CScriptVM> vm;
  u32 heapBase = 0;

 private:
  u8 savedLogEnabled = 0;
};

}  // namespace vmtest

namespace vmtest {

// A scratch stack under a handle of its own, for calling handlers directly;
// references {handle, offset} designate its bytes.
class ScratchStack {
 public:
  ScratchStack() : bytes(1024, 0) {
    HandleAllocAsync(&memory.handle, &memory);
    memory.bytes = bytes.data();
    memory.size = static_cast<u32>(bytes.size());
    s.base = s.sp = bytes.data();
    s.end = s.base + bytes.size();
    s.stackHandle = memory.handle;
  }
  // A reference to the value at offset.
  TScriptObjRef Ref(u32 offset) const { return TScriptObjRef{memory.handle, offset}; }
  u32 Used() const { return static_cast<u32>(s.sp - s.base); }
  i32 Call(const CScriptVM& vm, u16 slot, const void* operand = nullptr) {
    EXPECT_NE(slot, 0) << "no such function";
    return slot ? vm.GetHandler(slot)(s, operand) : -1;
  }

  std::vector<u8> bytes;
  CScriptMemory memory;
  TScriptStack s;
};

}  // namespace vmtest
