#pragma once

// What the native script functions of the game objects share: a function's
// name as a template argument, reading arguments in place on the script
// stack, and resolving an object argument with the report of a call for no
// object (or a dead one).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

// A function's name as a template argument: template <TNativeName NAME> ...
// NAME.text.
template <size_t N>
struct TNativeName {
  char text[N];
  constexpr TNativeName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// An int, a point or an object reference stored at `at` (latent natives read
// their arguments in place, below the state bytes).
inline i32 NativeIntAt(const u8* at) {
  i32 value;
  std::memcpy(&value, at, 4);
  return value;
}
inline TPoint NativePointAt(const u8* at) { return {NativeIntAt(at), NativeIntAt(at + 4)}; }

// The object of kind T that a native's reference names, or null after the
// report "The function '<function>' called for an uninitialized or invalid
// object." (with `live`, also null after "... called for a dead object." for
// an object whose IsDead answers true).
template <class T>
T* NativeSelf(const TScriptObjRef& ref, const char* function, bool live = false) {
  T* object = ObjectCast<T>(ScriptRefObject(ref));
  if (!object) {
    NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
    return nullptr;
  }
  if constexpr (requires { object->IsDead(); }) {
    if (live && object->IsDead()) {
      NoOpReport("The function '%s' called for a dead object.", function);
      return nullptr;
    }
  }
  return object;
}

// The object of kind T that a reference names, null without a report (for
// arguments whose absence is an answer, not a fault).
template <class T>
T* NativeQuiet(const TScriptObjRef& ref) {
  return ObjectCast<T>(ScriptRefObject(ref));
}

// Pops a str argument and answers its text (the string released).
inline std::string NativePopText(TScriptStack& s) {
  TScriptStr* str = s.PopStr();
  std::string text = ScriptStrText(str);
  ScriptStrRelease(str);
  return text;
}

// The text of a str argument where it lies (a latent call's arguments stay
// on the stack until the call is over): at is the argument's slot.
inline std::string NativeStrTextAt(const u8* at) {
  u32 index = 0;
  std::memcpy(&index, at, 4);
  return ScriptStrText(ScriptStrFromIndex(index));
}
