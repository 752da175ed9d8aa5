/*
 * Checks the byte form of compiled script blocks: the header layout, the length of single
 * instructions, and the verifier that accepts or refuses a whole block. The header and length
 * tests call free functions on raw bytes and need no VM. The verifier tests use the fixture's VM,
 * because slot numbers in the code are checked against its tables. They assemble a block with
 * ScriptAsm, change one thing in the header or code, and compare the returned error. No block is
 * run here.
 */
#include "engine/script/TScriptBlock.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/script/ScriptVmFixture.h"

namespace vmtest {
namespace {

using BlockTest = ScriptVmTest;

TEST(ScriptBlock, HeaderGoldenBytes) {
  TScriptBlockHeader h;
  h.paramBytes = 0x0C;
  h.stackBytes = 0x40;
  h.codeSize = 1;
  h.callsLatent = 1;
  h.resultType = 0x0101;
  h.paramTypes[0] = 0x000B;
  h.paramTypes[1] = 0x0201;
  h.paramCount = 2;
  TScriptBlock* block = ScriptBlockAlloc(1);
  ScriptBlockWriteHeader(block, h);
  // Numbers are little-endian: paramBytes 0x0C fills bytes 2 to 5 as 0C 00 00 00. The sixteen
  // parameter type words take bytes 20 to 51 whether used or not, so paramCount stays at byte 52.
  // A moved or resized field fails here.
  const u8 want[SCRIPT_BLOCK_HEADER_SIZE] = {
      0xFF, 0x00, 0x0C, 0, 0, 0, 0x40, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0x01,
      0x0B, 0x00, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00};
  EXPECT_EQ(std::memcmp(block->bytes, want, sizeof(want)), 0);
  const TScriptBlockHeader back = ScriptBlockReadHeader(block);
  EXPECT_EQ(back.paramTypes[1], 0x0201);
  EXPECT_EQ(back.paramCount, 2);
  EXPECT_EQ(back.callsLatent, 1u);
  ScriptBlockFree(block);
}

TEST(ScriptBlock, InstructionLengths) {
  struct Case {
    std::vector<u8> code;
    // Zero means the bytes hold no complete, valid instruction.
    u32 want;
  };
  // A length counts the opcode, the two slot bytes and the operand. CONS_S with "ab" gives 1 + 2 +
  // 2 + 1 for the terminator = 6, and CONS_F gives 1 + 2 + 8 = 11.
  const Case cases[] = {
      {{OP_CALL, 0, 0}, 3},
      {{OP_CALL | 0x80, 0, 0}, 3},
      {{OP_DBG_CALL, 0, 0, 0, 0, 0, 0}, 7},
      {{OP_CONS_S, 0, 0, 0}, 4},  // empty text
      {{OP_CONS_S, 0, 0, 'a', 'b', 0}, 6},
      {{OP_CONS_S, 0, 0, 'a', 'b'}, 0},  // no terminator
      {{OP_CONS_F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 11},
      {{OP_CONS_F, 0, 0}, 0},  // truncated
      {{OP_LATENT_CALL, 0, 0, 1, 0}, 5},
      {{OP_PUSH_E, 0, 0}, 3},
      {{OP_CONS_A_OBJ, 0, 0, 0, 0, 0, 0}, 7},
      {{OP_CONS_A_OBJ | 0x80, 0, 0, 0, 0, 0, 0}, 0},  // dedicated forms take no mark
      {{25}, 0},
      {{69}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code[0]));
    EXPECT_EQ(ScriptInstrLength(c.code.data(), static_cast<u32>(c.code.size())), c.want);
  }
}

TEST_F(BlockTest, VerifierAcceptsWellFormedBlocksAndRefusesDamage) {
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> make;
    bool ok;
  };
  // One plain and one latent native: calling either through the other's opcode must be refused.
  const u16 plus = Fn("+", {INT, INT});
  const u16 sleep = Fn("Sleep", {INT});
  // Jump distances count from the end of the jump instruction. In a block holding just a 5-byte
  // jump, 0 lands on the code end and is accepted, -3 lands on byte 2 inside the jump itself, and
  // 1 lies past the end. Stack offsets are checked with the value's size: a 4-byte int at 61 would
  // end at 65, beyond the 64-byte stack.
  const Case cases[] = {
      {"empty code", [](ScriptAsm&) {}, true},
      {"every valid opcode",
       [&](ScriptAsm& a) {
         // Used by three forward jumps before it is bound, just ahead of End, so each target is
         // the start of an instruction.
         ScriptAsm::Label end = a.NewLabel();
         a.ConsV(Cons(INT)).ConsI(IntLit(), 1).ConsF(FloatLit(), 1.0).ConsS(StrLit(), "x").ConsB(BoolLit(), true);
         a.ConsA(Copy(INT), 0).PushA(0).Deref(Copy(INT)).DbgCall(plus, -4).Call(plus).SrcLine(3).Nop();
         a.EnterAs().LeaveAs().ConsI(IntLit(), 5).Latent(sleep, 1).JFalse(Truth(INT), end).JFalseInt(end);
         a.ConsVInt().ConsAInt(4).Op(OP_CONS_A_OBJ).U16(0).I32(8).Jump(end).Bind(end).End();
       },
       true},
      {"jump to the code end", [](ScriptAsm& a) { a.Op(OP_JUMP).I32(0); }, true},
      {"bad marker", [](ScriptAsm& a) { a.header.marker = 0; }, false},
      {"debug table", [](ScriptAsm& a) { a.header.hasDebug = 1; }, false},
      {"unknown opcode", [](ScriptAsm& a) { a.Op(31); }, false},
      {"PUSH_E", [](ScriptAsm& a) { a.Op(OP_PUSH_E).U16(0); }, false},
      {"marked dedicated opcode", [](ScriptAsm& a) { a.Op(OP_CONS_V_INT | 0x80).U16(0); }, false},
      {"truncated operand", [](ScriptAsm& a) { a.Op(OP_CONS_I).U16(0); }, false},
      {"CONS_S without terminator", [&](ScriptAsm& a) { a.Op(OP_CONS_S).U16(StrLit()).Op('a'); }, false},
      {"jump into an instruction", [](ScriptAsm& a) { a.Op(OP_JUMP).I32(-3); }, false},
      {"jump before the code", [](ScriptAsm& a) { a.Op(OP_JUMP).I32(-100); }, false},
      {"jump past the end", [](ScriptAsm& a) { a.Op(OP_JUMP).I32(1); }, false},
      {"call of a construct slot", [&](ScriptAsm& a) { a.Call(Cons(INT)); }, false},
      {"call of an empty slot", [](ScriptAsm& a) { a.Call(4000); }, false},
      {"call beyond the table", [](ScriptAsm& a) { a.Call(5000); }, false},
      {"call of a latent native", [&](ScriptAsm& a) { a.Call(sleep); }, false},
      {"latent call of a plain native", [&](ScriptAsm& a) { a.Latent(plus, 1); }, false},
      {"latent call with a wrong state size", [&](ScriptAsm& a) { a.Latent(sleep, 4); }, false},
      {"CONS_I with the str literal", [&](ScriptAsm& a) { a.ConsI(StrLit(), 1); }, false},
      {"CONS_A of a native", [&](ScriptAsm& a) { a.ConsA(plus, 0); }, false},
      {"CONS_A beyond the stack", [&](ScriptAsm& a) { a.ConsA(Copy(INT), 61); }, false},
      {"CONS_A at a negative offset", [&](ScriptAsm& a) { a.ConsA(Copy(INT), -1); }, false},
      {"PUSH_A at the stack end", [](ScriptAsm& a) { a.PushA(64); }, false},
      {"JFALSE with a copy slot", [&](ScriptAsm& a) { a.JFalse(Copy(INT), a.NewLabel()); }, false},
      {"unknown parameter type",
       [](ScriptAsm& a) {
         a.header.paramCount = 1;
         // A type number the verifier must not find among the known types.
         a.header.paramTypes[0] = 60;
         a.header.paramBytes = 4;
       },
       false},
      {"void parameter", [](ScriptAsm& a) { a.header.paramCount = 1; }, false},
      {"parameter bytes that do not add up",
       [](ScriptAsm& a) {
         a.header.paramCount = 1;
         a.header.paramTypes[0] = INT;
         // One int takes 4 bytes, so a declared 8 contradicts the parameter list.
         a.header.paramBytes = 8;
       },
       false},
      {"type word with stray bits",
       [](ScriptAsm& a) {
         a.header.resultType = INT | 0x400;
         a.header.paramBytes = 4;
       },
       false},
      {"word beyond the parameter count", [](ScriptAsm& a) { a.header.paramTypes[3] = INT; }, false},
      {"17 parameters", [](ScriptAsm& a) { a.header.paramCount = 17; }, false},
      {"stack too large for link distances", [](ScriptAsm& a) { a.header.stackBytes = 0x10000; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    // Set before make runs, so that a case can replace it, as the oversized stack does.
    a.header.stackBytes = 64;
    c.make(a);
    BlockPtr block = a.Build();
    // Every refusal gives the same error, so this can't tell which rule refused the block. Keep a
    // new case to a single kind of damage, or it may pass for the wrong reason.
    EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), c.ok ? nullptr : ERR_INVALIDFORMAT);
  }
}

TEST_F(BlockTest, VerifierChecksTheTotalSize) {
  ScriptAsm a;
  a.End();
  a.header.stackBytes = 4;
  BlockPtr block = a.Build();
  EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
  // The size must match the header plus its codeSize exactly; one extra byte is refused, and so is
  // a size too small to hold the header.
  EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize() + 1), ERR_INVALIDFORMAT);
  EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), SCRIPT_BLOCK_HEADER_SIZE - 1), ERR_INVALIDFORMAT);
  std::vector<u8> starts;
  EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize(), &starts), nullptr);
  // One entry per code byte plus one for the code end: a lone End gives 1 + 1 = 2. A nonzero entry
  // marks an instruction start.
  EXPECT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], 1);
}

}  // namespace
}  // namespace vmtest
