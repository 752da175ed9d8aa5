#pragma once

// What the translation (ScriptFastCodeBuild, ScriptFastCode.cpp) shares with
// the translator that fuses a block's instructions into operations
// (ScriptFastFuse.cpp) and the passes after it (ScriptFastPass.cpp). For
// those files only.

#include <cstddef>

#include "engine/script/ScriptFastCode.h"

namespace script_fast_detail {

inline bool IsKind(const TScriptFastOp& op, EScriptFastKind kind) { return op.kind == static_cast<u8>(kind); }

// The plain operations of fast's code, after its NONE and FINISH.
void FusePlainOps(const CScriptVM& vm, TScriptFastCode& fast);

// The passes over them, each described where it is defined.
void BuildSequences(TScriptFastCode& fast);
void BuildRounds(TScriptFastCode& fast, size_t plain);
void MarkCheckedWays(TScriptFastCode& fast);
void MakeEntryCompare(TScriptFastOp& entry, u32 depth);

}  // namespace script_fast_detail
