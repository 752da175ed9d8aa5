#pragma once

#include "zovm/base/Types.h"

class CScriptVM;
class CVXUnit;
struct TScriptObjRef;
struct TScriptStack;
struct TVXMoveRound;

// A latent call's frame: its arguments, its state bytes, the first-call flag on top.
struct TMoveFrame {
  u8* args;
  u8* state;
  bool first;
};
// The frame of a latent call with argBytes of arguments and stateBytes of state.
TMoveFrame MoveFrameOf(TScriptStack& s, u32 argBytes, u32 stateBytes);
// Ends or continues a latent call after its round; a completed call leaves
// its result (none for void) where its arguments were.
i32 MoveFinish(TScriptStack& s, const TMoveFrame& frame, const TVXMoveRound& round, bool voidResult);

// The unit a native's object reference names, or null after the report of
// a call for no unit (with `live`, for a dead unit too).
CVXUnit* UnitNativeSelf(const TScriptObjRef& ref, const char* function, bool live = false);

// Registers the movement functions of the Unit type: "Unit::Goto" (a point
// and an object), "Unit::GotoEnter", "Unit::GotoAttack", "Unit::Stop",
// "Unit::FormAcceptMove", "Unit::FormKeepMoving" (latent), the path queries,
// the holder functions, the army link, the walk animations, "Unit::speed",
// "Unit::speed_factor", "Unit::SetSpeedFactor", the entering flag and
// "Unit::Disappear". Registration errors land in the tables' state. Answers 0.
i32 RegisterUnitMoveBindings(CScriptVM& vm);
