#pragma once

#include "zovm/base/Types.h"

// Folds a zero-terminated byte string into a 16-bit checksum, starting from
// start. Machines compare these checksums, so the arithmetic is fixed: for each
// byte c, h = rotr16(h, 1) + h + (c < 0x80 ? 2 * c : 0xFFFF), modulo 65536.
u16 StrHash16(const char* text, u16 start);
