#pragma once

#include "zovm/base/Types.h"

// The generator's angles are hundredths of a radian, 0..627 (a draw of the
// synchronised generator). Their cosine and sine come from a fixed table, not
// from the maths library, so every machine computes the same positions.
inline constexpr i32 RANDOM_MAP_ANGLES = 628;

// cos and sin of (i mod 628) * 0.01.
double AngleCos(i32 hundredths);
double AngleSin(i32 hundredths);
