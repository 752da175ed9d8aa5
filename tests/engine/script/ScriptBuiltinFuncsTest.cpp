/*
 * Checks the built-in script functions (text, numbers, points, rects, Write, Sleep) at two levels.
 * BuiltinCall pushes arguments by hand on a private stack, looks a native up by name and exact
 * argument types, calls it and pops the result, with a small script memory block as the target of
 * references. Its TearDown is part of each such test: a value left on the stack or a string left
 * in the heap fails it. Two plain tests check the integer root and the sine and cosine directly.
 * The BuiltinScript tests then compile source text and run it in an interpreter, which covers name
 * lookup, conversions and sleeping.
 */
#include "engine/script/ScriptBuiltinFuncs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "tests/engine/script/ScriptThreadFixture.h"
#include "tests/engine/script/ScriptTraceCapture.h"

namespace {

constexpr TScriptType INT = SCRIPT_TYPE_INT;
constexpr TScriptType FLOAT = SCRIPT_TYPE_FLOAT;
constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType RECT = SCRIPT_TYPE_RECT;
constexpr TScriptType PSTR = SCRIPT_TYPE_PSTR;
constexpr TScriptType STR = SCRIPT_TYPE_STR;
// REF is a flag, or-ed into a value type to name the by-reference form: POINT | REF and POINT
// select different overloads of the same function.
constexpr TScriptType REF = SCRIPT_TYPE_REF;

// Calls the natives of a VM with the built-ins directly on a stack of our
// own; a block of script memory under a local handle holds the variables
// that references designate. Every test must leave the stack empty and
// every string released.
class BuiltinCall : public ::testing::Test {
 protected:
  // The order matters: the handle table is reset before a handle is taken for vars, and the heap
  // count is read last, after Init, so that whatever Init itself keeps in the heap is not taken
  // for a leak in TearDown.
  void SetUp() override {
    HandleTableReset();
    ASSERT_EQ(vm.Init(nullptr, 0, nullptr), nullptr);
    stack.base = stack.sp = bytes;
    stack.end = bytes + sizeof(bytes);
    vars.bytes = varBytes;
    vars.size = sizeof(varBytes);
    HandleAllocAsync(&vars.handle, &vars);
    ASSERT_NE(vars.handle, HANDLE_NONE);
    liveStrings = g_ScriptHeap.GetLiveCount();
  }
  // The leak check of every BuiltinCall test. A native that pops too little or too much leaves sp
  // off base, and a string reference not given back leaves the live count above the one SetUp
  // recorded; a test must therefore release its own string variables before it ends.
  void TearDown() override {
    EXPECT_EQ(stack.sp, stack.base);
    EXPECT_EQ(stack.chainHead, nullptr);
    EXPECT_EQ(stack.fault, 0);
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), liveStrings);
    HandleFree(vars.handle);
    vars.handle = HANDLE_NONE;
    vm.Shutdown();
    HandleTableReset();
  }

  // The native registered under name with exactly these argument types.
  TScriptHandler Native(const char* name, std::initializer_list<TScriptType> args) {
    const std::vector<u32>* found = vm.GetTables().FunctionsNamed(name);
    if (found) {
      for (u32 index : *found) {
        const TScriptFuncDesc& desc = vm.GetTables().functions[index];
        // The match is exact and tries no conversion. The counts are compared first because
        // std::equal walks only the length of args and would read past a shorter argument list.
        if (desc.argCount == args.size() && std::equal(args.begin(), args.end(), desc.argTypes)) {
          return vm.GetHandler(desc.slot);
        }
      }
    }
    // ADD_FAILURE records the failure but does not leave the function, so null is returned and
    // Call answers -1 instead of calling through it.
    ADD_FAILURE() << "no native " << name;
    return nullptr;
  }
  i32 Call(const char* name, std::initializer_list<TScriptType> args) {
    TScriptHandler handler = Native(name, args);
    // The second argument is null here, so only natives that can do without it are called this
    // way; Sleep and KillScript are tested with a real interpreter further down.
    return handler ? handler(stack, nullptr) : -1;
  }

  // The reference made by ScriptStrNew goes to the stack, and the native called next has to
  // release it. A null text pushes the null string, which IsNull tells apart from "".
  void PushStr(const char* text) { stack.PushStr(text ? ScriptStrNew(text) : nullptr); }
  // The text of the popped string, "<null>" for the null string.
  std::string PopText() {
    // Popping hands the string's reference to this function, so the text is copied out before the
    // release, which may free it.
    TScriptStr* str = stack.PopStr();
    std::string text = str ? str->text : "<null>";
    ScriptStrRelease(str);
    return text;
  }
  // x goes first, so y ends on top; PopPoint must take them back in the opposite order, and the
  // rect pair below follows the same rule.
  void PushPoint(i32 x, i32 y) {
    stack.Push(x);
    stack.Push(y);
  }
  TScriptPoint PopPoint() {
    TScriptPoint p;
    p.y = stack.Pop<i32>();
    p.x = stack.Pop<i32>();
    return p;
  }
  void PushRect(const TScriptRect& r) {
    stack.Push(r.left);
    stack.Push(r.top);
    stack.Push(r.right);
    stack.Push(r.bottom);
  }
  TScriptRect PopRect() {
    TScriptRect r;
    r.bottom = stack.Pop<i32>();
    r.right = stack.Pop<i32>();
    r.top = stack.Pop<i32>();
    r.left = stack.Pop<i32>();
    return r;
  }

  // Variables in script memory.
  TScriptObjRef Var(u32 offset) const { return {vars.handle, offset}; }
  // A variable holds the string's 4-byte heap index, not a pointer. The caller's reference passes
  // to the variable, and an old string in it is not released here, so it has to be released
  // beforehand.
  void SetStrVar(u32 offset, TScriptStr* str) {
    const u32 index = ScriptStrIndex(str);
    std::memcpy(varBytes + offset, &index, 4);
  }
  // The returned pointer is borrowed from the variable. To push it as an argument, add a reference
  // first, since the native releases what it pops.
  TScriptStr* StrVar(u32 offset) const {
    u32 index;
    std::memcpy(&index, varBytes + offset, 4);
    return ScriptStrFromIndex(index);
  }
  std::string StrVarText(u32 offset) const { return StrVar(offset) ? StrVar(offset)->text : "<null>"; }
  // Writing null after the release keeps a stale index out of the variable, so releasing it a
  // second time does no harm.
  void ReleaseStrVar(u32 offset) {
    ScriptStrRelease(StrVar(offset));
    SetStrVar(offset, nullptr);
  }
  // Values lie 4 bytes apart: SetInts(0, {3, 4}) lays out a point with x at offset 0 and y at
  // offset 4.
  void SetInts(u32 offset, std::initializer_list<i32> values) {
    for (i32 v : values) {
      std::memcpy(varBytes + offset, &v, 4);
      offset += 4;
    }
  }
  i32 IntVar(u32 offset) const {
    i32 v;
    std::memcpy(&v, varBytes + offset, 4);
    return v;
  }

  CScriptVM vm;
  u8 bytes[1024] = {};
  TScriptStack stack;
  CScriptMemory vars;
  // Zero filled, so a string variable that was never set reads as the null string; the StrCat test
  // relies on this for offset 16.
  u8 varBytes[64] = {};
  u32 liveStrings = 0;
};

// A reference that names nothing, and one whose memory is too small.
constexpr TScriptObjRef NO_OBJECT{HANDLE_NONE, 0};

TEST_F(BuiltinCall, StrMidTakesOnlyCharactersInsideTheText) {
  struct Case {
    const char* text;
    i32 start;
    i32 length;
    const char* want;
  };
  // The result is the range from start to start + length, cut to the text. Start -2 with length 4
  // covers positions -2 to 1, of which 0 and 1 exist, giving "ab". INT_MAX twice would overflow a
  // 32-bit sum, and INT_MIN with INT_MAX ends at -1, before the text; both must give "".
  const Case cases[] = {
      {"abcde", 2, 10, "cde"},  {"abcde", 5, 3, ""},      {"abcde", 1, -1, ""},
      {"abcde", 0, 5, "abcde"}, {"abcde", 1, 2, "bc"},    {"abcde", 9, 2, ""},
      {"abcde", -2, 4, "ab"},   {"abcde", -9, 2, ""},     {"abcde", INT_MAX, INT_MAX, ""},
      {"abcde", INT_MIN, INT_MAX, ""}, {"abcde", 3, INT_MAX, "de"}, {nullptr, 0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "null") + " " + std::to_string(c.start) + " " +
                 std::to_string(c.length));
    PushStr(c.text);
    stack.Push(c.start);
    stack.Push(c.length);
    ASSERT_EQ(Call("StrMid", {STR, INT, INT}), SCRIPT_CONTINUE);
    EXPECT_EQ(PopText(), c.want);
  }
}

TEST_F(BuiltinCall, CharacterFunctionsStayInsideTheText) {
  struct Case {
    const char* function;
    const char* text;
    i32 arg;
    i32 want;
  };
  // GetChr yields a signed char: byte 0xC8 is 200, so 200 - 256 = -56, and any position outside
  // the text gives 0. FindChrPos compares as a byte, so 200 finds that same character. Searching
  // for 0 finds the terminator, at 3 in "abc" and at 0 in the null string.
  const Case cases[] = {
      {"GetChr", "abc", 0, 'a'},          {"GetChr", "abc", 2, 'c'},
      {"GetChr", "\xC8", 0, -56},         {"GetChr", "abc", 3, 0},
      {"GetChr", "abc", -1, 0},           {"GetChr", "abc", 1000, 0},
      {"GetChr", "abc", INT_MIN, 0},      {"GetChr", nullptr, 0, 0},
      {"FindChrPos", "abcb", 'b', 1},     {"FindChrPos", "abc", 'z', -1},
      {"FindChrPos", "abc", 0, 3},        {"FindChrPos", nullptr, 0, 0},
      {"FindChrPos", nullptr, 'a', -1},   {"FindChrPos", "a\xC8", 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + (c.text ? c.text : "null") + " " + std::to_string(c.arg));
    PushStr(c.text);
    stack.Push(c.arg);
    ASSERT_EQ(Call(c.function, {STR, INT}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), c.want);
  }
}

TEST_F(BuiltinCall, TextQueriesAndComparisons) {
  struct OneCase {
    const char* text;
    i32 length;
    bool isNull;
    i32 number;
  };
  // The null string behaves like "" except for IsNull. Str2Int skips leading blanks and tabs,
  // takes one sign, stops at the first character that is no digit, and clamps instead of wrapping:
  // "99999999999" gives INT_MAX.
  const OneCase ones[] = {
      {nullptr, 0, true, 0},         {"", 0, false, 0},
      {"  42", 4, false, 42},        {"-17x", 4, false, -17},
      {"+5", 2, false, 5},           {"x5", 2, false, 0},
      {"\t\n 7", 4, false, 7},       {"-", 1, false, 0},
      {"99999999999", 11, false, INT_MAX}, {"-99999999999", 12, false, INT_MIN},
      {"-2147483648", 11, false, INT_MIN},
  };
  for (const OneCase& c : ones) {
    SCOPED_TRACE(c.text ? c.text : "null");
    PushStr(c.text);
    ASSERT_EQ(Call("StrLen", {STR}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), c.length);
    PushStr(c.text);
    ASSERT_EQ(Call("IsNull", {STR}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.PopBool(), c.isNull);
    PushStr(c.text);
    ASSERT_EQ(Call("Str2Int", {STR}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), c.number);
  }

  struct CmpCase {
    const char* a;
    const char* b;
    i32 want;
  };
  // The result is exactly -1, 0 or 1, not just a sign, and the null string equals the empty one.
  const CmpCase cmps[] = {
      {"a", "b", -1}, {"b", "a", 1}, {"abc", "abc", 0}, {nullptr, "", 0},
      {"ab", "a", 1}, {"\xC8", "a", 1},  // unsigned bytes: 200 sorts after 'a'
  };
  for (const CmpCase& c : cmps) {
    // Only a is checked for null, because a null b would break the string concatenation here; a
    // new case with a null text must put it in a.
    SCOPED_TRACE(std::string(c.a ? c.a : "null") + " vs " + c.b);
    PushStr(c.a);
    PushStr(c.b);
    ASSERT_EQ(Call("StrCmp", {STR, STR}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), c.want);
  }
}

TEST_F(BuiltinCall, ParseStrSplitsOffTheFirstField) {
  struct Case {
    const char* text;
    const char* field;
    const char* rest;
  };
  // The field runs up to the first comma and loses the blanks around it, while the rest is kept as
  // it is: " a , b" splits into " a ", trimmed to "a", and " b" with its blank. Blanks inside a
  // field stay, and without a comma the rest becomes "".
  const Case cases[] = {
      {" a , b", "a", " b"}, {"  xy  ", "xy", ""}, {"a,b,c", "a", "b,c"},
      {",", "", ""},         {nullptr, "", ""},    {"\t one two ,", "one two", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    // The rest variable's old string is released when it is replaced.
    SetStrVar(0, ScriptStrNew("old"));
    PushStr(c.text);
    stack.PushRef(Var(0));
    ASSERT_EQ(Call("ParseStr", {STR, STR | REF}), SCRIPT_CONTINUE);
    EXPECT_EQ(PopText(), c.field);
    EXPECT_EQ(StrVarText(0), c.rest);
    ReleaseStrVar(0);
  }

  // The text and the rest may be one variable.
  SetStrVar(0, ScriptStrNew("x,y"));
  // The variable and the stack each need a reference of their own. When the native replaces the
  // variable's string, the argument's reference is what keeps "x,y" alive while it is being split.
  stack.PushStr(ScriptStrAddRef(StrVar(0)));
  stack.PushRef(Var(0));
  ASSERT_EQ(Call("ParseStr", {STR, STR | REF}), SCRIPT_CONTINUE);
  EXPECT_EQ(PopText(), "x");
  EXPECT_EQ(StrVarText(0), "y");
  ReleaseStrVar(0);

  // A rest reference that resolves to nothing is not written.
  PushStr("p,q");
  stack.PushRef(NO_OBJECT);
  ASSERT_EQ(Call("ParseStr", {STR, STR | REF}), SCRIPT_CONTINUE);
  EXPECT_EQ(PopText(), "p");
}

TEST_F(BuiltinCall, StrCatCopiesASharedStringBeforeAppending) {
  // Two variables share "ab"; appending to the first leaves the second alone.
  TScriptStr* shared = ScriptStrNew("ab");
  // The variable at 0 takes the reference from ScriptStrNew and the one at 8 gets its own, so the
  // string has two owners and appending in place would show through both.
  SetStrVar(0, shared);
  SetStrVar(8, ScriptStrAddRef(shared));
  stack.PushRef(Var(0));
  PushStr("cd");
  ASSERT_EQ(Call("StrCat", {STR | REF, STR}), SCRIPT_CONTINUE);
  EXPECT_EQ(StrVarText(0), "abcd");
  EXPECT_EQ(StrVarText(8), "ab");

  // Appending a string to itself, and to a variable holding the null string.
  stack.PushRef(Var(0));
  // Here the argument is the very string being appended to, so the source must stay readable while
  // the target grows; "abcd" has to become "abcdabcd".
  stack.PushStr(ScriptStrAddRef(StrVar(0)));
  ASSERT_EQ(Call("StrCat", {STR | REF, STR}), SCRIPT_CONTINUE);
  EXPECT_EQ(StrVarText(0), "abcdabcd");
  stack.PushRef(Var(16));
  PushStr("z");
  ASSERT_EQ(Call("StrCat", {STR | REF, STR}), SCRIPT_CONTINUE);
  EXPECT_EQ(StrVarText(16), "z");

  // A reference to nothing: nothing written, the argument still released.
  stack.PushRef(NO_OBJECT);
  PushStr("lost");
  ASSERT_EQ(Call("StrCat", {STR | REF, STR}), SCRIPT_CONTINUE);
  for (u32 offset : {0u, 8u, 16u}) ReleaseStrVar(offset);
}

TEST_F(BuiltinCall, StrCatRefusesAStringBeyondTheSizeLimit) {
  // One character short of the limit, so that two more make SCRIPT_STR_MAX_LENGTH + 1, which is
  // refused, and one more makes exactly the limit, which is allowed.
  const std::string longest(SCRIPT_STR_MAX_LENGTH - 1, 'x');
  SetStrVar(0, ScriptStrNew(longest.c_str()));
  ASSERT_NE(StrVar(0), nullptr);
  stack.PushRef(Var(0));
  PushStr("yz");  // one character too many
  ASSERT_EQ(Call("StrCat", {STR | REF, STR}), SCRIPT_CONTINUE);
  // A refused append is no script error: the call still returns SCRIPT_CONTINUE, the variable
  // keeps its old text, and the argument is released all the same.
  EXPECT_EQ(StrVarText(0), longest);
  stack.PushRef(Var(0));
  PushStr("y");  // exactly at the limit
  ASSERT_EQ(Call("StrCat", {STR | REF, STR}), SCRIPT_CONTINUE);
  EXPECT_EQ(ScriptStrLength(StrVar(0)), SCRIPT_STR_MAX_LENGTH);
  ReleaseStrVar(0);
}

TEST_F(BuiltinCall, WriteFormatsEachTypeForTheDebugTrace) {
  CTraceCapture capture;
  stack.Push<i32>(-5);
  ASSERT_EQ(Call("Write", {INT}), SCRIPT_CONTINUE);
  // A FLOAT is a double on the stack, so the literal must stay a double; pushing a C++ float would
  // put down too few bytes for the native to pop.
  stack.Push(1.5);
  ASSERT_EQ(Call("Write", {FLOAT}), SCRIPT_CONTINUE);
  u8 pstr[SCRIPT_PSTR_SIZE] = {2, 'h', 'i', 'X'};  // length 2: the X is not part of it
  // A PSTR lies on the stack by value at its full SCRIPT_PSTR_SIZE, whatever its length byte says,
  // so sp moves by the whole array.
  std::memcpy(stack.sp, pstr, sizeof(pstr));
  stack.sp += sizeof(pstr);
  ASSERT_EQ(Call("Write", {PSTR}), SCRIPT_CONTINUE);
  PushStr(nullptr);
  ASSERT_EQ(Call("Write", {STR}), SCRIPT_CONTINUE);
  PushStr("|end");
  ASSERT_EQ(Call("Write", {STR}), SCRIPT_CONTINUE);
  // The pieces follow each other without separators: "-5", "1.500000", "hi", nothing for the null
  // string, then "|end".
  EXPECT_EQ(capture.text, "-51.500000hi|end");
}

TEST_F(BuiltinCall, NumberFunctions) {
  struct IntCase {
    double value;
    i32 want;
  };
  // The value is cut toward zero to 64 bits and the low 32 bits are kept: 4294967301 is 2^32 + 5
  // and gives 5, while 2^31 gives INT_MIN. What does not fit 64 bits, NaN and infinity included,
  // gives 0.
  const IntCase ints[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
      {2147483648.0, INT_MIN},    // beyond the int range: the low 32 bits
      {4294967301.0, 5},
      {-9223372036854775808.0, 0},  // the smallest 64-bit value
      {9223372036854775808.0, 0},   // just past the 64-bit range
      {1e300, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.value);
    stack.Push(c.value);
    ASSERT_EQ(Call("Int", {FLOAT}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), c.want);
  }
  // INT_MIN stays as it is, since 2147483648 does not fit an i32. Only the first element spells
  // out std::pair: it fixes the list's type, and the bare braces after it convert to that.
  for (auto [value, want] : {std::pair{-3, 3}, {3, 3}, {0, 0}, {INT_MIN, INT_MIN}}) {
    stack.Push<i32>(value);
    ASSERT_EQ(Call("abs", {INT}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), want);
  }
  stack.Push(9.0);
  ASSERT_EQ(Call("sqrt", {FLOAT}), SCRIPT_CONTINUE);
  EXPECT_EQ(stack.Pop<double>(), 3.0);
  stack.Push(-1.0);
  ASSERT_EQ(Call("sqrt", {FLOAT}), SCRIPT_CONTINUE);
  // A negative argument yields NaN and no fault. NaN is unequal even to itself, so the test needs
  // isnan rather than a comparison.
  EXPECT_TRUE(std::isnan(stack.Pop<double>()));
}

TEST(ScriptISqrt, IsTheExactFloor) {
  // The pairs sit on both sides of perfect squares, where a rounded root would be one off: 65535
  // squared is 0xFFFE0001, so that value gives 65535 and the one just below it gives 65534.
  const std::pair<u32, u32> cases[] = {{0, 0},          {1, 1},           {255, 15},        {256, 16},
                                       {65535, 255},    {65536, 256},     {0xFFFE0000, 65534},
                                       {0xFFFE0001, 65535}, {0xFFFFFFFF, 65535}, {99, 9}, {100, 10}};
  for (auto [value, want] : cases) EXPECT_EQ(ScriptISqrt(value), want) << value;
}

TEST(ScriptSinCos, AgreesWithTheLibraryToTheLastBits) {
  // Our own arithmetic, so results never depend on the machine's libm; it
  // must still be as good as the library's.
  for (i32 degrees = -1080; degrees <= 1080; degrees += 7) {
    // The first factor is 3.1415926535 / 180, a pi cut after ten decimals, so multiples of 90 land
    // very close to the quarter turns but not on them. The second covers small angles, up to about
    // 1.08 either way.
    for (double angle : {degrees * 0.017453292519444445, degrees * 0.001}) {
      double s;
      double c;
      ScriptSinCos(angle, s, c);
      EXPECT_NEAR(s, std::sin(angle), 4e-16) << angle;
      EXPECT_NEAR(c, std::cos(angle), 4e-16) << angle;
    }
  }
  // Up to 2^20 * pi/2 the reduction keeps full precision; beyond it the
  // results stay deterministic and close.
  for (auto [angle, tolerance] : {std::pair{1e5, 4e-16}, {-1.6e6, 4e-16}, {12345.678, 4e-16}, {-3.7e7, 1e-8}}) {
    // 2^20 * pi/2 is about 1647099, so -1.6e6 lies just inside the precise range and must meet
    // 4e-16, while -3.7e7 lies beyond it and is allowed 1e-8.
    double s;
    double c;
    ScriptSinCos(angle, s, c);
    EXPECT_NEAR(s, std::sin(angle), tolerance) << angle;
    EXPECT_NEAR(c, std::cos(angle), tolerance) << angle;
  }
  double s;
  double c;
  ScriptSinCos(std::numeric_limits<double>::infinity(), s, c);
  EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

TEST_F(BuiltinCall, PointRotAndSetLen) {
  struct RotCase {
    TScriptPoint p;
    i32 degrees;
    TScriptPoint want;
  };
  // The values fit x*cos + y*sin and y*cos - x*sin, cut toward zero, with an angle slightly short
  // of the exact one. That is why 1000,1000 by 90 gives y = -999 (from -999.99...), and why a full
  // turn takes 300 to 299. Rounding, or a more exact pi, would change these results.
  const RotCase rots[] = {
      {{10, 0}, 90, {0, -10}},    {{1000, 1000}, 90, {1000, -999}}, {{100, 0}, 30, {86, -49}},
      {{5, 7}, 0, {5, 7}},        {{100, 0}, -90, {0, 100}},        {{100, 0}, 180, {-100, 0}},
      {{0, 0}, 45, {0, 0}},       {{300, 400}, 360, {299, 400}},
  };
  for (const RotCase& c : rots) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y) + " by " + std::to_string(c.degrees));
    SetInts(0, {c.p.x, c.p.y});
    stack.PushRef(Var(0));
    stack.Push(c.degrees);
    ASSERT_EQ(Call("point::Rot", {POINT | REF, INT}), SCRIPT_CONTINUE);
    EXPECT_EQ(IntVar(0), c.want.x);
    EXPECT_EQ(IntVar(4), c.want.y);
  }

  struct LenCase {
    TScriptPoint p;
    i32 length;
    TScriptPoint want;
  };
  // Each coordinate fits coordinate * length / Len in integers: 3,4 has length 5, so 10 gives 6,8.
  // For 1,1 the length is floor(1.41) = 1, hence 10,10. A negative length reverses the direction,
  // and the zero point, which has none, is set along y.
  const LenCase lens[] = {
      {{0, 0}, 5, {0, 5}},       {{3, 4}, 10, {6, 8}},   {{3, 4}, -5, {-3, -4}},
      {{1, 1}, 10, {10, 10}},    {{-7, 0}, 2, {-2, 0}},  {{65535, 65535}, 1, {1, 1}},
  };
  for (const LenCase& c : lens) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y) + " to " + std::to_string(c.length));
    SetInts(0, {c.p.x, c.p.y});
    stack.PushRef(Var(0));
    stack.Push(c.length);
    ASSERT_EQ(Call("point::SetLen", {POINT | REF, INT}), SCRIPT_CONTINUE);
    EXPECT_EQ(IntVar(0), c.want.x);
    EXPECT_EQ(IntVar(4), c.want.y);
  }
}

TEST_F(BuiltinCall, PointValueFunctions) {
  PushPoint(3, -4);
  ASSERT_EQ(Call("point::Len", {POINT}), SCRIPT_CONTINUE);
  EXPECT_EQ(stack.Pop<i32>(), 5);
  // x² + y² wraps in 32 bits: 2 * 65535² - 2^32 = 4294705154.
  PushPoint(65535, 65535);
  ASSERT_EQ(Call("point::Len", {POINT}), SCRIPT_CONTINUE);
  // 65534 squared is 4294705156, two more than the wrapped sum, so the floor is 65533.
  EXPECT_EQ(stack.Pop<i32>(), 65533);
  for (const char* name : {"point::Dist", "Dist"}) {
    PushPoint(1, 1);
    PushPoint(4, 5);
    ASSERT_EQ(Call(name, {POINT, POINT}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), 5) << name;
  }
  PushPoint(7, 9);
  ASSERT_EQ(Call("point::y", {POINT}), SCRIPT_CONTINUE);
  EXPECT_EQ(stack.Pop<i32>(), 9);
  stack.Push<i32>(-1);
  stack.Push<i32>(2);
  ASSERT_EQ(Call("Point", {INT, INT}), SCRIPT_CONTINUE);
  const TScriptPoint p = PopPoint();
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, 2);

  struct InCase {
    TScriptPoint p;
    bool want;
  };
  const TScriptRect r{0, 0, 10, 20};
  // All four edges belong to the rect: 10,20 is still inside, which agrees with rect::width
  // counting both ends.
  const InCase ins[] = {{{0, 0}, true}, {{10, 20}, true}, {{5, 5}, true}, {{11, 5}, false}, {{5, -1}, false}};
  for (const InCase& c : ins) {
    PushPoint(c.p.x, c.p.y);
    PushRect(r);
    ASSERT_EQ(Call("point::InRect", {POINT, RECT}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.PopBool(), c.want) << c.p.x << "," << c.p.y;
  }
}

TEST_F(BuiltinCall, PointWritesThroughReferences) {
  struct IntoCase {
    TScriptPoint p;
    TScriptRect r;
    TScriptPoint want;
  };
  const IntoCase intos[] = {
      {{-5, 50}, {0, 0, 10, 10}, {0, 10}},
      {{5, 5}, {0, 0, 10, 10}, {5, 5}},
      {{5, 5}, {10, 10, 0, 0}, {0, 0}},  // empty: raised to 10, then lowered to 0
  };
  for (const IntoCase& c : intos) {
    SetInts(0, {c.p.x, c.p.y});
    stack.PushRef(Var(0));
    PushRect(c.r);
    ASSERT_EQ(Call("point::IntoRect", {POINT | REF, RECT}), SCRIPT_CONTINUE);
    EXPECT_EQ(IntVar(0), c.want.x);
    EXPECT_EQ(IntVar(4), c.want.y);
  }

  SetInts(0, {0, 0});
  stack.PushRef(Var(0));
  stack.Push<i32>(8);
  stack.Push<i32>(9);
  ASSERT_EQ(Call("point::Set", {POINT | REF, INT, INT}), SCRIPT_CONTINUE);
  // Set writes the variable and also leaves the point on the stack as its value, so a caller must
  // pop it even when only the write matters.
  const TScriptPoint set = PopPoint();
  EXPECT_EQ(set.x, 8);
  EXPECT_EQ(set.y, 9);
  EXPECT_EQ(IntVar(0), 8);
  EXPECT_EQ(IntVar(4), 9);

  // The reference forms of x and y designate the fields themselves.
  for (auto [name, offset] : {std::pair{"point::x", 24u}, {"point::y", 28u}}) {
    stack.PushRef(Var(24));
    ASSERT_EQ(Call(name, {POINT | REF}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.PopRef(), Var(offset)) << name;
  }
}

TEST_F(BuiltinCall, NothingIsWrittenThroughAReferenceThatDoesNotResolve) {
  // Two kinds of dangling references: no object, and a point that would end
  // past the script memory.
  const TScriptObjRef dangling[] = {NO_OBJECT, Var(sizeof(varBytes) - 4), {static_cast<THandle>(vars.handle + 1), 0}};
  // The fill is a non-zero pattern, so that even a stray write of zeros would show in the final
  // loop.
  std::memset(varBytes, 0x5A, sizeof(varBytes));
  for (const TScriptObjRef& ref : dangling) {
    SCOPED_TRACE(ref.offset);
    stack.PushRef(ref);
    stack.Push<i32>(1);
    stack.Push<i32>(2);
    ASSERT_EQ(Call("point::Set", {POINT | REF, INT, INT}), SCRIPT_CONTINUE);
    const TScriptPoint yielded = PopPoint();
    EXPECT_EQ(yielded.x, 1);  // what was asked for
    EXPECT_EQ(yielded.y, 2);
    // The value 90 serves as a length for SetLen and as degrees for Rot. Neither leaves a result,
    // so nothing is popped; TearDown would notice if one did.
    for (const char* name : {"point::SetLen", "point::Rot"}) {
      stack.PushRef(ref);
      stack.Push<i32>(90);
      ASSERT_EQ(Call(name, {POINT | REF, INT}), SCRIPT_CONTINUE);
    }
    stack.PushRef(ref);
    PushRect({0, 0, 1, 1});
    ASSERT_EQ(Call("point::IntoRect", {POINT | REF, RECT}), SCRIPT_CONTINUE);
    stack.PushRef(ref);
    for (i32 v : {1, 2, 3, 4}) stack.Push(v);
    ASSERT_EQ(Call("rect::Set", {RECT | REF, INT, INT, INT, INT}), SCRIPT_CONTINUE);
  }
  // The scan covers the whole block because Var(60) has 4 valid bytes before the end: a native
  // that wrote x before finding that y does not fit would be caught there.
  for (u8 b : varBytes) EXPECT_EQ(b, 0x5A);
}

TEST_F(BuiltinCall, RectFunctions) {
  struct FieldCase {
    const char* name;
    TScriptRect r;
    i32 want;
  };
  // Both edges count, so width is right - left + 1: -5 to 5 gives 11, and an inverted 7 to 3 gives
  // -3 without clamping. From INT_MIN to INT_MAX the sum is 2^32, which wraps to 0.
  const FieldCase fields[] = {
      {"rect::left", {1, 2, 3, 4}, 1},          {"rect::top", {1, 2, 3, 4}, 2},
      {"rect::right", {1, 2, 3, 4}, 3},         {"rect::bottom", {1, 2, 3, 4}, 4},
      {"rect::width", {0, 0, 0, 0}, 1},         {"rect::height", {0, 0, 0, 0}, 1},
      {"rect::width", {-5, 0, 5, 0}, 11},       {"rect::height", {0, 7, 0, 3}, -3},
      {"rect::width", {INT_MIN, 0, INT_MAX, 0}, 0},  // wraps
  };
  for (const FieldCase& c : fields) {
    PushRect(c.r);
    ASSERT_EQ(Call(c.name, {RECT}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.Pop<i32>(), c.want) << c.name;
  }

  struct CenterCase {
    TScriptRect r;
    TScriptPoint want;
  };
  // The center is the sum of opposite edges, wrapped to 32 bits and halved toward zero: -3 + 0
  // halves to -1, not -2, and INT_MAX + 1 wraps to INT_MIN before it is halved.
  const CenterCase centers[] = {
      {{0, 0, 10, 20}, {5, 10}}, {{-3, -4, 0, 1}, {-1, -1}}, {{INT_MAX, 0, 1, 0}, {INT_MIN / 2, 0}}};
  for (const CenterCase& c : centers) {
    PushRect(c.r);
    ASSERT_EQ(Call("rect::Center", {RECT}), SCRIPT_CONTINUE);
    const TScriptPoint p = PopPoint();
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
  }

  struct PairCase {
    const char* name;
    TScriptRect a;
    TScriptRect b;
    TScriptRect want;
  };
  const TScriptRect empty{5, 5, 4, 4};
  // Intersecting takes the larger left and top and the smaller right and bottom and does not tidy
  // an empty result, so 5,5,1,1 is expected as it stands. For AddRects one inverted axis is enough
  // to make a rect empty: 9,9,9,8 fails only in height.
  const PairCase pairs[] = {
      {"IntersectRects", {0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
      {"IntersectRects", {0, 0, 1, 1}, {5, 5, 6, 6}, {5, 5, 1, 1}},  // empty result
      {"AddRects", {0, 0, 1, 1}, {5, 5, 6, 6}, {0, 0, 6, 6}},
      {"AddRects", empty, {1, 1, 2, 2}, {1, 1, 2, 2}},
      {"AddRects", {1, 1, 2, 2}, empty, {1, 1, 2, 2}},
      {"AddRects", empty, {9, 9, 9, 8}, empty},  // both empty: the first
  };
  for (const PairCase& c : pairs) {
    SCOPED_TRACE(c.name);
    PushRect(c.a);
    PushRect(c.b);
    ASSERT_EQ(Call(c.name, {RECT, RECT}), SCRIPT_CONTINUE);
    const TScriptRect r = PopRect();
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }

  stack.PushRef(Var(16));
  for (i32 v : {1, 2, 3, 4}) stack.Push(v);
  ASSERT_EQ(Call("rect::Set", {RECT | REF, INT, INT, INT, INT}), SCRIPT_CONTINUE);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(IntVar(16 + 4 * i), static_cast<i32>(i + 1));
  const std::pair<const char*, u32> refs[] = {
      {"rect::left", 16}, {"rect::top", 20}, {"rect::right", 24}, {"rect::bottom", 28}};
  for (auto [name, offset] : refs) {
    stack.PushRef(Var(16));
    ASSERT_EQ(Call(name, {RECT | REF}), SCRIPT_CONTINUE);
    EXPECT_EQ(stack.PopRef(), Var(offset)) << name;
  }
}

// --- through the compiler ---------------------------------------------------

using BuiltinScript = script_test::ScriptThreadTest;

// Compiles a void script, runs it to its end and answers what it wrote.
std::string RunAndCapture(const char* text) {
  CTraceCapture capture;
  i32 size = 0;
  TScriptBlock* block = ScriptCompile(text, "void", &size);
  // An ASSERT macro needs a void function, so the check is an EXPECT followed by an explicit
  // return, whose text cannot match what a case wants.
  EXPECT_NE(block, nullptr) << text;
  if (!block) return "<no block>";
  {
    // The inner scope destroys the interpreter before the block it was built on is freed.
    CInterpreter interpreter(g_ScriptVM, block, {});
    // No sleep time is asked for and Run is called only once, so a text that sleeps or outlasts
    // the budget would fail the SCRIPT_FINISHED check.
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
  }
  ScriptBlockFree(block);
  return capture.text;
}

TEST_F(BuiltinScript, ScriptsReachTheFunctionsByTheirNames) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Written values run together: "57" is the length 5 and the sum 3 + 4, "105" is width 10 and
  // height 5, and "-2498" is -2, 4 and 98, the code of 'b'. The member form p.Len reaches the
  // native registered as point::Len.
  const Case cases[] = {
      {"Write(StrMid(\"abcde\", 2, 10));", "cde"},
      {"point p; p = Point(3, 4); Write(p.Len); Write(p.x + p.y);", "57"},
      {"point p; p = Point(10, 0); p.Rot(90); Write(p.x); Write(\",\"); Write(p.y);", "0,-10"},
      {"rect r; r.Set(0, 0, 9, 4); Write(r.width); Write(r.height);", "105"},
      {"str a, b; a = \"ab\"; b = a; StrCat(a, \"cd\"); Write(a); Write(b);", "abcdab"},
      {"str rest, f; f = ParseStr(\" a , b\", rest); Write(f); Write(\"|\"); Write(rest);", "a| b"},
      {"Write(Int(-2.9)); Write(abs(-4)); Write(GetChr(\"abc\", 1));", "-2498"},
      // Write has no bool form: the bool converts to int (cost 15).
      {"str s; Write(IsNull(s)); Write(StrLen(s));", "10"},
      {"Write(Dist(Point(0, 0), Point(3, 4)));", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunAndCapture(c.text), c.want);
  }
}

TEST_F(BuiltinScript, CurrentScriptNameIsTheRegistryNameOfTheRunningBlock) {
  EXPECT_EQ(CurrentScriptName(), nullptr);  // nothing runs
  Compile("Scripts/named.vs", "Write(1);");
  i32 size = 0;
  // ScriptCompile alone gives a block without entering it in the registry, so this one has no name
  // to find and is the test's own to free.
  TScriptBlock* unregistered = ScriptCompile("Write(2);", "void", &size);
  ASSERT_NE(unregistered, nullptr);
  {
    CInterpreter named(g_ScriptVM, g_ScriptRegistry->Find("Scripts/named.vs")->block, {});
    CInterpreter other(g_ScriptVM, unregistered, {});
    {
      // The scope object makes its interpreter the current one for as long as it lives. Neither
      // interpreter is run: the name follows from the current interpreter's block alone.
      const CScriptCurrentScope current(&named);
      EXPECT_STREQ(CurrentScriptName(), "Scripts/named.vs");
    }
    const CScriptCurrentScope current(&other);
    EXPECT_EQ(CurrentScriptName(), nullptr);
  }
  ScriptBlockFree(unregistered);
}

TEST_F(BuiltinScript, SleepHandsItsTimeToTheSliceAndResumes) {
  i32 size = 0;
  TScriptBlock* block = ScriptCompile("Write(1); Sleep(300); Write(2); Sleep(-1); Write(3);", "void", &size);
  ASSERT_NE(block, nullptr);
  CTraceCapture capture;
  {
    CInterpreter interpreter(g_ScriptVM, block, {});
    // Each Run ends at the next Sleep and hands out its argument unchanged, -1 included. The
    // capture is not cleared between slices, so the expected text grows from "1" to "12".
    const std::pair<i32, const char*> slices[] = {{300, "1"}, {-1, "12"}};
    for (auto [sleep, written] : slices) {
      // Set to 0 for each slice, so that a value left from the slice before cannot pass for a new
      // one.
      i32 sleepOut = 0;
      interpreter.Run(SCRIPT_SLICE_BUDGET, &sleepOut, nullptr);
      EXPECT_EQ(interpreter.GetEndState(), SCRIPT_RUNNING);
      EXPECT_EQ(sleepOut, sleep);
      EXPECT_EQ(capture.text, written);
      EXPECT_GE(interpreter.GetPendingOffset(), 0);
    }
    i32 sleepOut = 0;
    interpreter.Run(SCRIPT_SLICE_BUDGET, &sleepOut, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED);
    EXPECT_EQ(capture.text, "123");
    // A finished script must leave its stack empty, even after it was suspended twice in the
    // middle.
    EXPECT_EQ(interpreter.GetStackOffset(), 0u);
  }
  ScriptBlockFree(block);

  block = ScriptCompile("Write(1); KillScript; Write(2);", "void", &size);
  ASSERT_NE(block, nullptr);
  // The capture is shared with the first half and still holds "123".
  capture.text.clear();
  {
    CInterpreter interpreter(g_ScriptVM, block, {});
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    // KillScript ends the run in a state of its own, distinct from SCRIPT_FINISHED, and the Write
    // after it is not reached.
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_STOPPED);
    EXPECT_EQ(capture.text, "1");
  }
  ScriptBlockFree(block);
}

}  // namespace
