#pragma once

// A small assembler for hand-made script blocks (tests and benchmarks): emit
// instructions, bind labels for jumps, then build a pool block with a header.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/TScriptBlock.h"

namespace vmtest {

struct BlockFree {
  void operator()(TScriptBlock* block) const { ScriptBlockFree(block); }
};
using BlockPtr = std::unique_ptr<TScriptBlock, BlockFree>;

class ScriptAsm {
 public:
  using Label = u32;

  ScriptAsm& Op(u8 op) {
    code.push_back(op);
    return *this;
  }
  ScriptAsm& U16(u16 v) { return Raw(&v, 2); }
  ScriptAsm& I32(i32 v) { return Raw(&v, 4); }
  ScriptAsm& Raw(const void* data, size_t n) {
    const u8* p = static_cast<const u8*>(data);
    code.insert(code.end(), p, p + n);
    return *this;
  }

  ScriptAsm& Call(u16 f) { return Op(OP_CALL).U16(f); }
  ScriptAsm& DbgCall(u16 f, i32 delta = 0) { return Op(OP_DBG_CALL).U16(f).I32(delta); }
  ScriptAsm& PushA(i32 st) { return Op(OP_PUSH_A).I32(st); }
  ScriptAsm& ConsV(u16 f) { return Op(OP_CONS_V).U16(f); }
  ScriptAsm& ConsI(u16 f, i32 v) { return Op(OP_CONS_I).U16(f).I32(v); }
  ScriptAsm& ConsF(u16 f, double v) { return Op(OP_CONS_F).U16(f).Raw(&v, 8); }
  ScriptAsm& ConsS(u16 f, const char* text) { return Op(OP_CONS_S).U16(f).Raw(text, std::strlen(text) + 1); }
  ScriptAsm& ConsB(u16 f, bool v) { return Op(OP_CONS_B).U16(f).Op(v ? 1 : 0); }
  ScriptAsm& ConsA(u16 f, i32 st) { return Op(OP_CONS_A).U16(f).I32(st); }
  ScriptAsm& Deref(u16 f) { return Op(OP_DEREF).U16(f); }
  ScriptAsm& SrcLine(i32 n) { return Op(OP_SRC_LINE).I32(n); }
  ScriptAsm& End() { return Op(OP_END); }
  ScriptAsm& Nop() { return Op(OP_NULL_INSTR); }
  ScriptAsm& EnterAs() { return Op(OP_ENTERAS); }
  ScriptAsm& LeaveAs() { return Op(OP_LEAVEAS); }
  ScriptAsm& Latent(u16 f, u16 stateSize) { return Op(OP_LATENT_CALL).U16(f).U16(stateSize); }
  ScriptAsm& Jump(Label target) {
    Op(OP_JUMP);
    Fixup(target);
    return *this;
  }
  ScriptAsm& JFalse(u16 f, Label target) {
    Op(OP_JFALSE).U16(f);
    Fixup(target);
    return *this;
  }
  // Dedicated forms 64..68 (handler operand ignored).
  ScriptAsm& JFalseInt(Label target) {
    Op(OP_JFALSE_INT).U16(0);
    Fixup(target);
    return *this;
  }
  ScriptAsm& ConsVInt() { return Op(OP_CONS_V_INT).U16(0); }
  ScriptAsm& ConsAInt(i32 st) { return Op(OP_CONS_A_INT).U16(0).I32(st); }

  Label NewLabel() {
    labels.push_back(~0u);
    return static_cast<Label>(labels.size() - 1);
  }
  ScriptAsm& Bind(Label label) {
    labels[label] = static_cast<u32>(code.size());
    return *this;
  }
  u32 Here() const { return static_cast<u32>(code.size()); }

  // The header fields a test sets; code size and marker come from the code.
  TScriptBlockHeader header;

  // The block, with every jump resolved (rel from the end of its instruction).
  BlockPtr Build() {
    std::vector<u8> bytes = code;
    for (const TFixup& f : fixups) {
      const i32 rel = static_cast<i32>(labels[f.label]) - static_cast<i32>(f.at + 4);
      std::memcpy(bytes.data() + f.at, &rel, 4);
    }
    BlockPtr block(ScriptBlockAlloc(static_cast<u32>(bytes.size())));
    TScriptBlockHeader h = header;
    h.codeSize = static_cast<u32>(bytes.size());
    ScriptBlockWriteHeader(block.get(), h);
    if (!bytes.empty()) std::memcpy(ScriptBlockCode(block.get()), bytes.data(), bytes.size());
    return block;
  }
  u32 TotalSize() const { return SCRIPT_BLOCK_HEADER_SIZE + static_cast<u32>(code.size()); }

  std::vector<u8> code;

 private:
  struct TFixup {
    u32 at;
    Label label;
  };
  void Fixup(Label label) {
    fixups.push_back(TFixup{static_cast<u32>(code.size()), label});
    I32(0);
  }
  std::vector<Label> labels;
  std::vector<TFixup> fixups;
};

// A separate copy of a block (header and code, with its executed marks).
inline BlockPtr CopyBlock(const TScriptBlock* block) {
  const TScriptBlockHeader h = ScriptBlockReadHeader(block);
  BlockPtr copy(ScriptBlockAlloc(h.codeSize));
  std::memcpy(copy->bytes, block->bytes, SCRIPT_BLOCK_HEADER_SIZE + h.codeSize);
  return copy;
}

// Puts the script heap's free entries in one order (lowest index first), so
// that two runs from here give their values the same heap indices. entries
// must exceed the values a run leaves free.
inline void CanonicalHeapOrder(u32 entries = 4096) {
  // The entries taken here are those holding this marker; they are freed
  // from the highest index down, so that the lowest ends first in the list.
  static char marker = 0;
  u32 highest = 0;
  for (u32 i = 0; i < entries; ++i) highest = std::max(highest, g_ScriptHeap.Add(&marker, 0xFF));
  for (u32 index = highest; index > 0; --index) {
    if (g_ScriptHeap.Get(index, 0xFF) == &marker) g_ScriptHeap.Remove(index);
  }
}

// The handler slot of the function registered under name with exactly these
// argument types; 0 when none.
inline u16 FnSlot(const CScriptVM& vm, const char* name, std::initializer_list<TScriptType> args) {
  const CScriptTables& t = vm.GetTables();
  const std::vector<u32>* all = t.FunctionsNamed(name);
  if (!all) return 0;
  for (u32 i : *all) {
    const TScriptFuncDesc& d = t.functions[i];
    if (d.argCount != args.size()) continue;
    bool same = true;
    u32 k = 0;
    for (TScriptType a : args) same = same && d.argTypes[k++] == a;
    if (same) return d.slot;
  }
  return 0;
}

inline u16 TypeSlot(u16 typeId, EScriptTypeSlot which) { return ScriptTypeSlot(typeId, which); }

// The slot of the first conversion of a type to target.
inline u16 ConvSlot(const CScriptVM& vm, u16 from, TScriptType to) {
  const TScriptTypeRecord* t = vm.GetTables().GetType(from);
  for (u16 i = 0; t && i < t->conversionCount; ++i) {
    if (t->conversions[i].target == to) return t->conversions[i].slot;
  }
  return 0;
}

// The block of the interpreter-state fuzzer and its seeds (built-ins only):
// a loop that fills a str and an IntArray, keeps a reference to one element
// and sleeps once per turn: every kind of saved value appears in its states.
inline BlockPtr MakeLoopBlock(const CScriptVM& vm) {
  const CScriptTables& t = vm.GetTables();
  const TScriptType INT = SCRIPT_TYPE_INT, STR = SCRIPT_TYPE_STR, IARR = SCRIPT_TYPE_INTARRAY;
  const TScriptType BOOL = SCRIPT_TYPE_BOOL, REF = SCRIPT_TYPE_REF;
  ScriptAsm a;
  ScriptAsm::Label loop = a.NewLabel();
  ScriptAsm::Label done = a.NewLabel();
  a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(STR, SCRIPT_SLOT_CONSTRUCT));
  a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT));
  a.PushA(12).ConsI(t.intLiteral.slot, 2).Call(FnSlot(vm, "[", {IARR | REF, INT}));
  a.Bind(loop).ConsA(TypeSlot(INT, SCRIPT_SLOT_COPY), 0).ConsI(t.intLiteral.slot, 5);
  a.Call(FnSlot(vm, "<", {INT, INT})).JFalse(TypeSlot(BOOL, SCRIPT_SLOT_TRUTH), done);
  a.PushA(12).ConsA(TypeSlot(INT, SCRIPT_SLOT_COPY), 0).Call(FnSlot(vm, "[", {IARR | REF, INT}));
  a.ConsA(TypeSlot(INT, SCRIPT_SLOT_COPY), 0).Call(FnSlot(vm, "=", {INT | REF, INT}));
  a.PushA(4).ConsA(TypeSlot(STR, SCRIPT_SLOT_COPY), 4).ConsS(t.strLiteral.slot, "x");
  a.Call(FnSlot(vm, "+", {STR, STR})).Call(FnSlot(vm, "=", {STR | REF, STR}));
  a.ConsI(t.intLiteral.slot, 1).Latent(FnSlot(vm, "Sleep", {INT}), 1);
  a.PushA(0).ConsI(t.intLiteral.slot, 1).Call(FnSlot(vm, "+=", {INT | REF, INT}));
  a.Call(TypeSlot(INT, SCRIPT_SLOT_DESTROY)).Jump(loop);
  a.Bind(done).ConsA(t.ptrSlot, 20).Deref(TypeSlot(INT, SCRIPT_SLOT_COPY)).Call(TypeSlot(INT, SCRIPT_SLOT_DESTROY));
  a.Call(t.unptrSlot).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY));
  a.Call(TypeSlot(INT, SCRIPT_SLOT_DESTROY)).End();
  a.header.stackBytes = 80;
  a.header.callsLatent = 1;
  return a.Build();
}

}  // namespace vmtest
