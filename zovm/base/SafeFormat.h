#pragma once

#include <cstdarg>

#include "zovm/base/Types.h"

// A printf subset that touches nothing but its arguments and the target: no
// locale, no allocation, no lock, so a signal handler may call it.
// Conversions: d i u x X c s p and "%%"; flags "-" and "0"; a width (digits
// or "*"); a precision for s (digits or "*"); length modifiers hh h l ll z j
// t. Any other conversion is copied as it stands. Writes at most size bytes,
// always terminated when size > 0, and answers the length the whole text
// would have had (as snprintf does).
u32 SafeFormat(char* target, u32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
u32 SafeFormatV(char* target, u32 size, const char* format, va_list args);
