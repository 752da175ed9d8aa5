#include "engine/script/ScriptBlockDerived.h"

// Translated code is not made yet: nothing to free.
void ScriptFastCodeFree(TScriptFastCode*) {}
