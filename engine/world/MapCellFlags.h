#pragma once

#include <span>

#include "zovm/base/Types.h"

class CVXMapObj;

// ClearFlags of every listed object, each cell under them counted anew once
// however many of them it holds (hundreds of units leaving a selection walk
// each cell once, not once per unit).
void ClearObjectFlagsOfAll(std::span<CVXMapObj* const> objects, u32 mask);
