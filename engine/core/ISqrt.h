#pragma once

#include "zovm/base/Types.h"

// floor(sqrt(x)) for every 32-bit x, exactly, without floating point: a table
// guess refined by at most two integer Newton steps. Distance tests of the
// simulation depend on it, so the answer must be the same on every machine.
u32 ISqrt(u32 x);
