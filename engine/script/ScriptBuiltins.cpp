/*
 * Implements the handlers that run a script's literals, value types, operators and conversions,
 * and registers them with a CScriptVM. A handler works on the TScriptStack: operands lie left to
 * right with the last on top, so it pops the right one first and then pushes its result. Plain
 * values are raw bytes, while a str is a linked slot that owns one reference to its string, which
 * a handler must pass on or release. RegisterScriptBuiltins ties it together, setting up pointer
 * and literal handlers and types before the functions that use them, and sending errors to
 * KeepFirstError instead of stopping.
 */
#include "engine/script/ScriptBuiltins.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltinFuncs.h"
#include "engine/script/ScriptContainers.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "zovm/base/CHashTable.h"
#include "zovm/base/Strings.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 NUMBER_STR_TOTAL = SCRIPT_NUMBER_STR_TOTAL;

// Moves the first length characters of text up by by characters (the
// ranges may overlap; text has room for length + by).
[[gnu::always_inline]] inline void MoveTextUp(char* text, u32 by, u32 length) {
  // Short texts go through held, which takes all characters before the first is written back, so
  // an overlap cannot spoil the source. With "12" and by 1, the buffer becomes "112" and the
  // caller then overwrites the first character.
  if (length <= 16) {
    char held[16];
    ScriptCopyText(held, text, length);
    ScriptCopyText(text + by, held, length);
  } else {
    std::memmove(text + by, text, length);
  }
}

constexpr TScriptType INT = SCRIPT_TYPE_INT;
constexpr TScriptType FLOAT = SCRIPT_TYPE_FLOAT;
constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType RECT = SCRIPT_TYPE_RECT;
constexpr TScriptType PSTR = SCRIPT_TYPE_PSTR;
constexpr TScriptType STR = SCRIPT_TYPE_STR;
// A flag rather than a type of its own: it is or-ed onto a type, as in INT | REF, to mark a
// parameter that takes a reference to a variable.
constexpr TScriptType REF = SCRIPT_TYPE_REF;

// Pops the value and the reference below it; answers where the reference
// resolves for size bytes, or null (then nothing may be written).
template <class T>
u8* PopAssignTarget(TScriptStack& s, T& value) {
  // The value must come off first, since it lies above the reference. sizeof(T) is the size the
  // target must offer, so T has to match the registered size of the type.
  value = s.Pop<T>();
  return ScriptRefPlainAddress(s.PopRef(), sizeof(T));
}

// --- reference and literal handlers ---------------------------------------
i32 PtrCopy(TScriptStack& s, const void* from) {
  // Copies the reference as raw bytes. memmove keeps this right even if from lies on the stack and
  // overlaps the new top.
  std::memmove(s.sp, from, SCRIPT_REF_SIZE);
  s.sp += SCRIPT_REF_SIZE;
  return 0;
}
i32 PtrDrop(TScriptStack& s, const void*) {
  s.sp -= SCRIPT_REF_SIZE;
  return 0;
}
// The operand points at the literal's bytes, which ScriptLoad reads out as a value instead of
// through a cast pointer.
i32 IntLiteral(TScriptStack& s, const void* operand) {
  s.Push(ScriptLoad<i32>(operand));
  return 0;
}
i32 FloatLiteral(TScriptStack& s, const void* operand) {
  s.Push(ScriptLoad<double>(operand));
  return 0;
}
i32 StrLiteral(TScriptStack& s, const void* operand) {
  // Pool exhaustion gives the null string.
  s.PushStr(ScriptStrNew(static_cast<const char*>(operand)));
  return 0;
}
i32 BoolLiteral(TScriptStack& s, const void* operand) {
  s.PushBool(*static_cast<const u8*>(operand) != 0);
  return 0;
}

// --- plain value types ----------------------------------------------------
template <u32 SIZE>
i32 ZeroConstruct(TScriptStack& s, const void*) {
  // Zero bytes are the start value of the types registered with this: 0, 0.0, false, a point or
  // rect of zeros, and a pstr whose length byte is 0.
  std::memset(s.sp, 0, SIZE);
  s.sp += SIZE;
  return 0;
}
template <u32 SIZE>
i32 RawCopy(TScriptStack& s, const void* from) {
  std::memmove(s.sp, from, SIZE);
  s.sp += SIZE;
  return 0;
}
template <u32 SIZE>
i32 RawDestroy(TScriptStack& s, const void*) {
  // Lowering the stack pointer is enough, because these values own nothing. A type holding a
  // reference needs a destroy handler like StrDestroy.
  s.sp -= SIZE;
  return 0;
}
// A truth handler consumes the value and answers through its return value, 1 or 0, with nothing
// pushed.
i32 IntTruth(TScriptStack& s, const void*) { return s.Pop<i32>() != 0 ? 1 : 0; }
i32 BoolCopy(TScriptStack& s, const void* from) {
  // Any nonzero byte is pushed as true, so a bool copied from memory does not carry a stray value
  // such as 2 onto the stack.
  s.PushBool(*static_cast<const u8*>(from) != 0);
  return 0;
}
i32 BoolTruth(TScriptStack& s, const void*) { return s.PopBool() ? 1 : 0; }

// --- str ------------------------------------------------------------------
i32 StrConstruct(TScriptStack& s, const void*) {
  // The null string needs no allocation, so constructing a str cannot fail here, yet it still
  // takes a full linked slot on the stack.
  s.PushStr(nullptr);
  return 0;
}
i32 StrCopy(TScriptStack& s, const void* from) {
  // The copy shares the string and takes one more reference for the new slot. If a real string
  // yields no reference, the script stops with nothing pushed; a null string is copied as null.
  TScriptStr* str = ScriptStrFromIndex(ScriptLoad<u32>(from));
  TScriptStr* shared = ScriptStrAddRef(str);
  if (str && !shared) return SCRIPT_STOP;
  s.PushStr(shared);
  return 0;
}
i32 StrDestroy(TScriptStack& s, const void*) {
  ScriptStrRelease(s.PopStr());
  return 0;
}
i32 StrPersist(TScriptStack& s, const void* operand) {
  // Here the operand is the stream, and the str stays on top of the stack for both directions:
  // saving reads its index, loading replaces it.
  auto& stream = *static_cast<CVXPersistStream*>(const_cast<void*>(operand));
  CVXPersistSection section(stream, "StringRef");
  u8* slot = s.sp - SCRIPT_LINKED_SIZE;
  TScriptStr* str = stream.loading ? nullptr : ScriptStrFromIndex(ScriptLoad<u32>(slot));
  ScriptPersistStrBody(stream, str);
  if (stream.loading) {
    // Only the 4 index bytes change, so the slot's link in the stack's chain stays intact. The
    // former index is overwritten without a release, so the slot must not own a string when
    // loading begins.
    const u32 index = ScriptStrIndex(str);
    std::memcpy(slot, &index, 4);
  }
  return 0;
}

// --- native argument handlers ----------------------------------------------
}  // namespace

bool ScriptPstrFromArg(TScriptStack& s, const TScriptArg& arg) {
  if (arg.kind != TScriptArg::EKind::TEXT) return false;
  // A null text is taken as the empty one. A text above SCRIPT_PSTR_MAX is refused rather than
  // cut, and every refusal comes before the stack is touched.
  const char* text = arg.text ? arg.text : "";
  const size_t length = std::strlen(text);
  if (length > SCRIPT_PSTR_MAX) return false;
  // The value is a length byte followed by the characters without a terminator. Clearing the whole
  // slot first gives the unused tail a known content.
  std::memset(s.sp, 0, SCRIPT_PSTR_SIZE);
  s.sp[0] = static_cast<u8>(length);
  std::memcpy(s.sp + 1, text, length);
  s.sp += SCRIPT_PSTR_SIZE;
  return true;
}

bool ScriptPstrToText(const u8* value, void* buffer, u32 bufferSize) {
  const u32 length = value[0];
  // One byte more than the length is needed for the terminator, so "true" takes a buffer of at
  // least 5. On refusal the buffer is left unwritten.
  if (bufferSize < length + 1) return false;
  std::memcpy(buffer, value + 1, length);
  static_cast<char*>(buffer)[length] = 0;
  return true;
}

bool ScriptStrFromArg(TScriptStack& s, const TScriptArg& arg) {
  if (arg.kind != TScriptArg::EKind::TEXT) return false;
  TScriptStr* str = ScriptStrNew(arg.text);
  if (!str) return false;
  // The new string's reference passes to the stack slot, so there is nothing to release here.
  s.PushStr(str);
  return true;
}

bool ScriptStrToText(const u8* value, void* buffer, u32 bufferSize) {
  const TScriptStr* str = ScriptStrFromIndex(ScriptLoad<u32>(value));
  const u32 length = ScriptStrLength(str);
  // The terminator is copied along with the text, hence the extra byte; a null string has length 0
  // and still needs a buffer of 1.
  if (bufferSize < length + 1) return false;
  std::memcpy(buffer, ScriptStrText(str), length + 1);
  return true;
}

i32 ScriptIntDiv(i32 a, i32 b) {
  // A zero divisor yields the dividend instead of trapping, so 7 / 0 is 7. Other quotients are cut
  // toward zero: -7 / 2 is -3.
  if (b == 0) return a;
  if (b == -1) return ScriptIntWrapSub(0, a);  // INT_MIN / -1 wraps to INT_MIN
  return a / b;
}

i32 ScriptIntMod(i32 a, i32 b) {
  // Dividing by -1 leaves no remainder, and answering early avoids INT_MIN % -1, which overflows
  // in C++. A zero divisor gives 0, and the sign otherwise follows the dividend: -7 % 2 is -1.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

i32 ScriptObjConstruct(TScriptStack& s, const void*) {
  s.PushRef(TScriptObjRef{});
  return 0;
}
i32 ScriptObjCopy(TScriptStack& s, const void* from) { return PtrCopy(s, from); }
i32 ScriptObjDestroy(TScriptStack& s, const void* operand) { return PtrDrop(s, operand); }
// An object reference counts as true when it resolves to an object, so a reference fresh from
// construction and one that no longer resolves are tested the same way.
i32 ScriptObjTruth(TScriptStack& s, const void*) { return ScriptRefObject(s.PopRef()) ? 1 : 0; }
i32 ScriptObjAssign(TScriptStack& s, const void*) {
  // The bytes are moved to a local before the target is resolved, so the final memcpy has a source
  // that cannot overlap a target on the stack.
  u8 value[SCRIPT_REF_SIZE];
  s.sp -= SCRIPT_REF_SIZE;
  std::memcpy(value, s.sp, SCRIPT_REF_SIZE);
  if (u8* at = ScriptRefPlainAddress(s.PopRef(), SCRIPT_REF_SIZE)) std::memcpy(at, value, SCRIPT_REF_SIZE);
  return 0;
}

namespace {

// --- scheduling -----------------------------------------------------------
// Sleep(n): the first call hands n to the thread as its sleep value and waits;
// the resumption pops the flag and the argument.
i32 Sleep(TScriptStack& s, const void*) {
  // The flag byte lies on top of the 4-byte argument. The first call only peeks past it and pops
  // neither, because the resumption needs both still there; that call finds the flag 0 and drops
  // all 5 bytes.
  const u8 first = s.sp[-1];
  if (first) {
    *g_ScriptSleepOut = s.Peek<i32>(1 + 4);
    return SCRIPT_LATENT_WAIT;
  }
  s.sp -= 1 + 4;
  return 0;
}
i32 KillScript(TScriptStack&, const void*) { return SCRIPT_STOP; }

// --- int ------------------------------------------------------------------
i32 IntAddAssign(TScriptStack& s, const void*) {
  i32 v;
  u8* at = PopAssignTarget(s, v);
  // A result is pushed in every case, since "+=" is registered as returning an int. With a target
  // holding 5 and a value of 3, 8 is stored and pushed; if the reference does not resolve, nothing
  // is stored and 0 is pushed.
  i32 result = 0;
  if (at) {
    result = ScriptIntWrapAdd(ScriptLoad<i32>(at), v);
    std::memcpy(at, &result, 4);
  }
  s.Push(result);
  return 0;
}
i32 IntSubAssign(TScriptStack& s, const void*) {
  i32 v;
  u8* at = PopAssignTarget(s, v);
  i32 result = 0;
  if (at) {
    result = ScriptIntWrapSub(ScriptLoad<i32>(at), v);
    std::memcpy(at, &result, 4);
  }
  s.Push(result);
  return 0;
}
template <i32 (*OP)(i32, i32)>
i32 IntBinary(TScriptStack& s, const void*) {
  // The right operand is on top. For 7 - 2, b becomes 2 and a becomes 7; swapping the pops would
  // go unnoticed for "+" but break "-", "/" and "%".
  const i32 b = s.Pop<i32>();
  const i32 a = s.Pop<i32>();
  s.Push(OP(a, b));
  return 0;
}
i32 IntNeg(TScriptStack& s, const void*) {
  // Wrapping subtraction from 0 is used because plain negation of INT_MIN overflows; here it stays
  // INT_MIN.
  s.Push(ScriptIntWrapSub(0, s.Pop<i32>()));
  return 0;
}
template <class T>
i32 StoreAssign(TScriptStack& s, const void*) {
  T v;
  // Pushes nothing, in keeping with the result type 0 given for "=". An unresolved target drops
  // the value quietly and the script goes on.
  if (u8* at = PopAssignTarget(s, v)) std::memcpy(at, &v, sizeof(T));
  return 0;
}
template <bool (*CMP)(i32, i32)>
i32 IntCompare(TScriptStack& s, const void*) {
  const i32 b = s.Pop<i32>();
  const i32 a = s.Pop<i32>();
  s.PushBool(CMP(a, b));
  return 0;
}
bool Eq(i32 a, i32 b) { return a == b; }
bool Ne(i32 a, i32 b) { return a != b; }
bool Lt(i32 a, i32 b) { return a < b; }
bool Gt(i32 a, i32 b) { return a > b; }
bool Le(i32 a, i32 b) { return a <= b; }
bool Ge(i32 a, i32 b) { return a >= b; }

// --- float ----------------------------------------------------------------
template <double (*OP)(double, double)>
i32 FloatBinary(TScriptStack& s, const void*) {
  const double b = s.Pop<double>();
  const double a = s.Pop<double>();
  s.Push(OP(a, b));
  return 0;
}
double FAdd(double a, double b) { return a + b; }
double FSub(double a, double b) { return a - b; }
double FMul(double a, double b) { return a * b; }
// The divisor is not tested, unlike in ScriptIntDiv. With IEEE doubles, 1 / 0 gives infinity and 0
// / 0 a NaN, which the comparisons below then treat in their own way.
double FDiv(double a, double b) { return a / b; }
i32 FloatNeg(TScriptStack& s, const void*) {
  s.Push(-s.Pop<double>());
  return 0;
}
template <bool (*CMP)(double, double)>
i32 FloatCompare(TScriptStack& s, const void*) {
  const double b = s.Pop<double>();
  const double a = s.Pop<double>();
  s.PushBool(CMP(a, b));
  return 0;
}
// Unordered operands (a NaN) count as equal and as less.
bool FEq(double a, double b) { return !(a < b) && !(a > b); }
// Not the same as a != b: for a NaN both tests fail, so it counts as not different, the exact
// opposite of FEq for all operands.
bool FNe(double a, double b) { return a < b || a > b; }
// The negated form matters for a NaN. NaN < 1 is true here while 1 > NaN is false, so neither a
// plain a < b nor FGt with swapped operands may replace it.
bool FLt(double a, double b) { return !(a >= b); }
bool FGt(double a, double b) { return a > b; }

// --- conversions ----------------------------------------------------------
i32 IntToFloat(TScriptStack& s, const void*) {
  s.Push(static_cast<double>(s.Pop<i32>()));
  return 0;
}
i32 BoolToPstr(TScriptStack& s, const void*) {
  // The bool must be popped before the pstr is built, because ScriptPstrFromArg writes at the
  // stack pointer, where the bool's byte lay.
  const bool v = s.PopBool();
  TScriptArg arg = TScriptArg::Text(v ? "true" : "false");
  ScriptPstrFromArg(s, arg);
  return 0;
}
i32 BoolToInt(TScriptStack& s, const void*) {
  s.Push<i32>(s.PopBool() ? 1 : 0);
  return 0;
}
i32 IntToStr(TScriptStack& s, const void*) {
  // The longest number, "-2147483648", takes 11 characters. to_chars writes no terminator, so the
  // length is taken from the end it returns.
  char text[16];
  // The "%d" text of the number, in a string with room for a name put in
  // front of it (StrConcat builds "k" + i in the number's own string).
  const char* end = std::to_chars(text, text + sizeof(text), s.Pop<i32>()).ptr;
  TScriptStr* str = ScriptStrAllocWith(NUMBER_STR_TOTAL, text, static_cast<u32>(end - text));
  if (!str) {
    s.sp += 4;  // leave the stack as it was; the script stops
    return SCRIPT_STOP;
  }
  s.PushStr(str);
  return 0;
}
i32 PstrToStr(TScriptStack& s, const void*) {
  // The text is read from the bytes just popped. That works because the string is made before
  // PushStr writes its slot over them. A string that cannot be made becomes the null string, where
  // IntToStr would stop the script.
  s.sp -= SCRIPT_PSTR_SIZE;
  const u8* value = s.sp;
  s.PushStr(ScriptStrNewN(reinterpret_cast<const char*>(value + 1), value[0]));
  return 0;
}

// --- bool -----------------------------------------------------------------
i32 BoolAssign(TScriptStack& s, const void*) {
  const bool v = s.PopBool();
  if (u8* at = ScriptRefPlainAddress(s.PopRef(), 1)) *at = v ? 1 : 0;
  return 0;
}
i32 BoolNot(TScriptStack& s, const void*) {
  s.PushBool(!s.PopBool());
  return 0;
}
template <int OP>
i32 BoolBinary(TScriptStack& s, const void*) {
  // OP 0 is and, 1 is or, and the rest is exclusive or. Both operands are already on the stack, so
  // this handler cannot skip the right one, and both must be popped whatever the left one says.
  const bool b = s.PopBool();
  const bool a = s.PopBool();
  s.PushBool(OP == 0 ? (a && b) : OP == 1 ? (a || b) : (a != b));
  return 0;
}

// --- pstr and str ---------------------------------------------------------
i32 PstrAssign(TScriptStack& s, const void*) {
  s.sp -= SCRIPT_PSTR_SIZE;
  const u8* value = s.sp;
  // Only the length byte and the text in use are copied. Storing "ab" over "hello" leaves "llo"
  // behind the new text, so a pstr must be read by its length and not compared as raw bytes.
  if (u8* at = ScriptRefPlainAddress(s.PopRef(), SCRIPT_PSTR_SIZE)) std::memmove(at, value, 1u + value[0]);
  return 0;
}
i32 StrAssign(TScriptStack& s, const void*) {
  TScriptStr* str = s.PopStr();
  u8* at = ScriptRefLinkedAddress(s.PopRef(), SCRIPT_TYPE_STR);
  if (!at) {
    ScriptStrRelease(str);
    return 0;
  }
  // The popped reference passes to the variable, so no count is raised. The old string is released
  // last: in s = s the count drops from 2 to 1 and the string lives on, as the value's own
  // reference kept it.
  TScriptStr* old = ScriptStrFromIndex(ScriptLoad<u32>(at));
  const u32 index = ScriptStrIndex(str);
  std::memcpy(at, &index, 4);
  ScriptStrRelease(old);
  return 0;
}
// Pops the two strs on top, right first, as two PopStr calls do; where
// they lie as they mostly do (the right one on top of the stack, the left
// one right below it with a sound link), in one step.
[[gnu::always_inline]] inline void PopTwoStr(TScriptStack& s, TScriptStr*& left, TScriptStr*& right) {
  // A str slot holds the 4-byte index and then the link, whose first 16 bits give the distance
  // back to the previous link, 0 meaning none. chainHead points at the topmost link.
  u8* const rightLink = s.sp - SCRIPT_LINK_SIZE;
  u8* const leftLink = rightLink - SCRIPT_LINKED_SIZE;
  // The short way needs room for two slots above the base, the chain's head in the top slot, and a
  // previous link exactly one slot lower, which shows that the value below is linked too.
  if (s.sp - 2 * SCRIPT_LINKED_SIZE >= s.base && s.chainHead == rightLink &&
      ScriptLoad<u16>(rightLink) == SCRIPT_LINKED_SIZE) {
    const u16 distance = ScriptLoad<u16>(leftLink);
    // The left link must end the chain or lead to a link that still has room for its index above
    // the base. Nothing has been changed up to here, so if this fails the two PopStr calls start
    // from an untouched stack.
    if (distance == 0 || leftLink - distance >= s.base + SCRIPT_LINK_SIZE) {
      // The head steps over both slots at once, as both leave the stack together.
      s.chainHead = distance ? leftLink - distance : nullptr;
      right = ScriptStrFromIndex(ScriptLoad<u32>(rightLink - 4));
      s.sp = leftLink - 4;
      left = ScriptStrFromIndex(ScriptLoad<u32>(s.sp));
      return;
    }
  }
  right = s.PopStr();
  left = s.PopStr();
}
i32 StrConcat(TScriptStack& s, const void*) {
  TScriptStr* left = nullptr;
  TScriptStr* right = nullptr;
  PopTwoStr(s, left, right);
  const u32 leftLength = ScriptStrLength(left);
  const u32 rightLength = ScriptStrLength(right);
  const u32 length = leftLength + rightLength;
  TScriptStr* result = nullptr;
  if (length <= SCRIPT_STR_MAX_LENGTH) {
    // Each popped operand holds a reference, so a count of 1 means nobody else can see the text
    // change. For s + s on one string the count is at least 2, which rules this branch out.
    if (left && left->refCount == 1 && length + SCRIPT_STR_OVERHEAD <= left->totalSize) {
      // The left operand is consumed and unshared: append in place.
      result = std::exchange(left, nullptr);
      // The exchange has nulled left, so its reference now belongs to the result and the release
      // further down does not take it away.
      ScriptCopyText(result->text + leftLength, ScriptStrText(right), rightLength);
    } else if (right && right != left && right->refCount == 1 && length + SCRIPT_STR_OVERHEAD <= right->totalSize) {
      // The right operand is consumed and unshared (a number made text, a
      // name built before): the left text goes in front of it in place.
      result = std::exchange(right, nullptr);
      // The number's text has to move before the left text is written over its start: for "k" +
      // 12, "12" moves up by one and "k" fills the gap, giving "k12".
      MoveTextUp(result->text, leftLength, rightLength);
      ScriptCopyText(result->text, ScriptStrText(left), leftLength);
    } else {
      // Room to grow, so that building a text piece by piece stays linear.
      u32 total = length + SCRIPT_STR_OVERHEAD;
      // Doubles the left text's room. Adding 1 character to 100 gives room for 200, so 99 more
      // single characters can be appended in place while the result stays unshared. The cap that
      // follows still leaves enough, as length was checked above.
      if (total < leftLength * 2 + SCRIPT_STR_OVERHEAD) total = leftLength * 2 + SCRIPT_STR_OVERHEAD;
      if (total > SCRIPT_STR_MAX_TOTAL) total = SCRIPT_STR_MAX_TOTAL;
      result = ScriptStrAllocWith(total, ScriptStrText(left), leftLength);
      if (result) ScriptCopyText(result->text + leftLength, ScriptStrText(right), rightLength);
    }
  }
  if (result) ScriptStrSetLength(result, length);
  ScriptStrRelease(left);
  ScriptStrRelease(right);
  // Too long, or no memory: the script stops.
  if (!result) return SCRIPT_STOP;
  s.PushStr(result);
  return 0;
}
template <bool EQUAL>
i32 StrCompare(TScriptStack& s, const void*) {
  TScriptStr* left = nullptr;
  TScriptStr* right = nullptr;
  PopTwoStr(s, left, right);
  // The comparison must come before the releases, which may free the texts. One handler serves
  // both "==" and "!=" by matching the outcome against EQUAL.
  const bool same = ScriptStrEqual(left, right);
  ScriptStrRelease(left);
  ScriptStrRelease(right);
  s.PushBool(same == EQUAL);
  return 0;
}

// --- point and rect -------------------------------------------------------
template <i32 (*OP)(i32, i32)>
i32 PointBinary(TScriptStack& s, const void*) {
  const TScriptPoint b = s.PopPoint();
  const TScriptPoint a = s.PopPoint();
  // Works on each coordinate alone: (1, 2) + (3, 4) is (4, 6), with overflow handled by OP.
  s.PushPoint(TScriptPoint{OP(a.x, b.x), OP(a.y, b.y)});
  return 0;
}
template <i32 (*OP)(i32, i32)>
i32 PointScale(TScriptStack& s, const void*) {
  // The number is on top, so the point is the left operand: p * 2 is served, while 2 * p would
  // need a registration of its own. Division cuts each coordinate, so (6, 9) / 2 is (3, 4).
  const i32 k = s.Pop<i32>();
  const TScriptPoint a = s.PopPoint();
  s.PushPoint(TScriptPoint{OP(a.x, k), OP(a.y, k)});
  return 0;
}
template <u32 SIZE, bool EQUAL>
i32 RawCompare(TScriptStack& s, const void*) {
  s.sp -= 2 * SIZE;
  // Both values are still readable just above the lowered stack pointer. They must be compared
  // before PushBool, which writes over the first byte of the left one.
  const bool same = std::memcmp(s.sp, s.sp + SIZE, SIZE) == 0;
  s.PushBool(same == EQUAL);
  return 0;
}
template <u32 SIZE>
i32 RawAssign(TScriptStack& s, const void*) {
  s.sp -= SIZE;
  const u8* value = s.sp;
  // The value is read from popped stack bytes, so nothing may be pushed before this copy; memmove
  // allows for a target that overlaps them.
  if (u8* at = ScriptRefPlainAddress(s.PopRef(), SIZE)) std::memmove(at, value, SIZE);
  return 0;
}

void Reg(CScriptVM& vm, TScriptHandler h, const char* name, TScriptType result, std::initializer_list<TScriptType> args) {
  // A failed registration does not end the sequence: the error goes to KeepFirstError and the
  // caller carries on with the next one.
  KeepFirstError(vm, vm.RegisterFunction(h, name, result, args));
}

void RegisterTypes(CScriptVM& vm) {
  // After name, id and size come the construct, copy, destroy, truth and persist handlers. The
  // size must equal the SIZE of the raw handlers, or the stack pointer would drift. A null stands
  // for a handler the type does not supply.
  KeepFirstError(
      vm, vm.RegisterType("int", SCRIPT_TYPE_INT, 4, ZeroConstruct<4>, RawCopy<4>, RawDestroy<4>, IntTruth, nullptr));
  KeepFirstError(vm, vm.RegisterType("float", SCRIPT_TYPE_FLOAT, 8, ZeroConstruct<8>, RawCopy<8>, RawDestroy<8>,
                                     nullptr, nullptr));
  // Copying uses BoolCopy instead of RawCopy<1>, so that the pushed byte comes from a truth test
  // rather than straight from memory.
  KeepFirstError(
      vm, vm.RegisterType("bool", SCRIPT_TYPE_BOOL, 1, ZeroConstruct<1>, BoolCopy, RawDestroy<1>, BoolTruth, nullptr));
  KeepFirstError(vm, vm.RegisterType("point", SCRIPT_TYPE_POINT, 8, ZeroConstruct<8>, RawCopy<8>, RawDestroy<8>,
                                     nullptr, nullptr));
  KeepFirstError(vm, vm.RegisterType("rect", SCRIPT_TYPE_RECT, 16, ZeroConstruct<16>, RawCopy<16>, RawDestroy<16>,
                                     nullptr, nullptr));
  KeepFirstError(vm, vm.RegisterType("pstr", SCRIPT_TYPE_PSTR, SCRIPT_PSTR_SIZE, ZeroConstruct<SCRIPT_PSTR_SIZE>,
                                     RawCopy<SCRIPT_PSTR_SIZE>, RawDestroy<SCRIPT_PSTR_SIZE>, nullptr, nullptr));
  KeepFirstError(vm, vm.RegisterType("str", SCRIPT_TYPE_STR, SCRIPT_LINKED_SIZE, StrConstruct, StrCopy, StrDestroy,
                                     nullptr, StrPersist));
  KeepFirstError(vm, vm.RegisterType("IntArray", SCRIPT_TYPE_INTARRAY, SCRIPT_LINKED_SIZE, ScriptIntArrayConstruct,
                                     ScriptIntArrayCopy, ScriptIntArrayDestroy, nullptr, ScriptIntArrayPersist));
  KeepFirstError(vm, vm.RegisterType("StrArray", SCRIPT_TYPE_STRARRAY, SCRIPT_LINKED_SIZE, ScriptStrArrayConstruct,
                                     ScriptStrArrayCopy, ScriptStrArrayDestroy, nullptr, ScriptStrArrayPersist));
  KeepFirstError(vm, vm.RegisterType("StrMap", SCRIPT_TYPE_STRMAP, SCRIPT_LINKED_SIZE, ScriptStrMapConstruct,
                                     ScriptStrMapCopy, ScriptStrMapDestroy, nullptr, ScriptStrMapPersist));
  vm.SetTypeNativeHandlers(SCRIPT_TYPE_PSTR, ScriptPstrFromArg, ScriptPstrToText);
  vm.SetTypeNativeHandlers(SCRIPT_TYPE_STR, ScriptStrFromArg, ScriptStrToText);
}

void RegisterOperators(CScriptVM& vm) {
  struct TOp {
    const char* text;
    u8 level;
    u8 kind;
    u8 assoc;
  };
  // Registered apart from the table because it alone has a closing text, "]".
  KeepFirstError(vm, vm.RegisterOperator("[", 0, SCRIPT_OP_INDEX, SCRIPT_ASSOC_LEFT, "]"));
  // Smaller levels bind tighter, from "*" at 2 to "=" at 10. By these levels "!" at 5 is looser
  // than "==" at 4, so !a == b groups as !(a == b), unlike in C++; "^" shares level 7 with "||".
  const TOp ops[] = {
      {"*", 2, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},   {"/", 2, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},
      {"%", 2, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},   {"-", 2, SCRIPT_OP_PREFIX, SCRIPT_ASSOC_LEFT},
      {"+", 2, SCRIPT_OP_PREFIX, SCRIPT_ASSOC_LEFT},  {"+", 3, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},
      {"-", 3, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},   {"==", 4, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},
      {"!=", 4, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},  {"<", 4, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},
      {">", 4, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},   {"<=", 4, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},
      {">=", 4, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},  {"!", 5, SCRIPT_OP_PREFIX, SCRIPT_ASSOC_LEFT},
      {"&&", 6, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},  {"||", 7, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},
      {"^", 7, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT},   {"+=", 8, SCRIPT_OP_INFIX, SCRIPT_ASSOC_RIGHT},
      {"-=", 8, SCRIPT_OP_INFIX, SCRIPT_ASSOC_RIGHT}, {"=", 10, SCRIPT_OP_INFIX, SCRIPT_ASSOC_RIGHT},
  };
  for (const TOp& op : ops) KeepFirstError(vm, vm.RegisterOperator(op.text, op.level, op.kind, op.assoc));
}

void RegisterIntFunctions(CScriptVM& vm) {
  Reg(vm, IntAddAssign, "+=", INT, {INT | REF, INT});
  Reg(vm, IntSubAssign, "-=", INT, {INT | REF, INT});
  Reg(vm, IntBinary<ScriptIntWrapAdd>, "+", INT, {INT, INT});
  Reg(vm, IntBinary<ScriptIntWrapSub>, "-", INT, {INT, INT});
  // Shares its name with the subtraction above and is told apart by its single argument.
  Reg(vm, IntNeg, "-", INT, {INT});
  // The result type 0 goes with a handler that pushes nothing, whereas "+=" and "-=" declare INT
  // and push the stored value. Type and handler have to change together.
  Reg(vm, StoreAssign<i32>, "=", 0, {INT | REF, INT});
  Reg(vm, IntBinary<ScriptIntWrapMul>, "*", INT, {INT, INT});
  Reg(vm, IntBinary<ScriptIntDiv>, "/", INT, {INT, INT});
  Reg(vm, IntBinary<ScriptIntMod>, "%", INT, {INT, INT});
  Reg(vm, IntCompare<Eq>, "==", BOOL, {INT, INT});
  Reg(vm, IntCompare<Ne>, "!=", BOOL, {INT, INT});
  Reg(vm, IntCompare<Lt>, "<", BOOL, {INT, INT});
  Reg(vm, IntCompare<Gt>, ">", BOOL, {INT, INT});
  Reg(vm, IntCompare<Le>, "<=", BOOL, {INT, INT});
  Reg(vm, IntCompare<Ge>, ">=", BOOL, {INT, INT});
}

void RegisterFloatFunctions(CScriptVM& vm) {
  Reg(vm, FloatBinary<FAdd>, "+", FLOAT, {FLOAT, FLOAT});
  Reg(vm, FloatBinary<FSub>, "-", FLOAT, {FLOAT, FLOAT});
  Reg(vm, FloatNeg, "-", FLOAT, {FLOAT});
  // The template writes sizeof(double) bytes, which agrees with the 8 registered for float.
  Reg(vm, StoreAssign<double>, "=", 0, {FLOAT | REF, FLOAT});
  Reg(vm, FloatBinary<FMul>, "*", FLOAT, {FLOAT, FLOAT});
  Reg(vm, FloatBinary<FDiv>, "/", FLOAT, {FLOAT, FLOAT});
  Reg(vm, FloatCompare<FEq>, "==", BOOL, {FLOAT, FLOAT});
  Reg(vm, FloatCompare<FNe>, "!=", BOOL, {FLOAT, FLOAT});
  Reg(vm, FloatCompare<FLt>, "<", BOOL, {FLOAT, FLOAT});
  Reg(vm, FloatCompare<FGt>, ">", BOOL, {FLOAT, FLOAT});
}

void RegisterBoolFunctions(CScriptVM& vm) {
  Reg(vm, BoolAssign, "=", 0, {BOOL | REF, BOOL});
  Reg(vm, BoolNot, "!", BOOL, {BOOL});
  Reg(vm, BoolBinary<0>, "&&", BOOL, {BOOL, BOOL});
  Reg(vm, BoolBinary<1>, "||", BOOL, {BOOL, BOOL});
  Reg(vm, BoolBinary<2>, "^", BOOL, {BOOL, BOOL});
}

void RegisterStrFunctions(CScriptVM& vm) {
  Reg(vm, PstrAssign, "=", 0, {PSTR | REF, PSTR});
  Reg(vm, StrAssign, "=", 0, {STR | REF, STR});
  // There is no handler here for a str and an int together; "k" + i relies on the IntToStr
  // conversion, whose string has the spare room StrConcat then uses.
  Reg(vm, StrConcat, "+", STR, {STR, STR});
  Reg(vm, StrCompare<true>, "==", BOOL, {STR, STR});
  Reg(vm, StrCompare<false>, "!=", BOOL, {STR, STR});
}

void RegisterPointRectFunctions(CScriptVM& vm) {
  Reg(vm, PointBinary<ScriptIntWrapAdd>, "+", POINT, {POINT, POINT});
  Reg(vm, PointBinary<ScriptIntWrapSub>, "-", POINT, {POINT, POINT});
  Reg(vm, PointScale<ScriptIntWrapMul>, "*", POINT, {POINT, INT});
  // A zero divisor leaves the point as it is, as the int "/" yields the dividend.
  Reg(vm, PointScale<ScriptIntDiv>, "/", POINT, {POINT, INT});
  Reg(vm, RawAssign<8>, "=", 0, {POINT | REF, POINT});
  Reg(vm, RawCompare<8, true>, "==", BOOL, {POINT, POINT});
  Reg(vm, RawCompare<8, false>, "!=", BOOL, {POINT, POINT});
  Reg(vm, RawAssign<16>, "=", 0, {RECT | REF, RECT});
  // A rect is four times the size of an int, so the template size is 16 here against 8 for a
  // point; mixing them up would shift everything below on the stack.
  Reg(vm, RawCompare<16, true>, "==", BOOL, {RECT, RECT});
  Reg(vm, RawCompare<16, false>, "!=", BOOL, {RECT, RECT});
}

}  // namespace

TScriptHandler ScriptStrHandler(EScriptStrHandler which) {
  switch (which) {
    case EScriptStrHandler::COPY: return StrCopy;
    case EScriptStrHandler::LITERAL: return StrLiteral;
    case EScriptStrHandler::EQ: return StrCompare<true>;
    case EScriptStrHandler::ASSIGN: return StrAssign;
    case EScriptStrHandler::INT_TO_STR: return IntToStr;
    case EScriptStrHandler::CONCAT: return StrConcat;
    // Serves "!=" and also any value without a case, so a new enumerator needs a case of its own
    // or it silently gets the "!=" handler.
    default: return StrCompare<false>;
  }
}

TErrorId ScriptRegisterIntValueType(CScriptVM& vm, const char* name, u16 typeId) {
  // The new type gets the very handlers of int, so ScriptBuiltinInlineOp recognises its construct,
  // copy, destroy and truth steps as well. The error is returned to the caller and not kept in the
  // vm here.
  const TErrorId error = vm.RegisterType(name, typeId, 4, ZeroConstruct<4>, RawCopy<4>, RawDestroy<4>, IntTruth, nullptr);
  vm.SetBaseType(typeId, SCRIPT_TYPE_INT);
  return error;
}

EScriptInlineOp ScriptBuiltinInlineOp(TScriptHandler handler) {
  using E = EScriptInlineOp;
  struct TEntry {
    TScriptHandler handler;
    E op;
  };
  // Matching is by handler address, so an entry must do exactly what its handler does. RawCopy<8>
  // maps to a general 8-byte copy because float and point share it. Handlers absent from the
  // table, such as int division, give NONE.
  static constexpr TEntry ENTRIES[] = {
      {ZeroConstruct<4>, E::INT_CONSTRUCT},
      {RawCopy<4>, E::INT_COPY},
      {RawDestroy<4>, E::INT_DESTROY},
      {IntLiteral, E::INT_LITERAL},
      {IntTruth, E::INT_TRUTH},
      {BoolTruth, E::BOOL_TRUTH},
      {StoreAssign<i32>, E::INT_ASSIGN},
      {IntAddAssign, E::INT_ADD_ASSIGN},
      {IntSubAssign, E::INT_SUB_ASSIGN},
      {IntBinary<ScriptIntWrapAdd>, E::INT_ADD},
      {IntBinary<ScriptIntWrapSub>, E::INT_SUB},
      {IntBinary<ScriptIntWrapMul>, E::INT_MUL},
      {IntCompare<Eq>, E::INT_EQ},
      {IntCompare<Ne>, E::INT_NE},
      {IntCompare<Lt>, E::INT_LT},
      {IntCompare<Gt>, E::INT_GT},
      {IntCompare<Le>, E::INT_LE},
      {IntCompare<Ge>, E::INT_GE},
      {RawCopy<8>, E::COPY_8},
      {RawAssign<8>, E::POINT_ASSIGN},
      {ScriptPointXHandler, E::POINT_X},
      {ScriptPointYHandler, E::POINT_Y},
  };
  if (!handler) return E::NONE;
  for (const TEntry& e : ENTRIES) {
    if (e.handler == handler) return e.op;
  }
  return E::NONE;
}

i32 RegisterScriptBuiltins(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterPtrFunctions(PtrCopy, PtrDrop));
  KeepFirstError(vm, vm.RegisterBasicConversions(IntLiteral, FloatLiteral, StrLiteral, BoolLiteral));
  RegisterTypes(vm);
  RegisterOperators(vm);
  // Sleep is registered as latent because it returns SCRIPT_LATENT_WAIT and is entered a second
  // time; KillScript ends the script in one call and is an ordinary function.
  KeepFirstError(vm, vm.RegisterLatentFunction(Sleep, "Sleep", 0, 0, {INT}));
  Reg(vm, KillScript, "KillScript", 0, {});
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_INT, FLOAT, IntToFloat, SCRIPT_COST_INT_TO_FLOAT));
  RegisterIntFunctions(vm);
  KeepFirstError(vm, RegisterBuiltinIntFuncs(vm));
  RegisterFloatFunctions(vm);
  KeepFirstError(vm, RegisterBuiltinFloatFuncs(vm));
  // A bool gets two ways out, to pstr as "true" or "false" and to int as 1 or 0, each registered
  // with its own cost.
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_BOOL, PSTR, BoolToPstr, SCRIPT_COST_BOOL_TO_PSTR));
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_BOOL, INT, BoolToInt, SCRIPT_COST_BOOL_TO_INT));
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_INT, STR, IntToStr, SCRIPT_COST_INT_TO_STR));
  RegisterBoolFunctions(vm);
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_PSTR, STR, PstrToStr, SCRIPT_COST_PSTR_TO_STR));
  KeepFirstError(vm, RegisterBuiltinTextWriteFuncs(vm));
  RegisterStrFunctions(vm);
  KeepFirstError(vm, RegisterBuiltinStrFuncs(vm));
  KeepFirstError(vm, RegisterBuiltinPointFuncs(vm));
  KeepFirstError(vm, RegisterBuiltinRectFuncs(vm));
  RegisterPointRectFunctions(vm);
  KeepFirstError(vm, RegisterScriptContainerFunctions(vm));
  KeepFirstError(vm, RegisterDiagnosticFunctions(vm));
  // The result is a number derived from the stamp text alone and says nothing about whether the
  // registrations succeeded. The modulus of 2^28 keeps it within the positive range of i32.
  return static_cast<i32>(StrSumHashMod(SCRIPT_BUILTINS_STAMP_TEXT, 0x10000000));
}
