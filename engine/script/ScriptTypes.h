#pragma once

#include <cstring>

#include "zovm/base/Types.h"

// Loads and stores a value at any byte address (bytecode operands, stack
// slots): byte copies, so alignment never matters.
template <class T>
T ScriptLoad(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}
template <class T>
void ScriptStore(void* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// The 16-bit script type word: type id in the low 8 bits, 0x100 reference,
// 0x200 out parameter (block headers only).
using TScriptType = u16;

inline constexpr TScriptType SCRIPT_TYPE_ID_MASK = 0x00FF;
inline constexpr TScriptType SCRIPT_TYPE_REF = 0x0100;
inline constexpr TScriptType SCRIPT_TYPE_OUT = 0x0200;
inline constexpr u16 SCRIPT_MAX_TYPE_ID = 63;

inline constexpr u16 ScriptTypeId(TScriptType type) { return type & SCRIPT_TYPE_ID_MASK; }
inline constexpr bool ScriptTypeIsRef(TScriptType type) { return (type & SCRIPT_TYPE_REF) != 0; }

// Type ids of the running game. The object types 20..46 share one set of
// handlers; their registrars live with the game objects.
enum EScriptTypeId : u16 {
  SCRIPT_TYPE_VOID = 0,
  SCRIPT_TYPE_INT = 1,
  SCRIPT_TYPE_FLOAT = 3,
  SCRIPT_TYPE_POINT = 6,
  SCRIPT_TYPE_BOOL = 7,
  SCRIPT_TYPE_RECT = 8,
  SCRIPT_TYPE_PSTR = 10,
  SCRIPT_TYPE_STR = 11,
  SCRIPT_TYPE_INTARRAY = 12,
  SCRIPT_TYPE_STRARRAY = 13,
  SCRIPT_TYPE_STRMAP = 14,
  SCRIPT_TYPE_OBJ = 20,
};

// Sizes of values on the stack.
inline constexpr u32 SCRIPT_REF_SIZE = 6;     // TScriptObjRef
inline constexpr u32 SCRIPT_LINKED_SIZE = 8;  // heap index + TScriptValueLink
inline constexpr u32 SCRIPT_LINK_SIZE = 4;    // TScriptValueLink
inline constexpr u32 SCRIPT_PSTR_SIZE = 256;
inline constexpr u32 SCRIPT_PSTR_MAX = 255;
// Link distances are 16 bits, so no stack may be larger.
inline constexpr u32 SCRIPT_MAX_STACK_BYTES = 0xFFFF;
