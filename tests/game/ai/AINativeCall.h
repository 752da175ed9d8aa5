#pragma once
// Calls an AI native as the interpreter would: the arguments pushed in order
// on a stack of its own, the handler of the registered overload with that
// many arguments, then exactly the result left above where the call began.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"

namespace ai_test {

struct TNativeArg {
  enum class EKind : u8 { INT, TEXT, REF };
  EKind kind = EKind::INT;
  i32 value = 0;
  const char* text = nullptr;
  TScriptObjRef ref;

  TNativeArg(i32 v) : value(v) {}  // NOLINT: ints read as themselves in the tables
  static TNativeArg Text(const char* t) {
    TNativeArg a(0);
    a.kind = EKind::TEXT;
    a.text = t;
    return a;
  }
  static TNativeArg Ref(TScriptObjRef r) {
    TNativeArg a(0);
    a.kind = EKind::REF;
    a.ref = r;
    return a;
  }
};

// The result as an int (a bool 0 or 1, void 0); a failed expectation when
// the native is not registered or leaves the stack uneven.
inline i32 CallAINative(const char* name, const std::vector<TNativeArg>& args) {
  const TScriptFuncDesc* desc = nullptr;
  for (const TScriptFuncDesc& f : g_ScriptVM.GetTables().functions) {
    if (std::strcmp(f.name, name) == 0 && f.argCount == args.size()) desc = &f;
  }
  if (!desc) {
    ADD_FAILURE() << name << " with " << args.size() << " arguments is not registered";
    return 0;
  }
  std::array<u8, 512> buffer{};
  TScriptStack s;
  s.base = s.sp = buffer.data();
  s.end = buffer.data() + buffer.size();
  for (const TNativeArg& a : args) {
    switch (a.kind) {
      case TNativeArg::EKind::INT:
        if (ScriptTypeId(desc->argTypes[&a - args.data()]) == SCRIPT_TYPE_BOOL) {
          s.PushBool(a.value != 0);
        } else {
          s.Push<i32>(a.value);
        }
        break;
      case TNativeArg::EKind::TEXT:
        s.PushStr(ScriptStrNew(a.text));
        break;
      case TNativeArg::EKind::REF:
        s.PushRef(a.ref);
        break;
    }
  }
  EXPECT_EQ(g_ScriptVM.GetHandler(desc->slot)(s, nullptr), SCRIPT_CONTINUE) << name;
  const u32 size = g_ScriptVM.GetTables().SizeOf(desc->resultType);
  EXPECT_EQ(s.sp, s.base + size) << name << ": the stack is uneven";
  if (size == 1) return s.PopBool() ? 1 : 0;
  if (size == 4) return s.Pop<i32>();
  return 0;
}

}  // namespace ai_test
