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
  enum class EKind : u8 { INT, TEXT, REF, POINT };
  EKind kind = EKind::INT;
  i32 value = 0;
  i32 y = 0;  // a point's second coordinate
  const char* text = nullptr;
  TScriptObjRef ref;

  TNativeArg(i32 v) : value(v) {}  // NOLINT: ints read as themselves in the tables
  static TNativeArg Text(const char* t) {
    TNativeArg a(0);
    a.kind = EKind::TEXT;
    a.text = t;
    return a;
  }
  static TNativeArg Point(i32 x, i32 y) {
    TNativeArg a(x);
    a.kind = EKind::POINT;
    a.y = y;
    return a;
  }
  static TNativeArg Ref(TScriptObjRef r) {
    TNativeArg a(0);
    a.kind = EKind::REF;
    a.ref = r;
    return a;
  }
};

// The bytes of the result (empty for void); a failed expectation when the
// native is not registered or leaves the stack uneven.
inline std::vector<u8> CallAINativeBytes(const char* name, const std::vector<TNativeArg>& args) {
  // The overload whose arguments take these: texts, points and objects by
  // their types, ints for any other value.
  const auto fits = [&](const TScriptFuncDesc& f) {
    if (std::strcmp(f.name, name) != 0 || f.argCount != args.size()) return false;
    for (size_t i = 0; i < args.size(); ++i) {
      const u16 id = ScriptTypeId(f.argTypes[i]);
      const bool ref = ScriptTypeIsRef(f.argTypes[i]) || g_ScriptVM.GetTables().SizeOf(f.argTypes[i]) == SCRIPT_REF_SIZE;
      switch (args[i].kind) {
        case TNativeArg::EKind::TEXT:
          if (id != SCRIPT_TYPE_STR) return false;
          break;
        case TNativeArg::EKind::POINT:
          if (id != SCRIPT_TYPE_POINT) return false;
          break;
        case TNativeArg::EKind::REF:
          if (!ref || id == SCRIPT_TYPE_STR) return false;
          break;
        case TNativeArg::EKind::INT:
          if (id == SCRIPT_TYPE_STR || id == SCRIPT_TYPE_POINT || ref) return false;
          break;
      }
    }
    return true;
  };
  const TScriptFuncDesc* desc = nullptr;
  for (const TScriptFuncDesc& f : g_ScriptVM.GetTables().functions) {
    if (fits(f)) desc = &f;
  }
  if (!desc) {
    ADD_FAILURE() << name << " with " << args.size() << " arguments is not registered";
    return {};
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
      case TNativeArg::EKind::POINT:
        s.PushPoint({a.value, a.y});
        break;
    }
  }
  EXPECT_EQ(g_ScriptVM.GetHandler(desc->slot)(s, nullptr), SCRIPT_CONTINUE) << name;
  const u32 size = g_ScriptVM.GetTables().SizeOf(desc->resultType);
  EXPECT_EQ(s.sp, s.base + size) << name << ": the stack is uneven";
  return std::vector<u8>(s.base, s.base + size);
}

// The result as an int (a bool 0 or 1, void 0, an object's handle).
inline i32 CallAINative(const char* name, const std::vector<TNativeArg>& args) {
  const std::vector<u8> bytes = CallAINativeBytes(name, args);
  if (bytes.size() == 1) return bytes[0] != 0 ? 1 : 0;
  if (bytes.size() == 4 || bytes.size() == SCRIPT_REF_SIZE) {
    i32 value = 0;
    std::memcpy(&value, bytes.data(), bytes.size() == 4 ? 4 : 2);
    return bytes.size() == 4 ? value : static_cast<i32>(static_cast<u16>(value));
  }
  return 0;
}

// The result as a point ((0, 0) for results of another size).
inline TScriptPoint CallAINativePoint(const char* name, const std::vector<TNativeArg>& args) {
  const std::vector<u8> bytes = CallAINativeBytes(name, args);
  TScriptPoint p{0, 0};
  if (bytes.size() == sizeof p) std::memcpy(&p, bytes.data(), sizeof p);
  return p;
}

}  // namespace ai_test
