#pragma once

#include "zovm/base/Types.h"

// Fills size bytes from the kernel's random source (getrandom), waiting while
// the pool is not yet ready and going on after interrupted calls. False when
// the source fails; the buffer may then hold a part of the bytes.
bool OsRandomBytes(void* out, u32 size);
