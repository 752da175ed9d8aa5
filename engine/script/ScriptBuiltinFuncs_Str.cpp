// The str functions of the built-ins. Every str argument arrives with one
// reference, which the handler releases after use; the null string reads as
// the empty text.

#include "engine/script/ScriptBuiltinFuncs.h"

#include <climits>
#include <cstring>

#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The heap index field a str reference designates, or null when the
// reference does not resolve or, on a stack, names no str value. The
// reference may name a str variable (8 bytes: index, link) or a container's
// string slot (6 bytes: index, owned, spare); only the 4-byte index is read
// or written through it, so only the index must lie inside the designated
// memory (the last slot of a StrArray ends 2 bytes before an 8-byte value would).
u8* StrSlot(const TScriptObjRef& ref) { return ScriptRefLinkedAddress(ref, SCRIPT_TYPE_STR); }
u32 SlotIndex(const u8* slot) {
  u32 index;
  std::memcpy(&index, slot, 4);
  return index;
}
// Stores str in the variable; the variable's old string loses its reference.
void ReplaceSlotStr(u8* slot, TScriptStr* str) {
  TScriptStr* old = ScriptStrFromIndex(SlotIndex(slot));
  const u32 index = ScriptStrIndex(str);
  std::memcpy(slot, &index, 4);
  ScriptStrRelease(old);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

i32 StrCmpHandler(TScriptStack& stack, const void*) {
  TScriptStr* b = stack.PopStr();
  TScriptStr* a = stack.PopStr();
  // strcmp compares the characters as unsigned bytes.
  const int order = std::strcmp(ScriptStrText(a), ScriptStrText(b));
  stack.Push<i32>(order < 0 ? -1 : (order > 0 ? 1 : 0));
  ScriptStrRelease(a);
  ScriptStrRelease(b);
  return SCRIPT_CONTINUE;
}

i32 StrCatHandler(TScriptStack& stack, const void*) {
  TScriptStr* add = stack.PopStr();
  const TScriptObjRef ref = stack.PopRef();
  if (u8* slot = StrSlot(ref)) {
    TScriptStr* held = ScriptStrFromIndex(SlotIndex(slot));
    const u32 heldLength = ScriptStrLength(held);
    const u32 addLength = ScriptStrLength(add);
    const u64 total = u64{heldLength} + addLength + SCRIPT_STR_OVERHEAD;
    // Too long for a string, or no memory: the variable keeps its text.
    if (total <= SCRIPT_STR_MAX_TOTAL) {
      // A shared string is copied first, so its other holders keep their text.
      if (TScriptStr* target = ScriptStrMakeUnique(held, static_cast<u32>(total))) {
        std::memcpy(target->text + heldLength, ScriptStrText(add), addLength);
        ScriptStrSetLength(target, heldLength + addLength);
        const u32 index = ScriptStrIndex(target);
        std::memcpy(slot, &index, 4);
      }
    }
  }
  ScriptStrRelease(add);
  return SCRIPT_CONTINUE;
}

i32 ParseStrHandler(TScriptStack& stack, const void*) {
  const TScriptObjRef ref = stack.PopRef();
  TScriptStr* source = stack.PopStr();
  const char* text = ScriptStrText(source);
  while (IsBlank(*text)) ++text;
  const char* comma = std::strchr(text, ',');
  const char* end = comma ? comma : text + std::strlen(text);
  while (end > text && IsBlank(end[-1])) --end;
  // A string that cannot be made is the null string.
  TScriptStr* field = ScriptStrNewN(text, static_cast<u32>(end - text));
  TScriptStr* rest = ScriptStrNew(comma ? comma + 1 : "");
  if (u8* slot = StrSlot(ref)) {
    ReplaceSlotStr(slot, rest);
  } else {
    ScriptStrRelease(rest);
  }
  ScriptStrRelease(source);
  stack.PushStr(field);
  return SCRIPT_CONTINUE;
}

i32 FindChrPosHandler(TScriptStack& stack, const void*) {
  // The code is taken as a char, as strchr does: 0 finds the terminator.
  const char c = static_cast<char>(stack.Pop<i32>());
  TScriptStr* str = stack.PopStr();
  const char* text = ScriptStrText(str);
  const char* at = std::strchr(text, c);
  stack.Push<i32>(at ? static_cast<i32>(at - text) : -1);
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

i32 GetChrHandler(TScriptStack& stack, const void*) {
  const i32 position = stack.Pop<i32>();
  TScriptStr* str = stack.PopStr();
  // Positions outside the text (its terminator included) read as 0.
  const u32 length = ScriptStrLength(str);
  const i32 c = position >= 0 && static_cast<u32>(position) < length
                    ? static_cast<i8>(ScriptStrText(str)[position])
                    : 0;
  stack.Push<i32>(c);
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

i32 IsNullHandler(TScriptStack& stack, const void*) {
  TScriptStr* str = stack.PopStr();
  stack.PushBool(str == nullptr);
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

i32 StrLenHandler(TScriptStack& stack, const void*) {
  TScriptStr* str = stack.PopStr();
  stack.Push<i32>(static_cast<i32>(ScriptStrLength(str)));
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

i32 StrMidHandler(TScriptStack& stack, const void*) {
  const i32 count = stack.Pop<i32>();
  const i32 start = stack.Pop<i32>();
  TScriptStr* str = stack.PopStr();
  // The characters of [start, start + count) that lie inside the text.
  const i64 length = ScriptStrLength(str);
  i64 from = start;
  i64 to = i64{start} + count;
  if (from < 0) from = 0;
  if (from > length) from = length;
  if (to > length) to = length;
  if (to < from) to = from;
  TScriptStr* part = ScriptStrNewN(ScriptStrText(str) + from, static_cast<u32>(to - from));
  ScriptStrRelease(str);
  if (!part) return SCRIPT_STOP;
  stack.PushStr(part);
  return SCRIPT_CONTINUE;
}

i32 Str2IntHandler(TScriptStack& stack, const void*) {
  TScriptStr* str = stack.PopStr();
  const char* text = ScriptStrText(str);
  while (IsWhiteSpace(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Values beyond the int range saturate.
  i64 value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > i64{INT_MAX} + 1) value = i64{INT_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  stack.Push<i32>(static_cast<i32>(value));
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

}  // namespace

TErrorId RegisterBuiltinStrFuncs(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType STR_REF = SCRIPT_TYPE_STR | SCRIPT_TYPE_REF;
  if (TErrorId err = vm.RegisterFunction(StrCmpHandler, "StrCmp", INT, {STR, STR})) return err;
  if (TErrorId err = vm.RegisterFunction(StrCatHandler, "StrCat", SCRIPT_TYPE_VOID, {STR_REF, STR})) return err;
  if (TErrorId err = vm.RegisterFunction(ParseStrHandler, "ParseStr", STR, {STR, STR_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(FindChrPosHandler, "FindChrPos", INT, {STR, INT})) return err;
  if (TErrorId err = vm.RegisterFunction(GetChrHandler, "GetChr", INT, {STR, INT})) return err;
  if (TErrorId err = vm.RegisterFunction(IsNullHandler, "IsNull", SCRIPT_TYPE_BOOL, {STR})) return err;
  if (TErrorId err = vm.RegisterFunction(StrLenHandler, "StrLen", INT, {STR})) return err;
  if (TErrorId err = vm.RegisterFunction(StrMidHandler, "StrMid", STR, {STR, INT, INT})) return err;
  return vm.RegisterFunction(Str2IntHandler, "Str2Int", INT, {STR});
}
