/*
 * Tests the script compiler from signature text to block bytes. Most tests pass a signature and a
 * script text to the fixture's Compile or ListingOf and compare the disassembled instructions, the
 * block header, or the message with its line and column. The exact listings pin down evaluation
 * order, the choice of overloads and conversions, jump distances and where variables are
 * destroyed. The rest check that wrong or oversized input gives no block and a definite message.
 * One test replaces the fixture's VM with another that has extra types and functions.
 */
#include "engine/script/CScriptCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/ScriptBuiltins.h"
#include "tests/engine/script/ScriptCompilerFixture.h"

namespace compiler_test {
namespace {

using Lines = std::vector<std::string>;

TEST_F(ScriptCompilerTest, SignaturesParse) {
  struct Case {
    const char* text;
    bool ok;
    TScriptType result;
    i32 resultOut;
    std::vector<TScriptType> params;
    std::vector<i32> outs;
  };
  // The first item is the result and the rest are parameters. OUT counts only as a whole word, so
  // "int OUTER" is an int parameter named OUTER. The star of a reference may stand next to the
  // type or the name.
  const Case cases[] = {
      {"void", true, 0, 0, {}, {}},
      {"void, int n", true, 0, 0, {SCRIPT_TYPE_INT}, {0}},
      {" bool , int hp ", true, SCRIPT_TYPE_BOOL, 0, {SCRIPT_TYPE_INT}, {0}},
      {"int OUT, str s, point* p, point *q, float OUT f", true, SCRIPT_TYPE_INT, 1,
       {SCRIPT_TYPE_STR, SCRIPT_TYPE_POINT | SCRIPT_TYPE_REF, SCRIPT_TYPE_POINT | SCRIPT_TYPE_REF, SCRIPT_TYPE_FLOAT},
       {0, 0, 0, 1}},
      {"void, int OUTER", true, 0, 0, {SCRIPT_TYPE_INT}, {0}},
      {"", false, 0, 0, {}, {}},
      {"void, int", false, 0, 0, {}, {}},
      {"void, Unknown x", false, 0, 0, {}, {}},
      {"void, int 1x", false, 0, 0, {}, {}},
      {"void, int x y", false, 0, 0, {}, {}},
      {"void, int x,", false, 0, 0, {}, {}},
      {"nothing", false, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TScriptParamInfo info;
    // An assertion, because the fields of info mean nothing to compare if success and expectation
    // differ.
    ASSERT_EQ(Compiler().ParseSignature(c.text, info) != 0, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(info.resultType, c.result);
    EXPECT_EQ(info.resultOut, c.resultOut);
    ASSERT_EQ(info.paramCount, c.params.size());
    for (u32 i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(info.params[i].type, c.params[i]);
      EXPECT_EQ(info.params[i].out, c.outs[i]);
    }
  }
  // Sixteen parameters are the most a signature may have.
  std::string sig = "void";
  // Builds p0 to p15; adding p16 below makes the seventeenth parameter, which must be refused.
  for (int i = 0; i < 16; ++i) sig += ", int p" + std::to_string(i);
  TScriptParamInfo info;
  EXPECT_EQ(Compiler().ParseSignature(sig.c_str(), info), 1);
  EXPECT_EQ(Compiler().ParseSignature((sig + ", int p16").c_str(), info), 0);
}

TEST_F(ScriptCompilerTest, BlockHeaderFollowsSignature) {
  TCompiled c = Compile("bool, int hp, point* p, float OUT f", "return hp > 0;");
  ASSERT_NE(c.block, nullptr) << c.message;
  const TScriptBlockHeader h = ScriptBlockReadHeader(c.block);
  EXPECT_EQ(h.marker, 0xFF);
  EXPECT_EQ(h.resultType, 0x107);  // the result slot holds a reference
  EXPECT_EQ(h.paramCount, 3);
  EXPECT_EQ(h.paramTypes[0], SCRIPT_TYPE_INT);
  EXPECT_EQ(h.paramTypes[1], SCRIPT_TYPE_POINT | SCRIPT_TYPE_REF);
  EXPECT_EQ(h.paramTypes[2], SCRIPT_TYPE_FLOAT | SCRIPT_TYPE_OUT);
  // The result's address takes 6 bytes, the int 4, the point reference 6 and the float 8, 24 in
  // all.
  EXPECT_EQ(h.paramBytes, 6u + 4 + 6 + 8);
  EXPECT_EQ(h.callsLatent, 0u);

  TCompiled out = Compile("int OUT", "return 1;");
  // With OUT the result itself lies at @0, so the code pushes that slot's address with PUSH_A.
  // Without OUT the slot holds an address, which is loaded with CONS_A ptr() as in the listings
  // below.
  ASSERT_NE(out.block, nullptr);
  EXPECT_EQ(ScriptBlockReadHeader(out.block).resultType, SCRIPT_TYPE_INT | SCRIPT_TYPE_OUT);
  EXPECT_EQ(Listing(out.block), (Lines{"SRC_LINE 1", "PUSH_A @0", "CONS_I 1", "DBG_CALL void =(int*, int) -10", "END"}));

  // Sleep is a latent function, and one call to it is enough to set the flag that stayed 0 for the
  // first block.
  TCompiled latent = Compile("void", "Sleep(1);");
  ASSERT_NE(latent.block, nullptr);
  EXPECT_EQ(ScriptBlockReadHeader(latent.block).callsLatent, 1u);
}

TEST_F(ScriptCompilerTest, SingleExpressionBodyIsTheResult) {
  // The number after a call is its change to the stack in bytes. A bool takes 1, an int 4 and an
  // address 6, so > on two ints gives 1 - 8 = -7, and storing a bool through an address gives -6 -
  // 1 = -7. The result's address is pushed before the expression because it is the first operand
  // of the final assignment; hp is at @6 because that address fills the first 6 bytes of the
  // frame.
  EXPECT_EQ(ListingOf("bool, int hp", "hp > 0 && hp < 100"),
            (Lines{"CONS_A ptr() @0", "CONS_A int(int&) @6", "CONS_I 0", "DBG_CALL bool >(int, int) -7",
                   "CONS_A int(int&) @6", "CONS_I 100", "DBG_CALL bool <(int, int) -7", "DBG_CALL bool &&(bool, bool) -1",
                   "DBG_CALL void =(bool*, bool) -7", "END"}));
  // With a semicolon it is still the value; in a void function it is dropped.
  EXPECT_EQ(ListingOf("int, int a", "a;"),
            (Lines{"CONS_A ptr() @0", "CONS_A int(int&) @6", "DBG_CALL void =(int*, int) -10", "END"}));
  // Without a result slot the parameter starts at @0, and the unused int is removed by its
  // destructor so that the stack is level again at END.
  EXPECT_EQ(ListingOf("void, int a", "a"), (Lines{"CONS_A int(int&) @0", "DBG_CALL ~int() -4", "END"}));
  // An empty text is END alone, even with a result.
  EXPECT_EQ(ListingOf("int", ""), (Lines{"END"}));
  // A text holding only blanks and a comment counts as empty too.
  EXPECT_EQ(ListingOf("int", "  /* nothing */ "), (Lines{"END"}));
}

TEST_F(ScriptCompilerTest, ConstantsCompileAsTheirPlainSpelling) {
  // A string ends at its first zero character: no byte of script text after
  // it reaches the code (the bytes 23 1 0 0 would decode as a SRC_LINE).
  struct Case {
    const char* signature;
    const char* text;
    const char* same;
  };
  // The doubled backslashes leave the escapes for the script's own lexer to decode. In the third
  // case the characters after the zero include further escapes, which must be dropped as well.
  const Case cases[] = {
      {"void", "Write(\"ab\\0cd\");", "Write(\"ab\");"},
      {"void", "Write(\"\\0\\23\\1\\0\\0\");", "Write(\"\");"},
      {"void", "Write('x\\0x0\\0x41');", "Write('x');"},
      {"str", "\"\\0\"", "\"\""},  // found by fuzz_compiler
      {"float", ".5", "0.5"},
      {"float, float a", "a * .25 + .5", "a * 0.25 + 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCompiled got = Compile(c.signature, c.text);
    TCompiled want = Compile(c.signature, c.same);
    ASSERT_NE(got.block, nullptr) << got.message;
    ASSERT_NE(want.block, nullptr) << want.message;
    // The listings are compared first because they show what differs; the byte comparison then
    // also covers the header and anything a listing leaves out.
    EXPECT_EQ(Listing(got.block), Listing(want.block));
    ASSERT_EQ(got.size, want.size);
    EXPECT_EQ(std::memcmp(got.block, want.block, got.size), 0);
  }
}

// A conversion is a call placed right after the value it changes: int to float adds 4 bytes, as 4
// become 8, and float + then turns 16 bytes into 8, hence -8. In the last case the array a fills
// bytes 0 to 7, so n is at @8, and the two are destroyed in reverse order of declaration.
TEST_F(ScriptCompilerTest, OverloadsPickTheCheapestConversion) {
  // int + float: "+" (float, float) with int -> float (cost 30) after x.
  EXPECT_EQ(ListingOf("void, int x", "x + 1.5;"),
            (Lines{"CONS_A int(int&) @0", "DBG_CALL int -> float 4", "CONS_F 1.5",
                   "DBG_CALL float +(float, float) -8", "DBG_CALL ~float() -8", "END"}));
  // The left operand of a chain is converted after the first call, not inside it.
  EXPECT_EQ(ListingOf("void, int i, int j, float f", "i + j + f;"),
            (Lines{"CONS_A int(int&) @0", "CONS_A int(int&) @4", "DBG_CALL int +(int, int) -4",
                   "DBG_CALL int -> float 4", "CONS_A float(float&) @8", "DBG_CALL float +(float, float) -8",
                   "DBG_CALL ~float() -8", "END"}));
  // int + str converts the int to str (50) rather than failing.
  EXPECT_EQ(ListingOf("void, str s", "s + 1;"),
            (Lines{"CONS_A str(str&) @0", "CONS_I 1", "DBG_CALL int -> str 4",
                   "DBG_CALL str +(str, str) -8", "DBG_CALL ~str() -8", "END"}));
  // Assigning to an IntArray element takes the array's address, and reading
  // one where an int is wanted dereferences it.
  EXPECT_EQ(ListingOf("void", "IntArray a; int n; a[1] = 5; n = a[2];"),
            (Lines{"SRC_LINE 1", "CONS_V IntArray()", "SRC_LINE 1", "CONS_V int()", "PUSH_A @0",
                   "CONS_I 1", "DBG_CALL int* [(IntArray*, int) -4", "CONS_I 5", "DBG_CALL void =(int*, int) -10",
                   "SRC_LINE 1", "PUSH_A @8", "PUSH_A @0", "CONS_I 2", "DBG_CALL int* [(IntArray*, int) -4",
                   "DEREF int(int&)", "DBG_CALL void =(int*, int) -10", "DBG_CALL ~int() -4",
                   "DBG_CALL ~IntArray() -8", "END"}));
}

// A registrar whose conversions make two overloads equally cheap, and a type
// with a base type.
i32 Pass(TScriptStack&, const void*) { return 0; }
// Copies through memcpy, so the source needs no particular alignment. This and the two functions
// below must move the stack by exactly the 4 bytes given as the size of Num.
i32 IntCopy(TScriptStack& s, const void* from) {
  i32 v;
  std::memcpy(&v, from, 4);
  s.Push(v);
  return 0;
}
// A Num declared without a value starts as 0.
i32 IntConstruct(TScriptStack& s, const void*) {
  s.Push<i32>(0);
  return 0;
}
// Only the stack pointer moves, since an int holds nothing to release.
i32 IntDrop(TScriptStack& s, const void*) {
  s.sp -= 4;
  return 0;
}
// Each registration returns null on success, and checking it here shows a failed setup where it
// happens instead of as an odd compile result later.
i32 TestRegistrar(CScriptVM& vm) {
  // Cost 15 makes bool to float as cheap as bool to int, so Tie(true) has no single best overload.
  // Pass converts nothing, which is enough because these scripts are compiled and not run.
  EXPECT_EQ(vm.RegisterConversion(SCRIPT_TYPE_BOOL, SCRIPT_TYPE_FLOAT, &Pass, 15), nullptr);
  EXPECT_EQ(vm.RegisterFunction(&Pass, "Tie", 0, {SCRIPT_TYPE_INT}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(&Pass, "Tie", 0, {SCRIPT_TYPE_FLOAT}), nullptr);
  EXPECT_EQ(vm.RegisterType("Num", 50, 4, &IntConstruct, &IntCopy, &IntDrop, nullptr, nullptr), nullptr);
  // With int as its base type, Num can use members registered under int::, such as Twice.
  vm.SetBaseType(50, SCRIPT_TYPE_INT);
  EXPECT_EQ(vm.RegisterFunction(&Pass, "int::Twice", SCRIPT_TYPE_INT, {SCRIPT_TYPE_INT}), nullptr);
  return 0;
}

TEST_F(ScriptCompilerTest, TiesAndBaseTypes) {
  // The fixture's VM has to go before another is started with the extra registrar.
  TearDown();
  const TScriptRegistrar registrars[] = {&TestRegistrar};
  StartVM(registrars, 1);
  // A tie is an error rather than a pick by registration order, and it is reported with the same
  // message as a missing function.
  TCompiled tie = Compile("void", "Tie(true);");
  EXPECT_EQ(tie.block, nullptr);
  EXPECT_EQ(tie.message, "No matching function with name Tie");
  // The same two overloads work when the argument is exact: 1 takes the int one and 1.5 the float
  // one.
  EXPECT_NE(ListingOf("void", "Tie(1); Tie(1.5);").size(), 0u);
  // A member of the base type, also through the leading "." on this.
  EXPECT_EQ(ListingOf("void, Num this", "Write(this.Twice()); Write(.Twice);"),
            (Lines{"CONS_A Num(Num&) @0", "DBG_CALL int int::Twice(int) 0", "DBG_CALL void Write(int) -4",
                   "SRC_LINE 1", "CONS_A Num(Num&) @0", "DBG_CALL int int::Twice(int) 0", "DBG_CALL void Write(int) -4",
                   "END"}));
}

// Operands are pushed from left to right, and an operator's call is emitted once both its operands
// are on the stack. Precedence therefore shows only in where the calls stand: in a + b * 2 all
// three values are pushed before * and then + run.
TEST_F(ScriptCompilerTest, PrecedenceAndEvaluationOrder) {
  // "*" before "+"; "-" from left to right; "!" takes the whole comparison.
  EXPECT_EQ(ListingOf("int, int a, int b", "a + b * 2"),
            (Lines{"CONS_A ptr() @0", "CONS_A int(int&) @6", "CONS_A int(int&) @10", "CONS_I 2",
                   "DBG_CALL int *(int, int) -4", "DBG_CALL int +(int, int) -4", "DBG_CALL void =(int*, int) -10", "END"}));
  // The first minus runs before the 1 is pushed, so this is (a - b) - 1. With a = 5 and b = 2 that
  // is 2, where a - (b - 1) would give 4.
  EXPECT_EQ(ListingOf("int, int a, int b", "a - b - 1"),
            (Lines{"CONS_A ptr() @0", "CONS_A int(int&) @6", "CONS_A int(int&) @10", "DBG_CALL int -(int, int) -4",
                   "CONS_I 1", "DBG_CALL int -(int, int) -4", "DBG_CALL void =(int*, int) -10", "END"}));
  // Were "!" to bind tighter, a would need a conversion from int to bool before the comparison,
  // and the listing has none.
  EXPECT_EQ(ListingOf("bool, int a, int b", "!a < b"),
            (Lines{"CONS_A ptr() @0", "CONS_A int(int&) @6", "CONS_A int(int&) @10", "DBG_CALL bool <(int, int) -7",
                   "DBG_CALL bool !(bool) 0", "DBG_CALL void =(bool*, bool) -7", "END"}));
  // No short-circuit: both calls run before "&&".
  EXPECT_EQ(ListingOf("bool, str a", "IsNull(a) && StrLen(a) > 0"),
            (Lines{"CONS_A ptr() @0", "CONS_A str(str&) @6", "DBG_CALL bool IsNull(str) -7", "CONS_A str(str&) @6",
                   "DBG_CALL int StrLen(str) -4", "CONS_I 0", "DBG_CALL bool >(int, int) -7",
                   "DBG_CALL bool &&(bool, bool) -1", "DBG_CALL void =(bool*, bool) -7", "END"}));
  // "+=" returns a value and chains from the right; "=" returns none.
  EXPECT_NE(ListingOf("void, int a, int b", "a += b += 1;").size(), 0u);
  // b = 3 leaves no value on the stack, so the outer "=" has no right operand.
  TCompiled chain = Compile("void, int a, int b", "a = b = 3;");
  EXPECT_EQ(chain.message, "Missing operand value for infix operator =.");
}

// Jump distances count bytes from the end of the jump instruction. In the first listing the else
// branch is 24 bytes, so JUMP 24 lands on END; the then branch has the same size, and JFALSE skips
// it and the 5-byte JUMP, which makes 29. In the loop the post-expression is emitted twice, once
// for "continue" and once at the end of the body, and both -95 and -147 lead back to the
// condition. "break" jumps 39 bytes, past the second copy, to the destructor of i.
TEST_F(ScriptCompilerTest, StatementCode) {
  EXPECT_EQ(ListingOf("void, int a", "if (a) a = 1; else a = 2;"),
            (Lines{"SRC_LINE 1", "CONS_A int(int&) @0", "JFALSE int -> bool 29", "SRC_LINE 1", "PUSH_A @0", "CONS_I 1",
                   "DBG_CALL void =(int*, int) -10", "JUMP 24", "SRC_LINE 1", "PUSH_A @0", "CONS_I 2",
                   "DBG_CALL void =(int*, int) -10", "END"}));
  // "continue" runs the post-expression first; "break" inside an atomic
  // block leaves it; the loop variable of the body is destroyed on the way.
  EXPECT_EQ(ListingOf("void", "int i; for (i = 0; i < 3; i += 1) { str s; [ if (i) continue; break; ] }"),
            (Lines{"SRC_LINE 1", "CONS_V int()", "SRC_LINE 1", "PUSH_A @0", "CONS_I 0",
                   "DBG_CALL void =(int*, int) -10", "CONS_A int(int&) @0", "CONS_I 3", "DBG_CALL bool <(int, int) -7",
                   "JFALSE bool -> bool 119", "SRC_LINE 1", "CONS_V str()", "ENTERAS", "SRC_LINE 1",
                   "CONS_A int(int&) @0", "JFALSE int -> bool 39", "DBG_CALL ~str() -8", "LEAVEAS", "PUSH_A @0",
                   "CONS_I 1", "DBG_CALL int +=(int*, int) -6", "DBG_CALL ~int() -4", "JUMP -95",
                   "DBG_CALL ~str() -8", "LEAVEAS", "JUMP 39", "LEAVEAS", "DBG_CALL ~str() -8", "PUSH_A @0",
                   "CONS_I 1", "DBG_CALL int +=(int*, int) -6", "DBG_CALL ~int() -4", "JUMP -147", "DBG_CALL ~int() -4",
                   "END"}));
  // An empty for condition is the constant true; return in an atomic block
  // does not leave it (the interpreter ends the run anyway).
  EXPECT_EQ(ListingOf("void", "for (;;) [ return; ]"),
            (Lines{"SRC_LINE 1", "CONS_B 1", "JFALSE bool -> bool 13", "ENTERAS", "SRC_LINE 1", "END", "LEAVEAS",
                   "JUMP -24", "END"}));
}

TEST_F(ScriptCompilerTest, ReturnRules) {
  struct Case {
    const char* signature;
    const char* text;
    const char* message;  // null: compiles
  };
  // A function with a result needs a return that is not inside an if: two returning branches are
  // not enough. A text that opens with "{" ends at the matching brace, so the broken tail after it
  // is not compiled. An int result expression converts to str, but a str does not convert to pstr.
  const Case cases[] = {
      {"int", "if (1) return 1; else return 2;", "Missing return value."},
      {"int", "int x; x = 1;", "Missing return value."},
      {"int", "return;", "No value in return statement."},
      {"void", "return 1;", "Unexpected return value."},
      {"void", "1;", nullptr},
      {"int", "return 1; Write(2);", nullptr},
      {"int", "{ return 1; } Write(1) $", nullptr},
      {"str", "return 5;", nullptr},
      {"pstr", "return 'a';", "Can not copy return value - no suitable conversion"},
      {"int", "return Write(1);", "No value in return statement."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCompiled r = Compile(c.signature, c.text);
    // The message is compared only for failures, because a successful compile may leave a warning
    // in it.
    if (c.message) {
      EXPECT_EQ(r.block, nullptr);
      EXPECT_EQ(r.message, c.message);
    } else {
      EXPECT_NE(r.block, nullptr) << r.message;
    }
  }
  // Code after a return is skipped with a warning, and the compile succeeds.
  TCompiled skipped = Compile("void", "return; Write(1);");
  // Success is judged by the block and not by an empty message, as this case has both a block and
  // a message.
  ASSERT_NE(skipped.block, nullptr);
  EXPECT_EQ(skipped.message, "Code after return operator - skipped.");
  // Nothing of Write(1) may reach the code: the return's own END is the last instruction.
  EXPECT_EQ(Listing(skipped.block), (Lines{"SRC_LINE 1", "END"}));
}

TEST_F(ScriptCompilerTest, ErrorMessagesAndPositions) {
  struct Case {
    const char* signature;
    const char* text;
    const char* message;
    u32 line, column;
  };
  // Lines and columns count from 1 and give the token at which the compiler stopped, not the start
  // of the statement. In "1.5 % 2;" that is the semicolon at column 8, since the operator is
  // resolved only after its right operand and the next token are read. When the text runs out, the
  // position stays on the last token: "Write(1); Write(2)" reports column 18, its final bracket.
  const Case cases[] = {
      // Expressions.
      {"void", "int a;\n  a = ;", "Unexpected starting token for factor.", 2, 7},
      {"void", "Write((1 + 2;", "Missing right bracket.", 1, 13},
      {"void", "Write((1 + 2);", "Right bracket or comma expected", 1, 14},
      {"void, int a", "a + ;", "Invalid operand after infix operator +", 1, 5},
      {"void, int a", "a + $;", "Operand expected after + operator", 1, 5},
      {"void", "1.5 % 2;", "Infix operator % can not be applied.", 1, 8},
      {"void", "1 + 1.5 % 2;", "Invalid operand after infix operator +", 1, 12},
      {"void", "3 = 4;", "Operand 1 of = operator must be address", 1, 6},
      {"void, point p", "p.x = 1;", "Operand 1 of = operator must be address", 1, 8},
      {"void, str s", "s[1];", "Index operator [ can not be applied.", 1, 5},
      {"void, IntArray a", "a[1;", "Can't find closing symbol of [ operator.", 1, 4},
      {"void, IntArray a", "a[Write(1)];", "Missing operand value for index operator [.", 1, 11},
      {"void, point p", "p.1;", "Identifier expected after '.'", 1, 3},
      {"void, point p", "p.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "Too long identifier", 1, 3},
      {"void", "- Write(1);", "Attempt to apply prefix operator - on missing value.", 1, 11},
      {"void", "+1;", "Prefix operator + can not be applied to type int", 1, 3},
      {"void, StrArray a", "-a[0];", "Prefix operator - can not be applied to pointer to type str", 1, 6},
      {"void", "Write(1, Write(2));", "Parm 2 of function Write has no value.", 1, 18},
      {"void", "Write(1 2);", "Right bracket or comma expected", 1, 9},
      {"void", "Write(,1);", "Unexpected starting token for factor.", 1, 7},
      {"void", "Nothing(1);", "No matching function with name Nothing", 1, 11},
      {"void, point p", "p.Nothing();", "No matching function with name point::Nothing", 1, 12},
      {"void", "Point(1, 2).Set(3, 4);", "Param 1 of point::Set type mismatch: address is required.", 1, 22},
      {"void", "abs(#);", "Unknown character found", 1, 5},
      {"void", "Write(\"\\300\");", "The token generator returned an error code (5).", 1, 7},
      {"void", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa();", "Too long identifier: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, 1},
      // Declarations.
      {"void", "int 1;", "Identifier expected", 1, 5},
      {"void", "int aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "Too long variable name: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, 5},
      {"void", "int a, b, a;", "Variable already declared: a", 1, 11},
      {"void", "int a = -1;", "Constant expected after a=", 1, 9},
      {"void", "int a; int b = a;", "Constant expected after b=", 1, 16},
      {"void", "bool b = 1;", "Type bool can not be constructed with this constant", 1, 10},
      {"void", "pstr p = 'x';", "Type pstr can not be constructed with this constant", 1, 10},
      {"void", "int a b;", "Comma or semicolon expected.", 1, 7},
      {"void", "int a, $", "Variable name expected after comma.", 1, 8},
      {"void", "int a $", "Unexpected end of file.", 1, 7},
      {"void", "Write(1); int late;", "Unexpected starting token for factor.", 1, 11},
      // Statements.
      {"void", "}", "Closing } without correspond opening.", 1, 1},
      {"void", "Write(1) }", "Closing } without corresponding opening.", 1, 10},
      {"void", "Write(1); ] Write(2);", "Closing ] without corresponding opening.", 1, 11},
      {"void", "{ Write(1);", "Right bracket } expected.", 1, 11},
      {"void", "[ Write(1); }", "Closing } without correspond opening.", 1, 13},
      {"void", "Write(1); Write(2)", "Semicolon not found after expression end.", 1, 18},
      {"void", "if 1 Write(1);", "then is expected after if expression", 1, 6},
      {"void", "if (1 Write(1);", "Closing bracket of if expression not found", 1, 7},
      {"void", "if (Write(1)) ;", "Missing value or pointer in if-then-else.", 1, 13},
      {"void", "if (1.5) ;", "float type can not be used in if-then-else", 1, 8},
      {"void, IntArray a", "if (a[0]) ;", "Missing value or pointer in if-then-else.", 1, 9},
      {"void", "while 1 Write(1);", "do is expected after while expression", 1, 9},
      {"void", "while (1 Write(1);", "Closing bracket of while expression not found", 1, 10},
      {"void", "while ('x') ;", "str type can not be used in while-do", 1, 11},
      {"void", "for 1;", "Error in 'for' header", 1, 5},
      {"void", "for (1 2;;) ;", "';' expected", 1, 8},
      {"void", "for (;1.5;) ;", "float type can not be used as a condition", 1, 10},
      {"void", "for (;Write(1);) ;", "Missing value or pointer in 'for' conditional expression.", 1, 15},
      {"void", "for (;;1) Write(1)", "Semicolon not found after expression end.", 1, 18},
      {"void", "for (;; ;", "Error in 'for' post-expression", 1, 9},
      {"void", "for (;;Write(1) ;", "'for' closing parenthesis not found", 1, 17},
      {"void", "for (+;;) ;", "Error in 'for' initialization expression", 1, 7},
      {"void", "for (;+;) ;", "Error in 'for' conditional expression", 1, 8},
      {"void", "break;", "break and continue can't be used outside of loop body", 1, 1},
      {"void", "while (1) continue", "Semicolon is expected after break/continue", 1, 11},
      {"void", "[ Write(1);", "Right bracket ] expected.", 1, 11},
      {"void", "return 1 2;", "Semicolon not found after expression end.", 1, 10},
  };
  // Both the message and the position are checked, because several texts share a message and
  // differ only in where it is raised, and a change in the order of parsing shows up as a shifted
  // column.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCompiled r = Compile(c.signature, c.text);
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.column, c.column);
  }
}

// Members and names are resolved at compile time: p.x becomes a call that takes the point's
// address and returns the address of its x, which is why it can be assigned to. An expression that
// opens the text gets no SRC_LINE, while later statements and declarations do. The inner float a
// is at @4, right after the 4-byte parameter it hides.
TEST_F(ScriptCompilerTest, ReferencesAndMembers) {
  // Through a point reference the reference overload of point::x is exact.
  EXPECT_EQ(ListingOf("void, point* p", "p.x = 5;"),
            (Lines{"CONS_A ptr() @0", "DBG_CALL int* point::x(point*) 0", "CONS_I 5",
                   "DBG_CALL void =(int*, int) -10", "END"}));
  // A member function called by its full name.
  EXPECT_NE(ListingOf("void, point p", "Write(point::Len(p));").size(), 0u);
  // A function without parameters by its bare name.
  EXPECT_EQ(ListingOf("void", "KillScript; KillScript();"),
            (Lines{"DBG_CALL void KillScript() 0", "SRC_LINE 1", "DBG_CALL void KillScript() 0", "END"}));
  // An inner declaration hides the outer one and goes at its block's end.
  // (A text that starts with "{" would end at its closing brace.)
  EXPECT_EQ(ListingOf("void, int a", ";{ float a = 1; Write(a); } Write(a);"),
            (Lines{"SRC_LINE 1", "CONS_I 1", "CALL int -> float", "SRC_LINE 1", "CONS_A float(float&) @4",
                   "DBG_CALL void Write(float) -8", "DBG_CALL ~float() -8", "SRC_LINE 1", "CONS_A int(int&) @0",
                   "DBG_CALL void Write(int) -4", "END"}));
  // Variables declared without a value start from their constructors.
  EXPECT_EQ(ListingOf("void", "float f; bool b;"),
            (Lines{"SRC_LINE 1", "CONS_V float()", "SRC_LINE 1", "CONS_V bool()", "DBG_CALL ~bool() -1",
                   "DBG_CALL ~float() -8", "END"}));
}

// Eight loops may be nested and the ninth is refused, whether it is a while or a for. Each "while
// (1) " is 10 characters long, so the ninth loop starts at column 8 * 10 + 1 = 81.
TEST_F(ScriptCompilerTest, LoopNestingLimit) {
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "while (1) ";
  EXPECT_NE(Compile("void", eight + ";").block, nullptr);
  TCompiled nine = Compile("void", eight + "for (;;) ;");
  EXPECT_EQ(nine.message, "Too much nested loops");
  EXPECT_EQ(nine.column, 81u);
}

// Each text goes just or far beyond one limit of the compiler. The result must be a message and no
// block, not a crash, an endless recursion or a write past a buffer.
TEST_F(ScriptCompilerTest, BadInputFailsCleanly) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // One more than the 255 characters a string constant may have; the longest valid string is
  // compiled after the loop.
  const std::string longString(256, 'x');
  // One argument here and sixteen from the loop make 17, one more than a call may take.
  std::string args17 = "Write(1";
  for (int i = 0; i < 16; ++i) args17 += ", 1";
  std::string manyStatements;
  // An assignment like this compiles to 24 bytes, line record included, so 60000 of them need
  // about 1.4 million bytes of code.
  for (int i = 0; i < 60000; ++i) manyStatements += "x = 1;\n";
  std::string manyLocals;
  // Every local stays alive to the end of the text, so their sizes add up until the frame passes
  // the stack limit.
  for (int i = 0; i < 300; ++i) manyLocals += "pstr p" + std::to_string(i) + ";\n";
  // The nested cases reach the depth limit by different paths: brackets through expressions,
  // braces through blocks and ifs through statements. The last case is refused by the token
  // generator itself, whose limit is higher than the one behind "Too long identifier".
  const Case cases[] = {
      {"string of 256 characters", "Write(\"" + longString + "\");", "String constant longer than 255 characters."},
      {"17 arguments", args17 + ");", "Too many parameters for function."},
      {"deep brackets", std::string(5000, '(') + "1" + std::string(5000, ')') + ";",
       "Statements or expressions nested too deeply."},
      {"deep blocks", std::string(5000, '{'), "Statements or expressions nested too deeply."},
      {"deep ifs", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "if 1 then ";
         return s + ";";
       }(),
       "Statements or expressions nested too deeply."},
      {"code too long", "int x;\n" + manyStatements, "Memory allocation fail."},
      {"stack too large", manyLocals, "Script stack too large."},
      {"identifier longer than the token", "Write(1); " + std::string(2000, 'a') + ";", "The token generator returned an error code (6)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCompiled r = Compile("void", c.text);
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(r.message, c.message);
  }
  // A string of 255 characters is fine.
  EXPECT_NE(Compile("void", "Write(\"" + std::string(255, 'x') + "\");").block, nullptr);
  // A message longer than the buffer is cut, not overrun.
  TCompiled longName = Compile("void", std::string(300, 'b') + ";");
  // The message quotes the name, and 300 characters do not fit. One byte of the buffer is kept for
  // the terminator, hence the - 1.
  EXPECT_EQ(std::string(Compiler().GetMessage()).size(), SCRIPT_MESSAGE_SIZE - 1);
  // A bad signature or parameter record.
  u32 size = 0;
  // BORROWED leaves the literal with the caller, and 2 is its length. ReturnRules shows that "1;"
  // compiles as a void text, so the failures below come from the parameters.
  CScriptLexer lexer("1;", CScriptLexer::EOwnership::BORROWED, 2);
  EXPECT_EQ(Compiler().CompileWithSignature(lexer, size, nullptr, "void, int x, int"), nullptr);
  EXPECT_STREQ(Compiler().GetMessage(), "Can't parse parameter string.");
  TScriptParamInfo twice;
  // Parsing a signature accepts two parameters of the same name; it is CompileFunction that
  // refuses them, also for records not made by ParseSignature.
  ASSERT_EQ(Compiler().ParseSignature("void, int x, float x", twice), 1);
  EXPECT_EQ(Compiler().CompileFunction(lexer, size, nullptr, twice), nullptr);
  EXPECT_STREQ(Compiler().GetMessage(), "Params info incorrect.");
  TScriptParamInfo broken;
  broken.paramCount = 1;
  // A record filled by hand gets past the type lookup in ParseSignature, so CompileFunction has to
  // check the type itself.
  broken.params[0].type = 99;
  // Two bytes copy the name together with its terminator, so the name is valid and the type is the
  // only thing wrong.
  std::memcpy(broken.params[0].name, "x", 2);
  EXPECT_EQ(Compiler().CompileFunction(lexer, size, nullptr, broken), nullptr);
}

}  // namespace
}  // namespace compiler_test
