#include "engine/script/ScriptBuiltins.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

#include "engine/script/ScriptContainers.h"
#include "tests/engine/script/ScriptVmFixture.h"

namespace vmtest {
namespace {

class BuiltinsTest : public ScriptVmTest {
 public:
  i32 IntOp(const char* op, i32 a, i32 b) {
    ScratchStack st;
    st.s.Push(a);
    st.s.Push(b);
    st.Call(*vm, Fn(op, {INT, INT}));
    EXPECT_EQ(st.Used(), 4u);
    return st.s.Pop<i32>();
  }
  bool IntCmp(const char* op, i32 a, i32 b) {
    ScratchStack st;
    st.s.Push(a);
    st.s.Push(b);
    st.Call(*vm, Fn(op, {INT, INT}));
    EXPECT_EQ(st.Used(), 1u);
    return st.s.PopBool();
  }
  bool FloatCmp(const char* op, double a, double b) {
    ScratchStack st;
    st.s.Push(a);
    st.s.Push(b);
    st.Call(*vm, Fn(op, {FLOAT, FLOAT}));
    return st.s.PopBool();
  }
  TScriptPoint PointOp(const char* op, TScriptPoint a, TScriptType rightType, TScriptPoint b, i32 k) {
    ScratchStack st;
    st.s.Push(a.x);
    st.s.Push(a.y);
    if (rightType == POINT) {
      st.s.Push(b.x);
      st.s.Push(b.y);
    } else {
      st.s.Push(k);
    }
    st.Call(*vm, Fn(op, {POINT, rightType}));
    TScriptPoint r;
    r.y = st.s.Pop<i32>();
    r.x = st.s.Pop<i32>();
    return r;
  }
  // Text of the str on top of a scratch stack, released.
  static std::string PopText(ScratchStack& st) {
    TScriptStr* str = st.s.PopStr();
    std::string text = ScriptStrText(str);
    ScriptStrRelease(str);
    return text;
  }
};

TEST_F(BuiltinsTest, IntegerArithmeticIsDefinedEverywhere) {
  struct Case {
    const char* op;
    i32 a;
    i32 b;
    i32 want;
  };
  const Case cases[] = {
      {"/", 7, 0, 7},          {"%", 7, 0, 0},           {"/", -7, 2, -3},           {"%", -7, 2, -1},
      {"/", INT_MIN, -1, INT_MIN}, {"%", INT_MIN, -1, 0}, {"/", 9, -1, -9},           {"%", 9, -1, 0},
      {"+", INT_MAX, 1, INT_MIN}, {"-", INT_MIN, 1, INT_MAX}, {"*", INT_MIN, -1, INT_MIN}, {"*", 65536, 65536, 0},
      {"+", 2, 3, 5},          {"-", 2, 3, -1},          {"*", -4, 3, -12},          {"%", 7, -3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + c.op + std::to_string(c.b));
    EXPECT_EQ(IntOp(c.op, c.a, c.b), c.want);
  }
  ScratchStack st;
  st.s.Push<i32>(INT_MIN);
  st.Call(*vm, Fn("-", {INT}));
  EXPECT_EQ(st.s.Pop<i32>(), INT_MIN);
}

TEST_F(BuiltinsTest, IntegerComparisons) {
  struct Case {
    const char* op;
    i32 a;
    i32 b;
    bool want;
  };
  const Case cases[] = {
      {"==", 3, 3, true},  {"!=", 3, 3, false}, {"<", -1, 0, true},  {">", -1, 0, false},
      {"<=", 5, 5, true},  {">=", 4, 5, false}, {"<", INT_MIN, INT_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(IntCmp(c.op, c.a, c.b), c.want);
  }
}

TEST_F(BuiltinsTest, FloatComparisonsWithNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* op;
    double a;
    double b;
    bool want;
  };
  const Case cases[] = {
      {"==", nan, 1.0, true}, {"<", nan, 1.0, true},  {"!=", nan, 1.0, false}, {">", nan, 1.0, false},
      {"==", 1.5, 1.5, true}, {"!=", 1.0, 2.0, true}, {"<", 2.0, 1.0, false},  {">", 2.0, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(FloatCmp(c.op, c.a, c.b), c.want);
  }
  // Floats have no <=, >=, %, += or -=.
  EXPECT_EQ(Fn("<=", {FLOAT, FLOAT}), 0);
  EXPECT_EQ(Fn("%", {FLOAT, FLOAT}), 0);
  EXPECT_EQ(Fn("+=", {FLOAT | REF, FLOAT}), 0);
  EXPECT_EQ(Fn("==", {BOOL, BOOL}), 0);
  ScratchStack st;
  st.s.Push(1.0);
  st.s.Push(0.0);
  st.Call(*vm, Fn("/", {FLOAT, FLOAT}));
  EXPECT_TRUE(std::isinf(st.s.Pop<double>()));
}

TEST_F(BuiltinsTest, BoolOperators) {
  struct Case {
    const char* op;
    bool a;
    bool b;
    bool want;
  };
  const Case cases[] = {
      {"&&", true, false, false}, {"&&", true, true, true}, {"||", false, false, false},
      {"||", false, true, true},  {"^", true, true, false}, {"^", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ScratchStack st;
    st.s.PushBool(c.a);
    st.s.PushBool(c.b);
    st.Call(*vm, Fn(c.op, {BOOL, BOOL}));
    EXPECT_EQ(st.Used(), 1u);
    EXPECT_EQ(st.s.PopBool(), c.want);
  }
  ScratchStack st;
  st.s.PushBool(false);
  st.Call(*vm, Fn("!", {BOOL}));
  EXPECT_TRUE(st.s.PopBool());
}

TEST_F(BuiltinsTest, Conversions) {
  {
    ScratchStack st;
    st.s.Push<i32>(-7);
    st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_INT, FLOAT));
    EXPECT_EQ(st.s.Pop<double>(), -7.0);
  }
  {
    ScratchStack st;
    st.s.Push<i32>(-42);
    st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_INT, STR));
    EXPECT_EQ(PopText(st), "-42");
  }
  for (bool v : {true, false}) {
    ScratchStack st;
    st.s.PushBool(v);
    st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_BOOL, INT));
    EXPECT_EQ(st.s.Pop<i32>(), v ? 1 : 0);
    st.s.PushBool(v);
    st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_BOOL, PSTR));
    ASSERT_EQ(st.Used(), SCRIPT_PSTR_SIZE);
    // pstr -> str continues from there.
    st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_PSTR, STR));
    EXPECT_EQ(PopText(st), v ? "true" : "false");
  }
  // No chains and no narrowing conversions.
  EXPECT_EQ(ConvSlot(*vm, SCRIPT_TYPE_BOOL, STR), 0);
  EXPECT_EQ(ConvSlot(*vm, SCRIPT_TYPE_FLOAT, INT), 0);
  EXPECT_EQ(ConvSlot(*vm, SCRIPT_TYPE_STR, PSTR), 0);
}

TEST_F(BuiltinsTest, PointAndRectOperators) {
  const TScriptPoint p{10, -7};
  struct Case {
    const char* op;
    TScriptType right;
    TScriptPoint b;
    i32 k;
    TScriptPoint want;
  };
  const Case cases[] = {
      {"+", POINT, {1, 2}, 0, {11, -5}},
      {"-", POINT, {1, 2}, 0, {9, -9}},
      {"*", INT, {}, 3, {30, -21}},
      {"/", INT, {}, 2, {5, -3}},
      {"/", INT, {}, 0, {10, -7}},  // a zero divisor gives the dividend
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const TScriptPoint r = PointOp(c.op, p, c.right, c.b, c.k);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
  }
  const TScriptPoint m = PointOp("/", TScriptPoint{INT_MIN, 4}, INT, {}, -1);
  EXPECT_EQ(m.x, INT_MIN);
  EXPECT_EQ(m.y, -4);

  ScratchStack st;
  const TScriptRect r{1, 2, 3, 4};
  const TScriptArg ra = TScriptArg::Rect(r);
  std::memcpy(st.s.sp, ra.bytes, 16);
  st.s.sp += 16;
  std::memcpy(st.s.sp, ra.bytes, 16);
  st.s.sp[4] = 9;  // top differs
  st.s.sp += 16;
  st.Call(*vm, Fn("==", {RECT, RECT}));
  EXPECT_FALSE(st.s.PopBool());
}

TEST_F(BuiltinsTest, AssignmentsWriteThroughReferencesOnly) {
  ScratchStack st;
  // Variables at 0 (int), 4 (str), 12 (bool); then the operand area from 64.
  st.s.sp = st.s.base + 64;
  st.s.PushRef(st.Ref(0));
  st.s.Push<i32>(5);
  st.Call(*vm, Fn("=", {INT | REF, INT}));
  i32 v;
  std::memcpy(&v, st.bytes.data(), 4);
  EXPECT_EQ(v, 5);
  st.s.PushRef(st.Ref(0));
  st.s.Push<i32>(3);
  st.Call(*vm, Fn("+=", {INT | REF, INT}));
  EXPECT_EQ(st.s.Pop<i32>(), 8);
  st.s.PushRef(st.Ref(0));
  st.s.Push<i32>(10);
  st.Call(*vm, Fn("-=", {INT | REF, INT}));
  EXPECT_EQ(st.s.Pop<i32>(), -2);

  // Unresolved references (a deleted object's handle) write nothing.
  const TScriptObjRef dead{HANDLE_NONE, 0};
  const TScriptObjRef outside = st.Ref(1024);  // just past the memory
  for (const TScriptObjRef& ref : {dead, outside}) {
    st.s.PushRef(ref);
    st.s.Push<i32>(77);
    st.Call(*vm, Fn("=", {INT | REF, INT}));
    st.s.PushRef(ref);
    st.s.Push<i32>(77);
    st.Call(*vm, Fn("+=", {INT | REF, INT}));
    EXPECT_EQ(st.s.Pop<i32>(), 0);
    st.s.PushRef(ref);
    st.s.PushStr(ScriptStrNew("dropped"));
    st.Call(*vm, Fn("=", {STR | REF, STR}));
    st.s.PushRef(ref);
    st.s.PushBool(true);
    st.Call(*vm, Fn("=", {BOOL | REF, BOOL}));
    EXPECT_EQ(st.Used(), 64u);
  }
  std::memcpy(&v, st.bytes.data(), 4);
  EXPECT_EQ(v, -2);
}

TEST_F(BuiltinsTest, StringsBehaveAsValues) {
  ScratchStack st;
  st.Call(*vm, Cons(STR));  // s at 0, the null string
  // s = "abc"
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(ScriptStrNew("abc"));
  st.Call(*vm, Fn("=", {STR | REF, STR}));
  TScriptStr* held = ScriptStrFromIndex(st.s.Peek<u32>(8));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->refCount, 1);
  // A copy shares the string; appending to the copy leaves s alone.
  st.Call(*vm, Copy(STR), st.s.base);
  EXPECT_EQ(held->refCount, 2);
  st.s.PushStr(ScriptStrNew("d"));
  st.Call(*vm, Fn("+", {STR, STR}));
  EXPECT_EQ(held->refCount, 1);
  EXPECT_STREQ(held->text, "abc");
  st.s.PushStr(ScriptStrNew("abcd"));
  st.Call(*vm, Fn("==", {STR, STR}));
  EXPECT_TRUE(st.s.PopBool());
  // The null string reads as the empty text.
  st.Call(*vm, Cons(STR));
  st.s.PushStr(ScriptStrNew(""));
  st.Call(*vm, Fn("!=", {STR, STR}));
  EXPECT_FALSE(st.s.PopBool());
  // text + number: the int converts to str first.
  st.Call(*vm, Copy(STR), st.s.base);
  st.s.Push<i32>(12);
  st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_INT, STR));
  st.Call(*vm, Fn("+", {STR, STR}));
  EXPECT_EQ(PopText(st), "abc12");
  st.Call(*vm, Destroy(STR));
  EXPECT_EQ(st.Used(), 0u);
  EXPECT_EQ(st.s.chainHead, nullptr);
}

// Names built as text + number: the number's string keeps room for a name
// in front of it, and "+" writes the left text there when nothing else holds
// that string; a shared right operand, or a result past its room, gets a
// new string and the operands keep their texts.
TEST_F(BuiltinsTest, ConcatPutsTheLeftTextInFrontOfAnUnsharedRightOperand) {
  struct TCase {
    const char* left;
    i32 number;  // the right operand is this number made text
    bool shared;  // a copy of the right operand stays on the stack
    const char* want;
    bool inPlace;
  };
  const TCase cases[] = {
      {"unit", 42, false, "unit42", true},
      {"", 7, false, "7", true},
      {"name_", -2147483647 - 1, false, "name_-2147483648", true},
      {"long_name", -2147483647 - 1, false, "long_name-2147483648", true},  // fills the room exactly
      {"longer_name", -2147483647 - 1, false, "longer_name-2147483648", false},
      {"unit", 42, true, "unit42", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.want);
    ScratchStack st;
    st.s.PushStr(ScriptStrNew(c.left));
    st.s.Push<i32>(c.number);
    st.Call(*vm, ConvSlot(*vm, SCRIPT_TYPE_INT, STR));
    TScriptStr* const number = ScriptStrFromIndex(ScriptLoad<u32>(st.s.sp - SCRIPT_LINKED_SIZE));
    ASSERT_NE(number, nullptr);
    const std::string numberText = number->text;
    // Another holder of the number's string (a variable it was copied to).
    if (c.shared) {
      ASSERT_EQ(ScriptStrAddRef(number), number);
    }
    ASSERT_EQ(st.Call(*vm, Fn("+", {STR, STR})), 0);
    TScriptStr* const result = ScriptStrFromIndex(ScriptLoad<u32>(st.s.sp - SCRIPT_LINKED_SIZE));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result == number, c.inPlace);
    EXPECT_EQ(PopText(st), c.want);
    if (c.shared) {
      EXPECT_EQ(number->text, numberText);
      EXPECT_EQ(number->refCount, 1);
      EXPECT_EQ(ScriptStrRelease(number), 0);
    }
    EXPECT_EQ(st.Used(), 0u);
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
  }
  // A long unshared right operand with room moves up as a whole.
  ScratchStack st;
  st.s.PushStr(ScriptStrNew("ab"));
  TScriptStr* const right = ScriptStrAlloc(64);
  ASSERT_NE(right, nullptr);
  std::memcpy(right->text, "0123456789abcdefghij", 21);
  ScriptStrSetLength(right, 20);
  st.s.PushStr(right);
  ASSERT_EQ(st.Call(*vm, Fn("+", {STR, STR})), 0);
  EXPECT_EQ(ScriptStrFromIndex(ScriptLoad<u32>(st.s.sp - SCRIPT_LINKED_SIZE)), right);
  EXPECT_EQ(PopText(st), "ab0123456789abcdefghij");
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
}

// "==" and "+" pop their two strs in one step where they lie as usual; on
// stacks where they do not (a value between them, a damaged link below the
// lower one) the handlers pop them one by one: the stack pointer, the chain
// and the fault flag end as two PopStr calls leave them.
TEST_F(BuiltinsTest, StrOperatorsPopTheirOperandsAsTwoPopsDo) {
  enum class EDamage { NONE, INT_BETWEEN, LOWER_LINK_BELOW_BASE, UPPER_NOT_ON_TOP };
  const EDamage cases[] = {EDamage::NONE, EDamage::INT_BETWEEN, EDamage::LOWER_LINK_BELOW_BASE,
                           EDamage::UPPER_NOT_ON_TOP};
  auto build = [](ScratchStack& st, EDamage damage) {
    st.s.Push<i32>(5);
    st.s.PushStr(nullptr);
    // The lower value's link (below it: nothing of the chain).
    u8* const lowerLink = st.s.sp - SCRIPT_LINK_SIZE;
    if (damage == EDamage::INT_BETWEEN) st.s.Push<i32>(6);
    st.s.PushStr(nullptr);
    if (damage == EDamage::LOWER_LINK_BELOW_BASE) {
      const u16 far = 0x200;
      std::memcpy(lowerLink, &far, 2);
    }
    if (damage == EDamage::UPPER_NOT_ON_TOP) st.s.Push<i32>(7);
  };
  for (const char* op : {"==", "+"}) {
    for (const EDamage damage : cases) {
      SCOPED_TRACE(testing::Message() << op << " damage " << static_cast<int>(damage));
      ScratchStack want;
      build(want, damage);
      ScriptStrRelease(want.s.PopStr());
      ScriptStrRelease(want.s.PopStr());
      ScratchStack got;
      build(got, damage);
      (void)got.Call(*vm, Fn(op, {STR, STR}));
      // "==" pushes one byte, "+" a str (over the lower operand, as the pops left it).
      const u32 pushed = std::string(op) == "==" ? 1 : SCRIPT_LINKED_SIZE;
      auto chainAt = [](const ScratchStack& st) { return st.s.chainHead ? st.s.chainHead - st.s.base : -1; };
      EXPECT_EQ(got.s.fault, want.s.fault);
      EXPECT_EQ(got.Used(), want.Used() + pushed);
      if (pushed == 1) {
        EXPECT_EQ(chainAt(got), chainAt(want));
      }
      if (pushed != 1) ScriptStrRelease(got.s.PopStr());
    }
  }
}

TEST_F(BuiltinsTest, StringLimitsAreRefused) {
  const std::string longest(SCRIPT_STR_MAX_LENGTH, 'x');
  EXPECT_EQ(ScriptStrNew((longest + "y").c_str()), nullptr);
  TScriptStr* big = ScriptStrNew(longest.c_str());
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->totalSize, 0xFFFF);
  // A concatenation past the limit stops the script and releases both operands.
  ScratchStack st;
  st.s.PushStr(big);
  st.s.PushStr(ScriptStrNew("y"));
  EXPECT_EQ(st.Call(*vm, Fn("+", {STR, STR})), SCRIPT_STOP);
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);

  // The reference count never wraps: a full string hands out copies.
  TScriptStr* str = ScriptStrNew("shared");
  str->refCount = 0xFFFE;
  TScriptStr* other = ScriptStrAddRef(str);
  EXPECT_NE(other, str);
  EXPECT_EQ(str->refCount, 0xFFFE);
  EXPECT_STREQ(other->text, "shared");
  EXPECT_EQ(ScriptStrRelease(other), 0);
  str->refCount = 1;
  EXPECT_EQ(ScriptStrRelease(str), 0);
  // The shared empty string is never freed.
  TScriptStr* empty = ScriptStrEmpty();
  EXPECT_EQ(ScriptStrAddRef(empty), empty);
  EXPECT_EQ(ScriptStrRelease(empty), 1);
  EXPECT_EQ(ScriptStrEmpty(), empty);
}

TEST_F(BuiltinsTest, MakeUniqueCopiesSharedOrSmallStrings) {
  TScriptStr* a = ScriptStrNew("hello");
  EXPECT_EQ(ScriptStrMakeUnique(a, 0), a);  // unshared: unchanged
  TScriptStr* b = ScriptStrAddRef(a);
  TScriptStr* c = ScriptStrMakeUnique(b, 0);  // shared: a private copy
  EXPECT_NE(c, a);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_STREQ(c->text, "hello");
  EXPECT_EQ(ScriptStrMakeUnique(c, 9), c);  // unshared and smaller: unchanged
  TScriptStr* d = ScriptStrMakeUnique(ScriptStrAddRef(c), 9);  // shared: a copy cut to capacity 3
  EXPECT_STREQ(d->text, "hel");
  EXPECT_STREQ(c->text, "hello");
  ScriptStrRelease(c);
  TScriptStr* e = ScriptStrMakeUnique(nullptr, 0);
  EXPECT_EQ(e->totalSize, 6);
  EXPECT_STREQ(e->text, "");
  for (TScriptStr* s : {a, d, e}) ScriptStrRelease(s);
}

TEST_F(BuiltinsTest, StringValuePersistence) {
  ScratchStack st;
  st.s.PushStr(ScriptStrNew("hello"));
  st.Call(*vm, Cons(STR));
  const TScriptHandler persist = vm->GetHandler(TypeSlot(STR, SCRIPT_SLOT_PERSIST));
  const Bytes saved = Save([&](CVXPersistStream& s) {
    TScriptStack at = st.s;
    at.sp = st.s.base + 8;
    persist(at, &s);
    at.sp = st.s.base + 16;
    persist(at, &s);
  });
  const Bytes want = {11, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0};
  EXPECT_EQ(saved, want);
  // Loading writes new strings into the slots.
  ScratchStack loaded;
  loaded.s.sp += 16;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) {
              TScriptStack at = loaded.s;
              at.sp = loaded.s.base + 8;
              persist(at, &s);
              at.sp = loaded.s.base + 16;
              persist(at, &s);
            }),
            nullptr);
  TScriptStr* back = ScriptStrFromIndex(loaded.s.Peek<u32>(16));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->text, "hello");
  EXPECT_EQ(back->refCount, 1);
  EXPECT_EQ(loaded.s.Peek<u32>(8), 0u);
  ScriptStrRelease(back);
  // Damaged sizes and missing terminators are refused.
  const Bytes bad[] = {{3, 0}, {7, 0, 'a', 'b'}, {5, 0}};
  for (const Bytes& b : bad) {
    ScratchStack scratch;
    scratch.s.sp += 8;
    EXPECT_NE(Load(b, [&](CVXPersistStream& s) {
                TScriptStack at = scratch.s;
                persist(at, &s);
              }),
              nullptr);
  }
  st.Call(*vm, Destroy(STR));
  st.Call(*vm, Destroy(STR));
}

}  // namespace
}  // namespace vmtest
