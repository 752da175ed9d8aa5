#pragma once

#include "zovm/base/Types.h"

class CScriptVM;
class CVXUnit;
struct TScriptObjRef;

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
