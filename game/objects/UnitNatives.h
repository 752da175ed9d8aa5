#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// Registers the Unit script functions beside the movement and combat ones:
// the unit's values (user, food, experience, levels), the feeding, training,
// party and state flags, the sacrifice, "Unit::Talk", the players'
// experience modifiers, "max_train_1_level" and the speciality constants
// ("spec_*", "UNITFLAG_NOAI"). Registration errors land in the tables'
// state. Answers 0.
i32 RegisterUnitBindings(CScriptVM& vm);
// "Unit::SetFreedom" and "Unit::SetNoFeedingFlag", each in its turn of the
// further bindings (RegisterMiscBindings2). Answer 0.
i32 RegisterUnitFreedomBinding(CScriptVM& vm);
i32 RegisterUnitNoFeedingBinding(CScriptVM& vm);
