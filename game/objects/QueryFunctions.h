#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The script functions of queries, in the order scripts see them: the
// conversion "Cast Obj->Query", the group and spawning functions
// (GroupFunctions.h), the global query functions, then the Query methods
// (QueryNatives.h) and the named-object functions. Answers 0.
i32 RegisterQueryFunctions(CScriptVM& vm);

// "Cast Obj->Query": the one-object query of an object.
void RegisterObjToQueryCast(CScriptVM& vm);
// "Union", "Intersect", "Substract"/"Subtract", "ClassPlayerAreaObjs" ...
// "PartyQuery": each gives the query of its kind for its arguments, shared
// with every equal request.
void RegisterGlobalQueryFunctions(CScriptVM& vm);
// "GetNamedObj", the conversion NamedObj to Obj, "NamedObj::IsValid",
// "NamedObj::IsDead", "NamedObj::obj".
i32 RegisterNamedObjBindings(CScriptVM& vm);
