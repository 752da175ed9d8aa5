#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The re-test intervals of the Wait functions, in milliseconds of game time.
inline constexpr i32 WAIT_QUERY_MIN_INTERVAL = 100;
inline constexpr i32 WAIT_SETTLEMENT_INTERVAL = 1000;
inline constexpr i32 WAIT_ENV_INTERVAL = 2000;
inline constexpr i32 WAIT_NOTE_INTERVAL = 2000;
inline constexpr i32 WAIT_CONV_INTERVAL = 1000;
inline constexpr i32 WAIT_AREA_INTERVAL = 1000;
inline constexpr i32 END_CONV_SETUP_INTERVAL = 300;

// The latent Wait functions (WaitIdle, WaitObjInQuery, WaitQueryCountBetween,
// WaitCommonObjects, WaitHealthBetween, WaitSettlementCapture,
// WaitEnvStringEqual, WaitEnvIntBetween, WaitAddNote, WaitRemoveNote,
// WaitConvRequest for two queries and for two objects, WaitUnitsInArea,
// WaitIdleUnitsInArea, WaitEmptyQuery, WaitNonEmptyQuery) and EndConvSetup.
// Each tests its condition and, while it does not hold, sleeps its interval
// (the timeout argument counts down in place; negative: no timeout) and
// tests again; the objects, settlements and areas come from g_WaitObjects,
// the talks from g_TalkWaitList. Answers 0.
i32 RegisterWaitBindings(CScriptVM& vm);
