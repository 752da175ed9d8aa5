#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The race numbers of script classes and their words.
enum ERace : i32 {
  RACE_GAUL = 0,
  RACE_ROME = 1,
  RACE_CARTHAGE = 2,
  RACE_IBERIA = 3,
};
// "Gaul", "Rome", "Carthage", "Iberia"; "" for any other number.
const char* GetRaceName(i32 race);
// "G", "R", "C", "I" (lower: "g", "r", "c", "i"); "" for any other number.
const char* GetRacePrefix(i32 race, bool lower);

// The object types with everything on them that needs the object classes:
// RegisterObjectScriptTypes (the types, bases, operators, the Obj -> bool
// conversion, "Obj::Clear", IsValid and ObjList), then the casts
// ("Obj::AsUnit" and kin), the race functions and constants, and the six
// command prototypes (g_CmdPrototypes). The game's registrar slot
// "RegisterObjectScriptTypes". Answers 0; a prototype that does not parse
// fails the VM's Init with "Unknown error".
i32 RegisterGameObjectScriptTypes(CScriptVM& vm);
